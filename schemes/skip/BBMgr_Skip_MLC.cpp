// Scheme 98, Skip Bad Blocks for MLC: Skip Bad Blocks; pages 2 to 5, 126 and 127 of logical
// block 0 are given no data and stay erased.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_MLCPageSkip.h"

namespace {
constexpr uint8_t kBlock0Pages[] = {2, 3, 4, 5, 126, 127};
}  // namespace

class BBMgr_Skip_MLC : public BBMgr_MLCPageSkip {
public:
    template <class... Args>
    explicit BBMgr_Skip_MLC(Args... args) : BBMgr_MLCPageSkip(kBlock0Pages, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC, 98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC");
