// Scheme 153, Multiple Parition Skip for MLC: the Qualcomm Multiple
// Partition layout (QMP keys, padding out of the program list with 16
// commits, "on DUT%d", a 64-entry mark table on every page size, no
// page-size rule). In program jobs (operation 3) a page whose main and
// spare bytes are all 0xFF gets no data, so it is neither programmed nor
// checked on any socket; program-with-verify (10), verify and read jobs
// take every page from the image.
#include <algorithm>

#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_SkipMPF_MLC : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_SkipMPF_MLC() override { dbgprintf("BBMgr_SkipMPF_MLC: dtor\n"); }

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
};

BB_SCHEME_REGISTER(BBMgr_SkipMPF_MLC, 153, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC");

namespace {

constexpr uint32_t kOpProgram = 3;

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_SkipMPF_MLC", partlayer::kShortOnDut);
    d.marks = partlayer::MarkRule::kKeyed64;
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_SkipMPF_MLC::Design() const { return kDesign; }

void BBMgr_SkipMPF_MLC::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const uint32_t* op = m_host_p->CurrentOpGet();
    if (op == nullptr || *op != kOpProgram) return;
    const uint8_t* p = data[0];
    if (!std::all_of(p, p + m_page_sz_bytes, [](uint8_t v) { return v == 0xFF; })) return;
    for (int i = 0; i < 4; ++i) data[i] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
}
