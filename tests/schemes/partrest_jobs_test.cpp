// The Palm (93), MTK MTD (213), Avaya header (267), mixed-ECC (259) and
// block-0 remap-list (261) schemes in whole jobs on the simulated
// programmer with four sockets: every device block against a model of the
// scheme's placement and generated pages, the failing socket's report and
// line, the image mark check on the remap page, and verify with a flipped
// spare bit under and above the on-chip ECC boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "BigEndian.h"
#include "SmartMediaEcc.h"
#include "nand/faults.h"
#include "support/partition_support.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using parttest::Settings;

constexpr uint32_t kPages = 64, kPageBytes = 2176, kDevBlocks = 2048, kBlockBytes = 2048 * 64;
using BadSet = std::set<uint32_t>;
using Placement = std::map<uint32_t, uint32_t>;  // device block -> image block
// A generated page: (device block, page) -> bytes, per socket.
using Generated = std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>;

std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t pages = kPages) {
    std::vector<uint8_t> img(uint64_t{blocks} * pages * kPageBytes);
    uint32_t x = 0x1357ACE1;
    for (auto& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    for (uint64_t p = 0; p < uint64_t{blocks} * pages; ++p) img[p * kPageBytes + 2048] = 0xFF;
    return img;
}

// The (j + 1)-th block from `from` that is not bad.
uint32_t Good(const BadSet& bad, uint32_t from, uint32_t j) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (j-- == 0) return b;
    }
}

struct Row {
    const char* name;
    uint32_t id;
    Settings settings;
    uint32_t imageBlocks;
    BadSet bad[5];  // per socket 1 .. 4
    std::function<Placement(const BadSet&)> model;
    std::function<Generated(const BadSet&, uint32_t socket, const std::vector<uint8_t>& img)> pages;
    std::map<uint32_t, std::string> failing;  // socket -> its line
};

Settings Palm() {
    return {{"PMP: BootCode Parition MaxBB", "2"},
            {"PMP: Tokens Parition MaxBB", "2"},
            {"PMP: Tokens Parition Physical Block starts", "10"},
            {"PMP: OS Image Parition Physical Block starts", "20"}};
}

Placement PalmModel(const BadSet& bad) {
    Placement at;
    for (uint32_t l = 0; l < 8; ++l) at[Good(bad, 0, l)] = l;
    for (uint32_t l = 10; l < 18; ++l) at[Good(bad, 10, l - 10)] = l;
    for (uint32_t l = 20; l < 40; ++l) at[Good(bad, 20, l - 20)] = l;
    return at;
}

Settings Mtk() {
    return {{"Partition 0 Physical Start", "0"},
            {"Partition 0 Data Size", std::to_string(2 * kBlockBytes)},
            {"Partition 1 Physical Start", std::to_string(8 * kBlockBytes)},
            {"Partition 1 Data Size", std::to_string(3 * kBlockBytes)}};
}

Placement MtkModel(const BadSet& bad) {
    // Skip from block 0 of Physical Start + j: the first good block at or
    // after it counting every bad block below.
    auto skip = [&](uint32_t e) {
        uint32_t p = e, from = 0;
        for (;;) {
            uint32_t k = 0;
            for (uint32_t b : bad)
                if (b >= from && b <= p) ++k;
            if (k == 0) return p;
            from = p + 1;
            p += k;
        }
    };
    Placement at;
    for (uint32_t d = 0; d < 2; ++d) at[skip(d)] = d;
    for (uint32_t d = 2; d < 5; ++d) at[skip(8 + d - 2)] = d;
    return at;
}

std::vector<parttest::Part> NineParts() {
    std::vector<parttest::Part> p;
    for (uint32_t k = 0; k < 9; ++k) p.push_back({10 * k, 10 * k + 9, 10});
    return p;
}

Placement SkipModel(const BadSet& bad, uint32_t blocks) {
    Placement at;
    for (uint32_t l = 0; l < blocks; ++l) at[Good(bad, 0, l)] = l;
    return at;
}

uint32_t SkipOf(const BadSet& bad, uint32_t l) { return Good(bad, 0, l); }

