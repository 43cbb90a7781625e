// The two-bit table partition schemes (234, 220, 173) built through the
// registry on the simulated host: partition checks and refusals, mapping
// and the table copies' places, failures per socket, the mark descriptor,
// the table pages byte by byte against the models, the table read back
// (merge, ignored copies, mixed devices, 16-bit bus) and what the debug
// level does with a table that lists its own block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "schemes/controller_ecc/TableMPF.h"
#include "support/partition_support.h"
#include "support/twobit_model.h"

namespace {

using bbmtest::Raised;
using parttest::Part;
using parttest::Physical;
using parttest::Settings;
using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;
using parttest::SelectEvent;

// A page is 2048 main bytes and 128 spare bytes. With four blocks to a byte, 2048 blocks fill 512
// table bytes, the largest table that fits before a signature at 512.
constexpr uint32_t kDev = 2048, kPageBytes = 2176;
constexpr uint32_t kMecc = 234, kImx35 = 220, kImx = 173;

Settings Keys(const std::vector<Part>& parts, Settings extra = {}) {
    Settings s = parttest::QmpKeys(parts);
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

// The failing DUT is given as a bit, not a number: index 2 becomes mask 4. Index 0 is socket 4 in
// the log lines, index 1 socket 3, and so on down.
hostsim::MisCompareReport Rep(uint32_t dutIndex, uint32_t address, uint16_t expected) {
    return {READ, static_cast<uint8_t>(1u << dutIndex), address, expected};
}
// Compares field by field and in order, so two reports that arrive swapped count as different.
bool Same(const std::vector<hostsim::MisCompareReport>& a, const std::vector<hostsim::MisCompareReport>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].op != b[i].op || a[i].rawMask != b[i].rawMask || a[i].address != b[i].address ||
            a[i].expected != b[i].expected)
            return false;
    return true;
}

