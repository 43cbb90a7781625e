// Schemes 99 (MTK File Trans format) and 157 (MTK NAND FDM 4.5) in-process
// on the simulated host: settings, refusals and block selection as one table
// per scheme; the placements with their edge cases as a table (one socket
// failing, the others mapped, no physical block given twice); host
// allocation failures; the generated pages byte for byte against a model
// built here with the spare-area routines.
#include <gtest/gtest.h>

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
using mtktest::Bytes;
using mtktest::Get32;
using mtktest::kBlockBytes;
using mtktest::kMain;
using mtktest::kNone;
using mtktest::kPageBytes;
using mtktest::kPages;
using mtktest::Put32;
using mtktest::operator+;

// The device has 2048 blocks, and several rows below count on that in literals: Start 2000 with
// Size 48 ends exactly at the device end, and Size 49 goes one block past it. Another device size
// would need those rows worked out again.
constexpr uint32_t kDev = mtktest::kBlocks;

// Start, Size, CodeFlag, MFlag (99) or MRFlag (157), Max blocks (157).
struct Part {
    // On the entry that ends the code partitions, `flag` carries the number of FS blocks for
    // scheme 99, while scheme 157 takes that number from `max`. The default of `max` lets scheme
    // 99 rows give four values only.
    uint32_t start, size, code, flag, max = 0;
};

// The 16 partitions of a scheme: the given ones, the rest unused.
Settings Parts(uint32_t id, const std::vector<Part>& parts) {
    Settings s;
    // All 16 partitions are written, since a key left out counts as a missing parameter. The
    // filler has CodeFlag 0 and an all-ones Start, so a list of code partitions alone is already
    // ended by an entry that has no FS area.
    for (uint32_t i = 0; i < 16; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{kNone, 0, 0, 0};
        const std::string k = "MTK Partition " + std::to_string(i + 1) + " ";
        s.push_back({k + "Start", std::to_string(p.start)});
        s.push_back({k + "Size", std::to_string(p.size)});
        s.push_back({k + "CodeFlag", std::to_string(p.code)});
        s.push_back({k + (id == 99 ? "MFlag" : "MRFlag"), std::to_string(p.flag)});
        if (id == 157) s.push_back({k + "Max blocks", std::to_string(p.max)});
    }
    return s;
}

// An image of `blocks` blocks of a byte pattern, with the FS table
// `values` at image block `tableBlock`.
Bytes Image(uint32_t blocks, uint32_t tableBlock = 0, const std::vector<uint32_t>& values = {}) {
    Bytes img(uint64_t{blocks} * kBlockBytes);
    // The second term moves the pattern on every 2048 bytes; with i * 7 alone the bytes would
    // repeat every 256, and a page taken from the wrong place could compare equal.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + (i >> 11) * 13);
    // The table lies at FS start + FS blocks + regions. With the FS from block 8, two FS blocks
    // and one region that is 8 + 2 + 1 = 11. `tableBlock` must be below `blocks`, as nothing here
    // checks the write.
    for (size_t l = 0; l < values.size(); ++l) Put32(img.data() + uint64_t{tableBlock} * kBlockBytes + 4 * l, values[l]);
    return img;
}

// Gives the table of an FS whose blocks are in plain order: Counting(3) is 0, 1, 2.
std::vector<uint32_t> Counting(uint32_t n, uint32_t from = 0) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(from + k);
    return v;
}

struct Range {
    uint32_t from, to;  // [from, to)
};
// The ranges are joined in the order given, and the result is compared element by element with the
// deselected blocks, so rows list their ranges in ascending order.
std::vector<uint32_t> Blocks(std::initializer_list<Range> ranges) {
    std::vector<uint32_t> v;
    for (const Range& r : ranges)
        for (uint32_t b = r.from; b < r.to; ++b) v.push_back(b);
    return v;
}

// For a logical block that lands on the same physical block on the four sockets; with kNone, for
// one that is mapped on none of them.
Physical All(uint32_t v) { return {v, v, v, v}; }

// One row for RunSettings: either a refusal with its exact code and message, or a passing
// Initialize with the exact list of blocks it deselects. `deselected` is not looked at when `code`
// is not 0.
struct SettingsCase {
    const char* name;
    Settings settings;
    uint32_t code;  // 0: Initialize passes
    std::string message;
    std::vector<uint32_t> deselected = {};
    // Empty stands for a one-block image. That is enough where no FS table is read: the row has no
    // FS blocks, or its settings are refused first.
    Bytes image = {};
};

// One row for RunMappings. `bad` and the four values of each expected block go by socket index,
// which runs against the DUT number: index 0 is DUT4 and index 3 is DUT1. Sockets left out at the
// end of `bad` have no bad blocks.
struct MapCase {
    const char* name;
    Settings settings;
    Bytes image;
    bbmtest::SocketLists bad;
    std::vector<std::pair<uint32_t, Physical>> expect;
    // Listed in ascending socket index, because log lines and reports are compared in the order
    // they arrive.
    std::vector<std::pair<uint32_t, std::string>> failing = {};  // socket index, event-log line
    // May be shorter than `failing`: a report without an entry here must have address 0, as for a
    // socket refused for its bad block count, where no single logical block is at fault.
    std::vector<uint32_t> addresses = {};                      // logical block of each report
};

