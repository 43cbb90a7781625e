// Scheme 1, Skip Bad Blocks: each socket's bad blocks are left out and the
// image runs on over its good blocks in order; m_blk_bad_max blocks at the
// device end stay in reserve. Nothing is written to the devices besides the
// image data.
#include "BBMgr_Skip.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_Skip, 1, "Skip Bad Blocks", "BBMgr_Skip");

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(uint32_t block, uint32_t physical[4]) { BlockNumTranslate(block, physical, 0); }

uint32_t BBMgr_Skip::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start) {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t p = SkipRuleBlock(i, block, start);
        physical[i] = p < m_dev_blocks ? static_cast<uint32_t>(p) : NoPhysicalBlock(i, block);
    }
}
