// Scheme 72, Techsonic Mode5 style: the mode table (see BBMgr_ModeTable.cpp)
// with the magic text "NAND002GMODE5" and a two-byte count, listed + 1 low
// byte first, at byte 16, entries from byte 20. The scheme selects its table
// block in the program and erase lists itself.
#include "BBMgr_ModeTable.h"
#include "BBSchemeFrame.h"

namespace {

const ModeTableDesign kMode5 = {"NAND002GMODE5", 2, true, "BBMgr_MODE5", "BBMgr_MODE5: dtor\n"};

}  // namespace

class BBMgr_MODE5 : public BBMgr_ModeTable {
public:
    BBMgr_MODE5(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_ModeTable(kMode5, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                          flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                          markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_MODE5, 72, "Techsonic Mode5 style", "BBMgr_MODE5");
