// The Monahans sector ECC routines (layouts in MonahansEcc.h), byte by byte.
#include "MonahansEcc.h"

#include <array>
#include <bit>

#include "AlgorithmTypes.h"
#include "LM_Phapi.h"
#include "SmartMediaEcc.h"

namespace {

constexpr const char* kFile = "MonahansEcc";

constexpr uint32_t Parity(uint32_t v) { return static_cast<uint32_t>(std::popcount(v)) & 1u; }

}  // namespace

void ECC_Monahans_6BYTE(std::span<const uint8_t, 512> sector, std::span<uint8_t, 6> ecc, uint8_t type) {
    if (type != 1 && type != 2) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: type==1 || type==2");
        return;
    }
    // A row's parity in stream s is that of bits s, s + 2, .. of the word,
    // the same for either byte order: (low ^ high) & 0x55 or 0xAA. The rows
    // with odd parity give, per stream, the XOR of their indexes (the rows
    // with bit b set) and their count's parity (all rows).
    uint32_t column = 0;
    uint32_t rowXor[2] = {0, 0}, rowAll[2] = {0, 0};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t a = sector[2 * i], b = sector[2 * i + 1];
        column ^= type == 1 ? (a | b << 8) : (a << 8 | b);
        const uint32_t v = a ^ b;
        for (uint32_t s = 0; s < 2; ++s) {
            if (Parity(v & (0x55u << s)) == 0) continue;
            rowXor[s] ^= i;
            rowAll[s] ^= 1;
        }
    }
    uint64_t value = 0;
    for (uint32_t s = 0; s < 2; ++s) {
        // The stream's column bits as one byte: bit k = bit 2k + s of the XOR of all words.
        uint32_t cols = 0;
        for (uint32_t k = 0; k < 8; ++k) cols |= ((column >> (2 * k + s)) & 1u) << k;
        uint32_t q[22] = {};
        for (uint32_t b = 0; b < 3; ++b) {
            uint32_t ones = 0;  // columns with bit b set
            for (uint32_t k = 0; k < 8; ++k)
                if (k >> b & 1u) ones |= 1u << k;
            q[b] = Parity(cols & ~ones & 0xFFu);
            q[11 + b] = Parity(cols & ones);
        }
        for (uint32_t b = 0; b < 8; ++b) {
            q[14 + b] = rowXor[s] >> b & 1u;
            q[3 + b] = q[14 + b] ^ rowAll[s];
        }
        for (uint32_t j = 0; j < 22; ++j) value |= uint64_t{q[j]} << (2 * j + s);
    }
    for (size_t n = 0; n < 6; ++n) ecc[n] = static_cast<uint8_t>(value >> (8 * n));
}

void Compute256(std::span<const uint8_t, 256> data, std::span<uint8_t, 3> ecc) {
    const SmartMediaEcc e = SmartMediaEcc21(data);
    ecc[0] = e.a;
    ecc[1] = e.b;
    ecc[2] = e.c;
}

void ECC_Monahans_2_3BByte(std::span<const uint8_t, 512> sector, std::span<uint8_t, 6> ecc) {
    std::array<uint8_t, 256> half;
    for (size_t h = 0; h < 2; ++h) {
        for (size_t i = 0; i < 256; ++i) half[i] = sector[256 * h + (i ^ 1)];
        Compute256(half, std::span<uint8_t, 3>(ecc.data() + 3 * h, 3));
    }
}
