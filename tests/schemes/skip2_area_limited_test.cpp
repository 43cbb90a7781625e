// Area-limited skip schemes: 203 (two partitions, each with its own skip map
// and bad-block allowance), 107 (the image limited to a private area) and
// 209 (logical block 0 only).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "support/skip2_support.h"

namespace {

using bbmtest::Raised;
using skip2::kNone;
using skip2::Phys;
using skip2::Report;
using skip2::Settings;
using skip2::kDevBlocks;

// Checks three schemes that use only part of the device: which logical blocks they select, how
// many they count, where those blocks land and which settings they refuse. Settings go in through
// Make, which also initialises the scheme unless its last argument is false; Scan then feeds one
// bad-block list per socket and Translate reads the map. Scheme 203 is compared with fixed maps
// and with PhoenixModel, a separate calculation of the same rule. Marks divide the host's log and
// reports into before and after, so they must be set ahead of the step under test.
constexpr const char* kLength = "Phoenix FileSystem Partition Length";

// The end is not included: Blocks(100, 110) gives the ten blocks 100 to 109.
std::vector<uint32_t> Blocks(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t b = from; b < to; ++b) v.push_back(b);
    return v;
}

// The map of one socket: logical 0..3 on the first four good blocks of 0..7,
// logical 4 on the good blocks from 8; none beyond the device.
std::vector<uint32_t> PhoenixModel(const std::set<uint32_t>& bad) {
    // Entries that no good block reaches keep kNone. Without bad blocks the last filled entry is
    // logical 2043 on physical 2047.
    std::vector<uint32_t> map(kDevBlocks, kNone);
    uint32_t k = 0;
    // With more than four bad blocks in 0..7 some of the first four entries stay kNone. The random
    // test draws at most four, so it never compares such a map.
    for (uint32_t j = 0; j < 8 && k < 4; ++j)
        if (bad.count(j) == 0) map[k++] = j;
    // The second partition starts at logical 4 however many entries the first loop filled.
    k = 4;
    for (uint32_t j = 8; j < kDevBlocks && k < kDevBlocks; ++j)
        if (bad.count(j) == 0) map[k++] = j;
    return map;
}

class Phoenix : public skip2::SchemeTest {};

TEST_F(Phoenix, SelectionFollowsTheLength) {
    struct Case {
        const char* value;  // nullptr: not set
        uint32_t selected;  // logical blocks 0 .. selected - 1
    };
    for (const Case& c : {Case{"1900", 1904}, Case{nullptr, 2004}, Case{"2040", 2044}, Case{"0", 4}}) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        // Each case starts from the same block lists, so the selection checked is the work of this
        // scheme alone.
        Host().BlockListsReset(kDevBlocks);
        const uint32_t commits = Host().Commits();
        console::Capture cap;
        Make(203, c.value ? Settings{{kLength, c.value}} : Settings{});
        EXPECT_NE(cap.Text().find("BBMgr_PhoenixSkipType: construct\n"), std::string::npos);
        EXPECT_EQ(Host().Commits(), commits + 1);
        // The selection is the length plus the four blocks of partition 0: 1900 gives 1904, and
        // the default of 2000 gives 2004.
        for (uint32_t b = 0; b < kDevBlocks; ++b)
            ASSERT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, b), b < c.selected) << b;
        // The selection does not reduce the counts, which stay at the device size here and at 100
        // for the smaller job below.
        EXPECT_EQ(S().NumBlocksProgGet(), 2048u);
        EXPECT_EQ(S().NumBlocksReadGet(), 2048u);
    }
    Make(203, {}, Params(100));
    EXPECT_EQ(S().NumBlocksProgGet(), 100u);
}

struct MapCase {
    const char* name;
    const char* length;
    std::vector<uint32_t> bad;  // on socket index 0
    std::vector<std::pair<uint32_t, uint32_t>> map;  // logical, physical
    const char* line;           // the partition failure, or nullptr
};

// Partition 1 has the 2040 blocks from 8 on, so its allowance is 2040 less the length, but at most
// 40: length 2030 allows 10, 2010 allows 30 and 1900 still only 40. With ten bad blocks at length
// 2030, the last selected logical block, 2033, lands on 8 + 2029 + 10 = 2047, the last device
// block. Partition 0 needs four good blocks out of eight, so a fifth bad one fails it.
const MapCase kMapCases[] = {
    {"length 1900, bad 2 and 9", "1900", {2, 9}, {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 8}, {5, 10}, {6, 11}}, nullptr},
    {"a run of bad 8, 9, 10", "1900", {8, 9, 10}, {{3, 3}, {4, 11}, {5, 12}}, nullptr},
    {"four bad in 0..7", "1900", {1, 2, 4, 6}, {{0, 0}, {1, 3}, {2, 5}, {3, 7}, {4, 8}}, nullptr},
    {"five bad in 0..7 fail partition 0", "1900", {1, 2, 3, 4, 5}, {{0, 0}, {1, 6}, {2, 7}, {3, 8}, {4, 8}},
     "Not enough blocks in partition 0 on skt 4 \n"},
    {"length 2030: ten bad in the file system pass", "2030", Blocks(100, 110), {{2033, 2047}, {2034, kNone}}, nullptr},
    {"length 2030: eleven fail partition 1", "2030", Blocks(100, 111), {{2032, 2047}, {2033, kNone}},
     "Not enough blocks in partition 1 on skt 4 \n"},
    {"length 2010: thirty bad pass, the last selected block on the last device block", "2010", Blocks(100, 130),
     {{2013, 2047}, {2014, kNone}}, nullptr},
    {"length 2010: thirty-one fail though 40 are allowed", "2010", Blocks(100, 131), {{2012, 2047}, {2013, kNone}},
     "Not enough blocks in partition 1 on skt 4 \n"},
    {"default length: forty bad pass", nullptr, Blocks(1000, 1040), {{995, 999}, {996, 1040}, {2003, 2047}, {2004, kNone}},
     nullptr},
};

