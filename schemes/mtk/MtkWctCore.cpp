// The one implementation of the MediaTek WCT/SE2/CS5 schemes (178 and its
// V306 form, 185): settings, program-list selection, the FDM 4 and FDM 5
// block maps, translation and the generated pages. The on-flash layout is
// described at the top of schemes/mtk/BBMgr_MTK_WCT.cpp, the V306 form's
// differences at the top of schemes/mtk/BBMgr_MTK_WCT_V306.cpp.
#include "MtkWctCore.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

enum PageKind : int { kBoot, kListHeader, kSpace, kList, kTable, kExHeader, kMapping, kPattern };

unsigned Active() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

}  // namespace

// ---------------------------------------------------------------- settings

void MtkWctCore::Refuse(uint32_t code, uint16_t line, const char* msg) {
    FreeBuffers();
    m_host_p->ExceptionThrow(code, line, FileName(), msg);
    std::abort();  // the host never returns from a raise
}

uint32_t MtkWctCore::Key(const char* name, uint16_t line) {
    uint32_t v = 0;
    if (!m_host_p->SFValueGet(name, &v)) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
        Refuse(ERR_SPECIAL_FEATURE, line, msg);
    }
    return v;
}

void MtkWctCore::ImageRead(uint64_t offset, uint8_t* buf, uint32_t len) {
    if (m_host_p->ImageBufGet(offset, buf, len) != len) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Image Error: the image ends inside the data read at offset 0x%" PRIX64,
                      offset);
        Refuse(ERR_ALGORITHM, __LINE__, msg);
    }
}

// Four image bytes, pair-swapped on a 16-bit bus, little-endian.
uint32_t MtkWctCore::ImageWord(uint64_t offset) {
    uint8_t b[4];
    ImageRead(offset, b, 4);
    if (m_dev_word_size == 2) mtk::SwapBuff(b, 4);
    return Get32(b);
}

// Entry n of the FDM 5 map table: main-data address a = offset + 4 + 4n,
// the image's spare bytes skipped.
uint32_t MtkWctCore::GetBlkDataInFile(uint32_t n) {
    const uint64_t a = uint64_t{m_map_table_offset} + 4 + 4ull * n;
    return ImageWord(a + (a / m_mainarea_sz_bytes) * m_spare_sz_bytes);
}

void* MtkWctCore::HostTake(uint32_t bytes, uint32_t failCode, const char* what) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "No enough memory for the %s", what);
        Refuse(failCode, __LINE__, msg);
    }
    std::memset(p, 0xFF, bytes);
    return p;
}

void* MtkWctCore::ModuleTake(uint32_t bytes, const char* what) {
    void* p = ose::heap_alloc(bytes);
    if (p == nullptr) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "No enough memory for the %s", what);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    return p;
}

void MtkWctCore::FreeBuffers() {
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] != nullptr) m_host_p->MemFree(m_dwBlockMap[s]);
        if (m_dwMapTableIndex[s] != nullptr) m_host_p->MemFree(m_dwMapTableIndex[s]);
        if (m_dwReMapIndex[s] != nullptr) m_host_p->MemFree(m_dwReMapIndex[s]);
        if (m_page_buf[s] != nullptr) ose::heap_free(m_page_buf[s]);
        if (m_BadBlksInRegion[s] != nullptr) ose::heap_free(m_BadBlksInRegion[s]);
        if (m_ex_header_data[s] != nullptr) ose::heap_free(m_ex_header_data[s]);
        m_dwBlockMap[s] = m_dwMapTableIndex[s] = nullptr;
        m_dwReMapIndex[s] = nullptr;
        m_page_buf[s] = m_ex_header_data[s] = nullptr;
        m_BadBlksInRegion[s] = nullptr;
    }
    if (m_logical_remap_blk != nullptr) m_host_p->MemFree(m_logical_remap_blk);
    if (m_pattern_data != nullptr) ose::heap_free(m_pattern_data);
    m_logical_remap_blk = nullptr;
    m_pattern_data = nullptr;
    m_remap_regions = 0;
}

MtkWctCore::~MtkWctCore() { FreeBuffers(); }

uint32_t MtkWctCore::PartEnd(uint32_t p) const {
    const uint32_t start = m_dwPartitionStartBlock[p];
    if (start == kNone) return kNone;
    const uint64_t end = uint64_t{start} + m_dwPartitionSize[p];
    return end < m_dev_blocks ? static_cast<uint32_t>(end) : m_dev_blocks;
}

