// Scheme 140, BBM_ReadBack: for reading devices back into an image (a read
// job, or loading a master device). It chooses which device blocks are read
// and where each lands in the image, leaves the image bytes of every block
// it does not read as they are, and accepts any bad blocks.
//
//   not moved   device block b lands in image block b, for b in [from, from + total)
//   moved       device block from + k lands in image block k, for k in [0, total)
//
// Blocks the last scan listed as bad are not read unless "BBM RB: Read Bad
// Blocks" is set; the lists hold device blocks, so the device block (with
// `from` added when moved) is what is looked up. "BBM RB: BB Mark Style" and
// "BBM RB: BB Mark Location" give the scan a special mark descriptor: one
// u16 per spare bus word, 0 up to the location, the style's code there, 15
// after it.
#include <cstdio>
#include <cstdlib>

#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_ReadBack : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_ReadBack() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return false; }
    int HasSpecialBBmark() override { return m_default_mark == 0 ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

private:
    static constexpr uint32_t kDescriptorExtra = 10;  // entries beyond the spare words
    static constexpr uint16_t kDescriptorEnd = 15;

    [[noreturn]] void Refuse(uint16_t line, const char* msg);
    void Banner();
    void WindowSettle();
    void MarkSettle();
    void Summary();
    uint32_t DeviceBlock(uint32_t block) const { return m_move_blocks != 0 ? block + m_read_from : block; }
    // The first socket index whose list holds the device block, else -1.
    int ListedBad(uint32_t deviceBlock) const;

    uint8_t m_read_bad = 0;
    uint8_t m_move_blocks = 0;
    uint32_t m_read_from = 0;
    uint32_t m_read_total = 0;
    uint8_t m_default_mark = 1;
    uint16_t* m_special_bbmark_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_ReadBack, 140, "BBM_ReadBack", "BBMgr_ReadBack");

namespace {
constexpr const char* kReadBad = "BBM RB: Read Bad Blocks";
constexpr const char* kMove = "BBM RB: Move Read Blocks";
constexpr const char* kFrom = "BBM RB: Read Chip Blocks From";
constexpr const char* kTotal = "BBM RB: Total Read Blocks";
constexpr const char* kStyle = "BBM RB: BB Mark Style";
constexpr const char* kLocation = "BBM RB: BB Mark Location";
constexpr const char kBang[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
static_assert(sizeof(kBang) == 59, "58 exclamation marks");
}  // namespace

void BBMgr_ReadBack::Refuse(uint16_t line, const char* msg) {
    m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, _BBFileName, msg);
    std::abort();  // ExceptionThrow never returns
}

BBMgr_ReadBack::~BBMgr_ReadBack() {
    if (m_special_bbmark_p != nullptr) m_host_p->MemFree(m_special_bbmark_p);
}

void BBMgr_ReadBack::Initialize() {
    Banner();
    BadBlockMgr::Initialize();
    WindowSettle();
    MarkSettle();
    Summary();
}

