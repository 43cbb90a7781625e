// The ZIMG block-head scheme (75) in whole jobs on the 32-block record of 64
// pages, four sockets with different factory bad blocks: the table pages on
// the socket's two highest good blocks, the two block heads and their
// distances, the spare chunks, the socket that runs out of table blocks, the
// socket whose selected block lands on a table block, the tables read back
// (main, mirror) under each debug level, the 2048 + 64 record, the largest
// device the table holds, and the refusals of settings that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZimgCodes.h"
#include "support/stdnand_bench.h"
#include "support/zimg_model.h"

namespace {

using bench::Bench;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kM = 32, kPages = 64, kMain = 2048, kSpare = 128, kPage = kMain + kSpare;
constexpr uint32_t kNone = 0xFFFFFFFFu;

using zimgmodel::Part;
using zimgmodel::Placed;
constexpr tablemodel::Geo kGeo{kM, kPages, kMain, kSpare};

Bytes Spare(const uint8_t* main, zimg::WordOrder o) { return zimgmodel::Spare(kGeo, main, o); }
const std::vector<Part> kParts{{0, 9, 8}, {10, 19, 8}, {20, 29, 8}};

void SetParts(Bench& b, const std::vector<Part>& parts) {
    for (uint32_t n = 0; n < 16; ++n) {
        const std::string k = "QMP Partition " + std::to_string(n + 1);
        const Part p = n < parts.size() ? parts[n] : Part{kNone, kNone, 0};
        b.Set(k + " Start", std::to_string(p.start));
        b.Set(k + " End", std::to_string(p.end));
        b.Set(k + " Length", std::to_string(p.length));
    }
}

Bytes Image() {
    Bytes img(uint64_t{kM} * kPages * kPage);
    uint32_t x = 0x75u;
    for (uint8_t& v : img) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    // Spare byte 0 is where the data file's mark check looks.
    for (uint64_t p = 0; p < uint64_t{kM} * kPages; ++p) img[p * kPage + kMain] = 0xFF;
    return img;
}

void MarkBad(Bench& b, uint32_t socket, uint32_t blk) {
    nandsim::SimNand& dev = b.P().Device(socket);
    dev.FactoryBadSet(blk);
}

struct SocketRow {
    std::set<uint32_t> bad;
    uint32_t mainTable, mirror;             // physical blocks of the tables (kNone: the socket fails)
    std::vector<uint32_t> kfs0, kfs1;       // head distances
};

// Where the device differs from the model (empty: nowhere): generated pages,
// image blocks (from the image when it holds them, else erased) and every
// other good block erased.
std::string DeviceDiff(const nandsim::SimNand& dev, const tablemodel::Geo& g, const std::set<uint32_t>& bad,
                       const tablemodel::Expected& e, const Bytes& img) {
    const uint64_t imageBlocks = img.size() / g.BlockBytes();
    for (uint32_t blk = 0; blk < g.blocks; ++blk) {
        if (bad.count(blk)) continue;
        const auto placed = e.at.find(blk);
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            const auto gen = e.pages.find({blk, p});
            Bytes want;
            if (gen != e.pages.end()) want = gen->second;
            else if (placed != e.at.end() && placed->second < imageBlocks)
                want = tablemodel::ImagePage(g, img, placed->second, p);
            const std::string where = "block " + std::to_string(blk) + " page " + std::to_string(p);
            if (want.empty()) {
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

TEST(ZimgJobs, TablesHeadsAndSparesOnEverySocket) {
    const SocketRow rows[4] = {
        {{}, 31, 30, {3, 4, 5, 6}, {3, 4, 5, 6}},
        {{15}, 31, 30, {3, 4, 6, 7}, {3, 4, 5, 6}},  // a bad block at S + 5 of KFS0's partition
        {{31, 30}, 29, 28, {3, 4, 5, 6}, {3, 4, 5, 6}},  // both table blocks bad: no report
        {{31, 30, 29}, kNone, kNone, {}, {}},        // a third bad block at the top fails the socket
    };
    const auto d = bench::ShippedCut(kM, kPages, 4);
    Bench b(&d);
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : rows[s - 1].bad) MarkBad(b, s, blk);
    b.Set("Bad block handling type", "75");
    b.Set("ZIMG: SwVersion", "9");
    // The generated pages carry the sector code at spare byte 0, where the
    // data file's mark check looks.
    b.Set("Check BB Marker In DataFile", "0");
    b.Set("ZIMG: TotalBlocks", "4");
    SetParts(b, kParts);
    const Bytes img = Image();
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
    EXPECT_GE(b.Log("BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 31 ").size(), 1u);
    EXPECT_GE(b.Log("BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 30 ").size(), 1u);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const SocketRow& r = rows[s - 1];
        const auto& rec = b.Host().Socket(s);
        const nandsim::SimNand& dev = b.P().Device(s);
        if (r.mainTable == kNone) {
            ASSERT_EQ(rec.failuresTotal, 1u);  // once, though its tables land on partition blocks
            EXPECT_EQ(rec.failures[0].op, DEV_OP_PROGRAM);
            EXPECT_EQ(rec.failures[0].address, kM - 1);
            EXPECT_EQ(rec.failures[0].expected, kM - 5);
            EXPECT_EQ(b.Log("Dut 0 BB in the BBT area exceed 2, cause BBT to block 27\n").size(), 1u);
            continue;
        }
        EXPECT_EQ(rec.failuresTotal, 0u);
        // The table pages: bits page and signature.
        Bytes bits(kMain, 0xFF);
        for (uint32_t blk : r.bad) bits[blk / 4] = static_cast<uint8_t>(bits[blk / 4] & ~(3u << (2 * (blk % 4))));
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t phys = t == 0 ? r.mainTable : r.mirror;
            const uint8_t* p = dev.Page(phys, 0);
            ASSERT_NE(p, nullptr) << "table " << t;
            EXPECT_EQ(Bytes(p, p + kMain), bits) << "table " << t;
            Bytes spare = Spare(bits.data(), zimg::WordOrder::kMsbFirst);
            const Bytes sig = t == 0 ? Bytes{'B', 'b', 't', '0', 1} : Bytes{'1', 't', 'b', 'B', 1};
            std::copy(sig.begin(), sig.end(), spare.begin() + 8);
            EXPECT_EQ(Bytes(p + kMain, p + kPage), spare) << "table " << t;
            // Page 1 up from the image (logical m - 1 - t).
            const uint8_t* q = dev.Page(phys, 1);
            ASSERT_NE(q, nullptr);
            const uint64_t at = (uint64_t{kM - 1 - t} * kPages + 1) * kPage;
            EXPECT_EQ(Bytes(q, q + kPage), Bytes(img.begin() + at, img.begin() + at + kPage)) << "table " << t;
        }
        // The heads: three blocks each, every page in the head order.
        for (uint32_t h = 0; h < 2; ++h) {
            const uint32_t start = kParts[1 + h].start;
            const Bytes head = zimgmodel::Head(9, h == 0 ? r.kfs0 : r.kfs1);
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t phys = Placed(r.bad, start, start + c);
                for (uint32_t pg = 0; pg < kPages; pg += 21) {
                    const uint8_t* p = dev.Page(phys, pg);
                    ASSERT_NE(p, nullptr);
                    const uint8_t* want = head.data() + uint64_t{pg} * kMain;
                    ASSERT_EQ(Bytes(p, p + kMain), Bytes(want, want + kMain)) << "head " << h << " page " << pg;
                    EXPECT_EQ(Bytes(p + kMain, p + kPage), Spare(want, zimg::WordOrder::kLsbFirst));
                }
            }
            // A data block after the head from the image, placed by skipping.
            const uint32_t phys = Placed(r.bad, start, start + 5);
            const uint8_t* p = dev.Page(phys, 0);
            ASSERT_NE(p, nullptr);
            const uint64_t at = uint64_t{start + 5} * kPages * kPage;
            EXPECT_EQ(Bytes(p, p + kPage), Bytes(img.begin() + at, img.begin() + at + kPage));
        }
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

// A short image: both tables land (no error 40 for blocks past the image),
// under the whole-device window, and a second job on the same devices reads
// them back and passes as well.
TEST(ZimgJobs, ShortImageTwoJobsInARow) {
    const auto d = bench::ShippedCut(kM, kPages, 4);
    Bench b(&d);
    b.window = hostsim::JobWindow::kWholeDevice;
    b.Set("Bad block handling type", "75");
    // The second power-up reads the tables back in place of the marks.
    b.Set("bad block detection", "2");
    b.Set("Check BB Marker In DataFile", "0");
    SetParts(b, kParts);
    Bytes img = Image();
    img.resize(uint64_t{24} * kPages * kPage);
    b.Host().ImageSet(img);
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE("job " + std::to_string(job));
        b.Run({"program", "verify"});
        for (const auto& op : b.result.operations)
            if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
        for (uint32_t s = 1; s <= 4; ++s) {
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
            const uint8_t* p = b.P().Device(s).Page(kM - 1, 0);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Bytes(p, p + 4), Bytes(4, 0xFF));
            EXPECT_EQ(Bytes(p + kMain + 8, p + kMain + 13), (Bytes{'B', 'b', 't', '0', 1}));
        }
    }
    EXPECT_EQ(b.Log("Fresh and Reprogram devices are mixed 0").size(), 0u);
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(ZimgJobs, Refusals) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string message;
        uint32_t blocks = kM;  // a record of 2 pages a block when not kM
    } cases[] = {
        {"a hole", {{0, 9, 8}, {kNone, kNone, 0}, {20, 29, 8}}, {}, "Unexpected setting for QMP Partition 3 Start"},
        {"out of order", {{10, 19, 8}, {0, 9, 8}, {20, 29, 8}}, {}, "Unexpected setting for QMP Partition 2 Start"},
        {"Length above the partition", {{0, 9, 11}, {10, 19, 8}, {20, 29, 8}}, {}, "Partition Length is invalid value."},
        {"End past the device", {{0, 9, 8}, {10, 19, 8}, {20, 40, 8}}, {}, "Partition End Address exceeds device size."},
        {"head partition 16", kParts, {{"ZIMG: BlockHeadStartPartition", "16"}},
         "ZIMG: BlockHeadStartPartition must name a used partition followed by a used one (1 .. 15)"},
        {"head partition 0", kParts, {{"ZIMG: BlockHeadStartPartition", "0"}},
         "ZIMG: BlockHeadStartPartition must name a used partition followed by a used one (1 .. 15)"},
        {"no partition after the head", kParts, {{"ZIMG: BlockHeadStartPartition", "3"}},
         "ZIMG: BlockHeadStartPartition must name a used partition followed by a used one (1 .. 15)"},
        {"head partition of 2 blocks", {{0, 9, 8}, {10, 11, 2}, {12, 29, 8}}, {},
         "ZIMG: a block-head partition needs at least 3 blocks"},
        {"distances past the partition", kParts, {{"ZIMG: TotalBlocks", "8"}},
         "ZIMG: TotalBlocks reaches past a block-head partition"},
        {"distances past the head", kParts, {{"ZIMG: TotalBlocks", "32767"}},
         "ZIMG: TotalBlocks does not fit in the block head (at most 32766)"},
        {"more blocks than the table holds", kParts, {},
         "Device size not supported by the ZIMG bad block table (5 .. 8192 blocks)", 8193},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = c.blocks == kM ? bench::ShippedCut(kM, kPages, 4) : bench::ShippedCut(c.blocks, 2, 40);
        Bench b(&d);
        b.Set("Bad block handling type", "75");
        SetParts(b, c.parts);
        for (const auto& [k, v] : c.settings) b.Set(k, v);
        b.Host().ImageSet(Bytes(kPage, 0x11));
        b.Run({"program"});
        const hostsim::OperationRecord* raised = nullptr;
        for (const auto& op : b.result.operations)
            if (op.error && raised == nullptr) raised = &op;
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->error->code, 553u);
        EXPECT_EQ(raised->error->message, c.message);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).Page(0, 0), nullptr);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// The table blocks take the highest good blocks whatever a partition placed
