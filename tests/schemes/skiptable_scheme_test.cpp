// The partition-table skip scheme (183) built through the registry on the
// simulated host, on a test-only record its layout fits (4096 blocks of 128
// pages of 4096 + 128 bytes): the program list and lines of Initialize, the
// pair mapping and the counts the table carries, the socket that runs out of
// pairs and the one that only loses blocks after the table partition, every
// refused geometry and setting, failed host allocations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::Physical;
using parttest::Settings;

constexpr uint32_t kBlocks = 4096, kPages = 128, kPageBytes = 4096 + 128;

uint32_t Field(const uint8_t* page, uint32_t at) {
    EXPECT_EQ(page[at + 2], 0);
    EXPECT_EQ(page[at + 3], 0);
    return page[at] | uint32_t{page[at + 1]} << 8;
}

class SkipTable : public parttest::PartitionTest {
protected:
    BB_SCHEME_PARAMS Record(uint32_t img = kBlocks) {
        BB_SCHEME_PARAMS p = P(img);
        p.devBlocks = kBlocks;
        p.pagesPerBlock = kPages;
        p.mainAreaWords = 4096;
        p.spareAreaWords = 128;
        Host().BlockListsReset(kBlocks);
        return p;
    }
    // The four sockets' data of one page, from a one-page window holding
    // 0x5A bytes at the page's place in the image.
    std::vector<const uint8_t*> Page(BadBlockMgr& s, uint32_t block, uint32_t page, DATA_MODE_E* mode = nullptr) {
        m_page.assign(kPageBytes, 0x5A);
        const uint64_t at = (uint64_t{block} * kPages + page) * kPageBytes;
        ImagePageInfo w{};
        w.beg_data_p = m_page.data();
        w.end_data_p = m_page.data() + m_page.size() - 1;
        w.beg_offset_lo = static_cast<uint32_t>(at);
        w.beg_offset_hi = static_cast<uint32_t>(at >> 32);
        DATA_MODE_E m = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, m, data, w);
        if (mode != nullptr) *mode = m;
        return {data[0], data[1], data[2], data[3]};
    }
    std::vector<std::string> Lines(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : LogSinceMark())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    std::vector<uint8_t> m_page;
};

Settings Keys(uint32_t t, uint32_t length, uint32_t data, uint32_t free) {
    return {{"SPWT:Table Partition Start Block", std::to_string(t)},
            {"SPWT:Table Partition Block Number", std::to_string(length)},
            {"SPWT:Data Partition Start Block", std::to_string(data)},
            {"SPWT:Free Block Numer", std::to_string(free)}};
}

// ------------------------------------------------------------------ Initialize

TEST_F(SkipTable, InitializeDeselectsTheBlocksBelowTheTableOnceAndPostsBothPartitions) {
    auto s = Make(183, {}, Record(10));
    Mark();
    s->Initialize();
    std::vector<parttest::SelectEvent> want;
    for (uint32_t b = 0; b < 64; ++b) want.push_back(parttest::Off(b));
    want.push_back(parttest::Commit());
    EXPECT_EQ(Rec().Events(), want);
    EXPECT_EQ(Lines("Partition"),
              (std::vector<std::string>{
                  "Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0xD0, Data Start block = 0x70\n",
                  "Partition 1 nStart Block = 0x40, Length = 0xec0, Free Block Num = 0xD0, Data Start block = 0x70\n"}));
    EXPECT_EQ(s->NumBlocksProgGet(), 10u);
    auto whole = MakeInit(183, {}, Record());
    EXPECT_EQ(whole->NumBlocksProgGet(), kBlocks - 208);
    EXPECT_EQ(whole->NumBlocksReadGet(), kBlocks - 208);
}

// ------------------------------------------------------------------ mapping and counts

