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
//  - Block operations: each is defined as exactly the loop of single
//    accesses in its body here; a bus may do the same in one call, with the
//    same effect on every device and the same answers.
#pragma once
#include <cstdint>

namespace hw {

// What a run of compare pairs answers: the OR of the mismatch masks read,
// and per DUT (mask bits 0..3) the number of reads that had its bit set.
struct CompareTally {
    uint16_t orMask = 0;
    uint32_t counts[4] = {0, 0, 0, 0};

    void Add(uint16_t mask) {
        orMask = static_cast<uint16_t>(orMask | mask);
        for (uint32_t d = 0; d < 4; ++d) counts[d] += (mask >> d) & 1u;
    }
};

class HwBus {
public:
    virtual uint16_t Read16(uint32_t addr) = 0;
    virtual void Write16(uint32_t addr, uint16_t value) = 0;
    virtual uint32_t Read32(uint32_t addr) = 0;
    virtual void Write32(uint32_t addr, uint32_t value) = 0;

    // ---- block operations ----

    // n writes to one port; each byte goes out as one 16-bit bus word.
    virtual void PortWrite8(uint32_t port, const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Write16(port, bytes[i]);
    }
    // n writes of 16-bit words to one port.
    virtual void PortWrite16(uint32_t port, const uint16_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Write16(port, words[i]);
    }
    // n pairs: the element to the compare register, then a read of the port;
    // every answer is added to the tally.
    virtual void PortCompare8(uint32_t compare, uint32_t port, const uint8_t* bytes, uint32_t n, CompareTally& t) {
        for (uint32_t i = 0; i < n; ++i) {
            Write16(compare, bytes[i]);
            t.Add(Read16(port));
        }
    }
    virtual void PortCompare16(uint32_t compare, uint32_t port, const uint16_t* words, uint32_t n, CompareTally& t) {
        for (uint32_t i = 0; i < n; ++i) {
            Write16(compare, words[i]);
            t.Add(Read16(port));
        }
    }
    // n reads of one port.
    virtual void PortRead16(uint32_t port, uint16_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) words[i] = Read16(port);
    }
    // n reads of one port, keeping the low byte of each.
    virtual void PortRead8(uint32_t port, uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(Read16(port));
    }
    // A RAM window: n 32-bit words at addr, addr + 4, ...
    virtual void RamWrite32(uint32_t addr, const uint32_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) Write32(addr + 4 * i, words[i]);
    }
    virtual void RamRead32(uint32_t addr, uint32_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) words[i] = Read32(addr + 4 * i);
    }
    // The same RAM writes from bytes: n / 4 words (n a multiple of 4), each
    // made of four bytes most significant first, as a big-endian processor
    // holds a word in its memory.
    virtual void RamWriteBytes(uint32_t addr, const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n / 4; ++i, bytes += 4)
            Write32(addr + 4 * i, uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3]);
    }

    // A strobed cycle on a port: `bit` of the 32-bit line register set
    // around the write of `value` to the port, each a read-modify-write of
    // the line register.
    virtual void LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) {
        Write32(line, Read32(line) | bit);
        Write16(port, value);
        Write32(line, Read32(line) & ~bit);
    }
    // The same cycle with a word of its own for each of four sockets: the
    // words go into the four data registers, the data select (read first) is
    // set to all ones, the cycle writes 0 to the port, then the data select
    // goes back to what it was and the data registers to 0.
    struct OwnWordRegs {
        uint32_t data[4];
        uint32_t select;
    };
    virtual void LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port, const OwnWordRegs& regs,
                                   const uint16_t words[4]) {
        for (uint32_t d = 0; d < 4; ++d) Write16(regs.data[d], words[d]);
        const uint16_t select = Read16(regs.select);
        Write16(regs.select, 0xFFFF);
        Write32(line, Read32(line) | bit);
        Write16(port, 0);
        Write32(line, Read32(line) & ~bit);
        Write16(regs.select, select);
        for (uint32_t d = 0; d < 4; ++d) Write16(regs.data[d], 0);
    }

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
