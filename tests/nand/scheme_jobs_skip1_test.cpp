// Whole jobs under skip schemes 60, 21, 54, 84, 134, 23, 150, 273 and 146 on
// four simulated sockets whose devices carry marks as device files hold
// them: each scheme's own view of the bad blocks, who fails and why, and
// what lands on every device, against placements and page models built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "nand/faults.h"
#include "support/e2e4_support.h"
#include "support/e2e9_support.h"
#include "support/skip1_support.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using e2e4::DeviceModel;
using e2e4::kBlockBytes;
using e2e4::kNone;
using e2e4::kPageBytes;
using e2e4::kPages;
using e2e4::Want;
using Blocks = std::vector<uint32_t>;
using PerSocket = std::array<Blocks, 5>;  // index: socket 1..4
using Settings = std::vector<std::pair<std::string, std::string>>;

std::set<uint32_t> AsSet(const Blocks& v) { return std::set<uint32_t>(v.begin(), v.end()); }

std::vector<DeviceModel> Models(Bench& b) {
    std::vector<DeviceModel> m;
    for (uint32_t s = 1; s <= 4; ++s) m.emplace_back(b.P().Device(s));
    return m;
}

void Apply(Bench& b, const std::string& scheme, const Settings& settings) {
    b.Set("Bad block handling type", scheme);
    for (const auto& [k, v] : settings) b.Set(k, v);
}

// A mark table as the schemes build it: code 3 (low byte proves good when
// blank) at the words given, 15 at the end.
std::vector<uint16_t> Table(uint32_t entries, const Blocks& words, uint32_t end) {
    std::vector<uint16_t> t(entries, 0);
    for (uint32_t w : words) t[w] = 3;
    t[end] = 15;
    return t;
}

// ---------------------------------------------------------------- mark-table schemes

struct MarkRow {
    const char* name;
    const char* scheme;
    Settings settings;
    std::vector<uint16_t> desc;  // the scheme's table (empty: none, the plain mark byte)
    Blocks markBytes;            // the page bytes its table tests
    PerSocket marked;            // blocks marked at those bytes
    PerSocket spareOnly;         // blocks marked at spare byte 0 alone (a factory mark)
    std::array<std::vector<Want>, 5> failures;
    std::vector<std::string> lines;              // in the event log
    std::set<uint32_t> out;                      // sockets the scan checks take out: nothing programmed there
    std::vector<std::array<uint32_t, 3>> spots;  // socket, logical, the physical block that must hold it
};

const PerSocket kMarked = {{{}, {5, 37}, {}, {3, 4, 40}, {1, 2, 2047}}};
const PerSocket kSpareOnly = {{{}, {}, {6}, {}, {}}};
const Want kVerifyAt6 = {DEV_OP_VERIFY, 6u << 12};

