// Schemes 84 (Skip with DPS) and 134 (Skip_MX31): where the image's blocks
// and its DPS copies land on each socket, and the patched DPS pages byte by
// byte against the models of the patch rules in skip1_support.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/skip1_support.h"

namespace {

using bbmtest::kDevBlocks;
using bbmtest::kPageBytes;
using bbmtest::SocketLists;
using skip1::Bytes;
using skip1::DpsRecordAt;
using skip1::kNone;
using skip1::Le32;
using skip1::Le32Put;
using skip1::Physical;

// Checks the block placement and the page contents that two skip schemes give each socket. Each
// test builds a scheme, hands PowerUp one bad-block list per socket index, then compares Translate
// and PageFor with values computed independently here. The same index 0 to 3 selects a socket in
// the lists, in a Translate result and in the pages PageFor returns. DPS data is overlaid on the
// image before the scheme is made, because the patched pages derive from it. DATA_MODE_SET means
// each socket has its own page, DATA_MODE_GANG that one page serves them all.
constexpr uint32_t kSectorBytes = 528;

// ---------------------------------------------------------------- 84

class SkipDps : public skip1::SkipSchemeTest {
protected:
    // Page 0 of a DPS block: field 52 and the record block fields T.
    void DpsPage(uint32_t block, uint32_t field52, const std::vector<uint32_t>& t) {
        // Starting from the image's own page keeps its pattern in all bytes not overwritten below,
        // so a patch that touches a wrong byte shows up.
        Bytes p = ImagePage(block, 0);
        Le32Put(&p[52], field52);
        // A junk value in field 68 proves that the scheme overwrites it; on the socket with bad
        // blocks 10 and 11 the test expects 2 here.
        Le32Put(&p[68], 0xDEADBEEF);
        // t must hold at least 16 entries, one for each record.
        for (uint32_t n = 0; n < 16; ++n) Le32Put(&p[DpsRecordAt(n) + 8], t[n]);
        Image().Overlay(Offset(block, 0), p);
    }
};

// One list per socket index: no bad block, two adjacent low ones, the very last block, and a mix
// of one low block with two near the end, where the DPS copies go.
const SocketLists kDpsLists = {{}, {10, 11}, {2047}, {5, 2040, 2046}};

TEST_F(SkipDps, PlacementOfTheImageAndItsDpsBlocks) {
    auto s = MakeInit(84, P());
    EXPECT_FALSE(PowerUp(*s, kDpsLists));
    const uint32_t n = s->NumBlocksProgGet();
    // 2048 device blocks less 2008 leaves 40 blocks for skipping. The read count is 4 lower still,
    // as the last four program blocks are the DPS copies.
    ASSERT_EQ(n, 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2004u);
    for (uint32_t b = 0; b < n; ++b) {
        const Physical got = Translate(*s, b);
        for (int i = 0; i < 4; ++i) {
            const std::set<uint32_t> bad = skip1::AsSet(kDpsLists[i]);
            // Ordinary blocks count good blocks up from block 0, the last four count them down
            // from the device's end. For b = 2007, n - b is 1, the last good block; for b = 2004
            // it is 4, the fourth good block from the end.
            const uint32_t want =
                b < n - 4 ? skip1::NthGood(bad, 0, kDevBlocks, b) : skip1::NthGoodFromEnd(bad, kDevBlocks, n - b);
            ASSERT_EQ(got[i], want) << b << "/" << i;
        }
    }
    // The Part's examples: bad 2047, the last two DPS blocks on 2046 and 2045.
    EXPECT_EQ(Translate(*s, 2007)[2], 2046u);
    EXPECT_EQ(Translate(*s, 2006)[2], 2045u);
    // With 2046 bad, the good blocks from the end are 2047, 2045, 2044 and 2043, so logical 2007
    // down to 2004 land there in that order. Bad block 2040 lies below them and plays no part.
    EXPECT_EQ(Translate(*s, 2007)[3], 2047u);
    EXPECT_EQ(Translate(*s, 2006)[3], 2045u);
    EXPECT_EQ(Translate(*s, 2004)[3], 2043u);
    EXPECT_TRUE(Host().Reports().empty());
}

TEST_F(SkipDps, PatchedPagesPerSocket) {
    // T rises over 5, 12, 30 and then drops to 20, so only the first three records are moved. The
    // later values rise again from 20 but stay as they are. The final 2046 belongs to record 15,
    // which has its own rule.
    std::vector<uint32_t> dip = {5, 12, 30, 20, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 2046};
    std::vector<uint32_t> run;
    // Fifteen values 100, 110, .. 240 that never drop, so the run is ended by the record limit and
    // not by a falling value.
    for (uint32_t k = 0; k < 15; ++k) run.push_back(100 + 10 * k);
    run.push_back(2047);
    DpsPage(2004, 10, dip);
    DpsPage(2005, 2040, run);
    // Sixteen equal values cover a run with no increase in it, at block 2040, which is itself bad
    // on socket index 3.
    DpsPage(2006, 0, std::vector<uint32_t>(16, 2040));
    // 2007 keeps the pattern: arbitrary fields.
    auto s = MakeInit(84, P());
    EXPECT_FALSE(PowerUp(*s, kDpsLists));
    // The window takes in block 2003, the last ordinary one, and the four DPS blocks 2004 to 2007.
    ImagePageInfo info = Window(2003, 5);
    for (uint32_t b = 2004; b < 2008; ++b) {
        // Starting from the opposite value makes the SET expectation prove that PageFor wrote the
        // mode.
        DATA_MODE_E mode = DATA_MODE_GANG;
        const auto got = PageFor(*s, b, 0, info, &mode);
        EXPECT_EQ(mode, DATA_MODE_SET);
        for (int i = 0; i < 4; ++i) {
            const Bytes want = skip1::Dps84Page(ImagePage(b, 0), kDpsLists[i]);
            ASSERT_EQ(got[i].size(), want.size());
            for (size_t k = 0; k < want.size(); ++k)
                ASSERT_EQ(got[i][k], want[k]) << "block " << b << " socket index " << i << " byte " << k;
        }
        // Only page 0 is patched. The mode still holds SET from that page, so GANG on page 1 shows
        // it was set back; with GANG, looking at one socket's page is enough.
        for (uint32_t page : {1u, 2u, 63u}) {
            const auto other = PageFor(*s, b, page, info, &mode);
            EXPECT_EQ(mode, DATA_MODE_GANG);
            EXPECT_EQ(other[0], ImagePage(b, page)) << b << "/" << page;
        }
        // The read path must hand out the image's page 0 unpatched, even though programming the
        // same page differs per socket.
        uint8_t* read = nullptr;
        s->PageDataGetRead(b, 0, read, info);
        EXPECT_EQ(Bytes(read, read + kPageBytes), ImagePage(b, 0)) << "reads see the image";
    }
    const auto before = PageFor(*s, 2003, 0, info);
    EXPECT_EQ(before[0], ImagePage(2003, 0));

    // The worked example: bad 10 and 11, T = 5, 12, 30, 20: m = 3.
    const auto p = PageFor(*s, 2004, 0, info)[1];
    EXPECT_EQ(Le32(&p[DpsRecordAt(0) + 8]), 5u);
    // Both bad blocks lie at or below 12, so it moves up by two to 14. In the same way 30 becomes
    // 32, 5 lies below both and stays, and 20 is past the end of the run.
    EXPECT_EQ(Le32(&p[DpsRecordAt(1) + 8]), 14u);
    EXPECT_EQ(Le32(&p[DpsRecordAt(2) + 8]), 32u);
    EXPECT_EQ(Le32(&p[DpsRecordAt(3) + 8]), 20u);
    EXPECT_EQ(Le32(&p[DpsRecordAt(4) + 8]), 25u);
    EXPECT_EQ(Le32(&p[52]), 12u) << "10 moves past 10 and 11";
    EXPECT_EQ(Le32(&p[68]), 2u);
    // The increasing run: record 14 is never patched.
    const auto q = PageFor(*s, 2005, 0, info)[3];
    // Of the bad blocks 5, 2040 and 2046 only 5 lies below these values, so 100 becomes 101 and
    // record 13's 230 becomes 231.
    EXPECT_EQ(Le32(&q[DpsRecordAt(0) + 8]), 101u);
    EXPECT_EQ(Le32(&q[DpsRecordAt(13) + 8]), 231u);
    EXPECT_EQ(Le32(&q[DpsRecordAt(14) + 8]), 240u);
    EXPECT_EQ(Le32(&q[DpsRecordAt(15) + 8]), 2047u) << "no bad block at or above 2047";
    const auto q2 = PageFor(*s, 2005, 0, info)[2];
    EXPECT_EQ(Le32(&q2[840]), 2046u) << "bad 2047 moves it down";
    const auto p3 = PageFor(*s, 2004, 0, info)[3];
    // Here the move is downwards and counts bad blocks at or above the value: 2046 is bad, which
    // gives 2045, while 2040 and 5 lie below and do not count.
    EXPECT_EQ(Le32(&p3[840]), 2045u) << "2046 down past bad 2046 only";
}

// Without bad blocks page 0 differs from the image only in field 68 and the
// code bytes of the four sectors.
TEST_F(SkipDps, WithoutBadBlocksOnlyTheCountAndTheCodesChange) {
    auto s = MakeInit(84, P(12));
    EXPECT_FALSE(PowerUp(*s, {}));
    ASSERT_EQ(s->NumBlocksProgGet(), 12u);
    ImagePageInfo info = Window(0, 12);
    std::set<size_t> mayDiffer = {68, 69, 70, 71};
    // Three code bytes at 518 to 520 of each 528-byte sector are allowed to differ; in sector 3
    // these are page bytes 2102 to 2104. Any other difference fails.
    for (size_t sct = 0; sct < 4; ++sct)
        for (size_t k = 518; k < 521; ++k) mayDiffer.insert(kSectorBytes * sct + k);
    for (uint32_t b = 8; b < 12; ++b) {
        const Bytes img = ImagePage(b, 0);
        const auto got = PageFor(*s, b, 0, info);
        for (int i = 0; i < 4; ++i) {
            for (size_t k = 0; k < img.size(); ++k)
                if (mayDiffer.count(k) == 0) {
                    ASSERT_EQ(got[i][k], img[k]) << b << " byte " << k;
                }
            EXPECT_EQ(Le32(&got[i][68]), 0u);
        }
        // Block 8 is the fourth from the end of a 12-block image and goes to 2044, block 11 goes
        // to 2047. The copies sit at the end of the device, however short the image is.
        EXPECT_EQ(Translate(*s, b), (Physical{2036 + b, 2036 + b, 2036 + b, 2036 + b}));
    }
}

// ---------------------------------------------------------------- 134

const std::vector<skip1::DpsRecord> kRecords = {
    {1, 10}, {255, 3}, {0, 2047}, {7, 2010}, {2, 2005},  {9, 0},  {255, 2047}, {3, 2044},
    {4, 7},  {5, 100}, {6, 1500}, {8, 2043}, {10, 2007}, {11, 3}, {255, 9999}, {12, 2046},
};

// The last list has 36 spread blocks plus four near the end, 40 in all, which fills the device
// exactly: 2004 ordinary blocks + 4 DPS blocks + 40 bad = 2048.
SocketLists Mx31Lists() {
    std::vector<uint32_t> forty = skip1::Spread(36, 50, 2000);
    for (uint32_t b : {2041u, 2044u, 2045u, 2047u}) forty.push_back(b);
    return {{}, {2047}, {3, 7}, forty};
}

// Logical to physical on one socket, as 134 places it.
uint32_t Mx31Map(const std::set<uint32_t>& bad, uint32_t b) {
    // Three ranges: below 2008 good blocks are counted from the front, 2008 to 2043 have no
    // physical block, and 2044 to 2047 are the fourth-last to last good block.
    if (b < 2008) return skip1::NthGood(bad, 0, kDevBlocks, b);
    if (b < 2044) return kNone;
    return skip1::NthGoodFromEnd(bad, kDevBlocks, kDevBlocks - b);
}

// The model of one socket's copy of the DPS block.
Bytes Copy134(const Bytes& c, const std::vector<uint32_t>& list) {
    const std::set<uint32_t> bad = skip1::AsSet(list);
    return skip1::Mx31Copy(c, static_cast<uint32_t>(list.size()), [&](uint32_t b) { return Mx31Map(bad, b); }, 2004);
}

class SkipMx31 : public skip1::SkipSchemeTest {
protected:
    // The DPS block must be in the image before a scheme is made, since Initialize refuses an
    // image whose block 2044 lacks a valid one.
    void SetUp() override {
        SkipSchemeTest::SetUp();
        m_dps = skip1::DpsBlockMake(kRecords, 77);
        Image().Overlay(Offset(2044, 0), m_dps);
    }
    // The pages 0..7 a socket gets for a DPS block, as one block of bytes.
    Bytes CopyFor(BadBlockMgr& s, uint32_t block, int socket, ImagePageInfo& info) {
        // Joins the eight pages into 8 * 2176 = 17408 bytes. Each page must come in SET mode, as
        // the copies differ between sockets.
        Bytes out;
        for (uint32_t page = 0; page < 8; ++page) {
            DATA_MODE_E mode = DATA_MODE_GANG;
            const auto got = PageFor(s, block, page, info, &mode);
            EXPECT_EQ(mode, DATA_MODE_SET);
            out.insert(out.end(), got[socket].begin(), got[socket].end());
        }
        return out;
    }
    // The unpatched DPS block, kept as the input for the model copies.
    Bytes m_dps;
};

TEST_F(SkipMx31, ProgramListLeavesOutTheBlocksBeforeTheDpsBlocks) {
    auto s = MakeInit(134, P());
    // Blocks 2004 to 2007 translate but are not programmed. With 40 bad blocks this matters:
    // logical 2003 lands on 2039 and the DPS copies on 2040, 2042, 2043 and 2046, so later
    // ordinary blocks would run into them.
    for (uint32_t b = 0; b < kDevBlocks; ++b)
        ASSERT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, b), b < 2004 || b >= 2044) << b;
    EXPECT_GE(Host().Commits(), 1u);
}

