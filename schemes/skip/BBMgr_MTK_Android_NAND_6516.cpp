// Scheme 238, MTK Android Nand Writer 6516: Skip Bad Blocks plus a table
// block. With N = min(image blocks, device blocks - allowed bad blocks),
// logical blocks 0 .. N - 1 are the image's, placed by the skip rule, and
// logical block N is the table block, always on the device's last block
// (bad or not); Initialize selects it in the program list.
//
// Table block, n pages per block, page bytes = main + spare:
//   pages 0, 1, n - 4, n - 2   0xFF, bytes 0..40 = MARK with its zero byte,
//                              0x00 at byte 2 x (main bytes / 2 + mark position)
//                              ("BB: mark position", 24 by default or for
//                              0x0FFFFFFF); on a 16-bit bus bytes 0..41 are
//                              swapped in pairs (SwapBuff)
//   page n - 1                 this socket's bad blocks from the last scan,
//                              32-bit big-endian from byte 0, then zeros
//                              (never swapped); the image's page until the
//                              first scan has been checked
//   every other page           0xFF
// The pages are built in the scheme's own host-memory buffers; the image
// window is never written. Erase walks the scheme's map.
#include <cstdio>
#include <cstring>

#include "BBSchemeFrame.h"
#include "BigEndian.h"
#include "schemes/skip/BBMgr_SkipExtraBlock.h"
#include "seams/console.h"

class BBMgr_MTK6516 : public BBMgr_SkipExtraBlock {
public:
    static constexpr char MARK[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    static_assert(sizeof(MARK) == 41, "the marker text is stored with its zero byte");

    template <class... Args>
    explicit BBMgr_MTK6516(Args... args) : BBMgr_SkipExtraBlock(1, args...) {}
    ~BBMgr_MTK6516() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int NeedBBMStyleErase() override { return 1; }
    // Swaps buf[i] and buf[i + 1] for i = 0, 2, 4, ... while i < count.
    virtual void SwapBuff(uint8_t* buf, uint32_t count);

private:
    static constexpr uint32_t kDefaultMarkPos = 24;
    static constexpr uint32_t kMarkPosUnset = 0x0FFFFFFF;
    static constexpr const char* kMarkPosKey = "BB: mark position";

    uint8_t* PageBufferGet(uint8_t* have);
    void MarkerPageBuild();
    void ListPagesBuild();

    uint32_t m_table_blk = kNoPhysicalBlock;  // logical number of the table block, set by Initialize
    uint8_t m_bSetBBTable = 0;                // the lists belong to a checked scan
    uint32_t m_mark_pos = kDefaultMarkPos;
    uint8_t* m_list_page_p[4] = {};
    uint8_t* m_marker_page_p = nullptr;
    uint8_t* m_blank_page_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_MTK6516, 238, "MTK Android Nand Writer 6516", "BBMgr_MTK_Android_NAND_6516");

BBMgr_MTK6516::~BBMgr_MTK6516() {
    for (uint8_t* p : m_list_page_p)
        if (p != nullptr) m_host_p->MemFree(p);
    if (m_marker_page_p != nullptr) m_host_p->MemFree(m_marker_page_p);
    if (m_blank_page_p != nullptr) m_host_p->MemFree(m_blank_page_p);
}

uint8_t* BBMgr_MTK6516::PageBufferGet(uint8_t* have) {
    if (have != nullptr) return have;
    auto* p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
    if (p == nullptr)
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                                 "No enough memory for the table block pages");
    return p;
}

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    char msg[128];
    uint32_t v = 0;
    m_mark_pos = (!m_host_p->SFValueGet(kMarkPosKey, &v) || v == kMarkPosUnset) ? kDefaultMarkPos : v;
    if (2 * (uint64_t{m_mainarea_sz_bytes} / 2 + m_mark_pos) >= m_page_sz_bytes) {
        std::snprintf(msg, sizeof msg, "Unexpected setting for %s", kMarkPosKey);
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName, msg);
    }
    if ((uint64_t{m_blk_bad_max} + 1) * 4 > m_page_sz_bytes) {
        std::snprintf(msg, sizeof msg, "A list of %u bad blocks does not fit the %u bytes of a page",
                      m_blk_bad_max + 1, m_page_sz_bytes);
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName, msg);
    }
    for (uint8_t*& p : m_list_page_p) {
        p = PageBufferGet(p);
        std::memset(p, 0, m_page_sz_bytes);
    }
    m_marker_page_p = PageBufferGet(m_marker_page_p);
    MarkerPageBuild();
    m_blank_page_p = PageBufferGet(m_blank_page_p);
    std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);

    m_table_blk = NumBlocksProgGet() - 1;
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_table_blk, true);
    m_host_p->BlockSelectCommit();
}

void BBMgr_MTK6516::MarkerPageBuild() {
    std::memset(m_marker_page_p, 0xFF, m_page_sz_bytes);
    std::memcpy(m_marker_page_p, MARK, sizeof MARK);
    m_marker_page_p[2 * (m_mainarea_sz_bytes / 2 + m_mark_pos)] = 0x00;
    if (m_dev_word_size == 2) SwapBuff(m_marker_page_p, sizeof MARK);
}

void BBMgr_MTK6516::SwapBuff(uint8_t* buf, uint32_t count) {
    for (uint32_t i = 0; i < count; i += 2) {
        const uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

void BBMgr_MTK6516::BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start) {
    if (block == m_table_blk) {
        for (int i = 0; i < 4; ++i) physical[i] = m_dev_blocks - 1;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(block, physical, start);
}

void BBMgr_MTK6516::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_GANG;
    if (block != m_table_blk) return;
    const uint32_t n = m_pages_per_blk;
    uint8_t* source = m_blank_page_p;
    if (page == 0 || page == 1 || page == n - 2 || page == n - 4) {
        source = m_marker_page_p;
    } else if (page == n - 1) {
        if (m_bSetBBTable == 0) return;  // the image's page
        mode = DATA_MODE_SET;
        for (int i = 0; i < 4; ++i) data[i] = m_list_page_p[i];
        return;
    }
    for (int i = 0; i < 4; ++i) data[i] = source;
}

void BBMgr_MTK6516::ListPagesBuild() {
    for (uint32_t i = 0; i < 4; ++i) {
        std::memset(m_list_page_p[i], 0, m_page_sz_bytes);
        for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k)
            StoreBe32(m_list_page_p[i] + 4 * k, m_bad_blk_list_p[i][k].block);
    }
}

bool BBMgr_MTK6516::BadBlocksReadNotify() {
    m_bSetBBTable = 0;
    const bool stop = BBMgr_SkipExtraBlock::BadBlocksReadNotify();
    ListPagesBuild();
    m_bSetBBTable = 1;
    dbgprintf("MARK = %s\n", MARK);
    dbgprintf("m_bSetBBTable = %d\n", m_bSetBBTable);
    return stop;
}
