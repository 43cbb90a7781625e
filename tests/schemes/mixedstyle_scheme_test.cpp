// The mixed-style partition scheme (156) built through the registry on the
// simulated host: the keys and their Attribute packing, the Initialize log
// and program list, refused settings, placement per style, the socket
// limit check, the table exchange of program jobs, the generated table pages
// byte by byte against a model, and the table read back sector by sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "LM_Phapi.h"
#include "ReedSolomon.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::Physical;
using parttest::Settings;
using Bytes = std::vector<uint8_t>;
using BadSet = std::set<uint32_t>;

constexpr uint32_t kId = 156, kPageBytes = 2176, kDev = 2048;

// One partition's keys; empty strings leave a key out.
struct Keys {
    uint32_t start, end, length;
    std::string attribute = "", style = "", maxBB = "";
};

Settings MixedKeys(const std::vector<Keys>& parts) {
    Settings s;
    for (uint32_t i = 0; i < 16; ++i) {
        const std::string k = "QMP Partition " + std::to_string(i + 1) + " ";
        if (i >= parts.size()) {
            for (const char* key : {"Start", "End", "Length", "Attribute", "Style", "maxBB"}) s.emplace_back(k + key, "");
            continue;
        }
        const Keys& p = parts[i];
        s.emplace_back(k + "Start", std::to_string(p.start));
        s.emplace_back(k + "End", std::to_string(p.end));
        s.emplace_back(k + "Length", std::to_string(p.length));
        s.emplace_back(k + "Attribute", p.attribute);
        s.emplace_back(k + "Style", p.style);
        s.emplace_back(k + "maxBB", p.maxBB);
    }
    return s;
}

// The 8 Reed-Solomon check symbols of 512 bytes, 10 bits each, least
// significant bit first.
Bytes CheckBytes(const uint8_t* sector) {
    const auto r = rs::Gf1024Roots1To8().Encode(std::vector<uint16_t>(sector, sector + 512));
    Bytes out(10, 0);
    for (uint32_t i = 0; i < 80; ++i)
        if ((r[i / 10] >> (i % 10)) & 1u) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return out;
}

// The table page of block e, page `page`, for a socket with bad blocks `bad`,
// over the source page.
Bytes ModelTablePage(const uint8_t* source, const BadSet& bad, uint32_t e, uint32_t page, uint32_t devBlocks) {
    Bytes out(source, source + kPageBytes);
    for (uint32_t s = 0; s < kPageBytes / 528; ++s) {
        uint8_t* sec = out.data() + 528 * s;
        std::fill(sec, sec + 512, 0xFF);
        const uint64_t g = uint64_t{page} * 2048 * 4 + 2048 * s;
        for (uint32_t x : bad)
            if (g <= devBlocks && x >= g && x < g + 2048) sec[(x - g) / 4] &= static_cast<uint8_t>(~(3u << (2 * ((x - g) % 4))));
        if (s == 0) std::memcpy(sec + 514, e == devBlocks - 1 ? "Bbt0" : "1tbB", 4);
        if (s == 1) out[1040] = 0x01;
        const Bytes c = CheckBytes(sec);
        std::memcpy(sec + 518, c.data(), 10);
    }
    return out;
}

Bytes PatternImage(uint32_t blocks) {
    Bytes img(uint64_t{blocks} * 64 * kPageBytes);
    uint32_t x = 0x2468ACE1;
    for (auto& v : img) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    return img;
}

class MixedStyle : public parttest::PartitionTest {
protected:
    // A scheme after Initialize; the log, reports and list changes from its
    // Initialize on.
    bbmtest::SchemePtr<BadBlockMgr> Init(const std::vector<Keys>& parts, uint32_t imgBlocks = kDev) {
        Mark();
        return MakeInit(kId, MixedKeys(parts), P(imgBlocks));
    }
    ImagePageInfo Window(uint32_t blocks) {
        m_img = PatternImage(blocks);
        Host().ImageSet(m_img);
        ImagePageInfo w{};
        w.beg_data_p = m_img.data();
        w.end_data_p = m_img.data() + m_img.size() - 1;
        return w;
    }
    const uint8_t* ImagePage(uint32_t block, uint32_t page) const {
        return m_img.data() + (uint64_t{block} * 64 + page) * kPageBytes;
    }
    std::vector<std::string> Lines(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : LogSinceMark())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    Bytes m_img;
};

