// The two-bit table's read-back in the 16-partition frame, through a
// test-only row that keeps its record at 2056 and reads the table back: the
// read buffers turned into page bytes on both buses, the signature test,
// the merge of the accepted pages, a page marking its own block, and the
// mixed fresh / reprogrammed report.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "BBMgr_GenericMpfFrame.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::QmpKeys;

constexpr gmpf::Design kReadDesign{
    .texts = {"TestTableRow", "Not enough blocks in partition %d on DUT%d \n", "Partition length exceeds partition size.",
              "device data width specified nither 16 nor 8!?", "Too many bad (%d) blocks in partition %d on DUT%d"},
    .lengthCheck = true,
    .printing = gmpf::Printing::kNone,
    .notUsedLine = false,
    .onFlashTable = true,
};

class TableRow : public BBMgr_GenericMpfFrame {
public:
    using BBMgr_GenericMpfFrame::BBMgr_GenericMpfFrame;
    using BBMgr_GenericMpfFrame::m_pBadBlockDuts;
    using BBMgr_GenericMpfFrame::m_page_sz_bytes;
    using BBMgr_GenericMpfFrame::m_TableBlockFound;
    using BBMgr_GenericMpfFrame::m_TableIndexFound;
    using BBMgr_GenericMpfFrame::TablePageBuild;
    using BBMgr_GenericMpfFrame::TablePageTake;
    using BBMgr_GenericMpfFrame::TableRecordAt;

    // Main record always, the mirror while the DUT has none; on for the
    // next page while an active DUT has none.
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override {
        if (index >= 4) return 0;
        const uint32_t block = m_dev_blocks - 4 + static_cast<uint32_t>(index);
        const uint32_t active = ActiveDuts();
        bool missing = false;
        for (uint32_t i = 0; i < 4; ++i) {
            if ((active & (1u << i)) == 0) continue;
            const uint8_t* page = TablePageTake(i, data[i]);
            if (TableRecordAt(page, 2056, true) || (m_TableBlockFound[i] == 0 && TableRecordAt(page, 2056, false)))
                ownMarked += TableMerge(i, page, block, index, [](uint32_t n) { return n; });
            missing |= m_TableBlockFound[i] == 0;
        }
        return missing ? 1 : 0;
    }
    int ownMarked = 0;

protected:
    const gmpf::Design& Design() const override { return kReadDesign; }
};

class GmpfTableRead : public parttest::PartitionTest {
protected:
    bbmtest::SchemePtr<TableRow> Row(BB_SCHEME_PARAMS p) {
        Apply(QmpKeys({{10, 19, 8}}));
        auto s = bbmtest::MakeScheme<TableRow>(p);
        s->Initialize();
        return s;
    }
    // A device page as the scan reads it: 16-bit values, one per bus word;
    // on an 8-bit bus the byte in the low half.
    static std::vector<uint16_t> Words(const std::vector<uint8_t>& page, bool bus16) {
        std::vector<uint16_t> w;
        if (!bus16) {
            for (uint8_t b : page) w.push_back(static_cast<uint16_t>(0xAB00 | b));
            return w;
        }
        for (size_t k = 0; k + 1 < page.size(); k += 2) w.push_back(static_cast<uint16_t>(page[k] << 8 | page[k + 1]));
        return w;
    }
    // A table page of the given bad blocks as the row builds it for a DUT.
    static std::vector<uint8_t> Built(TableRow& s, uint32_t dut, bool main) {
        std::vector<uint8_t> page(s.m_page_sz_bytes);
        s.TablePageBuild(dut, page.data(), main, 2056, [](uint32_t, uint8_t) {});
        return page;
    }
};

TEST_F(GmpfTableRead, ReadBuffersBecomePageBytesOnBothBuses) {
    for (bool bus16 : {false, true}) {
        SCOPED_TRACE(bus16 ? "16-bit" : "8-bit");
        auto s = Row(bus16 ? P16() : P());
        bbmtest::ReportScan(*s, {{5, 2046}, {}, {}, {}});
        const std::vector<uint8_t> page = Built(*s, 0, true);
        std::vector<uint8_t> onDevice = page;
        if (bus16) BBMgr_GenericMpfFrame::SwapEndianBuff(onDevice.data(), static_cast<uint32_t>(onDevice.size()));
        const std::vector<uint16_t> w = Words(onDevice, bus16);
        const uint8_t* got = s->TablePageTake(0, w.data());
        EXPECT_EQ(std::vector<uint8_t>(got, got + page.size()), page);
        EXPECT_EQ(got[1], 0xF3);    // block 5
        EXPECT_EQ(got[511], 0xCF);  // block 2046
        EXPECT_TRUE(s->TableRecordAt(got, 2056, true));
        EXPECT_FALSE(s->TableRecordAt(got, 2056, false));
    }
}

