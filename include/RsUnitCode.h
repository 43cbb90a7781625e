// Reed-Solomon code of a 528-byte unit (512 data bytes D, then 16 spare
// bytes S) as the block-0 table pages carry it: the shared code over
// GF(2^10) by x^10 + x^3 + 1 with roots alpha^1 .. alpha^8
// (rs::Gf1024Roots1To8), corrects 4 symbol errors.
//
//   symbols  518 byte symbols: D[1], D[0], D[3], D[2], ..., D[511], D[510]
//            (each little-endian 16-bit word high byte first), then S[1],
//            S[0], S[3], S[2], S[5], S[4]; the first is the highest
//            coefficient of m(x)
//   parity   p[0..7] of m(x) * x^8 mod g(x), p[j] the coefficient of x^j
//   stored   p[7], p[6], ..., p[0] as 10 bits each, most significant first
//            (80 bits), cut into five 16-bit words W0..W4 (W0 the first 16
//            bits), each stored low byte first at S[6 + 2k], S[7 + 2k]
//
// S[0..5] and the data bytes are read only; S[6..15] are not covered.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace rs {

// The five 16-bit words of parity p[0..7] (p[j] the coefficient of x^j,
// 10 bits each): p[7] first, most significant bit first.
std::array<uint16_t, 5> sym2word_parity(std::span<const uint16_t, 8> p);

// Writes the unit's parity into spare[6..15]; spare[0..5] are covered and
// left as they are.
void Calculate_ECC(std::span<const uint8_t, 512> unit, std::span<uint8_t, 16> spare);

}  // namespace rs