TEST_F(Phoenix, MapsAndPartitionChecks) {
    for (const MapCase& c : kMapCases) {
        SCOPED_TRACE(c.name);
        SocketsInJob({1, 2, 3, 4});
        Make(203, c.length ? Settings{{kLength, c.length}} : Settings{});
        Mark();
        // A partition failure takes out only the socket of index 0; the other three keep the job
        // going.
        EXPECT_FALSE(Scan({c.bad, {}, {}, {}}));
        if (c.line != nullptr) {
            EXPECT_EQ(m_checkLog, std::vector<std::string>{c.line});
            EXPECT_EQ(ReportsSince(), (std::vector<Report>{{READ, 0x1, 0, 1}}));
        } else {
            EXPECT_TRUE(m_checkLog.empty());
            EXPECT_TRUE(ReportsSince().empty());
        }
        // The map of a socket without bad blocks, used to show that the bad blocks of index 0
        // leave index 1 alone.
        const std::vector<uint32_t> clean = PhoenixModel({});
        for (const auto& [logical, physical] : c.map) {
            const Phys got = Translate(logical);
            EXPECT_EQ(got[0], physical) << "logical " << logical;
            EXPECT_EQ(got[1], clean[logical]) << "a socket without bad blocks, logical " << logical;
        }
    }
}

TEST_F(Phoenix, MapsAgainstTheModel) {
    std::mt19937 rng(203);
    SocketsInJob({1, 2, 3, 4});
    // One scheme serves all trials, so each scan must replace the maps of the one before.
    Make(203);
    for (int trial = 0; trial < 4; ++trial) {
        skip2::SocketLists lists(4);
        std::set<uint32_t> bad[4];
        for (int i = 0; i < 4; ++i) {
            // At most four bad blocks in 1..7 leave partition 0 its four good ones, and block 0 is
            // never drawn because the base check would fail it.
            const uint32_t boot = std::uniform_int_distribution<uint32_t>(0, 4)(rng);
            while (bad[i].size() < boot) bad[i].insert(std::uniform_int_distribution<uint32_t>(1, 7)(rng));
            // The total stays at 40 or below, which meets the base limit and also the 2040 - 2000
            // = 40 that the default length allows in partition 1.
            const size_t want = boot + std::uniform_int_distribution<uint32_t>(0, 40 - boot)(rng);
            while (bad[i].size() < want) bad[i].insert(std::uniform_int_distribution<uint32_t>(8, 2047)(rng));
            lists[i].assign(bad[i].begin(), bad[i].end());
        }
        Mark();
        EXPECT_FALSE(Scan(lists));
        // Read before the loop below, which also translates logical blocks that have no physical
        // block.
        EXPECT_TRUE(ReportsSince().empty());
        std::vector<uint32_t> model[4];
        for (int i = 0; i < 4; ++i) model[i] = PhoenixModel(bad[i]);
        for (uint32_t b = 0; b < kDevBlocks; ++b) {
            const Phys got = Translate(b);
            for (int i = 0; i < 4; ++i) ASSERT_EQ(got[i], model[i][b]) << "trial " << trial << " index " << i << " logical " << b;
        }
    }
}

// When a base check's report is answered with stop, the maps of the last
// power-up stay as they were.
TEST_F(Phoenix, MapsAreNotRebuiltWhenTheBaseChecksStop) {
    Make(203);
    EXPECT_FALSE(Scan({{2}, {}, {}, {}}));
    EXPECT_EQ(Translate(2)[0], 3u);
    hostsim::HostFaults f;
    f.miscompareStop = true;
    // Set only after the first scan, which has to finish and build the maps that the second one
    // must leave alone.
    Host().FaultsSet(f);
    EXPECT_TRUE(Scan({{0, 5}, {}, {}, {}}));
    EXPECT_EQ(Translate(2)[0], 3u);
    Host().FaultsSet({});
}

