// The bad-block table schemes whose target reads a page listing the
// socket's bad blocks from the first good block of the device, with the
// image on the good blocks after it. The schemes differ only in the page's
// magic text, the width of its count and whether the scheme selects its
// table block for the job itself: a design record each, the logic once
// (schemes/table/BBMgr_ModeTable.cpp). The table page's layout is given
// there.
#pragma once
#include <cstdint>

#include "BBMgr_Skip.h"

struct ModeTableDesign {
    const char* magic;        // 13 ASCII characters at byte 0
    uint32_t countBytes;      // 1: the low 8 bits of the count; 2: 16 bits, low byte first
    bool selectsTableBlock;   // the scheme selects its table block in the program and erase lists
    const char* fileName;     // of raises
    const char* dtorLine;     // on the debug console
};

class BBMgr_ModeTable : public BBMgr_Skip {
public:
    static constexpr const char* m_spec_func_offset = "device blocks offset";

    BBMgr_ModeTable(const ModeTableDesign& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                    uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                    uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                    uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
          m_design(design) {}
    ~BBMgr_ModeTable() override;

    void Initialize() override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

private:
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    bool IsTableBlock(uint32_t block) { return m_dev_blocks_offset == 0 && block + 1 == NumBlocksProgGet(); }
    void BuildTablePage(uint32_t socket);
    // The image block whose logical place the table takes: one line when it
    // holds data, since it is never programmed.
    void ReportCoveredImageBlock(const ImagePageInfo& info);

    const ModeTableDesign& m_design;
    uint8_t* m_tbl_page_p[4] = {};
    uint32_t m_dev_blocks_offset = 0;
};
