// Scheme 150, Magellan Navigation large blocks: the skip rule from block 0,
// 8-bit bus only. Its mark table (64 spare-area bytes, the closing 15 at
// 63) tests spare byte 5 alone: a block is bad when byte 5 of its mark page
// is not 0xFF. The table is made, and the bus width checked, before the
// base Initialize.
#include "BBSchemeFrame.h"
#include "schemes/skip/SkipFromZero.h"

namespace {
const SkipFromZeroKind kMagellan = {
    .file = "BBMgr_Magellan_Nav_Skip",
    .dtorTrace = "BBMgr_Magellan_Nav_Skip: dtor\n",
    .tableEntries = 64,
    .codes = {{{5, skipparts::kMarkLowByte}}},
    .codeCount = 1,
    .tableEnd = 63,
    .accepts8 = true,
    .accepts16 = false,
    .widthError = "device data width specified niether 16 nor 8!?",
    .tableFirst = true,
};
}  // namespace

class BBMgr_Magellan_Nav_Skip : public SkipFromZero {
public:
    template <class... Args>
    explicit BBMgr_Magellan_Nav_Skip(Args... args) : SkipFromZero(kMagellan, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Magellan_Nav_Skip, 150, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip");