// Program with verify, the image's byte 2048 of pages 0 and 1 being 0xFF.
// A block the scheme holds good but whose spare byte 0 is 0x00 is programmed
// and keeps that byte, so the verify fails its socket at page 0 of the
// logical block placed there; the scheme's bad blocks keep their marks.
TEST(SkipMarkSchemeJobs, SchemesViewPlacementAndFailures) {
    const MarkRow rows[] = {
        {"60_offset_2",
         "60",
         {{"Bad Block Marker Offset", "2"}},
         Table(32, {0, 2, 5}, 31),
         {2048, 2050, 2053},
         kMarked,
         kSpareOnly,
         {{{}, {}, {kVerifyAt6}, {}, {}}},
         {},
         {},
         {{1, 5, 6}, {3, 3, 5}, {2, 6, 6}}},
        {"23", "23", {}, {}, {2048}, kMarked, kSpareOnly, {}, {}, {}, {{1, 5, 6}, {2, 6, 7}}},
        {"150",
         "150",
         {},
         Table(64, {5}, 63),
         {2053},
         kMarked,
         kSpareOnly,
         {{{}, {}, {kVerifyAt6}, {}, {}}},
         {},
         {},
         {{4, 1, 3}, {2, 6, 6}}},
        {"146",
         "146",
         {},
         {3, 3, 0, 0, 0, 3, 15},
         {2048, 2049, 2053},
         {{{}, {1}, {0}, {2, 3}, {}}},
         {{{}, {}, {}, {}, {6}}},
         {{{}, {{READ, 0, 0}}, {{READ, 0, 1}, {READ, 0, 0}}, {}, {kVerifyAt6}}},
         {"\tIFBS block of DUT4\tis bad\n", "Block 0 is bad on Skt2", "\tMBBS block of DUT3\tis bad\n"},
         {1, 2},
         {{3, 2, 4}, {4, 6, 6}}},
    };
    const uint32_t kImageBlocks = 48;
    for (const MarkRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The image carries no mark: the tested bytes of pages 0 and 1 are 0xFF.
        auto img = e2e4::DataImage(kImageBlocks);
        for (uint32_t blk = 0; blk < kImageBlocks; ++blk)
            for (uint32_t p = 0; p < 2; ++p)
                for (uint32_t k : row.markBytes) img[(uint64_t{blk} * kPages + p) * kPageBytes + k] = 0xFF;
        Bench b;
        for (uint32_t s = 1; s <= 4; ++s) {
            for (uint32_t blk : row.marked[s]) e2e9::MarkLoad(b.P().Device(s), blk, row.markBytes);
            for (uint32_t blk : row.spareOnly[s]) e2e9::MarkLoad(b.P().Device(s), blk, {e2e4::kMarkByte});
        }
        auto models = Models(b);
        PerSocket view;
        for (uint32_t s = 1; s <= 4; ++s) view[s] = e2e9::BadByRule(b.P().Device(s), row.desc);
        b.Host().ImageSet(img);
        Apply(b, row.scheme, row.settings);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.handedOver) << b.result.problem;
        for (const auto& op : b.result.operations)
            EXPECT_FALSE(op.error.has_value()) << op.name << ": " << op.error->message;

        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(e2e4::LogCount(b.Host(), e2e4::BadBlockLine(s, view[s])), 1u) << e2e4::BadBlockLine(s, view[s]);
            e2e4::ExpectFailures(b.Host(), s, row.failures[s]);
            if (row.out.count(s) == 0) models[s - 1].Place(e2e4::SkipPlacement(kImageBlocks, AsSet(view[s])), img);
            EXPECT_TRUE(models[s - 1].Matches(b.P().Device(s)));
        }
        for (const auto& line : row.lines) EXPECT_EQ(e2e4::LogCount(b.Host(), line), 1u) << line;
        for (const auto& [s, logical, physical] : row.spots) {
            const uint8_t* page = b.P().Device(s).Page(physical, 3);
            ASSERT_NE(page, nullptr) << "socket " << s << " block " << physical;
            EXPECT_EQ(std::memcmp(page, e2e4::ImagePage(img, logical, 3), kPageBytes), 0)
                << "socket " << s << ": logical " << logical << " on " << physical;
        }
        e2e4::ExpectCleanRun(b.P(), b.result);
    }
}

// ---------------------------------------------------------------- marks in the image

struct ImageMarkRow {
    const char* name;
    const char* scheme;
    Settings settings;
    uint32_t block, page;
    Blocks zero;         // set to 0x00 in that image page
    Blocks blank;        // set to 0xFF there
    const char* raised;  // the 553 text, nullptr: the job passes
};

// Only these logical blocks are selected in the program list.
void ProgramListSet(Bench& b, const Blocks& selected) {
    for (uint32_t blk = 0; blk < e2e4::kBlocks; ++blk)
        b.Host().BlockSelectSet(BLOCK_LIST_PROGRAM, blk,
                                std::find(selected.begin(), selected.end(), blk) != selected.end());
}

const Settings kOffset2 = {{"Bad Block Marker Offset", "2"}};

