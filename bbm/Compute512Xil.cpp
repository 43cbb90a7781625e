// The Xilinx controller's packing of the 512-byte Hamming parities
// (Compute512Xil.h), from the one parity pass of EccCompute3.
#include "Compute512Xil.h"

namespace {

// Parity n of EccCompute3's bytes: LP(n) for n = 0 .. 17 (LP(2k) = LPk0,
// LP(2k + 1) = LPk1), CP(n) for n = 0 .. 5.
struct Parities {
    uint32_t lp;  // bit n = LP(n)
    uint32_t cp;  // bit n = CPn
};

Parities Unpack(const Ecc3& e) {
    return {uint32_t{e[0]} | uint32_t{e[1]} << 8 | (uint32_t{e[2]} & 3u) << 16, uint32_t{e[2]} >> 2};
}

constexpr uint32_t Bit(uint32_t v, uint32_t n) { return (v >> n) & 1u; }

}  // namespace

Ecc3 Compute512_Xil(std::span<const uint8_t, 512> unit) {
    const Parities p = Unpack(EccCompute3(unit, false));
    const auto k0 = [&](uint32_t k) { return Bit(p.lp, 2 * k); };
    const auto k1 = [&](uint32_t k) { return Bit(p.lp, 2 * k + 1); };
    const auto cp = [&](uint32_t n) { return Bit(p.cp, n); };
    const uint32_t b0 = k0(4) << 7 | k0(3) << 6 | k0(2) << 5 | k0(1) << 4 | k0(0) << 3 | cp(4) << 2 | cp(2) << 1 | cp(0);
    const uint32_t b1 = k1(0) << 7 | cp(5) << 6 | cp(3) << 5 | cp(1) << 4 | k0(8) << 3 | k0(7) << 2 | k0(6) << 1 | k0(5);
    const uint32_t b2 = k1(8) << 7 | k1(7) << 6 | k1(6) << 5 | k1(5) << 4 | k1(4) << 3 | k1(3) << 2 | k1(2) << 1 | k1(1);
    // LP00 XOR LP01 is the parity of every bit of the unit.
    const uint32_t flip = (k0(0) ^ k1(0)) == 0 ? 0xFFu : 0u;
    return Ecc3{static_cast<uint8_t>(b0 ^ flip), static_cast<uint8_t>(b1 ^ flip), static_cast<uint8_t>(b2 ^ flip)};
}
