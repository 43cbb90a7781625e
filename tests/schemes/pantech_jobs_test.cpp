// The Pantech system-block scheme (118) in whole jobs: every device block
// of every socket against a model of the three areas and the system block
// (system area fields, the bad-block records, the eight sector-interleaved
// pages), padding blocks never reached (program, verify, read), the pages
// on 2048 + 64-byte pages, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pantech_model.h"
#include "support/fast_support.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;

// BlockBytes widens before it multiplies, so offsets built from it stay in 64 bits: block 583 of
// kGeo8 starts at 583 * 17408 = 10148864.
struct Geo {
    uint32_t pages, pageBytes, main;
    uint64_t BlockBytes() const { return uint64_t{pages} * pageBytes; }
};
const Geo kGeo8{8, 2176, 2048};  // 2048 blocks of 8 pages

// Built on the first call and kept in a static, so the pointers given to Bench and stored in the
// refusal table stay valid.
const bench::TestDevice& Device8() {
    static const bench::TestDevice d = bench::ShippedCut(2048, 8, 40);
    return d;
}

using namespace pantechmodel;

// Compares one socket's device with the model and returns the first difference as text, or an
// empty string. Blocks the model leaves without an image block are expected erased, so data
// written into padding shows up too. Blocks in bad are passed over, whatever they hold.
std::string DeviceDiff(Bench& b, uint32_t socket, const BadSet& bad, const Sizes& z, const Bytes& img, const Geo& g) {
    const Model m = MapOf(bad, z);
    const Bytes area = SystemArea(m);
    const uint64_t imgBlocks = img.size() / g.BlockBytes();
    const auto at = Placed(m, z, imgBlocks);
    const Bytes ff(g.pageBytes, 0xFF);
    const auto& dev = b.P().Device(socket);
    for (uint32_t blk = 0; blk < 2048; ++blk) {
        if (bad.count(blk)) continue;
        const auto it = at.find(blk);
        for (uint32_t p = 0; p < g.pages; ++p) {
            Bytes want = ff;
            // The system pages win over the image in block 0. Where a block has more than eight
            // pages, the later ones are compared with the image block placed there.
            if (blk == 0 && p < 8)
                want = SystemPage(area, p, g.pageBytes);
            else if (it != at.end())
                want.assign(img.begin() + it->second * g.BlockBytes() + p * g.pageBytes,
                            img.begin() + it->second * g.BlockBytes() + (p + 1) * g.pageBytes);
            // Page gives null for a page never written. It counts as all 0xFF here, so an
            // unwritten page and one programmed with 0xFF compare equal.
            const uint8_t* got = dev.Page(blk, p);
            const uint8_t* have = got != nullptr ? got : ff.data();
            if (std::memcmp(have, want.data(), g.pageBytes) == 0) continue;
            // The memcmp above found a difference, so this unbounded search stops inside the page.
            uint32_t i = 0;
            while (have[i] == want[i]) ++i;
            return "block " + std::to_string(blk) + " page " + std::to_string(p) + " byte " + std::to_string(i);
        }
    }
    return "";
}

void SetSizes(Bench& b, const Sizes& z) {
    b.Set("Bad block handling type", "118");
    b.Set("Pantech_Skip: Boot and DMSS Size (in blocks)", std::to_string(z.boot));
    b.Set("Pantech_Skip: Data 1 Size (in blocks)", std::to_string(z.data1));
    b.Set("Pantech_Skip: Data 2 Size (in blocks)", std::to_string(z.data2));
}

// ---- jobs ----

struct Row {
    const char* name;
    Sizes sizes;
    uint32_t imageBlocks;
    BadSet bad[5];
};

