// Runs the NAND algorithm in-process on the simulated programmer: the same
// job runner nandhost drives, on shipped or test-only device records.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "StdNand.h"
#include "host/job_runner.h"

namespace bench {

// A device record set for StdNand::CreateObj; the test-only ones differ from
// the shipped device where the test needs it.
struct TestDevice {
    DEVPARMS parms;
    DEVPINS pins;
    DEVSECTORS sectors;
    StdNandParamsPins params;
    NandDieInfo dies[2];
    bool withDies = false;
    bool use8BitMarking = false;
    bool oldestCtor = false;
    uint64_t dieValues[5] = {0, 0, 0, 0, 0};  // through the 64-bit overload when nonzero
    bool ctor64 = false;
};

// The shipped records, as a starting point for variants.
TestDevice Shipped();
// The shipped records cut to `blocks` blocks of `pages` pages of
// mainBytes + spareBytes (the sector table's block entry and last entry
// following), at most `badMax` bad blocks, on a bus of `busBits` bits (the
// word counts follow).
TestDevice ShippedCut(uint32_t blocks, uint32_t pages, uint32_t badMax, uint32_t mainBytes = 2048,
                      uint32_t spareBytes = 128, uint8_t busBits = 8);
// The shipped records with `blocks` device and image blocks of `pages`
// pages; of the sector table only the block entry follows (the last entry
// and the sector count stay the shipped ones).
TestDevice ShippedPages(uint32_t blocks, uint32_t pages);
// The simulated device geometry matching a record set.
nandsim::Geometry GeometryOf(const TestDevice& d);

// The start-up entry whose algorithm is built on the selected records.
void Select(const TestDevice& d);
void StartupSelected();

struct Bench {
    hostsim::PlatformConfig config;
    std::unique_ptr<hostsim::Platform> platform;
    hostsim::RunResult result;
    // The image's own blocks: the in-process suites test the module on short
    // windows and keep their runs short; a row that needs the programmer's
    // whole-device buffer says so.
    hostsim::JobWindow window = hostsim::JobWindow::kImageBlocks;

    explicit Bench(const TestDevice* dev = nullptr, fpgasim::FpgaKind fpga = fpgasim::FpgaKind::Standard);
    hostsim::Platform& P() { return *platform; }
    hostsim::SimHost& Host() { return platform->host; }
    void Set(const std::string& name, const std::string& value) { Host().Features().Set(name, value); }
    const hostsim::RunResult& Run(const std::vector<std::string>& jobs);

    // Event-log lines holding text, in order.
    std::vector<std::string> Log(const std::string& text) const;
    bool Logged(const std::string& text) const { return !Log(text).empty(); }
    const hostsim::OperationRecord* Op(const std::string& name) const;
    const TestDevice* device = nullptr;

private:
    std::array<size_t, hostsim::kSockets> m_breaksChecked{};  // rule breaks already checked, per socket
};

// The check every job gets (Bench::Run calls it): no NAND rule break on any
// socket since the last check (none ever when `seen` is nullptr) and no
// host memory left allocated. A test that provokes rule breaks on purpose
// carries "ProvokesRuleBreak" in its suite or case name.
void ExpectCleanAfterJob(const hostsim::Platform& platform, std::array<size_t, hostsim::kSockets>* seen = nullptr);

// After a run: no NAND rule break on sockets 1 to 4, no host memory, pool
// block or kernel heap block left.
void ExpectNoBreaksNoLeaks(Bench& b);

// The bytes of an image of `blocks` logical blocks, repeatable: page p of
// block b holds a pattern of (b, p); byte 2048 of pages 0 and 1 stays 0xFF.
std::vector<uint8_t> PatternImage(uint32_t blocks, uint32_t pageBytes = 2176, uint32_t pages = 64,
                                  uint32_t markColumn = 2048);

}  // namespace bench
