// Scheme 23, Thales Navigation Skip: the skip rule from block 0, nothing
// written to the devices besides the image, the factory mark decides.
#include "BBSchemeFrame.h"
#include "schemes/skip/SkipFromZero.h"

namespace {
const SkipFromZeroKind kThales = {
    .file = "BBMgr_Thales_Nav_Skip",
    .dtorTrace = "BBMgr_Thales_Nav_Skip: dtor\n",
    .tableEntries = 0,
    .codes = {},
    .codeCount = 0,
    .tableEnd = 0,
    .accepts8 = true,
    .accepts16 = true,
    .widthError = nullptr,
    .tableFirst = false,
};
}  // namespace

class BBMgr_Thales_Nav_Skip : public SkipFromZero {
public:
    template <class... Args>
    explicit BBMgr_Thales_Nav_Skip(Args... args) : SkipFromZero(kThales, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Thales_Nav_Skip, 23, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip");
