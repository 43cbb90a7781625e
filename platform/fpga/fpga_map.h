// The FPGA's bus map as the host reports it (RegAddrGet and the port
// queries) and as the simulated FPGA decodes it. Defined once, here.
//
//   B = 0xFA400000 (FPGA chip select; index 4's address with its low 16 bits cleared)
//   B + 0x000  gang data port (16-bit)        B + 0x002  single-socket data port
//   B + 0x004  compare-value register         B + 0x006  compare-mask register
//   B + 0x008  host base (HostQuery3C)
//   B + 0x100 + 4 * i   host register of index i (16-bit; 32-bit for indexes 4 and 8)
//   B + 0x080 .. 0x0B0, B + 0x250, B + 0x10000 ..   engine registers and RAMs
//   0xFA800218, 0xFA800228, 0xFA800240, 0xFA824000  streaming engine
#pragma once
#include <cstdint>

namespace fpgamap {

constexpr uint32_t kBase = 0xFA400000u;
constexpr uint32_t kWindowSize = 0x40000u;

constexpr uint32_t kGangPort = kBase + 0x000;
constexpr uint32_t kSinglePort = kBase + 0x002;
constexpr uint32_t kCompare = kBase + 0x004;
constexpr uint32_t kCompareMask = kBase + 0x006;
constexpr uint32_t kHostBase = kBase + 0x008;

constexpr uint32_t kRegBlock = kBase + 0x100;
constexpr uint32_t kRegCount = 32;

// Host register indexes.
enum RegIndex : uint32_t {
    kDutData1 = 0,
    kDutData2 = 1,
    kDutData3 = 2,
    kDutData4 = 3,
    kLine = 4,            // 32-bit
    kExtPinEnable = 5,
    kSocketMode = 6,      // bits 12..15: active DUTs (bit 12 + i = DUT i + 1)
    kDutDataSelect = 7,
    kPinMode = 8,         // 32-bit
    kPinMode2 = 9,
    kVersion = 12,
    kReadBack1 = 13,
    kReadBack2 = 14,
    kReadBack3 = 15,
    kReadBack4 = 16,
    kStrobeTiming = 21,
    kMode = 26,           // bit 0x10 legacy mode; compare control bits 0x8 and 0x100
};

constexpr bool IsKnownIndex(uint32_t i) {
    return i <= 9 || (i >= 12 && i <= 16) || i == 21 || i == 26;
}
constexpr bool Is32Bit(uint32_t i) { return i == kLine || i == kPinMode; }
constexpr uint32_t RegAddr(uint32_t i) { return kRegBlock + 4 * i; }

static_assert((RegAddr(kLine) & 0xFFFF0000u) == kBase);

}  // namespace fpgamap
