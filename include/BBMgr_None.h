// None: logical block n is physical block n on every socket, bad or not, and
// no socket ever fails for its bad blocks.
#pragma once
#include "BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    // "Bad Block Marker Offset" 1 moves the bad-block mark to spare position
    // 48 on a device with 2048 main words; on any other device it raises 553.
    BBMgr_None(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
               uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
               uint32_t wholeUserDataSize, uint32_t markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override;  // min(image blocks, device blocks)
    uint32_t NumBlocksReadGet() override;  // image blocks
    bool BadBlocksReadNotify() override;   // false: every socket passes
    ~BBMgr_None() override;
};
