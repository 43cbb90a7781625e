// Scheme 232: the pages sent to the device (layouts at the top of
// BBMgr_MTK_WCT_V310.cpp). Generated pages are built per socket in the work
// page from a copy of the image page, converted to sector layout and
// protected with the sector BCH code; every other page goes out in sector
// layout as the image has it, one converted copy for all sockets.
#include <cstdio>
#include <cstring>

#include "BBMgr_MTK_WCT_V310.h"
#include "MtkSectorBch.h"
#include "MtkSpareArea.h"
#include "seams/console.h"

// A little-endian u32 as the device sees it: on a 16-bit bus the bytes of
// each 16-bit word stand exchanged in the page buffer.
void BBMgr_MTK_WCT_V310::Put32(uint8_t* p, uint32_t v) const {
    if (m_dev_word_size == 2) {
        p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v);
        p[2] = static_cast<uint8_t>(v >> 24), p[3] = static_cast<uint8_t>(v >> 16);
    } else {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t BBMgr_MTK_WCT_V310::Get32(const uint8_t* p) const {
    if (m_dev_word_size == 2) return uint32_t{p[1]} | uint32_t{p[0]} << 8 | uint32_t{p[3]} << 16 | uint32_t{p[2]} << 24;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void BBMgr_MTK_WCT_V310::ConvertFormat(uint8_t* dst, const uint8_t* src) const {
    const uint32_t main = m_mainarea_sz_bytes, pageBytes = m_page_sz_bytes;
    uint32_t sectors = pageBytes / 528;
    if (sectors > main / 512) sectors = main / 512;
    for (uint32_t k = 0; k < sectors; ++k) {
        std::memcpy(dst + 528 * k, src + 512 * k, 512);
        std::memcpy(dst + 528 * k + 512, src + main + 16 * k, 16);
    }
    // Behind the last whole sector: the rest of the main area, then the rest
    // of the spare area, in order.
    uint8_t* tail = dst + 528 * sectors;
    std::memcpy(tail, src + 512 * sectors, main - 512 * sectors);
    tail += main - 512 * sectors;
    std::memcpy(tail, src + main + 16 * sectors, pageBytes - main - 16 * sectors);
}

void BBMgr_MTK_WCT_V310::ProtectPage(uint8_t* page) const {
    uint32_t sectors = m_page_sz_bytes / 528;
    if (sectors > m_mainarea_sz_bytes / 512) sectors = m_mainarea_sz_bytes / 512;
    if (m_dev_word_size == 2) mtk::SwapBuff(page, m_page_sz_bytes);
    for (uint32_t k = 0; k < sectors; ++k) mtk::make_ecc_512_4bit_v31(page + 528 * k);
    if (m_dev_word_size == 2) mtk::SwapBuff(page, m_page_sz_bytes);
}

void BBMgr_MTK_WCT_V310::MakeBRLYTPage(uint8_t* page, uint32_t s) {
    Put32(page + 12, m_BrlytStart[s]);
    Put32(page + 16, m_BootEnd[s]);
    for (uint32_t i = 1; i < m_bootImageCnt; ++i) {
        Put32(page + 8 + 20 * i, m_pBootRemap[s][i].startPage);
        Put32(page + 12 + 20 * i, m_pBootRemap[s][i].endPage);
    }
}

void BBMgr_MTK_WCT_V310::MakeCBRPage(uint8_t* page, uint32_t s) { Put32(page + 64, m_CbrStart[s]); }

void BBMgr_MTK_WCT_V310::MakeListPage(uint8_t* page, uint32_t s) {
    Put32(page + 20, m_CbrPrev[s]);
    Put32(page + 24, m_CbrStart[s]);
    Put32(page + 28, m_CbrEnd[s]);
    const uint32_t n = m_codeImageCnt - ((mImage[m_codeImageCnt - 1].attr & 0x80) != 0 ? 1 : 0);
    for (uint32_t u = 1; u < n; ++u) {
        if ((mImage[u].attr & 0x10) != 0) continue;
        Put32(page + 36 + 16 * u, m_pCodeRemap[s][u].startPage);
        Put32(page + 40 + 16 * u, m_pCodeRemap[s][u].endPage);
    }
}

void BBMgr_MTK_WCT_V310::MakeSpacePage(uint8_t* page, uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    for (uint32_t k = 0; k < 20; ++k) {
        const uint32_t c = k + 1;
        if (c >= m_codeImageCnt || (mImage[c].attr & 0x90) != 0) continue;
        uint8_t* rec = page + (k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10));
        const Remap& r = m_pCodeRemap[s][c];
        const uint32_t first = r.startPage / ppb, last = r.lastPage / ppb;
        Put32(rec, first);
        Put32(rec + 4, last);
        Put32(rec + 8, mImage[c].maxBlocks != 0 ? first + mImage[c].maxBlocks - 1 : last);
    }
    const auto block = [&](int32_t c, uint32_t at) {
        Put32(page + at, c < 0 ? kNone : m_pCodeRemap[s][c].startPage / ppb);
        Put32(page + at + 4, c < 0 ? kNone : m_pCodeRemap[s][c].lastPage / ppb);
    };
    block(m_uImage, 128);
    const int32_t last = static_cast<int32_t>(m_codeImageCnt) - 1;
    block((mImage[last].attr & 0x80) != 0 ? last : -1, 136);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += Get32(page + 4 * w);
    Put32(page + 268, sum);
}

int BBMgr_MTK_WCT_V310::MakeMappingTablePage(uint8_t* page, uint32_t s, uint32_t u, uint32_t q) {
    const tImage& img = mImage[u];
    const uint32_t n = m_mainarea_sz_bytes / 4;
    const uint32_t qq = (img.attr & 0x20) != 0 ? q - 1 : q;
    if (uint64_t{qq} * n >= img.blocks) return 1;
    const uint32_t end = uint64_t{qq + 1} * n < img.blocks ? (qq + 1) * n : img.blocks;
    for (uint32_t e = qq * n; e < end; ++e) Put32(page + 4 * (e - qq * n), m_pVirtIndex[s][img.start + 1 + e]);
    return 0;
}

// The page for socket s, built in the work page when this socket's page is
// generated; false for the image's page.
bool BBMgr_MTK_WCT_V310::BuildPage(uint32_t s, uint32_t block, uint32_t page, const uint8_t* image) {
    bool generated = false;
    const auto work = [&] {
        if (!generated) std::memcpy(m_pWorkPage, image, m_page_sz_bytes);
        generated = true;
        return m_pWorkPage;
    };
    if (m_pBootImage[0].blocks != 0 && block == m_pBootImage[0].start) {
        if (page == 1) MakeBRLYTPage(work(), s);
    } else if (m_codeImageCnt != 0 && mImage[0].blocks != 0 && block == mImage[0].start) {
        if (page == 0) MakeCBRPage(work(), s);
        else if (page == 2) MakeListPage(work(), s);
        else if (page == 3) MakeSpacePage(work(), s);
    }
    for (uint32_t u = 1; u < m_codeImageCnt; ++u) {
        const tImage& img = mImage[u];
        if ((img.attr & 0x41) == 0 || img.start != block) continue;
        if ((img.attr & 0x20) != 0 && page == 0) continue;
        const uint32_t qq = (img.attr & 0x20) != 0 ? page - 1 : page;
        if (uint64_t{qq} * (m_mainarea_sz_bytes / 4) < img.blocks) MakeMappingTablePage(work(), s, u, page);
    }
    const uint32_t bytes = m_pMapBytesInBlock[s][block];
    if (bytes != 0 && page < (bytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) {
        const Region* r = nullptr;
        for (uint32_t i = 0; i < m_regionCount && r == nullptr; ++i)
            if (block >= m_pRegions[i].tableStart && block < m_pRegions[i].tableStart + m_pRegions[i].mapBlocks)
                r = &m_pRegions[i];
        const uint64_t at = r != nullptr ? uint64_t{block - r->tableStart} * m_pages_per_blk + page : 0;
        if (r == nullptr || at >= r->mapPages) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Algo logic error!.\n");
        if (page == 0) dbgprintf("PageDataGet disk %u region %u\n", s, static_cast<unsigned>(r - m_pRegions));
        std::memcpy(work(), r->pages[s] + at * m_page_sz_bytes, m_page_sz_bytes);
    }
    return generated;
}

void BBMgr_MTK_WCT_V310::MakeDummyPage(uint8_t* page, uint32_t pageIndex) const {
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (pageIndex != 0) return;
    std::memcpy(page, m_pRemarkPattern, m_remarkBytes);
    const uint16_t bi = GOOD_BI[1];
    if (m_dev_word_size == 2) {
        mtk::SwapBuff(page, m_remarkBytes + m_remarkBytes % 2);
        page[BI_OFFSET[1]] = static_cast<uint8_t>(bi >> 8);
        page[BI_OFFSET[1] + 1] = static_cast<uint8_t>(bi);
    } else {
        page[BI_OFFSET[1]] = static_cast<uint8_t>(bi);
        page[BI_OFFSET[1] + 1] = static_cast<uint8_t>(bi >> 8);
    }
}

void BBMgr_MTK_WCT_V310::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (m_pWorkPage == nullptr) return;
    const uint8_t* image = data[0];
    if (block == 0) {
        MakeDummyPage(m_pPageBuf[0], page);
        mode = DATA_MODE_GANG;
        for (uint32_t s = 0; s < 4; ++s) data[s] = m_pPageBuf[0];
        return;
    }
    bool any = false, converted = false;
    for (uint32_t s = 0; s < 4; ++s) {
        if (BuildPage(s, block, page, image)) {
            ConvertFormat(m_pPageBuf[s], m_pWorkPage);
            ProtectPage(m_pPageBuf[s]);
            data[s] = m_pPageBuf[s];
            any = true;
            continue;
        }
        if (!converted) ConvertFormat(m_pImagePage, image);
        converted = true;
        data[s] = m_pImagePage;
    }
    mode = any ? DATA_MODE_SET : DATA_MODE_GANG;
}
