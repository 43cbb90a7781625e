// Scheme 273, None_IgnoreBB: every block in place, bad blocks left without
// data on their socket (block 0 excepted), no socket failed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "support/skip1_support.h"

namespace {

using bbmtest::SocketLists;
using skip1::Bytes;
using skip1::kNone;
using skip1::Physical;

// Checks a scheme that never moves a block: Translate returns the logical number itself, and a bad
// block shows only as an empty page from PageFor on the socket concerned. PowerUp takes the lists
// and decides what is dropped; PageFor applies that and prints the drop messages. Expected pages
// and messages are worked out from the same lists, where index i stands for socket 4 - i.
class IgnoreBB : public skip1::SkipSchemeTest {};

// Socket 2 (index 2) bad 7, socket 1 (index 3) bad 0, socket 3 (index 1) 45
// bad blocks: more than the list holds.
SocketLists Lists() {
    std::vector<uint32_t> many = skip1::Spread(44, 20, 108);  // 20, 22, .. 106
    // 107 is odd and the spread values are even, so it adds a 45th distinct block.
    many.push_back(107);
    return {{}, many, {7}, {0}};
}

TEST_F(IgnoreBB, BadBlocksGetNoDataOnTheirSocketOnly) {
    const SocketLists lists = Lists();
    auto s = MakeInit(273, P(128));
    // Marked before PowerUp, so only reports from the power-up and later count.
    ReportsMark();
    EXPECT_FALSE(PowerUp(*s, lists));
    EXPECT_TRUE(ReportsSinceMark().empty()) << "no socket fails";
    ImagePageInfo info = Window(0, 128);
    // Capturing starts after PowerUp, so the lines compared at the end come from the page calls
    // alone.
    console::Capture cap;
    for (uint32_t b = 0; b < 128; ++b) {
        EXPECT_EQ(Translate(*s, b), (Physical{b, b, b, b})) << "a bad block translates to itself";
        for (uint32_t page : {0u, 1u, 63u}) {
            DATA_MODE_E mode = DATA_MODE_GANG;
            const auto got = PageFor(*s, b, page, info, &mode);
            bool anyDropped = false;
            for (int i = 0; i < 4; ++i) {
                // Block 0 gets its data even on index 3, where it is bad.
                const bool bad = b != 0 && skip1::AsSet(lists[i]).count(b) != 0;
                anyDropped = anyDropped || bad;
                if (bad)
                    EXPECT_TRUE(got[i].empty()) << b << " index " << i;
                else
                    EXPECT_EQ(got[i], ImagePage(b, page)) << b << " index " << i;
            }
            // One dropped socket is enough to switch the page to SET, since the sockets no longer
            // share the same data.
            EXPECT_EQ(mode, anyDropped ? DATA_MODE_SET : DATA_MODE_GANG) << b;
        }
    }
    // One line per dropped block and socket, for page 0 only.
    std::vector<std::string> want;
    // The expected order is by block, then by index, so socket 4 comes first within a block.
    // Starting at 1 leaves out bad block 0. That makes 46 lines: 45 for index 1 and one for block
    // 7 on index 2.
    for (uint32_t b = 1; b < 128; ++b) {
        for (int i = 0; i < 4; ++i)
            if (skip1::AsSet(lists[i]).count(b) != 0)
                want.push_back("   Drop Block " + std::to_string(b) + ", Skt " + std::to_string(4 - i));
    }
    EXPECT_EQ(cap.Lines(), want);
    EXPECT_NE(std::find(want.begin(), want.end(), "   Drop Block 7, Skt 2"), want.end());
    EXPECT_NE(std::find(want.begin(), want.end(), "   Drop Block 107, Skt 3"), want.end()) << "also past the list";

    uint8_t* read = nullptr;
    s->PageDataGetRead(7, 0, read, info);
    EXPECT_EQ(Bytes(read, read + bbmtest::kPageBytes), ImagePage(7, 0)) << "a read reads the block in place";
}

TEST_F(IgnoreBB, EachPowerUpStartsTheMapsAfresh) {
    auto s = MakeInit(273, P(16));
    PowerUp(*s, {{3}, {}, {}, {}});
    PowerUp(*s, {{}, {4}, {}, {}});
    ImagePageInfo info = Window(0, 16);
    // Block 3 was dropped by the first power-up only, so its data must be back on index 0 after
    // the second.
    EXPECT_FALSE(PageFor(*s, 3, 0, info)[0].empty());
    EXPECT_TRUE(PageFor(*s, 4, 0, info)[1].empty());
}

// A read covers the image; blocks beyond the device have no physical block
// and get no data.
TEST_F(IgnoreBB, BlocksBeyondTheDevice) {
    auto s = MakeInit(273, P(2050));
    PowerUp(*s, {{2047}, {}, {}, {}});
    EXPECT_EQ(s->NumBlocksReadGet(), 2050u);
    // Programming is capped at the device's 2048 blocks, with none held back for bad ones, as
    // nothing is skipped.
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    ReportsMark();
    EXPECT_EQ(Translate(*s, 2048), (Physical{kNone, kNone, kNone, kNone}));
    // 2047 is bad on index 0 and still translates to itself; only blocks 2048 and up have no
    // place.
    EXPECT_EQ(Translate(*s, 2047), (Physical{2047, 2047, 2047, 2047}));
    EXPECT_TRUE(ReportsSinceMark().empty());
    ImagePageInfo info = Window(2047, 3);
    DATA_MODE_E mode = DATA_MODE_GANG;
    const auto got = PageFor(*s, 2049, 0, info, &mode);
    // With no physical block on any socket, all four pages are empty, and the mode is SET as for a
    // dropped bad block.
    EXPECT_EQ(mode, DATA_MODE_SET);
    for (const Bytes& b : got) EXPECT_TRUE(b.empty());
}

TEST_F(IgnoreBB, MarkPosition) {
    // Only the value 1 moves the mark, to 48; an empty value and 3 both give 0. No Initialize is
    // needed for this.
    for (const auto& [value, offset] : std::vector<std::pair<std::string, uint32_t>>{{"", 0}, {"1", 48}, {"3", 0}}) {
        auto s = Make(273, P(), {{"Bad Block Marker Offset", value}});
        EXPECT_EQ(s->GetBadBlockMarkOffset(), offset) << value;
        // Gives up the first scheme before the next is made, so the two never exist together.
        s.reset();
        s = Make(134, P(), {{"Bad Block Marker Offset", value}});
        EXPECT_EQ(s->GetBadBlockMarkOffset(), offset) << value;
    }
}

}  // namespace