// ---------------------------------------------------------------- keys

TEST_F(MixedStyle, KeysAndAttributeGiveStyleNoPaddingAndLimit) {
    struct Row {
        const char* name;
        Keys keys;
        std::string line;  // the partition's Initialize line from "style" on, with NO PADDING before it
    } rows[] = {
        {"no attribute: skip, limit the spare blocks", {0, 9, 8}, "style = 0x1, maxBB = #2 [IN BLOCK]\n"},
        {"0x00030082: map skip, no padding, limit 3", {0, 9, 5, "0x00030082"}, "NO PADDING style = 0x2, maxBB = #3 [IN BLOCK]\n"},
        {"style 0, limit by style", {0, 9, 8, "0xFFFF0000"}, "style = 0x0, maxBB = #9 [IN BLOCK]\n"},
        {"style 3, limit by style", {0, 9, 8, "0xFFFF0003"}, "style = 0x3, maxBB = #8 [IN BLOCK]\n"},
        {"style 3 on one block: limit 0", {0, 0, 1, "0xFFFF0003"}, "style = 0x3, maxBB = #0 [IN BLOCK]\n"},
        {"low byte 0xFF: style 1, limit from the upper bits", {0, 9, 8, "0x000500FF"}, "style = 0x1, maxBB = #5 [IN BLOCK]\n"},
        {"Style all ones keeps no style and ignores bit 7", {0, 9, 8, "0x00040082", "0xFFFFFFFF"},
         "style = 0xFFFFFFFF, maxBB = #4 [IN BLOCK]\n"},
        {"another Style value: the Attribute decides", {0, 9, 8, "0xFFFF0000", "2"}, "style = 0x0, maxBB = #9 [IN BLOCK]\n"},
        {"maxBB all ones: no limit", {0, 9, 8, "0x00030000", "", "0xFFFFFFFF"}, "style = 0x0, maxBB = #-1 [IN BLOCK]\n"},
        {"another maxBB value: the Attribute decides", {0, 9, 8, "", "", "7"}, "style = 0x1, maxBB = #2 [IN BLOCK]\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Init({r.keys}, 20);
        const auto l = Lines("Partition#0: ");
        ASSERT_EQ(l.size(), 1u);
        const std::string head = "Partition#0: start = 0x0, end = 0x" + (r.keys.end == 9 ? std::string("9") : "0") +
                                 ", length = 0x" + std::to_string(r.keys.length) + ", (datafile start = #0) ";
        EXPECT_EQ(l[0], head + r.line);
    }
}

// Two partitions, the first "no padding" 0..9 with 5 data blocks: the
// second's image data starts 5 blocks early; the blocks past the image
// data of both leave the program list, the table partition's blocks join it.
TEST_F(MixedStyle, InitializeLogsThePartitionsAndSetsTheProgramList) {
    auto s = MakeInit(kId, MixedKeys({{0, 9, 5, "0xFFFF0080"}, {10, 19, 10, "0xFFFF0003"}}), P(20));
    const std::vector<std::string> want = {
        "Partition#0: start = 0x0, end = 0x9, length = 0x5, (datafile start = #0) NO PADDING style = 0x0, maxBB = #9 "
        "[IN BLOCK]\n",
        "Partition#1: start = 0xA, end = 0x13, length = 0xA, (datafile start = #5) style = 0x3, maxBB = #8 [IN BLOCK]\n",
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n",
        "BB Mark Location = #49, m_bbmarkmask = 0xFF00\n",
    };
    const auto& log = EventLog();
    ASSERT_GE(log.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(want.size()), log.end()), want);
    std::vector<parttest::SelectEvent> events;
    for (uint32_t b = 5; b < 15; ++b) events.insert(events.end(), {parttest::On(b), parttest::Commit()});
    for (uint32_t b = 15; b < 20; ++b) events.insert(events.end(), {parttest::Off(b), parttest::Commit()});
    EXPECT_EQ(Rec().Events(), events);
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 10);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
}

TEST_F(MixedStyle, NoPartitionDeselectsEverythingAndTranslatesNothing) {
    auto s = MakeInit(kId, MixedKeys({}), P(6));
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM, 6), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(s->BB_TableGetNumPages(), 0);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 0);
    Host().CurrentOpSet(OP_CODE_PROGRAM);
    EXPECT_EQ(Raised([&] { Translate(*s, 0); }).Code(), 40u);
}

