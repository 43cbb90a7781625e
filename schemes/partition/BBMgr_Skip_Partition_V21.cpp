// Scheme 215, Skip with Partition V21 style: scheme 66 (BBMgr_SkipMPF.h)
// with a special range of blocks ("SWP: Special Range Start Block" 509 ..
// "SWP: Special Range End Block" 3708, an even count) that a partition
// wholly holding it maps in pairs of good blocks side by side.
#include "BBMgr_SkipMPF.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_SkipMPF_V21, 215, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21");

namespace {
constexpr BBMgr_SmpPartitions::SmpDesign kDesign{
    .file = "BBMgr_Skip_Partition_V21",
    .partitions = 28,
    .firstPadded = 0,
    .outsideDeselected = true,
    .markTable = true,
    .bootCopy = false,
    .specialRange = true,
    .firstWithinEnd = false,
    .zeroCountRefused = false,
};
}  // namespace

const BBMgr_SmpPartitions::SmpDesign& BBMgr_SkipMPF_V21::DesignSmp() const { return kDesign; }

BBMgr_SkipMPF_V21::~BBMgr_SkipMPF_V21() { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }
