// Scheme 214, MTK_MTD_MP (the HiFFS map table in two map blocks). N = the
// smaller of the image and device blocks, R = m_blk_bad_max. Per socket:
//   0 .. RBA start - 1   the image one to one; a bad block is replaced
//   RBA start .. end     the reserved block area of R + 2 blocks
//                        (RBA start = device blocks - R - 2): its first two
//                        good blocks are the map blocks, the rest replace
//                        bad blocks one for one from the last device block
//                        downward, past bad ones
// Logical block N - R - 2 is the lower map block (sequence 1), N - R - 1 the
// upper one (sequence 0). The image must be empty (0xFF) from the lower map
// block to its end: the map blocks carry only their table page, and the
// replacement area is not programmed from the image.
//
// Page 0 of each map block: the HiFFS map-table page (HiffsMapPage.h) of the
// socket's R + 2 entries (entry n: block RBA start + n; FF FF FF 00 free,
// FC FF FF 00 map block, F9 FF FF 00 bad, else the bad block it replaces),
// page number 0; the two copies differ in dwSequence and checksum. The rest
// of the page, main and spare, is 0xFF; the map blocks' other pages are the
// image's (empty).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "HiffsMapPage.h"
#include "LM_Phapi.h"
#include "seams/console.h"

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    BBMgr_TD_HIFFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
        for (uint32_t i = 0; i < 4; ++i) m_Map_PhyBlk_1[i] = m_Map_PhyBlk_2[i] = kNoPhysicalBlock;
        dbgprintf("BBMgr_TD_HIFFS: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_TD_HIFFS() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

private:
    // Entries a map-table page holds without reaching its zero field.
    static constexpr uint32_t kMaxBadBlocks = hiffs::kEntriesPerPage - 2;

    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, "BBMgr_TD_HIFFS", msg);
        std::abort();  // ExceptionThrow never returns
    }
    void CheckImageEmpty();
    int FailSocket(uint32_t socket, const char* line);

    uint32_t m_MapLogBlk_1 = 0;
    uint32_t m_MapLogBlk_2 = 0;
    uint32_t m_RbaStart = 0;
    uint32_t m_Map_PhyBlk_1[4];
    uint32_t m_Map_PhyBlk_2[4];
    uint8_t* m_pMapPageSeq0[4] = {};
    uint8_t* m_pMapPageSeq1[4] = {};
    bool m_failed[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_TD_HIFFS, 214, "MTK_MTD_MP", "BBMgr_TD_HIFFS");

namespace {

bool InJob(uint32_t socket) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
}

}  // namespace

BBMgr_TD_HIFFS::~BBMgr_TD_HIFFS() {
    for (uint32_t i = 0; i < 4; ++i)
        for (uint8_t* p : {m_pMapPageSeq0[i], m_pMapPageSeq1[i]})
            if (p != nullptr) m_host_p->MemFree(p);
    dbgprintf("BBMgr_TD_HIFFS: dtor\n");
}

// Image pages from the lower map block to the image's end must be empty:
// nothing of them would reach the device.
void BBMgr_TD_HIFFS::CheckImageEmpty() {
    uint8_t* page = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
    if (page == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "No host memory for the image check");
    const uint32_t end = NumBlocksProgGet();
    for (uint32_t b = m_MapLogBlk_2; b < end; ++b)
        for (uint32_t p = 0; p < m_pages_per_blk; ++p) {
            const uint64_t at = (uint64_t{b} * m_pages_per_blk + p) * m_page_sz_bytes;
            const uint32_t got = m_host_p->ImageBufGet(at, page, m_page_sz_bytes);
            if (got == 0) {
                m_host_p->MemFree(page);
                return;  // the image ends here: the rest is empty
            }
            for (uint32_t k = 0; k < got; ++k) {
                if (page[k] == 0xFF) continue;
                m_host_p->MemFree(page);
                char line[200];
                std::snprintf(line, sizeof line,
                              "Image block %u (page %u) holds data, but blocks %u .. %u are the bad-block map and "
                              "replacement area and must be empty in the data file",
                              b, p, m_MapLogBlk_2, end - 1);
                RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
            }
        }
    m_host_p->MemFree(page);
}

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
    for (uint32_t i = 0; i < 4; ++i)
        for (uint8_t** p : {&m_pMapPageSeq0[i], &m_pMapPageSeq1[i]}) {
            if (*p == nullptr) *p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
            if (*p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "No host memory for the map-table pages");
            std::memset(*p, 0xFF, m_page_sz_bytes);
        }
    char line[200];
    // From 119 on the RBA's entries would run into the page's zero field.
    if (m_blk_bad_max > kMaxBadBlocks) {
        std::snprintf(line, sizeof line,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                      static_cast<int>(m_blk_bad_max));
        m_host_p->EvtLogPost(line);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Too many bad block allowed");
    }
    const uint32_t n = NumBlocksProgGet();
    if (uint64_t{m_blk_bad_max} + 2 > n) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Image blks are fewer than the RBA");
    const uint32_t b = n - m_blk_bad_max;
    m_MapLogBlk_1 = b - 1;
    m_MapLogBlk_2 = b - 2;
    std::snprintf(line, sizeof line,
                  "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  static_cast<int>(b - 1), static_cast<int>(b - 2));
    m_host_p->EvtLogPost(line);
    m_RbaStart = m_dev_blocks - m_blk_bad_max - 2;
    CheckImageEmpty();
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_MapLogBlk_1, true);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_MapLogBlk_2, true);
    // The replacement area receives replacements only.
    for (uint32_t r = b; r < n; ++r) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, r, false);
    m_host_p->BlockSelectCommit();
}

int BBMgr_TD_HIFFS::FailSocket(uint32_t socket, const char* line) {
    m_failed[socket] = true;
    m_Map_PhyBlk_1[socket] = m_Map_PhyBlk_2[socket] = kNoPhysicalBlock;
    if (!InJob(socket)) return 0;
    m_host_p->EvtLogPost(line);
    return m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), 0, 1) ? 0 : 1;
}

bool BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    for (bool& f : m_failed) f = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    // A map block beyond the device leaves the socket without one (it is
    // reported and given all ones).
    BlockNumTranslate_Skip(m_RbaStart + 1, m_Map_PhyBlk_1, m_RbaStart);
    BlockNumTranslate_Skip(m_RbaStart, m_Map_PhyBlk_2, m_RbaStart);
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0], m_Map_PhyBlk_1[1],
              m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0], m_Map_PhyBlk_2[1],
              m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
    const uint32_t entries = m_blk_bad_max + 2;
    uint32_t table[hiffs::kEntriesPerPage];
    int result = 0;
    char line[160];
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_Map_PhyBlk_1[i] == kNoPhysicalBlock || m_Map_PhyBlk_2[i] == kNoPhysicalBlock) {
            m_failed[i] = true;
            continue;
        }
        for (uint32_t n = 0; n < entries; ++n) table[n] = hiffs::kFree;
        table[m_Map_PhyBlk_1[i] - m_RbaStart] = hiffs::kMapBlock;
        table[m_Map_PhyBlk_2[i] - m_RbaStart] = hiffs::kMapBlock;
        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const uint32_t count = m_bad_blk_listed[i];
        bool ok = true;
        for (uint32_t j = 0; j < count; ++j) {
            BB_LIST_ENTRY& e = list[j];
            if (e.block >= m_RbaStart) {
                e.aux = e.block;
                table[e.block - m_RbaStart] = hiffs::kBad;
                continue;
            }
            int64_t candidate = j == 0 ? int64_t{m_dev_blocks} - 1 : int64_t{list[j - 1].aux} - 1;
            for (uint32_t k = count; k-- > 0;)
                if (list[k].block == candidate) --candidate;
            // The replacements must stay above the map blocks.
            if (candidate <= m_Map_PhyBlk_1[i]) {
                std::snprintf(line, sizeof line,
                              "No replacement block for bad block %u on Skt%d: the replacement blocks reach the map "
                              "blocks",
                              e.block, static_cast<int>(SocketNumChange(i + 1)));
                result |= FailSocket(i, line);
                ok = false;
                break;
            }
            e.aux = static_cast<uint32_t>(candidate);
            table[e.aux - m_RbaStart] = e.block;
        }
        if (!ok) continue;
        const auto main1 = std::span<uint8_t, hiffs::kTableBytes>(m_pMapPageSeq1[i], hiffs::kTableBytes);
        const auto main0 = std::span<uint8_t, hiffs::kTableBytes>(m_pMapPageSeq0[i], hiffs::kTableBytes);
        const std::span<const uint32_t> t(table, entries);
        hiffs::MapTablePage(main1, 1, 0, t);
        hiffs::MapTablePage(main0, 0, 0, t);
    }
    return result != 0;
}

void BBMgr_TD_HIFFS::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) {
            physical[i] = kNoPhysicalBlock;
            continue;
        }
        physical[i] = block;
        for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e)
            if (m_bad_blk_list_p[i][e].block == block) {
                physical[i] = m_bad_blk_list_p[i][e].aux;
                break;
            }
        if (block == m_MapLogBlk_1) physical[i] = m_Map_PhyBlk_1[i];
        if (block == m_MapLogBlk_2) physical[i] = m_Map_PhyBlk_2[i];
    }
}

void BBMgr_TD_HIFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0 || (block != m_MapLogBlk_1 && block != m_MapLogBlk_2)) return;
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i)
        data[i] = m_failed[i] ? nullptr : block == m_MapLogBlk_1 ? m_pMapPageSeq0[i] : m_pMapPageSeq1[i];
}