Generated AvayaPages(const BadSet& bad, uint32_t, const std::vector<uint8_t>&) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    std::fill(page.begin(), page.begin() + 428, 0);
    const uint8_t magic[] = {0xAD, 0xF1, 0x05, 0xB0, 9, 0, 0, 0};
    std::memcpy(page.data(), magic, 8);
    const char* names[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
    uint32_t off = SkipOf(bad, 0) * kBlockBytes, size = 0;
    for (uint32_t k = 0; k < 9; ++k) {
        if (k > 0) off += size;
        size = (SkipOf(bad, 10 * k + 9) - off / kBlockBytes + 1) * kBlockBytes;
        const uint32_t v[3] = {off, 10 * kBlockBytes, size};
        uint8_t* e = page.data() + 8 + 28 * k;
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 4; ++i) e[4 * w + i] = static_cast<uint8_t>(v[w] >> (8 * i));
        std::memcpy(e + 12, names[k], std::strlen(names[k]));
    }
    page[2049] = 0x85;
    page[2050] = 0x19;
    for (uint32_t q = 0; q < 4; ++q) {
        const auto ecc = bch::T8Msb().Encode(std::span<const uint8_t>(page.data() + 512 * q, 512));
        std::memcpy(page.data() + 2048 + 32 * q + 3, ecc.data(), 13);
    }
    return {{{SkipOf(bad, 0), 0}, page}};
}

// The QMP placement of the given partitions.
Placement QmpModel(const BadSet& bad, const std::vector<parttest::Part>& parts) {
    Placement at;
    for (const auto& p : parts)
        for (uint32_t j = 0; j < p.length; ++j) at[Good(bad, p.start, j)] = p.start + j;
    return at;
}

const std::vector<parttest::Part> kEccParts{{0, 9, 8}, {10, 29, 18}};
const std::vector<parttest::Part> kBlParts{{0, 39, 36}};

Generated BlPages(const BadSet& bad, uint32_t, const std::vector<uint8_t>& img) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    std::memcpy(page.data(), img.data(), 2048);
    for (uint32_t i = 0; i < 32; ++i) page[8 + i] = static_cast<uint8_t>(Good(bad, 0, i + 1));
    for (uint32_t j = 0; j < 8; ++j) {
        const SmartMediaEcc e = SmartMediaEcc21(std::span<const uint8_t, 256>(page.data() + 256 * j, 256));
        page[2048 + 4 * j] = e.b;
        page[2048 + 4 * j + 1] = e.a;
        page[2048 + 4 * j + 2] = e.c;
    }
    return {{{Good(bad, 0, 0), 0}, page}};
}

Settings MbbsKeys() {
    Settings s;
    const uint32_t parts[3][3] = {{0, 10, 10}, {10, 10, 10}, {20, 8, 10}};
    for (uint32_t n = 0; n < 3; ++n) {
        const std::string k = "ALG_MBBS: Partition " + std::to_string(n);
        s.emplace_back(k + " Start", std::to_string(parts[n][0]));
        s.emplace_back(k + " Length", std::to_string(parts[n][1]));
        s.emplace_back(k + " Size", std::to_string(parts[n][2]));
    }
    return s;
}

// In place 0 .. 9, pairs 10 .. 19, skip 20 .. 29 with 8 data blocks.
Placement MbbsModel(const BadSet& bad) {
    Placement at;
    for (uint32_t x = 0; x < 10; ++x)
        if (!bad.count(x)) at[x] = x;
    for (uint32_t x = 10; x < 20; x += 2)
        if (!bad.count(x) && !bad.count(x + 1)) at[x] = x, at[x + 1] = x + 1;
    for (uint32_t j = 0; j < 8; ++j) at[Good(bad, 20, j)] = 20 + j;
    return at;
}

