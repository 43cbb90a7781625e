// Test scheme 1004: pages handed out per socket.
#include "testschemes.h"

using ts::DataModeScheme;

BB_SCHEME_REGISTER(DataModeScheme, ts::kDataModeId, "Test per-socket page data", "TestScheme_DataMode");

void DataModeScheme::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const auto& c = ts::DataMode();
    for (const ts::SetPage& s : c.pages) {
        if (s.block != block || s.page != page) continue;
        mode = DATA_MODE_SET;
        // Saved before the loop, whose first pass overwrites data[0] with a copy or null; the
        // later sockets still have to copy from the unchanged image page.
        const uint8_t* image = data[0];
        for (uint32_t d = 0; d < 4; ++d) {
            if ((s.duts & (1u << d)) == 0) {
                data[d] = nullptr;
                continue;
            }
            // The copies live in m_buf, so the pointers outlast this call. With duts 0x5, data
            // ends up as copy, null, copy, null.
            m_buf[d] = ts::SetPageBytes(image, d, m_page_sz_bytes, c.mixAt);
            data[d] = m_buf[d].data();
        }
        return;
    }
}
