// The partition-and-FS-region design shared by the MediaTek file-transfer
// format and FDM 4.5 schemes (layouts in BBMgr_MtkPartitionFs.h).
//
// Placement per socket: the code area (logical blocks below the FS start)
// by the skip rule from block 0; region r of the FS area at FS Start + 256 r,
// its pattern block (logical FS Start + FS blocks + r) on its first good
// block; FS block l (logical FS Start + l) read from the table after the
// pattern blocks as a quota position v: its region j is the number of
// regions whose running capacity (244 - bad blocks each) is at most v, and
// it goes to the k-th good block after the pattern block, k counting the
// table's entries in that region from 1 (again from 1 when j grows).
//
// A block with no room gets all ones: past the device or into another
// block's place (the FS area, the next placed partition) it fails its socket
// when it is a block the job programs inside a code partition (or any block
// the job programs that passes the device end); a table value past a
// socket's capacity, or a block that would leave its region, fails that
// socket. Table values past every socket's capacity are refused as an
// image error before anything is written.
#include "BBMgr_MtkPartitionFs.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {

constexpr uint32_t BlockAddress(uint32_t block) { return block << 12; }

unsigned Active() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

}  // namespace

void BBMgr_MtkPartitionFs::Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t BBMgr_MtkPartitionFs::Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// ---------------------------------------------------------------- settings

void BBMgr_MtkPartitionFs::Refuse(uint32_t code, uint16_t line, const char* msg) {
    FreeBuffers();
    m_host_p->ExceptionThrow(code, line, SchemeDesign().file, msg);
    std::abort();  // the host never returns from a raise
}

uint32_t BBMgr_MtkPartitionFs::Key(const char* name, uint16_t line) {
    uint32_t v = 0;
    SFValueGetPrivate(name, &v, line, SchemeDesign().file);
    return v;
}

void BBMgr_MtkPartitionFs::ReadPartitions() {
    const mtkfs::Design& d = SchemeDesign();
    char key[48];
    bool codeRun = true;
    m_code_run = kParts;
    for (uint32_t i = 0; i < kParts; ++i) {
        const uint32_t n = i + 1;
        std::snprintf(key, sizeof key, "MTK Partition %u Start", n);
        m_PartStart[i] = Key(key, __LINE__);
        std::snprintf(key, sizeof key, "MTK Partition %u Size", n);
        m_PartSize[i] = Key(key, __LINE__);
        std::snprintf(key, sizeof key, "MTK Partition %u CodeFlag", n);
        m_PartCodeFlag[i] = Key(key, __LINE__);
        std::snprintf(key, sizeof key, d.flagKey, n);
        m_PartMFlag[i] = Key(key, __LINE__);
        m_PartMaxBlocks[i] = 0;
        if (d.maxBlocksKey) {
            std::snprintf(key, sizeof key, "MTK Partition %u Max blocks", n);
            m_PartMaxBlocks[i] = Key(key, __LINE__);
        }
        const uint32_t start = m_PartStart[i];
        if (start != kNone && start > m_dev_blocks)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition Address exceeds device size.");
        if (codeRun && m_PartCodeFlag[i] == 0) {
            codeRun = false;
            m_code_run = i;
        }
        // A code partition's blocks are read from the maps: each must be a
        // device block (the map pages name block Start + Size too, the one
        // after the partition, which may be the device end).
        if (codeRun && (start >= m_dev_blocks || uint64_t{start} + m_PartSize[i] > m_dev_blocks))
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition Address exceeds device size.");
    }
    if (codeRun)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "No MTK Partition has CodeFlag 0: one entry must end the code partitions.");
}

