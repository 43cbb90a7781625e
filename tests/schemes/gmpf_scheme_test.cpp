// The 16-partition controller schemes 289 (Xilinx table pages) and 257
// (on-chip ECC from a start block) built through the registry on the
// simulated host: the settings they refuse and the program list they leave,
// their maps and lines after a power-up, the mark tables, the table blocks
// of 289 per socket, its table page, the on-chip ECC answers of 257, the
// build lines and failed allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Compute512Xil.h"
#include "ImagePageInfo.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::Part;
using parttest::Physical;
using parttest::QmpKeys;
using parttest::Settings;

class GmpfSchemes : public parttest::PartitionTest {
protected:
    std::vector<uint32_t> Selected() {
        std::vector<uint32_t> on;
        for (uint32_t b = 0; b < bbmtest::kDevBlocks; ++b)
            if (Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) on.push_back(b);
        return on;
    }
    bool LoggedSinceMark(const std::string& line) {
        for (const auto& l : LogSinceMark())
            if (l == line) return true;
        return false;
    }
};

std::vector<uint32_t> Blocks(uint32_t first, uint32_t last, std::vector<uint32_t> more = {}) {
    for (uint32_t b = first; b <= last; ++b) more.push_back(b);
    std::sort(more.begin(), more.end());
    return more;
}

Settings With(Settings s, const Settings& more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// ---------------------------------------------------------------- settings

struct SettingsRow {
    const char* name;
    std::vector<Part> parts;  // the rest unused
    Settings more;
    uint32_t code;            // 0: accepted
    const char* message;
    std::vector<uint32_t> selected;  // when accepted: the program list
};

TEST_F(GmpfSchemes, PartitionSettingsRefusedOrSelectedAsOneTable) {
    const Settings bbt1{{"BBT Enabled", "1"}}, bbt0{{"BBT Enabled", "0"}};
    const std::vector<uint32_t> listed = Blocks(10, 17, Blocks(20, 23));
    const SettingsRow rows[] = {
        {"valid", {{10, 19, 8}, {20, 2047, 4}}, {}, 0, "", listed},
        {"overlap", {{0, 9, 2}, {9, 20, 2}}, {}, 553, "Partition overlap.", {}},
        {"used after unused", {{0, 9, 2}, {kNone, kNone, 0}, {20, 29, 2}}, {}, 553, "Partition overlap.", {}},
        {"End beyond the device", {{0, 2049, 2}}, {}, 553, "Partition End Address exceeds device size.", {}},
        {"used Start, unused End", {{5, kNone, 2}}, {}, 553, "Partition End Address exceeds device size.", {}},
        {"Start above End", {{10, 5, 1}}, {}, 553, "Partition Start address exceeds end address.", {}},
        {"unused Start, used End", {{kNone, 5, 1}}, {}, 553, "Partition Start address exceeds end address.", {}},
        {"Length above Size", {{0, 9, 11}}, {}, 553, "Partition length exceeds partition size.", {}},
        {"no partition used", {}, {}, 553, "No partition used: QMP Partition 1 Start is unused.", {}},
        {"marker offset 63, valid", {{10, 19, 8}}, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "63"}},
         553, "Bad Block Marker Offset beyond the mark table (0 .. 62).", {}},
        {"marker offset 63, not valid", {{10, 19, 8}}, {{"Bad Block Marker Offset", "63"}}, 0, "", Blocks(10, 17)},
        {"marker offset 62, valid", {{10, 19, 8}}, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "62"}},
         0, "", Blocks(10, 17)},
    };
    for (uint32_t id : {289u, 257u}) {
        for (const SettingsRow& r : rows) {
            SCOPED_TRACE(std::to_string(id) + ": " + r.name);
            Host().BlockListsReset(bbmtest::kDevBlocks);
            Host().Features().Erase("Special BB Mark Valid");
            Host().Features().Erase("Bad Block Marker Offset");
            // 289 walks its last partition like the others with "BBT Enabled" 1.
            auto s = Make(id, With(With(QmpKeys(r.parts), r.more), id == 289 ? bbt1 : Settings{}));
            Rec().Events().clear();
            const HostError e = Raised([&] { s->Initialize(); });
            EXPECT_EQ(e.Code(), r.code) << e.Message();
            EXPECT_EQ(e.Message(), r.message);
            for (const auto& ev : Rec().Events()) {
                if (ev.kind == parttest::SelectEvent::kSet) {
                    ASSERT_LT(ev.block, bbmtest::kDevBlocks);
                }
            }
            if (r.code == 0) {
                EXPECT_EQ(Selected(), r.selected);
            }
        }
    }
    // 289 with its table: the last partition from End down; an End at the
    // device is refused there, and a value of "BBT Enabled" other than 0 and 1.
    const SettingsRow table[] = {
        {"table partition", {{10, 19, 8}, {20, 2047, 4}}, bbt0, 0, "", Blocks(10, 17, Blocks(2044, 2047))},
        {"table partition, key missing", {{10, 19, 8}, {2040, 2047, 2}}, {}, 0, "", Blocks(10, 17, Blocks(2046, 2047))},
        {"table partition ending at the device", {{10, 19, 8}, {20, 2048, 4}}, bbt0, 553,
         "Partition End Address exceeds device size.", {}},
        {"BBT Enabled 2", {{10, 19, 8}}, {{"BBT Enabled", "2"}}, 553, "Unexpected setting for BBT Enabled", {}},
    };
    for (const SettingsRow& r : table) {
        SCOPED_TRACE(std::string("289 table: ") + r.name);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        Host().Features().Erase("BBT Enabled");
        auto s = Make(289, With(QmpKeys(r.parts), r.more));
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), r.code) << e.Message();
        EXPECT_EQ(e.Message(), r.message);
        if (r.code == 0) {
            EXPECT_EQ(Selected(), r.selected);
        }
    }
}

