/*
 * Runs named jobs on a simulated platform, optionally with a chosen test device, and checks for
 * rule breaks and leftover host memory after each run. Run copies the device into a file-level
 * record, because the start-up chain of StartupSelected, MainSelected and CreateSelected is made
 * of functions without arguments. CreateSelected builds the algorithm from that record. Only one
 * selection exists at a time, so the benches of a process share it.
 */
#include "stdnand_bench.h"

#include <gtest/gtest.h>

#include "LmEntry.h"
#include "after_job_check.h"
#include "nand/sim_nand.h"

namespace bench {

namespace {
TestDevice s_selected;
bool s_useSelected = false;

TWAlgorithm* CreateSelected() {
    // The record has static storage, so the addresses into it given to CreateObj stay valid after
    // the return. oldestCtor wins when ctor64 is set too.
    TestDevice& d = s_selected;
    StdNand* obj = nullptr;
    if (d.oldestCtor) {
        StdNandParams old{d.params.devBlocks,      d.params.imgBlocks,      d.params.pagesPerBlock,
                          d.params.blkBadMax,      d.params.mainAreaWords,  d.params.spareAreaWords,
                          d.params.aleStyle,       d.params.readTimeout,    d.params.resetTimeout};
        obj = StdNand::CreateObj(&d.parms, &d.pins, &d.sectors, &old, d.use8BitMarking);
    } else if (d.ctor64) {
        // This form gets no sector table, and it alone receives dieValues.
        obj = StdNand::CreateObj(&d.parms, &d.pins, nullptr, &d.params, nullptr, d.withDies ? d.dies : nullptr,
                                 nullptr, ALGO_TYPE_STDNAND, d.dieValues[0], d.dieValues[1], d.dieValues[2],
                                 d.dieValues[3], d.dieValues[4], d.use8BitMarking);
    } else {
        obj = StdNand::CreateObj(&d.parms, &d.pins, &d.sectors, &d.params, 0, 0, 0, 0, 0, nullptr,
                                 d.withDies ? d.dies : nullptr, d.use8BitMarking);
    }
    return obj != nullptr ? static_cast<FlashAlg*>(obj) : nullptr;
}

void MainSelected() { LmAlgInit(&CreateSelected); }

// A test that provokes NAND rule breaks on purpose (a test of the simulation
// itself) says so in its name; every other job must leave none.
constexpr const char* kRuleBreaksOnPurpose = "ProvokesRuleBreak";

bool RuleBreaksOnPurpose() {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test nothing is excused. The marker counts in the suite name as well as in
    // the test name.
    if (t == nullptr) return false;
    const std::string name = std::string(t->test_suite_name()) + "." + t->name();
    return name.find(kRuleBreaksOnPurpose) != std::string::npos;
}
}  // namespace

void ExpectCleanAfterJob(const hostsim::Platform& platform, std::array<size_t, hostsim::kSockets>* seen) {
    // Without a caller's array a zeroed one is used and nothing is remembered for the next call;
    // Run passes the bench's own array each time.
    afterjob::BreaksSeen local{};
    const std::vector<std::string> breaks =
        afterjob::RuleBreakProblems(platform, seen != nullptr ? seen : &local);
    // The exemption covers rule breaks only; host memory problems fail such tests too.
    if (!RuleBreaksOnPurpose())
        for (const auto& p : breaks) ADD_FAILURE() << p;
    for (const auto& p : afterjob::HostMemoryProblems(platform)) ADD_FAILURE() << p;
}

void ExpectNoBreaksNoLeaks(Bench& b) {
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(b.P().Device(s).RuleBreaks().empty()) << "socket " << s;
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    EXPECT_EQ(b.result.poolBlocksLeft, 0u);
    EXPECT_EQ(b.result.kernelLeft.heapBlocks, 0u);
}

TestDevice Shipped() {
    TestDevice d{};
    d.parms = DeviceParms();
    d.pins = DevicePins();
    d.sectors = DeviceSectors();
    d.params = DeviceParams();
    return d;
}

TestDevice ShippedCut(uint32_t blocks, uint32_t pages, uint32_t badMax, uint32_t mainBytes, uint32_t spareBytes,
                      uint8_t busBits) {
    TestDevice d = Shipped();
    d.parms.dataWidth = busBits;
    const uint32_t bytesPerWord = busBits / 8u;
    const uint32_t blockBytes = pages * (mainBytes + spareBytes);
    d.parms.numSectors = BeU32::of(blocks);
    d.params.devBlocks = blocks;
    d.params.imgBlocks = blocks;
    d.params.pagesPerBlock = pages;
    d.params.blkBadMax = badMax;
    // Sizes arrive in bytes but the record counts bus words: 2048 bytes are 1024 words on a 16-bit
    // bus.
    d.params.mainAreaWords = mainBytes / bytesPerWord;
    d.params.spareAreaWords = spareBytes / bytesPerWord;
    // With 8 blocks of 4 pages of 2048 + 64 bytes, blockBytes is 8448: the first entry spans 0 to
    // 8447, the second the last block, 59136 to 67583. The arithmetic is 32-bit, so the device
    // must not exceed 4 GiB.
    d.sectors.sectors[0] = {BeU32::of(0), BeU32::of(blockBytes - 1)};
    d.sectors.sectors[1] = {BeU32::of((blocks - 1) * blockBytes), BeU32::of(blocks * blockBytes - 1)};
    return d;
}

TestDevice ShippedPages(uint32_t blocks, uint32_t pages) {
    TestDevice d = Shipped();
    const uint32_t pageBytes = (d.params.mainAreaWords + d.params.spareAreaWords) * (d.parms.dataWidth / 8u);
    d.params.devBlocks = blocks;
    d.params.imgBlocks = blocks;
    d.params.pagesPerBlock = pages;
    d.sectors.sectors[0].lastAddr = BeU32::of(d.sectors.sectors[0].firstAddr.get() + pages * pageBytes - 1);
    return d;
}

nandsim::Geometry GeometryOf(const TestDevice& d) {
    nandsim::Geometry g;
    g.blocks = d.params.devBlocks;
    g.pages = d.params.pagesPerBlock;
    const uint32_t bytesPerWord = d.parms.dataWidth / 8u;
    g.mainBytes = d.params.mainAreaWords * bytesPerWord;
    g.spareBytes = d.params.spareAreaWords * bytesPerWord;
    g.busWidth = d.parms.dataWidth;
    // The simulated part identifies itself with the low bytes of the same maker and device numbers
    // the algorithm is built with.
    g.id = {static_cast<uint8_t>(d.parms.mfrId.get()), static_cast<uint8_t>(d.parms.devId.get()), 0x10, 0x95, 0x44};
    return g;
}

void Select(const TestDevice& d) {
    s_selected = d;
    s_useSelected = true;
}

void StartupSelected() { LmStartupRun(&MainSelected); }

// dev is kept as a pointer and must outlive the bench. The simulated geometry is fixed here, while
// Run copies the device anew each time, so a later size change reaches only the algorithm. Null
// keeps the default geometry and start-up.
Bench::Bench(const TestDevice* dev, fpgasim::FpgaKind fpga) : device(dev) {
    config.fpga = fpga;
    if (dev != nullptr) config.geometry = GeometryOf(*dev);
    platform = std::make_unique<hostsim::Platform>(config);
}

const hostsim::RunResult& Bench::Run(const std::vector<std::string>& jobs) {
    hostsim::RunConfig cfg;
    cfg.jobs = jobs;
    cfg.window = window;
    if (device != nullptr) {
        Select(*device);
        cfg.startup = &StartupSelected;
    }
    // The platform persists between runs but result is overwritten, so references from an earlier
    // Run show the new result and pointers from Op must not be kept.
    result = hostsim::RunJobs(*platform, cfg);
    ExpectCleanAfterJob(*platform, &m_breaksChecked);
    return result;
}

std::vector<std::string> Bench::Log(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& l : platform->host.EventLog())
        if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
}

const hostsim::OperationRecord* Bench::Op(const std::string& name) const {
    for (const auto& o : result.operations)
        if (o.name == name) return &o;
    return nullptr;
}

std::vector<uint8_t> PatternImage(uint32_t blocks, uint32_t pageBytes, uint32_t pages, uint32_t markColumn) {
    std::vector<uint8_t> img(uint64_t{blocks} * pages * pageBytes);
    uint32_t x = 0x12345678;
    for (uint64_t i = 0; i < img.size(); ++i) {
        x = x * 1103515245u + 12345u;
        img[i] = static_cast<uint8_t>(x >> 16);
    }
    // A pattern byte in the mark column could read as a bad-block mark, so the first two pages of
    // each block get 0xFF there. With 64 pages of 2112 bytes and column 2048, block 3 page 1 is
    // set at 193 * 2112 + 2048 = 409664.
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < 2 && p < pages; ++p) img[(uint64_t{b} * pages + p) * pageBytes + markColumn] = 0xFF;
    return img;
}

}  // namespace bench