// The FS entry's blocks must fit its regions, the regions and the table
// after the pattern blocks the device, and every table value some socket.
void BBMgr_MtkPartitionFs::CheckFsArea() {
    char msg[160];
    const uint64_t room = uint64_t{m_region_num} * kRegionFsBlocks;
    if (m_logical_blk_num > room) {
        std::snprintf(msg, sizeof msg, "The FS image has %u blocks, its %u regions hold %" PRIu64 ".",
                      m_logical_blk_num, m_region_num, room);
        Refuse(ERR_USER_DATA_SIZE, __LINE__, msg);
    }
    if (uint64_t{m_FS_Start} + uint64_t{kRegionBlocks} * m_region_num > m_dev_blocks) {
        std::snprintf(msg, sizeof msg, "The FS area of %u regions from block %u exceeds device size.", m_region_num,
                      m_FS_Start);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    const uint64_t table = uint64_t{m_FS_Start} + m_logical_blk_num + m_region_num;
    const uint64_t blockBytes = uint64_t{m_page_sz_bytes} * m_pages_per_blk;
    if (table * blockBytes + 4ull * m_logical_blk_num > uint64_t{m_dev_blocks} * blockBytes) {
        std::snprintf(msg, sizeof msg, "The FS table at block %" PRIu64 " exceeds device size.", table);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    for (uint32_t l = 0; l < m_logical_blk_num; ++l) {
        const uint32_t v = FsTableValue(l);
        if (v < room) continue;
        std::snprintf(msg, sizeof msg,
                      "Image Error: FS block %u (logical block %u) has table value %u, the regions hold %" PRIu64 ".",
                      l, m_FS_Start + l, v, room);
        Refuse(ERR_ALGORITHM, __LINE__, msg);
    }
}

uint32_t BBMgr_MtkPartitionFs::FsTableValue(uint32_t l) {
    const uint64_t at = (uint64_t{m_FS_Start} + m_logical_blk_num + m_region_num) * m_page_sz_bytes * m_pages_per_blk +
                        4ull * l;
    uint8_t b[4];
    if (m_host_p->ImageBufGet(at, b, 4) != 4) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Image Error: the image ends inside the FS table at offset 0x%" PRIX64, at);
        Refuse(ERR_ALGORITHM, __LINE__, msg);
    }
    return Get32(b);
}

void BBMgr_MtkPartitionFs::FreeBuffers() {
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_pBlockMap[s] != nullptr) m_host_p->MemFree(m_pBlockMap[s]);
        if (m_pPageBuf[s] != nullptr) ose::heap_free(m_pPageBuf[s]);
        if (m_BadBlksInRegion[s] != nullptr) ose::heap_free(m_BadBlksInRegion[s]);
        m_pBlockMap[s] = nullptr;
        m_pPageBuf[s] = nullptr;
        m_BadBlksInRegion[s] = nullptr;
    }
    if (m_region_used != nullptr) ose::heap_free(m_region_used);
    m_region_used = nullptr;
}

BBMgr_MtkPartitionFs::~BBMgr_MtkPartitionFs() { FreeBuffers(); }

void BBMgr_MtkPartitionFs::Allocate() {
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_pBlockMap[s] == nullptr) {
            m_pBlockMap[s] = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4u));
            if (m_pBlockMap[s] == nullptr) Refuse(ERR_WORKSPACE, __LINE__, "No enough memory for the block maps");
            std::memset(m_pBlockMap[s], 0xFF, m_dev_blocks * 4u);
        }
        if (m_pPageBuf[s] == nullptr) {
            m_pPageBuf[s] = static_cast<uint8_t*>(ose::heap_alloc(m_page_sz_bytes));
            if (m_pPageBuf[s] == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the page buffers");
            std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
        }
        // Sized by this Initialize's regions.
        if (m_BadBlksInRegion[s] != nullptr) ose::heap_free(m_BadBlksInRegion[s]);
        m_BadBlksInRegion[s] = nullptr;
        if (m_bFSArea != 0 && m_region_num > 0) {
            m_BadBlksInRegion[s] = static_cast<uint32_t*>(ose::heap_alloc(m_region_num * 4u));
            if (m_BadBlksInRegion[s] == nullptr)
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the region counts");
            std::memset(m_BadBlksInRegion[s], 0, m_region_num * 4u);
        }
    }
    if (m_region_used != nullptr) ose::heap_free(m_region_used);
    m_region_used = nullptr;
    if (m_bFSArea != 0 && m_region_num > 0) {
        m_region_used = static_cast<uint8_t*>(ose::heap_alloc(m_region_num * kRegionBlocks / 8));
        if (m_region_used == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the region counts");
    }
}

