// Scheme 186, Skip bad blocks MLC5: Skip Bad Blocks; pages 4 to 9, 126 and 127 of logical
// block 0 are given no data and stay erased.
#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_MLCPageSkip.h"

namespace {
constexpr uint8_t kBlock0Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};
}  // namespace

class BBMgr_Skip_MLC5 : public BBMgr_MLCPageSkip {
public:
    template <class... Args>
    explicit BBMgr_Skip_MLC5(Args... args) : BBMgr_MLCPageSkip(kBlock0Pages, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC5, 186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5");
