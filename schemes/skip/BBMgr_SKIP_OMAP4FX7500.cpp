// Scheme 228, SKIP OMAP4FX7500: Skip Bad Blocks with logical block 0 always
// on physical block 0; a bad block 0 fails the socket after the scan, as the
// base checks do.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_PinnedBlock0Skip.h"

namespace {
constexpr PinnedBlock0Profile kProfile = {true, 0};
}  // namespace

class BBMgr_SKIP_OMAP4FX7500 : public BBMgr_PinnedBlock0Skip {
public:
    template <class... Args>
    explicit BBMgr_SKIP_OMAP4FX7500(Args... args) : BBMgr_PinnedBlock0Skip(kProfile, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_SKIP_OMAP4FX7500, 228, "SKIP OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500");
