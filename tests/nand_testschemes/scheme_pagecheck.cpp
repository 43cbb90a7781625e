// Test scheme 1001: the page-check scan style.
#include "LM_Phapi.h"
#include "testschemes.h"

using ts::PageCheckScheme;

BB_SCHEME_REGISTER(PageCheckScheme, ts::kPageCheckId, "Test page-check style", "TestScheme_PageCheck");

int PageCheckScheme::BB_InitialHandleBBMark() {
    // Starts from an all-good table, because the analysis only ORs bits in and would otherwise
    // keep marks from an earlier scan.
    m_found.assign(m_dev_blocks, 0);
    return 1;
}

int PageCheckScheme::BB_MarkGetNumPages(int block) {
    const auto& c = ts::PageCheck();
    // The cast turns a negative block into a huge number, so it also gets zero pages.
    return static_cast<uint32_t>(block) < c.checkedBlocks ? static_cast<int>(c.pages.size()) : 0;
}

int PageCheckScheme::BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* masks) {
    const auto& c = ts::PageCheck();
    const ts::CheckedWord& w = c.pages.at(static_cast<size_t>(index));
    // Masks out the whole page first, then opens up the one checked word. With mask 0xFF00 only
    // that word's low byte is compared.
    for (uint32_t i = 0; i < m_page_sz_words; ++i) {
        expected[i] = 0xFFFF;
        masks[i] = 0xFFFF;  // not compared
    }
    expected[w.word] = w.expected;
    masks[w.word] = w.mask;
    page = static_cast<int>(w.page);
    if (block == c.oddBlock && index == 0) page = c.oddPage;
    return 1;
}

int PageCheckScheme::BB_MarkAnalyzePageResult(int index, int block, uint16_t* words) {
    const ts::CheckedWord& w = ts::PageCheck().pages.at(static_cast<size_t>(index));
    const uint8_t bad = static_cast<uint8_t>(words[w.word] & 0xF);
    // Marks add up over the block's pages: 0x1 from one page and 0x4 from the next leave 0x5, DUTs
    // 1 and 3.
    if (static_cast<uint32_t>(block) < m_found.size()) m_found[static_cast<size_t>(block)] |= bad;
    return bad;  // marks found; nothing in the high byte: the scan goes on
}

int PageCheckScheme::BB_GetBadBlockInfo(uint8_t* table) {
    if (!ts::PageCheck().givesTable) return 0;
    for (uint32_t b = 0; b < m_dev_blocks && b < m_found.size(); ++b) table[b] = m_found[b];
    return 1;
}
