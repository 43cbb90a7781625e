// The QMP-design rows (219, 231, 190, 221, 265, 276, 105, 283, 136, 154,
// 153, 217, 86) and the VDRN scheme 237 built through the registry on the
// simulated host: mark tables on three geometries, commits, the program
// list, keys in read order and every refusal, the page supplies, the maps
// of the boundary and XOR rows, the VDRN pages byte by byte against a model
// built here, the main-area mark scan, destructor lines, memory back to 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Bch13.h"
#include "ImagePageInfo.h"
#include "board/console_sinks.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::kUnused;
using parttest::Part;
using parttest::Physical;
using parttest::Settings;

// Start/End/Length keys "<prefix> N Start" ..., count partitions, the rest unused.
Settings Keys(const std::string& prefix, const std::vector<Part>& parts, uint32_t count = 16, bool attr = false) {
    Settings s;
    for (uint32_t i = 0; i < count; ++i) {
        // Partitions past the given list still get keys, with kUnused as Start and End and Length
        // 0, because the rows read the keys of unused partitions too: 136 is refused when IMP
        // Partition 2 End is missing although only partition 1 is in use.
        const Part p = i < parts.size() ? parts[i] : Part{kUnused, kUnused, 0};
        const std::string n = prefix + " " + std::to_string(i + 1);
        s.emplace_back(n + " Start", std::to_string(p.start));
        s.emplace_back(n + " End", std::to_string(p.end));
        s.emplace_back(n + " Length", std::to_string(p.length));
        if (attr) s.emplace_back(n + " Attribute", "7");
    }
    return s;
}

// The keys each row reads, for a partition table.
Settings RowKeys(uint32_t id, const std::vector<Part>& parts) {
    // The prefix and the number of partitions differ by row. 265 and 276 read 256 partitions, the
    // others here get 16, and 237 also needs an Attribute for each. Giving 283 the QMP names is
    // refused at its very first key, which the Refusals test uses.
    switch (id) {
        case 283: return Keys("MMP Partition", parts);
        case 136: return Keys("IMP Partition", parts);
        case 265:
        case 276: return Keys("QMP Partition", parts, 256);
        case 237: return Keys("QMP Partition", parts, 16, true);
        default: return Keys("QMP Partition", parts);
    }
}

const uint32_t kRows[] = {219, 231, 190, 221, 265, 276, 105, 283, 136, 154, 237, 153, 217, 86};

// Fixture that owns the buffer behind the image windows. A window holds raw pointers into
// m_window, so it lives no longer than the fixture, and just one window is usable at a time.
class QmpFamily : public parttest::PartitionTest {
protected:
    // A window over one image block `block`, every byte `fill`.
    ImagePageInfo WindowAt(uint32_t block, uint8_t fill, uint32_t pages = 64) {
        // Refilling the buffer may move it and overwrites its old content, so a window or page
        // pointer from an earlier call must not be used afterwards. A test that patches single
        // bytes has to do so after this call.
        m_window.assign(size_t{pages} * bbmtest::kPageBytes, fill);
        ImagePageInfo w{};
        // The image offset is computed in 64 bits before it is split into the low and high words;
        // a 32-bit product would wrap for blocks beyond 4 GiB.
        const uint64_t off = uint64_t{block} * pages * bbmtest::kPageBytes;
        w.beg_offset_lo = static_cast<uint32_t>(off);
        w.beg_offset_hi = static_cast<uint32_t>(off >> 32);
        w.beg_data_p = m_window.data();
        // The end pointer is inclusive: it names the last byte of the window, not one past it.
        w.end_data_p = m_window.data() + m_window.size() - 1;
        return w;
    }
    std::vector<uint8_t> m_window;
};

// The "Not enough blocks" lines of a log.
std::vector<std::string> Short(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    // With a start position of 0, rfind can match at index 0 only, so the condition below is a
    // prefix test. The log order is kept and a repeated line stays repeated, which lets the tests
    // compare the whole vector and catch a doubled report.
    for (const std::string& l : log)
        if (l.rfind("Not enough blocks", 0) == 0) out.push_back(l);
    return out;
}

// A table of n entries: `code` at the listed ones, 15 last.
std::vector<uint16_t> Table(uint32_t n, std::vector<uint32_t> at, uint16_t code) {
    // Listed indexes must be below n, as nothing checks them. The closing 15 is written last and
    // would replace a code listed at n - 1. Table(7, {0, 5}, 3) gives 3, 0, 0, 0, 0, 3, 15.
    std::vector<uint16_t> t(n, 0);
    for (uint32_t a : at) t[a] = code;
    t[n - 1] = 15;
    return t;
}