// The blank-check answer belongs to the object: a second scheme with other
// partitions answers for its own.
TEST_F(MixedStyle, BlankCheckAnswerIsPerObject) {
    struct Row {
        std::string attribute;
        int answer;
    } rows[] = {{"0xFFFF0000", 1}, {"0xFFFF0001", 0}, {"0xFFFF0003", 1}, {"0xFFFF0002", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attribute);
        auto s = MakeInit(kId, MixedKeys({{0, 9, 10, r.attribute}}), P(10));
        EXPECT_EQ(s->BBMDisturbBlankCheck(), r.answer);
        EXPECT_EQ(s->BBMDisturbBlankCheck(), r.answer);
    }
}

// ---------------------------------------------------------------- refusals

TEST_F(MixedStyle, RefusesLayoutsItCannotPlaceBeforeTouchingTheProgramList) {
    struct Row {
        const char* name;
        std::vector<Keys> parts;
        std::string message;
    } rows[] = {
        {"End past the device", {{0, 2049, 4}}, "Partition End Address exceeds device size."},
        {"End equal to the device block count", {{0, 2048, 4}}, "Partition End Address exceeds device size."},
        {"End 0xFFFFFFFE", {{0, 0xFFFFFFFE, 4}}, "Partition End Address exceeds device size."},
        {"End below Start", {{0, 9, 4}, {20, 15, 2}}, "Partition End Address is below its Start Address."},
        {"Length above the span", {{0, 9, 11}}, "Partition Length exceeds the partition size."},
        {"Length above the span, no padding", {{0, 9, 11, "0xFFFF0080"}, {10, 19, 4}},
         "Partition Length exceeds the partition size."},
        {"overlapping partitions", {{0, 9, 4}, {9, 19, 4, "0xFFFF0000"}}, "Partitions overlap."},
        {"partition without End over a later one", {{0, 0xFFFFFFFF, 4}, {100, 109, 4}}, "Partitions overlap."},
        {"table partition with block 0 in no partition", {{10, 19, 10, "0xFFFF0003"}},
         "Block 0 lies in no partition: the BB map partition cannot be written."},
        {"table partition with block 0 padding", {{0, 9, 4}, {10, 19, 2, "0xFFFF0002"}, {20, 29, 4}},
         ""},  // block 0 is in partition 1: accepted
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Make(kId, MixedKeys(r.parts), P(40));
        Mark();
        const HostError e = Raised([&] { s->Initialize(); });
        if (r.message.empty()) {
            EXPECT_EQ(e.Code(), 0u);
            continue;
        }
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.File(), "BBMgr_MixedStyleMPF");
        EXPECT_EQ(e.Message(), r.message);
        EXPECT_TRUE(Rec().Events().empty());
        EXPECT_TRUE(Deselected(BLOCK_LIST_PROGRAM, 40).empty());
    }
}

TEST_F(MixedStyle, FailedAllocationsRaiseAndLeaveNoMemory) {
    struct Row {
        uint32_t failing;  // the scheme's n-th host allocation
        uint32_t code;
        const char* message;
    } rows[] = {{1, 553, "Out of memory for the page buffers"},
                {4, 553, "Out of memory for the page buffers"},
                {5, 553, "Out of memory for the page buffers"},
                {6, 32, "assert failed: m_BadBlockInfo_p"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.failing);
        auto s = Make(kId, MixedKeys({{0, 9, 8}}), P(10));
        Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations()) + r.failing});
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), r.code);
        EXPECT_EQ(e.Message(), r.message);
        EXPECT_EQ(e.File(), "BBMgr_MixedStyleMPF");
        Host().FaultsSet({});
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

// ---------------------------------------------------------------- placement

