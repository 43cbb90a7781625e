// Scheme 56, Qualcomm MSM6280 EFS style: scheme 9 (BBMgr_QualcommEFS.h)
// whose socket check counts all of the socket's bad blocks against the
// reserve and does not test the device start block.
#include "BBMgr_QualcommEFS.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_Qualcomm6280EFS, 56, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS");

namespace {
// Its Initialize is scheme 9's, so are the errors' file.
constexpr BBMgr_EfsPartitions::EfsDesign kDesign{"BBMgr_QualcommEFS", false, BBMgr_EfsPartitions::Reserve::kWholeList,
                                                 false};
}  // namespace

const BBMgr_EfsPartitions::EfsDesign& BBMgr_Qualcomm6280EFS::DesignEfs() const { return kDesign; }

BBMgr_Qualcomm6280EFS::~BBMgr_Qualcomm6280EFS() { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }
