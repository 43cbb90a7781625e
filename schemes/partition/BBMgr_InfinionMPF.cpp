// Scheme 136, Infinion Multiple Partitions style: the QMP partition layout
// with keys formed as "IMP Partition N Start/End/Length" (N = 1 .. 16,
// device blocks, End inclusive), the padding out of the program list with
// 16 commits, "on DUT%d". Fixed mark table, handed out only for main areas
// of 512 words or fewer: 8-bit bus 55 entries, [0] = [52] = [53] = 3,
// [54] = 15; 16-bit bus 29 entries, [0] = [26] = [27] = 1, [28] = 15.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_InfinionMPF : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_InfinionMPF() override { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
};

BB_SCHEME_REGISTER(BBMgr_InfinionMPF, 136, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF");

namespace {

constexpr auto kMarks8 = partlayer::MarkList<55>({0, 52, 53}, 3);
constexpr auto kMarks16 = partlayer::MarkList<29>({0, 26, 27}, 1);

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_InfinionMPF", partlayer::kShortOnDut);
    d.keys = {"IMP Partition %d Start", "IMP Partition %d End", "IMP Partition %d Length", 1};
    d.marks = partlayer::MarkRule::kFixed;
    // No memory for the table is an error: the scan would read none.
    d.fixed = {.bytes = 110, .bus8 = kMarks8, .bus16 = kMarks16, .quietNoMemory = false};
    d.markMainWordsMax = 512;
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_InfinionMPF::Design() const { return kDesign; }
