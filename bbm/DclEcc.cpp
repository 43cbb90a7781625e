// The FlashFX block ECC (layout in DclEcc.h). The parities come from the
// same one-pass sums as the 512-byte Hamming code of BBEcc.h: the XOR of
// the indexes of the odd-parity bytes, the parity of their count and the
// XOR of all bytes.
#include "DclEcc.h"

#include "BBEcc.h"

namespace {

constexpr uint32_t Parity8(uint32_t v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

// Entry x spreads the four bits of x over the even bits of a byte.
constexpr uint8_t kMerge[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// Bit k of hi to bit 2k + 1, bit k of lo to bit 2k, over the low 16 bits.
constexpr uint32_t Interleave16(uint32_t hi, uint32_t lo) {
    uint32_t r = 0;
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t h = kMerge[(hi >> (4 * n)) & 0xFu], l = kMerge[(lo >> (4 * n)) & 0xFu];
        r |= (h << 1 | l) << (8 * n);
    }
    return r;
}

}  // namespace

uint32_t DclEccGenerate(std::span<const uint8_t> data) {
    // The sector size of the block-map pages gets a loop of a known length.
    const HammingSums h = data.size() == 512 ? HammingSumsOf(data.first<512>()) : HammingSumsOf(data);
    // Both line-parity words start all ones; each odd-parity byte at index
    // i toggles P1 by i and P0 by ~i.
    const uint32_t p1 = ~h.indexXor;
    const uint32_t p0 = ~(h.indexXor ^ (h.odd != 0 ? 0xFFFFFFFFu : 0u));
    const uint32_t c = h.column;
    const uint32_t cp = Parity8(c & 0x55) | Parity8(c & 0xAA) << 1 | Parity8(c & 0x33) << 2 |
                        Parity8(c & 0xCC) << 3 | Parity8(c & 0x0F) << 4 | Parity8(c & 0xF0) << 5;
    return Interleave16(p1, p0) << 6 | (~cp & 0x3Fu);
}
