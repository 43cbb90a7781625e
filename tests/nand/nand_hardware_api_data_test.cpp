// NANDHardwareAPI on four sockets: pages programmed by gang writes, by
// per-socket writes and through the page engine on both banks, read back by
// gang, per-socket, counting and engine compares, with the devices' contents
// checked byte for byte; the engine's edge cases, bit-error records and a
// streamed page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "fpga/fpga_map.h"
#include "nand/NANDHardwareAPI.h"
#include "support/nand_bench.h"

namespace nandtest {
namespace {

using fpgasim::FpgaKind;
// Base that is added to register and RAM offsets such as kSmCtrl or kErrRecordRam to get a bus
// address. The ports and the ring (kCompare, kGangPort, kZrRing) are passed to the bus as they
// stand, so adding B to those would address something else.
constexpr uint32_t B = fpgamap::kBase;

// PageSize counts words of the data width, not bytes: 2176 at width 8 and 1088 at width 16
// describe the same page. Tests take these values as the valid set and spoil one field at a time
// to provoke a refusal.
NAND_API_PARMS Params(uint32_t width = 8) {
    NAND_API_PARMS p{};
    p.PageSize = width == 8 ? kPageBytes : kPageBytes / 2;
    p.NumAddrBytes = 5;
    p.DataWidth = width;
    p.WaitStates = 3;
    p.TwoByteReadCmd = 1;
    p.BusyPollDelay = 0;
    return p;
}

// The five address words of a page, the same row on every DUT (two column
// cycles, then the row bytes).
std::array<uint32_t, 5> EngineAddr(uint32_t row) {
    // Each word carries one address byte four times, once per byte lane, so all four DUTs get the
    // same cycle. Row 0x1C5 gives a[2] = 0xC5C5C5C5, a[3] = 0x01010101 and a[4] = 0; a[0] and a[1]
    // stay 0, which is column 0.
    std::array<uint32_t, 5> a{};
    for (uint32_t k = 0; k < 3; ++k) a[2 + k] = ((row >> (8 * k)) & 0xFF) * 0x01010101u;
    return a;
}

// Devices on, pins set, every device reset; engine set up on accelerated kinds.
Nand Prepare(Bench& bench) {
    // Common start of most tests, to be called inside Bench::Run. Engine tests drop the returned
    // Nand and keep just the effect on the platform. The ready check is an EXPECT because a gtest
    // ASSERT cannot be used in a function that returns a value.
    bench.PinsInit();
    bench.DevicesOn();
    NANDHardwareAPI& api = bench.Driver();
    if (api.SpeedUpInstalled()) {
        NAND_API_PARMS p = Params();
        api.SetFPGADefaults();
        api.SM_InitNandParameters(&p);
    }
    Nand nand(api, bench.Host());
    nand.Cmd(0xFF);
    EXPECT_EQ(nand.WaitReady(), 0);
    return nand;
}

// Reads the devices directly instead of through the driver, so an error made alike in writing and
// comparing still shows. The program count of 1 catches a page programmed twice with the same
// bytes, which the content check would miss.
void ExpectAllSockets(Bench& bench, uint32_t block, uint32_t page, const std::vector<uint8_t>& want) {
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(PageOf(bench.Device(s), block, page), want);
        EXPECT_EQ(bench.Device(s).ProgramCount(block, page), 1u);
    }
}

// Requires that the devices recorded no rule break and that neither the FPGA nor the bus router
// recorded a fault. Tests that provoke a fault on purpose must not call it.
void ExpectClean(Bench& bench) {
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(bench.Device(s).RuleBreaks().empty()) << "socket " << s;
    // The streamed front() is evaluated just when the expectation fails, that is when the list has
    // an entry, so an empty list is not dereferenced.
    EXPECT_TRUE(bench.Fpga().Faults().empty()) << bench.Fpga().Faults().front();
    EXPECT_TRUE(bench.P().board.Router().Faults().empty());
}

// Used where a test must hold with and without the page engine; Prepare sets the engine up when
// SpeedUpInstalled says there is one.
const FpgaKind kKinds[] = {FpgaKind::Standard, FpgaKind::PageEngine, FpgaKind::Streaming};

using fpgasim::KindName;

// ---------------------------------------------------------------- gang and per-socket

TEST(NandApiPages, GangWritesAndGangCompares) {
    for (FpgaKind kind : kKinds) {
        SCOPED_TRACE(KindName(kind));
        Bench bench(kind);
        const std::vector<uint8_t> data = Pattern(1);
        const auto err = bench.Run([&] {
            Nand nand = Prepare(bench);
            NANDHardwareAPI& api = bench.Driver();
            EXPECT_EQ(nand.Program(Row(5, 8), data.data(), kPageBytes), 0);
            EXPECT_EQ(nand.StatusDiffers(0xE0), 0) << "ready, not protected, not failed";
            nand.ReadSetup(Row(5, 8));
            // Set mask bits are left out of the compare. The devices here have 8 data lines, so
            // the upper byte of each 16-bit lane is ignored.
            nand.CompareMaskSet(0xFF00);
            EXPECT_EQ(api.DataCompareBuff8(data.data(), kPageBytes), 0);
            std::vector<uint8_t> other = data;
            other[2000] ^= 0x10;
            // A compare reads the page through to its end and moves the device's column along, so
            // every further compare needs its own read setup to start at the first byte again.
            nand.ReadSetup(Row(5, 8));
            nand.CompareMaskSet(0xFF00);
            EXPECT_EQ(api.DataCompareBuff8(other.data(), kPageBytes), 0xF) << "every DUT differs at one byte";
            const uint8_t* same[4] = {data.data(), data.data(), data.data(), data.data()};
            nand.ReadSetup(Row(5, 8));
            nand.CompareMaskSet(0xFF00);
            EXPECT_EQ(nand.ComparePerSocket(same, kPageBytes), 0);
            // The result has one bit per DUT, DUT 1 lowest. Entries 1 and 3 point to the changed
            // copy, which gives 0x2 + 0x8 = 0xA.
            const uint8_t* differ[4] = {data.data(), other.data(), data.data(), other.data()};
            nand.ReadSetup(Row(5, 8));
            nand.CompareMaskSet(0xFF00);
            EXPECT_EQ(nand.ComparePerSocket(differ, kPageBytes), 0xA) << "DUTs 2 and 4 against other data";
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        ExpectAllSockets(bench, 5, 8, data);
        ExpectClean(bench);
    }
}

TEST(NandApiPages, PerSocketWritesAndPerSocketCompares) {
    Bench bench(FpgaKind::Standard);
    // Four different seeds give each DUT its own page, so data sent to the wrong DUT cannot pass
    // for the right data.
    const std::vector<uint8_t> d[4] = {Pattern(11), Pattern(12), Pattern(13), Pattern(14)};
    const uint8_t* data[4] = {d[0].data(), d[1].data(), d[2].data(), d[3].data()};
    const auto err = bench.Run([&] {
        Nand nand = Prepare(bench);
        NANDHardwareAPI& api = bench.Driver();
        EXPECT_EQ(nand.ProgramPerSocket(Row(9, 63), data, kPageBytes), 0);
        nand.ReadSetup(Row(9, 63));
        nand.CompareMaskSet(0xFF00);
        EXPECT_EQ(nand.ComparePerSocket(data, kPageBytes), 0);
        // These checks come before the gang compare below on purpose: that compare hands one
        // buffer to all DUTs, and a per-DUT compare bit left set would change where the expected
        // data comes from.
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kMode) & 0x8, 0u) << "compare-control bit 3 restored";
        for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(bench.Fpga().Reg(r), 0u) << "data register cleared";
        nand.ReadSetup(Row(9, 63));
        nand.CompareMaskSet(0xFF00);
        EXPECT_EQ(api.DataCompareBuff8(data[0], kPageBytes), 0xE) << "DUTs 2 to 4 hold other data";
    });
    ASSERT_FALSE(err.has_value()) << err->Message();
    // DUTs and sockets count in opposite directions: index 0 (DUT 1) sits in socket 4 and index 3
    // (DUT 4) in socket 1. Any test that sets a fault or checks a page by socket must make the
    // same conversion.
    for (uint32_t dut = 0; dut < 4; ++dut) EXPECT_EQ(PageOf(bench.Device(4 - dut), 9, 63), d[dut]) << "DUT " << dut + 1;
    ExpectClean(bench);
}

// Both walks of a buffer put the same sequence on the bus: byte by byte in
// buffer order, whether the buffer is aligned and a multiple of 4 or not.
TEST(NandApiPages, AlignedAndUnalignedWalksPutTheSameSequenceOnTheBus) {
    Bench bench(FpgaKind::Standard);
    // The alignment is part of the test: 8 bytes from buf are aligned and a multiple of 4, 6 bytes
    // from buf are aligned but no multiple, and 6 bytes from buf + 1 are neither.
    alignas(4) uint8_t buf[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const auto err = bench.Run([&] {
        Nand nand = Prepare(bench);
        NANDHardwareAPI& api = bench.Driver();
        std::vector<uint32_t> seen[2];
        uint16_t flags[2];
        for (uint32_t n : {8u, 6u}) {
            nand.ReadSetup(Row(1, 1));
            // Created after the read setup and destroyed at the end of each pass, so each log
            // holds the writes of one compare and nothing from the setup or the other length.
            InterceptBus spy;
            spy.logWrites = true;
            // The index n == 6 is 0 for the 8-byte run and 1 for the 6-byte run.
            flags[n == 6] = api.DataCompareBuff8(buf, n);
            for (const auto& [addr, v] : spy.writes)
                if (addr == fpgamap::kCompare) seen[n == 6].push_back(v);
        }
        EXPECT_EQ(seen[0], (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
        EXPECT_EQ(seen[1], (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
        EXPECT_EQ(flags[0], flags[1]);
        EXPECT_EQ(flags[0], 0xF) << "an erased page differs from these bytes";
        InterceptBus spy;
        spy.logWrites = true;
        // No program command precedes these bytes, so the test judges the order on the bus and not
        // what the devices store. The second call starts at buf + 1, hence the expected list goes
        // on with 0x22 after 0x88.
        api.DataWriteBuff8(buf, 8);
        api.DataWriteBuff8(buf + 1, 6);
        std::vector<uint32_t> gang;
        for (const auto& [addr, v] : spy.writes)
            if (addr == fpgamap::kGangPort) gang.push_back(v);
        EXPECT_EQ(gang, (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x22, 0x33, 0x44, 0x55,
                                               0x66, 0x77}));
    });
    ASSERT_FALSE(err.has_value()) << err->Message();
}

// ---------------------------------------------------------------- counting compare

struct CountCase {
    const char* name;
    uint8_t busWidth;
    // Bit errors a DUT may have and still pass; the compare fails a DUT when its running count
    // exceeds this number, so 5 errors with 5 allowed pass.
    int allowed;
    uint32_t element;  // where DUT 2's data starts to differ
    uint32_t runLength;
    uint16_t xorMask;  // per differing element
    uint16_t result;
    // Low 24 bits hold the element at which the allowance was exceeded, the bits above hold the
    // error count at that point; 0 means the DUT passed. A count of 256 shifted by 24 is
    // 0x100000000, which needs 33 bits, so a 32-bit type would lose it.
    uint64_t out1;     // out[1] (DUT 2)
};

// The long runs are chosen to jump over 255. With 8 errors per element, 31 elements give 248 of
// 250 allowed, and element 31 brings 256. With 16 per element, 15 elements give exactly 240, which
// still passes, and element 15 brings 256. The run goes on to 40 elements, but the first excess is
// what gets reported.
const CountCase kCounts[] = {
    // DUT 2 passes 4 allowed bits at element 37 with 5 errors.
    {"element_37_with_5_errors", 8, 4, 37, 1, 0x1F, 0x2, 37 | uint64_t{5} << 24},
    {"at_the_allowance_passes", 8, 5, 37, 1, 0x1F, 0x0, 0},
    // From 248 allowed bits an 8-bit counter no longer holds the count.
    {"counter_above_255_on_8_bits", 8, 250, 0, 40, 0xFF, 0x2, 31 | uint64_t{256} << 24},
    {"counter_above_255_on_16_bits", 16, 240, 0, 40, 0xFFFF, 0x2, 15 | uint64_t{256} << 24},
};

TEST(NandApiPages, CountingCompareKeepsTheWholeCounter) {
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(c.name);
        BenchConfig cfg;
        cfg.geometry.busWidth = c.busWidth;
        Bench bench(cfg);
        const auto err = bench.Run([&] {
            Nand nand = Prepare(bench);
            NANDHardwareAPI& api = bench.Driver();
            const uint32_t words = c.busWidth == 8 ? kPageBytes : kPageBytes / 2;
            std::vector<uint16_t> expected(words);
            // A counting sequence, so neighbouring elements differ and a compare that is off by
            // one element shows up. On 8-bit devices the upper byte is removed here so that the
            // later copy into bytes loses nothing.
            for (uint32_t i = 0; i < words; ++i) expected[i] = static_cast<uint16_t>(0x5A5A + i) & (c.busWidth == 8 ? 0xFF : 0xFFFF);
            std::vector<uint16_t> dut2 = expected;
            for (uint32_t i = c.element; i < c.element + c.runLength; ++i) dut2[i] ^= c.xorMask;
            nand.Cmd(0x80);
            nand.Address(Row(3, 3));
            // DUT 2 gets its own words, the others the expected ones.
            hw::HwBus& bus = hw::Bus();
            // Register 7 makes the DUTs take their data registers in place of the value written to
            // the gang port, so the 0 written there is just the strobe. Setting register 7 back to
            // 0 lets later gang writes carry their own value again.
            for (uint32_t i = 0; i < words; ++i) {
                for (uint32_t d = 0; d < 4; ++d) bus.Write16(fpgamap::RegAddr(d), d == 1 ? dut2[i] : expected[i]);
                bus.Write16(fpgamap::RegAddr(7), 0xFFFF);
                bus.Write16(fpgamap::kGangPort, 0);
                bus.Write16(fpgamap::RegAddr(7), 0);
            }
            nand.Cmd(0x10);
            // An ASSERT inside the lambda leaves the lambda and not the test, so the code after
            // Run still executes.
            ASSERT_EQ(nand.WaitReady(), 0);
            nand.ReadSetup(Row(3, 3));
            nand.CompareMaskSet(c.busWidth == 8 ? 0xFF00 : 0);
            // Preset to 7 so that the zeros expected for passing DUTs prove the compare wrote
            // them.
            uint64_t out[4] = {7, 7, 7, 7};
            uint16_t result;
            if (c.busWidth == 8) {
                std::vector<uint8_t> e8(expected.begin(), expected.end());
                result = api.DataCompareBuff8(e8.data(), words, c.allowed, out);
            } else {
                result = api.DataCompareBuff16(expected.data(), words, c.allowed, out);
            }
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(out[1], c.out1);
            EXPECT_EQ(out[0], 0u);
            EXPECT_EQ(out[2], 0u);
            EXPECT_EQ(out[3], 0u);
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
    }
}

// ---------------------------------------------------------------- page engine

TEST(NandApiEngine, ProgramsAndComparesOnBothBanks) {
    for (FpgaKind kind : {FpgaKind::PageEngine, FpgaKind::Streaming}) {
        SCOPED_TRACE(KindName(kind));
        Bench bench(kind);
        const std::vector<uint8_t> p0 = Pattern(21), p1 = Pattern(22);
        const auto err = bench.Run([&] {
            Prepare(bench);
            NANDHardwareAPI& api = bench.Driver();
            api.SM_Clear();
            api.SM_SetSwitchMask(2, 1);
            // The Nand object is a temporary, but the mask it sets stays in force for the engine
            // compares that follow.
            Nand(api, bench.Host()).CompareMaskSet(0xFF00);
            // Double-buffered: page 1 is loaded while the engine programs page 0.
            api.SM_SetNandAddr(EngineAddr(Row(7, 0)).data(), false);
            api.CopyData2BRAM(p0.data(), false, kPageBytes);
            // Nothing has been started yet; asking for a result from an idle engine has to return
            // 0 at once. This lets a page loop collect the previous result without treating its
            // first page specially.
            EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
            api.SM_DataWriteBuff8(kPageBytes, false);
            api.SM_SetNandAddr(EngineAddr(Row(7, 1)).data(), true);
            api.CopyData2BRAM(p1.data(), true, kPageBytes);
            // Collects page 0 before bank 1 is started. Loading bank 1 during the run is allowed,
            // but the engine must be idle before the next start.
            EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
            api.SM_DataWriteBuff8(kPageBytes, true);
            // With a 2176-byte page (0x880), the page engine value is 0x60000880 and the streaming
            // value is 0x30000880. The start field differs between the two kinds although the
            // driver call is the same.
            const uint32_t len = bench.Fpga().EngineReg(fpgamap::kSmLength);
            if (kind == FpgaKind::PageEngine) {
                EXPECT_EQ(len, kPageBytes | 1u << 29 | 0x4000u << 16) << "bank 1: bit 29 and the start 0x4000 as written";
            } else {
                EXPECT_EQ(len, kPageBytes | 1u << 29 | 0x1000u << 16);
                EXPECT_EQ(bench.Fpga().EngineReg(fpgamap::kZrPageOffset), 9216u) << "the half-page offset";
            }
            EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
            // Compare both pages from their banks.
            api.SM_DataCompareBuff8(kPageBytes, false, true);
            EXPECT_EQ(api.SM_VerData_GetResult(), 0);
            // Changes just the device address of bank 0, while its RAM still holds page 0. The
            // engine therefore reads page 1 and compares it with page 0's data, which must fail on
            // all four DUTs.
            api.SM_SetNandAddr(EngineAddr(Row(7, 1)).data(), false);
            api.SM_DataCompareBuff8(kPageBytes, false, true);
            EXPECT_EQ(api.SM_VerData_GetResult(), 0xF) << "page 1 against bank 0's page 0";
            EXPECT_NE(bench.Fpga().EngineReg(fpgamap::kSmBitErr), 0u);
            api.SM_SetNandAddr(EngineAddr(Row(7, 0)).data(), false);
            api.SM_DataCompareBuff8(kPageBytes, false, true);
            EXPECT_EQ(api.SM_VerData_GetResult(), 0) << "a new compare clears the old result";
            EXPECT_EQ(bench.Fpga().EngineReg(fpgamap::kSmBitErr), 0u);
            api.SM_SetNandAddr(EngineAddr(Row(7, 1)).data(), true);
            api.SM_DataCompareBuff8(kPageBytes, true, true);
            EXPECT_EQ(api.SM_VerData_GetResult(), 0);
            api.SM_ResetSwitchMask();
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        ExpectAllSockets(bench, 7, 0, p0);
        ExpectAllSockets(bench, 7, 1, p1);
        ExpectClean(bench);
        // Two programs and four compares. A start that was dropped or repeated would change this
        // count even if the results looked right.
        EXPECT_EQ(bench.Fpga().EngineOps(), 6u);
    }
}

// SM_DataWriteBuff8 starts the engine and returns while it runs, so the second copy hits a bank in
// use. The 16 bytes are four RAM words, yet one fault entry is expected, and the program itself
// still reports success.
TEST(NandApiEngine, WritingTheRunningBankIsAnFpgaFault) {
    Bench bench(FpgaKind::PageEngine);
    const std::vector<uint8_t> p0 = Pattern(31);
    const auto err = bench.Run([&] {
        Prepare(bench);
        NANDHardwareAPI& api = bench.Driver();
        api.SM_Clear();
        api.SM_SetNandAddr(EngineAddr(Row(2, 0)).data(), false);
        api.CopyData2BRAM(p0.data(), false, kPageBytes);
        api.SM_DataWriteBuff8(kPageBytes, false);
        api.CopyData2BRAM(p0.data(), false, 16);  // the running bank
        EXPECT_EQ(api.SM_ProgData_GetResult(), 0);
    });
    ASSERT_FALSE(err.has_value()) << err->Message();
    EXPECT_EQ(bench.Fpga().Faults(), (std::vector<std::string>{"page RAM bank of the running engine operation written"}));
}

// The edge cases of the engine operations, one row each.
struct EdgeCase {
    const char* name;
    FpgaKind kind;
    // Runs inside Bench::Run after Prepare, so the engine already has valid parameters. A driver
    // error ends the row at the failing call and reaches the test as the value Run returns.
    std::function<void(Bench&, NANDHardwareAPI&)> run;
    const char* error;  // nullptr: none expected
};

const EdgeCase kEdges[] = {
    {"DUT_3_time_out_gives_0x44_and_the_reset_pulse", FpgaKind::PageEngine,
     [](Bench& bench, NANDHardwareAPI& api) {
         // Socket 2 is DUT 3. The fault covers block 4, the block programmed below, and leaves the
         // other three devices working.
         bench.Device(2).FaultAdd(nandsim::ParseFault("program-fail:4", bench.Device(2).Geo()));  // DUT 3
         InterceptBus spy;
         spy.logWrites = true;
         api.SM_Clear();
         const std::vector<uint8_t> p = Pattern(41);
         api.SM_SetNandAddr(EngineAddr(Row(4, 0)).data(), false);
         api.CopyData2BRAM(p.data(), false, kPageBytes);
         api.SM_DataWriteBuff8(kPageBytes, false);
         // Drops the writes that loaded and started the page, so the log holds what
         // SM_ProgData_GetResult itself writes. The control register's start value would otherwise
         // be counted among the pulse writes.
         spy.writes.clear();
         // DUT 3 has bit value 1 << 2 = 0x4, and it appears in both the low and the high nibble.
         EXPECT_EQ(api.SM_ProgData_GetResult(), 0x44);
         const uint32_t ctrl = B + fpgamap::kSmCtrl;
         std::vector<std::pair<uint32_t, uint32_t>> pulse;
         for (const auto& w : spy.writes)
             if (w.first == ctrl) pulse.push_back(w);
         ASSERT_EQ(pulse.size(), 2u);
         EXPECT_NE(pulse[0].second & 0x10000, 0u) << "set";
         EXPECT_EQ(pulse[1].second & 0x10000, 0u) << "then clear";
         EXPECT_EQ(bench.Fpga().EngineReg(fpgamap::kSmCtrl), 0u) << "the pulse cleared the time-out";
         EXPECT_EQ(PageOf(bench.Device(2), 4, 0), std::vector<uint8_t>(kPageBytes, 0xFF));
         EXPECT_EQ(PageOf(bench.Device(1), 4, 0), p);
     },
     nullptr},
    {"compare_result_0x100_is_invalid", FpgaKind::PageEngine,
     [](Bench& bench, NANDHardwareAPI& api) {
         api.SM_Clear();
         // Replaces the engine's answer with one whose bit lies above the low eight. It has to be
         // in place before the compare runs, and the driver must raise an error instead of
         // returning the value as a result.
         bench.Fpga().CompareResultForce(0x100);
         api.SM_SetNandAddr(EngineAddr(Row(4, 1)).data(), false);
         api.SM_DataCompareBuff8(kPageBytes, false, true);
         api.SM_VerData_GetResult();
     },
     "VerData_GetResult: invalid SM_COMP_Q_REG"},
    {"2113_bytes_copy_529_words", FpgaKind::PageEngine,
     [](Bench& bench, NANDHardwareAPI& api) {
         std::vector<uint8_t> buf = Pattern(42, 2113);
         // 2113 bytes are 528 full words (2112 bytes) and one byte more, so the copy rounds up to
         // 529 words. Word 529, the first behind the copy, gets a marker beforehand to show an
         // overrun.
         const uint32_t ram = api.PageRamAddr(false);
         hw::Bus().Write32(ram + 4 * 529, 0x01020304);
         InterceptBus spy;
         spy.logWrites = true;
         api.CopyData2BRAM(buf.data(), false, 2113);
         EXPECT_EQ(spy.writes.size(), 529u);
         // The first byte is widened to uint32_t because shifting it by 24 as a promoted int could
         // reach the sign bit; the other bytes stay below bit 24.
         EXPECT_EQ(bench.Fpga().RamWord(ram), uint32_t{buf[0]} << 24 | buf[1] << 16 | buf[2] << 8 | buf[3])
             << "big-endian, bytes in buffer order";
         EXPECT_EQ(bench.Fpga().RamWord(ram + 4 * 528), uint32_t{buf[2112]} << 24 | 0xFFFFFF)
             << "the bytes past the buffer go out as 0xFF";
         EXPECT_EQ(bench.Fpga().RamWord(ram + 4 * 529), 0x01020304u) << "word 529 untouched";
     },
     nullptr},
    {"circular_copy_from_the_last_ring_word", FpgaKind::Streaming,
     [](Bench&, NANDHardwareAPI& api) {
         // The ring is 0x4800 bytes long. An 8-byte copy from 0x47FC takes its first word from the
         // end and its second from offset 0, so the driver must wrap between the words and not
         // read on behind the ring.
         hw::Bus().Write32(fpgamap::kZrRing + 0x4800 - 4, 0xA1A2A3A4);
         hw::Bus().Write32(fpgamap::kZrRing, 0xB1B2B3B4);
         uint8_t out[8] = {};
         api.ZR_CopyBRAMBuffer(out, 8, 0x4800 - 4, false);
         const uint8_t want[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
         EXPECT_EQ(0, std::memcmp(out, want, 8));
     },
     nullptr},
    {"a_page_of_0x10000_words_does_not_fit_the_length_field", FpgaKind::PageEngine,
     [](Bench&, NANDHardwareAPI& api) {
         NAND_API_PARMS p = Params();
         // One more than a 16-bit field can hold: 0x10000 would be stored as 0. The driver has to
         // refuse it before it reaches the register.
         p.PageSize = 0x10000;
         api.SM_InitNandParameters(&p);
     },
     "assert failed: PageSize <= 0xFFFF"},
    {"data_width_32_is_unsupported", FpgaKind::PageEngine,
     [](Bench&, NANDHardwareAPI& api) {
         NAND_API_PARMS p = Params();
         p.DataWidth = 32;
         api.SM_InitNandParameters(&p);
     },
     "unsupported data width"},
    {"an_engine_that_never_goes_idle", FpgaKind::PageEngine,
     [](Bench& bench, NANDHardwareAPI& api) {
         api.SM_Clear();
         // The hang is set before the start, so the operation stays busy. SM_ProgData_GetResult
         // must give up by itself, report 0xFF for all DUTs and leave the engine stopped.
         bench.Fpga().EngineHangSet(true);
         api.SM_SetNandAddr(EngineAddr(Row(4, 2)).data(), false);
         api.SM_DataWriteBuff8(kPageBytes, false);
         EXPECT_EQ(api.SM_ProgData_GetResult(), 0xFF);
         EXPECT_EQ(bench.Fpga().EngineReg(fpgamap::kSmCtrl), 0u) << "the reset pulse stopped it";
     },
     nullptr},
    {"starting_a_busy_engine", FpgaKind::Streaming,
     [](Bench& bench, NANDHardwareAPI& api) {
         api.SM_Clear();
         // Keeps the first operation running for certain, so the second start meets a busy engine
         // whatever the timing of the simulation.
         bench.Fpga().EngineHangSet(true);
         api.ZR_StartOp(DEV_OP_PROGRAM, kPageBytes, 0, true, false, false);
         api.ZR_StartOp(DEV_OP_PROGRAM, kPageBytes, 0, true, false, false);
     },
     "ZR_StartOp: SM is busy!"},
    {"a_page_of_0x10000_words_is_refused", FpgaKind::PageEngine,
     [](Bench&, NANDHardwareAPI& api) { api.SM_DataWriteBuff8(0x10000, false); }, "assert failed: words <= 0xFFFF"},
    {"65_mass_storage_pages_are_refused", FpgaKind::Streaming,
     [](Bench&, NANDHardwareAPI& api) { api.SD_MassStorageLoad(65); },
     "assert failed: 1 <= pages && pages <= 64"},
    {"mux_1_is_refused", FpgaKind::Streaming, [](Bench&, NANDHardwareAPI& api) { api.ZR_SetBRAM_Mux(1); },
     "assert failed: false"},
    {"input_select_2_is_refused", FpgaKind::PageEngine, [](Bench&, NANDHardwareAPI& api) { api.ZR_DataInputSel(2); },
     "assert failed: false"},
    {"ring_copy_of_6_bytes", FpgaKind::Streaming,
     [](Bench&, NANDHardwareAPI& api) {
         uint8_t out[8];
         api.ZR_CopyBRAMBuffer(out, 6, 0, false);
     },
     "assert failed: (nBytes%4)==0"},
    {"ring_copy_from_an_odd_address", FpgaKind::Streaming,
     [](Bench&, NANDHardwareAPI& api) {
         uint8_t out[8];
         api.ZR_CopyBRAMBuffer(out, 8, 2, false);
     },
     "assert failed: (byte_addr%4)==0"},
    {"mode_register_that_does_not_hold", FpgaKind::PageEngine,
     [](Bench& bench, NANDHardwareAPI& api) {
         // The bit is stuck after Prepare has already initialised the engine successfully. The
         // second initialisation must notice through its read-back that the register does not hold
         // the value written.
         bench.Fpga().StuckBitSet(B + fpgamap::kSmMode, 0x8000, true);
         NAND_API_PARMS p = Params();
         api.SM_InitNandParameters(&p);
     },
     "SM_COUNT_REG verify fail"},
    {"switch_mask_that_does_not_reset", FpgaKind::PageEngine,
     [](Bench& bench, NANDHardwareAPI& api) {
         // Bit 2 stays 1 whatever is written, so the reset value does not read back and
         // SetFPGADefaults has to report it.
         bench.Fpga().StuckBitSet(B + fpgamap::kSmSwitchMask2, 0x4, true);
         api.SetFPGADefaults();
     },
     "SetFPGADefaults: Register reset fail"},
};

TEST(NandApiEngine, EdgeCases) {
    for (const EdgeCase& c : kEdges) {
        SCOPED_TRACE(c.name);
        // A new platform for each row, because stuck bits, hangs and forced results stay in the
        // simulation and would reach the next row.
        Bench bench(c.kind);
        const auto err = bench.Run([&] {
            Prepare(bench);
            c.run(bench, bench.Driver());
        });
        if (c.error == nullptr) {
            EXPECT_FALSE(err.has_value()) << err->Message();
        } else {
            // Must be an ASSERT, as the next lines dereference err. It leaves the whole test, so
            // rows after a missing error are not run.
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->Code(), 32u);
            EXPECT_EQ(err->Message(), c.error);
        }
    }
}

TEST(NandApiEngine, BusyWaitRegisterAndParameterLines) {
    struct Case {
        FpgaKind kind;
        // FPGA version the simulation reports. The driver picks the delay support from kind and
        // version together: both page engine versions 0x0600F1xx have the register, while
        // 0x0500F110 and the streaming one do not.
        uint32_t version;
        const char* line;
    } cases[] = {
        {FpgaKind::PageEngine, 0x0600F116, "*m_SM_BUSYWAIT_REG = #4800(clks at 48Mhz)\n"},
        {FpgaKind::PageEngine, 0x0600F110, "*m_SM_BUSYWAIT_REG = #4800(clks at 48Mhz)\n"},
        {FpgaKind::PageEngine, 0x0500F110,
         "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #100!!!!!\n"},
        {FpgaKind::Streaming, 0x0200F117,
         "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #100!!!!!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Bench bench(BenchConfig{c.kind, c.version, {}, false, {}});
        console::Capture console;
        const auto err = bench.Run([&] {
            NAND_API_PARMS p = Params();
            // A delay of 100 microseconds at 48 MHz is 100 x 48 = 4800 clocks, the number in the
            // expected line. Params leaves the delay at 0, so it has to be set here.
            p.BusyPollDelay = 100;
            bench.Driver().SM_InitNandParameters(&p);
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        EXPECT_NE(console.Text().find("NandAPI params: PageSize=2176\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=3\n"),
                  std::string::npos);
        EXPECT_NE(console.Text().find(c.line), std::string::npos);
        // Also holds for the versions without the delay: the driver must print its warning and not
        // touch a register that the FPGA does not decode.
        EXPECT_TRUE(bench.P().board.Router().Faults().empty());
    }
}

// SM_Clear waits for one count of timer 1, a wrap from 0xFFFF included, and
// gives up on a timer that never moves.
TEST(NandApiEngine, ClearWaitsForTimerOne) {
    struct Case {
        const char* name;
        // In the wrap case the first read gives the start value, the second is unchanged and the
        // third differs, so three reads are expected. A test for a larger value would miss the
        // step from 0xFFFF to 0.
        std::vector<uint16_t> counts;  // what the timer answers, the last one repeating
        const char* error;
    } cases[] = {{"a_wrap_counts", {0xFFFF, 0xFFFF, 0x0000}, nullptr},
                 {"a_timer_that_never_moves", {0x1234}, "Clear: timer 1 does not count"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(FpgaKind::PageEngine);
        size_t reads = 0;
        const auto err = bench.Run([&] {
            NANDHardwareAPI& api = bench.Driver();
            InterceptBus spy;
            // The handler answers in place of the timer. The counter keeps growing while the index
            // is held at the last entry, so a one-entry list models a timer that stands still.
            spy.reads[0xFA20099C] = [&] { return c.counts[std::min(reads++, c.counts.size() - 1)]; };
            api.SM_Clear();
        });
        if (c.error == nullptr) {
            EXPECT_FALSE(err.has_value());
            EXPECT_EQ(reads, 3u);
        } else {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->Message(), c.error);
        }
    }
}

// ---------------------------------------------------------------- bit errors

TEST(NandApiEngine, BitErrorRecordsFillTheSectorTable) {
    for (uint32_t structure : {0u, 1u}) {
        SCOPED_TRACE("sector structure " + std::to_string(structure));
        Bench bench(FpgaKind::PageEngine);
        bench.Host().Features().Set("Error bits allowed per sector", "2");
        bench.Host().Features().Set("sector structure for error bits", std::to_string(structure));
        // DUT 2 (socket 3) reads bytes 520 and 2100 with one bit inverted.
        bench.Device(3).FaultAdd(nandsim::ParseFault("flip:6:0:" + std::to_string(520 * 8 + 3), bench.Device(3).Geo()));
        // The last field of the fault is a bit position in the page: 2100 x 8 = 16800 is bit 0 of
        // byte 2100, and 520 x 8 + 3 = 4163 above is bit 3 of byte 520.
        bench.Device(3).FaultAdd(nandsim::ParseFault("flip:6:0:" + std::to_string(2100 * 8), bench.Device(3).Geo()));
        uint8_t table[16][4] = {};
        uint32_t v = 0;
        const auto err = bench.Run([&] {
            Prepare(bench);
            NANDHardwareAPI& api = bench.Driver();
            api.SM_Clear();
            api.SM_SetSwitchMask(2, 1);
            Nand(api, bench.Host()).CompareMaskSet(0xFF00);
            // Block 6 is not programmed in this test, so its page reads as 0xFF except for the two
            // flipped bits. Comparing with 0xFF makes exactly those two bits the errors.
            const std::vector<uint8_t> erased(kPageBytes, 0xFF);
            api.CopyData2BRAM(erased.data(), false, kPageBytes);
            api.SM_SetNandAddr(EngineAddr(Row(6, 0)).data(), false);
            api.SM_DataCompareBuff8(kPageBytes, false, true);
            EXPECT_EQ(api.SM_VerData_GetResult(), 0x2);
            v = api.GetBitErrStatus(table, 2048);
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        // The value has one byte per DUT, DUT 1 lowest, so DUT 2's two errors give 0x200 and the
        // other bytes must be 0.
        EXPECT_EQ(v, 2u << 8) << "two bit errors of DUT 2";
        uint8_t want[16][4] = {};
        want[structure == 0 ? 0 : 1][1] = 1;  // byte 520: 528-byte sector 0, or main sector 1
        want[3][1] = 1;                       // byte 2100: sector 3, or spare sector 3
        for (int s = 0; s < 16; ++s)
            for (int d = 0; d < 4; ++d) EXPECT_EQ(table[s][d], want[s][d]) << "sector " << s << " DUT " << d + 1;
    }
}

// Records whose word offset lies past the 16 sectors are skipped, the walk
// ends after 255 records even when the counts never add up, and a sector's
// counter saturates instead of wrapping.
TEST(NandApiEngine, BitErrorWalkStaysInsideTheTable) {
    struct Case {
        const char* name;
        // One error total per DUT in each byte, DUT 1 lowest. The walk adds up record counts until
        // it reaches the total of the DUTs in the job: 0x0000FFFF means 255 + 255 = 510.
        uint32_t bitErr;        // the register
        // The upper half is the word offset and the lower half has a 4-bit count per DUT, DUT 1
        // lowest. 100 << 16 | 0x000F is 15 errors of DUT 1 in sector 0.
        uint32_t record;        // every record after the first
        uint32_t recordsRead;
        // In the saturating case 34 records of 15 add up to 510. A wrapping byte would end at 254,
        // so 0xFF proves that the counter stops at its limit.
        uint8_t sector0Dut1;
    } cases[] = {
        // Only DUT 4 (out of the job) has counts: nothing adds up, 255 records.
        {"bounded_walk", 0x000000FF, 100u << 16 | 0xF000, 255, 0},
        // DUT 1 and 2 hold 255 each; DUT 1's records of 15 saturate sector 0.
        {"saturating_sector", 0x0000FFFF, 100u << 16 | 0x000F, 35, 0xFF},  // 1 + 34 x 15 >= 510
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(FpgaKind::PageEngine);
        bench.Host().Features().Set("Error bits allowed per sector", "1");
        bench.Host().SocketsInJobSet({2, 3, 4});  // DUTs 3, 2, 1
        uint8_t table[17][4] = {};
        table[16][0] = 0xAB;  // a guard after the 16 sectors the caller provides
        uint32_t recordReads = 0;
        const auto err = bench.Run([&] {
            NANDHardwareAPI& api = bench.Driver();
            InterceptBus spy;
            spy.reads[B + fpgamap::kSmBitErr] = [&] { return c.bitErr; };
            // More records are provided than the walk may read, so a walk that misses its limit of
            // 255 is counted and not cut short by the setup. The index is captured by value
            // because the handlers run after the loop has ended.
            for (uint32_t i = 0; i < 300; ++i)
                spy.reads[B + fpgamap::kErrRecordRam + 4 * i] = [&, i] {
                    ++recordReads;
                    return i == 0 ? (0xFFFFu << 16 | 0x1) : c.record;  // offset 0xFFFF: sector 124
                };
            api.GetBitErrStatus(table, 2048);
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        EXPECT_EQ(recordReads, c.recordsRead);
        EXPECT_EQ(table[16][0], 0xAB) << "nothing written past the table";
        EXPECT_EQ(table[0][0], c.sector0Dut1);
        EXPECT_EQ(table[0][3], 0) << "DUT 4 is out of the job";
    }
}

// ---------------------------------------------------------------- streaming

// Pages streamed from a seek position through ZR_StartOp, as the streaming
// path drives them: the ring holds the stream from the seek on, the mass
// storage is topped up a sector at a time ahead of the page that needs it.
TEST(NandApiStreaming, PagesStreamFromASeekPosition) {
    for (bool secondHalf : {false, true}) {
        SCOPED_TRACE(secondHalf ? "mass storage in its second buffer" : "first buffer");
        Bench bench(FpgaKind::Streaming);
        constexpr uint32_t kPages = 6;
        std::vector<uint8_t> image = Pattern(51, 3 * 64 * kPageBytes);
        bench.Host().ImageSet(image);
        if (secondHalf) bench.Fpga().MassStorageBufferSet(true);
        // 131 pages of 2176 bytes are 285056, which is 556 sectors and 384 bytes. The seek
        // therefore starts inside a 512-byte sector, and the stream must still begin at exactly
        // this byte.
        const uint64_t pos = 2 * 64 * kPageBytes + 3 * kPageBytes;  // block 2, page 3 of the image
        const auto err = bench.Run([&] {
            Prepare(bench);
            NANDHardwareAPI& api = bench.Driver();
            FlashProgAPI& host = bench.Host();
            // The seek.
            api.SD_MassStorageWaitDone();
            uint64_t a = 0, b = 0, c = 0;
            ASSERT_TRUE(host.MassStorageCtrl(1, &a, &b, &c));
            a = 1, b = pos, c = 0;
            ASSERT_TRUE(host.MassStorageCtrl(3, &a, &b, &c));
            const uint32_t base = api.ZR_MassStorageGetCurrentBRAMBuffer() ? 0x2000 : 0;
            // Both are running byte positions from the same base, not ring addresses. After the
            // seek 0x2000 bytes (16 sectors) are already on their way, so requested starts that
            // far ahead of needed, and the next load goes right behind them.
            int requested = 0x2000 + base, needed = base;
            uint32_t readOffset = base;
            api.SD_MassStorageWaitDone();
            api.ZR_MassStorageSetAddrWrapMode(true);
            api.ZR_MassStorageSetBRAMAddr(requested);
            api.SM_Clear();
            api.SM_SetSwitchMask(2, 0);
            Nand(api, host).CompareMaskSet(0xFF00);
            // Rounds the shortfall up to whole sectors. From base 0 the first three pages fit in
            // the 8192 bytes; page 4 needs 8704 and loads 1 sector, page 5 needs 10880 and loads
            // 5, page 6 needs 13056 and loads 4. It waits for the previous load before asking for
            // another.
            auto topUp = [&] {
                if (needed <= requested) return;
                const int n = (needed - requested + 511) / 512;
                api.SD_MassStorageWaitDone();
                api.SD_MassStorageLoad(n);
                requested += n * 512;
            };
            needed += kPageBytes;
            topUp();
            bool bank = false;
            for (uint32_t p = 0; p < kPages; ++p) {
                api.SM_SetNandAddr(EngineAddr(Row(10, p)).data(), bank);
                // Collects the page started in the previous pass; on the first pass the engine is
                // idle. The address for the next page is already set by then, in the other bank.
                EXPECT_EQ(api.SM_VerData_GetResult(), 0);
                // The page about to start may lie partly in sectors requested by the last topUp,
                // so they must have arrived before the engine reads them.
                api.SD_MassStorageWaitDone();
                api.ZR_StartOp(DEV_OP_PROGRAM, kPageBytes, readOffset, true, p == 0, bank);
                if (p + 1 < kPages) {
                    needed += kPageBytes;
                    topUp();
                }
                // Grows without being wrapped. When starting in the second buffer the last page
                // begins at 8192 + 5 x 2176 = 19072, beyond the ring's 18432 bytes, and is passed
                // on like that.
                readOffset += kPageBytes;
                bank = !bank;
            }
            EXPECT_EQ(api.SM_VerData_GetResult(), 0);
            // With the numbers above, 13312 bytes are requested and 13056 needed, a lead of 256.
            EXPECT_LT(requested - needed, 512) << "topped up a sector at a time";
            api.SD_MassStorageWaitDone();
            // Undoes the stream setup once the last load is done, so the wrap mode does not change
            // under a running transfer.
            api.ZR_MassStorageSetAddrWrapMode(false);
            api.SD_MassStorageSetNumPages(16);
            api.SM_ResetSwitchMask();
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        for (uint32_t p = 0; p < kPages; ++p) {
            const std::vector<uint8_t> want(image.begin() + static_cast<long>(pos + p * kPageBytes),
                                            image.begin() + static_cast<long>(pos + (p + 1) * kPageBytes));
            ExpectAllSockets(bench, 10, p, want);
        }
        EXPECT_EQ(bench.Fpga().ByteCount(0), kPageBytes + kPageBytes * kPages)
            << "loaded with the first page's count, then counting every page it passed";
        EXPECT_EQ(bench.Fpga().ByteCount(1), bench.Fpga().ByteCount(0));
        ExpectClean(bench);
    }
}

TEST(NandApiStreaming, TheStreamsEndIsAMassStorageError) {
    Bench bench(FpgaKind::Streaming);
    bench.Host().ImageSet(Pattern(52, 64 * kPageBytes));  // one block: 272 sectors
    const auto err = bench.Run([&] {
        NANDHardwareAPI& api = bench.Driver();
        // The image is 139264 bytes and the seek goes to 135168. Of the 16 sectors fetched ahead,
        // 8 exist and 8 lie behind the end.
        uint64_t a = 1, b = 64 * kPageBytes - 8 * 512, c = 0;
        ASSERT_TRUE(bench.Host().MassStorageCtrl(3, &a, &b, &c));  // 8 sectors before the end
        api.ZR_MassStorageSetAddrWrapMode(true);
        api.ZR_MassStorageSetBRAMAddr(0x2000);
        api.SD_MassStorageLoad(1);  // the 16 prefetched sectors already ran past the end
        api.SD_MassStorageWaitDone();
    });
    ASSERT_TRUE(err.has_value());
    // The error has no text, so the code is what tells the caller that the stream failed; bit 11
    // of the control register is still set afterwards.
    EXPECT_EQ(err->Code(), 553u);
    EXPECT_EQ(err->Message(), "");
    EXPECT_NE(bench.Fpga().MassStorageCtrl() & (1u << 11), 0u);
}

}  // namespace
}  // namespace nandtest