// Every key the chosen layout reads, checked before anything is allocated
// or selected.
void MtkWctCore::ReadSettings() {
    char msg[160];
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < (m_mainarea_sz_bytes == 2048 ? 64u : 16u))
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "Page Size is not supported: MTK pages need 512 main and 16 spare bytes, 64 spare bytes with 2048 main");
    m_fmd_version = Key("FMD Version", __LINE__);
    m_ecc_version = Key("ECC Version", __LINE__);
    m_Feature = Key("Feature set", __LINE__);
    if (Layout() == 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Feature set layout 0 is not supported: use layout 1, 2 or 3.");
    m_bFileSystem = 0;
    m_FS_Start_L = m_dev_blocks;
    m_logical_blk_num = 0;
    m_region_num = 0;
    m_FS_Start_P = 0;
    m_FS_Phy_Blocks = 0;
    m_ex_header0 = m_ex_header1 = 0;
    m_ex_addr = 0;
    if (Layout() == 1) {
        const uint32_t blocks = Key("Ex-Header Block", __LINE__);
        m_ex_addr = Key("Ex-Header Addr", __LINE__);
        m_ex_header0 = static_cast<uint16_t>(blocks);
        m_ex_header1 = static_cast<uint16_t>(blocks >> 16);
        if (m_ex_header0 >= m_dev_blocks || m_ex_header1 >= m_dev_blocks)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Ex-Header Block exceeds device size.");
        if (uint64_t{m_ex_addr} + kExHeaderBytes > uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__,
                   "Ex-Header Addr: the 128 header bytes do not fit in one block's main data.");
    } else {
        const uint32_t fs = Key("FielSystem Start Block", __LINE__);
        if (fs != kNone) {
            if (Fdm5())
                Refuse(ERR_SPECIAL_FEATURE, __LINE__,
                       "FMD Version 0x500 places a file-system area only in layout 1 (Feature set).");
            if (fs > m_dev_blocks) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "FielSystem Start Block exceeds device size.");
            m_bFileSystem = 1;
            m_FS_Start_L = fs;
            m_FS_Start_P = Key("FielSystem Start Physical Block", __LINE__);
            m_FS_Phy_Blocks = Key("FileSystem Physical number of Blocks", __LINE__);
            const uint64_t regions = m_FS_Phy_Blocks >> 8;
            if (uint64_t{m_FS_Start_P} + regions * kFdm4RegionBlocks > m_dev_blocks)
                Refuse(ERR_SPECIAL_FEATURE, __LINE__,
                       "FileSystem Physical number of Blocks: the 256-block regions exceed device size.");
            m_region_num = static_cast<uint16_t>(regions);
        }
    }
    uint32_t count = 0;
    m_host_p->SFValueGet("Max Partitions", &count);
    if (count == 0) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Image Error: Number of Partitions set to 0.");
    if (count > kMaxParts) {
        std::snprintf(msg, sizeof msg, "Max Partitions %u exceeds the %u partitions of the scheme.", count, kMaxParts);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    m_max_partitions = count;
    m_num_code_partitions = count;
    for (uint32_t i = 0; i < kMaxParts; ++i) {
        m_dwPartitionStartBlock[i] = kNone;
        m_dwPartitionSize[i] = m_dwPartitionAttr[i] = m_dwPartitionMaxblocks[i] = 0;
    }
    char key[48];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, "MTK Partition %u Start", i);
        m_dwPartitionStartBlock[i] = Key(key, __LINE__);
        std::snprintf(key, sizeof key, "MTK Partition %u Size", i);
        m_dwPartitionSize[i] = Key(key, __LINE__);
        std::snprintf(key, sizeof key, "MTK Partition %u Attribute", i);
        m_dwPartitionAttr[i] = Key(key, __LINE__);
        std::snprintf(key, sizeof key, "MTK Partition %u Max Blks", i);
        m_dwPartitionMaxblocks[i] = Key(key, __LINE__);
        const uint32_t start = m_dwPartitionStartBlock[i];
        if (start != kNone && start > m_dev_blocks)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition Address exceeds device size.");
        if (start != kNone && uint64_t{start} + m_dwPartitionSize[i] > m_dev_blocks) {
            std::snprintf(msg, sizeof msg, "MTK Partition %u Start + Size exceeds device size.", i);
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
        }
        if (Layout() == 1 && m_bFileSystem == 0 && (m_dwPartitionAttr[i] & 0x04) != 0) {
            m_num_code_partitions = i;
            m_bFileSystem = 1;
        }
    }
    if (m_dwPartitionStartBlock[0] == kNone || m_num_code_partitions == 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "MTK Partition 0 must be a code partition with a Start block.");
    m_header_blk_num = m_dwPartitionStartBlock[0];
    m_num_fs_partitions = count - m_num_code_partitions;
    CheckCodeAttributes();

    // The map table: read by FDM 5 for the code partitions, by FDM 4 for the
    // file-system area.
    if (Fdm5() || (m_bFileSystem != 0 && Layout() != 1)) {
        m_map_table_offset = Key("Map Table Offset", __LINE__);
        if (!Fdm5() && m_map_table_offset < PageBytes())
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Map Table Offset leaves no room for the pattern page before it.");
    }
    if (Fdm5() && Layout() == 1 && m_bFileSystem != 0) m_FS_Start_L = m_dwPartitionStartBlock[m_num_code_partitions];
    if (m_FS_Start_L == kNone) m_FS_Start_L = m_dev_blocks;
    if (!Fdm5() && m_bFileSystem != 0 && Layout() != 1) {
        // FDM 4: the block count at the map table and every position after it
        // must fit the regions; the FS blocks and the pattern blocks the device.
        m_logical_blk_num = ImageWord(m_map_table_offset);
        const uint64_t room = uint64_t{m_region_num} * kFdm4RegionFsBlocks;
        if (m_logical_blk_num > room) {
            std::snprintf(msg, sizeof msg, "The FS image has %u blocks, its %u regions hold %" PRIu64 ".",
                          m_logical_blk_num, m_region_num, room);
            Refuse(ERR_USER_DATA_SIZE, __LINE__, msg);
        }
        if (uint64_t{m_FS_Start_L} + m_logical_blk_num + m_region_num > m_dev_blocks)
            Refuse(ERR_USER_DATA_SIZE, __LINE__, "The FS image and its pattern blocks exceed device size.");
        for (uint32_t k = 0; k < m_logical_blk_num; ++k) {
            const uint32_t v = GetPhyBlkForFS(uint64_t{m_map_table_offset} + 4, k);
            if (v >= room) {
                std::snprintf(msg, sizeof msg,
                              "Image Error: FS block %u has map table position %u, the regions hold %" PRIu64 ".", k,
                              v, room);
                Refuse(ERR_ALGORITHM, __LINE__, msg);
            }
        }
    }
}

void MtkWctCore::CheckCodeAttributes() {
    for (uint32_t i = 0; i + 1 < m_num_code_partitions; ++i)
        if ((m_dwPartitionAttr[i] & 0x10) != 0)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "U-Image is not the last code image");
}

void MtkWctCore::AllocateBuffers() {
    const uint32_t mapBytes = m_dev_blocks * 4;
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr)
            m_dwBlockMap[s] = static_cast<uint32_t*>(HostTake(mapBytes, ERR_WORKSPACE, "block maps"));
        if (Fdm5() && m_dwMapTableIndex[s] == nullptr)
            m_dwMapTableIndex[s] = static_cast<uint32_t*>(HostTake(mapBytes, ERR_WORKSPACE, "map table indexes"));
        if (m_page_buf[s] == nullptr) {
            m_page_buf[s] = static_cast<uint8_t*>(ModuleTake(PageBytes(), "page buffers"));
            std::memset(m_page_buf[s], 0xFF, PageBytes());
        }
    }
    if (!Fdm5() && m_bFileSystem != 0 && Layout() != 1) {
        if (m_pattern_data == nullptr) m_pattern_data = static_cast<uint8_t*>(ModuleTake(PageBytes(), "pattern page"));
        std::memset(m_pattern_data, 0xFF, PageBytes());
        ImageRead(uint64_t{m_map_table_offset} - PageBytes(), m_pattern_data, PageBytes());
    }
}

