// Scheme 218, HYUNDAI: the bad-block table in the last two blocks of the
// device, replacement blocks from a reserved block area (RBA) just below
// them. Served on 8-bit devices of 1024 or 2048 blocks (D):
//
//   RBA            D / 1024 x 20 blocks, D - 2 - RBA size .. D - 3 (2006 .. 2045
//                  on 2048 blocks); out of the program list, it only receives
//                  replacements
//   tables         logical blocks D - 2 and D - 1 on physical blocks D - 2 and
//                  D - 1, page 0 generated per socket, every other page (and
//                  every other block) from the image
//   block n        on block n, or on its replacement when it is bad
//
// Table page (page 0 of both table blocks), little-endian 16-bit words:
//   main 0 .. 1    81 7E
//   main 2 .. 3    RBA blocks used for replacements (bad ones passed included)
//   main 4 + 4k    listed bad block k below D - 2, then its replacement
//                  (0: none, for blocks of the RBA), in list order
//   then           FF FF FF FF for each listed block at or above D - 2
//   rest of main   0xFF
//   spare 0 .. 5   0xFF
//   spare 6 .. 8   the 512-byte Hamming code of main 0 .. 511, complemented
//                  (BBEcc.h)
//   spare 9 ..     0xFF (the 64-byte spare image of the target; the device's
//                  spare bytes beyond it stay erased)
//
// Replacements are taken from D - 3 downwards, passing over bad RBA blocks,
// and never the RBA's first block; a bad block at or below the RBA's first
// block that finds none left has no block on that socket.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBEcc.h"
#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_HyundaiTelecom";

constexpr uint32_t kRbaPer1024 = 20;
constexpr uint32_t kSpareImage = 64;  // bytes of the target's spare image
constexpr uint32_t kEccAt = 6;        // in the spare image

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

class BBMgrHYUNDAI : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgrHYUNDAI() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t blk, uint32_t phys[4]) override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;

    // The table's code: the three code bytes of main bytes 0 .. 511 to spare.
    static void SetSpareAreaValues(const uint8_t* main, uint8_t* spare) { Calculate_ECC(main, spare + kEccAt); }
    static void Calculate_ECC(const uint8_t* data, uint8_t* code) {
        const Ecc3 e = EccCompute3(std::span<const uint8_t, 512>(data, 512), true);
        std::memcpy(code, e.data(), e.size());
    }

private:
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, kFile, msg);
        std::abort();  // ExceptionThrow never returns
    }
    bool Listed(uint32_t i, uint32_t blk, uint32_t* at = nullptr) const {
        for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k)
            if (m_bad_blk_list_p[i][k].block == blk) {
                if (at != nullptr) *at = k;
                return true;
            }
        return false;
    }
    void MapBlocks();
    void BMPBufferGenerate();

    uint32_t m_usRBAStart = 0, m_usRBABlockNum = 0, m_usUBAStart = 0;
    uint8_t* m_pBBTPage[4] = {};
    struct BadBlkInfo {
        uint16_t dwSignature = 0;
        uint16_t dwBadBlkCnt = 0;
    } m_stBadBlkInfo[4];
    uint32_t* dwBlockMap[4] = {};
    uint32_t m_usBBTBlock = 0, m_usBBTCopyBlock = 0;
    uint32_t m_dwDeviceBlk = 0;  // physical table block; the copy follows it
};

BB_SCHEME_REGISTER(BBMgrHYUNDAI, 218, "HYUNDAI", "BBMgr_HyundaiTelecom");

BBMgrHYUNDAI::~BBMgrHYUNDAI() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pBBTPage[i] != nullptr) m_host_p->MemFree(m_pBBTPage[i]);
        if (dwBlockMap[i] != nullptr) m_host_p->MemFree(dwBlockMap[i]);
        m_pBBTPage[i] = nullptr;
        dwBlockMap[i] = nullptr;
    }
    dbgprintf("BBMgrHYUNDAI: dtor\n");
}

