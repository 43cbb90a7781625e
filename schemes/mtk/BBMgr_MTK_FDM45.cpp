// Scheme 157, MTK NAND FDM 4.5: up to 16 partitions ("MTK Partition N
// Start/Size/CodeFlag/MRFlag/Max blocks", N = 1 .. 16), then "Version" and
// "Feature set", all required. The first entry with CodeFlag 0 is the file
// system as in the file-transfer format (its Max blocks the FS blocks; the
// FS table, u32 quota positions, in the image block after the pattern
// blocks). MRFlag 1 tags a partition "ENFB" (and gives a code partition
// with CodeFlag 1 its map pages), 2 tags it "RESB".
//
// Code area: "Feature set" bit 0 set, every block below the FS start by the
// skip rule from block 0. Bit 0 clear: the partitions from index 2 (0-based)
// on while CodeFlag is 1 are placed one behind the other from the first of
// them with Max blocks (Q): each starts at the physical block after the one
// before it (its last block + 1, or its first block + its Max blocks) and
// skips bad blocks; everything below partition Q by the skip rule; blocks
// between and after the placed partitions up to the FS start are not mapped.
//
// Generated pages, per socket (little-endian):
//   block 0 page 0          boot remap as in the file-transfer format
//   bit 0 set, partition 2's first block, last page: partition info as in
//                           the file-transfer format, "RESB" tags, u32 count
//   bit 0 clear, partition 2's first block:
//     page 0  "MTK_FOTA_SUPER_BLOCK_HEADER_V01" at 0 (31 bytes); the spare
//             stays the image's
//     page 1  partition table: u32 code partitions - 2 at 4; 12-byte records
//             {first, last, first + Max blocks - 1 (last when 0)} of the
//             physical blocks of indexes 2 .. 11 at 8 and 12 .. 15 at 144
//             (zero past the code partitions); 0xFF at 128 .. 143, zeros at
//             192 .. 267; u32 sum of the words at 0 .. 267 at 268
//     page 2  partition info for indexes 2 .. 11, u32 code partitions - 2
//   map pages and pattern headers as in the file-transfer format.
// Spare areas: "Version" 2, the ECC2 form (pattern pages: sectors 0 and 1
// with the 8-byte ECC2 of the spare bytes before each field, no value);
// otherwise as in the file-transfer format.
#include "BBMgr_MTK_FDM45.h"

#include <cstdio>
#include <cstring>

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_MTK_FDM45, 157, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45");

namespace {

constexpr mtkfs::Design kDesign{
    .file = "BBMgr_MTK_FDM45",
    .flagKey = "MTK Partition %u MRFlag",
    .maxBlocksKey = true,
    .resbTag = true,
    .countU32 = true,
    .debugLines = false,
};

}  // namespace

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                 uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                                 uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                 uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_MtkPartitionFs(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                           dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                           markOffset) {
    dbgprintf("BBMgr_MTK_FDM45: ctor\n");
}

BBMgr_MTK_FDM45::~BBMgr_MTK_FDM45() { dbgprintf("BBMgr_MTK_FDM45: dtor\n"); }

const mtkfs::Design& BBMgr_MTK_FDM45::SchemeDesign() const { return kDesign; }

void BBMgr_MTK_FDM45::ReadMoreKeys() {
    m_Version = Key("Version", __LINE__);
    m_FeatureSet = Key("Feature set", __LINE__);
}

// Where partition index k starts on socket s: behind index k - 1.
uint32_t BBMgr_MTK_FDM45::PartitionBase(uint32_t s, uint32_t k) const {
    const uint32_t q = k - 1;
    if (m_PartMaxBlocks[q] == 0) {
        if (m_PartSize[q] == 0) return kNone;
        const uint32_t last = MapOf(s, uint64_t{m_PartStart[q]} + m_PartSize[q] - 1);
        return last == kNone ? kNone : last + 1;
    }
    const uint32_t first = MapOf(s, m_PartStart[q]);
    if (first == kNone || uint64_t{first} + m_PartMaxBlocks[q] >= kNone) return kNone;
    return first + m_PartMaxBlocks[q];
}

