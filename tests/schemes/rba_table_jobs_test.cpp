// The reserved-block-area table schemes (275, 280, 277, 193) in whole jobs
// on the simulated programmer, four sockets with different factory bad
// blocks, on test-only records of two pages a block (the table blocks lie
// near the device end, so the images reach them): every device block
// against the layout model (tests/support/rba_table_model.h), the table
// bytes the layouts pin, the failing sockets' reports and lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/rba_table_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using namespace rbamodel;
using tablemodel::ImagePage;
using tablemodel::Noise;

Geo GeoOf(const bench::TestDevice& d) {
    return {d.params.devBlocks, d.params.pagesPerBlock, d.params.mainAreaWords, d.params.spareAreaWords};
}

BadSet Range(uint32_t first, uint32_t last) {
    BadSet s;
    for (uint32_t b = first; b <= last; ++b) s.insert(b);
    return s;
}

// Bytes of a device page (none: an erased page).
Bytes Slice(const uint8_t* p, size_t from, size_t n) { return p == nullptr ? Bytes{} : Bytes(p + from, p + from + n); }

// The first difference between a socket's device and what it must hold
// ("" when none): bad blocks keep their marks and are skipped; every other
// block holds its placed image block with the generated pages over it, or
// nothing.
std::string DeviceDiff(const nandsim::SimNand& dev, const Geo& g, const BadSet& bad, const Expected& e,
                       const Bytes& img) {
    for (uint32_t blk = 0; blk < g.blocks; ++blk) {
        if (bad.count(blk)) continue;
        const auto placed = e.at.find(blk);
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            const auto gen = e.pages.find({blk, p});
            Bytes want;
            if (gen != e.pages.end()) want = gen->second;
            else if (placed != e.at.end()) want = ImagePage(g, img, placed->second, p);
            const std::string where = "block " + std::to_string(blk) + " page " + std::to_string(p);
            if (want.empty() || std::all_of(want.begin(), want.end(), [](uint8_t v) { return v == 0xFF; })) {
                if (got != nullptr && !std::all_of(got, got + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }))
                    return where + " written, expected erased";
                continue;
            }
            if (got == nullptr) return where + " erased";
            for (uint32_t i = 0; i < g.PageBytes(); ++i)
                if (got[i] != want[i])
                    return where + " byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " +
                           std::to_string(want[i]);
        }
    }
    return "";
}

struct Failing {
    std::string line;
    uint64_t reports = 1;
};

using Model = std::function<Expected(const Geo&, const BadSet&)>;
using Extra = std::function<void(Bench&, const Geo&, const Bytes&)>;

struct Case {
    const char* name;
    uint32_t id;
    bench::TestDevice dev;
    uint32_t imageBlocks;
    std::vector<BadSet> bad;  // sockets 1 .. 4
    std::map<uint32_t, Failing> failing;
    Model model;
    Extra extra = nullptr;
    std::vector<std::pair<std::string, std::string>> settings = {};
    std::function<void(const Geo&, Bytes&)> patch = nullptr;
};

void Blank(const Geo& g, Bytes& img, uint32_t block) {
    std::fill_n(img.begin() + static_cast<std::ptrdiff_t>(block * g.BlockBytes()), g.BlockBytes(), uint8_t{0xFF});
}

const Bytes kGf14Zero{0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};
const Bytes kGf13Zero{0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6};
const Bytes kRsZero{0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};

Bytes Header(uint32_t a, uint32_t b, uint32_t c, bool le) {
    Bytes h(12);
    for (uint32_t k = 0; k < 3; ++k) (le ? PutLe : PutBe)(h.data() + 4 * k, k == 0 ? a : k == 1 ? b : c);
    return h;
}

// Every socket index's device: socket s is index 4 - s.
void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    const Geo g = GeoOf(c.dev);
    Bytes img = Noise(g, c.imageBlocks);
    if (c.patch) c.patch(g, img);
    Bench b(&c.dev);
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : c.bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", std::to_string(c.id));
    // 277's units put table bytes at the spare's first byte (the mark
    // position of an image page): the image mark check is off for it.
    if (c.id == 277) b.Set("Check BB Marker In DataFile", "0");
    for (const auto& [k, v] : c.settings) b.Set(k, v);
    b.Host().ImageSet(img);
    b.Host().BlockListsReset(g.blocks);  // the host's lists cover the whole record
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
        else EXPECT_EQ(op.result, 0) << op.name;
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto& rec = b.Host().Socket(s);
        const auto f = c.failing.find(s);
        if (f == c.failing.end()) {
            EXPECT_EQ(rec.failuresTotal, 0u);
            EXPECT_EQ(DeviceDiff(b.P().Device(s), g, c.bad[s - 1], c.model(g, c.bad[s - 1]), img), "");
        } else {
            ASSERT_EQ(rec.failuresTotal, f->second.reports);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(b.Log(f->second.line).size(), 1u) << f->second.line;
        }
    }
    if (c.extra) c.extra(b, g, img);
    bench::ExpectNoBreaksNoLeaks(b);
}

