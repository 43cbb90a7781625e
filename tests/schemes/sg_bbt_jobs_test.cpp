// The SG bad-block table schemes (272, 244, 227) in whole jobs on the
// 32-block record of 64 pages, four sockets with different factory bad
// blocks: every device block against a small model of the layout written in
// the test (partition or skip placement, main table on the highest good
// block and the mirror below it, the table pages in their code forms), the
// failing sockets' reports and lines, the refusals, and a second job on the
// same devices that takes the tables left there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/sg_bbt_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using tablemodel::BadSet;
using tablemodel::Bytes;
using tablemodel::Expected;
using tablemodel::Geo;
using tablemodel::ImagePage;
using tablemodel::Noise;

constexpr uint32_t kM = 32;
constexpr uint32_t kNone = 0xFFFFFFFFu;

using sgmodel::Part;
const std::vector<Part> kParts{{0, 9, 8}, {10, 19, 8}, {20, 30, 8}};

std::vector<std::pair<std::string, std::string>> PartitionKeys(const std::vector<Part>& parts) {
    std::vector<std::pair<std::string, std::string>> s;
    for (uint32_t n = 0; n < 16; ++n) {
        const std::string k = "QMP Partition " + std::to_string(n + 1);
        const Part p = n < parts.size() ? parts[n] : Part{kNone, kNone, 0};
        s.push_back({k + " Start", std::to_string(p.start)});
        s.push_back({k + " End", std::to_string(p.end)});
        s.push_back({k + " Length", std::to_string(p.length)});
        s.push_back({k + " Attribute", "0"});
    }
    return s;
}

Expected Model(uint32_t id, const Geo& g, const BadSet& bad) { return sgmodel::Model(id, g, bad, kParts); }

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
            if (want.empty()) {
                if (got != nullptr) return where + " written, expected erased";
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

// Noise with spare byte 48 of every page erased: the scan's and the image
// check's mark position of these schemes.
Bytes Image(const Geo& g) {
    Bytes img = Noise(g, kM);
    for (uint64_t p = 0; p < uint64_t{kM} * g.pages; ++p) img[p * g.PageBytes() + g.mainBytes + 48] = 0xFF;
    return img;
}

struct Row {
    const char* name;
    uint32_t id;
    std::vector<BadSet> bad;                  // sockets 1 .. 4
    std::map<uint32_t, std::string> failing;  // socket -> line
};

void Prepare(Bench& b, uint32_t id, const std::vector<BadSet>& bad, const Bytes& img) {
    // The scan reads these schemes' mark at spare byte 48: a factory bad
    // block here carries 0x00 there too.
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) {
            nandsim::SimNand& dev = b.P().Device(s);
            dev.FactoryBadSet(blk);
            for (uint32_t p = 0; p < 2; ++p) {
                Bytes page(dev.Page(blk, p), dev.Page(blk, p) + 2176);
                page[2048 + 48] = 0x00;
                dev.PageLoad(blk, p, page.data());
            }
        }
    b.Set("Bad block handling type", std::to_string(id));
    // The BCH form puts parity where the data file's mark check looks.
    b.Set("Check BB Marker In DataFile", "0");
    if (id != 227)
        for (const auto& [k, v] : PartitionKeys(kParts)) b.Set(k, v);
    b.Host().ImageSet(img);
}

