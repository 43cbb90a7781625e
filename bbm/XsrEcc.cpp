// The XSR sector codes (definitions in XsrEcc.h).
#include "XsrEcc.h"

namespace {

inline uint32_t Parity(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

// One pair: bit 0 the parity where the address bit is clear, bit 1 where
// it is set, from the parity of the set ones and the total parity.
inline uint32_t Pair(uint32_t setParity, uint32_t total) { return (total ^ setParity) | setParity << 1; }

}  // namespace

Ecc3 ECC_GenM(std::span<const uint8_t, 512> sector) {
    // The word-index parities come from the XOR of the indexes of the words
    // with odd parity; the bit-position parities from the XOR of all words.
    uint32_t indexXor = 0, odd = 0, column = 0;
    for (uint32_t w = 0; w < 256; ++w) {
        const uint32_t word = uint32_t{sector[2 * w]} << 8 | sector[2 * w + 1];
        column ^= word;
        const uint32_t p = Parity(word);
        indexXor ^= w & (0u - p);
        odd ^= p;
    }
    uint32_t e0 = 0, e1 = 0, e2 = 0;
    for (uint32_t m = 0; m < 4; ++m) {
        e0 |= Pair((indexXor >> m) & 1u, odd) << (2 * m);
        e1 |= Pair((indexXor >> (m + 4)) & 1u, odd) << (2 * m);
    }
    // Bit positions with bit m of the position set, m = 0 .. 3.
    static constexpr uint32_t kPositions[4] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
    for (uint32_t m = 0; m < 4; ++m) e2 |= Pair(Parity(column & kPositions[m]), odd) << (2 * m);
    return {static_cast<uint8_t>(~e0), static_cast<uint8_t>(~e1), static_cast<uint8_t>(~e2)};
}

std::array<uint8_t, 4> XsrEcc4(std::span<const uint8_t, 512> sector) {
    const Ecc3 h = EccCompute3(sector, true);
    const HammingSums s = HammingSumsOf(sector);
    return {h[0], h[1], h[2], static_cast<uint8_t>(s.odd != 0 ? 0xA0 : 0xF0)};
}

Ecc3 XsrEccBitAddress(std::span<const uint8_t, 512> sector, uint32_t wordBytes) {
    // The pairs of the 3-byte Hamming code (BBEcc.h) in address-bit order
    // k0 .. k8 j0 j1 j2, bit 0 up; this code places the same pairs starting
    // from k2 (one byte per word) or k3 (two bytes per word): the 24 bits
    // rotated right by two or three pairs.
    const Ecc3 h = EccCompute3(sector, true);
    const uint32_t v = uint32_t{h[0]} | uint32_t{h[1]} << 8 | uint32_t{h[2]} << 16;
    const uint32_t r = wordBytes == 2 ? 6 : 4;
    const uint32_t w = ((v >> r) | (v << (24 - r))) & 0xFFFFFFu;
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)};
}
