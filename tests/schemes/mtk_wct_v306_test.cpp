// Scheme 185 (MTK WCT/SE2/CS5 Style V306) in-process on the simulated host:
// its attribute rules and commit points as a table; its placement (the
// rotated partition, blocks left unmapped) as a table; the generated pages
// it has of its own (space and list pages with a U-Image before a last
// B-Image, the extended header patched in each header block's own page,
// block tables of rotated partitions) byte for byte against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "MtkSpareArea.h"
#include "support/mtk_test_support.h"
#include "support/partition_support.h"

namespace {

using parttest::Physical;
using parttest::Settings;
using Bytes = std::vector<uint8_t>;
using mtktest::Get32;
using mtktest::Part;
using mtktest::Parts;
using mtktest::Put32;
using mtktest::operator+;

constexpr uint32_t kId = 185, kDev = 2048, kPages = 64, kMain = 2048, kPageBytes = 2176;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kTable = 40;  // image block of the FDM 5 map table

// FDM 4 without a file-system area, in layout 3 or 2.
Settings Plain(const std::vector<Part>& parts, const char* layout = "3") {
    return Settings{{"FMD Version", "0"}, {"ECC Version", "0"}, {"Feature set", layout},
                    {"FielSystem Start Block", "0xFFFFFFFF"}} +
           Parts(parts);
}

// FDM 5, layout 1; the extended header in blocks 2 and 3 at `exAddr`.
Settings Fdm5(const std::vector<Part>& parts, uint32_t exAddr = 100) {
    return Settings{{"FMD Version", "0x500"},
                    {"ECC Version", "0"},
                    {"Feature set", "1"},
                    {"Map Table Offset", std::to_string(uint64_t{kTable} * kPages * kMain)},
                    {"Ex-Header Block", std::to_string(2 | 3 << 16)},
                    {"Ex-Header Addr", std::to_string(exAddr)}} +
           Parts(parts);
}

// Every byte differs from block to block and page to page; the map table
// names entry(n) at entry n; region headers at the given blocks.
struct Region {
    uint32_t block, h0, groupNum, physicalBlkNum, dataBlkNum, rvdStart, tableSize;
    std::vector<uint32_t> entries;  // (physical << 8) | group
};
Bytes Fdm5Image(std::function<uint32_t(uint32_t)> entry, const std::vector<Region>& regions = {}) {
    Bytes img((kTable + 1) * kBlockBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + i / kPageBytes * 13 + 1);
    uint8_t* t = img.data() + uint64_t{kTable} * kBlockBytes;
    for (uint32_t n = 0; n < 500; ++n) Put32(t + 4 + 4 * n, entry(n));
    for (const Region& r : regions) {
        uint8_t* h = img.data() + uint64_t{r.block} * kBlockBytes;
        const uint32_t w[8] = {r.h0, r.groupNum, r.physicalBlkNum, r.dataBlkNum, 0, r.rvdStart, 0, r.tableSize};
        for (uint32_t i = 0; i < 8; ++i) Put32(h + 4 * i, w[i]);
        for (size_t e = 0; e < r.entries.size(); ++e) Put32(h + 48 + 4 * e, r.entries[e]);
    }
    return img;
}
uint32_t Identity(uint32_t n) { return n; }

Physical All(uint32_t v) { return {v, v, v, v}; }

class MtkWctV306 : public mtktest::ImageTest {
protected:
    void Clear() {
        Apply({{"Max Partitions", ""}, {"Feature set", ""}, {"FMD Version", ""}, {"Ex-Header Block", ""},
               {"Ex-Header Addr", ""}, {"FielSystem Start Block", ""}, {"Map Table Offset", ""}});
        for (uint32_t i = 0; i < 16; ++i)
            for (const char* k : {"Start", "Size", "Attribute", "Max Blks"})
                Apply({{"MTK Partition " + std::to_string(i) + " " + k, ""}});
    }
};

// An ordinary generated page's spare area (FDM 5 writes no table value).
void OrdinarySpare(Bytes& page, bool fdm5) {
    mtk::SetSpareAreaValues({128, true, 4, !fdm5}, page.data(), page.data() + kMain, false, 0);
}

// ---------------------------------------------------------------- settings

TEST_F(MtkWctV306, AttributeRulesAndCommitPoints) {
    struct Case {
        const char* name;
        Settings settings;
        uint32_t code;  // 0: Initialize passes
        std::string message;
        uint32_t commits = 0;  // when it passes
    };
    const Part p0{1, 1, 0, 0}, p1{2, 2, 0, 0}, p2{4, 1, 0, 0}, p3{5, 1, 0, 0};
    const std::vector<Case> cases = {
        {"U-Image before a last B-Image", Fdm5({p0, p1, p2, p3, {6, 1, 0x10, 0}, {7, 1, 0x80, 0}}), 0, "", 7},
        {"two U-Images before a last B-Image", Fdm5({p0, p1, p2, {5, 1, 0x10, 0}, {6, 1, 0x10, 0}, {7, 1, 0x80, 0}}),
         0, "", 7},
        {"a B-Image that is not last", Fdm5({p0, p1, p2, p3, {6, 1, 0x80, 0}, {7, 1, 0, 0}}), 553,
         "B-Image is not the last code image"},
        {"U-Image and B-Image on one partition that is not last",
         Fdm5({p0, p1, p2, p3, {6, 1, 0x90, 0}, {7, 1, 0x80, 0}}), 553, "B-Image is not the last code image"},
        {"a U-Image before a last partition that is no B-Image", Fdm5({p0, p1, p2, p3, {6, 1, 0x10, 0}, {7, 1, 0, 0}}),
         553, "U-Image is not the last code image"},
        {"a U-Image before a last U-Image", Fdm5({p0, p1, p2, p3, {6, 1, 0x10, 0}, {7, 1, 0x10, 0}}), 553,
         "U-Image is not the last code image"},
        {"a last U-Image alone", Fdm5({p0, p1, p2, p3, {6, 1, 0x10, 0}}), 0, "", 6},
        {"layout 3: a U-Image that is not last", Plain({p0, {2, 1, 0x10, 0}, {3, 1, 0x80, 0}}), 553,
         "U-Image is not the last code image"},
        // One commit after each code partition's run and one at the end;
        // none after the blocks below partition 0.
        {"layout 3: commits", Plain({{3, 1, 0, 0}, {5, 1, 0, 0}, {8, 2, 0, 0}}), 0, "", 4},
        // Each FDM 5 region adds one.
        {"FDM 5 with two FS regions: commits",
         Fdm5({p0, p1, p2, p3, {6, 8, 4, 0}}), 0, "", 4 + 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        ImageSet(Fdm5Image(Identity, {{6, 1, 1, 2, 2, 2, 64, {100 << 8, 101 << 8}},
                                   {10, 1, 1, 2, 2, 2, 64, {110 << 8, 111 << 8}}}));
        auto s = Make(kId, c.settings);
        Mark();
        const HostError e = bbmtest::Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code) << e.Message();
        EXPECT_EQ(e.Message(), c.message);
        if (c.code != 0) {
            EXPECT_EQ(e.File(), "BBMgr_MTK_WCT_V306");
            EXPECT_EQ(Host().OutstandingBlocks(), 0u);
        } else {
            const auto& ev = Rec().Events();
            EXPECT_EQ(std::count(ev.begin(), ev.end(), parttest::Commit()), c.commits);
            ASSERT_FALSE(ev.empty());
            EXPECT_EQ(ev.back(), parttest::Commit());
        }
        Clear();
    }
}

// ---------------------------------------------------------------- placement

struct MapCase {
    const char* name;
    Settings settings;
    std::function<uint32_t(uint32_t)> entry;
    bbmtest::SocketLists bad;
    std::vector<std::pair<uint32_t, Physical>> expect;
    std::vector<std::pair<uint32_t, std::string>> failing = {};  // socket index, event-log line
    std::vector<uint32_t> hostOff = {};
};

TEST_F(MtkWctV306, PlacementRotatesAndLeavesUnplacedBlocksUnmapped) {
    // Partition 1 of three blocks rotated (Max Blks 4), partition 2 behind
    // it by the Max Blks rule, block 6 a gap, partition 3 at 7. The map
    // table names physical 19 + n at entry n (entry 0: block 0).
    const auto shifted = [](uint32_t n) { return n == 0 ? 0 : 19 + n; };
    const std::vector<Part> rotated{{1, 1, 0, 0}, {2, 3, 0x40, 4}, {5, 1, 0, 0}, {7, 1, 0, 0}};
    const std::vector<MapCase> cases = {
        // 20, 21, 22 -> 21, 22, 20; partition 2 at entry (2 + 4): 25.
        {"three blocks rotated; the next partition from the rotated first block",
         Fdm5(rotated),
         shifted,
         {{}, {21}, {}, {25}},
         {{1, All(0)},
          {2, {21, 22, 21, 21}},
          {3, {22, 23, 22, 22}},
          {4, All(20)},
          {5, {25, 26, 25, 26}},
          {6, All(kNone)},
          {7, {26, 27, 26, 27}},
          {8, All(kNone)}}},
        {"FDM 4 does not rotate", Plain({{1, 2, 0, 0}, {3, 3, 0x40, 0}}), Identity, {{}, {3}},
         {{3, All(2)}, {4, {3, 4, 3, 3}}, {5, {4, 5, 4, 4}}}},
        {"partition 0 is never rotated", Fdm5({{1, 2, 0x40, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}, {6, 1, 0, 0}}), Identity,
         {}, {{1, All(0)}, {2, All(1)}, {3, All(2)}}},
        // Block 4 is not programmed, so its entry past the device fails no
        // socket when it is placed; rotated onto block 3, which is, it does.
        {"an entry past the device rotated onto a programmed block fails every socket",
         Fdm5(rotated),
         [&](uint32_t n) { return n == 3 ? 5000 : shifted(n); },
         {},
         {{2, All(21)}, {3, All(kNone)}, {4, All(20)}},
         {{0, "No good block for logical block 3 on DUT4 \n"},
          {1, "No good block for logical block 3 on DUT3 \n"},
          {2, "No good block for logical block 3 on DUT2 \n"},
          {3, "No good block for logical block 3 on DUT1 \n"}},
         {4}},
        // Max Blks that end inside the blocks a partition took would put
        // the next partition on the same physical blocks: that socket fails
        // and the next partition is not placed there.
        {"FDM 5: Max Blks 1 behind a rotated partition of three",
         Fdm5({{1, 1, 0, 0}, {2, 3, 0x40, 1}, {5, 1, 0, 0}, {7, 1, 0, 0}}),
         shifted,
         {},
         {{4, All(20)}, {5, All(kNone)}, {7, All(kNone)}},
         {{0, "No room for logical block 5 behind MTK Partition 1 (Max Blks 1) on DUT4 \n"},
          {1, "No room for logical block 5 behind MTK Partition 1 (Max Blks 1) on DUT3 \n"},
          {2, "No room for logical block 5 behind MTK Partition 1 (Max Blks 1) on DUT2 \n"},
          {3, "No room for logical block 5 behind MTK Partition 1 (Max Blks 1) on DUT1 \n"}}},
        {"FDM 5: a bad block uses up the room Max Blks leave",
         Fdm5({{1, 1, 0, 0}, {2, 3, 0, 3}, {5, 1, 0, 0}, {7, 1, 0, 0}}),
         shifted,
         {{}, {21}},
         {{4, {22, 23, 22, 22}}, {5, {23, kNone, 23, 23}}},
         {{1, "No room for logical block 5 behind MTK Partition 1 (Max Blks 3) on DUT3 \n"}}},
        {"FDM 4 layout 2: a bad block uses up the room Max Blks leave",
         Plain({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 3, 0, 3}, {6, 2, 0, 0}}, "2"),
         Identity,
         {{}, {}, {3}},
         {{5, {4, 4, 5, 4}}, {6, {5, 5, kNone, 5}}},
         {{2, "No room for logical block 6 behind MTK Partition 2 (Max Blks 3) on DUT2 \n"}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        SocketsInJob({1, 2, 3, 4});
        for (uint32_t b : c.hostOff) Host().BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
        ImageSet(Fdm5Image(c.entry));
        auto s = MakeInit(kId, c.settings);
        Mark();
        PowerUp(*s, c.bad);
        for (const auto& [block, want] : c.expect) EXPECT_EQ(Translate(*s, block), want) << "logical block " << block;
        std::vector<std::string> lines, got;
        for (const auto& [index, line] : c.failing) lines.push_back(line);
        for (const std::string& l : LogSinceMark())
            if (l.find("DUT") != std::string::npos) got.push_back(l);
        EXPECT_EQ(got, lines);
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), c.failing.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].op, READ);
            EXPECT_EQ(reports[i].rawMask, 1u << c.failing[i].first);
        }
        Clear();
    }
}

