// Scheme 236, Monahans_FX41_MIX (FlashFxComposite.h): the device split in
// three, M = "MONFX41_MIX: Monahans blocks" (default 6), Rm = "MON: Number
// of Reserved blocks" (default M - 1; scheme 108 needs the key itself):
//
//   blocks 0 .. M - 1            scheme 108 (Monahans BBM): its NR table page
//                                in the last page of block 0, image blocks
//                                on their own numbers or their replacements
//   blocks M .. D - Rm - 1       scheme 210 (FlashFX Pro 4.1) over D - Rm - M
//                                blocks: its reserved area at the top of that
//                                range, BMP copies at composite t = f + M - 2
//                                and t + 1 (f = its programmed blocks)
//   blocks D - Rm .. D - 1       scheme 108's reserved area
//
// Every bad block goes to scheme 108 (it replaces bad blocks of the whole
// device from its reserve, and counts them against Rm); those of scheme
// 210's range also to 210 as b - M. On-chip ECC is expected from block M on.
// On 2048 blocks with M 6 and Rm 5: 210 covers 2037 blocks (R' 47, f 1992),
// the composite programs 0 .. 1997, BMP copies at 1996 and 1997.
#include "BBMgrDatalight_v41.h"
#include "BBSchemeFrame.h"
#include "FlashFxComposite.h"
#include "schemes/table/NrRemapTable.h"

namespace {
constexpr ffxmix::Design kDesign{"BBMgr_Monahans_FX41_MIX",
                                 "BBMgr_Monahans_FX41_MIX",
                                 true,
                                 108,
                                 210,
                                 "Monahans not contructed",
                                 sizeof(nrtable::Scheme),
                                 sizeof(BBMgrDatalight_v41)};
}  // namespace

class BBMgr_Monahans_FX41_MIX : public ffxmix::Composite {
public:
    BBMgr_Monahans_FX41_MIX(FFXMIX_CTOR_ARGS) : ffxmix::Composite(FFXMIX_CTOR_VALUES, kDesign) {}
    using ffxmix::Composite::Construct;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Monahans_FX41_MIX, 236, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX");
