// Scheme 190, Harman Multiple Partition style: the Qualcomm Multiple
// Partition layout (keys "QMP Partition N Start/End/Length", N = 1 .. 16,
// device blocks, End inclusive; the padding around each partition's data
// taken out of the program list, 16 commits), the line "on DUT%d" and a
// 64-entry mark table on every page size (entry 63 the end code 15; entry 0
// and [Offset] marked by the mark keys as in the QMP scheme). No page-size
// rule. Written: the image pages of the data blocks, spare areas included.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_HarmanMPF : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_HarmanMPF() override { dbgprintf("BBMgr_HarmanMPF: dtor\n"); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
};

BB_SCHEME_REGISTER(BBMgr_HarmanMPF, 190, "Harman Multiple Partition style", "BBMgr_HarmanMPF");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_HarmanMPF", partlayer::kShortOnDut);
    d.marks = partlayer::MarkRule::kKeyed64;
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_HarmanMPF::Design() const { return kDesign; }
