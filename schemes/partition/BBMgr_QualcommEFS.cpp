// Scheme 9, Qualcomm MSM6100 EFS style (the EFS design,
// BBMgr_QualcommEFS.h): a socket fails when its device start block is bad,
// or when more of its bad blocks lie at or below the device start block than
// the reserve holds.
#include "BBMgr_QualcommEFS.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_QualcommEFS, 9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS");

namespace {
constexpr BBMgr_EfsPartitions::EfsDesign kDesign{"BBMgr_QualcommEFS", true,
                                                 BBMgr_EfsPartitions::Reserve::kUpToDeviceStart, false};
}  // namespace

const BBMgr_EfsPartitions::EfsDesign& BBMgr_QualcommEFS::DesignEfs() const { return kDesign; }

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }
