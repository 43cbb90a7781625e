// The simulated programmer FPGA: its ports and host registers on the board's
// bus at 0xFA400000 (see fpga_map.h).
//
// The register file stores what the module writes and answers it back. The
// socket-mode register's bits 12..15 follow the host's socket states
// (SocketModeSet): a module write leaves them as the host set them.
#pragma once
#include <cstdint>

#include "board/bus_router.h"
#include "fpga/fpga_map.h"

namespace fpgasim {

enum class FpgaKind : uint8_t { Standard, PageEngine, Streaming };

// The version register each kind answers (low 16 bits version, bits 24..31 revision).
constexpr uint32_t VersionWord(FpgaKind kind) {
    switch (kind) {
        case FpgaKind::PageEngine: return 0x0500F110u;  // accelerated, revision 5
        case FpgaKind::Streaming: return 0x0200F112u;   // streaming revision 2
        case FpgaKind::Standard:
        default: return 0x00000010u;
    }
}

class SimFpga final : private boardsim::BusDevice {
public:
    explicit SimFpga(boardsim::BusRouter& router, FpgaKind kind = FpgaKind::Standard);
    ~SimFpga();
    SimFpga(const SimFpga&) = delete;
    SimFpga& operator=(const SimFpga&) = delete;

    FpgaKind Kind() const { return m_kind; }

    // Host side: the active DUTs (bit i = DUT i + 1) shown in bits 12..15 of
    // the socket-mode register.
    void ActiveDutsSet(uint8_t dutMask);
    uint8_t ActiveDuts() const { return static_cast<uint8_t>((m_regs[fpgamap::kSocketMode] >> 12) & 0xF); }

    // Register contents as the module left them (tests).
    uint32_t Reg(uint32_t index) const { return m_regs[index]; }
    void RegSet(uint32_t index, uint32_t value) { m_regs[index] = value; }

private:
    bool Read16(uint32_t off, uint16_t& value) override;
    bool Write16(uint32_t off, uint16_t value) override;
    bool Read32(uint32_t off, uint32_t& value) override;
    bool Write32(uint32_t off, uint32_t value) override;
    // The register index at a window offset, or -1.
    static int RegIndexAt(uint32_t off);

    boardsim::BusRouter& m_router;
    FpgaKind m_kind;
    uint32_t m_regs[fpgamap::kRegCount] = {};
    uint16_t m_ports[4] = {};  // gang, single, compare, compare mask
};

}  // namespace fpgasim
