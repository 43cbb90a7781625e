// Scheme 209, Block 0 Only: Skip Bad Blocks programming logical block 0 only
// (Initialize deselects every other block of the program list). Writes
// nothing but that block's image data.
#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    // min(image blocks, device blocks): no reserve for bad blocks.
    uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override { return BadBlockMgr::BadBlocksReadNotify(); }
};

BB_SCHEME_REGISTER(BBMgr_Block0OnlyType, 209, "Block 0 Only", "BBMgr_Block0Only");

// Every block from 1 to the device's last is deselected, the last included,
// so no selected block can run past the device end.
void BBMgr_Block0OnlyType::Initialize() {
    BadBlockMgr::Initialize();
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, 0, true);
    for (uint32_t b = 1; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();
}
