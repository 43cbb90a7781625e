// Scheme 140, BBM_ReadBack: which device blocks a read takes and where in
// the image each lands, the bad blocks it leaves unread, the banner and
// summary it posts, the special mark descriptor and its refusals. Each
// setting row is checked block by block against a model of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "support/e2e10_model.h"
#include "support/skip2_support.h"

namespace {

using bbmtest::Raised;
using skip2::Phys;
using skip2::Settings;

// A setting row with the window it must settle to. The settled values are written out by hand
// instead of computed, so the clamping rules are tested and not copied.
struct Row {
    const char* name;
    Settings settings;
    uint32_t imgBlocks;
    skip2::SocketLists lists;
    // The settled window: what the summary shows and the model reads.
    bool readBad, moved;
    uint32_t from, total;
    // A moved window is an image of its own, so the count is its total. An unmoved one keeps the
    // full image count and leaves the blocks outside the window unread: from 10 on a 30-block
    // image gives a total of 20 but a count of 30.
    uint32_t count;  // NumBlocksReadGet
};

// A start at the device limit of 2048 falls back to 0. The total is cut to what lies behind the
// start: 100 + 2000 passes 2048, so 1948 remains, and a total of 0 or none gives the same. The
// image caps it too, so a moved total of 50 on a 30-block image becomes 30.
const Row kRows[] = {
    {"no keys", {}, 2048, {{7}, {}, {300}, {}}, false, false, 0, 2048, 2048},
    {"moved from 100 total 50",
     {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "50"}},
     2048, {}, false, true, 100, 50, 50},
    {"not moved from 100 total 2000 is cut to 1948",
     {{"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "2000"}}, 2048, {}, false, false,
     100, 1948, 2048},
    {"not moved from 100 total 0", {{"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "0"}},
     2048, {}, false, false, 100, 1948, 2048},
    {"not moved from 100 total 1948 exactly",
     {{"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "1948"}}, 2048, {}, false, false,
     100, 1948, 2048},
    {"not moved from the limit gives 0", {{"BBM RB: Read Chip Blocks From", "2048"}}, 2048, {}, false, false, 0,
     2048, 2048},
    {"moved from the limit gives 0", {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "2048"}},
     2048, {}, false, true, 0, 2048, 2048},
    {"not moved from 100 without a total stays on the device", {{"BBM RB: Read Chip Blocks From", "100"}}, 2048,
     {}, false, false, 100, 1948, 2048},
    {"moved from 100 without a total stays on the device",
     {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "100"}}, 2048, {{1000}, {}, {}, {}},
     false, true, 100, 1948, 1948},
    {"moved from 100 total 50 on a 30-block image",
     {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "50"}},
     30, {}, false, true, 100, 30, 30},
    {"not moved on a 30-block image from 10", {{"BBM RB: Read Chip Blocks From", "10"}}, 30, {{12}}, false, false,
     10, 20, 30},
    {"read bad blocks", {{"BBM RB: Read Bad Blocks", "1"}}, 2048, {{7}, {}, {300}, {}}, true, false, 0, 2048, 2048},
    {"moved from 100: device block 105 is bad, not image block 5",
     {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "50"}},
     2048, {{5}, {}, {105}, {}}, false, true, 100, 50, 50},
    {"moved, reading bad blocks",
     {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Read Bad Blocks", "7"}},
     2048, {{105}}, true, true, 100, 1948, 1948},
};

constexpr uint32_t kRbPages = 2;  // pages per block of the test device: the window spans the whole device

class ReadBack : public skip2::SchemeTest {
protected:
    // Few pages per block keep a window over all 2048 blocks small; 64 pages would take 32 times
    // the memory.
    BB_SCHEME_PARAMS Device(uint32_t img) {
        return skip2::Geometry(Params(img), bbmtest::kMainWords, bbmtest::kSpareWords, 8, kRbPages);
    }
};

TEST_F(ReadBack, WindowOfBlocksAgainstTheModel) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        // Mark comes before Make here, because the banner and the summary are posted while the
        // scheme is being set up.
        Mark();
        Make(140, r.settings, Device(r.imgBlocks));
        std::vector<std::string> log = {"Bad blocking scheme = BBM_ReadBack"};
        for (const std::string& l : e2e10::ReadBackLog(r.readBad, r.moved, r.from, r.total)) log.push_back(l);
        EXPECT_EQ(LogSince(), log);
        EXPECT_EQ(S().NumBlocksReadGet(), r.count);
        EXPECT_EQ(S().NumBlocksProgGet(), r.count);
        EXPECT_EQ(S().HasSpecialBBmark(), 0);

        EXPECT_FALSE(Scan(r.lists));
        std::set<uint32_t> bad;
        // The read is shared by all sockets, so a block listed for any one of them goes unread for
        // everybody. That is why the lists are merged here, while the translation below looks at
        // each socket alone.
        for (const auto& l : r.lists) bad.insert(l.begin(), l.end());
        Window(0, r.imgBlocks);
        for (uint32_t b = 0; b < r.count; ++b) {
            // When moved from 100, image block 5 is device block 105, so a bad device block 5 has
            // no effect and a bad 105 does. Unmoved, image and device numbers are the same.
            const uint32_t device = r.moved ? r.from + b : b;
            // For a moved window the loop bound equals the total, so every block is in range. For
            // an unmoved one the loop also visits blocks before and after the window, which must
            // give a null page.
            const bool inRange = r.moved ? b < r.total : (b >= r.from && b < r.from + r.total);
            const bool read = inRange && (r.readBad || bad.count(device) == 0);
            ASSERT_LT(device, skip2::kDevBlocks) << "image block " << b;
            for (uint32_t p = 0; p < kRbPages; ++p) {
                ASSERT_EQ(PageRead(b, p), read ? InWindow(b, p) : nullptr) << "image block " << b << " page " << p;
                const PageData d = Page(b, p);
                ASSERT_EQ(d.mode, DATA_MODE_GANG);
                for (uint8_t* q : d.data) ASSERT_EQ(q, read ? InWindow(b, p) : nullptr);
            }
            Phys want;
            for (size_t i = 0; i < 4; ++i) {
                // Rows may give fewer than four lists, or none; a socket without a list has no bad
                // blocks.
                const bool listed = i < r.lists.size() &&
                                    std::find(r.lists[i].begin(), r.lists[i].end(), device) != r.lists[i].end();
                // A bad block translates to 0 on the sockets that list it, unless bad blocks are
                // read. Being outside the window makes no difference: unmoved from 100, image
                // block 5 still translates to 5 although its pages are not read.
                want[i] = listed && !r.readBad ? 0 : device;
            }
            ASSERT_EQ(Translate(b), want) << "image block " << b;
        }
        EXPECT_TRUE(Host().Reports().empty()) << "no socket fails";
    }
}

TEST_F(ReadBack, AnyBadBlocksPass) {
    SocketsInJob({1, 2, 3, 4});
    Make(140, {}, Device(2048));
    std::vector<uint32_t> many;
    // Sixty blocks, 0 to 177 in steps of 3, break both rules that fail a socket under scheme 1:
    // more than 40 entries and a bad block 0.
    for (uint32_t b = 0; b < 60; ++b) many.push_back(b * 3);
    EXPECT_FALSE(Scan({many, {0}, {}, {5}}));
    EXPECT_TRUE(Host().Reports().empty());
    EXPECT_TRUE(m_checkLog.empty());
}

TEST_F(ReadBack, TracesNameTheSocketIndex) {
    Make(140, {}, Device(2048));
    Scan({{}, {}, {9}, {}});
    Window(0, 2048);
    console::Capture cap;
    EXPECT_EQ(Translate(9), (Phys{9, 9, 0, 9}));
    EXPECT_EQ(PageRead(9, 0), nullptr);
    EXPECT_EQ(PageRead(9, 1), nullptr);
    // Both calls name the socket by its list index, 2, not by its socket number. The two page
    // reads leave one line between them, so a bad block does not flood the console page by page.
    EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"BlockNumTranslate Bad block at dut #2, block #9",
                                                     "PageDataGetRead Bad block at dut #2, block #9"}));
}

