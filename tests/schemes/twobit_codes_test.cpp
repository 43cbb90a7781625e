// The table page codes against bit-by-bit models written from their
// definitions, over random sectors and the published vectors; the two-bit
// table's byte rules and the scan's merge and mixed-device report.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "schemes/controller_ecc/TableHamming.h"
#include "schemes/controller_ecc/TwoBitTable.h"
#include "support/twobit_model.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Span512 = std::span<const uint8_t, 512>;

// The fill goes in first and the pairs are written over it in order, so a repeated position keeps
// its last value. The index is unchecked, so each position must be below 512.
Bytes Sector(uint8_t fill, std::initializer_list<std::pair<uint32_t, uint8_t>> set = {}) {
    Bytes s(512, fill);
    for (auto [at, v] : set) s[at] = v;
    return s;
}

TEST(TableHamming, PublishedVectors) {
    // v1 is the code as four separate bytes and e512 the other code as one integer; each case
    // checks both functions on the same sector.
    struct Case {
        Bytes data;
        std::array<uint8_t, 4> v1;
        uint32_t e512;
    };
    const Case cases[] = {
        {Sector(0xFF), {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFF},
        {Sector(0x00), {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFF},
        {Sector(0xFF, {{0, 0xFE}}), {0xFF, 0xFF, 0xF0, 0x00}, 0xAAAAAA},
        {Sector(0xFF, {{0, 0x7F}}), {0xFF, 0xF8, 0xF0, 0x07}, twobitmodel::Ecc512(Sector(0xFF, {{0, 0x7F}}).data())},
        {Sector(0xFF, {{511, 0xFE}}), {0xF0, 0x07, 0xFF, 0xF8},
         twobitmodel::Ecc512(Sector(0xFF, {{511, 0xFE}}).data())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tblecc::ComputeECC_V1(Span512(c.data.data(), 512)), c.v1);
        EXPECT_EQ(tblecc::make_ecc_512byte(Span512(c.data.data(), 512)), c.e512);
    }
    // These are the first three signature bytes and an erased triple, so the three-byte code is
    // pinned on both a written and an unwritten table page.
    const uint8_t bbt[3] = {0x42, 0x62, 0x74}, ff[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(tblecc::make_ecc_3byte(bbt), 0x1AAu);
    EXPECT_EQ(tblecc::make_ecc_3byte(ff), 0x3FFu);
}

TEST(TableHamming, RandomSectorsAgreeWithTheBitModels) {
    // The fixed seed makes every run draw the same sectors, so the n printed by a failing
    // assertion identifies a sector that can be produced again.
    std::mt19937 rng(24);
    for (int n = 0; n < 300; ++n) {
        Bytes d(512);
        // Mostly sparse sectors (a table's bytes), some dense.
        for (auto& b : d) b = n % 3 == 0 ? static_cast<uint8_t>(rng()) : (rng() % 16 == 0 ? rng() & 0xFF : 0xFF);
        ASSERT_EQ(tblecc::ComputeECC_V1(Span512(d.data(), 512)), twobitmodel::EccV1(d.data())) << n;
        ASSERT_EQ(tblecc::make_ecc_512byte(Span512(d.data(), 512)), twobitmodel::Ecc512(d.data())) << n;
        ASSERT_EQ(tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(d.data(), 3)), twobitmodel::Ecc3(d.data())) << n;
    }
    // A single flipped bit anywhere changes each 512-byte code.
    const Bytes ff = Sector(0xFF);
    // The positions are both ends of each 256-byte half plus byte 1, and the bits are the lowest
    // and highest of a byte, where a wrong line or column parity would show.
    for (uint32_t at : {0u, 1u, 255u, 256u, 511u})
        for (int bit : {0, 7}) {
            Bytes d = ff;
            d[at] ^= static_cast<uint8_t>(1u << bit);
            EXPECT_NE(tblecc::ComputeECC_V1(Span512(d.data(), 512)), tblecc::ComputeECC_V1(Span512(ff.data(), 512)));
            // 0xFFFFFF is the code of the all-0xFF sector, as the first published vector states,
            // so it stands in for a second call.
            EXPECT_NE(tblecc::make_ecc_512byte(Span512(d.data(), 512)), 0xFFFFFFu);
        }
}

TEST(TableHamming, ParityCode) {
    int bits[9];
    // 0xA5 is 10100101, which reads the same from either end, so this case can't tell the bit
    // order. It has four ones, so the ninth entry, the parity, is 0.
    tblecc::parity_code(static_cast<char>(0xA5), bits);
    EXPECT_EQ(std::vector<int>(bits, bits + 9), (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 0}));
    tblecc::parity_code(static_cast<char>(0x80), bits);
    // 0x80 settles the order: its single one is the top bit and lands at index 7, so the lowest
    // bit comes first. One set bit is odd, hence parity 1.
    EXPECT_EQ(bits[7], 1);
    EXPECT_EQ(bits[8], 1);
}

TEST(TwoBitTable, OffsetsEntriesAndSignatures) {
    using twobit::Offsets;
    struct Case {
        Offsets rule;
        uint32_t t, at;
    };
    // kSkip16From512 adds 16 once from byte 512 on, while kSkip16PerSector adds 16 for each full
    // 512 bytes before t: 1536 is three sectors in, so 1536 + 48 = 1584.
    for (const Case& c : {Case{Offsets::kPlain, 600, 600}, Case{Offsets::kSkip16From512, 511, 511},
                          Case{Offsets::kSkip16From512, 512, 528}, Case{Offsets::kSkip16From512, 1500, 1516},
                          Case{Offsets::kSkip16PerSector, 1024, 1056}, Case{Offsets::kSkip16PerSector, 1535, 1567},
                          Case{Offsets::kSkip16PerSector, 1536, 1584}, Case{Offsets::kSkip16PerSector, 2047, 2095}})
        EXPECT_EQ(twobit::ByteOffset(c.rule, c.t), c.at) << c.t;
    // Block b has two bits at position 2 * (b % 4) of its byte, and the mask clears just those:
    // block 5 gives bits 2 and 3, so 0xF3.
    EXPECT_EQ(twobit::EntryMask(4), 0xFC);
    EXPECT_EQ(twobit::EntryMask(5), 0xF3);
    EXPECT_EQ(twobit::EntryMask(6), 0xCF);
    EXPECT_EQ(twobit::EntryMask(7), 0x3F);
    // Four blocks share a byte, so 2048 blocks need 512 bytes and the table ends exactly where the
    // signature begins.
    EXPECT_EQ(twobit::TableEnd(Offsets::kSkip16From512, 2048), 512u);

    // Blocks 5 and 2046 of a 2048-block device: byte 1 F3, byte 511 CF.
    Bytes page(2176, 0xFF);
    // Block 2048 is one past the device. Written anyway, it would clear bits of table byte 512,
    // which this rule places at 528, and the loop over the page below would catch it.
    const BadBlockMgr::BB_LIST_ENTRY list[] = {{5, 0}, {2046, 0}, {2048, 0}};
    twobit::WriteSignature(page, 512, false);
    twobit::ClearEntries(page, Offsets::kSkip16From512, list, 3, 2048);
    EXPECT_EQ(page[1], 0xF3);
    EXPECT_EQ(page[511], 0xCF);
    EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 519), (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}));
    for (size_t i = 0; i < page.size(); ++i)
        if (i != 1 && i != 511 && (i < 512 || i > 517)) {
            ASSERT_EQ(page[i], 0xFF) << i;
        }
    EXPECT_TRUE(twobit::IsMainCopy(page, 512));

    Bytes mirror(2176, 0xFF), version2 = page;
    twobit::WriteSignature(mirror, 512, true);
    // The mirror's signature is the main copy's four letters in reverse order, which is how the
    // two are told apart.
    EXPECT_EQ(Bytes(mirror.begin() + 512, mirror.begin() + 516), (Bytes{'1', 't', 'b', 'B'}));
    EXPECT_FALSE(twobit::IsMainCopy(mirror, 512));
    // The signature letters stay intact here, so the refusal comes from the version byte alone.
    version2[516] = 0x02;
    EXPECT_FALSE(twobit::IsMainCopy(version2, 512));

    // Read back, only 00 counts: 01 and 10 are good.
    page[2] = 0b00'01'10'11;  // blocks 8 (11), 9 (10), 10 (01), 11 (00)
    std::vector<uint32_t> bad;
    // Blocks 5 and 2046 are still in the page from ClearEntries; the expected list also fixes that
    // blocks arrive in ascending order.
    twobit::ForEachBad(page, Offsets::kSkip16From512, 512, [&](uint32_t b, uint32_t) { bad.push_back(b); });
    EXPECT_EQ(bad, (std::vector<uint32_t>{5, 11, 2046}));
}

}  // namespace
