// Test scheme 1002: the table scan style.
#include "LM_Phapi.h"
#include "testschemes.h"

using ts::TableScheme;

BB_SCHEME_REGISTER(TableScheme, ts::kTableId, "Test table style", "TestScheme_Table");

int TableScheme::BB_InitialHandleBBMark() {
    m_found.assign(m_dev_blocks, 0);
    // The counters must restart with the marks: BB_GetBadBlockInfo wants an exact page count,
    // which leftovers from an earlier scan would spoil.
    for (auto& n : m_pagesSeen) n = 0;
    return 1;
}

int TableScheme::BB_TableGetNumPages() { return ts::Table().pages; }

int TableScheme::BB_TableQueryPage(int index, int& block, int& page) {
    const auto& c = ts::Table();
    block = static_cast<int>(c.block);
    page = static_cast<int>(c.firstPage) + index;
    if (index == c.oddIndex) {
        block = c.oddBlock;
        page = c.oddPage;
    }
    return 1;
}

int TableScheme::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    (void)index;
    const unsigned active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t d = 0; d < 4; ++d) {
        // Tested before data[d] is touched, so the buffer of an inactive socket is not read.
        if ((active & (1u << d)) == 0) continue;
        const uint16_t* w = data[d];
        // Table byte i is the low half of word i; the high half is ignored.
        auto byte = [&](uint32_t i) { return static_cast<uint8_t>(w[i] & 0xFF); };
        if (byte(0) != 'T' || byte(1) != 'B') continue;
        ++m_pagesSeen[d];
        const uint32_t n = byte(2);
        for (uint32_t k = 0; k < n; ++k) {
            // High byte first: 0x01, 0x2C is block 300. Numbers past the device are dropped by the
            // range check below.
            const uint32_t b = static_cast<uint32_t>(byte(3 + 2 * k)) << 8 | byte(4 + 2 * k);
            if (b < m_found.size()) m_found[b] |= static_cast<uint8_t>(1u << d);
        }
    }
    return 1;  // go on with the next page
}

int TableScheme::BB_GetBadBlockInfo(uint8_t* table) {
    const unsigned active = LM_Phapi::ActiveDUTMaskGet();
    // Each active socket must have shown the signature on all the configured pages; one that falls
    // short makes the answer 0 and leaves the table unwritten.
    for (uint32_t d = 0; d < 4; ++d)
        if ((active & (1u << d)) != 0 && m_pagesSeen[d] != static_cast<uint32_t>(ts::Table().pages)) return 0;
    for (uint32_t b = 0; b < m_dev_blocks && b < m_found.size(); ++b) table[b] = m_found[b];
    return 1;
}