// Styles and positions at the edges, with 127 as the last position of a 128-word spare area.
TEST_F(ReadBack, MarkDescriptor) {
    struct Case {
        uint32_t style, location, spare;
    };
    for (const Case& c : {Case{3, 0, 64}, Case{3, 0, 128}, Case{6, 127, 128}, Case{1, 5, 128}}) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " at " + std::to_string(c.location));
        Mark();
        Make(140, {{"BBM RB: BB Mark Style", std::to_string(c.style)}, {"BBM RB: BB Mark Location", std::to_string(c.location)}},
             skip2::Geometry(Params(), 2048, c.spare, 8));
        EXPECT_EQ(S().HasSpecialBBmark(), 1);
        const uint16_t* d = S().GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        // The array is ten entries longer than the spare area. Entries before the mark are 0, the
        // mark entry holds the style and the rest are 15: style 1 at 5 with 128 spare words gives
        // five zeros, a 1 and 132 entries of 15.
        std::vector<uint16_t> want(c.spare + 10, 15);
        for (uint32_t k = 0; k < c.location; ++k) want[k] = 0;
        want[c.location] = static_cast<uint16_t>(c.style);
        EXPECT_EQ(std::vector<uint16_t>(d, d + c.spare + 10), want);
        const auto log = LogSince();
        // The decimal digits after 0x are right just because the styles used here are below 10.
        const std::string line = "BB mark located at #" + std::to_string(c.location) + "th of spare area, style is 0x" +
                                 std::to_string(c.style) + "\n";
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    }
    // Style 0 asks for no descriptor, and the location given with it is then ignored.
    Make(140, {{"BBM RB: BB Mark Style", "0"}, {"BBM RB: BB Mark Location", "3"}});
    EXPECT_EQ(S().HasSpecialBBmark(), 0);
    EXPECT_EQ(S().GetSpecialBBmark(), nullptr);
}

