// The V310 sector code against a bit-serial division written here from the
// code's definition: bit q of the sector is bit q mod 8 of byte q div 8,
// m(x) = sum of s_q x^(4159 - q) over q < 4160, r(x) = x^52 m(x) mod g(x),
// and r's coefficient of x^(4211 - q) is bit q for q = 4160 .. 4211.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "MtkSectorBch.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kG = 0x14523043AB86ABull;  // x^52 .. x^0

bool Bit(const Bytes& s, uint32_t q) { return (s[q / 8] >> (q % 8)) & 1u; }

// The whole sector as the definition has it.
Bytes Reference(Bytes s) {
    uint64_t r = 0;  // the remainder, bit j = x^j, 52 bits
    for (uint32_t q = 0; q < 4160; ++q) {
        const bool top = ((r >> 51) & 1u) != Bit(s, q);
        r = (r << 1) & ((1ull << 52) - 1);
        if (top) r ^= kG & ((1ull << 52) - 1);
    }
    for (uint32_t q = 4160; q < 4212; ++q) {
        const bool c = (r >> (4211 - q)) & 1u;
        s[q / 8] = static_cast<uint8_t>((s[q / 8] & ~(1u << (q % 8))) | (c ? 1u << (q % 8) : 0u));
    }
    return s;
}

Bytes Encoded(Bytes s) {
    mtk::make_ecc_512_4bit_v31(s.data());
    return s;
}

TEST(MtkSectorBch, FixedSectorsGiveTheirParity) {
    struct Row {
        const char* name;
        Bytes sector;
        Bytes tail;  // bytes 520 .. 527 after the call
    };
    Bytes zeros(528, 0);
    zeros[526] = 0xA5, zeros[527] = 0x3C;
    const std::vector<Row> rows = {
        {"528 x FF", Bytes(528, 0xFF), {0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}},
        {"zero data keeps the upper bits of 526 and byte 527", zeros, {0, 0, 0, 0, 0, 0, 0xA0, 0x3C}},
    };
    for (const Row& r : rows) {
        const Bytes got = Encoded(r.sector);
        EXPECT_EQ(Bytes(got.begin() + 520, got.end()), r.tail) << r.name;
        EXPECT_EQ(Reference(r.sector), got) << r.name;
    }
}

// Random sectors; the message bytes never change; the bytes 520 .. 527 in
// front of the call reach the result only in bits 4 .. 7 of 526 and in 527.
TEST(MtkSectorBch, RandomSectorsMatchTheDivisionAndKeepTheirOtherBits) {
    std::mt19937 rng(310);
    for (int n = 0; n < 40; ++n) {
        Bytes s(528);
        for (auto& v : s) v = static_cast<uint8_t>(rng());
        const Bytes got = Encoded(s);
        ASSERT_EQ(got, Reference(s)) << "sector " << n;
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 520), Bytes(s.begin(), s.begin() + 520));
        Bytes other = s;
        for (uint32_t i = 520; i < 528; ++i) other[i] = static_cast<uint8_t>(rng());
        const Bytes got2 = Encoded(other);
        for (uint32_t i = 520; i < 526; ++i) EXPECT_EQ(got2[i], got[i]) << "byte " << i;
        EXPECT_EQ(got2[526] & 0x0F, got[526] & 0x0F);
        EXPECT_EQ(got2[526] & 0xF0, other[526] & 0xF0);
        EXPECT_EQ(got2[527], other[527]);
    }
}

// The parity is linear in the message: p(a ^ b) = p(a) ^ p(b), and a single
// bit anywhere in the message gives a nonzero parity (every weight-1 error
// is seen).
TEST(MtkSectorBch, ParityIsLinearAndSeesEverySingleBit) {
    std::mt19937 rng(52);
    const auto parity = [](Bytes s) {
        for (uint32_t i = 520; i < 528; ++i) s[i] = 0;
        s = Encoded(s);
        return Bytes(s.begin() + 520, s.end());
    };
    for (int n = 0; n < 10; ++n) {
        Bytes a(528), b(528), x(528);
        for (uint32_t i = 0; i < 528; ++i) {
            a[i] = static_cast<uint8_t>(rng()), b[i] = static_cast<uint8_t>(rng());
            x[i] = a[i] ^ b[i];
        }
        const Bytes pa = parity(a), pb = parity(b), px = parity(x);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(px[i], pa[i] ^ pb[i]) << "byte " << i;
    }
    for (uint32_t q : {0u, 7u, 8u, 2047u, 4095u, 4159u}) {
        Bytes s(528, 0);
        s[q / 8] = static_cast<uint8_t>(1u << (q % 8));
        EXPECT_NE(parity(s), Bytes(8, 0)) << "bit " << q;
    }
}

}  // namespace
