// The fixed-count partition schemes 26 (and 256, 167), 116, 114 and 129
// built through the registry on the simulated host: the program list they
// leave, their maps after a power-up, the too-few-spares line and report,
// the mark tables, a second Initialize, the map-time assertions, failed host
// allocations and the destructor lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BBMgr_GenericMPF.h"
#include "BBMgr_QualcommMPF.h"
#include "LM_Phapi.h"
#include "board/console_sinks.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::Commit;
using parttest::kNone;
using parttest::Off;
using parttest::Part;
using parttest::Physical;
using parttest::QmpKeys;
using parttest::SelectEvent;

class QmpSchemes : public parttest::PartitionTest {};

// The two-partition example: two partitions, Start 0 / Length 8 and Start 10 /
// Length 20 on 2048 blocks. Index 2 (unused) deselects 2047 down to 30,
// index 1 then 9 and 8, index 0 nothing; a commit after every index.
TEST_F(QmpSchemes, QmpDeselectsThePaddingIndexByIndexWithSixteenCommits) {
    for (uint32_t id : {26u, 256u, 167u}) {
        SCOPED_TRACE(id);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        auto s = Make(id, QmpKeys({{0, 9, 8}, {10, 29, 20}}));
        const uint32_t commits = Host().Commits();
        Mark();
        s->Initialize();
        std::vector<SelectEvent> want;
        for (int n = 15; n > 2; --n) want.push_back(Commit());
        for (uint32_t b = 2047; b >= 30; --b) want.push_back(Off(b));
        want.push_back(Commit());
        want.push_back(Off(9));
        want.push_back(Off(8));
        want.push_back(Commit());
        want.push_back(Commit());
        EXPECT_EQ(Rec().Events(), want);
        EXPECT_EQ(Host().Commits() - commits, 16u);
    }
}

std::vector<uint32_t> Blocks(uint32_t first, uint32_t last, std::vector<uint32_t> more = {}) {
    for (uint32_t b = first; b <= last; ++b) more.push_back(b);
    return more;
}

TEST_F(QmpSchemes, QmpTailAndPaddingCases) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<uint32_t> off;  // blocks left out of the program list, ascending
    };
    // Sixteen partitions, the last ending at the device end: no tail.
    std::vector<Part> sixteen;
    for (uint32_t n = 0; n < 15; ++n) sixteen.push_back({n * 10, n * 10 + 9, 10});
    sixteen.push_back({150, 2047, 1898});
    std::vector<Part> sixteenShort = sixteen;
    sixteenShort.back().length = 1890;
    const Case cases[] = {
        {"one partition 0..9 of 8 data blocks", {{0, 9, 8}}, Blocks(8, 2047)},
        {"a gap before partition 1 and between", {{4, 9, 6}, {12, 20, 9}}, Blocks(21, 2047, {0, 1, 2, 3, 10, 11})},
        {"sixteen partitions to the device end", sixteen, {}},
        {"sixteen, the last one short of the end", sixteenShort, Blocks(2040, 2047)},
    };
    for (const Case& c : cases) {
        Host().BlockListsReset(bbmtest::kDevBlocks);
        const uint32_t commits = Host().Commits();
        auto s = MakeInit(26, QmpKeys(c.parts));
        EXPECT_EQ(Deselected(), c.off) << c.name;
        EXPECT_EQ(Host().Commits() - commits, 16u) << c.name;
    }
}

TEST_F(QmpSchemes, GenericSelectsOnlyTheDataBlocksWithoutCommits) {
    for (uint32_t id : {116u, 114u, 129u}) {
        SCOPED_TRACE(id);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        // Any order is fine for Generic as long as the partitions do not overlap.
        auto s = Make(id, QmpKeys({{100, 119, 15}, {0, 9, 8}, {kNone, kNone, 0}, {50, 59, 0}}));
        // A block the user left out before is put back if it carries data.
        Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 3, false);
        Mark();
        s->Initialize();
        std::vector<uint32_t> on;
        for (uint32_t b = 0; b < 2048; ++b)
            if (Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) on.push_back(b);
        std::vector<uint32_t> want{0, 1, 2, 3, 4, 5, 6, 7};
        for (uint32_t b = 100; b < 115; ++b) want.push_back(b);
        EXPECT_EQ(on, want);
        EXPECT_EQ(Host().Commits(), 0u);
        // Every block off first, in ascending order, then the data on.
        ASSERT_GE(Rec().Events().size(), 2048u);
        for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(Rec().Events()[b], Off(b));
    }
}

