// Schemes 238 (MTK Android Nand Writer 6516: data by the skip rule and a
// table block on the device's last block) and 242 (Skip With ReedSolomonECC:
// one block more than scheme 1, placed as data). The table block's pages are
// checked byte by byte against a model of the layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "support/skip2_support.h"

namespace {

using bbmtest::Raised;
using skip2::kPages;
using skip2::Phys;
using skip2::Report;
using skip2::Settings;

constexpr char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

std::vector<uint32_t> Blocks(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t b = from; b < to; ++b) v.push_back(b);
    return v;
}

// The marker page: 0xFF, the text with its zero byte from byte 0, 0x00 at
// the mark byte; on a 16-bit bus bytes 0..41 swapped in pairs.
std::vector<uint8_t> MarkerModel(uint32_t pageBytes, uint32_t markByte, bool wide) {
    std::vector<uint8_t> page(pageBytes, 0xFF);
    std::memcpy(page.data(), kMark, sizeof kMark);
    page.at(markByte) = 0x00;
    if (wide)
        for (uint32_t i = 0; i < 42; i += 2) std::swap(page[i], page[i + 1]);
    return page;
}

std::vector<uint8_t> ListModel(uint32_t pageBytes, const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> page(pageBytes, 0x00);
    for (size_t k = 0; k < bad.size(); ++k)
        for (int j = 0; j < 4; ++j) page.at(4 * k + j) = static_cast<uint8_t>(bad[k] >> (24 - 8 * j));
    return page;
}

class TableBlock : public skip2::SchemeTest {
protected:
    // Window over the last data blocks and the table block (logical 2000..2008).
    void TableWindow() { Window(2000, 9); }

    // Every page of the table block against the layout; lists[i] = what the
    // list page of socket index i must hold (none: the image's page).
    void ExpectTable(uint32_t markByte, bool wide, const std::vector<std::vector<uint32_t>>* lists) {
        const uint32_t pb = static_cast<uint32_t>(PageBytes());
        const std::vector<uint8_t> marker = MarkerModel(pb, markByte, wide);
        const std::vector<uint8_t> blank(pb, 0xFF);
        for (uint32_t p = 0; p < kPages; ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            const PageData d = Page(2008, p);
            if (p == 63) {
                if (lists == nullptr) {
                    EXPECT_EQ(d.mode, DATA_MODE_GANG);
                    for (uint8_t* q : d.data) EXPECT_EQ(q, InWindow(2008, 63));
                    continue;
                }
                ASSERT_EQ(d.mode, DATA_MODE_SET);
                for (int i = 0; i < 4; ++i) {
                    ASSERT_NE(d.data[i], nullptr);
                    EXPECT_EQ(Bytes(d.data[i]), ListModel(pb, (*lists)[i])) << "socket index " << i;
                }
                continue;
            }
            EXPECT_EQ(d.mode, DATA_MODE_GANG);
            for (uint8_t* q : d.data) ASSERT_TRUE(q == d.data[0] && q != nullptr);
            const bool isMarker = p == 0 || p == 1 || p == 60 || p == 62;
            EXPECT_EQ(Bytes(d.data[0]), isMarker ? marker : blank);
        }
    }
};

TEST_F(TableBlock, CountsSelectionAndPlacement) {
    Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 2008, false);
    const uint32_t commits = Host().Commits();
    Make(238);
    EXPECT_EQ(S().NumBlocksProgGet(), 2009u);
    EXPECT_EQ(S().NumBlocksReadGet(), 2009u);
    EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 2008));
    EXPECT_EQ(Host().Commits(), commits + 1);
    EXPECT_EQ(S().NeedBBMStyleErase(), 1);
    EXPECT_FALSE(Scan({{5, 700}, {}, {2047}, {3, 4}}));
    EXPECT_EQ(Translate(2008), (Phys{2047, 2047, 2047, 2047}));
    EXPECT_EQ(Translate(700), (Phys{702, 700, 700, 702}));
    EXPECT_EQ(Translate(2007), (Phys{2009, 2007, 2007, 2009}));

    Make(238, {}, Params(100));
    EXPECT_EQ(S().NumBlocksProgGet(), 101u);
    EXPECT_EQ(Translate(100), (Phys{2047, 2047, 2047, 2047}));
    EXPECT_EQ(Translate(99), (Phys{99, 99, 99, 99}));

    Make(242);
    EXPECT_EQ(S().NumBlocksProgGet(), 2009u);
    EXPECT_EQ(S().NumBlocksReadGet(), 2009u);
    EXPECT_EQ(S().NeedBBMStyleErase(), 0);
    EXPECT_FALSE(Scan({{5}, {}, {}, {}}));
    EXPECT_EQ(Translate(2008), (Phys{2009, 2008, 2008, 2008}));
}