TEST(PantechJobs, ProgramVerifyPutsTheAreasAndTheSystemBlockWhereTheModelDoes) {
    // The images end with the data of area 3, which starts at block 1024: 1024 + 300 = 1324 and
    // 1024 + 30 = 1054. The bad lists are indexed by socket number 1 to 4, so entry 0 stays empty.
    const std::vector<Row> rows = {
        {"sizes 100 200 300, no bad blocks", {100, 200, 300}, 1324, {}},
        // Socket 2: 150 lies in padding (neither used nor recorded), 500 is
        // passed over in area 2; socket 3: the first blocks of areas 2 and
        // 3; socket 4: one in area 1 and one met by area 3's walk only.
        {"bad blocks in every area", {100, 200, 30}, 1054, {{}, {}, {150, 500}, {384, 1024}, {5, 2000}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes img = bench::PatternImage(r.imageBlocks, kGeo8.pageBytes, kGeo8.pages);
        Bench b(&Device8());
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk : r.bad[s]) b.P().Device(s).FactoryBadSet(blk);
        SetSizes(b, r.sizes);
        b.Host().ImageSet(img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
            EXPECT_EQ(DeviceDiff(b, s, r.bad[s], r.sizes, img, kGeo8), "");
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// The records as the system pages carry them: sector q of page p holds
// system-area bytes 2048p + 512q .. in reversed groups of four.
TEST(PantechJobs, RecordsOfTheSystemPagesOnOneSocket) {
    const Bytes img = bench::PatternImage(1054, kGeo8.pageBytes, kGeo8.pages);
    Bench b(&Device8());
    b.P().Device(2).FactoryBadSet(150);
    b.P().Device(2).FactoryBadSet(500);
    b.P().Device(3).FactoryBadSet(384);
    b.P().Device(3).FactoryBadSet(1024);
    SetSizes(b, {100, 200, 30});
    b.Host().ImageSet(img);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    // The stored byte at system-area offset o: page o / 2048, sector
    // (o % 2048) / 512, group-reversed.
    auto sysByte = [&](uint32_t socket, uint32_t o) {
        // Offset 4620 is page 2, sector 1, byte 12 of that sector. Sectors lie 528 bytes apart, so
        // the byte is read at 528 + 12 + 3 = 543. The page must be programmed before the first
        // call, since an unwritten one is null.
        const uint8_t* page = b.P().Device(socket).Page(0, o / 2048);
        const uint32_t in = o % 512, q = (o % 2048) / 512;
        return page[528 * q + (in / 4) * 4 + 3 - in % 4];
    };
    auto sysWord = [&](uint32_t socket, uint32_t o) {
        return uint32_t{sysByte(socket, o)} | uint32_t{sysByte(socket, o + 1)} << 8 |
               uint32_t{sysByte(socket, o + 2)} << 16 | uint32_t{sysByte(socket, o + 3)} << 24;
    };
    // A record has its entry count at byte 8 and four-byte entries from byte 12 on. The records
    // read here start at 2560, 4608 and 6656, so each begins in sector 1 of its own system page, 1
    // to 3.
    EXPECT_EQ(sysWord(2, 4608 + 8), 1u) << "partition 1 of socket 2: one entry";
    const uint8_t entry[4] = {sysByte(2, 4620), sysByte(2, 4621), sysByte(2, 4622), sysByte(2, 4623)};
    // An entry is the device block times 16, lowest byte first: 500 * 16 = 8000 = 0x1F40.
    EXPECT_EQ(Bytes(entry, entry + 4), (Bytes{0x40, 0x1F, 0x00, 0x00})) << "block 500 x 16";
    // Block 150 is past the 100 data blocks of area 1 and leaves the count at zero. Block 2000 in
    // the table of the test above is different: it lies past the data of area 3 and is still met
    // by that area's walk.
    EXPECT_EQ(sysWord(2, 2560 + 8), 0u) << "150 lies in padding";
    EXPECT_EQ(sysWord(3, 4608 + 8), 1u);
    EXPECT_EQ(sysWord(3, 4620), 384u * 16);
    EXPECT_EQ(sysWord(3, 6656 + 8), 1u);
    EXPECT_EQ(sysWord(3, 6668), 1024u * 16);
    EXPECT_EQ(sysWord(1, 512), 3u);
    EXPECT_EQ(sysWord(1, 536), 6128u);
    // Logical 500 .. 583 on 501 .. 584 of socket 2.
    const uint8_t* moved = b.P().Device(2).Page(584, 3);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::memcmp(moved, img.data() + 583 * kGeo8.BlockBytes() + 3 * kGeo8.pageBytes, kGeo8.pageBytes), 0);
}

// Padding blocks (logical 2 .. 383 and 386 .. 1023 here) are never
// addressed: nothing written there, and a read leaves their place of the
// window as it was.
TEST(PantechJobs, PaddingBlocksAreLeftOutOfProgramVerifyAndRead) {
    const Bytes img = bench::PatternImage(1026, kGeo8.pageBytes, kGeo8.pages);
    Bench b(&Device8());
    SetSizes(b, {2, 2, 2});
    b.Host().ImageSet(img);
    b.Run({"program", "verify", "read"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    // The samples are both ends of each padding range, one block from inside, and 1026, the first
    // block after area 3's data.
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : {2u, 100u, 383u, 386u, 1023u, 1026u})
            for (uint32_t p = 0; p < kGeo8.pages; ++p) EXPECT_EQ(b.P().Device(s).Page(blk, p), nullptr) << blk;
    // The window held the image when the read ran, so a place that was not read still equals the
    // image. The padding blocks are erased on the device, and reading them would have replaced the
    // pattern with 0xFF.
    const Bytes& w = b.result.readWindow;
    ASSERT_GE(w.size(), img.size());
    for (uint32_t blk : {2u, 383u, 386u, 1023u})
        EXPECT_EQ(std::memcmp(w.data() + blk * kGeo8.BlockBytes(), img.data() + blk * kGeo8.BlockBytes(),
                              kGeo8.BlockBytes()),
                  0)
            << "padding block " << blk << " was read";
    EXPECT_EQ(std::memcmp(w.data() + 385 * kGeo8.BlockBytes(), img.data() + 385 * kGeo8.BlockBytes(),
                          kGeo8.BlockBytes()),
              0)
        << "area 2's data read back";
}

// On 2048 + 64-byte pages the four sectors fill the page exactly.
TEST(PantechJobs, SystemPagesOnTheTwentyOneTwelveBytePageRecord) {
    const bench::TestDevice d = fast::Page2112();
    const Geo g{64, 2112, 2048};
    const Bytes img = bench::PatternImage(4, g.pageBytes, g.pages);
    Bench b(&d);
    // With a boot size of 2, bad block 1 sends image block 1 to device block 2 on socket 1, while
    // the other sockets keep it on block 1. Image blocks 2 and 3 lie past the data and are written
    // nowhere.
    b.P().Device(1).FactoryBadSet(1);
    SetSizes(b, {2, 0, 0});
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        EXPECT_EQ(DeviceDiff(b, s, s == 1 ? BadSet{1} : BadSet{}, {2, 0, 0}, img, g), "");
    }
}

// ---- refusals ----

TEST(PantechJobs, RefusesSizesDevicesAndAreasThatDoNotFit) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;  // "" erases the key
        const bench::TestDevice* device;
        BadSet bad1;
        std::string message;
    };
    const bench::TestDevice small = bench::ShippedCut(1024, 8, 40);
    const std::string boot = "Pantech_Skip: Boot and DMSS Size (in blocks)";
    // Area 1 has 384 blocks (0 to 383) and area 2 has 640 (384 to 1023), so 385 and 641 are one
    // too many. A data 2 size of 1024 would take every block from 1024 to the device end and is
    // refused as well.
    const std::vector<Case> cases = {
        {"boot and dmss 385", {{boot, "385"}}, &Device8(), {}, "Too many bytes in Boot and DMSS Code"},
        {"data 1 641", {{"Pantech_Skip: Data 1 Size (in blocks)", "641"}}, &Device8(), {}, "Data 1 Size too large"},
        {"data 2 1024", {{"Pantech_Skip: Data 2 Size (in blocks)", "1024"}}, &Device8(), {}, "Data 2 Size too large"},
        {"boot and dmss 0", {{boot, "0"}}, &Device8(), {},
         "Pantech_Skip: Boot and DMSS Size (in blocks) must be at least 1: block 0 carries the system block"},
        {"boot and dmss missing", {{boot, ""}}, &Device8(), {},
         "Pantech_Skip: Boot and DMSS Size (in blocks) must be at least 1: block 0 carries the system block"},
        {"a 1024-block device", {}, &small, {},
         "Device not supported: the Pantech areas and system block need 2048 blocks, this device has 1024"},
        {"a full first area and one bad block", {{boot, "384"}}, &Device8(), {7},
         "Device Block in block map exceeds device FS start."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.device);
        SetSizes(b, {10, 10, 10});
        for (const auto& [k, v] : c.settings) {
            if (v.empty())
                b.Host().Features().Erase(k);
            else
                b.Set(k, v);
        }
        // In the last case the size 384 gets past the size check, but bad block 7 leaves 383 good
        // blocks in area 1 for 384 blocks of data.
        for (uint32_t blk : c.bad1) b.P().Device(1).FactoryBadSet(blk);
        b.Host().ImageSet(bench::PatternImage(4, kGeo8.pageBytes, kGeo8.pages));
        b.Run({"program"});
        // Takes the first error of the job, so the test does not depend on which operation refuses
        // a case.
        const hostsim::ErrorInfo* e = nullptr;
        for (const auto& op : b.result.operations)
            if (op.error && e == nullptr) e = &*op.error;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code, 553u);
        EXPECT_EQ(e->message, c.message);
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(b.P().Device(s).Page(0, p), nullptr);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace

namespace {

// A record holds 507 entries: a socket whose walk meets more bad blocks in
// one partition fails with one line instead of running into the next
// record. Only a record allowing that many bad blocks reaches it.
TEST(PantechJobs, ARecordPastItsRoomFailsItsSocket) {
    const bench::TestDevice d = bench::ShippedCut(2048, 8, 600);
    Bench b(&d);
    // 1100 to 1607 are 508 blocks, one more than a record holds. The data blocks of area 3, 1024
    // and 1025, are good, so the data itself would fit and it is the record that overflows.
    for (uint32_t blk = 1100; blk < 1608; ++blk) b.P().Device(1).FactoryBadSet(blk);
    SetSizes(b, {2, 0, 2});
    b.Host().ImageSet(bench::PatternImage(4, kGeo8.pageBytes, kGeo8.pages));
    b.Run({"program", "verify"});
    // The overflow fails one socket and is no error of the job, so program and verify go on for
    // sockets 2 to 4.
    for (const auto& op : b.result.operations) EXPECT_FALSE(op.error.has_value()) << op.name;
    const auto& rec = b.Host().Socket(1);
    ASSERT_EQ(rec.failuresTotal, 1u);
    EXPECT_EQ(rec.failures[0].op, READ);
    EXPECT_EQ(b.Log("Too many bad blocks for the system block records on Skt1").size(), 1u);
    for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(b.P().Device(1).Page(0, p), nullptr);
    for (uint32_t s = 2; s <= 4; ++s) {
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
        EXPECT_NE(b.P().Device(s).Page(0, 0), nullptr) << s;
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
