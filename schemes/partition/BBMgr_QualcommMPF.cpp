// Scheme 26, Qualcomm Multiple Partition style. Up to 16 partitions, keys
// "QMP Partition N Start/End/Length" (N = 1 .. 16, all required; device
// blocks, End inclusive). Partition n's data, image blocks Start .. Start +
// Length - 1, goes to the good blocks of Start .. End of each socket; every
// other block is taken out of the program list, so only image data pages
// (with their spare areas) are written.
//
// Mark table: one u16 entry per spare-area byte, the last the end code 15;
// 8-bit bus: entry 0 = 3 (and 5 on 512-byte pages), [Offset] = 3 when
// "Special BB Mark Valid"; 16-bit bus: codes 1, or 3 / 5 by "Bad Block Mark
// Masks".
#include "BBMgr_QualcommMPF.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_QualcommMPF, 26, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_QualcommMPF");
    d.pageSizeRule = true;
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_QualcommMPF::Design() const { return kDesign; }

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgprintf("BBMgr_QualcommMPF: dtor\n"); }
