// The spare area of the two pages the PocketMory scheme generates (the VFL
// context page and the block-status page), and the 53-bit parity it uses.
//
// 53-bit parity: g(x) = (x + 1) b(x), b(x) the t = 4 BCH generator over
// GF(2^13) by x^13 + x^4 + x^3 + x + 1, g = 0x3CF650C4FC8BFD. The parity is
// x^53 m(x) mod g(x), the data bytes in order, each bit 7 first; the 53 bits
// most significant first in 7 bytes, left-aligned (the last byte's three low
// bits 0); register starts at 0, no complement (bch::T4XPlus1Msb).
//
// Spare area, 2048-byte main area (64 bytes):
//   0        0xFF         1  0x00        2 .. 7  0xFF
//   8        kind byte: 0x00 context page, 0xFF block-status page
//   9 .. 15  0xFF
//   16 + 8k .. 22 + 8k  parity of main bytes 512k .. 512k + 511, k = 0 .. 3
//   23 + 8k  0x00
//   48 .. 54 parity of the 512-byte meta buffer: spare bytes 4 .. 47, then
//            468 bytes 0xFF
//   55       0x00         56 .. 63  copy of 48 .. 55
// 4096-byte main area (104 bytes): 0 .. 7 as above, 8 the kind byte,
//   9 .. 23 0xFF, sector parities at 24 + 8k (k = 0 .. 7) each with 0x00
//   behind, the meta parity over spare bytes 4 .. 87 (then 0xFF to 512
//   bytes) at 88 .. 94, 0x00 at 95, its copy at 96 .. 103.
// Any other main size: spare bytes 0 .. 3 only (FF 00 FF FF).
// Spare bytes behind these are not touched.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pocketmory {

inline constexpr size_t kParityBytes = 7;
inline constexpr uint8_t kKindBlockStatus = 0;
inline constexpr uint8_t kKindContext = 1;

// The 7 parity bytes of `data`.
void enc_reg(std::span<const uint8_t> data, std::span<uint8_t, kParityBytes> parity);
// The seven bytes one register input byte x feeds back: x(x) x^53 mod g(x),
// left-aligned (row i of the table = x^(53 + i) mod g).
std::array<uint8_t, kParityBytes> enc_mult(uint8_t x);
// The spare bytes the layout writes for a main area of main.size() bytes
// (64 for 2048, 104 for 4096, else 4).
size_t SpareBytesWritten(size_t mainBytes);
// Fills the spare area as above; kind 1 the context page, 0 the
// block-status page. False, nothing written, when spare is shorter than
// SpareBytesWritten(main.size()).
bool MakeSpareData(std::span<const uint8_t> main, std::span<uint8_t> spare, uint8_t kind);

}  // namespace pocketmory
