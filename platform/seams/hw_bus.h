// Hardware bus seam: every register, port and RAM access of the module goes
// through here by 32-bit bus address. Addresses are never dereferenced.
//
// Contract:
//  - Accesses happen in program order, each one exactly once (reads have side
//    effects: a gang-port read clocks every enabled socket).
//  - An access to an unmapped address, or of a width the target does not
//    decode, is a bus fault: the platform records it and the read answers
//    all ones. The module never relies on a fault.
//  - SprRead(638) answers the internal-memory base of the controller.
//  - Interrupt masking nests through IrqGuard; it restores the state it found.
#pragma once
#include <cstdint>

namespace hw {

class HwBus {
public:
    virtual uint16_t Read16(uint32_t addr) = 0;
    virtual void Write16(uint32_t addr, uint16_t value) = 0;
    virtual uint32_t Read32(uint32_t addr) = 0;
    virtual void Write32(uint32_t addr, uint32_t value) = 0;

    // Special-purpose register read (mfspr).
    virtual uint32_t SprRead(uint32_t spr) = 0;

    // Masks the external interrupts; answers whether they were enabled.
    virtual bool IrqDisable() = 0;
    // Puts back the state IrqDisable answered.
    virtual void IrqRestore(bool wasEnabled) = 0;

protected:
    ~HwBus() = default;
};

// The bus the module talks to. The platform installs it before the module
// runs; BusSet(nullptr) uninstalls it.
HwBus& Bus();
void BusSet(HwBus* bus);

// Masks external interrupts for its lifetime (also when an error unwinds).
class IrqGuard {
public:
    IrqGuard() : m_wasEnabled(Bus().IrqDisable()) {}
    ~IrqGuard() { Bus().IrqRestore(m_wasEnabled); }
    IrqGuard(const IrqGuard&) = delete;
    IrqGuard& operator=(const IrqGuard&) = delete;

private:
    bool m_wasEnabled;
};

}  // namespace hw
