// Scheme 99, MTK File Trans format: up to 16 partitions ("MTK Partition N
// Start/Size/CodeFlag/MFlag", N = 1 .. 16, all required). The code
// partitions (up to the first entry with CodeFlag 0) lie below the FS start
// and are placed with the whole code area by the skip rule from block 0.
// The first CodeFlag-0 entry is the file system: Start all ones = none;
// else regions of 256 blocks from its Start (Size / 256 of them), MFlag FS
// blocks at logical Start .. Start + MFlag - 1, the regions' pattern blocks
// after them, then the FS table: MFlag little-endian u32 quota positions
// (244 a region) in the image block after the pattern blocks.
//
// Generated pages, per socket (u16 / u32 little-endian):
//   block 0 page 0          eight copies at 50 + 64c of the u16 physical
//                           blocks of blocks 1 .. 6 (0 from partition 1's Size on)
//   partition 2's first     10 records at 8 + 16(j - 1), j = 1 .. 10: u32
//   block, last page        physical first block of partition j + 1 (while it
//                           is a code partition, else 0), "ENFB" at +4 when its
//                           MFlag is 1; u16 code partitions - 1 at 160
//   first block of a code   u32 physical blocks of the partition's blocks
//   partition with CodeFlag 1 .. Size, main bytes / 4 a page, from page 0
//   and MFlag 1             (a page at exactly Size entries carries none)
//   pattern blocks, page 0  u32 bad blocks of the region + 12 at 64 and 320
// Spare areas: ECC of each 512-byte sector at 44 + 4s and the 16-bit sum of
// the spare's words in its last two bytes; pattern pages the ECC of sectors
// 0 and 1 at 8 and 24 and the u32 value at 4 (small pages: ECC at 0, value
// at 12).
#include "BBMgr_MTK.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_MTK, 99, "MTK File Trans format", "BBMgr_MTK");

namespace {

constexpr mtkfs::Design kDesign{
    .file = "BBMgr_MTK",
    .flagKey = "MTK Partition %u MFlag",
    .maxBlocksKey = false,
    .resbTag = false,
    .countU32 = false,
    .debugLines = true,
};

}  // namespace

BBMgr_MTK::BBMgr_MTK(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_MtkPartitionFs(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                           dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                           markOffset) {
    dbgprintf("BBMgr_MTK: ctor\n");
}

BBMgr_MTK::~BBMgr_MTK() { dbgprintf("BBMgr_MTK: dtor\n"); }

const mtkfs::Design& BBMgr_MTK::SchemeDesign() const { return kDesign; }
