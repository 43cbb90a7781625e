// Scheme 149, Skip with Partition style without OMAP boot (the SMP design,
// BBMgr_SkipMPF.h): up to 16 partitions; partition 1 keeps its padding in
// the program list (written from the image where it lands inside End, left
// out on a socket where bad blocks push it past End); blocks outside the
// partitions keep their selection and get no physical block. No mark table.
#include "BBMgr_SkipMPF.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_SkipMPF_No_OMAP, 149, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot");

namespace {
constexpr BBMgr_SmpPartitions::SmpDesign kDesign{
    .file = "BBMgr_Skip_Partition_NO_OMAP_boot",
    .partitions = 16,
    .firstPadded = 1,
    .outsideDeselected = false,
    .markTable = false,
    .bootCopy = false,
    .specialRange = false,
    .firstWithinEnd = true,
    .zeroCountRefused = true,
};
}  // namespace

const BBMgr_SmpPartitions::SmpDesign& BBMgr_SkipMPF_No_OMAP::DesignSmp() const { return kDesign; }

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }
