// Scheme 94, Skip with Required Good Blocks: Skip Bad Blocks, and a socket
// with a bad block in the run "Required good block area: Start block" /
// "Required good block area: Number of blocks" (both required, blocks from 0)
// fails while the scan reports it. Writes nothing but the image data.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_RequiredGoodSkip.h"

namespace {
constexpr uint16_t kMarkWords[] = {5};
}  // namespace

class BBMgr_Skip_RGB : public BBMgr_RequiredGoodSkip {
public:
    template <class... Args>
    explicit BBMgr_Skip_RGB(Args... args) : BBMgr_RequiredGoodSkip(kProfile, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

private:
    static const RequiredGoodProfile kProfile;
};

BB_SCHEME_REGISTER(BBMgr_Skip_RGB, 94, "Skip with Required Good Blocks", "BBMgr_Skip_RGB");

const RequiredGoodProfile BBMgr_Skip_RGB::kProfile = {
    _BBFileName, "BBMgr_Skip_RGB", true, 0, 0, 3, kMarkWords,
};