Settings With(Settings s, Settings more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"palm 2 2 10 20", 93, Palm(), 40, {{}, {}, {3, 12}, {10, 11, 12}, {25, 39}}, PalmModel, nullptr,
         {{3, "There are too many bad blocks#3 in tokens partition on DUT1 \n"}}},
        {"mtk two partitions", 213, Mtk(), 5, {{}, {}, {1}, {8, 9}, {4, 7}}, MtkModel, nullptr, {}},
        {"avaya nine partitions", 267, parttest::QmpKeys(NineParts()), 90, {{}, {}, {5}, {1, 45}, {89, 90}},
         [](const BadSet& b) { return SkipModel(b, 90); }, AvayaPages, {}},
        {"mixed ecc", 259, parttest::QmpKeys(kEccParts), 30, {{}, {}, {3}, {12, 28}, {1, 2, 3}},
         [](const BadSet& b) { return QmpModel(b, kEccParts); }, nullptr,
         {{4, "Not enough blocks in partition 0 on SKT 4 \n"}}},
        {"multi style", 243, MbbsKeys(), 28, {{}, {}, {3, 13}, {20, 21}, {20, 21, 22}}, MbbsModel, nullptr,
         {{4, "Not enough blocks in partition 2 on SKT 4 \n"}}},
        {"ecc bl", 261, With(parttest::QmpKeys(kBlParts), {{"Check BB Marker In DataFile", "0"}}), 40,
         {{}, {}, {5}, {1, 33}, {1, 2, 3, 4, 7}}, [](const BadSet& b) { return QmpModel(b, kBlParts); }, BlPages,
         {{4, "Not enough blocks in partition 0 on SKT 4 \n"}}},
    };
    return rows;
}

void Prepare(Bench& b, const Row& r, const std::vector<uint8_t>& img) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : r.bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", std::to_string(r.id));
    for (const auto& [k, v] : r.settings) b.Set(k, v);
    b.Host().ImageSet(img);
}

void ExpectDevice(Bench& b, const Row& r, uint32_t socket, const std::vector<uint8_t>& img) {
    const BadSet& bad = r.bad[socket];
    const Placement at = r.model(bad);
    const Generated gen = r.pages ? r.pages(bad, socket, img) : Generated{};
    const auto& dev = b.P().Device(socket);
    for (uint32_t blk = 0; blk < kDevBlocks; ++blk) {
        if (bad.count(blk)) continue;
        const auto it = at.find(blk);
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            const auto g = gen.find({blk, p});
            const uint8_t* want = g != gen.end()   ? g->second.data()
                                  : it != at.end() ? img.data() + (uint64_t{it->second} * kPages + p) * kPageBytes
                                                   : nullptr;
            if (want == nullptr) {
                ASSERT_EQ(got, nullptr) << "block " << blk << " page " << p << " written";
                continue;
            }
            ASSERT_NE(got, nullptr) << "block " << blk << " page " << p << " missing";
            for (uint32_t i = 0; i < kPageBytes; ++i)
                ASSERT_EQ(got[i], want[i]) << "block " << blk << " page " << p << " byte " << i;
        }
    }
}

void NoBreaksNoLeaks(Bench& b) {
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(b.P().Device(s).RuleBreaks().empty()) << "socket " << s;
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    EXPECT_EQ(b.result.poolBlocksLeft, 0u);
    EXPECT_EQ(b.result.kernelLeft.heapBlocks, 0u);
}

TEST(PartrestJobs, ProgramVerifyPlacesEverySocketAgainstItsModel) {
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        const auto img = MakeImage(r.imageBlocks);
        Bench b;
        Prepare(b, r, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            const auto f = r.failing.find(s);
            if (f == r.failing.end()) {
                EXPECT_EQ(rec.failuresTotal, 0u);
                if (rec.failuresTotal != 0) {
                    std::string log;
                    for (const auto& l : b.Log("")) log += l + "|";
                    ADD_FAILURE() << "op " << rec.failures[0].op << " at "  << rec.failures[0].address << " exp " << rec.failures[0].expected << " log " << log;
                    continue;
                }
                ExpectDevice(b, r, s, img);
                continue;
            }
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1);
            EXPECT_TRUE(b.Logged(f->second)) << f->second;
            for (uint32_t blk = 0; blk < kDevBlocks; ++blk) {
                if (r.bad[s].count(blk)) continue;
                for (uint32_t p = 0; p < kPages; ++p) ASSERT_EQ(b.P().Device(s).Page(blk, p), nullptr) << blk;
            }
        }
        NoBreaksNoLeaks(b);
    }
}

