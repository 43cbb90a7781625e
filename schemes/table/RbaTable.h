// The reserved-block-area table design, once for the schemes that write it.
// A reserved block area (RBA) at the device end supplies replacement
// blocks, taken from the device's last block downward past the bad RBA
// blocks; logical block n goes to physical block n on every socket unless
// it is bad there, then to its replacement. A table page per socket lists
// the socket's bad blocks with their replacements:
//
//   0        signature            4  bad-block count c
//   8        next free RBA block  12 + 8k  pair k: {bad block, replacement}
//   then     zero pairs up to one pair per listed bad block, 0x00 after
//
// The three forms differ in numbers, byte order, codes and in small rules
// of the replacement walk (see Form); each scheme file gives its layout.
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

namespace rbatable {

enum class Form : uint8_t {
    // Fixed layout, table and copy between the user area and the RBA
    // (searched per socket); every listed block below the RBA gets a
    // replacement; big-endian; GF(2^14) BCH-4 per sector; a fill page on
    // every other page of the table blocks.
    kFixed,
    // Table in block 0, user blocks 1 .. RBA start - 1; little-endian; the
    // page is 528-byte units with the GF(2^10) Reed-Solomon code; its own
    // bad-block checks.
    kBlockZero,
    // RBA of 32 blocks per full 1024; only blocks up to the table block get
    // replacements; big-endian; GF(2^13) BCH-4 per sector; only page 0 of
    // the table blocks is generated.
    kProportional,
};

struct Design {
    const char* file;       // source file name, for the raises
    const char* dtorLine;   // "...: dtor\n"
    Form form;
};

// The block numbers a scheme fixes in its Initialize.
struct Layout {
    uint32_t rbaStart;      // first RBA block
    uint32_t rbaBlocks;     // blocks in the RBA (D - rbaStart, wrapping when the RBA lies past the device)
    uint32_t ubaStart;      // first user block
    uint32_t userAreaEnd;   // NumBlocksProgGet() - 2 (kFixed, kProportional) or - 1 (kBlockZero)
    uint32_t bbtBlock;      // logical table block
    uint32_t bbtCopyBlock;  // logical copy block (kBlockZero: none)
};

class Scheme : public BadBlockMgr {
public:
    Scheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
           uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
           uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design);
    ~Scheme() override;

    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t blk, uint32_t phys[4]) override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;

    // Map entries with a meaning of their own (never on the bus).
    static constexpr uint32_t kUnplaced = 0xFFFFFFFEu;  // no replacement: the translation reports the socket

    struct BadBlkInfo {
        uint32_t dwSignature;
        uint32_t dwBadBlkCnt;
        uint32_t dwReDirectBlkIdx;
        uint8_t* pBadBlkPair;  // the pair list while the table page is built
    };

protected:
    // Checks the layout, allocates the buffers and changes the program list.
    void InitializeWith(const Layout& layout);

    uint32_t m_usRBAStart = 0;
    uint32_t m_usRBABlockNum = 0;
    uint32_t m_usUBAStart = 0;
    uint32_t m_usUserAreaEnd = 0;  // kBlockZero: the last user block
    uint8_t* m_pBBTPage[4] = {};
    BadBlkInfo m_stBadBlkInfo[4] = {};
    uint32_t* dwBlockMap[4] = {};
    uint32_t m_usBBTBlock = 0;
    uint32_t m_usBBTCopyBlock = 0;
    uint8_t* m_pFillPage = nullptr;   // kFixed
    uint8_t* m_PBankpage = nullptr;   // kBlockZero

private:
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const;
    uint8_t* Take(uint32_t bytes, const char* what);
    bool Listed(uint32_t i, uint32_t block) const;
    const uint32_t* ReplacementOf(uint32_t i, uint32_t block) const;
    bool OwnChecks();
    void MapBlocks();
    void PlaceTables(uint32_t i);
    void BMPBufferGenerate();
    void TablePageBig(uint32_t i);
    void TablePageUnits(uint32_t i);
    void SetSpareAreaValues(uint8_t* page) const;
    void FailSocket(uint32_t i, const char* line);
    uint32_t Units() const { return (m_mainarea_sz_bytes + 511) / 512; }

    const Design& m_design;
    // Per socket: logical blocks whose image data would land on the
    // physical block of the table or its copy (none: all ones), and whether
    // the socket was failed for it since the last scan.
    uint32_t m_shared[4][2] = {};
    bool m_sharedFailed[4] = {};
};

}  // namespace rbatable
