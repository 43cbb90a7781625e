// Scheme 248, Monahans with BCH ECC: the NR remap table (NrRemapTable.h) and
// pool of scheme 108 on a 2048-byte main area, with the boot ROM's code:
//
//   M + 32 .. M + 61   with "Spare area" nonzero: the 30 bytes of
//                      CalBootRomEcc stored reversed (byte M + 32 + n =
//                      ecc[29 - n]; at M + 32 + (n ^ 1) on a 16-bit bus), taken
//                      over main bytes and spare bytes 0 .. 31; on a 16-bit bus
//                      over a pair-swapped copy of the page (the device's order)
//   M + 62, M + 63     the image's bytes
//
// Its debug lines carry scheme 108's name.
#include "BBSchemeFrame.h"
#include "NrRemapTable.h"

namespace {
constexpr nrtable::Design kDesign{"BBMgr_Monahans_with_BCH_ECC", "BBMgr_Monahans", nrtable::EccStep::kBchSwapped,
                                  false};
}  // namespace

class BBMgr_Monahans_with_BCH_ECC : public nrtable::Scheme {
public:
    NR_SCHEME_CONSTRUCTOR(BBMgr_Monahans_with_BCH_ECC, kDesign);
};

BB_SCHEME_REGISTER(BBMgr_Monahans_with_BCH_ECC, 248, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC");
