// Scheme 105, Marvell File System: the QMP partition layout (keys "QMP
// Partition N Start/End/Length", N = 1 .. 16, device blocks, End inclusive)
// with two differences in the program list: partition 16 has no tail rule
// (when used and ending before the device end, the blocks after its data
// stay selected; they are written from the image where the walk maps them,
// and left out where their entry is all ones), and no BlockSelectCommit
// follows. Line "on DUT%d". Fixed 7-entry mark table: 8-bit bus
// 3, 0, 0, 0, 0, 3, 15 (spare bytes 0 and 5); 16-bit bus 1, 0, 0, 0, 0, 1, 15.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_Marvell : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Marvell() override { dbgprintf("BBMgr_Marvell: dtor\n"); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
};

BB_SCHEME_REGISTER(BBMgr_Marvell, 105, "Marvell File System", "BBMgr_Marvell");

namespace {

constexpr auto kMarks8 = partlayer::MarkList<7>({0, 5}, 3);
constexpr auto kMarks16 = partlayer::MarkList<7>({0, 5}, 1);

constexpr partlayer::MultiPartitionDesign kDesign{
    .texts = {"BBMgr_Marvell", "Not enough blocks in partition %d on DUT%d \n"},
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1},
    .partitions = 16,
    .selection = partlayer::Selection::kPaddingPerIndex,
    .tailRule = false,
    .commitEachIndex = false,
    .order = partlayer::Order::kAscendingPrefix,
    .marks = partlayer::MarkRule::kFixed,
    .pageSizeRule = false,
    // No memory for the table is an error: the scan would read none.
    .fixed = {.bytes = 14, .bus8 = kMarks8, .bus16 = kMarks16, .quietNoMemory = false},
    .markMainWordsMax = 0,
    .entriesWithinEnd = false,
};

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_Marvell::Design() const { return kDesign; }
