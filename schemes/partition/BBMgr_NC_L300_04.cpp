// Scheme 182, NComputing L300 0.4 (the QMP v2.1 design,
// BBMgr_QualcommMPF_21.h). Partition 0 is laid out block for block: image
// block j goes to device block j - D, a bad one is left out on that socket
// and nothing shifts; End0 itself is not laid out. Later partitions skip bad
// blocks as scheme 115 does, except that a bad block just below Start is
// passed over only while a listed block at or above Start remains. A socket
// whose block 7 is bad fails once for every used partition after 0.
#include "BBMgr_QualcommMPF_21.h"

#include <cstdio>

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_NC_L300_04, 182, "NComputing L300 0.4", "BBMgr_NC_L300_04");

namespace {
constexpr BBMgr_QmpV21Partitions::V21Design kDesign{"BBMgr_NC_L300_04", false};
constexpr partlayer::SchemeTexts kTexts{"BBMgr_NC_L300_04", "Not enough blocks in partition %d on DUT%d \n"};
constexpr uint32_t kBootBlock = 7;
}  // namespace

const BBMgr_QmpV21Partitions::V21Design& BBMgr_NC_L300_04::DesignV21() const { return kDesign; }

BBMgr_NC_L300_04::~BBMgr_NC_L300_04() { dbgprintf("BBMgr_NC_L300_04: dtor\n"); }

bool BBMgr_NC_L300_04::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) MapBlocks();
    return stop;
}

void BBMgr_NC_L300_04::MapBlocks() {
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr || m_part_bad_count[s] == nullptr) continue;
        MapReset(s);
        const partwalk::BadList bad = SocketList(s);
        if (m_max_partitions >= 1 && Used(0)) {
            const int64_t first = static_cast<int32_t>(m_part_start[0]);
            const int64_t end = static_cast<int32_t>(m_part_end[0]);
            for (int64_t j = first; j < end && j < m_dev_blocks; ++j) {
                const int64_t physical = j - m_data_offset_blocks;
                if (j < 0) continue;
                m_dwBlockMap[s][j] = physical < 0 || bad.Contains(physical) ? partwalk::kNoBlock
                                                                            : static_cast<uint32_t>(physical);
            }
        }
        for (uint32_t n = 0; n < m_max_partitions; ++n) m_part_bad_count[s][n] = 0;
        for (uint32_t n = 1; n < m_max_partitions; ++n) {
            if (!Used(n)) continue;
            partlayer::Partition p = Plan(n);
            p.skip = partwalk::Skip::kWholeListWhileCursor;
            m_part_bad_count[s][n] = bad.CountIn(p.start, p.end);
            const bool reported = SpareCheck(s, p, kTexts, m_part_bad_count[s][n]);
            if (bad.Contains(kBootBlock)) {
                char line[48];
                std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n",
                              static_cast<int>(SocketNumChange(s + 1)));
                m_host_p->EvtLogPost(line);
                (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << s), 0, 1);
            }
            WalkPartition(s, p, kTexts, bad, reported);
            DropStrayEntries(s, p);
        }
    }
}