// With the image mark check on (the default), the remap page's first ECC
// byte sits where the factory mark is looked for: the job stops with 553.
TEST(PartrestJobs, RemapPageWithTheImageMarkCheckOnStopsTheProgram) {
    const Row& r = Rows().back();
    const auto img = MakeImage(r.imageBlocks);
    Bench b;
    Prepare(b, r, img);
    b.Set("Check BB Marker In DataFile", "1");
    b.Run({"program"});
    const auto* op = b.Op("program");
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(op->error.has_value());
    EXPECT_EQ(op->error->code, 553u);
    EXPECT_EQ(op->error->file, "stdnand");
    EXPECT_TRUE(b.Logged("Datafile has invalid bad block mark: blk=0, page=0"));
    NoBreaksNoLeaks(b);
}

// A spare bit read inverted: ignored in partition 2 (on-chip ECC on, the
// spare left out of the compare), a verify failure in partition 1.
TEST(PartrestJobs, MixedEccVerifyComparesTheSpareOnlyBelowPartitionTwo) {
    const Row& r = Rows()[3];
    const auto img = MakeImage(r.imageBlocks);
    struct Case {
        uint32_t block, page;
        bool fails;
    } cases[] = {{15, 3, false}, {4, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        Bench b;
        Prepare(b, r, img);
        b.Run({"program"});
        ASSERT_TRUE(b.result.OperationsPassed());
        nandsim::FaultSpec f;
        f.kind = nandsim::FaultKind::Flip;
        f.block = c.block;
        f.page = c.page;
        f.bit = (2048 + 20) * 8 + 1;
        b.P().Device(1).FaultAdd(f);
        b.Host().SocketsInJobSet({1});
        b.Run({"verify"});
        const auto& rec = b.Host().Socket(1);
        if (!c.fails) {
            EXPECT_EQ(rec.failuresTotal, 0u);
            continue;
        }
        ASSERT_GE(rec.failuresTotal, 1u);
        EXPECT_EQ(rec.failures[0].op, DEV_OP_VERIFY);
        EXPECT_EQ(rec.failures[0].block, c.block);
        EXPECT_EQ(rec.failures[0].page, c.page);
    }
}


// ---- 117 on a test-only record of 1024 blocks (the table's limit) of 4
// pages: the job covers the image, so the image covers the device to reach
// the table block.

constexpr uint32_t kSmallPages = 4;

bench::TestDevice Device1024() {
    bench::TestDevice d = bench::Shipped();
    d.params.devBlocks = 1024;
    d.params.imgBlocks = 1024;
    d.params.pagesPerBlock = kSmallPages;
    // The job's block: 4 pages of 2176 bytes.
    d.sectors.sectors[0].lastAddr = BeU32::of(d.sectors.sectors[0].firstAddr.get() + kSmallPages * kPageBytes - 1);
    return d;
}

const std::vector<uint8_t>& Image1024() {
    static const std::vector<uint8_t> img = MakeImage(1024, kSmallPages);
    return img;
}

Settings L5000Keys() {
    Settings s;
    const std::vector<parttest::Part> parts{{0, 9, 8}, {10, 29, 18}};
    for (uint32_t n = 0; n < 16; ++n) {
        const parttest::Part p = n < parts.size() ? parts[n] : parttest::Part{parttest::kNone, parttest::kNone, 0};
        const std::string k = "SMP Partition " + std::to_string(n + 1);
        s.emplace_back(k + " Start", std::to_string(p.start));
        s.emplace_back(k + " End", std::to_string(p.end));
        s.emplace_back(k + " Length", std::to_string(p.length));
    }
    s.emplace_back("Check BB Marker In DataFile", "0");
    return s;
}

std::vector<uint8_t> L5000Page(const BadSet* bad) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    if (bad == nullptr) {
        page[3] = 0;
        page[28] = page[29] = 0xBB;
        page[30] = page[31] = 0xAC;
    } else {
        page[2084] = page[2085] = 0xBB;
        page[2086] = page[2087] = 0xAC;
        for (uint32_t b : *bad) page[519 * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const auto e = bch::T4Msb().Encode(std::span<const uint8_t>(page.data() + 519 * k, 512));
        std::memcpy(page.data() + 519 * k + 512, e.data(), 7);
    }
    const auto e = bch::T4Msb().Encode(std::span<const uint8_t>(page.data() + 2076, 29));
    std::memcpy(page.data() + 2105, e.data(), 7);
    return page;
}

TEST(PartrestJobs, LastBlockTableOnTheThousandBlockRecord) {
    const auto d = Device1024();
    const auto& img = Image1024();
    Bench b(&d);
    const BadSet bad[5] = {{}, {}, {1022, 1023}, {1020, 1021, 1022, 1023}, {3, 700}};
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", "117");
    for (const auto& [k, v] : L5000Keys()) b.Set(k, v);
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const std::vector<parttest::Part> parts{{0, 9, 8}, {10, 29, 18}};
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto& rec = b.Host().Socket(s);
        if (s == 3) {
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_TRUE(b.Logged("There are 4 bad blocks straight on SKT 3 \n"));
            continue;
        }
        EXPECT_EQ(rec.failuresTotal, 0u);
        Placement at = QmpModel(bad[s], parts);
        uint32_t table = 1023;
        while (bad[s].count(table)) --table;
        const auto& dev = b.P().Device(s);
        at[table] = 1023;
        for (uint32_t blk = 0; blk < 1024; ++blk) {
            if (bad[s].count(blk)) continue;
            const auto it = at.find(blk);
            for (uint32_t p = 0; p < kSmallPages; ++p) {
                const uint8_t* got = dev.Page(blk, p);
                std::vector<uint8_t> want;
                if (blk == table && p < 2)
                    want = L5000Page(p == 0 ? nullptr : &bad[s]);
                else if (it != at.end())
                    want.assign(img.begin() + (uint64_t{it->second} * kSmallPages + p) * kPageBytes,
                                img.begin() + (uint64_t{it->second} * kSmallPages + p + 1) * kPageBytes);
                if (want.empty()) {
                    ASSERT_EQ(got, nullptr) << "block " << blk << " page " << p;
                    continue;
                }
                ASSERT_NE(got, nullptr) << "block " << blk << " page " << p;
                ASSERT_EQ(std::memcmp(got, want.data(), kPageBytes), 0) << "block " << blk << " page " << p;
            }
        }
    }
    NoBreaksNoLeaks(b);
}

