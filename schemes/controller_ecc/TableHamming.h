// Hamming codes of the two-bit bad-block table pages. All three are the
// single-error-correcting line/column code of a block of bytes: per byte i
// with bits b0..b7 and parity p, column parities CP0 = b0^b2^b4^b6,
// CP1 = b1^b3^b5^b7, CP2 = b0^b1^b4^b5, CP3 = b2^b3^b6^b7, CP4 = b0..b3,
// CP5 = b4..b7 (over the XOR of all bytes) and line parities LP(2j) / LP(2j+1)
// of p over the bytes whose index has bit j clear / set.
//
//   ComputeECC_V1      512 bytes -> 4 bytes: E = CP0, CP2, CP4, LP0, LP2 ..
//                      LP16 and O = CP1, CP3, CP5, LP1, LP3 .. LP17 (12 bits
//                      each, first named = bit 0); stored ~(O >> 8), ~O,
//                      ~(E >> 8), ~E
//   make_ecc_512byte   512 bytes -> 24 bits, every parity complemented:
//                      bits 0..15 LP2 .. LP17, 16..21 CP0 .. CP5, 22 LP0, 23 LP1
//   make_ecc_3byte     3 bytes -> 10 bits, complemented: bit 0 LP2, 1 LP3,
//                      2..7 CP0 .. CP5, 8 LP0, 9 LP1
//
// The 512-byte codes repack the parities of EccCompute3 (BBEcc.h), the
// 3-byte code is SectorSpareCode10 (BBSectorCode.h) with its six upper bits
// cleared. Pure routines; any number of threads may call them.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace tblecc {

std::array<uint8_t, 4> ComputeECC_V1(std::span<const uint8_t, 512> data);
uint32_t make_ecc_512byte(std::span<const uint8_t, 512> data);
uint32_t make_ecc_3byte(std::span<const uint8_t, 3> data);
// bits[0..7] = bits 0..7 of c, bits[8] = their XOR.
void parity_code(char c, int bits[9]);

}  // namespace tblecc
