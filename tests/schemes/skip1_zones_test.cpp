// Schemes 21 and 54: zones of 1024 physical blocks holding 1000 logical
// blocks (zone 0 of 21: 1001), bad blocks moving data only within their
// zone, the zone check, and the mark position of 21.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/skip1_support.h"

namespace {

using bbmtest::SocketLists;
using skip1::kNone;
using skip1::Physical;

// Checks how two zoned schemes place logical blocks and when a zone has too many bad ones.
// Placements are compared with fixed values and with ZoneModel, which works out zone and place
// from the block number and counts good blocks from the zone's start. The check tests feed lists
// at and just above each limit, then compare log lines and reports in order. As the zone starts
// are fixed, a bad block in zone 0 must never move data in zone 1. List index 0 is Skt4 and DUT1,
// index 3 is Skt1 and DUT4.
class Zones : public skip1::SkipSchemeTest {};

// The zone model: logical b of zone z is the j-th good block counted from
// the zone's first block, j = b's place in its zone (zone 0 of 21 from 0).
uint32_t ZoneModel(uint32_t id, const std::set<uint32_t>& bad, uint32_t devBlocks, uint32_t b) {
    // Scheme 21 has one logical block more in zone 0, which moves the start of zone 1 from logical
    // 1000 to 1001.
    const uint32_t extra = id == 21 ? 1 : 0;
    // The test for b below extra keeps block 0 of scheme 21 from computing 0 - 1, which wraps in
    // unsigned arithmetic and would give a huge zone number. For 21, block 1000 gives 999 / 1000 =
    // 0 and block 1001 gives 1000 / 1000 = 1.
    const uint32_t z = b < extra ? 0 : (b - extra) / 1000;
    // Block 2000 of scheme 21 is in zone 1 with j = 2000 - 1 - 1000 = 999, and so lands on 1024 +
    // 999 = 2023 when no block is bad.
    const uint32_t j = z == 0 ? b : b - extra - 1000 * z;
    return skip1::NthGood(bad, 1024 * z, devBlocks, j);
}

struct Placement {
    const char* name;
    uint32_t id;
    SocketLists lists;
    uint32_t block;
    Physical physical;
};

TEST_F(Zones, Placements) {
    const std::vector<Placement> cases = {
        {"21: 0", 21, {}, 0, {0, 0, 0, 0}},
        {"21: 1000 stays in zone 0", 21, {}, 1000, {1000, 1000, 1000, 1000}},
        {"21: 1001 starts zone 1", 21, {}, 1001, {1024, 1024, 1024, 1024}},
        {"21: 2000", 21, {}, 2000, {2023, 2023, 2023, 2023}},
        {"54: 999", 54, {}, 999, {999, 999, 999, 999}},
        {"54: 1000 starts zone 1", 54, {}, 1000, {1024, 1024, 1024, 1024}},
        {"54: 1999", 54, {}, 1999, {2023, 2023, 2023, 2023}},
        {"21: bad 1030 moves 1007 on that socket only", 21, {{}, {1030}, {}, {}}, 1007, {1030, 1031, 1030, 1030}},
        {"21: bad 500 does not move 1007", 21, {{}, {}, {500}, {}}, 1007, {1030, 1030, 1030, 1030}},
        {"21: bad 500 moves 600", 21, {{}, {}, {500}, {}}, 600, {600, 600, 601, 600}},
        {"54: bad 1023 of zone 0 does not move 1000", 54, {{1023}, {}, {}, {}}, 1000, {1024, 1024, 1024, 1024}},
        {"54: bad 1024 moves 1000", 54, {{1024}, {}, {}, {}}, 1000, {1025, 1024, 1024, 1024}},
    };
    // Each case gets a fresh scheme, so no bad-block list carries over from the case before.
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = MakeInit(c.id, P());
        EXPECT_FALSE(PowerUp(*s, c.lists));
        EXPECT_EQ(Translate(*s, c.block), c.physical);
    }
    // None of the lists above may fail a socket, not even those with a bad block at a zone's edge,
    // 1023 or 1024.
    EXPECT_TRUE(Host().Reports().empty());
}

