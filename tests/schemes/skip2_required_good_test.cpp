// Schemes 94 (Skip with Required Good Blocks) and 88 (Skip_Inventec): a bad
// block inside the required-good run fails its socket while the scan
// reports it and never reaches the list; blocks outside follow the skip
// rule and the base checks. Also their refusals and the mark descriptor
// they build but never hand out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "support/skip2_support.h"

namespace {

using bbmtest::Raised;
using skip2::Phys;
using skip2::Report;
using skip2::Settings;

// Address in a report made while the scan is still running: block 107 gives 440320. Even block 0
// gives 2048, which sets such a failure apart from the base check, whose reports carry address 0.
constexpr uint32_t kAddr(uint32_t block) { return block * 4096 + 2048; }

// The end is left out, so Blocks(10, 51) holds 41 entries.
std::vector<uint32_t> Blocks(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t b = from; b < to; ++b) v.push_back(b);
    return v;
}

// The run covers 100 to 107; block 108 is the first one outside.
const Settings kRun100x8 = {{"Required good block area: Start block", "100"},
                            {"Required good block area: Number of blocks", "8"}};

// One scan with its reports, its check log and a few translations. The last field of a report is 0
// when the run fails the socket at report time and 1 when the check after the scan does.
struct RunCase {
    const char* name;
    uint32_t id;
    Settings settings;
    skip2::SocketLists lists;
    std::vector<Report> reports;  // at report time, then after the scan, in order
    std::vector<std::string> log;
    std::vector<std::pair<uint32_t, Phys>> translations;
};

// A block inside the run stays out of the list, so logical 107 still translates to 107 on the
// socket that failed for it. Outside, the skip rule applies: with 99 and 108 bad, logical 99 goes
// to 100, and logical 107 would land on 108 and goes on to 109. For 88 the area keys feed the base
// check alone: 22 lies in 20 to 24 and fails after the scan, while its own run stays 0 to 9.
const RunCase kRunCases[] = {
    {"94 start 100 size 8: 107 fails at report time, 108 is skipped",
     94, kRun100x8, {{}, {107}, {108}, {}},
     {{READ, 0x2, kAddr(107), 0}}, {},
     {{107, {107, 107, 107, 107}}, {108, {108, 108, 109, 108}}, {99, {99, 99, 99, 99}}}},
    {"94 start 100 size 8: 99 and 108 are outside the run",
     94, kRun100x8, {{99, 108}, {}, {}, {100}},
     {{READ, 0x8, kAddr(100), 0}}, {},
     {{99, {100, 99, 99, 99}}, {107, {109, 107, 107, 107}}}},
    {"94 size 0 fails nobody", 94,
     {{"Required good block area: Start block", "100"}, {"Required good block area: Number of blocks", "0"}},
     {{100}, {101}, {}, {}}, {}, {},
     {{100, {101, 100, 100, 100}}, {101, {102, 102, 101, 101}}}},
    {"94 start near the top of the range: no wrap into the low blocks", 94,
     {{"Required good block area: Start block", "2047"}, {"Required good block area: Number of blocks", "1"}},
     {{5}, {}, {}, {2047}}, {{READ, 0x8, kAddr(2047), 0}}, {}, {{5, {6, 5, 5, 5}}}},
    {"94 start 100: a bad block 0 fails by the base check", 94, kRun100x8, {{}, {}, {0}, {}},
     {{READ, 0x4, 0, 1}}, {"Block 0 is bad on Skt2"}, {}},
    {"88: 9 fails at report time, 10 is skipped", 88, {}, {{9}, {10}, {}, {}},
     {{READ, 0x1, kAddr(9), 0}}, {},
     {{9, {9, 9, 9, 9}}, {10, {10, 11, 10, 10}}}},
    {"88: block 0 is in its run", 88, {}, {{}, {}, {}, {0}}, {{READ, 0x8, kAddr(0), 0}}, {},
     {{0, {0, 0, 0, 0}}}},
    {"88 with area keys 20/5: the run stays 0..9, the base check takes 22", 88,
     {{"Required good block area: Start block", "20"}, {"Required good block area: Number of blocks", "5"}},
     {{22}, {25}, {9}, {}},
     {{READ, 0x4, kAddr(9), 0}, {READ, 0x1, 0, 1}}, {"Bad block in Required good block area on Skt4"},
     {{21, {21, 21, 21, 21}}, {25, {26, 26, 25, 25}}}},
    {"a block bad on two sockets inside the run gives two reports", 94, kRun100x8,
     {{103}, {}, {103}, {}}, {{READ, 0x1, kAddr(103), 0}, {READ, 0x4, kAddr(103), 0}}, {}, {}},
    {"41 bad blocks outside the run overflow the list", 88, {},
     {{5}, {}, {}, Blocks(10, 51)},
     {{READ, 0x1, kAddr(5), 0}, {READ, 0x8, 0, 1}}, {"To many bad blocks on Skt1, need:42 blocks"}, {}},
};

