// The QMP v2.1 schemes 115 (and 266) and 182 built through the registry on
// the simulated host: the read order and lines of their errors, the data
// offset, the selection rule, maps, 182's block-for-block partition 0 and
// block 7, the mark table, a second Initialize and the registry look-up by
// number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BBMgr_QualcommMPF_21.h"
#include "board/console_sinks.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::kUnused;
using parttest::Part;
using parttest::Physical;
using parttest::Settings;

constexpr uint32_t kBlockWords = 64 * 2176;  // one block of this device in bus words

Settings V21Keys(const std::vector<Part>& parts, uint32_t max, uint32_t offsetBlocks = 0) {
    Settings s{{"QMP Max Partitions", std::to_string(max)},
               {"QMP Data Offset", std::to_string(offsetBlocks * kBlockWords)}};
    const Settings keys = parttest::QmpKeys(parts, max, 0);
    s.insert(s.end(), keys.begin(), keys.end());
    return s;
}

class V21Schemes : public parttest::PartitionTest {};

TEST_F(V21Schemes, MissingKeysInReadOrderWithTheirLines) {
    struct Case {
        const char* missing;
        uint16_t line;  // 0: not fixed
    };
    const Case cases[] = {
        {"QMP Max Partitions", 0},     {"QMP Data Offset", 214},        {"QMP Partition 0 End", 245},
        {"QMP Partition 1 Start", 242}, {"QMP Partition 2 Length", 248},
    };
    for (uint32_t id : {115u, 182u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + " " + c.missing);
            Settings keys = V21Keys({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 3);
            keys.emplace_back(c.missing, "");
            Host().BlockListsReset(bbmtest::kDevBlocks);
            auto s = Make(id, keys);
            const HostError e = Raised([&] { s->Initialize(); });
            EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE);
            EXPECT_EQ(e.Message(), std::string("Missing parameter: ") + c.missing);
            EXPECT_EQ(e.File(), id == 115 ? "BBMgr_QualcommMPF_21" : "BBMgr_NC_L300_04");
            if (c.line != 0) {
                EXPECT_EQ(e.Line(), c.line);
            }
            EXPECT_TRUE(Deselected().empty()) << "nothing is deselected before the keys are read";
        }
    }
    // Exactly the keys of partitions 0 .. max - 1 are read: a fourth
    // partition's keys may be missing, and an End beyond the device is
    // refused with its line.
    auto s = MakeInit(115, V21Keys({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 3));
    Apply({{"QMP Partition 1 End", "2049"}});
    const HostError e = Raised([&] { MakeInit(115, {}); });
    EXPECT_EQ(e.Message(), "Partition End Address exceeds device size.");
    EXPECT_EQ(e.Line(), 253);
}

// A data offset of one block, partition 0 = Start 0, End 9, Length 8: image
// blocks 1 .. 8 are selected and image block 1 goes to device block 0 (or the
// first good one); 182 lays the partition out block for block instead.
TEST_F(V21Schemes, DataOffsetOfOneBlock) {
    for (uint32_t id : {115u, 182u}) {
        SCOPED_TRACE(id);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        const uint32_t commits = Host().Commits();
        auto s = MakeInit(id, V21Keys({{0, 9, 8}}, 1, 1));
        std::vector<uint32_t> off{0};
        for (uint32_t b = 9; b < 2048; ++b) off.push_back(b);
        EXPECT_EQ(Deselected(), off);
        EXPECT_EQ(Host().Commits() - commits, 1u);
        EXPECT_FALSE(PowerUp(*s, {{2}, {}, {}, {}}));
        EXPECT_EQ(Translate(*s, 0), (Physical{kNone, kNone, kNone, kNone})) << "Start - D is below block 0";
        for (uint32_t j = 1; j <= 8; ++j) {
            const Physical p = Translate(*s, j);
            EXPECT_EQ(p[3], j - 1) << j;
            if (id == 115) {
                EXPECT_EQ(p[0], parttest::ModelSkip({2}, 0, j - 1)) << j;
            } else {
                EXPECT_EQ(p[0], j - 1 == 2 ? kNone : j - 1) << j << ": a bad block is left out, nothing shifts";
            }
        }
        EXPECT_EQ(Translate(*s, 9)[3], id == 115 ? 8u : kNone) << "182 leaves End0 out";
    }
}