TEST_F(Zones, EveryProgrammedBlockAgainstTheModel) {
    std::mt19937 rng(2154);
    for (uint32_t id : {21u, 54u}) {
        for (int trial = 0; trial < 3; ++trial) {
            SocketLists lists(4);
            std::set<uint32_t> bad[4];
            for (int i = 0; i < 4; ++i) {
                // Up to 20 in each zone: within the zone limit and the list.
                for (uint32_t z = 0; z < 2; ++z) {
                    // Two zones of at most 20 stay within the base limit of 40. They also leave at
                    // least 1004 good blocks in a zone, enough for the 1001 of scheme 21, so no
                    // logical block runs over its zone's end.
                    const uint32_t n = std::uniform_int_distribution<uint32_t>(0, 20)(rng);
                    std::set<uint32_t> zone;
                    // The zone has its own set, so the count is of distinct blocks in this zone
                    // and not of those already drawn for the other one. The first block of each
                    // zone is never drawn, which also keeps physical block 0 good.
                    while (zone.size() < n)
                        zone.insert(std::uniform_int_distribution<uint32_t>(1024 * z + 1, 1024 * z + 1023)(rng));
                    bad[i].insert(zone.begin(), zone.end());
                }
                lists[i].assign(bad[i].begin(), bad[i].end());
            }
            auto s = MakeInit(id, P());
            EXPECT_FALSE(PowerUp(*s, lists));
            const uint32_t count = s->NumBlocksProgGet();
            ASSERT_EQ(count, id == 21 ? 2001u : 2000u);
            for (uint32_t b = 0; b < count; ++b) {
                const Physical got = Translate(*s, b);
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(got[i], ZoneModel(id, bad[i], 2048, b)) << id << " trial " << trial << " block " << b;
            }
        }
    }
    EXPECT_TRUE(Host().Reports().empty());
}

// A 1500-block device has one zone: the second thousand runs from 1024 to
// the device end; a bad block there leaves the last logical block without a
// physical block on that socket.
TEST_F(Zones, OneZoneDevice) {
    for (uint32_t id : {21u, 54u}) {
        SCOPED_TRACE(id);
        // The last translation of each round fails the socket of index 2, so all four are put back
        // for the next scheme.
        SocketsInJob({1, 2, 3, 4});
        BB_SCHEME_PARAMS p = P(1500);
        p.devBlocks = 1500;
        auto s = MakeInit(id, p);
        EXPECT_FALSE(PowerUp(*s, {{}, {}, {1100}, {}}));
        const uint32_t count = s->NumBlocksProgGet();
        // The 476 blocks from 1024 to 1499 are added to the first zone's 1001 or 1000 logical
        // blocks, so the 1500 asked for are cut down to 1477 or 1476.
        EXPECT_EQ(count, id == 21 ? 1477u : 1476u);
        EXPECT_EQ(Translate(*s, id == 21 ? 1001 : 1000)[0], 1024u);
        ReportsMark();
        // For scheme 21 this is logical 1476, with j = 475, and so physical 1499. On index 2 the
        // bad 1100 pushes it to 1500, which is past the device.
        EXPECT_EQ(Translate(*s, count - 1), (Physical{1499, 1499, kNone, 1499}));
        ASSERT_EQ(ReportsSinceMark().size(), 1u);
        EXPECT_EQ(ReportsSinceMark()[0].rawMask, 0x4);
        // The address is built from the logical block, since there is no physical one to name.
        EXPECT_EQ(ReportsSinceMark()[0].address, (count - 1) << 12);
    }
}

struct ZoneCheck {
    const char* name;
    uint32_t id;
    SocketLists lists;
    std::vector<std::string> lines;
    std::vector<std::pair<uint8_t, uint16_t>> reports;  // mask, expected (READ, address 0)
};

