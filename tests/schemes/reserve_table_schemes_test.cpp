// The table schemes built through the registry on the simulated host:
// translations before and after a scan, program lists and their commits,
// the read-back's page and answers, failed host allocations; host memory
// back to zero.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::Physical;
using parttest::Settings;

class ReserveTableSchemes : public parttest::PartitionTest {
protected:
    // 512 + 16-byte pages of 32 on 1024 blocks: a PAN boot area of 1024.
    BB_SCHEME_PARAMS Pan() {
        BB_SCHEME_PARAMS p = PSmall();
        p.devBlocks = p.imgBlocks = 1024;
        return p;
    }
};

// The maps hold their identity from construction on; Initialize takes
// blocks 992 .. 1023 out one call each and commits nothing (the host
// applies each at once).
TEST_F(ReserveTableSchemes, PanMapsBeforeAnyScanAndTheProgramList) {
    for (uint32_t id : {127u, 169u}) {
        SCOPED_TRACE(id);
        auto s = Make(id, {}, Pan());
        EXPECT_EQ(Translate(*s, 5), (Physical{5, 5, 5, 5}));
        EXPECT_EQ(Translate(*s, 991), (Physical{991, 991, 991, 991}));
        const uint32_t commits = Host().Commits();
        s->Initialize();
        EXPECT_EQ(Host().Commits(), commits);
        EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM, 1024), ([] {
                      std::vector<uint32_t> v;
                      for (uint32_t b = 992; b < 1024; ++b) v.push_back(b);
                      return v;
                  })());
        EXPECT_EQ(s->NumBlocksProgGet(), 992u);
        PowerUp(*s, {{5, 6, 1022}});
        EXPECT_EQ(Translate(*s, 5), (Physical{1023, 5, 5, 5}));
        EXPECT_EQ(Translate(*s, 6), (Physical{1021, 6, 6, 6}));
        EXPECT_EQ(Translate(*s, 7), (Physical{7, 7, 7, 7}));
    }
}

TEST_F(ReserveTableSchemes, ReadBackTableQueriesAndLimits) {
    auto s = MakeInit(222, {{"Lex: Manufactory ID", "236"},
                            {"Lex: Device ID", "218"},
                            {"Lex: Number of Reserved blocks", "40"},
                            {"No Error Bits Area: Start Block", "0"},
                            {"No Error Bits Area: Num Blocks", "4"}});
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 1);
    int block = -1, page = -1;
    EXPECT_EQ(s->BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(page, 63);
    EXPECT_EQ(s->BB_TableQueryPage(1, block, page), 0);
    // No table analysed yet for the active DUTs.
    std::vector<uint8_t> info(2048, 0xEE);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
    for (int blk : {0, 3}) EXPECT_EQ(s->ErrorBitsAllowedPerSector(blk), 0) << blk;
    for (int blk : {4, 100}) EXPECT_EQ(s->ErrorBitsAllowedPerSector(blk), -1) << blk;
    EXPECT_EQ(s->TotallyErrorBitsAllowedInBlock(7), -1);
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM).size(), 40u);
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM).front(), 2008u);
}

// The map needs block 0: it is the required-good area whatever the keys
// say, and the listed counts start empty.
TEST_F(ReserveTableSchemes, FileSystemMapRequiresBlock0Only) {
    auto s = MakeInit(11, {{"Required good block area: Start block", "5"},
                           {"Required good block area: Number of blocks", "2"}});
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{5, 6}, {}, {}, {}}));
    EXPECT_TRUE(ReportsSinceMark().empty());
    EXPECT_EQ(Translate(*s, 5), (Physical{2008, 5, 5, 5}));
    EXPECT_EQ(Translate(*s, 6), (Physical{2009, 6, 6, 6}));
    Mark();
    PowerUp(*s, {{}, {0}, {}, {}});
    const auto reports = ReportsSinceMark();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].expected, 1);
    EXPECT_EQ(reports[1].expected, 0);
    EXPECT_EQ(reports[1].address, 0u);
    EXPECT_EQ(reports[1].rawMask, 2);
}

// Each allocation failing in turn raises with its code and leaves no
// host memory behind once the scheme is gone.
TEST_F(ReserveTableSchemes, FailedAllocationsRaise) {
    struct Case {
        uint32_t id;
        Settings settings;
        std::vector<uint32_t> codes;  // of the allocations in order, until they pass
    } cases[] = {
        // The block maps and the table pages, socket by socket.
        {218, {}, {545, 553, 545, 553, 545, 553, 545, 553}},
        {11, {}, {553, 553, 553, 553, 553, 553, 553, 553}},
        {222,
         {{"Lex: Manufactory ID", "1"}, {"Lex: Device ID", "2"}, {"Lex: Number of Reserved blocks", "40"}},
         {553, 553, 553, 553, 553, 553, 553, 553, 553, 553, 553, 553, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (size_t n = 1; n <= c.codes.size() + 1; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            auto s = Make(c.id, c.settings);
            hostsim::HostFaults f;
            f.memFailAfter = static_cast<int64_t>(Host().Allocations() + n);
            Host().FaultsSet(f);
            const HostError e = Raised([&] { s->Initialize(); });
            Host().FaultsSet({});
            EXPECT_EQ(e.Code(), n <= c.codes.size() ? c.codes[n - 1] : 0u) << e.Message();
        }
    }
}

}  // namespace
