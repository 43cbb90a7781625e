// Binary BCH encoders over GF(2^m), one routine for every code the schemes
// write, each code a descriptor:
//
//   field     the primitive polynomial (with its x^m term) and m
//   t         correctable bits; g(x) is the product of the distinct minimal
//             polynomials of alpha^1, alpha^3, ..., alpha^(2t - 1), times
//             (x + 1) when the descriptor asks for that extra factor (an
//             overall parity bit on top of the BCH code); its degree is at
//             most 256
//   input     the order the message bytes are taken in (straight, or the
//             first pairBytes in swapped pairs and the rest reversed) and
//             the order of the bits of each byte (bit 7 first or bit 0
//             first); the first bit taken is the highest coefficient of m(x)
//   output    the remainder r(x) of m(x) * x^deg(g) by g(x), packed as one
//             of (B = the check bytes, deg rounded up to whole bytes):
//               kMsbFirst             highest coefficient first, bit 7 first
//                                     in each byte: x^(deg-1) in bit 7 of
//                                     byte 0, unused low bits of byte B-1 0
//               kLsbFirst             lowest first, bit 0 first: bit k of
//                                     byte i is x^(8i + k)
//               kLsbFirstBit7First    lowest first, bit 7 first: bit 7 - k of
//                                     byte i is x^(8i + k)
//               kMsbFirstBit0First    highest first, bit 0 first: output bit
//                                     j (x^(deg-1-j)) in bit j mod 8 of byte
//                                     j div 8, unused high bits of byte B-1 0
//               kMsbFirstRightAligned highest first, bit 7 first, the pad
//                                     bits in front: x^0 in bit 0 of byte
//                                     B-1, unused high bits of byte 0 0
//
// A message is whole bytes, or whole bytes and the first 1 to 7 bits (in the
// descriptor's bit order) of one more byte (Encode with a bit count; for
// codes that take the bytes in order).
//
// A code is built once (its generator and byte table) and is immutable:
// encoders may run on any number of threads; the division register is each
// call's own. Messages of any length.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bch {

enum class BitOrder : uint8_t { kMsbFirst, kLsbFirst };
enum class Packing : uint8_t { kMsbFirst, kLsbFirst, kLsbFirstBit7First, kMsbFirstBit0First, kMsbFirstRightAligned };

struct Descriptor {
    uint32_t fieldPoly;  // e.g. 0x201B = x^13 + x^4 + x^3 + x + 1
    uint32_t m;
    uint32_t t;
    uint32_t pairBytes;  // 0: bytes in order; else the first pairBytes in swapped pairs, then the rest reversed
    BitOrder bits;
    Packing packing;
    bool timesXPlus1 = false;  // g(x) takes the extra factor (x + 1)
};

class Code {
public:
    static constexpr uint32_t kMaxDegree = 256;

    explicit Code(const Descriptor& d);

    uint32_t Degree() const { return m_degree; }
    size_t CheckBytes() const { return (m_degree + 7) / 8; }
    // Generator coefficients, index j = coefficient of x^j (0 or 1).
    const std::vector<uint8_t>& Generator() const { return m_gen; }
    // out must hold CheckBytes() bytes.
    void Encode(std::span<const uint8_t> message, std::span<uint8_t> out) const;
    std::vector<uint8_t> Encode(std::span<const uint8_t> message) const;
    // A message of `bits` bits: bits / 8 whole bytes, then the first bits % 8
    // bits of message[bits / 8] in the code's bit order (its other bits are
    // not read). message holds (bits + 7) / 8 bytes; bytes in order only.
    void Encode(std::span<const uint8_t> message, size_t bits, std::span<uint8_t> out) const;

private:
    // The remainder, left-aligned in the first Words() words (word 0 the
    // most significant): x^(deg - 1) at bit 63 of word 0, zeros below x^0.
    using Reg = std::array<uint64_t, kMaxDegree / 64>;
    template <uint32_t W, bool kReflect>
    void FeedAll(Reg& r, std::span<const uint8_t> message, uint32_t tailBits) const;
    template <uint32_t W>
    void Divide(Reg& r, std::span<const uint8_t> message, uint32_t tailBits) const;
    void Pack(const Reg& r, std::span<uint8_t> out) const;

    Descriptor m_desc;
    uint32_t m_degree = 0;
    uint32_t m_words = 0;  // 64-bit words the remainder takes
    std::vector<uint8_t> m_gen;
    std::array<Reg, 256> m_table{};  // m_table[v] = v(x) * x^deg mod g(x), left-aligned
    // m_slice[k - 1][v] = v(x) * x^(deg + 8k) mod g(x), left-aligned: four
    // message bytes a step on the straight path
    std::array<std::array<Reg, 256>, 3> m_slice{};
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
// T4Msb's code with its 52 bits right-aligned in 7 bytes (the first byte's
// four high bits 0, x^0 in bit 0 of the last byte).
const Code& T4MsbRightAligned();
// T4Msb's generator times (x + 1) (degree 53), bytes in order, bit 7 first,
// 53 bits most significant first in 7 bytes (the last byte's three low bits
// 0).
const Code& T4XPlus1Msb();
// GF(2^14) by x^14 + x^12 + x^11 + x + 1, t = 4 (degree 56), bytes in
// order, bit 7 first, x^55 in bit 7 of byte 0 (7 check bytes).
const Code& Gf14T4Msb();
// GF(2^14) by x^14 + x^5 + x^3 + x + 1, t = 18 (degree 252), bytes in
// order, bit 0 first; x^(251 - j) in bit j mod 8 of byte j div 8 (32 check
// bytes, the last one's four high bits 0).
const Code& Gf14T18LsbHighFirst();
// GF(2^15) by x^15 + x + 1, t = 16 (degree 240), bytes in order, bit 0
// first; x^(8i + k) in bit 7 - k of byte i (30 check bytes).
const Code& Gf15T16LsbLowFirst();

}  // namespace bch
