// Reed-Solomon sector code of the i.MX NAND flash controller: a 528-byte
// sector (512 main bytes, then 16 spare bytes) carries nine check bytes at
// sector bytes 519..527 over its first bytes. The shared code over GF(2^9)
// by x^9 + x^4 + 1 with roots alpha^1 .. alpha^8 (rs::Gf512Roots1To8).
//
//   symbols  the data bytes complemented form a bit stream (bit j of byte
//            k is stream bit 8k + j); symbol s (0..461) is stream bits
//            9s .. 9s + 8, bit 9s its least significant; symbol 0 is the
//            highest coefficient of m(x)
//            - calc_ecc reads 519 bytes: symbol 461 is the top three bits
//              of byte 518, its upper six bits 0
//            - ComputeNFC_ECC_IMX35 reads 520 bytes: symbol 461 also holds
//              the low six bits of byte 519; the last two stream bits are
//              unused. With byte 519 = 0xFF the two forms agree.
//   parity   r0..r7 of m(x) * x^8 mod g(x), rj the coefficient of x^j
//   stored   r7, r6, ..., r0 as one 72-bit stream, each least significant
//            bit first (r7 = stream bits 0..8); byte k = stream bits
//            8k .. 8k + 7, bit 8k its least significant; the nine bytes
//            complemented
//
// So a sector of 0xFF bytes codes to nine 0xFF bytes, and the sector with
// its check bytes, complemented as a whole, is a code word of 462 data
// symbols and r7..r0. The routines keep their symbols on the stack and may
// run on any number of threads at once.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nfc {

constexpr std::size_t kSectorBytes = 528;    // 512 main bytes, 16 spare bytes
constexpr std::size_t kDataBytes = 519;      // what calc_ecc covers
constexpr std::size_t kImx35ReadBytes = 520; // what ComputeNFC_ECC_IMX35 reads
constexpr std::size_t kCheckAt = 519, kCheckBytes = 9;
constexpr std::size_t kSpareCheckAt = 7;     // kCheckAt in a 16-byte spare image

// The field tables, built once and immutable: dec2gf[i] = alpha^i for
// i = 0..510 and dec2gf[511] = 1; gf2dec[alpha^i] = i for i = 1..510,
// gf2dec[1] = 511 and gf2dec[0] = 0, so an exponent of 0 also stands for
// the element 0 (a product through them is only sound for nonzero factors).
const std::array<uint32_t, 512>& dec2gf();
const std::array<uint32_t, 512>& gf2dec();

// The check bytes of a sector's first 519 bytes (main bytes, then spare
// bytes 0..6) into spare[7..15]; spare[0..6] are left as they are.
// Always answers 0.
int calc_ecc(std::span<const uint8_t, kDataBytes> data, std::span<uint8_t, 16> spare);

// Packs the 2t parity symbols (parity[j] = rj, the coefficient of x^j) as
// stored above and, when flag is 0, writes the nine bytes at sector bytes
// 519..527; a nonzero flag stores nothing. t = 4 is the only code; another
// t is misuse and stores nothing. sector must hold 528 bytes.
void calc_spare(char flag, int t, std::span<const uint32_t> parity, std::span<uint8_t> sector);

// The nine check bytes of the sector that begins at page[offset], reading
// its 520 bytes page[offset .. offset + 519], into out[0..8]. The page must
// hold those 520 bytes (misuse otherwise: out is left as it is).
void ComputeNFC_ECC_IMX35(std::span<const uint8_t> page, std::span<uint8_t, kCheckBytes> out, std::size_t offset);

}  // namespace nfc
