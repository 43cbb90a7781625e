// CRC-16/MCRF4XX (Crc16_Mcrf4xx.h), one table lookup per byte.
#include "Crc16_Mcrf4xx.h"

#include <array>

namespace crc16 {

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint16_t c = static_cast<uint16_t>(n);
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? static_cast<uint16_t>((c >> 1) ^ kMcrf4xxPolyReflected)
                                                             : static_cast<uint16_t>(c >> 1);
        t[n] = c;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t Mcrf4xx(std::span<const uint8_t> bytes) {
    uint16_t crc = kMcrf4xxInit;
    for (uint8_t b : bytes) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ b) & 0xFFu]);
    return crc;
}

}  // namespace crc16
