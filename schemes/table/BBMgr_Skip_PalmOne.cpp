// Scheme 39, Skip PalmOne (8-bit buses): the image placed by the skip rule
// from block 0, and page 15 of block 0 replaced on each socket by its list
// page (M = main-area bytes):
//
//   bytes 0 .. 3          CE FA AD BA, the start marker
//   bytes 4 .. 7          n, the socket's bad-block count, little-endian
//   bytes 8 + 4t ..       bad block t (t < n) in ascending order, its low
//                         16 bits, little-endian in four bytes
//   bytes 8 + 4n ..       AF DE FE CA, the end marker
//   then up to the end    0xFF, except the CRC
//   CRC                   crc32msb::Calc over bytes 0 .. M - 1, little-endian,
//                         at spare byte 1 (M = 2048: spare byte 0, the mark
//                         position, stays 0xFF) or spare byte 0 (other sizes)
//
// The list page holds (M - 12) / 4 entries. A socket with three or four bad
// blocks among blocks 0 .. 3 is reported ("Too many early bad blocks on
// Skt%d", the socket index 0 .. 3) and the job goes on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "Crc32_04C11DB7.h"
#include "seams/console.h"

namespace {

constexpr uint32_t kListPage = 15;

}  // namespace

// The bytes of a 32-bit value in reverse order.
uint32_t EndianSwap(uint32_t v) {
    return (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
}

class BBMgr_Skip_PalmOne : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Skip_PalmOne() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override { BlockNumTranslate_Skip(block, physical, 0); }
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    void MapBlocks();
    // The CRC table is built at compile time and never changes.
    static const std::array<uint32_t, 256>& crc32_init() { return crc32msb::Table(); }
    static uint32_t calc_crc(const uint8_t* data, int length) {
        return crc32msb::Calc(std::span<const uint8_t>(data, length > 0 ? static_cast<size_t>(length) : 0));
    }

private:
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    void* Take(uint32_t bytes, const char* what);
    uint32_t ListRoom() const;  // entries both the list and the list page hold
    void BuildListPage(uint32_t socket);

    uint8_t* m_bb_hi_p[4] = {};
    uint8_t* m_bb_lo_p[4] = {};
    uint32_t* m_bb_list_p[4] = {};
    uint32_t m_start_marker = 0;
    uint32_t m_end_marker = 0;
    uint8_t* m_list_page_p[4] = {};
    uint32_t m_bb_count[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_PalmOne, 39, "Skip PalmOne", "BBMgr_Skip_PalmOne");

BBMgr_Skip_PalmOne::~BBMgr_Skip_PalmOne() {
    dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
    for (uint32_t i = 0; i < 4; ++i) {
        m_bb_count[i] = 0;
        for (void* p : {static_cast<void*>(m_bb_hi_p[i]), static_cast<void*>(m_bb_lo_p[i]),
                        static_cast<void*>(m_bb_list_p[i]), static_cast<void*>(m_list_page_p[i])})
            if (p != nullptr) m_host_p->MemFree(p);
        m_bb_hi_p[i] = m_bb_lo_p[i] = m_list_page_p[i] = nullptr;
        m_bb_list_p[i] = nullptr;
    }
}

void BBMgr_Skip_PalmOne::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, _BBFileName, msg);
    std::abort();  // the host never returns from a raise
}

void* BBMgr_Skip_PalmOne::Take(uint32_t bytes, const char* what) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, what);
    return p;
}

uint32_t BBMgr_Skip_PalmOne::ListRoom() const {
    const uint32_t page = m_mainarea_sz_bytes >= 12 ? (m_mainarea_sz_bytes - 12) / 4 : 0;
    const uint32_t list = m_dev_blocks / 2;
    return page < list ? page : list;
}

