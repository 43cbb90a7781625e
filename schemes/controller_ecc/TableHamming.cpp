// Hamming codes of the two-bit table pages (TableHamming.h): one parity pass
// of the shared 512-byte code, then the bits moved to each code's order.
#include "schemes/controller_ecc/TableHamming.h"

#include "BBEcc.h"
#include "BBSectorCode.h"

namespace tblecc {

namespace {

// LP0..LP17 in bits 0..17 and CP0..CP5 in bits 0..5 of EccCompute3's bytes.
struct Parities {
    uint32_t lp, cp;
};
Parities Split(const Ecc3& e) {
    return {uint32_t{e[0]} | uint32_t{e[1]} << 8 | (uint32_t{e[2]} & 3u) << 16, uint32_t{e[2]} >> 2};
}

}  // namespace

std::array<uint8_t, 4> ComputeECC_V1(std::span<const uint8_t, 512> data) {
    const Parities p = Split(EccCompute3(data, false));
    uint32_t e = (p.cp & 1u) | ((p.cp >> 2) & 1u) << 1 | ((p.cp >> 4) & 1u) << 2;
    uint32_t o = ((p.cp >> 1) & 1u) | ((p.cp >> 3) & 1u) << 1 | ((p.cp >> 5) & 1u) << 2;
    for (uint32_t j = 0; j < 9; ++j) {
        e |= ((p.lp >> (2 * j)) & 1u) << (j + 3);
        o |= ((p.lp >> (2 * j + 1)) & 1u) << (j + 3);
    }
    return {static_cast<uint8_t>(~(o >> 8)), static_cast<uint8_t>(~o), static_cast<uint8_t>(~(e >> 8)),
            static_cast<uint8_t>(~e)};
}

uint32_t make_ecc_512byte(std::span<const uint8_t, 512> data) {
    const Parities p = Split(EccCompute3(data, true));
    return ((p.lp >> 2) & 0xFFFFu) | (p.cp & 0x3Fu) << 16 | (p.lp & 3u) << 22;
}

uint32_t make_ecc_3byte(std::span<const uint8_t, 3> data) {
    const std::array<uint8_t, 2> c = SectorSpareCode10(data);
    return uint32_t{c[0]} | (uint32_t{c[1]} & 3u) << 8;
}

void parity_code(char c, int bits[9]) {
    const auto v = static_cast<uint8_t>(c);
    int x = 0;
    for (int i = 0; i < 8; ++i) {
        bits[i] = (v >> i) & 1;
        x ^= bits[i];
    }
    bits[8] = x;
}

}  // namespace tblecc
