// The sector codes of the DPS parameter pages (layout in BBSectorCode.h).
//
// Word code: code bit 2k + 1 is the parity of the odd-parity words whose
// index has bit k set, i.e. bit k of the XOR of their indexes; code bit 2k
// is that bit XOR the parity of their count. The bit-position half comes
// from the XOR of all words: code bit 16 + 2k + 1 is the parity of its bits
// whose position has bit k set, 16 + 2k of the others.
#include "BBSectorCode.h"

#include <bit>

namespace {

constexpr uint32_t Parity(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)) & 1u; }

// Mask of the positions 0..(width - 1) whose bit k is set.
constexpr uint32_t PositionsWithBit(uint32_t k, uint32_t width) {
    uint32_t m = 0;
    for (uint32_t p = 0; p < width; ++p)
        if ((p >> k) & 1u) m |= 1u << p;
    return m;
}

// What both word codes are packed from: over 256 little-endian 16-bit
// words, the XOR of the indexes of the words with odd parity, the parity of
// their count and the XOR of all words.
struct WordParities {
    uint32_t indexXor = 0, odd = 0, column = 0;
};

WordParities GatherWordParities(std::span<const uint8_t, 512> data) {
    WordParities g;
    for (uint32_t w = 0; w < 256; ++w) {
        const uint32_t v = uint32_t{data[2 * w]} | uint32_t{data[2 * w + 1]} << 8;
        g.column ^= v;
        if (Parity(v) != 0) {
            g.indexXor ^= w;
            g.odd ^= 1u;
        }
    }
    return g;
}

// Bit positions 0 .. 15 whose bit k is set, k = 0 .. 3.
constexpr uint32_t kPositionsWithBit[4] = {PositionsWithBit(0, 16), PositionsWithBit(1, 16), PositionsWithBit(2, 16),
                                           PositionsWithBit(3, 16)};

}  // namespace

std::array<uint8_t, 3> SectorWordCode24(std::span<const uint8_t, 512> data) {
    const WordParities g = GatherWordParities(data);
    uint32_t code = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t high = (g.indexXor >> k) & 1u;
        code |= (high << (2 * k + 1)) | ((high ^ g.odd) << (2 * k));
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t m = kPositionsWithBit[k];
        code |= (Parity(g.column & m) << (16 + 2 * k + 1)) | (Parity(g.column & ~m & 0xFFFFu) << (16 + 2 * k));
    }
    code = ~code;
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16)};
}

std::array<uint8_t, 2> SectorSpareCode10(std::span<const uint8_t, 3> spare) {
    uint32_t code = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = spare[i];
        const uint32_t p = Parity(v);
        code ^= p << ((i & 1u) != 0 ? 9 : 8);
        code ^= p << ((i & 2u) != 0 ? 1 : 0);
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t m = PositionsWithBit(k, 8);
            code ^= (Parity(v & m) << (2 * k + 3)) ^ (Parity(v & ~m & 0xFFu) << (2 * k + 2));
        }
    }
    code = ~code;
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
}

std::array<uint8_t, 3> ECC_Hamming_3BYTE(std::span<const uint8_t, 512> sector, uint8_t wordSize) {
    WordParities g = GatherWordParities(sector);
    // Word size 2 takes byte 2k as the high half: the same words byte-swapped,
    // which moves the column bits and leaves each word's parity alone.
    if (wordSize == 2) g.column = ((g.column & 0xFFu) << 8) | (g.column >> 8);
    uint32_t e0 = 0, e1 = 0, e2 = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t m = kPositionsWithBit[k];
        e1 |= Parity(g.column & m) << k;
        e0 |= Parity(g.column & ~m & 0xFFFFu) << k;
        const uint32_t low = (g.indexXor >> k) & 1u, high = (g.indexXor >> (4 + k)) & 1u;
        e1 |= low << (4 + k);
        e0 |= (low ^ g.odd) << (4 + k);
        e2 |= (high << (4 + k)) | ((high ^ g.odd) << k);
    }
    return {static_cast<uint8_t>(e0), static_cast<uint8_t>(e1), static_cast<uint8_t>(e2)};
}
