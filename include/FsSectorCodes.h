// Codes of the file-system layouts that are not CRCs.
//
// Software Hamming ECC of the FlashFX header pages (NANDCalcSwEcc): a 24-bit
// value over a sector of bytes i = 0 .. n - 1 with bits a0 (least
// significant) .. a7, byte parity p and row r = i mod 512:
//   bit 0 ^= a1^a3^a5^a7, bit 1 ^= a2^a3^a6^a7, bit 2 ^= a4^a5^a6^a7,
//   bit 12 ^= a0^a2^a4^a6, bit 13 ^= a0^a1^a4^a5, bit 14 ^= a0^a1^a2^a3,
//   for k = 0 .. 8: bit 3 + k ^= p where bit k of r is 1, bit 15 + k ^= p
//   where it is 0.
// It is stored complemented, least significant byte first (StoreSwEcc).
//
// Positional parity of the EFFS table page: bit n of the data (bit n mod 8
// of byte n / 8) contributes (0xFFFF x (n + 1)) mod 2^32 when it is 1; the
// parity is the exclusive-or of the contributions.
#pragma once
#include <cstdint>
#include <span>

namespace fscode {

uint32_t NANDCalcSwEcc(std::span<const uint8_t> data);
// The three stored bytes: NOT bits 0-7, NOT bits 8-15, NOT bits 16-23.
void StoreSwEcc(uint32_t ecc, uint8_t out[3]);

uint32_t PositionalParity(std::span<const uint8_t> data);

}  // namespace fscode
