// The list-page CRC (polynomial 0x04C11DB7, MSB first, the first four bytes
// preloaded) against a bit-serial model of its definition and against
// zlib's CRC-32 as an independent reference: zlib computes the reflected
// form, so the unreflected CRC-32/BZIP2 of a buffer is zlib's CRC of the
// bit-reversed bytes, bit-reversed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Crc32_04C11DB7.h"

namespace {

uint8_t Reverse8(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r << 1 | (b >> i & 1));
    return r;
}
uint32_t Reverse32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r = r << 1 | (v >> i & 1);
    return r;
}

// CRC-32/BZIP2 through zlib.
uint32_t Bzip2ByZlib(const uint8_t* p, size_t n) {
    std::vector<uint8_t> rev(n);
    for (size_t i = 0; i < n; ++i) rev[i] = Reverse8(p[i]);
    return Reverse32(static_cast<uint32_t>(crc32(0L, rev.data(), static_cast<uInt>(n))));
}

// The definition bit by bit: the register preloaded with the complement of
// the first four bytes, then each later bit shifted in at the bottom.
uint32_t BitSerial(const std::vector<uint8_t>& d) {
    uint32_t reg = ~(uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | d[3]);
    for (size_t i = 4; i < d.size(); ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const bool out = (reg & 0x80000000u) != 0;
            reg = reg << 1 | (d[i] >> bit & 1);
            if (out) reg ^= crc32msb::kPoly;
        }
    return ~reg;
}

TEST(Crc32Msb, KnownValues) {
    std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0};
    EXPECT_EQ(crc32msb::Calc(check), 0xFC891918u);
    // A list page without bad blocks: markers, count 0, then 0xFF.
    for (const uint32_t main : {2048u, 512u}) {
        std::vector<uint8_t> page(main, 0xFF);
        const uint8_t head[12] = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
        std::memcpy(page.data(), head, 12);
        EXPECT_EQ(crc32msb::Calc(page), main == 2048 ? 0xC56225A0u : 0x3EB603B4u) << main;
    }
    EXPECT_EQ(crc32msb::Table()[1], crc32msb::kPoly);
}

TEST(Crc32Msb, EqualsZlibAndTheBitSerialModelOverRandomPages) {
    std::mt19937 rng(39);
    for (const size_t n : {4u, 5u, 13u, 516u, 2048u, 2052u, 4096u}) {
        for (int round = 0; round < 8; ++round) {
            std::vector<uint8_t> d(n);
            for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
            const uint32_t tail = uint32_t{d[n - 4]} << 24 | uint32_t{d[n - 3]} << 16 | uint32_t{d[n - 2]} << 8 | d[n - 1];
            const uint32_t got = crc32msb::Calc(d);
            ASSERT_EQ(got, Bzip2ByZlib(d.data(), n - 4) ^ tail) << "n " << n;
            ASSERT_EQ(got, BitSerial(d)) << "n " << n;
        }
    }
}

}  // namespace
