// Schemes 60, 23, 150 and 146: the skip rule from block 0 against a model,
// a socket that runs out of blocks, pages from the window, and the checks
// after the scan (the base ones, and 146's MBBS and IFBS blocks).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/skip1_support.h"

namespace {

using bbmtest::kDevBlocks;
using bbmtest::SocketLists;
using skip1::kNone;
using skip1::Physical;

// Runs four skip schemes over given bad-block lists and compares the physical blocks, page data,
// log lines and reports that come out. A test makes a scheme, feeds it one list per socket, then
// translates blocks or runs the checks through BadBlocksReadNotify. List index 0 is Skt4 in the
// base lines and DUT1 in the block lines of 146, index 3 is Skt1 and DUT4, so one socket can
// appear under two numbers. A reported failure can take a socket out of the job, so tests that
// loop over failing cases put all four back first.
constexpr uint32_t kSkipIds[] = {60, 23, 150, 146};

class SkipFromZero : public skip1::SkipSchemeTest {
protected:
    // The setting goes in before a test makes its scheme, so each scheme here is initialised with
    // it present.
    void SetUp() override {
        SkipSchemeTest::SetUp();
        Host().Features().Set("Bad Block Marker Offset", "7");
    }
};

TEST_F(SkipFromZero, EveryProgrammedBlockAgainstTheModel) {
    std::mt19937 rng(602315);
    for (uint32_t id : kSkipIds) {
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(std::to_string(id) + " trial " + std::to_string(trial));
            SocketLists lists(4);
            std::set<uint32_t> bad[4];
            for (int i = 0; i < 4; ++i) {
                // Trial 0 has no bad blocks and so checks the plain one-to-one map. The limit of
                // 40 is what 2048 device blocks leave over 2008 logical ones; 41 would fail the
                // base check.
                const uint32_t n = trial == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, 40)(rng);
                // Counts distinct blocks, so a number drawn twice is drawn again. Block 0 is
                // outside the range because a bad block 0 would be reported and break the
                // empty-reports check at the end.
                while (bad[i].size() < n)
                    bad[i].insert(std::uniform_int_distribution<uint32_t>(1, kDevBlocks - 1)(rng));
                lists[i].assign(bad[i].begin(), bad[i].end());
            }
            auto s = MakeInit(id, P());
            EXPECT_FALSE(PowerUp(*s, lists));
            ASSERT_EQ(s->NumBlocksProgGet(), 2008u);
            for (uint32_t b = 0; b < 2008; ++b) {
                const Physical got = Translate(*s, b);
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(got[i], skip1::NthGood(bad[i], 0, kDevBlocks, b)) << b << "/" << i;
            }
        }
    }
    EXPECT_TRUE(Host().Reports().empty());
}

// With no reserve, a socket with a bad block has no block for the last
// logical block: it is reported once (its DUT bit, the logical block's
// address, expected 1) and gets all ones; the others keep their blocks.
TEST_F(SkipFromZero, ASocketThatRunsOutOfBlocksIsReportedOnce) {
    for (uint32_t id : kSkipIds) {
        SCOPED_TRACE(id);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(id, P(kDevBlocks, 0));
        bbmtest::ReportScan(*s, {{}, {5}, {}, {}});
        ASSERT_EQ(s->NumBlocksProgGet(), kDevBlocks);
        // The marks are set after the scan, so the log and reports read below come from the
        // translations alone.
        LogMark();
        ReportsMark();
        // Bad block 5 shifts index 1 by one: logical 2046 already takes 2047, its last physical
        // block, and logical 2047 would need 2048.
        EXPECT_EQ(Translate(*s, 2046), (Physical{2046, 2047, 2046, 2046}));
        EXPECT_EQ(Translate(*s, 2047), (Physical{2047, kNone, 2047, 2047}));
        // The repeated call must give the same answer without adding a second report or log line.
        EXPECT_EQ(Translate(*s, 2047), (Physical{2047, kNone, 2047, 2047}));
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].op, READ);
        EXPECT_EQ(reports[0].rawMask, 0x2);
        EXPECT_EQ(reports[0].address, 2047u << 12);
        EXPECT_EQ(reports[0].expected, 1);
        EXPECT_EQ(LogSinceMark(), (std::vector<std::string>{"No good block left on Skt3 for logical block 2047"}));
    }
}

TEST_F(SkipFromZero, PagesComeStraightFromTheWindow) {
    for (uint32_t id : kSkipIds) {
        auto s = MakeInit(id, P(8));
        PowerUp(*s, {{2}, {}, {}, {}});
        ImagePageInfo info = Window(0, 8);
        // Block 0 lies before the bad block 2 of index 0, while 3 and 7 lie behind it. Block 3
        // sits on physical 4 there, yet its data must still be image page 3: the skip moves the
        // target, not the source.
        for (uint32_t b : {0u, 3u, 7u}) {
            for (uint32_t page : {0u, 1u, 63u}) {
                // Starts at another value than the expected one, so that the comparison shows the
                // mode was really written.
                DATA_MODE_E mode = DATA_MODE_SET;
                const auto got = PageFor(*s, b, page, info, &mode);
                EXPECT_EQ(mode, DATA_MODE_GANG);
                EXPECT_EQ(got[0], ImagePage(b, page)) << id << " " << b << "/" << page;
            }
        }
    }
}

