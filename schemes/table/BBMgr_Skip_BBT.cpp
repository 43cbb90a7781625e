// Scheme 247, Skip BBT: the image placed by the skip rule from block 0, and
// block 0 of each socket replaced by that socket's block map.
//
// N = m_dev_blocks - m_blk_bad_max logical blocks are mapped; E = main-area
// bytes / 2 entries a page; g = N div E, r = N mod E; c = the socket's
// listed bad blocks.
//
//   block 0, page p < g   main bytes 2k, 2k + 1: entry p x E + k, the
//                         physical block of that logical block, 16 bits
//                         big-endian (its low 16 bits; FFFF where the
//                         socket has no block for it); spare 0xFF
//   block 0, page g       entries g x E .. N - c - 1 from byte 0, then
//                         0xFF; all 0xFF when c >= r
//   block 0, page p > g   0xFF
//   logical n >= 1        on the socket's n-th good block (skip rule)
//
// "Special partition end block" e (optional): blocks e .. m_dev_blocks - 1
// are left out of programming; block 0 always stays in.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

namespace {

constexpr const char* kSpecialEnd = "Special partition end block";

}  // namespace

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_BBT() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

private:
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    uint8_t* Take(uint64_t bytes, uint32_t code, uint16_t line, const char* what);

    uint32_t m_special_end_blk = 0;  // up to m_dev_blocks
    uint16_t* m_bbt_map_p[4] = {};
    uint8_t* m_bbt_page_p[4] = {};
    uint32_t m_map_entries = 0;
};

BB_SCHEME_REGISTER(BBMgr_Skip_BBT, 247, "Skip BBT", "BBMgr_Skip_BBT");

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_bbt_map_p[i] != nullptr) m_host_p->MemFree(m_bbt_map_p[i]);
        if (m_bbt_page_p[i] != nullptr) m_host_p->MemFree(m_bbt_page_p[i]);
        m_bbt_map_p[i] = nullptr;
        m_bbt_page_p[i] = nullptr;
    }
    dbgprintf("BBMgr_Skip: dtor\n");
}

void BBMgr_Skip_BBT::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, _BBFileName, msg);
    std::abort();  // the host never returns from a raise
}

uint8_t* BBMgr_Skip_BBT::Take(uint64_t bytes, uint32_t code, uint16_t line, const char* what) {
    void* p = bytes <= 0xFFFFFFFFu ? m_host_p->MemAlloc(static_cast<uint32_t>(bytes)) : nullptr;
    if (p == nullptr) RaiseHere(code, line, what);
    std::memset(p, 0xFF, static_cast<size_t>(bytes));
    return static_cast<uint8_t*>(p);
}

void BBMgr_Skip_BBT::Initialize() {
    BadBlockMgr::Initialize();
    if (m_blk_bad_max >= m_dev_blocks)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__,
                  "Skip BBT: the bad blocks allowed leave no block of the device to map");
    m_map_entries = m_dev_blocks - m_blk_bad_max;
    uint32_t end = m_dev_blocks;
    if (m_host_p->SFValueGet(kSpecialEnd, &end) && end > m_dev_blocks) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "Special partition end block %u is beyond the device's %u blocks", end,
                      m_dev_blocks);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    m_special_end_blk = end;
    for (uint32_t b = m_special_end_blk; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, 0, true);
    m_host_p->BlockSelectCommit();
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_bbt_map_p[i] == nullptr)
            m_bbt_map_p[i] = reinterpret_cast<uint16_t*>(
                Take(2 * uint64_t{m_map_entries} + 2, ERR_WORKSPACE, __LINE__, "Not enough memory for the block map"));
        if (m_bbt_page_p[i] == nullptr)
            m_bbt_page_p[i] = Take(uint64_t{m_page_sz_bytes} + 100, ERR_SPECIAL_FEATURE, __LINE__,
                                   "Not enough memory for the block map page");
    }
}

uint32_t BBMgr_Skip_BBT::NumBlocksProgGet() {
    return m_img_blocks < m_map_entries ? m_img_blocks : m_map_entries;
}

bool BBMgr_Skip_BBT::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    uint32_t phys[4];
    for (uint32_t n = 0; n < m_map_entries; ++n) {
        BBMgr_Skip::BlockNumTranslate(n, phys);
        for (uint32_t i = 0; i < 4; ++i) m_bbt_map_p[i][n] = static_cast<uint16_t>(phys[i]);
    }
    return stop;
}

void BBMgr_Skip_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0) {
        mode = DATA_MODE_GANG;
        return;
    }
    mode = DATA_MODE_SET;
    const uint32_t E = m_mainarea_sz_bytes / 2;
    const uint32_t g = m_map_entries / E, r = m_map_entries % E;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* out = m_bbt_page_p[i];
        std::memset(out, 0xFF, m_page_sz_bytes);
        uint32_t from = 0, count = 0;
        if (page < g) {
            from = page * E, count = E;
        } else if (page == g && m_bad_blk_listed[i] < r) {
            from = g * E, count = r - m_bad_blk_listed[i];
        }
        const uint16_t* map = m_bbt_map_p[i] + from;
        for (uint32_t k = 0; k < count; ++k) {
            out[2 * k] = static_cast<uint8_t>(map[k] >> 8);
            out[2 * k + 1] = static_cast<uint8_t>(map[k]);
        }
        data[i] = out;
    }
}
