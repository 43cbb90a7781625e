// Scheme 146, EMP File System for SDKR2A: the skip rule from block 0, and
// blocks 0 (MBBS) and 1 (IFBS) must be good on every socket. Its mark table
// (9 entries, the closing 15 at 6, the same on 8 and 16 bits) tests spare
// words 0, 1 and 5: a block is bad when all three are not blank.
#include <cstdio>

#include "BBSchemeFrame.h"
#include "schemes/skip/SkipFromZero.h"

namespace {
const SkipFromZeroKind kEmp = {
    .file = "BBMgr_EMP_SDKR2A",
    .dtorTrace = "BBMgr_EMP_SDKR2A:\tdtor\n",
    .tableEntries = 9,
    .codes = {{{0, skipparts::kMarkLowByte}, {1, skipparts::kMarkLowByte}, {5, skipparts::kMarkLowByte}}},
    .codeCount = 3,
    .tableEnd = 6,
    .accepts8 = true,
    .accepts16 = true,
    .widthError = "device\tdata width specified niether 16\tnor\t8!?",
    .tableFirst = false,
};
constexpr uint32_t kMbbsBlock = 0;
constexpr uint32_t kIfbsBlock = 1;
}  // namespace

class BBMgr_EMP_SDKR2A : public SkipFromZero {
public:
    template <class... Args>
    explicit BBMgr_EMP_SDKR2A(Args... args) : SkipFromZero(kEmp, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The base checks; then every listed block 0 or 1 reports its socket
    // (DUT number i + 1 in the line), also one the base reported already.
    bool BadBlocksReadNotify() override;
};

BB_SCHEME_REGISTER(BBMgr_EMP_SDKR2A, 146, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A");

bool BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
            const uint32_t b = m_bad_blk_list_p[i][k].block;
            if (b != kMbbsBlock && b != kIfbsBlock) continue;
            char line[48];
            std::snprintf(line, sizeof line,
                          b == kMbbsBlock ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                          static_cast<int>(i + 1));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 0)) stop = true;
        }
    }
    return stop;
}
