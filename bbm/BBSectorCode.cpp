// The sector codes of the DPS parameter pages (layout in BBSectorCode.h).
//
// Word code: code bit 2k + 1 is the parity of the odd-parity words whose
// index has bit k set, i.e. bit k of the XOR of their indexes; code bit 2k
// is that bit XOR the parity of their count. The bit-position half comes
// from the XOR of all words: code bit 16 + 2k + 1 is the parity of its bits
// whose position has bit k set, 16 + 2k of the others.
#include "BBSectorCode.h"

#include <bit>
#include <cstring>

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

// Eight 64-bit words (32 of the 16-bit words) a step, as HammingSumsOf in
// BBEcc.h does for bytes: bit k of indexXor is the parity of the XOR of the
// words whose index has bit k set; index bits 0 .. 1 are the 16-bit lane of
// a 64-bit word, bits 2 .. 4 the 64-bit word within its 64-byte chunk, bits
// 5 .. 7 the chunk.
WordParities GatherWordParities(std::span<const uint8_t, 512> data) {
    const auto parity = [](uint64_t v) { return static_cast<uint32_t>(std::popcount(v) & 1); };
    uint64_t all = 0, w1 = 0, w2 = 0, w4 = 0;
    uint32_t chunkXor = 0;
    const uint8_t* p = data.data();
    for (uint32_t c = 0; c < 8; ++c, p += 64) {
        uint64_t x[8];
        std::memcpy(x, p, 64);
        if constexpr (std::endian::native == std::endian::big)
            for (uint64_t& v : x) v = __builtin_bswap64(v);  // little-endian words, lane j = bits 16j ..
        const uint64_t t01 = x[0] ^ x[1], t23 = x[2] ^ x[3], t45 = x[4] ^ x[5], t67 = x[6] ^ x[7];
        w1 ^= x[1] ^ x[3] ^ x[5] ^ x[7];
        w2 ^= t23 ^ t67;
        w4 ^= t45 ^ t67;
        const uint64_t sum = t01 ^ t23 ^ t45 ^ t67;
        all ^= sum;
        chunkXor ^= c & (0u - parity(sum));
    }
    WordParities g;
    g.indexXor = parity(all & 0xFFFF0000FFFF0000ull) | parity(all & 0xFFFFFFFF00000000ull) << 1 | parity(w1) << 2 |
                 parity(w2) << 3 | parity(w4) << 4 | chunkXor << 5;
    g.odd = parity(all);
    const uint64_t fold = all ^ (all >> 32);
    g.column = static_cast<uint32_t>((fold ^ (fold >> 16)) & 0xFFFFu);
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
