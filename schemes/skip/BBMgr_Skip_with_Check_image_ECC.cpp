// Scheme 254, Skip with Check image ECC: Skip Bad Blocks with logical block 0
// always on physical block 0, also where that block is bad; a bad block 0
// fails no socket (no code is checked). Erase walks the scheme's map.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_PinnedBlock0Skip.h"

namespace {
constexpr PinnedBlock0Profile kProfile = {false, 1};
}  // namespace

class BBMgr_Skip_with_Check_image_ECC : public BBMgr_PinnedBlock0Skip {
public:
    template <class... Args>
    explicit BBMgr_Skip_with_Check_image_ECC(Args... args) : BBMgr_PinnedBlock0Skip(kProfile, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Skip_with_Check_image_ECC, 254, "Skip with Check image ECC",
                   "BBMgr_Skip_with_Check_image_ECC");