// A page the program checks (pages 0 and 1) whose spare bytes mark the block
// bad by the scheme's table raises 553 and names the entry where the walk
// ended, one buffer per socket in DPS pages; a page with one tested byte
// blank, or a page that is not checked, programs as it is.
TEST(SkipMarkSchemeJobs, ImageMarksAtMarkPages) {
    const ImageMarkRow rows[] = {
        {"60",
         "60",
         kOffset2,
         3,
         1,
         {2048, 2050, 2053},
         {},
         "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  31\n"},
        {"60_offset_byte_blank", "60", kOffset2, 3, 1, {2048, 2053}, {2050}, nullptr},
        {"60_page_2", "60", kOffset2, 3, 2, {2048, 2050, 2053}, {}, nullptr},
        {"84",
         "84",
         {},
         3,
         0,
         {2048, 2101},
         {},
         "Datafile has invalid bad block mark: blk=3, page=0 BBmark != NULL i =  54\n"},
        {"84_dps_page",
         "84",
         {},
         2005,
         0,
         {2048, 2101},
         {},
         "Datafile has invalid bad block mark: blk=2005, page=0 skt=0 BBmark != NULL i =  54\n"},
        {"84_byte_53_blank", "84", {}, 3, 0, {2048}, {2101}, nullptr},
        {"146",
         "146",
         {},
         5,
         0,
         {2048, 2049, 2053},
         {},
         "Datafile has invalid bad block mark: blk=5, page=0 BBmark != NULL i =  6\n"},
        {"146_byte_0_blank", "146", {}, 5, 1, {2049, 2053}, {2048}, nullptr},
    };
    for (const ImageMarkRow& row : rows) {
        SCOPED_TRACE(row.name);
        const bool dps = row.block >= 2004;
        auto img = dps ? e2e9::DpsReachImage() : e2e4::DataImage(16);
        uint8_t* page = img.data() + (uint64_t{row.block} * kPages + row.page) * kPageBytes;
        for (uint32_t k : row.zero) page[k] = 0x00;
        for (uint32_t k : row.blank) page[k] = 0xFF;
        Bench b;
        b.Host().ImageSet(std::move(img));
        if (dps) ProgramListSet(b, {row.block});
        Apply(b, row.scheme, row.settings);
        b.Run({"program"});
        const auto* program = b.Op("program");
        ASSERT_NE(program, nullptr);
        if (row.raised == nullptr) {
            EXPECT_TRUE(b.result.OperationsPassed());
            const uint8_t* got = b.P().Device(1).Page(row.block, row.page);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::memcmp(got, e2e4::ImagePage(b.Host().Image(), row.block, row.page), kPageBytes), 0);
        } else {
            ASSERT_TRUE(program->error.has_value());
            EXPECT_EQ(program->error->code, 553u);
            EXPECT_EQ(program->error->message, row.raised);
            EXPECT_EQ(e2e4::LogCount(b.Host(), row.raised), 1u);
            for (uint32_t s = 1; s <= 4; ++s)
                EXPECT_EQ(b.P().Device(s).Page(row.block, row.page), nullptr) << "nothing of the page went in";
        }
        e2e4::ExpectCleanRun(b.P(), b.result);
    }
}