TEST_F(TableBlock, PagesAgainstTheLayout) {
    SocketsInJob({1, 2, 3, 4});
    Make(238);
    TableWindow();
    const std::vector<uint8_t> before = m_window;
    ExpectTable(2096, false, nullptr);  // before the first scan: the image's list page
    console::Capture cap;
    EXPECT_FALSE(Scan({{5, 700}, {}, {2047}, {}}));
    EXPECT_EQ(cap.Text(), std::string("MARK = ") + kMark + "\nm_bSetBBTable = 1\n");
    const std::vector<std::vector<uint32_t>> lists = {{5, 700}, {}, {2047}, {}};
    ExpectTable(2096, false, &lists);
    // The data blocks are the image's pages.
    for (uint32_t b : {2000u, 2007u})
        for (uint32_t p : {0u, 1u, 63u}) {
            const PageData d = Page(b, p);
            EXPECT_EQ(d.mode, DATA_MODE_GANG);
            for (uint8_t* q : d.data) EXPECT_EQ(q, InWindow(b, p));
        }
    EXPECT_TRUE(m_window == before) << "the image window is never written";

    // The list page from 00 00 00 05 00 00 02 BC, the rest zeros.
    const uint8_t* l = Page(2008, 63).data[0];
    EXPECT_EQ(std::vector<uint8_t>(l, l + 9), (std::vector<uint8_t>{0, 0, 0, 5, 0, 0, 2, 0xBC, 0}));

    // A later power-up with fewer bad blocks writes only the new list.
    EXPECT_FALSE(Scan({{5}, {}, {}, {}}));
    const std::vector<std::vector<uint32_t>> fewer = {{5}, {}, {}, {}};
    ExpectTable(2096, false, &fewer);
}

TEST_F(TableBlock, MarkPosition) {
    struct Case {
        const char* value;  // nullptr: not set
        uint32_t markByte;
    };
    for (const Case& c : {Case{nullptr, 2096}, Case{"0x0FFFFFFF", 2096}, Case{"10", 2068}, Case{"0", 2048},
                          Case{"63", 2174}}) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        Make(238, c.value ? Settings{{"BB: mark position", c.value}} : Settings{});
        TableWindow();
        ExpectTable(c.markByte, false, nullptr);
    }
    // Positions whose byte falls outside the page, also where 32 bits would wrap.
    for (const char* v : {"64", "0x7FFFFC00", "0xFFFFFC00", "0xFFFFFFFF"}) {
        SCOPED_TRACE(v);
        Make(238, {{"BB: mark position", v}}, Params(), false);
        const HostError e = Raised([&] { S().Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.File(), "BBMgr_MTK_Android_NAND_6516");
        EXPECT_EQ(e.Message(), "Unexpected setting for BB: mark position");
    }
}

TEST_F(TableBlock, SixteenBitBus) {
    Make(238, {}, skip2::Geometry(Params(), 1024, 64, 16));
    TableWindow();
    EXPECT_FALSE(Scan({{5, 700}, {}, {}, {}}));
    const std::vector<std::vector<uint32_t>> lists = {{5, 700}, {}, {}, {}};
    ExpectTable(2096, true, &lists);
    const uint8_t* m = Page(2008, 0).data[0];
    EXPECT_EQ(m[0], 'E');
    EXPECT_EQ(m[1], 'R');
    EXPECT_EQ(m[40], 0xFF);
    EXPECT_EQ(m[41], 0x00);
}