class RequiredGood : public skip2::SchemeTest {};

TEST_F(RequiredGood, RunFailsAtReportTimeAndTheRestFollowsTheSkipRule) {
    for (const RunCase& c : kRunCases) {
        SCOPED_TRACE(c.name);
        // Most rows fail a socket, which leaves the job, so all four are put back before the next
        // row.
        SocketsInJob({1, 2, 3, 4});
        Make(c.id, c.settings);
        Mark();
        EXPECT_FALSE(Scan(c.lists));
        EXPECT_EQ(ReportsSince(), c.reports);
        EXPECT_EQ(m_checkLog, c.log);
        // Translations are checked on failed sockets too, since this is how a block that stayed
        // out of the list shows.
        for (const auto& [block, want] : c.translations) EXPECT_EQ(Translate(block), want) << block;
    }
}

TEST_F(RequiredGood, ReportTraceNamesTheClassAndTheRun) {
    struct Case {
        uint32_t id;
        Settings settings;
        uint32_t block;
        const char* text;
    };
    // The text gives the last block of the run, not the end behind it: 100 + 8 - 1 is 107. For 88
    // the run is fixed and needs no keys.
    const Case cases[] = {
        {94, kRun100x8, 104,
         "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#104 found within the block#100~#107 is not allowed\n"},
        {88, {}, 3, "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#3 found within the block#0~#9 is not allowed\n"},
    };
    for (const Case& c : cases) {
        SocketsInJob({1, 2, 3, 4});
        Make(c.id, c.settings);
        S().NewDevicesNotify();
        console::Capture cap;
        // The answer is 0 even though the socket behind mask 0x2 fails, because three others are
        // still in the job.
        EXPECT_EQ(S().ReportBadBlock(0x2, c.block), 0);
        EXPECT_EQ(cap.Text(), c.text);
    }
}

// A socket out of the job takes no entry and is never failed; the last
// socket failing in the run makes the answer 1 (the algorithm then raises
// "Unknown error calling ReportBadBlock").
TEST_F(RequiredGood, SocketsOutOfTheJobAndTheLastSocketFailing) {
    SocketsInJob({2, 3, 4});  // socket 1 (index 3) is out
    Make(94, kRun100x8);
    S().NewDevicesNotify();
    Mark();
    // Block 101 lies in the run, but the one socket named by the mask is out of the job, so
    // nothing is reported.
    EXPECT_EQ(S().ReportBadBlock(0x8, 101), 0);
    // Indexes 0 and 1 fail with one report each, in index order. Socket 2 is left, so the answer
    // is still 0.
    EXPECT_EQ(S().ReportBadBlock(0x3, 102), 0);
    EXPECT_EQ(ReportsSince(), (std::vector<Report>{{READ, 0x1, kAddr(102), 0}, {READ, 0x2, kAddr(102), 0}}));
    // The mask names all four sockets, yet only index 2 is still in the job. It gets the third
    // report, and the sockets that failed before get no second one.
    EXPECT_EQ(S().ReportBadBlock(0xF, 107), 1);  // socket 2, the last one in the job
    EXPECT_EQ(ReportsSince().size(), 3u);
    EXPECT_EQ(ReportsSince().back(), (Report{READ, 0x4, kAddr(107), 0}));
    EXPECT_TRUE(Host().Socket(1).failures.empty());

    SocketsInJob({1, 2, 3, 4});
    Make(88);
    S().NewDevicesNotify();
    // With every socket failing in a single call the answer is 1 as well.
    EXPECT_EQ(S().ReportBadBlock(0xF, 4), 1) << "all four in the run";
}

