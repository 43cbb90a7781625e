// Scheme 219, QMP with Special BB Mark: the Qualcomm Multiple Partition
// style scheme whose power-up scan looks for the factory mark in the main
// area, in the page-check style: in pages "BBM location Page within Block"
// .. + "BBM location Pages" - 1 of every block (pages from 0; defaults 0 and
// 2), the "BBM bytes in Main Area" bytes (default the bus width) from main
// bus word "BBM location in Main Area" (from 0, default 0) must read 0xFF;
// any other value marks the block bad on that DUT. Out-of-bound key values
// keep the default. A page count of 0 checks no page, so no block is found
// bad, factory-marked ones included.
#include <cstdio>
#include <cstring>

#include "BBMgr_QualcommMPF.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"
#include "seams/ose.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_QualcommMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                            dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                            markOffset) {
        dbgprintf("BBMgr_QMP_spBBM construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_QMP_spBBM() override {
        dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
        ose::heap_free(m_BBTable);
    }

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        if (m_BBTable != nullptr) std::memset(m_BBTable, 0, m_dev_blocks);
        return 1;
    }
    int BB_MarkQueryPage(int j, int blk, int& page, uint16_t* expected, uint16_t* mask) override;
    int BB_MarkAnalyzePageResult(int j, int blk, uint16_t* result) override;
    int BB_MarkGetNumPages(int) override { return m_bbm_pages; }
    int BB_GetBadBlockInfo(uint8_t* info) override {
        if (m_BBTable == nullptr) return 0;
        std::memcpy(info, m_BBTable, m_dev_blocks);
        return 1;
    }

private:
    void CheckWidth() const;

    uint8_t* m_BBTable = nullptr;
    uint16_t m_bbm_first_page = 0;
    uint16_t m_bbm_pages = 2;
    uint16_t m_bbm_location = 0;
    uint16_t m_bbm_bytes = 1;
};

BB_SCHEME_REGISTER(BBMgr_QMP_spBBM, 219, "QMP with Special BB Mark", "BBMgr_QMPwithSpecialBBM");

void BBMgr_QMP_spBBM::CheckWidth() const {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName, "DEVICE WIDTH not supported!\n");
}

void BBMgr_QMP_spBBM::Initialize() {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (m_BBTable == nullptr) {
        m_BBTable = static_cast<uint8_t*>(ose::heap_alloc(m_dev_blocks));
        if (m_BBTable == nullptr)
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                             "Not Enough Available Memory., NULL == m_BBTable\n");
        std::memset(m_BBTable, 0, m_dev_blocks);
    }
    m_bbm_first_page = 0;
    m_bbm_pages = 2;
    m_bbm_location = 0;
    m_bbm_bytes = static_cast<uint16_t>(m_dev_word_size);
    uint32_t v = 0;
    if (m_host_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
        m_bbm_first_page = static_cast<uint16_t>(v);
    if (m_host_p->SFValueGet("BBM location Pages", &v) && v <= m_pages_per_blk - m_bbm_first_page)
        m_bbm_pages = static_cast<uint16_t>(v);
    if (m_host_p->SFValueGet("BBM location in Main Area", &v) && v < m_mainarea_sz_words)
        m_bbm_location = static_cast<uint16_t>(v);
    if (m_host_p->SFValueGet("BBM bytes in Main Area", &v) &&
        uint64_t{v} <= uint64_t{m_mainarea_sz_words - m_bbm_location} * m_dev_word_size)
        m_bbm_bytes = static_cast<uint16_t>(v);

    char line[128];
    m_host_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  m_bbm_location, m_bbm_bytes);
    m_host_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", m_bbm_first_page,
                  m_bbm_first_page + m_bbm_pages - 1);
    m_host_p->EvtLogPost(line);
    m_host_p->EvtLogPost("----------------------------------------------\n");
}

// One entry per bus word of the page: expected all ones, every word left
// out of the compare (mask 0xFFFF, spare area included) but the mark's.
int BBMgr_QMP_spBBM::BB_MarkQueryPage(int j, int, int& page, uint16_t* expected, uint16_t* mask) {
    CheckWidth();
    page = m_bbm_first_page + j;
    for (uint32_t w = 0; w < m_page_sz_words; ++w) expected[w] = mask[w] = 0xFFFF;
    if (m_dev_word_size == 1) {
        for (uint32_t t = 0; t < m_bbm_bytes; ++t) mask[m_bbm_location + t] = 0xFF00;
    } else {
        for (uint32_t t = 0; t < m_bbm_bytes; t += 2)
            mask[m_bbm_location + t / 2] = t + 1 == m_bbm_bytes ? 0xFF00 : 0x0000;
    }
    return 1;
}

int BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int, int blk, uint16_t* result) {
    CheckWidth();
    uint16_t bad = 0;
    if (m_dev_word_size == 1) {
        for (uint32_t t = 0; t < m_bbm_bytes; ++t) bad |= result[m_bbm_location + t];
    } else {
        for (uint32_t t = 0; t < m_bbm_bytes; t += 2) bad |= result[m_bbm_location + t / 2];
    }
    bad &= 0xF;
    m_BBTable[blk] |= static_cast<uint8_t>(bad);
    return bad;
}