TEST_F(QmpSchemes, GenericWithEveryPartitionUnusedDeselectsEverythingAndMapsNothing) {
    auto s = MakeInit(116, QmpKeys({}));
    EXPECT_EQ(Deselected().size(), 2048u);
    EXPECT_FALSE(PowerUp(*s, {{3}, {}, {}, {}}));
    for (uint32_t b : {0u, 3u, 2047u}) EXPECT_EQ(Translate(*s, b), (Physical{kNone, kNone, kNone, kNone})) << b;
}

// The map examples, on both line texts.
TEST_F(QmpSchemes, MapsSkipBadBlocksInsideTheirPartitionAndFailShortSockets) {
    struct Case {
        uint32_t id;
        const char* line;  // socket index 1 short in partition 1
    };
    for (const Case& c : {Case{26, "Not enough blocks in partition 0 on SKT 3 \n"},
                          Case{116, "Not enough blocks in partition 0 on DUT3 \n"},
                          Case{114, "Not enough blocks in partition 0 on DUT3 \n"}}) {
        SCOPED_TRACE(c.id);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(c.id, QmpKeys({{0, 9, 8}, {10, 29, 18}}));
        // Socket index 0 (socket 4): block 3 bad, within the two spares.
        // Socket index 1: 3, 4 and 5 bad, one more than the spares.
        // Socket index 2: one bad block before and after partition 2 and two inside.
        // Socket index 3: none.
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{3}, {3, 4, 5}, {9, 12, 13, 30}, {}}));
        ASSERT_EQ(LogSinceMark().size(), 5u);  // four list lines, then the one socket
        EXPECT_EQ(LogSinceMark().back(), c.line);
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].op, READ);
        EXPECT_EQ(reports[0].rawMask, 0x2);
        EXPECT_EQ(reports[0].address, 0u);
        EXPECT_EQ(reports[0].expected, 1);
        for (uint32_t k = 0; k < 10; ++k) {
            const Physical p = Translate(*s, k);
            EXPECT_EQ(p[0], parttest::ModelSkip({3}, 0, k)) << k;
            EXPECT_EQ(p[1], parttest::ModelSkip({3, 4, 5}, 0, k)) << k << ": the short socket is still mapped";
            EXPECT_EQ(p[2], parttest::ModelSkip({9}, 0, k)) << k;
            EXPECT_EQ(p[3], k);
        }
        for (uint32_t k = 10; k < 30; ++k) {
            // The padding walk passes listed blocks past End too (block 30).
            EXPECT_EQ(Translate(*s, k)[2], parttest::ModelSkip({9, 12, 13, 30}, 10, k - 10)) << k;
            EXPECT_EQ(Translate(*s, k)[0], k) << "a bad block shifts only its own partition";
        }
        for (uint32_t k : {30u, 31u, 2047u}) EXPECT_EQ(Translate(*s, k), (Physical{kNone, kNone, kNone, kNone}));
    }
}

TEST_F(QmpSchemes, SpareCountEqualToTheBadCountPassesOneMoreFails) {
    for (uint32_t id : {26u, 116u}) {
        SCOPED_TRACE(id);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(id, QmpKeys({{0, 9, 7}}));  // three spares
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{1, 2, 3}, {}, {}, {1, 2, 3, 4}}));
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rawMask, 0x8);
        EXPECT_EQ(LogSinceMark().back(), id == 26 ? "Not enough blocks in partition 0 on SKT 1 \n"
                                                  : "Not enough blocks in partition 0 on DUT1 \n");
    }
}

