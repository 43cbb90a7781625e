#include "board/bus_router.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace boardsim {

void BusRouter::Map(uint32_t base, uint32_t size, uint8_t widths, BusDevice& dev) {
    if (size == 0 || uint64_t{base} + size > (uint64_t{1} << 32) || (widths & kBus16And32) == 0)
        throw std::invalid_argument("BusRouter::Map: bad window");
    auto at = std::upper_bound(m_windows.begin(), m_windows.end(), base,
                               [](uint32_t b, const Window& w) { return b < w.base; });
    const bool overlapsPrev = at != m_windows.begin() && base - (at - 1)->base < (at - 1)->size;
    const bool overlapsNext = at != m_windows.end() && at->base - base < size;
    if (overlapsPrev || overlapsNext) throw std::invalid_argument("BusRouter::Map: windows overlap");
    m_windows.insert(at, Window{base, size, widths, &dev});
    m_last.store(nullptr, std::memory_order_relaxed);
    m_before.store(nullptr, std::memory_order_relaxed);
}

void BusRouter::Unmap(const BusDevice& dev) {
    std::erase_if(m_windows, [&](const Window& w) { return w.dev == &dev; });
    m_last.store(nullptr, std::memory_order_relaxed);
    m_before.store(nullptr, std::memory_order_relaxed);
}

const BusRouter::Window* BusRouter::Search(uint32_t addr) const {
    const Window* last = m_last.load(std::memory_order_relaxed);
    if (const Window* b = m_before.load(std::memory_order_relaxed); Holds(b, addr)) {
        m_before.store(last, std::memory_order_relaxed);
        m_last.store(b, std::memory_order_relaxed);
        return b;
    }
    auto at = std::upper_bound(m_windows.begin(), m_windows.end(), addr,
                               [](uint32_t a, const Window& x) { return a < x.base; });
    if (at == m_windows.begin()) return nullptr;
    const Window* w = &*(at - 1);
    if (addr - w->base >= w->size) return nullptr;
    m_before.store(last, std::memory_order_relaxed);
    m_last.store(w, std::memory_order_relaxed);
    return w;
}

uint16_t BusRouter::Read16(uint32_t addr) {
    uint16_t v = 0;
    if (const Window* w = Find(addr, kBus16); w && w->dev->Read16(addr - w->base, v)) return v;
    FaultRecord(addr, 16, false);
    return 0xFFFF;
}

void BusRouter::Write16(uint32_t addr, uint16_t value) {
    if (const Window* w = Find(addr, kBus16); w && w->dev->Write16(addr - w->base, value)) return;
    FaultRecord(addr, 16, true);
}

uint32_t BusRouter::Read32(uint32_t addr) {
    uint32_t v = 0;
    if (const Window* w = Find(addr, kBus32); w && w->dev->Read32(addr - w->base, v)) return v;
    FaultRecord(addr, 32, false);
    return 0xFFFFFFFF;
}

void BusRouter::Write32(uint32_t addr, uint32_t value) {
    if (const Window* w = Find(addr, kBus32); w && w->dev->Write32(addr - w->base, value)) return;
    FaultRecord(addr, 32, true);
}

// ---------------------------------------------------------------- block forms

uint32_t BusDevice::PortWrite8(uint32_t off, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!Write16(off, bytes[i])) return i;
    return n;
}

uint32_t BusDevice::PortWrite16(uint32_t off, const uint16_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!Write16(off, words[i])) return i;
    return n;
}

namespace {

template <typename T>
uint32_t DeviceComparePairs(BusDevice& dev, uint32_t cmpOff, uint32_t portOff, const T* values, uint32_t n,
                            hw::CompareTally& t) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!dev.Write16(cmpOff, values[i])) return 2 * i;
        uint16_t mask = 0;
        if (!dev.Read16(portOff, mask)) return 2 * i + 1;
        t.Add(mask);
    }
    return 2 * n;
}

}  // namespace

uint32_t BusDevice::PortCompare8(uint32_t cmpOff, uint32_t portOff, const uint8_t* bytes, uint32_t n,
                                 hw::CompareTally& t) {
    return DeviceComparePairs(*this, cmpOff, portOff, bytes, n, t);
}

uint32_t BusDevice::PortCompare16(uint32_t cmpOff, uint32_t portOff, const uint16_t* words, uint32_t n,
                                  hw::CompareTally& t) {
    return DeviceComparePairs(*this, cmpOff, portOff, words, n, t);
}

uint32_t BusDevice::PortRead16(uint32_t off, uint16_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!Read16(off, words[i])) return i;
    return n;
}

uint32_t BusDevice::PortRead8(uint32_t off, uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t v = 0;
        if (!Read16(off, v)) return i;
        bytes[i] = static_cast<uint8_t>(v);
    }
    return n;
}

