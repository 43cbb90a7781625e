// Scheme 225, Boot Rom: the NR remap table (NrRemapTable.h) for a boot ROM,
// its pool set by the "RBA area" keys: "RBA area: Number of blocks" N
// (required), "RBA area: Start block" S (default: the device's last N
// blocks). "Reserved block direction" 1 or not given takes replacements
// from the top of the pool down, any other value from its bottom up.
//
//   block 0, page pages - 1   NR table page per socket, always with the code:
//     0 .. 4 + 4N - 1         'N' 'R', count, (bad block, replacement) pairs,
//                             0xFF up to 4 + 4N
//     4 + 4N .. page end      the image's bytes, except
//     M + 32 .. M + 61        the 30 bytes of CalBootRomEcc over main bytes
//                             and spare bytes 0 .. 31 as the buffer holds them,
//                             stored reversed (M + 32 + n = ecc[29 - n]; at
//                             M + 32 + (n ^ 1) on a 16-bit bus)
//   every other page          the image (the table area has no erased pages)
#include "BBSchemeFrame.h"
#include "NrRemapTable.h"

namespace {
constexpr nrtable::Design kDesign{"BBMgr_BootRom", "BBMgr_BootRom", nrtable::EccStep::kBchAsHeld, true};
}  // namespace

class BBMgr_BootRom : public nrtable::Scheme {
public:
    NR_SCHEME_CONSTRUCTOR(BBMgr_BootRom, kDesign);
};

BB_SCHEME_REGISTER(BBMgr_BootRom, 225, "Boot Rom", "BBMgr_BootRom");
