// Scheme 54, 1000 Logical Block Skip 2.0: zones of 1024 physical blocks of
// 1000 logical blocks each (logical 1000 starts at physical 1024). A zone
// with more than 24 bad blocks would push its last blocks into the next
// zone, onto blocks that zone uses, or past the device end: such a socket
// fails with the zone line of scheme 21.
#include "BBSchemeFrame.h"
#include "schemes/skip/ZoneSkip.h"

namespace {
const ZoneSkipKind k1000Skip2 = {
    .file = "BBMgr_1000_Logical_Block_Skip_2",
    .dtorTrace = "BBMgr_2_1000_LogBlock_Skip: dtor\n",
    .zone0Extra = 0,
    .zoneBadLimit = ZoneSkip::kZoneSpare,
};
}  // namespace

class BBMgr_2_1000_LogBlock_Skip : public ZoneSkip {
public:
    template <class... Args>
    explicit BBMgr_2_1000_LogBlock_Skip(Args... args) : ZoneSkip(k1000Skip2, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_2_1000_LogBlock_Skip, 54, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2");
