// The partition-table skip scheme (183) in whole jobs on the simulated
// programmer. Its layout needs 4096 + 128-byte pages, so the jobs run on a
// test-only record of 4096 blocks of 128 such pages (the table pairs reach
// row 235); the table partition starts at block 2 so a 12-block image covers
// the table. Every device block of every socket is compared with a model of
// the pair placement and of the table pages written here from the layout;
// and on this system's own device the scheme is refused with nothing written.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using BadSet = std::set<uint32_t>;

constexpr uint32_t kBlocks = 4096, kPages = 128, kMain = 4096, kSpare = 128, kPageBytes = kMain + kSpare;
constexpr uint32_t kNone = 0xFFFFFFFFu;

bench::TestDevice TableDevice(uint32_t imgBlocks, uint32_t pages = kPages) {
    bench::TestDevice d = bench::ShippedCut(kBlocks, pages, bench::Shipped().params.blkBadMax, kMain, kSpare);
    d.params.imgBlocks = imgBlocks;
    return d;
}

// The settings of these jobs: table partition 2 .. 4079 (length 4078), data
// rows from 320 (row 235 names logical 4080 .. 4094), free area 4088 .. 4095.
struct Keys {
    uint32_t t = 2, length = 4078, data = 320, free = 8;
};

void Apply(Bench& b, const Keys& k) {
    b.Set("Bad block handling type", "183");
    b.Set("SPWT:Table Partition Start Block", std::to_string(k.t));
    b.Set("SPWT:Table Partition Block Number", std::to_string(k.length));
    b.Set("SPWT:Data Partition Start Block", std::to_string(k.data));
    b.Set("SPWT:Free Block Numer", std::to_string(k.free));
}

// ---- the model

// Logical pairs from `from` to `to` on the next physical pairs from `cursor`
// whose two blocks are good; all ones for a block at or past the device.
struct Model {
    std::vector<uint32_t> map = std::vector<uint32_t>(kBlocks, kNone);
    uint32_t freePairs = 0, lost = 0, good = 0;
};

uint64_t Walk(Model& m, const BadSet& bad, uint64_t from, uint64_t to, uint64_t cursor, bool freeArea) {
    for (uint64_t k = from; k < to; k += 2) {
        while (bad.count(static_cast<uint32_t>(cursor)) || bad.count(static_cast<uint32_t>(cursor + 1))) cursor += 2;
        if (freeArea && cursor >= kBlocks) break;
        for (uint64_t i = 0; i < 2; ++i)
            if (k + i < kBlocks) m.map[k + i] = cursor + i < kBlocks ? static_cast<uint32_t>(cursor + i) : kNone;
        if (freeArea) ++m.freePairs;
        cursor += 2;
    }
    return cursor;
}

Model MakeModel(const BadSet& bad, const Keys& k) {
    Model m;
    Walk(m, bad, 0, k.t, 0, false);
    const uint64_t end = kBlocks - k.free;
    const uint64_t cursor = Walk(m, bad, k.t, end, k.t, false);
    if (m.map[k.t + k.length - 1] != kNone) Walk(m, bad, end, kBlocks, cursor, true);
    std::set<uint32_t> lostPairs;
    for (uint32_t b : bad)
        if (b >= k.t) lostPairs.insert(b / 2);
    m.lost = 2 * static_cast<uint32_t>(lostPairs.size());
    m.good = kBlocks - k.t - m.lost;
    return m;
}

void Field(std::vector<uint8_t>& page, uint32_t at, uint32_t v) {
    page[at] = static_cast<uint8_t>(v);
    page[at + 1] = static_cast<uint8_t>(v >> 8);
    page[at + 2] = page[at + 3] = 0;
}

void Check(std::vector<uint8_t>& page, uint32_t sector) {
    std::vector<uint8_t> in(page.begin() + 512 * sector, page.begin() + 512 * sector + 512);
    const uint32_t chunk = kMain + 16 * sector;
    in.insert(in.end(), page.begin() + chunk, page.begin() + chunk + 3);
    const auto ecc = bch::T8PairSwappedLsb().Encode(in);
    std::memcpy(page.data() + chunk + 3, ecc.data(), 13);
}

