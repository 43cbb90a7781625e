// Scheme 240, BBM ICERA 4bit ECC: the ICERA boot layout (IceraLayout.h) with
// the BCH-4 code over GF(2^13) by 0x25AF in the header and bitmap pages
// (8 bytes at main bytes + 16j + 8 for piece j; the last piece is 520
// bytes), and the header record's extra field at 56: the physical block of
// the last block of boot copy 3.
#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/IceraLayout.h"

namespace {
constexpr icera::Design kDesign{"BBMgr_ICERA_4bitECC", "BBMgr_ICERA_4bitECC", icera::Code::kBch4};
}  // namespace

class BBMgr_ICERA_4bitECC : public BBMgr_IceraLayout {
public:
    BBMgr_ICERA_4bitECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_IceraLayout(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                            flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                            wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_ICERA_4bitECC, 240, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC");
