// Scheme 118, Pantech Bad Block Management: a 2048-block device in three
// areas, each taking its part of the image with bad blocks skipped inside
// the area, and a per-socket system block in pages 0 .. 7 of block 0.
//
//   area 1  Boot and DMSS  logical/physical 0 .. 383, image blocks 0 ..
//           "Pantech_Skip: Boot and DMSS Size (in blocks)" - 1
//   area 2  Data 1         384 .. 1023, "Pantech_Skip: Data 1 Size (in blocks)"
//   area 3  Data 2         1024 .. 2046, logical 1024 .. the job's last
//           block ("Pantech_Skip: Data 2 Size (in blocks)" limits only the
//           blocks selected)
//   Logical blocks between an area's image part and its end are padding
//   (map entry 0xFFFFFFFF): never written, read or translated on any socket.
//
// System area (16384 bytes per socket, 0xFF where not listed; LE32 words):
//   0      "OKNFS_SYS_FAT_100S" 00
//   512    3 (partitions)   516  13   520  11
//   528 + 164k  partition k: 0x00010001, start and length in 8192-byte
//          units: (16, 6128), (6144, 10240), (16384, 16384)
//   2560 + 2048k  bad-block record of partition k (2048 bytes):
//          "OKNFS1S0", LE32 n, n entries of LE32 block x 16 (the order the
//          map met them), 0xFF .., "OKNFS1S0" at 2040; room for 507
//   15872  "OKNFS_SYS_FAT_100S" 00
//
// System pages: page p (0 .. 7) of block 0 holds four 528-byte sectors at
// 0, 528, 1056, 1584; sector q: the 512 bytes at 2048p + 512q and 8 bytes
// 0xFF (for q = 0 of pages 0 and 1 the first four of them are the 4 bytes
// at 2048p + 2000), each 4-byte group stored in reverse order, then the 8
// bytes of the sector code (PantechSectorCode.h) over those 520 stored
// bytes. Bytes 2112 .. to the end of the device's page are 0xFF.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "PantechSectorCode.h"
#include "ReedSolomon.h"
#include "ToolsCalculateEcc.h"
#include "seams/console.h"

namespace {

constexpr uint32_t kNone = BadBlockMgr::kNoPhysicalBlock;
constexpr uint32_t kDevBlocks = 2048;
constexpr uint32_t kAreas = 3;
constexpr uint32_t kAreaStart[kAreas] = {0, 384, 1024};
constexpr uint32_t kSysBytes = 16384, kSysPages = 8, kSysPageBytes = 2112;
constexpr uint32_t kSectorBytes = 528, kSectorMain = 512, kSectors = 4;
constexpr uint32_t kRecordAt = 2560, kRecordBytes = 2048, kRecordRoom = 507;

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

unsigned ActiveDuts() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

}  // namespace

namespace pantech {

void EncodeSector(std::span<const uint8_t, kSectorData> stored, std::span<uint8_t, kSectorParity> parity) {
    uint16_t symbols[kSectorData];
    for (uint32_t i = 0; i < kSectorData; ++i) symbols[i] = static_cast<uint16_t>(vmecc::SwapByte(stored[i]) << 2);
    uint16_t check[6];
    rs::Gf1024Roots0To5().Encode(symbols, check);
    uint64_t v = 0;
    for (int j = 5; j >= 0; --j)
        for (uint32_t t = 0; t < 10; ++t) v = v << 1 | ((check[j] >> t) & 1u);
    for (uint32_t n = 0; n < kSectorParity; ++n) parity[n] = static_cast<uint8_t>(v >> (56 - 8 * n));
}

}  // namespace pantech

class BBMgr_PantechH9_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_PantechH9_Skip() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    static const char* const m_sBootDMSSSize;
    static const char* const m_sData1Size;
    static const char* const m_sData2Size;
    static const char* const m_nand_nfs_id;
    static const char* const m_OKNFS_SYS_VER;

