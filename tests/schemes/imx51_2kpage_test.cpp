// Scheme 197 (Skip_iMX51_2Kpage): its 8-byte BCH code against the layout's
// vectors and a bit-serial division by the generator as the layout writes
// it; the partition selection, the table pages of each socket on the highest
// good blocks, and the refusals, in whole jobs through the job runner.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "schemes/controller_ecc/Imx51Code.h"
#include "support/stdnand_bench.h"


namespace {

using bench::Bench;
using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;

// g(x): character i is the coefficient of x^i.
constexpr const char* kGenerator = "11010101011000011101010111000010000011000100101000101";

// The definition: 260 words low byte first, from bit 15 down, complemented;
// r = m x^52 mod g bit-serially; V = NOT (r << 12); its words most
// significant first, each low byte first.
Bytes Model(const Bytes& data) {
    uint64_t g = 0;
    // The loop stops at 51 although the string has 53 characters: the x^52 term is left out
    // because the shift in the division drops that bit by itself.
    for (int i = 0; i < 52; ++i)
        if (kGenerator[i] == '1') g |= uint64_t{1} << i;
    uint64_t r = 0;
    for (size_t w = 0; w < 260; ++w) {
        const uint32_t word = data[2 * w] | (uint32_t{data[2 * w + 1]} << 8);
        for (int b = 15; b >= 0; --b) {
            // The complement makes erased data divide as zeros: 520 bytes of 0xFF leave r at 0, so
            // V is all ones and the code is eight bytes of 0xFF.
            const uint64_t in = ((word >> b) & 1u) ^ 1u;
            // Feeding the bit in at the top of the register already multiplies the message by
            // x^52, so no 52 zero bits are run through at the end.
            const uint64_t fb = in ^ ((r >> 51) & 1u);
            r = (r << 1) & ((uint64_t{1} << 52) - 1);
            if (fb != 0) r ^= g;
        }
    }
    // r fills bits 63..12 and the low 12 bits of V are always ones. That is why both tagged
    // tables' vectors end in 0xFF and a byte with low nibble F (0x8F, 0x4F).
    const uint64_t v = ~(r << 12);
    Bytes out;
    for (int w = 3; w >= 0; --w) {
        const uint16_t x = static_cast<uint16_t>(v >> (16 * w));
        out.push_back(static_cast<uint8_t>(x));
        out.push_back(static_cast<uint8_t>(x >> 8));
    }
    return out;
}

Bytes Ecc(const Bytes& data) {
    // The 0xAA fill makes a byte the function leaves unwritten show up, even where 0xFF is
    // expected.
    Bytes out(8, 0xAA);
    imx51::ECC_Skip_iMX51_8BYTE(data.data(), out.data());
    return out;
}

// A table with no bad block: 512 bytes of 0xFF, then an 8-byte tag. The mirror's tag differs in
// its first four bytes only, which is enough to give it a different code.
Bytes EmptyTable(bool mirror) {
    Bytes s(520, 0xFF);
    const uint8_t main[8] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF};
    const uint8_t mir[8] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF};
    std::copy(mirror ? mir : main, (mirror ? mir : main) + 8, s.begin() + 512);
    return s;
}

