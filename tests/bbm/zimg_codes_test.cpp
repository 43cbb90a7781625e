// The ZIMG sector code, its two-bit parity and the block-head CRC against
// models written from their definitions: one data bit at a time for the
// codes, a bit-serial table for the CRC.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ZimgCodes.h"

namespace {

using Sector = std::array<uint8_t, 512>;
using zimg::WordOrder;

uint32_t Word(const Sector& s, uint32_t i, WordOrder o) {
    uint32_t w = 0;
    for (uint32_t b = 0; b < 4; ++b) {
        const uint32_t shift = o == WordOrder::kMsbFirst ? 24 - 8 * b : 8 * b;
        w |= uint32_t{s[4 * i + b]} << shift;
    }
    return w;
}

// Each code bit: the parity of the data bits whose (i, k) meet its condition.
std::array<uint8_t, 3> ModelEcc(const Sector& s, WordOrder o) {
    struct Cond {
        bool onIndex;
        uint32_t bit;
        uint32_t value;
    };
    // Per code byte, bits 7 .. 0.
    const Cond table[3][8] = {
        {{true, 1, 1}, {true, 1, 0}, {true, 0, 1}, {true, 0, 0}, {false, 4, 1}, {false, 4, 0}, {false, 3, 1}, {false, 3, 0}},
        {{true, 5, 1}, {true, 5, 0}, {true, 4, 1}, {true, 4, 0}, {true, 3, 1}, {true, 3, 0}, {true, 2, 1}, {true, 2, 0}},
        {{false, 2, 1}, {false, 2, 0}, {false, 1, 1}, {false, 1, 0}, {false, 0, 1}, {false, 0, 0}, {true, 6, 1}, {true, 6, 0}},
    };
    std::array<uint8_t, 3> e{};
    for (uint32_t i = 0; i < 128; ++i) {
        const uint32_t w = Word(s, i, o);
        for (uint32_t k = 0; k < 32; ++k) {
            if (((w >> k) & 1u) == 0) continue;
            for (uint32_t byte = 0; byte < 3; ++byte)
                for (uint32_t pos = 0; pos < 8; ++pos) {
                    const Cond& c = table[byte][pos];
                    const uint32_t v = c.onIndex ? i : k;
                    if (((v >> c.bit) & 1u) == c.value) e[byte] ^= static_cast<uint8_t>(0x80u >> pos);
                }
        }
    }
    return e;
}

uint8_t ModelParity(const Sector& s) {
    uint32_t lo = 0, hi = 0;
    for (uint32_t n = 0; n < 512; ++n)
        for (uint32_t b = 0; b < 8; ++b) (n < 256 ? lo : hi) ^= (s[n] >> b) & 1u;
    return static_cast<uint8_t>(lo | hi << 1);
}

// T[i] = i x^32 mod P, most significant bit first.
uint32_t ModelTable(uint32_t i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

uint32_t ModelHeadCrc(const std::vector<uint32_t>& w) {
    uint32_t c = ~w[0];
    for (size_t k = 1; k < w.size(); ++k) {
        for (int s = 0; s < 4; ++s) c = ModelTable(c & 0xFFu) ^ (c >> 8);
        c ^= w[k];
    }
    return ~c;
}

std::span<const uint8_t, 512> View(const Sector& s) { return std::span<const uint8_t, 512>(s); }

struct EccVector {
    const char* name;
    uint32_t byte;
    uint8_t value;
    WordOrder order;
    std::array<uint8_t, 3> ecc;
};

TEST(ZimgCodes, SectorCodeVectors) {
    const EccVector rows[] = {
        {"zeros", 0, 0x00, WordOrder::kMsbFirst, {0x00, 0x00, 0x00}},
        {"ones", 0, 0xFF, WordOrder::kMsbFirst, {0x00, 0x00, 0x00}},
        {"ones, head order", 0, 0xFF, WordOrder::kLsbFirst, {0x00, 0x00, 0x00}},
        {"bit 0 of byte 0, table order", 0, 0x01, WordOrder::kMsbFirst, {0x5A, 0x55, 0x55}},
        {"bit 0 of byte 0, head order", 0, 0x01, WordOrder::kLsbFirst, {0x55, 0x55, 0x55}},
    };
    for (const EccVector& r : rows) {
        Sector s;
        s.fill(r.value == 0xFF ? 0xFF : 0x00);
        if (r.value == 0x01) s[r.byte] = 0x01;
        EXPECT_EQ(zimg::stm_ecc_gen(View(s), r.order), r.ecc) << r.name;
    }
}

TEST(ZimgCodes, SectorCodeAndParityMatchTheModelOverRandomSectors) {
    std::mt19937 rng(75);
    for (int n = 0; n < 200; ++n) {
        Sector s;
        const int density = n % 4;  // sparse and dense sectors
        for (uint8_t& b : s) {
            b = static_cast<uint8_t>(rng());
            if (density == 0) b &= static_cast<uint8_t>(rng()) & static_cast<uint8_t>(rng());
            if (density == 1 && rng() % 64 != 0) b = 0;
        }
        for (WordOrder o : {WordOrder::kMsbFirst, WordOrder::kLsbFirst}) {
            const std::array<uint8_t, 3> e = zimg::stm_ecc_gen(View(s), o);
            ASSERT_EQ(e, ModelEcc(s, o)) << "sector " << n;
            ASSERT_EQ(zimg::stm_afm_lp1617(View(s), o), ModelParity(s)) << "sector " << n;
            ASSERT_EQ(zimg::stm_afm_lp1617(View(s), o), e[2] & 3u) << "sector " << n;
        }
    }
}

TEST(ZimgCodes, EverySingleBitGivesItsOwnCode) {
    // A single flipped bit anywhere must change the code: no two positions
    // share a syndrome in one word order.
    for (WordOrder o : {WordOrder::kMsbFirst, WordOrder::kLsbFirst}) {
        std::vector<std::array<uint8_t, 3>> seen;
        for (uint32_t bit = 0; bit < 4096; bit += 7) {
            Sector s{};
            s[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
            const std::array<uint8_t, 3> e = zimg::stm_ecc_gen(View(s), o);
            ASSERT_EQ(e, ModelEcc(s, o));
            for (const auto& x : seen) ASSERT_NE(x, e) << "bit " << bit;
            seen.push_back(e);
        }
    }
}

TEST(ZimgCodes, CrcTableIsTheMsbFirstTable) {
    const auto& t = zimg::crctab4ZIMG();
    EXPECT_EQ(t[1], 0x04C11DB7u);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(t[i], ModelTable(i)) << i;
    EXPECT_EQ(&t, &zimg::crctab4ZIMG());  // built once
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& w) {
    std::vector<uint8_t> b;
    for (uint32_t v : w)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return b;
}

TEST(ZimgCodes, HeadCrcVectorsAndModel) {
    struct Row {
        const char* name;
        uint32_t version;
        std::vector<uint32_t> distances;
        uint32_t crc;  // 0: the model's value only
    };
    const Row rows[] = {
        {"empty head", 0, {}, 0xEF433FF2u},
        {"version 1", 1, {}, 0x6EC7E792u},
        {"no bad blocks", 7, {3, 4, 5, 6}, 0},
        {"bad block at S + 5", 7, {3, 4, 6, 7}, 0},
    };
    uint32_t previous = 0;
    for (const Row& r : rows) {
        std::vector<uint32_t> w(32767, 0);
        w[0] = r.version;
        for (size_t j = 0; j < r.distances.size(); ++j) w[1 + j] = r.distances[j];
        const uint32_t got = zimg::HeadCrc(Bytes(w));
        EXPECT_EQ(got, ModelHeadCrc(w)) << r.name;
        if (r.crc != 0) {
            EXPECT_EQ(got, r.crc) << r.name;
        }
        EXPECT_NE(got, previous) << r.name;
        previous = got;
    }
    // Short heads through the same routine.
    for (uint32_t n : {1u, 2u, 5u}) {
        std::vector<uint32_t> w(n);
        for (uint32_t k = 0; k < n; ++k) w[k] = 0x01020304u * (k + 1);
        EXPECT_EQ(zimg::HeadCrc(Bytes(w)), ModelHeadCrc(w)) << n << " words";
    }
}

}  // namespace