TEST_F(ReadBack, Refusals) {
    struct Case {
        const char* name;
        Settings settings;
        const char* message;
        bool memFails;
    };
    // Position 128 is the first one past a 128-word spare area. Style 0x10003 would turn into the
    // valid style 3 if it were cut to 16 bits before the check, so the whole value has to be
    // tested.
    const Case cases[] = {
        {"location 128 of 128", {{"BBM RB: BB Mark Style", "3"}, {"BBM RB: BB Mark Location", "128"}},
         "'BBM RB: BB Mark Location' has bad value", false},
        {"location missing", {{"BBM RB: BB Mark Style", "3"}}, "'BBM RB: BB Mark Location' missed", false},
        {"style 7", {{"BBM RB: BB Mark Style", "7"}, {"BBM RB: BB Mark Location", "0"}},
         "Unexpected setting for BBM RB: BB Mark Style", false},
        {"style 0x10003", {{"BBM RB: BB Mark Style", "0x10003"}, {"BBM RB: BB Mark Location", "0"}},
         "Unexpected setting for BBM RB: BB Mark Style", false},
        {"descriptor memory refused", {{"BBM RB: BB Mark Style", "3"}, {"BBM RB: BB Mark Location", "0"}},
         "No enough memory for the bad block mark descriptor", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument leaves initialization to the test, so that the error is raised inside
        // the lambda that catches it.
        Make(140, c.settings, Params(), false);
        // Armed after Make, so the refused allocation is the one Initialize asks for and not one
        // made while building the scheme.
        if (c.memFails) NextHostAllocFails();
        const HostError e = Raised([&] { S().Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.File(), "BBMgr_ReadBack");
        EXPECT_EQ(e.Message(), c.message);
    }
}

// A page must lie wholly inside the window; the offset is computed without
// wrap, so no block number reaches the window by overflow.
TEST_F(ReadBack, PagesOutsideTheWindowRaise40) {
    Make(140, {}, Params(2048));
    Window(10, 2);  // blocks 10 and 11, 64 pages each
    EXPECT_EQ(PageRead(10, 0), InWindow(10, 0));
    EXPECT_EQ(PageRead(11, 63), InWindow(11, 63));
    // With the window one byte shorter, page 63 of block 11, accepted just above, no longer fits
    // whole and must be refused. Block 9 page 63 and block 12 page 0 are the nearest pages on
    // either side.
    m_info.end_data_p -= 1;
    struct Case {
        uint32_t block, page;
    };
    // 2^19 blocks of 64 pages of 2176 bytes are 17 x 2^32 bytes: in 32 bits
    // block 10 + 2^19 would land on the window's first byte.
    for (const Case& c : {Case{11, 63}, Case{9, 63}, Case{12, 0}, Case{0, 0}, Case{10 + (1u << 19), 0}}) {
        const HostError e = Raised([&] { PageRead(c.block, c.page); });
        EXPECT_EQ(e.Code(), 40u) << c.block << "/" << c.page;
        EXPECT_EQ(e.File(), "BBMgr_ReadBack");
        EXPECT_EQ(e.Message(), "");
    }
}

}  // namespace