// End equal to the device block count passes the settings and stops the
// map build with the assertion.
TEST_F(GmpfSchemes, EndAtTheDeviceBlockCountFailsTheAssertionAtPowerUp) {
    for (uint32_t id : {289u, 257u}) {
        SCOPED_TRACE(id);
        auto s = MakeInit(id, With(QmpKeys({{0, 2048, 2}}), {{"BBT Enabled", "1"}}));
        const HostError e = Raised([&] { PowerUp(*s, {{}, {}, {}, {}}); });
        EXPECT_EQ(e.Code(), 32u);
        EXPECT_EQ(e.Message(), "assert failed: endPart<m_dev_blocks");
    }
}

TEST_F(GmpfSchemes, MissingPartitionKeyIsRefusedByName) {
    Settings keys = QmpKeys({{10, 19, 8}});
    keys.push_back({"QMP Partition 7 End", ""});
    auto s = Make(257, keys);
    const HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "Missing parameter: QMP Partition 7 End");
}

// ---------------------------------------------------------------- maps

TEST_F(GmpfSchemes, MapsWalkEachPartitionAndFailOnlyTheShortSocket) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // on DUT 1 (socket index 0)
        bool shortOfBlocks;
    };
    const Case cases[] = {{"bad 12 and 13", {12, 13}, false}, {"bad 12, 13 and 15", {12, 13, 15}, true}};
    for (uint32_t id : {289u, 257u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.name);
            Host().SocketsInJobSet({1, 2, 3, 4});
            auto s = MakeInit(id, With(QmpKeys({{10, 19, 8}, {30, 39, 5}}), {{"BBT Enabled", "1"}}));
            Mark();
            EXPECT_FALSE(PowerUp(*s, {c.bad, {}, {}, {}}));
            const auto reports = ReportsSinceMark();
            if (!c.shortOfBlocks) {
                EXPECT_TRUE(reports.empty());
                const uint32_t want[] = {10, 11, 14, 15, 16, 17, 18, 19};
                for (uint32_t l = 10; l < 18; ++l)
                    EXPECT_EQ(Translate(*s, l), (Physical{want[l - 10], l, l, l})) << l;
                EXPECT_TRUE(LoggedSinceMark("  4 0   10   19    8    2"));
                continue;
            }
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].op, READ);
            EXPECT_EQ(reports[0].rawMask, 0x1);
            EXPECT_EQ(reports[0].address, 0u);
            EXPECT_EQ(reports[0].expected, 1);
            EXPECT_TRUE(LoggedSinceMark("Not enough blocks in partition 0 on DUT4 \n"));
            EXPECT_EQ(Host().Socket(3).failuresTotal, 0u) << "the other sockets go on";
        }
    }
}