void BBMgrHYUNDAI::Initialize() {
    const uint32_t d = m_dev_blocks;
    // Elsewhere the table blocks would lie inside the user area.
    if (d != 1024 && d != 2048)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Device size is not supported: the table needs 1024 or 2048 blocks");
    if (m_dev_data_width != 8)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Bus width is not supported: the table page needs an 8-bit bus");
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < kSpareImage)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page size is not supported: the table page needs 512 + 64 bytes");
    m_usRBABlockNum = d / 1024 * kRbaPer1024;
    m_usRBAStart = d - 2 - m_usRBABlockNum;
    m_usUBAStart = 0;
    m_usBBTBlock = d - 2;
    m_usBBTCopyBlock = d - 1;
    m_dwDeviceBlk = d == 2048 ? 2046 : 1022;
    dbgprintf("%d , %d \n", static_cast<int>(m_usBBTBlock), static_cast<int>(m_usBBTCopyBlock));
    char line[96];
    std::snprintf(line, sizeof line, "Device Total Blocks=%u, Reserved Area Blocks = %u", d, m_usRBABlockNum);
    m_host_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "User Block Start=%u", m_usUBAStart);
    m_host_p->EvtLogPost(line);

    if (m_img_blocks > d) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Image blks exceed device blks");
    if (m_usUBAStart >= d) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "UBA area exceeds device size.");
    if (m_usRBAStart + m_usRBABlockNum > d) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "RBA area exceeds device size.");
    if (m_usRBAStart <= m_usUBAStart && m_usUBAStart <= m_usRBAStart + m_usRBABlockNum)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "UBA start block is in RBA area.");

    if (m_blk_bad_max > m_usRBABlockNum) m_blk_bad_max = m_usRBABlockNum;
    BadBlockMgr::Initialize();

    for (uint32_t i = 0; i < 4; ++i) {
        if (dwBlockMap[i] == nullptr) {
            dwBlockMap[i] = static_cast<uint32_t*>(m_host_p->MemAlloc(4 * d));
            if (dwBlockMap[i] == nullptr) Refuse(ERR_WORKSPACE, __LINE__, "No enough memory for dwBlockMap");
        }
        std::memset(dwBlockMap[i], 0xFF, 4 * size_t{d});
        if (m_pBBTPage[i] == nullptr) {
            m_pBBTPage[i] = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
            if (m_pBBTPage[i] == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the table pages");
        }
        std::memset(m_pBBTPage[i], 0xFF, m_page_sz_bytes);
    }

    for (uint32_t b : {m_usBBTBlock, m_usBBTCopyBlock}) {
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        dbgprintf("%d devices set enabled for BBT program\n", static_cast<int>(b));
    }
    m_host_p->BlockSelectCommit();
    for (uint32_t b = m_usRBAStart; b <= d - 3; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();
}

bool BBMgrHYUNDAI::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) {
        MapBlocks();
        BMPBufferGenerate();
    }
    return stop;
}