void BBMgr_Skip_PalmOne::Initialize() {
    if (m_dev_word_size != 1)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Skip PalmOne serves 8-bit devices only: its list page does not fit a 16-bit bus");
    m_start_marker = 0xCEFAADBAu;
    m_end_marker = 0xAFDEFECAu;
    for (uint32_t i = 0; i < 4; ++i) {
        m_bb_count[i] = 0;
        if (m_list_page_p[i] == nullptr)
            m_list_page_p[i] = static_cast<uint8_t*>(Take(m_page_sz_bytes, "Not enough memory for the bad block list page"));
        if (m_bb_list_p[i] == nullptr)
            m_bb_list_p[i] = static_cast<uint32_t*>(Take(m_dev_blocks * 2, "Not enough memory for the bad block list"));
        if (m_bb_hi_p[i] == nullptr)
            m_bb_hi_p[i] = static_cast<uint8_t*>(Take(m_dev_blocks, "Not enough memory for the bad block list"));
        if (m_bb_lo_p[i] == nullptr)
            m_bb_lo_p[i] = static_cast<uint8_t*>(Take(m_dev_blocks, "Not enough memory for the bad block list"));
        std::memset(m_list_page_p[i], 0xFF, m_page_sz_bytes);
        std::memset(m_bb_list_p[i], 0xFF, m_dev_blocks / 2 * 4);
    }
    m_bb_mark_offset = m_mainarea_sz_words == 2048 ? 0 : 5;
    BadBlockMgr::Initialize();
}

bool BBMgr_Skip_PalmOne::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    MapBlocks();
    return stop;
}

void BBMgr_Skip_PalmOne::MapBlocks() {
    const uint32_t room = ListRoom();
    for (uint32_t i = 0; i < 4; ++i) {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const uint32_t listed = list != nullptr ? m_bad_blk_listed[i] : 0;
        uint32_t l = 0, early = 0;
        for (uint32_t j = 0, k = 0; j < m_dev_blocks; ++j, ++k) {
            while (l < listed && list[l].block == k) {
                if (l < room) {
                    m_bb_lo_p[i][l] = static_cast<uint8_t>(k);
                    m_bb_hi_p[i][l] = static_cast<uint8_t>(k >> 8);
                }
                if (k < 4 && ++early > 2) {
                    char line[64];
                    std::snprintf(line, sizeof line, "Too many early bad blocks on Skt%d", static_cast<int>(i));
                    m_host_p->EvtLogPost(line);
                    (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
                }
                ++k, ++l;
            }
        }
        uint32_t count = l;
        if (count > room) {
            // The list page and the list hold `room` entries: the socket
            // cannot get a complete list.
            char line[96];
            std::snprintf(line, sizeof line, "Too many bad blocks for the list page on Skt%d: %u, room for %u",
                          static_cast<int>(SocketNumChange(i + 1)), count, room);
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
            count = room;
        }
        for (uint32_t t = 0; t < count; ++t) m_bb_list_p[i][t] = uint32_t{m_bb_hi_p[i][t]} << 8 | m_bb_lo_p[i][t];
        m_bb_count[i] = count;
    }
}

void BBMgr_Skip_PalmOne::BuildListPage(uint32_t socket) {
    uint8_t* const page = m_list_page_p[socket];
    std::memset(page, 0xFF, m_page_sz_bytes);
    auto put = [page](uint32_t at, uint32_t v) {
        for (uint32_t b = 0; b < 4; ++b) page[at + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    const uint32_t n = m_bb_count[socket];
    put(0, EndianSwap(m_start_marker));
    put(4, n);
    for (uint32_t t = 0; t < n; ++t) put(8 + 4 * t, m_bb_list_p[socket][t]);
    put(8 + 4 * n, EndianSwap(m_end_marker));
    const uint32_t M = m_mainarea_sz_bytes;
    const uint32_t at = m_bb_mark_offset == 0 ? M + 1 : M;
    if (at + 4 <= m_page_sz_bytes) put(at, calc_crc(page, static_cast<int>(M)));
}

void BBMgr_Skip_PalmOne::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& info) {
    if (block != 0 || page != kListPage) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        BuildListPage(i);
        data[i] = m_list_page_p[i];
    }
}
