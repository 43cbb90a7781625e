// The sector and block-head codes of the ZIMG layout (definitions in
// ZimgCodes.h).
//
// Both sector routines share one gather: over the 128 words, the XOR of the
// indexes of the words of odd parity (bit b of it is the parity of the data
// bits in words whose index has bit b set), the parity of their count, and
// the XOR of all words (its bit k the parity of column k).
#include "ZimgCodes.h"

#include <bit>
#include <cstring>

#include "Crc32_04C11DB7.h"

namespace zimg {

namespace {

struct Gather {
    uint32_t indexXor = 0, odd = 0, column = 0;
};

constexpr uint32_t Parity(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)) & 1u; }

uint32_t Load(const uint8_t* p, WordOrder order) {
    if (order == WordOrder::kMsbFirst)
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

Gather GatherWords(const uint8_t* p, WordOrder order) {
    Gather g;
    for (uint32_t i = 0; i < kSectorBytes / 4; ++i, p += 4) {
        const uint32_t w = Load(p, order);
        g.column ^= w;
        const uint32_t odd = Parity(w);
        g.indexXor ^= i & (0u - odd);
        g.odd ^= odd;
    }
    return g;
}

// Bit positions 0 .. 31 whose bit k is set.
constexpr uint32_t kPositionsWithBit[5] = {0xAAAAAAAAu, 0xCCCCCCCCu, 0xF0F0F0F0u, 0xFF00FF00u, 0xFFFF0000u};

// Two code bits of one condition: (set, clear) as bits 1 and 0.
uint32_t IndexPair(const Gather& g, uint32_t b) {
    const uint32_t set = (g.indexXor >> b) & 1u;
    return set << 1 | (set ^ g.odd);
}
uint32_t ColumnPair(const Gather& g, uint32_t k) {
    const uint32_t m = kPositionsWithBit[k];
    return Parity(g.column & m) << 1 | Parity(g.column & ~m);
}

}  // namespace

std::array<uint8_t, 3> stm_ecc_gen(std::span<const uint8_t, kSectorBytes> sector, WordOrder order) {
    const Gather g = GatherWords(sector.data(), order);
    const uint32_t e0 = IndexPair(g, 1) << 6 | IndexPair(g, 0) << 4 | ColumnPair(g, 4) << 2 | ColumnPair(g, 3);
    const uint32_t e1 = IndexPair(g, 5) << 6 | IndexPair(g, 4) << 4 | IndexPair(g, 3) << 2 | IndexPair(g, 2);
    const uint32_t e2 = ColumnPair(g, 2) << 6 | ColumnPair(g, 1) << 4 | ColumnPair(g, 0) << 2 | IndexPair(g, 6);
    return {static_cast<uint8_t>(e0), static_cast<uint8_t>(e1), static_cast<uint8_t>(e2)};
}

uint8_t stm_afm_lp1617(std::span<const uint8_t, kSectorBytes> sector, WordOrder order) {
    // Only the parity of each half counts: the word order does not change it.
    (void)order;
    uint64_t low = 0, high = 0;
    const uint8_t* p = sector.data();
    for (uint32_t k = 0; k < kSectorBytes / 8; ++k) {
        uint64_t v;
        std::memcpy(&v, p + 8 * k, 8);
        (k < kSectorBytes / 16 ? low : high) ^= v;
    }
    return static_cast<uint8_t>((std::popcount(low) & 1) | (std::popcount(high) & 1) << 1);
}

const std::array<uint32_t, 256>& crctab4ZIMG() { return crc32msb::Table(); }

uint32_t HeadCrc(std::span<const uint8_t> words) {
    const std::array<uint32_t, 256>& t = crctab4ZIMG();
    const size_t n = words.size() / 4;
    if (n == 0) return 0;
    const uint8_t* p = words.data();
    uint32_t c = ~Load(p, WordOrder::kLsbFirst);
    for (size_t k = 1; k < n; ++k) {
        for (int s = 0; s < 4; ++s) c = t[c & 0xFFu] ^ (c >> 8);
        c ^= Load(p + 4 * k, WordOrder::kLsbFirst);
    }
    return ~c;
}

}  // namespace zimg