// The raise comes between two pages: the page before it still ends its
// program on every socket, no reset cuts it short.
TEST(SkipMarkSchemeJobs, ARaisedImageMarkCutsNoPageShort) {
    auto img = e2e4::DataImage(16);
    for (uint32_t k : {2048u, 2050u, 2053u}) img[(uint64_t{3} * kPages + 1) * kPageBytes + k] = 0x00;
    Bench b;
    b.Host().ImageSet(img);
    Apply(b, "60", kOffset2);
    b.Run({"program"});
    ASSERT_NE(b.Op("program"), nullptr);
    ASSERT_TRUE(b.Op("program")->error.has_value());
    EXPECT_EQ(b.Op("program")->error->code, 553u);
    for (uint32_t s = 1; s <= 4; ++s) {
        const uint8_t* page = b.P().Device(s).Page(3, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(std::memcmp(page, e2e4::ImagePage(img, 3, 0), kPageBytes), 0) << "socket " << s;
    }
    e2e4::ExpectCleanRun(b.P(), b.result);
}

// ---------------------------------------------------------------- zones

// Only the logical blocks around the zone edges are selected in the program
// list, so a job over a device-sized image stays short.
const Blocks kZoneBlocks = {0,    1,    2,    499,  500,  501,  999,  1000, 1001, 1002,
                            1006, 1007, 1008, 1023, 1024, 1999, 2000, 2001, 2047};

struct ZoneRow {
    const char* name;
    const char* scheme;
    uint32_t imageBlocks;  // past the scheme's count the job says how many blocks hold data
    PerSocket bad;
    std::array<std::vector<Want>, 5> failures;
    std::vector<std::string> lines;
    std::vector<std::array<uint32_t, 3>> spots;  // socket, logical, the physical block that must hold it
};

Blocks Every(uint32_t n, uint32_t from, uint32_t step) {
    Blocks out;
    for (uint32_t k = 0; k < n; ++k) out.push_back(from + step * k);
    return out;
}

std::vector<ZoneRow> ZoneRows() {
    const Blocks zone1of22 = Every(22, 1024, 45), zone1of23 = Every(23, 1024, 44);
    return {
        // 21 programs 2001 blocks, 54 2000.
        {"s21_no_bad_blocks",
         "21",
         2048,
         {},
         {},
         {},
         {{1, 1000, 1000}, {2, 1001, 1024}, {3, 2000, 2023}, {4, 999, 999}}},
        {"s54_no_bad_blocks", "54", 2048, {}, {}, {}, {{1, 999, 999}, {2, 1000, 1024}, {4, 1999, 2023}}},
        {"s21_bad_1030_and_500",
         "21",
         1100,
         {{{}, {}, {1030}, {500}, {}}},
         {},
         {"Skt2 bad blocks= < 1> 1030,", "Skt3 bad blocks= < 1> 500,"},
         {{2, 1007, 1031}, {1, 1007, 1030}, {3, 1007, 1030}, {3, 500, 501}, {3, 499, 499}, {2, 500, 500}}},
        // More than 22 bad blocks in a zone fail 21's socket, with its DUT number.
        {"s21_22_and_23_in_zone_1",
         "21",
         2048,
         {{{}, zone1of22, {}, {}, zone1of23}},
         {{{}, {}, {}, {}, {{READ, 0, 1}}}},
         {"Too many bad blocks in DUT1 (Zone 1: 23 blks)"},
         {{1, 1001, 1025}, {1, 2000, 2045}}},
        // 24 fill 54's zone 0 exactly; 25 would put two logical blocks on one.
        {"s54_24_and_25_in_zone_0",
         "54",
         1100,
         {{{}, {}, Every(24, 1, 40), Every(25, 1, 38), {}}},
         {{{}, {}, {}, {{READ, 0, 1}}, {}}},
         {"Too many bad blocks in DUT2 (Zone 0: 25 blks)"},
         {{2, 999, 1023}, {2, 1000, 1024}, {2, 0, 0}, {2, 1, 2}}},
        // A socket failing the base checks does not spare the others the zone check.
        {"s21_base_check_and_zone_check",
         "21",
         1100,
         {{{}, {0}, {}, zone1of23, {}}},
         {{{}, {{READ, 0, 1}}, {}, {{READ, 0, 1}}, {}}},
         {"Block 0 is bad on Skt1", "Too many bad blocks in DUT2 (Zone 1: 23 blks)"},
         {{2, 1001, 1024}}},
    };
}

class ZoneSchemeJobs : public testing::TestWithParam<ZoneRow> {};

TEST_P(ZoneSchemeJobs, PlacementAndChecks) {
    const ZoneRow& row = GetParam();
    const bool z21 = std::string(row.scheme) == "21";
    const uint32_t count = z21 ? 2001 : 2000;
    Bench b;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : row.bad[s]) b.P().Device(s).FactoryBadSet(blk);
    auto models = Models(b);
    b.Host().ImageSet(e2e4::DataImage(row.imageBlocks));
    const auto& img = b.Host().Image();
    ProgramListSet(b, kZoneBlocks);
    b.Set("Bad block handling type", row.scheme);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.handedOver) << b.result.problem;
    EXPECT_TRUE(b.result.OperationsPassed());
    if (row.imageBlocks > count) {
        const std::string tail = "Image data past the scheme's " + std::to_string(count) +
                                 " logical blocks is not programmed: " + std::to_string(row.imageBlocks - count) +
                                 " block(s) hold data, the first is block " + std::to_string(count) + "\n";
        EXPECT_EQ(e2e4::LogCount(b.Host(), tail), 1u) << tail;
    } else {
        EXPECT_FALSE(b.Logged("Image data past"));
    }
    for (const auto& line : row.lines) EXPECT_EQ(e2e4::LogCount(b.Host(), line), 1u) << line;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        e2e4::ExpectFailures(b.Host(), s, row.failures[s]);
        if (!row.failures[s].empty()) {
            EXPECT_TRUE(models[s - 1].Matches(b.P().Device(s))) << "a failed socket is left as it was";
            continue;
        }
        const std::set<uint32_t> bad = AsSet(row.bad[s]);
        std::vector<uint32_t> at(std::min(count, row.imageBlocks), kNone);
        for (uint32_t l : kZoneBlocks)
            if (l < at.size()) at[l] = z21 ? e2e9::Zone21(l, bad) : e2e9::Zone54(l, bad);
        models[s - 1].Place(at, img);
        EXPECT_TRUE(models[s - 1].Matches(b.P().Device(s)));
    }
    for (const auto& [s, logical, physical] : row.spots) {
        const uint8_t* page = b.P().Device(s).Page(physical, 9);
        ASSERT_NE(page, nullptr) << "socket " << s << " block " << physical;
        EXPECT_EQ(std::memcmp(page, e2e4::ImagePage(img, logical, 9), kPageBytes), 0)
            << "socket " << s << ": logical " << logical << " on " << physical;
    }
    e2e4::ExpectCleanRun(b.P(), b.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZoneSchemeJobs, testing::ValuesIn(ZoneRows()),
                         [](const testing::TestParamInfo<ZoneRow>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- 84

using e2e9::kDpsFirst;
using e2e9::kDpsN;

// Sockets bad {}, {10, 11}, {2047}, {5, 2040, 2046}, marked as 84's table
// reads them: 0x00 at page bytes 2048 and 2101 of pages 0 and 1.
const PerSocket kDpsBad = {{{}, {}, {10, 11}, {2047}, {5, 2040, 2046}}};

// The logical blocks the DPS rows program: the first ones, past the bad
// blocks low on the sockets, and the last ones before and of the copies.
Blocks DpsSelected() {
    Blocks sel = Every(16, 0, 1);
    for (uint32_t l = 1995; l < kDpsN; ++l) sel.push_back(l);
    return sel;
}

TEST(DpsSchemeJobs, SkipWithDpsPatchesEachSocketsCopies) {
    Bench b;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : kDpsBad[s]) e2e9::MarkLoad(b.P().Device(s), blk, {2048, 2101});
    auto models = Models(b);
    b.Host().ImageSet(e2e9::DpsImage());
    const auto& img = b.Host().Image();
    const Blocks selected = DpsSelected();
    ProgramListSet(b, selected);
    b.Set("Bad block handling type", "84");
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    std::array<std::vector<uint32_t>, 5> at;
    std::array<std::vector<e2e9::Bytes>, 5> page0;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        e2e4::ExpectFailures(b.Host(), s, {});
        EXPECT_EQ(e2e4::LogCount(b.Host(), e2e4::BadBlockLine(s, kDpsBad[s])), 1u);
        const std::set<uint32_t> bad = AsSet(kDpsBad[s]);
        at[s] = e2e4::SkipPlacement(kDpsFirst, bad);
        for (uint32_t l = kDpsFirst; l < kDpsN; ++l) {
            at[s].push_back(skip1::NthGoodFromEnd(bad, e2e4::kBlocks, kDpsN - l));
            const uint8_t* p = e2e4::ImagePage(img, l, 0);
            page0[s].push_back(e2e9::Dps84Page(e2e9::Bytes(p, p + kPageBytes), kDpsBad[s]));
        }
        for (uint32_t l : selected)
            for (uint32_t p = 0; p < kPages; ++p)
                models[s - 1].Program(
                    at[s][l], p,
                    l >= kDpsFirst && p == 0 ? page0[s][l - kDpsFirst].data() : e2e4::ImagePage(img, l, p));
        EXPECT_TRUE(models[s - 1].Matches(b.P().Device(s)));
    }
    // The worked example on socket 2 (bad 10 and 11): T = 5, 12, 30, 20 gives
    // 5, 14, 32, 20; field 52 moves from 10 to 12. Socket 3's copies lie on
    // 2043 to 2046, socket 4's on 2043, 2044, 2045 and 2047.
    const uint8_t* p = b.P().Device(2).Page(2044, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(skip1::Le32(p + 52), 12u);
    EXPECT_EQ(skip1::Le32(p + 68), 2u);
    EXPECT_EQ(skip1::Le32(p + skip1::DpsRecordAt(0) + 8), 5u);
    EXPECT_EQ(skip1::Le32(p + skip1::DpsRecordAt(1) + 8), 14u);
    EXPECT_EQ(skip1::Le32(p + skip1::DpsRecordAt(2) + 8), 32u);
    EXPECT_EQ(skip1::Le32(p + skip1::DpsRecordAt(3) + 8), 20u);
    EXPECT_EQ((Blocks(at[3].begin() + kDpsFirst, at[3].end())), (Blocks{2043, 2044, 2045, 2046}));
    EXPECT_EQ((Blocks(at[4].begin() + kDpsFirst, at[4].end())), (Blocks{2043, 2044, 2045, 2047}));
    e2e4::ExpectCleanRun(b.P(), b.result);

    // A verify job alone stops at block 2003: a read error in a DPS copy goes
    // unseen, one in logical 2003 fails its socket.
    b.P().Device(3).FaultAdd(nandsim::ParseFault("flip:2043:5:3", b.P().Device(3).Geo()));
    b.Run({"verify"});
    EXPECT_TRUE(b.result.OperationsPassed());
    e2e4::ExpectFailures(b.Host(), 3, {});
    b.P().Device(3).FaultAdd(
        nandsim::ParseFault("flip:" + std::to_string(at[3][2003]) + ":5:3", b.P().Device(3).Geo()));
    b.Run({"verify"});
    e2e4::ExpectFailures(b.Host(), 3, {{DEV_OP_VERIFY, (2003u << 12) | 5u}});
    for (uint32_t s : {1u, 2u, 4u}) e2e4::ExpectFailures(b.Host(), s, {});
}

// ---------------------------------------------------------------- 134

constexpr uint32_t kDpsBlock = 2044;
const std::vector<skip1::DpsRecord> kRecords = {
    {1, 10}, {255, 3}, {0, 2047}, {7, 2010}, {2, 2005},  {9, 0},  {255, 2047}, {3, 2044},
    {4, 7},  {5, 100}, {6, 1500}, {8, 2043}, {10, 2007}, {11, 3}, {255, 9999}, {12, 2046},
};

std::vector<uint8_t> Mx31Image() {
    auto img = e2e4::SparseImage(e2e4::kBlocks, {0, 1, 37}, 5);
    auto dps = skip1::DpsBlockMake(kRecords, 77);
    dps[e2e4::kMarkByte] = dps[kPageBytes + e2e4::kMarkByte] = 0xFF;  // no mark in the image
    std::copy(dps.begin(), dps.end(), img.begin() + static_cast<long>(kDpsBlock * kBlockBytes));
    return img;
}

PerSocket Mx31Bad() {
    PerSocket bad{{{}, {}, {2047}, {3, 7}, {}}};
    bad[4] = skip1::Spread(36, 50, 2000);
    for (uint32_t blk : {2041u, 2044u, 2045u, 2047u}) bad[4].push_back(blk);
    return bad;
}

// Logical to physical on one socket, as 134 places it, for every block.
std::vector<uint32_t> Mx31Map(const std::set<uint32_t>& bad) {
    std::vector<uint32_t> map = e2e4::SkipPlacement(2008, bad);
    map.resize(kDpsBlock, kNone);
    for (uint32_t b = kDpsBlock; b < e2e4::kBlocks; ++b)
        map.push_back(skip1::NthGoodFromEnd(bad, e2e4::kBlocks, e2e4::kBlocks - b));
    return map;
}

TEST(DpsSchemeJobs, Mx31PlacesTheImageAndEachSocketsDpsCopies) {
    const PerSocket bad = Mx31Bad();
    Bench b;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    auto models = Models(b);
    b.Host().ImageSet(Mx31Image());
    const auto& img = b.Host().Image();
    b.Set("Bad block handling type", "134");
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Host().Reports().empty()) << "blocks left without a physical block by design fail no socket";
    for (uint32_t blk = 0; blk < e2e4::kBlocks; ++blk)
        ASSERT_EQ(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, blk), blk < 2004 || blk >= kDpsBlock) << blk;

    const e2e9::Bytes dps(img.begin() + static_cast<long>(kDpsBlock * kBlockBytes),
                          img.begin() + static_cast<long>(kDpsBlock * kBlockBytes + 8 * kPageBytes));
    std::array<e2e9::Bytes, 5> copies;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint32_t> at = Mx31Map(AsSet(bad[s]));
        auto map = [&](uint32_t l) { return l < at.size() ? at[l] : kNone; };
        copies[s] = e2e9::Mx31Copy(dps, static_cast<uint32_t>(bad[s].size()), map, 2004);
        for (uint32_t l = 0; l < e2e4::kBlocks; ++l) {
            if (l >= 2004 && l < kDpsBlock) continue;  // left out of the program list
            for (uint32_t p = 0; p < kPages; ++p)
                models[s - 1].Program(
                    map(l), p,
                    l >= kDpsBlock && p < 8 ? copies[s].data() + p * kPageBytes : e2e4::ImagePage(img, l, p));
        }
        EXPECT_TRUE(models[s - 1].Matches(b.P().Device(s)));
        e2e4::ExpectFailures(b.Host(), s, {});
    }
    for (uint32_t blk = 2004; blk < kDpsBlock; ++blk)
        for (uint32_t p = 0; p < kPages; ++p) ASSERT_EQ(b.P().Device(1).Page(blk, p), nullptr) << blk << "/" << p;
    // Spelt out: socket 2 (bad 2047) holds logical 2047 on 2046, and its
    // copy records block 2047 as 2046 and 2010 as none; socket 3 (bad 3, 7)
    // records 10 as 12 and block 2004 (field 52) as 2006.
    const uint8_t* two = b.P().Device(2).Page(2045, 0);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(skip1::Le32(two + skip1::DpsRecordAt(2) + 8), 2046u);
    EXPECT_EQ(skip1::Le32(two + skip1::DpsRecordAt(3) + 8), kNone);
    EXPECT_EQ(skip1::Le32(two + skip1::DpsRecordAt(1) + 8), 3u) << "a record not in use stays";
    const uint8_t* three = b.P().Device(3).Page(2047, 0);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(skip1::Le32(three + skip1::DpsRecordAt(0) + 8), 12u);
    EXPECT_EQ(skip1::Le32(three + 52), 2006u);
    EXPECT_EQ(skip1::Le32(three + 68), 2u);
    for (uint32_t p = 3; p < 8; ++p) {
        const uint8_t* got = b.P().Device(4).Page(Mx31Map(AsSet(bad[4]))[2046], p);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::memcmp(got, dps.data() + p * kPageBytes, kPageBytes), 0) << "page " << p << " as in the image";
    }
    e2e4::ExpectCleanRun(b.P(), b.result);
}

