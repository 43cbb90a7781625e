// The Xilinx controller's 3-byte Hamming code against a model that works the
// parities out bit by bit from their definitions, over random units, with the
// known vectors as rows.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "Compute512Xil.h"

namespace {

using Unit = std::array<uint8_t, 512>;

// Definition-level model: every bit of every byte visited on its own.
Ecc3 Model(const Unit& d) {
    uint32_t lp1[9] = {}, lp0[9] = {}, cp[6] = {}, all = 0;
    for (uint32_t i = 0; i < 512; ++i) {
        uint32_t b[8], p = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            b[k] = (d[i] >> k) & 1u;
            p ^= b[k];
        }
        all ^= p;
        for (uint32_t k = 0; k < 9; ++k) ((i >> k) & 1u ? lp1[k] : lp0[k]) ^= p;
        cp[0] ^= b[0] ^ b[2] ^ b[4] ^ b[6];
        cp[1] ^= b[1] ^ b[3] ^ b[5] ^ b[7];
        cp[2] ^= b[0] ^ b[1] ^ b[4] ^ b[5];
        cp[3] ^= b[2] ^ b[3] ^ b[6] ^ b[7];
        cp[4] ^= b[0] ^ b[1] ^ b[2] ^ b[3];
        cp[5] ^= b[4] ^ b[5] ^ b[6] ^ b[7];
    }
    const uint32_t o0 = lp0[4] << 7 | lp0[3] << 6 | lp0[2] << 5 | lp0[1] << 4 | lp0[0] << 3 | cp[4] << 2 | cp[2] << 1 | cp[0];
    const uint32_t o1 = lp1[0] << 7 | cp[5] << 6 | cp[3] << 5 | cp[1] << 4 | lp0[8] << 3 | lp0[7] << 2 | lp0[6] << 1 | lp0[5];
    const uint32_t o2 = lp1[8] << 7 | lp1[7] << 6 | lp1[6] << 5 | lp1[5] << 4 | lp1[4] << 3 | lp1[3] << 2 | lp1[2] << 1 | lp1[1];
    const uint32_t flip = all == 0 ? 0xFF : 0;
    return {static_cast<uint8_t>(o0 ^ flip), static_cast<uint8_t>(o1 ^ flip), static_cast<uint8_t>(o2 ^ flip)};
}

struct VectorRow {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;  // changes to a unit of `fill`
    uint8_t fill;
    Ecc3 want;
};

TEST(Compute512Xil, KnownVectors) {
    const VectorRow rows[] = {
        {"erased", {}, 0xFF, {0xFF, 0xFF, 0xFF}},
        {"all zero", {}, 0x00, {0xFF, 0xFF, 0xFF}},
        {"0xFE then 0xFF", {{0, 0xFE}}, 0xFF, {0xFF, 0x0F, 0x00}},
        // the table byte of a socket whose block 0 is bad
        {"0xFC then 0xFF", {{0, 0xFC}}, 0xFF, {0xFE, 0xEF, 0xFF}},
        // one flipped bit in the last byte: every LPk1 and the odd total
        {"0x7F at 511", {{511, 0x7F}}, 0xFF, {0x00, 0xF0, 0xFF}},
    };
    for (const auto& r : rows) {
        Unit u;
        u.fill(r.fill);
        for (const auto& [at, v] : r.bytes) u[at] = v;
        EXPECT_EQ(Compute512_Xil(u), r.want) << r.name;
        EXPECT_EQ(Model(u), r.want) << r.name << " (model)";
    }
}

TEST(Compute512Xil, MatchesTheBitLevelModelOverRandomUnits) {
    std::mt19937 rng(512);
    for (int n = 0; n < 300; ++n) {
        Unit u;
        for (auto& b : u) b = static_cast<uint8_t>(rng());
        // some sparse units too: few bits off, so single parities show
        if (n % 3 == 0) {
            u.fill(0xFF);
            for (int k = 0; k <= n % 7; ++k) u[rng() % 512] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        ASSERT_EQ(Compute512_Xil(u), Model(u)) << "unit " << n;
    }
}

}  // namespace
