// The after-job check, without a test framework: what a job must leave
// behind on the simulated programmer, as a list of readable problems (empty
// when the job left nothing wrong). The GoogleTest fixtures turn each
// problem into a failure; the fuzz target aborts on the first.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "host/job_runner.h"

namespace afterjob {

// Rule breaks already looked at, per socket (index socket - 1).
using BreaksSeen = std::array<size_t, hostsim::kSockets>;

// NAND rule breaks on any socket since the last check (every one when
// `seen` is nullptr); updates `seen`.
std::vector<std::string> RuleBreakProblems(const hostsim::Platform& platform, BreaksSeen* seen = nullptr);

// Host memory blocks the module left allocated.
std::vector<std::string> HostMemoryProblems(const hostsim::Platform& platform);

// The run itself: the module was handed over and the host process ended
// normally; no exception out of a process body, no kernel misuse, no signal
// buffer, kernel heap block or platform-pool block left at unload; no
// host-side run error (a bad free, an FPGA misuse).
std::vector<std::string> RunProblems(const hostsim::RunResult& result);

// All three.
std::vector<std::string> AfterJobProblems(const hostsim::Platform& platform, const hostsim::RunResult& result,
                                          BreaksSeen* seen = nullptr);

}  // namespace afterjob