TEST_F(QmpFamily, MarkTablesOnThreeGeometries) {
    enum Geo { k8, k16, kSmall };
    struct Case {
        uint32_t id;
        Geo geo;
        std::vector<uint16_t> table;  // empty: none handed out
    };
    // For 283 the 16-bit geometry halves the positions, as entries there count words: 90 becomes
    // 45, and 224 entries plus the closing one become 112 plus one. 105 keeps its seven entries
    // and entry 5 on all three geometries; only the code changes from 3 to 1. 136 hands out a
    // table on the small geometry alone.
    const std::vector<Case> cases = {
        {190, k8, Table(64, {0}, 3)},          {190, k16, Table(64, {0}, 1)},
        {190, kSmall, Table(64, {0, 5}, 3)},   {221, kSmall, Table(64, {0, 5}, 3)},
        {153, k8, Table(64, {0}, 3)},          {153, kSmall, Table(64, {0, 5}, 3)},
        {217, k8, Table(64, {0}, 3)},          {217, k16, Table(64, {0}, 1)},
        {217, kSmall, Table(16, {0, 5}, 3)},   {265, k8, Table(128, {0}, 3)},
        {276, k8, Table(128, {0}, 3)},         {154, k8, Table(128, {0}, 3)},
        {154, k16, Table(64, {0}, 1)},         {154, kSmall, Table(16, {0, 5}, 3)},
        {219, k8, Table(128, {0}, 3)},         {231, k8, Table(128, {0}, 3)},
        {105, k8, Table(7, {0, 5}, 3)},        {105, k16, Table(7, {0, 5}, 1)},
        {105, kSmall, Table(7, {0, 5}, 3)},    {283, k8, Table(225, {0, 90}, 3)},
        {283, k16, Table(113, {0, 45}, 1)},    {283, kSmall, Table(225, {0, 90}, 3)},
        {136, k8, {}},                         {136, k16, {}},
        {136, kSmall, Table(55, {0, 52, 53}, 3)}, {86, k8, {}},
        {237, k8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " geometry " + std::to_string(c.geo));
        const BB_SCHEME_PARAMS p = c.geo == k8 ? P() : c.geo == k16 ? P16() : PSmall();
        auto s = MakeInit(c.id, RowKeys(c.id, {{0, 9, 8}}), p);
        // The flag and the table are checked together: a row with an empty expected table must
        // report no special mark, and then the table is not asked for.
        EXPECT_EQ(s->HasSpecialBBmark() != 0, !c.table.empty());
        if (!c.table.empty()) {
            EXPECT_EQ(MarkTable(*s, 512), c.table);
        }
        // The scheme is destroyed by hand because it would otherwise live to the end of the loop
        // body, and its host memory would still be counted by the next check.
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

TEST_F(QmpFamily, MarkKeysMarkTheKeyedTables) {
    const Settings marks{{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "40"}};
    for (uint32_t id : {190u, 221u, 153u, 217u, 154u, 265u}) {
        SCOPED_TRACE(id);
        Settings s = RowKeys(id, {{0, 9, 8}});
        s.insert(s.end(), marks.begin(), marks.end());
        auto sc = MakeInit(id, s);
        // The keyed offset adds entry 40 and leaves entry 0 marked. The table length does not
        // follow the offset: it stays 128 for 265 and 154 and 64 for the other four.
        EXPECT_EQ(MarkTable(*sc, 512), Table(id == 265 || id == 154 ? 128 : 64, {0, 40}, 3));
    }
    // The fixed tables ignore the keys.
    Settings s = RowKeys(105, {{0, 9, 8}});
    s.insert(s.end(), marks.begin(), marks.end());
    auto m = MakeInit(105, s);
    EXPECT_EQ(MarkTable(*m, 512), Table(7, {0, 5}, 3));
}

TEST_F(QmpFamily, CommitsAndTheMarvellTail) {
    struct Case {
        uint32_t id;
        uint32_t commits;
    };
    // For the rows that commit once per partition the count follows the number of partitions read,
    // not the number used: two are used here, yet 190 commits 16 times and 265 commits 256 times.
    // 105 does not commit at all and 237 commits once.
    for (const Case c : {Case{190, 16}, {221, 16}, {219, 16}, {231, 16}, {283, 16}, {136, 16}, {154, 16}, {153, 16},
                         {217, 16}, {86, 16}, {265, 256}, {276, 256}, {105, 0}, {237, 1}}) {
        SCOPED_TRACE(c.id);
        // Each scheme deselects blocks in the host's list, so the list is restored first;
        // otherwise the blocks left out by the row before would be mixed into this row's result.
        // The commit counter keeps running, hence the difference taken below.
        Host().BlockListsReset(bbmtest::kDevBlocks);
        const uint32_t before = Host().Commits();
        auto s = MakeInit(c.id, RowKeys(c.id, {{0, 9, 8}, {10, 29, 20}}));
        EXPECT_EQ(Host().Commits() - before, c.commits);
        std::vector<uint32_t> off;
        // Data occupies blocks 0 to 7 and 10 to 29. The expected list is therefore the unused end
        // of partition 1, blocks 8 and 9, followed by everything from 30 to the end of the device,
        // in ascending order.
        for (uint32_t b = 8; b < 10; ++b) off.push_back(b);
        for (uint32_t b = 30; b < 2048; ++b) off.push_back(b);
        EXPECT_EQ(Deselected(), off);
    }
    // 105 with partition 16 used and ending before the device end: the
    // blocks after its data stay selected.
    std::vector<Part> parts;
    // Fifteen partitions filled with 10 blocks each and a last one with 20 data blocks in 150 to
    // 199 make 170 data blocks without a gap, 0 to 169. On the same table 190 deselects the
    // remaining 2048 - 170 = 1878 blocks, while 105 deselects none.
    for (uint32_t n = 0; n < 16; ++n) parts.push_back({n * 10, n * 10 + 9, 10});
    parts.back() = {150, 199, 20};
    Host().BlockListsReset(bbmtest::kDevBlocks);
    auto m = MakeInit(105, RowKeys(105, parts));
    EXPECT_TRUE(Deselected().empty());
    Host().BlockListsReset(bbmtest::kDevBlocks);
    auto q = MakeInit(190, RowKeys(190, parts));
    EXPECT_EQ(Deselected().size(), 2048u - 170u);
}

// One setup that Initialize must reject. The code, the text and the reporting file name are
// compared exactly, so a case fails when the right refusal comes from the wrong check.
struct Refusal {
    const char* name;
    uint32_t id;
    Settings settings;
    int geo;  // 0 this device, 1 a 512 + 16 record, 2 an 8192-byte main area, 3 8192 blocks, 4 bad max 1021
    uint32_t code;
    std::string text;
    std::string file;
};

Settings Without(Settings s, const std::string& key) {
    // Each entry of that name is removed, not just the first, before the key is appended once more
    // without a value. The result still names the key, at the end of the list.
    s.erase(std::remove_if(s.begin(), s.end(), [&](const auto& kv) { return kv.first == key; }), s.end());
    s.emplace_back(key, "");
    return s;
}
Settings With(Settings s, const std::string& key, const std::string& v) {
    // Appends without looking for an existing entry. The callers here add keys that RowKeys does
    // not produce, so no duplicate arises.
    s.emplace_back(key, v);
    return s;
}

TEST_F(QmpFamily, Refusals) {
    const std::vector<Part> one{{0, 9, 8}};
    const std::string miss = "Missing parameter: ";
    // Six used partitions make 221 ask for the validpagecnt of partition 5 and of partition 6.
    // With one or two partitions, as in the tests above, it initializes without either key.
    std::vector<Part> six;
    for (uint32_t n = 0; n < 6; ++n) six.push_back({n * 10, n * 10 + 9, 8});
    // The limits are hit closely where possible. Partition 2 starts at 5 while partition 1 runs to
    // 9; Length 11 exceeds the 10 blocks of 0 to 9; End 2049 lies past the last block, 2047;
    // marker offset 63 is the closing entry of a 64-entry table. The two validpagecnt cases each
    // supply one of the two keys, to show that the other is asked for on its own.
    const Refusal cases[] = {
        {"283 names MMP first", 283, Keys("QMP Partition", one), 0, 553, miss + "MMP Partition 1 Start",
         "BBMgr_MarvellMPF"},
        {"136 forms IMP keys", 136, Without(RowKeys(136, one), "IMP Partition 2 End"), 0, 553,
         miss + "IMP Partition 2 End", "BBMgr_InfinionMPF"},
        {"265 partition 200's End", 265, Without(RowKeys(265, one), "QMP Partition 200 End"), 0, 553,
         miss + "QMP Partition 200 End", "BBMgr_Visteon"},
        {"237 reads the Attribute", 237, Without(RowKeys(237, one), "QMP Partition 1 Attribute"), 0, 553,
         miss + "QMP Partition 1 Attribute", "BBMgr_Skip_MPF_VDRN"},
        {"221 validpagecnt of 5", 221, With(RowKeys(221, six), "QMP Partition 6 validpagecnt", "1"), 0, 553,
         miss + "QMP Partition 5 validpagecnt", "BBMgr_HarmanMPF_V2"},
        {"221 validpagecnt of 6", 221, Without(With(RowKeys(221, six), "QMP Partition 5 validpagecnt", "1"), "QMP Partition 6 validpagecnt"), 0, 553,
         miss + "QMP Partition 6 validpagecnt", "BBMgr_HarmanMPF_V2"},
        {"265 on 8192 main bytes", 265, RowKeys(265, one), 2, 553, "Page Size is not supported", "BBMgr_Visteon"},
        {"154 on 8192 main bytes", 154, RowKeys(154, one), 2, 553, "Page Size is not supported",
         "BBMgr_HumaxHDRMPF"},
        {"217 on 8192 main bytes", 217, RowKeys(217, one), 2, 553, "Page Size is not supported",
         "BBMgr_Skip_MPF_OMAP"},
        {"overlap", 190, RowKeys(190, {{0, 9, 8}, {5, 20, 8}}), 0, 553, "Unexpected setting for QMP Partition 2 Start",
         "BBMgr_HarmanMPF"},
        {"Length above span", 153, RowKeys(153, {{0, 9, 11}}), 0, 553, "Partition Length is invalid value.",
         "BBMgr_SkipMPF_MLC"},
        {"no partition", 105, RowKeys(105, {}), 0, 553, "Unexpected setting for QMP Partition 1 Start",
         "BBMgr_Marvell"},
        {"marker offset at the end entry", 190,
         With(With(RowKeys(190, one), "Special BB Mark Valid", "1"), "Bad Block Marker Offset", "63"), 0, 553,
         "Unexpected setting for Bad Block Marker Offset", "BBMgr_HarmanMPF"},
        {"End past the device", 86, RowKeys(86, {{0, 2049, 8}}), 0, 553, "Partition End Address exceeds device size.",
         "BBMgr_BH200_Broadcom"},
        {"86 Start at 512 MiB", 86, RowKeys(86, {{0, 9, 8}, {4096, 4100, 2}}), 3, 553,
         "Partition Start Address is invalid value.", "BBMgr_BH200_Broadcom"},
        {"237 on 512 + 16", 237, RowKeys(237, one), 1, 553,
         "Page Size is not supported: the VDRN pages need 2048 main and 60 spare bytes", "BBMgr_Skip_MPF_VDRN"},
        {"237 bad max 1021", 237, RowKeys(237, one), 4, 553,
         "Bad block maximum above 1020: the VDRN bad block list would not fit its page", "BBMgr_Skip_MPF_VDRN"},
        {"237 without block 0", 237, RowKeys(237, {{1, 9, 8}}), 0, 553,
         "No used partition starts at block 0: the VDRN pages have no block", "BBMgr_Skip_MPF_VDRN"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // The host's block list must have the same size as the device record, so the case with
        // 8192 blocks resets it to that size and the others go back to the normal one.
        Host().BlockListsReset(c.geo == 3 ? 8192 : bbmtest::kDevBlocks);
        BB_SCHEME_PARAMS p = c.geo == 1 ? PSmall() : P();
        if (c.geo == 2) {
            p.mainAreaWords = 8192;
            p.spareAreaWords = 448;
        }
        // Block 4096 lies at 4096 x 64 pages x 2048 bytes = 512 MiB. The device and the image are
        // enlarged so that this Start is inside the device and the row's own Start limit is what
        // refuses it.
        if (c.geo == 3) {
            p.devBlocks = 8192;
            p.imgBlocks = 8192;
        }
        // A list page needs 6 bytes of header, 2 for each bad block and 2 for the CRC. With 1020
        // blocks that is 6 + 2040 + 2 = 2048, exactly the main area; with 1021 the CRC would fall
        // into the spare bytes.
        if (c.geo == 4) p.blkBadMax = 1021;
        auto s = Make(c.id, c.settings, p);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.text);
        EXPECT_EQ(e.File(), c.file);
        // Refused before the program list is touched (the page size and the
        // mark table come after it).
        if (c.geo != 2 && std::string(c.name).find("offset") == std::string::npos) {
            EXPECT_TRUE(Deselected(BLOCK_LIST_PROGRAM, c.geo == 3 ? 8192 : 2048).empty()) << "deselected first";
        }
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
        // The marker-offset case switches this key on; it is applied again without a value so that
        // the setting does not carry over into a later case.
        Apply(Without({}, "Special BB Mark Valid"));
    }
}

TEST_F(QmpFamily, VdrnWorkSpaceBelowEightRealPages) {
    // Eight pages of 2048 + 128 bytes are 17408 bytes. The smaller size is one byte short and must
    // be refused; at the exact size nothing is raised, which Raised shows as code 0.
    for (uint32_t size : {17407u, 17408u}) {
        Host().WorkSpaceSizeSet(size);
        auto s = Make(237, RowKeys(237, {{0, 9, 8}}));
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), size < 17408 ? 545u : 0u) << size;
        if (size < 17408) {
            EXPECT_EQ(e.Message(), "Work Space not large enough, check Database !!!");
        }
    }
}

