// SmartMediaEcc21 (layout in SmartMediaEcc.h), from the word-parallel
// Hamming sums of BBEcc.h: r3 is the XOR of the indexes of the odd-parity
// bytes, r2 that of their complements (r3 flipped when their count is odd).
#include "SmartMediaEcc.h"

#include "BBEcc.h"

namespace {

constexpr uint32_t Parity(uint32_t v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

uint8_t Interleave(uint32_t r3, uint32_t r2, int high) {
    uint32_t p = 0;
    for (int k = 0; k < 4; ++k) {
        p |= ((r3 >> (high - k)) & 1u) << (7 - 2 * k);
        p |= ((r2 >> (high - k)) & 1u) << (6 - 2 * k);
    }
    return static_cast<uint8_t>(p);
}

}  // namespace

SmartMediaEcc SmartMediaEcc21(std::span<const uint8_t, 256> data) {
    const HammingSums h = HammingSumsOf(data);
    const uint32_t column = h.column, r3 = h.indexXor, r2 = h.indexXor ^ (h.odd != 0 ? 0xFFu : 0u);
    const uint32_t col = Parity(column & 0x55) | Parity(column & 0xAA) << 1 | Parity(column & 0x33) << 2 |
                         Parity(column & 0xCC) << 3 | Parity(column & 0x0F) << 4 | Parity(column & 0xF0) << 5;
    return SmartMediaEcc{static_cast<uint8_t>(~Interleave(r3, r2, 7)), static_cast<uint8_t>(~Interleave(r3, r2, 3)),
                         static_cast<uint8_t>(((~col & 0x3Fu) << 2) | 3u)};
}