TEST_F(MixedStyle, EachStylePlacesItsBlocks) {
    // 0..9 skip (8 data), 10..19 map skip (4 data, the last four), 20..29 none, 30..39 map none.
    auto s = Init({{0, 9, 8}, {10, 19, 4, "0xFFFF0002"}, {20, 29, 10, "0xFFFF0000"}, {30, 39, 10, "0xFFFF0003"}}, 40);
    // Socket index 0: 2 and 19 bad; 1: 25 and 33 bad; 2 and 3 clean.
    ASSERT_FALSE(PowerUp(*s, {{2, 19}, {25, 33}}));
    Host().CurrentOpSet(OP_CODE_VERIFY_READ);
    struct Row {
        uint32_t logical;
        Physical at;
    } rows[] = {
        {0, {0, 0, 0, 0}},      {1, {1, 1, 1, 1}},      {2, {3, 2, 2, 2}},      {7, {8, 7, 7, 7}},
        {16, {15, 16, 16, 16}}, {19, {18, 19, 19, 19}}, {25, {25, 25, 25, 25}}, {33, {33, 33, 33, 33}},
    };
    for (const Row& r : rows) EXPECT_EQ(Translate(*s, r.logical), r.at) << r.logical;
    EXPECT_EQ(Raised([&] { Translate(*s, 8); }).Code(), 40u);   // skip partition's padding
    EXPECT_EQ(Raised([&] { Translate(*s, 12); }).Code(), 40u);  // map skip's first blocks hold no data
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM, 40), (std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15}));

    // In place: a block bad on a socket gets no data there.
    ImagePageInfo w = Window(40);
    for (uint32_t b : {25u, 33u}) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s->PageDataGet(b, 5, mode, data, w);
        EXPECT_EQ(mode, DATA_MODE_SET);
        EXPECT_EQ(data[1], nullptr);
        EXPECT_EQ(data[0], ImagePage(b, 5));
    }
    // A skip partition's page: all sockets, one buffer.
    DATA_MODE_E mode = DATA_MODE_SET;
    uint8_t* data[4] = {};
    s->PageDataGet(2, 5, mode, data, w);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_EQ(data[3], ImagePage(2, 5));
}

