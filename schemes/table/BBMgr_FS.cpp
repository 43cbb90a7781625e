// Scheme 11, File System style: a reserved block area (RBA) of the last
// "bad blocks allowed" blocks replaces the bad blocks of the user area
// below it, and page 0 of block 0 carries each socket's map:
//
//   page bytes 0 .. 7     the image's bytes 0 .. 7
//   page bytes 8 + 4k     listed bad block k (16 bits)
//   page bytes 10 + 4k    its replacement in the RBA (16 bits)
//   then to the page end  0xFF (the spare area included)
//
// 16-bit values low byte first; on a 16-bit bus whose host answers 0 to
// query 50 (8), high byte first. No count, no code. Every other page is the
// image's, the same on all sockets: block n on block n, or on the socket's
// replacement when n is bad there. Replacements are the RBA's blocks in
// order, passing over its bad ones; block 0 must be good.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "BBMgr_FS";
}  // namespace

class BBMgrFS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgrFS() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override {
        const uint32_t user = m_dev_blocks - m_usRBABlkAmount;
        return m_img_blocks < user ? m_img_blocks : user;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t blk, uint32_t phys[4]) override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(blk, page, data, info);
    }
    int BMPBufferGenerate();

private:
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, kFile, msg);
        std::abort();  // ExceptionThrow never returns
    }
    void Put16(uint8_t* p, uint32_t v) const {
        const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
        p[0] = m_highFirst ? hi : lo;
        p[1] = m_highFirst ? lo : hi;
    }

    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_page_bytes = 0;
    uint8_t* m_fs_map_p[4] = {};
    uint8_t* m_fs_map_page0_p[4] = {};
    bool m_highFirst = false;
};

BB_SCHEME_REGISTER(BBMgrFS, 11, "File System style", "BBMgr_FS");

BBMgrFS::~BBMgrFS() {
    dbgprintf("BBMgrFS: dtor\n");
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_fs_map_p[i] != nullptr) m_host_p->MemFree(m_fs_map_p[i]);
        if (m_fs_map_page0_p[i] != nullptr) m_host_p->MemFree(m_fs_map_page0_p[i]);
        m_fs_map_p[i] = m_fs_map_page0_p[i] = nullptr;
    }
}

void BBMgrFS::Initialize() {
    m_host_p->EvtLogPost("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    const uint32_t pageBytes = (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size;
    BadBlockMgr::Initialize();
    m_page_bytes = pageBytes;
    // The map page has room for (page bytes - 8) / 4 entries.
    if (m_page_bytes < 8 || m_blk_bad_max > (m_page_bytes - 8) / 4)
        Refuse(__LINE__, "Bad blocks allowed exceed the FS map page entries.");
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_fs_map_p[i] == nullptr) {
            m_fs_map_p[i] = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_bytes));
            if (m_fs_map_p[i] == nullptr) Refuse(__LINE__, "Allocation of FS map Failed.");
            std::memset(m_fs_map_p[i], 0xFF, m_page_bytes);
        }
        if (m_fs_map_page0_p[i] == nullptr) {
            m_fs_map_page0_p[i] = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_bytes));
            if (m_fs_map_page0_p[i] == nullptr) Refuse(__LINE__, "Allocation of FS map page 0 Failed.");
        }
    }
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (uint32_t i = 0; i < 4; ++i) m_bad_blk_listed[i] = 0;

    m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
    char line[96];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
    m_host_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", 0);
    m_host_p->EvtLogPost(line);
    if (m_img_blocks > m_dev_blocks) Refuse(__LINE__, "Image blks exceed device blks");
    if (m_dev_blocks == 0) Refuse(__LINE__, "UBA area exceeds device size.");
    if (m_usRBAStartNo == 0 || m_usRBABlkAmount > m_dev_blocks) Refuse(__LINE__, "UBA start block is in RBA area.");

    const uint64_t most = uint64_t{m_page_bytes} * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
    const uint32_t max = most > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(most);
    std::snprintf(line, sizeof line, "Max user data size = %u bytes", max);
    m_host_p->EvtLogPost(line);
    UserDataSizeCheck(max);
}

bool BBMgrFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate() != 0;
}

int BBMgrFS::BMPBufferGenerate() {
    int result = 0;
    m_highFirst = m_dev_word_size == 2 && m_host_p->HostQuery50(8) == 0;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const uint32_t n = m_bad_blk_listed[i];
        for (uint32_t k = 0; k < n; ++k) {
            if (list[k].block != 0) continue;
            std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%u.", i + 1);
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 0)) result = 1;
            break;
        }
        uint16_t c = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t r = m_usRBAStartNo + k;
            for (uint32_t j = 0; j < n; ++j)
                if (list[j].block == r + c) ++c;
            list[k].aux = r + c;
        }
        uint8_t* map = m_fs_map_p[i];
        std::memset(map + 8, 0xFF, m_page_bytes - 8);
        for (uint32_t k = 0; k < n; ++k) {
            Put16(map + 8 + 4 * k, list[k].block);
            Put16(map + 10 + 4 * k, list[k].aux);
        }
        // Too many bad blocks inside the RBA itself: the last ones have no
        // replacement on the device.
        if (n > 0 && list[n - 1].aux >= m_dev_blocks) {
            std::snprintf(line, sizeof line, "Not enough good blocks in RBA on Skt%u", SocketNumChange(i + 1));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
        }
    }
    return result;
}

void BBMgrFS::BlockNumTranslate(uint32_t blk, uint32_t phys[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        uint32_t p = blk < m_usRBAStartNo ? blk : blk + m_usRBABlkAmount;
        for (uint32_t k = 0; list != nullptr && k < m_bad_blk_listed[i]; ++k)
            if (list[k].block == blk) {
                p = list[k].aux;
                break;
            }
        phys[i] = p < m_dev_blocks ? p : NoPhysicalBlock(i, blk);
    }
}

void BBMgrFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (blk != 0 || page != 0) return;
    mode = DATA_MODE_SET;
    const uint8_t* image = data[0];
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* buf = m_fs_map_page0_p[i];
        std::memcpy(buf, image, m_page_bytes);
        std::memcpy(buf + 8, m_fs_map_p[i] + 8, m_page_bytes - 8);
        data[i] = buf;
    }
}