// The program list: nothing below partition 0, the FS blocks as the layout
// has them, each code partition's first block on and the gap after it off.
void MtkWctCore::SelectBlocks() {
    FlashProgAPI& h = *m_host_p;
    const auto off = [&](uint64_t from, uint64_t to) {
        for (uint64_t b = from; b < to && b < m_dev_blocks; ++b) h.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), false);
    };
    const bool each = CommitEachStep();
    off(0, m_header_blk_num);
    if (each) h.BlockSelectCommit();
    if (m_bFileSystem != 0) {
        if (Fdm5()) {
            MakeFSData();
        } else {
            const uint64_t first = uint64_t{m_FS_Start_L} + m_logical_blk_num;
            for (uint64_t b = first; b < first + m_region_num && b < m_dev_blocks; ++b)
                h.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), true);
            if (each) h.BlockSelectCommit();
            off(first + m_region_num, m_dev_blocks);
            if (each) h.BlockSelectCommit();
        }
        for (uint32_t s = 0; s < 4; ++s) {
            if (Fdm5() && m_dwReMapIndex[s] == nullptr && m_blk_bad_max > 0)
                m_dwReMapIndex[s] = static_cast<ReMapRecord*>(
                    HostTake(m_blk_bad_max * static_cast<uint32_t>(sizeof(ReMapRecord)), ERR_SPECIAL_FEATURE,
                             "FS replacement records"));
            // Sized by this Initialize's regions, which a new setting may change.
            if (m_BadBlksInRegion[s] != nullptr) ose::heap_free(m_BadBlksInRegion[s]);
            m_BadBlksInRegion[s] = nullptr;
            if (!Fdm5() && m_region_num > 0)
                m_BadBlksInRegion[s] = static_cast<uint32_t*>(ModuleTake(m_region_num * 4u, "region counts"));
            if (m_BadBlksInRegion[s] != nullptr) std::memset(m_BadBlksInRegion[s], 0, m_region_num * 4u);
        }
    }
    for (uint32_t i = 0; i < m_num_code_partitions; ++i) {
        const uint32_t start = m_dwPartitionStartBlock[i];
        if (start == kNone) continue;
        if (start < m_dev_blocks) h.BlockSelectSet(BLOCK_LIST_PROGRAM, start, true);
        uint64_t next = m_FS_Start_L;  // the next code partition with a start, else the FS area
        for (uint32_t j = i + 1; j < m_num_code_partitions; ++j)
            if (m_dwPartitionStartBlock[j] != kNone) {
                next = m_dwPartitionStartBlock[j];
                break;
            }
        off(PartEnd(i), next < m_FS_Start_L ? next : m_FS_Start_L);
        h.BlockSelectCommit();
    }
    if (!each) h.BlockSelectCommit();
}

void MtkWctCore::PrepareExHeaders() {
    for (uint8_t*& p : m_ex_header_data) {
        if (p == nullptr) p = static_cast<uint8_t*>(ModuleTake(kExHeaderBytes, "extended headers"));
        std::memset(p, 0, kExHeaderBytes);
    }
}

void MtkWctCore::Initialize() {
    BadBlockMgr::Initialize();
    ReadSettings();
    AllocateBuffers();
    SelectBlocks();
    if (Layout() == 1) PrepareExHeaders();
    char line[160];
    std::snprintf(line, sizeof line,
                  "%s: layout %u, FMD Version 0x%X, ECC Version %u, %u code and %u FS partitions", FileName(),
                  Layout(), m_fmd_version, m_ecc_version, m_num_code_partitions, m_num_fs_partitions);
    dbgprintf("%s\n", line);
}

// ---------------------------------------------------------------- limits and maps

bool MtkWctCore::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_failed = 0;
    m_stop = false;
    if (m_bFileSystem != 0 && Layout() != 1) {
        // The regions hold 244 FS blocks each; the image's need no more than
        // that (Initialize refuses an image whose count exceeds it).
        const uint32_t limit = uint32_t{m_region_num} * kFdm4RegionFsBlocks - m_logical_blk_num;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t c = 0;
            for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
                const uint32_t b = m_bad_blk_list_p[i][k].block;
                if (b >= m_FS_Start_P && b <= m_FS_Phy_Blocks) ++c;
            }
            if (c <= limit) continue;
            char line[128];
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %u \n",
                          c, SocketNumChange(i + 1), limit);
            FailSocket(i, line);
        }
    }
    if (m_stop) return true;
    const bool stop = Fdm5() ? FMD5MapBlocks() : FMD4MapBlocks();
    if (!stop) AfterMapping();
    return stop;
}

void MtkWctCore::AfterMapping() {
    if (Layout() == 1) MakeExHeaderPage();
}

// Partition q's Max Blks end inside the blocks it took on socket s: the
// partition from logical block `block` on is not placed there.
void MtkWctCore::Overlap(uint32_t s, uint32_t block, uint32_t q) {
    char line[128];
    std::snprintf(line, sizeof line, "No room for logical block %u behind MTK Partition %u (Max Blks %u) on DUT%u \n",
                  block, q, m_dwPartitionMaxblocks[q], SocketNumChange(s + 1));
    FailSocket(s, line);
}

void MtkWctCore::FailSocket(uint32_t s, const char* line) {
    const uint8_t bit = static_cast<uint8_t>(1u << s);
    if ((m_failed & bit) != 0 || (Active() & bit) == 0) return;
    m_failed |= bit;
    m_host_p->EvtLogPost(line);
    if (!m_host_p->MisCompare(READ, bit, 0, 1)) m_stop = true;
}

bool MtkWctCore::Listed(uint32_t s, uint64_t block) const {
    for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k)
        if (m_bad_blk_list_p[s][k].block == block) return true;
    return false;
}

uint64_t MtkWctCore::Place(uint32_t s, uint64_t k) const {
    return k >= m_dev_blocks ? k : SkipRuleBlock(s, static_cast<uint32_t>(k), 0);
}

uint64_t MtkWctCore::RunSkip(uint32_t s, uint64_t from) const {
    while (from < m_dev_blocks && Listed(s, from)) ++from;
    return from;
}

