// Scheme 242, Skip With ReedSolomonECC: Skip Bad Blocks placing one logical
// block more than scheme 1, taken from the image like the others (no code is
// computed). A socket whose extra block would pass the device end (it has
// the most bad blocks allowed) fails after the scan.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_SkipExtraBlock.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_SkipExtraBlock {
public:
    template <class... Args>
    explicit BBMgr_Skip_With_ReedSolomonECC(Args... args) : BBMgr_SkipExtraBlock(0, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // "BB: mark position" is asked for and not used.
    bool BadBlocksReadNotify() override {
        uint32_t unused = 0;
        (void)m_host_p->SFValueGet("BB: mark position", &unused);
        return BBMgr_SkipExtraBlock::BadBlocksReadNotify();
    }
};

BB_SCHEME_REGISTER(BBMgr_Skip_With_ReedSolomonECC, 242, "Skip With ReedSolomonECC",
                   "BBMgr_Skip_With_ReedSolomonECC");
