// The FlashFX Pro 3.3 block-map frame shared by its schemes: a reserved
// area at the top of each device, every bad block below it replaced one for
// one by a good block taken from the top down, and a "dBBM5.00" header per
// socket in one block of that area.
//
// Image: logical block n on physical block n unless n is bad. One logical
// block near the image end stands for the header; its first pages get the
// header over their main area, the rest of that block and every other block
// come from the image. The top m_blk_bad_max blocks of the image (the header
// block apart) leave the program list.
//
// Header, m_HeaderBufLen = 48 + 4 x R bytes (R = m_ReservedAreaBlocks =
// m_blk_bad_max + 2), little-endian:
//   0   8  "dBBM5.00"                  20  2  R (low 16 bits)
//   8   4  "Serial Number"             22  2  0
//   12  4  12                          24  4  m_dev_blocks - R
//   16  2  pages per block             28  4  R
//   18  1  smallest n >= 1, 2^n >=     32  4  1
//          the main-area bytes         36  3  the other header block (24 bits)
//   19  1  0                           39  1  0;  40 4  0
//   44  4  CRC-32 (IEEE 802.3) of the whole header, computed with these four
//          bytes 0
//   48 + 4 (k - 1)  slot k (k = 1 .. R) of physical block m_dev_blocks - k:
//          0xFFFFFFFF free; b: replaces bad block b (its own number: a bad
//          block of the area); 0x10000000 | b: one of the two header blocks.
//
// Header blocks per socket: the upper one is the first good block from the
// device end down, the lower one the next good block below it; both must
// lie in the top m_blk_bad_max blocks (the lower one may be the lowest of
// them). A socket without them, or with a replacement block below the
// header's slot table, is reported (operation 6) and the others go on.
//
// Each scheme gives its differences as a Design; the spare of the header
// pages is the scheme's (HeaderPageFinish).
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

namespace ffx33 {

struct Design {
    const char* file;        // the scheme's source file name, for its raises
    const char* dtorLine;    // on the debug console when the scheme goes
    uint32_t badMaxPer1024;  // default "BB: max allowed": (blocks x this) >> 10
    uint32_t headerFromEnd;  // the header's logical block: m_img_blocks - this
    bool headerOnUpper;      // the header goes to the upper block (the header names the lower one)
};

inline constexpr uint32_t kFixedBytes = 48;
inline constexpr uint32_t kCrcAt = 44;
inline constexpr uint32_t kHeaderTag = 0x10000000u;
inline constexpr uint32_t kFreeSlot = 0xFFFFFFFFu;
inline constexpr uint32_t kLongestHeader = 0xFFFF;  // the header's CRC counts its bytes in 16 bits

// The software ECC of a header page's main area: the sectors k = 0, 1, ...
// while 3k < (main bytes x 3) >> 9, sector k = bytes 512k .. 512k + 511,
// its three stored bytes at spare offset eccAt + 3k.
uint32_t SectorCount(uint32_t mainBytes);
void WriteMainEcc(uint8_t* page, uint32_t mainBytes, uint32_t eccAt);

class HeaderFrame : public BadBlockMgr {
public:
    HeaderFrame(const Design& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);
    ~HeaderFrame() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Builds the four headers; 0.
    virtual int BMPBufferGenerate();

    uint32_t HeaderLogicalBlock() const { return m_img_blocks - m_design.headerFromEnd; }
    // The header's bytes of socket i (m_HeaderBufLen of them), null before Initialize.
    const uint8_t* HeaderBytes(uint32_t i) const { return m_pHeaderBuf[i]; }
    uint32_t HeaderLength() const { return m_HeaderBufLen; }

protected:
    // The keys the scheme reads between "Serial Number" and the base's
    // Initialize ("ECC store from" of one scheme).
    virtual void ReadSchemeKeys() {}
    // Whether (block, page) is a header page: the header's logical block and
    // page <= m_HeaderBufLen / main-area bytes.
    bool IsHeaderPage(uint32_t block, uint32_t page) const;
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    // Fails socket i (operation 6) with an event-log line; false: the host said stop.
    bool FailSocket(uint32_t i, const char* line);
    uint32_t UpperBlock(uint32_t i) const { return m_HeaderPhyBlockNext[i]; }
    uint32_t LowerBlock(uint32_t i) const { return m_HeaderPhyBlock[i]; }
    uint32_t HeaderTarget(uint32_t i) const { return m_design.headerOnUpper ? UpperBlock(i) : LowerBlock(i); }
    uint32_t HeaderNamed(uint32_t i) const { return m_design.headerOnUpper ? LowerBlock(i) : UpperBlock(i); }

    const Design& m_design;
    uint32_t m_HeaderBufLen = 0;
    uint8_t* m_pHeaderBuf[4] = {};
    uint8_t* m_pPageBuf[4] = {};
    uint32_t m_ReservedAreaBlocks = 0;
    uint32_t m_SerialNumber = 0;
    uint32_t m_HeaderPhyBlock[4];
    uint32_t m_HeaderPhyBlockNext[4];

private:
    // A header block search over socket i's list from `start`; false when
    // it ran out of the top area.
    bool SearchHeaderBlock(uint32_t i, uint32_t start, bool upper, uint32_t& found) const;
    bool AssignReplacements(uint32_t i);
    void BuildHeader(uint32_t i);
    bool Listed(uint32_t i, int64_t block) const;
};

}  // namespace ffx33
