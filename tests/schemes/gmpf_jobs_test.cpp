// The controller partition schemes 289 and 257 in whole jobs on the
// simulated programmer: the power-up scan falling back as "bad block
// detection" says (both answer the table scan without a table), and 289's
// table pages on test-only records: a 2048 + 64-byte page that holds the
// layout exactly, and a 512 + 16-byte page it is refused on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Compute512Xil.h"
#include "support/partition_support.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using parttest::QmpKeys;

void Apply(Bench& b, uint32_t id, const parttest::Settings& s) {
    b.Set("Bad block handling type", std::to_string(id));
    for (const auto& [k, v] : s) b.Set(k, v);
}

size_t Count(Bench& b, const std::string& line) {
    size_t n = 0;
    for (const auto& l : b.Host().EventLog()) n += l == line;
    return n;
}

// 0: the marks are read; 2: the scan says so and reads the marks; 1: every
// socket in the job fails the bad-block area check and nothing is written.
TEST(GmpfJobs, TableScanFallsBackAsBadBlockDetectionSays) {
    struct Case {
        uint32_t detection;
        const char* line;  // "" none
        bool marksRead;
    };
    const Case cases[] = {
        {0, "", true},
        {2, "Use BBMARK_DEFAULT BB mark style As error met\n", true},
        {1, "BB mark style As error met\n", false},
    };
    const auto img = bench::PatternImage(20);
    for (uint32_t id : {289u, 257u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + " detection " + std::to_string(c.detection));
            Bench b;
            b.P().Device(1).FactoryBadSet(3);
            b.P().Device(3).FactoryBadSet(12);
            Apply(b, id, QmpKeys({{0, 9, 6}, {10, 19, 6}}));
            b.Set("BBT Enabled", "1");
            b.Set("bad block detection", std::to_string(c.detection));
            b.Host().ImageSet(img);
            b.Run({"program"});
            for (const char* l : {"Use BBMARK_DEFAULT BB mark style As error met\n", "BB mark style As error met\n"})
                EXPECT_EQ(Count(b, l) > 0, std::string(l) == c.line) << l;  // at each scan of the job
            // The module's view of the bad blocks, as its scan gave them.
            EXPECT_EQ(Count(b, "Skt1 bad blocks= < 1> 3,") > 0, c.marksRead);
            EXPECT_EQ(Count(b, "Skt3 bad blocks= < 1> 12,") > 0, c.marksRead);
            for (uint32_t s = 1; s <= 4; ++s) {
                const auto& rec = b.Host().Socket(s);
                if (c.marksRead) {
                    EXPECT_EQ(rec.failuresTotal, 0u) << s;
                    // Image block 3 on socket 1 is on device block 4.
                    const uint32_t dev = s == 1 ? 4 : 3;
                    ASSERT_NE(b.P().Device(s).Page(dev, 0), nullptr) << s;
                    EXPECT_EQ(std::memcmp(b.P().Device(s).Page(dev, 0), img.data() + 3 * 64 * 2176, 2176), 0) << s;
                    continue;
                }
                ASSERT_EQ(rec.failuresTotal, 1u) << s;
                EXPECT_EQ(rec.failures[0].op, DEV_OP_BADBLOCK_AREA);
                EXPECT_EQ(b.P().Device(s).Page(0, 0), nullptr) << s;
            }
            bench::ExpectNoBreaksNoLeaks(b);
        }
    }
}

// A 2048 + 64-byte page holds 289's layout to its last byte (the ECC of the
// fourth unit at 2109 .. 2111): the table pages land per socket on the
// placed blocks; the other pages of the table blocks are image pages.
TEST(GmpfJobs, Xilinx289TablePagesOnA2112BytePage) {
    const bench::TestDevice dev = bench::ShippedCut(32, 64, 4, 2048, 64);
    const uint32_t page = 2112;
    const auto img = bench::PatternImage(32, page);
    Bench b(&dev);
    b.P().Device(2).FactoryBadSet(31);
    b.P().Device(3).FactoryBadSet(5);
    Apply(b, 289, QmpKeys({{0, 15, 12}, {16, 31, 2}}));
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const auto table = [&](const std::vector<uint32_t>& bad, bool main) {
        std::vector<uint8_t> p(page, 0xFF);
        for (uint32_t x : bad) p[x / 4] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
        const uint8_t rec[7] = {main ? uint8_t{'B'} : uint8_t{'1'}, main ? uint8_t{'b'} : uint8_t{'t'},
                                main ? uint8_t{'t'} : uint8_t{'b'}, main ? uint8_t{'0'} : uint8_t{'B'}, 1, 0xFF, 0xFF};
        std::copy(rec, rec + 7, p.begin() + 2056);
        for (uint32_t j = 0; j < 4; ++j) {
            const Ecc3 e = Compute512_Xil(std::span<const uint8_t, 512>(p.data() + 512 * j, 512));
            std::copy(e.begin(), e.end(), p.begin() + 2100 + 3 * j);
        }
        return p;
    };
    struct Want {
        uint32_t socket, main, mirror;
        std::vector<uint32_t> bad;
    };
    const Want wants[] = {{1, 31, 30, {}}, {2, 30, 29, {31}}, {3, 31, 30, {5}}, {4, 31, 30, {}}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.socket);
        EXPECT_EQ(b.Host().Socket(w.socket).failuresTotal, 0u);
        const auto& d = b.P().Device(w.socket);
        for (const auto& [blk, main] : {std::pair{w.main, true}, std::pair{w.mirror, false}}) {
            ASSERT_NE(d.Page(blk, 0), nullptr) << blk;
            EXPECT_EQ(std::vector<uint8_t>(d.Page(blk, 0), d.Page(blk, 0) + page), table(w.bad, main)) << blk;
            const uint32_t logical = main ? 31 : 30;
            ASSERT_NE(d.Page(blk, 1), nullptr);
            EXPECT_EQ(std::memcmp(d.Page(blk, 1), img.data() + (uint64_t{logical} * 64 + 1) * page, page), 0);
        }
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(GmpfJobs, Xilinx289RefusesA528BytePageForItsTable) {
    const bench::TestDevice dev = bench::ShippedCut(32, 64, 4, 512, 16);
    Bench b(&dev);
    Apply(b, 289, QmpKeys({{0, 15, 12}, {16, 31, 2}}));
    b.Host().ImageSet(bench::PatternImage(32, 528, 64, 512));
    b.Run({"program"});
    const auto* op = b.Op("initialize");
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(op->error.has_value());
    EXPECT_EQ(op->error->code, 553u);
    EXPECT_EQ(op->error->message, "Page too short for the table page: 2112 bytes needed.");
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
