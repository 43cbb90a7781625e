// Support of the whole-job scheme tests: a model of what a job leaves on a
// simulated device (its contents before the job with the programmed data
// ANDed in), the skip placement, and the per-socket lines and failures the
// schemes report.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/job_runner.h"
#include "host/sim_host.h"
#include "nand/sim_nand.h"

namespace e2e4 {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kBlocks = 2048, kPages = 64, kPageBytes = 2176, kMarkByte = 2048;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;

// What a device should hold after a job: the contents it had when the model
// was made, and every page the job programs ANDed into them, as the device
// does. Data pointers are kept, not copied: they must outlive the model.
class DeviceModel {
public:
    explicit DeviceModel(const nandsim::SimNand& dev);

    // One program of a page with PageBytes() bytes.
    void Program(uint32_t block, uint32_t page, const uint8_t* data);
    // Logical block l of the image (whole blocks of kBlockBytes) on
    // physical block at[l]; kNone places it nowhere.
    void Place(const std::vector<uint32_t>& at, const std::vector<uint8_t>& image);
    // The bytes the page should hold (all 0xFF when erased).
    std::vector<uint8_t> Expected(uint32_t block, uint32_t page) const;
    // Every page of the device as the model says, naming the first pages that differ.
    testing::AssertionResult Matches(const nandsim::SimNand& dev) const;

private:
    nandsim::Geometry m_geo;
    std::vector<std::vector<uint8_t>> m_before;           // per row; empty: erased
    std::vector<std::vector<const uint8_t*>> m_programs;  // per row, in order
};

// The image page of logical block b, page p.
inline const uint8_t* ImagePage(const std::vector<uint8_t>& image, uint32_t b, uint32_t p) {
    return image.data() + (uint64_t{b} * kPages + p) * kPageBytes;
}

// The skip rule: logical l on the l-th good block counted from `start`
// (blocks below start keep their numbers), kNone past the device end.
std::vector<uint32_t> SkipPlacement(uint32_t logical, const std::set<uint32_t>& bad, uint32_t start = 0,
                                    uint32_t blocks = kBlocks);
// One to one: logical l on block l.
std::vector<uint32_t> SamePlacement(uint32_t logical);

// The line the base logs for a socket in the job after the scan:
// "Skt%d bad blocks= <%2d>", " found(only %2d listed)" when more were found
// than listed (found 0: as many as listed), then " %d," per listed block.
std::string BadBlockLine(uint32_t socket, const std::vector<uint32_t>& listed, uint32_t found = 0);

// The event-log lines that are exactly `line`.
size_t LogCount(const hostsim::SimHost& host, const std::string& line);

struct Want {
    DEV_OP_E op;
    uint32_t address;
    int expected = -1;  // -1: any
};
// The socket's failures are exactly these, in order.
void ExpectFailures(const hostsim::SimHost& host, uint32_t socket, const std::vector<Want>& want);
// No rule broken on any device and nothing left allocated by the host.
void ExpectCleanRun(hostsim::Platform& p, const hostsim::RunResult& r);

// A repeatable image of `blocks` blocks whose every page holds data; byte
// 2048 of pages 0 and 1 stays 0xFF (no bad-block mark in the image).
std::vector<uint8_t> DataImage(uint32_t blocks, uint32_t seed = 1);
// The same with data in the pages given only; every other page is 0xFF
// (takes no room on a device and programs quicker).
std::vector<uint8_t> SparseImage(uint32_t blocks, const std::vector<uint32_t>& pages, uint32_t seed = 1);

}  // namespace e2e4
