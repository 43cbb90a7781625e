// The sector code of the MediaTek V310 page format: a binary BCH code over
// GF(2^13) (x^13 + x^4 + x^3 + x + 1), t = 4, generator 0x14523043AB86AB
// (degree 52), over one 528-byte sector in device layout (512 data bytes,
// then 16 spare bytes).
//
// Bit q of the sector is bit q mod 8 of byte q div 8. The message is bits
// 0 .. 4159 (bytes 0 .. 519), bit 0 of byte 0 the highest coefficient; the
// remainder r(x) = x^52 m(x) mod g(x) goes into bits 4160 .. 4211 highest
// first: bit 0 of byte 520 takes x^51, bit 3 of byte 526 x^0. Bits 4 .. 7 of
// byte 526 and byte 527 keep their values.
#pragma once
#include <cstdint>

namespace mtk {

constexpr uint32_t kV31SectorBytes = 528;
constexpr uint32_t kV31MessageBytes = 520;

// Writes the 52 check bits of sector[0 .. 519] into sector[520 .. 526].
void make_ecc_512_4bit_v31(uint8_t* sector);

}  // namespace mtk
