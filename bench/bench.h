// nandbench: what its parts share. The layout of a run (image, bad blocks,
// where each logical block lands), the clock, the memory reading, and the
// child process every timed phase runs in.
//
// Every timed phase runs in a child forked from a parent that holds only the
// generated image, so each phase starts cold (its device stores and buffers
// take fresh pages, as a run of nandhost does), its peak resident memory is
// its own, and nothing one phase allocated is warm for the next.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fpga/sim_fpga.h"
#include "nand/geometry.h"

namespace nandbench {

inline constexpr uint32_t kSockets = 4;
inline constexpr uint32_t kFullBlocks = 2008;  // 2048 less the 40 allowed bad
inline constexpr uint32_t kDigestBlocks = 2048;  // the device's blocks

// What one run programs and where it lands.
struct Layout {
    nandsim::Geometry geo;
    uint32_t blocks = kFullBlocks;   // logical blocks in the image
    std::set<uint32_t> bad[kSockets];  // factory bad blocks of socket s + 1

    uint64_t PageBytes() const { return geo.PageBytes(); }
    uint64_t BlockBytes() const { return geo.BlockBytes(); }
    uint64_t ImageBytes() const { return uint64_t{blocks} * BlockBytes(); }
    // The pages a run writes on all four sockets.
    uint64_t WrittenBytes() const { return kSockets * ImageBytes(); }
    // The skip placement of socket s (1..4): logical n on the n-th good block.
    std::vector<uint32_t> Placement(uint32_t socket) const;
    // "5,77,1500" for --bad.
    std::string BadList(uint32_t socket) const;
};

// The run's layout for `blocks` logical blocks: a few factory bad blocks on
// every socket, each inside the device.
Layout MakeLayout(uint32_t blocks);

// The image: repeatable bytes, 0xFF at the mark byte (2048) of pages 0 and 1
// of every block.
std::vector<uint8_t> MakeImage(const Layout& l);

// Empty when page `p` of physical block `phys` of a device holds what the
// skip placement puts there (`page` nullptr: erased); else what is wrong.
// `logical` is the logical block placed there, or -1 for none; `bad` whether
// the block is factory bad.
std::string PageProblem(const Layout& l, const std::vector<uint8_t>& image, int64_t logical, bool bad,
                        uint32_t phys, uint32_t p, const uint8_t* page);

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// CPU time this process has used so far, in user space and in the kernel.
struct CpuTimes {
    double user = 0, system = 0;
    uint64_t faults = 0;  // page faults served without I/O (fresh or shared pages)
};
CpuTimes CpuNow();

// The peak resident set of this process (VmHWM), in bytes, and its reset
// to the current resident set.
uint64_t PeakResident();
void PeakReset();

// What a phase sends back from its child.
struct PhaseResult {
    bool ok = false;
    double seconds = 0;     // wall clock
    double userSeconds = 0;  // CPU time of the phase, in user space and in the kernel
    double systemSeconds = 0;
    uint64_t pageFaults = 0;
    uint64_t peakBytes = 0;
    uint32_t engineOps = 0;   // page or streaming engine operations (module runs)
    bool refused = false;     // the FPGA kind's path refused the scheme (with !ok)
    char problem[512] = {};   // why the run is wrong, when !ok
    // A scheme run's device contents: per socket and block a digest of its
    // pages (erased pages included).
    uint64_t digest[kSockets][kDigestBlocks] = {};

    void Fail(const std::string& why);
};

// Sets r's wall-clock and CPU figures for a phase that ran from (t0, c0).
void PhaseTimes(PhaseResult& r, Clock::time_point t0, const CpuTimes& c0);

// Runs fn in a forked child and answers what it filled in; a child that
// dies or says nothing gives !ok with the reason.
PhaseResult InChild(const std::function<void(PhaseResult&)>& fn);

// ---- the phases ----

using fpgasim::KindName;

// The module through the job runner on the simulated programmer, checked.
void ModuleRun(fpgasim::FpgaKind kind, const Layout& l, std::vector<uint8_t>& image, PhaseResult& r);
// Another registered scheme's run: its valid settings on this device, its
// image, no factory bad blocks.
struct SchemeRun {
    uint32_t id = 1;
    std::vector<std::string> lines;  // "Name=value"
};
// The module with that scheme through the job runner, checked like the
// scheme-1 run; without `reference` the device contents go into r.digest
// (the reference run), with it each socket's blocks must equal it.
void SchemeModuleRun(fpgasim::FpgaKind kind, const Layout& l, const SchemeRun& scheme, std::vector<uint8_t>& image,
                     const PhaseResult* reference, PhaseResult& r);
// The same byte traffic as plain memory operations.
void FloorRun(const Layout& l, const std::vector<uint8_t>& image, PhaseResult& r);

// nandhost as a separate process, and the floor of its run.
struct FrontEnd {
    std::string nandhost;  // path of the program
    std::string dir;       // work directory: image file, devices, report
    std::string ImagePath() const { return dir + "/image.bin"; }
    std::string DevicesDir() const { return dir + "/devices"; }
    std::string ReportPath() const { return dir + "/report.json"; }
};
// Writes the image file (outside any timing).
void FrontEndPrepare(const FrontEnd& fe, const std::vector<uint8_t>& image);
// One timed nandhost run (devices directory emptied first), then its check.
PhaseResult FrontEndRun(const FrontEnd& fe, fpgasim::FpgaKind kind, const Layout& l,
                        const std::vector<uint8_t>& image);
// Reading the image file, the memory floor, four device-image files written.
void FrontEndFloor(const FrontEnd& fe, const Layout& l, PhaseResult& r);
// Removes the device files (between repeats).
void DevicesClear(const FrontEnd& fe);

// ---- the code routines ----

struct RoutineTime {
    std::string name;
    double nsPerKiB;
};
std::vector<RoutineTime> TimeCodeRoutines(double secondsEach);
// The code floor's line in TimeCodeRoutines: a plain 64-bit XOR fold of the
// same buffer, the routines' figures are also given as a ratio to it.
inline constexpr const char* kCodeFloorName = "floor: 64-bit XOR fold";
// A routine's target as a ratio to the floor (0: none).
double CodeTarget(const std::string& name);

}  // namespace nandbench
