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
}

void BusRouter::Unmap(const BusDevice& dev) {
    std::erase_if(m_windows, [&](const Window& w) { return w.dev == &dev; });
}

const BusRouter::Window* BusRouter::Find(uint32_t addr, uint8_t width) const {
    auto at = std::upper_bound(m_windows.begin(), m_windows.end(), addr,
                               [](uint32_t a, const Window& w) { return a < w.base; });
    if (at == m_windows.begin()) return nullptr;
    const Window& w = *(at - 1);
    return (addr - w.base < w.size && (w.widths & width)) ? &w : nullptr;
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