struct CheckCase {
    const char* name;
    uint32_t id;
    SocketLists lists;
    std::vector<std::string> lines;                     // event-log lines of the checks
    std::vector<std::pair<uint8_t, uint16_t>> reports;  // DUT mask, expected value (READ, address 0)
};

TEST_F(SkipFromZero, ChecksAfterTheScan) {
    const std::string ifbs4 = "\tIFBS block of DUT4\tis bad\n", ifbs1 = "\tIFBS block of DUT1\tis bad\n";
    const std::string ifbs3 = "\tIFBS block of DUT3\tis bad\n";
    const std::string mbbs1 = "\tMBBS block of DUT1\tis bad\n", mbbs3 = "\tMBBS block of DUT3\tis bad\n";
    // clang-format off
    const std::vector<CheckCase> cases = {
        {"146: IFBS bad on index 3", 146, {{}, {}, {}, {1}}, {ifbs4}, {{0x8, 0}}},
        {"146: MBBS bad on index 0: base line and MBBS line", 146, {{0}, {}, {}, {}},
         {"Block 0 is bad on Skt4", mbbs1}, {{0x1, 1}, {0x1, 0}}},
        {"146: blocks 0 and 1 bad on index 2", 146, {{}, {}, {0, 1}, {}},
         {"Block 0 is bad on Skt2", mbbs3, ifbs3}, {{0x4, 1}, {0x4, 0}, {0x4, 0}}},
        {"146: bad 2 and 3 pass", 146, {{}, {2, 3}, {}, {}}, {}, {}},
        {"146: too many and IFBS on one socket, IFBS on another", 146, {{1, 2}, {}, skip1::Spread(41, 1, 2000), {}},
         {"To many bad blocks on Skt2, need:42 blocks", ifbs1, ifbs3}, {{0x4, 1}, {0x1, 0}, {0x4, 0}}},
        {"60: block 0", 60, {{}, {0, 9}, {}, {}}, {"Block 0 is bad on Skt3"}, {{0x2, 1}}},
        {"23: too many", 23, {skip1::Spread(41, 10, 2000), {}, {}, {}},
         {"To many bad blocks on Skt4, need:42 blocks"}, {{0x1, 1}}},
        {"150: block 1 is no concern", 150, {{}, {}, {1}, {0}}, {"Block 0 is bad on Skt1"}, {{0x8, 1}}},
    };
    // clang-format on
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(c.id, P());
        bbmtest::ReportScan(*s, c.lists);
        // Called before the marks, so that anything it logs stays out of the compared lines.
        s->PostBadBlockInfo();
        LogMark();
        ReportsMark();
        // False even when sockets fail, because others are still in the job.
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(LogSinceMark(), c.lines);
        skip1::ExpectSocketReports(ReportsSinceMark(), c.reports);
    }
}

TEST_F(SkipFromZero, EmpLogicalTwoOnPhysicalFourPastBadTwoAndThree) {
    auto s = MakeInit(146, P());
    EXPECT_FALSE(PowerUp(*s, {{}, {2, 3}, {}, {}}));
    EXPECT_EQ(Translate(*s, 2), (Physical{2, 4, 2, 2}));
    EXPECT_EQ(Translate(*s, 1), (Physical{1, 1, 1, 1}));
}

// A stop from the host ends the checks: the MBBS and IFBS checks do not run.
TEST_F(SkipFromZero, EmpStopsWhenTheHostStopsTheBaseChecks) {
    // The same bad block 0 without this fault gives an MBBS line for DUT1 as well, as the table
    // above shows; here the base line must stand alone.
    hostsim::HostFaults f;
    f.miscompareStop = true;
    Host().FaultsSet(f);
    auto s = MakeInit(146, P());
    bbmtest::ReportScan(*s, {{0}, {}, {}, {}});
    LogMark();
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(LogSinceMark(), (std::vector<std::string>{"Block 0 is bad on Skt4"}));
}

TEST_F(SkipFromZero, EmpAnswersStopWhenTheHostStopsAnMbbsReport) {
    // Socket 4 is index 0, the only one in the job. Its bad block 1 passes the base checks, so the
    // stop must come from the report of a later check.
    SocketsInJob({4});
    auto s = MakeInit(146, P());
    bbmtest::ReportScan(*s, {{1}, {}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify()) << "the last socket went out: the host answers stop";
}

}  // namespace