// An entry that would land at or beyond the device stays all ones; that
// fails the socket only for a block the job programs.
void MtkWctCore::MapTo(uint32_t s, uint64_t logical, uint64_t physical) {
    if (logical >= m_dev_blocks) return;
    if (physical < m_dev_blocks) {
        m_dwBlockMap[s][logical] = static_cast<uint32_t>(physical);
        return;
    }
    const uint32_t b = static_cast<uint32_t>(logical);
    if (b >= NumBlocksProgGet() || !m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, b)) return;
    char line[96];
    std::snprintf(line, sizeof line, "No good block for logical block %u on DUT%u \n", b, SocketNumChange(s + 1));
    FailSocket(s, line);
}

bool MtkWctCore::FMD4MapBlocks() {
    const uint32_t P0 = m_header_blk_num, N = m_num_code_partitions;
    const uint32_t first = Layout() == 1 ? 4 : 2;
    uint32_t k = N;
    if (Layout() != 3)
        for (uint32_t p = first; p < N; ++p)
            if (m_dwPartitionMaxblocks[p] != 0) {
                k = p;
                break;
            }
    uint64_t E = m_FS_Start_L;
    if (Layout() != 3 && k < N && m_dwPartitionStartBlock[k] < E) E = m_dwPartitionStartBlock[k];
    for (uint32_t s = 0; s < 4; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, m_dev_blocks * 4u);
        bool placed = false;
        uint64_t X = 0;
        const auto skip = [&](uint64_t from, uint64_t to, uint64_t shift) {
            for (uint64_t b = from; b < to && b < m_dev_blocks; ++b) {
                X = Place(s, b - P0 + shift);
                placed = true;
                MapTo(s, b, X);
            }
        };
        if (Layout() == 1) {
            uint64_t s3 = m_dwPartitionStartBlock[3];
            if (s3 > E) s3 = E;
            skip(P0, s3, 0);
            skip(s3 > P0 ? s3 : P0, E, 5);
        } else {
            skip(P0, E, 0);
        }
        // Partition placement: each partition behind the one before it.
        int prev = -1;
        for (uint32_t p = 0; p < k && p < N; ++p)
            if (m_dwPartitionStartBlock[p] != kNone) prev = static_cast<int>(p);
        for (uint32_t p = k; p < N; ++p) {
            const uint32_t start = m_dwPartitionStartBlock[p];
            if (start == kNone) continue;
            uint64_t base = kNone;
            if (prev >= 0) {
                const uint32_t q = static_cast<uint32_t>(prev);
                const uint32_t ps = m_dwPartitionStartBlock[q];
                if (m_dwPartitionMaxblocks[q] == 0) {
                    const uint64_t last = uint64_t{ps} + m_dwPartitionSize[q] - 1;
                    if (m_dwPartitionSize[q] > 0 && last < m_dev_blocks && m_dwBlockMap[s][last] != kNone)
                        base = uint64_t{m_dwBlockMap[s][last]} + 1;
                } else if (ps < m_dev_blocks && m_dwBlockMap[s][ps] != kNone) {
                    base = uint64_t{m_dwBlockMap[s][ps]} + m_dwPartitionMaxblocks[q];
                    // Max Blks that leave no room for the blocks the partition
                    // took: its successor would share physical blocks with it.
                    const uint64_t last = uint64_t{ps} + m_dwPartitionSize[q] - 1;
                    if (m_dwPartitionSize[q] > 0 && last < m_dev_blocks && m_dwBlockMap[s][last] != kNone &&
                        base <= m_dwBlockMap[s][last]) {
                        Overlap(s, start, q);
                        break;
                    }
                }
            }
            if (base == kNone) {
                char line[96];
                std::snprintf(line, sizeof line, "Can not place MTK Partition %u on DUT%u \n", p, SocketNumChange(s + 1));
                FailSocket(s, line);
                break;
            }
            for (uint64_t b = start; b < PartEnd(p); ++b) {
                base = RunSkip(s, base);
                MapTo(s, b, base);
                ++base;
            }
            prev = static_cast<int>(p);
        }
        if (k < N && E < m_dev_blocks) {
            X = m_dwBlockMap[s][E];
            placed = true;
        }
        if (m_bFileSystem == 0) continue;
        // The FS regions start after the last code block: a region on that
        // very block would give it to two logical blocks. Layout 1 has no
        // physical FS start; its FS area is refused below.
        char line[128];
        if (placed && Layout() != 1 && m_FS_Start_P <= X) {
            std::snprintf(line, sizeof line, "FS Image start after %u, on DUT%u, currently %" PRIu64 " \n",
                          m_FS_Start_P, SocketNumChange(s + 1), X);
            FailSocket(s, line);
            continue;
        }
        if (Layout() == 1) {
            FailSocket(s, "Format 3 does not use FMD4x \n");
            for (uint32_t t = s + 1; t < 4; ++t) std::memset(m_dwBlockMap[t], 0xFF, m_dev_blocks * 4u);
            break;
        }
        FMD4Regions(s);
    }
    return m_stop;
}

void MtkWctCore::FMD4Regions(uint32_t s) {
    const uint32_t R = m_region_num, F = m_FS_Start_L, N = m_logical_blk_num;
    for (uint32_t r = 0; r < R; ++r) {
        const uint64_t start = uint64_t{m_FS_Start_P} + kFdm4RegionBlocks * r;
        uint32_t c = 0;
        for (uint32_t j = 0; j < m_bad_blk_listed[s]; ++j) {
            const uint32_t y = m_bad_blk_list_p[s][j].block;
            if (y >= start && y <= start + kFdm4RegionBlocks - 1) ++c;
        }
        m_BadBlksInRegion[s][r] = c;
    }
    uint32_t prev = 0, n = 0;
    char line[128];
    for (uint32_t k = 0; k < N; ++k) {
        const uint32_t v = GetPhyBlkForFS(uint64_t{m_map_table_offset} + 4, k);
        // Its region: the first whose cumulative capacity lies above it.
        uint32_t r = 0;
        for (int64_t cap = 0; r < R; ++r) {
            cap += int64_t{kFdm4RegionFsBlocks} - m_BadBlksInRegion[s][r];
            if (cap > int64_t{v}) break;
        }
        if (r >= R) {
            std::snprintf(line, sizeof line, "No room in the FS regions for FS block %u on DUT%u \n", k,
                          SocketNumChange(s + 1));
            FailSocket(s, line);
            break;
        }
        if (r > prev) n = 0;
        prev = r;
        ++n;
        const uint64_t start = uint64_t{m_FS_Start_P} + kFdm4RegionBlocks * r;
        const uint64_t x = SkipRuleBlock(s, static_cast<uint32_t>(start + n), static_cast<uint32_t>(start));
        if (x > start + kFdm4RegionBlocks - 1) {
            std::snprintf(line, sizeof line, "No good block in FS region %u for FS block %u on DUT%u \n", r, k,
                          SocketNumChange(s + 1));
            FailSocket(s, line);
            continue;
        }
        MapTo(s, uint64_t{F} + k, x);
    }
    // Every region has its pattern block, whether FS blocks fell into it or not.
    for (uint32_t q = 0; q < R; ++q) {
        const uint64_t start = uint64_t{m_FS_Start_P} + kFdm4RegionBlocks * q;
        const uint64_t x = RunSkip(s, start);
        MapTo(s, uint64_t{F} + N + q, x <= start + kFdm4RegionBlocks - 1 ? x : uint64_t{kNone});
    }
}

