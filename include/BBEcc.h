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
#include <bit>
#include <cstdint>
#include <cstring>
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
// where it is used.
//
// Whole 64-byte chunks go eight 64-bit words at a time: parity is linear, so
// bit k of indexXor is the parity of the XOR of every byte whose index has
// bit k set. Index bits 0 .. 2 are the byte lane of a word (taken from the
// XOR of all words), bits 3 .. 5 the word within its chunk (three XOR sums
// of the words with that bit set), the bits above the chunk number (XORed
// in for each chunk of odd parity). The bytes behind the last whole chunk
// go one by one.
inline HammingSums HammingSumsOf(std::span<const uint8_t> data) {
    const uint8_t* p = data.data();
    const size_t n = data.size();
    const size_t chunks = n / 64;
    uint64_t all = 0, w1 = 0, w2 = 0, w4 = 0;
    uint32_t chunkXor = 0;
    for (size_t c = 0; c < chunks; ++c, p += 64) {
        uint64_t x[8];
        for (int k = 0; k < 8; ++k) {
            std::memcpy(&x[k], p + 8 * k, 8);
            if constexpr (std::endian::native == std::endian::big)
                x[k] = __builtin_bswap64(x[k]);  // byte lane j = bits 8j .. 8j + 7
        }
        const uint64_t t01 = x[0] ^ x[1], t23 = x[2] ^ x[3], t45 = x[4] ^ x[5], t67 = x[6] ^ x[7];
        w1 ^= x[1] ^ x[3] ^ x[5] ^ x[7];
        w2 ^= t23 ^ t67;
        w4 ^= t45 ^ t67;
        const uint64_t sum = t01 ^ t23 ^ t45 ^ t67;
        all ^= sum;
        chunkXor ^= static_cast<uint32_t>(c) & (0u - static_cast<uint32_t>(std::popcount(sum) & 1));
    }
    const auto parity = [](uint64_t v) { return static_cast<uint32_t>(std::popcount(v) & 1); };
    uint32_t indexXor = parity(all & 0xFF00FF00FF00FF00ull) | parity(all & 0xFFFF0000FFFF0000ull) << 1 |
                        parity(all & 0xFFFFFFFF00000000ull) << 2 | parity(w1) << 3 | parity(w2) << 4 |
                        parity(w4) << 5 | chunkXor << 6;
    uint32_t odd = parity(all);
    uint64_t fold = all ^ (all >> 32);
    fold ^= fold >> 16;
    fold ^= fold >> 8;
    uint32_t column = static_cast<uint32_t>(fold & 0xFF);
    for (size_t i = chunks * 64; i < n; ++i) {
        const uint32_t v = data[i];
        column ^= v;
        const uint32_t odd1 = static_cast<uint32_t>(std::popcount(v) & 1);
        indexXor ^= static_cast<uint32_t>(i) & (0u - odd1);
        odd ^= odd1;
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
