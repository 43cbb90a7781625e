// Reed-Solomon encoding over GF(2^m), one routine for every table code:
//
//   field    the primitive polynomial (with its x^m term) and m
//   roots    g(x) = (x + alpha^first)(x + alpha^(first+1)) ... over `roots`
//            consecutive powers; degree = roots
//   symbols  in order, the first the highest coefficient of m(x) (any
//            count up to 2^m - 1 - roots: shortened codes)
//   check    the roots coefficients of m(x) * x^roots mod g(x); check[0]
//            is the x^0 coefficient
//
// Packing the check symbols into bytes is the caller's. BinaryGaloisField
// is the field arithmetic it stands on. A code is built once and immutable:
// Encode keeps its register on the stack and may run on any number of
// threads at once.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// GF(2^m) by a primitive polynomial; alpha = x (the value 2).
class BinaryGaloisField {
public:
    // The primitive polynomial this system uses for degree m = 2 .. 16.
    static uint32_t PolynomialOfDegree(uint32_t m);

    explicit BinaryGaloisField(uint32_t m) : BinaryGaloisField(m, PolynomialOfDegree(m)) {}
    BinaryGaloisField(uint32_t m, uint32_t poly);

    uint32_t Degree() const { return m_m; }
    uint32_t Size() const { return 1u << m_m; }
    // Carry-less product of the low 16 bits of a with b, reduced by the
    // polynomial.
    uint32_t Multiply(uint32_t a, uint32_t b) const;
    // alpha^(i mod (2^m - 1)).
    uint32_t AlphaFromIndex(uint32_t i) const { return m_pow[i % (Size() - 1)]; }
    // Position of the highest set bit (0 for 0 and 1).
    static uint32_t Order(uint32_t x);

private:
    uint32_t m_m, m_poly;
    std::vector<uint32_t> m_pow;
};

class ReedSolomon {
public:
    // The most check symbols a code may have (the register Encode keeps).
    static constexpr uint32_t kMaxRoots = 64;

    ReedSolomon(uint32_t m, uint32_t poly, uint32_t firstRoot, uint32_t roots);

    // g(x) coefficients, index = power (the last is 1).
    const std::vector<uint32_t>& Generator() const { return m_gen; }
    uint32_t Roots() const { return static_cast<uint32_t>(m_gen.size() - 1); }
    // The field the code is over.
    const BinaryGaloisField& Field() const { return m_field; }
    // Every symbol below 2^m; check must hold Roots() symbols.
    void Encode(std::span<const uint16_t> symbols, std::span<uint16_t> check) const;
    std::vector<uint16_t> Encode(std::span<const uint16_t> symbols) const;

private:
    BinaryGaloisField m_field;
    std::vector<uint32_t> m_gen;
    // log of each g(x) coefficient; a zero coefficient's is 2(2^m - 1), where
    // m_exp holds zeros, so a product with it needs no test
    std::vector<uint32_t> m_genLog;
    std::vector<uint32_t> m_log, m_exp;
    // Codes of at most 8 roots over at most 2^12 symbols: per feedback
    // symbol f, the products f g_j packed 16 bits each (g_0 at bit 0 of
    // word 0, g_4 at bit 0 of word 1), so a register step is two shifts
    // and two XORs.
    std::vector<std::array<uint64_t, 2>> m_rows;
};

namespace rs {
// GF(2^10) by x^10 + x^3 + 1, roots alpha^1 .. alpha^8 (8 check symbols).
const ReedSolomon& Gf1024Roots1To8();
// GF(2^9) by x^9 + x^4 + 1, roots alpha^1 .. alpha^8 (8 check symbols).
const ReedSolomon& Gf512Roots1To8();
// GF(2^10) by x^10 + x^3 + 1, roots alpha^0 .. alpha^5 (6 check symbols):
// the system pages' sector code of the Pantech scheme.
const ReedSolomon& Gf1024Roots0To5();
}  // namespace rs