// Runs the tables of both schemes. Settings and the host's block lists outlast a single case, so
// each case starts by resetting the lists and ends with Clear.
class MtkFdm : public mtktest::ImageTest {
protected:
    // Page (block, page) from a window of that page alone, its bytes Solo().
    static Bytes Solo(uint32_t block, uint32_t page) {
        // The block and page numbers enter each byte, so data from a neighbouring page does not
        // compare equal.
        Bytes b(kPageBytes);
        for (uint32_t i = 0; i < kPageBytes; ++i) b[i] = static_cast<uint8_t>(block * 7 + page * 3 + i * 5);
        return b;
    }
    // Reaches pages far into the device, such as block 1028, without an image of that length: the
    // window holds one page, and its offset tells the scheme where in the image that page lies.
    Bytes PageAlone(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t socketIndex) {
        Bytes window = Solo(block, page);
        const uint64_t at = (uint64_t{block} * kPages + page) * kPageBytes;
        ImagePageInfo w{};
        w.beg_data_p = window.data();
        // The window end is inclusive, hence the - 1.
        w.end_data_p = window.data() + window.size() - 1;
        w.beg_offset_lo = static_cast<uint32_t>(at);
        w.beg_offset_hi = static_cast<uint32_t>(at >> 32);
        DATA_MODE_E m = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, m, data, w);
        // The bytes are copied out before `window` goes out of scope, since the returned pointer
        // may point into it when the page is passed through unchanged.
        return Bytes(data[socketIndex], data[socketIndex] + kPageBytes);
    }
    void Clear(uint32_t id) {
        // Parts is used for its key names only; the values are replaced by blanks. A blank key
        // counts as missing, so a later case cannot pick up a value from an earlier one.
        for (const auto& [k, v] : Parts(id, {})) Apply({{k, ""}});
        Apply({{"Version", ""}, {"Feature set", ""}});
    }
    void RunSettings(uint32_t id, const std::vector<SettingsCase>& cases) {
        for (const SettingsCase& c : cases) {
            SCOPED_TRACE(c.name);
            Host().BlockListsReset(kDev);
            ImageSet(c.image.empty() ? Image(1) : c.image);
            auto s = Make(id, c.settings);
            // A passing Initialize is expected to give code 0 and an empty message, so one pair of
            // comparisons serves passing and refused rows alike.
            const HostError e = bbmtest::Raised([&] { s->Initialize(); });
            EXPECT_EQ(e.Code(), c.code) << e.Message();
            EXPECT_EQ(e.Message(), c.message);
            if (c.code != 0) {
                EXPECT_EQ(e.File(), id == 99 ? "BBMgr_MTK" : "BBMgr_MTK_FDM45");
                // A refusal must give back whatever Initialize had taken up to that point, before
                // the object itself is destroyed.
                EXPECT_EQ(Host().OutstandingBlocks(), 0u) << "host memory left after the raise";
            } else {
                EXPECT_EQ(Deselected(), c.deselected);
            }
            Clear(id);
        }
    }
    void RunMappings(uint32_t id, const std::vector<MapCase>& cases) {
        for (const MapCase& c : cases) {
            SCOPED_TRACE(c.name);
            Host().BlockListsReset(kDev);
            SocketsInJob({1, 2, 3, 4});
            ImageSet(c.image.empty() ? Image(1) : c.image);
            // The log and the reports are read from this point on, which keeps the output of
            // earlier cases out of the comparison.
            Mark();
            auto s = MakeInit(id, c.settings);
            // A failed ASSERT leaves RunMappings at once: the rows after it do not run and Clear
            // is skipped.
            ASSERT_NE(s, nullptr);
            PowerUp(*s, c.bad);  // checks no physical block is given twice
            for (const auto& [block, want] : c.expect)
                EXPECT_EQ(Translate(*s, block), want) << "logical block " << block;
            std::vector<std::string> want, got;
            for (const auto& [index, line] : c.failing) want.push_back(line);
            // Only lines that name a socket are compared, so general log output does not disturb a
            // row.
            for (const std::string& l : LogSinceMark())
                if (l.find("DUT") != std::string::npos) got.push_back(l);
            EXPECT_EQ(got, want);
            const auto reports = ReportsSinceMark();
            // Must hold before the loop, which uses the report index to look into `failing`.
            ASSERT_EQ(reports.size(), c.failing.size());
            for (size_t i = 0; i < reports.size(); ++i) {
                EXPECT_EQ(reports[i].op, READ);
                // Exactly one bit is set, that of the failing socket: index 2 (DUT2) gives 4. A
                // report that also named a good socket would fail here.
                EXPECT_EQ(reports[i].rawMask, 1u << c.failing[i].first);
                // The report carries the logical block shifted left by 12, so logical block 10
                // appears as 0xA000.
                EXPECT_EQ(reports[i].address, i < c.addresses.size() ? c.addresses[i] << 12 : 0u);
                EXPECT_EQ(reports[i].expected, 1u);
            }
            s.reset();
            Clear(id);
        }
    }
};

// The ordinary spare of a generated page (ECC of four sectors and the sum)
// over the page's own main area, the image's spare under it.
Bytes WithSpare(Bytes page, bool pattern = false, int32_t value = 0, bool ecc2 = false) {
    // `page` is taken by value, so the caller's model page keeps its old spare. With `ecc2` the
    // `value` is dropped, because that routine takes none.
    const mtk::SpareLayout layout{128, true, 2, true};
    if (ecc2)
        mtk::SetSpareAreaValues_Ver2(layout, page.data(), page.data() + kMain, pattern);
    else
        mtk::SetSpareAreaValues(layout, page.data(), page.data() + kMain, pattern, value);
    return page;
}

// ---------------------------------------------------------------- 99: settings

