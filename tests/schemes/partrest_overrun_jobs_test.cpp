// Whole jobs on small test-only records where one socket's translation
// reaches the device end: Palm (93) with many bad blocks in the OS image
// partition, MTK MTD (213) with a partition skipped past the end. That socket
// alone is reported (READ, its DUT bit, the logical block's address,
// expected 1, one event-log line), nothing lands on it from that block on,
// and the other sockets pass with every device block as the placement
// model says. Also the last-block table (117) on the 1024-block record with
// block 1013 bad: the entry of block 1013 is the table page's factory-mark
// byte, and what a later power-up makes of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "BigEndian.h"
#include "support/partition_support.h"
#include "support/partrest_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using parttest::Settings;
using partrestmodel::Good;
using partrestmodel::L5000Keys;
using partrestmodel::MakeImage;
using partrestmodel::SkipFromZero;

constexpr uint32_t kPageBytes = 2176, kMainBytes = 2048;
using BadSet = std::set<uint32_t>;
using Placement = std::map<uint32_t, uint32_t>;  // device block -> logical (image) block

// ---- the overrun rows: 32 blocks of 8 pages

constexpr uint32_t kBlocks = 32, kPages = 8;

struct OverrunRow {
    const char* name;
    uint32_t id;
    Settings settings;
    uint32_t badMax;       // the record's bad blocks allowed
    uint32_t imageBlocks;
    BadSet bad[5];         // per socket 1 .. 4
    // Device block -> logical block for every logical block that has one.
    std::function<Placement(const BadSet&)> model;
    uint32_t failing;      // the socket that runs past the end
    uint32_t overrun;      // its first logical block without a physical block
};

// Boot code 0 .. 7 (reserve 6, 7), tokens 8 .. 15 (reserve 14, 15), OS image
// 16 .. 31. Room: 32 - 8 allowed + 2 + 2 = 28 logical blocks, so the OS
// partition holds 12 data blocks in 16 device blocks: four OS bad blocks fit
// exactly, a fifth pushes logical 27 past block 31.
Settings Palm() {
    return {{"PMP: BootCode Parition MaxBB", "2"},
            {"PMP: Tokens Parition MaxBB", "2"},
            {"PMP: Tokens Parition Physical Block starts", "8"},
            {"PMP: OS Image Parition Physical Block starts", "16"}};
}

Placement PalmModel(const BadSet& bad) {
    Placement at;
    auto put = [&](uint32_t from, uint32_t first, uint32_t count) {
        for (uint32_t l = first; l < first + count; ++l) {
            const uint32_t p = Good(bad, from, l - first);
            if (p < kBlocks) at[p] = l;
        }
    };
    put(0, 0, 6);
    put(8, 8, 6);
    put(16, 16, 12);
    return at;
}

// Partition 0: data 0 .. 3 from block 0; partition 1: data 4 .. 13 from
// block 20 (20 .. 29, two spare blocks before the end). Skipping counts every
// bad block from block 0: two bad blocks below the end fit, a third pushes
// the last data block past block 31.
constexpr uint32_t kMtkBlockBytes = kMainBytes * kPages;
Settings Mtk() {
    return {{"Partition 0 Physical Start", "0"},
            {"Partition 0 Data Size", std::to_string(4 * kMtkBlockBytes)},
            {"Partition 1 Physical Start", std::to_string(20 * kMtkBlockBytes)},
            {"Partition 1 Data Size", std::to_string(10 * kMtkBlockBytes)}};
}

Placement MtkModel(const BadSet& bad) {
    Placement at;
    for (uint32_t d = 0; d < 14; ++d) {
        const uint32_t p = SkipFromZero(bad, d < 4 ? d : 20 + d - 4);
        if (p < kBlocks) at[p] = d;
    }
    return at;
}

const std::vector<OverrunRow>& OverrunRows() {
    static const std::vector<OverrunRow> rows = {
        {"palm OS partition past the end", 93, Palm(), 8, 28,
         {{}, {}, {2, 9, 16}, {17, 19, 21, 23, 30}, {16, 20, 24, 28}}, PalmModel, 3, 27},
        {"mtk partition past the end", 213, Mtk(), 4, 14, {{}, {}, {1, 30}, {2, 10, 25}, {5, 22}}, MtkModel, 3, 13},
    };
    return rows;
}