TEST_F(SkipMx31, MapsAndPatchedCopies) {
    const SocketLists lists = Mx31Lists();
    auto s = MakeInit(134, P());
    EXPECT_FALSE(PowerUp(*s, lists));
    for (uint32_t b = 0; b < kDevBlocks; ++b) {
        const Physical got = Translate(*s, b);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(got[i], Mx31Map(skip1::AsSet(lists[i]), b)) << b << "/" << i;
    }
    EXPECT_TRUE(Host().Reports().empty()) << "blocks left without a physical block by design fail no socket";
    // Socket index 1 (bad 2047): logical 2047 on 2046 there only.
    EXPECT_EQ(Translate(*s, 2047), (Physical{2047, 2046, 2047, 2046}));

    ImagePageInfo info = Window(2044, 1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Bytes want = Copy134(m_dps, lists[i]);
        // All four DPS blocks carry the same copy for a given socket, although the window covers
        // block 2044 alone.
        for (uint32_t b = 2044; b < 2048; ++b) {
            const Bytes got = CopyFor(*s, b, i, info);
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(got[k], want[k]) << "block " << b << " byte " << k;
        }
        // Pages 3..7 are the image's.
        const Bytes got = CopyFor(*s, 2044, i, info);
        EXPECT_TRUE(std::equal(got.begin() + 3 * kPageBytes, got.end(), m_dps.begin() + 3 * kPageBytes));
    }
    // The copy's record fields hold that socket's blocks.
    const Bytes one = CopyFor(*s, 2044, 1, info);
    EXPECT_EQ(Le32(&one[DpsRecordAt(2) + 8]), 2046u) << "record of block 2047 on the socket whose 2047 is bad";
    // 2010 lies in the range 2008 to 2043 that is never placed, so the record gets the no-block
    // value instead of a number.
    EXPECT_EQ(Le32(&one[DpsRecordAt(3) + 8]), kNone) << "block 2010 has no physical block";
    EXPECT_EQ(Le32(&one[DpsRecordAt(1) + 8]), 3u) << "unused record untouched";
    // A record marked 255 is skipped, so even a block number beyond the device stays as it is and
    // is not refused.
    EXPECT_EQ(Le32(&one[DpsRecordAt(14) + 8]), 9999u);
    const Bytes two = CopyFor(*s, 2044, 2, info);
    EXPECT_EQ(Le32(&two[DpsRecordAt(0) + 8]), 12u) << "10 past 3 and 7";
    // 2006 is where logical 2004 lands on this socket, with 3 and 7 bad. Field 68 below holds the
    // socket's number of bad blocks.
    EXPECT_EQ(Le32(&two[52]), 2006u);
    EXPECT_EQ(Le32(&two[68]), 2u);
    // Page 8 on is the image's, for all sockets at once.
    DATA_MODE_E mode = DATA_MODE_SET;
    EXPECT_EQ(PageFor(*s, 2044, 8, info, &mode)[0], ImagePage(2044, 8));
    EXPECT_EQ(mode, DATA_MODE_GANG);
}

// Every power-up starts the copies afresh from the image's DPS block.
TEST_F(SkipMx31, SecondPowerUpPatchesFreshCopies) {
    auto s = MakeInit(134, P());
    EXPECT_FALSE(PowerUp(*s, Mx31Lists()));
    // Each socket's list differs from the first power-up, so a copy patched on top of the earlier
    // one would not match. Index 3, for instance, goes from 40 bad blocks to none.
    const SocketLists second = {{2046}, {}, {1, 2, 2045}, {}};
    EXPECT_FALSE(PowerUp(*s, second));
    ImagePageInfo info = Window(2044, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CopyFor(*s, 2045, i, info), Copy134(m_dps, second[i])) << i;
}

// A failed base check leaves maps and copies as they were.
TEST_F(SkipMx31, StopFromTheBaseChecks) {
    // Socket 4 is index 0, the one whose block 0 is bad. PowerUp returns true to stop, and as no
    // earlier power-up filled the maps, the block still has no physical place on any socket.
    SocketsInJob({4});
    auto s = MakeInit(134, P());
    EXPECT_TRUE(PowerUp(*s, {{0}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 5), (Physical{kNone, kNone, kNone, kNone}));
}

}  // namespace