TEST_F(QmpSchemes, BaseChecksThatStopLeaveTheMapsAsTheyWere) {
    auto s = MakeInit(26, QmpKeys({{0, 9, 8}}));
    EXPECT_FALSE(PowerUp(*s, {{3}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 3)[0], 4u);
    Host().FaultsSet({.miscompareStop = true});
    EXPECT_TRUE(PowerUp(*s, {{0}, {}, {}, {}}));  // block 0 bad, and the host says stop
    EXPECT_EQ(Translate(*s, 3)[0], 4u) << "not rebuilt";
}

// Mark tables: one entry per spare byte for 26, seven entries for Generic
// (handed out up to 512 main words), 129's own 64 entries everywhere.
TEST_F(QmpSchemes, MarkTables) {
    auto table = [](uint32_t n, std::vector<std::pair<uint32_t, uint16_t>> set) {
        std::vector<uint16_t> t(n, 0);
        for (auto [i, v] : set) t[i] = v;
        t[n - 1] = 15;
        return t;
    };
    struct Case {
        const char* name;
        uint32_t id;
        int geometry;  // 0 this device (8-bit, 2048 + 128), 1 16-bit (1024 + 32 words), 2 8-bit 512 + 16
        parttest::Settings keys;
        std::vector<uint16_t> want;  // empty: none handed out
    };
    const parttest::Settings valid5{{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "5"}};
    const std::vector<uint16_t> generic8{3, 0, 0, 0, 0, 3, 15};
    const Case cases[] = {
        {"26, this device", 26, 0, {}, table(128, {{0, 3}})},
        {"26, Valid and Offset 5", 26, 0, valid5, table(128, {{0, 3}, {5, 3}})},
        {"26, Offset without Valid", 26, 0, {{"Bad Block Marker Offset", "5"}}, table(128, {{0, 3}})},
        {"26, Offset 126, the last mark entry", 26, 0, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "126"}},
         table(128, {{0, 3}, {126, 3}})},
        {"26, 16-bit, Valid, Offset 2, Masks 2", 26, 1,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "2"}, {"Bad Block Mark Masks", "2"}},
         table(64, {{0, 5}, {2, 5}})},
        {"26, 16-bit, Masks 1", 26, 1,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "7"}, {"Bad Block Mark Masks", "1"}},
         table(64, {{0, 3}, {7, 3}})},
        {"26, 16-bit, Masks without Valid", 26, 1, {{"Bad Block Mark Masks", "2"}}, table(64, {{0, 1}})},
        {"26, 512 + 16", 26, 2, {}, table(16, {{0, 3}, {5, 3}})},
        {"116 on this device: not handed out", 116, 0, {}, {}},
        {"116 on 512 + 16", 116, 2, {}, generic8},
        {"114 on 512 + 16", 114, 2, {}, generic8},
        {"129, this device", 129, 0, {}, table(55, {{0, 3}, {53, 3}})},
        {"129, 16-bit", 129, 1, {}, {1, 0, 0, 0, 0, 1, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features().Erase("Special BB Mark Valid");
        Host().Features().Erase("Bad Block Marker Offset");
        Host().Features().Erase("Bad Block Mark Masks");
        BB_SCHEME_PARAMS p = c.geometry == 0 ? P() : c.geometry == 1 ? P16() : PSmall();
        parttest::Settings keys = QmpKeys({{0, 9, 8}});
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        auto s = MakeInit(c.id, keys, p);
        EXPECT_EQ(MarkTable(*s), c.want);
    }
    // The 16-bit 7-entry table of Generic on a 256-word (512-byte) page.
    BB_SCHEME_PARAMS p = PSmall();
    p.mainAreaWords = 256;
    p.spareAreaWords = 8;
    p.dataWidth = 16;
    auto s = MakeInit(116, QmpKeys({{0, 9, 8}}), p);
    EXPECT_EQ(MarkTable(*s), (std::vector<uint16_t>{1, 0, 0, 0, 0, 1, 15}));
    EXPECT_EQ(s->FillBadBlocksWithZeros(), 0);
    auto nfc = MakeInit(129, QmpKeys({{0, 9, 8}}));
    EXPECT_EQ(nfc->FillBadBlocksWithZeros(), 1);
}