class TwoBit : public parttest::PartitionTest {
protected:
    // Mark comes before the scheme is built, so that Has and ReportsSinceMark also see what
    // initialization logs and reports.
    bbmtest::SchemePtr<BadBlockMgr> Init(uint32_t id, const Settings& s, BB_SCHEME_PARAMS p = {}) {
        Mark();
        return MakeInit(id, s, p);
    }
    // The whole line must match, including trailing blanks and line ends; a prefix is not enough.
    bool Has(const std::string& line) {
        const auto log = LogSinceMark();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // A window over the image's last two blocks (the table blocks) only.
    ImagePageInfo TableWindow(uint32_t devBlocks = kDev, uint32_t pageBytes = kPageBytes) {
        // The window returned below points into m_tail, so a further call refills the buffer and
        // changes what an earlier window shows.
        m_tail.assign(uint64_t{2} * 64 * pageBytes, 0xFF);
        // Byte 2048 of each page, the first spare byte, stays 0xFF so that the pattern doesn't
        // look like a bad block mark; the other bytes vary so that a wrong page or offset shows.
        for (size_t i = 0; i < m_tail.size(); ++i)
            if (i % pageBytes != 2048) m_tail[i] = static_cast<uint8_t>(i * 13 + 7);
        ImagePageInfo w{};
        // The offset is computed in 64 bits and then split over the two 32-bit fields. For 2048
        // blocks it is 2046 * 64 * 2176 = 284934144, so the high half is 0.
        const uint64_t at = uint64_t{devBlocks - 2} * 64 * pageBytes;
        w.beg_offset_lo = static_cast<uint32_t>(at);
        w.beg_offset_hi = static_cast<uint32_t>(at >> 32);
        w.beg_data_p = m_tail.data();
        // The end pointer is inclusive: it names the last byte, not the one after it.
        w.end_data_p = m_tail.data() + m_tail.size() - 1;
        return w;
    }
    // Block 2047, page 1 is (1 * 64 + 1) * 2176 = 141440 bytes into the tail. The block must be
    // one of the last two, since the unsigned subtraction wraps for a lower one.
    const uint8_t* TailPage(uint32_t block, uint32_t page, uint32_t devBlocks = kDev, uint32_t pageBytes = kPageBytes) {
        return m_tail.data() + (uint64_t{block - (devBlocks - 2)} * 64 + page) * pageBytes;
    }
    // The mode goes in and out by reference. Callers preset it to the opposite of what they
    // expect, so that a call which leaves it alone is noticed.
    std::array<uint8_t*, 4> Page(BadBlockMgr& s, uint32_t block, uint32_t page, ImagePageInfo& w, DATA_MODE_E& mode) {
        std::array<uint8_t*, 4> d{};
        s.PageDataGet(block, page, mode, d.data(), w);
        return d;
    }
    // One page as the scan hands it over: a 16-bit entry per bus word.
    static std::vector<uint16_t> Words(const uint8_t* bytes, uint32_t pageBytes, bool wide) {
        std::vector<uint16_t> w;
        if (wide)
            for (uint32_t i = 0; i + 1 < pageBytes; i += 2) w.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
        else
            for (uint32_t i = 0; i < pageBytes; ++i) w.push_back(bytes[i]);
        return w;
    }
    // A scan of the four table pages; pages[i][d] is DUT d's page i (empty: erased).
    int Scan(BadBlockMgr& s, const std::array<std::array<Bytes, 4>, 4>& pages, uint8_t* info, bool wide = false,
             uint32_t pageBytes = kPageBytes) {
        EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(s.BB_TableGetNumPages(), 4);
        for (int i = 0; i < 4; ++i) {
            int block = -1, page = -1;
            EXPECT_EQ(s.BB_TableQueryPage(i, block, page), 1);
            EXPECT_EQ(block, static_cast<int>(kDev) - 4 + i);
            EXPECT_EQ(page, 0);
            // The word buffers live for one page, so data may be used by the scheme just during
            // the analyze call below.
            std::vector<uint16_t> w[4];
            uint16_t* data[4];
            for (int d = 0; d < 4; ++d) {
                const Bytes erased(pageBytes, 0xFF);
                w[d] = Words(pages[i][d].empty() ? erased.data() : pages[i][d].data(), pageBytes, wide);
                data[d] = w[d].data();
            }
            EXPECT_EQ(s.BB_TableAnalyzeResult(i, data), 1);
        }
        int b = 0, p = 0;
        // Index 4 is one past the last page; the answer 0 tells the host that there is nothing
        // more to read.
        EXPECT_EQ(s.BB_TableQueryPage(4, b, p), 0);
        return s.BB_GetBadBlockInfo(info);
    }
    Bytes m_tail;
};

// ---------------------------------------------------------------- refusals

TEST_F(TwoBit, RefusedLayouts) {
    // The accepted base layout: Length 90 of 100 blocks leaves ten spare, and the last partition
    // runs up to block 2047, the device's last.
    const std::vector<Part> good = {{0, 99, 90}, {100, 2047, 2}};
    struct Case {
        const char* name;
        uint32_t id;
        Settings s;
        const char* msg;  // nullptr: accepted
    };
    // The End is inclusive, so 2048 is already outside a device of 2048 blocks. The cases with
    // nullptr pin the limits of a check: an offset that is not enabled isn't examined, and 173 has
    // no Length check at this point.
    const Case cases[] = {
        {"end past the device", kMecc, Keys({{0, 2049, 90}}), "Partition End Address exceeds device size."},
        {"end below start", kMecc, Keys({{10, 5, 1}, {100, 2047, 2}}), "Partition Start address exceeds end address."},
        {"length over size", kMecc, Keys({{0, 9, 11}, {100, 2047, 2}}), "Partition length exceeds partition size."},
        {"used after unused", kMecc, Keys({{0, 99, 90}, {parttest::kUnused, parttest::kUnused, 0}, {200, 2047, 2}}),
         "Partition overlap."},
        {"overlap", kImx35, Keys({{0, 99, 90}, {99, 2047, 2}}), "Partition overlap."},
        {"table partition ends at the device's size", kMecc, Keys({{0, 99, 90}, {100, 2048, 2}}),
         "Partition End Address exceeds device size."},
        {"table partition without an End", kImx, Keys({{0, 99, 90}, {100, parttest::kUnused, 2}}),
         "Partition End Address exceeds device size."},
        {"BBT Enabled 2", kMecc, Keys(good, {{"BBT Enabled", "2"}}), "BBT Enabled must be 0 or 1."},
        {"no used partition", kMecc, Keys({}), "No partition is used: QMP Partition 1 Start must name a block."},
        {"no used partition, 173", kImx, Keys({}), "No partition is used: QMP Partition 1 Start must name a block."},
        {"marker offset 63", kImx35, Keys(good, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "63"}}),
         "Bad Block Marker Offset must be below 63."},
        {"marker offset 63 not used", kMecc,
         Keys(good, {{"Special BB Mark Valid", "0"}, {"Bad Block Marker Offset", "63"}}), nullptr},
        {"173 takes a Length over the size", kImx, Keys({{0, 9, 11}, {100, 2047, 2}}), nullptr},
        {"BBT Enabled missing, 0, 1", kMecc, Keys(good, {{"BBT Enabled", "1"}}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Feature keys stay in the host from one case to the next, so a value left by an earlier
        // case would decide this one.
        Host().Features().Erase("BBT Enabled");
        const HostError e = Raised([&] { Init(c.id, c.s); });
        if (c.msg == nullptr) {
            // Code 0 is how Raised reports that nothing was thrown; the message is printed in case
            // something was.
            EXPECT_EQ(e.Code(), 0u) << e.Message();
        } else {
            EXPECT_EQ(e.Code(), 553u);
            EXPECT_EQ(e.Message(), c.msg);
        }
        for (const char* k : {"Special BB Mark Valid", "Bad Block Marker Offset"}) Host().Features().Erase(k);
    }
    // A missing partition key.
    Settings s = Keys(good);
    s.emplace_back("QMP Partition 3 Length", "");
    const HostError e = Raised([&] { Init(kMecc, s); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "Missing parameter: QMP Partition 3 Length");
}

// With BBT Enabled at 1 the last partition is an ordinary one, and its End gets past
// initialization; the same layout as a table partition is refused there. Here the mapping at
// power-up stops it with an assertion, code 32.
TEST_F(TwoBit, OrdinaryPartitionEndingAtTheDeviceSizeStopsTheMapping) {
    auto s = Init(kMecc, Keys({{0, 99, 90}, {100, 2048, 2}}, {{"BBT Enabled", "1"}}));
    const HostError e = Raised([&] { PowerUp(*s, {}); });
    EXPECT_EQ(e.Code(), 32u);
    EXPECT_EQ(e.Message(), "assert failed: endPart<m_dev_blocks");
}

TEST_F(TwoBit, AllocationsThatFail) {
    for (uint32_t id : {kMecc, kImx}) {
        // A first run without faults counts the allocations made by Initialize. The object is
        // created before the count starts, so its own construction is left out.
        uint64_t needed = 0;
        {
            auto s = Make(id, Keys({{0, 99, 90}, {100, 2047, 2}}));
            const uint64_t before = Host().Allocations();
            s->Initialize();
            needed = Host().Allocations() - before;
        }
        std::set<std::string> seen;
        for (uint64_t failing = 1; failing <= needed; ++failing) {
            SCOPED_TRACE(std::to_string(id) + " allocation " + std::to_string(failing));
            auto s = Make(id, Keys({{0, 99, 90}, {100, 2047, 2}}));
            // The fault counter is absolute, so the allocations made so far are added: with 10
            // done, failing 1 makes number 11 the one that fails. It must be set after Make, or
            // the object itself could not be built.
            Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations() + failing)});
            const HostError e = Raised([&] { s->Initialize(); });
            // The fault is lifted before the strings below and the next Make need memory.
            Host().FaultsSet({});
            EXPECT_NE(e.Code(), 0u);
            // The messages are gathered over all positions, because which allocation fails with
            // which message is left open; both must turn up at least once.
            seen.insert(std::to_string(e.Code()) + " " + e.Message());
        }
        // The page and scan buffers and the mark descriptor, the block maps.
        EXPECT_TRUE(seen.count("553 Malloc is not successful."));
        EXPECT_TRUE(seen.count("545 Allocation of the block maps failed."));
    }
}

