// Host faults: a stop request after N checks, a host that answers every
// failure report with stop, and a host allocation that fails, on the
// schemes of the fault matrix. Whatever the host does, the job ends, no page
// holds a byte a fault-free run would not have written there, and the
// bench's after-job check (no rule break, no host memory left) holds.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "reliability_support.h"

namespace {

using namespace reltest;
using bench::Bench;

struct JobRow {
    const char* name;
    std::vector<std::string> jobs;
    bool fromProgrammed;
};
const std::vector<JobRow>& Jobs() {
    static const std::vector<JobRow> rows = {
        {"Program", {"program"}, false},
        {"ProgramVerify", {"program", "verify"}, false},
        {"Verify", {"verify"}, true},
        {"Read", {"read"}, true},
        {"Erase", {"erase"}, true},
        {"Blank", {"blank"}, false},
    };
    return rows;
}

std::unique_ptr<Bench> RunWith(const bench::TestDevice& dev, size_t scheme, const JobRow& j,
                           const hostsim::HostFaults& hf, uint32_t faultSocket = 0, const std::string& fault = "") {
    auto b = std::make_unique<Bench>(&dev);
    Apply(*b, MatrixSchemes()[scheme]);
    if (j.fromProgrammed) b->Run({"program"});
    if (faultSocket != 0) Fault(*b, faultSocket, fault);
    b->Host().FaultsSet(hf);
    b->Run(j.jobs);
    return b;
}

// Every page equals the one the fault-free run ends with, or (for an erase,
// which starts from programmed devices) the one it started from.
void ExpectOnlyFaultFreePages(const Bench& got, const Bench& ref, const Bench* before = nullptr) {
    for (uint32_t s = 1; s <= 4; ++s) {
        const std::string atEnd = FirstForeignPage(*got.platform, *ref.platform, s);
        if (atEnd.empty()) continue;
        if (before == nullptr) {
            ADD_FAILURE() << "a page no fault-free run writes: " << atEnd;
            continue;
        }
        for (uint32_t blk = 0; blk < kBlocks; ++blk)
            for (uint32_t p = 0; p < kPages; ++p) {
                const uint8_t* x = got.platform->Device(s).Page(blk, p);
                if (x == nullptr) continue;
                const uint8_t* y = ref.platform->Device(s).Page(blk, p);
                const uint8_t* z = before->platform->Device(s).Page(blk, p);
                const bool ok = (y != nullptr && std::memcmp(x, y, kPageBytes) == 0) ||
                                (z != nullptr && std::memcmp(x, z, kPageBytes) == 0);
                EXPECT_TRUE(ok) << "socket " << s << " block " << blk << " page " << p << " is foreign";
            }
    }
}

// A job that passed every operation left the devices as the fault-free run does.
void ExpectPassedMeansComplete(const Bench& got, const Bench& ref) {
    if (!got.result.OperationsPassed()) return;
    for (uint32_t s = 1; s <= 4; ++s) {
        if (SocketFailed(got, s)) continue;
        EXPECT_EQ(FirstDifference(*got.platform, *ref.platform, s), "") << "the job passed but left the device incomplete";
    }
}

struct Row {
    size_t scheme, job;
};
std::vector<Row> Rows() {
    std::vector<Row> r;
    for (size_t s = 0; s < MatrixSchemes().size(); ++s)
        for (size_t j = 0; j < Jobs().size(); ++j) r.push_back({s, j});
    return r;
}
std::string Name(const ::testing::TestParamInfo<Row>& i) {
    return std::string(MatrixSchemes()[i.param.scheme].name) + "_" + Jobs()[i.param.job].name;
}

class HostFaultRows : public ::testing::TestWithParam<Row> {
protected:
    const bench::TestDevice dev = SmallDevice();
    const JobRow& J() const { return Jobs()[GetParam().job]; }
    std::unique_ptr<Bench> Ref() {
        auto r = RunWith(dev, GetParam().scheme, J(), {});
        if (J().fromProgrammed) before = RunWith(dev, GetParam().scheme, {"Program", {"program"}, false}, {});
        return r;
    }
    std::unique_ptr<Bench> before;  // the programmed devices a row starts from
};

TEST_P(HostFaultRows, StopAfterNChecksEndsTheJobCleanly) {
    const auto ref = Ref();
    ASSERT_TRUE(ref->result.OperationsPassed());
    for (int64_t n : {0, 1, 2, 5, 20, 100, 1000}) {
        SCOPED_TRACE("stop-after:" + std::to_string(n));
        hostsim::HostFaults hf;
        hf.stopAfterChecks = n;
        const auto t0 = std::chrono::steady_clock::now();
        const auto got = RunWith(dev, GetParam().scheme, J(), hf);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20.0);
        EXPECT_TRUE(got->result.kernelErrors.empty());
        ExpectOnlyFaultFreePages(*got, *ref, before.get());
        ExpectPassedMeansComplete(*got, *ref);
    }
}