// Table block `block` (logical), page p of one socket, from the image page.
std::vector<uint8_t> TablePage(const Model& m, const Keys& k, uint32_t pages, uint32_t block, uint32_t p,
                               std::vector<uint8_t> page) {
    const uint32_t row = (block - k.t) / 2 * (pages / 2) + p / 2;
    if (row >= 236) return page;
    const uint32_t d = k.data + 16 * row;
    if (p % 2 == 1) {
        for (uint32_t i = 0; i < 8; ++i) Field(page, 16 + 4 * i, m.map[d + 2 * i]);
        Check(page, 0);
        return page;
    }
    for (uint32_t i = 0; i < 24; ++i) Field(page, 12 + 4 * i, m.map[64 + 2 * i]);
    for (uint32_t i = 0; i < 8; ++i) Field(page, 1208 + 4 * i, m.map[d + 2 * i]);
    Field(page, 1804, m.map[block & ~1u]);
    if (row == 235) {
        Field(page, 2256, m.freePairs);
        for (uint32_t j = 0; j < m.freePairs; ++j) Field(page, 2260 + 4 * j, m.map[kBlocks - k.free + 2 * j]);
    }
    Field(page, 3284, m.good);
    Field(page, 3288, m.lost);
    if (row == 235)
        for (uint32_t c = 0; c < 8; ++c) Check(page, c);
    else
        for (uint32_t c : {0u, 2u, 3u, 6u}) Check(page, c);
    return page;
}

std::vector<uint8_t> ImagePage(const std::vector<uint8_t>& img, uint32_t pages, uint32_t block, uint32_t p) {
    const uint64_t at = (uint64_t{block} * pages + p) * kPageBytes;
    return {img.begin() + static_cast<std::ptrdiff_t>(at), img.begin() + static_cast<std::ptrdiff_t>(at + kPageBytes)};
}

// Every block of the socket's device against the model: the programmed
// logical blocks on their physical blocks, the table pages, everything
// else unwritten.
void ExpectDevice(const nandsim::SimNand& dev, const std::vector<uint8_t>& img, uint32_t pages,
                  const std::vector<uint32_t>& programmed, const Model& m, const Keys& k, const BadSet& bad) {
    std::map<uint32_t, uint32_t> at;  // physical -> logical
    for (uint32_t l : programmed) {
        if (m.map[l] == kNone) continue;
        ASSERT_TRUE(at.emplace(m.map[l], l).second) << "two logical blocks on physical " << m.map[l];
    }
    for (uint32_t blk = 0; blk < kBlocks; ++blk) {
        if (bad.count(blk)) continue;
        const auto it = at.find(blk);
        for (uint32_t p = 0; p < pages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            if (it == at.end()) {
                ASSERT_EQ(got, nullptr) << "block " << blk << " page " << p << " written";
                continue;
            }
            const uint32_t l = it->second;
            std::vector<uint8_t> want = ImagePage(img, pages, l, p);
            if (l < k.t + 8) want = TablePage(m, k, pages, l, p, want);
            ASSERT_NE(got, nullptr) << "block " << blk << " page " << p;
            for (uint32_t i = 0; i < kPageBytes; ++i)
                ASSERT_EQ(got[i], want[i]) << "logical " << l << " on block " << blk << " page " << p << " byte " << i;
        }
    }
}

std::vector<uint32_t> Range(uint32_t a, uint32_t z, std::vector<uint32_t> v = {}) {
    for (uint32_t x = a; x <= z; ++x) v.push_back(x);
    return v;
}

// Socket 1 clean; socket 2 with block 4 bad (table pair 1 moves to 6, 7) and
// 101, 102 (two pairs); socket 3 with nine bad pairs, which push the table
// partition's last block off the device; socket 4 with five bad pairs, which
// push only logical 4086 .. 4087 off (after the partition's last block, 4079).
TEST(SkipTableJobs, ProgramVerifyPlacesEverySocketAndItsTablePages) {
    constexpr uint32_t kImgBlocks = 12;
    const Keys k;
    const auto d = TableDevice(kImgBlocks);
    const auto img = bench::PatternImage(kImgBlocks, kPageBytes, kPages, kMain);
    const BadSet bad[5] = {{}, {}, {4, 101, 102}, {20, 22, 24, 26, 28, 30, 32, 34, 36}, {11, 40, 41, 63, 200, 1001}};
    Bench b(&d);
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    Apply(b, k);
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->file << " " << op.error->message;
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Logged("Partition 1 nStart Block = 0x2, Length = 0xfee, Free Block Num = 0x8, Data Start block = 0x140\n"));
    EXPECT_EQ(b.Log("Not enough blocks"), (std::vector<std::string>{"Not enough blocks in partition 1 on DUT3 \n"}));
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto& rec = b.Host().Socket(s);
        if (s == 3) {
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1);
            for (uint32_t blk = 0; blk < kImgBlocks + 20; ++blk)
                for (uint32_t p = 0; p < kPages; ++p)
                    if (!bad[s].count(blk)) {
                        ASSERT_EQ(b.P().Device(s).Page(blk, p), nullptr) << blk << " " << p;
                    }
            continue;
        }
        EXPECT_EQ(rec.failuresTotal, 0u);
        const Model m = MakeModel(bad[s], k);
        ExpectDevice(b.P().Device(s), img, kPages, Range(k.t, kImgBlocks - 1), m, k, bad[s]);
    }
    // What the table pages say, in the model's words: the free pairs kept and
    // the blocks that found no pair are all ones in row 235.
    EXPECT_EQ(MakeModel(bad[1], k).freePairs, 4u);
    EXPECT_EQ(MakeModel(bad[2], k).freePairs, 1u);
    EXPECT_EQ(MakeModel(bad[4], k).freePairs, 0u);
    EXPECT_EQ(MakeModel(bad[4], k).map[4086], kNone);
    EXPECT_EQ(MakeModel(bad[4], k).map[4079], 4089u);
    EXPECT_EQ(MakeModel(bad[4], k).lost, 10u);
    bench::ExpectNoBreaksNoLeaks(b);
}

