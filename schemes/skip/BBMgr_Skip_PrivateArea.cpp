// Scheme 107, Skip Bad Blocks within PrivateArea: Skip Bad Blocks limited to
// the first "Blocks of Private Area" logical blocks (required; at most
// device blocks - allowed bad blocks), placed over the whole device. Writes
// nothing but the image data.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_SkipRuleBase.h"
#include "seams/console.h"

class BBMgr_Skip_PRA : public BBMgr_SkipRuleBase {
public:
    using BBMgr_SkipRuleBase::BBMgr_SkipRuleBase;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks < m_private_blocks ? m_img_blocks : m_private_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

private:
    static constexpr uint32_t kLargePageSpareWords = 64;
    uint32_t m_private_blocks = 33;
};

BB_SCHEME_REGISTER(BBMgr_Skip_PRA, 107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea");

void BBMgr_Skip_PRA::Initialize() {
    BadBlockMgr::Initialize();
    // Anything smaller than a large-page spare area is refused.
    if (m_spare_sz_words < kLargePageSpareWords)
        RaiseIn(_BBFileName, ERR_SPECIAL_FEATURE, __LINE__, "Only Large page devices supportted by this BBM now");
    if (!m_host_p->SFValueGet("Blocks of Private Area", &m_private_blocks))
        RaiseIn(_BBFileName, ERR_SPECIAL_FEATURE, __LINE__, "Missed Special Feature 'Blocks of Private Area'");
    if (m_private_blocks > m_dev_blocks - m_blk_bad_max)
        RaiseIn(_BBFileName, ERR_SPECIAL_FEATURE, __LINE__, "the value of 'Blocks of Private Area' is over range!");
    dbgprintf("Blocks of Private Area=#%d\n", static_cast<int>(m_private_blocks));
}
