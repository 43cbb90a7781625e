// Skip Bad Blocks: logical block n lands on the n-th good block of each
// socket, counted from a start block (0 for the scheme itself). The base of
// most scheme classes, which pass their own start blocks and counts.
//
// A class that overrides one BlockNumTranslate keeps the other visible with
// `using BBMgr_Skip::BlockNumTranslate;`.
#pragma once
#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;  // the fourteen-argument constructor
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // BlockNumTranslate(block, physical, 0).
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    // min(image blocks, device blocks - allowed bad blocks): the image fits a
    // socket with the most bad blocks allowed.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;  // NumBlocksProgGet()
    ~BBMgr_Skip() override;

    // The skip rule from `start`: blocks below it keep their numbers; a
    // socket that runs out of blocks gets kNoPhysicalBlock and, while in the
    // job, is reported once.
    virtual void BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start);
};