// A read job from the socket with bad blocks 3 and 7: each logical block
// from the physical block the map gives; logical 2008 to 2043 have none,
// and their places keep the window's bytes (the image).
TEST(DpsSchemeJobs, Mx31ReadFromOneSocket) {
    const std::set<uint32_t> bad = {3, 7};
    Bench b;
    nandsim::SimNand& dev = b.P().Device(3);
    for (uint32_t blk : bad) dev.FactoryBadSet(blk);
    const auto tags = e2e4::SparseImage(e2e4::kBlocks, {0, 63}, 9);
    for (uint32_t blk = 0; blk < e2e4::kBlocks; ++blk)
        if (bad.count(blk) == 0)
            for (uint32_t p : {0u, 63u}) dev.PageLoad(blk, p, e2e4::ImagePage(tags, blk, p));
    b.Host().ImageSet(Mx31Image());
    b.Host().SocketsInJobSet({3});
    b.Set("Bad block handling type", "134");
    b.Run({"read"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const auto& w = b.result.readWindow;
    const auto& img = b.Host().Image();
    ASSERT_EQ(w.size(), e2e4::kBlocks * kBlockBytes);
    const std::vector<uint8_t> erased(kPageBytes, 0xFF);
    const std::vector<uint32_t> map = Mx31Map(bad);
    for (uint32_t l = 0; l < e2e4::kBlocks; ++l) {
        const uint32_t phys = map[l];
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = w.data() + (uint64_t{l} * kPages + p) * kPageBytes;
            const uint8_t* want = phys == kNone ? e2e4::ImagePage(img, l, p)
                                                : (dev.Page(phys, p) != nullptr ? dev.Page(phys, p) : erased.data());
            ASSERT_EQ(std::memcmp(got, want, kPageBytes), 0) << "logical " << l << " page " << p;
        }
    }
    EXPECT_EQ(map[2007], 2009u);
    EXPECT_EQ(map[2044], 2044u);
    e2e4::ExpectCleanRun(b.P(), b.result);
}

// Refused at Initialize, before any device is touched, and nothing left
// allocated: a wrong DPS signature and an image too short to hold the DPS
// block (40), a work space one byte short of five DPS blocks (545), a
// record in use naming a block beyond the device (552).
TEST(DpsSchemeJobs, Mx31RefusalsEndTheJobCleanly) {
    struct Row {
        const char* name;
        std::function<void(std::vector<uint8_t>&, Bench&)> change;
        uint32_t code;
        const char* message;
    } rows[] = {
        {"wrong_signature", [](std::vector<uint8_t>& img, Bench&) { img[kDpsBlock * kBlockBytes + 3] = 0x41; }, 40, ""},
        {"image_shorter_than_the_device",
         [](std::vector<uint8_t>& img, Bench&) { img.resize(kDpsBlock * kBlockBytes + 7 * kPageBytes); }, 40, ""},
        {"work_space_short", [](std::vector<uint8_t>&, Bench& b) { b.Host().WorkSpaceSizeSet(5 * 8 * kPageBytes - 1); },
         545, "Work space too small for the DPS blocks (87039 bytes, 87040 needed)"},
        {"record_beyond_the_device",
         [](std::vector<uint8_t>& img, Bench&) {
             skip1::Le32Put(img.data() + kDpsBlock * kBlockBytes + skip1::DpsRecordAt(2) + 8, 2048);
         },
         552, "DPS record 2 names block 2048, beyond the device's 2048 blocks"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b;
        auto img = Mx31Image();
        row.change(img, b);
        b.Host().ImageSet(std::move(img));
        b.Set("Bad block handling type", "134");
        b.Run({"program"});
        ASSERT_FALSE(b.result.operations.empty());
        const auto& init = b.result.operations.front();
        EXPECT_EQ(init.name, "initialize");
        ASSERT_TRUE(init.error.has_value());
        EXPECT_EQ(init.error->code, row.code);
        EXPECT_EQ(init.error->message, row.message);
        EXPECT_EQ(b.Op("program"), nullptr);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).StoredPages(), 0u);
        e2e4::ExpectCleanRun(b.P(), b.result);
    }
}

