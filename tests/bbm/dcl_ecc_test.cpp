// The FlashFX block ECC against its published vectors and against a model
// written from the definition: a table of column parities and the parity of
// each byte, two line-parity words toggled by the index and its complement
// for each odd byte, interleaved bit by bit.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <span>
#include <vector>

#include "DclEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Bit(uint32_t v, uint32_t n) { return v >> n & 1u; }

uint32_t Model(const Bytes& d) {
    uint32_t table[256];
    for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t cp[6] = {Bit(x, 0) ^ Bit(x, 2) ^ Bit(x, 4) ^ Bit(x, 6), Bit(x, 1) ^ Bit(x, 3) ^ Bit(x, 5) ^ Bit(x, 7),
                                Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 4) ^ Bit(x, 5), Bit(x, 2) ^ Bit(x, 3) ^ Bit(x, 6) ^ Bit(x, 7),
                                Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 2) ^ Bit(x, 3), Bit(x, 4) ^ Bit(x, 5) ^ Bit(x, 6) ^ Bit(x, 7)};
        uint32_t all = 0;
        for (uint32_t n = 0; n < 8; ++n) all ^= Bit(x, n);
        table[x] = all << 6;
        for (uint32_t n = 0; n < 6; ++n) table[x] |= cp[n] << n;
    }
    uint32_t p1 = 0xFFFFFFFFu, p0 = 0xFFFFFFFFu, q = 0xFF;
    for (uint32_t i = 0; i < d.size(); ++i) {
        q ^= table[d[i]];
        if ((table[d[i]] & 0x40u) != 0) {
            p1 ^= i;
            p0 ^= ~i;
        }
    }
    uint32_t merged = 0;
    for (uint32_t k = 0; k < 16; ++k) merged |= Bit(p1, k) << (2 * k + 1) | Bit(p0, k) << (2 * k);
    return merged << 6 | (q & 0x3Fu);
}

uint32_t Dcl(const Bytes& d) { return DclEccGenerate(std::span<const uint8_t>(d.data(), d.size())); }

TEST(DclEcc, PublishedVectorsOfASector) {
    Bytes erased(512, 0xFF), zeros(512, 0x00), abc(512, 0xFF);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    EXPECT_EQ(Dcl(erased), 0xFFFFFFFFu);
    EXPECT_EQ(Dcl(zeros), 0xFFFFFFFFu);
    EXPECT_EQ(DclEccBytes(Dcl(erased)), (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(DclEccBytes(Dcl(abc)), (std::array<uint8_t, 3>{0xFF, 0xFC, 0xC3}));
}

TEST(DclEcc, FollowsItsDefinitionOverRandomBlocks) {
    std::mt19937 rng(76);
    for (const uint32_t n : {1u, 3u, 512u, 512u, 512u, 777u, 2048u, 70000u}) {
        Bytes d(n);
        for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(Dcl(d), Model(d)) << n << " bytes";
        // One flipped bit changes the code: a line or column parity moves.
        const uint32_t at = static_cast<uint32_t>(rng() % n);
        Bytes e = d;
        e[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        EXPECT_NE(Dcl(e), Dcl(d)) << n << " bytes, byte " << at;
        EXPECT_EQ(Dcl(e), Model(e));
    }
    EXPECT_EQ(Dcl(Bytes{}), Model(Bytes{}));
}

}  // namespace
