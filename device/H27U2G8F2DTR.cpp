// The one device of the module: H27U2G8F2DTR, 2 Gbit, x8, TSOP48.
// 2048 blocks of 64 pages of 2048 + 128 bytes; maker 0xAD, device 0xDA.
#include "LmEntry.h"
#include "StdNand.h"

namespace {

// The socket adapter of this device and the adapters the algorithm treats
// apart: the programmer maker's part numbers, kept here as configuration.
constexpr uint32_t kDeviceAdapter = 0x0000F2D1;
constexpr uint32_t kLegacyModeAdapters[24] = {
    0x0000A101, 0x0000A102, 0x0000A103, 0x0000A104, 0x0000A105, 0x0000A106, 0x0000A107, 0x0000A108,
    0x0000A109, 0x0000A10A, 0x0000A10B, 0x0000A10C, 0x0000A10D, 0x0000A10E, 0x0000A10F, 0x0000A110,
    0x0000A111, 0x0000A112, 0x0000A113, 0x0000A114, 0x0000A115, 0x0000A116, 0x0000A117, 0x0000A118,
};
constexpr uint32_t kAdapterK207 = 0x0000B207;
constexpr uint32_t kNoLine179Adapters[2] = {0x0000C179, 0x0000C17A};

constexpr DEVPIN kUnused{BeU32::of(0x1F), BeU32::of(0)};
constexpr DEVPIN Pin(uint32_t name, uint32_t kind) { return DEVPIN{BeU32::of(name), BeU32::of(kind)}; }

DEVPARMS s_parms = {
    BeU32::of(1),              // hostField1
    BeU32::of(kDeviceAdapter), // adapterNum
    {100, 0},                  // hostField2
    BeU16::of(0x00AD),         // mfrId
    BeU16::of(0x00DA),         // devId
    8,                         // dataWidth
    0,
    BeU32::of(0x11000000),     // hostField3
    BeU32::of(2048),           // numSectors
    BeU16::of(48),             // pinCount
    BeU16::of(330),            // supply0
    BeU16::of(800),            // supply1
    BeU16::of(300),            // supply2
    BeU32::of(0),              // hostField4
    BeU32::of(10000),          // erasePollCount
    BeU32::of(800),            // progPollCount
    BeU32::of(3),              // hostField5
    BeU32::of(0x8000),         // bbMarkPos: offset 0 of the spare area
    BeU32::of(1),              // cmdFlags: large-page reads
    BeU32::of(1),              // resetFlags: reset before every program command
    BeU32::of(0),              // devFlags
    {BeU32::of(0), BeU32::of(0), BeU32::of(0), BeU32::of(0), BeU32::of(0)},
};

DEVPINS s_pins = {{
    kUnused, kUnused, kUnused, kUnused, kUnused, kUnused,  // 1-6
    Pin(15, 1),   // 7 R/B
    Pin(9, 4),    // 8 RE
    Pin(8, 1),    // 9 CE
    Pin(226, 1),  // 10
    kUnused,      // 11
    Pin(1, 10),   // 12 VCC
    Pin(3, 11),   // 13 GND
    kUnused, kUnused,  // 14-15
    Pin(189, 1),  // 16 CLE
    Pin(188, 1),  // 17 ALE
    Pin(10, 4),   // 18 WE
    Pin(12, 1),   // 19 WP
    kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused, kUnused,  // 20-28
    Pin(32, 4), Pin(33, 4), Pin(34, 4), Pin(35, 4),  // 29-32 IO0-IO3
    kUnused, kUnused, kUnused,  // 33-35
    Pin(3, 11),   // 36 GND
    Pin(1, 10),   // 37 VCC
    kUnused, kUnused, kUnused,  // 38-40
    Pin(36, 4), Pin(37, 4), Pin(38, 4), Pin(39, 4),  // 41-44 IO4-IO7
    kUnused, kUnused, kUnused, kUnused,  // 45-48
}};

DEVSECTORS s_sectors = {{
    {BeU32::of(0), BeU32::of(0x21FFF)},
    {BeU32::of(0x10FDE000), BeU32::of(0x10FFFFFF)},
}};

StdNandParamsPins s_params = {
    2048,     // devBlocks
    2048,     // imgBlocks
    64,       // pagesPerBlock
    40,       // blkBadMax
    2048,     // mainAreaWords
    128,      // spareAreaWords
    5,        // aleStyle: two column and three row cycles
    3000,     // readTimeout
    5000,     // resetTimeout
    10,       // pinWE
    9,        // pinRE
    188,      // pinALE
    189,      // pinCLE
    8,        // pinCE
    0,        // pinSE
    nullptr,  // bbTypeParamName: "Bad block handling type"
    0,        // blockBase
    0,
    0,        // waitStates
};

}  // namespace

const AdapterConfig kAdapterConfig = {kLegacyModeAdapters, 24, kAdapterK207, kNoLine179Adapters, 2};

const DEVPARMS& DeviceParms() { return s_parms; }
const DEVPINS& DevicePins() { return s_pins; }
const DEVSECTORS& DeviceSectors() { return s_sectors; }
const StdNandParamsPins& DeviceParams() { return s_params; }

TWAlgorithm* AlgoCreate() {
    StdNand* obj = StdNand::CreateObj(&s_parms, &s_pins, &s_sectors, &s_params, 0, 0, 0, 0, 0, false);
    return obj != nullptr ? static_cast<FlashAlg*>(obj) : nullptr;
}