private:
    int BMPBufferGenerate();
    void init_system_block(int s);
    void fill_h9_system_parameters(int s);
    void MapBlocks(int s);
    bool add_bad_block(int partition, int block);
    static int getLogicalPartion(int block) { return block >= 1024 ? 2 : block >= 384 ? 1 : 0; }
    void gen_nand_system_block_image(int s);
    void DumpPage(uint32_t socket, const uint8_t* page) const;
    bool Listed(uint32_t socket, uint32_t block) const;
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, "BBMgr_PantechH9_Skip", msg);
        std::abort();  // the host never returns from a raise
    }

    uint32_t m_area_end[kAreas] = {};
    uint32_t m_boot_dmss_blocks = 0;
    uint32_t m_data1_blocks = 0;
    uint32_t m_data2_blocks = 0;
    uint32_t* m_blk_map_p[4] = {};
    uint8_t* m_sys_area_p[4] = {};
    uint8_t* m_sys_pages_p[4] = {};  // 8 pages of the device's page size
    uint8_t* m_cur_sys_p = nullptr;
    uint32_t m_record_count[kAreas] = {};
    bool m_record_full = false;
    bool m_sys_ok[4] = {};
};

const char* const BBMgr_PantechH9_Skip::m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_nand_nfs_id = "OKNFS1S0";
const char* const BBMgr_PantechH9_Skip::m_OKNFS_SYS_VER = "OKNFS_SYS_FAT_100S";

BB_SCHEME_REGISTER(BBMgr_PantechH9_Skip, 118, "Pantech Bad Block Management", "BBMgr_PantechH9_Skip");

BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_blk_map_p[i] != nullptr) m_host_p->MemFree(m_blk_map_p[i]);
        if (m_sys_area_p[i] != nullptr) m_host_p->MemFree(m_sys_area_p[i]);
        if (m_sys_pages_p[i] != nullptr) m_host_p->MemFree(m_sys_pages_p[i]);
        m_blk_map_p[i] = nullptr;
        m_sys_area_p[i] = nullptr;
        m_sys_pages_p[i] = nullptr;
    }
    dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
}

void BBMgr_PantechH9_Skip::Initialize() {
    m_boot_dmss_blocks = m_data1_blocks = m_data2_blocks = 0;
    m_host_p->SFValueGet(m_sBootDMSSSize, &m_boot_dmss_blocks);
    m_host_p->SFValueGet(m_sData1Size, &m_data1_blocks);
    m_host_p->SFValueGet(m_sData2Size, &m_data2_blocks);
    if (m_boot_dmss_blocks > 384) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Too many bytes in Boot and DMSS Code");
    if (m_data1_blocks > 640) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Data 1 Size too large");
    if (m_data2_blocks > 1023) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Data 2 Size too large");
    // Block 0 carries the system block: with no Boot and DMSS block it would
    // be padding and no socket would get one.
    if (m_boot_dmss_blocks == 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "Pantech_Skip: Boot and DMSS Size (in blocks) must be at least 1: block 0 carries the system block");
    char msg[160];
    if (m_dev_blocks != kDevBlocks) {
        std::snprintf(msg, sizeof msg,
                      "Device not supported: the Pantech areas and system block need 2048 blocks, this device has %u",
                      m_dev_blocks);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    if (m_page_sz_bytes < kSysPageBytes || m_pages_per_blk < kSysPages) {
        std::snprintf(msg, sizeof msg,
                      "Page Size is not supported: the system block needs 8 pages of 2112 bytes, the device has %u of %u",
                      m_pages_per_blk, m_page_sz_bytes);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    m_area_end[0] = 384;
    m_area_end[1] = 1024;
    m_area_end[2] = 2047;
    for (uint32_t*& map : m_blk_map_p) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4));
        if (map == nullptr) Refuse(ERR_WORKSPACE, __LINE__, "Allocation of the block maps failed.");
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNone;
    }
    const uint32_t sizes[kAreas] = {m_boot_dmss_blocks, m_data1_blocks, m_data2_blocks};
    for (uint32_t a = 0; a < kAreas; ++a)
        for (uint32_t b = kAreaStart[a] + sizes[a]; b < m_area_end[a]; ++b)
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, 0, true);
    m_host_p->BlockSelectCommit();
    BadBlockMgr::Initialize();
    dbgprintf("Initialize Function Out\n");
}

