// Scheme 116, Generic Multiple Partition. Up to 16 partitions, keys
// "QMP Partition N Start/End/Length" (N = 1 .. 16, all required; device
// blocks, End inclusive). Partition n's data, image blocks Start .. Start +
// Length - 1, goes to the good blocks of Start .. End of each socket; only
// those image blocks stay in the program list, so only image data pages
// (with their spare areas) are written.
//
// Mark table, seven u16 entries in 18 bytes: 3, 0, 0, 0, 0, 3, 15 on an
// 8-bit bus (spare bytes 0 and 5), 1, 0, 0, 0, 0, 1, 15 on a 16-bit bus;
// without host memory there is none.
#include "BBMgr_GenericMPF.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_GenericMPF, 116, "Generic Multiple Partition", "BBMgr_GenericMPF");

namespace {

constexpr uint16_t kMarks8[] = {3, 0, 0, 0, 0, 3, 15};
constexpr uint16_t kMarks16[] = {1, 0, 0, 0, 0, 1, 15};

constexpr partlayer::MultiPartitionDesign kDesign{
    .texts = {"BBMgr_GenericMPF", "Not enough blocks in partition %d on DUT%d \n", 410, 411},
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1},
    .partitions = 16,
    .selection = partlayer::Selection::kDataOnly,
    .tailRule = false,
    .commitEachIndex = false,
    .order = partlayer::Order::kAny,
    .marks = partlayer::MarkRule::kFixed,
    .pageSizeRule = false,
    .fixed = {.bytes = 18, .bus8 = kMarks8, .bus16 = kMarks16, .quietNoMemory = true},
    .markMainWordsMax = 512,
    .entriesWithinEnd = false,
};

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_GenericMPF::Design() const { return kDesign; }

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }
