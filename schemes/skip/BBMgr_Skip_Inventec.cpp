// Scheme 88, Skip_Inventec: Skip Bad Blocks with blocks 0 to 9 required good
// (a socket with a bad block there fails while the scan reports it). The
// required-good keys do not move that run; the base check after the scan
// still applies the area they give. With this scheme selected the algorithm
// itself marks every page of every bad block on the first Program (0x00 at
// spare bytes 5, 21, 37 and 53), keyed on the scheme number.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_RequiredGoodSkip.h"

namespace {
constexpr uint16_t kMarkWords[] = {5, 21, 37, 53};
}  // namespace

class BBMgr_Skip_Inventec : public BBMgr_RequiredGoodSkip {
public:
    template <class... Args>
    explicit BBMgr_Skip_Inventec(Args... args) : BBMgr_RequiredGoodSkip(kProfile, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

private:
    static const RequiredGoodProfile kProfile;
};

BB_SCHEME_REGISTER(BBMgr_Skip_Inventec, 88, "Skip_Inventec", "BBMgr_Skip_Inventec");

const RequiredGoodProfile BBMgr_Skip_Inventec::kProfile = {
    _BBFileName, "BBMgr_Skip_Inventec", false, 0, 10, 4, kMarkWords,
};