TEST_F(GmpfTableRead, AcceptedPagesMergeAndAMixedSetFailsTheFreshDevice) {
    struct Case {
        const char* name;
        std::array<int, 4> tableAt;  // per DUT: the index of the page with its main table (-1: none)
        std::vector<uint32_t> duts;  // in the job
        int result;
        std::vector<uint8_t> reported;  // DUT masks reported 0x4242
    };
    const Case cases[] = {
        {"only DUT 1 has a table", {3, -1, -1, -1}, {4, 3}, 1, {0x2}},
        {"no socket has one", {-1, -1, -1, -1}, {4, 3}, 0, {}},
        {"both have one", {3, 2, -1, -1}, {4, 3}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().SocketsInJobSet(c.duts);
        auto s = Row(P());
        // DUT 1 lists blocks 7 and 2045 (its own table page's block at
        // index 1 would be 2045); DUT 2 lists 100.
        bbmtest::ReportScan(*s, {{7, 2045}, {100}, {}, {}});
        std::array<std::vector<uint8_t>, 4> main;
        for (uint32_t i = 0; i < 4; ++i) main[i] = Built(*s, i, true);
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        Mark();
        int result = 1;
        for (int index = 0; index < 4 && result != 0; ++index) {
            std::array<std::vector<uint16_t>, 4> words;
            uint16_t* data[4];
            for (uint32_t i = 0; i < 4; ++i) {
                words[i] = Words(c.tableAt[i] == index ? main[i] : std::vector<uint8_t>(bbmtest::kPageBytes, 0xFF), false);
                data[i] = words[i].data();
            }
            result = s->BB_TableAnalyzeResult(index, data);
        }
        std::vector<uint8_t> info(bbmtest::kDevBlocks, 0xEE);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), c.result);
        std::vector<uint8_t> reported;
        for (const auto& r : ReportsSinceMark()) {
            EXPECT_EQ(r.address, 0x4242u);
            EXPECT_EQ(r.expected, 1);
            reported.push_back(r.rawMask);
        }
        EXPECT_EQ(reported, c.reported);
        if (c.result == 0) {
            EXPECT_EQ(info[7], 0xEE) << "nothing handed over";
            continue;
        }
        EXPECT_EQ(info[7], c.tableAt[0] >= 0 ? 0x1 : 0x0);
        EXPECT_EQ(info[2045], 0x1) << "not its own block at index 3 (2047)";
        EXPECT_EQ(info[100], c.tableAt[1] >= 0 ? 0x2 : 0x0);
        EXPECT_EQ(info[8], 0x0);
        if (!c.reported.empty()) {
            char line[64];
            std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", 3);
            bool found = false;
            for (const auto& l : LogSinceMark()) found |= l == line;
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(GmpfTableRead, APageMarkingItsOwnBlockDoesNotMergeIt) {
    Host().SocketsInJobSet({4});
    auto s = Row(P());
    bbmtest::ReportScan(*s, {{2045, 9}, {}, {}, {}});
    const std::vector<uint8_t> page = Built(*s, 0, false);  // the mirror, read at index 1 (block 2045)
    s->BB_InitialHandleBBMark();
    std::vector<uint16_t> w = Words(std::vector<uint8_t>(bbmtest::kPageBytes, 0xFF), false), t = Words(page, false);
    uint16_t* blank[4] = {w.data(), w.data(), w.data(), w.data()};
    uint16_t* mirror[4] = {t.data(), w.data(), w.data(), w.data()};
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, blank), 1);
    EXPECT_EQ(s->BB_TableAnalyzeResult(1, mirror), 0);
    EXPECT_EQ(s->ownMarked, 1);
    std::vector<uint8_t> info(bbmtest::kDevBlocks, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(info[2045], 0);
    EXPECT_EQ(info[9], 1);
    EXPECT_EQ(s->m_TableBlockFound[0], 2045u);
    EXPECT_EQ(s->m_TableIndexFound, 1);
}

TEST_F(GmpfTableRead, FlexmemcpyByWidth) {
    auto s = Row(P());
    const uint16_t words[3] = {0x00FF, 0x0042, 0x1234};
    uint8_t out[6] = {};
    s->Flexmemcpy(out, words, 3, 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0xFF, 0x42, 0x34}));
    s->Flexmemcpy(out, words, 3, 16);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x42, 0x12, 0x34}));
    const HostError e = Raised([&] { s->Flexmemcpy(out, words, 3, 32); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "Flexmemcpy Error\n");
}

}  // namespace
