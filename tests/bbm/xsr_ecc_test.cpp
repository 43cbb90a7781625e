// The XSR sector codes against bit-serial models written from their
// definitions: ECC_GenM (16-bit word and bit-position parities), the 4-byte
// code (the inverted Hamming code and the parity of all bits) and the
// bit-address code with its two pair placements; and the uninverted
// Hamming code the 512-byte pages carry.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "BBEcc.h"
#include "XsrEcc.h"

namespace {

using Sector = std::array<uint8_t, 512>;

std::span<const uint8_t, 512> S(const Sector& s) { return std::span<const uint8_t, 512>(s.data(), 512); }

// ECC_GenM, one bit at a time: word w = S[2w] S[2w+1] high byte first.
Ecc3 GenMModel(const Sector& s) {
    uint8_t p[8][2] = {}, q[4][2] = {};
    for (uint32_t w = 0; w < 256; ++w) {
        const uint32_t word = uint32_t{s[2 * w]} << 8 | s[2 * w + 1];
        for (uint32_t c = 0; c < 16; ++c) {
            if (((word >> c) & 1u) == 0) continue;
            for (uint32_t m = 0; m < 8; ++m) p[m][(w >> m) & 1u] ^= 1;
            for (uint32_t m = 0; m < 4; ++m) q[m][(c >> m) & 1u] ^= 1;
        }
    }
    uint8_t e[3] = {};
    for (uint32_t m = 0; m < 4; ++m) {
        e[0] |= static_cast<uint8_t>(p[m][0] << (2 * m) | p[m][1] << (2 * m + 1));
        e[1] |= static_cast<uint8_t>(p[m + 4][0] << (2 * m) | p[m + 4][1] << (2 * m + 1));
        e[2] |= static_cast<uint8_t>(q[m][0] << (2 * m) | q[m][1] << (2 * m + 1));
    }
    return {static_cast<uint8_t>(~e[0]), static_cast<uint8_t>(~e[1]), static_cast<uint8_t>(~e[2])};
}

// The bit-address code, one bit at a time, with the pair table as listed:
// per address bit j0 j1 j2 b0 .. b8 the byte and the upper and lower bit.
struct Place {
    int byte, upper, lower;
};
const Place kOneByte[12] = {{1, 7, 6}, {2, 1, 0}, {2, 3, 2}, {2, 5, 4}, {2, 7, 6}, {0, 1, 0},
                            {0, 3, 2}, {0, 5, 4}, {0, 7, 6}, {1, 1, 0}, {1, 3, 2}, {1, 5, 4}};
const Place kTwoBytes[12] = {{1, 5, 4}, {1, 7, 6}, {2, 1, 0}, {2, 3, 2}, {2, 5, 4}, {2, 7, 6},
                             {0, 1, 0}, {0, 3, 2}, {0, 5, 4}, {0, 7, 6}, {1, 1, 0}, {1, 3, 2}};

Ecc3 BitAddressModel(const Sector& s, uint32_t wordBytes) {
    const Place* table = wordBytes == 2 ? kTwoBytes : kOneByte;
    uint8_t e[3] = {};
    for (uint32_t b = 0; b < 512; ++b)
        for (uint32_t j = 0; j < 8; ++j) {
            if (((s[b] >> j) & 1u) == 0) continue;
            const uint32_t address = b << 3 | j;  // j0 j1 j2 are address bits 0 .. 2, b0 .. b8 bits 3 .. 11
            for (uint32_t k = 0; k < 12; ++k) {
                const Place& at = table[k];
                e[at.byte] ^= static_cast<uint8_t>(1u << (((address >> k) & 1u) ? at.upper : at.lower));
            }
        }
    return {static_cast<uint8_t>(~e[0]), static_cast<uint8_t>(~e[1]), static_cast<uint8_t>(~e[2])};
}

std::vector<Sector> RandomSectors(uint32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Sector> out(n);
    for (Sector& s : out)
        for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
    // Sparse ones too: a single bit and a few bits set.
    out.push_back({});
    out.back()[0] = 0x01;
    out.push_back({});
    out.back()[511] = 0x80, out.back()[256] = 0x10, out.back()[3] = 0x04;
    return out;
}

Sector Filled(uint8_t v) {
    Sector s;
    s.fill(v);
    return s;
}

TEST(XsrSectorCodes, KnownSectors) {
    struct Case {
        const char* name;
        uint8_t fill;
        Ecc3 genM;
        std::array<uint8_t, 4> ecc4;
        Ecc3 bitAddress;
    };
    const Case cases[] = {
        {"all 0xFF", 0xFF, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xFF}},
        {"all 0x00", 0x00, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sector s = Filled(c.fill);
        EXPECT_EQ(ECC_GenM(S(s)), c.genM);
        EXPECT_EQ(XsrEcc4(S(s)), c.ecc4);
        EXPECT_EQ(XsrEccBitAddress(S(s), 1), c.bitAddress);
        EXPECT_EQ(XsrEccBitAddress(S(s), 2), c.bitAddress);
    }
    // An odd number of ones turns the last byte of the 4-byte code to 0xA0.
    Sector one{};
    one[100] = 0x08;
    EXPECT_EQ(XsrEcc4(S(one))[3], 0xA0);
    one[200] = 0x01;
    EXPECT_EQ(XsrEcc4(S(one))[3], 0xF0);
}

TEST(XsrSectorCodes, UninvertedHammingOfTheSmallPages) {
    // The 512-byte pages' spare carries the parities as computed.
    EXPECT_EQ(EccGen3(S(Filled(0xFF)), false), (Ecc3{0x00, 0x00, 0x00}));
    const Sector zeros = Filled(0x00);
    EXPECT_EQ(EccGen3(S(zeros), false), (Ecc3{0x00, 0x00, 0x00}));
    Sector one{};
    one[0] = 0x01;
    const Ecc3 plain = EccGen3(S(one), false), inverted = EccGen3(S(one), true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plain[i], static_cast<uint8_t>(~inverted[i]));
}

TEST(XsrSectorCodes, RandomSectorsMatchTheModels) {
    for (const Sector& s : RandomSectors(48, 35)) {
        EXPECT_EQ(ECC_GenM(S(s)), GenMModel(s));
        const auto e4 = XsrEcc4(S(s));
        const Ecc3 h = EccCompute3(S(s), true);
        uint32_t ones = 0;
        for (uint8_t b : s) ones += static_cast<uint32_t>(__builtin_popcount(b));
        EXPECT_EQ(e4, (std::array<uint8_t, 4>{h[0], h[1], h[2], static_cast<uint8_t>(ones % 2 ? 0xA0 : 0xF0)}));
        EXPECT_EQ(XsrEccBitAddress(S(s), 1), BitAddressModel(s, 1));
        EXPECT_EQ(XsrEccBitAddress(S(s), 2), BitAddressModel(s, 2));
    }
}

TEST(XsrSectorCodes, OneBitFlipsItsOwnPairs) {
    // Every single bit of the sector: each code's pairs show the address.
    for (uint32_t bit = 0; bit < 4096; bit += 37) {
        Sector s{};
        s[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
        ASSERT_EQ(ECC_GenM(S(s)), GenMModel(s)) << bit;
        ASSERT_EQ(XsrEccBitAddress(S(s), 1), BitAddressModel(s, 1)) << bit;
        ASSERT_EQ(XsrEccBitAddress(S(s), 2), BitAddressModel(s, 2)) << bit;
    }
}

}  // namespace