void BBMgr_ReadBack::Banner() {
    char line[80];
    m_host_p->EvtLogPost("BBMgr_ReadBack::Initialize()\n");
    std::snprintf(line, sizeof line, "\n%s\n", kBang);
    m_host_p->EvtLogPost(line);
    m_host_p->EvtLogPost("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    m_host_p->EvtLogPost("If you machine get dead while read or verify, Please ask Quorvane Algo Engineer\n");
    m_host_p->EvtLogPost(
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n");
    m_host_p->EvtLogPost("\nAnd, it's prefered to close the 'partial download' feature\n");
    std::snprintf(line, sizeof line, "%s\n\n", kBang);
    m_host_p->EvtLogPost(line);
}

// The window of blocks read. Settings out of range are corrected, never
// refused. A total that is not given is settled as a total of 0, so the
// window always stays on the device and agrees with the summary.
void BBMgr_ReadBack::WindowSettle() {
    const uint32_t shared = m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    m_read_bad = 0;
    m_move_blocks = 0;
    m_read_from = 0;
    m_read_total = shared;
    uint32_t v = 0;
    if (m_host_p->SFValueGet(kReadBad, &v)) m_read_bad = v != 0;
    if (m_host_p->SFValueGet(kMove, &v)) m_move_blocks = v != 0;
    if (m_host_p->SFValueGet(kFrom, &v)) {
        const uint32_t limit = m_move_blocks != 0 ? m_dev_blocks : m_read_total;
        m_read_from = v < limit ? v : 0;
    }
    if (!m_host_p->SFValueGet(kTotal, &v)) v = 0;
    if (m_move_blocks != 0) {
        const uint32_t room = m_dev_blocks - m_read_from;  // from is below the device's blocks
        m_read_total = (v != 0 && v <= m_img_blocks && v <= room) ? v : room;
        if (m_read_total > m_img_blocks) m_read_total = m_img_blocks;
    } else {
        const uint32_t room = m_read_total - m_read_from;  // from is below the total
        m_read_total = (v != 0 && v <= room) ? v : room;
    }
}

void BBMgr_ReadBack::MarkSettle() {
    m_default_mark = 1;
    uint32_t style = 0;
    if (!m_host_p->SFValueGet(kStyle, &style) || style == 0) return;
    char msg[96];
    if (style > 6) {
        std::snprintf(msg, sizeof msg, "Unexpected setting for %s", kStyle);
        Refuse(__LINE__, msg);
    }
    uint32_t at = 0;
    if (!m_host_p->SFValueGet(kLocation, &at)) Refuse(__LINE__, "'BBM RB: BB Mark Location' missed");
    if (at >= m_spare_sz_words) Refuse(__LINE__, "'BBM RB: BB Mark Location' has bad value");
    m_default_mark = 0;
    const uint32_t entries = m_spare_sz_words + kDescriptorExtra;
    if (m_special_bbmark_p == nullptr) {
        m_special_bbmark_p = static_cast<uint16_t*>(m_host_p->MemAlloc(entries * 2));
        if (m_special_bbmark_p == nullptr) Refuse(__LINE__, "No enough memory for the bad block mark descriptor");
    }
    for (uint32_t k = 0; k < entries; ++k)
        m_special_bbmark_p[k] = k < at ? 0 : k == at ? static_cast<uint16_t>(style) : kDescriptorEnd;
    std::snprintf(msg, sizeof msg, "BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(at),
                  style);
    m_host_p->EvtLogPost(msg);
}

void BBMgr_ReadBack::Summary() {
    const int from = static_cast<int>(m_read_from);
    const int last = static_cast<int>(m_read_from + m_read_total - 1);
    char line[160];
    m_host_p->EvtLogPost("\nAccording the default settings and/or the special feature settings, \n");
    m_host_p->EvtLogPost("This BBM will work as below information: \n");
    if (m_read_bad != 0) {
        m_host_p->EvtLogPost("As enabled to read the bad block, Please pay attention to the below settings:\n");
        m_host_p->EvtLogPost(
            "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        m_host_p->EvtLogPost("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    std::snprintf(line, sizeof line,
                  "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
                  "meaningless\n",
                  from, last);
    m_host_p->EvtLogPost(line);
    if (m_move_blocks != 0)
        std::snprintf(line, sizeof line,
                      "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n",
                      from, last, static_cast<int>(m_read_total - 1));
    else
        std::snprintf(line, sizeof line,
                      "#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", from,
                      last);
    m_host_p->EvtLogPost(line);
    m_host_p->EvtLogPost(
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
}

uint32_t BBMgr_ReadBack::NumBlocksProgGet() {
    if (m_move_blocks != 0) return m_read_total;
    return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
}

int BBMgr_ReadBack::ListedBad(uint32_t deviceBlock) const {
    for (uint32_t j = 0; j < 4; ++j) {
        if (m_bad_blk_list_p[j] == nullptr) continue;
        for (uint32_t k = 0; k < m_bad_blk_listed[j]; ++k)
            if (m_bad_blk_list_p[j][k].block == deviceBlock) return static_cast<int>(j);
    }
    return -1;
}

void BBMgr_ReadBack::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    const uint32_t device = DeviceBlock(block);
    for (uint32_t j = 0; j < 4; ++j) {
        physical[j] = device;
        if (m_read_bad != 0 || m_bad_blk_list_p[j] == nullptr) continue;
        for (uint32_t k = 0; k < m_bad_blk_listed[j]; ++k) {
            if (m_bad_blk_list_p[j][k].block != device) continue;
            physical[j] = 0;
            dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", static_cast<int>(j),
                      static_cast<int>(block));
            break;
        }
    }
}

// The page's place in the window: raised with 40 when it does not lie wholly
// inside the window (computed in 64 bits, no wrap); null outside the blocks
// read and for listed bad blocks.
void BBMgr_ReadBack::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    const uint64_t pageBytes = m_page_sz_bytes;
    const uint64_t offset = (uint64_t{block} * m_pages_per_blk + page) * pageBytes;
    const uint64_t windowStart = uint64_t{info.beg_offset_hi} << 32 | info.beg_offset_lo;
    if (info.beg_data_p == nullptr || info.end_data_p == nullptr || info.end_data_p < info.beg_data_p ||
        offset < windowStart)
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, _BBFileName, nullptr);
    const uint64_t windowBytes = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
    const uint64_t rel = offset - windowStart;
    if (rel > windowBytes || pageBytes > windowBytes - rel)
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, _BBFileName, nullptr);
    data = info.beg_data_p + rel;

    if (m_move_blocks == 0 && (block < m_read_from || block - m_read_from >= m_read_total)) {
        if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", static_cast<int>(block));
        data = nullptr;
    } else if (m_move_blocks != 0 && block >= m_read_total) {
        if (page == 0) dbgprintf("PageDataGetRead Block #%d over range B\n", static_cast<int>(block));
        data = nullptr;
    }
    if (data == nullptr || m_read_bad != 0) return;
    const int dut = ListedBad(DeviceBlock(block));
    if (dut >= 0) {
        if (page == 0)
            dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", dut, static_cast<int>(block));
        data = nullptr;
    }
}

void BBMgr_ReadBack::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    uint8_t* p = nullptr;
    PageDataGetRead(block, page, p, info);
    for (int i = 0; i < 4; ++i) data[i] = p;
}
