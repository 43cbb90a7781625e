// Scheme 39 (Skip PalmOne) as the algorithm drives it: the list page in
// page 15 of block 0 against a model on this device, on a 512 + 16-byte
// record and on a large record, the early-bad-block reports, a list longer
// than the page holds, the skip placement and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Crc32_04C11DB7.h"
#include "support/partition_support.h"
#include "support/skip2_support.h"

namespace {

using bbmtest::Raised;
using Bad = std::vector<uint32_t>;

constexpr uint32_t kId = 39;

// The list page a socket with bad blocks `bad` gets.
std::vector<uint8_t> ListPage(const Bad& bad, uint32_t main, uint32_t spare) {
    std::vector<uint8_t> p(main + spare, 0xFF);
    auto put = [&](uint32_t at, uint32_t v) {
        for (uint32_t b = 0; b < 4; ++b) p[at + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    const uint8_t start[4] = {0xCE, 0xFA, 0xAD, 0xBA}, end[4] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::memcpy(p.data(), start, 4);
    put(4, static_cast<uint32_t>(bad.size()));
    for (size_t t = 0; t < bad.size(); ++t) put(8 + 4 * static_cast<uint32_t>(t), bad[t] & 0xFFFF);
    std::memcpy(p.data() + 8 + 4 * bad.size(), end, 4);
    put(main == 2048 ? main + 1 : main, crc32msb::Calc(std::span<const uint8_t>(p.data(), main)));
    return p;
}

class PalmOne : public parttest::PartitionTest {
protected:
    std::vector<uint8_t> ListPageOf(BadBlockMgr& s, uint32_t i, uint32_t bytes) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo none{};
        s.PageDataGet(0, 15, mode, data, none);
        EXPECT_EQ(mode, DATA_MODE_SET);
        return std::vector<uint8_t>(data[i], data[i] + bytes);
    }
    static BB_SCHEME_PARAMS Cut(BB_SCHEME_PARAMS p, uint32_t dev, uint32_t badMax) {
        p.devBlocks = p.imgBlocks = dev, p.blkBadMax = badMax;
        return p;
    }
};

TEST_F(PalmOne, ListPagesAsBytes) {
    struct Row {
        const char* name;
        BB_SCHEME_PARAMS p;
        std::vector<Bad> lists;
        uint32_t socket;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> bytes;  // at, bytes
    } rows[] = {
        {"empty list, 2048 + 128", P(), {{}, {}, {}, {}}, 0,
         {{0, {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA, 0xFF}},
          {2048, {0xFF, 0xA0, 0x25, 0x62, 0xC5, 0xFF}}}},
        {"empty list, 512 + 16", PSmall(), {{}, {}, {}, {}}, 2, {{510, {0xFF, 0xFF, 0xB4, 0x03, 0xB6, 0x3E, 0xFF}}}},
        {"block 0x1234", Cut(P(), 8192, 40), {{}, {7, 0x1234}, {}, {}}, 1,
         {{4, {2, 0, 0, 0, 7, 0, 0, 0, 0x34, 0x12, 0x00, 0x00, 0xAF, 0xDE, 0xFE, 0xCA, 0xFF}}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = MakeInit(kId, {}, r.p);
        ASSERT_FALSE(PowerUp(*s, r.lists, r.p.devBlocks));
        const uint32_t main = r.p.mainAreaWords, spare = r.p.spareAreaWords;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ListPageOf(*s, i, main + spare), ListPage(r.lists[i], main, spare)) << i;
        const auto page = ListPageOf(*s, r.socket, main + spare);
        for (const auto& [at, want] : r.bytes)
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + at, page.begin() + at + want.size()), want) << "at " << at;
        EXPECT_EQ(s->GetBadBlockMarkOffset(), main == 2048 ? 0u : 5u);
    }
}

TEST_F(PalmOne, SkipPlacementFromBlockZero) {
    const std::vector<Bad> lists = {{}, {1, 5, 6}, {2047}, {10, 11, 2000}};
    auto s = MakeInit(kId);
    ASSERT_FALSE(PowerUp(*s, lists));
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t l = 0; l < 2008; l += 7)
            ASSERT_EQ(Translate(*s, l)[i], skip2::SkipModel(std::set<uint32_t>(lists[i].begin(), lists[i].end()), l))
                << i << " " << l;
    // Other pages of block 0 come from the image window.
    std::vector<uint8_t> window(64 * 2176, 0x11);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    DATA_MODE_E mode = DATA_MODE_SET;
    uint8_t* data[4] = {};
    s->PageDataGet(0, 14, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_EQ(data[3], window.data() + 14 * 2176);
}

// Three bad blocks among 0 .. 3: one line and one report, at the third.
// All four: two, besides the base's report of the bad block 0. The line
// names the socket index.
TEST_F(PalmOne, EarlyBadBlocksAreReportedPerSocketIndex) {
    struct Row {
        const char* name;
        std::vector<Bad> lists;
        std::vector<std::string> lines;
        std::vector<uint8_t> masks;  // of the early reports, in order
    } rows[] = {
        {"two early", {{}, {1, 2, 9}, {}, {}}, {}, {}},
        {"1, 2, 3 on index 1", {{}, {1, 2, 3}, {}, {}}, {"Too many early bad blocks on Skt1"}, {2}},
        {"0 .. 3 on index 2", {{}, {}, {0, 1, 2, 3}, {}},
         {"Too many early bad blocks on Skt2", "Too many early bad blocks on Skt2"}, {4, 4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = MakeInit(kId);
        Mark();
        bbmtest::ReportScan(*s, r.lists);
        s->PostBadBlockInfo();
        (void)s->BadBlocksReadNotify();
        std::vector<std::string> early;
        for (const auto& l : LogSinceMark())
            if (l.find("early") != std::string::npos) early.push_back(l);
        EXPECT_EQ(early, r.lines);
        std::vector<uint8_t> masks;
        for (const auto& rep : ReportsSinceMark())
            if (rep.op == READ && rep.address == 0 && rep.expected == 1) masks.push_back(rep.rawMask);
        // The base reports the bad block 0 at its own address and code.
        if (r.lists[2].empty() || r.lists[2][0] != 0) EXPECT_EQ(masks, r.masks);
        else EXPECT_GE(masks.size(), r.masks.size());
        EXPECT_EQ(ListPageOf(*s, 2, 2176), ListPage(r.lists[2], 2048, 128)) << "the list still holds every block";
    }
}

// 600 bad blocks allowed and 510 listed: the page holds 509 entries. The
// socket is failed, and neither buffer is passed.
TEST_F(PalmOne, ListLongerThanThePageFailsTheSocket) {
    Bad many;
    for (uint32_t b = 0; b < 510; ++b) many.push_back(100 + 2 * b);
    auto s = MakeInit(kId, {}, P(2048, 600));
    Mark();
    bbmtest::ReportScan(*s, {{}, {}, {}, many});
    s->PostBadBlockInfo();
    (void)s->BadBlocksReadNotify();
    const auto log = LogSinceMark();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Too many bad blocks for the list page on Skt1: 510, room for 509")), 1);
    bool reported = false;
    for (const auto& rep : ReportsSinceMark()) reported |= rep.op == READ && rep.rawMask == 8;
    EXPECT_TRUE(reported);
    const Bad kept(many.begin(), many.begin() + 509);
    EXPECT_EQ(ListPageOf(*s, 3, 2176), ListPage(kept, 2048, 128));
}

TEST_F(PalmOne, Refusals) {
    struct Row {
        const char* name;
        BB_SCHEME_PARAMS p;
        uint32_t memFailAfter;
        const char* message;
    } rows[] = {
        {"a 16-bit bus", P16(), 0, "Skip PalmOne serves 8-bit devices only: its list page does not fit a 16-bit bus"},
        {"no memory for a list page", P(), 1, "Not enough memory for the bad block list page"},
        {"no memory for a list", P(), 2, "Not enough memory for the bad block list"},
        {"no memory for the last byte array", P(), 16, "Not enough memory for the bad block list"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Make(kId, {}, r.p);
        hostsim::HostFaults f;
        f.memFailAfter = r.memFailAfter != 0 ? static_cast<int64_t>(Host().Allocations() + r.memFailAfter) : -1;
        Host().FaultsSet(f);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), r.message);
        EXPECT_EQ(e.File(), "BBMgr_Skip_PalmOne");
        Host().FaultsSet({});
    }
}

}  // namespace
