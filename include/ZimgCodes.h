// The sector and block-head codes of the ZIMG block-head layout.
//
// Sector code (3 bytes) over a 512-byte sector taken as 128 words w0 .. w127
// of 32 bits: in table pages byte 4i is bits 24 .. 31 of wi (the bytes as
// stored), in block-head pages byte 4i is bits 0 .. 7 (the head's own word
// values). Bit k of wi is one data bit; each code bit is the parity of the
// data bits whose word index i and bit position k meet its condition, not
// inverted:
//   byte 0  b7 i1=1  b6 i1=0  b5 i0=1  b4 i0=0  b3 k4=1  b2 k4=0  b1 k3=1  b0 k3=0
//   byte 1  b7 i5=1  b6 i5=0  b5 i4=1  b4 i4=0  b3 i3=1  b2 i3=0  b1 i2=1  b0 i2=0
//   byte 2  b7 k2=1  b6 k2=0  b5 k1=1  b4 k1=0  b3 k0=1  b2 k0=0  b1 i6=1  b0 i6=0
// Sectors of 0x00 or 0xFF give 00 00 00.
//
// Two-bit parity value: bit 0 the parity of words 0 .. 63, bit 1 of words
// 64 .. 127 (code byte 2 bits 0 and 1).
//
// Block-head CRC over the head's 32-bit words 0 .. n - 1 (stored least
// significant byte first): c = NOT w0; for each further word four steps
// c = T[c AND 0xFF] XOR (c >> 8), then c = c XOR wk; the CRC is NOT c. T is
// the most-significant-bit-first table of the polynomial 0x04C11DB7
// (T[1] = 0x04C11DB7) used with the right-shifting update: not CRC-32.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace zimg {

enum class WordOrder : uint8_t {
    kMsbFirst,  // table pages: byte 4i is the top byte of word i
    kLsbFirst,  // block-head pages: byte 4i is the low byte of word i
};

inline constexpr uint32_t kSectorBytes = 512;

// The 3-byte sector code, byte 0 first.
std::array<uint8_t, 3> stm_ecc_gen(std::span<const uint8_t, kSectorBytes> sector, WordOrder order);
// The two-bit parity value 0 .. 3 of a sector.
uint8_t stm_afm_lp1617(std::span<const uint8_t, kSectorBytes> sector, WordOrder order);
// The CRC table (built once, immutable).
const std::array<uint32_t, 256>& crctab4ZIMG();
// The block-head CRC of bytes (a whole number of 32-bit words, at least
// one; a trailing part word is ignored).
uint32_t HeadCrc(std::span<const uint8_t> words);

}  // namespace zimg