Model M275(uint32_t bbt, uint32_t rba) {
    return [=](const Geo& g, const BadSet& bad) { return Expect275(g, Fixed(g.blocks, bbt, rba, bad)); };
}
Model M277() {
    return [](const Geo& g, const BadSet& bad) { return Expect277(g, BlockZero(g.blocks, g.mainBytes, bad)); };
}
Model M193() {
    return [](const Geo& g, const BadSet& bad) {
        return Expect193(g, Proportional(g.blocks, g.mainBytes, bad), bad);
    };
}

TEST(RbaTableJobs, FixedTableOnEverySocket) {
    const Case cases[] = {
        {"275: the edge lists", 275, bench::ShippedCut(2048, 2, 40), 1978,
         {{}, {5, 1976, 2047}, Range(1976, 1982), {100, 1983, 2040}},
         {{3, {"Not enough blocks for bad block table area 3 on DUT2 \n"}}},
         M275(1976, 1984),
         [](Bench& b, const Geo& g, const Bytes& img) {
             // No bad blocks: table 1976, copy 1983, header words 0, 0x7FF.
             const nandsim::SimNand& d1 = b.P().Device(1);
             EXPECT_EQ(Slice(d1.Page(1976, 0), 0, 12), (Bytes{0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF}));
             ASSERT_NE(d1.Page(1983, 0), nullptr);
             EXPECT_EQ(d1.Page(1977, 0), nullptr);
             // Fill page: zero sectors with their parity, spare bytes past the chunks erased.
             const uint8_t* fill = d1.Page(1976, 1);
             for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(Slice(fill, 2048 + 16 * s + 9, 7), kGf14Zero) << s;
             EXPECT_TRUE(std::all_of(fill + 2048 + 64, fill + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
             // 5, 1976, 2047 bad: {5, 2046}, {1976, 2045}, a zero pair; count 2, next 2044.
             const nandsim::SimNand& d2 = b.P().Device(2);
             Bytes want = Header(0x8192A5A7u, 2, 2044, false);
             for (uint32_t v : {5u, 2046u, 1976u, 2045u, 0u, 0u}) want.insert(want.end(), {0, 0, uint8_t(v >> 8), uint8_t(v)});
             want.resize(2048, 0);
             EXPECT_EQ(Slice(d2.Page(1977, 0), 0, 2048), want);
             EXPECT_EQ(Slice(d2.Page(1983, 0), 0, 2048), want);
             EXPECT_EQ(Slice(d2.Page(2046, 0), 0, g.PageBytes()), ImagePage(g, img, 5, 0));
             EXPECT_EQ(d1.Page(2046, 0), nullptr);
             // 1983 bad: the copy goes to 1982.
             EXPECT_NE(b.P().Device(4).Page(1982, 0), nullptr);
             // The socket whose table found no block has nothing of it.
             EXPECT_EQ(b.P().Device(3).Page(1983, 0), nullptr);
         }},
        {"280 on 4096 blocks", 280, bench::ShippedCut(4096, 2, 40), 3954,
         {{3952, 7, 4095}, {}, {3967}, {3953, 3966}},
         {},
         M275(3952, 3968),
         [](Bench& b, const Geo&, const Bytes&) {
             EXPECT_NE(b.P().Device(2).Page(3952, 0), nullptr);
             EXPECT_NE(b.P().Device(2).Page(3967, 0), nullptr);
             EXPECT_NE(b.P().Device(1).Page(3953, 0), nullptr);  // table moved up
             EXPECT_NE(b.P().Device(3).Page(3966, 0), nullptr);  // copy moved down
             EXPECT_EQ(Slice(b.P().Device(2).Page(3952, 0), 0, 12),
                       (Bytes{0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x0F, 0xFF}));
         }},
    };
    for (const Case& c : cases) RunCase(c);
}

TEST(RbaTableJobs, BlockZeroTableOnEverySocket) {
    const Case cases[] = {
        {"277: the edge lists", 277, bench::ShippedCut(2048, 2, 40), 960,
         {{}, {3, 2047}, {960}, {0, 17}},
         {{4, {"0 block is bad block on DUT4 \n"}}},
         M277(),
         [](Bench& b, const Geo& g, const Bytes& img) {
             const uint8_t* t1 = b.P().Device(1).Page(0, 0);
             EXPECT_EQ(Slice(t1, 0, 12), (Bytes{0xA6, 0xA5, 0x92, 0x81, 0, 0, 0, 0, 0xFF, 0x07, 0, 0}));
             EXPECT_EQ(Slice(t1, 512, 6), Bytes(6, 0xFF));
             EXPECT_TRUE(std::all_of(t1 + 2112, t1 + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
             const uint8_t* blank = b.P().Device(1).Page(0, 1);
             for (uint32_t u = 0; u < 4; ++u) EXPECT_EQ(Slice(blank, 528 * u + 518, 10), kRsZero) << u;
             // 3 and 2047 bad: {3, 2046}, a zero pair; count 2, next 2045.
             Bytes want = Header(0x8192A5A6u, 2, 2045, true);
             for (uint32_t v : {3u, 2046u, 0u, 0u}) want.insert(want.end(), {uint8_t(v), uint8_t(v >> 8), 0, 0});
             EXPECT_EQ(Slice(b.P().Device(2).Page(0, 0), 0, want.size()), want);
             EXPECT_EQ(Slice(b.P().Device(2).Page(2046, 1), 0, g.PageBytes()), ImagePage(g, img, 3, 1));
             // 960 bad: no data there, a zero pair in the table.
             const uint8_t* t3 = b.P().Device(3).Page(0, 0);
             EXPECT_EQ(Slice(t3, 0, 20), (Bytes{0xA6, 0xA5, 0x92, 0x81, 0, 0, 0, 0, 0xFF, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
         }},
        {"277: own checks", 277, bench::ShippedCut(2048, 2, 40), 960,
         {{}, {0}, {4}, Range(100, 140)},
         {{3, {"Bad block in Required good block area on Skt3"}}, {4, {"To many bad blocks on Skt4, need:42 blocks"}},
          {2, {"0 block is bad block on DUT2 \n"}}},
         M277(),
         [](Bench& b, const Geo&, const Bytes&) {
             // Block 0 is not a required-good failure here: one report only.
             EXPECT_FALSE(b.Logged("Required good block area on Skt2"));
             EXPECT_FALSE(b.Logged("Block 0 is bad"));
         },
         {{"Required good block area: Start block", "0"}, {"Required good block area: Number of blocks", "10"}}},
        {"277: tables over two units, and one too long", 277, bench::ShippedCut(2048, 2, 300), 960,
         {Range(100, 169), {}, Range(100, 359), {5}},
         {{3, {"Bad block table of 260 bad blocks does not fit the table page on Skt3"}}},
         M277(),
         [](Bench& b, const Geo&, const Bytes&) {
             // 70 pairs: bytes 512 .. 571 of the table open the second unit.
             const uint8_t* t = b.P().Device(1).Page(0, 0);
             // Pair k at table bytes 12 + 8k is {100 + k, 2047 - k}: pair 62's
             // block ends unit 0, its replacement opens unit 1.
             EXPECT_EQ(Slice(t, 500, 12), (Bytes{161, 0, 0, 0, 0xC2, 0x07, 0, 0, 162, 0, 0, 0}));
             EXPECT_EQ(Slice(t, 528, 4), (Bytes{0xC1, 0x07, 0, 0}));
             EXPECT_EQ(b.P().Device(3).Page(0, 0), nullptr);
         }},
        {"277 on a 2048 + 64 record", 277, bench::ShippedCut(2048, 2, 40, 2048, 64), 960,
         {{3}, {}, {959, 2046}, {}},
         {},
         M277()},
    };
    for (const Case& c : cases) RunCase(c);
}

TEST(RbaTableJobs, ProportionalTableOnEverySocket) {
    const Case cases[] = {
        {"193: the edge lists", 193, bench::ShippedCut(2048, 2, 40), 1984,
         {{}, {5, 2047}, {1952, 1983}, {1960}},
         {{4, {"No good block left on Skt4 for logical block 1960"}}},
         M193(),
         [](Bench& b, const Geo& g, const Bytes& img) {
             const uint8_t* t1 = b.P().Device(1).Page(1952, 0);
             EXPECT_EQ(Slice(t1, 0, 12), (Bytes{0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF}));
             for (uint32_t s = 1; s < 4; ++s) EXPECT_EQ(Slice(t1, 2048 + 16 * s + 9, 7), kGf13Zero) << s;
             EXPECT_TRUE(std::all_of(t1 + 2048 + 64, t1 + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
             EXPECT_EQ(Slice(b.P().Device(1).Page(1983, 1), 0, g.PageBytes()), ImagePage(g, img, 1983, 1));
             // 5 and 2047 bad: {5, 2046} and a zero pair; count 2, next 2045.
             Bytes want = Header(0x8192A5A7u, 2, 2045, false);
             for (uint32_t v : {5u, 2046u, 0u, 0u}) want.insert(want.end(), {0, 0, uint8_t(v >> 8), uint8_t(v)});
             EXPECT_EQ(Slice(b.P().Device(2).Page(1952, 0), 0, want.size()), want);
             // Table 1952 and copy 1983 bad: table on 1953, copy on 1982 (their image blocks blank).
             EXPECT_EQ(Slice(b.P().Device(3).Page(1953, 0), 0, 4), (Bytes{0x81, 0x92, 0xA5, 0xA7}));
             EXPECT_EQ(Slice(b.P().Device(3).Page(1982, 0), 0, 4), (Bytes{0x81, 0x92, 0xA5, 0xA7}));
             // The block without a replacement: block 0 holds image block 0 only.
             EXPECT_EQ(Slice(b.P().Device(4).Page(0, 0), 0, g.PageBytes()), ImagePage(g, img, 0, 0));
         },
         {},
         [](const Geo& g, Bytes& img) { Blank(g, img, 1953), Blank(g, img, 1982); }},
        {"193: a moved table onto image data", 193, bench::ShippedCut(2048, 2, 40), 1984,
         {{1952}, {}, {1983}, {}},
         {{1, {"Image block 1953 holds data on the bad block table's block on Skt1"}},
          {3, {"Image block 1982 holds data on the bad block table's block on Skt3"}}},
         M193(),
         [](Bench& b, const Geo& g, const Bytes& img) {
             // The table landed before its neighbour's data was refused; on
             // the copy's side the data came first and was refused, and the
             // failed socket got no copy: neither is on 1982.
             EXPECT_EQ(Slice(b.P().Device(1).Page(1953, 0), 0, 4), (Bytes{0x81, 0x92, 0xA5, 0xA7}));
             EXPECT_EQ(Slice(b.P().Device(1).Page(1953, 1), 0, g.PageBytes()), ImagePage(g, img, 1952, 1));
             EXPECT_EQ(b.P().Device(3).Page(1982, 0), nullptr);
             EXPECT_EQ(b.P().Device(3).Page(1982, 1), nullptr);
             // The other sockets hold their neighbours' data where it belongs.
             EXPECT_EQ(Slice(b.P().Device(2).Page(1953, 0), 0, g.PageBytes()), ImagePage(g, img, 1953, 0));
         }},
        // 40 bad RBA blocks leave 23 replacements for 24 bad user blocks:
        // the last one has no block on that socket, reported when it comes.
        {"193: the RBA runs out", 193, bench::ShippedCut(2048, 2, 64), 1984,
         {{}, [] {
              BadSet s = Range(2008, 2047);
              for (uint32_t b = 100; b <= 123; ++b) s.insert(b);
              return s;
          }(),
          {}, {7}},
         {{2, {"No good block left on Skt2 for logical block 123"}}},
         M193(),
         [](Bench& b, const Geo& g, const Bytes& img) {
             const nandsim::SimNand& d = b.P().Device(2);
             EXPECT_EQ(Slice(d.Page(1985, 0), 0, g.PageBytes()), ImagePage(g, img, 122, 0));
             EXPECT_EQ(Slice(d.Page(0, 0), 0, g.PageBytes()), ImagePage(g, img, 0, 0));
             EXPECT_EQ(d.Page(1984, 0), nullptr);
         }},
        {"193 on 1536 blocks", 193, bench::ShippedCut(1536, 2, 40), 1504,
         {{9, 1535}, {}, {1472}, {1503}},
         {},
         M193(),
         [](Bench& b, const Geo&, const Bytes&) {
             EXPECT_NE(b.P().Device(2).Page(1472, 0), nullptr);
             EXPECT_NE(b.P().Device(2).Page(1503, 0), nullptr);
             EXPECT_EQ(Slice(b.P().Device(1).Page(1472, 0), 12, 8), (Bytes{0, 0, 0, 9, 0, 0, 0x05, 0xFE}));
         },
         {},
         [](const Geo& g, Bytes& img) { Blank(g, img, 1473); Blank(g, img, 1502); }},
        {"193 on 4096-byte pages", 193, bench::ShippedCut(2048, 2, 40, 4096, 128), 1984,
         {{}, {40}, {}, {}},
         {},
         M193(),
         [](Bench& b, const Geo&, const Bytes&) { EXPECT_NE(b.P().Device(1).Page(1968, 0), nullptr); }},
    };
    for (const Case& c : cases) RunCase(c);
}

// The job runner's window of the image's own blocks: an image that ends
// before the copy block cannot hold the table blocks' pages.
TEST(RbaTableJobs, FixedTableNeedsAnImagePastItsBlocks) {
    for (const uint32_t blocks : {1000u, 1977u}) {
        SCOPED_TRACE(blocks);
        const auto d = bench::ShippedCut(2048, 2, 40);
        Bench b(&d);
        b.Set("Bad block handling type", "275");
        b.Host().ImageSet(Noise(GeoOf(d), blocks));
        b.Run({"program"});
        const auto* op = b.Op("program");
        ASSERT_NE(op, nullptr);
        ASSERT_TRUE(op->error.has_value());
        EXPECT_EQ(op->error->code, 40u);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace
