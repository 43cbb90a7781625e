#include "fpga/sim_fpga.h"

namespace fpgasim {

using namespace fpgamap;

SimFpga::SimFpga(boardsim::BusRouter& router, FpgaKind kind) : m_router(router), m_kind(kind) {
    m_regs[kVersion] = VersionWord(kind);
    m_router.Map(kBase, kWindowSize, boardsim::kBus16And32, *this);
}

SimFpga::~SimFpga() { m_router.Unmap(*this); }

void SimFpga::ActiveDutsSet(uint8_t dutMask) {
    m_regs[kSocketMode] = (m_regs[kSocketMode] & ~0xF000u) | (static_cast<uint32_t>(dutMask & 0xF) << 12);
}

int SimFpga::RegIndexAt(uint32_t off) {
    const uint32_t rel = off - (kRegBlock - kBase);
    if (off < kRegBlock - kBase || rel >= 4 * kRegCount || rel % 4 != 0) return -1;
    const uint32_t idx = rel / 4;
    return IsKnownIndex(idx) ? static_cast<int>(idx) : -1;
}

bool SimFpga::Read16(uint32_t off, uint16_t& value) {
    if (off < 8 && off % 2 == 0) {
        value = m_ports[off / 2];
        return true;
    }
    const int idx = RegIndexAt(off);
    if (idx < 0 || Is32Bit(static_cast<uint32_t>(idx))) return false;
    value = static_cast<uint16_t>(m_regs[idx]);
    return true;
}

bool SimFpga::Write16(uint32_t off, uint16_t value) {
    if (off < 8 && off % 2 == 0) {
        m_ports[off / 2] = value;
        return true;
    }
    const int idx = RegIndexAt(off);
    if (idx < 0 || Is32Bit(static_cast<uint32_t>(idx)) || idx == kVersion) return false;
    if (idx == kSocketMode)
        m_regs[idx] = (m_regs[idx] & 0xF000u) | (value & 0x0FFFu);
    else
        m_regs[idx] = value;
    return true;
}

bool SimFpga::Read32(uint32_t off, uint32_t& value) {
    const int idx = RegIndexAt(off);
    if (idx < 0 || !(Is32Bit(static_cast<uint32_t>(idx)) || idx == kVersion)) return false;
    value = m_regs[idx];
    return true;
}

bool SimFpga::Write32(uint32_t off, uint32_t value) {
    const int idx = RegIndexAt(off);
    if (idx < 0 || !Is32Bit(static_cast<uint32_t>(idx))) return false;
    m_regs[idx] = value;
    return true;
}

}  // namespace fpgasim
