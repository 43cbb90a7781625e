/*
 * Checks the simulated board as code on the bus sees it: the chip-select registers, the
 * free-running timer and the accesses that must be refused. Constructing a Board makes its router
 * the installed bus, so the cases construct one first and then go through hw::Bus(). Results are
 * compared both with the values read and with the router's fault list, which records refused
 * accesses in order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "board/board.h"
#include "bus_fault_print.h"

namespace boardsim {
namespace {

constexpr uint32_t kBase = 0xFA200000;

// One board configuration and the four chip-select register values it must produce.
struct MemCtlCase {
    const char* name;
    BoardConfig config;
    uint32_t br0, or0, br3, or3;
};

// The wait states fill bits 4 to 7 of the FPGA's OR register: 0 gives 0xFFF00006, 15 gives
// 0xFFF000F6, and the patch bit adds 0x8000 to make 0xFFF080F6. Choosing Cs0 swaps the two
// register pairs, and None leaves the CS3 pair zero.
const MemCtlCase kMemCtlCases[] = {
    {"FpgaOnCs3", {}, 0xFE000001, 0xFF800DA4, 0xFA400001, 0xFFF00036},
    {"FpgaOnCs0", {.fpgaCs = FpgaChipSelect::Cs0}, 0xFA400001, 0xFFF00036, 0xFE000001, 0xFF800DA4},
    {"FpgaOnNeither", {.fpgaCs = FpgaChipSelect::None}, 0xFE000001, 0xFF800DA4, 0x00000000, 0x00000000},
    {"Cs3NoWaitStates", {.waitStates = 0}, 0xFE000001, 0xFF800DA4, 0xFA400001, 0xFFF00006},
    {"Cs3FifteenWaitStatesPatchBit", {.waitStates = 15, .orPatchBit = true},
     0xFE000001, 0xFF800DA4, 0xFA400001, 0xFFF080F6},
    {"Cs0SevenWaitStatesPatchBit", {.fpgaCs = FpgaChipSelect::Cs0, .waitStates = 7, .orPatchBit = true},
     0xFA400001, 0xFFF08076, 0xFE000001, 0xFF800DA4},
    {"ImmrLowBitsSet", {.immr = 0xFA20ABCD}, 0xFE000001, 0xFF800DA4, 0xFA400001, 0xFFF00036},
};

TEST(BoardMemoryController, ChipSelectRegistersFollowTheConfiguration) {
    for (const MemCtlCase& k : kMemCtlCases) {
        SCOPED_TRACE(k.name);
        Board board(k.config);
        hw::HwBus& bus = hw::Bus();
        // Only the upper half of SPR 638 is the base: 0xFA20ABCD still gives 0xFA200000. The
        // unmasked value is checked further down.
        const uint32_t base = bus.SprRead(638) & 0xFFFF0000;
        EXPECT_EQ(base, kBase);
        EXPECT_EQ(bus.Read32(base + 0x100), k.br0);
        EXPECT_EQ(bus.Read32(base + 0x104), k.or0);
        EXPECT_EQ(bus.Read32(base + 0x118), k.br3);
        EXPECT_EQ(bus.Read32(base + 0x11C), k.or3);
        EXPECT_EQ(board.Router().SprRead(638), k.config.immr);
        EXPECT_TRUE(board.Router().Faults().empty());
    }
}

TEST(BoardMemoryController, WaitStatesAbove15AreRefused) {
    EXPECT_THROW(Board(BoardConfig{.waitStates = 16}), std::invalid_argument);
    // The refused constructor must not leave its router installed.
    EXPECT_EQ(&hw::Bus(), &FallbackBus());
}

TEST(BoardMemoryController, RegistersAreReadWrite) {
    Board board;
    hw::HwBus& bus = hw::Bus();
    const uint32_t or3 = bus.Read32(kBase + kRegOR3);
    // Read-modify-write of the wait-state field: 0xFFF00036 is cleared to 0xFFF00006, and 0x90
    // then makes it 0xFFF00096.
    bus.Write32(kBase + kRegOR3, (or3 & ~kOrWaitStateMask & ~kOrPatchBit) | 0x90);
    bus.Write32(kBase + kRegBR0, 0xFA4FFFFF);
    EXPECT_EQ(bus.Read32(kBase + kRegOR3), 0xFFF00096u);
    EXPECT_EQ(board.MemoryController().or3, 0xFFF00096u);
    EXPECT_EQ(bus.Read32(kBase + kRegBR0), 0xFA4FFFFFu);
    EXPECT_EQ(bus.Read32(kBase + kRegBR3), 0xFA400001u) << "neighbour unchanged";
    // The other direction: a change made in the board's structure must show on the bus, as both
    // are views of one register.
    board.MemoryController().br3 = 0;
    EXPECT_EQ(bus.Read32(kBase + kRegBR3), 0u);
    EXPECT_TRUE(board.Router().Faults().empty());
}

TEST(BoardMap, UndefinedOffsetsAndWidthsAreFaults) {
    Board board;
    hw::HwBus& bus = hw::Bus();
    EXPECT_EQ(bus.Read16(kBase + kRegOR3), 0xFFFF);      // registers are 32-bit
    bus.Write16(kBase + kRegBR0, 0);
    EXPECT_EQ(bus.Read32(kBase + 0x108), 0xFFFFFFFFu);  // BR1: not modelled
    bus.Write32(kBase + 0x102, 0);                      // inside BR0, misaligned
    EXPECT_EQ(bus.Read32(kBase + kRegTimer1Count), 0xFFFFFFFFu);  // timer is 16-bit
    bus.Write16(kBase + kRegTimer1Count, 0);                       // and read only
    EXPECT_EQ(bus.Read16(kBase + 0x99E), 0xFFFF);
    EXPECT_EQ(bus.Read32(kBase + kImmrMapSize), 0xFFFFFFFFu);      // past the map
    // Refused reads answer all ones in their own width, and each refused access leaves one entry
    // of address, width and write flag, in the order made.
    EXPECT_EQ(board.Router().Faults(), (std::vector<BusFault>{
                                           {kBase + 0x11C, 16, false},
                                           {kBase + 0x100, 16, true},
                                           {kBase + 0x108, 32, false},
                                           {kBase + 0x102, 32, true},
                                           {kBase + 0x99C, 32, false},
                                           {kBase + 0x99C, 16, true},
                                           {kBase + 0x99E, 16, false},
                                           {kBase + 0x4000, 32, false},
                                       }));
    EXPECT_EQ(board.TimerCount(), 0) << "a faulting access does not clock the timer";
}

TEST(BoardTimer, CountsOnePerReadAndWrapsAfterFFFF) {
    struct Case {
        const char* name;
        uint16_t start;
        std::vector<uint16_t> reads;
    } const cases[] = {
        {"FromZero", 0, {0, 1, 2, 3}},
        {"AcrossTheWrap", 0xFFFD, {0xFFFD, 0xFFFE, 0xFFFF, 0x0000, 0x0001}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Board board(BoardConfig{.timerStart = k.start});
        // Each read returns the count before its own increment, so the first one yields the start
        // value.
        for (uint16_t want : k.reads) EXPECT_EQ(hw::Bus().Read16(0xFA20099C), want);
        // TimerCount does not advance the timer, so it shows one more than the last read. The cast
        // brings the sum back to 16 bits after integer promotion.
        EXPECT_EQ(board.TimerCount(), static_cast<uint16_t>(k.reads.back() + 1));
    }
}

TEST(BoardTimer, TimerSetMovesTheCount) {
    Board board;
    board.TimerSet(0xFFFF);
    EXPECT_EQ(hw::Bus().Read16(0xFA20099C), 0xFFFF);
    EXPECT_EQ(hw::Bus().Read16(0xFA20099C), 0);
}

// A device other people's code maps beside the board's own registers.
class FpgaStub final : public BusDevice {
public:
    uint16_t reg = 0x5A5A;
    uint32_t lastOff = 0;
    bool Read16(uint32_t off, uint16_t& v) override { lastOff = off; v = reg; return true; }
    bool Write16(uint32_t off, uint16_t v) override { lastOff = off; reg = v; return true; }
    // Returning false refuses the access; the window below is mapped for 16-bit accesses only
    // anyway.
    bool Read32(uint32_t, uint32_t&) override { return false; }
    bool Write32(uint32_t, uint32_t) override { return false; }
};

TEST(BoardMap, OtherDevicesMapThroughTheRouter) {
    Board board;
    FpgaStub fpga;
    board.Router().Map(0xFA400000, 0x40000, kBus16, fpga);
    hw::Bus().Write16(0xFA400010, 0x1234);
    EXPECT_EQ(fpga.lastOff, 0x10u);
    // The device receives offsets from its window's base, so 0xFA43FFFE arrives as 0x3FFFE, the
    // last halfword.
    EXPECT_EQ(hw::Bus().Read16(0xFA43FFFE), 0x1234);
    EXPECT_EQ(fpga.lastOff, 0x3FFFEu);
    EXPECT_EQ(hw::Bus().Read16(0xFA20099C), 0) << "the board's timer still answers";
    EXPECT_TRUE(board.Router().Faults().empty());
    // The first address past the window, 0xFA400000 + 0x40000.
    EXPECT_EQ(hw::Bus().Read16(0xFA440000), 0xFFFF);
    EXPECT_EQ(board.Router().Faults(), (std::vector<BusFault>{{0xFA440000, 16, false}}));
    // fpga is declared after board and so is destroyed first; unmapping keeps the router from
    // holding a device that is gone.
    board.Router().Unmap(fpga);
}

}  // namespace
}  // namespace boardsim
