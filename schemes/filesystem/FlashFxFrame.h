// The FlashFX Pro 3.0 block-map layout, once for the schemes that write it
// (76 and its 4.1 forms 210 and 212, the MarvelECC form 142, the TI
// X-Loader form 141).
//
// Device: a reserved area of R blocks at the top (blocks D - R .. D - 1),
// the user area below it. A bad user-area block is replaced one for one by
// a free reserved block; two adjacent good reserved blocks hold the BMP
// pages. Logical blocks L and L + 1 (L = image blocks - R) stand for BMP
// copy 0 (the lower BMP block) and copy 1 (the upper one); logical blocks
// from L + 2 on are neither programmed nor read.
//
// BMP page (page 0 of each BMP block, one per socket and copy; every other
// page of the two blocks 0xFF), little-endian fields in the order an 8-bit
// bus receives them; on a 16-bit bus every byte pair is exchanged:
//
//   0    8   DB C0 95 77 7A 5C F7 2C
//   8    4   V1, odd parity in bit 31
//   12   2   V2, odd parity in bit 15
//   14   2   copy marker: 00 00 in copy 0, FF FF in copy 1
//   16   4   V1            20  2   V2
//   22   2   512 for main areas of at most 512 bytes, else 2048
//   24   2   FF FF         26  2   V3, odd parity in bit 15
//   28   2   V3            30  2   FF FF
//   32       the reserved-area map: (main bytes - 32) / 4 entries of 32
//            bits; entry k describes block D - 1 - k:
//              FFFFFFFF free, 7FFFFFFE bad, 7FFFFFFF BMP block,
//              80000000 + n replacement of bad block n (141: n minus the
//              file-system start, with odd parity in bit 31)
//   main     the spare area: 0xFF unless the scheme adds codes
//
// Odd parity in bit p: bit p set exactly when the other bits of the field
// hold an even number of ones.
//
// A socket whose map cannot be built (too many bad blocks, no BMP pair, no
// free reserved block) is reported with operation 6 and gets no physical
// blocks and no BMP pages; the other sockets go on.
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

namespace ffx {

inline constexpr uint32_t kFreeEntry = 0xFFFFFFFFu;
inline constexpr uint32_t kBadEntry = 0x7FFFFFFEu;
inline constexpr uint32_t kBmpEntry = 0x7FFFFFFFu;
inline constexpr uint32_t kReplacesEntry = 0x80000000u;
inline constexpr uint32_t kHeaderBytes = 32;

// Sets bit `bit` of the field so that the field has odd (odd == 1) or even
// (any other value) parity. False for a bit outside the field.
bool InsertParityBit(uint32_t& value, int odd, int bit);
bool InsertParityBit(uint16_t& value, int odd, int bit);

// V2 of a block of that many main-area bytes: 15 .. 21 for 32 KiB .. 2 MiB,
// any other size the byte count cut to 16 bits (parity not yet inserted).
uint16_t BlockSizeCode(uint64_t blockMainBytes);

// The header values with their parity bits.
struct Header {
    uint32_t v1;
    uint16_t v2;
    uint16_t v3;
};

// What one scheme of the family sets apart.
struct Design {
    const char* file;        // file name of its raises
    const char* dtorLine;    // debug console line of its destructor
    bool specialMarks;       // 16-bit buses get the special mark table
};

class Frame : public BadBlockMgr {
public:
    Frame(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords,
          uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart,
          uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize,
          uint32_t markOffset, const Design& design);
    ~Frame() override;

    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_BMPLogBlock + 2; }
    uint32_t NumBlocksReadGet() override { return m_BMPLogBlock; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void NewImageDataNotify() override {}
    int HasSpecialBBmark() override { return m_design.specialMarks && m_dev_word_size == 2 ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_pSpecialBBMark; }

    // Raises 553 "parity bit location invalid" for a bit outside the field.
    void InsertParityBit(uint32_t& value, int odd, int bit) const;
    void InsertParityBit(uint16_t& value, int odd, int bit) const;

protected:
    [[noreturn]] void Refuse(uint16_t line, const char* msg, uint32_t code = ERR_SPECIAL_FEATURE) const;

    // After the base Initialize: the page buffers, the areas for a reserved
    // area of R blocks (at most maxReserve), their checks, the BMP blocks in
    // the program list (committed with the caller's earlier changes), the
    // special mark table and the user-data line.
    void SetUpLayout(uint32_t reserve, uint32_t maxReserve);

    uint32_t MainBytes() const { return m_mainarea_sz_words * m_dev_word_size; }
    uint32_t SpareBytes() const { return m_spare_sz_words * m_dev_word_size; }
    uint32_t MapEntries() const { return (MainBytes() - kHeaderBytes) / 4; }
    Header DeviceHeader() const;

    // Socket index s fails for bad-block reasons: the line goes to the event
    // log, the socket is reported (operation 6) and keeps no map. True when
    // the host answered stop.
    bool FailSocket(uint32_t s, const char* line);
    // The two count checks of a socket with n listed bad blocks, lines with
    // DUT number dut. False when the socket failed; stop set on a stop.
    bool CountChecks(uint32_t s, uint32_t n, int dut, bool& stop);
    // The sequential map from the top: the BMP pair above the listed bad
    // blocks that close the top, then one replacement per listed bad block
    // from `from` up to the reserved area, in list order, each entry made by
    // `entry`. Writes the replacements into the list's scheme words and the
    // lower BMP block into m_BMPPhyBlock. Null when built, else the reason.
    const char* SequentialMap(uint32_t s, uint32_t* map, uint32_t from, uint32_t (*entry)(uint32_t bad, uint32_t from));
    // Both BMP pages of socket s from the map (of at most mapEntries
    // entries; the page's others free); the socket is mapped.
    void BuildPages(uint32_t s, const uint32_t* map, const Header& h, uint32_t mapEntries = 0xFFFFFFFFu);
    bool InList(uint32_t s, uint32_t block) const;

    uint32_t m_RBAStartBlock = 0;
    uint32_t m_RBABlocks = 0;
    uint32_t m_UBAStartBlock = 0;
    uint32_t m_BMPLogBlock = 0;
    uint32_t m_PageBufLen = 0;
    uint8_t* m_pBMPBuf[4][2] = {};
    uint8_t* m_pFFPageBuf = nullptr;
    uint16_t* m_pSpecialBBMark = nullptr;
    uint32_t m_DevLastBlock;
    uint32_t m_BMPPhyBlock[4] = {};
    bool m_mapped[4] = {};  // the socket's map and pages come from its current devices

private:
    const Design& m_design;
};

}  // namespace ffx

// The fourteen construction values, passed on to a base with a design.
#define FFX_CTOR_ARGS                                                                                          \
    uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords, \
        uint32_t spareAreaWords, FlashProgAPI *flashApi, uint8_t dataWidth, uint32_t dieAvailStart,           \
        uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize,           \
        uint32_t markOffset
#define FFX_CTOR_VALUES                                                                                       \
    devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,       \
        dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset
