// The simulated controller board's bus: a router that hands each access to
// the device whose address window holds it, records bus faults, answers the
// SPR reads and keeps the interrupt mask.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "seams/hw_bus.h"

namespace boardsim {

// Access widths a window decodes (a mask).
enum BusWidths : uint8_t { kBus16 = 1, kBus32 = 2, kBus16And32 = kBus16 | kBus32 };

// A device on the bus: the FPGA, the streaming registers, the board's own
// registers.
//
// Contract:
//  - `off` is the byte offset from the base of the window the device was
//    mapped with. The router calls only the widths that window decodes.
//  - Each call is one bus access, made exactly once, in program order.
//  - Answer false when the offset is not decoded at that width (a hole in
//    the window): the router records a bus fault and a read answers all
//    ones; `value` is then ignored.
//  - Called from one context at a time; no allocation or logging here on
//    the main road.
class BusDevice {
public:
    virtual bool Read16(uint32_t off, uint16_t& value) = 0;
    virtual bool Write16(uint32_t off, uint16_t value) = 0;
    virtual bool Read32(uint32_t off, uint32_t& value) = 0;
    virtual bool Write32(uint32_t off, uint32_t value) = 0;

    // Block forms of hw::HwBus's block operations, at window offsets. Each
    // answers how many of its accesses were made, in order: all of them, or
    // those before the first access the device does not decode (that one is
    // not made; the router records it and goes on with single accesses).
    // The compare form makes two accesses per element (the compare write,
    // then the port read). The defaults are the loops of single accesses; a
    // device overrides one to do the whole run in one call with exactly the
    // same effect. The router calls a port form only when its window decodes
    // 16-bit accesses, a RAM form only when the whole run lies in one window
    // that decodes 32-bit accesses.
    virtual uint32_t PortWrite8(uint32_t off, const uint8_t* bytes, uint32_t n);
    virtual uint32_t PortWrite16(uint32_t off, const uint16_t* words, uint32_t n);
    virtual uint32_t PortCompare8(uint32_t cmpOff, uint32_t portOff, const uint8_t* bytes, uint32_t n,
                                  hw::CompareTally& t);
    virtual uint32_t PortCompare16(uint32_t cmpOff, uint32_t portOff, const uint16_t* words, uint32_t n,
                                   hw::CompareTally& t);
    virtual uint32_t PortRead16(uint32_t off, uint16_t* words, uint32_t n);
    virtual uint32_t PortRead8(uint32_t off, uint8_t* bytes, uint32_t n);
    virtual uint32_t RamWrite32(uint32_t off, const uint32_t* words, uint32_t n);
    virtual uint32_t RamRead32(uint32_t off, uint32_t* words, uint32_t n);
    // Answers the words written (n / 4 of them when all are).
    virtual uint32_t RamWriteBytes(uint32_t off, const uint8_t* bytes, uint32_t n);
    // The strobed cycles, all or nothing: true when the device made every
    // access (every one decodes), false when it made none (the router then
    // makes them one by one). The router calls them only when every address
    // lies in this window and it decodes both widths.
    virtual bool LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value);
    virtual bool LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port, const hw::HwBus::OwnWordRegs& regs,
                                   const uint16_t words[4]);

protected:
    ~BusDevice() = default;
};

// One recorded bus fault.
struct BusFault {
    uint32_t addr;  // bus address; the SPR number for an SPR read
    uint8_t width;  // 16 or 32 (bits); 0 for an SPR read
    bool write;
    bool operator==(const BusFault&) const = default;
};

// The internal-memory base register (IMMR) and what the board answers in it.
inline constexpr uint32_t kSprImmr = 638;
inline constexpr uint32_t kImmrDefault = 0xFA200000;

// Routes accesses to mapped devices. Windows are kept in a small table sorted
// by base; an access in the window of the last hit costs one range check and
// one virtual call, any other one binary search more.
//
// Contract:
//  - Map/Unmap at set-up, not while the module runs (the table is not
//    synchronised with accesses). Accesses come from one context at a time.
//  - Unmapped address or undecoded width: fault recorded, reads all ones.
//  - SprRead(638) answers the IMMR value (settable); any other SPR is a
//    fault and answers 0.
//  - IrqDisable masks and answers whether interrupts were enabled;
//    IrqRestore puts that state back. Interrupts start enabled.
class BusRouter : public hw::HwBus {
public:
    BusRouter() = default;
    virtual ~BusRouter() = default;
    BusRouter(const BusRouter&) = delete;
    BusRouter& operator=(const BusRouter&) = delete;

    // Maps [base, base + size) to dev for the given widths. Throws
    // std::invalid_argument on an empty or wrapping window, no widths, or an
    // overlap with a mapped window. The device must outlive its mapping.
    void Map(uint32_t base, uint32_t size, uint8_t widths, BusDevice& dev);
    // Removes every window of dev.
    void Unmap(const BusDevice& dev);

    uint16_t Read16(uint32_t addr) override;
    void Write16(uint32_t addr, uint16_t value) override;
    uint32_t Read32(uint32_t addr) override;
    void Write32(uint32_t addr, uint32_t value) override;
    // Block operations: one call to the device when it lies in one window
    // (see BusDevice), else the single accesses.
    void PortWrite8(uint32_t port, const uint8_t* bytes, uint32_t n) override;
    void PortWrite16(uint32_t port, const uint16_t* words, uint32_t n) override;
    void PortCompare8(uint32_t compare, uint32_t port, const uint8_t* bytes, uint32_t n,
                      hw::CompareTally& t) override;
    void PortCompare16(uint32_t compare, uint32_t port, const uint16_t* words, uint32_t n,
                       hw::CompareTally& t) override;
    void PortRead16(uint32_t port, uint16_t* words, uint32_t n) override;
    void PortRead8(uint32_t port, uint8_t* bytes, uint32_t n) override;
    void RamWrite32(uint32_t addr, const uint32_t* words, uint32_t n) override;
    void RamRead32(uint32_t addr, uint32_t* words, uint32_t n) override;
    void RamWriteBytes(uint32_t addr, const uint8_t* bytes, uint32_t n) override;
    void LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) override;
    void LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port, const OwnWordRegs& regs,
                           const uint16_t words[4]) override;
    uint32_t SprRead(uint32_t spr) override;
    bool IrqDisable() override;
    void IrqRestore(bool wasEnabled) override;

    void ImmrSet(uint32_t value) { m_immr = value; }

    // Faults in the order they happened (safe from any thread).
    std::vector<BusFault> Faults() const;
    void FaultsClear();

    bool IrqEnabled() const { return m_irqEnabled; }
    // Number of IrqDisable calls so far (nested ones included).
    uint32_t IrqDisableCount() const { return m_irqDisables; }

protected:
    void FaultRecord(uint32_t addr, uint8_t width, bool write);

private:
    struct Window {
        uint32_t base;
        uint32_t size;
        uint8_t widths;
        BusDevice* dev;
    };
    // The window holding addr that decodes width, or nullptr. Runs of
    // accesses stay in one window (the FPGA's, mostly) or go back and forth
    // between two (the FPGA's and the streaming engine's): the windows of the
    // last two hits are tried before the search.
    const Window* Find(uint32_t addr, uint8_t width) const {
        const Window* w = m_last.load(std::memory_order_relaxed);
        if (w == nullptr || addr - w->base >= w->size) {
            w = Search(addr);
            if (w == nullptr) return nullptr;
        }
        return (w->widths & width) ? w : nullptr;
    }
    // The window holding addr, remembered as the last hit; nullptr if none.
    const Window* Search(uint32_t addr) const;
    static bool Holds(const Window* w, uint32_t addr) { return w != nullptr && addr - w->base < w->size; }
    // The window holding all of [addr, addr + bytes) that decodes width.
    const Window* FindRun(uint32_t addr, uint64_t bytes, uint8_t width) const;
    template <typename T>
    void ComparePairs(uint32_t compare, uint32_t port, const T* values, uint32_t n, hw::CompareTally& t);

    std::vector<Window> m_windows;  // sorted by base, disjoint
    // The window of the last hit (into m_windows); processes may share the bus.
    mutable std::atomic<const Window*> m_last{nullptr};
    mutable std::atomic<const Window*> m_before{nullptr};  // the last hit's predecessor
    uint32_t m_immr = kImmrDefault;
    bool m_irqEnabled = true;
    uint32_t m_irqDisables = 0;
    mutable std::mutex m_faultMutex;
    std::vector<BusFault> m_faults;
};

// The bus hw::Bus() answers when none is installed: nothing is mapped, every
// access (SPR reads included) is a fault. Tests read its faults.
BusRouter& FallbackBus();

}  // namespace boardsim
