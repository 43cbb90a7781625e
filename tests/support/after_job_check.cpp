/*
 * Turns what a finished job leaves behind into a list of strings, where an empty list means
 * nothing was found. The checks only read the platform and the run result; the one thing they
 * write is the caller's BreaksSeen, which carries a position per socket from one call to the next.
 * The combined check joins the others in a fixed order: NAND breaks, host memory, then the run.
 */
#include "after_job_check.h"

#include "nand/sim_nand.h"

namespace afterjob {

std::vector<std::string> RuleBreakProblems(const hostsim::Platform& platform, BreaksSeen* seen) {
    std::vector<std::string> out;
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        const auto& breaks = platform.Device(s).RuleBreaks();
        // Sockets count from 1, the array from 0: with 3 breaks seen on socket 2, (*seen)[1] is 3
        // and reporting starts at the fourth.
        const size_t from = seen != nullptr ? (*seen)[s - 1] : 0;
        for (size_t i = from; i < breaks.size(); ++i)
            out.push_back("socket " + std::to_string(s) + ": NAND rule break " +
                          nandsim::RuleKindName(breaks[i].kind) + " at block " + std::to_string(breaks[i].block) +
                          " page " + std::to_string(breaks[i].page) + " column " + std::to_string(breaks[i].column));
        // Stored after the loop, so the next call with the same array skips the breaks just
        // reported.
        if (seen != nullptr) (*seen)[s - 1] = breaks.size();
    }
    return out;
}

std::vector<std::string> HostMemoryProblems(const hostsim::Platform& platform) {
    if (platform.host.OutstandingBlocks() == 0) return {};
    return {"host memory left allocated after the job: " + std::to_string(platform.host.OutstandingBlocks()) +
            " block(s), " + std::to_string(platform.host.OutstandingBytes()) + " bytes"};
}

std::vector<std::string> RunProblems(const hostsim::RunResult& r) {
    std::vector<std::string> out;
    // The else keeps the problem text from appearing twice when the hand-over failed.
    if (!r.handedOver) out.push_back("the module was not handed over: " + r.problem);
    else if (!r.problem.empty()) out.push_back(r.problem);
    for (const auto& e : r.kernelErrors) out.push_back("kernel: " + e);
    if (r.kernelLeft.signals != 0 || r.kernelLeft.heapBlocks != 0)
        out.push_back("left at unload: " + std::to_string(r.kernelLeft.signals) + " signal buffer(s), " +
                      std::to_string(r.kernelLeft.heapBlocks) + " kernel heap block(s)");
    if (r.poolBlocksLeft != 0) out.push_back(std::to_string(r.poolBlocksLeft) + " platform-pool block(s) left");
    for (const auto& e : r.runErrors) out.push_back("host: " + e);
    return out;
}

std::vector<std::string> AfterJobProblems(const hostsim::Platform& platform, const hostsim::RunResult& result,
                                          BreaksSeen* seen) {
    std::vector<std::string> out = RuleBreakProblems(platform, seen);
    for (auto& p : HostMemoryProblems(platform)) out.push_back(std::move(p));
    for (auto& p : RunProblems(result)) out.push_back(std::move(p));
    return out;
}

}  // namespace afterjob
