// Scheme 172, XSR with ADI solution. The image covers the device block for
// block. Blocks 0 .. 7 are the boot area: its first "BootCode SizeBlock"
// blocks are placed by skipping bad blocks (a bad block 0 is never counted),
// the rest is not programmed; at most 8 - "BootCode SizeBlock" bad blocks
// there per socket. Blocks 8 up to the RBA are written in place, a bad one
// replaced from the RBA ("RBA area: ..."; it must end the device, and the
// image must cover it): below "Unlocked area: Start block" from the top
// down, above it from the bottom up. Six PCB blocks per socket are logical
// blocks RBA start + k, the only blocks programmed from the RBA:
//   0, 1  the first two good RBA blocks, blank
//   2     the third good RBA block: the unlocked PCB (kinds 0 and 3)
//   3     the fourth good RBA block, blank; named by the unlocked header
//   4     the highest good block of the device: the locked PCB (kinds 2, 1, 4)
//   5     the next good block below it, blank; named by the locked header
// At most RBA size - 6 bad blocks per socket, 127 per map.
//
// Pages (kinds and placement in BBMgr_XsrBase.h):
//   kind 0 "ULOCKPCH" naming PCB block 3; kind 2 "LOCKPCHD" naming PCB block 5
//   kind 1 "XSRPARTI", version 00 00 01 00, count (the partitions read),
//          entries, then 0xFF
//   kind 3 FE FC 01 00 + entries (unlocked area)
//   kind 4 FE FC 01 00 + entries (8 <= bad < unlocked start); boot-area bad
//          blocks are in neither map
//   kind 5 the empty map FE FC 01 00, then 0xFF; the second half of the
//          2112-byte layout's page 1 in both PCBs
//   2048 main bytes: spare bytes 0-7 FF FF FF FF FF FE FF FF, 8-10
//   XsrEccBitAddress of main bytes 0-511 for the bus's word size (XsrEcc.h);
//   bytes past 2112 of a larger page 0xFF.
#include "BBMgr_XsrBase.h"
#include "BBSchemeFrame.h"

namespace {

constexpr XsrDesign kDesign{
    .className = "BBMgr_ADI_XSR",
    .lowPcb = 4,
    .highPcb = 2,
    .unlockedPcb = 2,
    .lockedPcb = 4,
    .unlockedNames = 3,
    .lockedNames = 5,
    .partitionName = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0},
    .partitionVersion = 0x00010000,
    .partitionFill = 0xFF,
    .countStarts = false,
    .debugEachPartition = false,
    .lockedMapTag = 0x01,
    .emptyMap = true,
    .marker = false,
    .pageCode = false,
    .blankGang = true,
    .main2048 = true,
    .spareCode = XsrDesign::SpareCode::kBitAddress,
    .bootArea = true,
};

}  // namespace

class BBMgr_ADI_XSR : public BBMgr_XsrBase {
public:
    BBMgr_ADI_XSR(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_XsrBase(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                        flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                        markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_ADI_XSR, 172, "XSR with ADI solution", "BBMgr_ADI_XSR");