// ---------------------------------------------------------------- mapping

TEST_F(TwoBit, MappingTableCopiesAndSocketFailures) {
    struct Expect {
        uint32_t logical, physical;
    };
    struct Case {
        const char* name;
        uint32_t id;
        std::vector<Part> parts;
        // An empty string means that the key is not written at all, as opposed to the values 0 and
        // 1.
        std::string bbt;  // "" missing
        std::vector<uint32_t> bad;  // socket index 0 (socket 4)
        std::vector<Expect> map;
        std::vector<hostsim::MisCompareReport> reports;
        std::vector<std::string> lines;
        // Set where the main copy stays in block 2047: the scheme logs a "Mapped socket" line when
        // that copy moves, and here none may appear.
        bool noMappedLine = false;
    };
    constexpr uint32_t kNo = BadBlockMgr::kNoPhysicalBlock;
    const std::vector<Part> ex = {{0, 99, 90}, {100, 2047, 2}};
    // Bad blocks are stepped over, so with 5 and 6 bad logical 5 becomes 7 and logical 89 becomes
    // 91. The main copy takes the highest good block and the mirror the next good one below: with
    // 2046 and 2047 bad they go to 2045 and 2044. Partition 0 .. 99 with Length 90 has 100 - 90 =
    // 10 spares, so 11 bad blocks fail the socket.
    const Case cases[] = {
        {"partitions 1 and 2, bad 5 and 6", kMecc, ex, "0", {5, 6},
         {{4, 4}, {5, 7}, {6, 8}, {89, 91}, {99, 101}, {2047, 2047}, {2046, 2046}}, {}, {"SKT:4, Blocks mapped 5 --> 7"},
         true},
        {"bad 2046 and 2047", kMecc, ex, "", {2046, 2047}, {{2047, 2045}, {2046, 2044}, {0, 0}}, {},
         {"Mapped socket: 4  BB/PP-table blocks to: 2045 "}},
        {"mirror's block bad", kMecc, ex, "0", {2046}, {{2047, 2047}, {2046, 2045}}, {}, {}},
        {"main copy's block bad", kImx35, ex, "0", {2047}, {{2047, 2046}, {2046, 2045}}, {},
         {"Mapped socket: 4  BB/PP-table blocks to: 2046 ", "SKT:4, Blocks mapped 2047 --> 2046"}},
        {"11 bad in partition 1", kMecc, ex, "0", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {},
         {Rep(0, 0, 1)}, {"Not enough blocks in partition 0 on DUT4 \n"}},
        {"BBT Enabled 1: ordinary partitions", kMecc, ex, "1", {2047}, {{2047, kNo}, {100, 100}, {101, 101}}, {}, {}},
        {"one-block table partition", kMecc, {{0, 99, 90}, {2047, 2047, 1}}, "0", {}, {}, {Rep(0, 0, 0x4444)},
         {"Too many bad (0) blocks in partition 1 on DUT4"}},
        {"lowest selected table block bad", kMecc, {{0, 99, 90}, {2040, 2047, 3}}, "0", {2045}, {}, {Rep(0, 1, 0x4444)},
         {"Too many bad (1) blocks in partition 1 on DUT4"}},
        // Too few good blocks for both copies: the partition's own check
        // fails the socket first; no copy lands on a bad block.
        {"no good block below the main copy", kImx35, {{0, 99, 90}, {2045, 2047, 2}}, "0", {2045, 2046}, {},
         {Rep(0, 0, 1)}, {"Not enough blocks in partition 1 on DUT4 \n", "Too many bad (2) blocks in partition 1 on DUT4"}},
        {"173: the moved copy would share its block", kImx, {{0, 99, 90}, {2040, 2047, 7}}, "", {2047}, {},
         {Rep(0, 1, 0x4444)}, {"Too many bad (1) blocks in partition 1 on DUT4"}},
        // 173 takes a Length over the partition's size; a bad block in it
        // then leaves too few blocks (never a wrap to a huge allowance).
        {"173: Length over the size, one bad block", kImx, {{0, 9, 11}, {2040, 2047, 8}}, "", {3}, {},
         {Rep(0, 0, 1)}, {"Not enough blocks in partition 0 on DUT4 \n"}},
        {"173: table partition whole, a bad block in it", kImx, {{0, 99, 90}, {2044, 2047, 4}}, "", {2046}, {},
         {Rep(0, 0, 1)}, {"Not enough blocks in partition 1 on DUT4 \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features().Erase("BBT Enabled");
        Settings s = Keys(c.parts);
        if (!c.bbt.empty()) s.emplace_back("BBT Enabled", c.bbt);
        SocketsInJob({1, 2, 3, 4});
        auto scheme = Init(c.id, s);
        // A table partition of a single block can't hold two copies, whatever the bad blocks are,
        // so all four sockets fail and not just the one with a list.
        const bool allFail = c.parts.back().start == c.parts.back().end;
        // A single list goes to DUT index 0; the other three sockets have no bad blocks.
        PowerUp(*scheme, {c.bad});
        for (const Expect& e : c.map) {
            EXPECT_EQ(Translate(*scheme, e.logical)[0], e.physical) << e.logical;
        }
        auto reports = ReportsSinceMark();
        if (allFail) {
            // Every socket's table partition is one block.
            ASSERT_EQ(reports.size(), 4u);
            // The first report is DUT index 0's, the one written in the case; the other three are
            // covered by the count.
            reports.resize(1);
        }
        EXPECT_TRUE(Same(reports, c.reports)) << reports.size();
        for (const auto& l : c.lines) EXPECT_TRUE(Has(l)) << l;
        if (c.noMappedLine) {
            // rfind from position 0 returns 0 just when the line starts with the text, so this is
            // a prefix test.
            for (const auto& l : LogSinceMark()) EXPECT_NE(l.rfind("Mapped socket", 0), 0u) << l;
        }
    }
}

// Each family selects a partition's first Length blocks, except that a 234 table partition selects
// from the device's end: Length 2 gives 2046 and 2047 instead of 100 and 101.
TEST_F(TwoBit, ProgramListOfEachFamily) {
    struct Case {
        uint32_t id;
        std::string bbt;
        std::vector<uint32_t> selected;  // besides 0 .. 89
    };
    const Case cases[] = {{kMecc, "0", {2046, 2047}}, {kImx35, "1", {100, 101}}, {kImx, "", {100, 101}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Host().Features().Erase("BBT Enabled");
        Settings s = Keys({{0, 99, 90}, {100, 2047, 2}});
        if (!c.bbt.empty()) s.emplace_back("BBT Enabled", c.bbt);
        auto scheme = Init(c.id, s);
        // Everything from block 90 on is expected off, apart from the case's two blocks: the ten
        // spares 90 .. 99 of the first partition and the unused rest of the second.
        std::vector<uint32_t> want;
        for (uint32_t b = 0; b < kDev; ++b)
            if (b >= 90 && std::find(c.selected.begin(), c.selected.end(), b) == c.selected.end()) want.push_back(b);
        EXPECT_EQ(Deselected(), want);
        // back() on an empty list is undefined, so the test stops here if no event was recorded.
        // The commit must come last, after the selections.
        ASSERT_FALSE(Rec().Events().empty());
        EXPECT_EQ(Rec().Events().back(), parttest::Commit());
    }
}

TEST_F(TwoBit, FlexmemcpyWidths) {
    auto s = Init(kMecc, Keys({{0, 99, 90}, {100, 2047, 2}}));
    auto* t = dynamic_cast<BBMgr_TableMPF*>(s.get());
    ASSERT_NE(t, nullptr);
    const uint16_t words[4] = {0x1234, 0x00AB, 0xFFCD, 0x0042};
    uint8_t out[8];
    // The 0xEE fill shows how far a copy reaches: at width 8, four words give four bytes and the
    // fifth must still be 0xEE.
    std::memset(out, 0xEE, sizeof out);
    // The count is in words, not bytes. Width 8 keeps the low byte of each word, so 0x1234 becomes
    // 0x34; width 16 writes both bytes, high one first, so 0x12, 0x34. Another width raises an
    // error.
    t->Flexmemcpy(out, words, 4, 8);
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x34, 0xAB, 0xCD, 0x42, 0xEE}));
    t->Flexmemcpy(out, words, 4, 16);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x12, 0x34, 0x00, 0xAB, 0xFF, 0xCD, 0x00, 0x42}));
    const HostError e = Raised([&] { t->Flexmemcpy(out, words, 4, 32); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "Flexmemcpy Error\n");
}

TEST_F(TwoBit, BlockNumberPastTheDevice) {
    auto s = Init(kMecc, Keys({{0, 99, 90}, {100, 2047, 2}}));
    PowerUp(*s, {});
    uint32_t phys[4];
    // Blocks are numbered from 0, so kDev is the first number that doesn't exist.
    const HostError e = Raised([&] { s->BlockNumTranslate(kDev, phys); });
    EXPECT_EQ(e.Code(), 552u);
    EXPECT_EQ(e.Message(), "Wrong Block # Passed In");
}

TEST_F(TwoBit, PartitionTailPastTheDeviceHasNoPhysicalBlock) {
    auto s = Init(kMecc, Keys({{0, 99, 90}, {100, 2047, 2}}, {{"BBT Enabled", "1"}}));
    PowerUp(*s, {{2040}});
    // The bad block 2040 moves every later logical block up by one: 2046 lands on 2047, and 2047
    // would need block 2048. That gives the no-block value and not a failed socket, since the
    // partition's Length of 2 is easily met.
    EXPECT_EQ(Translate(*s, 2046)[0], 2047u);
    EXPECT_EQ(Translate(*s, 2047)[0], BadBlockMgr::kNoPhysicalBlock);
    EXPECT_TRUE(ReportsSinceMark().empty());
}

