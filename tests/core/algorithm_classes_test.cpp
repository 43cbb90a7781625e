// The algorithm base classes: defaults, image-paging query, destruction.
#include <gtest/gtest.h>

#include <functional>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "board/console_sinks.h"
#include "host/job_runner.h"
#include "support/test_algorithm.h"

namespace {

using testalg::TestAlgorithm;

class AlgClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleStaticsReset();
        TestAlgorithm::Calls().clear();
        TestAlgorithm::Destroyed() = 0;
    }
    void TearDown() override { ModuleStaticsReset(); }
};

struct DefaultRow {
    const char* name;
    const char* file;  // the class whose default answers
    int result;        // what the default answers when the raise returns
    std::function<int(TestAlgorithm&)> call;
};

const DefaultRow kDefaults[] = {
    {"PowerUp", "FlashAlg64", -1, [](TestAlgorithm& a) { a.PowerUp(); return -1; }},
    {"PowerDown", "FlashAlg64", -1, [](TestAlgorithm& a) { a.PowerDown(); return -1; }},
    {"IDCheck", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.IDCheck(); }},
    {"BlankCheck", "FlashAlg64", 2, [](TestAlgorithm& a) { return a.BlankCheck(); }},
    {"Erase", "FlashAlg64", 2, [](TestAlgorithm& a) { return a.Erase(); }},
    {"Protect", "FlashAlg64", 2, [](TestAlgorithm& a) { return a.Protect(); }},
    {"Program", "FlashAlg", 2, [](TestAlgorithm& a) { return a.Program(); }},
    {"Verify", "FlashAlg", 2, [](TestAlgorithm& a) { return a.Verify(); }},
    {"Read", "FlashAlg", 2, [](TestAlgorithm& a) { return a.Read(); }},
    {"Function1", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.Function1(nullptr, 0); }},
    {"Function2", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.Function2(nullptr, 0); }},
    {"Function3", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.Function3(nullptr, 0); }},
    {"Op1", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.Op1(nullptr, 0); }},
    {"Op2", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.Op2(nullptr, 0); }},
    {"Op3", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.Op3(nullptr, 0); }},
    {"EraseBlock", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.EraseBlock(3); }},
    {"ProgramBlock", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.ProgramBlock(3); }},
    {"ProtectBlock", "FlashAlg64", 0, [](TestAlgorithm& a) { return a.ProtectBlock(3); }},
    {"VerifySecProt", "FlashAlg64", 2, [](TestAlgorithm& a) { return a.VerifySecProt(); }},
    {"ReadSecProt", "FlashAlg64", 2, [](TestAlgorithm& a) { return a.ReadSecProt(); }},
};

TEST_F(AlgClassesTest, EveryDefaultRaisesNotSupportedThroughTheHost) {
    hostsim::Platform p;
    TestAlgorithm alg(ALGO_TYPE_STDNAND);
    alg.ProgApiPtrSet(&p.host);
    for (const auto& row : kDefaults) {
        SCOPED_TRACE(row.name);
        try {
            row.call(alg);
            ADD_FAILURE() << "no error raised";
        } catch (const HostError& e) {
            EXPECT_EQ(e.Code(), ERR_NOT_SUPPORTED);
            EXPECT_EQ(e.File(), row.file);
            EXPECT_GT(e.Line(), 0);
            EXPECT_EQ(e.Message(), "");
        }
    }
    EXPECT_TRUE(p.host.Trace().empty()) << "no default touches the supplies";
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(p.host.SocketStateGet(s), SKT_STATE_ACTIVE);
}

TEST_F(AlgClassesTest, WithoutAHostEveryDefaultPrintsAndAnswersItsValue) {
    TestAlgorithm alg(ALGO_TYPE_STDNAND);
    for (const auto& row : kDefaults) {
        SCOPED_TRACE(row.name);
        console::Capture cap;
        EXPECT_EQ(row.call(alg), row.result);
        const std::string text = cap.Text();
        EXPECT_EQ(text.rfind(std::string("Error at ") + row.file + " line ", 0), 0u) << text;
        EXPECT_EQ(text.find(':'), std::string::npos) << "no message: " << text;
    }
}