// Partition 5 = Start 100, Length 3, validpagecnt 130: k = 2.
TEST_F(QmpFamily, HarmanV2LeavesTheTailPagesOfTheLastDataBlockOut) {
    std::vector<Part> parts{{0, 19, 10}, {20, 39, 10}, {40, 59, 10}, {60, 99, 10}, {100, 109, 3}};
    struct Case {
        const char* vpc;
        uint32_t firstNull;  // first page without data in block 102 (64: none)
    };
    // k is validpagecnt minus the 2 x 64 pages of blocks 100 and 101, and page k is the last one
    // with data. 130 gives k = 2 and the first page without data is 3; 190 gives 62 and leaves out
    // page 63 alone; 191 gives 63 and leaves out none. 10 is below 128 and also leaves out none.
    for (const Case c : {Case{"130", 3}, Case{"10", 64}, Case{"191", 64}, Case{"190", 63}}) {
        SCOPED_TRACE(c.vpc);
        auto s = MakeInit(221, With(RowKeys(221, parts), "QMP Partition 5 validpagecnt", c.vpc));
        for (uint32_t blk : {100u, 101u, 102u}) {
            ImagePageInfo w = WindowAt(blk, 0x3C);
            for (uint32_t page = 0; page < 64; ++page) {
                // The mode starts at the value that is not expected, so the check below proves
                // that the call set it.
                DATA_MODE_E mode = DATA_MODE_SET;
                uint8_t* data[4] = {};
                s->PageDataGet(blk, page, mode, data, w);
                EXPECT_EQ(mode, DATA_MODE_GANG);
                const bool none = blk == 102 && page >= c.firstNull;
                ASSERT_EQ(data[0] == nullptr, none) << blk << "/" << page;
                // The read supply must not follow the tail rule: it returns the window address
                // even for pages whose program data is null.
                uint8_t* read = nullptr;
                s->PageDataGetRead(blk, page, read, w);
                ASSERT_EQ(read, m_window.data() + size_t{page} * bbmtest::kPageBytes);
            }
        }
    }
}

