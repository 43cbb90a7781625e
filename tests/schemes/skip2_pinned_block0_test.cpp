// Schemes 254 (Skip with Check image ECC) and 228 (SKIP OMAP4FX7500):
// logical block 0 always on physical block 0, the rest by the skip rule over
// the whole list; whether a bad block 0 fails the socket is what sets them
// apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/skip2_support.h"

namespace {

using skip2::Phys;
using skip2::Report;
using skip2::Settings;

std::vector<uint32_t> Blocks(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t b = from; b < to; ++b) v.push_back(b);
    return v;
}

// One scan with the outcome both schemes must give for it. The expected log and reports are kept
// per scheme, because only a bad block 0 makes them differ.
struct Case {
    const char* name;
    Settings settings;
    skip2::SocketLists lists;
    std::vector<std::string> log254, log228;
    std::vector<Report> reports254, reports228;
};

// List position i is socket 4 - i and report mask 1 << i, so a bad block at position 2 shows as
// Skt2 and 0x4. The last two rows sit on either side of the list limit: 41 entries fail both
// schemes by count, while 40 entries from 0 fit, which leaves 228 to complain about block 0
// itself.
const Case kCases[] = {
    {"block 0 bad on socket index 2", {}, {{}, {}, {0}, {}},
     {}, {"Block 0 is bad on Skt2"}, {}, {{READ, 0x4, 0, 1}}},
    {"required-good area 5..7 with bad 6", {{"Required good block area: Start block", "5"},
                                            {"Required good block area: Number of blocks", "3"}},
     {{6}, {8}, {}, {}},
     {"Bad block in Required good block area on Skt4"}, {"Bad block in Required good block area on Skt4"},
     {{READ, 0x1, 0, 1}}, {{READ, 0x1, 0, 1}}},
    {"block 0 inside the required-good area", {{"Required good block area: Start block", "0"},
                                               {"Required good block area: Number of blocks", "5"}},
     {{0}, {}, {}, {}},
     {"Bad block in Required good block area on Skt4"}, {"Block 0 is bad on Skt4"},
     {{READ, 0x1, 0, 1}}, {{READ, 0x1, 0, 1}}},
    {"41 bad blocks", {}, {{}, {}, {}, Blocks(0, 41)},
     {"To many bad blocks on Skt1, need:42 blocks"}, {"To many bad blocks on Skt1, need:42 blocks"},
     {{READ, 0x8, 0, 1}}, {{READ, 0x8, 0, 1}}},
    {"40 bad blocks from 0: the list is whole", {}, {{}, {}, {}, Blocks(0, 40)},
     {}, {"Block 0 is bad on Skt1"}, {}, {{READ, 0x8, 0, 1}}},
};

class PinnedBlock0 : public skip2::SchemeTest {};

TEST_F(PinnedBlock0, ChecksAfterTheScan) {
    for (const Case& c : kCases) {
        for (uint32_t id : {254u, 228u}) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(id));
            // A failed socket drops out of the job, so each pass has to put all four back before
            // it scans.
            SocketsInJob({1, 2, 3, 4});
            Make(id, c.settings);
            Mark();
            EXPECT_FALSE(Scan(c.lists));
            EXPECT_EQ(m_checkLog, id == 254 ? c.log254 : c.log228);
            EXPECT_EQ(ReportsSince(), id == 254 ? c.reports254 : c.reports228);
        }
    }
}

TEST_F(PinnedBlock0, Block0StaysOnBlock0AndTheRestSkip) {
    for (uint32_t id : {254u, 228u}) {
        SCOPED_TRACE(id);
        Make(id);
        // The 2048 device blocks less the 40 that may be bad leave 2008.
        EXPECT_EQ(S().NumBlocksProgGet(), 2008u);
        EXPECT_EQ(S().NumBlocksReadGet(), 2008u);
        EXPECT_EQ(S().NeedBBMStyleErase(), id == 254 ? 1 : 0);
        // Index 2 has block 0 bad and index 3 has block 3 bad. Logical 0 still answers 0 on index
        // 2, but the bad block counts for the rest there: logical 1 goes to 2. On index 3 the
        // shift starts at 3, so logical 1 stays and logical 3 goes to 4.
        Scan({{}, {}, {0}, {3}});
        EXPECT_EQ(Translate(0), (Phys{0, 0, 0, 0}));
        EXPECT_EQ(Translate(1), (Phys{1, 1, 2, 1}));
        EXPECT_EQ(Translate(3), (Phys{3, 3, 4, 4}));
        EXPECT_EQ(Translate(2007), (Phys{2007, 2007, 2008, 2008}));
    }
}

}  // namespace