// The selection covers every partition, used or not: an unused partition
// with Length 5 keeps image blocks D .. D + 3 selected, which no used
// partition maps; they are left out on every socket.
TEST_F(V21Schemes, UnusedPartitionsSelectionHasNoBlocks) {
    auto s = MakeInit(115, V21Keys({{100, 109, 8}, {kUnused, kUnused, 5}}, 2, 1));
    std::vector<uint32_t> on;
    for (uint32_t b = 0; b < 2048; ++b)
        if (Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) on.push_back(b);
    EXPECT_EQ(on, (std::vector<uint32_t>{1, 2, 3, 4, 101, 102, 103, 104, 105, 106, 107, 108}));
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
    for (uint32_t b = 1; b <= 4; ++b) EXPECT_EQ(Translate(*s, b), (Physical{kNone, kNone, kNone, kNone})) << b;
    EXPECT_EQ(Translate(*s, 101)[0], 100u);
}

// An unused partition's selection can reach into a used partition's
// padding; where bad blocks push such a block past End it would be written
// over the next partition's first data block. It is left out instead.
// (Partition 0 is 182's block-for-block one; the case is in partition 1.)
TEST_F(V21Schemes, SelectedPaddingPastEndIsLeftOut) {
    for (uint32_t id : {115u, 182u}) {
        SCOPED_TRACE(id);
        const Settings keys = V21Keys({{0, 9, 8}, {20, 31, 8}, {32, 49, 8}, {kUnused, kUnused, 32}}, 4, 1);
        auto s = MakeInit(id, keys);
        EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 31)) << "the unused partition's selection";
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{23, 24}, {}, {}, {}}));
        EXPECT_TRUE(ReportsSinceMark().empty());
        EXPECT_EQ(Translate(*s, 30), (Physical{31, 29, 29, 29}));
        EXPECT_EQ(Translate(*s, 31), (Physical{kNone, 30, 30, 30}));
        EXPECT_EQ(Translate(*s, 33), (Physical{32, 32, 32, 32})) << "partition 1's first data block";
    }
}

TEST_F(V21Schemes, SpareCheckAndLine) {
    // Partition 1 with Length = span: one listed bad block fails the socket.
    auto s = MakeInit(115, V21Keys({{0, 9, 8}, {10, 19, 10}}, 2));
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{15}, {}, {5, 6}, {}}));
    EXPECT_EQ(LogSinceMark().back(), "Not enough blocks in partition 1 on DUT4 \n");
    const auto reports = ReportsSinceMark();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rawMask, 0x1);
    EXPECT_EQ(reports[0].op, READ);
    EXPECT_EQ(reports[0].address, 0u);
    EXPECT_EQ(reports[0].expected, 1);
    EXPECT_EQ(Translate(*s, 7)[2], 9u);
}

