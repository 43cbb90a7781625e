// The SMP partition schemes 66, 120, 149 and 215 built through the registry
// on the simulated host: page keys turned into blocks, the program list,
// maps, the too-few-spares line, 215's pairs, 120's boot copy, 149's first
// partition, the mark table and the destructor lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BBMgr_SkipMPF.h"
#include "board/console_sinks.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::Part;
using parttest::Physical;
using parttest::Settings;
using parttest::SmpKeys;

constexpr uint32_t kPpb = bbmtest::kPages;

// A partition of whole blocks as SMP page keys: Start, End on its last page, Length.
Part Blocks(uint32_t start, uint32_t end, uint32_t length) {
    return {start * kPpb, end * kPpb + kPpb - 1, length * kPpb};
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last, std::vector<uint32_t> more = {}) {
    for (uint32_t b = first; b <= last; ++b) more.push_back(b);
    return more;
}

class SmpSchemes : public parttest::PartitionTest {
protected:
    void SetUp() override {
        PartitionTest::SetUp();
        // 120 copies the image's first block at Initialize.
        Host().ImageSet(std::vector<uint8_t>(size_t{kPpb} * bbmtest::kPageBytes, 0xA5));
    }
};

// Start 0, End 639 (a page of block 9), Length 9 blocks and one page: ten
// blocks, no padding; Length of 9 whole blocks leaves block 9 as padding.
TEST_F(SmpSchemes, PageKeysBecomeBlocks) {
    struct Case {
        uint32_t length;
        std::vector<uint32_t> off;
    };
    for (const Case& c : {Case{64 * 9 + 1, Range(10, 2047)}, Case{64 * 9, Range(9, 2047)}}) {
        SCOPED_TRACE(c.length);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        auto s = MakeInit(66, SmpKeys({{0, 639, c.length}}));
        EXPECT_EQ(Deselected(), c.off);
    }
}

TEST_F(SmpSchemes, ProgramListOfEachScheme) {
    struct Case {
        uint32_t id;
        std::vector<uint32_t> off;
    };
    // Partitions 4..9 (Length 4), 12..20 (Length 9), 30..39 (Length 7).
    const std::vector<Part> parts{Blocks(4, 9, 4), Blocks(12, 20, 9), Blocks(30, 39, 7)};
    const Case cases[] = {
        // padding 8, 9 and 37..39, every block outside the partitions
        {66, Range(40, 2047, {0, 1, 2, 3, 8, 9, 10, 11, 21, 22, 23, 24, 25, 26, 27, 28, 29, 37, 38, 39})},
        {215, Range(40, 2047, {0, 1, 2, 3, 8, 9, 10, 11, 21, 22, 23, 24, 25, 26, 27, 28, 29, 37, 38, 39})},
        // padding of the later partitions only; nothing outside
        {149, {37, 38, 39}},
        // partition 1 selected up to End - 1, its End out
        {120, {9, 37, 38, 39}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 6, false);  // the user's own choice
        const uint32_t commits = Host().Commits();
        auto s = MakeInit(c.id, SmpKeys(parts));
        std::vector<uint32_t> want = c.off;
        if (c.id != 120) want.push_back(6);  // kept off, except in 120's boot partition
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Deselected(), want);
        EXPECT_EQ(Host().Commits() - commits, 1u);
    }
}

TEST_F(SmpSchemes, PaddingIsDeselectedHighestFirst) {
    auto s = Make(66, SmpKeys({Blocks(0, 9, 7), Blocks(10, 19, 8)}));
    Mark();
    s->Initialize();
    const std::vector<parttest::SelectEvent> head(Rec().Events().begin(), Rec().Events().begin() + 5);
    EXPECT_EQ(head, (std::vector<parttest::SelectEvent>{parttest::Off(19), parttest::Off(18), parttest::Off(9),
                                                        parttest::Off(8), parttest::Off(7)}));
}

TEST_F(SmpSchemes, CountZero) {
    for (uint32_t id : {66u, 215u}) {
        SCOPED_TRACE(id);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        auto s = MakeInit(id, {{"SMP Partition Number", "0"}, {"SMP Partition 1 Start", ""}});
        EXPECT_EQ(Deselected().size(), 2048u);
        EXPECT_FALSE(PowerUp(*s, {{5}, {}, {}, {}}));
        for (uint32_t b : {0u, 5u, 2047u}) EXPECT_EQ(Translate(*s, b), (Physical{kNone, kNone, kNone, kNone}));
    }
}

