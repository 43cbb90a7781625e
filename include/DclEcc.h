// The 3-byte block ECC of the FlashFX block-map pages: a SmartMedia-style
// Hamming code over any number of bytes, as one 32-bit value.
//
//   bits 0 .. 5    NOT CP0 .. CP5, the column parities of the XOR of all
//                  bytes (CP0 bits 0,2,4,6; CP1 1,3,5,7; CP2 0,1,4,5;
//                  CP3 2,3,6,7; CP4 0..3; CP5 4..7)
//   bits 6 .. 37   line parities of byte-index bits k = 0 .. 15 (cut to
//                  32 bits: bits 6 .. 31 hold k = 0 .. 12): bit 6 + 2k + 1
//                  NOT the XOR over the odd-parity bytes of index bit k,
//                  bit 6 + 2k NOT that XOR over the complement of the index
//
// Every parity is complemented: 0xFF bytes (or 0x00 bytes) give 0xFFFFFFFF.
// The block-map pages store three bytes of it per 512-byte sector:
// (r >> 14) & 0xFF, (r >> 6) & 0xFF, ((r << 2) | 3) & 0xFF.
// A pure routine.
#pragma once
#include <array>
#include <cstdint>
#include <span>

uint32_t DclEccGenerate(std::span<const uint8_t> data);

// The three stored bytes of a value of DclEccGenerate.
inline std::array<uint8_t, 3> DclEccBytes(uint32_t r) {
    return {static_cast<uint8_t>(r >> 14), static_cast<uint8_t>(r >> 6), static_cast<uint8_t>((r << 2) | 3u)};
}
