// The software Hamming ECC and the positional parity (FsSectorCodes.h),
// both a table lookup per byte.
#include "FsSectorCodes.h"

#include <array>

namespace fscode {

namespace {

// Per byte value: the column bits it toggles (bits 0-2 and 12-14) and, in
// bit 31, its parity.
constexpr std::array<uint32_t, 256> MakeColumns() {
    std::array<uint32_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        auto a = [v](int k) { return (v >> k) & 1u; };
        const uint32_t p = a(0) ^ a(1) ^ a(2) ^ a(3) ^ a(4) ^ a(5) ^ a(6) ^ a(7);
        t[v] = (a(1) ^ a(3) ^ a(5) ^ a(7)) << 0 | (a(2) ^ a(3) ^ a(6) ^ a(7)) << 1 |
               (a(4) ^ a(5) ^ a(6) ^ a(7)) << 2 | (a(0) ^ a(2) ^ a(4) ^ a(6)) << 12 |
               (a(0) ^ a(1) ^ a(4) ^ a(5)) << 13 | (a(0) ^ a(1) ^ a(2) ^ a(3)) << 14 | p << 31;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kColumns = MakeColumns();

// Per byte value: bit count in the low byte, exclusive-or of the positions
// j (0 .. 7) of its 1 bits in bits 8..10.
constexpr std::array<uint16_t, 256> MakeBits() {
    std::array<uint16_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t count = 0, x = 0;
        for (uint32_t j = 0; j < 8; ++j)
            if ((v >> j & 1u) != 0) ++count, x ^= j;
        t[v] = static_cast<uint16_t>(count | x << 8);
    }
    return t;
}
constexpr std::array<uint16_t, 256> kBits = MakeBits();

}  // namespace

// The row bits of the bytes with odd parity: per such byte, r in bits 3..11
// and NOT r (9 bits) in bits 15..23. Their exclusive-or is that of the rows
// in bits 3..11 and, in bits 15..23, the same value complemented once per
// odd count of such bytes.
uint32_t NANDCalcSwEcc(std::span<const uint8_t> data) {
    uint32_t cols = 0, rows = 0, odd = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint32_t c = kColumns[data[i]];
        cols ^= c;
        const uint32_t p = c >> 31;
        rows ^= (static_cast<uint32_t>(i) & 0x1FFu) & (0u - p);
        odd ^= p;
    }
    const uint32_t high = rows ^ (odd != 0 ? 0x1FFu : 0u);
    return (cols & 0x7007u) | rows << 3 | high << 15;
}

void StoreSwEcc(uint32_t ecc, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>(~ecc);
    out[1] = static_cast<uint8_t>(~ecc >> 8);
    out[2] = static_cast<uint8_t>(~ecc >> 16);
}

// For n <= 0xFFFF, 0xFFFF (n + 1) = n << 16 | (0xFFFF - n): the exclusive-or
// over the 1 bits is X << 16 | (X ^ (0xFFFF if their count is odd)), X the
// exclusive-or of their positions. Bytes from 8192 on (positions above
// 0xFFFF, where the product borrows) take the product bit by bit.
uint32_t PositionalParity(std::span<const uint8_t> data) {
    constexpr size_t kLinearBytes = 8192;
    const size_t linear = data.size() < kLinearBytes ? data.size() : kLinearBytes;
    uint32_t x = 0, count = 0;
    for (size_t i = 0; i < linear; ++i) {
        const uint16_t b = kBits[data[i]];
        const uint32_t c = b & 0xFFu;
        count += c;
        x ^= (static_cast<uint32_t>(i) << 3 & (0u - (c & 1u))) ^ (b >> 8);
    }
    uint32_t parity = x << 16 | ((x ^ ((count & 1u) != 0 ? 0xFFFFu : 0u)) & 0xFFFFu);
    for (size_t i = linear; i < data.size(); ++i) {
        const uint8_t v = data[i];
        if (v == 0) continue;
        for (uint32_t j = 0; j < 8; ++j)
            if ((v >> j & 1u) != 0) parity ^= 0xFFFFu * (static_cast<uint32_t>(i * 8 + j) + 1u);
    }
    return parity;
}

}  // namespace fscode