// ---------------------------------------------------------------- 273

// Bad 0 on socket 1, 7 on socket 2, 45 on socket 3 (more than the list
// holds): no socket fails, every bad block stays unwritten on its socket and
// is written on the others, block 0 is written everywhere; the console shows
// one drop line per bad block and socket.
TEST(IgnoreBadBlockJobs, BadBlocksStayUnwrittenOnTheirSocket) {
    const uint32_t kImage = 64;
    PerSocket bad = {{{}, {0}, {7}, Every(45, 10, 1), {}}};
    const auto img = e2e4::DataImage(kImage);
    Bench b;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    auto models = Models(b);
    b.Host().ImageSet(img);
    b.Set("Bad block handling type", "273");
    std::vector<std::string> console;
    {
        console::Capture capture;
        b.Run({"program"});
        console = capture.Lines();
    }
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Host().Reports().empty());
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        e2e4::ExpectFailures(b.Host(), s, {});
        std::vector<uint32_t> at = e2e4::SamePlacement(kImage);
        for (uint32_t blk : bad[s])
            if (blk != 0) at[blk] = kNone;
        models[s - 1].Place(at, img);
        EXPECT_TRUE(models[s - 1].Matches(b.P().Device(s)));
    }
    EXPECT_EQ(b.P().Device(1).Page(0, 0)[e2e4::kMarkByte], 0x00) << "block 0 ANDed into its marks";
    EXPECT_EQ(b.P().Device(3).Page(51, 5), nullptr) << "the 42nd bad block, past the list, is left alone too";
    EXPECT_NE(b.P().Device(4).Page(51, 5), nullptr);
    std::vector<std::string> drops, want = {"   Drop Block 7, Skt 2"};
    for (const auto& l : console)
        if (l.find("Drop Block") != std::string::npos) drops.push_back(l);
    for (uint32_t blk : bad[3]) want.push_back("   Drop Block " + std::to_string(blk) + ", Skt 3");
    std::sort(drops.begin(), drops.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(drops, want);
    e2e4::ExpectCleanRun(b.P(), b.result);
}

