// Scheme 221, Harman Multiple Partition V2 style: the Harman layout (QMP
// keys, padding out of the program list with 16 commits, "on DUT%d", the
// 64-entry mark table) plus "QMP Partition N validpagecnt" (pages, required
// for N = 5 .. the number of leading used partitions). In the last data
// block of such a partition only pages 0 .. k are written, k = validpagecnt
// - (Length - 1) x pages per block (unsigned: a count below the partition's
// other blocks wraps and no page is left out); pages k + 1 .. last stay
// erased. Verify skips the same pages; reads take every image page.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_HarmanMPF_V2 : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_HarmanMPF_V2() override { dbgprintf("BBMgr_HarmanMPF_V2: dtor\n"); }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(blk, page, data, info);
    }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
    void AfterKeys() override;

private:
    uint32_t m_part_count = 0;
    uint32_t m_valid_page_cnt[16] = {};
};

BB_SCHEME_REGISTER(BBMgr_HarmanMPF_V2, 221, "Harman Multiple Partition V2 style", "BBMgr_HarmanMPF_V2");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_HarmanMPF_V2", partlayer::kShortOnDut);
    d.marks = partlayer::MarkRule::kKeyed64;
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_HarmanMPF_V2::Design() const { return kDesign; }

void BBMgr_HarmanMPF_V2::AfterKeys() {
    m_part_count = 0;
    while (m_part_count < 16 && Used(m_part_count)) ++m_part_count;
    for (uint32_t n = 5; n <= m_part_count; ++n)
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d validpagecnt", static_cast<int>(n)).text,
                          &m_valid_page_cnt[n - 1], __LINE__, _BBFileName);
}

void BBMgr_HarmanMPF_V2::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    for (uint32_t q = 4; q < m_part_count; ++q) {
        if (blk != m_part_start[q] + m_part_length[q] - 1) continue;
        const uint32_t k = m_valid_page_cnt[q] - (m_part_length[q] - 1) * m_pages_per_blk;
        if (k < page && page < m_pages_per_blk) {
            for (int i = 0; i < 4; ++i) data[i] = nullptr;
            return;
        }
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
}
