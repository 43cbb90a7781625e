// Scheme 230, Monahans with InternalECC: the NR remap table (NrRemapTable.h)
// and pool of scheme 108 for a device that computes its own ECC:
//
//   M + 8 + 16k .. + 15   with "Spare area" nonzero: 0xFF (blank ECC bytes of
//                         main sector k, left to the device's on-chip ECC)
//
// Every block is written with the device's on-chip ECC expected.
#include "BBSchemeFrame.h"
#include "NrRemapTable.h"

namespace {
constexpr nrtable::Design kDesign{"BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC",
                                  nrtable::EccStep::kBlank, false};
}  // namespace

class BBMgr_Monahans_InternalECC : public nrtable::Scheme {
public:
    NR_SCHEME_CONSTRUCTOR(BBMgr_Monahans_InternalECC, kDesign);
    int QueryExpOnChipECCState(int block) override {
        (void)block;
        return 15;
    }
};

BB_SCHEME_REGISTER(BBMgr_Monahans_InternalECC, 230, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC");
