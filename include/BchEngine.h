// Binary BCH encoders over GF(2^m), one routine for every code the schemes
// write, each code a descriptor:
//
//   field     the primitive polynomial (with its x^m term) and m
//   t         correctable bits; g(x) is the product of the distinct minimal
//             polynomials of alpha^1, alpha^3, ..., alpha^(2t - 1)
//   input     the order the message bytes are taken in (straight, or the
//             first pairBytes in swapped pairs and the rest reversed) and
//             the order of the bits of each byte (bit 7 first or bit 0
//             first); the first bit taken is the highest coefficient of m(x)
//   output    the remainder of m(x) * x^deg(g) by g(x), packed either most
//             significant first (x^(deg-1) in bit 7 of byte 0, unused low
//             bits of the last byte 0) or least significant first (bit k of
//             byte i is the coefficient of x^(8i + k))
//
// A code is built once (its generator and byte table) and is immutable:
// encoders may run on any number of threads. Messages of any length.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bch {

enum class BitOrder : uint8_t { kMsbFirst, kLsbFirst };
enum class Packing : uint8_t { kMsbFirst, kLsbFirst };

struct Descriptor {
    uint32_t fieldPoly;  // e.g. 0x201B = x^13 + x^4 + x^3 + x + 1
    uint32_t m;
    uint32_t t;
    uint32_t pairBytes;  // 0: bytes in order; else the first pairBytes in swapped pairs, then the rest reversed
    BitOrder bits;
    Packing packing;
};

class Code {
public:
    explicit Code(const Descriptor& d);

    uint32_t Degree() const { return m_degree; }
    size_t CheckBytes() const { return (m_degree + 7) / 8; }
    // Generator coefficients, index j = coefficient of x^j (0 or 1).
    const std::vector<uint8_t>& Generator() const { return m_gen; }
    // out must hold CheckBytes() bytes.
    void Encode(std::span<const uint8_t> message, std::span<uint8_t> out) const;
    std::vector<uint8_t> Encode(std::span<const uint8_t> message) const;

private:
    struct Reg {  // the remainder, left-aligned: x^(deg - 1) at bit 127
        uint64_t hi = 0, lo = 0;
    };
    void Feed(Reg& r, uint8_t in) const;
    template <bool kReflect>
    void FeedAll(Reg& r, std::span<const uint8_t> message) const;

    Descriptor m_desc;
    uint32_t m_degree = 0;
    std::vector<uint8_t> m_gen;
    std::array<Reg, 256> m_table{};
};

// The codes of this system.
// GF(2^13), t = 8, bytes in order, bit 7 first, x^103 in bit 7 of byte 0
// (13 check bytes over 512 data bytes).
const Code& T8Msb();
// GF(2^13), t = 8, the first 512 bytes in swapped pairs then the rest
// reversed, bit 0 first, least significant first (13 check bytes over 515).
const Code& T8PairSwappedLsb();
// GF(2^13), t = 4, bytes in order, bit 7 first, 52 bits most significant
// first in 7 bytes.
const Code& T4Msb();

}  // namespace bch