// MTD1 100; partition 1 = 0..99 / 90, partition 2 = 100..199 / 100.
TEST_F(QmpFamily, VisteonUbiNeverMapsPastEnd) {
    console::Capture cap;
    // Partition 2 has 100 data blocks in 100 blocks, so any bad block in it pushes data past End.
    // With 150 to 152 bad, block 196 still lands on 199, while 197 to 199 would need 200 to 202
    // and stay unmapped. This does not fail the socket, because the partition starts at the MTD1
    // boundary.
    auto s = MakeInit(276, With(RowKeys(276, {{0, 99, 90}, {100, 199, 100}}), "MTD1 Start block", "100"));
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{}, {150, 151, 152}, {}, {50, 51, 52}}));
    for (uint32_t k = 100; k < 200; ++k) {
        const Physical ph = Translate(*s, k);
        EXPECT_EQ(ph[0], k);
        EXPECT_EQ(ph[1], k < 150 ? k : k < 197 ? k + 3 : kNone) << k;
    }
    EXPECT_EQ(Short(LogSinceMark()), std::vector<std::string>{});  // partition 1 has 10 spare blocks
    // The log prints block numbers in hexadecimal: 64 is the boundary 100, c5 is block 197, 61 is
    // 97 and 60 is 96. With 50 to 52 bad, block 96 still fits on 99, so it must not be listed.
    const std::string text = cap.Text();
    EXPECT_NE(text.find("m_MTD1_StartBLK=64\n"), std::string::npos);
    EXPECT_NE(text.find("m_dwBlockMap[3][c5]=ffffffff\n"), std::string::npos);
    // Partition 1's lost blocks 97 .. 99 had candidates 100 .. 102, from the boundary on.
    EXPECT_NE(text.find("m_dwBlockMap[3][61]=ffffffff\n"), std::string::npos);
    EXPECT_EQ(text.find("m_dwBlockMap[3][60]"), std::string::npos);
    ImagePageInfo w = WindowAt(197, 0x11);
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* data[4] = {};
    s->PageDataGet(197, 5, mode, data, w);
    // Block 197 is missing on one socket, so the sockets can no longer share one pointer: the mode
    // changes to SET, that socket gets null and the rest get the same window address.
    EXPECT_EQ(mode, DATA_MODE_SET);
    EXPECT_EQ(data[1], nullptr);
    EXPECT_EQ(data[0], m_window.data() + 5 * bbmtest::kPageBytes);
    EXPECT_EQ(data[2], data[0]);
    EXPECT_EQ(Raised([&] { s->PageDataGet(197, 64, mode, data, w); }).Code(), ERR_ADDR_RANGE);
    // Below the boundary a partition short of spare blocks fails its socket.
    auto t = MakeInit(276, With(RowKeys(276, {{0, 99, 98}}), "MTD1 Start block", "100"));
    // Length 98 leaves two spare blocks for three bad ones. The second list, index 1, sets bit 1
    // of the report mask but appears in the message as SKT 3; the partition number in the message
    // counts from 0.
    Mark();
    PowerUp(*t, {{}, {50, 51, 52}});
    EXPECT_EQ(Short(LogSinceMark()), std::vector<std::string>{"Not enough blocks in partition 0 on SKT 3 \n"});
    ASSERT_EQ(ReportsSinceMark().size(), 1u);
    EXPECT_EQ(ReportsSinceMark()[0].rawMask, 0x02);
}