// 182: partition 0 block for block, then the skip walk; block 7 bad fails
// the socket once per used partition after partition 0.
TEST_F(V21Schemes, L300BlockSevenAndPartitionZero) {
    struct Case {
        const char* name;
        Settings keys;
        size_t block7Lines;
    };
    const Case cases[] = {
        {"three used partitions", V21Keys({{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 3), 2},
        {"one partition", V21Keys({{0, 9, 8}}, 1), 0},
        {"partition 1 unused", V21Keys({{0, 9, 8}, {kUnused, kUnused, 0}, {20, 29, 8}}, 3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(182, c.keys);
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{7}, {3}, {}, {}}));
        size_t lines = 0;
        for (const std::string& l : LogSinceMark()) lines += l == "Block#7 is bad on DUT4 \n";
        EXPECT_EQ(lines, c.block7Lines);
        EXPECT_EQ(ReportsSinceMark().size(), c.block7Lines);
        for (const auto& r : ReportsSinceMark()) EXPECT_EQ(r.rawMask, 0x1);
        EXPECT_EQ(Translate(*s, 7)[0], kNone);
        EXPECT_EQ(Translate(*s, 8)[0], 8u);
        EXPECT_EQ(Translate(*s, 3)[1], kNone);
        EXPECT_EQ(Translate(*s, 4)[1], 4u);
        EXPECT_EQ(Translate(*s, 9)[2], kNone) << "End0";
    }
    // Partition 0 unused: no block-for-block layout.
    auto s = MakeInit(182, V21Keys({{kUnused, kUnused, 0}, {10, 19, 8}}, 2));
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
    for (uint32_t b : {0u, 5u, 9u}) EXPECT_EQ(Translate(*s, b), (Physical{kNone, kNone, kNone, kNone}));
    EXPECT_EQ(Translate(*s, 12)[0], 12u);
}

// D = 1, partition 1 Start 10, End 19, bad {9, 15}: logical 15 must not land
// on bad block 15. Length 8 puts it on 16 and fits; Length 9 pushes logical
// 19 to block 20, past End, and fails the socket alone.
TEST_F(V21Schemes, L300NeverPutsDataOnABadBlock) {
    for (uint32_t length : {8u, 9u}) {
        SCOPED_TRACE(length);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(182, V21Keys({{0, 9, 8}, {10, 19, length}}, 2, 1));
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{9, 15}, {}, {}, {}}));
        EXPECT_EQ(Translate(*s, 15), (Physical{16, 14, 14, 14}));
        EXPECT_EQ(Translate(*s, 18)[0], 19u);
        const auto reports = ReportsSinceMark();
        if (length == 8) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].rawMask, 0x1);
            EXPECT_EQ(LogSinceMark().back(), "Not enough blocks in partition 1 on DUT4 \n");
            EXPECT_EQ(Translate(*s, 19)[0], 20u);
            EXPECT_EQ(Translate(*s, 19)[1], 18u);
        }
    }
}

