// Scheme 43, Qualcomm MSM EFS Skip (the EFS design, BBMgr_QualcommEFS.h):
// the count below the device start block against the reserve, no test of
// the device start block, and the gap mapped onto the good blocks behind the
// boot/code partition for the erase; a gap block that would reach the
// file-system start has none and leaves the erase list.
#include "BBMgr_QualcommEFS.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_QualcommSkipEFS, 43, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS");

namespace {
constexpr BBMgr_EfsPartitions::EfsDesign kDesign{"BBMgr_QualcommSkipEFS", false,
                                                 BBMgr_EfsPartitions::Reserve::kUpToDeviceStart, true};
}  // namespace

const BBMgr_EfsPartitions::EfsDesign& BBMgr_QualcommSkipEFS::DesignEfs() const { return kDesign; }

BBMgr_QualcommSkipEFS::~BBMgr_QualcommSkipEFS() { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }
