// The sector codes of the XSR control-block pages. Pure routines over one
// 512-byte sector; nothing module-wide is touched.
//
// ECC_GenM: the sector as 256 sixteen-bit words W[w] = S[2w] << 8 | S[2w+1].
//   P(m, v), m = 0 .. 7: parity of all bits of the words whose index w has
//   bit m equal to v; Q(m, v), m = 0 .. 3: parity of the bits, over all
//   words, at the bit positions c (0 .. 15) whose bit m equals v.
//   E0 = P(0,0) P(0,1) P(1,0) P(1,1) P(2,0) P(2,1) P(3,0) P(3,1) (bit 0 up)
//   E1 = the same for m = 4 .. 7,  E2 = Q(0,0) Q(0,1) .. Q(3,1);
//   each byte complemented (a sector of 0xFF gives FF FF FF).
//
// XsrEcc4 (four bytes): bytes 0 .. 2 the complemented 3-byte Hamming code
//   of BBEcc.h (EccCompute3 inverted); byte 3 0xF0 when the 4096 bits hold
//   an even number of ones, 0xA0 when odd.
//
// XsrEccBitAddress (three bytes): one pair of parity bits per address bit
//   of the 4096 data bits, the address of bit j of byte b being b8..b0 j2..j0;
//   the upper bit of a pair is the parity of the bits whose address has the
//   bit set, the lower bit of those with it clear; stored complemented. The
//   pairs' places depend on the bytes per bus word (upper bit, lower bit):
//
//     address bit  1 byte/word       2 bytes/word
//     j0           ecc1 b7, b6       ecc1 b5, b4
//     j1           ecc2 b1, b0       ecc1 b7, b6
//     j2           ecc2 b3, b2       ecc2 b1, b0
//     b0           ecc2 b5, b4       ecc2 b3, b2
//     b1           ecc2 b7, b6       ecc2 b5, b4
//     b2           ecc0 b1, b0       ecc2 b7, b6
//     b3           ecc0 b3, b2       ecc0 b1, b0
//     b4           ecc0 b5, b4       ecc0 b3, b2
//     b5           ecc0 b7, b6       ecc0 b5, b4
//     b6           ecc1 b1, b0       ecc0 b7, b6
//     b7           ecc1 b3, b2       ecc1 b1, b0
//     b8           ecc1 b5, b4       ecc1 b3, b2
//   These are the pairs of EccCompute3 (BBEcc.h) rotated by two or three
//   pair places, and that is how it is computed.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "BBEcc.h"

Ecc3 ECC_GenM(std::span<const uint8_t, 512> sector);
std::array<uint8_t, 4> XsrEcc4(std::span<const uint8_t, 512> sector);
Ecc3 XsrEccBitAddress(std::span<const uint8_t, 512> sector, uint32_t wordBytes);