// Code partitions 0..1, 2, 3..4, the FS from block 8 (one region, 2 FS
// blocks), the table at image block 11.
const std::vector<Part> kCode3{{0, 2, 1, 0}, {2, 1, 1, 0}, {3, 2, 1, 1}};
// The FS entry has to come last: the first entry with CodeFlag 0 ends the code partitions.
std::vector<Part> With(std::vector<Part> parts, Part fs) {
    parts.push_back(fs);
    return parts;
}


TEST_F(MtkFdm, FileTransSettingsRefusalsAndSelection) {
    // One region and two FS blocks put the table in block 11. The last row cuts this image 6 bytes
    // into the table: entry 0 is whole, entry 1 has two of its four bytes, and the message names
    // the start of entry 1, offset + 4.
    const Bytes img = Image(12, 11, {0, 1});
    // Size counts in whole regions of 256 blocks, each holding 244 FS blocks: 600 gives 2 regions
    // and 511 gives 1. Selected are the code partitions and, from the FS start, FS blocks plus one
    // pattern block a region; the rest is deselected. For Size 600 the table block is 8 + 2 + 2 =
    // 12, so 5 .. 7 and 12 onwards drop out. The FS entry may start at the device end itself, a
    // code partition may not. An all-ones count must be compared without adding to it, or it would
    // wrap and pass.
    const std::vector<SettingsCase> cases = {
        {"no FS area: nothing selected or deselected", Parts(99, With(kCode3, {kNone, 0, 0, 0})), 0, "", {}},
        {"FS area of one region", Parts(99, With(kCode3, {8, 256, 0, 2})), 0, "", Blocks({{5, 8}, {11, kDev}}), img},
        {"FS Size 600 gives 2 regions, 2 pattern blocks", Parts(99, With(kCode3, {8, 600, 0, 2})), 0, "",
         Blocks({{5, 8}, {12, kDev}}), Image(13, 12, {0, 1})},
        {"FS entry is partition 1: nothing deselected before the FS start", Parts(99, {{8, 256, 0, 2}}), 0, "",
         Blocks({{11, kDev}}), img},
        {"FS entry at the device end with no regions", Parts(99, With(kCode3, {kDev, 0, 0, 0})), 0, "",
         Blocks({{5, kDev}})},
        {"a missing key", Parts(99, With(kCode3, {8, 256, 0, 2})) + Settings{{"MTK Partition 3 MFlag", ""}}, 553,
         "Missing parameter: MTK Partition 3 MFlag"},
        {"a Start past the device", Parts(99, With(kCode3, {kDev + 1, 0, 0, 0})), 553,
         "Partition Address exceeds device size."},
        {"a code partition at the device end", Parts(99, {{0, 2, 1, 0}, {kDev, 0, 1, 0}, {kNone, 0, 0, 0}}), 553,
         "Partition Address exceeds device size."},
        {"a code partition with a Size past the device", Parts(99, {{0, 2, 1, 0}, {2000, 49, 1, 1}, {kNone, 0, 0, 0}}),
         553, "Partition Address exceeds device size."},
        {"a code partition without a Start", Parts(99, {{0, 2, 1, 0}, {kNone, 1, 1, 0}, {kNone, 0, 0, 0}}), 553,
         "Partition Address exceeds device size."},
        {"no entry with CodeFlag 0", [] {
             std::vector<Part> all;
             for (uint32_t i = 0; i < 16; ++i) all.push_back({i, 1, 1, 0});
             return Parts(99, all);
         }(),
         553, "No MTK Partition has CodeFlag 0: one entry must end the code partitions."},
        {"more FS blocks than the regions hold", Parts(99, With(kCode3, {8, 511, 0, 245})), 41,
         "The FS image has 245 blocks, its 1 regions hold 244."},
        {"an all-ones MFlag does not wrap the limit", Parts(99, With(kCode3, {8, 512, 0, kNone})), 41,
         "The FS image has 4294967295 blocks, its 2 regions hold 488."},
        {"FS regions past the device", Parts(99, With(kCode3, {1900, 512, 0, 2})), 553,
         "The FS area of 2 regions from block 1900 exceeds device size."},
        {"a table value no socket can hold", Parts(99, With(kCode3, {8, 256, 0, 2})), 552,
         "Image Error: FS block 1 (logical block 9) has table value 244, the regions hold 244.", {},
         Image(12, 11, {0, 244})},
        {"an image that ends inside the FS table", Parts(99, With(kCode3, {8, 256, 0, 2})), 552,
         "Image Error: the image ends inside the FS table at offset 0x" + [] {
             char t[32];
             std::snprintf(t, sizeof t, "%llX", static_cast<unsigned long long>(11 * kBlockBytes + 4));
             return std::string(t);
         }(),
         {}, Bytes(img.begin(), img.begin() + 11 * kBlockBytes + 6)},
    };
    RunSettings(99, cases);
}


// ---------------------------------------------------------------- 99: mappings