// The program list: each code partition's first block and the pattern
// blocks on; the gap after the last code partition up to the FS start and
// everything after the FS table's place off.
void BBMgr_MtkPartitionFs::SelectBlocks() {
    FlashProgAPI& h = *m_host_p;
    for (uint32_t i = 0; i < m_Codepart_num; ++i) h.BlockSelectSet(BLOCK_LIST_PROGRAM, m_PartStart[i], true);
    if (m_bFSArea == 0) return;
    const uint32_t first = m_FS_Start + m_logical_blk_num;
    for (uint32_t r = 0; r < m_region_num; ++r) h.BlockSelectSet(BLOCK_LIST_PROGRAM, first + r, true);
    if (m_Codepart_num > 0) {
        const uint32_t last = m_Codepart_num - 1;
        const uint32_t from = m_PartStart[last] + m_PartSize[last];
        if (SchemeDesign().debugLines) dbgprintf("nBlk = %d, m_FS_Start = %d\n", from, m_FS_Start);
        for (uint32_t b = from; b < m_FS_Start; ++b) h.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    }
    const uint32_t tail = first + m_region_num;
    if (SchemeDesign().debugLines) dbgprintf("nBlk = %d, m_dev_blocks = %d\n", tail, m_dev_blocks);
    for (uint32_t b = tail; b < m_dev_blocks; ++b) h.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    h.BlockSelectCommit();
}

void BBMgr_MtkPartitionFs::Initialize() {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < (m_mainarea_sz_words == 2048 ? 64u : 16u))
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "Page Size is not supported: MTK pages need 512 main and 16 spare bytes, 64 spare bytes with 2048 main");
    m_Codepart_num = m_region_num = m_logical_blk_num = 0;
    m_FS_Start = m_dev_blocks;
    m_bFSArea = 0;
    ReadPartitions();
    ReadMoreKeys();
    const uint32_t fs = m_code_run;
    if (m_PartStart[fs] != kNone) {
        m_FS_Start = m_PartStart[fs];
        m_bFSArea = 1;
        m_region_num = m_PartSize[fs] / kRegionBlocks;
        m_Codepart_num = fs;
        m_logical_blk_num = SchemeDesign().maxBlocksKey ? m_PartMaxBlocks[fs] : m_PartMFlag[fs];
    }
    if (SchemeDesign().debugLines)
        dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", m_region_num,
                  m_logical_blk_num, m_Codepart_num);
    if (m_bFSArea != 0) CheckFsArea();
    Allocate();
    SelectBlocks();
}

// ---------------------------------------------------------------- limits and maps

bool BBMgr_MtkPartitionFs::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failed = 0;
    m_stop = false;
    if (m_bFSArea != 0) {
        // Initialize refused an FS image larger than its regions, so the
        // allowed count does not wrap.
        const uint32_t allowed = m_region_num * kRegionFsBlocks - m_logical_blk_num;
        const uint64_t end = uint64_t{m_FS_Start} + uint64_t{kRegionBlocks} * m_region_num;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t count = 0;
            for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
                const uint32_t b = m_bad_blk_list_p[i][k].block;
                if (b >= m_FS_Start && b < end) ++count;
            }
            if (count <= allowed) continue;
            char line[128];
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %u \n",
                          count, SocketNumChange(i + 1), allowed);
            FailSocket(i, 0, line);
        }
    }
    if (m_stop) return true;
    MapBlocks();
    return m_stop;
}

