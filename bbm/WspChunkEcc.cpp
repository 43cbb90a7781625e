// The WSP chunk code (definition in WspChunkEcc.h), from the Hamming sums
// the SmartMedia-style codes share (BBEcc.h).
#include "WspChunkEcc.h"

#include "BBEcc.h"

namespace {

inline uint32_t Parity(uint32_t v) {
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

}  // namespace

std::array<uint8_t, 4> WspChunkEcc(std::span<const uint8_t, 256> chunk) {
    const HammingSums s = HammingSumsOf(chunk);
    // Index bits 0 .. 2 are the bit within the byte (the column parities),
    // bits 3 .. 10 the byte's index.
    const uint32_t a = Parity(s.column & 0xAA) | Parity(s.column & 0xCC) << 1 | Parity(s.column & 0xF0) << 2 |
                       (s.indexXor & 0xFFu) << 3;
    const uint32_t b = (a ^ (s.odd != 0 ? 0x7FFu : 0u)) & 0x7FFu;
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8)};
}
