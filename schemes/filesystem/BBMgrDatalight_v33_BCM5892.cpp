// Scheme 208, FlashFX Pro 3.3 with BCM5892: scheme 206 (the same devices,
// header and replacements; BBMgrDatalight_v33.cpp) whose header pages get a
// generated spare area; every other page is the image's.
//
// Spare of a header page (offsets in the spare area; other bytes the image's):
//   2048-byte main: 1 .. 5 = 0F 42 64 D9 12, tag length 32, four sectors
//   512-byte main:  0 .. 4 = 42 64 D9 12 0F, tag length 8, one sector
//   ECC start + 3k .. + 2   software ECC of main sector k (stored complemented,
//                           least significant byte first)
//   j = ECC start + 3 x sectors, j + 1: tag ECC. e = NANDCalcSwEcc of 512
//                           bytes: the first tag-length spare bytes, then 0xFF;
//                           spare[j] = NOT e bits 0-7, spare[j + 1] = (NOT e
//                           bits 8-15) >> 4 | (NOT e bits 16-19) << 4.
// ECC start: 32 (8 for 512-byte main), or "ECC store from" where the ECC and
// tag-ECC bytes fit the spare area. The spare is computed on the page with
// its byte pairs exchanged on a 16-bit bus, and exchanged back.
#include <cstdio>
#include <cstring>

#include "BBMgrDatalight_v33.h"
#include "BBSchemeFrame.h"
#include "FsSectorCodes.h"
#include "seams/console.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                               uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgrDatalight_v33(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                             dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                             markOffset) {
        dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
    }
    ~BBMgrDatalight_v33_BCM5892() override { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

private:
    uint32_t TagLength() const { return m_mainarea_sz_bytes == 512 ? 8 : 32; }
    // The ECC bytes from `start` and the two tag-ECC bytes behind them lie
    // in the spare area, and so do the tag bytes.
    bool Fits(uint64_t start) const {
        const uint64_t end = start + 3 * uint64_t{ffx33::SectorCount(m_mainarea_sz_bytes)} + 2;
        return end <= m_spare_sz_bytes && TagLength() <= m_spare_sz_bytes;
    }
    void FinishHeaderPage(uint8_t* page);

    uint16_t m_ecc_start = 32;
};

BB_SCHEME_REGISTER(BBMgrDatalight_v33_BCM5892, 208, "FlashFX Pro 3.3 with BCM5892", "BBMgrDatalight_v33_BCM5892");

void BBMgrDatalight_v33_BCM5892::Initialize() {
    dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    BBMgrDatalight_v33::Initialize();
    m_ecc_start = m_mainarea_sz_bytes == 512 ? 8 : 32;
    uint32_t v = 0;
    if (m_host_p->SFValueGet("ECC store from", &v)) {
        if (Fits(v)) {
            m_ecc_start = static_cast<uint16_t>(v);
        } else {
            // The highest start whose ECC and tag-ECC bytes stay in the spare.
            const int64_t highest = int64_t{m_spare_sz_bytes} - 3 * int64_t{ffx33::SectorCount(m_mainarea_sz_bytes)} - 2;
            char line[120];
            std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                          static_cast<int>(v), static_cast<int>(highest));
            m_host_p->EvtLogPost(line);
        }
    }
    if ((m_mainarea_sz_bytes == 512 || m_mainarea_sz_bytes == 2048) && !Fits(m_ecc_start)) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "The header pages' ECC needs %u spare bytes; this device has %u",
                      m_ecc_start + 3 * ffx33::SectorCount(m_mainarea_sz_bytes) + 2, m_spare_sz_bytes);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    char line[80];
    std::snprintf(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n",
                  static_cast<int>(m_ecc_start));
    m_host_p->EvtLogPost(line);
}

void BBMgrDatalight_v33_BCM5892::FinishHeaderPage(uint8_t* page) {
    const uint32_t main = m_mainarea_sz_bytes;
    uint8_t* const spare = page + main;
    if (main == 2048) {
        const uint8_t tag[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
        std::memcpy(spare + 1, tag, sizeof tag);
    } else {
        const uint8_t tag[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
        std::memcpy(spare, tag, sizeof tag);
    }
    ffx33::WriteMainEcc(page, main, m_ecc_start);
    uint8_t tagBlock[512];
    std::memset(tagBlock, 0xFF, sizeof tagBlock);
    std::memcpy(tagBlock, spare, TagLength());
    const uint32_t e = ~fscode::NANDCalcSwEcc(tagBlock);
    const uint32_t j = m_ecc_start + 3 * ffx33::SectorCount(main);
    spare[j] = static_cast<uint8_t>(e);
    spare[j + 1] = static_cast<uint8_t>((e >> 8 & 0xFFu) >> 4 | (e >> 16 & 0x0Fu) << 4);
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                             ImagePageInfo& info) {
    BBMgrDatalight_v33::PageDataGet(block, page, mode, data, info);
    if (mode != DATA_MODE_SET || !IsHeaderPage(block, page)) return;
    if (m_mainarea_sz_bytes != 512 && m_mainarea_sz_bytes != 2048)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Page size note supported yet!\n");
    const uint8_t width = static_cast<uint8_t>(m_dev_data_width);
    for (uint32_t i = 0; i < 4; ++i) {
        std::span<uint8_t> p(m_pPageBuf[i], m_page_sz_bytes);
        BBMgr_SwapEndian(p, m_page_sz_bytes, {}, width);
        FinishHeaderPage(m_pPageBuf[i]);
        BBMgr_SwapEndian(p, m_page_sz_bytes, {}, width);
    }
}