TEST_F(QmpFamily, MlcLeavesBlankPagesOutOfProgramJobsOnly) {
    console::Capture cap;
    auto s = MakeInit(153, RowKeys(153, {{0, 9, 8}}));
    // The window is filled as blank first and one byte is changed afterwards, since WindowAt
    // overwrites the whole buffer.
    ImagePageInfo w = WindowAt(3, 0xFF);
    m_window[7 * bbmtest::kPageBytes + 2175] = 0xFE;  // page 7: one byte not blank, in the spare area
    struct Case {
        uint32_t op, page;
        bool data;
    };
    // Only job 3 drops the blank page 6. Page 7 keeps its data in the same job, which shows that
    // the blank check covers the spare bytes too, and jobs 10 and 13 supply the blank page as it
    // is.
    for (const Case c : {Case{3, 6, false}, Case{3, 7, true}, Case{10, 6, true}, Case{13, 6, true}}) {
        Host().CurrentOpSet(c.op);
        DATA_MODE_E mode = DATA_MODE_SET;
        uint8_t* data[4] = {};
        s->PageDataGet(3, c.page, mode, data, w);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(data[0] != nullptr, c.data) << c.op << "/" << c.page;
    }
    EXPECT_NE(cap.Text().find("Page Skip on Blk = 3, Page = 6\n"), std::string::npos);
    EXPECT_EQ(cap.Text().find("Page = 7"), std::string::npos);
}

