// The management-block check code (ToolsCalculateEcc.h). Rows: with P the
// parity of all n bytes and S the XOR of the indexes of the odd-parity
// bytes, O(k) is bit k of S and E(k) = P ^ O(k), so one pass with a parity
// table gives every row bit.
#include "ToolsCalculateEcc.h"

#include <array>

namespace vmecc {

namespace {

constexpr std::array<uint8_t, 256> MakeParity() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t p = 0;
        for (uint32_t b = v; b != 0; b >>= 1) p ^= b & 1u;
        t[v] = static_cast<uint8_t>(p);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kParity = MakeParity();

constexpr std::array<uint8_t, 256> MakeReverse() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
        t[v] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReverse = MakeReverse();

}  // namespace

uint8_t do_parity_ecc(uint8_t byte) { return kParity[byte]; }

uint8_t SwapByte(uint8_t b) { return kReverse[b]; }

uint8_t calculate_ecc_column(uint8_t x) {
    const auto p = [x](uint8_t mask) { return static_cast<uint8_t>(kParity[x & mask]); };
    return static_cast<uint8_t>(p(0x55) | p(0xAA) << 1 | p(0x33) << 2 | p(0xCC) << 3 | p(0x0F) << 4 | p(0xF0) << 5);
}

void do_ecc_while(uint8_t total, uint8_t oddIndexXor, uint32_t rowBits, uint8_t& hi, uint8_t& lo) {
    hi = 0;
    lo = 0;
    for (uint32_t k = 0; k < rowBits && k < 7; ++k) {
        const uint8_t o = (oddIndexXor >> k) & 1u;
        const uint8_t pair = static_cast<uint8_t>((total ^ o) | o << 1);  // E(k), O(k)
        if (k < 4)
            lo |= static_cast<uint8_t>(pair << (2 * k));
        else
            hi |= static_cast<uint8_t>(pair << (2 * (k - 4)));
    }
}

uint32_t tools_calculate_ecc(std::span<const uint8_t> data) {
    uint8_t x = 0, total = 0, odd = 0;
    const size_t n = data.size() < 256 ? data.size() : 255;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        x ^= b;
        const uint8_t p = kParity[b];
        total ^= p;
        odd ^= static_cast<uint8_t>(p != 0 ? i : 0);
    }
    uint8_t hi = 0, lo = 0;
    do_ecc_while(total, odd, n <= 4 ? 2 : 7, hi, lo);
    return uint32_t{calculate_ecc_column(x)} << 16 | uint32_t{hi} << 8 | lo;
}

}  // namespace vmecc
