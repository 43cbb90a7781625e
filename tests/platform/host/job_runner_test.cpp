// The job runner with the test-only algorithm: the host's usual order, one
// record per operation, errors ending the job, nothing left behind.
#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "host/job_runner.h"
#include "support/test_algorithm.h"

namespace {

using testalg::TestAlgorithm;

std::vector<std::string> Names(const hostsim::RunResult& r) {
    std::vector<std::string> n;
    for (const auto& o : r.operations) n.push_back(o.name);
    return n;
}

class JobRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAlgorithm::Calls().clear();
        TestAlgorithm::Destroyed() = 0;
    }
};

TEST_F(JobRunnerTest, ProgramVerifyRunsInTheHostsOrderWithProgramVerifyCode) {
    hostsim::Platform p;
    p.host.ImageSet(std::vector<uint8_t>(3 * 0x400 - 100, 0));  // three blocks, the last one partial
    hostsim::RunConfig cfg;
    cfg.jobs = {"program", "verify"};
    cfg.startup = &testalg::StartupJob;
    const auto r = hostsim::RunJobs(p, cfg);
    ASSERT_TRUE(r.handedOver) << r.problem;
    EXPECT_EQ(Names(r), (std::vector<std::string>{"initialize", "power_up", "id", "program", "verify", "power_down"}));
    EXPECT_TRUE(r.OperationsPassed());
    EXPECT_EQ(TestAlgorithm::Calls(),
              (std::vector<std::string>{"PowerUp", "IDCheck", "op=10", "Program first=0 n=3", "op=10",
                                        "Verify first=0 n=3", "PowerDown", "~TestAlgorithm"}));
    EXPECT_EQ(r.poolBlocksLeft, 0u);
    EXPECT_EQ(r.kernelLeft, osesim::Outstanding{});
    EXPECT_TRUE(r.kernelErrors.empty());
    EXPECT_TRUE(r.runErrors.empty());
}

TEST_F(JobRunnerTest, CurrentOperationCodes) {
    const std::pair<std::vector<std::string>, const char*> rows[] = {
        {{"program"}, "op=3"}, {{"verify"}, "op=13"}};
    for (const auto& [jobs, code] : rows) {
        TestAlgorithm::Calls().clear();
        hostsim::Platform p;
        hostsim::RunConfig cfg;
        cfg.jobs = jobs;
        cfg.startup = &testalg::StartupJob;
        hostsim::RunJobs(p, cfg);
        EXPECT_EQ(TestAlgorithm::Calls().at(2), code) << jobs[0];
    }
}

TEST_F(JobRunnerTest, AnErrorEndsTheJobAndPowerDownStillRuns) {
    // The plain test algorithm keeps the base PowerUp, which raises 33.
    hostsim::Platform p;
    hostsim::RunConfig cfg;
    cfg.jobs = {"erase", "program"};
    cfg.startup = &testalg::StartupInPool;
    const auto r = hostsim::RunJobs(p, cfg);
    ASSERT_TRUE(r.handedOver);
    EXPECT_EQ(Names(r), (std::vector<std::string>{"initialize", "power_up", "power_down"}));
    ASSERT_TRUE(r.operations[1].error.has_value());
    EXPECT_EQ(r.operations[1].error->code, ERR_NOT_SUPPORTED);
    EXPECT_EQ(r.operations[1].error->file, "FlashAlg64");
    EXPECT_FALSE(r.OperationsPassed());
    EXPECT_EQ(r.poolBlocksLeft, 0u) << "the object was still destroyed";
}

TEST_F(JobRunnerTest, NoObjectGivesAFailedHandOver) {
    hostsim::Platform p;
    hostsim::RunConfig cfg;
    cfg.startup = &testalg::StartupNone;
    const auto r = hostsim::RunJobs(p, cfg);
    EXPECT_FALSE(r.handedOver);
    EXPECT_EQ(r.problem, "no algorithm object was offered");
    EXPECT_TRUE(r.operations.empty());
    EXPECT_EQ(r.kernelLeft, osesim::Outstanding{});
}

TEST_F(JobRunnerTest, ReadWindowStartsAsTheImageOverAllOnes) {
    hostsim::Platform p;
    p.host.ImageSet({1, 2, 3});
    hostsim::RunConfig cfg;
    cfg.jobs = {"read"};
    cfg.startup = &testalg::StartupJob;
    const auto r = hostsim::RunJobs(p, cfg);
    ASSERT_EQ(r.readWindow.size(), 16u * 0x400);
    EXPECT_EQ(r.readWindow[2], 3);
    EXPECT_EQ(r.readWindow[3], 0xFF);
    EXPECT_EQ(r.readWindow.back(), 0xFF);
}

}  // namespace
