// The shape of a simulated NAND device and its busy spans. The default is
// the device the module ships for: 2048 blocks of 64 pages of 2048 + 128
// bytes on an 8-bit bus, IDs 0xAD 0xDA.
#pragma once
#include <cstdint>
#include <iterator>
#include <vector>

namespace nandsim {

inline constexpr uint8_t kDefaultId[5] = {0xAD, 0xDA, 0x10, 0x95, 0x44};

struct Geometry {
    uint32_t blocks = 2048;
    uint32_t pages = 64;        // per block
    uint32_t mainBytes = 2048;  // per page
    uint32_t spareBytes = 128;  // per page
    uint8_t busWidth = 8;       // 8 or 16
    std::vector<uint8_t> id = std::vector<uint8_t>(std::begin(kDefaultId), std::end(kDefaultId));  // maker code first
    uint8_t columnCycles = 2;
    uint8_t rowCycles = 3;

    // Busy spans in status polls (the engine's polls count too), far below
    // the module's poll limits (progPollCount 800, readTimeout 3000,
    // resetTimeout 5000, erasePollCount 10000) ...
    uint32_t programPolls = 3;
    uint32_t erasePolls = 5;
    uint32_t readPolls = 2;
    uint32_t resetPolls = 2;
    // ... or shorter when the simulated clock has moved this far (ms).
    uint32_t programMs = 1;
    uint32_t eraseMs = 3;
    uint32_t readMs = 1;
    uint32_t resetMs = 1;

    uint32_t PageBytes() const { return mainBytes + spareBytes; }
    uint32_t BusBytes() const { return busWidth == 16 ? 2 : 1; }
    uint32_t PageWords() const { return PageBytes() / BusBytes(); }
    uint32_t Rows() const { return blocks * pages; }
    uint64_t BlockBytes() const { return uint64_t{pages} * PageBytes(); }
    uint64_t DeviceBytes() const { return uint64_t{blocks} * BlockBytes(); }
};

}  // namespace nandsim
