// Scheme 127, PAN No Map style: the boot-area reserve of BBMgr_PanBootArea.h
// with every listed bad block of a socket counted against the reserve size.
#include "BBMgr_PanBootArea.h"
#include "BBSchemeFrame.h"

namespace {
constexpr PanDesign kDesign{
    .file = "BBMgr_PAN_No_Map",
    .dtorLine = "BBMgrPAN_No_Map: dtor\n",
    .limitKey = nullptr,
    .countBootOnly = false,
    .tooManyLine = "Too many bad blocks in SKT%d (%d bad blks)",
};
}  // namespace

class BBMgrPAN_No_Map : public BBMgrPanBootArea {
public:
    BBMgrPAN_No_Map(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgrPanBootArea(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                           flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                           wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgrPAN_No_Map, 127, "PAN No Map style", "BBMgr_PAN_No_Map");
