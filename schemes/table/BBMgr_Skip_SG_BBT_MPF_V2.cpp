// Scheme 272 "Skip SG BBT MPF V2": up to 16 partitions ("QMP Partition %d
// Start/End/Length/Attribute", used ones 1 .. k ascending), each placed by
// skipping its bad blocks from its Start; only the first Length blocks of
// each and the two table blocks stay in the program list. Logical m - 1 is
// the main table on the socket's highest good block, m - 2 the mirror on the
// next good one below (design and page layouts in SgBbtTable.h).
//
// Table blocks: pages 0 and 2 the header page, 1 and 3 the bits page, each
// in the BCH form (data 0 .. 1023, 32 parity bytes, data 1024 .. 2047, 32
// parity bytes: page bytes 0 .. 2111; bytes 2112 on 0xFF); header bytes
// 20 .. 63 0x00, then 0xFF. Pages 4 up from the image.
// At power-up the tables already on the devices (last two blocks) are read
// back in place of the marks.
#include "BBSchemeFrame.h"
#include "SgBbtTable.h"

namespace {

constexpr sgbbt::Design kDesign{"BBMgr_Skip_SG_BBT_MPF_V2", "BBMgr_Skip_SG_BBT_MPF_V2: dtor\n", true, sgbbt::Selection::kPadding, true, 64};

}  // namespace

class BBMgr_Skip_SG_BBT_MPF_V2 : public sgbbt::Scheme {
public:
    BBMgr_Skip_SG_BBT_MPF_V2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                             uint32_t wholeUserDataSize, uint32_t markOffset)
        : Scheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset, kDesign) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Skip_SG_BBT_MPF_V2, 272, "Skip SG BBT MPF V2", "BBMgr_Skip_SG_BBT_MPF_V2");
