// Scheme 166 (Skip HCC EFFS) as the algorithm drives it: the table page in
// the last page of block 0 against a model of its layout, a list too long
// for the page, the skip placement and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/fs_layout_model.h"
#include "support/partition_support.h"
#include "support/skip2_support.h"

namespace {

using bbmtest::Raised;
using Bad = std::vector<uint32_t>;
constexpr uint32_t kId = 166;

using effsmodel::TablePage;

class HccEffs : public parttest::PartitionTest {
protected:
    std::vector<uint8_t> TableOf(BadBlockMgr& s, uint32_t i, uint32_t bytes = 2176) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo none{};  // the table page never reads the image
        s.PageDataGet(0, 63, mode, data, none);
        EXPECT_EQ(mode, DATA_MODE_SET);
        return std::vector<uint8_t>(data[i], data[i] + bytes);
    }
};

TEST_F(HccEffs, TablePagesAsBytes) {
    const std::vector<Bad> lists = {{}, {1, 77, 2047}, {3}, {100, 101, 102, 1999}};
    auto s = MakeInit(kId);
    ASSERT_FALSE(PowerUp(*s, lists));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(TableOf(*s, i), TablePage(lists[i])) << i;
    // The clean socket: n = 0 and every byte from 10 on 0xFF in the main area.
    const auto clean = TableOf(*s, 0);
    EXPECT_EQ(std::vector<uint8_t>(clean.begin(), clean.begin() + 4), (std::vector<uint8_t>{0x42, 0x23, 0x1A, 0xBB}));
    EXPECT_EQ(clean[8], 0);
    EXPECT_EQ(clean[9], 0);
    EXPECT_TRUE(std::all_of(clean.begin() + 10, clean.begin() + 2048, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(clean.begin() + 2060, clean.end(), [](uint8_t b) { return b == 0xFF; }));
    const auto three = TableOf(*s, 1);
    EXPECT_EQ(std::vector<uint8_t>(three.begin() + 8, three.begin() + 18),
              (std::vector<uint8_t>{3, 0, 1, 0, 77, 0, 0xFF, 0x07, 0xFF, 0xFF}));
    // Skip placement from block 0, and the other pages of block 0 from the image.
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t l = 0; l < s->NumBlocksProgGet(); l += 13)
            ASSERT_EQ(Translate(*s, l)[i], skip2::SkipModel(std::set<uint32_t>(lists[i].begin(), lists[i].end()), l));
    std::vector<uint8_t> window(64 * 2176, 0x11);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    DATA_MODE_E mode = DATA_MODE_SET;
    uint8_t* data[4] = {};
    s->PageDataGet(0, 62, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_EQ(data[0], window.data() + 62 * 2176);
}

// 1100 bad blocks allowed and 1020 listed on one socket: the page holds
// 1019 entries. That socket is failed; the others keep their pages.
TEST_F(HccEffs, ListLongerThanThePageFailsItsSocket) {
    Bad many;
    for (uint32_t b = 0; b < 1020; ++b) many.push_back(2 + b);
    auto s = MakeInit(kId, {}, P(2048, 1100));
    Mark();
    bbmtest::ReportScan(*s, {{}, {5}, {}, many});
    s->PostBadBlockInfo();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const auto log = LogSinceMark();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         std::string("Too many bad blocks for the EFFS table page on Skt1: 1020, room for 1019")),
              1);
    const auto reports = ReportsSinceMark();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rawMask, 8u);
    EXPECT_EQ(reports[0].op, READ);
    EXPECT_EQ(TableOf(*s, 1), TablePage({5}));
    EXPECT_EQ(TableOf(*s, 3), TablePage(Bad(many.begin(), many.begin() + 1019)));
}

TEST_F(HccEffs, Refusals) {
    auto cut = [this](uint32_t blocks, uint32_t main, uint32_t spare) {
        BB_SCHEME_PARAMS p = P();
        p.devBlocks = p.imgBlocks = blocks;
        p.mainAreaWords = main;
        p.spareAreaWords = spare;
        return p;
    };
    struct Row {
        const char* name;
        BB_SCHEME_PARAMS p;
        uint32_t memFailAfter;
        uint32_t code;
        const char* message;
    } rows[] = {
        {"512-byte pages", PSmall(), 0, 553,
         "Skip HCC EFFS needs pages of 2048 main and at least 12 spare bytes; this device has 512 + 16"},
        {"an 11-byte spare", cut(2048, 2048, 11), 0, 553,
         "Skip HCC EFFS needs pages of 2048 main and at least 12 spare bytes; this device has 2048 + 11"},
        {"a 12-byte spare fits", cut(2048, 2048, 12), 0, 0, ""},
        {"65536 blocks", cut(65536, 2048, 64), 0, 553,
         "Skip HCC EFFS stores block numbers in 16 bits; this device has 65536 blocks"},
        {"no memory for a table page", P(), 3, 553, "Not enough memory for the bad block table page"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = Make(kId, {}, r.p);
        hostsim::HostFaults f;
        f.memFailAfter = r.memFailAfter != 0 ? static_cast<int64_t>(Host().Allocations() + r.memFailAfter) : -1;
        Host().FaultsSet(f);
        const HostError e = Raised([&] { s->Initialize(); });
        Host().FaultsSet({});
        EXPECT_EQ(e.Code(), r.code);
        EXPECT_EQ(e.Message(), r.message);
        if (r.code != 0) {
            EXPECT_EQ(e.File(), "BBMgr_Skip_HCC_EFFS");
        }
    }
}

// A 12-byte spare: the table's spare bytes end at its last byte.
TEST_F(HccEffs, ShortestSpare) {
    BB_SCHEME_PARAMS p = P();
    p.spareAreaWords = 12;
    auto s = MakeInit(kId, {}, p);
    ASSERT_FALSE(PowerUp(*s, {{}, {9}, {}, {}}));
    EXPECT_EQ(TableOf(*s, 1, 2060), TablePage({9}, 12));
}

}  // namespace
