// Scheme 183, Skip in Partitions with Table: the device in pairs of blocks.
// Every logical pair goes to the next physical pair whose two blocks are
// both good on that socket, counted separately in two partitions:
//
//   partition 0   logical 0 .. T - 1 (never programmed: deselected)
//   partition 1   logical T .. N - free - 1, the table partition (T and its
//                 length from "SPWT:Table Partition Start/Block Number")
//   free area     logical N - free .. N - 1, mapped on while good pairs
//                 last inside the device, never programmed
//
// The first eight blocks of the table partition (T .. T + 7, four pairs)
// carry, per socket, that socket's block map written over the image's
// pages (DATA_MODE_SET). Row q of table block b, page p:
// q = ((b - T) / 2) * (pages per block / 2) + p / 2; on pair 3 rows from
// 236 on are the image's pages unchanged. Every field is 4 bytes: the low
// 16 bits of the value, least significant byte first, then 00 00.
// phys(x) is the socket's physical block of logical block x.
//
//   even page  12 .. 107      phys(64), phys(66), ..., phys(110)
//              1208 .. 1239   phys(D + 16q), phys(D + 16q + 2), ..., + 14
//              1804 .. 1807   phys of the block's own pair
//              2256 .. 2259   row 235 only: F, the free-area pairs kept
//              2260 + 4j      row 235 only: phys(N - free + 2j), j < F
//              3284 .. 3287   good blocks = N - T - lost blocks
//              3288 .. 3291   lost blocks: 2 per bad pair at or above T
//   odd page   16 .. 47       phys(D + 16q), ..., phys(D + 16q + 14)
//
// Check bytes: spare chunk c (16 bytes at main + 16c) belongs to the
// 512-byte main sector c; its bytes 3 .. 15 take the 13-byte BCH
// (GF(2^13), t = 8, Ecc_13B_BCH) of the sector followed by the chunk's
// bytes 0 .. 2. Even pages: sectors 0, 2, 3 and 6, every sector in row
// 235; odd pages: sector 0. All other bytes are the image's.
//
// The layout needs 4096-byte main areas (seven sectors at least) with 16
// spare bytes per sector, and a device holding blocks 110 and D + 3775:
// other geometries and settings that overrun it are refused at Initialize.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "BadBlockMgr.h"
#include "BchEngine.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_Skip_Partition_Table";
constexpr uint32_t kNone = BadBlockMgr::kNoPhysicalBlock;
constexpr uint32_t kTablePairs = 4, kRows = 236, kLastRow = 235;
constexpr uint32_t kSector = 512, kChunk = 16, kEccInput = 515, kEccBytes = 13;
constexpr uint32_t kBootListFirst = 64, kBootListLast = 110;
constexpr uint32_t kFreeListAt = 2260, kCountsAt = 3284, kFieldsEnd = 3292;
constexpr uint32_t kMinSectors = 7;  // sector 6 carries check bytes
constexpr uint32_t kDataRowsSpan = 16 * kRows - 1;  // D .. D + 3775

}  // namespace

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Skip_Partition_Table() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }
    bool BadBlocksReadNotify() override;

    void MapBlocks();
    static void Ecc_13B_BCH(const uint8_t* data, uint8_t* out, uint32_t length);
    static void UpdateInfo(uint8_t* dst, uint32_t value);

private:
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, kFile, msg);
        std::abort();  // the host never returns from a raise
    }
    void CheckGeometry() const;
    void CheckSettings() const;
    void* Take(uint32_t bytes, uint32_t code, const char* msg);
    uint32_t FreeStart() const { return m_dev_blocks - m_dwFreeBlockNum; }
    uint32_t Phys(uint32_t s, uint32_t logical) const { return m_dwBlockMap[s][logical]; }
    void Place(uint32_t s, uint32_t logical, uint64_t physical);
    uint64_t PairWalk(uint32_t s, uint32_t from, uint32_t to, uint64_t cursor);
    void FreeAreaWalk(uint32_t s, uint32_t from, uint64_t cursor);
    void Count(uint32_t s);
    void WriteRow(uint32_t s, uint8_t* page, uint32_t block, uint32_t pageNo, uint32_t row) const;
    void WriteChecks(uint8_t* page, uint32_t sector) const;

    uint32_t m_dwDevPartitionSt[2] = {};
    uint32_t m_dwDevPartitionLen[2] = {};
    uint32_t m_dwDataStart = 0;
    uint32_t m_dwFreeBlockNum = 0;
    uint32_t* m_dwBlockMap[4] = {};
    uint8_t* m_pageBuf[4] = {};
    uint32_t m_goodBlocks[4] = {};
    uint32_t m_lostBlocks[4] = {};
    uint32_t m_freePairs[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_Partition_Table, 183, "Skip in Partitions with Table", kFile);

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    for (uint32_t*& m : m_dwBlockMap) {
        if (m != nullptr) m_host_p->MemFree(m);
        m = nullptr;
    }
    for (uint8_t*& p : m_pageBuf) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
}

