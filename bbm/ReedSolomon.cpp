// Reed-Solomon encoding (ReedSolomon.h): g(x) multiplied out one root at a
// time, then the usual division register with log tables: one log look-up
// per symbol and one antilog look-up per check symbol.
#include "ReedSolomon.h"

#include <cassert>

namespace {
constexpr uint32_t kPolynomials[] = {7,    11,   19,   37,    67,    137,   285,  529,
                                     1033, 2053, 4179, 8219, 17475, 32771, 69643};
}  // namespace

uint32_t BinaryGaloisField::PolynomialOfDegree(uint32_t m) {
    assert(m >= 2 && m <= 16);
    return kPolynomials[m - 2];
}

uint32_t BinaryGaloisField::Order(uint32_t x) {
    uint32_t n = 0;
    while (x > 1) {
        x >>= 1;
        ++n;
    }
    return n;
}

BinaryGaloisField::BinaryGaloisField(uint32_t m, uint32_t poly) : m_m(m), m_poly(poly), m_pow(1u << m) {
    m_pow[0] = 1;
    for (uint32_t i = 1; i < m_pow.size(); ++i) m_pow[i] = Multiply(m_pow[i - 1], 2);
}

uint32_t BinaryGaloisField::Multiply(uint32_t a, uint32_t b) const {
    uint32_t p = 0;
    a &= 0xFFFFu;
    for (uint32_t bit = 0; bit < 16; ++bit)
        if ((a >> bit) & 1u) p ^= b << bit;
    const uint32_t deg = Order(m_poly);
    for (uint32_t d = Order(p); p != 0 && d >= deg; d = Order(p)) p ^= m_poly << (d - deg);
    return p;
}

ReedSolomon::ReedSolomon(uint32_t m, uint32_t poly, uint32_t firstRoot, uint32_t roots)
    : m_field(m, poly), m_log(1u << m) {
    assert(roots >= 1 && roots <= kMaxRoots);
    const uint32_t n = (1u << m) - 1;
    // alpha^i for i = 0 .. 2n - 1, then n zeros: the products of one
    // register step index it by log f + log g with log g of 0 taken as 2n.
    m_exp.assign(3 * n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        m_exp[i] = m_exp[i + n] = m_field.AlphaFromIndex(i);
        m_log[m_exp[i]] = i;
    }
    m_gen.assign(1, 1);
    for (uint32_t i = 0; i < roots; ++i) {
        const uint32_t r = m_field.AlphaFromIndex(firstRoot + i);
        std::vector<uint32_t> next(m_gen.size() + 1, 0);
        for (size_t k = 0; k < m_gen.size(); ++k) {
            next[k + 1] ^= m_gen[k];
            next[k] ^= m_field.Multiply(m_gen[k], r);
        }
        m_gen.swap(next);
    }
    m_genLog.resize(m_gen.size());
    for (size_t k = 0; k < m_gen.size(); ++k) m_genLog[k] = m_gen[k] == 0 ? 2 * n : m_log[m_gen[k]];
    if (roots <= 8 && m <= 12) {
        m_rows.assign(size_t{1} << m, {0, 0});
        for (uint32_t f = 1; f <= n; ++f)
            for (uint32_t j = 0; j < roots; ++j)
                m_rows[f][j / 4] |= uint64_t{m_exp[m_log[f] + m_genLog[j]]} << (16 * (j % 4));
    }
}

void ReedSolomon::Encode(std::span<const uint16_t> symbols, std::span<uint16_t> check) const {
    const uint32_t r = Roots();
    assert(check.size() >= r);
    if (!m_rows.empty()) {
        // reg[j] at bits 16 (j mod 4) of word j / 4; the step shifts every
        // symbol up one place (reg[r - 1] leaves) and adds the feedback row.
        const uint64_t mask0 = r >= 4 ? ~uint64_t{0} : (uint64_t{1} << (16 * r)) - 1;
        const uint64_t mask1 = r <= 4 ? 0 : r == 8 ? ~uint64_t{0} : (uint64_t{1} << (16 * (r - 4))) - 1;
        const uint32_t topShift = 16 * ((r - 1) % 4);
        const std::array<uint64_t, 2>* rows = m_rows.data();
        uint64_t w0 = 0, w1 = 0;
        if (r > 4) {
            for (uint16_t s : symbols) {
                assert(s < m_rows.size());
                const std::array<uint64_t, 2>& row = rows[s ^ ((w1 >> topShift) & 0xFFFFu)];
                w1 = ((w1 << 16 | w0 >> 48) & mask1) ^ row[1];
                w0 = (w0 << 16) ^ row[0];
            }
        } else {
            for (uint16_t s : symbols) {
                assert(s < m_rows.size());
                w0 = ((w0 << 16) & mask0) ^ rows[s ^ ((w0 >> topShift) & 0xFFFFu)][0];
            }
        }
        for (uint32_t j = 0; j < r; ++j) check[j] = static_cast<uint16_t>((j < 4 ? w0 : w1) >> (16 * (j % 4)));
        return;
    }
    uint32_t reg[kMaxRoots] = {};  // reg[j] = coefficient of x^j
    const uint32_t* exp = m_exp.data();
    const uint32_t* genLog = m_genLog.data();
    [[maybe_unused]] const uint32_t n = m_field.Size() - 1;
    for (uint16_t s : symbols) {
        assert(s <= n);  // a symbol of the field: m bits
        const uint32_t fb = s ^ reg[r - 1];
        if (fb == 0) {  // no feedback: the register only shifts
            for (uint32_t j = r - 1; j > 0; --j) reg[j] = reg[j - 1];
            reg[0] = 0;
            continue;
        }
        const uint32_t* e = exp + m_log[fb];
        for (uint32_t j = r - 1; j > 0; --j) reg[j] = reg[j - 1] ^ e[genLog[j]];
        reg[0] = e[genLog[0]];
    }
    for (uint32_t j = 0; j < r; ++j) check[j] = static_cast<uint16_t>(reg[j]);
}

std::vector<uint16_t> ReedSolomon::Encode(std::span<const uint16_t> symbols) const {
    std::vector<uint16_t> out(Roots());
    Encode(symbols, out);
    return out;
}

namespace rs {
const ReedSolomon& Gf1024Roots1To8() {
    static const ReedSolomon code(10, 0x409, 1, 8);
    return code;
}

const ReedSolomon& Gf512Roots1To8() {
    static const ReedSolomon code(9, 0x211, 1, 8);
    return code;
}

const ReedSolomon& Gf1024Roots0To5() {
    static const ReedSolomon code(10, 0x409, 0, 6);
    return code;
}
}  // namespace rs
