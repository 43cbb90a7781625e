// CRC-16 of the block-0 table pages of the read-back table scheme: the
// polynomial 0x1021 processed reflected (0x8408, least significant bit
// first), initial value 0xFFFF, no final XOR (the MCRF4XX parameters:
// "123456789" gives 0x6F91). Table-driven, a byte at a time.
#pragma once
#include <cstdint>
#include <span>

namespace crc16 {

inline constexpr uint16_t kMcrf4xxPolyReflected = 0x8408;
inline constexpr uint16_t kMcrf4xxInit = 0xFFFF;

uint16_t Mcrf4xx(std::span<const uint8_t> bytes);

}  // namespace crc16