void BBMgr_MTK_FDM45::MapCodeArea(uint32_t s) {
    if ((m_FeatureSet & 1u) != 0) {
        BBMgr_MtkPartitionFs::MapCodeArea(s);
        return;
    }
    // The placed partitions are code partitions with CodeFlag 1 from index 2.
    uint32_t P = 2;
    if (CodeRun() > 2)
        while (P < kParts && m_PartCodeFlag[P] == 1) ++P;
    uint32_t Q = 2;
    while (Q < P && m_PartMaxBlocks[Q] == 0) ++Q;
    if (Q >= P) Q = P;
    const uint32_t fsLimit = FsLimit();
    const uint32_t L = Q == P || m_PartStart[Q] > m_FS_Start ? m_FS_Start : m_PartStart[Q];
    for (uint32_t n = 0; n < L; ++n) Place(s, n, SkipRuleBlock(s, n, 0), fsLimit);
    if (Q == P) return;
    char line[96];
    uint32_t base = PartitionBase(s, Q);
    // Below partition Q nothing may reach its first block.
    for (uint32_t n = 0; n < L && base != kNone; ++n) {
        const uint32_t p = m_pBlockMap[s][n];
        if (p != kNone && p >= base) Place(s, n, p, base);
    }
    for (uint32_t k = Q; k < P; ++k) {
        if (k > Q) base = PartitionBase(s, k);
        if (base == kNone) {
            std::snprintf(line, sizeof line, "Can not place MTK Partition %u on DUT%u \n", k + 1, SocketNumChange(s + 1));
            FailSocket(s, 0, line);
            return;
        }
        // Its blocks stay below the next partition's base when that follows
        // its reserved range, and below the FS area or the device end.
        uint64_t limit = fsLimit, cursor = base;
        for (uint32_t i = 0; i < m_PartSize[k]; ++i) {
            while (cursor < m_dev_blocks && Listed(s, cursor)) ++cursor;
            if (i == 0 && k + 1 < P && m_PartMaxBlocks[k] != 0 && cursor + m_PartMaxBlocks[k] < limit)
                limit = cursor + m_PartMaxBlocks[k];
            Place(s, m_PartStart[k] + i, cursor, limit);
            ++cursor;
        }
    }
}

int BBMgr_MTK_FDM45::SchemePageKind(uint32_t blk, uint32_t page) {
    if ((m_FeatureSet & 1u) != 0 || blk != m_PartStart[1] || page > 2) return kNoPage;
    return kFotaHeader + static_cast<int>(page);
}

bool BBMgr_MTK_FDM45::SchemePagePatch(int kind, uint8_t* buf, uint32_t s) {
    switch (kind) {
        case kFotaHeader: std::memcpy(buf, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31); return false;
        case kPartitionTable: MakePartitionTablePage(buf, s); return true;
        case kPartitionInfo: MakeInfoPage(buf, s, 2, 2); return true;
        default: return true;
    }
}

void BBMgr_MTK_FDM45::MakePartitionTablePage(uint8_t* buf, uint32_t s) const {
    Put32(buf + 4, m_Codepart_num - 2);
    for (uint32_t idx = 2; idx < kParts; ++idx) {
        uint8_t* rec = buf + (idx < 12 ? 8 + 12 * (idx - 2) : 144 + 12 * (idx - 12));
        if (idx >= m_Codepart_num) {
            std::memset(rec, 0, 12);
            continue;
        }
        const uint32_t first = MapOf(s, m_PartStart[idx]);
        const uint32_t last =
            m_PartSize[idx] == 0 ? kNone : MapOf(s, uint64_t{m_PartStart[idx]} + m_PartSize[idx] - 1);
        const uint32_t max = m_PartMaxBlocks[idx];
        Put32(rec, first);
        Put32(rec + 4, last);
        Put32(rec + 8, max == 0 ? last : first == kNone ? kNone : first + max - 1);
    }
    std::memset(buf + 128, 0xFF, 16);
    std::memset(buf + 192, 0, 76);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += Get32(buf + 4 * w);
    Put32(buf + 268, sum);
}