TEST_F(MtkFdm, FileTransMappingsAndTheirEdgeCases) {
    // From the FS start come the FS blocks, then one pattern block a region: with 3 FS blocks and
    // 2 regions, logical 8 .. 10 and 11 .. 12. Each region's first good block goes to its pattern,
    // so value 0 lands on 9 and value 244, the first of region 1, on 264 + 1 = 265. Values within
    // a region do not set the distance: 242 lands on 11, right after 10. Bad blocks lower a
    // socket's capacity: two of them leave 244 - 2 = 242 positions, 0 .. 241, so value 242 fails
    // there. With 243 FS blocks one bad block is allowed, two are not.
    const std::vector<MapCase> cases = {
        {"no bad blocks: code skip-mapped, FS blocks after the pattern block",
         Parts(99, With(kCode3, {8, 512, 0, 3})),
         Image(14, 13, {0, 1, 244}),
         {},
         {{0, All(0)}, {4, All(4)}, {8, All(9)}, {9, All(10)}, {10, All(265)}, {11, All(8)}, {12, All(264)}}},
        {"bad blocks in the code area, in a region's first block and inside a region",
         Parts(99, With(kCode3, {8, 512, 0, 3})),
         Image(14, 13, {0, 1, 244}),
         {{1}, {8}, {9, 264}, {}},
         {{0, {0, 0, 0, 0}},
          {1, {2, 1, 1, 1}},
          {4, {5, 4, 4, 4}},
          {8, {9, 10, 10, 9}},
          {9, {10, 11, 11, 10}},
          {10, {265, 265, 266, 265}},
          {11, {8, 9, 8, 8}},
          {12, {264, 264, 265, 264}}}},
        {"a bad block just above the FS area is not counted",
         Parts(99, With(kCode3, {8, 256, 0, 243})),
         Image(260, 252, Counting(243)),
         {{8, 264}, {8, 100}, {}, {}},
         {{8, {10, 10, 9, 9}}},
         {{1, "Found too many bad blocks in FS area: 2, on DUT3, max allowed is 1 \n"}}},
        {"no FS blocks: every region still gets its pattern block",
         Parts(99, With(kCode3, {8, 768, 0, 0})),
         Image(12),
         {{}, {264}},
         {{8, All(8)}, {9, {264, 265, 264, 264}}, {10, All(520)}}},
        {"a table value past one socket's capacity fails that socket only",
         Parts(99, With(kCode3, {8, 256, 0, 3})),
         Image(13, 12, {0, 1, 242}),
         {{}, {}, {20, 30}, {}},
         {{8, All(9)}, {10, {11, 11, kNone, 11}}},
         {{2, "FS block 2 (logical block 10) names a position past the FS capacity on DUT2 \n"}},
         {10}},
        {"a table that steps back keeps counting; a block given twice fails that socket",
         Parts(99, With(kCode3, {8, 512, 0, 4})),
         Image(15, 14, {0, 244, 1, 245}),
         {},
         {{8, All(9)}, {9, All(265)}, {10, All(10)}, {11, All(kNone)}},
         {{0, "FS block 3 (logical block 11) steps back onto a block given before on DUT4 \n"},
          {1, "FS block 3 (logical block 11) steps back onto a block given before on DUT3 \n"},
          {2, "FS block 3 (logical block 11) steps back onto a block given before on DUT2 \n"},
          {3, "FS block 3 (logical block 11) steps back onto a block given before on DUT1 \n"}},
         {11, 11, 11, 11}},
        {"a code partition with bad blocks that ends at the FS start fails that socket only",
         Parts(99, {{0, 4, 1, 0}, {4, 4, 1, 0}, {8, 256, 0, 1}}),
         Image(11, 10, {0}),
         {{}, {3}, {}, {}},
         {{6, {6, 7, 6, 6}}, {7, {7, kNone, 7, 7}}, {8, All(9)}, {9, All(8)}},
         {{1, "No good block below block 8 for logical block 7 on DUT3 \n"}},
         {7}},
        {"deselected gap blocks before the FS start take all ones without a failure",
         Parts(99, {{0, 4, 1, 0}, {4, 2, 1, 0}, {8, 256, 0, 1}}),
         Image(11, 10, {0}),
         {{}, {3}, {}, {}},
         {{5, {5, 6, 5, 5}}, {6, {6, 7, 6, 6}}, {7, {7, kNone, 7, 7}}}},
    };
    RunMappings(99, cases);
}

// ---------------------------------------------------------------- 99: memory

TEST_F(MtkFdm, FailedHostAllocationRaisesAndLeavesNothing) {
    for (uint32_t id : {99u}) {
        SCOPED_TRACE(id);
        Host().BlockListsReset(kDev);
        ImageSet(Image(12, 11, {0, 1}));
        // Initialize is called four times on this one object, so a raise must also leave it fit to
        // be initialized again.
        auto s = Make(id, Parts(id, With(kCode3, {8, 256, 0, 2})) + Settings{{"Version", "0"}, {"Feature set", "1"}});
        for (uint32_t n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            // The limit is an absolute count, so it is set from the allocations made so far. Each
            // pass lets Initialize get one allocation further, and whatever it took before the
            // failure must be given back.
            Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations()) + n});
            const HostError e = bbmtest::Raised([&] { s->Initialize(); });
            // Faults are switched off before the checks, so that nothing later in the test runs
            // into them.
            Host().FaultsSet({});
            EXPECT_EQ(e.Code(), 545u);
            EXPECT_EQ(e.Message(), "No enough memory for the block maps");
            EXPECT_EQ(Host().OutstandingBlocks(), 0u);
        }
        Clear(id);
    }
}

// ---------------------------------------------------------------- 99: pages

