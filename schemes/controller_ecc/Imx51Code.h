// The i.MX51 controller's 8-byte BCH code of a 520-byte sector (scheme 197):
// GF(2^13) by 0x201B, t = 4, over the sector complemented as 16-bit words
// formed low byte first and taken from bit 15 down; NOT (r * 2^12) as 64
// bits, its 16-bit words most significant first, each low byte first. A pure
// routine: reads data[0 .. 519], writes ecc[0 .. 7].
#pragma once
#include <cstdint>

namespace imx51 {
void ECC_Skip_iMX51_8BYTE(const uint8_t* data, uint8_t* ecc);
// The 14-byte BCH code of a 524-byte sector (scheme 177): GF(2^13) by
// 0x201B, t = 8, over the sector complemented as 16-bit words formed low byte
// first and taken from bit 15 down; NOT (r * 2^8) as 112 bits, its 16-bit
// words most significant first, each low byte first. Reads data[0 .. 523],
// writes ecc[0 .. 13] only (the next sector starts right after the code).
void ECC_Skip_MX51_14BYTE(const uint8_t* data, uint8_t* ecc);
}