// ---------------------------------------------------------------- codes

// The 515 bytes as the code takes them: bytes 1, 0, 3, 2, ..., 511, 510,
// then 514, 513, 512, each from bit 0; check bit k of byte i is x^(8i + k).
void BBMgr_Skip_Partition_Table::Ecc_13B_BCH(const uint8_t* data, uint8_t* out, uint32_t length) {
    bch::T8PairSwappedLsb().Encode(std::span<const uint8_t>(data, length), std::span<uint8_t>(out, kEccBytes));
}

void BBMgr_Skip_Partition_Table::UpdateInfo(uint8_t* dst, uint32_t value) {
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
    dst[2] = 0;
    dst[3] = 0;
}

// ---------------------------------------------------------------- Initialize

// The fixed offsets need main areas of seven 512-byte sectors or more, each
// with its 16-byte spare chunk, and pairs 0 .. 2 of the table must stay
// within the 236 rows (pages per block up to 157).
void BBMgr_Skip_Partition_Table::CheckGeometry() const {
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    if (m_mainarea_sz_bytes < kFieldsEnd || sectors < kMinSectors || m_spare_sz_bytes < kChunk * sectors)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "Page Size is not supported: the partition table needs 4096 main bytes and 16 spare bytes per "
               "512-byte sector");
    if (3 * (m_pages_per_blk / 2) + (m_pages_per_blk % 2) > kRows)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "Pages per block not supported: the partition table rows allow at most 157 pages per block");
}