// Partition 2 holds map pages: Size 1024, 512 entries a page.
TEST_F(MtkFdm, FileTransGeneratedPagesMatchTheModel) {
    // Six blocks are enough because the FS entry has no FS blocks and so no table is read. Pages
    // of blocks 1028 and 1030 lie past this image and go through PageAlone.
    ImageSet(Image(6));
    auto s = MakeInit(99, Parts(99, {{0, 4, 1, 0}, {4, 1024, 1, 1}, {1028, 2, 5, 1}, {1030, 256, 0, 0}}));
    // Socket index 1 has two bad blocks in the code area and one, 1100, inside the FS region 1030
    // .. 1285. The generated pages therefore differ between the sockets.
    const bbmtest::SocketLists bad{{}, {2, 500, 1100}};
    PowerUp(*s, bad);
    for (uint32_t socket : {0u, 1u}) {
        SCOPED_TRACE("socket index " + std::to_string(socket));
        // The model takes physical blocks from Translate, so it checks that the pages agree with
        // the map; whether the map itself is right is left to the mapping tables.
        const auto phys = [&](uint32_t b) { return Translate(*s, b)[socket]; };
        // Boot remap: blocks 1 .. 3 (partition 1's Size is 4), then zeros.
        Bytes boot = ImagePage(0, 0);
        // The first 512 bytes hold eight copies, 64 bytes apart. Each has six little-endian 16-bit
        // values from offset 50, so copy 1 starts at 114.
        for (uint32_t c = 0; c < 8; ++c)
            for (uint32_t j = 1; j <= 6; ++j) {
                const uint32_t v = j < 4 ? phys(j) : 0;
                boot[50 + 64 * c + 2 * (j - 1)] = static_cast<uint8_t>(v);
                boot[51 + 64 * c + 2 * (j - 1)] = static_cast<uint8_t>(v >> 8);
            }
        DATA_MODE_E mode;
        EXPECT_EQ(PageOf(*s, 0, 0, socket, &mode), WithSpare(boot));
        EXPECT_EQ(mode, DATA_MODE_SET);
        // Partition info on partition 2's last page: records for indexes 1 ..
        // 10 (1 and 2 are code partitions), ENFB for MFlag 1, the u16 count.
        Bytes info = ImagePage(4, kPages - 1);
        // Records are 16 bytes from offset 8, first block then tag. The tenth starts at 152, so
        // the count at 160 falls inside it and has to be written after the records.
        for (uint32_t j = 1; j <= 10; ++j) {
            Put32(info.data() + 8 + 16 * (j - 1), j < 3 ? phys(j == 1 ? 4 : 1028) : 0);
            if (j <= 2) std::memcpy(info.data() + 12 + 16 * (j - 1), "ENFB", 4);
        }
        // The count is the number of code partitions less one: 3 - 1 = 2, as the first partition
        // has no record.
        info[160] = 2, info[161] = 0;
        EXPECT_EQ(PageOf(*s, 4, kPages - 1, socket), WithSpare(info));
        // Map pages: 0 and 1 full, 2 generated with no entries, 3 the image's.
        for (uint32_t page = 0; page < 4; ++page) {
            SCOPED_TRACE("map page " + std::to_string(page));
            Bytes want = ImagePage(4, page);
            // Entry e names the block after block e of the partition, 4 + 1 + e. Size 1024 fills
            // pages 0 and 1 exactly, yet page 2 still counts as generated and gets its spare, with
            // no entry written.
            for (uint32_t e = 512 * page; e < 1024 && e < 512 * (page + 1); ++e)
                Put32(want.data() + 4 * (e - 512 * page), phys(4 + 1 + e));
            const Bytes got = PageOf(*s, 4, page, socket, &mode);
            EXPECT_EQ(mode, page < 3 ? DATA_MODE_SET : DATA_MODE_GANG);
            EXPECT_EQ(got, page < 3 ? WithSpare(want) : want);
        }
        // Page 1, entry 511 is e = 1023, so it names 4 + 1 + 1023 = 1028, the first block of
        // partition 3.
        EXPECT_EQ(Get32(PageOf(*s, 4, 1, socket).data() + 4 * 511), phys(1028)) << "the block after the partition";
        // Partition 3 has CodeFlag 5: no map pages.
        EXPECT_EQ(PageAlone(*s, 1028, 0, socket), Solo(1028, 0));
        // The pattern header: logical 1030 + 0, region 0's bad blocks + 12.
        Bytes pat = Solo(1030, 0);
        // Only bad blocks inside the region count: 1100 gives 1 + 12 = 13, while 2 and 500 lie in
        // the code area and add nothing.
        const uint32_t v = socket == 1 ? 13 : 12;
        Put32(pat.data() + 64, v);
        Put32(pat.data() + 320, v);
        const Bytes gotPat = PageAlone(*s, 1030, 0, socket);
        EXPECT_EQ(gotPat, WithSpare(pat, true, v));
        // The pattern spare, byte by byte: ECC of sectors 0 and 1 at 8 and
        // 24, the value at 4, sectors 2 and 3 and the sum not written.
        uint8_t ecc[4];
        // These checks use fixed offsets, 16 bytes a sector with the ECC at + 8. WithSpare calls
        // the spare routine as a whole and could not show a field that moved.
        mtk::GetECCVal(pat.data(), ecc);
        EXPECT_EQ(0, std::memcmp(gotPat.data() + kMain + 8, ecc, 4));
        mtk::GetECCVal(pat.data() + 512, ecc);
        EXPECT_EQ(0, std::memcmp(gotPat.data() + kMain + 24, ecc, 4));
        EXPECT_EQ(Get32(gotPat.data() + kMain + 4), v);
        EXPECT_EQ(0, std::memcmp(gotPat.data() + kMain + 40, pat.data() + kMain + 40, 4));
        EXPECT_EQ(0, std::memcmp(gotPat.data() + kMain + 56, pat.data() + kMain + 56, 4));
        EXPECT_EQ(0, std::memcmp(gotPat.data() + kMain + 126, pat.data() + kMain + 126, 2));
        EXPECT_EQ(PageAlone(*s, 1030, 1, socket), Solo(1030, 1));
    }
}

