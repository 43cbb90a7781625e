// The two sector codes of the DPS parameter pages (2112-byte pages as four
// sectors of 528 bytes: 512 data bytes, then 16 spare bytes). Both are
// stored complemented, so an all-zero or all-ones input gives all-ones code
// bytes.
//
// 24-bit word code over 512 data bytes, stored at sector bytes 518..520:
//   the data are 256 little-endian 16-bit words (word w = byte 2w + 256 x
//   byte 2w + 1). Every one bit at word w, bit b toggles, for each bit k of
//   w (k = 0..7), code bit 2k + 1 when that bit is set, else 2k; and for
//   each bit k of b (k = 0..3), code bit 16 + 2k + 1 when set, else 16 + 2k.
//   Stored low byte first.
//
// 10-bit spare code over the first three spare bytes (sector bytes
// 512..514), stored at 521..522:
//   every one bit at byte i (0..2), bit b (0..7) toggles code bit 9 when bit
//   0 of i is set, else 8; code bit 1 when bit 1 of i is set, else 0; and
//   for each bit k of b (k = 0..2), code bit 2k + 3 when set, else 2k + 2.
//   Stored low byte first: the second byte holds code bits 8 and 9 in its
//   bits 0 and 1, and its bits 2..7 are 1.
//
// 3-byte table-page code (ECC_Hamming_3BYTE) over 512 bytes taken as 256
//   16-bit words: word k is bytes 2k (low half) and 2k + 1 (high half) for
//   word size 1, the other way round for word size 2. Every one bit at word
//   k, bit p toggles, for i = 0..3, bit i of e1 when bit i of p is set, else
//   bit i of e0; for i = 0..3, bit 4 + i of e1 when bit i of k is set, else
//   bit 4 + i of e0; for i = 0..3, bit 4 + i of e2 when bit 4 + i of k is
//   set, else bit i of e2. Not complemented: all-zero and all-ones sectors
//   give 00 00 00. Answered as e0, e1, e2.
#pragma once
#include <array>
#include <cstdint>
#include <span>

// The stored bytes of the 24-bit word code of 512 data bytes.
std::array<uint8_t, 3> SectorWordCode24(std::span<const uint8_t, 512> data);
// The stored bytes of the 10-bit spare code of 3 spare bytes.
std::array<uint8_t, 2> SectorSpareCode10(std::span<const uint8_t, 3> spare);
// The bytes e0, e1, e2 of the 3-byte table-page code of a sector; wordSize
// is 1 or 2 (any other value counts as 1).
std::array<uint8_t, 3> ECC_Hamming_3BYTE(std::span<const uint8_t, 512> sector, uint8_t wordSize);
