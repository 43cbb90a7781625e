// Scheme 192, Skip With Monahans ECC: Skip Bad Blocks on a class of its own,
// standing on BadBlockMgr with the same counts and translations (no code is
// computed).
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_SkipRuleBase.h"

class BBMgr_Skip_Monahans_ECC : public BBMgr_SkipRuleBase {
public:
    using BBMgr_SkipRuleBase::BBMgr_SkipRuleBase;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Skip_Monahans_ECC, 192, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC");