// The blocks that find no pair on a socket are left out there: on a record
// of 2-page blocks the image reaches the end of the table partition (logical
// 4087), the host's program list holding the table blocks and the last
// twelve. Socket 4's five bad pairs push logical 4086 and 4087 off the
// device, after the partition's last block (4079): it passes with them
// unwritten, the clean socket 1 holds them.
TEST(SkipTableJobs, BlocksPushedOffTheDeviceAfterThePartitionAreLeftOut) {
    constexpr uint32_t kPairPages = 2, kImgBlocks = 4088;
    const Keys k;
    const auto d = TableDevice(kImgBlocks, kPairPages);
    const auto img = bench::PatternImage(kImgBlocks, kPageBytes, kPairPages, kMain);
    const BadSet bad[5] = {{}, {}, {}, {}, {11, 40, 41, 63, 200, 1001}};
    Bench b(&d);
    b.Host().BlockListsReset(kBlocks);
    for (uint32_t blk = 12; blk < 4076; ++blk) b.Host().BlockSelectSet(BLOCK_LIST_PROGRAM, blk, false);
    for (uint32_t blk : bad[4]) b.P().Device(4).FactoryBadSet(blk);
    Apply(b, k);
    b.Host().ImageSet(img);
    b.Host().SocketsInJobSet({1, 4});
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->file << " " << op.error->message;
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Log("Not enough blocks").empty());
    const std::vector<uint32_t> programmed = Range(4076, 4087, Range(2, 11));
    for (uint32_t s : {1u, 4u}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        const Model m = MakeModel(bad[s], k);
        ExpectDevice(b.P().Device(s), img, kPairPages, programmed, m, k, bad[s]);
    }
    const Model m4 = MakeModel(bad[4], k);
    EXPECT_EQ(m4.map[4085], 4095u);
    EXPECT_EQ(m4.map[4086], kNone);
    EXPECT_EQ(m4.map[4087], kNone);
    EXPECT_NE(b.P().Device(1).Page(4087, 1), nullptr);
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(SkipTableJobs, RefusedOnThisDeviceWithNothingWritten) {
    Bench b;
    b.Set("Bad block handling type", "183");
    b.Host().ImageSet(bench::PatternImage(8));
    b.Run({"program", "verify"});
    const auto* op = b.Op("initialize");
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(op->error.has_value()) << b.result.problem;
    EXPECT_EQ(op->error->code, 553u);
    EXPECT_EQ(op->error->file, "BBMgr_Skip_Partition_Table");
    EXPECT_EQ(op->error->message,
              "Page Size is not supported: the partition table needs 4096 main bytes and 16 spare bytes per 512-byte "
              "sector");
    EXPECT_EQ(b.Op("program"), nullptr);
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).StoredPages(), 0u) << "socket " << s;
    bench::ExpectNoBreaksNoLeaks(b);
}

// A setting refused on the record the layout fits: the job ends at
// Initialize and no socket is touched.
TEST(SkipTableJobs, RefusedSettingTouchesNoDevice) {
    const auto d = TableDevice(12);
    Bench b(&d);
    Keys k;
    k.t = 3;
    Apply(b, k);
    b.Host().ImageSet(bench::PatternImage(12, kPageBytes, kPages, kMain));
    b.Run({"program"});
    const auto* op = b.Op("initialize");
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(op->error.has_value()) << b.result.problem;
    EXPECT_EQ(op->error->code, 553u);
    EXPECT_EQ(op->error->file, "BBMgr_Skip_Partition_Table");
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).StoredPages(), 0u) << "socket " << s;
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
