// The SG table page codes (layouts in SgTableEcc.h): the BCH code on the
// engine's table-driven division, the Hamming word byte by byte from two
// tables of the columns' contributions.
#include "SgTableEcc.h"

#include <algorithm>
#include <array>
#include <bit>

#include "AlgorithmTypes.h"
#include "BchEngine.h"
#include "LM_Phapi.h"

namespace {

constexpr const char* kFile = "SgTableEcc";
constexpr int kMaxCodeBits = (1 << 14) - 1;  // the unshortened code's length

constexpr uint32_t Parity(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)) & 1u; }

// A byte v at index i contributes the XOR of c(8i + b) over its one bits b:
// 8i when v has odd parity (bits 3 .. 10), the XOR of the bit numbers (bits
// 0 .. 2), bit 12 the parity of its even bits, bit 13 that of bits 0, 1, 4,
// 5, and bit 15 that of bits 0 .. 3 when i has even parity (then (8i + b) >>
// 2 = 2i + b / 4 is even for b < 4), else of bits 4 .. 7.
constexpr std::array<uint16_t, 256> Contribution(bool oddIndex) {
    std::array<uint16_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t w = 0;
        for (uint32_t b = 0; b < 8; ++b)
            if (v >> b & 1u) w ^= b;
        w |= Parity(v & 0x55u) << 12 | Parity(v & 0x33u) << 13;
        w |= Parity(v & (oddIndex ? 0xF0u : 0x0Fu)) << 15;
        t[v] = static_cast<uint16_t>(w);
    }
    return t;
}

constexpr std::array<uint16_t, 256> kEvenIndex = Contribution(false);
constexpr std::array<uint16_t, 256> kOddIndex = Contribution(true);

uint16_t HammingWord(std::span<const uint8_t> chunk) {
    uint32_t w = 0;
    for (uint32_t i = 0; i < kSgHammingChunkBytes; ++i) {
        const uint8_t v = chunk[i];
        w ^= (Parity(i) ? kOddIndex : kEvenIndex)[v];
        if (Parity(v)) w ^= 8 * i;
    }
    return static_cast<uint16_t>(w);
}

}  // namespace

void Ecc_bch_1kIn_Out32Byte(std::span<const uint8_t, kSgBchDataBytes> data,
                            std::span<uint8_t, kSgBchParityBytes> parity) {
    bch::Gf14T18LsbHighFirst().Encode(data, parity);
}

void bch_encoder(std::span<uint8_t> out, std::span<const uint8_t> bits, int mode, int k, int n) {
    if (mode != 0 || k <= 0 || k % 4 != 0 || n != k + static_cast<int>(kSgBchParityBits) || n > kMaxCodeBits ||
        bits.size() < static_cast<size_t>(k) || out.size() < static_cast<size_t>(n)) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: mode==0 && k%4==0 && n==k+252");
        return;
    }
    const auto kk = static_cast<size_t>(k);
    std::array<uint8_t, (kMaxCodeBits - kSgBchParityBits + 7) / 8> message{};
    for (size_t i = 0; i < kk; ++i) message[i / 8] = static_cast<uint8_t>(message[i / 8] | (bits[i] & 1u) << (i % 8));
    std::array<uint8_t, kSgBchParityBytes> parity{};
    bch::Gf14T18LsbHighFirst().Encode(std::span<const uint8_t>(message.data(), (kk + 7) / 8), kk, parity);
    for (size_t i = 0; i < kk; ++i) out[i] = bits[i] & 1u;
    for (size_t j = 0; j < kSgBchParityBits; ++j) out[kk + j] = parity[j / 8] >> (j % 8) & 1u;
}

void GenEccReConstruct(std::span<uint8_t> page) {
    if (page.size() < kSgTablePageBytes) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: page.size()>=2112");
        return;
    }
    constexpr uint32_t n = kSgBchDataBytes, p = kSgBchParityBytes;
    std::array<uint8_t, p> a, b;
    Ecc_bch_1kIn_Out32Byte(page.first<n>(), a);
    Ecc_bch_1kIn_Out32Byte(page.subspan(n).first<n>(), b);
    std::copy_backward(page.begin() + n, page.begin() + 2 * n, page.begin() + 2 * n + p);
    std::copy(a.begin(), a.end(), page.begin() + n);
    std::copy(b.begin(), b.end(), page.begin() + 2 * n + p);
}

std::span<uint8_t> NAND_m_Ecc1Calculate(std::span<const uint8_t> data, std::span<uint8_t> out) {
    const size_t words = data.size() / kSgHammingChunkBytes;
    if (data.size() % kSgHammingChunkBytes != 0 || out.size() < 2 * words) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: bytes%256==0 && out holds the words");
        return out;
    }
    for (size_t m = 0; m < words; ++m) {
        const uint16_t w = HammingWord(data.subspan(m * kSgHammingChunkBytes, kSgHammingChunkBytes));
        out[2 * m] = static_cast<uint8_t>(w);
        out[2 * m + 1] = static_cast<uint8_t>(w >> 8);
    }
    return out.subspan(2 * words);
}

void SetHammingSpareWords(std::span<uint8_t> page) {
    constexpr size_t kWords = kSgTableDataBytes / kSgHammingChunkBytes;
    if (page.size() < kSgTableDataBytes + 2 * kWords) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: page.size()>=2048+16");
        return;
    }
    NAND_m_Ecc1Calculate(page.first(kSgTableDataBytes), page.subspan(kSgTableDataBytes, 2 * kWords));
}
