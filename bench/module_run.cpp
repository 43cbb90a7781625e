// The module's run: program verify of the whole image on four sockets
// through the job runner nandhost uses, timed, then checked. A wrong run
// gives no figure.
#include <algorithm>
#include <cstdio>
#include <cstring>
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
    // Turns the placement round so the scan can go by physical block: a placement of {0, 2, 3}
    // gives logicalOf[0] = 0, logicalOf[2] = 1 and logicalOf[3] = 2, while block 1 keeps -1.
    // Blocks without a logical number are still handed to PageProblem, so the check covers the
    // whole device and not just the image.
    std::vector<int64_t> logicalOf(l.geo.blocks, -1);
    for (uint32_t n = 0; n < at.size(); ++n) logicalOf[at[n]] = n;
    for (uint32_t phys = 0; phys < l.geo.blocks; ++phys) {
        // Sockets count from 1, the lists in l.bad from 0.
        const bool bad = l.bad[socket - 1].count(phys) != 0;
        for (uint32_t p = 0; p < l.geo.pages; ++p) {
            const std::string why = PageProblem(l, image, logicalOf[phys], bad, phys, p, dev.Page(phys, p));
            if (!why.empty()) return why;
        }
    }
    return "";
}

// Returns the first thing wrong with a finished run, or an empty string. The order decides which
// of several problems is named: hand-over, operations, sockets, kernel, then leftovers.
std::string RunProblem(const hostsim::Platform& pf, const hostsim::RunResult& run) {
    if (!run.handedOver) return "no hand-over: " + run.problem;
    if (!run.problem.empty()) return run.problem;
    for (const auto& op : run.operations) {
        if (op.error) return op.name + " raised error " + std::to_string(op.error->code) + ": " + op.error->message;
        if (op.result != 0) return op.name + " answered " + std::to_string(op.result);
    }
    // An empty operation list passes the loop above without complaint, so both names are looked
    // for here.
    bool programmed = false, verified = false;
    for (const auto& op : run.operations) {
        programmed = programmed || op.name == "program";
        verified = verified || op.name == "verify";
    }
    if (!programmed || !verified) return "the job did not run program and verify";
    // Good operation results are not enough: every socket must still be active in the job with no
    // failure counted, and its simulated device must have recorded no rule break. Only the first
    // break is named.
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
    // A default-constructed Outstanding means nothing is left; any difference from it makes the
    // run wrong even when the stored data is right.
    if (!(run.kernelLeft == osesim::Outstanding{})) return "the module left kernel buffers";
    if (run.poolBlocksLeft != 0) return "the module left platform-object pool blocks";
    if (pf.host.OutstandingBlocks() != 0) return "the module left host memory allocated";
    return "";
}

// The fast paths' refusals of a scheme they cannot serve: the streaming
// path for pages given per socket, for a gang page that is not the image's
// own page or for a partial page; a page larger than the engine's bank.
bool IsKindRefusal(const hostsim::RunResult& run) {
    // Matched as substrings of the error message, so they must stay letter for letter as the
    // raising code writes them, double space included. If a text changes, a refusal is counted as
    // a wrong run.
    static const char* const kRefusals[] = {"ZR not compatible with this BBM", "buf_p != data_pp[0]",
                                            "ZR des not support  partial page", "does not fit the FPGA's page RAM"};
    // The first operation that raised an error decides alone; a later one with a matching text is
    // not looked at.
    for (const auto& op : run.operations) {
        if (!op.error) continue;
        for (const char* text : kRefusals)
            if (op.error->message.find(text) != std::string::npos) return true;
        return false;
    }
    return false;
}

// Looks at the simulated hardware rather than at the job's own report, so a run that passed
// RunProblem can still fail here.
std::string PlatformProblem(hostsim::Platform& pf) {
    if (const auto faults = pf.board.Router().Faults(); !faults.empty()) {
        char t[16];
        std::snprintf(t, sizeof t, "%08X", faults[0].addr);
        return "bus fault at 0x" + std::string(t) + " (" + std::to_string(faults.size()) + " in all)";
    }
    if (!pf.fpga.Faults().empty()) return "FPGA: " + pf.fpga.Faults()[0];
    return "";
}