// A "no padding" partition moves the image data of the later ones down;
// a style-2 partition marked so holds its data in its first image blocks
// and places them on the partition's last blocks.
TEST_F(MixedStyle, NoPaddingMovesLaterDataDown) {
    auto s = Init({{0, 9, 5, "0x00030082"}, {10, 19, 4, "0xFFFF0080"}, {20, 29, 10, "0xFFFF0000"}}, 30);
    ASSERT_FALSE(PowerUp(*s, {{9}}));
    Host().CurrentOpSet(OP_CODE_VERIFY_READ);
    for (uint32_t l = 0; l < 5; ++l) EXPECT_EQ(Translate(*s, l), (Physical{4 + l, 5 + l, 5 + l, 5 + l})) << l;
    for (uint32_t l = 5; l < 9; ++l) EXPECT_EQ(Translate(*s, l), (Physical{l + 5, l + 5, l + 5, l + 5})) << l;
    for (uint32_t l = 9; l < 19; ++l) EXPECT_EQ(Translate(*s, l), (Physical{l + 11, l + 11, l + 11, l + 11})) << l;
    EXPECT_EQ(Raised([&] { Translate(*s, 19); }).Code(), 40u);
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM, 30), (std::vector<uint32_t>{19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
}

// More bad blocks than a partition allows: one line and one report per
// socket, operation 7 with its DUT bit; a limit above the spare blocks of a
// sliding partition is held to them, so no two logical blocks share a
// physical block on a socket that passes.
TEST_F(MixedStyle, LimitCheckFailsTheSocketAndNeverSharesABlock) {
    struct Row {
        const char* name;
        std::vector<Keys> parts;
        bbmtest::SocketLists lists;
        std::map<uint32_t, std::string> failing;  // socket index -> line
    } rows[] = {
        {"style 0 over its limit", {{0, 9, 10, "0x00020000"}}, {{}, {1, 2, 3}, {1, 2}},
         {{1, "There are too many bad blocks(3) in partition#0 on DUT1, only #2 BB allowed\n"}}},
        {"skip with no limit over its spare blocks", {{0, 9, 8, "", "", "0xFFFFFFFF"}, {10, 19, 10, "0xFFFF0000"}},
         {{1, 2, 3}, {1, 2}, {}, {9, 10}},
         {{0, "There are too many bad blocks(3) in partition#0 on DUT0, only #2 BB allowed\n"}}},
        {"map skip with an Attribute limit above its spare blocks", {{0, 9, 10}, {10, 19, 8, "0x00090002"}},
         {{}, {}, {10, 11, 12}, {18, 19}},
         {{2, "There are too many bad blocks(3) in partition#1 on DUT2, only #2 BB allowed\n"}}},
        {"two partitions over on one socket: one report", {{0, 9, 8}, {10, 19, 8}}, {{}, {}, {}, {1, 2, 3, 11, 12, 13}},
         {{3, "There are too many bad blocks(3) in partition#0 on DUT3, only #2 BB allowed\n"}}},
        {"skip without End, no limit, up to the device end", {{0, 9, 10, "0xFFFF0000"}, {2040, kNone, 8, "", "", "0xFFFFFFFF"}},
         {{}, {2047}}, {{1, "There are too many bad blocks(1) in partition#1 on DUT1, only #0 BB allowed\n"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SocketsInJob({1, 2, 3, 4});
        auto s = Init(r.parts, 20);
        EXPECT_FALSE(PowerUp(*s, r.lists));
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), r.failing.size());
        size_t k = 0;
        for (const auto& [idx, line] : r.failing) {
            EXPECT_EQ(reports[k].op, DEV_OP_BADBLOCK_AREA);
            EXPECT_EQ(reports[k].rawMask, 1u << idx);
            EXPECT_EQ(reports[k].address, 0u);
            EXPECT_EQ(reports[k].expected, 1u);
            EXPECT_EQ(Lines("There are too many").at(k), line);
            ++k;
        }
        Host().CurrentOpSet(OP_CODE_VERIFY_READ);
        const unsigned active = LM_Phapi::ActiveDUTMaskGet();
        for (uint32_t i = 0; i < 4; ++i) {
            if ((active & (1u << i)) == 0) continue;
            std::set<uint32_t> used;
            for (uint32_t l = 0; l < 20; ++l) {
                if (!Host().BlockSelected(BLOCK_LIST_PROGRAM, l)) continue;
                const uint32_t at = Translate(*s, l)[i];
                if (at == kNone) continue;
                EXPECT_TRUE(used.insert(at).second) << "socket index " << i << " block " << at << " taken twice";
            }
        }
        EXPECT_EQ(ReportsSinceMark().size(), r.failing.size()) << "no socket still in runs out of blocks";
    }
}

// ---------------------------------------------------------------- exchange and table pages

// Program jobs (3 and 10) exchange logical 0 and the table block; a verify
// job (13) does not. The data follows the translation.
TEST_F(MixedStyle, ProgramJobsExchangeBlockZeroWithTheTableBlock) {
    auto s = Init({{0, 3, 4}, {4, 11, 3, "0xFFFF0002"}}, 12);
    ASSERT_FALSE(PowerUp(*s, {{11}}));
    ImagePageInfo w = Window(12);
    for (uint32_t op : {OP_CODE_PROGRAM, OP_CODE_PROGRAM_VERIFY, OP_CODE_VERIFY_READ}) {
        SCOPED_TRACE(op);
        Host().CurrentOpSet(op);
        const bool exchange = op != OP_CODE_VERIFY_READ;
        EXPECT_EQ(Translate(*s, 0), exchange ? (Physical{10, 11, 11, 11}) : (Physical{0, 0, 0, 0}));
        EXPECT_EQ(Translate(*s, 11), exchange ? (Physical{0, 0, 0, 0}) : (Physical{10, 11, 11, 11}));
        DATA_MODE_E mode;
        uint8_t* data[4] = {};
        s->PageDataGet(11, 3, mode, data, w);  // not a table page
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(std::memcmp(data[0], ImagePage(exchange ? 0 : 11, 3), kPageBytes), 0);
        s->PageDataGet(0, 0, mode, data, w);
        EXPECT_EQ(mode, exchange ? DATA_MODE_SET : DATA_MODE_GANG);
        if (exchange) {
            EXPECT_EQ(Bytes(data[2], data[2] + kPageBytes), ModelTablePage(ImagePage(11, 0), {}, 11, 0, kDev));
            EXPECT_EQ(Bytes(data[0], data[0] + kPageBytes), ModelTablePage(ImagePage(11, 0), {11}, 11, 0, kDev));
        } else {
            EXPECT_EQ(data[0], ImagePage(0, 0));
        }
    }
}

// The table page of every block of a map partition, per socket: "Bbt0" on
// the device's last block only, the entries of the socket's bad blocks,
// check bytes in every sector; an all-good sector carries 3F 27 56 F5 29 D8
// 61 D9 9D 14. Page 1 is image data. Style 3 leaves a bad block out.
TEST_F(MixedStyle, TablePagesAgainstTheModel) {
    // Two wide "no padding" partitions bring the last partition's image
    // blocks (12 .. 15, the device's blocks 2044 .. 2047) down to a small image.
    auto s = Init({{0, 1000, 2, "0xFFFF0081"}, {1001, 2037, 4, "0xFFFF0083"}, {2038, 2047, 4, "0xFFFF0002"}}, 16);
    const bbmtest::SocketLists lists = {{2047}, {1003, 1004, 1500, 2045}, {}, {2046}};
    ASSERT_FALSE(PowerUp(*s, lists));
    EXPECT_TRUE(ReportsSinceMark().empty());
    Host().CurrentOpSet(OP_CODE_VERIFY_READ);
    ImagePageInfo w = Window(16);
    const std::map<uint32_t, uint32_t> inPartition = {{2, 1001}, {3, 1002}, {4, 1003}, {5, 1004},
                                                      {12, 2044}, {13, 2045}, {14, 2046}, {15, 2047}};
    for (const auto& [b, e] : inPartition) {
        SCOPED_TRACE(b);
        DATA_MODE_E mode;
        uint8_t* data[4] = {};
        s->PageDataGet(b, 0, mode, data, w);
        EXPECT_EQ(mode, DATA_MODE_SET);
        for (uint32_t i = 0; i < 4; ++i) {
            const BadSet bad(lists[i].begin(), lists[i].end());
            if (e < 2038 && bad.count(e)) {
                EXPECT_EQ(data[i], nullptr) << i;
                continue;
            }
            ASSERT_NE(data[i], nullptr) << i;
            EXPECT_EQ(Bytes(data[i], data[i] + kPageBytes), ModelTablePage(ImagePage(b, 0), bad, e, 0, kDev)) << i;
        }
        // Page 1 is image data, left out where a style-3 block is bad.
        s->PageDataGet(b, 1, mode, data, w);
        const bool outOnOne = e == 1003 || e == 1004;
        EXPECT_EQ(mode, outOnOne ? DATA_MODE_SET : DATA_MODE_GANG);
        EXPECT_EQ(data[0], ImagePage(b, 1));
        EXPECT_EQ(data[1], outOnOne ? nullptr : ImagePage(b, 1));
    }
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    s->PageDataGet(15, 0, mode, data, w);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data[2]) + 514, 4), "Bbt0");
    const Bytes goodSector = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
    for (uint32_t sec = 0; sec < 4; ++sec)
        EXPECT_EQ(Bytes(data[2] + 528 * sec + 518, data[2] + 528 * sec + 528), goodSector) << sec;
    EXPECT_EQ(data[1][250], 0x3F);    // block 1003: bits 6 and 7 of byte 250
    EXPECT_EQ(data[1][251], 0xFC);    // block 1004: bits 0 and 1 of byte 251
    EXPECT_EQ(data[1][375], 0xFC);    // block 1500
    EXPECT_EQ(data[1][1040], 0x01);
    EXPECT_EQ(data[2][2048], 0xFF);   // the factory-mark byte stays blank
    s->PageDataGet(14, 0, mode, data, w);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data[0]) + 514, 4), "1tbB");
}