void BBMgr_MtkPartitionFs::FailSocket(uint32_t s, uint32_t address, const char* line) {
    const uint8_t bit = static_cast<uint8_t>(1u << s);
    if ((m_failed & bit) != 0 || (Active() & bit) == 0) return;
    m_failed |= bit;
    m_host_p->EvtLogPost(line);
    if (!m_host_p->MisCompare(READ, bit, address, 1)) m_stop = true;
}

bool BBMgr_MtkPartitionFs::Listed(uint32_t s, uint64_t block) const {
    for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k)
        if (m_bad_blk_list_p[s][k].block == block) return true;
    return false;
}

uint32_t BBMgr_MtkPartitionFs::FsLimit() const {
    return m_bFSArea != 0 && m_region_num > 0 ? m_FS_Start : m_dev_blocks;
}

void BBMgr_MtkPartitionFs::Place(uint32_t s, uint32_t n, uint64_t p, uint64_t limit) {
    if (n >= m_dev_blocks) return;
    if (limit > m_dev_blocks) limit = m_dev_blocks;
    if (p < limit) {
        m_pBlockMap[s][n] = static_cast<uint32_t>(p);
        return;
    }
    m_pBlockMap[s][n] = kNone;
    if (n >= NumBlocksProgGet() || !m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, n)) return;
    bool code = false;
    for (uint32_t i = 0; i < m_code_run && !code; ++i)
        code = n >= m_PartStart[i] && n - m_PartStart[i] < m_PartSize[i];
    if (!code && p < m_dev_blocks) return;  // a gap block: left out
    char line[112];
    std::snprintf(line, sizeof line, "No good block below block %" PRIu64 " for logical block %u on DUT%u \n", limit,
                  n, SocketNumChange(s + 1));
    FailSocket(s, BlockAddress(n), line);
}

void BBMgr_MtkPartitionFs::MapCodeArea(uint32_t s) {
    const uint32_t limit = FsLimit();
    for (uint32_t n = 0; n < m_FS_Start; ++n) Place(s, n, SkipRuleBlock(s, n, 0), limit);
}

void BBMgr_MtkPartitionFs::MapFsArea(uint32_t s) {
    const bool dbg = SchemeDesign().debugLines;
    const uint32_t R = m_region_num, dut = SocketNumChange(s + 1);
    char line[128];
    // Blocks of the regions given so far: a table that steps back to an
    // earlier region must not give one block twice.
    uint8_t* used = m_region_used;
    if (used != nullptr) std::memset(used, 0, R * kRegionBlocks / 8);
    const auto take = [&](uint32_t r, uint64_t x) {
        const uint32_t bit = r * kRegionBlocks + static_cast<uint32_t>(x - (uint64_t{m_FS_Start} + kRegionBlocks * r));
        const bool was = (used[bit / 8] >> (bit % 8) & 1u) != 0;
        used[bit / 8] = static_cast<uint8_t>(used[bit / 8] | 1u << (bit % 8));
        return !was;
    };
    for (uint32_t r = 0; r < R; ++r) {
        const uint64_t start = uint64_t{m_FS_Start} + kRegionBlocks * r;
        uint32_t c = 0;
        for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k) {
            const uint32_t b = m_bad_blk_list_p[s][k].block;
            if (b >= start && b <= start + kRegionBlocks - 1) ++c;
        }
        m_BadBlksInRegion[s][r] = c;
        if (dbg) dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", s, r, c);
        // The pattern block: the region's first good block.
        uint64_t x = start;
        while (x <= start + kRegionBlocks - 1 && Listed(s, x)) ++x;
        const uint32_t logical = m_FS_Start + m_logical_blk_num + r;
        if (x > start + kRegionBlocks - 1) {
            std::snprintf(line, sizeof line, "No good block in FS region %u for its pattern block on DUT%u \n", r, dut);
            FailSocket(s, BlockAddress(logical), line);
            continue;
        }
        if (dbg) dbgprintf("Make Pattern blk %d ==> %d\n", logical, static_cast<uint32_t>(x));
        take(r, x);
        m_pBlockMap[s][logical] = static_cast<uint32_t>(x);
    }
    uint32_t prev = 0, k = 0;
    for (uint32_t l = 0; l < m_logical_blk_num; ++l) {
        const uint32_t logical = m_FS_Start + l;
        const uint32_t v = FsTableValue(l);
        // Its region: the number of regions whose running capacity is at most v.
        uint32_t j = 0;
        int64_t cap = 0;
        for (uint32_t r = 0; r < R; ++r) {
            cap += int64_t{kRegionFsBlocks} - m_BadBlksInRegion[s][r];
            if (cap <= int64_t{v}) ++j;
        }
        if (j >= R) {
            std::snprintf(line, sizeof line, "FS block %u (logical block %u) names a position past the FS capacity on DUT%u \n",
                          l, logical, dut);
            FailSocket(s, BlockAddress(logical), line);
            continue;
        }
        k = (l == 0 || j > prev) ? 1 : k + 1;
        prev = j;
        const uint64_t start = uint64_t{m_FS_Start} + kRegionBlocks * j;
        const uint64_t x = SkipRuleBlock(s, static_cast<uint32_t>(start + k), static_cast<uint32_t>(start));
        if (x > start + kRegionBlocks - 1 || x >= m_dev_blocks) {
            std::snprintf(line, sizeof line, "No good block in FS region %u for logical block %u on DUT%u \n", j, logical,
                          dut);
            FailSocket(s, BlockAddress(logical), line);
            continue;
        }
        if (!take(j, x)) {
            std::snprintf(line, sizeof line, "FS block %u (logical block %u) steps back onto a block given before on DUT%u \n",
                          l, logical, dut);
            FailSocket(s, BlockAddress(logical), line);
            continue;
        }
        m_pBlockMap[s][logical] = static_cast<uint32_t>(x);
    }
}