// A code partition ending at the device end: its last map entry names the
// block after it, the device end, as all ones. Without an FS area there are
// no code partitions to the pages: ten zero records, count 0xFFFF.
TEST_F(MtkFdm, FileTransPagesAtTheEdges) {
    ImageSet(Image(1));
    auto s = MakeInit(99, Parts(99, {{0, 4, 1, 0}, {2000, 48, 1, 1}, {kDev, 0, 0, 0}}));
    PowerUp(*s, {});
    const Bytes map = PageAlone(*s, 2000, 0, 0);
    // Entry 46 names 2000 + 1 + 46 = 2047, the last block of the device. Entry 47 would name 2048,
    // which does not exist.
    EXPECT_EQ(Get32(map.data() + 4 * 46), 2047u);
    EXPECT_EQ(Get32(map.data() + 4 * 47), kNone);
    // With Size 48 there are 48 entries; the rest of the main area must keep the image's bytes
    // rather than be filled.
    EXPECT_EQ(0, std::memcmp(map.data() + 4 * 48, Solo(2000, 0).data() + 4 * 48, kMain - 4 * 48));
    s.reset();
    Clear(99);

    Host().BlockListsReset(kDev);
    ImageSet(Image(6));
    auto t = MakeInit(99, Parts(99, {{0, 4, 1, 0}, {4, 2, 1, 1}, {kNone, 0, 0, 0}}));
    PowerUp(*t, {});
    Bytes info = ImagePage(4, kPages - 1);
    for (uint32_t j = 1; j <= 10; ++j) Put32(info.data() + 8 + 16 * (j - 1), 0);
    // The tag follows MFlag alone: partition 2 gets it even though its record holds block 0.
    std::memcpy(info.data() + 12, "ENFB", 4);
    // The count is code partitions less one, here 0 - 1, kept in 16 bits.
    info[160] = 0xFF, info[161] = 0xFF;
    EXPECT_EQ(PageOf(*t, 4, kPages - 1, 0), WithSpare(info));
    DATA_MODE_E mode;
    EXPECT_EQ(PageOf(*t, 4, 0, 0, &mode), ImagePage(4, 0)) << "no map pages without code partitions";
    EXPECT_EQ(mode, DATA_MODE_GANG);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- 157: settings

Settings Fdm45(const std::vector<Part>& parts, uint32_t featureSet = 1, uint32_t version = 0) {
    // Rows add further settings behind these, and the later one wins: a blank "Version" at the end
    // makes the key missing.
    return Parts(157, parts) +
           Settings{{"Version", std::to_string(version)}, {"Feature set", std::to_string(featureSet)}};
}

// The same code partitions as kCode3 with Max blocks 0, so that the FS entry added by With is the
// one that sets the number of FS blocks.
const std::vector<Part> kCode3x{{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 2, 1, 1, 0}};

TEST_F(MtkFdm, Fdm45SettingsRefusalsAndSelection) {
    const Bytes img = Image(12, 11, {0, 1});
    // The first row gives the FS entry MRFlag 5 and Max blocks 2: deselecting resumes at 8 + 2 + 1
    // = 11, where a count taken from MRFlag would give 14. An all-ones table value is what an
    // erased or padded image delivers, and it must be refused and not wrap.
    const std::vector<SettingsCase> cases = {
        {"the FS blocks come from Max blocks", Fdm45(With(kCode3x, {8, 256, 0, 5, 2})), 0, "",
         Blocks({{5, 8}, {11, kDev}}), img},
        {"feature set 0 selects alike", Fdm45(With(kCode3x, {8, 256, 0, 0, 2}), 0), 0, "",
         Blocks({{5, 8}, {11, kDev}}), img},
        {"no FS area", Fdm45(With(kCode3x, {kNone, 0, 0, 0, 0})), 0, "", {}},
        {"Version missing", Fdm45(With(kCode3x, {8, 256, 0, 0, 2})) + Settings{{"Version", ""}}, 553,
         "Missing parameter: Version", {}, img},
        {"Feature set missing", Fdm45(With(kCode3x, {8, 256, 0, 0, 2})) + Settings{{"Feature set", ""}}, 553,
         "Missing parameter: Feature set", {}, img},
        {"a Max blocks key missing", Fdm45(With(kCode3x, {8, 256, 0, 0, 2})) + Settings{{"MTK Partition 16 Max blocks", ""}},
         553, "Missing parameter: MTK Partition 16 Max blocks", {}, img},
        {"an MRFlag key missing", Fdm45(With(kCode3x, {8, 256, 0, 0, 2})) + Settings{{"MTK Partition 1 MRFlag", ""}},
         553, "Missing parameter: MTK Partition 1 MRFlag", {}, img},
        {"a code partition past the device", Fdm45({{0, 2, 1, 0, 0}, {2040, 9, 1, 0, 0}, {kNone, 0, 0, 0, 0}}), 553,
         "Partition Address exceeds device size."},
        {"more FS blocks than the regions hold", Fdm45(With(kCode3x, {8, 256, 0, 0, 245})), 41,
         "The FS image has 245 blocks, its 1 regions hold 244."},
        {"a table value no socket can hold", Fdm45(With(kCode3x, {8, 256, 0, 0, 2})), 552,
         "Image Error: FS block 0 (logical block 8) has table value 4294967295, the regions hold 244.", {},
         Image(12, 11, {kNone, 0})},
    };
    RunSettings(157, cases);
}

// ---------------------------------------------------------------- 157: mappings

TEST_F(MtkFdm, Fdm45MappingsAndTheirEdgeCases) {
    // With feature set 0 the partitions from index 2 on are placed. Index 2 with Start 3 and Max
    // blocks 40 reserves 40 blocks, so index 3 starts at 43; its own Max blocks 0 lets index 4
    // follow directly, 43 + 5 = 48. A bad block inside the reserve is absorbed: with 10 bad,
    // logical 32 moves to 33 but logical 33 stays at 43. A bad block before index 2 moves the
    // whole chain, 43 to 44. Max blocks 5 for 4 blocks covers one bad block: with 4 and 5 bad,
    // logical 4 and 5 take 6 and 7, and logical 6 fails.
    const std::vector<MapCase> cases = {
        {"feature set 1: the code area by the skip rule",
         Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 4, 1, 0, 9}, {8, 256, 0, 0, 1}}),
         Image(11, 10, {0}),
         {{}, {4}},
         {{3, All(3)}, {4, {4, 5, 4, 4}}, {6, {6, 7, 6, 6}}, {8, All(9)}, {9, All(8)}}},
        {"feature set 0 with no Max blocks: the skip rule up to the FS start",
         Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 4, 1, 0, 0}, {8, 256, 0, 0, 1}}, 0),
         Image(11, 10, {0}),
         {{}, {4}},
         {{3, All(3)}, {4, {4, 5, 4, 4}}, {6, {6, 7, 6, 6}}, {8, All(9)}}},
        {"feature set 0: index 3 behind index 2's 40 reserved blocks, index 4 right after index 3",
         Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 30, 1, 0, 40}, {33, 5, 1, 0, 0}, {38, 4, 1, 0, 0},
                {64, 256, 0, 0, 1}},
               0),
         Image(67, 66, {0}),
         {{}, {10, 40}, {1}, {45}},
         {{2, {2, 2, 3, 2}},
          {3, {3, 3, 4, 3}},
          {32, {32, 33, 33, 32}},
          {33, {43, 43, 44, 43}},
          {37, {47, 47, 48, 48}},
          {38, {48, 48, 49, 49}},
          {41, {51, 51, 52, 52}},
          {42, All(kNone)},
          {64, All(65)}}},
        {"feature set 0: blocks between placed partitions stay unmapped, without a failure",
         Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 2, 1, 0, 6}, {9, 2, 1, 0, 0}, {14, 256, 0, 0, 1}}, 0),
         Image(17, 16, {0}),
         {{}, {4}},
         {{4, {4, 5, 4, 4}}, {5, All(kNone)}, {8, All(kNone)}, {9, All(9)}, {10, All(10)}, {11, All(kNone)}}},
        {"feature set 0: more bad blocks than Max blocks leave room fails that socket only",
         Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 4, 1, 0, 5}, {8, 2, 1, 0, 0}, {16, 256, 0, 0, 1}}, 0),
         Image(19, 18, {0}),
         {{}, {4, 5}},
         {{5, {5, 7, 5, 5}}, {6, {6, kNone, 6, 6}}, {7, All(kNone)}, {8, All(8)}, {9, All(9)}},
         {{1, "No good block below block 8 for logical block 6 on DUT3 \n"}},
         {6}},
        {"feature set 0: the last placed partition running into the FS area fails that socket only",
         Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 4, 1, 0, 5}, {8, 4, 1, 0, 0}, {12, 256, 0, 0, 1}}, 0),
         Image(15, 14, {0}),
         {{}, {}, {9}},
         {{10, {10, 10, 11, 10}}, {11, {11, 11, kNone, 11}}, {12, All(13)}},
         {{2, "No good block below block 12 for logical block 11 on DUT2 \n"}},
         {11}},
        {"feature set 0: a partition below the first placed one running into its reserved start",
         Fdm45({{0, 2, 1, 0, 0}, {2, 3, 1, 0, 4}, {6, 2, 1, 0, 3}, {12, 256, 0, 0, 1}}, 0),
         Image(15, 14, {0}),
         {{}, {3, 4}},
         {{2, All(2)}, {3, {3, 5, 3, 3}}, {4, {4, kNone, 4, 4}}, {5, {5, kNone, 5, 5}}, {6, All(6)}, {7, All(7)}},
         {{1, "No good block below block 6 for logical block 4 on DUT3 \n"}},
         {4}},
    };
    RunMappings(157, cases);
}