TEST_F(V21Schemes, MarkTables) {
    auto table = [](std::vector<std::pair<uint32_t, uint16_t>> set) {
        std::vector<uint16_t> t(64, 0);
        for (auto [i, v] : set) t[i] = v;
        t[63] = 15;
        return t;
    };
    struct Case {
        const char* name;
        uint32_t id;
        int geometry;          // 0 this device, 1 16-bit, 2 512 + 16
        const char* position;  // "BB Mark position", nullptr: not set
        std::vector<uint16_t> want;
    };
    const Case cases[] = {
        {"this device", 115, 0, nullptr, table({{0, 3}})},
        {"position 5", 115, 0, "5", table({{0, 3}, {5, 3}})},
        {"512 + 16", 115, 2, nullptr, table({{5, 3}})},
        {"512 + 16, position 9", 182, 2, "9", table({{5, 3}, {9, 3}})},
        {"16-bit, position 10", 115, 1, "10", table({{0, 1}, {5, 1}})},
        {"16-bit, position 10", 182, 1, "10", table({{0, 1}, {10, 1}})},
        {"16-bit, position 125", 115, 1, "125", table({{0, 1}, {62, 1}})},
        {"position 62", 182, 0, "62", table({{0, 3}, {62, 3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.name);
        BB_SCHEME_PARAMS p = c.geometry == 0 ? P() : c.geometry == 1 ? P16() : PSmall();
        Settings keys = V21Keys({{0, 9, 8}}, 1);
        keys.emplace_back("BB Mark position", c.position != nullptr ? c.position : "");
        auto s = MakeInit(c.id, keys, p);
        EXPECT_EQ(MarkTable(*s), c.want);
    }
}

TEST_F(V21Schemes, SecondInitializeTakesNewArraysAndKeepsMapsAndTable) {
    Settings keys = V21Keys({{0, 9, 8}}, 1);
    keys.emplace_back("BB Mark position", "5");
    auto s = MakeInit(115, keys);
    EXPECT_FALSE(PowerUp(*s, {{3}, {}, {}, {}}));
    const uint16_t* table = s->GetSpecialBBmark();
    const uint64_t allocations = Host().Allocations();
    Apply(V21Keys({{0, 9, 8}, {10, 29, 18}}, 2));
    Apply({{"BB Mark position", "7"}});
    s->Initialize();
    EXPECT_EQ(Host().Allocations(), allocations);
    EXPECT_EQ(s->GetSpecialBBmark(), table);
    EXPECT_EQ(MarkTable(*s)[5], 3) << "the position is read only when the table is made";
    EXPECT_EQ(MarkTable(*s)[7], 0);
    EXPECT_EQ(Translate(*s, 3)[0], 4u);
    EXPECT_FALSE(PowerUp(*s, {{3, 12}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 12)[0], 13u);
}

// Step by step through the registry, as a scheme that builds another one
// does, the object behaves as the one the Special Feature selects.
TEST_F(V21Schemes, BuiltByNumberBehavesAsSelectedByTheKey) {
    const Settings keys = V21Keys({{0, 9, 8}, {20, 39, 16}}, 2, 1);
    auto byKey = MakeInit(115, keys);
    const std::vector<uint32_t> offByKey = Deselected();
    EXPECT_FALSE(PowerUp(*byKey, {{4, 22}, {}, {30}, {}}));

    Host().BlockListsReset(bbmtest::kDevBlocks);
    BB_QUERY_FN query = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(115, &query));
    BB_SCHEME_PARAMS p = P();
    BadBlockMgr* raw = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(query, &p, &raw));
    bbmtest::SchemePtr<BadBlockMgr> byNumber(raw);
    EXPECT_NE(dynamic_cast<BBMgr_QualcommMPF_21*>(byNumber.get()), nullptr);
    byNumber->Initialize();
    EXPECT_EQ(Deselected(), offByKey);
    EXPECT_FALSE(PowerUp(*byNumber, {{4, 22}, {}, {30}, {}}));
    for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(Translate(*byNumber, b), Translate(*byKey, b)) << b;
    EXPECT_EQ(MarkTable(*byNumber), MarkTable(*byKey));
}

TEST_F(V21Schemes, ClassesAndDestructorLines) {
    struct Case {
        uint32_t id;
        bool v21;
        const char* text;
    };
    for (const Case& c : {Case{115, true, "BBMgr_QualcommMPF_21: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                          Case{266, true, "BBMgr_QualcommMPF_21: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                          Case{182, false, "BBMgr_NC_L300_04: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}}) {
        SCOPED_TRACE(c.id);
        auto s = MakeInit(c.id, V21Keys({{0, 9, 8}}, 1));
        EXPECT_EQ(dynamic_cast<BBMgr_QualcommMPF_21*>(s.get()) != nullptr, c.v21);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        console::Capture cap;
        s.reset();
        EXPECT_EQ(cap.Text(), c.text);
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

TEST_F(V21Schemes, FailedHostAllocations) {
    for (int64_t failing : {1, 4, 5}) {
        SCOPED_TRACE(failing);
        auto s = Make(115, V21Keys({{0, 9, 8}}, 1));
        Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations()) + failing});
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), failing < 5 ? ERR_WORKSPACE : ERR_SPECIAL_FEATURE);
        EXPECT_EQ(e.Message(), failing < 5 ? "Not enough memory for the block maps"
                                           : "Not enough memory for the bad block mark table");
        Host().FaultsSet({});
    }
}

}  // namespace