// After the maps: the partition table of each active socket, socket index 3
// first, then each socket's listed bad blocks; a bad block outside every
// partition keeps its block ("Not used" on 289).
TEST_F(GmpfSchemes, PartitionTablesAndMappedBadBlocksArePrinted) {
    for (uint32_t id : {289u, 257u}) {
        SCOPED_TRACE(id);
        Host().SocketsInJobSet({1, 4});
        auto s = MakeInit(id, With(QmpKeys({{10, 19, 8}, {30, 39, 5}}), {{"BBT Enabled", "1"}}));
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{5, 12}, {}, {}, {33}}));
        const std::vector<std::string> want = {
            "Skt P StartB EndB Size BB",
            "  1 0   10   19    8    0",
            "  1 1   30   39    5    1",
            "Skt P StartB EndB Size BB",
            "  4 0   10   19    8    1",
            "  4 1   30   39    5    0",
            "SKT:1, Blocks mapped 33 --> 34",
            id == 289 ? "SKT:4, Blocks mapped 5 --> Not used" : "SKT:4, Blocks mapped 5 --> 5",
            "SKT:4, Blocks mapped 12 --> 13",
        };
        const auto log = LogSinceMark();
        ASSERT_GE(log.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(want.size()), log.end()), want);
        EXPECT_EQ(Translate(*s, 5)[0], 5u) << "outside every partition: one to one";
    }
}

TEST_F(GmpfSchemes, BlockPastTheDeviceIsAWrongBlockNumber) {
    auto s = MakeInit(257, QmpKeys({{10, 19, 8}}));
    PowerUp(*s, {{}, {}, {}, {}});
    EXPECT_EQ(Translate(*s, 2047), (Physical{2047, 2047, 2047, 2047}));
    const HostError e = Raised([&] { Translate(*s, 2048); });
    EXPECT_EQ(e.Code(), 552u);
    EXPECT_EQ(e.Message(), "Wrong Block # Passed In");
}

// A forward map entry that would reach the device end has no block.
TEST_F(GmpfSchemes, ForwardEntriesPastTheDeviceHaveNoBlock) {
    auto s = MakeInit(257, QmpKeys({{2040, 2047, 4}}));
    EXPECT_FALSE(PowerUp(*s, {{2041, 2042}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 2043)[0], 2045u);
    EXPECT_EQ(Translate(*s, 2045)[0], 2047u);
    EXPECT_EQ(Translate(*s, 2046)[0], kNone);
    EXPECT_EQ(Translate(*s, 2047)[0], kNone);
}

// ---------------------------------------------------------------- mark tables

TEST_F(GmpfSchemes, MarkTablesByBusAndKeys) {
    struct Case {
        const char* name;
        bool bus16;
        Settings keys;
        std::vector<std::pair<uint32_t, uint16_t>> codes;  // nonzero codes below 63
    };
    const Case cases[] = {
        {"8-bit, 2048-byte main, no keys", false, {}, {{0, 3}}},
        {"8-bit, offset 9 valid", false, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "9"}}, {{0, 3}, {9, 3}}},
        {"16-bit, V 1, O 2, M 2", true,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "2"}, {"Bad Block Mark Masks", "2"}},
         {{0, 5}, {2, 5}}},
        {"16-bit, V 1, O 2, M 1", true,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "2"}, {"Bad Block Mark Masks", "1"}},
         {{0, 3}, {2, 3}}},
        {"16-bit, no keys", true, {}, {{0, 1}}},
    };
    for (uint32_t id : {289u, 257u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.name);
            for (const char* k : {"Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"})
                Host().Features().Erase(k);
            auto s = MakeInit(id, With(With(QmpKeys({{10, 19, 8}}), c.keys), {{"BBT Enabled", "1"}}),
                              c.bus16 ? P16() : P());
            EXPECT_EQ(s->HasSpecialBBmark(), 1);
            std::vector<uint16_t> want(64, 0);
            want[63] = 15;
            for (const auto& [at, v] : c.codes) want[at] = v;
            EXPECT_EQ(MarkTable(*s), want);
        }
    }
}

// ---------------------------------------------------------------- allocations

TEST_F(GmpfSchemes, FailedAllocationsRaiseTheirCodes) {
    // Initialize takes, in order: the base lists (module heap), four page
    // buffers and the byte buffer, four maps, the mark table.
    struct Case {
        uint32_t nth;  // host allocation that fails
        uint32_t code;
    };
    const Case cases[] = {{1, 553}, {5, 553}, {6, 545}, {9, 545}, {10, 553}};
    for (uint32_t id : {289u, 257u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + " allocation " + std::to_string(c.nth));
            auto s = Make(id, QmpKeys({{10, 19, 8}}));
            hostsim::HostFaults f;
            f.memFailAfter = static_cast<int64_t>(Host().Allocations() + c.nth);
            Host().FaultsSet(f);
            const HostError e = Raised([&] { s->Initialize(); });
            Host().FaultsSet({});
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Message(), "Malloc is not successful.");
        }
    }
}