// ---------------------------------------------------------------- 157: pages

// Feature set 0 with three code partitions: the FOTA header, the partition
// table (count 1, records for index 2 only, the checksum over the image's
// first four bytes too) and the partition info on partition 2's block.
TEST_F(MtkFdm, Fdm45PartitionTablePagesMatchTheModel) {
    for (uint32_t version : {0u, 2u}) {
        SCOPED_TRACE("Version " + std::to_string(version));
        // Bad blocks set by the first version's power-up would otherwise still be there for the
        // second.
        Host().BlockListsReset(kDev);
        // One FS block and one region from block 16 put the pattern block at logical 17 and the
        // table at 18.
        ImageSet(Image(19, 18, {0}));
        auto s = MakeInit(157, Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 2, 0}, {3, 4, 1, 1, 6}, {16, 256, 0, 0, 1}}, 0, version));
        PowerUp(*s, {{}, {4}});
        for (uint32_t socket : {0u, 1u}) {
            SCOPED_TRACE("socket index " + std::to_string(socket));
            const auto phys = [&](uint32_t b) { return Translate(*s, b)[socket]; };
            const auto spare = [&](Bytes p, bool pattern = false, uint32_t v = 0) {
                return WithSpare(std::move(p), pattern, static_cast<int32_t>(v), version == 2);
            };
            Bytes fota = ImagePage(2, 0);
            std::memcpy(fota.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
            EXPECT_EQ(PageOf(*s, 2, 0, socket), fota) << "no spare fill on the FOTA header";
            Bytes table = ImagePage(2, 1);
            // Three code partitions less the two that have no record here, since records start at
            // index 2.
            Put32(table.data() + 4, 1);
            for (uint32_t at = 8; at < 128; at += 4) Put32(table.data() + at, 0);
            Put32(table.data() + 8, phys(3));
            Put32(table.data() + 12, phys(6));
            // First block, last block, end of the reserve: Max blocks 6 from block 3 covers 3 ..
            // 8, hence + 5. On socket index 1 bad block 4 moves the last block from 6 to 7, while
            // the end of the reserve stays at 8.
            Put32(table.data() + 16, phys(3) + 5);
            std::memset(table.data() + 128, 0xFF, 16);
            std::memset(table.data() + 144, 0, 268 - 144);
            uint32_t sum = 0;
            // 67 words are the 268 bytes before the checksum. Word 0 is never generated and comes
            // from the image, so the sum changes with the image.
            for (uint32_t w = 0; w < 67; ++w) sum += Get32(table.data() + 4 * w);
            Put32(table.data() + 268, sum);
            EXPECT_EQ(PageOf(*s, 2, 1, socket), spare(table));
            Bytes info = ImagePage(2, 2);
            // With feature set 0 the info records also start at index 2, so partition 2 has none
            // although the page lies in its block.
            for (uint32_t m = 0; m < 10; ++m) Put32(info.data() + 8 + 16 * m, m == 0 ? phys(3) : 0);
            std::memcpy(info.data() + 12, "ENFB", 4);
            Put32(info.data() + 160, 1);
            EXPECT_EQ(PageOf(*s, 2, 2, socket), spare(info));
            EXPECT_EQ(PageOf(*s, 2, 3, socket), ImagePage(2, 3)) << "partition 2 has no map pages";
            EXPECT_EQ(PageOf(*s, 2, kPages - 1, socket), ImagePage(2, kPages - 1)) << "no info page on the last page";
            // Index 2's map page: blocks 4 .. 7 (7 is not mapped).
            Bytes map = ImagePage(3, 0);
            // Block 7 follows the partition's last block 6 and belongs to no partition, so the
            // fourth entry is all ones.
            for (uint32_t e = 0; e < 4; ++e) Put32(map.data() + 4 * e, phys(4 + e));
            EXPECT_EQ(Get32(map.data() + 12), kNone);
            EXPECT_EQ(PageOf(*s, 3, 0, socket), spare(map));
            // The pattern header of the one region (logical 17).
            Bytes pat = ImagePage(17, 0);
            // Bad block 4 lies outside the region that starts at 16, so both sockets get 0 + 12.
            Put32(pat.data() + 64, 12);
            Put32(pat.data() + 320, 12);
            const Bytes got = PageOf(*s, 17, 0, socket);
            EXPECT_EQ(got, spare(pat, true, 12));
            if (version == 2) {
                // Sectors 0 and 1: two ECC2 halves and the ECC2 of the 8 spare
                // bytes before the field; no value, sectors 2 and 3 untouched.
                for (uint32_t sec = 0; sec < 2; ++sec) {
                    uint8_t e[8];
                    mtk::make_ecc_256_ECC2(e, pat.data() + 512 * sec);
                    // The second half goes to e + 3 and the 8-byte code to e + 6: 3 + 3 + 2 bytes
                    // fill the field at spare offset 8 of the sector.
                    mtk::make_ecc_256_ECC2(e + 3, pat.data() + 512 * sec + 256);
                    mtk::make_ecc_8_ECC2(e + 6, pat.data() + kMain + 16 * sec);
                    EXPECT_EQ(0, std::memcmp(got.data() + kMain + 16 * sec + 8, e, 8)) << "sector " << sec;
                }
                EXPECT_EQ(0, std::memcmp(got.data() + kMain, pat.data() + kMain, 8)) << "no value in the spare";
                // Covers the spare from sector 2's field to its end, the place of the sum
                // included.
                EXPECT_EQ(0, std::memcmp(got.data() + kMain + 40, pat.data() + kMain + 40, kPageBytes - kMain - 40));
            }
        }
        s.reset();
        Clear(157);
    }
}