TEST_F(SmpSchemes, MapsAndTheShortSocket) {
    for (uint32_t id : {66u, 120u, 149u, 215u}) {
        SCOPED_TRACE(id);
        SocketsInJob({1, 2, 3, 4});
        // Partition 2 of 4..12 with two spares.
        auto s = MakeInit(id, SmpKeys({Blocks(0, 3, 2), Blocks(4, 12, 7)}));
        Mark();
        // bad 5 and 6 inside partition 2; three bad blocks there on socket index 2
        EXPECT_FALSE(PowerUp(*s, {{5, 6}, {}, {7, 8, 9}, {}}));
        EXPECT_EQ(Translate(*s, 4)[0], 4u);
        EXPECT_EQ(Translate(*s, 5)[0], 7u);
        EXPECT_EQ(Translate(*s, 6)[0], 8u);
        EXPECT_EQ(Translate(*s, 10)[0], 12u);
        EXPECT_EQ(Translate(*s, 10)[1], 10u);
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rawMask, 0x4);
        EXPECT_EQ(LogSinceMark().back(), "Not enough blocks in partition 1 on DUT2 \n");
        EXPECT_EQ(Translate(*s, 13), (Physical{kNone, kNone, kNone, kNone})) << "outside the partitions";
    }
}

// The pair example: the range 10..13 inside a partition of 8..20 with
// block 11 bad maps 10, 11 to 12, 13 and 12, 13 to 14, 15.
TEST_F(SmpSchemes, V21PairsTheSpecialRange) {
    const Settings range{{"SWP: Special Range Start Block", "10"}, {"SWP: Special Range End Block", "13"}};
    Settings keys = SmpKeys({Blocks(0, 7, 8), Blocks(8, 20, 10)});
    keys.insert(keys.end(), range.begin(), range.end());
    auto s = MakeInit(215, keys);
    EXPECT_FALSE(PowerUp(*s, {{11}, {10, 11, 17}, {}, {}}));
    std::vector<uint32_t> got0, got1;
    for (uint32_t k = 8; k <= 17; ++k) {
        got0.push_back(Translate(*s, k)[0]);
        got1.push_back(Translate(*s, k)[1]);
    }
    EXPECT_EQ(got0, (std::vector<uint32_t>{8, 9, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(got1, (std::vector<uint32_t>{8, 9, 12, 13, 14, 15, 16, 18, 19, 20}));
    // 66 maps the same settings one block at a time.
    auto plain = MakeInit(66, keys);
    EXPECT_FALSE(PowerUp(*plain, {{11}, {}, {}, {}}));
    EXPECT_EQ(Translate(*plain, 10)[0], 10u);
    EXPECT_EQ(Translate(*plain, 11)[0], 12u);
}

// A pair costs two blocks but the count takes each listed bad block once: a
// socket that passes the count but whose data then runs past End fails with
// the same line and report.
TEST_F(SmpSchemes, V21FailsASocketWhosePairsPushDataPastEnd) {
    Settings keys = SmpKeys({Blocks(0, 7, 8), Blocks(8, 20, 12)});
    keys.emplace_back("SWP: Special Range Start Block", "10");
    keys.emplace_back("SWP: Special Range End Block", "13");
    SocketsInJob({1, 2, 3, 4});
    auto s = MakeInit(215, keys);
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{11}, {15}, {}, {}}));
    const auto reports = ReportsSinceMark();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rawMask, 0x1);
    EXPECT_EQ(LogSinceMark().back(), "Not enough blocks in partition 1 on DUT4 \n");
    EXPECT_EQ(Translate(*s, 19)[0], 21u);
    EXPECT_EQ(Translate(*s, 19)[1], 20u) << "one bad block outside the range fits";
}