TEST(SgBbtJobs, EverySocketAgainstTheModel) {
    const Row rows[] = {
        {"272", 272, {{}, {3, 31}, {12, 29, 30}, {21, 22, 23}},
         {{4, "Logical block 27 and the bad block table share block 30 on Skt4"}}},
        {"244", 244, {{5}, {}, {31, 30}, {10, 11, 12}},
         {{4, "Not enough blocks in partition 1 on DUT4 \n"}}},
        {"227", 227, {{}, {3, 31}, {5, 6}, {4, 5, 6, 7}},
         {{4, "Logical block 27 and the bad block table share block 31 on Skt4"}}},
    };
    const auto d = bench::ShippedCut(kM, 64, 4);
    const Geo g{kM, 64, 2048, 128};
    const Bytes img = Image(g);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b(&d);
        Prepare(b, r.id, r.bad, img);
        b.Run({"program", "verify"});
        for (const auto& op : b.result.operations)
            if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            const auto f = r.failing.find(s);
            if (f == r.failing.end()) {
                EXPECT_EQ(rec.failuresTotal, 0u);
                EXPECT_EQ(DeviceDiff(b.P().Device(s), g, r.bad[s - 1], Model(r.id, g, r.bad[s - 1]), img), "");
            } else {
                ASSERT_EQ(rec.failuresTotal, 1u);
                EXPECT_EQ(rec.failures[0].op, READ);
                EXPECT_EQ(rec.failures[0].address, 0u);
                EXPECT_EQ(b.Log(f->second).size(), 1u) << f->second;
            }
        }
        // The pinned forms: page 2 = page 0 and 3 = 1 with the BCH form, the
        // page bytes past 2112 erased; the header's zero bytes.
        const uint8_t* h = b.P().Device(1).Page(kM - 1, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Bytes(h, h + 20), (Bytes{0x42, 0x42, 0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
                                           static_cast<uint8_t>(r.bad[0].size()), 0, 0, 0}));
        if (r.id == 272) {
            EXPECT_TRUE(std::equal(h, h + g.PageBytes(), b.P().Device(1).Page(kM - 1, 2)));
            EXPECT_TRUE(std::equal(b.P().Device(1).Page(kM - 1, 1), b.P().Device(1).Page(kM - 1, 1) + g.PageBytes(),
                                   b.P().Device(1).Page(kM - 1, 3)));
            EXPECT_TRUE(std::all_of(h + 2112, h + g.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
            EXPECT_EQ(h[63], 0x00);
        } else {
            EXPECT_EQ(h[30], 0x00);
            EXPECT_EQ(h[31], 0xFF);
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// A second job on the same devices reads the tables the first left there
// ("bad block detection" 2): the scan takes them in place of the marks.
TEST(SgBbtJobs, SecondJobTakesTheTablesOnTheDevices) {
    const auto d = bench::ShippedCut(kM, 64, 4);
    const Geo g{kM, 64, 2048, 128};
    const Bytes img = Image(g);
    // No bad block among the top two: a table does not pass marks of its
    // own blocks on, and the next job would aim at a really bad block.
    const std::vector<BadSet> bad{{}, {3, 29}, {12}, {5}};
    Bench b(&d);
    Prepare(b, 272, bad, img);
    b.Set("bad block detection", "2");
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Logged("Use BBMARK_DEFAULT BB mark style As error met"));
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
    EXPECT_TRUE(b.Logged("BBM Use BBMARK_TABLE BB mark style\n"));
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        EXPECT_EQ(DeviceDiff(b.P().Device(s), g, bad[s - 1], Model(272, g, bad[s - 1]), img), "");
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(SgBbtJobs, Refusals) {
    auto parts = [](std::vector<Part> p) { return PartitionKeys(p); };
    struct Case {
        const char* name;
        uint32_t id;
        bench::TestDevice dev;
        std::vector<std::pair<std::string, std::string>> settings;
        uint32_t code;
        std::string message;
        uint32_t workSpace = 0;
    } cases[] = {
        {"a hole", 272, bench::ShippedCut(kM, 64, 4), parts({{0, 9, 8}, {kNone, kNone, 0}, {20, 29, 8}}), 553,
         "Unexpected setting for QMP Partition 3 Start"},
        {"out of order", 272, bench::ShippedCut(kM, 64, 4), parts({{10, 19, 8}, {0, 9, 8}}), 553,
         "Unexpected setting for QMP Partition 2 Start"},
        {"Length above the partition", 272, bench::ShippedCut(kM, 64, 4), parts({{0, 9, 11}}), 553,
         "Partition Length is invalid value."},
        {"End past the device", 272, bench::ShippedCut(kM, 64, 4), parts({{0, 40, 8}}), 553,
         "Partition End Address exceeds device size."},
        {"244 Start past the device", 244, bench::ShippedCut(kM, 64, 4), parts({{33, 20, 1}}), 553,
         "Partition Start Address is invalid value."},
        {"244 Length past the device", 244, bench::ShippedCut(kM, 64, 4), parts({{20, 31, 13}}), 553,
         "Partition Length is invalid value."},
        {"512-byte pages", 227, bench::ShippedCut(1024, 8, 20, 512, 16), {}, 553, "Not supported NAND GEOMETRY "},
        {"8192 blocks", 227, bench::ShippedCut(8192, 2, 40), {}, 553,
         "Device size not supported by the SG bad block table (3 .. 4096 blocks)"},
        {"a work space for 2112-byte pages", 272, bench::ShippedCut(kM, 64, 4), parts(kParts), 545,
         "Work Space not large enough, check Database !!!", 0x8400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(&c.dev);
        b.Set("Bad block handling type", std::to_string(c.id));
        for (const auto& [k, v] : c.settings) b.Set(k, v);
        if (c.workSpace != 0) b.Host().WorkSpaceSizeSet(c.workSpace);
        b.Host().ImageSet(Bytes(2176, 0x11));
        b.Run({"program"});
        const hostsim::OperationRecord* raised = nullptr;
        for (const auto& op : b.result.operations)
            if (op.error && raised == nullptr) raised = &op;
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->error->code, c.code);
        EXPECT_EQ(raised->error->message, c.message);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).Page(0, 0), nullptr);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace
