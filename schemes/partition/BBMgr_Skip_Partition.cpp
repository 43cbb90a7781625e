// Scheme 66, Skip with Partition style (the SMP design, BBMgr_SkipMPF.h):
// up to 28 partitions; the padding behind each partition's data and every
// block outside the partitions leave the program list.
//
// Mark table: 64 u16 entries, entry 63 the end code 15; 8-bit bus: entry 0
// = 3 (and 5 on 512-byte pages), [Offset] = 3 when "Special BB Mark Valid";
// 16-bit bus: codes 1, or 3 / 5 by "Bad Block Mark Masks".
#include "BBMgr_SkipMPF.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_SkipMPF, 66, "Skip with Partition style", "BBMgr_Skip_Partition");

namespace {
constexpr BBMgr_SmpPartitions::SmpDesign kDesign{
    .file = "BBMgr_Skip_Partition",
    .partitions = 28,
    .firstPadded = 0,
    .outsideDeselected = true,
    .markTable = true,
    .bootCopy = false,
    .specialRange = false,
    .firstWithinEnd = false,
    .zeroCountRefused = false,
};
}  // namespace

const BBMgr_SmpPartitions::SmpDesign& BBMgr_SkipMPF::DesignSmp() const { return kDesign; }

BBMgr_SkipMPF::~BBMgr_SkipMPF() { dbgprintf("BBMgr_SkipMPF: dtor\n"); }