// The last data block must stay off the blocks the extra logical block
// needs: 238's data below the table block, 242's extra block on the device.
TEST_F(TableBlock, DataThatWouldReachTheExtraBlockFailsTheSocket) {
    struct Case {
        uint32_t id;
        std::vector<uint32_t> bad;
        bool fails;
    };
    const Case cases[] = {
        {238, Blocks(1, 41), true},   // 40 below 2047: data block 2007 would be on 2047
        {238, [] { auto v = Blocks(1, 40); v.push_back(2047); return v; }(), false},
        {238, Blocks(1, 40), false},
        {242, Blocks(1, 41), true},   // its block 2008 would be past the end
        {242, Blocks(1, 40), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " with " + std::to_string(c.bad.size()) + " bad");
        SocketsInJob({1, 2, 3, 4});
        Make(c.id);
        Mark();
        EXPECT_FALSE(Scan({{}, c.bad, {}, {}}));
        if (c.fails) {
            EXPECT_EQ(m_checkLog, std::vector<std::string>{"To many bad blocks on Skt3, need:41 blocks"});
            EXPECT_EQ(ReportsSince(), (std::vector<Report>{{READ, 0x2, 0, 1}}));
        } else {
            EXPECT_TRUE(m_checkLog.empty());
            EXPECT_TRUE(ReportsSince().empty());
        }
    }
    // A socket the base check failed is not failed twice.
    SocketsInJob({1, 2, 3, 4});
    Make(238);
    Mark();
    auto bad = Blocks(1, 41);
    bad.insert(bad.begin(), 0);
    EXPECT_FALSE(Scan({bad, {}, {}, {}}));
    EXPECT_EQ(m_checkLog, std::vector<std::string>{"To many bad blocks on Skt4, need:42 blocks"});
    EXPECT_EQ(ReportsSince().size(), 1u);
}

TEST_F(TableBlock, RefusalsAtInitialize) {
    // The list of a socket (up to blkBadMax + 1 entries of 4 bytes) must fit a page.
    Make(238, {}, Params(2048, 543));
    Make(238, {}, Params(2048, 544), false);
    HostError e = Raised([&] { S().Initialize(); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.File(), "BBMgr_MTK_Android_NAND_6516");
    EXPECT_EQ(e.Message(), "A list of 545 bad blocks does not fit the 2176 bytes of a page");
    // Host memory refused for any of the page buffers.
    for (int nth = 1; nth <= 6; ++nth) {
        SCOPED_TRACE(nth);
        Make(238, {}, Params(), false);
        hostsim::HostFaults f;
        f.memFailAfter = static_cast<int64_t>(Host().Allocations()) + nth;
        Host().FaultsSet(f);
        e = Raised([&] { S().Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), "No enough memory for the table block pages");
        Drop();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
    Host().FaultsSet({});
}

// The table block number is kept whole on a device with more blocks than
// 16 bits can count.
TEST_F(TableBlock, LargeDeviceKeepsTheWholeTableBlockNumber) {
    BB_SCHEME_PARAMS p = Params(70000);
    p.devBlocks = 70000;
    Make(238, {}, p);
    EXPECT_EQ(S().NumBlocksProgGet(), 69961u);
    EXPECT_EQ(Translate(69960), (Phys{69999, 69999, 69999, 69999}));
    EXPECT_EQ(Translate(69960 - 65536), (Phys{4424, 4424, 4424, 4424}));
}

TEST_F(TableBlock, ReedSolomonPagesComeFromTheImage) {
    Make(242);
    Window(2000, 9);
    EXPECT_FALSE(Scan({{5}, {}, {}, {}}));
    const std::vector<uint8_t> before = m_window;
    for (uint32_t p = 0; p < kPages; ++p) {
        const PageData d = Page(2008, p);
        EXPECT_EQ(d.mode, DATA_MODE_GANG);
        for (uint8_t* q : d.data) EXPECT_EQ(q, InWindow(2008, p));
    }
    EXPECT_TRUE(m_window == before);
}

}  // namespace