void BBMgrHYUNDAI::MapBlocks() {
    dbgprintf("MapBlocks()\n");
    const uint32_t d = m_dev_blocks;
    for (uint32_t i = 0; i < 4; ++i) {
        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const uint32_t n = m_bad_blk_listed[i];
        dbgprintf("BadBlockNum[%d] = %d\n", static_cast<int>(i), static_cast<int>(n));
        dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
        m_stBadBlkInfo[i].dwSignature = 0x817E;
        for (uint32_t k = 0; k < n; ++k) list[k].aux = 0;
        // Replacements from the top of the RBA down, passing its bad blocks;
        // blocks above the RBA's first block take none.
        uint32_t j = d - 3, k = 0, c = 0;
        while (n > 0 && k < n && j > m_usRBAStart) {
            while (k < n && list[k].block > m_usRBAStart) ++k;
            if (k == n) break;
            while (j > m_usRBAStart && Listed(i, j)) --j, ++c;
            if (j <= m_usRBAStart) break;
            list[k].aux = j;
            dbgprintf("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n",
                      static_cast<int>(i), static_cast<int>(list[k].block), static_cast<int>(j));
            ++k, --j, ++c;
        }
        m_stBadBlkInfo[i].dwBadBlkCnt = static_cast<uint16_t>(c);
        dbgprintf("dwBadBlkCnt : %4X \n", c);

        // Map: a listed block goes to its replacement; without one it has no
        // block (by design for the RBA's own blocks, which are never written).
        uint32_t* map = dwBlockMap[i];
        for (uint32_t b = 0; b < d; ++b) map[b] = b;
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t b = list[e].block;
            if (b >= d) continue;
            uint32_t first = 0;
            Listed(i, b, &first);
            if (first != e) continue;
            map[b] = list[e].aux != 0 ? list[e].aux : kNoPhysicalBlock;
            dbgprintf("Skt#%d: Rererved alloc Blk#%d to Blk#%d\n", static_cast<int>(i), static_cast<int>(b),
                      static_cast<int>(map[b]));
        }
        dbgprintf("fill a dwBlockMap End\n");

        dbgprintf("dwDeviceBlk : %d\n", static_cast<int>(m_dwDeviceBlk));
        for (uint32_t t : {m_dwDeviceBlk, m_dwDeviceBlk + 1}) {
            if (!Listed(i, t)) continue;
            char line[96];
            std::snprintf(line, sizeof line, "Not enough blocks for bad block table area %u on DUT%u \n",
                          SocketNumChange(i + 1), i + 1);
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
        }
        map[d - 2] = m_dwDeviceBlk;
        map[d - 1] = m_dwDeviceBlk + 1;
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", m_stBadBlkInfo[i].dwBadBlkCnt, c);
    }
    dbgprintf("============Bad Block ReAlocate Debug Log============\n");
    for (uint32_t i = 0; i < 4; ++i) {
        dbgprintf("SOCKET = %d\n", static_cast<int>(SocketNumChange(i + 1)));
        for (uint32_t b = 0; b < d; ++b)
            if (dwBlockMap[i][b] != b)
                dbgprintf("Log Block#%d\t Phy Block#%d\n", static_cast<int>(b), static_cast<int>(dwBlockMap[i][b]));
        dbgprintf("-------------------------\n");
    }
    dbgprintf("============Bad Block ReAlocate Debug Log============\n");
}

void BBMgrHYUNDAI::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
    dbgprintf("BBMgrRBA4LGE::Make BadBlock Table Data\n");
    const uint32_t d = m_dev_blocks;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* page = m_pBBTPage[i];
        std::memset(page, 0xFF, m_page_sz_bytes);
        page[0] = 0x81;
        page[1] = 0x7E;
        Put16(page + 2, m_stBadBlkInfo[i].dwBadBlkCnt);
        uint8_t* e = page + 4;
        for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
            const BB_LIST_ENTRY& b = m_bad_blk_list_p[i][k];
            if (b.block >= d - 2) continue;
            Put16(e, b.block & 0xFFFFu);
            Put16(e + 2, b.aux & 0xFFFFu);
            e += 4;
        }
        SetSpareAreaValues(page, page + m_mainarea_sz_bytes);
        dbgprintf("=========== Bad Block Information Page View ===================\n");
        for (uint32_t r = 0; r < 10; ++r) {
            dbgprintf("0x%8Xh : ", r * 16);
            for (uint32_t c = 0; c < 16; ++c) dbgprintf("%3X ", page[r * 16 + c]);
            dbgprintf("\n");
        }
        dbgprintf("=========== Bad Block Information Spare View ===================\n");
        for (uint32_t r = 0; r < 4; ++r) {
            dbgprintf("0x%8Xh : ", r * 16);
            for (uint32_t c = 0; c < 16; ++c) dbgprintf("%3X", page[m_mainarea_sz_bytes + r * 16 + c]);
            dbgprintf("\n");
        }
        dbgprintf("================================================================\n");
    }
}

void BBMgrHYUNDAI::BlockNumTranslate(uint32_t blk, uint32_t phys[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t p = dwBlockMap[i] != nullptr && blk < m_dev_blocks ? dwBlockMap[i][blk] : kNoPhysicalBlock;
        // A user block whose replacements ran out has no block on this
        // socket: reported once. The RBA's own listed blocks are never written.
        phys[i] = p == kNoPhysicalBlock && blk <= m_usRBAStart ? NoPhysicalBlock(i, blk) : p;
    }
}

void BBMgrHYUNDAI::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                               ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if ((blk != m_usBBTBlock && blk != m_usBBTCopyBlock) || page != 0) return;
    dbgprintf("Map Block = %d\n", static_cast<int>(blk));
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) data[i] = m_pBBTPage[i];
}