// ---------------------------------------------------------------- read-back

class MixedStyleReadBack : public MixedStyle {
protected:
    // The scan's words of a page: one byte per word on this 8-bit bus.
    static std::vector<uint16_t> Words(const Bytes& page) { return std::vector<uint16_t>(page.begin(), page.end()); }
    int Analyze(BadBlockMgr& s, int n, const std::array<Bytes, 4>& pages) {
        std::array<std::vector<uint16_t>, 4> w;
        uint16_t* d[4];
        for (uint32_t i = 0; i < 4; ++i) {
            w[i] = Words(pages[i]);
            d[i] = w[i].data();
        }
        return s.BB_TableAnalyzeResult(n, d);
    }
    std::vector<uint32_t> Found(BadBlockMgr& s, uint32_t socket, uint32_t blocks = kDev) {
        std::vector<uint8_t> t(blocks, 0);
        if (s.BB_GetBadBlockInfo(t.data()) == 0) return {kNone};
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < blocks; ++b)
            if (t[b] & (1u << socket)) out.push_back(b);
        return out;
    }
};

TEST_F(MixedStyleReadBack, QueriesTheFirstTablePartitionsBlocks) {
    struct Row {
        std::vector<Keys> parts;
        std::vector<int> blocks;
    } rows[] = {
        {{{0, 3, 4}, {4, 11, 3, "0xFFFF0002"}, {12, 15, 2, "0xFFFF0003"}}, {9, 10, 11}},
        {{{0, 3, 2, "0xFFFF0003"}, {4, 11, 3, "0xFFFF0002"}}, {0, 1}},
    };
    for (const Row& r : rows) {
        auto s = Init(r.parts, 16);
        ASSERT_EQ(s->BB_TableGetNumPages(), static_cast<int>(r.blocks.size()));
        for (int n = 0; n < static_cast<int>(r.blocks.size()); ++n) {
            int block = -1, page = -1;
            EXPECT_EQ(s->BB_TableQueryPage(n, block, page), 1);
            EXPECT_EQ(block, r.blocks[n]);
            EXPECT_EQ(page, 0);
        }
        int block = 0, page = 0;
        EXPECT_EQ(s->BB_TableQueryPage(static_cast<int>(r.blocks.size()), block, page), 0);
    }
}

