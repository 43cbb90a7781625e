// Scheme 77, Samsung GBBM2.2 For PIA File. The areas, the replacement rule
// and the partition keys of the XSR layout (BBMgr_Samsung_GBBM2_XSR.cpp):
// image block n at UBA start + n, bad blocks replaced from the RBA (locked
// area from the top down, unlocked area from the bottom up). Six PCB blocks
// per socket follow the image as logical blocks (image area + k), written
// by every program job, erased by every erase job and read back by verify:
//   0, 1  the first two good RBA blocks, blank
//   2     the third good RBA block: the unlocked PCB (kinds 0 and 3)
//   3     the fourth good RBA block, blank; named by the unlocked header
//   4     the highest good block of the device: the locked PCB (kinds 2, 1, 4)
//   5     the next good block below it, blank
// At most RBA size - 6 bad blocks per socket, 127 per map.
//
// Pages (kinds and placement in BBMgr_XsrBase.h):
//   kind 0 "ULOCKPCH" naming PCB block 3; kind 2 "LOCKPCHD" naming PCB block 4
//   kind 1 "XSRPARTI", version 00 10 01 00, count, entries, then 0xFF;
//          count = 1 + the partitions read whose Start is nonzero
//   kinds 3 and 4 FE FC 01 00 + entries (unlocked area; below the unlocked start)
//   2048 main bytes (1024 words on 16 bits, or 2048 on 8 bits): spare bytes
//   0-7 FF FF FF FF FF FE FF FF, 8-11 XsrEcc4 of main bytes 0-511 (XsrEcc.h);
//   the 2112-byte layout without the marker sector and without a code when
//   handed out; bytes past 2112 of a larger page 0xFF.
#include "BBMgr_XsrBase.h"
#include "BBSchemeFrame.h"

namespace {

constexpr XsrDesign kDesign{
    .className = "BBMgr_GBBM2_PIA_RFS121",
    .lowPcb = 4,
    .highPcb = 2,
    .unlockedPcb = 2,
    .lockedPcb = 4,
    .unlockedNames = 3,
    .lockedNames = 4,
    .partitionName = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0},
    .partitionVersion = 0x00011000,
    .partitionFill = 0xFF,
    .countStarts = true,
    .debugEachPartition = false,
    .lockedMapTag = 0x01,
    .emptyMap = false,
    .marker = false,
    .pageCode = false,
    .blankGang = true,
    .main2048 = true,
    .spareCode = XsrDesign::SpareCode::kEcc4,
    .bootArea = false,
};

}  // namespace

class BBMgr_GBBM2_PIA_RFS121 : public BBMgr_XsrBase {
public:
    BBMgr_GBBM2_PIA_RFS121(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                           uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                           uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_XsrBase(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                        flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                        markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_GBBM2_PIA_RFS121, 77, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121");
