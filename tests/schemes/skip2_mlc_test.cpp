// The MLC page-skip schemes: 98, 138, 176 and 186 give fixed pages of
// logical block 0 no data; 139 gives every all-0xFF page no data in a
// program job only. Reading always gets every page.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "board/console_sinks.h"
#include "support/skip2_support.h"

namespace {

using bbmtest::Raised;
using skip2::kPages;
using skip2::Phys;

struct FixedCase {
    uint32_t id;
    std::set<uint32_t> pages;  // of logical block 0, given no data
};

const FixedCase kFixed[] = {
    {98, {2, 3, 4, 5, 126, 127}},
    {138, {4, 5, 6, 7, 8, 9, 126, 127}},
    {176, {4, 5, 6, 7, 8, 9, 126, 127}},
    {186, {4, 5, 6, 7, 8, 9, 126, 127}},
};

class MlcPages : public skip2::SchemeTest {
protected:
    // Every page of blocks 0..2: the pages without data, and for the others
    // the window's page for all four sockets in gang mode.
    std::set<uint32_t> PagesLeftOut(uint32_t block, uint32_t pages) {
        std::set<uint32_t> out;
        for (uint32_t p = 0; p < pages; ++p) {
            const PageData d = Page(block, p);
            EXPECT_EQ(d.mode, DATA_MODE_GANG);
            if (d.data[0] == nullptr) {
                EXPECT_TRUE(d.data[1] == nullptr && d.data[2] == nullptr && d.data[3] == nullptr);
                out.insert(p);
            } else {
                for (uint8_t* q : d.data) EXPECT_EQ(q, InWindow(block, p)) << block << "/" << p;
            }
            EXPECT_EQ(PageRead(block, p), InWindow(block, p)) << "reading gets every page";
        }
        return out;
    }
};

TEST_F(MlcPages, FixedPagesOfLogicalBlock0) {
    for (const FixedCase& c : kFixed) {
        for (uint32_t pages : {64u, 128u}) {
            SCOPED_TRACE(std::to_string(c.id) + ", " + std::to_string(pages) + " pages");
            Make(c.id, {}, skip2::Geometry(Params(3), bbmtest::kMainWords, bbmtest::kSpareWords, 8, pages));
            Window(0, 3);
            std::set<uint32_t> want;
            for (uint32_t p : c.pages)
                if (p < pages) want.insert(p);
            EXPECT_EQ(PagesLeftOut(0, pages), want);
            EXPECT_TRUE(PagesLeftOut(1, pages).empty());
            EXPECT_TRUE(PagesLeftOut(2, pages).empty());
            // A verify asks for the same pages: the same ones are left out.
            Host().CurrentOpSet(OP_CODE_VERIFY_READ);
            EXPECT_EQ(PagesLeftOut(0, pages), want);
            Host().CurrentOpSet(0);
        }
    }
}

// Logical block 0 is wherever the skip rule puts it: with physical block 0
// bad on one socket its pages lie in block 1 there, and the base check
// fails that socket.
TEST_F(MlcPages, Block0BadOnOneSocket) {
    for (uint32_t id : {98u, 138u, 139u, 176u, 186u}) {
        SCOPED_TRACE(id);
        SocketsInJob({1, 2, 3, 4});
        Make(id);
        Mark();
        EXPECT_FALSE(Scan({{}, {0}, {}, {}}));
        EXPECT_EQ(m_checkLog, std::vector<std::string>{"Block 0 is bad on Skt3"});
        EXPECT_EQ(ReportsSince(), (std::vector<skip2::Report>{{READ, 0x2, 0, 1}}));
        EXPECT_EQ(Translate(0), (Phys{0, 1, 0, 0}));
        EXPECT_EQ(S().NumBlocksProgGet(), 2008u);
        EXPECT_EQ(S().NumBlocksReadGet(), 2008u);
    }
}

class Mlc3 : public MlcPages {
protected:
    // Blocks 0..1 of the window with page 3 of each block all 0xFF, page 5
    // all 0xFF but one 0xFE byte at `at`.
    void BlankPages(uint32_t at) {
        for (uint32_t b = 0; b < 2; ++b) {
            std::memset(InWindow(b, 3), 0xFF, PageBytes());
            std::memset(InWindow(b, 5), 0xFF, PageBytes());
            InWindow(b, 5)[at] = 0xFE;
        }
    }
};

TEST_F(Mlc3, BlankPagesAreLeftOutOfProgramJobsOnly) {
    struct Case {
        const char* name;
        BB_SCHEME_PARAMS p;
        uint32_t feAt;  // the one 0xFE byte of page 5
    };
    const Case cases[] = {
        {"8-bit, 0xFE in the main area", Params(2), 0},
        {"8-bit, 0xFE in the last spare byte", Params(2), 2175},
        {"16-bit, 0xFE in the high byte of the last spare word", skip2::Geometry(Params(2), 1024, 64, 16), 2174},
        {"16-bit, 0xFE in the low byte of the last spare word", skip2::Geometry(Params(2), 1024, 64, 16), 2175},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(139, {}, c.p);
        Window(0, 2);
        BlankPages(c.feAt);
        Host().CurrentOpSet(OP_CODE_PROGRAM);
        console::Capture cap;
        EXPECT_EQ(PagesLeftOut(0, kPages), (std::set<uint32_t>{3}));
        EXPECT_EQ(PagesLeftOut(1, kPages), (std::set<uint32_t>{3}));
        EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"Page Skip on Blk = 0, Page = 3",
                                                         "Page Skip on Blk = 1, Page = 3"}));
        for (uint32_t op : {OP_CODE_PROGRAM_VERIFY, OP_CODE_VERIFY_READ, 0u}) {
            Host().CurrentOpSet(op);
            EXPECT_TRUE(PagesLeftOut(0, kPages).empty()) << "operation " << op;
        }
    }
}

// The reference page comes from host memory at construction; a refusal is
// raised, and the scheme's pool block goes back.
TEST_F(Mlc3, ReferencePageRefused) {
    NextHostAllocFails();
    const HostError e = Raised([&] { Make(139); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.File(), "BBMgr_Skip_MLC3");
    EXPECT_EQ(e.Message(), "No enough memory for the blank reference page");
    m_scheme = nullptr;
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    Make(139);
    EXPECT_EQ(Host().OutstandingBlocks(), 1u);
}

}  // namespace