TEST_F(Zones, ZoneCheck) {
    // Appends without sorting. The calls below pass the lower list first, so the result stays in
    // ascending order.
    auto join = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // 23 is one more than scheme 21 accepts in a zone. The zone 0 list starts at block 1, as a bad
    // block 0 would bring in the base failure instead. Both lists together hold 46 blocks, above
    // the base limit of 40.
    const auto zone0of23 = skip1::Spread(23, 1, 1024), zone1of23 = skip1::Spread(23, 1024, 2048);
    // clang-format off
    const std::vector<ZoneCheck> cases = {
        {"21: 22 in zone 1 pass", 21, {{}, skip1::Spread(22, 1024, 2048), {}, {}}, {}, {}},
        {"21: 23 in zone 1 fail on index 1 (socket 3, DUT 2)", 21, {{}, zone1of23, {}, {}},
         {"Too many bad blocks in DUT2 (Zone 1: 23 blks)"}, {{0x2, 1}}},
        {"21: 23 in zone 1 on index 3 (socket 1, DUT 4)", 21, {{}, {}, {}, zone1of23},
         {"Too many bad blocks in DUT4 (Zone 1: 23 blks)"}, {{0x8, 1}}},
        {"21: 23 in zone 0 of index 0", 21, {zone0of23, {}, {}, {}},
         {"Too many bad blocks in DUT1 (Zone 0: 23 blks)"}, {{0x1, 1}}},
        {"21: 46 listed: the base failure alone", 21, {{}, {}, join(zone0of23, zone1of23), {}},
         {"To many bad blocks on Skt2, need:42 blocks"}, {{0x4, 1}}},
        {"21: base failure on one socket, zone failure on another", 21, {{0, 5}, {}, zone1of23, {}},
         {"Block 0 is bad on Skt4", "Too many bad blocks in DUT3 (Zone 1: 23 blks)"}, {{0x1, 1}, {0x4, 1}}},
        {"21: the base failure alone when both apply", 21, {join({0}, zone1of23), {}, {}, {}},
         {"Block 0 is bad on Skt4"}, {{0x1, 1}}},
        {"54: 24 in zone 0 pass", 54, {skip1::Spread(24, 1, 1024), {}, {}, {}}, {}, {}},
        {"54: 25 in zone 0 fail", 54, {skip1::Spread(25, 1, 1024), {}, {}, {}},
         {"Too many bad blocks in DUT1 (Zone 0: 25 blks)"}, {{0x1, 1}}},
        {"54: 25 in zone 1 fail", 54, {{}, {}, skip1::Spread(25, 1024, 2048), {}},
         {"Too many bad blocks in DUT3 (Zone 1: 25 blks)"}, {{0x4, 1}}},
        {"54: block 0 is a base failure", 54, {{}, {0}, {}, {}}, {"Block 0 is bad on Skt3"}, {{0x2, 1}}},
    };
    // clang-format on
    for (const ZoneCheck& c : cases) {
        SCOPED_TRACE(c.name);
        // Failing cases take sockets out, and a socket missing from the job could change what the
        // next case reports.
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(c.id, P());
        bbmtest::ReportScan(*s, c.lists);
        s->PostBadBlockInfo();
        LogMark();
        ReportsMark();
        // In each case at least one socket passes, so the answer is to go on.
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(LogSinceMark(), c.lines);
        skip1::ExpectSocketReports(ReportsSinceMark(), c.reports);
    }
}

// 54 with 24 bad blocks in zone 0: the zone is full, its last logical block
// on its last physical block, and zone 1 starts where it always does.
TEST_F(Zones, FullZoneOfScheme54) {
    // 24 bad blocks out of 1024 leave exactly 1000 good ones. Logical 999 reaches 1023 only as
    // long as the list leaves block 1023 itself good.
    const auto bad = skip1::Spread(24, 1, 1024);
    auto s = MakeInit(54, P());
    EXPECT_FALSE(PowerUp(*s, {bad, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 999)[0], 1023u);
    EXPECT_EQ(Translate(*s, 1000)[0], 1024u);
}

TEST_F(Zones, StopFromTheHost) {
    // Socket 2 is index 2, the one that gets 23 bad blocks in zone 1. When it fails, no socket is
    // left and the answer turns to stop.
    SocketsInJob({2});
    auto s = MakeInit(21, P());
    bbmtest::ReportScan(*s, {{}, {}, skip1::Spread(23, 1024, 2048), {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
}

TEST_F(Zones, MarkPositionOfScheme21) {
    struct Case {
        const char* value;
        uint32_t offset;
    };
    // The setting works as a switch: "1" selects offset 53, while "53" is not taken as an offset
    // and gives 0.
    for (const Case& c : {Case{"", 0}, Case{"1", 53}, Case{"0", 0}, Case{"2", 0}, Case{"53", 0}}) {
        auto s = Make(21, P(), {{"Bad Block Marker Offset", c.value}});
        EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset) << c.value;
        // Releases the first scheme before the next one is made; the assignment alone would build
        // the new one while the old one still exists.
        s.reset();
        s = Make(54, P());
        EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u) << "54 has no key: " << c.value;
    }
}

}  // namespace
