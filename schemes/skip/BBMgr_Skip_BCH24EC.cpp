// Scheme 251, Skip BCH24-EC: Skip Bad Blocks under its own number and name
// (no code is computed).
#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_BCH24EC() override { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Skip_BCH24EC, 251, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC");