void BBMgr_MtkPartitionFs::MapBlocks() {
    for (uint32_t s = 0; s < 4; ++s) {
        std::memset(m_pBlockMap[s], 0xFF, m_dev_blocks * 4u);
        MapCodeArea(s);
        if (m_bFSArea != 0) MapFsArea(s);
    }
}

// ---------------------------------------------------------------- translation

void BBMgr_MtkPartitionFs::BlockNumTranslate(uint32_t blk, uint32_t out[4]) {
    for (uint32_t s = 0; s < 4; ++s) {
        out[s] = (blk < m_dev_blocks && m_pBlockMap[s] != nullptr) ? m_pBlockMap[s][blk] : kNone;
        if (out[s] == kNone) dbgprintf("unused %d blk in %d has called\n", blk, s);
    }
}

uint32_t BBMgr_MtkPartitionFs::NumBlocksProgGet() {
    return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
}

// ---------------------------------------------------------------- pages

void BBMgr_MtkPartitionFs::FillSpare(uint8_t* buf, bool pattern, int32_t value) const {
    const mtk::SpareLayout layout{m_spare_sz_bytes, m_mainarea_sz_words == 2048, 2, true};
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    if (Ecc2())
        mtk::SetSpareAreaValues_Ver2(layout, buf, spare, pattern);
    else
        mtk::SetSpareAreaValues(layout, buf, spare, pattern, value);
}

// Records for partition indexes firstIndex .. firstIndex + 9, the count
// m_Codepart_num - countBias at 160.
void BBMgr_MtkPartitionFs::MakeInfoPage(uint8_t* buf, uint32_t s, uint32_t firstIndex, uint32_t countBias) const {
    const mtkfs::Design& d = SchemeDesign();
    for (uint32_t m = 0; m < 10; ++m) {
        const uint32_t idx = firstIndex + m;
        uint8_t* rec = buf + 8 + 16 * m;
        Put32(rec, idx < m_Codepart_num ? MapOf(s, m_PartStart[idx]) : 0);
        const uint32_t flag = idx < kParts ? m_PartMFlag[idx] : 0;
        if (flag == 1)
            std::memcpy(rec + 4, "ENFB", 4);
        else if (flag == 2 && d.resbTag)
            std::memcpy(rec + 4, "RESB", 4);
    }
    const uint32_t count = m_Codepart_num - countBias;
    if (d.countU32) {
        Put32(buf + 160, count);
    } else {
        buf[160] = static_cast<uint8_t>(count);
        buf[161] = static_cast<uint8_t>(count >> 8);
    }
}

