// The codes of the HiFFS map-table pages. Pure routines over byte spans.
//
// MakeECC: the 3-byte bit-address Hamming code of 512 bytes, pairs placed by
//   the bytes per bus word; the same code as XsrEccBitAddress (XsrEcc.h).
//   All-zero and all-0xFF data give FF FF FF.
//
// ECC_SpareGen over six spare bytes s[0 .. 5] (spare offsets 2 .. 7):
//   ecc[2] = the number of zero bits in s[0 .. 5], modulo 256;
//   ecc[0] = NOT (XOR, over every set bit of s[0 .. 3], of its entry below)
//   ecc[1] = NOT (XOR of 0x23 per set bit of s[0], s[1] and 0x13 per set
//            bit of s[2], s[3]);  s[4], s[5] do not enter ecc[0], ecc[1].
//     bit   s[0], s[2]   s[1], s[3]
//     0     0x07         0x26
//     1     0x13         0x1A
//     2     0x23         0x19
//     3     0x31         0x38
//     4     0x25         0x32
//     5     0x29         0x1C
//     6     0x0E         0x0D
//     7     0x16         0x2C
//   Six 0xFF bytes give FF FF 00.
#pragma once
#include <cstdint>
#include <span>

#include "BBEcc.h"

Ecc3 MakeECC(std::span<const uint8_t, 512> data, uint32_t wordBytes);
Ecc3 ECC_SpareGen(std::span<const uint8_t, 6> spare);
