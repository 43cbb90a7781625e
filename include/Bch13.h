// The binary BCH code the VDRN bad-block and STAT pages carry: GF(2^13)
// with field polynomial x^13 + x^4 + x^3 + x + 1, t = 8 (g = product of the
// minimal polynomials of alpha^1 .. alpha^16, degree 104), shortened to 512
// data bytes. The first data byte's most significant bit is the highest
// power of d(x); the 13 check bytes are d(x) * x^104 mod g(x), most
// significant first.
//
// A pure routine: 512 bytes in, 13 bytes out, computed by the BCH engine's
// straight t = 8 code (BchEngine.h, bch::T8Msb), built once on first use and
// never changed. kCode states the same code's parameters and generator.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace bch13 {

// The code's parameters, in one place.
struct Code {
    uint32_t fieldPoly;  // with its x^m term
    uint32_t m;
    uint32_t t;
    uint32_t dataBytes;
    uint32_t checkBytes;
    // g(x) below its x^(8 * checkBytes) term, highest degree first.
    std::array<uint8_t, 13> generator;
};

inline constexpr Code kCode{0x201B, 13, 8, 512, 13,
                            {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23}};

using Check = std::array<uint8_t, 13>;

// The check bytes of one 512-byte sector.
Check Encode(std::span<const uint8_t, 512> sector);

}  // namespace bch13