TEST_F(QmpSchemes, MarkAndPageSizeRefusals) {
    struct Case {
        const char* name;
        uint32_t id;
        BB_SCHEME_PARAMS p;
        parttest::Settings keys;
        uint32_t code;
        std::string text, file;
    };
    BB_SCHEME_PARAMS odd = P();
    odd.mainAreaWords = 1000;
    BB_SCHEME_PARAMS wide = P();
    wide.dataWidth = 32;
    const Case cases[] = {
        {"26, Offset on the end entry", 26, P(),
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "127"}},
         ERR_SPECIAL_FEATURE, "Unexpected setting for Bad Block Marker Offset", "BBMgr_QualcommMPF"},
        {"26, Offset past the table", 26, P(),
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "4000"}},
         ERR_SPECIAL_FEATURE, "Unexpected setting for Bad Block Marker Offset", "BBMgr_QualcommMPF"},
        {"26, 1000-byte pages", 26, odd, {}, ERR_SPECIAL_FEATURE, "Page Size is not supported", "BBMgr_QualcommMPF"},
        {"26, a 32-bit bus", 26, wide, {}, ERR_SPECIAL_FEATURE, "device data width specified niether 16 nor 8!?",
         "BBMgr_QualcommMPF"},
        {"116, a 32-bit bus", 116, wide, {}, ERR_SPECIAL_FEATURE, "device data width specified niether 16 nor 8!?",
         "BBMgr_GenericMPF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parttest::Settings keys = QmpKeys({{0, 9, 8}});
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        auto s = Make(c.id, keys, c.p);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.text);
        EXPECT_EQ(e.File(), c.file);
        Host().Features().Erase("Special BB Mark Valid");
        Host().Features().Erase("Bad Block Marker Offset");
    }
    // 129 refuses the bus width when it is made.
    BB_SCHEME_PARAMS p = wide;
    Host().Features().Set("Bad block handling type", "129");
    const HostError e = Raised([&] { BadBlockMgr::Construct(&p, nullptr); });
    EXPECT_EQ(e.Message(), "device data width specified niether 16 nor 8!?");
    EXPECT_EQ(e.File(), "BBMgr_NFC_ECC_Multiple_Partition");
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
}

// A second Initialize reads the partition keys and cuts the list again, but
// keeps the maps and the mark table (the mark keys are not read again).
TEST_F(QmpSchemes, SecondInitializeKeepsMapsAndTable) {
    for (uint32_t id : {26u, 116u}) {
        SCOPED_TRACE(id);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        BB_SCHEME_PARAMS p = id == 26 ? P() : PSmall();
        auto s = MakeInit(id, QmpKeys({{0, 9, 8}}), p);
        const uint16_t* table = s->GetSpecialBBmark();
        ASSERT_NE(table, nullptr);
        const auto tableBefore = MarkTable(*s);
        EXPECT_FALSE(PowerUp(*s, {{3}, {}, {}, {}}, p.devBlocks));
        const uint64_t allocations = Host().Allocations();
        const size_t outstanding = Host().OutstandingBlocks();
        Apply(QmpKeys({{0, 19, 16}}));
        Apply({{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "9"}});
        Host().BlockListsReset(p.devBlocks);
        s->Initialize();
        EXPECT_EQ(Host().Allocations(), allocations) << "no new host memory";
        EXPECT_EQ(Host().OutstandingBlocks(), outstanding);
        EXPECT_EQ(s->GetSpecialBBmark(), table);
        EXPECT_EQ(MarkTable(*s), tableBefore);
        EXPECT_EQ(Translate(*s, 3)[0], 4u) << "the maps keep the last power-up's blocks";
        EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 15)) << "the new partition keys count";
        EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 16));
        EXPECT_FALSE(PowerUp(*s, {{3}, {}, {}, {}}, p.devBlocks));
        EXPECT_EQ(Translate(*s, 19)[0], 20u);
        Host().Features().Erase("Special BB Mark Valid");
        Host().Features().Erase("Bad Block Marker Offset");
    }
}