int BBMgr_MtkPartitionFs::PageKindOf(uint32_t blk, uint32_t page, uint32_t& arg) {
    if (blk == 0 && page == 0) return kBoot;
    if (blk < m_FS_Start) {
        const int own = SchemePageKind(blk, page);
        if (own != kNoPage) return own;
        if (InfoOnLastPage() && blk == m_PartStart[1] && page == m_pages_per_blk - 1) return kInfo;
        const uint64_t c = uint64_t{page} * (m_mainarea_sz_words / 4);
        for (uint32_t i = 0; i < m_Codepart_num; ++i) {
            if (blk != m_PartStart[i] || m_PartCodeFlag[i] != 1 || m_PartMFlag[i] != 1) continue;
            if (c > m_PartSize[i]) return kNoPage;
            arg = i;
            return kMap;
        }
        return kNoPage;
    }
    if (m_bFSArea != 0 && page == 0) {
        const uint64_t first = uint64_t{m_FS_Start} + m_logical_blk_num;
        if (blk >= first && blk < first + m_region_num) {
            arg = static_cast<uint32_t>(blk - first);
            return kPattern;
        }
    }
    return kNoPage;
}

void BBMgr_MtkPartitionFs::Generate(uint32_t s, const uint8_t* src, int kind, uint32_t arg, uint32_t page) {
    uint8_t* buf = m_pPageBuf[s];
    std::memset(buf, 0xFF, m_page_sz_bytes);
    if (src != nullptr) std::memcpy(buf, src, m_page_sz_bytes);
    bool pattern = false, spare = true;
    int32_t value = 0;
    switch (kind) {
        case kBoot:
            for (uint32_t c = 0; c < 8; ++c)
                for (uint32_t j = 1; j <= 6; ++j) {
                    const uint32_t v = j < m_PartSize[0] ? MapOf(s, j) : 0;
                    buf[50 + 64 * c + 2 * (j - 1)] = static_cast<uint8_t>(v);
                    buf[51 + 64 * c + 2 * (j - 1)] = static_cast<uint8_t>(v >> 8);
                }
            break;
        case kInfo: MakeInfoPage(buf, s, 1, 1); break;
        case kMap: {
            const uint32_t n = m_mainarea_sz_words / 4, size = m_PartSize[arg];
            const uint64_t c = uint64_t{page} * n;
            const uint64_t end = c + n < size ? c + n : size;
            for (uint64_t e = c; e < end; ++e) Put32(buf + 4 * (e - c), MapOf(s, uint64_t{m_PartStart[arg]} + 1 + e));
            break;
        }
        case kPattern: {
            const uint32_t bad = m_BadBlksInRegion[s] != nullptr ? m_BadBlksInRegion[s][arg] : 0;
            const uint32_t v = bad + kPatternBias;
            if (SchemeDesign().debugLines) dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", s, arg, bad, v);
            Put32(buf + 64, v);
            Put32(buf + 320, v);
            pattern = true;
            value = static_cast<int32_t>(v);
            break;
        }
        default: spare = SchemePagePatch(kind, buf, s); break;
    }
    if (spare) FillSpare(buf, pattern, value);
}

void BBMgr_MtkPartitionFs::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                       ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (m_pBlockMap[0] == nullptr) return;
    uint32_t arg = 0;
    const int kind = PageKindOf(blk, page, arg);
    if (kind == kNoPage) return;
    const uint8_t* src = data[0];
    for (uint32_t s = 0; s < 4; ++s) {
        Generate(s, src, kind, arg, page);
        data[s] = m_pPageBuf[s];
    }
    mode = DATA_MODE_SET;
}