uint32_t BusDevice::RamWrite32(uint32_t off, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!Write32(off + 4 * i, words[i])) return i;
    return n;
}

uint32_t BusDevice::RamRead32(uint32_t off, uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!Read32(off + 4 * i, words[i])) return i;
    return n;
}

uint32_t BusDevice::RamWriteBytes(uint32_t off, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n / 4; ++i, bytes += 4)
        if (!Write32(off + 4 * i, uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3]))
            return i;
    return n / 4;
}

bool BusDevice::LineCycle(uint32_t, uint32_t, uint32_t, uint16_t) { return false; }
bool BusDevice::LineCycleOwnWords(uint32_t, uint32_t, uint32_t, const hw::HwBus::OwnWordRegs&, const uint16_t*) {
    return false;
}

const BusRouter::Window* BusRouter::FindRun(uint32_t addr, uint64_t bytes, uint8_t width) const {
    const Window* w = Find(addr, width);
    return (w != nullptr && uint64_t{addr - w->base} + bytes <= w->size) ? w : nullptr;
}

// In each block operation below, an access the device did not decode is
// recorded as its single access would be, and the rest of the run goes on
// as single accesses (the base-class loop).

void BusRouter::PortWrite8(uint32_t port, const uint8_t* bytes, uint32_t n) {
    const Window* w = Find(port, kBus16);
    const uint32_t done = w != nullptr ? w->dev->PortWrite8(port - w->base, bytes, n) : 0;
    if (done >= n) return;
    if (w != nullptr) FaultRecord(port, 16, true);
    const uint32_t from = w != nullptr ? done + 1 : 0;
    HwBus::PortWrite8(port, bytes + from, n - from);
}

void BusRouter::PortWrite16(uint32_t port, const uint16_t* words, uint32_t n) {
    const Window* w = Find(port, kBus16);
    const uint32_t done = w != nullptr ? w->dev->PortWrite16(port - w->base, words, n) : 0;
    if (done >= n) return;
    if (w != nullptr) FaultRecord(port, 16, true);
    const uint32_t from = w != nullptr ? done + 1 : 0;
    HwBus::PortWrite16(port, words + from, n - from);
}

template <typename T>
void BusRouter::ComparePairs(uint32_t compare, uint32_t port, const T* values, uint32_t n, hw::CompareTally& t) {
    const Window* w = Find(port, kBus16);
    if (w == nullptr || Find(compare, kBus16) != w) {
        for (uint32_t i = 0; i < n; ++i) {
            Write16(compare, values[i]);
            t.Add(Read16(port));
        }
        return;
    }
    uint32_t done;
    if constexpr (sizeof(T) == 1)
        done = w->dev->PortCompare8(compare - w->base, port - w->base, values, n, t);
    else
        done = w->dev->PortCompare16(compare - w->base, port - w->base, values, n, t);
    if (done >= 2 * n) return;
    const uint32_t e = done / 2;
    if (done % 2 == 0) {
        FaultRecord(compare, 16, true);
        t.Add(Read16(port));
    } else {
        FaultRecord(port, 16, false);
        t.Add(0xFFFF);
    }
    for (uint32_t i = e + 1; i < n; ++i) {
        Write16(compare, values[i]);
        t.Add(Read16(port));
    }
}

void BusRouter::PortCompare8(uint32_t compare, uint32_t port, const uint8_t* bytes, uint32_t n,
                             hw::CompareTally& t) {
    ComparePairs(compare, port, bytes, n, t);
}

void BusRouter::PortCompare16(uint32_t compare, uint32_t port, const uint16_t* words, uint32_t n,
                              hw::CompareTally& t) {
    ComparePairs(compare, port, words, n, t);
}

void BusRouter::PortRead16(uint32_t port, uint16_t* words, uint32_t n) {
    const Window* w = Find(port, kBus16);
    const uint32_t done = w != nullptr ? w->dev->PortRead16(port - w->base, words, n) : 0;
    if (done >= n) return;
    if (w == nullptr) {
        HwBus::PortRead16(port, words, n);
        return;
    }
    FaultRecord(port, 16, false);
    words[done] = 0xFFFF;
    HwBus::PortRead16(port, words + done + 1, n - done - 1);
}

void BusRouter::PortRead8(uint32_t port, uint8_t* bytes, uint32_t n) {
    const Window* w = Find(port, kBus16);
    const uint32_t done = w != nullptr ? w->dev->PortRead8(port - w->base, bytes, n) : 0;
    if (done >= n) return;
    if (w == nullptr) {
        HwBus::PortRead8(port, bytes, n);
        return;
    }
    FaultRecord(port, 16, false);
    bytes[done] = 0xFF;
    HwBus::PortRead8(port, bytes + done + 1, n - done - 1);
}