// ---------------------------------------------------------------- FDM 5

// A region header at an image block, bounded by the image and the device.
MtkWctCore::RegionHeader MtkWctCore::ReadRegion(uint64_t block) {
    RegionHeader h{};
    h.at = block * ImageBlockBytes();
    uint32_t w[8];
    for (uint32_t i = 0; i < 8; ++i) w[i] = ImageWord(h.at + 4 * i);
    h.h0 = w[0], h.groupNum = w[1], h.physicalBlkNum = w[2], h.dataBlkNum = w[3], h.rvdStart = w[5];
    h.tableSize = w[7];
    const bool ok = h.groupNum >= 1 && h.groupNum <= 8 && h.physicalBlkNum >= 1 && h.physicalBlkNum <= m_dev_blocks &&
                    h.dataBlkNum <= h.physicalBlkNum && h.rvdStart <= h.physicalBlkNum &&
                    h.tableSize <= uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes &&
                    block + h.h0 + h.dataBlkNum + 1 <= m_dev_blocks;
    if (!ok) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Image Error: FS region header at block %" PRIu64 " is out of range", block);
        Refuse(ERR_ALGORITHM, __LINE__, msg);
    }
    return h;
}

// The regions of the FS area, walked once to check them, take their header
// blocks out of the program list and put their mapping blocks in, and once
// to note each mapping block and its table size.
void MtkWctCore::MakeFSData() {
    FlashProgAPI& host = *m_host_p;
    uint32_t regions = 0;
    for (int walk = 0; walk < 2; ++walk) {
        uint32_t r = 0;
        for (uint32_t d = m_num_code_partitions; d < m_max_partitions; ++d) {
            const uint32_t start = m_dwPartitionStartBlock[d];
            if (start == kNone) continue;
            for (uint64_t pos = 0; pos < m_dwPartitionSize[d];) {
                const RegionHeader h = ReadRegion(start + pos);
                const uint64_t M = start + pos + h.h0;
                if (walk == 0) {
                    if (++regions > 255) Refuse(ERR_ALGORITHM, __LINE__, "Image Error: more than 255 FS regions");
                    for (uint32_t e = 0; e < h.physicalBlkNum; ++e) {
                        const uint32_t g = RegionEntry(h, e) & 0xFFu;
                        if (g >= h.groupNum) {
                            char msg[128];
                            std::snprintf(msg, sizeof msg,
                                          "Image Error: FS region %u entry %u has group %u, GroupNum is %u", r, e, g,
                                          h.groupNum);
                            Refuse(ERR_ALGORITHM, __LINE__, msg);
                        }
                    }
                    for (uint64_t b = start + pos; b < M; ++b)
                        host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), false);
                    if (CommitEachStep()) host.BlockSelectCommit();
                    host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(M), true);
                    host.BlockSelectCommit();
                } else {
                    m_logical_remap_blk[r] = {static_cast<uint32_t>(M), h.tableSize};
                }
                ++r;
                pos += uint64_t{h.h0} + h.dataBlkNum + 1;
            }
        }
        if (walk == 0) {
            m_region_num = static_cast<uint16_t>(regions);
            if (m_logical_remap_blk != nullptr) host.MemFree(m_logical_remap_blk);
            m_logical_remap_blk = nullptr;
            m_remap_regions = 0;
            if (regions == 0) return;
            m_logical_remap_blk = static_cast<RegionBlock*>(
                HostTake(regions * static_cast<uint32_t>(sizeof(RegionBlock)), ERR_SPECIAL_FEATURE, "FS region list"));
            m_remap_regions = static_cast<uint16_t>(regions);
        }
    }
}

bool MtkWctCore::FMD5MapBlocks() {
    const uint32_t P0 = m_header_blk_num, N = m_num_code_partitions;
    const uint32_t tableBound = m_dev_blocks;  // a map table names each device block at most once
    char line[128];
    for (uint32_t s = 0; s < 4; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, m_dev_blocks * 4u);
        std::memset(m_dwMapTableIndex[s], 0xFF, m_dev_blocks * 4u);
        const uint32_t dut = SocketNumChange(s + 1);
        for (uint32_t i = 0; i < m_dwPartitionSize[0]; ++i) MapTo(s, uint64_t{P0} + i, Place(s, i));
        // The map table from the entry after partition 0's last block.
        uint64_t idx = 0;
        bool ok = true;
        if (m_dwPartitionSize[0] > 0) {
            const uint32_t last = m_dwBlockMap[s][P0 + m_dwPartitionSize[0] - 1];
            uint32_t n = 0;
            while (last != kNone && n < tableBound && GetBlkDataInFile(n) != last) ++n;
            ok = last != kNone && n < tableBound;
            idx = uint64_t{n} + 1;
        }
        for (uint32_t p = 1; p < N && ok; ++p) {
            const uint32_t start = m_dwPartitionStartBlock[p];
            if (start == kNone) continue;
            const uint32_t q = p - 1;
            if (p >= 2 && m_dwPartitionMaxblocks[q] != 0) {
                const uint32_t ps = m_dwPartitionStartBlock[q];
                if (ps >= m_dev_blocks || m_dwMapTableIndex[s][ps] == kNone) {
                    ok = false;
                    break;
                }
                const uint64_t used = idx;  // the map-table entries before it are taken
                idx = uint64_t{m_dwMapTableIndex[s][ps]} + m_dwPartitionMaxblocks[q];
                if (idx < used) {
                    Overlap(s, start, q);
                    break;
                }
            }
            if (m_dwPartitionStartBlock[3] != kNone && m_dwPartitionStartBlock[q] != kNone &&
                m_dwPartitionStartBlock[3] == uint64_t{m_dwPartitionStartBlock[q]} + m_dwPartitionSize[q])
                idx += 5;
            for (uint64_t b = start; b < PartEnd(p); ++b) {
                while (idx < tableBound && Listed(s, GetBlkDataInFile(static_cast<uint32_t>(idx)))) ++idx;
                if (idx >= tableBound) {
                    ok = false;
                    break;
                }
                MapTo(s, b, GetBlkDataInFile(static_cast<uint32_t>(idx)));
                m_dwMapTableIndex[s][b] = static_cast<uint32_t>(idx);
                ++idx;
            }
            if (ok) AfterCodePartition(s, p);
        }
        if (!ok) {
            std::snprintf(line, sizeof line, "Map table has no place for the code partitions on DUT%u \n", dut);
            FailSocket(s, line);
        }
        if (m_bFileSystem != 0) FMD5Disks(s);
    }
    return m_stop;
}

