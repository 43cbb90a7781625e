// The HiFFS map-page codes (definitions in HiffsEcc.h).
#include "HiffsEcc.h"

#include <array>

#include "XsrEcc.h"

namespace {

// The XOR of the column's entries over the set bits of every byte value.
constexpr std::array<uint8_t, 256> Fold(const uint8_t (&column)[8]) {
    // Folding is linear, so a byte needs one lookup instead of eight steps. With kEven, value 0x05
    // has bits 0 and 2 set and gives 0x07 ^ 0x23 = 0x24.
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t b = 0; b < 8; ++b)
            if ((v >> b) & 1u) t[v] = static_cast<uint8_t>(t[v] ^ column[b]);
    return t;
}

constexpr uint8_t kEven[8] = {0x07, 0x13, 0x23, 0x31, 0x25, 0x29, 0x0E, 0x16};  // s[0], s[2]
constexpr uint8_t kOdd[8] = {0x26, 0x1A, 0x19, 0x38, 0x32, 0x1C, 0x0D, 0x2C};   // s[1], s[3]
constexpr std::array<uint8_t, 256> kEvenTable = Fold(kEven);
constexpr std::array<uint8_t, 256> kOddTable = Fold(kOdd);

inline uint32_t Ones(uint8_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

}  // namespace

Ecc3 MakeECC(std::span<const uint8_t, 512> data, uint32_t wordBytes) { return XsrEccBitAddress(data, wordBytes); }

// The first two bytes cover s[0] to s[3] and are stored inverted; s[4] and s[5] enter only through
// the zero count. Six bytes of 0xFF give FF FF 00.
Ecc3 ECC_SpareGen(std::span<const uint8_t, 6> s) {
    const uint8_t e0 = static_cast<uint8_t>(kEvenTable[s[0]] ^ kOddTable[s[1]] ^ kEvenTable[s[2]] ^ kOddTable[s[3]]);
    const uint8_t e1 = static_cast<uint8_t>(((Ones(s[0]) + Ones(s[1])) & 1u ? 0x23 : 0) ^
                                            ((Ones(s[2]) + Ones(s[3])) & 1u ? 0x13 : 0));
    // At most 48 zeros can occur, so the count fits its byte.
    uint32_t zeros = 0;
    for (uint8_t v : s) zeros += 8 - Ones(v);
    return {static_cast<uint8_t>(~e0), static_cast<uint8_t>(~e1), static_cast<uint8_t>(zeros)};
}