// Defaults: T = 64. The counts are read from the first table page.
TEST_F(SkipTable, PairsSkipWholeAndLostBlocksCountPerPair) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        std::vector<std::pair<uint32_t, uint32_t>> placed;  // logical, physical on socket index 0
        uint32_t lost;
    };
    const Case cases[] = {
        {"clean", {}, {{0, 0}, {63, 63}, {64, 64}, {1000, 1000}, {3887, 3887}}, 0},
        {"5 and 6: pair 4, 5 on 8, 9", {5, 6}, {{3, 3}, {4, 8}, {5, 9}, {6, 10}, {64, 64}}, 0},
        {"100 and 101: one lost pair", {100, 101}, {{99, 99}, {100, 102}, {101, 103}}, 2},
        {"101 and 102: two lost pairs", {101, 102}, {{98, 98}, {100, 104}, {101, 105}, {102, 106}}, 4},
        {"odd then even partner", {65, 66, 67}, {{64, 68}, {66, 70}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = MakeInit(183, {}, Record());
        EXPECT_FALSE(PowerUp(*s, {c.bad, {}, {}, {}}, kBlocks));
        for (auto [l, p] : c.placed) EXPECT_EQ(Translate(*s, l), (Physical{p, l, l, l})) << l;
        const auto page = Page(*s, 64, 0);
        EXPECT_EQ(Field(page[0], 3288), c.lost);
        EXPECT_EQ(Field(page[0], 3284), kBlocks - 64 - c.lost);
        EXPECT_EQ(Field(page[1], 3288), 0u);
        EXPECT_EQ(Field(page[1], 3284), kBlocks - 64);
    }
}

// Every power-up maps from the new lists: a block no longer bad is used again.
TEST_F(SkipTable, EachPowerUpRebuildsTheMaps) {
    auto s = MakeInit(183, {}, Record());
    EXPECT_FALSE(PowerUp(*s, {{70}, {}, {}, {}}, kBlocks));
    EXPECT_EQ(Translate(*s, 70)[0], 72u);
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}, kBlocks));
    EXPECT_EQ(Translate(*s, 70)[0], 70u);
    EXPECT_EQ(Field(Page(*s, 64, 0)[0], 3288), 0u);
}

// T = 2, partition 1 to 4079, its map running on to 4087, the free area
// 4088 .. 4095. Socket 3 (index 1) with nine bad pairs has no block for
// 4079: it is reported once with its line. Socket 4 (index 0) with five
// loses only 4086 and 4087 and passes; no translation reports anything.
TEST_F(SkipTable, OutOfPairsInThePartitionFailsTheSocketWhileBlocksAfterItAreLeftOut) {
    auto s = MakeInit(183, Keys(2, 4078, 320, 8), Record());
    Mark();
    const std::vector<uint32_t> nine{20, 22, 24, 26, 28, 30, 32, 34, 36}, five{11, 40, 41, 63, 200, 1001};
    EXPECT_FALSE(PowerUp(*s, {five, nine, {}, {}}, kBlocks));
    EXPECT_EQ(Lines("Not enough"), (std::vector<std::string>{"Not enough blocks in partition 1 on DUT3 \n"}));
    auto r = ReportsSinceMark();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].op, READ);
    EXPECT_EQ(r[0].rawMask, 0x2);
    EXPECT_EQ(r[0].address, 0u);
    EXPECT_EQ(r[0].expected, 1);
    EXPECT_EQ(Translate(*s, 4079), (Physical{4089, kNone, 4079, 4079}));
    EXPECT_EQ(Translate(*s, 4085), (Physical{4095, kNone, 4085, 4085}));
    EXPECT_EQ(Translate(*s, 4086), (Physical{kNone, kNone, 4086, 4086}));
    EXPECT_EQ(Translate(*s, 4087), (Physical{kNone, kNone, 4087, 4087}));
    EXPECT_EQ(ReportsSinceMark().size(), 1u);
    // Row 235 (block 9, page 86): F and the free pairs; logical 4086 on row
    // 235 (D + 16 * 235 + 6) is all ones where it found no pair.
    const auto row = Page(*s, 9, 86);
    EXPECT_EQ(Field(row[0], 2256), 0u);
    EXPECT_EQ(Field(row[2], 2256), 4u);
    for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(Field(row[2], 2260 + 4 * j), 4088 + 2 * j);
    EXPECT_EQ(Field(row[0], 1208 + 4 * 3), 0xFFFFu);
    EXPECT_EQ(Field(row[2], 1208 + 4 * 3), 4086u);
    EXPECT_EQ(Field(row[0], 3288), 10u);
}

// A socket the base check took out is not reported again for its pairs.
TEST_F(SkipTable, ASocketAlreadyOutIsNotReportedAgain) {
    auto s = MakeInit(183, Keys(2, 4078, 320, 8), Record());
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{}, {0, 20, 22, 24, 26, 28, 30, 32, 34, 36}, {}, {}}, kBlocks));
    EXPECT_EQ(ReportsSinceMark().size(), 1u);
    EXPECT_TRUE(Lines("Not enough").empty());
    EXPECT_EQ(Lines("is bad on"), (std::vector<std::string>{"Block 0 is bad on Skt3"}));
}

// ------------------------------------------------------------------ refusals

