// Scheme 262, Samsung GBBM2 XSR. Image block n goes to block UBA start + n
// ("UBA area: Start block"); a bad one is replaced from the RBA ("RBA area:
// Start block" / "Number of blocks", ending at the last device block):
// locked area (below "Unlocked area: Start block") from the top down,
// unlocked area from the bottom up. Three PCB blocks per socket follow the
// image as logical blocks: 0 and 1 the first two good RBA blocks, 2 the
// highest good block of the device. They are written by every program job
// and erased by every erase job, and not read back by a separate verify.
// At most RBA size - 3 bad blocks per socket, 127 per map.
//
// Pages (kinds and placement in BBMgr_XsrBase.h), PCB block 0 the unlocked
// PCB, PCB block 2 the locked PCB, PCB block 1 blank:
//   kind 0 "ULOCKPCH" naming PCB block 1; kind 2 "LOCKPCHD" naming PCB block 2
//   kind 1 "PARTI" 00 00 00, version 00 10 01 00, count, entries, then 0x00;
//          count = 1 + the partitions read whose Start is nonzero
//   kind 3 FE FC 01 00 + entries (unlocked start <= bad < RBA start)
//   kind 4 FE FC 00 00 + entries (bad < unlocked start)
//   2112-byte pages (1024 words, 16-bit): the marker sector in PCB block 0's
//   page 0, and every chunk carries its sector's ECC_GenM (XsrEcc.h).
// 2048 main words on an 8-bit bus have no layout: refused at Initialize.
#include "BBMgr_XsrBase.h"
#include "BBSchemeFrame.h"

namespace {

constexpr XsrDesign kDesign{
    .className = "BBMgr_Samsung_GBBM2_XSR",
    .lowPcb = 2,
    .highPcb = 1,
    .unlockedPcb = 0,
    .lockedPcb = 2,
    .unlockedNames = 1,
    .lockedNames = 2,
    .partitionName = {'P', 'A', 'R', 'T', 'I', 0, 0, 0, 0},
    .partitionVersion = 0x00011000,
    .partitionFill = 0x00,
    .countStarts = true,
    .debugEachPartition = true,
    .lockedMapTag = 0x00,
    .emptyMap = false,
    .marker = true,
    .pageCode = true,
    .blankGang = false,
    .main2048 = false,
    .spareCode = XsrDesign::SpareCode::kNone,
    .bootArea = false,
};

}  // namespace

class BBMgr_Samsung_GBBM2_XSR : public BBMgr_XsrBase {
public:
    BBMgr_Samsung_GBBM2_XSR(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                            uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                            uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                            uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_XsrBase(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                        flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                        markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Samsung_GBBM2_XSR, 262, "Samsung GBBM2 XSR", "BBMgr_Samsung_GBBM2_XSR");
