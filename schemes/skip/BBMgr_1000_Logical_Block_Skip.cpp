// Scheme 21, 1000 Logical Block Skip: zones of 1024 physical blocks, zone 0
// holding logical 0..1000 (1001 blocks), every later zone 1000 (logical
// 1001 starts at physical 1024, 2001 at 2048). More than 22 bad blocks in
// one zone fail the socket. "Bad Block Marker Offset" 1 moves the
// bad-block mark to spare position 53.
#include "BBSchemeFrame.h"
#include "schemes/skip/SkipParts.h"
#include "schemes/skip/ZoneSkip.h"

namespace {
const ZoneSkipKind k1000Skip = {
    .file = "BBMgr_1000_Logical_Block_Skip",
    .dtorTrace = "BBMgr_1000_Logical_Block_Skip: dtor\n",
    .zone0Extra = 1,
    .zoneBadLimit = 22,
};
constexpr uint32_t kMarkPosition = 53;
}  // namespace

class BBMgr_1000_Logical_Block_Skip : public ZoneSkip {
public:
    template <class... Args>
    explicit BBMgr_1000_Logical_Block_Skip(Args... args) : ZoneSkip(k1000Skip, args...) {
        m_bb_mark_offset = skipparts::MarkerOffsetSwitch(m_host_p, k1000Skip.file, m_mainarea_sz_words, kMarkPosition,
                                                         m_bb_mark_offset);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_1000_Logical_Block_Skip, 21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip");
