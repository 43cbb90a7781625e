// The skip rule, through each road that reaches it: the base's
// BlockNumTranslate_Skip, BBMgr_Skip's translation with a start block, and
// the two-argument translations of schemes 1 and 6 (start 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "BBMgr_Qualcomm.h"
#include "BBMgr_Skip.h"
#include "support/bbm_fixture.h"

namespace {

using bbmtest::kDevBlocks;
using bbmtest::MakeScheme;
using bbmtest::SocketLists;

constexpr uint32_t kNone = 0xFFFFFFFFu;

enum class Road { BaseSkip, SkipWithStart, SkipScheme, QualcommScheme };

const char* RoadName(Road r) {
    switch (r) {
        case Road::BaseSkip: return "BlockNumTranslate_Skip";
        case Road::SkipWithStart: return "BBMgr_Skip with start";
        case Road::SkipScheme: return "scheme 1";
        case Road::QualcommScheme: return "scheme 6";
    }
    return "?";
}

bool TakesStart(Road r) { return r == Road::BaseSkip || r == Road::SkipWithStart; }

// One scheme object per road, lists reported as the scan reports them.
class Translation : public bbmtest::SchemeHostTest {
protected:
    void Build(const SocketLists& lists) {
        m_skip = MakeScheme<BBMgr_Skip>(Params());
        m_skip->Initialize();
        bbmtest::ReportScan(*m_skip, lists);
        m_qualcomm = MakeScheme<BBMgr_Qualcomm>(Params());
        m_qualcomm->Initialize();
        bbmtest::ReportScan(*m_qualcomm, lists);
    }
    void TearDown() override {
        m_qualcomm.reset();  // pool order: the later object goes first
        m_skip.reset();
        SchemeHostTest::TearDown();
    }
    std::array<uint32_t, 4> Translate(Road r, uint32_t block, uint32_t start) {
        std::array<uint32_t, 4> p{1, 1, 1, 1};
        switch (r) {
            case Road::BaseSkip: m_skip->BlockNumTranslate_Skip(block, p.data(), start); break;
            case Road::SkipWithStart: m_skip->BlockNumTranslate(block, p.data(), start); break;
            case Road::SkipScheme: static_cast<BadBlockMgr&>(*m_skip).BlockNumTranslate(block, p.data()); break;
            case Road::QualcommScheme: static_cast<BadBlockMgr&>(*m_qualcomm).BlockNumTranslate(block, p.data()); break;
        }
        return p;
    }

    bbmtest::SchemePtr<BBMgr_Skip> m_skip;
    bbmtest::SchemePtr<BBMgr_Qualcomm> m_qualcomm;
};

constexpr Road kRoads[] = {Road::BaseSkip, Road::SkipWithStart, Road::SkipScheme, Road::QualcommScheme};

struct Example {
    const char* name;
    SocketLists lists;
    uint32_t start;
    uint32_t block;
    std::array<uint32_t, 4> physical;
};

const Example kExamples[] = {
    {"start 0, bad 2 and 6: logical 5 is 7", {{2, 6}, {2, 6}, {2, 6}, {2, 6}}, 0, 5, {7, 7, 7, 7}},
    {"start 0, bad 2 and 6: logical 2 is 3", {{2, 6}, {2, 6}, {2, 6}, {2, 6}}, 0, 2, {3, 3, 3, 3}},
    {"start 0, bad 2 and 6: logical 1 stays", {{2, 6}, {2, 6}, {2, 6}, {2, 6}}, 0, 1, {1, 1, 1, 1}},
    {"bad 2, 3, 6 on index 1 only: logical 2", {{}, {2, 3, 6}, {}, {}}, 0, 2, {2, 4, 2, 2}},
    {"bad 2, 3, 6 on index 1 only: logical 4", {{}, {2, 3, 6}, {}, {}}, 0, 4, {4, 7, 4, 4}},
    {"start 10, bad 5 and 12: logical 5 stays", {{5, 12}, {5, 12}, {5, 12}, {5, 12}}, 10, 5, {5, 5, 5, 5}},
    {"start 10, bad 5 and 12: logical 12 is 13", {{5, 12}, {5, 12}, {5, 12}, {5, 12}}, 10, 12, {13, 13, 13, 13}},
    {"start 10, bad 5 and 12: logical 11 stays", {{5, 12}, {5, 12}, {5, 12}, {5, 12}}, 10, 11, {11, 11, 11, 11}},
    {"start 10: bad blocks below do not shift", {{3, 4}, {}, {}, {}}, 10, 10, {10, 10, 10, 10}},
    {"no bad blocks: 0", {}, 0, 0, {0, 0, 0, 0}},
    {"no bad blocks: 2047", {}, 0, 2047, {2047, 2047, 2047, 2047}},
    {"a run of bad blocks", {{4, 5, 6, 7}, {}, {}, {}}, 0, 4, {8, 4, 4, 4}},
};

TEST_F(Translation, ExamplesOnEveryRoad) {
    for (const Example& ex : kExamples) {
        Build(ex.lists);
        for (Road r : kRoads) {
            if (ex.start != 0 && !TakesStart(r)) continue;
            EXPECT_EQ(Translate(r, ex.block, ex.start), ex.physical) << ex.name << " / " << RoadName(r);
        }
        m_qualcomm.reset();
        m_skip.reset();
    }
    EXPECT_TRUE(Host().Reports().empty());
}

// The model: below start a block keeps its number; from start on, logical
// b is the (b - start)-th good block counted from start.
uint32_t Model(const std::set<uint32_t>& bad, uint32_t start, uint32_t block) {
    if (block < start) return block;
    uint32_t n = block - start;
    for (uint32_t x = start; x < kDevBlocks; ++x) {
        if (bad.count(x) != 0) continue;
        if (n-- == 0) return x;
    }
    return kNone;
}

TEST_F(Translation, EveryProgrammedBlockAgainstTheModel) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 6; ++trial) {
        SocketLists lists(4);
        std::array<std::set<uint32_t>, 4> bad;
        for (int i = 0; i < 4; ++i) {
            const uint32_t n = std::uniform_int_distribution<uint32_t>(0, bbmtest::kBadMax)(rng);
            while (bad[i].size() < n) bad[i].insert(std::uniform_int_distribution<uint32_t>(1, kDevBlocks - 1)(rng));
            lists[i].assign(bad[i].begin(), bad[i].end());
        }
        Build(lists);
        const uint32_t start = trial % 2 == 0 ? 0 : std::uniform_int_distribution<uint32_t>(1, 300)(rng);
        const uint32_t count = m_skip->NumBlocksProgGet();
        ASSERT_EQ(count, 2008u);
        for (Road r : kRoads) {
            const uint32_t from = TakesStart(r) ? start : 0;
            for (uint32_t b = 0; b < count; ++b) {
                const auto got = Translate(r, b, from);
                for (int i = 0; i < 4; ++i) {
                    const uint32_t want = Model(bad[i], from, b);
                    if (want == kNone) continue;  // past the end, below
                    ASSERT_EQ(got[i], want) << RoadName(r) << " trial " << trial << " block " << b << " index " << i
                                            << " start " << from;
                }
            }
        }
        m_qualcomm.reset();
        m_skip.reset();
    }
    EXPECT_TRUE(Host().Reports().empty()) << "every programmed block has a physical block";
}