// A translation past the device end on a socket already failed (here by the
// base check, after its blocks were listed) raises nothing and reports
// nothing more: that socket is out of the job.
TEST_F(RequiredGood, PastTheEndOnAFailedSocketIsSilent) {
    SocketsInJob({1, 2, 3, 4});
    Make(94, kRun100x8);
    // Blocks 2000 to 2038 and the 0 added in front make 40 entries, just what the list takes. The
    // socket therefore fails for its bad block 0 and not by count, and its list is complete when
    // the translation below uses it.
    std::vector<uint32_t> many = Blocks(2000, 2039);
    many.insert(many.begin(), 0);
    EXPECT_FALSE(Scan({many, {2000}, {}, {}}));
    EXPECT_EQ(m_checkLog, std::vector<std::string>{"Block 0 is bad on Skt4"});
    Mark();
    // On index 0 logical 2020 would need block 2060, past the 2048 of the device, hence kNone.
    // Index 1 skips block 2000 and gives 2021. Raised returns an error with code 0 when nothing is
    // thrown.
    const HostError e = Raised([&] { EXPECT_EQ(Translate(2020), (Phys{skip2::kNone, 2021, 2020, 2020})); });
    EXPECT_EQ(e.Code(), 0u) << e.Message();
    EXPECT_TRUE(ReportsSince().empty());
    EXPECT_TRUE(LogSince().empty());
}

