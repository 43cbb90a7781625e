// The page codes of the SG bad-block table pages. Only the writing side
// exists.
//
// BCH code of 1024 bytes: GF(2^14) by x^14 + x^5 + x^3 + x + 1, t = 18; g(x)
// the product of the distinct minimal polynomials of alpha^1 .. alpha^36
// (degree 252). Message bit i (i = 0 .. 8191) is bit i mod 8 of byte i div
// 8 (bit 0 the least significant) and the coefficient of x^(8191 - i);
// r(x) = m(x) x^252 mod g(x); output bit j (j = 0 .. 251) is the
// coefficient of x^(251 - j) and goes to bit j mod 8 of parity byte j div 8
// (byte 31's bits 4 .. 7 are 0). Engine descriptor bch::Gf14T18LsbHighFirst.
//
// BCH table page (GenEccReConstruct), built from 2048 data bytes in a page
// buffer of at least 2112 bytes:
//   0    .. 1023  data 0 .. 1023
//   1024 .. 1055  parity of data 0 .. 1023
//   1056 .. 2079  data 1024 .. 2047
//   2080 .. 2111  parity of data 1024 .. 2047
// bytes from 2112 on are the caller's and are not touched.
//
// Hamming word of 256 bytes: bit p = 8 x byte + bit (bit 0 the least
// significant) has the column c(p): bits 0 .. 10 p, bit 12 set when p is
// even, bit 13 set when p's bit 1 is 0, bit 15 set when p >> 2 has an even
// number of one bits (bits 11 and 14 0); the word is the XOR of c(p) over
// the one bits. Hamming table page: the 2048-byte main area as eight
// 256-byte chunks, the word of chunk m at spare bytes 2m (low byte) and
// 2m + 1; the other spare bytes keep what the page held.
//
// Pure routines on byte spans; a span too short for its layout, or an
// encoder call with other parameters than the code's, is misuse: reported,
// nothing written.
#pragma once
#include <cstdint>
#include <span>

inline constexpr uint32_t kSgBchDataBytes = 1024;
inline constexpr uint32_t kSgBchParityBytes = 32;
inline constexpr uint32_t kSgBchParityBits = 252;
inline constexpr uint32_t kSgTableDataBytes = 2048;
inline constexpr uint32_t kSgTablePageBytes = 2112;
inline constexpr uint32_t kSgHammingChunkBytes = 256;

// The 32 parity bytes of 1024 data bytes.
void Ecc_bch_1kIn_Out32Byte(std::span<const uint8_t, kSgBchDataBytes> data, std::span<uint8_t, kSgBchParityBytes> parity);
// The systematic encoder on one byte per bit (bit 0 of each byte counts):
// bits holds k message bits, out receives n = k + 252 code bits, the k
// message bits then the 252 parity bits (output bits 0 .. 251). Mode 0 (the
// code above) only; k a positive multiple of 4 and n at most 16383.
void bch_encoder(std::span<uint8_t> out, std::span<const uint8_t> bits, int mode, int k, int n);
// The BCH table page in place (page.size() >= 2112).
void GenEccReConstruct(std::span<uint8_t> page);
// One Hamming word per 256 bytes of data (data.size() a multiple of 256),
// stored low byte first one after another in out; answers the part of out
// after the last word.
std::span<uint8_t> NAND_m_Ecc1Calculate(std::span<const uint8_t> data, std::span<uint8_t> out);
// The Hamming table page: the eight words of the 2048 main bytes into spare
// bytes 0 .. 15 (page = 2048 main bytes, then at least 16 spare bytes).
void SetHammingSpareWords(std::span<uint8_t> page);
