// Scheme 112, AMAX GBBM v2.2: the GBBM v2.2 layout of scheme 95 (areas,
// replacement blocks, PCB blocks and their pages: see
// BBMgr_GBBM22_SMDImageFormat.cpp), with one difference: every request of
// logical block 0, page 0 builds the PCB pages afresh from the sockets'
// current bad-block lists before the page is given out, so a block listed
// after the power-up scan reaches the maps of that job.
#include "BBMgr_GBBM22.h"
#include "BBSchemeFrame.h"

class BBMgr_GBBM22_AMAX : public BBMgr_GBBM22_SMDImageFormat {
public:
    BBMgr_GBBM22_AMAX(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                      uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_GBBM22_SMDImageFormat("BBMgr_GBBM22_AMAX", devBlocks, imgBlocks, pagesPerBlock, blkBadMax,
                                      mainAreaWords, spareAreaWords, flashApi, dataWidth, dieAvailStart, dieImgStart,
                                      dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        CheckPageRange(block, page);
        // The rebuild's own failure reports take sockets out; its answer
        // does not stop the page.
        if (block == 0 && page == 0) (void)PCBBufferGenerate();
        BBMgr_GBBM22_SMDImageFormat::PageDataGet(block, page, mode, data, info);
    }
};

BB_SCHEME_REGISTER(BBMgr_GBBM22_AMAX, 112, "AMAX GBBM v2.2", "BBMgr_GBBM22_AMAX");
