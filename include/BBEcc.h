// Hamming ECC over 512 bytes (the SmartMedia code widened to 512 bytes: 18
// line-parity bits and 6 column-parity bits in 3 bytes).
//
//   byte 0: LP7 .. LP0      byte 1: LP15 .. LP8
//   byte 2: CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16   (bit 7 down to bit 0)
//
// Byte index i with an odd number of one bits toggles LP(2k + 1) for each
// set bit k of i and LP(2k) for each clear one; the column parities are
// those of the XOR of all bytes (CP0 bits 0,2,4,6; CP1 1,3,5,7; CP2 0,1,4,5;
// CP3 2,3,6,7; CP4 0..3; CP5 4..7).
//
// The pure routines return the 3 bytes and touch nothing else; use them.
// EccGen3 and make_ecc_512 return the same and also leave the result in the
// module-wide ecc_gen for code that reads it from there.
#pragma once
#include <array>
#include <cstdint>
#include <span>

// What the line and column parities of these Hamming codes come from, over
// any number of bytes: the XOR of the indexes of the bytes with an odd
// number of one bits, the parity of their count, and the XOR of all bytes.
// Line parity of index bit k: bit k of indexXor for the indexes with the bit
// set, that XOR odd for those with it clear.
struct HammingSums {
    uint32_t indexXor, odd, column;
};
// Inline, so that each code's loop over its fixed block size is compiled
// (and vectorised) where it is used.
inline HammingSums HammingSumsOf(std::span<const uint8_t> data) {
    uint32_t indexXor = 0, odd = 0, column = 0;
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = data[i];
        column ^= v;
        uint32_t p = v ^ (v >> 4);
        p ^= p >> 2;
        p ^= p >> 1;
        if ((p & 1u) != 0) {
            indexXor ^= i;
            odd ^= 1u;
        }
    }
    return {indexXor, odd, column};
}

using Ecc3 = std::array<uint8_t, 3>;

// The code above; invert complements the three bytes.
Ecc3 EccCompute3(std::span<const uint8_t, 512> data, bool invert);
// The same code with the byte order of a 32-bit word-parallel pass: byte
// 4n + j counts as index 4n + 3 - j. Never inverted.
Ecc3 EccCompute512(std::span<const uint8_t, 512> data);

extern uint8_t ecc_gen[3];
Ecc3 EccGen3(std::span<const uint8_t, 512> data, bool invert);
Ecc3 make_ecc_512(std::span<const uint8_t, 512> data);
