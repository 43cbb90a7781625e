// The job runner with the test-only algorithm: the host's usual order, one
// record per operation, errors ending the job, nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "LM_Phapi.h"
#include "host/job_runner.h"
#include "support/test_algorithm.h"

namespace {

using testalg::TestAlgorithm;

// Keeps the order of the operation records, so comparing the result with a list checks which
// operations ran and also their sequence.
std::vector<std::string> Names(const hostsim::RunResult& r) {
    std::vector<std::string> n;
    for (const auto& o : r.operations) n.push_back(o.name);
    return n;
}

class JobRunnerTest : public ::testing::Test {
protected:
    // The call log and the destroyed count are static state of the test algorithm that outlives a
    // test. Without this reset, entries of an earlier test would shift the fixed positions that
    // later tests read, such as at(2) for the operation code.
    void SetUp() override {
        TestAlgorithm::Calls().clear();
        TestAlgorithm::Destroyed() = 0;
    }
};

TEST_F(JobRunnerTest, ProgramVerifyRunsInTheHostsOrderWithProgramVerifyCode) {
    // Three blocks, the last one partial, on the test algorithm's 16 blocks:
    // the whole-device window covers all 16, the image's own window 3.
    const std::pair<hostsim::JobWindow, const char*> rows[] = {
        {hostsim::JobWindow::kWholeDevice, "n=16"}, {hostsim::JobWindow::kImageBlocks, "n=3"}};
    for (const auto& [window, n] : rows) {
        // SetUp runs once per test, not once per row, so the second row has to empty the log
        // itself or it would compare against the calls of both runs.
        TestAlgorithm::Calls().clear();
        hostsim::Platform p;
        // 3 * 0x400 - 100 is 2972 bytes: two full blocks of 1024 and 924 bytes of a third. The
        // image's own window therefore has to round up to 3 blocks.
        p.host.ImageSet(std::vector<uint8_t>(3 * 0x400 - 100, 0));
        hostsim::RunConfig cfg;
        cfg.jobs = {"program", "verify"};
        cfg.window = window;
        cfg.startup = &testalg::StartupJob;
        const auto r = hostsim::RunJobs(p, cfg);
        ASSERT_TRUE(r.handedOver) << r.problem;
        EXPECT_EQ(Names(r),
                  (std::vector<std::string>{"initialize", "power_up", "id", "program", "verify", "power_down"}));
        EXPECT_TRUE(r.OperationsPassed());
        // With program and verify in one job, both operations see code 10, not the 3 and 13 they
        // get when run alone. The destructor entry comes last, so the object must live until
        // PowerDown has returned.
        EXPECT_EQ(TestAlgorithm::Calls(),
                  (std::vector<std::string>{"PowerUp", "IDCheck", "op=10", std::string("Program first=0 ") + n,
                                            "op=10", std::string("Verify first=0 ") + n, "PowerDown",
                                            "~TestAlgorithm"}));
        EXPECT_EQ(r.poolBlocksLeft, 0u);
        EXPECT_EQ(r.kernelLeft, osesim::Outstanding{});
        EXPECT_TRUE(r.kernelErrors.empty());
        EXPECT_TRUE(r.runErrors.empty());
        // The host still states the file's size to the module.
        EXPECT_STREQ(p.host.JobStringGet(JOB_STRING_IMAGE_SIZE), "2972") << n;
    }
}

TEST_F(JobRunnerTest, WholeDeviceWindowPadsTheImageInPlaceWithAllOnes) {
    hostsim::Platform p;
    p.host.ImageSet({1, 2, 3});
    hostsim::RunConfig cfg;
    cfg.jobs = {"program"};
    cfg.startup = &testalg::StartupJob;
    ASSERT_TRUE(hostsim::RunJobs(p, cfg).handedOver);
    const std::vector<uint8_t>& img = p.host.Image();
    // This has to be fatal: the lines below index the image and start an iterator at byte 3, which
    // is undefined on a shorter vector. The size expected is 16 * 1024 = 16384 bytes, from a
    // 3-byte image.
    ASSERT_EQ(img.size(), 16u * 0x400) << "the image fetched and streamed is the device's window";
    EXPECT_EQ(img[2], 3);
    EXPECT_TRUE(std::all_of(img.begin() + 3, img.end(), [](uint8_t b) { return b == 0xFF; }));
    // Zeroed first, so the 0xFF expected below can only come from the call, which reads at the
    // start of the last block, far beyond the 3 image bytes.
    uint8_t buf[4] = {0, 0, 0, 0};
    EXPECT_EQ(p.host.ImageBufGet(0x400 * 15, buf, 4), 4u) << "the padding answers as image bytes";
    EXPECT_EQ(buf[3], 0xFF);
    EXPECT_STREQ(p.host.JobStringGet(JOB_STRING_IMAGE_SIZE), "3");
}

TEST_F(JobRunnerTest, ImageLargerThanTheDeviceKeepsItsOwnBlocks) {
    hostsim::Platform p;
    p.host.ImageSet(std::vector<uint8_t>(18 * 0x400, 0));
    hostsim::RunConfig cfg;
    cfg.jobs = {"program"};
    cfg.startup = &testalg::StartupJob;
    hostsim::RunJobs(p, cfg);
    // Entry 3 follows PowerUp, IDCheck and the operation code. The count stays at the image's 18
    // blocks and is not cut to the device's 16.
    EXPECT_EQ(TestAlgorithm::Calls().at(3), "Program first=0 n=18");
    EXPECT_EQ(p.host.Image().size(), 18u * 0x400);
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
        // The code is logged third, after PowerUp and IDCheck. If the job ended before that, at()
        // throws and the test fails instead of reading past the log.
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
    // The failed power-up keeps its own record, while id, erase and program get none because they
    // were never started.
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
    // A failed hand-over is told by this flag and the problem text, not by an operation error: no
    // record exists, not even for initialize.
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
    // Fatal because the indexing and back() below need a filled window. Bytes 0 to 2 come from the
    // image, and 3 to 16383 are the all-ones fill, checked at both ends.
    ASSERT_EQ(r.readWindow.size(), 16u * 0x400);
    EXPECT_EQ(r.readWindow[2], 3);
    EXPECT_EQ(r.readWindow[3], 0xFF);
    EXPECT_EQ(r.readWindow.back(), 0xFF);
}

}  // namespace