// The table page holds block 1013's entry where the factory mark is looked
// for: with the image mark check on, a socket with 1013 bad stops the job.
TEST(PartrestJobs, LastBlockTableEntryOfBlock1013MeetsTheImageMarkCheck) {
    const auto d = Device1024();
    Bench b(&d);
    b.P().Device(2).FactoryBadSet(1013);
    b.Set("Bad block handling type", "117");
    for (const auto& [k, v] : L5000Keys()) b.Set(k, v);
    b.Set("Check BB Marker In DataFile", "1");
    b.Host().ImageSet(Image1024());
    b.Run({"program"});
    const auto* op = b.Op("program");
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(op->error.has_value());
    EXPECT_EQ(op->error->code, 553u);
    EXPECT_TRUE(b.Logged("Datafile has invalid bad block mark: blk=1023, page=1"));
    NoBreaksNoLeaks(b);
}

TEST(PartrestJobs, LastBlockTableIsRefusedOnThisDeviceWithNothingWritten) {
    Bench b;
    b.Set("Bad block handling type", "117");
    for (const auto& [k, v] : L5000Keys()) b.Set(k, v);
    b.Host().ImageSet(MakeImage(30));
    b.Run({"program"});
    EXPECT_FALSE(b.result.OperationsPassed());
    bool refused = false;
    for (const auto& op : b.result.operations)
        if (op.error && op.error->code == 553 && op.error->file == "BBMgr_L5000_MPF_BBT") refused = true;
    EXPECT_TRUE(refused) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk = 0; blk < kDevBlocks; ++blk)
            for (uint32_t p = 0; p < kPages; ++p) ASSERT_EQ(b.P().Device(s).Page(blk, p), nullptr);
    NoBreaksNoLeaks(b);
}

}  // namespace
