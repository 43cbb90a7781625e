// The two sector codes of the DPS pages against the tests' models, written
// from the codes' definitions bit by bit.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "BBSectorCode.h"
#include "support/skip1_support.h"

namespace {

using Sector = std::array<uint8_t, 512>;

std::array<uint8_t, 3> WordModel(const Sector& d) { return skip1::WordCodeModel(d.data()); }
std::array<uint8_t, 2> SpareModel(const std::array<uint8_t, 3>& s) { return skip1::SpareCodeModel(s.data()); }

TEST(SectorWordCode, Vectors) {
    struct Case {
        const char* name;
        Sector data;
        std::array<uint8_t, 3> stored;
    };
    Sector zero{}, ones{}, first{}, last{};
    ones.fill(0xFF);
    first[0] = 0x01;   // word 0, bit 0: 55 55 55 before complementing
    last[511] = 0x80;  // word 255, bit 15: AA AA AA before complementing
    const Case cases[] = {
        {"all zero", zero, {0xFF, 0xFF, 0xFF}},
        {"all ones", ones, {0xFF, 0xFF, 0xFF}},
        {"bit 0 of byte 0", first, {0xAA, 0xAA, 0xAA}},
        {"bit 7 of byte 511", last, {0x55, 0x55, 0x55}},
    };
    for (const Case& c : cases) EXPECT_EQ(SectorWordCode24(c.data), c.stored) << c.name;
}

TEST(SectorWordCode, EverySingleBitAndRandomSectorsAgainstTheModel) {
    for (uint32_t bit = 0; bit < 512 * 8; ++bit) {
        Sector d{};
        d[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
        ASSERT_EQ(SectorWordCode24(d), WordModel(d)) << "bit " << bit;
    }
    std::mt19937 rng(84134);
    for (int n = 0; n < 300; ++n) {
        Sector d;
        for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
        if (n % 3 == 1)
            for (uint8_t& b : d) b |= static_cast<uint8_t>(rng());  // denser pages
        ASSERT_EQ(SectorWordCode24(d), WordModel(d)) << "page " << n;
    }
}

TEST(SectorSpareCode, Vectors) {
    // All-zero and all-ones spare bytes give FF FF; the second byte's bits
    // 2..7 are always 1.
    EXPECT_EQ(SectorSpareCode10(std::array<uint8_t, 3>{0, 0, 0}), (std::array<uint8_t, 2>{0xFF, 0xFF}));
    EXPECT_EQ(SectorSpareCode10(std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}), (std::array<uint8_t, 2>{0xFF, 0xFF}));
    // Byte 1, bit 0: code bits 9, 0, 2, 4, 6 -> 0x0255, stored complemented.
    EXPECT_EQ(SectorSpareCode10(std::array<uint8_t, 3>{0, 1, 0}), (std::array<uint8_t, 2>{0xAA, 0xFD}));
    // Byte 2, bit 7: code bits 8, 1, 3, 5, 7 -> 0x01AA.
    EXPECT_EQ(SectorSpareCode10(std::array<uint8_t, 3>{0, 0, 0x80}), (std::array<uint8_t, 2>{0x55, 0xFE}));
}

TEST(SectorSpareCode, AgainstTheModel) {
    std::mt19937 rng(10);
    std::vector<std::array<uint8_t, 3>> inputs;
    for (uint32_t bit = 0; bit < 24; ++bit) {
        std::array<uint8_t, 3> s{};
        s[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
        inputs.push_back(s);
    }
    for (int n = 0; n < 20000; ++n)
        inputs.push_back({static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    for (const auto& s : inputs) {
        const auto got = SectorSpareCode10(s);
        ASSERT_EQ(got, SpareModel(s)) << int(s[0]) << " " << int(s[1]) << " " << int(s[2]);
        ASSERT_EQ(got[1] & 0xFC, 0xFC);
    }
}

}  // namespace