// The default range, 509 .. 3708, lies past this 2048-block device: no
// partition holds it, so blocks map one at a time.
TEST_F(SmpSchemes, V21DefaultRangeIsNotHeldOnThisDevice) {
    auto s = MakeInit(215, SmpKeys({Blocks(0, 2047, 2000)}));
    EXPECT_FALSE(PowerUp(*s, {{510}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 509)[0], 509u);
    EXPECT_EQ(Translate(*s, 510)[0], 511u);
}

// Partition 1 of 0..3: blocks 0..2 selected, 3 off; every page p of blocks
// 0..3 comes from the boot copy at p x page bytes, block 4 from the window.
TEST_F(SmpSchemes, OmapBootCopy) {
    std::vector<uint8_t> image(size_t{6} * kPpb * bbmtest::kPageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 2176);
    Host().ImageSet(image);
    auto s = MakeInit(120, SmpKeys({Blocks(0, 3, 1), Blocks(4, 5, 2)}), P(6));
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM, 6), (std::vector<uint32_t>{3}));
    ImagePageInfo info;
    info.beg_data_p = image.data();
    info.end_data_p = image.data() + image.size() - 1;
    for (uint32_t block : {0u, 2u, 3u}) {
        for (uint32_t page : {0u, 5u, 63u}) {
            DATA_MODE_E mode = DATA_MODE_GANG;
            uint8_t* data[4] = {};
            s->PageDataGet(block, page, mode, data, info);
            EXPECT_EQ(mode, DATA_MODE_SET);
            for (int i = 0; i < 4; ++i) {
                ASSERT_NE(data[i], nullptr);
                EXPECT_EQ(std::memcmp(data[i], image.data() + size_t{page} * bbmtest::kPageBytes, bbmtest::kPageBytes), 0)
                    << block << "/" << page;
                EXPECT_NE(data[i], image.data() + size_t{page} * bbmtest::kPageBytes) << "a copy in the work space";
            }
        }
    }
    DATA_MODE_E mode = DATA_MODE_SET;
    uint8_t* data[4] = {};
    s->PageDataGet(4, 1, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_EQ(data[0], image.data() + (size_t{4} * kPpb + 1) * bbmtest::kPageBytes);
    // One bad block in partition 1 fits; its data stays inside End.
    EXPECT_FALSE(PowerUp(*s, {{1}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 2)[0], 3u);
    EXPECT_TRUE(ReportsSinceMark().empty());
}

TEST_F(SmpSchemes, OmapWorkSpaceAndImageChecks) {
    Host().ImageSet(std::vector<uint8_t>(size_t{kPpb} * bbmtest::kPageBytes - 1, 0x5A));
    auto s = Make(120, SmpKeys({Blocks(0, 3, 1)}));
    HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), ERR_ALGORITHM);
    EXPECT_EQ(e.Message(), "ImageBufGet Failed");
    EXPECT_EQ(e.File(), "BBMgr_Skip_Partition_OMAP_boot");
    Host().WorkSpaceSizeSet(kPpb * bbmtest::kPageBytes - 1);
    Host().BlockListsReset(bbmtest::kDevBlocks);
    e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), ERR_WORKSPACE);
    EXPECT_EQ(e.Message(), "Work Space not large enough, check Database !!!");
    EXPECT_TRUE(Deselected().empty());
}

// 149 keeps partition 1's padding selected: where bad blocks push it past
// End it has no block on that socket, and partition 2 keeps its own blocks.
TEST_F(SmpSchemes, NoOmapFirstPartitionStaysInsideEnd) {
    SocketsInJob({1, 2, 3, 4});
    auto s = MakeInit(149, SmpKeys({Blocks(0, 9, 6), Blocks(10, 19, 8)}));
    EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 9));
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{2, 3}, {}, {}, {}}));
    EXPECT_TRUE(ReportsSinceMark().empty());
    std::vector<uint32_t> got;
    for (uint32_t k = 0; k < 12; ++k) got.push_back(Translate(*s, k)[0]);
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 4, 5, 6, 7, 8, 9, kNone, kNone, 10, 11}));
    EXPECT_EQ(Translate(*s, 9)[1], 9u);
    EXPECT_EQ(Translate(*s, 25), (Physical{kNone, kNone, kNone, kNone})) << "outside: selected, but no block";
    EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 25));
}

TEST_F(SmpSchemes, MarkTables) {
    const Settings marks{{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "9"}};
    for (uint32_t id : {66u, 215u, 120u, 149u}) {
        SCOPED_TRACE(id);
        Settings keys = SmpKeys({Blocks(0, 9, 8)});
        keys.insert(keys.end(), marks.begin(), marks.end());
        auto s = MakeInit(id, keys);
        std::vector<uint16_t> want;
        if (id == 66 || id == 215) {
            want.assign(64, 0);
            want[0] = 3;
            want[9] = 3;
            want[63] = 15;
        }
        EXPECT_EQ(MarkTable(*s), want);
    }
    Settings keys = SmpKeys({Blocks(0, 9, 8)});
    keys.emplace_back("Bad Block Marker Offset", "63");
    const HostError e = Raised([&] { MakeInit(66, keys); });
    EXPECT_EQ(e.Message(), "Unexpected setting for Bad Block Marker Offset");
}

TEST_F(SmpSchemes, DestructorLines) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    for (const Case& c : {Case{66, "BBMgr_SkipMPF: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                          Case{120, "BBMgr_SkipMPF_OMAP: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                          Case{149, "BBMgr_SkipMPF_No_OMAP: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                          Case{215, "BBMgr_SkipMPF_V21: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}}) {
        SCOPED_TRACE(c.id);
        Host().ImageSet(std::vector<uint8_t>(size_t{kPpb} * bbmtest::kPageBytes, 0));
        auto s = MakeInit(c.id, SmpKeys({Blocks(0, 9, 8)}));
        EXPECT_EQ(dynamic_cast<BBMgr_Qualcomm*>(s.get()), nullptr);
        EXPECT_NE(dynamic_cast<BBMgr_Skip*>(s.get()), nullptr);
        console::Capture cap;
        s.reset();
        EXPECT_EQ(cap.Text(), c.text);
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
