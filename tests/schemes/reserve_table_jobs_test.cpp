// The end-of-device, block-0 read-back, file-system map and PAN boot-area
// schemes in whole jobs on the simulated programmer, four sockets with
// different bad blocks, on test-only records cut to small geometries where
// the layout allows it: every device block against the layout model
// (tests/support/reserve_table_model.h), the failing sockets' reports and
// lines, the refusals, the program list, the read-back of a table left on
// the device and the verify's bit-error limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nand/faults.h"
#include "support/stdnand_bench.h"
#include "support/reserve_table_model.h"

namespace {

using bench::Bench;
using namespace tablemodel;

using Settings = std::vector<std::pair<std::string, std::string>>;

// Geometry in bytes, whatever the bus width. The device record counts words, so each area is
// multiplied by the bytes per word: 1024 + 64 words on a 16-bit bus give 2048 + 128, the same as
// 2048 + 128 on an 8-bit one. The layout models and ImagePage are handed this form.
Geo GeoOf(const bench::TestDevice& d) {
    const uint32_t w = d.parms.dataWidth / 8u;
    return {d.params.devBlocks, d.params.pagesPerBlock, d.params.mainAreaWords * w, d.params.spareAreaWords * w};
}

// Sets up a bench for one job without running it: factory-bad blocks, scheme, settings, image.
// Sockets are numbered from 1 and bad from 0, so bad must hold four sets, an empty one for a clean
// socket. Settings go in by list order after the scheme id, and a test may still change or erase
// one before b.Run.
void Prepare(Bench& b, uint32_t id, const Settings& settings, const std::vector<BadSet>& bad, const Bytes& img) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", std::to_string(id));
    for (const auto& [k, v] : settings) b.Set(k, v);
    b.Host().ImageSet(img);
}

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
            // The generated page is looked up before the placed image. That is how a table page
            // wins over the image page it replaces in block 0, and how a table block with no image
            // block of its own still has an expected content.
            const auto gen = e.pages.find({blk, p});
            Bytes want;
            if (gen != e.pages.end()) want = gen->second;
            else if (placed != e.at.end()) want = ImagePage(g, img, placed->second, p);
            const std::string where = "block " + std::to_string(blk) + " page " + std::to_string(p);
            // A page expected to be all 0xFF must not have been programmed at all. The simulated
            // device returns null for an erased page, so a stored page of 0xFF bytes is reported
            // as a difference here, even though its content would compare equal.
            if (want.empty() || std::all_of(want.begin(), want.end(), [](uint8_t v) { return v == 0xFF; })) {
                if (got != nullptr) return where + " written, expected erased";
                continue;
            }
            if (got == nullptr) return where + " erased, expected " + (gen != e.pages.end() ? "a generated page" : "image block " + std::to_string(placed->second));
            for (uint32_t i = 0; i < g.PageBytes(); ++i)
                if (got[i] != want[i])
                    return where + " byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " +
                           std::to_string(want[i]);
        }
    }
    return "";
}

// What a failing socket must show. The cases fill it by position: {"Block 0 is bad on Skt4", 0, 1,
// 2} means address 0, expected value 1 and two reports. With the line alone, it stands for one
// report at address 0 with expected value 1.
struct Failing {
    std::string line;
    uint32_t address = 0;   // of the report
    uint16_t expected = 1;
    uint64_t reports = 1;
};

// Runs program + verify and checks every socket: a passing one against its
// model, a failing one by its report and line.
void ExpectSockets(Bench& b, const Geo& g, const std::vector<BadSet>& bad, const Bytes& img,
                   const std::function<Expected(uint32_t socket)>& model, const std::map<uint32_t, Failing>& failing) {
    // Only reads results, so the caller must have run the job first. The model is called with the
    // socket number from 1, and an empty model function leaves the device contents unchecked.
    // Sockets without an entry in failing must have no report at all.
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto& rec = b.Host().Socket(s);
        const auto f = failing.find(s);
        if (f == failing.end()) {
            EXPECT_EQ(rec.failuresTotal, 0u);
        } else {
            // An assertion that ends the function on a mismatch, because failures[0] is read next
            // and must exist. Only this first report is looked at in detail; a test that expects a
            // second one checks it itself. The log line must appear exactly once.
            ASSERT_EQ(rec.failuresTotal, f->second.reports);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, f->second.address);
            EXPECT_EQ(rec.failures[0].expected, f->second.expected);
            EXPECT_EQ(b.Log(f->second.line).size(), 1u) << f->second.line;
        }
        if (model) {
            // Run for failing sockets too: their model describes what was written before the
            // socket was taken out, or is an empty Expected when the device must have stayed
            // erased apart from its bad blocks, which are skipped.
            EXPECT_EQ(DeviceDiff(b.P().Device(s), g, bad[s - 1], model(s), img), "");
        }
    }
}

// The first operation that raised an error, or null when none did. This is separate from a
// socket's failure reports, which leave the operation itself passed. The pointer leads into
// b.result, so it is only good while that result stands.
const hostsim::OperationRecord* Raised(const Bench& b) {
    for (const auto& op : b.result.operations)
        if (op.error) return &op;
    return nullptr;
}

