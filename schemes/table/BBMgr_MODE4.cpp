// Scheme 53, Techsonic Mode4 style: the mode table (see BBMgr_ModeTable.cpp)
// with the magic text "NAND128MMODE4" and a one-byte count, the low 8 bits
// of listed + 1, at byte 16, entries from byte 19. The table block is
// programmed only when the host's job selects it.
#include "BBMgr_ModeTable.h"
#include "BBSchemeFrame.h"

namespace {

const ModeTableDesign kMode4 = {"NAND128MMODE4", 1, false, "BBMgr_MODE4", "BBMgr_MODE4: dtor\n"};

}  // namespace

class BBMgr_MODE4 : public BBMgr_ModeTable {
public:
    BBMgr_MODE4(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_ModeTable(kMode4, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                          flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                          markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_MODE4, 53, "Techsonic Mode4 style", "BBMgr_MODE4");