void BBMgr_Skip_Partition_Table::CheckSettings() const {
    const uint64_t n = m_dev_blocks;
    char msg[160];
    if (m_dwFreeBlockNum >= n) {
        std::snprintf(msg, sizeof msg, "SPWT:Free Block Numer (0x%X) is not below the device block count (0x%X)",
                      m_dwFreeBlockNum, m_dev_blocks);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    if ((m_dwDevPartitionSt[1] & 1u) != 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "SPWT:Table Partition Start Block must be even: the partitions are mapped in pairs of blocks");
    if (uint64_t{m_dwDevPartitionSt[1]} + m_dwDevPartitionLen[1] > n - m_dwFreeBlockNum) {
        std::snprintf(msg, sizeof msg,
                      "Table partition (start 0x%X, length 0x%X) reaches into the free area at block 0x%X",
                      m_dwDevPartitionSt[1], m_dwDevPartitionLen[1], FreeStart());
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    if (uint64_t{kBootListLast} >= n)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Device too small for the partition table: its list names block 110");
    if (uint64_t{m_dwDataStart} + kDataRowsSpan >= n) {
        std::snprintf(msg, sizeof msg,
                      "SPWT:Data Partition Start Block (0x%X): the data rows up to block 0x%llX exceed the device",
                      m_dwDataStart, static_cast<unsigned long long>(uint64_t{m_dwDataStart} + kDataRowsSpan));
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    // Row 235 lists the free-area pairs from byte 2260 up to the counts at 3284.
    if ((uint64_t{m_dwFreeBlockNum} + 1) / 2 > (kCountsAt - kFreeListAt) / 4) {
        std::snprintf(msg, sizeof msg,
                      "SPWT:Free Block Numer (0x%X): more than 256 free pairs do not fit the partition table",
                      m_dwFreeBlockNum);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
}

void* BBMgr_Skip_Partition_Table::Take(uint32_t bytes, uint32_t code, const char* msg) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) Refuse(code, __LINE__, msg);
    return p;
}

void BBMgr_Skip_Partition_Table::Initialize() {
    dbgprintf("BBMgr_Skip_Partition_Table: Initialize\n");
    CheckGeometry();
    for (uint8_t*& p : m_pageBuf)
        if (p == nullptr)
            p = static_cast<uint8_t*>(Take(m_page_sz_bytes, ERR_SPECIAL_FEATURE, "Out of memory for the partition table pages"));
    for (uint32_t*& m : m_dwBlockMap) {
        if (m != nullptr) continue;
        m = static_cast<uint32_t*>(
            Take(m_dev_blocks * uint32_t{sizeof(uint32_t)}, ERR_WORKSPACE, "Out of memory for the block maps"));
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m[b] = kNone;
    }

    m_dwDevPartitionSt[0] = 0, m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = 64, m_dwDevPartitionLen[1] = 3776;
    m_dwDataStart = 112;
    m_dwFreeBlockNum = 208;
    m_host_p->SFValueGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
    m_host_p->SFValueGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
    m_host_p->SFValueGet("SPWT:Data Partition Start Block", &m_dwDataStart);
    m_host_p->SFValueGet("SPWT:Free Block Numer", &m_dwFreeBlockNum);
    char line[128];
    for (uint32_t i = 0; i < 2; ++i) {
        std::snprintf(line, sizeof line,
                      "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                      static_cast<int>(i), m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_dwFreeBlockNum,
                      m_dwDataStart);
        m_host_p->EvtLogPost(line);
    }
    CheckSettings();

    for (uint32_t b = 0; b < m_dwDevPartitionSt[1]; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();
    BadBlockMgr::Initialize();
}

// ---------------------------------------------------------------- maps

// A physical block at or beyond the device is no block: the entry stays
// all ones and the job leaves that block out on this socket.
void BBMgr_Skip_Partition_Table::Place(uint32_t s, uint32_t logical, uint64_t physical) {
    if (logical >= m_dev_blocks) return;
    m_dwBlockMap[s][logical] = physical < m_dev_blocks ? static_cast<uint32_t>(physical) : kNone;
}

// Logical pairs from `from` while below `to`, each on the next physical
// pair from `cursor` with both blocks good. Answers the cursor after them.
uint64_t BBMgr_Skip_Partition_Table::PairWalk(uint32_t s, uint32_t from, uint32_t to, uint64_t cursor) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_listed[s] : 0;
    uint32_t pos = 0;
    for (uint64_t k = from; k < to; k += 2) {
        for (; pos < listed && list[pos].block <= cursor + 1; ++pos)
            if (list[pos].block == cursor || list[pos].block == cursor + 1) cursor += 2;
        Place(s, static_cast<uint32_t>(k), cursor);
        Place(s, static_cast<uint32_t>(k + 1), cursor + 1);
        cursor += 2;
    }
    return cursor;
}

// The free area's pairs go on with the same walk while they stay inside
// the device; F counts the pairs placed.
void BBMgr_Skip_Partition_Table::FreeAreaWalk(uint32_t s, uint32_t from, uint64_t cursor) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_listed[s] : 0;
    uint32_t pos = 0;
    for (uint64_t k = from; k < m_dev_blocks; k += 2) {
        for (; pos < listed && list[pos].block <= cursor + 1; ++pos)
            if (list[pos].block == cursor || list[pos].block == cursor + 1) cursor += 2;
        if (cursor >= m_dev_blocks) break;
        Place(s, static_cast<uint32_t>(k), cursor);
        Place(s, static_cast<uint32_t>(k + 1), cursor + 1);
        ++m_freePairs[s];
        cursor += 2;
    }
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    const unsigned active = LM_Phapi::ActiveDUTMaskGet();
    const uint32_t end[2] = {m_dwDevPartitionSt[1], FreeStart()};
    const uint32_t limit[2] = {m_dwDevPartitionSt[1], m_dev_blocks};
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNone;
        m_freePairs[s] = 0;
        uint64_t cursor = 0;
        for (uint32_t i = 0; i < 2; ++i) {
            cursor = PairWalk(s, m_dwDevPartitionSt[i], end[i], m_dwDevPartitionSt[i]);
            const uint32_t len = m_dwDevPartitionLen[i];
            if (len == 0) continue;
            const uint32_t last = m_dwDevPartitionSt[i] + len - 1;
            const uint32_t mapped = map[last];
            if (mapped < limit[i]) continue;
            dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(last),
                      static_cast<int>(m_dev_blocks), static_cast<int>(mapped));
            dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", static_cast<int>(last + 1));
            // A socket already out of the job is not reported again.
            if ((active & (1u << s)) == 0) continue;
            char line[64];
            std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(i),
                          static_cast<int>(SocketNumChange(s + 1)));
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << s), 0, 1);
        }
        // The free area's pairs follow the pairs of partition 1 (which end
        // one block past the free area's start when that is odd).
        const uint32_t t = m_dwDevPartitionSt[1], len = m_dwDevPartitionLen[1];
        const uint64_t loopEnd = t + (uint64_t{FreeStart()} - t + 1) / 2 * 2;
        const bool tableInside = len == 0 || map[t + len - 1] != kNone;
        if (loopEnd < m_dev_blocks && tableInside) FreeAreaWalk(s, static_cast<uint32_t>(loopEnd), cursor);
    }
}

