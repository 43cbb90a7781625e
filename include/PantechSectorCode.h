// The sector code of the Pantech system pages: Reed-Solomon over GF(2^10)
// by x^10 + x^3 + 1, roots alpha^0 .. alpha^5 (rs::Gf1024Roots0To5), over
// the 520 bytes of a sector as stored. Each byte b feeds the 10-bit symbol
// whose bit 9 - i is bit i of b (bits 0 and 1 zero), the first byte the
// highest coefficient. The six check symbols r5 .. r0 are packed into 8
// bytes read from the most significant bit of the first: four 0 bits, then
// each symbol's bits 0, 1, .., 9 (least significant first).
#pragma once
#include <cstdint>
#include <span>

namespace pantech {

constexpr uint32_t kSectorData = 520;
constexpr uint32_t kSectorParity = 8;

void EncodeSector(std::span<const uint8_t, kSectorData> stored, std::span<uint8_t, kSectorParity> parity);

}  // namespace pantech