TEST(PartrestOverrunJobs, OnlyTheSocketPastTheDeviceEndIsReportedAndGetsNothingFromThatBlockOn) {
    const bench::TestDevice base = bench::ShippedCut(kBlocks, kPages, 0);
    for (const OverrunRow& r : OverrunRows()) {
        SCOPED_TRACE(r.name);
        bench::TestDevice d = base;
        d.params.blkBadMax = r.badMax;
        const auto img = MakeImage(r.imageBlocks, kPages);
        Bench b(&d);
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk : r.bad[s]) b.P().Device(s).FactoryBadSet(blk);
        b.Set("Bad block handling type", std::to_string(r.id));
        for (const auto& [k, v] : r.settings) b.Set(k, v);
        b.Host().ImageSet(img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;

        const std::string line =
            "No good block left on Skt" + std::to_string(r.failing) + " for logical block " + std::to_string(r.overrun);
        EXPECT_EQ(b.Log("No good block left").size(), 1u);
        EXPECT_TRUE(b.Logged(line)) << line;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            if (s == r.failing) {
                ASSERT_EQ(rec.failuresTotal, 1u);
                EXPECT_EQ(rec.failures[0].op, READ);
                EXPECT_EQ(rec.failures[0].address, r.overrun * 4096u);
                EXPECT_EQ(rec.failures[0].expected, 1);
            } else {
                EXPECT_EQ(rec.failuresTotal, 0u);
            }
            // The failing socket holds the blocks before the overrun, as on
            // every socket, and nothing else.
            const Placement at = r.model(r.bad[s]);
            const auto& dev = b.P().Device(s);
            for (uint32_t blk = 0; blk < kBlocks; ++blk) {
                if (r.bad[s].count(blk)) continue;
                const auto it = at.find(blk);
                const bool written = it != at.end() && (s != r.failing || it->second < r.overrun);
                for (uint32_t p = 0; p < kPages; ++p) {
                    const uint8_t* got = dev.Page(blk, p);
                    if (!written) {
                        ASSERT_EQ(got, nullptr) << "block " << blk << " page " << p << " written";
                        continue;
                    }
                    ASSERT_NE(got, nullptr) << "block " << blk << " page " << p << " missing";
                    ASSERT_EQ(std::memcmp(got, img.data() + (uint64_t{it->second} * kPages + p) * kPageBytes,
                                          kPageBytes),
                              0)
                        << "block " << blk << " page " << p;
                }
            }
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// ---- 117 on the test-only 1024-block record of 4 pages (the table's
// limit); the job covers the image, so the image covers the device.

constexpr uint32_t kTablePages = 4, kTableDevBlocks = 1024, kTableBlock = 1023;
const BadSet kBad1013{1013};

TEST(PartrestOverrunJobs, TableEntryOfBlock1013IsTheTablePagesMarkByte) {
    const bench::TestDevice d = bench::ShippedCut(kTableDevBlocks, kTablePages, 40);
    const auto img = MakeImage(kTableDevBlocks, kTablePages);
    Bench b(&d);
    b.P().Device(2).FactoryBadSet(1013);
    b.Set("Bad block handling type", "117");
    for (const auto& [k, v] : L5000Keys()) b.Set(k, v);
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        const uint8_t* table = b.P().Device(s).Page(kTableBlock, 1);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[2048], s == 2 ? 0x3F : 0xFF);
        const BadSet bad = s == 2 ? BadSet{1013} : BadSet{};
        EXPECT_EQ(std::memcmp(table, partrestmodel::L5000Page(&bad).data(), kPageBytes), 0);
    }
    bench::ExpectNoBreaksNoLeaks(b);

    // A second job on the same devices: its power-up reads page byte 2048
    // of pages 0 and 1 as the factory mark, so on socket 2 the table block's
    // 0x3F counts as a bad block. What that socket's verify then gives is a
    // consequence of the table layout and is not asserted here; the other
    // sockets verify clean, and a verify writes nothing.
    b.Host().SocketsInJobSet({1, 2, 3, 4});
    b.Run({"verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s : {1u, 3u, 4u}) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
    const uint8_t* table = b.P().Device(2).Page(kTableBlock, 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::memcmp(table, partrestmodel::L5000Page(&kBad1013).data(), kPageBytes), 0);
    for (uint32_t p = 0; p < kTablePages; ++p) EXPECT_EQ(b.P().Device(2).Page(kTableBlock - 1, p), nullptr);
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
