// Scheme 115, Qualcomm Multiple Partition v2.1 (the QMP v2.1 design,
// BBMgr_QualcommMPF_21.h): in every used partition, image block Start + D + j
// goes to the (j + 1)-th good block of the socket from Start.
#include "BBMgr_QualcommMPF_21.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_QualcommMPF_21, 115, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21");

namespace {
constexpr BBMgr_QmpV21Partitions::V21Design kDesign{"BBMgr_QualcommMPF_21", true};
constexpr partlayer::SchemeTexts kTexts{"BBMgr_QualcommMPF_21", "Not enough blocks in partition %d on DUT%d \n"};
}  // namespace

const BBMgr_QmpV21Partitions::V21Design& BBMgr_QualcommMPF_21::DesignV21() const { return kDesign; }

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() { dbgprintf("BBMgr_QualcommMPF_21: dtor\n"); }

bool BBMgr_QualcommMPF_21::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) MapBlocks();
    return stop;
}

void BBMgr_QualcommMPF_21::MapBlocks() {
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr || m_part_bad_count[s] == nullptr) continue;
        MapReset(s);
        const partwalk::BadList bad = SocketList(s);
        for (uint32_t n = 0; n < m_max_partitions; ++n) {
            m_part_bad_count[s][n] = 0;
            if (!Used(n)) continue;
            partlayer::Partition p = Plan(n);
            p.signedSpareCheck = true;
            m_part_bad_count[s][n] = MapPartition(s, p, kTexts, bad);
            DropStrayEntries(s, p);
        }
    }
}
