// The HiFFS map-page codes and the WSP chunk code against models written
// from their definitions: MakeECC's pair places found by flipping one bit at
// each address bit, ECC_SpareGen bit by bit, the WSP chunk's index parities.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "HiffsEcc.h"
#include "WspChunkEcc.h"

namespace {

using Sector = std::array<uint8_t, 512>;

std::span<const uint8_t, 512> S(const Sector& s) { return std::span<const uint8_t, 512>(s.data(), 512); }

// The pair of each address bit j0 j1 j2 k0 .. k8: byte, upper bit, lower bit.
struct Place {
    int byte, upper, lower;
};
const Place kWord1[12] = {{1, 7, 6}, {2, 1, 0}, {2, 3, 2}, {2, 5, 4}, {2, 7, 6}, {0, 1, 0},
                          {0, 3, 2}, {0, 5, 4}, {0, 7, 6}, {1, 1, 0}, {1, 3, 2}, {1, 5, 4}};
const Place kWord2[12] = {{1, 5, 4}, {1, 7, 6}, {2, 1, 0}, {2, 3, 2}, {2, 5, 4}, {2, 7, 6},
                          {0, 1, 0}, {0, 3, 2}, {0, 5, 4}, {0, 7, 6}, {1, 1, 0}, {1, 3, 2}};

Sector OneBit(uint32_t address) {
    Sector s{};
    s[address >> 3] = static_cast<uint8_t>(1u << (address & 7));
    return s;
}

TEST(HiffsCodes, MakeEccOfBlankSectors) {
    for (uint32_t w : {1u, 2u}) {
        Sector s{};
        EXPECT_EQ(MakeECC(S(s), w), (Ecc3{0xFF, 0xFF, 0xFF})) << w;
        s.fill(0xFF);
        EXPECT_EQ(MakeECC(S(s), w), (Ecc3{0xFF, 0xFF, 0xFF})) << w;
    }
}

// One set bit at address 0 clears every pair's lower bit; moving it to an
// address with one bit set moves exactly that pair's mark to its upper bit.
TEST(HiffsCodes, MakeEccPairPlacesFromSingleBits) {
    for (uint32_t w : {1u, 2u}) {
        const Place* table = w == 2 ? kWord2 : kWord1;
        const Ecc3 base = MakeECC(S(OneBit(0)), w);
        for (uint32_t a = 0; a < 12; ++a) {
            SCOPED_TRACE("word size " + std::to_string(w) + ", address bit " + std::to_string(a));
            const Ecc3 e = MakeECC(S(OneBit(1u << a)), w);
            Ecc3 want = base;
            want[table[a].byte] ^= static_cast<uint8_t>(1u << table[a].upper | 1u << table[a].lower);
            EXPECT_EQ(e, want);
            // The stored bytes are complemented: the upper bit reads 0.
            EXPECT_EQ((e[table[a].byte] >> table[a].upper) & 1, 0);
            EXPECT_EQ((e[table[a].byte] >> table[a].lower) & 1, 1);
        }
    }
}

Ecc3 SpareModel(const std::array<uint8_t, 6>& s) {
    static const uint8_t even[8] = {0x07, 0x13, 0x23, 0x31, 0x25, 0x29, 0x0E, 0x16};
    static const uint8_t odd[8] = {0x26, 0x1A, 0x19, 0x38, 0x32, 0x1C, 0x0D, 0x2C};
    uint8_t e0 = 0, e1 = 0, zeros = 0;
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 8; ++b) {
            const bool set = (s[i] >> b) & 1;
            if (!set) ++zeros;
            if (!set || i > 3) continue;
            e0 ^= (i % 2 == 0) ? even[b] : odd[b];
            e1 ^= i < 2 ? 0x23 : 0x13;
        }
    return {static_cast<uint8_t>(~e0), static_cast<uint8_t>(~e1), zeros};
}

TEST(HiffsCodes, SpareCode) {
    const std::array<uint8_t, 6> blank = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(ECC_SpareGen(std::span<const uint8_t, 6>(blank)), (Ecc3{0xFF, 0xFF, 0x00}));
    std::mt19937 rng(42);
    for (int n = 0; n < 200; ++n) {
        std::array<uint8_t, 6> s;
        for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(ECC_SpareGen(std::span<const uint8_t, 6>(s)), SpareModel(s)) << n;
    }
    // One bit of s[1] (bit 4): 0x32 and 0x23 set, 47 zero bits.
    std::array<uint8_t, 6> one{};
    one[1] = 0x10;
    EXPECT_EQ(ECC_SpareGen(std::span<const uint8_t, 6>(one)), (Ecc3{0xCD, 0xDC, 47}));
}

std::array<uint8_t, 4> WspModel(const std::array<uint8_t, 256>& c) {
    uint32_t a = 0, b = 0;
    for (uint32_t index = 0; index < 2048; ++index) {
        if (((c[index / 8] >> (index % 8)) & 1) == 0) continue;
        for (uint32_t k = 0; k < 11; ++k) {
            if ((index >> k) & 1)
                a ^= 1u << k;
            else
                b ^= 1u << k;
        }
    }
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)};
}

TEST(WspCode, KnownChunksAndRandomOnes) {
    std::array<uint8_t, 256> c{};
    c[0] = 0x01;
    EXPECT_EQ(WspChunkEcc(std::span<const uint8_t, 256>(c)), (std::array<uint8_t, 4>{0x00, 0x00, 0xFF, 0x07}));
    c.fill(0xFF);
    EXPECT_EQ(WspChunkEcc(std::span<const uint8_t, 256>(c)), (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x00}));
    c.fill(0x00);
    EXPECT_EQ(WspChunkEcc(std::span<const uint8_t, 256>(c)), (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x00}));
    std::mt19937 rng(148);
    for (int n = 0; n < 100; ++n) {
        for (uint8_t& b : c) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(WspChunkEcc(std::span<const uint8_t, 256>(c)), WspModel(c)) << n;
    }
    // The last bit of the chunk: every index bit set.
    c.fill(0x00);
    c[255] = 0x80;
    EXPECT_EQ(WspChunkEcc(std::span<const uint8_t, 256>(c)), (std::array<uint8_t, 4>{0xFF, 0x07, 0x00, 0x00}));
}

}  // namespace