// Two lost blocks for each bad block at or above T; an even block and its
// odd partner next in the list are one pair.
void BBMgr_Skip_Partition_Table::Count(uint32_t s) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_listed[s] : 0;
    uint32_t lost = 0;
    for (uint32_t j = 0; j < listed; ++j) {
        const uint32_t b = list[j].block;
        if (b < m_dwDevPartitionSt[1]) continue;
        lost += 2;
        if ((b & 1u) == 0 && j + 1 < listed && list[j + 1].block == b + 1) ++j;
    }
    m_lostBlocks[s] = lost;
    m_goodBlocks[s] = m_dev_blocks - m_dwDevPartitionSt[1] - lost;
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    dbgprintf("BBMgr_Skip_Partition_Table: BadBlocksReadNotify\n");
    const bool base = BadBlockMgr::BadBlocksReadNotify();
    if (base) return base;
    MapBlocks();
    for (uint32_t s = 0; s < 4; ++s) Count(s);
    return false;
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t s = 0; s < 4; ++s)
        physical[s] = (m_dwBlockMap[s] != nullptr && block < m_dev_blocks) ? m_dwBlockMap[s][block] : kNone;
}

uint32_t BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    const uint32_t beforeFree = m_dev_blocks - m_dwFreeBlockNum;
    return m_img_blocks < beforeFree ? m_img_blocks : beforeFree;
}

// ---------------------------------------------------------------- table pages

void BBMgr_Skip_Partition_Table::WriteChecks(uint8_t* page, uint32_t sector) const {
    if (sector >= m_mainarea_sz_bytes / kSector) return;
    uint8_t* chunk = page + m_mainarea_sz_bytes + kChunk * sector;
    uint8_t in[kEccInput];
    std::memcpy(in, page + kSector * sector, kSector);
    std::memcpy(in + kSector, chunk, kEccInput - kSector);
    Ecc_13B_BCH(in, chunk + 3, kEccInput);
}

void BBMgr_Skip_Partition_Table::WriteRow(uint32_t s, uint8_t* page, uint32_t block, uint32_t pageNo,
                                          uint32_t row) const {
    const uint32_t data = m_dwDataStart + 16 * row;
    if (pageNo % 2 != 0) {
        for (uint32_t i = 0; i < 8; ++i) UpdateInfo(page + 16 + 4 * i, Phys(s, data + 2 * i));
        WriteChecks(page, 0);
        return;
    }
    for (uint32_t i = 0; i < 24; ++i) UpdateInfo(page + 12 + 4 * i, Phys(s, kBootListFirst + 2 * i));
    for (uint32_t i = 0; i < 8; ++i) UpdateInfo(page + 1208 + 4 * i, Phys(s, data + 2 * i));
    UpdateInfo(page + 1804, Phys(s, block & ~1u));
    if (row == kLastRow) {
        UpdateInfo(page + 2256, m_freePairs[s]);
        for (uint32_t j = 0; j < m_freePairs[s]; ++j) UpdateInfo(page + kFreeListAt + 4 * j, Phys(s, FreeStart() + 2 * j));
    }
    UpdateInfo(page + kCountsAt, m_goodBlocks[s]);
    UpdateInfo(page + kCountsAt + 4, m_lostBlocks[s]);
    if (row == kLastRow) {
        for (uint32_t c = 0; c < m_mainarea_sz_bytes / kSector; ++c) WriteChecks(page, c);
    } else {
        for (uint32_t c : {0u, 2u, 3u, 6u}) WriteChecks(page, c);
    }
}

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                             ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t t = m_dwDevPartitionSt[1];
    if (block < t || block - t >= 2 * kTablePairs) return;
    const uint32_t pair = (block - t) / 2;
    const uint32_t row = pair * (m_pages_per_blk / 2) + page / 2;
    if (row >= kRows) return;  // pair 3 past the rows: the image's page
    for (uint32_t s = 0; s < 4; ++s)
        if (m_pageBuf[s] == nullptr || m_dwBlockMap[s] == nullptr) return;
    const uint8_t* source = data[0];
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* buf = m_pageBuf[s];
        std::memcpy(buf, source, m_page_sz_bytes);
        WriteRow(s, buf, block, page, row);
        data[s] = buf;
    }
    mode = DATA_MODE_SET;
}