TEST_F(AlgClassesTest, IsSupportedAnswersImagePagingOnlyAndClearsOut) {
    TestAlgorithm alg(ALGO_TYPE_STDNAND);
    int dummy;
    void* out = &dummy;
    EXPECT_FALSE(alg.IsSupported(static_cast<ALG_SUPPORT_QUERY_E>(1), &out));
    EXPECT_EQ(out, nullptr);
    out = &dummy;
    EXPECT_TRUE(alg.IsSupported(ALG_SUPPORT_IMAGE_PAGING, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(alg.IsSupported(ALG_SUPPORT_ZR, nullptr));
}

TEST_F(AlgClassesTest, InitializeFillsTheHostAddresses) {
    hostsim::Platform p;
    TestAlgorithm alg(ALGO_TYPE_STDNAND);
    alg.Initialize();  // no host: nothing
    for (int i = 0; i < 8; ++i) EXPECT_EQ(alg.HostAddrs()[i], 0u);
    alg.ProgApiPtrSet(&p.host);
    console::Capture cap;
    alg.Initialize();
    const uint32_t* a = alg.HostAddrs();
    EXPECT_EQ(a[0], p.host.HostQuery3C());
    EXPECT_EQ(a[1], p.host.GangSktBaseAddrGet());
    EXPECT_EQ(a[2], a[0]);
    EXPECT_EQ(a[4], a[0]);
    EXPECT_EQ(a[3], a[1]);
    EXPECT_EQ(a[5], a[1]);
    EXPECT_EQ(a[6], p.host.CompareAddrGet());
    EXPECT_EQ(a[7], p.host.CompareMaskAddrGet());
    EXPECT_EQ(cap.Text(), "TWAlgorithm Initialized\n");
}

TEST_F(AlgClassesTest, RootPowerUpAndPowerDownSetTheSupplies) {
    hostsim::Platform p;
    TestAlgorithm alg(ALGO_TYPE_STDNAND);
    alg.ProgApiPtrSet(&p.host);
    alg.TWAlgorithm::PowerUp();
    alg.TWAlgorithm::PowerDown();
    using T = hostsim::TraceEntry;
    const std::vector<T> want = {{T::kSupply1, 330, 1}, {T::kSupply2, 800, 1}, {T::kSupply3, 300, 1},
                                 {T::kSupply1, 0, 1},   {T::kSupply2, 0, 1},   {T::kSupply3, 0, 1}};
    EXPECT_EQ(p.host.Trace(), want);
}

TEST_F(AlgClassesTest, ProgApiPtrSetRegistersAFlashHostWithThePlatform) {
    hostsim::Platform p;
    TestAlgorithm alg(ALGO_TYPE_STDNAND);
    EXPECT_EQ(alg.APITypeGet(), PROG_API_TYPE_FLASH);
    EXPECT_EQ(alg.GetNumSectors(), 16u);
    alg.ProgApiPtrSet(&p.host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &p.host);
    EXPECT_TRUE(LM_Phapi::m_initialized);
}

struct DestructRow {
    const char* name;
    TWAlgorithm* (*create)();
    int destroyed;     // destructor runs
    unsigned poolAfter;
    const char* console;
};

TEST_F(AlgClassesTest, AlgorithmDestructByType) {
    const DestructRow rows[] = {
        {"pool", &testalg::CreateInPool, 1, 0, "TWAlg Destruct: manual delete from LM_Phapi buffer\n"},
        {"heap", &testalg::CreateOnHeap, 1, 0, ""},
        {"type6", &testalg::CreateType6, 1, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ModuleStaticsReset();
        TestAlgorithm::Destroyed() = 0;
        TWAlgorithm* a = row.create();
        ASSERT_NE(a, nullptr);
        console::Capture cap;
        TWAlgorithm::AlgorithmDestruct(a);
        EXPECT_EQ(TestAlgorithm::Destroyed(), row.destroyed);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), row.poolAfter);
        EXPECT_EQ(cap.Text(), row.console);
    }
    TWAlgorithm::AlgorithmDestruct(nullptr);
}

TEST_F(AlgClassesTest, AlgorithmDestructOfAnUnknownTypeDoesNothing) {
    TestAlgorithm alg(7);
    TWAlgorithm::AlgorithmDestruct(static_cast<FlashAlg*>(&alg));
    EXPECT_EQ(TestAlgorithm::Destroyed(), 0);
}

}  // namespace
