// The Pantech system pages' sector code: the known all-ones sector, and
// against a model written from the definition (the 10-bit symbols fed one
// by one through a division by g(x) = (x + 1)(x + a)..(x + a^5) in GF(2^10)
// by x^10 + x^3 + 1, the check symbols packed bit by bit).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "PantechSectorCode.h"
#include "ReedSolomon.h"

namespace {

using Sector = std::array<uint8_t, pantech::kSectorData>;

std::array<uint8_t, 8> Encode(const Sector& s) {
    std::array<uint8_t, 8> p{};
    pantech::EncodeSector(s, p);
    return p;
}

uint32_t Mul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 0; i < 10; ++i)
        if ((b >> i) & 1) r ^= a << i;
    for (int d = 19; d >= 10; --d)
        if ((r >> d) & 1) r ^= 0x409u << (d - 10);
    return r;
}

std::array<uint8_t, 8> Model(const Sector& s) {
    // g(x), index = power.
    std::vector<uint32_t> g{1};
    uint32_t root = 1;
    for (int i = 0; i < 6; ++i) {
        std::vector<uint32_t> n(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) n[k + 1] ^= g[k], n[k] ^= Mul(g[k], root);
        g = n;
        root = Mul(root, 2);
    }
    // M(x) x^6 mod g(x): long division over the message symbols.
    std::vector<uint32_t> rem(6, 0);  // rem[j] = coefficient of x^j
    for (uint8_t byte : s) {
        uint32_t sym = 0;
        for (int i = 0; i < 8; ++i) sym |= ((byte >> i) & 1u) << (9 - i);
        const uint32_t fb = sym ^ rem[5];
        for (int j = 5; j > 0; --j) rem[j] = rem[j - 1] ^ Mul(fb, g[j]);
        rem[0] = Mul(fb, g[0]);
    }
    std::vector<int> bits(4, 0);
    for (int j = 5; j >= 0; --j)
        for (int t = 0; t < 10; ++t) bits.push_back((rem[j] >> t) & 1);
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 64; ++i) out[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
    return out;
}

TEST(PantechSectorCode, AllOnesSector) {
    Sector s;
    s.fill(0xFF);
    EXPECT_EQ(Encode(s), (std::array<uint8_t, 8>{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
}

TEST(PantechSectorCode, EqualsTheDefinition) {
    std::mt19937 rng(118);
    for (int round = 0; round < 40; ++round) {
        Sector s;
        for (auto& v : s) v = static_cast<uint8_t>(rng());
        if (round == 0) s.fill(0);
        if (round == 1) s.fill(0xFF);
        if (round == 2) s.fill(0), s[519] = 1;
        if (round == 3) s.fill(0), s[0] = 0x80;
        ASSERT_EQ(Encode(s), Model(s)) << "round " << round;
    }
}

TEST(PantechSectorCode, TheEngineInstanceHasRootsZeroToFive) {
    const ReedSolomon& rs = rs::Gf1024Roots0To5();
    EXPECT_EQ(rs.Roots(), 6u);
    EXPECT_EQ(&rs, &rs::Gf1024Roots0To5());  // built once
    // The zero sector has zero check symbols; the top four packed bits are 0.
    Sector z{};
    EXPECT_EQ(Encode(z), (std::array<uint8_t, 8>{}));
    Sector s;
    s.fill(0x5A);
    EXPECT_EQ(Encode(s)[0] & 0xF0, 0);
}

}  // namespace