TEST(Imx51Codes, EightByteCodeVectorsAndTheDefinition) {
    EXPECT_EQ(Ecc(Bytes(520, 0xFF)), Bytes(8, 0xFF));
    EXPECT_EQ(Ecc(EmptyTable(false)), (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
    EXPECT_EQ(Ecc(EmptyTable(true)), (Bytes{0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F}));
    EXPECT_EQ(Model(EmptyTable(false)), (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
    // The fixed seed repeats the same twelve buffers on each run, so a failing n can be
    // reproduced.
    std::mt19937 rng(197);
    for (int n = 0; n < 12; ++n) {
        Bytes d(520);
        for (auto& v : d) v = static_cast<uint8_t>(rng());
        EXPECT_EQ(Ecc(d), Model(d)) << n;
    }
    // The generator the layout writes is the engine's.
    const auto& gen = bch::T4Msb520PairSwapped().Generator();
    ASSERT_EQ(gen.size(), 53u);
    for (int i = 0; i < 53; ++i) EXPECT_EQ(gen[static_cast<size_t>(i)], kGenerator[i] - '0') << i;
}

// kB counts 2048 bytes per page, not the 2176 of kPage, so partition addresses leave the spare
// bytes out while image offsets include them.
constexpr uint32_t kDev = 2048, kPages = 4, kPage = 2176, kB = kPages * 2048;

// Each entry is {start, end, length} in bytes, with the end inclusive; the keys are numbered from
// 1.
void Smp(Bench& b, const std::vector<std::array<uint64_t, 3>>& parts) {
    b.Set("Bad block handling type", "197");
    b.Set("SMP Partition Number", std::to_string(parts.size()));
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string k = "SMP Partition " + std::to_string(n + 1) + " ";
        b.Set(k + "Start", std::to_string(parts[n][0]));
        b.Set(k + "End", std::to_string(parts[n][1]));
        b.Set(k + "Length", std::to_string(parts[n][2]));
    }
}

// A page the simulator returns as null is read as erased, so callers can compare whole pages
// without a null check.
Bytes Stored(const nandsim::SimNand& dev, uint32_t block, uint32_t page) {
    const uint8_t* p = dev.Page(block, page);
    return p == nullptr ? Bytes(kPage, 0xFF) : Bytes(p, p + kPage);
}

// Two bits per block, four blocks per byte, so 512 bytes cover 2048 blocks; 11 is good and 00 is
// bad. Block 5 clears bits 2-3 of byte 1, giving 0xF3. The code is computed after the marks are
// in, over table and tag together, and comes from Model so that the expectation does not rest on
// the function under test.
Bytes TablePage(const Bad& bad, bool mirror) {
    Bytes s = EmptyTable(mirror);
    for (uint32_t b : bad) s[b / 4] &= static_cast<uint8_t>(~(3u << (2 * (b % 4))));
    Bytes page(kPage, 0xFF);
    std::copy(s.begin(), s.end(), page.begin());
    const Bytes c = Model(s);
    std::copy(c.begin(), c.end(), page.begin() + 520);
    return page;
}

// The layout's example, on 4-page blocks (B = 8192): one partition from
// block 1 to 1023 with 8 blocks of data; blocks 9 .. 2045 deselected, the two
// table blocks selected, block 0 as the host selects it. Sockets' tables list their own bad blocks, on the
// highest good blocks.
TEST(Imx51Jobs, SelectionAndTablePages) {
    bench::TestDevice d = bench::ShippedCut(kDev, kPages, 40);
    Bench b(&d);
    b.window = hostsim::JobWindow::kWholeDevice;
    Smp(b, {{kB, uint64_t{1024} * kB - 1, 8 * kB}});
    const Bytes img = bench::PatternImage(12, kPage, kPages);
    b.Host().ImageSet(img);
    // Indexed by socket number from 1, so entry 0 is only a filler.
    const Bad bad[5] = {{}, {5, 2046}, {}, {4, 5, 6}, {2047}};
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    // The selection is one list for the whole job: 2046 and 2047 stay selected even though sockets
    // 1 and 4 put a table on block 2045.
    for (uint32_t blk = 0; blk < kDev; ++blk)
        EXPECT_EQ(b.Host().BlockSelectGet(BLOCK_LIST_PROGRAM, blk), blk <= 8 || blk >= 2046) << blk;  // 0: the host's
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        const nandsim::SimNand& dev = b.P().Device(s);
        std::vector<uint32_t> top;
        // Walks down from block 2047 to the two highest good blocks, main table first, mirror
        // second. Socket 1 has 2046 bad, so it gets 2047 and 2045.
        for (uint32_t x = kDev; x-- > 0 && top.size() < 2;)
            if (bad[s].count(x) == 0) top.push_back(x);
        EXPECT_EQ(Stored(dev, top[0], 0), TablePage(bad[s], false));
        EXPECT_EQ(Stored(dev, top[1], 0), TablePage(bad[s], true));
        // Logical 8 by the skip rule; logical 9 not selected.
        uint32_t at = 8;
        // The set iterates in ascending order, which this needs, as each skipped block moves the
        // position the next one is compared with. Socket 3 goes 8, 9, 10, 11 over bad blocks 4, 5
        // and 6.
        for (uint32_t x : bad[s])
            if (x <= at) ++at;
        if (s == 3) at = 11;
        EXPECT_EQ(Stored(dev, at, 1), Bytes(img.begin() + (8 * kPages + 1) * kPage, img.begin() + (8 * kPages + 2) * kPage));
        // Logical block 9 would land here; the 12-block image has data for it, so an empty page
        // shows that the selection held it back.
        EXPECT_EQ(dev.Page(at + 1, 1), nullptr);
    }
    const Bytes one = Stored(b.P().Device(1), 2047, 0);
    // Literal bytes check the bit layout apart from TablePage: block 2046 is byte 511, bits 4-5,
    // hence 0xCF, and blocks 4 to 6 together leave 0xC0.
    EXPECT_EQ(one[1], 0xF3);
    EXPECT_EQ(one[511], 0xCF);
    EXPECT_EQ(Stored(b.P().Device(3), 2047, 0)[1], 0xC0);
    EXPECT_EQ(Bytes(one.begin() + 528, one.end()), Bytes(kPage - 528, 0xFF));
    const Bytes clean = Stored(b.P().Device(2), 2047, 0);
    EXPECT_EQ(Bytes(clean.begin() + 520, clean.begin() + 528), (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
}

TEST(Imx51Jobs, PartitionReachingTheLastBlockLeavesTheTablesOut) {
    bench::TestDevice d = bench::ShippedCut(kDev, kPages, 40);
    Bench b(&d);
    // The inclusive end falls in block 2047, so the unselected remainder after the 8 data blocks
    // runs from 9 through 2047 and takes the two table blocks with it.
    Smp(b, {{kB, uint64_t{2048} * kB - 1, 8 * kB}});
    b.Host().ImageSet(bench::PatternImage(12, kPage, kPages));
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t blk : {9u, 1000u, 2046u, 2047u}) EXPECT_FALSE(b.Host().BlockSelectGet(BLOCK_LIST_PROGRAM, blk)) << blk;
}

TEST(Imx51Settings, Refusals) {
    struct Row {
        const char* name;
        std::vector<std::array<uint64_t, 3>> parts;
        std::vector<std::pair<std::string, std::string>> extra;
        const char* text;
    };
    // Some rows also fix the order of the checks. All ones is beyond the device too, yet must give
    // its own message, and 17 partitions without any keys must fail on the count, not on a missing
    // key. A length of 16385 bytes rounds up to 3 blocks in a 2-block partition.
    const Row rows[] = {
        {"End all ones", {{0, 0xFFFFFFFFu, kB}}, {}, "Partition End Address is invalid value."},
        {"End beyond the device", {{0, uint64_t{2049} * kB - 1, kB}}, {}, "Partition End Address exceeds device size."},
        {"Length rounded up past the partition", {{0, 2 * kB - 1, 2 * kB + 1}}, {},
         "Partition Length exceeds the partition."},
        {"17 partitions", {}, {{"SMP Partition Number", "17"}}, "SMP Partition Number exceeds 16."},
        {"a key missing", {}, {{"SMP Partition Number", "1"}}, "Missing parameter: SMP Partition 1 Start"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bench::TestDevice d = bench::ShippedCut(kDev, kPages, 40);
        Bench b(&d);
        Smp(b, r.parts);
        // Must follow Smp, which has just written a partition number of 0 for the rows with no
        // parts.
        for (const auto& [k, v] : r.extra) b.Set(k, v);
        b.Host().ImageSet(bench::PatternImage(4, kPage, kPages));
        b.Run({"program"});
        // The refusal is expected on the initialize step. The code is 553 for each row, so only
        // the message tells the causes apart.
        const hostsim::OperationRecord* init = b.Op("initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->error.has_value());
        EXPECT_EQ(init->error->code, 553u);
        EXPECT_EQ(init->error->message, r.text);
    }
}

}  // namespace