uint32_t BBMgr_PantechH9_Skip::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

bool BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    BMPBufferGenerate();
    return false;
}

int BBMgr_PantechH9_Skip::BMPBufferGenerate() {
    for (int s = 0; s < 4; ++s) {
        init_system_block(s);
        fill_h9_system_parameters(s);
        MapBlocks(s);
        gen_nand_system_block_image(s);
    }
    return 0;
}

void BBMgr_PantechH9_Skip::init_system_block(int s) {
    const uint32_t pages = kSysPages * m_page_sz_bytes;
    if (m_sys_area_p[s] == nullptr && m_sys_pages_p[s] == nullptr) {
        m_sys_area_p[s] = static_cast<uint8_t*>(m_host_p->MemAlloc(kSysBytes));
        m_sys_pages_p[s] = static_cast<uint8_t*>(m_host_p->MemAlloc(pages));
    }
    if (m_sys_area_p[s] == nullptr || m_sys_pages_p[s] == nullptr)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Out of memory for the system block buffers");
    std::memset(m_sys_area_p[s], 0xFF, kSysBytes);
    std::memset(m_sys_pages_p[s], 0xFF, pages);
}

void BBMgr_PantechH9_Skip::fill_h9_system_parameters(int s) {
    m_cur_sys_p = m_sys_area_p[s];
    uint8_t* a = m_cur_sys_p;
    const size_t ver = std::strlen(m_OKNFS_SYS_VER) + 1;
    std::memcpy(a, m_OKNFS_SYS_VER, ver);
    std::memcpy(a + 15872, m_OKNFS_SYS_VER, ver);
    PutLe32(a + 512, 3);
    PutLe32(a + 516, 13);
    PutLe32(a + 520, 11);
    constexpr uint32_t kUnits[kAreas][2] = {{16, 6128}, {6144, 10240}, {16384, 16384}};
    for (uint32_t k = 0; k < kAreas; ++k) {
        uint8_t* d = a + 528 + 164 * k;
        PutLe32(d, 0x00010001u);
        PutLe32(d + 4, kUnits[k][0]);
        PutLe32(d + 8, kUnits[k][1]);
        uint8_t* r = a + kRecordAt + kRecordBytes * k;
        std::memcpy(r, m_nand_nfs_id, 8);
        PutLe32(r + 8, 0);
        std::memcpy(r + 2040, m_nand_nfs_id, 8);
        m_record_count[k] = 0;
    }
    m_record_full = false;
}

bool BBMgr_PantechH9_Skip::add_bad_block(int partition, int block) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", partition, block);
    uint32_t& n = m_record_count[partition];
    if (n >= kRecordRoom) {
        m_record_full = true;
        return false;
    }
    PutLe32(m_cur_sys_p + kRecordAt + kRecordBytes * partition + 12 + 4 * n, static_cast<uint32_t>(block) * 16);
    ++n;
    return true;
}

bool BBMgr_PantechH9_Skip::Listed(uint32_t socket, uint32_t block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    if (list == nullptr) return false;
    for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j)
        if (list[j].block == block) return true;
    return false;
}