void MtkWctCore::FMD5Disks(uint32_t s) {
    const uint32_t dut = SocketNumChange(s + 1);
    ReMapRecord* rec = m_dwReMapIndex[s];
    if (rec != nullptr) std::memset(rec, 0xFF, m_blk_bad_max * sizeof(ReMapRecord));
    m_remap_count[s] = 0;
    uint32_t region = 0;
    bool firstDisk = true;
    char line[128];
    for (uint32_t d = m_num_code_partitions; d < m_max_partitions; ++d) {
        const uint32_t start = m_dwPartitionStartBlock[d];
        if (start == kNone) continue;
        for (uint64_t pos = 0; pos < m_dwPartitionSize[d]; ++region) {
            const RegionHeader h = ReadRegion(start + pos);
            uint32_t next[8];
            for (uint32_t g = 0; g < 8; ++g) next[g] = h.rvdStart;
            const uint64_t M = start + pos + h.h0;
            for (uint32_t j = 0; j < h.dataBlkNum; ++j) {
                const uint32_t E = RegionEntry(h, j);
                const uint32_t g = E & 0xFFu;
                if (g >= h.groupNum) Refuse(ERR_ALGORITHM, __LINE__, "Image Error: FS region entry beyond GroupNum");
                uint32_t phys = E >> 8;
                bool ok = true;
                while (Listed(s, phys)) {
                    while (next[g] < h.physicalBlkNum && (RegionEntry(h, next[g]) & 0xFFu) != g) ++next[g];
                    if (next[g] >= h.physicalBlkNum) {
                        std::snprintf(line, sizeof line, "No reserve block left in group %u of FS region %u on DUT%u \n",
                                      g, region, dut);
                        FailSocket(s, line);
                        ok = false;
                        break;
                    }
                    phys = RegionEntry(h, next[g]) >> 8;
                    if (m_remap_count[s] >= m_blk_bad_max || rec == nullptr) {
                        std::snprintf(line, sizeof line, "Too many FS replacements on DUT%u, room for %u \n", dut,
                                      m_blk_bad_max);
                        FailSocket(s, line);
                    } else {
                        rec[m_remap_count[s]++] = {static_cast<uint8_t>(region), static_cast<uint8_t>(g),
                                                   static_cast<uint16_t>(j),
                                                   static_cast<uint16_t>(next[g] / h.groupNum + 1),
                                                   static_cast<uint16_t>(next[g] / h.groupNum)};
                    }
                    ++next[g];
                }
                if (!ok) continue;
                MapTo(s, M + 1 + j, phys);
                if (j == 0 && firstDisk && phys < m_FS_Start_P) {
                    std::snprintf(line, sizeof line, "FS Image start after %u, on DUT%u, currently %u \n", m_FS_Start_P,
                                  dut, phys);
                    FailSocket(s, line);
                }
            }
            // The mapping block: the highest good group-0 entry above the
            // group-0 reserve cursor.
            for (uint32_t e = h.physicalBlkNum - 1;;) {
                if (next[0] >= e) {
                    std::snprintf(line, sizeof line,
                                  "Found too many bad blocks on DUT%u, Can not allocate FS remap block \n", dut);
                    FailSocket(s, line);
                    break;
                }
                const uint32_t F = RegionEntry(h, e--);
                if (Listed(s, F >> 8)) continue;
                if ((F & 0xFFu) == 0) {
                    MapTo(s, M, F >> 8);
                    break;
                }
            }
            pos += uint64_t{h.h0} + h.dataBlkNum + 1;
        }
        firstDisk = false;
    }
}

// ---------------------------------------------------------------- translation

void MtkWctCore::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t s = 0; s < 4; ++s)
        physical[s] = (block < m_dev_blocks && m_dwBlockMap[s] != nullptr) ? m_dwBlockMap[s][block] : kNone;
}

uint32_t MtkWctCore::NumBlocksProgGet() {
    return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
}

// ---------------------------------------------------------------- pages

uint32_t MtkWctCore::BlockValue(uint32_t s, uint64_t block) const {
    if (block >= m_dev_blocks) return kNone;
    return Fdm5() ? m_dwMapTableIndex[s][block] : m_dwBlockMap[s][block];
}

void MtkWctCore::FillSpare(uint8_t* page, bool tablePage, int32_t value) const {
    const mtk::SpareLayout layout{m_spare_sz_bytes, m_mainarea_sz_bytes == 2048, 4, !Fdm5()};
    uint8_t* spare = page + m_mainarea_sz_bytes;
    if (m_ecc_version == 2)
        mtk::SetSpareAreaValues_Ver2(layout, page, spare, tablePage);
    else
        mtk::SetSpareAreaValues(layout, page, spare, tablePage, value);
}

void MtkWctCore::MakeBootHeader(uint8_t* buf, uint32_t s) {
    uint32_t exor = 0;
    if (Layout() == 1) {
        const uint8_t* h = ExHeaderOf(s);
        for (uint32_t w = 0; w < kExHeaderBytes / 4; ++w) exor ^= Get32(h + 4 * w);
    }
    for (uint32_t r = 0; r < 8; ++r) {
        uint8_t* rec = buf + 64 * r;
        if (Layout() == 1) Put32(rec + 24, Get32(rec + 24) ^ exor);
        for (uint32_t q = 1; q <= 6; ++q) {
            const uint64_t b = uint64_t{m_header_blk_num} + q;
            const uint32_t v = (b < m_dwPartitionStartBlock[1] && b < m_dev_blocks) ? m_dwBlockMap[s][b] : 0;
            rec[48 + 2 * q] = static_cast<uint8_t>(v);
            rec[49 + 2 * q] = static_cast<uint8_t>(v >> 8);
        }
    }
}

