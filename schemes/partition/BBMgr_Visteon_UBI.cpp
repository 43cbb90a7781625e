// Scheme 276, BBM_Visteon_UBI: the Visteon layout (256 partitions, formed
// QMP keys, padding out of the program list with 256 commits, "on SKT %d",
// one mark-table entry per spare byte; main areas of 512 .. 8192 bytes),
// but no partition maps a block past its own End: with N bad blocks in a
// partition its last N logical blocks get no physical block on that socket
// and are not written there (their pages go out in DATA_MODE_SET without a
// buffer for that socket). "MTD1 Start block" (blocks, optional, 0) splits
// the device: only partitions starting below it are checked for enough
// spare blocks; from it on, bad blocks simply shorten the partition.
// "MTD2 Start block" .. "MTD4 Start block" are only shown.
#include <cstdio>

#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_Visteon_UBI : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Visteon_UBI() override { dbgprintf("BBMgr_Visteon_UBI: dtor\n"); }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
    void AfterSelection() override;
    void AfterTable() override;

private:
    void MapSocket(uint32_t s);
    void TraceUnmapped(const partlayer::Partition& p, const partwalk::BadList& bad) const;

    uint32_t m_MTD1_StartBLK = 0;
    uint32_t m_MTD2_StartBLK = 0;
    uint32_t m_MTD3_StartBLK = 0;
    uint32_t m_MTD4_StartBLK = 0;
};

BB_SCHEME_REGISTER(BBMgr_Visteon_UBI, 276, "BBM_Visteon_UBI", "BBMgr_Visteon_UBI");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_Visteon_UBI");
    d.partitions = 256;
    d.pageSizeRule = true;
    d.entriesWithinEnd = true;
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_Visteon_UBI::Design() const { return kDesign; }

// The deselection walk's traces, in its order (index 255 down to 0).
void BBMgr_Visteon_UBI::AfterSelection() {
    for (int n = 255; n >= 0; --n) {
        const uint32_t i = static_cast<uint32_t>(n);
        if (Used(i)) {
            if (i != 255) dbgprintf("PassCCCCC\n");
            if (i == 0) dbgprintf("m_dwPad[%d]=%x\n", n, m_dwPad[0]);
        } else if (i >= 1 && Used(i - 1)) {
            dbgprintf("m_dwPad[%d]=%x\n", n, m_dwPad[i]);
        }
    }
}

void BBMgr_Visteon_UBI::AfterTable() {
    uint32_t* const mtd[4] = {&m_MTD1_StartBLK, &m_MTD2_StartBLK, &m_MTD3_StartBLK, &m_MTD4_StartBLK};
    for (int k = 0; k < 4; ++k) {
        char key[32];
        std::snprintf(key, sizeof key, "MTD%d Start block", k + 1);
        uint32_t v = 0;
        if (!m_host_p->SFValueGet(key, &v)) continue;
        *mtd[k] = v;
        dbgprintf("m_MTD%d_StartBLK=%x\n", k + 1, v);
    }
}

bool BBMgr_Visteon_UBI::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop)
        for (uint32_t s = 0; s < 4; ++s) MapSocket(s);
    return stop;
}

void BBMgr_Visteon_UBI::MapSocket(uint32_t s) {
    if (m_dwBlockMap[s] == nullptr) return;
    MapReset(s);
    const partwalk::BadList bad = SocketList(s);
    for (uint32_t n = 0; n < kMaxPartitions; ++n) {
        m_part_bad_count[s][n] = 0;
        if (!Used(n)) continue;
        const partlayer::Partition p =
            partlayer::InPlace(n, m_part_start[n], m_part_end[n], m_part_length[n], m_part_span[n],
                               int64_t{m_part_end[n]});
        const uint32_t count = bad.CountIn(p.start, p.end);
        m_part_bad_count[s][n] = count;
        // From the boundary on a partition is never short: its data simply
        // loses its last blocks on this socket.
        const bool checked = p.start < m_MTD1_StartBLK;
        const bool reported = checked && SpareCheck(s, p, Design().texts, count);
        WalkPartition(s, p, Design().texts, bad, reported || !checked);
        TraceUnmapped(p, bad);
    }
}

// The walk's candidate for each logical block that lost its block.
void BBMgr_Visteon_UBI::TraceUnmapped(const partlayer::Partition& p, const partwalk::BadList& bad) const {
    if (p.end >= m_dev_blocks || p.end < p.start) return;
    const uint32_t n = bad.size();
    uint32_t l = 0;
    int64_t m = p.start;
    for (int64_t k = p.start; k <= p.end; ++k, ++m) {
        while (l < n && bad[l] < p.start) ++l;
        while (l < n && bad[l] == m) ++m, ++l;
        if (m > p.end && m >= m_MTD1_StartBLK)
            dbgprintf("m_dwBlockMap[3][%x]=%x\n", static_cast<unsigned>(k), 0xFFFFFFFFu);
    }
}

void BBMgr_Visteon_UBI::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) 
        partlayer::Raise(*m_host_p, ERR_ADDR_RANGE, __LINE__, _BBFileName, nullptr);
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_dwBlockMap[i] != nullptr && m_dwBlockMap[i][blk] != partwalk::kNoBlock) continue;
        mode = DATA_MODE_SET;
        data[i] = nullptr;
    }
}
