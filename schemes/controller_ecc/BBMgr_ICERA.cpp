// Scheme 152, BBM ICERA: the ICERA boot layout (IceraLayout.h) with the
// 16-bit code in the header and bitmap pages: piece j (528 bytes) carries
// its code at main bytes + 16j + 8, low byte first.
#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/IceraLayout.h"

namespace {
constexpr icera::Design kDesign{"BBMgr_ICERA", "BBMgr_ICERA", icera::Code::kSixteenBit};
}  // namespace

class BBMgr_ICERA : public BBMgr_IceraLayout {
public:
    BBMgr_ICERA(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_IceraLayout(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                            flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                            wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_ICERA, 152, "BBM ICERA", "BBMgr_ICERA");
