// The 4-bit-correcting BCH sector codes of the fixed reserved-area table
// pages. A page is sectors of 512 main bytes (sector s: main bytes 512s ..
// 512s + 511; as many as the main area divided by 512, rounded up), each
// with a 16-byte spare chunk (spare bytes 16s .. 16s + 15). A sector's 7
// parity bytes go to chunk bytes 9 .. 15; chunk bytes 0 .. 8 are not
// written.
//
//   GF(2^14) code  x^14 + x^12 + x^11 + x + 1, t = 4, g = 0x1B98B3A06375B75
//                  (degree 56); data = the 512 sector bytes, then chunk
//                  bytes 0 .. 8 (521 bytes, 4168 bits, each byte bit 7
//                  first); parity x^55 .. x^0 most significant first in 7
//                  bytes (bch::Gf14T4Msb)
//   GF(2^13) code  x^13 + x^4 + x^3 + x + 1, t = 4, g = 0x14523043AB86AB
//                  (degree 52, bch::T4Msb's); data = the 512 sector bytes,
//                  then nine bytes 0xFF (the chunk's own bytes are not
//                  used), then 4 zero bits (4172 bits); parity right-aligned
//                  in 7 bytes behind 4 zero bits: x^51 in bit 3 of the first
//                  byte (bch::T4MsbRightAligned)
//
// Both: r(x) = x^(n - k) m(x) mod g(x), n = 4224 (shortened), the first
// data bit the coefficient of x^(k - 1). Pure routines; a parameter set
// other than the one below, or a sector or chunk outside the page span, is
// misuse: reported, nothing written.
#pragma once
#include <cstdint>
#include <span>

namespace bch4 {

// The GF(2^14) code's parameters and what follows from them.
inline constexpr int p_oob_size = 16;            // spare bytes per sector
inline constexpr int p_partial_page_size = 512;  // data bytes per sector
inline constexpr int p_bch_level = 4;            // t
inline constexpr int p_field_order = 14;         // m
inline constexpr int p_page_size = 2048;         // not used by the codes
inline constexpr int kN = (p_partial_page_size + p_oob_size) * 8;   // 4224 code bits
inline constexpr int kParityBits = p_field_order * p_bch_level;    // 56
inline constexpr int kK = kN - kParityBits;                         // 4168 message bits
inline constexpr int kDataBytes = kK / 8;                           // 521
inline constexpr int kParityBytes = kN / 8 - kDataBytes;            // 7
// The GF(2^13) code: the same n, 52 parity bits, the 521 data bytes and 4 zero bits.
inline constexpr int kGf13ParityBits = 13 * p_bch_level;            // 52
inline constexpr int kGf13K = kN - kGf13ParityBits;                 // 4172
inline constexpr uint32_t kChunkParityAt = 9;                       // parity bytes 9 .. 15 of the chunk

// The GF(2^14) encoder: called with m = 14, n = 4224, k = 4168, t = 4, 521
// data bytes and 7 parity bytes.
void nand_calculate_ecc_BRCM_bch(std::span<const uint8_t> data, std::span<uint8_t> parity, int m, int n, int k, int t,
                                 int dataBytes, int parityBytes);
// One sector of the GF(2^14) code: 521 data bytes in, 7 parity bytes out.
void nand_calculate_ecc_BRCM(std::span<const uint8_t, kDataBytes> data, std::span<uint8_t, kParityBytes> parity);
// The GF(2^13) encoder: called with n = 4224, k = 4172, t = 4, 521 data
// bytes (the 4 zero bits are its own) and 7 parity bytes.
void CalculateECC(std::span<const uint8_t> data, std::span<uint8_t> parity, int n, int k, int t, int dataBytes,
                  int parityBytes);

// Every sector of a page (page = main area of mainBytes, then the spare
// area): the parity into spare bytes 16s + 9 .. 16s + 15, nothing else.
// GF(2^14) code, data = sector and chunk bytes 0 .. 8.
void SetSpareAreaValuesGf14(std::span<uint8_t> page, uint32_t mainBytes);
// GF(2^13) code, data = sector and nine bytes 0xFF.
void SetSpareAreaValuesGf13(std::span<uint8_t> page, uint32_t mainBytes);

}  // namespace bch4