// ---------------------------------------------------------------- descriptor

TEST_F(TwoBit, MarkDescriptor) {
    struct Case {
        const char* name;
        int record;  // 0 this device, 1 16-bit (1024 words), 2 512-byte pages
        Settings keys;
        std::vector<std::pair<uint32_t, uint16_t>> nonzero;
    };
    // Each pair is an entry index and its expected value. An enabled marker offset adds a second
    // entry with the same value as the first, and the mask key changes both together. On 512-byte
    // pages the entry is 5, not 0.
    const Case cases[] = {
        {"8-bit, 2048 bytes", 0, {}, {{0, 3}}},
        {"8-bit, marker offset 10", 0, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "10"}}, {{0, 3}, {10, 3}}},
        // No table on a 512-byte page (it would not fit); the descriptor stays.
        {"8-bit, 512-byte pages", 2, {{"BBT Enabled", "1"}}, {{5, 3}}},
        {"16-bit", 1, {}, {{0, 1}}},
        {"16-bit, offset 4", 1, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "4"}}, {{0, 1}, {4, 1}}},
        {"16-bit, masks 1", 1,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "4"}, {"Bad Block Mark Masks", "1"}},
         {{0, 3}, {4, 3}}},
        {"16-bit, masks 2", 1,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "4"}, {"Bad Block Mark Masks", "2"}},
         {{0, 5}, {4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* k : {"Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks", "BBT Enabled"})
            Host().Features().Erase(k);
        const BB_SCHEME_PARAMS p = c.record == 0 ? P() : c.record == 1 ? P16() : PSmall();
        // The last partition follows the size of the chosen device, so that the layout is accepted
        // for each of the three records.
        const std::vector<Part> parts = {{0, 99, 90}, {100, p.devBlocks - 1, 2}};
        auto s = Init(kMecc, Keys(parts, c.keys), p);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        std::vector<uint16_t> want(64, 0);
        // Entry 63 holds a fixed 15 in every case, which fits the rule that a marker offset must
        // be below 63.
        want[63] = 15;
        for (auto [i, v] : c.nonzero) want[i] = v;
        const uint16_t* d = s->GetSpecialBBmark();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(d, d + 64), want);
    }
}

// ---------------------------------------------------------------- table pages