TEST_P(HostFaultRows, MiscompareStopWithAFaultOnEachSocket) {
    const auto ref = Ref();
    for (uint32_t s = 1; s <= 4; ++s) {
        for (const char* fault : {"program-fail:1", "erase-fail:1", "flip:1:3:9"}) {
            SCOPED_TRACE("socket " + std::to_string(s) + " " + fault);
            hostsim::HostFaults hf;
            hf.miscompareStop = true;
            const auto got = RunWith(dev, GetParam().scheme, J(), hf, s, fault);
            EXPECT_TRUE(got->result.kernelErrors.empty());
            ExpectOnlyFaultFreePages(*got, *ref, before.get());
            ExpectPassedMeansComplete(*got, *ref);
            // No other socket is reported for the fault.
            for (uint32_t o = 1; o <= 4; ++o) {
                if (o == s) continue;
                // A stop may come before a failure the fault-free run reports.
                if (got->Host().Socket(o).failuresTotal > 0) {
                    EXPECT_GT(ref->Host().Socket(o).failuresTotal, 0u) << "socket " << o;
                }
            }
            // The default scheme's program stops with result 6 at a failed page.
            if (GetParam().scheme == 0 && std::string(fault) == "program-fail:1" && J().jobs.front() == "program") {
                ASSERT_NE(got->Op("program"), nullptr);
                EXPECT_EQ(got->Op("program")->result, 6);
            }
        }
    }
}

TEST_P(HostFaultRows, EveryFailingAllocationGivesAClearError) {
    const auto ref = Ref();
    const uint64_t allocations = ref->Host().Allocations();
    std::set<uint32_t> codes;
    for (int64_t n = 1; n <= static_cast<int64_t>(allocations) + 1; ++n) {
        SCOPED_TRACE("mem-fail-after:" + std::to_string(n));
        hostsim::HostFaults hf;
        hf.memFailAfter = n;
        const auto got = RunWith(dev, GetParam().scheme, J(), hf);
        EXPECT_TRUE(got->result.kernelErrors.empty()) << got->result.kernelErrors.front();
        EXPECT_TRUE(got->result.runErrors.empty()) << got->result.runErrors.front();
        ExpectOnlyFaultFreePages(*got, *ref, before.get());
        bool errored = false;
        for (const auto& op : got->result.operations) {
            if (!op.error) continue;
            errored = true;
            codes.insert(op.error->code);
            EXPECT_NE(op.error->code, 0u);
            EXPECT_FALSE(op.error->message.empty()) << "an error without text";
        }
        // An allocation that fails either ends in an error or was one the job
        // could do without; then the job is complete.
        if (!errored) ExpectPassedMeansComplete(*got, *ref);
    }
    for (uint32_t c : codes) EXPECT_TRUE(c == 32 || c == 545 || c == 553) << "error code " << c;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostFaultRows, ::testing::ValuesIn(Rows()), Name);

}  // namespace
