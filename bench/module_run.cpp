// The module's run: program verify of the whole image on four sockets
// through the job runner nandhost uses, timed, then checked. A wrong run
// gives no figure.
#include <cstdio>
#include <string>

#include "bench.h"
#include "host/job_runner.h"

namespace nandbench {

namespace {

// Empty when socket s's device holds exactly the skip placement.
std::string StoreProblem(const nandsim::SimNand& dev, const Layout& l, const std::vector<uint8_t>& image,
                         uint32_t socket) {
    const auto at = l.Placement(socket);
    if (at.size() < l.blocks) return "the device has too few good blocks for the image";
    std::vector<int64_t> logicalOf(l.geo.blocks, -1);
    for (uint32_t n = 0; n < at.size(); ++n) logicalOf[at[n]] = n;
    for (uint32_t phys = 0; phys < l.geo.blocks; ++phys) {
        const bool bad = l.bad[socket - 1].count(phys) != 0;
        for (uint32_t p = 0; p < l.geo.pages; ++p) {
            const std::string why = PageProblem(l, image, logicalOf[phys], bad, phys, p, dev.Page(phys, p));
            if (!why.empty()) return why;
        }
    }
    return "";
}

std::string RunProblem(const hostsim::Platform& pf, const hostsim::RunResult& run) {
    if (!run.handedOver) return "no hand-over: " + run.problem;
    if (!run.problem.empty()) return run.problem;
    for (const auto& op : run.operations) {
        if (op.error) return op.name + " raised error " + std::to_string(op.error->code) + ": " + op.error->message;
        if (op.result != 0) return op.name + " answered " + std::to_string(op.result);
    }
    bool programmed = false, verified = false;
    for (const auto& op : run.operations) {
        programmed = programmed || op.name == "program";
        verified = verified || op.name == "verify";
    }
    if (!programmed || !verified) return "the job did not run program and verify";
    for (uint32_t s = 1; s <= kSockets; ++s) {
        const auto& rec = pf.host.Socket(s);
        if (!rec.inJob || rec.state != SKT_STATE_ACTIVE)
            return "socket " + std::to_string(s) + " is not in the job at its end";
        if (rec.failuresTotal != 0)
            return "socket " + std::to_string(s) + " reported " + std::to_string(rec.failuresTotal) + " failure(s)";
        const auto& breaks = pf.Device(s).RuleBreaks();
        if (!breaks.empty())
            return "socket " + std::to_string(s) + ": rule break " + nandsim::RuleKindName(breaks[0].kind) +
                   " at block " + std::to_string(breaks[0].block) + " page " + std::to_string(breaks[0].page);
    }
    if (!run.runErrors.empty()) return run.runErrors[0];
    if (!run.kernelErrors.empty()) return "kernel: " + run.kernelErrors[0];
    if (!(run.kernelLeft == osesim::Outstanding{})) return "the module left kernel buffers";
    if (run.poolBlocksLeft != 0) return "the module left platform-object pool blocks";
    if (pf.host.OutstandingBlocks() != 0) return "the module left host memory allocated";
    return "";
}

}  // namespace

void ModuleRun(fpgasim::FpgaKind kind, const Layout& l, std::vector<uint8_t>& image, PhaseResult& r) {
    hostsim::PlatformConfig pc;
    pc.fpga = kind;
    pc.geometry = l.geo;
    hostsim::Platform pf(pc);
    for (uint32_t s = 1; s <= kSockets; ++s)
        for (uint32_t b : l.bad[s - 1]) pf.Device(s).FactoryBadSet(b);
    pf.host.Features().Set("Bad block handling type", "1");
    // This process's own copy of the image: moved, not copied.
    pf.host.ImageSet(std::move(image));
    hostsim::RunConfig cfg;
    cfg.jobs = {"program", "verify"};

    const CpuTimes c0 = CpuNow();
    const auto t0 = Clock::now();
    const hostsim::RunResult run = hostsim::RunJobs(pf, cfg);
    PhaseTimes(r, t0, c0);
    r.peakBytes = PeakResident();
    r.engineOps = pf.fpga.EngineOps();

    r.ok = true;
    if (std::string why = RunProblem(pf, run); !why.empty()) return r.Fail(why);
    if (const auto faults = pf.board.Router().Faults(); !faults.empty())
        return r.Fail("bus fault at 0x" + [&] {
            char t[16];
            std::snprintf(t, sizeof t, "%08X", faults[0].addr);
            return std::string(t);
        }() + " (" + std::to_string(faults.size()) + " in all)");
    if (!pf.fpga.Faults().empty()) return r.Fail("FPGA: " + pf.fpga.Faults()[0]);
    for (uint32_t s = 1; s <= kSockets; ++s)
        if (std::string why = StoreProblem(pf.Device(s), l, pf.host.Image(), s); !why.empty())
            return r.Fail("socket " + std::to_string(s) + ": " + why);
}

}  // namespace nandbench
