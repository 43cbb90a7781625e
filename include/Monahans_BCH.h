// The boot ROM's page code: a binary BCH code over GF(2^15) (field
// polynomial x^15 + x + 1) correcting 16 bit errors; g(x) is the product of
// the minimal polynomials of alpha, alpha^3, ..., alpha^31 (degree 240, 139
// nonzero coefficients). It covers 2080 bytes (a 2048-byte main area and
// the first 32 spare bytes) and gives 240 parity bits in 30 bytes.
//
//   message  byte j bit k (bit 0 the least significant) is the coefficient
//            of x^(16879 - 8j - k): byte 0 bit 0 is the highest coefficient
//   ecc      R(x) = M(x) * x^240 mod g(x); bit k of ecc[j] is the
//            coefficient of x^(8j + 7 - k): ecc[0] bit 7 holds x^0, ecc[29]
//            bit 0 holds x^239
//
// Stored in reverse order behind the data (ecc[29] first), the data and the
// stored bytes, each read from bit 0 to bit 7, are the codeword from x^16879
// down to x^0. Where the 30 bytes go is the caller's business.
//
// CalBootRomEcc runs on the BCH engine (bch::Gf15T16LsbLowFirst): the code
// is built once, thread-safely, on first use and never changes; each call's
// message and remainder are its own. BCH keeps the field arithmetic of the
// code in exponent form (alpha^a held as a, 0x7FFF the zero element) with
// the small polynomial helpers; none of them is on the encoding path.
#pragma once
#include <array>
#include <cstdint>
#include <span>

inline constexpr uint32_t kBootRomDataBytes = 2080;
inline constexpr uint32_t kBootRomEccBytes = 30;

// The 30 ECC bytes of 2080 data bytes.
void CalBootRomEcc(std::span<const uint8_t, kBootRomDataBytes> data, std::span<uint8_t, kBootRomEccBytes> ecc);

class BCH {
public:
    static constexpr int32_t kZero = 0x7FFF;            // the zero element in exponent form
    static constexpr int32_t kOrder = 32767;            // nonzero elements of GF(2^15)
    static constexpr int32_t kDegG = 240;               // degree of the generator
    static constexpr int32_t kDegU = 16879;             // degree of a codeword polynomial
    static constexpr int32_t kRoots = kDegG;

    // entry a = alpha^a as a 15-bit integer (a = 0 .. 32766); entry 32767 = 0.
    static const std::array<int32_t, 32768> exp2IntConversionTable;
    // The exponents of g's roots, ascending: the cyclotomic cosets of 1, 3,
    // .., 31 (15 members each).
    static const std::array<int32_t, kRoots> root;

    BCH();

    // Product and sum of two elements in exponent form.
    static int32_t multiply(int32_t a, int32_t b);
    int32_t add(int32_t a, int32_t b) const;
    // c = a * b for polynomials with coefficients in exponent form, lowest
    // degree first; a and b hold degA + 1 and degB + 1 coefficients, c
    // receives degA + degB + 1.
    void polyMult(std::span<const int32_t> a, std::span<const int32_t> b, std::span<int32_t> c) const;
    // rem = u mod g for polynomials with coefficients 0 or 1, lowest degree
    // first; g has degree g.size() - 1 with g_0 = g_deg = 1, rem receives deg
    // coefficients.
    static void findRemainderGF2(std::span<const int32_t> u, std::span<const int32_t> g, std::span<int32_t> rem);
    // Sets msg's coefficients x^0 .. x^239 to 0 and parity = msg mod genPoly
    // (msg index = power of x, coefficients 0 or 1; the code's division).
    void encode(std::span<int32_t, kDegU + 1> msg, std::span<int32_t, kDegG> parity) const;

    // entry v = the exponent a with alpha^a = v (v = 1 .. 32767); entry 0 = 0x7FFF.
    std::array<int32_t, 32768> int2ExpConversionTable;
    // g_0 .. g_240, lowest degree first, each 0 or 1: the engine's generator.
    std::array<int32_t, kDegG + 1> genPoly;
};