// ---------------------------------------------------------------- 257

TEST_F(GmpfSchemes, Iecc257AnswersTheOnChipEccStateFromItsStartBlock) {
    struct Case {
        const char* start;  // "" = key missing
        std::vector<std::pair<int, int>> answers;
    };
    const Case cases[] = {
        {"100", {{0, 0}, {99, 0}, {100, 15}, {2047, 15}}},
        {"", {{0, 15}, {99, 15}, {2047, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Host().Features().Erase("Internal ECC Starting Block #");
        Settings keys = QmpKeys({{10, 19, 8}});
        if (*c.start != '\0') keys.push_back({"Internal ECC Starting Block #", c.start});
        auto s = MakeInit(257, keys);
        for (const auto& [block, want] : c.answers) EXPECT_EQ(s->QueryExpOnChipECCState(block), want) << block;
    }
}

// "Mmm dd yyyy hh:mm:ss", the module's build date.
bool IsBuildDate(const std::string& d) {
    if (d.size() != 20) return false;
    for (size_t i = 0; i < d.size(); ++i) {
        const char c = d[i];
        const bool ok = i == 0 ? (c >= 'A' && c <= 'Z')
                        : i < 3 ? (c >= 'a' && c <= 'z')
                        : (i == 3 || i == 6 || i == 11) ? c == ' '
                        : i == 4 ? (c == ' ' || (c >= '0' && c <= '9'))
                        : (i == 14 || i == 17) ? c == ':'
                                               : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

TEST_F(GmpfSchemes, BuildLinesCarryTheSettings) {
    struct Case {
        uint32_t id;
        Settings keys;
        const char* prefix;  // then the build date
        const char* suffix;
    };
    const Case cases[] = {
        {289, {{"BBT Enabled", "1"}, {"Debug Messages in Eventlog", "2"}}, "BBMgr_GMPF_Xilinx_ECC_BBT was built on ",
         "    Bbt-P?:1 dbg:2"},
        {289, {}, "BBMgr_GMPF_Xilinx_ECC_BBT was built on ", "    Bbt-P?:0 dbg:1"},
        {257, {{"Internal ECC Starting Block #", "100"}}, "BBMgr_MPF_IECC was built on ",
         "  Int. ECC Block# :100 dbg:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        for (const char* k : {"BBT Enabled", "Debug Messages in Eventlog", "Internal ECC Starting Block #"})
            Host().Features().Erase(k);
        Mark();
        auto s = MakeInit(c.id, With(QmpKeys({{10, 19, 8}, {2040, 2047, 2}}), c.keys));
        const std::string prefix = c.prefix, suffix = c.suffix;
        int matched = 0;
        for (const auto& l : LogSinceMark()) {
            if (l.size() < prefix.size() + suffix.size() || l.rfind(prefix, 0) != 0 ||
                l.compare(l.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            matched += IsBuildDate(l.substr(prefix.size(), l.size() - prefix.size() - suffix.size()));
        }
        EXPECT_EQ(matched, 1);
    }
}

// ---------------------------------------------------------------- 289 table blocks

// The main table on the highest good block of the table partition, the
// mirror on the next good one below it, every selected block on a good block
// of its own; else the socket fails with the partition's bad count, 0x4444.
TEST_F(GmpfSchemes, Xilinx289PlacesItsTableBlocksPerSocket) {
    struct Case {
        const char* name;
        Part table;
        std::vector<uint32_t> bad;
        uint32_t main, mirror;  // physical blocks of logical 2047 and 2046 (when not failing)
        bool fails, alsoShort;
        bool everySocket = false;  // the partition itself is too small
    };
    const Case cases[] = {
        {"no bad block", {2040, 2047, 2}, {}, 2047, 2046, false, false},
        {"2046 bad: the mirror below it", {2040, 2047, 2}, {2046}, 2047, 2045, false, false},
        {"2047 bad: the main table on 2046, the mirror on 2045", {2040, 2047, 2}, {2047}, 2046, 2045, false, false},
        {"2047 and 2045 bad", {2040, 2047, 2}, {2045, 2047}, 2046, 2044, false, false},
        {"the mirror would take a selected block", {2040, 2047, 3}, {2046}, 0, 0, true, false},
        {"a selected block is bad", {2040, 2047, 3}, {2045}, 0, 0, true, false},
        {"no good block left for the mirror", {2044, 2047, 2}, {2044, 2045, 2046}, 0, 0, true, true},
        {"no good block at all", {2046, 2047, 1}, {2046, 2047}, 0, 0, true, true},
        {"one-block table partition", {2047, 2047, 1}, {}, 0, 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().SocketsInJobSet({1, 2, 3, 4});
        auto s = MakeInit(289, QmpKeys({{10, 19, 8}, c.table}));
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{}, c.bad, {}, {}}));
        const auto reports = ReportsSinceMark();
        if (!c.fails) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(Translate(*s, 2047), (Physical{2047, c.main, 2047, 2047}));
            EXPECT_EQ(Translate(*s, 2046), (Physical{2046, c.mirror, 2046, 2046}));
            if (c.main != 2047) {
                EXPECT_TRUE(LoggedSinceMark("Mapped socket: 3  BB/PP-table blocks to: 2046 "));
            }
            continue;
        }
        if (c.everySocket) {
            ASSERT_EQ(reports.size(), 4u);
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(reports[i].rawMask, 1u << i);
                EXPECT_EQ(reports[i].expected, 0x4444);
            }
            continue;
        }
        ASSERT_EQ(reports.size(), c.alsoShort ? 2u : 1u);
        const auto& r = reports.back();
        EXPECT_EQ(r.op, READ);
        EXPECT_EQ(r.rawMask, 0x2);
        EXPECT_EQ(r.address, static_cast<uint32_t>(c.bad.size()));
        EXPECT_EQ(r.expected, 0x4444);
        char line[96];
        std::snprintf(line, sizeof line, "Too many bad (%d) blocks in partition 1 on DUT3", static_cast<int>(c.bad.size()));
        EXPECT_TRUE(LoggedSinceMark(line)) << line;
        EXPECT_EQ(Host().Socket(1).failuresTotal, 0u);
    }
}

// Page 0 of the two top blocks with "BBT Enabled" 0: the table page of each
// socket (bad block 0 on DUT 2), in the real page size.
TEST_F(GmpfSchemes, Xilinx289TablePageOfEachSocket) {
    Host().SocketsInJobSet({1, 2, 3, 4});
    auto s = MakeInit(289, With(QmpKeys({{10, 19, 8}, {2040, 2047, 2}}), {{"Debug Messages in Eventlog", "2"}}));
    EXPECT_FALSE(PowerUp(*s, {{}, {0}, {}, {}}));
    // The base check fails a socket with block 0 bad; the table page is
    // asked for with it back in the job.
    Host().SocketsInJobSet({1, 2, 3, 4});
    std::vector<uint8_t> window(uint64_t{bbmtest::kDevBlocks} * bbmtest::kPages * bbmtest::kPageBytes, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    for (uint32_t block : {2047u, 2046u}) {
        SCOPED_TRACE(block);
        Mark();
        DATA_MODE_E mode;
        uint8_t* data[4];
        s->PageDataGet(block, 0, mode, data, info);
        ASSERT_EQ(mode, DATA_MODE_SET);
        for (uint32_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> want(bbmtest::kPageBytes, 0xFF);
            if (i == 1) want[0] = 0xFC;
            const uint8_t rec[7] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
            const uint8_t mir[7] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF};
            for (int n = 0; n < 7; ++n) want[2056 + n] = block == 2047 ? rec[n] : mir[n];
            for (uint32_t j = 0; j < 4; ++j) {
                const Ecc3 e = Compute512_Xil(std::span<const uint8_t, 512>(want.data() + 512 * j, 512));
                for (int n = 0; n < 3; ++n) want[2100 + 3 * j + n] = e[n];
            }
            EXPECT_EQ(std::vector<uint8_t>(data[i], data[i] + bbmtest::kPageBytes), want) << "socket index " << i;
        }
        // Unit 0 of DUT 2: FC then 0xFF bytes; the others erased.
        EXPECT_EQ(std::vector<uint8_t>(data[1] + 2100, data[1] + 2103), (std::vector<uint8_t>{0xFE, 0xEF, 0xFF}));
        EXPECT_EQ(std::vector<uint8_t>(data[0] + 2100, data[0] + 2112), std::vector<uint8_t>(12, 0xFF));
        char pd[80];
        std::snprintf(pd, sizeof pd, "PageDataGet Blk:%u P:0 S:2176 BBT-enabled? 0", block);
        EXPECT_TRUE(LoggedSinceMark(pd));
        EXPECT_TRUE(LoggedSinceMark(std::string("Dut: 3 Tbl:") + (block == 2047 ? "1" : "2") +
                                    ": Adding B.Blk#    0 loc:   0 dat:fc  0"));
        EXPECT_TRUE(LoggedSinceMark(std::string("Added BB-TABLE in image.bin ") + std::to_string(block) + " 0 ff ff"));
        // Every other page of the block is the image page.
        s->PageDataGet(block, 1, mode, data, info);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(data[0], window.data() + (uint64_t{block} * 64 + 1) * bbmtest::kPageBytes);
    }
}

TEST_F(GmpfSchemes, Xilinx289WithTheTableInTheImagePassesPageZeroThrough) {
    auto s = MakeInit(289, With(QmpKeys({{10, 19, 8}, {2040, 2047, 2}}), {{"BBT Enabled", "1"}}));
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
    std::vector<uint8_t> window(uint64_t{bbmtest::kDevBlocks} * bbmtest::kPages * bbmtest::kPageBytes, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    for (uint32_t block : {2045u, 2046u, 2047u}) {
        Mark();
        DATA_MODE_E mode;
        uint8_t* data[4];
        s->PageDataGet(block, 0, mode, data, info);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(data[0], window.data() + uint64_t{block} * 64 * bbmtest::kPageBytes);
        char pd[80];
        std::snprintf(pd, sizeof pd, "PageDataGet Blk:%u P:0 S:2176 BBT-enabled? 1", block);
        EXPECT_EQ(LoggedSinceMark(pd), block != 2045) << block;
    }
}

// The table page needs 2112 bytes; a smaller page is refused when the
// scheme writes the table itself.
TEST_F(GmpfSchemes, Xilinx289RefusesAPageTooShortForItsTable) {
    for (const char* bbt : {"0", "1"}) {
        SCOPED_TRACE(bbt);
        auto s = Make(289, With(QmpKeys({{10, 19, 8}, {20, 4095, 4}}), {{"BBT Enabled", bbt}}), PSmall());
        const HostError e = Raised([&] { s->Initialize(); });
        if (*bbt == '1') {
            EXPECT_EQ(e.Code(), 0u) << e.Message();
            continue;
        }
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), "Page too short for the table page: 2112 bytes needed.");
    }
}

// The scan is asked for a table: 289 names four pages and takes none, 257
// names none; either way the algorithm reads the marks when its settings say so.
TEST_F(GmpfSchemes, TableScanAnswers) {
    for (uint32_t id : {289u, 257u}) {
        SCOPED_TRACE(id);
        auto s = MakeInit(id, QmpKeys({{10, 19, 8}}));
        EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(s->BB_TableGetNumPages(), id == 289 ? 4 : 0);
        int block = -1, page = -1;
        EXPECT_EQ(s->BB_TableQueryPage(2, block, page), 1);
        EXPECT_EQ(block, 2046);
        EXPECT_EQ(page, 0);
        EXPECT_EQ(s->BB_TableQueryPage(4, block, page), 0);
        uint16_t buf[4][1088] = {};
        uint16_t* bufs[4] = {buf[0], buf[1], buf[2], buf[3]};
        EXPECT_EQ(s->BB_TableAnalyzeResult(0, bufs), 0);
        std::vector<uint8_t> info(2048, 0);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
        EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
    }
    // Never asked for (the count is 0): the main table's block, translated.
    auto s = MakeInit(289, QmpKeys({{10, 19, 8}, {2040, 2047, 2}}));
    EXPECT_FALSE(PowerUp(*s, {{2047}, {}, {}, {}}));
    Mark();
    Physical phys{};
    EXPECT_EQ(s->GetPreProgBlock(0, phys.data()), 2047u);
    EXPECT_EQ(phys, (Physical{2046, 2047, 2047, 2047}));
    EXPECT_EQ(LogSinceMark(), std::vector<std::string>{"PreProgram (BB-table) Block # 2047 "});
}

}  // namespace
