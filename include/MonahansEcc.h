// The sector ECC routines of the Monahans remap-table layouts: pure
// functions of one 512-byte main-area sector (or 256-byte half), no state.
//
// ECC_Monahans_6BYTE: two interleaved Hamming-style parity codes, not
// inverted. The sector is 256 bus words w_i (type 1, 8-bit bus: w_i =
// sector[2i] + 256 sector[2i + 1]; type 2, 16-bit bus holding each word most
// significant byte first: w_i = 256 sector[2i] + sector[2i + 1]). Stream s
// (0 or 1) takes bits 2k + s of each word as columns k = 0 .. 7 of row i.
// Per stream 22 parities Q_s[j], each the XOR of the stream's bits in a set:
//   Q_s[b]      b = 0..2  columns whose bit b is 0
//   Q_s[3 + b]  b = 0..7  rows whose bit b is 0
//   Q_s[11 + b] b = 0..2  columns whose bit b is 1
//   Q_s[14 + b] b = 0..7  rows whose bit b is 1
// V bit 2j + s = Q_s[j] (bits 44..47 0), stored low byte first in ecc[0..5].
//
// ECC_Monahans_2_3BByte: per half h (bytes 256h .. 256h + 255), every byte
// pair swapped (D[i] = sector[256h + (i ^ 1)]), then Compute256(D) into
// ecc[3h .. 3h + 2].
//
// Compute256: the SmartMedia Hamming code of 256 bytes (SmartMediaEcc21:
// its line parities L1, L0 are r3, r2 there; X1, X0 of the XOR of all
// bytes give CP5 .. CP0), all three bytes inverted, out[2]'s two low bits 1.
#pragma once
#include <cstdint>
#include <span>

// type is the bus word size in bytes, 1 or 2 (anything else is misuse:
// reported, ecc left as it was).
void ECC_Monahans_6BYTE(std::span<const uint8_t, 512> sector, std::span<uint8_t, 6> ecc, uint8_t type);
void ECC_Monahans_2_3BByte(std::span<const uint8_t, 512> sector, std::span<uint8_t, 6> ecc);
void Compute256(std::span<const uint8_t, 256> data, std::span<uint8_t, 3> ecc);