// A read job from socket 2 reads its bad block 7 from block 7 itself, as
// every other block: the window holds the device, block after block.
TEST(IgnoreBadBlockJobs, ReadGivesABadBlockItsOwnContents) {
    Bench b;
    nandsim::SimNand& dev = b.P().Device(2);
    dev.FactoryBadSet(7);
    const auto tags = e2e4::SparseImage(e2e4::kBlocks, {0, 63}, 11);
    for (uint32_t blk = 0; blk < e2e4::kBlocks; ++blk)
        if (blk != 7)
            for (uint32_t p : {0u, 63u}) dev.PageLoad(blk, p, e2e4::ImagePage(tags, blk, p));
    b.Host().ImageSet(e2e4::DataImage(64));
    b.Host().SocketsInJobSet({2});
    b.Set("Bad block handling type", "273");
    b.Run({"read"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const auto& w = b.result.readWindow;
    ASSERT_EQ(w.size(), e2e4::kBlocks * kBlockBytes);
    const std::vector<uint8_t> erased(kPageBytes, 0xFF);
    for (uint32_t blk = 0; blk < e2e4::kBlocks; ++blk)
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* d = dev.Page(blk, p);
            ASSERT_EQ(std::memcmp(w.data() + (uint64_t{blk} * kPages + p) * kPageBytes,
                                  d != nullptr ? d : erased.data(), kPageBytes),
                      0)
                << "block " << blk << " page " << p;
        }
    EXPECT_EQ(w[7 * kBlockBytes + e2e4::kMarkByte], 0x00) << "block 7's own mark";
    EXPECT_EQ(w[7 * kBlockBytes], 0xFF);
    e2e4::ExpectCleanRun(b.P(), b.result);
}

}  // namespace
