// Scheme 206, Datalight FlashFX Pro 3.3, and the base of its BCM5892 form:
// the block-map frame with the header on the lower header block, standing
// for logical block m_img_blocks - 2, its pages' spare areas the image's.
#pragma once
#include "Ffx33HeaderFrame.h"

class BBMgrDatalight_v33 : public ffx33::HeaderFrame {
public:
    BBMgrDatalight_v33(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeUserDataSize, uint32_t markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

};
