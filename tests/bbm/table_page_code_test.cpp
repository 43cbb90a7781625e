// The 3-byte table-page code (ECC_Hamming_3BYTE) against a bit-by-bit model
// written from its parity table: each one bit at word k, bit p toggles one
// bit of each of the twelve pairs, chosen by the bits of p and k.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "BBSectorCode.h"

namespace {

using Code = std::array<uint8_t, 3>;

Code Model(const std::vector<uint8_t>& s, int wordSize) {
    Code e{0, 0, 0};
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t lo = s[2 * k], hi = s[2 * k + 1];
        const uint32_t word = wordSize == 2 ? (lo << 8 | hi) : (hi << 8 | lo);
        for (uint32_t p = 0; p < 16; ++p) {
            if (((word >> p) & 1u) == 0) continue;
            for (uint32_t i = 0; i < 4; ++i) {
                e[((p >> i) & 1u) != 0 ? 1 : 0] ^= static_cast<uint8_t>(1u << i);
                e[((k >> i) & 1u) != 0 ? 1 : 0] ^= static_cast<uint8_t>(1u << (4 + i));
                e[2] ^= static_cast<uint8_t>(((k >> (4 + i)) & 1u) != 0 ? 1u << (4 + i) : 1u << i);
            }
        }
    }
    return e;
}

Code Ecc(const std::vector<uint8_t>& s, int wordSize) {
    return ECC_Hamming_3BYTE(std::span<const uint8_t, 512>(s.data(), 512), static_cast<uint8_t>(wordSize));
}

std::vector<uint8_t> Filled(uint8_t v) { return std::vector<uint8_t>(512, v); }

TEST(TablePageCode, KnownSectors) {
    std::vector<uint8_t> bit0 = Filled(0x00);
    bit0[0] = 0x01;
    std::vector<uint8_t> lastBit = Filled(0x00);
    lastBit[511] = 0x80;
    struct Row {
        const char* name;
        std::vector<uint8_t> sector;
        int wordSize;
        Code want;
    } rows[] = {
        {"zeros, word size 1", Filled(0x00), 1, {0x00, 0x00, 0x00}},
        {"zeros, word size 2", Filled(0x00), 2, {0x00, 0x00, 0x00}},
        {"ones, word size 1", Filled(0xFF), 1, {0x00, 0x00, 0x00}},
        {"ones, word size 2", Filled(0xFF), 2, {0x00, 0x00, 0x00}},
        {"bit 0 of byte 0, word size 1", bit0, 1, {0xFF, 0x00, 0x0F}},
        {"bit 0 of byte 0, word size 2", bit0, 2, {0xF7, 0x08, 0x0F}},
        // Word 255, bit 15 (word size 1) or bit 7 (word size 2): every
        // index bit set.
        {"bit 7 of byte 511, word size 1", lastBit, 1, {0x00, 0xFF, 0xF0}},
        {"bit 7 of byte 511, word size 2", lastBit, 2, {0x08, 0xF7, 0xF0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Ecc(r.sector, r.wordSize), r.want) << r.name;
        EXPECT_EQ(Model(r.sector, r.wordSize), r.want) << r.name << " (the model)";
    }
}

// Every single-bit sector and random sectors, both word sizes.
TEST(TablePageCode, MatchesTheModel) {
    for (int w : {1, 2}) {
        SCOPED_TRACE("word size " + std::to_string(w));
        for (uint32_t bit = 0; bit < 512 * 8; bit += 7) {
            std::vector<uint8_t> s = Filled(0x00);
            s[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
            ASSERT_EQ(Ecc(s, w), Model(s, w)) << "bit " << bit;
        }
        std::mt19937 rng(1234u + static_cast<unsigned>(w));
        for (int n = 0; n < 200; ++n) {
            std::vector<uint8_t> s(512);
            for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
            ASSERT_EQ(Ecc(s, w), Model(s, w)) << "sector " << n;
        }
    }
}

// A one-bit change moves the code by exactly the twelve bits of that bit's
// pairs: the two word sizes differ only in where a byte's bits sit.
TEST(TablePageCode, OneBitFlipChangesTwelveCodeBits) {
    std::mt19937 rng(99u);
    std::vector<uint8_t> s(512);
    for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
    for (int w : {1, 2}) {
        const Code base = Ecc(s, w);
        for (uint32_t bit : {0u, 9u, 1000u, 4095u}) {
            std::vector<uint8_t> t = s;
            t[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            const Code c = Ecc(t, w);
            int changed = 0;
            for (int i = 0; i < 3; ++i) changed += __builtin_popcount(static_cast<unsigned>(c[i] ^ base[i]));
            EXPECT_EQ(changed, 12) << "word size " << w << " bit " << bit;
        }
    }
}

}  // namespace
