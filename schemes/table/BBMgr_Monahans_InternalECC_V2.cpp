// Scheme 233, Monahans with InternalECC V2: the NR remap table
// (NrRemapTable.h) and pool of scheme 108; the first "OMAP ECC Block Cnt"
// blocks (default 1) are written without the device's on-chip ECC, the
// others with it. The table page's spare code follows:
//
//   OMAP ECC Block Cnt > 0   M + 40 + 6k .. + 5: the 6-byte Monahans ECC of
//                            main sector k, as scheme 108 (block 0 then has
//                            no on-chip ECC)
//   otherwise                M + 8 + 16k .. + 15: 0xFF, as scheme 230
//
// (the code only with "Spare area" nonzero).
#include <span>

#include "BBSchemeFrame.h"
#include "MonahansEcc.h"
#include "NrRemapTable.h"

namespace {
constexpr nrtable::Design kDesign{"BBMgr_Monahans_InternalECC_V2", "BBMgr_Monahans_InternalECC_V2",
                                  nrtable::EccStep::kSixByteOrBlank, false};
}  // namespace

class BBMgr_Monahans_InternalECC_V2 : public nrtable::Scheme {
public:
    NR_SCHEME_CONSTRUCTOR(BBMgr_Monahans_InternalECC_V2, kDesign);
    int QueryExpOnChipECCState(int block) override { return block < m_omap_ecc_blk_cnt ? 0 : 15; }
    // The sector code of the table page, as the shared routine gives it.
    void ECC_Monahans_6BYTE(const uint8_t* sector, uint8_t ecc[6], uint8_t type) {
        ::ECC_Monahans_6BYTE(std::span<const uint8_t, 512>(sector, 512), std::span<uint8_t, 6>(ecc, 6), type);
    }
};

BB_SCHEME_REGISTER(BBMgr_Monahans_InternalECC_V2, 233, "Monahans with InternalECC V2",
                   "BBMgr_Monahans_InternalECC_V2");