void MtkWctCore::MakeListHeaderPage(uint8_t* buf, uint32_t s) {
    (void)s;
    std::memcpy(buf, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
}

void MtkWctCore::MakeSpacePage(uint8_t* buf, uint32_t s) {
    const uint32_t N = m_num_code_partitions;
    const bool uimage = (m_dwPartitionAttr[N - 1] & 0x10) != 0;
    uint32_t limit = N, count = N - (Layout() == 1 ? 3 : 2);
    if (Layout() == 1 && uimage) limit = N - 1, count = N - 4;
    uint8_t block[16];
    std::memset(block, 0xFF, sizeof block);
    if (uimage) {
        const uint64_t start = m_dwPartitionStartBlock[N - 1];
        Put32(block, BlockValue(s, start));
        Put32(block + 4, BlockValue(s, start + m_dwPartitionSize[N - 1] - 1));
    }
    WriteSpacePage(buf, s, limit, count, -1, block);
}

void MtkWctCore::WriteSpacePage(uint8_t* buf, uint32_t s, uint32_t limit, uint32_t count, int64_t hole,
                                const uint8_t block128[16]) {
    const uint32_t first = Layout() == 1 ? 3 : 2;
    Put32(buf + 4, count);
    for (uint32_t m = 0; m < 14; ++m) {
        uint8_t* slot = buf + (m < 10 ? 8 + 12 * m : 144 + 12 * (m - 10));
        const uint32_t i = first + m;
        if (i >= limit || int64_t{i} == hole) {
            std::memset(slot, 0, 12);
            continue;
        }
        const uint64_t start = m_dwPartitionStartBlock[i];
        const uint32_t v0 = BlockValue(s, start), v1 = BlockValue(s, start + m_dwPartitionSize[i] - 1);
        Put32(slot, v0);
        Put32(slot + 4, v1);
        Put32(slot + 8, m_dwPartitionMaxblocks[i] != 0 ? v0 + m_dwPartitionMaxblocks[i] - 1 : v1);
    }
    std::memcpy(buf + 128, block128, 16);
    std::memset(buf + 192, 0, 76);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += Get32(buf + 4 * w);
    Put32(buf + 268, sum);
}

void MtkWctCore::MakeListPage(uint8_t* buf, uint32_t s) {
    const uint32_t N = m_num_code_partitions;
    uint32_t limit = N, tail = N - (Layout() == 3 ? 1 : 2);
    if (Layout() == 1 && (m_dwPartitionAttr[N - 1] & 0x10) != 0) limit = N - 1, tail = N - 3;
    WriteListPage(buf, s, limit, tail, -1);
}

void MtkWctCore::WriteListPage(uint8_t* buf, uint32_t s, uint32_t limit, uint32_t tail, int64_t hole) {
    const uint32_t first = Layout() == 3 ? 1 : 2;
    bool tagged = false;
    uint32_t firstBlock = 0;
    for (uint32_t m = 0; m < 10; ++m) {
        const uint32_t i = first + m;
        if (int64_t{i} == hole) continue;
        const uint32_t attr = i < kMaxParts ? m_dwPartitionAttr[i] : 0;
        const bool holds = i < limit && !(m == 0 && Layout() == 1);
        const uint32_t v = holds ? BlockValue(s, m_dwPartitionStartBlock[i]) : 0;
        Put32(buf + 16 * m + 8, v);
        if ((attr & 0x01) != 0)
            std::memcpy(buf + 16 * m + 12, "ENFB", 4);
        else if ((attr & 0x02) != 0)
            std::memcpy(buf + 16 * m + 12, "RESB", 4);
        if (holds && (attr & 0x08) != 0) tagged = true, firstBlock = v;
    }
    if (tagged) Put32(buf + 8, firstBlock);
    Put32(buf + 160, tail);
}

// Page `page` of table partition `part`'s first block: false when the
// page lies past the table (the image's page goes out).
bool MtkWctCore::MakeBlockTablePage(uint8_t* buf, uint32_t s, uint32_t part, uint32_t page, bool probe) {
    const uint32_t n = m_mainarea_sz_bytes / 4, size = m_dwPartitionSize[part];
    uint64_t first = uint64_t{page} * n;
    if (Layout() == 1 && (m_dwPartitionAttr[part] & 0x20) != 0) {
        if (page == 0) return false;
        first = uint64_t{page - 1} * n;
    }
    if (first > size) return false;
    if (probe) return true;
    const uint64_t count = size - first < n ? size - first : n;
    const uint64_t base = uint64_t{m_dwPartitionStartBlock[part]} + 1 + first;
    for (uint64_t e = 0; e < count; ++e) Put32(buf + 4 * e, BlockValue(s, base + e));
    return true;
}

// Each replacement of this region writes its ordinal at 2 x its data index
// and its group's next ordinal in the 16-byte group area at the table's
// end, every byte on the page that holds it.
void MtkWctCore::MakeMappingTablePage(uint8_t* buf, uint32_t s, uint32_t page, uint32_t region) {
    const uint64_t lo = uint64_t{page} * m_mainarea_sz_bytes, hi = lo + m_mainarea_sz_bytes;
    const uint64_t size = m_logical_remap_blk[region].mapping_table_size;
    const auto put16 = [&](int64_t at, uint16_t v) {
        for (int64_t i = 0; i < 2; ++i) {
            const int64_t t = at + i;
            if (t < 0 || uint64_t(t) >= size || uint64_t(t) < lo || uint64_t(t) >= hi) continue;
            buf[uint64_t(t) - lo] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    const ReMapRecord* rec = m_dwReMapIndex[s];
    for (uint32_t i = 0; rec != nullptr && i < m_remap_count[s]; ++i) {
        if (rec[i].region != region) continue;
        put16(int64_t{2} * rec[i].dataIndex, rec[i].ordinal);
        put16(int64_t(size) - 16 + 2 * int64_t{rec[i].group}, rec[i].nextOrdinal);
    }
}

// The 128 header bytes of block m_ex_header0 at m_ex_addr, continued on
// the next page's main data when they cross the page end.
void MtkWctCore::GetExtBlkData(uint8_t* buf) {
    const uint32_t main = m_mainarea_sz_bytes;
    const uint32_t a = m_ex_addr / main, o = m_ex_addr % main, b = (m_ex_addr + kExHeaderBytes) / main;
    const uint64_t at = uint64_t{m_ex_header0} * ImageBlockBytes() + uint64_t{a} * PageBytes() + o;
    if (b == a) {
        ImageRead(at, buf, kExHeaderBytes);
    } else {
        ImageRead(at, buf, main - o);
        ImageRead(uint64_t{m_ex_header0} * ImageBlockBytes() + uint64_t{a + 1} * PageBytes(), buf + (main - o),
                  kExHeaderBytes - (main - o));
    }
    if (m_dev_word_size == 2) mtk::SwapBuff(buf, kExHeaderBytes);
}

void MtkWctCore::PatchExHeader(uint8_t* h, uint32_t s) const {
    const uint64_t start = m_dwPartitionStartBlock[1];
    const int64_t F = m_ex_header0 == 0 ? 0 : int64_t(start);
    const int64_t L = int64_t(start) + int64_t{m_dwPartitionSize[1]} - 1;
    for (int64_t j = 0; j < 10; ++j)
        if (F + j <= L) Put32(h + 32 + 8 * j, BlockValue(s, uint64_t(F + j)));
    Put32(h + 108, L >= 0 ? BlockValue(s, uint64_t(L)) : kNone);
}

void MtkWctCore::MakeExHeaderPage() {
    for (uint32_t s = 0; s < 4; ++s) {
        GetExtBlkData(m_ex_header_data[s]);
        PatchExHeader(m_ex_header_data[s], s);
    }
}

bool MtkWctCore::ExHeaderPage(uint32_t page) const {
    const uint32_t main = m_mainarea_sz_bytes;
    return page == m_ex_addr / main || page == (m_ex_addr + kExHeaderBytes) / main;
}

void MtkWctCore::PutExHeader(uint8_t* buf, uint32_t s, uint32_t page) {
    const uint32_t main = m_mainarea_sz_bytes;
    const uint32_t a = m_ex_addr / main, o = m_ex_addr % main, b = (m_ex_addr + kExHeaderBytes) / main;
    const uint8_t* h = m_ex_header_data[s];
    if (a == b)
        std::memcpy(buf + o, h, kExHeaderBytes);
    else if (page == a)
        std::memcpy(buf + o, h, main - o);
    else
        std::memcpy(buf, h + (main - o), kExHeaderBytes - (main - o));
}

// One socket's copy of a generated page: the source page, pair-swapped on a
// 16-bit bus while it is patched, the patch, the spare fill.
void MtkWctCore::Generate(uint32_t s, uint8_t* src, int kind, uint32_t a, uint32_t b) {
    uint8_t* buf = m_page_buf[s];
    std::memset(buf, 0xFF, PageBytes());
    std::memcpy(buf, src, PageBytes());
    if (m_dev_word_size == 2) mtk::SwapBuff(buf, PageBytes());
    bool table = false, spare = true;
    int32_t value = 0;
    switch (kind) {
        case kBoot: MakeBootHeader(buf, s); break;
        case kListHeader:
            MakeListHeaderPage(buf, s);
            spare = false;
            break;
        case kSpace: MakeSpacePage(buf, s); break;
        case kList: MakeListPage(buf, s); break;
        case kTable: MakeBlockTablePage(buf, s, a, b, false); break;
        case kExHeader: PutExHeader(buf, s, b); break;
        case kMapping:
            MakeMappingTablePage(buf, s, b, a);
            table = true;
            break;
        case kPattern: {
            const uint32_t v = m_BadBlksInRegion[s][a] + 12;
            Put32(buf + 64, v);
            Put32(buf + 320, v);
            table = true;
            value = static_cast<int32_t>(v);
            break;
        }
        default: break;
    }
    if (spare) FillSpare(buf, table, value);
    if (m_dev_word_size == 2) mtk::SwapBuff(buf, PageBytes());
}

void MtkWctCore::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (m_dwBlockMap[0] == nullptr) return;
    const uint32_t N = m_num_code_partitions;
    const uint32_t p1 = m_dwPartitionStartBlock[1], p2 = m_dwPartitionStartBlock[2];
    int kind = -1;
    uint32_t a = 0, b = page;
    uint8_t* src = data[0];
    const auto tables = [&](uint32_t from) {
        for (uint32_t p = from; p < N; ++p) {
            const bool table = (m_dwPartitionAttr[p] & TableBits()) != 0;
            if (!table || block != m_dwPartitionStartBlock[p]) continue;
            if (MakeBlockTablePage(nullptr, 0, p, page, true)) kind = kTable, a = p;
            return;
        }
    };
    if (block == m_header_blk_num && page == 0) {
        kind = kBoot;
    } else if (block < m_FS_Start_L) {
        if (Layout() == 3) {
            if (block == p1 && page == m_pages_per_blk - 1)
                kind = kList;
            else
                tables(2);
        } else if (Layout() == 2) {
            if (block == p1 && page <= 2)
                kind = page == 0 ? kListHeader : page == 1 ? kSpace : kList;
            else
                tables(3);
        } else if (block == m_ex_header0 || block == m_ex_header1) {
            if (ExHeaderPage(page)) kind = kExHeader;
        } else if (block == p2 && page <= 2) {
            kind = page == 0 ? kListHeader : page == 1 ? kSpace : kList;
        } else {
            tables(4);
        }
    } else if (Layout() == 1) {
        for (uint32_t r = 0; r < m_remap_regions; ++r)
            if (m_logical_remap_blk[r].log_blk_num == block) {
                if (uint64_t{page} * m_mainarea_sz_bytes < m_logical_remap_blk[r].mapping_table_size)
                    kind = kMapping, a = r;
                break;
            }
    } else if (m_bFileSystem != 0 && page == 0) {
        const uint64_t first = uint64_t{m_FS_Start_L} + m_logical_blk_num;
        if (block >= first && block < first + m_region_num) kind = kPattern, a = static_cast<uint32_t>(block - first), src = m_pattern_data;
    }
    if (kind < 0) return;
    for (uint32_t s = 0; s < 4; ++s) {
        Generate(s, src, kind, a, b);
        data[s] = m_page_buf[s];
    }
    mode = DATA_MODE_SET;
}