TEST_F(QmpFamily, BroadcomWalksInTheTargetsNumbering) {
    console::Capture cap;
    auto s = MakeInit(86, RowKeys(86, {{0, 99, 90}}));
    EXPECT_NE(cap.Text().find("m_dev_blocks = 2048, m_dwStartOffset = 0x10000000\n"), std::string::npos);
    Mark();
    // Device block 2016 is 0x7E0, so it is target 0, and the first socket's data moves up by one
    // target. The step has to be taken before the XOR: block 31 goes to target 32, which is device
    // block 32 ^ 0x7E0 = 1984, whereas its unshifted place 2047 has no successor on the device.
    PowerUp(*s, {{2016}, {31, 0}, {}, {}});
    for (uint32_t k : {0u, 1u, 31u, 32u, 99u}) {
        const Physical ph = Translate(*s, k);
        EXPECT_EQ(ph[2], k ^ 0x7E0) << k;
        EXPECT_EQ(ph[0], (k + 1) ^ 0x7E0) << k;
        EXPECT_EQ(ph[1], k ^ 0x7E0) << k;  // 0 and 31 are targets 2016 and 2047: outside the partition
    }
    EXPECT_EQ(Translate(*s, 100)[2], kNone);  // outside every partition
    EXPECT_EQ(Translate(*s, 2047)[2], kNone);
    EXPECT_TRUE(Short(LogSinceMark()).empty());
    // Eleven bad targets in a partition with ten spares.
    std::vector<uint32_t> bad;
    // Targets 10 to 20 are eleven bad blocks against 100 - 90 = 10 spares. The XOR flips bits 5 to
    // 10 only, so these stay in order as 2026 to 2036; the sort matters once a range crosses a
    // multiple of 32, where 31 becomes 2047 and 32 becomes 1984.
    for (uint32_t t = 10; t < 21; ++t) bad.push_back(t ^ 0x7E0);
    std::sort(bad.begin(), bad.end());
    auto b = MakeInit(86, RowKeys(86, {{0, 99, 90}}));
    Mark();
    PowerUp(*b, {{}, {}, {}, bad});
    EXPECT_EQ(Short(LogSinceMark()), std::vector<std::string>{"Not enough blocks in partition 0 on DUT1 \n"});
    // A 64 MiB record: every block leaves the device.
    Host().BlockListsReset(512);
    // For block numbers below 512 the XOR always sets bits 9 and 10, so the result is at least
    // 1536 and lies outside a 512-block device. The partition's blocks are thus unmapped just like
    // those outside it.
    BB_SCHEME_PARAMS p = P(512);
    p.devBlocks = 512;
    auto small = MakeInit(86, RowKeys(86, {{0, 99, 90}}), p);
    PowerUp(*small, {{}, {}, {}, {}}, 512);
    for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(Translate(*small, k)[0], kNone) << k;
}

