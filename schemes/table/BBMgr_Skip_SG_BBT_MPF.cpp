// Scheme 244 "Skip_SG_BBT_MPF": the 16 partitions of scheme 272, placed the
// same way; every block out of the program list, then each used partition's
// first Length blocks and the two table blocks in. Logical m - 1 is the main
// table on the socket's highest good block, m - 2 the mirror on the next good
// one below (design and page layouts in SgBbtTable.h).
//
// Table blocks: page 0 the header page (bytes 20 .. 30 0x00, then 0xFF),
// page 1 the bits page, each with the eight 16-bit Hamming words of its
// 256-byte chunks in spare bytes 0 .. 15 (low byte first; the rest of the
// spare 0xFF). Pages 2 up from the image. The marks are scanned as usual.
#include "BBSchemeFrame.h"
#include "SgBbtTable.h"

namespace {

constexpr sgbbt::Design kDesign{"BBMgr_Skip_SG_BBT_MPF", "BBMgr_SG_BBT_MPF: dtor\n", true, sgbbt::Selection::kDataOnly, false, 31};

}  // namespace

class BBMgr_SG_BBT_MPF : public sgbbt::Scheme {
public:
    BBMgr_SG_BBT_MPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeUserDataSize, uint32_t markOffset)
        : Scheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset, kDesign) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_SG_BBT_MPF, 244, "Skip_SG_BBT_MPF", "BBMgr_Skip_SG_BBT_MPF");
