// Scheme 283, Marvell Multiple Partition style: the QMP partition layout
// with keys "MMP Partition N Start/End/Length" (N = 1 .. 16, device blocks,
// End inclusive), the padding out of the program list with 16 commits,
// "on SKT %d". Fixed mark table: 8-bit bus 225 entries, [0] = [90] = 3 and
// [224] = 15 (spare bytes 0 and 90); 16-bit bus 113 entries, [0] = [45] = 1
// and [112] = 15. The scan never reads past the spare area, so on a
// 128-byte spare area the entries from 128 on are not looked at.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class MarvellMPF : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~MarvellMPF() override { dbgprintf("MarvellMPF: dtor\n"); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
};

BB_SCHEME_REGISTER(MarvellMPF, 283, "Marvell Multiple Partition style", "BBMgr_MarvellMPF");

namespace {

constexpr auto kMarks8 = partlayer::MarkList<225>({0, 90}, 3);
constexpr auto kMarks16 = partlayer::MarkList<113>({0, 45}, 1);

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_MarvellMPF");
    d.keys = {"MMP Partition %d Start", "MMP Partition %d End", "MMP Partition %d Length", 1};
    d.marks = partlayer::MarkRule::kFixed;
    // No memory for the table is an error: the scan would read none.
    d.fixed = {.bytes = 450, .bus8 = kMarks8, .bus16 = kMarks16, .quietNoMemory = false};
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& MarvellMPF::Design() const { return kDesign; }
