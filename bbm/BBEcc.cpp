// The 512-byte Hamming code (layout in BBEcc.h), computed byte by byte.
//
// LP(2k + 1) is the parity of the odd-parity bytes whose index has bit k
// set, which is bit k of the XOR of their indexes; LP(2k) is that bit XOR
// the parity of their count. One pass gathers the XOR of the indexes, the
// count's parity and the XOR of all bytes.
#include "BBEcc.h"

namespace {

constexpr uint32_t Parity8(uint32_t v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

// indexXor: XOR of the indexes of the bytes with odd parity; odd: parity of
// their count; column: XOR of all bytes.
Ecc3 Assemble(uint32_t indexXor, uint32_t odd, uint32_t column) {
    uint32_t lp = 0;  // bit n = LP(n)
    for (uint32_t k = 0; k < 9; ++k) {
        const uint32_t high = (indexXor >> k) & 1u;
        lp |= high << (2 * k + 1);
        lp |= (odd ^ high) << (2 * k);
    }
    const uint32_t cp = Parity8(column & 0x55) | Parity8(column & 0xAA) << 1 | Parity8(column & 0x33) << 2 |
                        Parity8(column & 0xCC) << 3 | Parity8(column & 0x0F) << 4 | Parity8(column & 0xF0) << 5;
    return Ecc3{static_cast<uint8_t>(lp), static_cast<uint8_t>(lp >> 8),
                static_cast<uint8_t>(cp << 2 | ((lp >> 16) & 3u))};
}

// indexFlip: what each byte's index is XORed with before it counts (0, or 3
// for the reversed byte order within 32-bit groups): an odd count of odd
// bytes flips the index XOR by it.
Ecc3 Compute(std::span<const uint8_t, 512> data, uint32_t indexFlip) {
    const HammingSums h = HammingSumsOf(data);
    return Assemble(h.indexXor ^ (h.odd != 0 ? indexFlip : 0u), h.odd, h.column);
}

}  // namespace

uint8_t ecc_gen[3] = {0, 0, 0};

Ecc3 EccCompute3(std::span<const uint8_t, 512> data, bool invert) {
    Ecc3 e = Compute(data, 0);
    if (invert)
        for (uint8_t& b : e) b = static_cast<uint8_t>(~b);
    return e;
}

Ecc3 EccCompute512(std::span<const uint8_t, 512> data) { return Compute(data, 3); }

Ecc3 EccGen3(std::span<const uint8_t, 512> data, bool invert) {
    const Ecc3 e = EccCompute3(data, invert);
    for (int i = 0; i < 3; ++i) ecc_gen[i] = e[i];
    return e;
}

Ecc3 make_ecc_512(std::span<const uint8_t, 512> data) {
    const Ecc3 e = EccCompute512(data);
    for (int i = 0; i < 3; ++i) ecc_gen[i] = e[i];
    return e;
}