TEST_F(Phoenix, RefusalsAndWarnings) {
    // The last argument keeps Make from initialising, so that the refusal is raised inside Raised.
    // 2041 is one above the largest length accepted, 2048 - 8 = 2040.
    Make(203, {{kLength, "2041"}}, Params(), false);
    HostError e = Raised([&] { S().Initialize(); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.File(), "BBMgr_PhoenixSkipType");
    EXPECT_EQ(e.Message(), "Unexpected setting for Phoenix FileSystem Partition Length");
    // A range check that added the 8 blocks of partition 0 in 32 bits would wrap to 7 and accept
    // this value.
    Make(203, {{kLength, "0xFFFFFFFF"}}, Params(), false);
    EXPECT_EQ(Raised([&] { S().Initialize(); }).Code(), 553u);

    for (int nth = 1; nth <= 4; ++nth) {
        Make(203, {}, Params(), false);
        hostsim::HostFaults f;
        // Counted from the allocations already made, so the nth one inside Initialize fails and
        // not one from construction.
        f.memFailAfter = static_cast<int64_t>(Host().Allocations()) + nth;
        Host().FaultsSet(f);
        e = Raised([&] { S().Initialize(); });
        EXPECT_EQ(e.Code(), 545u) << nth;
        EXPECT_EQ(e.Message(), "No enough memory for the block maps");
        Drop();
        // After a failure at the third allocation, for example, the two obtained before it must
        // have been given back as well.
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
    Host().FaultsSet({});

    Mark();
    Make(203, {}, skip2::Geometry(Params(), 1024, 64, 16));
    EXPECT_EQ(LogSince().back(),
              "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
              "under 16bit mode.\n");
    // The 16-bit device only brings a warning: the map is still built, and logical 5 goes to 10 as
    // in the first map case.
    EXPECT_FALSE(Scan({{2, 9}, {}, {}, {}}));
    EXPECT_EQ(Translate(5)[0], 10u);
}

class PrivateArea : public skip2::SchemeTest {};

TEST_F(PrivateArea, CountsAndRefusals) {
    console::Capture cap;
    // The setting wins over the larger job of 100 blocks, so both counts are 33.
    Make(107, {{"Blocks of Private Area", "33"}}, Params(100));
    EXPECT_EQ(cap.Text().find("Blocks of Private Area=#33\n") != std::string::npos, true);
    EXPECT_EQ(S().NumBlocksProgGet(), 33u);
    EXPECT_EQ(S().NumBlocksReadGet(), 33u);
    Scan({{3}, {}, {}, {}});
    // The area limits logical blocks only: bad block 3 pushes the last one, 32, to physical 33.
    EXPECT_EQ(Translate(32), (Phys{33, 32, 32, 32}));

    // 2008 is the largest value accepted; 2009 is refused in the cases below.
    Make(107, {{"Blocks of Private Area", "2008"}});
    EXPECT_EQ(S().NumBlocksProgGet(), 2008u);
    Make(107, {{"Blocks of Private Area", "500"}}, skip2::Geometry(Params(), 2048, 64, 8));

    struct Case {
        Settings settings;
        BB_SCHEME_PARAMS p;
        const char* message;
    };
    const Case cases[] = {
        {{{"Blocks of Private Area", "2009"}}, Params(), "the value of 'Blocks of Private Area' is over range!"},
        {{}, Params(), "Missed Special Feature 'Blocks of Private Area'"},
        {{{"Blocks of Private Area", "33"}}, skip2::Geometry(Params(), 1024, 32, 16),
         "Only Large page devices supportted by this BBM now"},
    };
    for (const Case& c : cases) {
        // The second case expects the setting to be missing, so the value from the first must not
        // remain when the next scheme is made.
        Make(107, c.settings, c.p, false);
        const HostError e = Raised([&] { S().Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.File(), "BBMgr_Skip_PrivateArea");
        EXPECT_EQ(e.Message(), c.message);
    }
}

class Block0Only : public skip2::SchemeTest {};

TEST_F(Block0Only, OnlyLogicalBlock0IsSelected) {
    Host().BlockListsReset(kDevBlocks);
    // Block 0 starts deselected, so the check below shows that the scheme selects it itself and
    // does not only clear the others.
    Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 0, false);
    const uint32_t commits = Host().Commits();
    SocketsInJob({1, 2, 3, 4});
    Make(209);
    EXPECT_EQ(Host().Commits(), commits + 1);
    for (uint32_t b = 0; b < kDevBlocks; ++b)
        ASSERT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, b), b == 0) << b;
    EXPECT_EQ(S().NumBlocksProgGet(), 2048u);
    EXPECT_EQ(S().NumBlocksReadGet(), 2048u);
    Mark();
    EXPECT_FALSE(Scan({{5, 700}, {2047}, {}, {1}}));
    EXPECT_TRUE(ReportsSince().empty()) << "bad blocks above block 0 fail no socket";
    EXPECT_EQ(Translate(0), (Phys{0, 0, 0, 0}));
    Make(209, {}, Params(100));
    EXPECT_EQ(S().NumBlocksProgGet(), 100u);
    // Block 0 is the one block that matters here: bad on index 1, it fails Skt3, and the other
    // three sockets go on.
    EXPECT_FALSE(Scan({{}, {0}, {}, {}}));
    EXPECT_EQ(m_checkLog, std::vector<std::string>{"Block 0 is bad on Skt3"});
}

}  // namespace