// Feature set 1: the info page on the last page, RESB tags, a u32 count.
TEST_F(MtkFdm, Fdm45FeatureSet1InfoPage) {
    ImageSet(Image(12, 10, {0}));
    auto s = MakeInit(157, Fdm45({{0, 2, 1, 0, 0}, {2, 1, 1, 2, 0}, {3, 2, 1, 1, 0}, {5, 1, 1, 2, 0}, {8, 256, 0, 0, 1}}));
    PowerUp(*s, {});
    Bytes info = ImagePage(2, kPages - 1);
    // Without bad blocks logical and physical numbers are equal, so plain block numbers serve as
    // the model. Unlike feature set 0, the records start at index 1, which gives three of them.
    const uint32_t first[3] = {2, 3, 5};
    for (uint32_t m = 0; m < 10; ++m) Put32(info.data() + 8 + 16 * m, m < 3 ? first[m] : 0);
    // The tag comes from MRFlag: 2 gives RESB and 1 gives ENFB. Tags stand 4 bytes into each
    // 16-byte record, at 12, 28 and 44.
    std::memcpy(info.data() + 12, "RESB", 4);
    std::memcpy(info.data() + 28, "ENFB", 4);
    std::memcpy(info.data() + 44, "RESB", 4);
    Put32(info.data() + 160, 3);
    EXPECT_EQ(PageOf(*s, 2, kPages - 1, 0), WithSpare(info));
    EXPECT_EQ(PageOf(*s, 2, 0, 0), ImagePage(2, 0)) << "no FOTA header with bit 0 set";
}

}  // namespace
