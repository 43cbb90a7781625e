#include "board/board.h"

#include <stdexcept>

namespace boardsim {

Board::Board(const BoardConfig& config) : m_timer(config.timerStart), m_previous(&hw::Bus()) {
    if (config.waitStates > 15) throw std::invalid_argument("Board: wait states above 15");
    const uint32_t orFpga = kOrFpgaBase | uint32_t{config.waitStates} << 4 |
                            (config.orPatchBit ? kOrPatchBit : 0);
    switch (config.fpgaCs) {
    case FpgaChipSelect::Cs3: m_memCtl = {kBrFlash, kOrFlash, kBrFpga, orFpga}; break;
    case FpgaChipSelect::Cs0: m_memCtl = {kBrFpga, orFpga, kBrFlash, kOrFlash}; break;
    case FpgaChipSelect::None: m_memCtl = {kBrFlash, kOrFlash, kBrUnused, 0}; break;
    }
    m_router.ImmrSet(config.immr);
    m_router.Map(config.immr & 0xFFFF0000, kImmrMapSize, kBus16And32, *this);
    hw::BusSet(&m_router);
}

Board::~Board() {
    hw::BusSet(m_previous == &FallbackBus() ? nullptr : m_previous);
}

uint32_t* Board::MemCtlReg(uint32_t off) {
    switch (off) {
    case kRegBR0: return &m_memCtl.br0;
    case kRegOR0: return &m_memCtl.or0;
    case kRegBR3: return &m_memCtl.br3;
    case kRegOR3: return &m_memCtl.or3;
    default: return nullptr;
    }
}

bool Board::Read16(uint32_t off, uint16_t& value) {
    if (off != kRegTimer1Count) return false;
    value = m_timer++;  // wraps from 0xFFFF to 0
    return true;
}

bool Board::Write16(uint32_t, uint16_t) { return false; }

bool Board::Read32(uint32_t off, uint32_t& value) {
    const uint32_t* reg = MemCtlReg(off);
    if (reg) value = *reg;
    return reg != nullptr;
}

bool Board::Write32(uint32_t off, uint32_t value) {
    uint32_t* reg = MemCtlReg(off);
    if (reg) *reg = value;
    return reg != nullptr;
}

}  // namespace boardsim