void BusRouter::RamWrite32(uint32_t addr, const uint32_t* words, uint32_t n) {
    const Window* w = FindRun(addr, uint64_t{n} * 4, kBus32);
    const uint32_t done = w != nullptr ? w->dev->RamWrite32(addr - w->base, words, n) : 0;
    if (done >= n) return;
    if (w == nullptr) {
        HwBus::RamWrite32(addr, words, n);
        return;
    }
    FaultRecord(addr + 4 * done, 32, true);
    HwBus::RamWrite32(addr + 4 * (done + 1), words + done + 1, n - done - 1);
}

void BusRouter::RamRead32(uint32_t addr, uint32_t* words, uint32_t n) {
    const Window* w = FindRun(addr, uint64_t{n} * 4, kBus32);
    const uint32_t done = w != nullptr ? w->dev->RamRead32(addr - w->base, words, n) : 0;
    if (done >= n) return;
    if (w == nullptr) {
        HwBus::RamRead32(addr, words, n);
        return;
    }
    FaultRecord(addr + 4 * done, 32, false);
    words[done] = 0xFFFFFFFF;
    HwBus::RamRead32(addr + 4 * (done + 1), words + done + 1, n - done - 1);
}

void BusRouter::RamWriteBytes(uint32_t addr, const uint8_t* bytes, uint32_t n) {
    const uint32_t words = n / 4;
    const Window* w = FindRun(addr, uint64_t{words} * 4, kBus32);
    const uint32_t done = w != nullptr ? w->dev->RamWriteBytes(addr - w->base, bytes, 4 * words) : 0;
    if (done >= words) return;
    if (w == nullptr) {
        HwBus::RamWriteBytes(addr, bytes, 4 * words);
        return;
    }
    FaultRecord(addr + 4 * done, 32, true);
    HwBus::RamWriteBytes(addr + 4 * (done + 1), bytes + 4 * (done + 1), 4 * (words - done - 1));
}

void BusRouter::LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) {
    const Window* w = Find(port, kBus16And32);
    if (w != nullptr && w->widths == kBus16And32 && Holds(w, line) &&
        w->dev->LineCycle(line - w->base, bit, port - w->base, value))
        return;
    HwBus::LineCycle(line, bit, port, value);
}

void BusRouter::LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port, const OwnWordRegs& regs,
                                  const uint16_t words[4]) {
    const Window* w = Find(port, kBus16And32);
    if (w != nullptr && w->widths == kBus16And32 && Holds(w, line) && Holds(w, regs.select) && Holds(w, regs.data[0]) &&
        Holds(w, regs.data[1]) && Holds(w, regs.data[2]) && Holds(w, regs.data[3])) {
        const OwnWordRegs offs = {{regs.data[0] - w->base, regs.data[1] - w->base, regs.data[2] - w->base,
                                   regs.data[3] - w->base},
                                  regs.select - w->base};
        if (w->dev->LineCycleOwnWords(line - w->base, bit, port - w->base, offs, words)) return;
    }
    HwBus::LineCycleOwnWords(line, bit, port, regs, words);
}

uint32_t BusRouter::SprRead(uint32_t spr) {
    if (spr == kSprImmr) return m_immr;
    FaultRecord(spr, 0, false);
    return 0;
}

bool BusRouter::IrqDisable() {
    const bool was = m_irqEnabled;
    m_irqEnabled = false;
    ++m_irqDisables;
    return was;
}

void BusRouter::IrqRestore(bool wasEnabled) { m_irqEnabled = wasEnabled; }

void BusRouter::FaultRecord(uint32_t addr, uint8_t width, bool write) {
    std::lock_guard lock(m_faultMutex);
    m_faults.push_back(BusFault{addr, width, write});
}

std::vector<BusFault> BusRouter::Faults() const {
    std::lock_guard lock(m_faultMutex);
    return m_faults;
}

void BusRouter::FaultsClear() {
    std::lock_guard lock(m_faultMutex);
    m_faults.clear();
}

namespace {

// No board: even the IMMR read is a fault.
class NoBoardBus final : public BusRouter {
public:
    uint32_t SprRead(uint32_t spr) override {
        FaultRecord(spr, 0, false);
        return 0;
    }
};

std::atomic<hw::HwBus*> g_bus{nullptr};

}  // namespace

BusRouter& FallbackBus() {
    static NoBoardBus bus;
    return bus;
}

}  // namespace boardsim

namespace hw {

HwBus& Bus() {
    HwBus* bus = boardsim::g_bus.load(std::memory_order_acquire);
    return bus ? *bus : boardsim::FallbackBus();
}

void BusSet(HwBus* bus) { boardsim::g_bus.store(bus, std::memory_order_release); }

}  // namespace hw