// The VDRN pages as the table lays them out, with a CRC and a BCH done here.
uint16_t Crc(const uint8_t* p, size_t n) {
    // The bits go in highest first, and each is compared with the top bit of the register before
    // the shift. Zero bytes of input return the start value, the same result the CRC test expects
    // from crc16::Vdrn.
    uint16_t crc = 0x4F4E;
    for (size_t i = 0; i < n; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const bool f = ((crc >> 15) & 1) != ((p[i] >> bit) & 1);
            crc = static_cast<uint16_t>(crc << 1);
            if (f) crc ^= 0x8005;
        }
    return crc;
}
// Writes the check bytes of the four 512-byte parts into the page's spare area, 13 bytes each at
// 2052, 2066, 2080 and 2094. The byte after each group is left as it was. The main area must be
// final before the call, CRC included.
void SlowBch(uint8_t* page) {
    for (int i = 0; i < 4; ++i) {
        // The 104 zero bits behind the data multiply it by x^104, and the remainder ends up in
        // their place.
        std::vector<uint8_t> r(4096 + 104, 0);
        for (int b = 0; b < 4096; ++b) r[b] = (page[512 * i + b / 8] >> (7 - b % 8)) & 1;
        std::vector<uint8_t> g(105, 0);  // g[0] = x^104
        g[0] = 1;
        // The stored generator holds the 104 lower coefficients, highest power first; the leading
        // x^104 is implied and set separately. Without it the division would not clear the bit it
        // is working on.
        for (int k = 0; k < 104; ++k) g[1 + k] = (bch13::kCode.generator[k / 8] >> (7 - k % 8)) & 1;
        for (int b = 0; b < 4096; ++b)
            if (r[b])
                for (int j = 0; j <= 104; ++j) r[b + j] ^= g[j];
        for (int k = 0; k < 13; ++k) {
            uint8_t v = 0;
            for (int x = 0; x < 8; ++x) v = static_cast<uint8_t>(v << 1 | r[4096 + 8 * k + x]);
            page[2048 + 4 + 14 * i + k] = v;
        }
    }
}
// Builds the expected list page. Count and block numbers are stored high byte first but the CRC
// low byte first. For the list 5, 300 the bytes from 4 on are 00 02 00 05 01 2C, the CRC covers 10
// bytes and sits at 10 and 11.
std::vector<uint8_t> BadPageModel(const std::vector<uint32_t>& list) {
    std::vector<uint8_t> p(2176, 0xFF);
    const uint8_t head[] = {0xBA, 0xDD, 0xB1, 0x0C};
    std::copy(head, head + 4, p.begin());
    p[4] = static_cast<uint8_t>(list.size() >> 8);
    p[5] = static_cast<uint8_t>(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        p[6 + 2 * k] = static_cast<uint8_t>(list[k] >> 8);
        p[7 + 2 * k] = static_cast<uint8_t>(list[k]);
    }
    const size_t n = 6 + 2 * list.size();
    const uint16_t crc = Crc(p.data(), n);
    p[n] = static_cast<uint8_t>(crc);
    p[n + 1] = static_cast<uint8_t>(crc >> 8);
    SlowBch(p.data());
    return p;
}
// The status page carries the number of bad blocks but not the list. Its CRC covers a fixed 2020
// bytes, including the 0xFF filler and the four zero bytes at 1266, so these must be in place
// before it is computed.
std::vector<uint8_t> StatPageModel(size_t c) {
    std::vector<uint8_t> p(2176, 0xFF);
    const uint8_t head[] = {'S', 'T', 'A', 'T', static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0, 1, 0, 1,
                            0, 0, 0, 0, 0, 0};
    std::copy(head, head + 16, p.begin());
    std::fill(p.begin() + 1266, p.begin() + 1270, 0);
    const uint16_t crc = Crc(p.data(), 2020);
    p[2020] = static_cast<uint8_t>(crc);
    p[2021] = static_cast<uint8_t>(crc >> 8);
    SlowBch(p.data());
    return p;
}

TEST_F(QmpFamily, VdrnPagesPerSocket) {
    const Settings keys = RowKeys(237, {{0, 399, 390}});
    auto s = MakeInit(237, keys);
    const bbmtest::SocketLists lists{{}, {5, 300}, {7}, {}};
    PowerUp(*s, lists);
    // Ties the model to a known vector before it is used as the reference: the six header bytes of
    // an empty list have the CRC 0xF734, stored as 34 F7.
    std::vector<uint8_t> bp = BadPageModel({});
    EXPECT_EQ(std::vector<uint8_t>(bp.begin(), bp.begin() + 8),
              (std::vector<uint8_t>{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7}));
    ImagePageInfo w = WindowAt(0, 0x77);
    for (uint32_t page = 0; page < 5; ++page) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s->PageDataGet(0, page, mode, data, w);
        if (page == 4) {
            EXPECT_EQ(mode, DATA_MODE_GANG);
            EXPECT_EQ(data[0], m_window.data() + 4 * bbmtest::kPageBytes);
            continue;
        }
        // Pages 0 to 3 depend on each socket's own bad blocks, so they are supplied per socket;
        // page 4 comes from the image again and is shared. The window is filled with 0x77 to make
        // image data that leaked into a list page visible.
        EXPECT_EQ(mode, DATA_MODE_SET);
        for (uint32_t sk = 0; sk < 4; ++sk) {
            SCOPED_TRACE("page " + std::to_string(page) + " socket " + std::to_string(sk));
            const std::vector<uint8_t> want =
                page < 3 ? BadPageModel(lists[sk]) : StatPageModel(lists[sk].size());
            ASSERT_NE(data[sk], nullptr);
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(data[sk][i], want[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(Translate(*s, 0), (Physical{0, 0, 0, 0}));
    // On the second socket block 5 is bad, so image block 5 moves to 6 and block 6 to 7. The bad
    // block 300 lies further up and has no effect here.
    EXPECT_EQ(Translate(*s, 6)[1], 7u);
}

TEST_F(QmpFamily, SpecialMarkScanPagesAndMasks) {
    Mark();
    auto s = MakeInit(219, With(With(With(RowKeys(219, {{0, 9, 8}}), "BBM location in Main Area", "10"),
                                     "BBM bytes in Main Area", "3"),
                                "BBM location Page within Block", "2"));
    const std::vector<std::string> log = LogSinceMark();
    // The next check steps back four lines from the end of the log, which is valid only if there
    // are that many, so a shorter log has to stop the test here.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{
                  "If use the BBM specified BBM detection, then:\n",
                  "BB location in Main Area: #10(byte or word, depends on device, 0 based), takes #3 bytes\n",
                  "In page #2 to #3, (0 based) of each block\n", "----------------------------------------------\n"}));
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(s->BB_MarkGetNumPages(5), 2);
    // The buffers start with a pattern found in neither result, so a word the query fails to write
    // is noticed. In the mask, cleared bits are the ones compared: words 10 to 12 check their low
    // byte and the rest is ignored.
    std::vector<uint16_t> exp(2176, 0x1234), mask(2176, 0x1234), res(2176, 0);
    int page = -1;
    EXPECT_EQ(s->BB_MarkQueryPage(1, 5, page, exp.data(), mask.data()), 1);
    EXPECT_EQ(page, 3);
    for (size_t w = 0; w < 2176; ++w) {
        ASSERT_EQ(exp[w], 0xFFFF) << w;
        ASSERT_EQ(mask[w], w >= 10 && w < 13 ? 0xFF00 : 0xFFFF) << w;
    }
    // Word 13 is just past the mark of 10 to 12 and must not count. The bits set in word 12 come
    // back as the block's result and show up in its info entry, while block 4, never analyzed, has
    // to be overwritten from 0xEE to 0.
    res[13] = 0xF;  // outside the mark
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 5, res.data()), 0);
    res[12] = 0x4;
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(1, 5, res.data()), 4);
    std::vector<uint8_t> info(2048, 0xEE);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(info[5], 4);
    EXPECT_EQ(info[4], 0);
    // Out-of-bound values keep the defaults; 16-bit words, an odd byte count.
    auto d = MakeInit(219, With(With(RowKeys(219, {{0, 9, 8}}), "BBM location Page within Block", "64"),
                                "BBM location Pages", "65"));
    EXPECT_EQ(d->BB_MarkGetNumPages(0), 2);
    auto w16 = MakeInit(219, With(With(RowKeys(219, {{0, 9, 8}}), "BBM location in Main Area", "4"),
                                  "BBM bytes in Main Area", "3"),
                        P16());
    EXPECT_EQ(w16->BB_MarkQueryPage(0, 0, page, exp.data(), mask.data()), 1);
    // On 16-bit devices the location counts words and the length bytes. Three bytes from word 4
    // cover the whole of word 4 and the low byte of word 5.
    EXPECT_EQ(mask[4], 0x0000);
    EXPECT_EQ(mask[5], 0xFF00);
    EXPECT_EQ(mask[6], 0xFFFF);
}