// The file name tells which class refuses: the schemes check their keys, spare area and bus width
// themselves, while an area past the device is caught by BadBlockMgr.
TEST_F(RequiredGood, Refusals) {
    struct Case {
        const char* name;
        uint32_t id;
        Settings settings;
        BB_SCHEME_PARAMS p;
        uint32_t code;
        const char* file;
        const char* message;
    };
    const BB_SCHEME_PARAMS dev = Params();
    // The 32-word row for 94 sets no keys on purpose: the spare area message must win over the
    // missing key messages. An area from 2040 with 9 blocks would end at 2048, one past the last
    // block.
    const Case cases[] = {
        {"94 without a start", 94, {{"Required good block area: Number of blocks", "8"}}, dev, 553, "BBMgr_Skip_RGB",
         "Missed Special Feature 'Required good block area: Start block'"},
        {"94 without a size", 94, {{"Required good block area: Start block", "100"}}, dev, 553, "BBMgr_Skip_RGB",
         "Missed Special Feature 'Required good block area: Number of blocks'"},
        {"94 on 32 spare words, before any key", 94, {}, skip2::Geometry(dev, 1024, 32, 16), 553, "BBMgr_Skip_RGB",
         "Only Large page devices supportted by this BBM now"},
        {"88 on 32 spare words", 88, {}, skip2::Geometry(dev, 1024, 32, 8), 553, "BBMgr_Skip_Inventec",
         "Only Large page devices supportted by this BBM now"},
        {"94 with an area past the device", 94,
         {{"Required good block area: Start block", "2040"}, {"Required good block area: Number of blocks", "9"}},
         dev, 553, "BadBlockMgr", "NeededGoodBlock area exceeds device size."},
        {"88 on a 32-bit bus", 88, {}, skip2::Geometry(dev, 2048, 64, 32), 553, "BBMgr_Skip_Inventec",
         "device data width specified niether 16 nor 8!?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Initialize is left to the lambda below, where its error can be caught.
        Make(c.id, c.settings, c.p, false);
        const HostError e = Raised([&] { S().Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.File(), c.file);
        EXPECT_EQ(e.Message(), c.message);
    }
    // The 64-word spare of a 2048 + 64 page is enough.
    for (uint32_t id : {94u, 88u}) {
        Make(id, kRun100x8, skip2::Geometry(dev, 2048, 64, 8), false);
        EXPECT_EQ(Raised([&] { S().Initialize(); }).Code(), 0u) << id;
    }
    Make(94, kRun100x8, dev, false);
    // A bad block reported before Initialize raises an error instead of being dropped in silence.
    const HostError e = Raised([&] { S().ReportBadBlock(1, 5); });
    EXPECT_EQ(e.Code(), 32u);
    EXPECT_EQ(e.File(), "BBMgr_Skip_RGB");
    EXPECT_EQ(e.Message(), "not intialized");
}

TEST_F(RequiredGood, DescriptorIsBuiltOnceAndNeverHandedOut) {
    struct Case {
        uint32_t id;
        BB_SCHEME_PARAMS p;
        // Listing just the entries that differ from 0 keeps the rows short.
        std::vector<std::pair<uint32_t, uint16_t>> codes;  // entry, code; 0 elsewhere
    };
    const BB_SCHEME_PARAMS dev = Params();
    // The last spare entry holds 15, so it moves from 127 to 63 with the spare size. On an 8-bit
    // bus 94 has one code, at entry 5, and 88 has four, 16 entries apart. On the 16-bit bus both
    // schemes give the same array.
    const Case cases[] = {
        {94, dev, {{5, 3}, {127, 15}}},
        {88, dev, {{5, 4}, {21, 4}, {37, 4}, {53, 4}, {127, 15}}},
        {94, skip2::Geometry(dev, 1024, 64, 16), {{0, 1}, {63, 15}}},
        {88, skip2::Geometry(dev, 1024, 64, 16), {{0, 1}, {63, 15}}},
        {88, skip2::Geometry(dev, 2048, 64, 8), {{5, 4}, {21, 4}, {37, 4}, {53, 4}, {63, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " spare " + std::to_string(c.p.spareAreaWords));
        Make(c.id, kRun100x8, c.p);
        // The scheme answers that it has no special mark although the array exists, unlike scheme
        // 140, which answers 1 once a mark style is set.
        EXPECT_EQ(S().HasSpecialBBmark(), 0);
        const uint16_t* d = S().GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        std::vector<uint16_t> want(c.p.spareAreaWords, 0);
        // Using at() makes a row whose entry lies past the spare area throw instead of writing out
        // of bounds.
        for (const auto& [k, v] : c.codes) want.at(k) = v;
        EXPECT_EQ(std::vector<uint16_t>(d, d + c.p.spareAreaWords), want);
        // The same pointer together with an unchanged number of host blocks shows that a second
        // Initialize neither replaces the array nor allocates another beside it.
        const size_t blocks = Host().OutstandingBlocks();
        S().Initialize();
        EXPECT_EQ(S().GetSpecialBBmark(), d) << "a second Initialize keeps it";
        EXPECT_EQ(Host().OutstandingBlocks(), blocks);
    }
    // The host refusing the memory leaves the scheme without one.
    Make(88, {}, dev, false);
    NextHostAllocFails();
    // A refused allocation is no error here, since the array is not needed for placing blocks;
    // scheme 140 raises 553 in the same situation.
    EXPECT_EQ(Raised([&] { S().Initialize(); }).Code(), 0u);
    EXPECT_EQ(S().GetSpecialBBmark(), nullptr);
}

TEST_F(RequiredGood, JobCounts) {
    for (uint32_t id : {94u, 88u}) {
        // The count is the smaller of the image and 2048 - 40. An image of exactly 2008 blocks
        // fits without being cut.
        for (const auto& [img, want] : {std::pair{2048u, 2008u}, {100u, 100u}, {2008u, 2008u}}) {
            Make(id, kRun100x8, Params(img));
            EXPECT_EQ(S().NumBlocksProgGet(), want) << id << " " << img;
            EXPECT_EQ(S().NumBlocksReadGet(), want) << id << " " << img;
        }
    }
}

}  // namespace