TEST_F(TwoBit, TablePagesAgainstTheModels) {
    // Sockets (index): 0 clean, 1 bad 5 and 2046, 2 bad 2047, 3 out of the job.
    SocketsInJob({2, 3, 4});
    // The lists are by DUT index, while SocketsInJob takes socket numbers: sockets 4, 3 and 2 are
    // indexes 0, 1 and 2. Index 2 has its main block bad, to show that the page content goes by
    // the logical block, wherever that block is mapped.
    const std::vector<uint32_t> lists[4] = {{}, {5, 2046}, {2047}, {}};
    for (uint32_t id : {kMecc, kImx35}) {
        SCOPED_TRACE(id);
        auto s = Init(id, Keys({{0, 99, 90}, {100, 2047, 2}}));
        PowerUp(*s, {lists[0], lists[1], lists[2], lists[3]});
        ImagePageInfo w = TableWindow();
        for (uint32_t block : {kDev - 1, kDev - 2}) {
            // Starting from GANG proves that the call itself switches to one buffer per socket.
            DATA_MODE_E mode = DATA_MODE_GANG;
            const auto d = Page(*s, block, 0, w, mode);
            EXPECT_EQ(mode, DATA_MODE_SET);
            // Index 3 is left out because its socket is not in the job.
            for (uint32_t i = 0; i < 3; ++i) {
                const Bad bad(lists[i].begin(), lists[i].end());
                // The last argument chooses the mirror form, so block 2047 is compared with the
                // main copy and 2046 with the mirror.
                const Bytes want = id == kMecc ? twobitmodel::Page234(bad, block != kDev - 1)
                                               : twobitmodel::Page220(bad, block != kDev - 1);
                EXPECT_EQ(Bytes(d[i], d[i] + kPageBytes), want) << block << " socket index " << i;
            }
            if (block == kDev - 1) {
                // Socket index 1: blocks 5 and 2046 in bytes 1 and 511.
                EXPECT_EQ(d[1][1], 0xF3);
                EXPECT_EQ(d[1][511], 0xCF);
                EXPECT_EQ(Bytes(d[1] + 512, d[1] + 519), (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}));
            }
            if (id == kImx35 && block == kDev - 1) {
                // Sector 0 of a clean socket: the signature sector's code;
                // sectors 1 .. 3 and the bytes past 2112 all 0xFF.
                EXPECT_EQ(Bytes(d[0] + 519, d[0] + 528), (Bytes{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
                EXPECT_TRUE(std::all_of(d[0] + 528, d[0] + kPageBytes, [](uint8_t v) { return v == 0xFF; }));
            }
        }
        // Other pages and blocks: the image's.
        DATA_MODE_E mode = DATA_MODE_SET;
        const auto d = Page(*s, kDev - 1, 1, w, mode);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        // The pointers are compared, not the bytes: an untouched page is handed out straight from
        // the image without a copy.
        EXPECT_EQ(d[0], TailPage(kDev - 1, 1));
    }
}

TEST_F(TwoBit, BbtEnabledLeavesTheImagePages) {
    for (uint32_t id : {kMecc, kImx35}) {
        auto s = Init(id, Keys({{0, 99, 90}, {100, 2047, 2}}, {{"BBT Enabled", "1"}}));
        PowerUp(*s, {{5}});
        ImagePageInfo w = TableWindow();
        DATA_MODE_E mode = DATA_MODE_SET;
        // Even with block 5 bad, the page that would hold the table comes from the image, since
        // the key at 1 turns the table partition into an ordinary one.
        const auto d = Page(*s, kDev - 1, 0, w, mode);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(d[0], TailPage(kDev - 1, 0));
        // 220 names the page and the key's value first.
        EXPECT_EQ(Has("PageDataGet Blk:2047 P:0 S:2176 BBT-enabled? 1"), id == kImx35);
        Host().Features().Erase("BBT Enabled");
    }
}

TEST_F(TwoBit, ImageMarkerPageBecomesEachSocketsTable) {
    SocketsInJob({1, 2, 3, 4});
    // For 173 the Length covers the whole partition, 2040 .. 2047, so that its last block, 2047,
    // is among those in use.
    auto s = Init(kImx, Keys({{0, 99, 90}, {2040, 2047, 8}}));
    PowerUp(*s, {{}, {5}, {}, {}});
    ImagePageInfo w = TableWindow();
    uint8_t* marker = m_tail.data() + uint64_t{64} * kPageBytes;  // page 0 of block 2047
    // Without the marker: refused when the page is reached.
    DATA_MODE_E mode = DATA_MODE_GANG;
    // The tail still holds the plain pattern, which has no signature at the start of the page.
    HostError e = Raised([&] { Page(*s, kDev - 1, 0, w, mode); });
    EXPECT_EQ(e.Code(), 552u);
    EXPECT_EQ(e.Message(), "Bbt0 Signature not found in image.bin");
    EXPECT_TRUE(Has("BB-TABLE not found in image.bin - 0"));
    // The marker is written into the buffer that the window already points at, so the same scheme
    // and window succeed on the second call; the earlier refusal leaves nothing behind that blocks
    // it.
    std::memcpy(marker, "Bbt0\x01\xFF", 6);
    const auto d = Page(*s, kDev - 1, 0, w, mode);
    EXPECT_EQ(mode, DATA_MODE_SET);
    EXPECT_EQ(Bytes(d[0], d[0] + kPageBytes), twobitmodel::Page173(marker, {}));
    EXPECT_EQ(Bytes(d[1], d[1] + kPageBytes), twobitmodel::Page173(marker, {5}));
    // The marker moves from the page's start to byte 512, behind the table. Bytes 512 .. 522 are
    // the scheme's own, and from 523 on the image's bytes are kept.
    EXPECT_EQ(Bytes(d[0] + 512, d[0] + 523), (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x01}));
    EXPECT_TRUE(std::equal(d[0] + 523, d[0] + kPageBytes, marker + 523));
    EXPECT_TRUE(std::all_of(d[0], d[0] + 512, [](uint8_t v) { return v == 0xFF; }));
    // Page 0 of the mirror's block is the image's.
    const auto m = Page(*s, kDev - 2, 0, w, mode);
    // mode was left at SET by the call for block 2047, so GANG here comes from this call.
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_EQ(m[0], TailPage(kDev - 2, 0));
}

TEST_F(TwoBit, TableLargerThanItsRoomIsRefused) {
    // 173: a device of more than 4 n blocks (n = main words / 4), and a
    // 16-bit bus halving n.
    BB_SCHEME_PARAMS big = P(4096);
    big.devBlocks = 4096;
    // With 2048 main words n is 512, enough for 2048 blocks and not for 4096. On the 16-bit bus
    // there are 1024 words, so n is 256 and the limit 1024 blocks, below this device's 2048.
    for (const BB_SCHEME_PARAMS& p : {big, P16()}) {
        const HostError e = Raised([&] { Init(kImx, Keys({{0, 99, 90}, {100, p.devBlocks - 1, 2}}), p); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), "The bad block table does not fit before its signature: more blocks than main words.");
    }
    // 220 needs four 528-byte sectors.
    const HostError e = Raised([&] { Init(kImx35, Keys({{0, 99, 90}, {100, 4095, 2}}), PSmall()); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "The bad block table does not fit the table page.");
}

// ---------------------------------------------------------------- read-back

TEST_F(TwoBit, ReadBackMergesCopiesAndFailsFreshSockets) {
    auto s = Init(kMecc, Keys({{0, 99, 90}, {100, 2047, 2}}));
    // Index 0 is out of the job. Its pages are erased as well, yet it must not be reported as a
    // device without a table.
    SocketsInJob({1, 2, 3});  // DUT indexes 1, 2, 3
    std::array<std::array<Bytes, 4>, 4> pages{};
    // DUT 1: a main copy in 2047 (bad 5) and one moved down to 2046 (bad 9,
    // 2047); DUT 2: a mirror in 2045 and a main copy version 2 in 2047 —
    // nothing counts; DUT 3: a main copy with entries 01 and 10 only.
    pages[3][1] = twobitmodel::Page234({5}, false);
    pages[2][1] = twobitmodel::Page234({9, 2047}, false);
    pages[1][2] = twobitmodel::Page234({7}, true);
    pages[3][2] = twobitmodel::Page234({8}, false);
    // The letters are a valid main signature, so the version byte alone makes this copy ignored.
    // Its block 8 must not show up, and neither must the mirror's block 7.
    pages[3][2][516] = 0x02;
    pages[3][3] = twobitmodel::Page234({}, false);
    // Byte 3 covers blocks 12 .. 15. None of its four entries is 00, so none of these blocks may
    // be reported.
    pages[3][3][3] = 0b01'10'01'10;
    pages[3][3][4] = 0x00;  // blocks 16 .. 19 bad
    // 0xEE has the bits of DUTs 1, 2 and 3 set, so an entry that the scan failed to write would
    // look like a bad block in the lists below.
    std::vector<uint8_t> info(kDev, 0xEE);
    EXPECT_EQ(Scan(*s, pages, info.data()), 1);
    std::vector<uint32_t> bad[4];
    for (uint32_t b = 0; b < kDev; ++b)
        for (uint32_t d = 0; d < 4; ++d)
            if (info[b] & (1u << d)) bad[d].push_back(b);
    EXPECT_EQ(bad[0], std::vector<uint32_t>{});
    // Blocks 5 and 9 come from different copies, so the result is the union of the two tables and
    // not the last one read. Block 2047 is listed by the copy in 2046, not by its own, and
    // therefore counts.
    EXPECT_EQ(bad[1], (std::vector<uint32_t>{5, 9, 2047}));
    EXPECT_EQ(bad[2], std::vector<uint32_t>{});
    EXPECT_EQ(bad[3], (std::vector<uint32_t>{16, 17, 18, 19}));
    // DUT 2 has no table: failed, address 0x4242.
    EXPECT_TRUE(Same(ReportsSinceMark(), {Rep(2, 0x4242, 1)}));
    EXPECT_TRUE(Has("Fresh and Reprogram devices are mixed 3"));
    // Device 3 is DUT index 1, and index 2 is the table page's place in the scan, 2044 + 2 = 2046.
    EXPECT_TRUE(Has("BB-Signature found in device: 3  block: 2046  index: 2"));

    // No table anywhere: answer 0, nobody reported.
    Mark();
    // Empty pages stand for erased ones, so every device in the job is fresh. A missing table is a
    // failure just when another device has one.
    EXPECT_EQ(Scan(*s, {}, info.data()), 0);
    EXPECT_TRUE(ReportsSinceMark().empty());
    // With no table found the info pointer may be null.
    EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
}

TEST_F(TwoBit, SixteenBitPagesGoOutSwappedAndReadBack) {
    const uint32_t pageBytes = 2112;
    for (uint32_t id : {kMecc, kImx35}) {
        SCOPED_TRACE(id);
        // Here the page is 2112 bytes, 1056 bus words; the same two schemes must build and read it
        // with the wide device record.
        auto s = Init(id, Keys({{0, 99, 90}, {100, 2047, 2}}), P16());
        PowerUp(*s, {{5, 2046}});
        ImagePageInfo w = TableWindow(kDev, pageBytes);
        DATA_MODE_E mode = DATA_MODE_GANG;
        const auto d = Page(*s, kDev - 1, 0, w, mode);
        const Bytes out(d[0], d[0] + pageBytes);
        const Bytes want = id == kMecc ? twobitmodel::Page234({5, 2046}, false, pageBytes, true)
                                       : twobitmodel::Page220({5, 2046}, false, pageBytes, true);
        EXPECT_EQ(out, want);
        // The bytes of each word are exchanged: the signature 42 62 74 30 goes out as 62 42 30 74.
        EXPECT_EQ(Bytes(out.begin() + 512, out.begin() + 516), (Bytes{0x62, 0x42, 0x30, 0x74}));
        // The bus delivers word i as bytes 2i, 2i + 1 of what was sent.
        std::array<std::array<Bytes, 4>, 4> pages{};
        pages[3][0] = out;
        std::vector<uint8_t> info(kDev, 0);
        Mark();
        // What was built is fed back unchanged through the wide path, so the scan has to undo the
        // exchange before it can find the signature and the right blocks.
        EXPECT_EQ(Scan(*s, pages, info.data(), true, pageBytes), 1);
        EXPECT_TRUE(Has("BB-Signature found in device: 4  block: 2047  index: 3"));
        // The value 1 is the bit of DUT 0 alone; the zero count below then rules out extra bad
        // blocks on every DUT.
        EXPECT_EQ(info[5], 1);
        EXPECT_EQ(info[2046], 1);
        EXPECT_EQ(std::count(info.begin(), info.end(), 0), static_cast<long>(kDev - 2));
    }
}

// A table in the last block that lists that block itself, for every
// scheme and debug level: the erase and program list changes.
TEST_F(TwoBit, DebugLevelAndATableListingItsOwnBlock) {
    using parttest::Commit;
    // The fields are the event kind, the list, the block and whether it is switched on. The erase
    // list is changed first, then the program list, and one commit ends the group.
    const SelectEvent eraseOn{SelectEvent::kSet, BLOCK_LIST_ERASE, kDev - 1, true};
    const SelectEvent eraseOff{SelectEvent::kSet, BLOCK_LIST_ERASE, kDev - 1, false};
    const std::vector<SelectEvent> on = {eraseOn, parttest::On(kDev - 1), Commit()};
    const std::vector<SelectEvent> off = {eraseOff, parttest::Off(kDev - 1), Commit()};
    struct Case {
        uint32_t id;
        int level;
        std::vector<SelectEvent> events;
        std::string line;
    };
    // At level 0 the lists stay as they are, and at level 2 all three schemes switch the block on.
    // Level 1 is where they differ: 234 switches it on, 220 and 173 switch it off.
    const Case cases[] = {
        {kMecc, 0, {}, ""},
        {kMecc, 1, on, "BBmark found: s:4 b:2047 i:3, Enabling Erase & Program for BBTABLE block."},
        {kMecc, 2, on, "BBmark found: s:4 b:2047 i:3, Enabling Erase & Program for BBTABLE block."},
        {kImx35, 0, {}, ""},
        {kImx35, 1, off, "BBmark found: s:4 b:2047 i:3 ofst:0, Disabling Erase & Program for BBTABLE block."},
        {kImx35, 2, on, "BBmark found: s:4 b:2047 i:3 ofst:0, Enabling Erase & Program for BBTABLE block."},
        {kImx, 0, {}, ""},
        {kImx, 1, off, "BBmark found: s:4 b:2047 i:3, Disabling Erase & Program for BBTABLE block."},
        {kImx, 2, on, "BBmark found: s:4 b:2047 i:3, Enabling Erase & Program for BBTABLE block."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " level " + std::to_string(c.level));
        Host().Features().Set("Debug Messages in Eventlog", std::to_string(c.level));
        // 173 gets the full Length of 8, the others the two blocks their copies need.
        auto s = Init(c.id, Keys({{0, 99, 90}, {2040, 2047, c.id == kImx ? 8u : 2u}}));
        std::array<std::array<Bytes, 4>, 4> pages{};
        Bytes t;
        if (c.id == kImx) {
            // 173's page is made from an image page, so a blank one with just the marker is built
            // first; the other two models need no image.
            Bytes marker(kPageBytes, 0xFF);
            std::memcpy(marker.data(), "Bbt0\x01\xFF", 6);
            t = twobitmodel::Page173(marker.data(), {3, 2047});
        } else {
            t = c.id == kMecc ? twobitmodel::Page234({3, 2047}, false) : twobitmodel::Page220({3, 2047}, false);
        }
        // The table sits in block 2047 of DUT 0 and lists 2047 as bad, which is the situation
        // under test. Block 3 is an ordinary entry for comparison.
        pages[3][0] = t;
        std::vector<uint8_t> info(kDev, 0);
        Mark();
        EXPECT_EQ(Scan(*s, pages, info.data()), 1);
        // The whole event list is compared, so an extra selection fails as well. The selections
        // made while the scheme was built must not be in it, or level 0 could not expect an empty
        // list.
        EXPECT_EQ(Rec().Events(), c.events);
        if (!c.line.empty()) {
            EXPECT_TRUE(Has(c.line)) << c.line;
        }
        // The block is not reported bad at any level; block 3 is.
        EXPECT_EQ(info[kDev - 1], 0);
        EXPECT_EQ(info[3], 1);
        // The signature line: 173 only above level 1, the others at any level but 0.
        const bool found = Has("BB-Signature found in device: 4  block: 2047  index: 3");
        // The same line is required at some levels and forbidden at others, so both directions are
        // checked in one comparison.
        EXPECT_EQ(found, c.id == kImx ? c.level > 1 : c.level != 0);
    }
    Host().Features().Erase("Debug Messages in Eventlog");
}

// 173's partition count and debug level belong to each object.
TEST_F(TwoBit, SecondObjectKeepsItsOwnPartitionsAndLevel) {
    // The order matters: b is built after a and has a single partition, and it is powered up first
    // at level 2. State shared between objects would leave a with one partition and the wrong
    // level.
    auto a = Init(kImx, Keys({{0, 9, 5}, {10, 19, 5}, {2040, 2047, 8}}));
    auto b = Init(kImx, Keys({{2040, 2047, 8}}));
    Host().Features().Set("Debug Messages in Eventlog", "2");
    PowerUp(*b, {});
    Host().Features().Erase("Debug Messages in Eventlog");
    // a: its own three partitions and its own level (0, the key now missing).
    Mark();
    PowerUp(*a, {{11}});
    // In partition 10 .. 19 the bad block 11 is stepped over, so logical 11 and 12 become 12 and
    // 13. That needs a's second partition, which b doesn't have.
    EXPECT_EQ(Translate(*a, 11)[0], 12u);
    EXPECT_EQ(Translate(*a, 12)[0], 13u);
    // The heading of the partition listing is printed from a raised debug level on, so its absence
    // shows that b's level 2 did not carry over.
    EXPECT_FALSE(Has("Skt P StartB EndB Size BB"));
    Host().Features().Set("Debug Messages in Eventlog", "1");
    Mark();
    PowerUp(*a, {{11}});
    // The columns follow that heading: socket, partition, first and last block, Length and bad
    // blocks. The second line counts one bad block, 11, in partition 1. All three lines must be
    // there, one for each of a's partitions.
    for (const char* line : {"  4 0    0    9    5    0", "  4 1   10   19    5    1", "  4 2 2040 2047    8    0",
                             "SKT:4, Blocks mapped 11 --> 12"})
        EXPECT_TRUE(Has(line)) << line;
    Host().Features().Erase("Debug Messages in Eventlog");
}

}  // namespace
