// The SmartMedia Hamming ECC of 256 bytes: three bytes a, b, c.
//
//   a = NOT (LP15 LP14 .. LP8 interleaved from the row parities r3, r2: bit
//       7 - 2k = bit 7 - k of r3, bit 6 - 2k = bit 7 - k of r2, k = 0 .. 3)
//   b = NOT (the same with bits 3 - k of r3 and r2)
//   c = NOT (CP5 .. CP0) << 2 | 3
//
// r3 is the XOR of the indexes of the bytes with odd parity, r2 the XOR of
// their complements; the column parities are those of the XOR of all bytes
// (CP0 bits 0, 2, 4, 6; CP1 1, 3, 5, 7; CP2 0, 1, 4, 5; CP3 2, 3, 6, 7;
// CP4 0 .. 3; CP5 4 .. 7). A pure routine.
#pragma once
#include <array>
#include <cstdint>
#include <span>

struct SmartMediaEcc {
    uint8_t a, b, c;
};

SmartMediaEcc SmartMediaEcc21(std::span<const uint8_t, 256> data);