// An End equal to the device block count passes Initialize and stops the
// map build; a negative Start can only come from a derived class.
template <class Base>
class OpenPartitions : public Base {
public:
    using Base::Base;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<OpenPartitions>(p); }
    void StartSet(uint32_t n, uint32_t v) { this->m_part_start[n] = v; }
};

TEST_F(QmpSchemes, MapTimeAssertions) {
    for (uint32_t id : {26u, 116u}) {
        SCOPED_TRACE(id);
        auto s = MakeInit(id, QmpKeys({{2040, 2048, 8}}));
        const HostError e = Raised([&] { PowerUp(*s, {{}, {}, {}, {}}); });
        EXPECT_EQ(e.Code(), ERR_ASSERT);
        EXPECT_EQ(e.Message(), "assert failed: endPart<m_dev_blocks");
        EXPECT_EQ(e.File(), id == 26 ? "BBMgr_QualcommMPF" : "BBMgr_GenericMPF");
        if (id == 116) {
            EXPECT_EQ(e.Line(), 410);
        }
    }
    Apply(QmpKeys({{0, 9, 8}}));
    BB_SCHEME_PARAMS p = P();
    auto s = bbmtest::MakeScheme<OpenPartitions<BBMgr_GenericMPF>>(p);
    s->Initialize();
    s->StartSet(0, 0x80000000u);
    const HostError e = Raised([&] { PowerUp(*s, {{}, {}, {}, {}}); });
    EXPECT_EQ(e.Code(), ERR_ASSERT);
    EXPECT_EQ(e.Message(), "assert failed: logBlock>=0");
    EXPECT_EQ(e.File(), "BBMgr_GenericMPF");
    EXPECT_EQ(e.Line(), 411);
}

// The block maps and 26's table come from host memory; a host that cannot
// give one gets its error, and nothing is left taken.
TEST_F(QmpSchemes, FailedHostAllocations) {
    struct Case {
        uint32_t id;
        int64_t failing;  // the Nth MemAlloc of Initialize
        uint32_t code;    // 0: no error
        const char* text;
    };
    const Case cases[] = {
        {26, 1, ERR_WORKSPACE, "Not enough memory for the block maps"},
        {26, 4, ERR_WORKSPACE, "Not enough memory for the block maps"},
        {26, 5, ERR_SPECIAL_FEATURE, "Not enough memory for the bad block mark table"},
        {116, 2, ERR_WORKSPACE, "Not enough memory for the block maps"},
        {116, 5, 0, nullptr},  // Generic goes on without its table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " alloc " + std::to_string(c.failing));
        auto s = Make(c.id, QmpKeys({{0, 9, 8}}), c.id == 116 ? PSmall() : P());
        Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations()) + c.failing});
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        if (c.text != nullptr) {
            EXPECT_EQ(e.Message(), c.text);
        } else {
            EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
            EXPECT_EQ(s->HasSpecialBBmark(), 0);
        }
        Host().FaultsSet({});
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

