// SmartMediaEcc21 (layout in SmartMediaEcc.h), from the word-parallel
// Hamming sums of BBEcc.h: r3 is the XOR of the indexes of the odd-parity
// bytes, r2 that of their complements (r3 flipped when their count is odd).
#include "SmartMediaEcc.h"

#include "BBEcc.h"

#include <bit>

namespace {

uint32_t Parity(uint32_t v) { return static_cast<uint32_t>(std::popcount(v) & 1); }

// Bit j of a nibble at bit 2j.
constexpr uint8_t kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                 0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// Bits 7 - 2k and 6 - 2k from bit high - k of r3 and r2, k = 0 .. 3.
uint8_t Interleave(uint32_t r3, uint32_t r2, int high) {
    const uint32_t shift = static_cast<uint32_t>(high) - 3;
    return static_cast<uint8_t>(kSpread[(r3 >> shift) & 15u] << 1 | kSpread[(r2 >> shift) & 15u]);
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
