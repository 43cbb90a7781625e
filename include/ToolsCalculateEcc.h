// The small Hamming-style check code of the management-block schemes
// (Voicemate2): over n bytes (n = 128 for a half of the management page,
// 4 for one address word) a 24-bit value col << 16 | hi << 8 | lo.
//
//   X     the XOR of the n bytes, Xj its bit j
//   col   bit 0 X0^X2^X4^X6   bit 1 X1^X3^X5^X7   bit 2 X0^X1^X4^X5
//         bit 3 X2^X3^X6^X7   bit 4 X0^X1^X2^X3   bit 5 X4^X5^X6^X7
//   rows  E(k) / O(k): parity of every bit of the bytes whose index has
//         bit k clear / set; lo bit 2k = E(k), bit 2k+1 = O(k) for
//         k = 0..3, hi the same for k = 4..6 (bits 0..5); for n <= 4 only
//         k = 0 and 1 (the rest 0)
//
// On the device the value is the big-endian word 00 col hi lo. Pure
// routines, no state kept between calls.
#pragma once
#include <cstdint>
#include <span>

namespace vmecc {

// The 24-bit check value of the bytes (at most 255 of them).
uint32_t tools_calculate_ecc(std::span<const uint8_t> data);

// The parts the code is made of, usable on their own.
uint8_t calculate_ecc_column(uint8_t x);  // col of the XOR x of the bytes
uint8_t do_parity_ecc(uint8_t byte);      // parity of the 8 bits: 0 or 1
// The row bytes from the parity sum: total parity and the XOR of the
// indexes of the odd-parity bytes, over `rowBits` index bits.
void do_ecc_while(uint8_t total, uint8_t oddIndexXor, uint32_t rowBits, uint8_t& hi, uint8_t& lo);
uint8_t SwapByte(uint8_t b);              // the 8 bits in reverse order

// The 4-byte word 00 col hi lo of a check value, big-endian.
inline void StoreCheckWord(uint32_t value, uint8_t* out) {
    out[0] = 0x00;
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

}  // namespace vmecc