// Copies are taken sector by sector; a changed bit or a wrong signature
// rejects that copy on that socket only; a socket with no good copy makes
// the scan fall back.
TEST_F(MixedStyleReadBack, CopiesCountOnlyWhenSignatureAndCheckBytesHold) {
    auto s = Init({{0, 3, 4}, {4, 11, 3, "0xFFFF0002"}}, 12);
    const BadSet bad[4] = {{5, 700}, {11, 1500}, {}, {2047}};
    const Bytes src(kPageBytes, 0xFF);
    std::array<Bytes, 4> good;
    for (uint32_t i = 0; i < 4; ++i) good[i] = ModelTablePage(src.data(), bad[i], 9, 0, kDev);

    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    std::array<Bytes, 4> first = good;
    first[0][100] ^= 0x10;           // a data bit: the check bytes differ
    std::memcpy(first[1].data() + 514, "Bbt1", 4);  // no signature
    first[3] = Bytes(kPageBytes, 0xFF);             // blank: not a table
    EXPECT_EQ(Analyze(*s, 0, first), 1);
    EXPECT_EQ(Found(*s, 0), (std::vector<uint32_t>{kNone})) << "no socket but index 2 read a copy yet";
    EXPECT_EQ(Analyze(*s, 1, good), 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Found(*s, i), std::vector<uint32_t>(bad[i].begin(), bad[i].end())) << i;
    EXPECT_EQ(Analyze(*s, 3, good), 0);

    // A new scan starts empty.
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(Found(*s, 0), (std::vector<uint32_t>{kNone}));
    // Sockets out of the job are not needed.
    SocketsInJob({4});  // index 0 only
    EXPECT_EQ(Analyze(*s, 2, good), 1);
    EXPECT_EQ(Found(*s, 0), (std::vector<uint32_t>{5, 700}));
    EXPECT_EQ(Found(*s, 1), (std::vector<uint32_t>{})) << "an out socket's copy is not read";
}

// On a 4096-block device a table page has three sectors to read: the
// signature stands in sector 0 only, and sector 1 (blocks 2048 .. 4095)
// still counts.
TEST_F(MixedStyleReadBack, UpperSectorsCountOnLargerDevices) {
    BB_SCHEME_PARAMS p = P(12);
    p.devBlocks = 4096;
    auto s = MakeInit(kId, MixedKeys({{0, 3, 4}, {4, 11, 3, "0xFFFF0002"}}), p);
    const BadSet bad = {7, 2048, 3001, 4095};
    Bytes src(kPageBytes);
    for (uint32_t i = 0; i < kPageBytes; ++i) src[i] = static_cast<uint8_t>(i * 7);
    const Bytes page = ModelTablePage(src.data(), bad, 9, 0, 4096);
    EXPECT_NE(std::memcmp(page.data() + 528 + 514, "1tbB", 4), 0) << "sector 1 keeps the image's bytes";
    s->BB_InitialHandleBBMark();
    EXPECT_EQ(Analyze(*s, 0, {page, page, page, page}), 1);
    EXPECT_EQ(Found(*s, 2, 4096), (std::vector<uint32_t>{7, 2048, 3001, 4095}));
}

}  // namespace