TEST_F(SkipTable, RefusesGeometriesAndSettingsTheTableCannotHold) {
    struct Case {
        const char* name;
        Settings keys;
        uint32_t blocks, pages, mainWords, spareWords;
        const char* message;  // nullptr: accepted
    };
    const char* kPageSize =
        "Page Size is not supported: the partition table needs 4096 main bytes and 16 spare bytes per 512-byte sector";
    const Case cases[] = {
        {"this device", {}, 2048, 64, 2048, 128, kPageSize},
        {"4096 + 64", {}, kBlocks, kPages, 4096, 64, kPageSize},
        {"3584 + 112 (seven sectors)", {}, kBlocks, kPages, 3584, 112, nullptr},
        {"3072 + 96 (six sectors)", {}, kBlocks, kPages, 3072, 96, kPageSize},
        {"157 pages", {}, kBlocks, 157, 4096, 128, nullptr},
        {"158 pages", {}, kBlocks, 158, 4096, 128,
         "Pages per block not supported: the partition table rows allow at most 157 pages per block"},
        {"free area of the whole device", Keys(64, 100, 112, kBlocks), kBlocks, kPages, 4096, 128,
         "SPWT:Free Block Numer (0x1000) is not below the device block count (0x1000)"},
        {"odd T", Keys(63, 100, 112, 208), kBlocks, kPages, 4096, 128,
         "SPWT:Table Partition Start Block must be even: the partitions are mapped in pairs of blocks"},
        {"partition into the free area", Keys(64, 3825, 112, 208), kBlocks, kPages, 4096, 128,
         "Table partition (start 0x40, length 0xEF1) reaches into the free area at block 0xF30"},
        {"partition up to the free area", Keys(64, 3824, 112, 208), kBlocks, kPages, 4096, 128, nullptr},
        {"start near the top does not wrap", Keys(0xFFFFFFFE, 4, 112, 208), kBlocks, kPages, 4096, 128,
         "Table partition (start 0xFFFFFFFE, length 0x4) reaches into the free area at block 0xF30"},
        {"device without block 110", Keys(0, 0, 0, 0), 100, kPages, 4096, 128,
         "Device too small for the partition table: its list names block 110"},
        {"data rows past the device", Keys(64, 100, 321, 208), kBlocks, kPages, 4096, 128,
         "SPWT:Data Partition Start Block (0x141): the data rows up to block 0x1000 exceed the device"},
        {"data rows to the last block", Keys(64, 100, 320, 208), kBlocks, kPages, 4096, 128, nullptr},
        {"257 free pairs", Keys(64, 100, 112, 513), kBlocks, kPages, 4096, 128,
         "SPWT:Free Block Numer (0x201): more than 256 free pairs do not fit the partition table"},
        {"256 free pairs", Keys(64, 100, 112, 512), kBlocks, kPages, 4096, 128, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BB_SCHEME_PARAMS p = Record();
        p.devBlocks = c.blocks;
        p.pagesPerBlock = c.pages;
        p.mainAreaWords = c.mainWords;
        p.spareAreaWords = c.spareWords;
        // No keys: the defaults (every key erased).
        const Settings none{{"SPWT:Table Partition Start Block", ""},
                            {"SPWT:Table Partition Block Number", ""},
                            {"SPWT:Data Partition Start Block", ""},
                            {"SPWT:Free Block Numer", ""}};
        auto s = Make(183, c.keys.empty() ? none : c.keys, p);
        Rec().Events().clear();
        const HostError e = Raised([&] { s->Initialize(); });
        if (c.message == nullptr) {
            EXPECT_EQ(e.Code(), 0u) << e.Message();
            continue;
        }
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.File(), "BBMgr_Skip_Partition_Table");
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_TRUE(Rec().Events().empty()) << "the program list was changed";
    }
}

// Each host allocation failing in turn: the page buffers 553, the maps 545;
// nothing deselected, nothing left allocated.
TEST_F(SkipTable, FailedAllocationsAreRefusedAndLeaveNothing) {
    for (uint32_t n = 1; n <= 9; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        auto s = Make(183, {}, Record());
        Rec().Events().clear();
        hostsim::HostFaults f;
        f.memFailAfter = static_cast<int64_t>(Host().Allocations() + n);
        Host().FaultsSet(f);
        const HostError e = Raised([&] { s->Initialize(); });
        Host().FaultsSet({});
        if (n == 9) {
            EXPECT_EQ(e.Code(), 0u) << "eight allocations: " << e.Message();
            continue;
        }
        EXPECT_EQ(e.Code(), n <= 4 ? 553u : 545u) << e.Message();
        EXPECT_EQ(e.Message(), n <= 4 ? "Out of memory for the partition table pages" : "Out of memory for the block maps");
        EXPECT_TRUE(Rec().Events().empty());
    }
}

}  // namespace