using Report = std::tuple<uint32_t, uint8_t, uint32_t, uint16_t>;

std::vector<Report> Reports(const hostsim::SimHost& h) {
    std::vector<Report> out;
    for (const auto& r : h.Reports()) out.emplace_back(r.op, r.rawMask, r.address, r.expected);
    return out;
}

// Past the device end: all ones on every socket that has no block left, no
// raise; a socket in the job is reported once (one line, one MisCompare at
// the logical block's address), a socket out of the job never.
TEST_F(Translation, PastTheEndGivesNoBlockAndReportsTheSocketOnce) {
    for (Road r : kRoads) {
        SCOPED_TRACE(RoadName(r));
        SocketsInJob({1, 2, 3, 4});
        Build({{2000}, {}, {5}, {7}});
        Host().SocketStateSet(SKT_STATE_OUT, 1);  // index 3 leaves the job
        const size_t logBefore = EventLog().size();
        const size_t repBefore = Host().Reports().size();

        std::array<uint32_t, 4> got{};
        const HostError e = bbmtest::Raised([&] { got = Translate(r, 2047, 0); });
        EXPECT_EQ(e.Code(), 0u) << e.Message();
        EXPECT_EQ(got, (std::array<uint32_t, 4>{kNone, 2047, kNone, kNone}));
        const std::vector<std::string> lines(EventLog().begin() + static_cast<long>(logBefore), EventLog().end());
        EXPECT_EQ(lines, (std::vector<std::string>{"No good block left on Skt4 for logical block 2047",
                                                   "No good block left on Skt2 for logical block 2047"}));
        const std::vector<Report> all = Reports(Host());
        const std::vector<Report> reports(all.begin() + static_cast<long>(repBefore), all.end());
        EXPECT_EQ(reports, (std::vector<Report>{{READ, 0x1, 2047u << 12, 1}, {READ, 0x4, 2047u << 12, 1}}));
        EXPECT_EQ(Host().Socket(4).failures.at(0).block, 2047u);

        // The host took them out: the next call is silent and gives the same.
        const size_t logAfter = EventLog().size();
        EXPECT_EQ(Translate(r, 2047, 0), got);
        EXPECT_EQ(EventLog().size(), logAfter);
        EXPECT_EQ(Host().Reports().size(), repBefore + 2);
        m_qualcomm.reset();
        m_skip.reset();
    }
}

TEST_F(Translation, BlocksNearTheTopOfTheRangeNeverWrap) {
    Build({{3}, {3}, {3}, {3}});
    for (int i = 1; i <= 4; ++i) Host().SocketStateSet(SKT_STATE_OUT, static_cast<uint32_t>(i));
    for (Road r : kRoads)
        for (uint32_t b : {kDevBlocks, 0xFFFFFFFEu, 0xFFFFFFFFu})
            EXPECT_EQ(Translate(r, b, TakesStart(r) ? 2 : 0), (std::array<uint32_t, 4>{kNone, kNone, kNone, kNone}))
                << RoadName(r) << " " << b;
    EXPECT_TRUE(Host().Reports().empty());
}

}  // namespace
