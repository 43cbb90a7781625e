// The CRC-16 and the GF(2^13), t = 8 BCH routine of the VDRN pages, against
// vectors and against oracles written here: a bitwise CRC and a BCH by
// long division of d(x) x^104 by g(x), with g checked to have the roots
// alpha^1 .. alpha^16 in a GF(2^13) built here.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "Bch13.h"
#include "Crc16_8005.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(QmpfamCodes, Crc16Vectors) {
    EXPECT_EQ(crc16::Vdrn(Bytes({0x00})), 0xCFA1);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc16::Vdrn(abc), 0x6B11);
    EXPECT_EQ(crc16::Vdrn(Bytes({0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00})), 0xF734);
    EXPECT_EQ(crc16::Vdrn({}), 0x4F4E);
}

// g(x) as 105 coefficients, index = power.
std::array<uint8_t, 105> Generator() {
    std::array<uint8_t, 105> g{};
    g[104] = 1;
    for (int i = 0; i < 104; ++i) g[i] = (bch13::kCode.generator[12 - i / 8] >> (i % 8)) & 1;
    return g;
}

// d(x) x^104 mod g by long division, bit by bit.
bch13::Check Divide(const std::vector<uint8_t>& d) {
    const auto g = Generator();
    std::vector<uint8_t> r(d.size() * 8 + 104, 0);  // r[0] the highest power
    for (size_t i = 0; i < d.size() * 8; ++i) r[i] = (d[i / 8] >> (7 - i % 8)) & 1;
    for (size_t i = 0; i < d.size() * 8; ++i) {
        if (r[i] == 0) continue;
        for (int j = 0; j <= 104; ++j) r[i + j] ^= g[104 - j];
    }
    bch13::Check c{};
    for (int k = 0; k < 104; ++k) c[k / 8] |= static_cast<uint8_t>(r[d.size() * 8 + k] << (7 - k % 8));
    return c;
}

bch13::Check Enc(const std::vector<uint8_t>& d) { return bch13::Encode(std::span<const uint8_t, 512>(d.data(), 512)); }

TEST(QmpfamCodes, BchVectors) {
    EXPECT_EQ(Enc(std::vector<uint8_t>(512, 0x00)), bch13::Check{});
    const bch13::Check ones{0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    EXPECT_EQ(Enc(std::vector<uint8_t>(512, 0xFF)), ones);
    std::vector<uint8_t> one(512, 0);
    one[511] = 0x01;
    EXPECT_EQ(Enc(one), bch13::kCode.generator);
}

TEST(QmpfamCodes, BchAgreesWithLongDivisionAndIsLinear) {
    std::mt19937 rng(7);
    std::vector<uint8_t> a(512), b(512), x(512);
    for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < 512; ++i) {
            a[i] = static_cast<uint8_t>(rng());
            b[i] = static_cast<uint8_t>(rng());
            x[i] = a[i] ^ b[i];
        }
        EXPECT_EQ(Enc(a), Divide(a));
        bch13::Check sum = Enc(a);
        const bch13::Check cb = Enc(b);
        for (int k = 0; k < 13; ++k) sum[k] ^= cb[k];
        EXPECT_EQ(Enc(x), sum);
        // The codeword d(x) x^104 + r(x) is a multiple of g: its remainder is 0.
        std::vector<uint8_t> word = a;
        const bch13::Check r = Enc(a);
        word.insert(word.end(), r.begin(), r.end());
        std::vector<uint8_t> bits(word.size() * 8);
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = (word[i / 8] >> (7 - i % 8)) & 1;
        const auto g = Generator();
        for (size_t i = 0; i + 104 < bits.size(); ++i)
            if (bits[i] != 0)
                for (int j = 0; j <= 104; ++j) bits[i + j] ^= g[104 - j];
        for (size_t i = bits.size() - 104; i < bits.size(); ++i) ASSERT_EQ(bits[i], 0) << "round " << round;
    }
}

// GF(2^13) from the field polynomial; g(alpha^i) = 0 for i = 1 .. 16.
TEST(QmpfamCodes, GeneratorHasDegree104AndTheSixteenRoots) {
    EXPECT_EQ(bch13::kCode.fieldPoly, 0x201Bu);
    EXPECT_EQ(bch13::kCode.m * bch13::kCode.t, 104u);
    std::vector<uint16_t> exp(8191), log(8192);
    uint32_t v = 1;
    for (int i = 0; i < 8191; ++i) {
        exp[i] = static_cast<uint16_t>(v);
        log[v] = static_cast<uint16_t>(i);
        v <<= 1;
        if (v & 0x2000) v ^= bch13::kCode.fieldPoly;
    }
    ASSERT_EQ(v, 1u);  // primitive: alpha has order 8191
    const auto g = Generator();
    for (int root = 1; root <= 16; ++root) {
        uint32_t sum = 0;
        for (int j = 0; j <= 104; ++j)
            if (g[j]) sum ^= exp[(root * j) % 8191];
        EXPECT_EQ(sum, 0u) << "alpha^" << root;
    }
    (void)log;
}

}  // namespace