void BBMgr_PantechH9_Skip::MapBlocks(int s) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", s);
    uint32_t* map = m_blk_map_p[s];
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNone;
    const uint32_t socket = static_cast<uint32_t>(s);
    const uint32_t ends[kAreas] = {m_boot_dmss_blocks, 384 + m_data1_blocks, NumBlocksProgGet()};
    for (uint32_t a = 0; a < kAreas; ++a) {
        uint32_t j = kAreaStart[a];
        uint32_t last = kNone;
        for (uint32_t l = kAreaStart[a]; l < ends[a] && l < m_dev_blocks; ++l) {
            while (j < m_dev_blocks && Listed(socket, j)) {
                add_bad_block(getLogicalPartion(static_cast<int>(j)), static_cast<int>(j));
                ++j;
            }
            if (j >= m_dev_blocks) break;  // no block left: the logical block stays without one
            map[l] = last = j++;
        }
        if (a < 2 && last != kNone && last >= m_area_end[a])
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Device Block in block map exceeds device FS start.");
    }
    for (uint32_t k = 0; k < kAreas; ++k) PutLe32(m_cur_sys_p + kRecordAt + kRecordBytes * k + 8, m_record_count[k]);
    m_sys_ok[s] = !m_record_full;
    if (!m_record_full) return;
    // A record past its room would run into the next one: the socket fails.
    const uint8_t bit = static_cast<uint8_t>(1u << s);
    if ((ActiveDuts() & bit) == 0) return;
    char line[96];
    std::snprintf(line, sizeof line, "Too many bad blocks for the system block records on Skt%d",
                  static_cast<int>(SocketNumChange(socket + 1)));
    m_host_p->EvtLogPost(line);
    (void)m_host_p->MisCompare(READ, bit, 0, 1);
}

void BBMgr_PantechH9_Skip::gen_nand_system_block_image(int s) {
    const uint8_t* area = m_sys_area_p[s];
    for (uint32_t p = 0; p < kSysPages; ++p) {
        uint8_t* page = m_sys_pages_p[s] + uint64_t{p} * m_page_sz_bytes;
        for (uint32_t q = 0; q < kSectors; ++q) {
            uint8_t msg[pantech::kSectorData];
            std::memcpy(msg, area + 2048 * p + kSectorMain * q, kSectorMain);
            std::memset(msg + kSectorMain, 0xFF, 8);
            if (q == 0 && p < 2) std::memcpy(msg + kSectorMain, area + 2048 * p + 2000, 4);
            uint8_t* sector = page + kSectorBytes * q;
            for (uint32_t g = 0; g < pantech::kSectorData; g += 4)
                for (uint32_t b = 0; b < 4; ++b) sector[g + b] = msg[g + 3 - b];
            pantech::EncodeSector(std::span<const uint8_t, pantech::kSectorData>(sector, pantech::kSectorData),
                                  std::span<uint8_t, pantech::kSectorParity>(sector + pantech::kSectorData,
                                                                             pantech::kSectorParity));
        }
    }
}

void BBMgr_PantechH9_Skip::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        physical[i] = (m_blk_map_p[i] != nullptr && block < m_dev_blocks) ? m_blk_map_p[i][block] : kNone;
}

void BBMgr_PantechH9_Skip::DumpPage(uint32_t socket, const uint8_t* page) const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    dbgprintf("\n\n\n SKT num = %d\n\n", static_cast<int>(socket));
    char line[16 * 3 + 1];
    for (uint32_t k = 0; k < kSysPageBytes; k += 16) {
        dbgprintf("\n%08X :", k);
        uint32_t n = 0;
        for (uint32_t b = k; b < k + 16 && b < kSysPageBytes; ++b) {
            line[n++] = kHex[page[b] >> 4];
            line[n++] = kHex[page[b] & 15];
            line[n++] = ' ';
        }
        line[n] = '\0';
        dbgprintf("%s", line);
    }
    dbgprintf("\n");
}

void BBMgr_PantechH9_Skip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                       ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", static_cast<int>(block), static_cast<int>(page));
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page >= kSysPages) return;
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!m_sys_ok[i] || m_sys_pages_p[i] == nullptr) {
            data[i] = nullptr;
            continue;
        }
        data[i] = m_sys_pages_p[i] + uint64_t{page} * m_page_sz_bytes;
        DumpPage(i, data[i]);
    }
}