// ---------------------------------------------------------------- pages

// FDM 5, layout 1, seven code partitions: the extended header in blocks 2
// and 3 (partition 1), list pages in block 4, partition 3 five entries
// later (it starts where partition 2 ends), a U-Image in block 7, partition
// 5 rotated with a block table (attribute 0x40 alone), the B-Image last in
// block 10. Entry n of the map table names physical 100 + n, so block
// values (map-table indexes) and physical blocks differ.
std::vector<Part> SevenParts() {
    return {{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {7, 1, 0x10, 0}, {8, 2, 0x40, 0}, {10, 1, 0x80, 0}};
}
uint32_t Hundred(uint32_t n) { return n == 0 ? 0 : 100 + n; }

TEST_F(MtkWctV306, SpaceListAndTablePagesWithAUImageBeforeALastBImage) {
    Host().BlockListsReset(kDev);
    ImageSet(Fdm5Image(Hundred));
    auto s = MakeInit(kId, Fdm5(SevenParts()));
    PowerUp(*s, {{}, {109}});
    // Block values by socket index 0 (no bad block) and 1 (entry 9 bad).
    struct Values {
        uint32_t b5, b6, b7, b8, b9, b10;
    };
    for (const auto& [socket, v] : {std::pair{0u, Values{9, 10, 11, 13, 12, 14}},
                                    std::pair{1u, Values{10, 11, 12, 14, 13, 15}}}) {
        SCOPED_TRACE("socket index " + std::to_string(socket));
        EXPECT_EQ(Translate(*s, 8)[socket], 100 + v.b8) << "partition 5 rotated";
        EXPECT_EQ(Translate(*s, 9)[socket], 100 + v.b9);

        Bytes space = ImagePage(4, 1);
        Put32(space.data() + 4, 2);  // limit 6 (the B-Image left out) - 3, one less for the U-Image
        std::memset(space.data() + 8, 0, 10 * 12);
        std::memset(space.data() + 144, 0, 4 * 12);
        Put32(space.data() + 8, v.b5), Put32(space.data() + 12, v.b6), Put32(space.data() + 16, v.b6);
        // slot 1 (partition 4, the U-Image) stays zero
        Put32(space.data() + 32, v.b8), Put32(space.data() + 36, v.b9), Put32(space.data() + 40, v.b9);
        Put32(space.data() + 128, v.b7), Put32(space.data() + 132, v.b7);    // the U-Image
        Put32(space.data() + 136, v.b10), Put32(space.data() + 140, v.b10);  // the B-Image
        std::memset(space.data() + 192, 0, 76);
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += Get32(space.data() + 4 * w);
        Put32(space.data() + 268, sum);
        OrdinarySpare(space, true);
        EXPECT_EQ(PageOf(*s, 4, 1, socket), space) << "space page";

        Bytes list = ImagePage(4, 2);
        for (uint32_t m = 0; m < 10; ++m)
            if (m != 2) Put32(list.data() + 16 * m + 8, 0);  // entry 2 (the U-Image) stays the image's
        Put32(list.data() + 16 * 1 + 8, v.b5);
        Put32(list.data() + 16 * 3 + 8, v.b8);
        Put32(list.data() + 160, 3);  // limit 6 - 2, one less for the U-Image
        OrdinarySpare(list, true);
        EXPECT_EQ(PageOf(*s, 4, 2, socket), list) << "list page";

        Bytes table = ImagePage(8, 0);
        Put32(table.data(), v.b9);
        Put32(table.data() + 4, v.b10);
        OrdinarySpare(table, true);
        EXPECT_EQ(PageOf(*s, 8, 0, socket), table) << "block table of the rotated partition";
        DATA_MODE_E mode;
        PageOf(*s, 8, 1, socket, &mode);
        EXPECT_EQ(mode, DATA_MODE_GANG) << "page 1 lies past the table";
    }
}

// The 16 bytes at 128 of the space page for other last partitions.
TEST_F(MtkWctV306, SpacePageImageBlockByLastPartition) {
    struct Case {
        const char* name;
        Settings settings;
        uint32_t listBlock;  // the block holding the list pages
        uint32_t count;
        std::array<uint32_t, 4> block;  // the four words at 128
        uint32_t slot0Last;             // word 2 of the first slot
    };
    const std::vector<Case> cases = {
        // Layout 2: partition 1's block 2 holds the pages; slots from
        // partition 2, physical block values.
        {"layout 2, a last B-Image", Plain({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 2, 0, 0}, {5, 2, 0x80, 0}}, "2"), 2, 2,
         {kNone, kNone, 4, 5}, 3},
        {"layout 2, a last U-Image plays no part", Plain({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 2, 0, 0}, {5, 2, 0x10, 0}}, "2"),
         2, 2, {kNone, kNone, kNone, kNone}, 3},
        // Layout 1, a last U-Image without a B-Image: its ordinary slot.
        {"layout 1, a last U-Image alone", Fdm5({{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0x10, 0}}), 4, 1,
         {kNone, kNone, kNone, kNone}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        ImageSet(Fdm5Image(Hundred));
        auto s = MakeInit(kId, c.settings);
        PowerUp(*s, {});
        const Bytes space = PageOf(*s, c.listBlock, 1, 0);
        EXPECT_EQ(Get32(space.data() + 4), c.count);
        EXPECT_EQ(Get32(space.data() + 8 + 4), c.slot0Last);
        for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(Get32(space.data() + 128 + 4 * w), c.block[w]) << "word " << w;
        Clear();
    }
}

