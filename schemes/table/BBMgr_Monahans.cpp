// Scheme 108, Monahans BBM: the NR remap table (NrRemapTable.h) with a pool
// of "MON: Number of Reserved blocks" blocks ending before "MON: Next Block
// of Reserved Area" (default: the device's last blocks).
//
//   block 0, page pages - 1   NR table page per socket:
//     0 .. 4 + 4N - 1         'N' 'R', count, (bad block, replacement) pairs,
//                             0xFF up to 4 + 4N
//     4 + 4N .. page end      the image's bytes
//     M + 40 + 6k .. + 5      with "Spare area" nonzero: the 6-byte Monahans
//                             ECC of main sector k (bytes 512k .. 512k + 511
//                             of the table page), pair-swapped on a 16-bit bus
//   block 0, pages pages - 24 .. pages - 2
//                             erased with "MON: Force filling FF to reserved
//                             bad block tables" = 1, else the image
//   every other block         the image block of the same number
//
// Also built by number through the registry as part of another scheme: all
// state is the object's own.
#include "BBSchemeFrame.h"
#include "NrRemapTable.h"

namespace {
constexpr nrtable::Design kDesign{"BBMgr_Monahans", "BBMgr_Monahans", nrtable::EccStep::kSixByte, false};
}  // namespace

class BBMgr_Monahans : public nrtable::Scheme {
public:
    NR_SCHEME_CONSTRUCTOR(BBMgr_Monahans, kDesign);
};

BB_SCHEME_REGISTER(BBMgr_Monahans, 108, "Monahans BBM", "BBMgr_Monahans");

// A composite scheme sizes its inner scheme 108 as the NR design's object.
static_assert(sizeof(BBMgr_Monahans) == sizeof(nrtable::Scheme), "scheme 108 adds no members to its design");
