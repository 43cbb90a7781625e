// The HiFFS map-table page (layout in HiffsMapPage.h).
#include "HiffsMapPage.h"

#include <cstring>

namespace hiffs {

namespace {
void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

void MapTablePage(std::span<uint8_t, kTableBytes> main, uint32_t sequence, uint32_t page,
                  std::span<const uint32_t> table) {
    static constexpr uint8_t kMagic[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    uint8_t* p = main.data();
    std::memcpy(p, kMagic, 4);
    Le32(p + 4, sequence);
    Le32(p + 8, page);
    for (uint32_t n = 0; n < kEntriesPerPage; ++n) {
        const uint64_t at = uint64_t{page} * kEntriesPerPage + n;
        Le32(p + 12 + 4 * n, at < table.size() ? table[static_cast<size_t>(at)] : 0xFFFFFFFFu);
    }
    std::memset(p + 492, 0x00, 16);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 127; ++w)
        sum += uint32_t{p[4 * w]} | uint32_t{p[4 * w + 1]} << 8 | uint32_t{p[4 * w + 2]} << 16 |
               uint32_t{p[4 * w + 3]} << 24;
    Le32(p + 508, sum);
}

}  // namespace hiffs