// The extended header of partition 1's blocks (block values 1 and 2 at 32
// and 40, 2 at 108) patched into each header block's own image page.
TEST_F(MtkWctV306, ExtendedHeaderPatchedInEachHeaderBlocksOwnPage) {
    struct Case {
        const char* name;
        uint32_t addr;
        std::vector<uint32_t> generated;  // pages of blocks 2 and 3
    };
    for (const Case& c : {Case{"inside page 0", 100, {0}}, Case{"across pages 0 and 1", 2000, {0, 1}},
                          Case{"ending at page 0's end", 1920, {0}}, Case{"inside page 3", 3 * 2048 + 64, {3}}}) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        ImageSet(Fdm5Image(Hundred));
        auto s = MakeInit(kId, Fdm5(SevenParts(), c.addr));
        PowerUp(*s, {});
        const uint32_t a = c.addr / kMain, o = c.addr % kMain;
        for (uint32_t block : {2u, 3u}) {
            // The block's own 128 header bytes, patched.
            Bytes header(128);
            Bytes p0 = ImagePage(block, a), p1 = ImagePage(block, a + 1);
            const uint32_t head = o + 128 <= kMain ? 128 : kMain - o;
            std::memcpy(header.data(), p0.data() + o, head);
            std::memcpy(header.data() + head, p1.data(), 128 - head);
            Put32(header.data() + 32, 1), Put32(header.data() + 40, 2), Put32(header.data() + 108, 2);
            std::memcpy(p0.data() + o, header.data(), head);
            std::memcpy(p1.data(), header.data() + head, 128 - head);
            OrdinarySpare(p0, true);
            OrdinarySpare(p1, true);
            for (uint32_t page = 0; page < 5; ++page) {
                SCOPED_TRACE("block " + std::to_string(block) + " page " + std::to_string(page));
                DATA_MODE_E mode;
                const Bytes got = PageOf(*s, block, page, 2, &mode);
                const bool gen = std::find(c.generated.begin(), c.generated.end(), page) != c.generated.end();
                EXPECT_EQ(mode, gen ? DATA_MODE_SET : DATA_MODE_GANG);
                EXPECT_EQ(got, !gen ? ImagePage(block, page) : page == a ? p0 : p1);
            }
            if (block != 2) continue;
            // The boot header's XOR: block 2's patched header.
            uint32_t x = 0;
            for (uint32_t w = 0; w < 32; ++w) x ^= Get32(header.data() + 4 * w);
            Bytes boot = ImagePage(1, 0);
            for (uint32_t r = 0; r < 8; ++r) {
                Put32(boot.data() + 64 * r + 24, Get32(boot.data() + 64 * r + 24) ^ x);
                std::memset(boot.data() + 64 * r + 50, 0, 12);
            }
            OrdinarySpare(boot, true);
            EXPECT_EQ(PageOf(*s, 1, 0, 2), boot) << "boot header";
        }
        Clear();
    }
}

// A new set of devices starts with no replacement records: a mapping page
// written after a power-up with a replaced home block holds the image's
// bytes after the next power-up without one.
TEST_F(MtkWctV306, NewDevicesStartWithoutReplacementRecords) {
    Host().BlockListsReset(kDev);
    const Region r{9, 1, 1, 5, 2, 2, 64, {100 << 8, 101 << 8, 102 << 8, 103 << 8, 104 << 8}};
    ImageSet(Fdm5Image(Identity, {r}));
    auto s = MakeInit(kId, Fdm5({{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {9, 4, 4, 0}}));
    PowerUp(*s, {{101}});
    EXPECT_EQ(Translate(*s, 12)[0], 102u) << "home 101 replaced by reserve entry 2";
    Bytes page = PageOf(*s, 10, 0, 0);
    EXPECT_EQ(page[2], 2) << "ordinal of data block 1";
    PowerUp(*s, {});
    EXPECT_EQ(Translate(*s, 12)[0], 101u);
    Bytes want = ImagePage(10, 0);
    mtk::SetSpareAreaValues({128, true, 4, false}, want.data(), want.data() + kMain, true, 0);
    EXPECT_EQ(PageOf(*s, 10, 0, 0), want);
}

}  // namespace
