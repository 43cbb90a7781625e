// The 16-byte code block of the read-back table scheme's block-0 pages,
// computed over one 512-byte sector d[0..511] (the sector with the bytes of
// each 4-byte group reversed).
//
//   byte 0        0x00
//   bytes 1 .. 3  the low byte of CRC-16/MCRF4XX over d, three times
//   bytes 4 .. 15 the 32-bit Hamming word, little-endian, three times
//
// Hamming word, P(S) the even parity of the data bits in S, Aa bit a of a
// byte's index in d, Bb bit b of a bit's position (0 = least significant):
//   bits 19 + a (a = 0 .. 8)  P(bytes with Aa = 0)
//   bits 3 + a                P(bytes with Aa = 1)
//   bits 16, 17, 18           P(bits with B0 = 0), P(B1 = 0), P(B2 = 0)
//   bits 0, 1, 2              P(B0 = 1), P(B1 = 1), P(B2 = 1)
//   bits 12 .. 15, 28 .. 31   0
// These are the 24 parities of the 512-byte Hamming code (BBEcc.h), not
// inverted, in another order.
#pragma once
#include <array>
#include <cstdint>
#include <span>

// The Hamming word and the CRC byte of the sector d.
void GenerateECCandCRC_512(std::span<const uint8_t, 512> d, uint32_t* ecc, uint8_t* crc);

// The code block of the page sector as it stands in the page (before the
// reversal of each 4-byte group).
std::array<uint8_t, 16> LexmarkCodeBlock(std::span<const uint8_t, 512> pageSector);
