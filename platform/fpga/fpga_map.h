// The FPGA's bus map as the host reports it (RegAddrGet and the port
// queries) and as the simulated FPGA decodes it. Defined once, here.
//
//   B = 0xFA400000 (FPGA chip select; index 4's address with its low 16 bits cleared)
//   B + 0x000  gang data port (16-bit)        B + 0x002  single-socket data port
//   B + 0x004  compare-value register         B + 0x006  compare-mask register
//   B + 0x008  host base (HostQuery3C)
//   B + 0x100 + 4 * i   host register of index i (16-bit; 32-bit for indexes 4 and 8)
//   B + 0x080 .. 0x0B0, B + 0x250, B + 0x10000 ..   engine registers and RAMs (below)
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

// NAND engine registers (32-bit), at offsets from the FPGA base.
constexpr uint32_t kSmCtrl = 0x80;         // control and status
constexpr uint32_t kSmMode = 0x84;
constexpr uint32_t kSmLength = 0x88;       // length and start
constexpr uint32_t kSmCompQ = 0x8C;        // compare result
constexpr uint32_t kSmSwitchMask1 = 0x90;
constexpr uint32_t kSmSwitchMask2 = 0x94;
constexpr uint32_t kSmSwitchMask3 = 0x98;
constexpr uint32_t kSmStrobeSelect = 0xA0;
constexpr uint32_t kSmBitErr = 0xA4;
constexpr uint32_t kSmExtPin = 0xA8;
constexpr uint32_t kSmBusyWait = 0xAC;
constexpr uint32_t kZrPageOffset = 0xB0;   // streaming page-RAM offset (bus words)
constexpr uint32_t kZrMsBramAddr = 0x250;  // mass-storage page-RAM address (bytes x 2)

// Engine RAMs, at offsets from the FPGA base.
constexpr uint32_t kPageRam = 0x10000;     // 0x2000 bytes
constexpr uint32_t kAddrRam = 0x12000;     // two banks of eight words
constexpr uint32_t kPageRam2 = 0x14000;    // 0x2000 bytes
constexpr uint32_t kErrRecordRam = 0x16000;  // 255 records (0x400 bytes decoded)
constexpr uint32_t kZrPageRam = 0x18000;   // streaming kinds: both page RAMs, one 0x4800-byte ring
constexpr uint32_t kPageRamBytes = 0x2000;
constexpr uint32_t kAddrRamBytes = 0x40;
constexpr uint32_t kErrRecordBytes = 0x400;
constexpr uint32_t kZrRingBytes = 0x4800;

// Streaming engine, fixed addresses.
constexpr uint32_t kZrBase = 0xFA800000u;
constexpr uint32_t kZrWindowSize = 0x28800u;
constexpr uint32_t kZrMsCtrl = 0xFA800218u;
constexpr uint32_t kZrByteCount = 0xFA800228u;
constexpr uint32_t kZrByteCount2 = 0xFA800240u;
constexpr uint32_t kZrRing = 0xFA824000u;  // the same ring as kBase + kZrPageRam

constexpr bool IsKnownIndex(uint32_t i) {
    return i <= 9 || (i >= 12 && i <= 16) || i == 21 || i == 26;
}
constexpr bool Is32Bit(uint32_t i) { return i == kLine || i == kPinMode; }
constexpr uint32_t RegAddr(uint32_t i) { return kRegBlock + 4 * i; }

static_assert((RegAddr(kLine) & 0xFFFF0000u) == kBase);

}  // namespace fpgamap