// ======================================================== 218

// 2048 and 1024 blocks of 4 pages: the table blocks are the device's last
// two, so the image covers the device.
TEST(ReserveTableJobs, HyundaiPlacesEverySocketAgainstItsModel) {
    // Bad sets chosen around the borders of the layout: a replacement block that is bad itself
    // (2045), several of them (2044 and 2045), the low end of the replacement area (1002 and
    // 1003), and a table block (2046 or 1023). The log lines count DUTs the other way round from
    // sockets: socket 3 is DUT2 and socket 4 is DUT1.
    struct Case {
        const char* name;
        uint32_t blocks;
        std::vector<BadSet> bad;
        std::map<uint32_t, Failing> failing;
    } cases[] = {
        {"2048 blocks", 2048,
         {{}, {7, 2045}, {2046}, {3, 2044, 2045}},
         {{3, {"Not enough blocks for bad block table area 3 on DUT2 \n"}}}},
        {"1024 blocks", 1024, {{5}, {}, {1002, 1003, 9}, {1023}},
         {{4, {"Not enough blocks for bad block table area 4 on DUT1 \n"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = bench::ShippedCut(c.blocks, 4, 40);
        const Geo g = GeoOf(d);
        const Bytes img = Noise(g, c.blocks);
        Bench b(&d);
        Prepare(b, 218, {}, c.bad, img);
        b.Run({"program", "verify"});
        // A socket that drops out does not fail the operation, so this holds in the cases with a
        // failing socket as well. The failure shows only in that socket's own record, which
        // ExpectSockets reads.
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        // A bad table block fails the socket at power-up: it gets nothing.
        ExpectSockets(b, g, c.bad, img,
                      [&](uint32_t s) { return c.failing.count(s) ? Expected{} : HyundaiExpected(g, c.bad[s - 1]); },
                      c.failing);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

TEST(ReserveTableJobs, HyundaiTablePageBytes) {
    const auto d = bench::ShippedCut(2048, 4, 40);
    const Geo g = GeoOf(d);
    const Bytes img = Noise(g, 2048);
    const std::vector<BadSet> bad{{}, {7, 2045}, {}, {}};
    Bench b(&d);
    Prepare(b, 218, {}, bad, img);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    // Both of the last two blocks carry the same table page, so the bytes are checked in each.
    for (uint32_t blk : {2046u, 2047u}) {
        const uint8_t* p = b.P().Device(2).Page(blk, 0);
        ASSERT_NE(p, nullptr);
        // The signature 81 7E, then a count of 2 and the pairs, low byte first. 07 00 FC 07 sends
        // block 7 to 0x07FC = 2044, because 2045, the first candidate, is bad. FD 07 00 00 lists
        // 2045 itself with 0 for its replacement.
        EXPECT_EQ(Bytes(p, p + 12), (Bytes{0x81, 0x7E, 0x02, 0x00, 0x07, 0x00, 0xFC, 0x07, 0xFD, 0x07, 0x00, 0x00}));
        EXPECT_TRUE(std::all_of(p + 12, p + 2048, [](uint8_t v) { return v == 0xFF; }));
        // The code covers the first 512 bytes of the page, including the 0xFF fill behind the
        // entries, and stands in spare bytes 6 to 8. It is computed from the page as stored, so
        // this checks its place and span; its value is tested against vectors elsewhere.
        const Ecc3 e = EccCompute3(std::span<const uint8_t, 512>(p, 512), true);
        EXPECT_EQ(Bytes(p + 2048, p + 2048 + 9), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, e[0], e[1], e[2]}));
        EXPECT_TRUE(std::all_of(p + 2057, p + 2176, [](uint8_t v) { return v == 0xFF; })) << "spare 9 .. 127";
        // A clean socket: 81 7E 00 00, a code of FF FF FF: the whole spare erased.
        const uint8_t* q = b.P().Device(1).Page(blk, 0);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(Bytes(q, q + 6), (Bytes{0x81, 0x7E, 0x00, 0x00, 0xFF, 0xFF}));
        // Why the code is FF FF FF here: the bytes 0x81, 0x7E, 0, 0 and 0xFF hold an even number
        // of ones each, so every address parity is 0. XORed together they give 0xFF, and any half
        // of the bit positions has four ones, again parity 0. Complemented, all 24 code bits are
        // 1.
        EXPECT_TRUE(std::all_of(q + 2048, q + 2176, [](uint8_t v) { return v == 0xFF; }));
    }
    EXPECT_EQ(b.P().Device(2).Page(2044, 0) != nullptr, true) << "block 7's replacement";
    // Block 7's data must be there whole, main and spare: 2048 + 128 = 2176 bytes, taken from
    // image block 7 and not from image block 2044.
    EXPECT_EQ(Bytes(b.P().Device(2).Page(2044, 0), b.P().Device(2).Page(2044, 0) + 2176), ImagePage(g, img, 7, 0));
}

// The RBA's good blocks run out: the user block left over has no block on
// that socket, which is reported once; the others are programmed.
TEST(ReserveTableJobs, HyundaiReplacementsRunningOutFailThatSocketOnly) {
    const auto d = bench::ShippedCut(1024, 4, 40);
    const Geo g = GeoOf(d);
    const Bytes img = Noise(g, 1024);
    // The replacement area is blocks 1002 to 1021, in front of the two table blocks. Marking 1003
    // to 1021 bad leaves 1002 as its only good block, and block 5 is the one user block that needs
    // a replacement.
    BadSet full{5};
    for (uint32_t blk = 1003; blk <= 1021; ++blk) full.insert(blk);  // every RBA block but its first
    const std::vector<BadSet> bad{{}, full, {}, {8}};
    Bench b(&d);
    Prepare(b, 218, {}, bad, img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed());
    ExpectSockets(b, g, bad, img,
                  [&](uint32_t s) {
                      Expected e = HyundaiExpected(g, bad[s - 1]);
                      if (s == 2) {
                          // Blocks below 5 went out before the socket was taken out.
                          Expected w;
                          // Keeps only image blocks 0 to 4. The map is keyed by device block with
                          // the image block as value, so the limit is tested on the value. The
                          // generated pages are not copied over: the socket was out before its
                          // table blocks were reached.
                          for (const auto& [at, l] : e.at)
                              if (l < 5) w.at[at] = l;
                          return w;
                      }
                      return e;
                  },
                  {{2, {"No good block left on Skt2 for logical block 5", 5u << 12, 1}}});
    // Block 1002 is good and the image is as long as the device, so only the early end of this
    // socket and the rule on the first block keep it erased.
    const uint8_t* none = b.P().Device(2).Page(1002, 0);
    EXPECT_EQ(none, nullptr) << "the RBA's first block is never a replacement";
}

TEST(ReserveTableJobs, HyundaiRefusals) {
    bench::TestDevice wide = bench::ShippedCut(2048, 4, 40);
    // Width and word counts change together, so the page stays 2048 + 128 bytes and the bus width
    // is the only thing left to refuse.
    wide.parms.dataWidth = 16;
    wide.params.mainAreaWords = 1024;
    wide.params.spareAreaWords = 64;
    struct Case {
        const char* name;
        bench::TestDevice dev;
        std::string message;
    } cases[] = {
        {"16-bit bus", wide, "Bus width is not supported: the table page needs an 8-bit bus"},
        {"512 blocks", bench::ShippedCut(512, 4, 40), "Device size is not supported: the table needs 1024 or 2048 blocks"},
        {"4096 blocks", bench::ShippedCut(4096, 4, 40), "Device size is not supported: the table needs 1024 or 2048 blocks"},
        {"512 + 16-byte pages", bench::ShippedCut(1024, 32, 40, 512, 16),
         "Page size is not supported: the table page needs 512 + 64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geo g = GeoOf(c.dev);
        Bench b(&c.dev);
        // Two image blocks are enough: the job must stop in initialize, before any data is placed.
        // The other cases each break one condition and meet the rest, so the message shows which
        // check answered. The 512-byte page case, for one, has a permitted 1024 blocks.
        Prepare(b, 218, {}, {{}, {}, {}, {}}, Noise(g, 2));
        b.Run({"program"});
        const auto* op = Raised(b);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->name, "initialize");
        EXPECT_EQ(op->error->code, 553u);
        EXPECT_EQ(op->error->file, "BBMgr_HyundaiTelecom");
        EXPECT_EQ(op->error->message, c.message);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).StoredPages(), 0u);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// ======================================================== 11

constexpr uint32_t kFsBadMax = 20;

TEST(ReserveTableJobs, FileSystemMapPlacesEverySocketAgainstItsModel) {
    const auto d = bench::ShippedCut(1024, 4, kFsBadMax);
    const Geo g = GeoOf(d);
    const Bytes img = Noise(g, 8);
    BadSet rbaAll;
    for (uint32_t blk = 1004; blk < 1024; ++blk) rbaAll.insert(blk);
    struct Case {
        const char* name;
        std::vector<BadSet> bad;
        std::map<uint32_t, Failing> failing;
    } cases[] = {
        {"rba and user blocks", {{}, {5, 1004}, {1004, 1005, 1006, 3}, {0}},
         {{4, {"Block 0 is bad on Skt4", 0, 1, 2}}}},
        // Every RBA block bad: the last bad block's replacement lies past
        // the device end.
        {"rba all bad", {rbaAll, {}, {7}, {}}, {{1, {"Not enough good blocks in RBA on Skt1"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(&d);
        Prepare(b, 11, {}, c.bad, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        // Socket 4 with block 0 bad gets two reports, but only the first one's fields are checked
        // here. The next test looks at the second.
        ExpectSockets(b, g, c.bad, img,
                      [&](uint32_t s) {
                          if (c.failing.count(s)) return Expected{};
                          return FsExpected(g, kFsBadMax, c.bad[s - 1], img, 8);
                      },
                      c.failing);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

TEST(ReserveTableJobs, FileSystemMapBytesAndTheSecondBlock0Report) {
    const auto d = bench::ShippedCut(1024, 4, kFsBadMax);
    const Geo g = GeoOf(d);
    const Bytes img = Noise(g, 8);
    const std::vector<BadSet> bad{{}, {5, 1004}, {1004, 1005, 1006}, {0}};
    Bench b(&d);
    Prepare(b, 11, {}, bad, img);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    const uint8_t* p = b.P().Device(2).Page(0, 0);
    ASSERT_NE(p, nullptr);
    // The map starts at byte 8 of block 0's first page. The first 8 bytes stay the image's own,
    // and everything behind the map, spare included, is 0xFF and no longer image data.
    EXPECT_EQ(Bytes(p, p + 8), Bytes(img.begin(), img.begin() + 8));
    // Pairs of bad block and replacement, low byte first, in rising order of the bad block. 5 goes
    // to 0x03ED = 1005, since 1004 is bad, and 1004 itself is listed with the next good block,
    // 0x03EE = 1006.
    EXPECT_EQ(Bytes(p + 8, p + 16), (Bytes{0x05, 0x00, 0xED, 0x03, 0xEC, 0x03, 0xEE, 0x03}));
    EXPECT_TRUE(std::all_of(p + 16, p + 2176, [](uint8_t v) { return v == 0xFF; }));
    const uint8_t* q = b.P().Device(3).Page(0, 0);
    ASSERT_NE(q, nullptr);
    // Bad blocks in the replacement area use up replacements too: 1004, 1005 and 1006 are bad, so
    // they are listed with 1007, 1008 and 1009, the first good blocks after them.
    EXPECT_EQ(Bytes(q + 8, q + 20), (Bytes{0xEC, 0x03, 0xEF, 0x03, 0xED, 0x03, 0xF0, 0x03, 0xEE, 0x03, 0xF1, 0x03}));
    const uint8_t* clean = b.P().Device(1).Page(0, 0);
    ASSERT_NE(clean, nullptr);
    EXPECT_TRUE(std::all_of(clean + 8, clean + 2176, [](uint8_t v) { return v == 0xFF; }));
    // Block 0 bad: the base's report, then the map's own, expected value 0.
    const auto& rec = b.Host().Socket(4);
    ASSERT_EQ(rec.failuresTotal, 2u);
    EXPECT_EQ(rec.failures[1].op, READ);
    EXPECT_EQ(rec.failures[1].expected, 0);
    EXPECT_TRUE(b.Logged("Block 0 for map table is bad on DUT1."));
}

// A 16-bit bus: the map's values low byte first, or high byte first when
// the host answers 0 to query 50 (8). The device stores each bus word low
// byte first, the image's byte 2k in its high half.
TEST(ReserveTableJobs, FileSystemMapOnA16BitBus) {
    bench::TestDevice d = bench::ShippedCut(1024, 4, kFsBadMax);
    d.parms.dataWidth = 16;
    d.params.mainAreaWords = 1024;
    d.params.spareAreaWords = 64;
    const Geo g = GeoOf(d);
    const Bytes img = Noise(g, 8);
    struct Case {
        int query50;
        Bytes entry;  // of {5, 1004}, as the scheme writes it
    } cases[] = {{0, {0x00, 0x05, 0x03, 0xEC}}, {1, {0x05, 0x00, 0xEC, 0x03}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query50);
        Bench b(&d);
        Prepare(b, 11, {}, {{}, {5}, {}, {}}, img);
        b.Host().HostQuery50Set(c.query50);
        b.Run({"program", "verify"});
        const auto* raised = Raised(b);
        // The streamed text reads through raised only when the assertion fails, which is just when
        // raised is not null.
        ASSERT_EQ(raised, nullptr) << raised->name << " " << raised->error->code << " " << raised->error->message;
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        EXPECT_EQ(b.Host().Socket(2).failuresTotal, 0u);
        const uint8_t* p = b.P().Device(2).Page(0, 0);
        ASSERT_NE(p, nullptr);
        // Each pair of bytes is swapped against the order the scheme writes, as the device keeps
        // the low half of a bus word first. For query value 0 the written 00 05 03 EC is stored as
        // 05 00 EC 03, that is 5 and 1004.
        EXPECT_EQ(Bytes(p + 8, p + 12), (Bytes{c.entry[1], c.entry[0], c.entry[3], c.entry[2]}));
        const uint8_t* moved = b.P().Device(2).Page(1004, 1);
        ASSERT_NE(moved, nullptr);
        // Image block 5, page 1 starts at (5 x 4 + 1) x 2176 = 45696. Device byte 0 is the low
        // half of the first bus word, so it must equal image byte 45697, the second of the pair.
        EXPECT_EQ(moved[0], img[(5 * 4 + 1) * uint64_t{g.PageBytes()} + 1]) << "image block 5 on its replacement";
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

TEST(ReserveTableJobs, FileSystemMapRefusals) {
    const auto d1024 = bench::ShippedCut(1024, 4, kFsBadMax);
    // Here wide means many allowed bad blocks, not a wide bus. The map starts at byte 8 with 4
    // bytes an entry, so 600 entries would need 2408 bytes, more than a 2048-byte page.
    const auto wide = bench::ShippedCut(1024, 4, 600);
    struct Case {
        const char* name;
        const bench::TestDevice* dev;
        uint32_t imageBlocks;
        uint32_t code;
        std::string message;
    } cases[] = {
        {"image beyond the user area", &d1024, 1005, 41,
         "User data image size exceeds maximum available size (8747520 bytes provided, 8738816 bytes max)"},
        {"more bad blocks than map entries", &wide, 2, 553, "Bad blocks allowed exceed the FS map page entries."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.dev);
        // A block is 4 x 2176 = 8704 bytes, so the limit of 1024 - 20 = 1004 blocks is 8738816
        // bytes, and 1005 blocks are 8747520: one block too many gives the two numbers in the
        // message. The second case keeps its image small so that only the map size can be refused.
        Prepare(b, 11, {}, {{}, {}, {}, {}}, Noise(GeoOf(*c.dev), c.imageBlocks));
        b.Run({"program"});
        const auto* op = Raised(b);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->name, "initialize");
        EXPECT_EQ(op->error->code, c.code);
        EXPECT_EQ(op->error->message, c.message);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).StoredPages(), 0u);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// ======================================================== 127 / 169

// 512 + 16-byte pages of 32: a boot area of 1024 blocks, reserve 992 .. 1023.
TEST(ReserveTableJobs, PanBootAreaPlacesEverySocketAgainstItsModel) {
    // The reserve has 32 blocks and both sets hold 33 bad ones. They differ in where the last one
    // lies: block 34 is inside the 1024-block boot area and 1500 is outside it. This tells scheme
    // 127, which counts the whole device, from 169, which counts the boot area only.
    BadSet many;  // 33 below the reserve
    for (uint32_t blk = 2; blk <= 34; ++blk) many.insert(blk);
    BadSet beyond;  // 32 in the boot area, one past it
    for (uint32_t blk = 2; blk <= 33; ++blk) beyond.insert(blk);
    beyond.insert(1500);
    struct Case {
        const char* name;
        uint32_t id;
        uint32_t blocks;
        Settings settings;
        std::vector<BadSet> bad;
        std::map<uint32_t, Failing> failing;
        uint32_t writtenBelow;  // on the failing socket
    } cases[] = {
        {"127", 127, 1024, {}, {{}, {5, 6, 1022}, {5, 6, 1023}, many},
         {{4, {"Too many bad blocks in SKT4 (33 bad blks)"}}}, 0},
        // Not above the limit: the 33rd bad block finds the reserve used up
        // when its turn comes.
        {"169 limit 40", 169, 1024, {{"# of Allowable Bad Blocks in Boot Area", "40"}},
         {{}, {5, 6, 1022}, {5, 6, 1023}, many},
         {{4, {"No good block left on Skt4 for logical block 34", 34u << 12, 1}}}, 34},
        {"169 counts the boot area only", 169, 2048, {}, {{}, {1024, 2000}, {}, beyond}, {}, 0},
        {"127 counts every bad block", 127, 2048, {}, {{}, {1024, 2000}, {}, beyond},
         {{4, {"Too many bad blocks in SKT4 (33 bad blks)"}}}, 0},
        {"169 limit 2", 169, 1024, {{"# of Allowable Bad Blocks in Boot Area", "2"}}, {{}, {5, 6, 1022}, {}, {}},
         {{2, {"Too many bad blocks in Boot Storage Area of SKT2 (3 bad blks)"}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = bench::ShippedCut(c.blocks, 32, 40, 512, 16);
        const Geo g = GeoOf(d);
        const Bytes img = Noise(g, 40);
        Bench b(&d);
        Prepare(b, c.id, c.settings, c.bad, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        ExpectSockets(b, g, c.bad, img,
                      [&](uint32_t s) {
                          // A passing socket gets no limit. A failing one holds the image blocks
                          // below writtenBelow: 0 when the count is refused up front, or 34 when
                          // blocks 2 to 33 have taken all 32 reserve blocks and block 34 finds
                          // none.
                          const uint32_t below = c.failing.count(s) ? c.writtenBelow : 0xFFFFFFFFu;
                          // The boot area is 1024 blocks even on the 2048-block device, so the
                          // model takes that constant and not c.blocks.
                          return PanExpected(1024, 32, c.bad[s - 1], 40, below);
                      },
                      c.failing);
        // Blocks 992 up to the device end are out of the program list.
        for (uint32_t blk : {0u, 991u}) EXPECT_TRUE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, blk)) << blk;
        // On the 2048-block device the last entry is block 2047, so the whole range above the boot
        // area is out, not just the reserve. On 1024 blocks it repeats 1023.
        for (uint32_t blk : {992u, 1023u, c.blocks - 1}) EXPECT_FALSE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, blk)) << blk;
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

TEST(ReserveTableJobs, PanBootAreaWithoutItsGeometryIsRefusedAtConstruction) {
    for (uint32_t id : {127u, 169u}) {
        SCOPED_TRACE(id);
        // The block count and pages per block are those of the boot-area tests above; only the
        // page size of 1024 + 32 bytes differs, and that alone must make the lookup fail.
        const auto d = bench::ShippedCut(1024, 32, 40, 1024, 32);
        Bench b(&d);
        Prepare(b, id, {}, {{}, {}, {}, {}}, Noise(GeoOf(d), 2));
        b.Run({"program"});
        const auto* op = Raised(b);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->name, "initialize");
        EXPECT_EQ(op->error->code, 40u);
        EXPECT_EQ(op->error->message, "Device with these parameters is not found in table");
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).StoredPages(), 0u);
        bench::ExpectNoBreaksNoLeaks(b);  // pool block and maps came back
    }
}

// ======================================================== 222

const LexKeys kLex{0xEC, 0xDA, 40, 2048, 2, 40};

Settings LexSettings(const LexKeys& k, Settings more = {}) {
    Settings s{{"Lex: Manufactory ID", std::to_string(k.mfr)},
               {"Lex: Device ID", std::to_string(k.dev)},
               {"Lex: Number of Reserved blocks", std::to_string(k.reserved)},
               {"Lex: Data Swap Mode", std::to_string(k.swapMode)},
               {"Check BB Marker In DataFile", "0"}};
    // A next block of 2048 is left unset, so those jobs run on the scheme's own default. The extra
    // settings come last, so Prepare sets them after the ones here.
    if (k.next != 2048) s.emplace_back("Lex: Next Block of Reserved Area", std::to_string(k.next));
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

TEST(ReserveTableJobs, ReadBackTableOnFreshDevicesAgainstItsModel) {
    // Replacements are numbered downward from the device end: with 5 and 7 bad, 5 gets 2047 and 7
    // gets 2046. A replacement can be bad itself: with 6 and 2047 bad, 6 leads to 2047 and that
    // one on to 2046, where the data lands.
    struct Case {
        const char* name;
        bench::TestDevice dev;
        std::vector<BadSet> bad;
    } cases[] = {
        {"2048-byte pages", bench::Shipped(), {{}, {5, 7}, {3}, {6, 2047}}},
        {"512-byte pages", bench::ShippedCut(2048, 32, 40, 512, 16), {{4}, {}, {1, 2}, {2040}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geo g = GeoOf(c.dev);
        const Bytes img = LexImage(g, 8);
        Bench b(&c.dev);
        Prepare(b, 222, LexSettings(kLex), c.bad, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        ExpectSockets(b, g, c.bad, img, [&](uint32_t s) { return LexExpected(g, kLex, c.bad[s - 1], img, 8); }, {});
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

TEST(ReserveTableJobs, ReadBackTableSwapModes) {
    // The mode sets the byte order inside each 32-bit word. Mode 2 has FF 07 05 00, the
    // replacement 0x07FF before the bad block 5, each low byte first. Mode 1 swaps the two 16-bit
    // halves, giving 05 00 FF 07. Mode 0 reverses all four bytes, giving 00 05 07 FF. The header
    // field follows the same rule.
    struct Case {
        uint32_t mode;
        Bytes at68, entry;  // the header's first field; the entry of block 5 -> 2047
    } cases[] = {
        {2, {0xEC, 0xDA, 0x00, 0x00}, {0xFF, 0x07, 0x05, 0x00}},
        {1, {0x00, 0x00, 0xEC, 0xDA}, {0x05, 0x00, 0xFF, 0x07}},
        {0, {0x00, 0x00, 0xDA, 0xEC}, {0x00, 0x05, 0x07, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LexKeys k = kLex;
        k.swapMode = c.mode;
        const Bytes img = LexImage(kThisDevice, 8);
        const std::vector<BadSet> bad{{}, {}, {5}, {}};
        Bench b;
        Prepare(b, 222, LexSettings(k), bad, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed());
        const uint8_t* p0 = b.P().Device(3).Page(0, 0);
        const uint8_t* p63 = b.P().Device(3).Page(0, 63);
        ASSERT_TRUE(p0 != nullptr && p63 != nullptr);
        EXPECT_EQ(Bytes(p0 + 68, p0 + 72), c.at68);
        EXPECT_EQ(Bytes(p63 + 1024, p63 + 1028), c.entry);
        // More of the header is spelled out in mode 2 only; for the other modes the comparison
        // with the model below covers the rest of the page.
        if (c.mode == 2) {
            EXPECT_EQ(Bytes(p0 + 68, p0 + 80), (Bytes{0xEC, 0xDA, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0x10}));
            EXPECT_EQ(Bytes(p0 + 104, p0 + 112), (Bytes{0x28, 0, 0, 0, 0, 0xFC, 0x01, 0}));
        }
        EXPECT_EQ(DeviceDiff(b.P().Device(3), kThisDevice, bad[2], LexExpected(kThisDevice, k, bad[2], img, 8), img),
                  "");
    }
}

// A table left on the devices decides the bad blocks when "bad block
// detection" is 1: read at power-up, before the erase, and rebuilt.
TEST(ReserveTableJobs, ReadBackTableDecidesWhereTheDataLands) {
    const Bytes img = LexImage(kThisDevice, 8);
    Bench b;
    Prepare(b, 222, LexSettings(kLex, {{"bad block detection", "1"}}), {{}, {}, {}, {}}, img);
    Bytes table(2176, 0xFF);
    // Three entries in mode 2 order, replacement first. FF FF 05 00 lists block 5 with no usable
    // replacement, 12 34 FF FF has 0xFFFF as its bad block, and 00 00 00 08 names 0x0800 = 2048,
    // one past the last block. Only block 5 may count as bad.
    const uint8_t entries[] = {0xFF, 0xFF, 0x05, 0x00, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x08};
    std::memcpy(&table[1024], entries, sizeof entries);  // block 5; skipped; block 2048 is not on the device
    // Only socket 2 gets a table. The others have an erased page there, which must read as an
    // empty list.
    b.P().Device(2).PageLoad(0, 63, table.data());
    b.Run({"erase", "program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Logged("BBM Use BBMARK_TABLE BB mark style\n"));
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        const BadSet listed = s == 2 ? BadSet{5} : BadSet{};
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        // The bad set handed to DeviceDiff is empty because no block has a factory mark. Block 5
        // is therefore compared and not skipped: it is bad by the table alone and must be left
        // erased, with its data on 2047.
        EXPECT_EQ(DeviceDiff(b.P().Device(s), kThisDevice, {}, LexExpected(kThisDevice, kLex, listed, img, 8), img), "");
    }
    const uint8_t* p63 = b.P().Device(2).Page(0, 63);
    ASSERT_NE(p63, nullptr);
    // The table is rebuilt, not copied: block 5 now has its replacement 0x07FF = 2047, and the two
    // ignored entries are gone, leaving 0xFF behind the first.
    EXPECT_EQ(Bytes(p63 + 1024, p63 + 1032), (Bytes{0xFF, 0x07, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Fresh devices with the marks, then the table they got decides the next job.
TEST(ReserveTableJobs, ReadBackTablePowerCycle) {
    const Bytes img = LexImage(kThisDevice, 8);
    const std::vector<BadSet> bad{{}, {5, 7}, {3}, {6, 2047}};
    Bench b;
    Prepare(b, 222, LexSettings(kLex), bad, img);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    // From here on the table decides instead of the marks. The erase comes first in the next job,
    // so the list must have been read before it. The placement must come out the same as in the
    // first job, which the model checks with the same bad sets.
    b.Set("bad block detection", "1");
    b.Run({"erase", "program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    ExpectSockets(b, kThisDevice, bad, img,
                  [&](uint32_t s) { return LexExpected(kThisDevice, kLex, bad[s - 1], img, 8); }, {});
}

// Chains a "Lex: Next Block of Reserved Area" below the device can make:
// with 8 and blocks 6 and 7 bad, 6 -> 7 -> 6 ...: the chain is cut and that
// socket fails; with 0, block 4's replacement lies below block 0, past the
// device: that socket is reported once at block 4. The others are programmed.
TEST(ReserveTableJobs, ReadBackTableBadChainsFailThatSocketOnly) {
    struct Case {
        const char* name;
        uint32_t next;
        BadSet bad;  // on socket 3
        Failing failing;
        uint32_t writtenBelow;
    } cases[] = {
        {"looping", 8, {6, 7}, {"Replacement chain of block 6 comes back to itself on Skt3"}, 6},
        {"past the device", 0, {4}, {"No good block left on Skt3 for logical block 4", 4u << 12, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LexKeys k = kLex;
        k.next = c.next;
        const Bytes img = LexImage(kThisDevice, 8);
        const std::vector<BadSet> bad{{}, {}, c.bad, {}};
        Bench b;
        Prepare(b, 222, LexSettings(k), bad, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed());
        ExpectSockets(b, kThisDevice, bad, img,
                      [&](uint32_t s) {
                          if (s != 3) return LexExpected(kThisDevice, k, bad[s - 1], img, 8);
                          // The failing socket keeps what was written before its bad block: image
                          // blocks 0 to writtenBelow - 1 at their own numbers. Pages 0 and 63 of
                          // block 0 still carry the header and table, built from the same bad set,
                          // since block 0 went out before the socket failed.
                          Expected e;
                          for (uint32_t n = 0; n < c.writtenBelow; ++n) e.at[n] = n;
                          e.pages[{0, 0}] = LexPage(kThisDevice, k, c.bad, img, 0);
                          e.pages[{0, 63}] = LexPage(kThisDevice, k, c.bad, img, 63);
                          return e;
                      },
                      {{3, c.failing}});
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

TEST(ReserveTableJobs, ReadBackTableRefusals) {
    struct Case {
        const char* name;
        bench::TestDevice dev;
        Settings settings;  // over the valid ones; "" erases
        std::string message;
    } cases[] = {
        {"manufacturer missing", bench::Shipped(), {{"Lex: Manufactory ID", ""}},
         "Missed Special Feature 'Lex: Manufactory ID'"},
        {"device missing", bench::Shipped(), {{"Lex: Device ID", ""}}, "Missed Special Feature 'Lex: Device ID'"},
        {"reserve missing", bench::Shipped(), {{"Lex: Number of Reserved blocks", ""}},
         "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        {"reserve above the device", bench::Shipped(), {{"Lex: Number of Reserved blocks", "2049"}},
         "the value of 'Lex: Number of Reserved blocks' is over range!"},
        {"next block above the device", bench::Shipped(), {{"Lex: Next Block of Reserved Area", "2049"}},
         "the value of 'Lex: Next Block of Reserved Area' is over range!"},
        {"4096-byte pages", bench::ShippedCut(1024, 8, 40, 4096, 128), {},
         "Page main area of 4096 bytes is not supported: the table needs 512 or 2048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(&c.dev);
        Prepare(b, 222, LexSettings(kLex), {{}, {}, {}, {}}, Noise(GeoOf(c.dev), 2));
        // Applied after Prepare, so it overrides the valid settings one at a time. Erasing the key
        // is what makes a feature missing. 2049 is the smallest value above the device's 2048
        // blocks.
        for (const auto& [key, v] : c.settings) {
            if (v.empty()) b.Host().Features().Erase(key);
            else b.Set(key, v);
        }
        b.Run({"program"});
        const auto* op = Raised(b);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->name, "initialize");
        EXPECT_EQ(op->error->code, 553u);
        EXPECT_EQ(op->error->file, "BBMgr_Lexmark_RBA");
        EXPECT_EQ(op->error->message, c.message);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).StoredPages(), 0u);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// "No Error Bits Area" 0 .. 3 allows no bit error even where "Error bits
// allowed in one page" allows two: a flipped bit fails the verify there and
// passes in block 5.
TEST(ReserveTableJobs, ReadBackTableNoErrorBitsArea) {
    // The area is blocks 0 to 3, so 1 lies inside, 3 is its last block and 5 is outside. The same
    // single flipped bit, within the page limit of 2, is used in each, so only the area can change
    // the outcome.
    struct Case {
        uint32_t block;
        bool fails;
    } cases[] = {{1, true}, {3, true}, {5, false}};
    const Bytes img = LexImage(kThisDevice, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        Bench b;
        Prepare(b, 222,
                LexSettings(kLex, {{"Error bits allowed in one page", "2"},
                                   {"No Error Bits Area: Start Block", "0"},
                                   {"No Error Bits Area: Num Blocks", "4"}}),
                {{}, {}, {}, {}}, img);
        b.Run({"program"});
        ASSERT_TRUE(b.result.OperationsPassed());
        nandsim::FaultSpec f;
        f.kind = nandsim::FaultKind::Flip;
        f.block = c.block;
        f.page = 2;
        f.bit = 100;
        // Added after the program, so only the verify meets the flipped bit. It is on socket 1
        // alone, and socket 2 must stay without a report.
        b.P().Device(1).FaultAdd(f);
        // Page 0's code block starts with 0x00 where a factory mark would
        // be: a later job reads the table, not the marks.
        b.Set("bad block detection", "1");
        b.Run({"verify"});
        const auto& rec = b.Host().Socket(1);
        if (!c.fails) {
            EXPECT_EQ(rec.failuresTotal, 0u);
            continue;
        }
        // The number of reports is left open; the first one must name the exact block and page.
        ASSERT_GE(rec.failuresTotal, 1u);
        EXPECT_EQ(rec.failures[0].op, DEV_OP_VERIFY);
        EXPECT_EQ(rec.failures[0].block, c.block);
        EXPECT_EQ(rec.failures[0].page, 2u);
        EXPECT_EQ(b.Host().Socket(2).failuresTotal, 0u);
    }
}

}  // namespace

namespace {

// "Max Error Bits Per Block" is the block's budget on the page engine: one
// flipped bit in each of two pages of block 5 fits a budget of 2, a third
// in another page does not; each page alone stays within its 2.
TEST(ReserveTableJobs, ReadBackTableErrorBitsPerBlock) {
    struct Case {
        std::vector<uint32_t> pages;  // one flipped bit in each
        bool fails;
    } cases[] = {{{2, 3}, false}, {{2, 3, 4}, true}};
    const Bytes img = LexImage(kThisDevice, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.size());
        // A null device picks the bench's default one; it is passed only to reach the second
        // argument, which selects the page engine.
        Bench b(nullptr, fpgasim::FpgaKind::PageEngine);
        Prepare(b, 222,
                LexSettings(kLex, {{"Error bits allowed in one page", "2"}, {"Max Error Bits Per Block", "2"}}),
                {{}, {}, {}, {}}, img);
        b.Run({"program"});
        ASSERT_TRUE(b.result.OperationsPassed());
        EXPECT_TRUE(b.Logged("Only #2 error-bits allowed at maximum per block\n"));
        for (uint32_t p : c.pages) {
            nandsim::FaultSpec f;
            f.kind = nandsim::FaultKind::Flip;
            f.block = 5;
            f.page = p;
            f.bit = 77;
            b.P().Device(4).FaultAdd(f);
        }
        b.Set("bad block detection", "1");
        b.Run({"verify"});
        const auto& rec = b.Host().Socket(4);
        EXPECT_EQ(b.Host().Socket(1).failuresTotal, 0u);
        if (!c.fails) {
            EXPECT_EQ(rec.failuresTotal, 0u);
            continue;
        }
        ASSERT_GE(rec.failuresTotal, 1u);
        EXPECT_EQ(rec.failures[0].op, DEV_OP_VERIFY);
        EXPECT_EQ(rec.failures[0].block, 5u);
        // Pages 2 and 3 use up the budget of 2, so the third flipped bit exceeds it at page 4, and
        // that page is the one reported though it holds a single error itself.
        EXPECT_EQ(rec.failures[0].page, 4u);
    }
}

}  // namespace