// A digest of the pages of a block: erased pages count as a marker word.
uint64_t BlockDigest(const nandsim::SimNand& dev, const nandsim::Geometry& g, uint32_t block) {
    uint64_t h = 0xCBF29CE484222325ull;
    const uint32_t pb = g.PageBytes();
    for (uint32_t p = 0; p < g.pages; ++p) {
        const uint8_t* page = dev.Page(block, p);
        // The page number goes into the marker step, so the position of an erased page counts. A
        // page that is stored but holds only 0xFF takes the word loop below instead and so does
        // not count as erased.
        if (page == nullptr) {
            h = (h ^ (0xE5E5E5E5ull + p)) * 0x100000001B3ull;
            continue;
        }
        // Whole 8-byte words first, then the tail byte by byte: a page of 2176 bytes is 272 words
        // and no tail. memcpy is used because the page pointer need not be aligned for a 64-bit
        // read.
        uint32_t i = 0;
        for (; i + 8 <= pb; i += 8) {
            uint64_t w;
            std::memcpy(&w, page + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
            h ^= h >> 29;
        }
        for (; i < pb; ++i) h = (h ^ page[i]) * 0x100000001B3ull;
    }
    return h;
}

}  // namespace

// Runs the scheme without factory bad blocks. With a null reference the block digests are stored
// in r, which makes r the reference; otherwise each digest is compared and the first difference
// fails the run. The caller's image is moved away and must be made anew for the next run.
void SchemeModuleRun(fpgasim::FpgaKind kind, const Layout& l, const SchemeRun& scheme, std::vector<uint8_t>& image,
                     const PhaseResult* reference, PhaseResult& r) {
    hostsim::PlatformConfig pc;
    pc.fpga = kind;
    pc.geometry = l.geo;
    hostsim::Platform pf(pc);
    for (const std::string& line : scheme.lines) pf.host.Features().ParseAssignment(line, "nandbench --scheme");
    pf.host.ImageSet(std::move(image));
    hostsim::RunConfig cfg;
    cfg.jobs = {"program", "verify"};

    // The clock starts once the platform is built and holds the image, and is read again before
    // the checks, so neither setup nor checking is in the figure.
    const CpuTimes c0 = CpuNow();
    const auto t0 = Clock::now();
    const hostsim::RunResult run = hostsim::RunJobs(pf, cfg);
    PhaseTimes(r, t0, c0);
    r.peakBytes = PeakResident();
    r.engineOps = pf.fpga.EngineOps();

    r.ok = true;
    if (std::string why = RunProblem(pf, run); !why.empty()) {
        // On the standard FPGA a refusal text stays a plain wrong run. On the other kinds the flag
        // lets main skip the scheme instead of counting an error.
        r.refused = kind != fpgasim::FpgaKind::Standard && IsKindRefusal(run);
        return r.Fail(why);
    }
    if (std::string why = PlatformProblem(pf); !why.empty()) return r.Fail(why);
    // Keeps b inside a device smaller than kDigestBlocks; the digest table needs room for
    // kDigestBlocks entries per socket.
    const uint32_t blocks = std::min(l.geo.blocks, kDigestBlocks);
    for (uint32_t s = 1; s <= kSockets; ++s)
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint64_t d = BlockDigest(pf.Device(s), l.geo, b);
            if (reference == nullptr) {
                r.digest[s - 1][b] = d;
            } else if (d != reference->digest[s - 1][b]) {
                return r.Fail("socket " + std::to_string(s) + " block " + std::to_string(b) +
                              " differs from the reference run on the standard FPGA");
            }
        }
}

void ModuleRun(fpgasim::FpgaKind kind, const Layout& l, std::vector<uint8_t>& image, PhaseResult& r) {
    hostsim::PlatformConfig pc;
    pc.fpga = kind;
    pc.geometry = l.geo;
    hostsim::Platform pf(pc);
    // StoreProblem later reads the same l.bad lists, so the marks must match them and be set
    // before the jobs run.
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
    if (std::string why = PlatformProblem(pf); !why.empty()) return r.Fail(why);
    // The expected bytes come from the host's image, because the caller's vector was moved from
    // above. Here the pages themselves are checked, with no digest or reference run.
    for (uint32_t s = 1; s <= kSockets; ++s)
        if (std::string why = StoreProblem(pf.Device(s), l, pf.host.Image(), s); !why.empty())
            return r.Fail("socket " + std::to_string(s) + ": " + why);
}

}  // namespace nandbench
