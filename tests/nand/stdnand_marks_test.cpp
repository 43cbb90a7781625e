// Image mark checks: a page that will be programmed at a mark page must not
// carry a bad-block mark, by the plain mark byte or by a descriptor.
#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "support/stdnand_bench.h"

namespace {

class ImageMarks : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleStaticsReset();
        dev = bench::Shipped();
        alg = StdNand::CreateObj(&dev.parms, &dev.pins, &dev.sectors, &dev.params, 0, 0, 0, 0, 0, false);
        ASSERT_NE(alg, nullptr);
        alg->ProgApiPtrSet(&platform.host);
    }
    void TearDown() override {
        TWAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(alg));
        ModuleStaticsReset();
    }

    // The error the check raised, or code 0.
    HostError Check(std::vector<uint8_t*> bufs, DATA_MODE_E mode, const uint16_t* desc) {
        uint8_t* data[4] = {bufs[0], bufs[1], bufs[2], bufs[3]};
        try {
            alg->CheckImageBadBlkmark(2176, data, mode, 7, 1, desc);
        } catch (const HostError& e) {
            return e;
        }
        return HostError(0, 0, "", "");
    }

    bench::TestDevice dev;
    hostsim::Platform platform;
    StdNand* alg = nullptr;
};

TEST_F(ImageMarks, PlainMarkByte) {
    std::vector<uint8_t> page(2176, 0xFF);
    EXPECT_EQ(Check({page.data(), page.data(), page.data(), page.data()}, DATA_MODE_GANG, nullptr).Code(), 0u);
    page[2048] = 0x00;
    const HostError e = Check({page.data(), page.data(), page.data(), page.data()}, DATA_MODE_GANG, nullptr);
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(),
              "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n");
    ASSERT_GE(platform.host.EventLog().size(), 2u);
    EXPECT_EQ(platform.host.EventLog()[0], "Datafile has invalid bad block mark: blk=7, page=1\n");
}

TEST_F(ImageMarks, GangDataIsCheckedOnceSetDataPerSocket) {
    std::vector<uint8_t> good(2176, 0xFF), bad(2176, 0xFF);
    bad[2048] = 0x00;
    // In gang mode only data[3] counts (all four are the one buffer).
    EXPECT_EQ(Check({bad.data(), bad.data(), bad.data(), good.data()}, DATA_MODE_GANG, nullptr).Code(), 0u);
    // In set mode each socket's buffer; null ones are skipped.
    EXPECT_EQ(Check({good.data(), nullptr, bad.data(), good.data()}, DATA_MODE_SET, nullptr).Code(), 553u);
    EXPECT_EQ(Check({good.data(), nullptr, nullptr, good.data()}, DATA_MODE_SET, nullptr).Code(), 0u);
}

struct DescRow {
    const char* name;
    std::vector<uint16_t> desc;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;  // spare byte offset, value
    bool reported;
};

TEST_F(ImageMarks, Descriptors) {
    const DescRow rows[] = {
        {"two_blank", {2, 15}, {}, false},
        {"two_not_blank", {2, 15}, {{0, 0x00}}, true},
        // On an 8-bit bus codes 1 and 2 test the 16-bit value starting at their byte.
        {"one_blank_decides_good", {1, 2, 15}, {{2, 0x00}}, false},
        {"one_not_blank_two_blank", {1, 2, 15}, {{0, 0x12}}, false},
        {"both_not_blank", {1, 2, 15}, {{0, 0x12}, {1, 0x00}}, true},
        {"empty_reports_every_page", {15}, {}, true},
        {"untested_word_skipped", {0, 4, 15}, {{0, 0x00}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> page(2176, 0xFF);
        for (auto [off, v] : row.bytes) page[2048 + off] = v;
        const HostError e = Check({page.data(), page.data(), page.data(), page.data()}, DATA_MODE_GANG, row.desc.data());
        EXPECT_EQ(e.Code(), row.reported ? 553u : 0u) << e.Message();
        if (row.reported) {
            EXPECT_NE(e.Message().find("Datafile has invalid bad block mark: blk=7, page=1 BBmark != NULL i =  "), std::string::npos);
        }
    }
}

TEST_F(ImageMarks, PrimitivesThatAnswerWithoutTheDevice) {
    EXPECT_EQ(StdNand::DeviceAddrCompute(3, 5), 0x3005u);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4u);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0u);
    // An empty mask with no DUT taken out answers false.
    EXPECT_FALSE(alg->MisCompare(DEV_OP_PROGRAM, 0, 0, 0));
}

}  // namespace
