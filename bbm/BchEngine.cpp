// The BCH encoder of BchEngine.h: the generator from the minimal
// polynomials, then a byte-wise division register (one table of 256
// remainders, as a CRC) over a 128-bit left-aligned remainder.
#include "BchEngine.h"

#include <cassert>

namespace bch {

namespace {

// GF(2^m) by exp/log tables.
struct Field {
    uint32_t m, n;  // n = 2^m - 1
    std::vector<uint32_t> exp, log;
    Field(uint32_t poly, uint32_t mm) : m(mm), n((1u << mm) - 1), exp(2 * n + 2), log(n + 1) {
        uint32_t x = 1;
        for (uint32_t i = 0; i < n; ++i) {
            exp[i] = x;
            log[x] = i;
            x <<= 1;
            if (x & (1u << m)) x ^= poly;
        }
        for (uint32_t i = n; i < exp.size(); ++i) exp[i] = exp[i - n];
    }
    uint32_t Mul(uint32_t a, uint32_t b) const { return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]]; }
};

// The product of the distinct minimal polynomials of alpha^1 .. alpha^(2t-1), odd.
std::vector<uint8_t> MakeGenerator(const Field& f, uint32_t t) {
    std::vector<bool> taken(f.n, false);
    std::vector<uint32_t> g{1};  // GF coefficients, index = power of x
    for (uint32_t i = 1; i < 2 * t; i += 2) {
        if (taken[i % f.n]) continue;
        // The cyclotomic coset of i: multiply (x - alpha^j) for each member.
        uint32_t j = i % f.n;
        do {
            taken[j] = true;
            std::vector<uint32_t> next(g.size() + 1, 0);
            for (size_t k = 0; k < g.size(); ++k) {
                next[k + 1] ^= g[k];
                next[k] ^= f.Mul(g[k], f.exp[j]);
            }
            g.swap(next);
            j = (2 * j) % f.n;
        } while (j != i % f.n);
    }
    std::vector<uint8_t> bits(g.size());
    for (size_t k = 0; k < g.size(); ++k) {
        assert(g[k] <= 1);  // a product of minimal polynomials is binary
        bits[k] = static_cast<uint8_t>(g[k]);
    }
    return bits;
}

// Each byte with its bit order reversed, for codes that take bit 0 first.
constexpr std::array<uint8_t, 256> kReflected = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
        t[v] = static_cast<uint8_t>(r);
    }
    return t;
}();

}  // namespace

Code::Code(const Descriptor& d) : m_desc(d) {
    const Field f(d.fieldPoly, d.m);
    m_gen = MakeGenerator(f, d.t);
    m_degree = static_cast<uint32_t>(m_gen.size() - 1);
    assert(m_degree >= 8 && m_degree <= 128);
    // g without x^deg, left-aligned.
    Reg gl;
    for (uint32_t j = 0; j < m_degree; ++j) {
        if (!m_gen[j]) continue;
        const uint32_t pos = 128 - m_degree + j;
        if (pos >= 64)
            gl.hi |= uint64_t{1} << (pos - 64);
        else
            gl.lo |= uint64_t{1} << pos;
    }
    for (uint32_t v = 0; v < 256; ++v) {
        Reg r{uint64_t{v} << 56, 0};
        for (int s = 0; s < 8; ++s) {
            const bool top = (r.hi >> 63) != 0;
            r.hi = r.hi << 1 | r.lo >> 63;
            r.lo <<= 1;
            if (top) {
                r.hi ^= gl.hi;
                r.lo ^= gl.lo;
            }
        }
        m_table[v] = r;
    }
}

// One byte into the register: the byte's 8 bits (already in feed order,
// highest coefficient in bit 7) against the register's top byte.
void Code::Feed(Reg& r, uint8_t in) const {
    const Reg& t = m_table[static_cast<uint8_t>(r.hi >> 56) ^ in];
    r.hi = (r.hi << 8 | r.lo >> 56) ^ t.hi;
    r.lo = (r.lo << 8) ^ t.lo;
}

template <bool kReflect>
void Code::FeedAll(Reg& r, std::span<const uint8_t> msg) const {
    auto feed = [&](uint8_t v) { Feed(r, kReflect ? kReflected[v] : v); };
    const size_t n = msg.size();
    if (m_desc.pairBytes == 0) {
        for (uint8_t v : msg) feed(v);
        return;
    }
    const size_t pairs = (m_desc.pairBytes < n ? m_desc.pairBytes : n) & ~size_t{1};
    for (size_t i = 0; i < pairs; i += 2) {
        feed(msg[i + 1]);
        feed(msg[i]);
    }
    for (size_t i = n; i > pairs; --i) feed(msg[i - 1]);
}

void Code::Encode(std::span<const uint8_t> msg, std::span<uint8_t> out) const {
    assert(out.size() >= CheckBytes());
    Reg r;
    if (m_desc.bits == BitOrder::kMsbFirst)
        FeedAll<false>(r, msg);
    else
        FeedAll<true>(r, msg);
    const size_t bytes = CheckBytes();
    if (m_desc.packing == Packing::kMsbFirst) {
        // x^(deg - 1) is register bit 127: the register's bytes from the top.
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i < 8 ? r.hi >> (56 - 8 * i) : r.lo >> (120 - 8 * i));
        return;
    }
    // x^j is register bit 128 - deg + j: the register shifted down by
    // 128 - deg, its bytes from the bottom.
    const uint32_t shift = 128 - m_degree;
    uint64_t lo = r.lo, hi = r.hi;
    if (shift >= 64) {
        lo = hi >> (shift - 64);
        hi = 0;
    } else if (shift > 0) {
        lo = lo >> shift | hi << (64 - shift);
        hi >>= shift;
    }
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i < 8 ? lo >> (8 * i) : hi >> (8 * (i - 8)));
}

std::vector<uint8_t> Code::Encode(std::span<const uint8_t> message) const {
    std::vector<uint8_t> out(CheckBytes());
    Encode(message, out);
    return out;
}

const Code& T8Msb() {
    static const Code code({0x201B, 13, 8, 0, BitOrder::kMsbFirst, Packing::kMsbFirst});
    return code;
}

const Code& T8PairSwappedLsb() {
    static const Code code({0x201B, 13, 8, 512, BitOrder::kLsbFirst, Packing::kLsbFirst});
    return code;
}

const Code& T4Msb() {
    static const Code code({0x201B, 13, 4, 0, BitOrder::kMsbFirst, Packing::kMsbFirst});
    return code;
}

}  // namespace bch
