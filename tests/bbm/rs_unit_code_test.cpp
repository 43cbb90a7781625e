// The Reed-Solomon code of the block-0 table units (528 bytes: 512 data,
// 16 spare; parity in spare bytes 6..15): its published unit vectors, the
// parity symbols and the word packing of the first, and what the parity
// covers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "ReedSolomon.h"
#include "RsUnitCode.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Unit {
    std::array<uint8_t, 528> b{};
    std::span<const uint8_t, 512> Data() const { return std::span<const uint8_t, 512>(b.data(), 512); }
    std::span<uint8_t, 16> Spare() { return std::span<uint8_t, 16>(b.data() + 512, 16); }
    Bytes Parity() const { return Bytes(b.begin() + 518, b.end()); }
    Bytes Code() {
        rs::Calculate_ECC(Data(), Spare());
        return Parity();
    }
};

Unit Make(uint8_t (*data)(uint32_t), uint8_t covered) {
    Unit u;
    for (uint32_t i = 0; i < 512; ++i) u.b[i] = data(i);
    for (uint32_t i = 512; i < 518; ++i) u.b[i] = covered;
    for (uint32_t i = 518; i < 528; ++i) u.b[i] = static_cast<uint8_t>(0xA0 + i);  // overwritten
    return u;
}

TEST(RsUnitCode, PublishedUnitVectors) {
    struct Row {
        const char* name;
        uint8_t (*data)(uint32_t);
        uint8_t covered;  // spare bytes 0..5
        Bytes parity;     // spare bytes 6..15
    };
    const Row rows[] = {
        {"data 0x00, spare 0xFF", [](uint32_t) -> uint8_t { return 0x00; }, 0xFF,
         {0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}},
        {"data 0xFF, spare 0xFF", [](uint32_t) -> uint8_t { return 0xFF; }, 0xFF,
         {0x56, 0x05, 0xC9, 0x71, 0x3F, 0x71, 0x03, 0x6B, 0x1D, 0x14}},
        {"data i mod 256, spare 0xFF", [](uint32_t i) { return static_cast<uint8_t>(i); }, 0xFF,
         {0xD5, 0xED, 0xD1, 0xFC, 0x8E, 0xE2, 0x8F, 0x6E, 0x78, 0x62}},
        {"data 0x00, spare 0x00", [](uint32_t) -> uint8_t { return 0x00; }, 0x00, Bytes(10, 0x00)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Unit u = Make(r.data, r.covered);
        const Unit before = u;
        EXPECT_EQ(u.Code(), r.parity);
        // Data and the covered spare bytes are read only.
        EXPECT_TRUE(std::equal(u.b.begin(), u.b.begin() + 518, before.b.begin()));
    }
}

// The first vector's parity p[7] .. p[0] from the shared code fed in the
// unit's order (data words high byte first, then S[1], S[0], ...), and the
// five stored words they pack into.
TEST(RsUnitCode, FirstVectorParitySymbolsAndWords) {
    const ReedSolomon& code = rs::Gf1024Roots1To8();
    EXPECT_EQ(code.Generator(), (std::vector<uint32_t>{836, 587, 58, 928, 663, 323, 51, 510, 1}));
    std::vector<uint16_t> symbols(512, 0x00);
    symbols.insert(symbols.end(), 6, 0xFF);
    const std::vector<uint16_t> p = code.Encode(symbols);
    EXPECT_EQ(p, (std::vector<uint16_t>{721, 370, 172, 996, 995, 710, 63, 374}));  // p[0] first
    const std::array<uint16_t, 5> w = rs::sym2word_parity(std::span<const uint16_t, 8>(p.data(), 8));
    EXPECT_EQ(w, (std::array<uint16_t, 5>{0x5D83, 0xFB1B, 0xE3F9, 0x0AC5, 0xCAD1}));
}

// sym2word_parity against the bit string written out one bit at a time.
TEST(RsUnitCode, WordPackingIsTheTenBitStringMostSignificantFirst) {
    std::mt19937 rng(41);
    std::vector<std::array<uint16_t, 8>> cases = {{}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0x200}};
    cases.push_back({});
    cases.back().fill(0x3FF);
    for (int i = 0; i < 20; ++i) {
        cases.emplace_back();
        for (auto& v : cases.back()) v = static_cast<uint16_t>(rng() & 0x3FF);
    }
    for (const auto& p : cases) {
        std::vector<int> bits;
        for (int j = 7; j >= 0; --j)
            for (int b = 9; b >= 0; --b) bits.push_back((p[j] >> b) & 1);
        std::array<uint16_t, 5> want{};
        for (int k = 0; k < 5; ++k)
            for (int q = 0; q < 16; ++q) want[k] = static_cast<uint16_t>(want[k] << 1 | bits[16 * k + q]);
        ASSERT_EQ(rs::sym2word_parity(std::span<const uint16_t, 8>(p.data(), 8)), want);
    }
}

// Every one of the 518 covered bytes moves the parity; spare bytes 6..15
// (the parity's own place) do not.
TEST(RsUnitCode, ParityCoversDataAndSpareZeroToFive) {
    std::mt19937 rng(7);
    Unit base;
    for (auto& v : base.b) v = static_cast<uint8_t>(rng());
    const Bytes ref = Unit(base).Code();
    for (uint32_t i = 0; i < 528; ++i) {
        Unit u = base;
        u.b[i] ^= static_cast<uint8_t>(1u << (i % 8));
        if (i < 518) {
            ASSERT_NE(u.Code(), ref) << "byte " << i;
        } else {
            ASSERT_EQ(u.Code(), ref) << "byte " << i;
        }
    }
}

}  // namespace