// there. A selected partition block or block-head block that lands on one
// would share it with a table: that socket fails alone (6, address 0,
// expected 1) with one line, the others pass with the whole layout.
TEST(ZimgJobs, SelectedBlockOnATableBlockFailsTheSocket) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::set<uint32_t> bad[4];
        std::map<uint32_t, std::string> failing;  // socket -> line
    } cases[] = {
        {"partition data up to the top",
         {{0, 9, 8}, {10, 19, 8}, {20, 31, 10}},
         {{}, {25}, {21, 22}, {31}},
         {{2, "Logical block 29 and the bad block table share block 30 on SKT 2"},
          {3, "Logical block 28 and the bad block table share block 30 on SKT 3"},
          {4, "Logical block 29 and the bad block table share block 29 on SKT 4"}}},
        {"a block-head copy past the partition's data",
         {{0, 9, 8}, {10, 26, 8}, {27, 31, 1}},
         {{30}, {}, {3}, {}},
         {{1, "Logical block 29 and the bad block table share block 29 on SKT 1"}}},
        // Too many bad blocks in the last partition: its data reaches block
        // 30 as well, but the socket is reported short once and only.
        {"a short partition up to the top",
         {{0, 9, 8}, {10, 19, 8}, {20, 31, 10}},
         {{}, {21, 22, 25}, {}, {}},
         {{2, "Not enough blocks in partition 2 on SKT 2 \n"}}},
    };
    const auto d = bench::ShippedCut(kM, kPages, 4);
    const Bytes img = Image();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(&d);
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk : c.bad[s - 1]) MarkBad(b, s, blk);
        b.Set("Bad block handling type", "75");
        b.Set("Check BB Marker In DataFile", "0");
        SetParts(b, c.parts);
        b.Host().ImageSet(img);
        b.Run({"program", "verify"});
        for (const auto& op : b.result.operations)
            if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            const auto f = c.failing.find(s);
            if (f == c.failing.end()) {
                EXPECT_EQ(rec.failuresTotal, 0u);
                EXPECT_EQ(DeviceDiff(b.P().Device(s), kGeo, c.bad[s - 1],
                                     zimgmodel::Model(kGeo, c.bad[s - 1], c.parts, {}), img),
                          "");
                continue;
            }
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1u);
            EXPECT_EQ(b.Log(f->second).size(), 1u) << f->second;
        }
        size_t shares = 0;
        for (const auto& [socket, line] : c.failing) shares += line.find("share block") != std::string::npos;
        EXPECT_EQ(b.Log("and the bad block table share block").size(), shares);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// A table page as a device may hold it: the bits of `bad`, the chunks and
