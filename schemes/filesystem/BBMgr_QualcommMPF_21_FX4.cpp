// Scheme 279, Qualcomm V2.1 FlashFXPro 4 (FlashFxComposite.h): the QMP v2.1
// partitions ("QMP Max Partitions" N, "QMP Partition %d Start/End/Length",
// "QMP Data Offset" D bytes = Db blocks) with the last one handed to
// FlashFX Pro 4.1, S = "QMP Partition N-1 Start":
//
//   composite blocks 0 .. S + Db - 1   scheme 115 (Qualcomm Multiple
//                                      Partition v2.1): bad blocks skipped
//                                      inside each partition
//   composite blocks S + Db .. t - 1   scheme 210 over D - S blocks from
//                                      device block S: composite b is its
//                                      block b - Db - S
//   composite t, t + 1                 its BMP copies, t = f + S - 2 (f its
//                                      programmed blocks), without the offset
//
// Bad blocks below S go to scheme 115, from S on to scheme 210 as b - S.
#include "BBMgrDatalight_v41.h"
#include "BBMgr_QualcommMPF_21.h"
#include "BBSchemeFrame.h"
#include "FlashFxComposite.h"

namespace {
constexpr ffxmix::Design kDesign{"BBMgr_QualcommMPF_21_FX4",
                                 "BBMgr_QualcommMPF_21_FX4",
                                 false,
                                 115,
                                 210,
                                 "QualcommMPF V2.1 not contructed",
                                 sizeof(BBMgr_QualcommMPF_21),
                                 sizeof(BBMgrDatalight_v41)};
}  // namespace

class BBMgr_QualcommMPF_21_FX4 : public ffxmix::Composite {
public:
    BBMgr_QualcommMPF_21_FX4(FFXMIX_CTOR_ARGS) : ffxmix::Composite(FFXMIX_CTOR_VALUES, kDesign) {}
    using ffxmix::Composite::Construct;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_QualcommMPF_21_FX4, 279, "Qualcomm V2.1 FlashFXPro 4", "BBMgr_QualcommMPF_21_FX4");