// The knobs the classes built to this design turn: 256 partitions with
// formed keys, no tail and no commits, entries never past End, the 64-entry
// keyed table, another line, and a target that numbers its blocks otherwise.
class KnobScheme : public BBMgr_MultiPartition {
public:
    using BBMgr_MultiPartition::BBMgr_MultiPartition;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<KnobScheme>(p); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override {
        static constexpr partlayer::MultiPartitionDesign d{
            .texts = {"KnobScheme", "short %d on %d\n"},
            .keys = {"KNB %d Start", "KNB %d End", "KNB %d Length", 1},
            .partitions = 256,
            .selection = partlayer::Selection::kPaddingPerIndex,
            .tailRule = false,
            .commitEachIndex = false,
            .order = partlayer::Order::kAscendingPrefix,
            .marks = partlayer::MarkRule::kKeyed64,
            .pageSizeRule = false,
            .fixed = {},
            .markMainWordsMax = 0,
            .entriesWithinEnd = true,
        };
        return d;
    }
    // The target sees block b as 2047 - b; its list is the socket's, turned.
    partwalk::BadList WalkList(uint32_t socket) const override {
        m_turned[socket].clear();
        const partwalk::BadList own = SocketList(socket);
        for (uint32_t i = own.size(); i-- > 0;) m_turned[socket].push_back(2047 - own[i]);
        return partwalk::BadList(m_turned[socket]);
    }
    uint32_t WalkToPhysical(uint32_t walked) const override { return 2047 - walked; }

private:
    mutable std::vector<uint32_t> m_turned[4];
};

TEST_F(QmpSchemes, DesignKnobsForTheClassesBuiltOnIt) {
    parttest::Settings keys;
    for (uint32_t n = 1; n <= 256; ++n) {
        const std::string k = "KNB " + std::to_string(n);
        const bool used = n == 1;
        keys.emplace_back(k + " Start", used ? "0" : std::to_string(kNone));
        keys.emplace_back(k + " End", used ? "9" : std::to_string(kNone));
        keys.emplace_back(k + " Length", used ? "8" : "0");
    }
    Apply(keys);
    const uint32_t commits = Host().Commits();
    auto s = bbmtest::MakeScheme<KnobScheme>(P());
    s->Initialize();
    EXPECT_EQ(Host().Commits(), commits);
    EXPECT_EQ(Deselected(), Blocks(8, 2047)) << "index 1 (unused after used) cuts the rest";
    EXPECT_EQ(MarkTable(*s).size(), 64u);
    SocketsInJob({1, 2, 3, 4});
    Mark();
    // Target blocks 2 and 3 are device blocks 2045 and 2044.
    EXPECT_FALSE(PowerUp(*s, {{2044, 2045}, {2045}, {2045, 2044, 2043}, {}}));
    EXPECT_EQ(LogSinceMark().back(), "short 0 on 2\n");
    std::vector<uint32_t> got0, got1, got2;
    for (uint32_t k = 0; k < 10; ++k) {
        got0.push_back(Translate(*s, k)[0]);
        got1.push_back(Translate(*s, k)[1]);
        got2.push_back(Translate(*s, k)[2]);
    }
    EXPECT_EQ(got0, (std::vector<uint32_t>{2047, 2046, 2043, 2042, 2041, 2040, 2039, 2038, kNone, kNone}));
    EXPECT_EQ(got1, (std::vector<uint32_t>{2047, 2046, 2044, 2043, 2042, 2041, 2040, 2039, 2038, kNone}));
    EXPECT_EQ(got2[9], kNone);
}

TEST_F(QmpSchemes, ClassesAndDestructorLines) {
    struct Case {
        uint32_t id;
        bool qmp, generic;
        const char* text;
    };
    for (const Case& c :
         {Case{26, true, false, "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
          Case{256, true, false, "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
          Case{167, true, false, "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
          Case{116, false, true, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
          Case{114, false, true, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
          Case{129, false, true, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}}) {
        SCOPED_TRACE(c.id);
        auto s = MakeInit(c.id, QmpKeys({{0, 9, 8}}));
        EXPECT_EQ(dynamic_cast<BBMgr_QualcommMPF*>(s.get()) != nullptr, c.qmp);
        EXPECT_EQ(dynamic_cast<BBMgr_GenericMPF*>(s.get()) != nullptr, c.generic);
        EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(s.get()), nullptr);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
        console::Capture cap;
        s.reset();
        EXPECT_EQ(cap.Text(), c.text);
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