// Host memory after the base's own: the four maps, then the table (or 86's
// lists). The fixed tables of 105, 283 and 136 are errors without memory,
// not a scan over a null table.
TEST_F(QmpFamily, FailedHostAllocations) {
    struct Case {
        uint32_t id;
        int64_t failing;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {105, 5, ERR_SPECIAL_FEATURE, "Not enough memory for the bad block mark table"},
        {283, 5, ERR_SPECIAL_FEATURE, "Not enough memory for the bad block mark table"},
        {136, 5, ERR_SPECIAL_FEATURE, "Not enough memory for the bad block mark table"},
        {190, 2, ERR_WORKSPACE, "Not enough memory for the block maps"},
        {86, 5, ERR_SPECIAL_FEATURE, "Not enough memory for the translated bad block lists"},
        {86, 8, ERR_SPECIAL_FEATURE, "Not enough memory for the translated bad block lists"},
        {237, 4, ERR_WORKSPACE, "Not enough memory for the block maps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " alloc " + std::to_string(c.failing));
        auto s = Make(c.id, RowKeys(c.id, {{0, 9, 8}}));
        // The failing allocation is counted from the total after Make, so numbers 1 to 4 are the
        // block maps and 5 to 8 are 86's four lists; cases 5 and 8 fail the first and the last of
        // these.
        Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations()) + c.failing});
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.text);
        Host().FaultsSet({});
        // A scheme whose Initialize stopped halfway must still give back what it had obtained. In
        // 86's last case that is four maps and three lists.
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

TEST_F(QmpFamily, DestructorLinesAndMemory) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    // For 219 and 231 the derived class's line must be followed directly by the base's line, the
    // order in which C++ runs destructors. The names are compared literally and can differ from
    // the file names in refusals: 283 prints MarvellMPF here but reports BBMgr_MarvellMPF there.
    const Case cases[] = {
        {219, "BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\n"},
        {231, "BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\n"},
        {190, "BBMgr_HarmanMPF: dtor\n"},
        {221, "BBMgr_HarmanMPF_V2: dtor\n"},
        {265, "BBMgr_Visteon: dtor\n"},
        {276, "BBMgr_Visteon_UBI: dtor\n"},
        {105, "BBMgr_Marvell: dtor\n"},
        {283, "MarvellMPF: dtor\n"},
        {136, "BBMgr_InfinionMPF: dtor\n"},
        {154, "BBMgr_HumaxHDRMPF: dtor\n"},
        {237, "BBMgr_MPF_VDRN: dtor\n"},
        {153, "BBMgr_SkipMPF_MLC: dtor\n"},
        {217, "BBMgr_Skip_MPF_OMAP: dtor\n"},
        {86, "BBMgr_BH200_Broadcom: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto s = MakeInit(c.id, RowKeys(c.id, {{0, 9, 8}}));
        PowerUp(*s, {{3}, {}, {}, {}});
        // The capture begins after initialization and power-up, so the text searched holds the
        // output of the destructor alone.
        console::Capture cap;
        s.reset();
        EXPECT_NE(cap.Text().find(c.text), std::string::npos) << cap.Text();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
