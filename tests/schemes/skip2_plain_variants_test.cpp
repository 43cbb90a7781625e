// The plain skip variants (181, 278, 251, 192) behave exactly as Skip Bad
// Blocks (1), and every scheme of this group that keeps the skip rule for
// its data blocks places them as scheme 1 does. Also which class each
// number builds and the destructor traces.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "BBMgr_Skip.h"
#include "board/console_sinks.h"
#include "support/skip2_support.h"

namespace {

using skip2::Phys;
using skip2::Report;
using skip2::Settings;

// A scheme, the keys it is built with and the half-open range of logical blocks to compare with
// the skip model.
struct Placement {
    uint32_t id;
    Settings settings;
    uint32_t first, end;  // logical blocks [first, end) that follow the skip rule
};

// The ranges leave out what a scheme places by its own rule: 254 and 228 start at 1 because block
// 0 is pinned, and 238 stops at 2008 because its logical block 2008 is the table block. 242 runs
// to 2009 since its extra block is placed as data. Scheme 94 gets an area of size 0, so no bad
// block fails a socket at report time.
const Placement kPlacements[] = {
    {1, {}, 0, 2008},
    {181, {}, 0, 2008},
    {278, {}, 0, 2008},
    {251, {}, 0, 2008},
    {192, {}, 0, 2008},
    {94, {{"Required good block area: Start block", "0"}, {"Required good block area: Number of blocks", "0"}}, 0,
     2008},
    {98, {}, 0, 2008},
    {138, {}, 0, 2008},
    {139, {}, 0, 2008},
    {176, {}, 0, 2008},
    {186, {}, 0, 2008},
    {107, {{"Blocks of Private Area", "2008"}}, 0, 2008},
    {242, {}, 0, 2009},
    {238, {}, 0, 2008},
    {254, {}, 1, 2008},
    {228, {}, 1, 2008},
};

class PlainVariants : public skip2::SchemeTest {};

TEST_F(PlainVariants, DataBlocksLandWhereSkipBadBlocksPutsThem) {
    // The fixed seed makes a failing trial come back on the next run with the same standard
    // library.
    std::mt19937 rng(181278);
    for (int trial = 0; trial < 3; ++trial) {
        skip2::SocketLists lists(4);
        std::set<uint32_t> bad[4];
        for (int i = 0; i < 4; ++i) {
            // At most 39 bad blocks, drawn from 1 to 2046, keep every scheme in the table from
            // failing a socket. With 39 the last block of 242, logical 2008, lands on 2047 at
            // worst, still on the device, and data block 2007 of 238 lands on 2046, below its
            // table block. A bad block 0 would fail the base check.
            const uint32_t n = std::uniform_int_distribution<uint32_t>(0, 39)(rng);
            while (bad[i].size() < n) bad[i].insert(std::uniform_int_distribution<uint32_t>(1, 2046)(rng));
            // The set drops repeated draws and hands the blocks over in ascending order without
            // duplicates.
            lists[i].assign(bad[i].begin(), bad[i].end());
        }
        for (const Placement& pl : kPlacements) {
            SCOPED_TRACE("scheme " + std::to_string(pl.id) + ", trial " + std::to_string(trial));
            SocketsInJob({1, 2, 3, 4});
            Make(pl.id, pl.settings);
            Mark();
            EXPECT_FALSE(Scan(lists));
            for (uint32_t b = pl.first; b < pl.end; ++b) {
                const Phys got = Translate(b);
                for (int i = 0; i < 4; ++i) ASSERT_EQ(got[i], skip2::SkipModel(bad[i], b)) << "logical " << b;
            }
            EXPECT_TRUE(ReportsSince().empty());
        }
    }
}

// Scheme 1 runs first and its reports and log become the reference, so it must stay at the head of
// the id list.
TEST_F(PlainVariants, SameCountsAndSameFailuresAsScheme1) {
    // Two sockets fail here: index 0 for its bad block 0 and index 1 for 41 entries, one more than
    // the list takes. Index 3 passes with block 5 bad, which the translation of block 2047 below
    // relies on.
    const skip2::SocketLists lists = {{0}, [] {
                                          std::vector<uint32_t> v;
                                          for (uint32_t b = 1; b <= 41; ++b) v.push_back(b);
                                          return v;
                                      }(),
                                      {},
                                      {5}};
    std::vector<Report> reference;
    std::vector<std::string> referenceLog;
    for (uint32_t id : {1u, 181u, 278u, 251u, 192u}) {
        SCOPED_TRACE(id);
        // Each row is image blocks, allowed bad blocks and the expected count, the smaller of the
        // image and 2048 less the bad blocks: 2008 for a full image, 100 for a short one, 2048 for
        // an image of 3000 with no bad blocks allowed.
        for (const auto& [img, bad, want] :
             {std::tuple{2048u, 40u, 2008u}, {100u, 40u, 100u}, {3000u, 0u, 2048u}}) {
            Make(id, {}, Params(img, bad));
            EXPECT_EQ(S().NumBlocksProgGet(), want);
            EXPECT_EQ(S().NumBlocksReadGet(), want);
        }
        SocketsInJob({1, 2, 3, 4});
        Make(id);
        Mark();
        EXPECT_FALSE(Scan(lists));
        if (id == 1) {
            reference = ReportsSince();
            referenceLog = m_checkLog;
            EXPECT_EQ(reference.size(), 2u);
        }
        EXPECT_EQ(ReportsSince(), reference);
        EXPECT_EQ(m_checkLog, referenceLog);
        // Running out of blocks: the same all ones and the same one report.
        Mark();
        // Logical 2047 would need block 2048 on index 3, which skips block 5. Indexes 0 and 1 run
        // out as well but have already failed, so the single report carries mask 0x8. Its address
        // is built from the logical block.
        EXPECT_EQ(Translate(2047), (Phys{skip2::kNone, skip2::kNone, 2047, skip2::kNone}));
        EXPECT_EQ(ReportsSince(), (std::vector<Report>{{READ, 0x8, 2047u << 12, 1}}));
    }
}

TEST_F(PlainVariants, ClassOfEachNumberAndDestructorTraces) {
    struct Case {
        uint32_t id;
        bool isSkip;       // a BBMgr_Skip (or derived) object
        bool exactlySkip;  // a BBMgr_Skip object itself
        const char* dtor;  // nullptr: not checked
    };
    // Destructors print from the derived class down to the base. 251 adds a line of its own, while
    // 238, 242, 254, 228, 203 and 209 derive from BBMgr_Skip without one. 192 places blocks as
    // scheme 1 does and yet is no BBMgr_Skip.
    const Case cases[] = {
        {181, true, true, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {278, true, true, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {251, true, false, "BBMgr_Skip_BCH24EC: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {192, false, false, "BadBlockMgr: dtor\n"},
        {94, false, false, "BadBlockMgr: dtor\n"},
        {88, false, false, "BadBlockMgr: dtor\n"},
        {98, false, false, "BadBlockMgr: dtor\n"},
        {139, false, false, "BadBlockMgr: dtor\n"},
        {140, false, false, "BadBlockMgr: dtor\n"},
        {107, false, false, "BadBlockMgr: dtor\n"},
        {238, true, false, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {242, true, false, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {254, true, false, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {228, true, false, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {203, true, false, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {209, true, false, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    };
    // One set of keys serves every row; 94 refuses to initialize without the two area keys.
    const Settings keys = {{"Required good block area: Start block", "0"},
                           {"Required good block area: Number of blocks", "0"},
                           {"Blocks of Private Area", "10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        BadBlockMgr& s = Make(c.id, keys);
        EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(&s) != nullptr, c.isSkip);
        EXPECT_EQ(typeid(s) == typeid(BBMgr_Skip), c.exactlySkip);
        // The capture opens after Make so that it holds just the destructor text. Drop destroys
        // the object behind s, so the type checks have to come first.
        console::Capture cap;
        Drop();
        EXPECT_EQ(cap.Text(), c.dtor);
    }
}

}  // namespace
