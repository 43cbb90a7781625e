// Scheme 178, MTK WCT/SE2/CS5 Style: MediaTek images of code partitions
// ("MTK Partition N Start/Size/Attribute/Max Blks", N = 0 .. "Max Partitions"
// - 1) and an optional file-system area, laid out by "Feature set" & 3 and
// "FMD Version" (0x500: FDM 5, else FDM 4). Blocks below partition 0 are
// never programmed.
//
// Placement per socket (logical -> physical):
//   code area       the skip rule from physical 0 (partition 0's block i on
//                   the i-th good block); FDM 4 layout 1 leaves five good
//                   blocks out before partition 3; partitions from the first
//                   one (from 2, or 4 in layout 1) with "Max Blks" on each
//                   start behind the one before (its last block + 1, or its
//                   first + its Max Blks). FDM 5 places partitions 1 .. along
//                   the image's map table (u32 physical blocks at main-data
//                   address "Map Table Offset" + 4 + 4n), skipping bad ones.
//   FDM 4 FS area   region r = physical "FielSystem Start Physical Block" +
//                   256 r, 244 FS blocks at most; FS block k (image word k of
//                   the table after the block count at "Map Table Offset")
//                   on the n-th good block after its region's pattern block
//                   (the region's first good block, logical FS start + FS
//                   blocks + r).
//   FDM 5 FS area   regions from a 48-byte header in the image (header
//                   blocks, GroupNum, table entries, data blocks, first
//                   reserve entry, mapping-table bytes) and a table of
//                   (physical << 8 | group) words; a bad home block takes
//                   the next reserve entry of its group, the mapping block
//                   the highest good group-0 entry.
//
// Generated pages, one per socket, every multi-byte value little-endian:
//   partition 0 block 0 page 0   8 boot-header records of 64 bytes: u16 at
//                   50 + 2(q - 1) the physical block of block P0 + q (q = 1
//                   .. 6, blocks before partition 1; else 0); layout 1: u32
//                   at 24 XORed with the XOR of the extended header's words
//   list header     "MTK_FOTA_SUPER_BLOCK_HEADER_V01" at 0 (spare unchanged)
//   space page      u32 count at 4; 14 slots of {first, last, first + Max
//                   Blks - 1} at 8 + 12m (m < 10) and 144 + 12(m - 10); the
//                   U-Image's first and last block at 128 (else 16 x 0xFF);
//                   zeros 192 .. 267; u32 sum of the words 0 .. 264 at 268
//   list page       10 entries {u32 first block at 16m + 8, tag "ENFB" /
//                   "RESB" at 16m + 12}; u32 tail count at 160
//   block tables    the first block of a table partition (attribute bit 0):
//                   main bytes / 4 u32 block values per page, for blocks
//                   start + 1 .. start + size
//   extended header layout 1: 128 bytes of "Ex-Header Block"'s image at
//                   "Ex-Header Addr", block values of partition 1 at 32 + 8j
//                   and of its last block at 108, in both header blocks
//   FDM 5 mapping   the pages of a region's mapping block holding its table:
//                   u16 reserve ordinal of each replaced data block j at 2j,
//                   u16 next ordinal of group g at table size - 16 + 2g
//   FDM 4 pattern   page 0 of each pattern block: the image page before the
//                   map table, u32 region bad blocks + 12 at 64 and 320
// Block values are physical blocks (FDM 4) or map-table indexes (FDM 5).
// Layouts: 3 = list page on the last page of partition 1's first block;
// 2 = list header, space and list pages on pages 0 .. 2 of it; 1 = the same
// on partition 2's first block, with the extended header. The spare area of
// every generated page but the list header: MtkSpareArea.h ("ECC Version" 2:
// the ECC2 form), table pages for the mapping and pattern pages.
#include "BBMgr_MTK_WCT.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_MTK_WCT, 178, "MTK WCT/SE2/CS5 Style", "BBMgr_MTK_WCT");

const char* BBMgr_MTK_WCT::FileName() const { return _BBFileName; }

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() { dbgprintf("BBMgr_MTK_WCT: dtor\n"); }
