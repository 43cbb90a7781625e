// Reed-Solomon code of a 528-byte unit (RsUnitCode.h): the symbols in the
// unit's order through the shared GF(2^10) code, the parity packed into
// five little-endian words.
#include "RsUnitCode.h"

#include "ReedSolomon.h"

namespace rs {

namespace {
constexpr uint32_t kDataBytes = 512, kCoveredSpare = 6, kSymbols = kDataBytes + kCoveredSpare, kParity = 8;
constexpr uint32_t kParityAt = 6;
}  // namespace

// Packing runs from p[7] down: p[7] fills the top ten bits of w[0] and p[6] the next six, so the
// low four bits of p[6] open w[1]. Eight symbols of ten bits make 80 bits, exactly five words, so
// k ends at 5 with no bits left over.
std::array<uint16_t, 5> sym2word_parity(std::span<const uint16_t, 8> p) {
    std::array<uint16_t, 5> w{};
    uint32_t acc = 0, bits = 0, k = 0;
    for (uint32_t j = kParity; j-- > 0;) {
        acc = acc << 10 | (p[j] & 0x3FFu);
        bits += 10;
        if (bits >= 16) {
            bits -= 16;
            w[k++] = static_cast<uint16_t>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    return w;
}

// The first six spare bytes are part of the message, so they must hold their final values before
// the call; bytes 6 .. 15 are overwritten.
void Calculate_ECC(std::span<const uint8_t, 512> unit, std::span<uint8_t, 16> spare) {
    uint16_t symbols[kSymbols];
    // One symbol per byte, the bytes of each pair swapped: unit[1] goes first, then unit[0].
    for (uint32_t i = 0; i < kDataBytes; i += 2) {
        symbols[i] = unit[i + 1];
        symbols[i + 1] = unit[i];
    }
    for (uint32_t i = 0; i < kCoveredSpare; i += 2) {
        symbols[kDataBytes + i] = spare[i + 1];
        symbols[kDataBytes + i + 1] = spare[i];
    }
    uint16_t p[kParity];
    Gf1024Roots1To8().Encode(symbols, p);
    const std::array<uint16_t, 5> w = sym2word_parity(std::span<const uint16_t, 8>(p, kParity));
    for (uint32_t k = 0; k < w.size(); ++k) {
        spare[kParityAt + 2 * k] = static_cast<uint8_t>(w[k]);
        spare[kParityAt + 2 * k + 1] = static_cast<uint8_t>(w[k] >> 8);
    }
}

}  // namespace rs
