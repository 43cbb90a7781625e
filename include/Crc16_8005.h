// CRC-16 of the VDRN bad-block and STAT pages: polynomial 0x8005, initial
// value 0x4F4E, bits most significant first, no reflection, no final XOR.
// The pages store it low byte first.
#pragma once
#include <cstdint>
#include <span>

namespace crc16 {

inline constexpr uint16_t kPoly = 0x8005;
inline constexpr uint16_t kInit = 0x4F4E;

uint16_t Vdrn(std::span<const uint8_t> bytes);

}  // namespace crc16
