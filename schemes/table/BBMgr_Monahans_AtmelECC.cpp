// Scheme 201, Monahans with AtmelECC: the NR remap table (NrRemapTable.h)
// and pool of scheme 108, with another table-page spare code:
//
//   M + 40 + 6k .. + 5   with "Spare area" nonzero: the two 3-byte Hamming
//                        codes of main sector k's halves (ECC_Monahans_2_3BByte),
//                        in order on an 8-bit bus; on a 16-bit bus pair-swapped
//                        unless "ECC Byte Swap Enable" is nonzero
//
// Everything else as scheme 108: table page at block 0, page pages - 1, the
// table area's force-fill option, the pool keys "MON: ...".
#include "BBSchemeFrame.h"
#include "NrRemapTable.h"

namespace {
constexpr nrtable::Design kDesign{"BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC", nrtable::EccStep::kAtmel,
                                  false};
}  // namespace

class BBMgr_Monahans_AtmelECC : public nrtable::Scheme {
public:
    NR_SCHEME_CONSTRUCTOR(BBMgr_Monahans_AtmelECC, kDesign);
};

BB_SCHEME_REGISTER(BBMgr_Monahans_AtmelECC, 201, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC");
