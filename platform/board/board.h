// The simulated PowerPC controller board: the bus router, the MPC8xx memory
// controller's chip-select registers of the FPGA's two possible chip selects,
// and the counter of timer 1, all at the internal-memory base.
//
// Map at the internal-memory base (IMMR with its low 16 bits cleared), 16 KiB:
//   +0x100 BR0, +0x104 OR0, +0x118 BR3, +0x11C OR3   32-bit, read/write
//   +0x99C timer 1 counter                           16-bit, read only; each
//                                                    read answers the count and
//                                                    advances it by one
// Any other offset or width in the map is a bus fault. The registers only
// store what is written; they do not move any device on the bus.
#pragma once
#include <cstdint>

#include "board/bus_router.h"

namespace boardsim {

// Where the board puts the FPGA (at 0xFA400000).
enum class FpgaChipSelect : uint8_t { Cs3, Cs0, None };

struct BoardConfig {
    FpgaChipSelect fpgaCs = FpgaChipSelect::Cs3;
    uint8_t waitStates = 3;     // OR bits 4-7 of the FPGA's chip select (0..15)
    bool orPatchBit = false;    // OR bit 0x8000 of the FPGA's chip select
    uint32_t immr = kImmrDefault;
    uint16_t timerStart = 0;    // first count timer 1 answers
};

// Register offsets from the internal-memory base.
inline constexpr uint32_t kRegBR0 = 0x100;
inline constexpr uint32_t kRegOR0 = 0x104;
inline constexpr uint32_t kRegBR3 = 0x118;
inline constexpr uint32_t kRegOR3 = 0x11C;
inline constexpr uint32_t kRegTimer1Count = 0x99C;
inline constexpr uint32_t kImmrMapSize = 0x4000;

// Reset values. The FPGA's chip select decodes 1 MiB at 0xFA400000; the other
// one holds boot flash at 0xFE000000 with a different wait-state field (10),
// so reading the wrong option register shows.
inline constexpr uint32_t kBrFpga = 0xFA400001;
inline constexpr uint32_t kBrFlash = 0xFE000001;
inline constexpr uint32_t kBrUnused = 0x00000000;
inline constexpr uint32_t kOrFpgaBase = 0xFFF00006;  // | waitStates << 4 | 0x8000
inline constexpr uint32_t kOrFlash = 0xFF800DA4;
inline constexpr uint32_t kOrWaitStateMask = 0xF0;
inline constexpr uint32_t kOrPatchBit = 0x8000;

// Contract: constructing a Board installs its router as hw::Bus(); the
// destructor puts back the bus that was installed before. One Board at a
// time is the normal case. Throws std::invalid_argument for waitStates > 15.
class Board final : private BusDevice {
public:
    explicit Board(const BoardConfig& config = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Other devices (FPGA at 0xFA400000, streaming registers at 0xFA800000)
    // map themselves here.
    BusRouter& Router() { return m_router; }

    struct MemCtl {
        uint32_t br0, or0, br3, or3;
    };
    MemCtl& MemoryController() { return m_memCtl; }
    uint16_t TimerCount() const { return m_timer; }  // the next read's answer
    void TimerSet(uint16_t count) { m_timer = count; }

private:
    bool Read16(uint32_t off, uint16_t& value) override;
    bool Write16(uint32_t off, uint16_t value) override;
    bool Read32(uint32_t off, uint32_t& value) override;
    bool Write32(uint32_t off, uint32_t value) override;
    uint32_t* MemCtlReg(uint32_t off);

    BusRouter m_router;
    MemCtl m_memCtl{};
    uint16_t m_timer;
    hw::HwBus* m_previous;
};

}  // namespace boardsim