// the signature (none when `sig` is false).
Bytes TableOnDevice(const std::set<uint32_t>& bad, bool main, bool sig = true) {
    Bytes p = zimgmodel::TablePage(kGeo, bad, main);
    if (!sig) std::fill_n(p.begin() + kMain + 8, 5, uint8_t{0xFF});
    return p;
}

// The read-back takes each socket's main table, the mirror where the main
// page has no signature; the data lands where the tables read say. A table
// that lists its own block: at debug level 0 nothing changes, at 1 the block
// leaves the erase and program lists (the lists are the job's, so that
// logical block stays as it was on every socket), above 1 it is selected
// again and the signatures found are logged.
TEST(ZimgJobs, ReadBackTablesAndTheDebugLevels) {
    // Socket 1: the main table lists its own block 31 and 12. Socket 2: the
    // main page lost its signature, the mirror lists its own block 30 and 13.
    // Socket 3: the main table lists 5, the mirror 6 (not read). Socket 4:
    // a clean table.
    const std::map<std::pair<uint32_t, uint32_t>, Bytes> onDevice[4] = {
        {{{31, 0}, TableOnDevice({31, 12}, true)}},
        {{{31, 0}, TableOnDevice({}, true, false)}, {{30, 0}, TableOnDevice({30, 13}, false)}},
        {{{31, 0}, TableOnDevice({5}, true)}, {{30, 0}, TableOnDevice({6}, false)}},
        {{{31, 0}, TableOnDevice({}, true)}},
    };
    const std::set<uint32_t> listed[4] = {{12}, {13}, {5}, {}};
    const std::vector<std::string> signatures = {
        "BB-Signature found in device: 4  block: 31  index: 0", "BB-Signature found in device: 3  block: 31  index: 0",
        "BB-Signature found in device: 1  block: 31  index: 0", "BB-Signature found in device: 2  block: 30  index: 1"};
    const std::string disabling[2] = {"BBmark found: s:1 b:31 i:0, Disabling Erase & Program for BBTABLE block.",
                                      "BBmark found: s:2 b:30 i:1, Disabling Erase & Program for BBTABLE block."};
    const std::string enabling[2] = {"BBmark found: s:1 b:31 i:0, Enabling Erase & Program for BBTABLE block.",
                                     "BBmark found: s:2 b:30 i:1, Enabling Erase & Program for BBTABLE block."};
    struct Case {
        const char* level;
        bool tablesWritten;
        std::vector<std::string> lines;
    } cases[] = {
        {"0", true, {}},
        {"1", false, {disabling[0], disabling[1]}},
        {"2", true, {signatures[0], signatures[1], signatures[2], signatures[3], enabling[0], enabling[1]}},
    };
    const auto d = bench::ShippedCut(kM, kPages, 4);
    const Bytes img = Image();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level ") + c.level);
        Bench b(&d);
        for (uint32_t s = 1; s <= 4; ++s)
            for (const auto& [at, page] : onDevice[s - 1]) b.P().Device(s).PageLoad(at.first, at.second, page.data());
        b.Set("Bad block handling type", "75");
        b.Set("Check BB Marker In DataFile", "0");
        b.Set("bad block detection", "2");
        b.Set("Debug Messages in Eventlog", c.level);
        SetParts(b, kParts);
        b.Host().ImageSet(img);
        b.Run({"erase", "program", "verify"});
        for (const auto& op : b.result.operations)
            if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
        EXPECT_FALSE(b.Logged("Use BBMARK_DEFAULT BB mark style As error met"));
        EXPECT_EQ(b.Log("BB-Signature found").size() + b.Log("BBmark found").size(), c.lines.size());
        for (const std::string& line : c.lines) EXPECT_EQ(b.Log(line).size(), 1u) << line;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
            tablemodel::Expected e = zimgmodel::Model(kGeo, listed[s - 1], kParts, {});
            if (!c.tablesWritten) {
                // Blocks 30 and 31 keep what they held.
                for (uint32_t blk : {30u, 31u}) {
                    e.at.erase(blk);
                    for (uint32_t p = 0; p < kPages; ++p) e.pages.erase({blk, p});
                }
                for (const auto& [at, page] : onDevice[s - 1]) e.pages[at] = page;
            }
            EXPECT_EQ(DeviceDiff(b.P().Device(s), kGeo, listed[s - 1], e, img), "");
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// On the 2048 + 64 record a sector's chunk is 16 bytes (the rule over the
// spare size): the whole layout on four sockets against the model, and the
// chunks pinned.
TEST(ZimgJobs, LayoutOnTheSmallerSpare) {
    const tablemodel::Geo g{kM, kPages, kMain, 64};
    const auto d = bench::ShippedCut(kM, kPages, 4, kMain, 64);
    const std::set<uint32_t> bad[4] = {{}, {15}, {31}, {11, 30}};
    const zimgmodel::Heads heads{2, 1, 4};
    Bench b(&d);
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) MarkBad(b, s, blk);
    b.Set("Bad block handling type", "75");
    b.Set("Check BB Marker In DataFile", "0");
    b.Set("ZIMG: SwVersion", "1");
    b.Set("ZIMG: TotalBlocks", "4");
    SetParts(b, kParts);
    const Bytes img = tablemodel::Noise(g, kM);
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        EXPECT_EQ(DeviceDiff(b.P().Device(s), g, bad[s - 1], zimgmodel::Model(g, bad[s - 1], kParts, heads), img), "");
    }
    // Socket 1's main table and a KFS0 page: "AFM" at 3 of every 16 bytes,
    // the signature at 8 .. 12 inside the first chunk.
    for (const auto& [blk, page] : {std::pair<uint32_t, uint32_t>{31, 0}, {10, 1}}) {
        const uint8_t* p = b.P().Device(1).Page(blk, page);
        ASSERT_NE(p, nullptr);
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Bytes(p + kMain + 16 * i + 3, p + kMain + 16 * i + 6), (Bytes{'A', 'F', 'M'}));
        EXPECT_EQ(p[kMain + 7], 0xFF);
    }
    const uint8_t* t = b.P().Device(1).Page(31, 0);
    EXPECT_EQ(Bytes(t + kMain + 8, t + kMain + 13), (Bytes{'B', 'b', 't', '0', 1}));
    bench::ExpectNoBreaksNoLeaks(b);
}

// The two-bit table holds 8192 blocks: on a device of exactly that many the
// last block's bits are the table's last byte.
TEST(ZimgJobs, TableOfTheLargestDevice) {
    constexpr uint32_t kBig = 8192;
    const auto d = bench::ShippedCut(kBig, 2, 40);
    Bench b(&d);
    MarkBad(b, 1, kBig - 1);
    b.Set("Bad block handling type", "75");
    b.Set("Check BB Marker In DataFile", "0");
    SetParts(b, kParts);
    b.Host().ImageSet(Bytes(uint64_t{2} * kPage, 0x5A));
    b.Run({"program"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
    const uint8_t* t1 = b.P().Device(1).Page(kBig - 2, 0);
    const uint8_t* t2 = b.P().Device(2).Page(kBig - 1, 0);
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t1[kMain - 1], 0x3F);
    EXPECT_EQ(t2[kMain - 1], 0xFF);
    EXPECT_EQ(Bytes(t1 + kMain + 8, t1 + kMain + 13), (Bytes{'B', 'b', 't', '0', 1}));
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
