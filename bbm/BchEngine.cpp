// The BCH encoder of BchEngine.h: the generator from the minimal
// polynomials, then a byte-wise division register (one table of 256
// remainders, as a CRC) over a left-aligned remainder of as many 64-bit
// words as the degree needs (up to four).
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
    if (d.timesXPlus1) {
        // g(x) (x + 1) = g(x) x + g(x)
        std::vector<uint8_t> times(m_gen.size() + 1, 0);
        for (size_t k = 0; k < m_gen.size(); ++k) {
            times[k + 1] ^= m_gen[k];
            times[k] ^= m_gen[k];
        }
        m_gen.swap(times);
    }
    m_degree = static_cast<uint32_t>(m_gen.size() - 1);
    assert(m_degree >= 32 && m_degree <= kMaxDegree);  // the four-byte step needs 32
    m_words = (m_degree + 63) / 64;
    // g without x^deg, left-aligned: x^j at bit deg - 1 - j from the top.
    Reg gl{};
    for (uint32_t j = 0; j < m_degree; ++j) {
        if (!m_gen[j]) continue;
        const uint32_t fromTop = m_degree - 1 - j;
        gl[fromTop / 64] |= uint64_t{1} << (63 - fromTop % 64);
    }
    for (uint32_t v = 0; v < 256; ++v) {
        Reg r{};
        r[0] = uint64_t{v} << 56;
        for (int s = 0; s < 8; ++s) {
            const bool top = (r[0] >> 63) != 0;
            for (uint32_t w = 0; w + 1 < m_words; ++w) r[w] = r[w] << 1 | r[w + 1] >> 63;
            r[m_words - 1] <<= 1;
            if (top)
                for (uint32_t w = 0; w < m_words; ++w) r[w] ^= gl[w];
        }
        m_table[v] = r;
    }
    // The same remainders followed by one, two and three zero bytes.
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t v = 0; v < 256; ++v) {
            Reg r = k == 0 ? m_table[v] : m_slice[k - 1][v];
            const Reg& t = m_table[static_cast<uint8_t>(r[0] >> 56)];
            for (uint32_t w = 0; w + 1 < m_words; ++w) r[w] = (r[w] << 8 | r[w + 1] >> 56) ^ t[w];
            r[m_words - 1] = (r[m_words - 1] << 8) ^ t[m_words - 1];
            m_slice[k][v] = r;
        }
}

// Every byte (already in feed order, highest coefficient in bit 7) against
// the register's top byte; then the first tailBits bits of one more byte,
// which are the top bits of that byte in feed order: r * x^k + u(x) * x^deg
// is (r below its top k bits) * x^k + table[top k bits ^ u].
template <uint32_t W, bool kReflect>
void Code::FeedAll(Reg& r, std::span<const uint8_t> msg, uint32_t tailBits) const {
    auto order = [](uint8_t v) { return kReflect ? kReflected[v] : v; };
    auto feed = [&](uint8_t v) {
        const Reg& t = m_table[static_cast<uint8_t>(r[0] >> 56) ^ order(v)];
        for (uint32_t w = 0; w + 1 < W; ++w) r[w] = (r[w] << 8 | r[w + 1] >> 56) ^ t[w];
        r[W - 1] = (r[W - 1] << 8) ^ t[W - 1];
    };
    // Four bytes a step (in feed order): the register's top 32 bits (all
    // inside the remainder, deg >= 32) meet the four bytes, the rest shifts up.
    auto step4 = [&](uint8_t v0, uint8_t v1, uint8_t v2, uint8_t v3) {
        const uint64_t top = r[0] >> 32;
        const Reg& t3 = m_slice[2][static_cast<uint8_t>(top >> 24) ^ order(v0)];
        const Reg& t2 = m_slice[1][static_cast<uint8_t>(top >> 16) ^ order(v1)];
        const Reg& t1 = m_slice[0][static_cast<uint8_t>(top >> 8) ^ order(v2)];
        const Reg& t0 = m_table[static_cast<uint8_t>(top) ^ order(v3)];
        for (uint32_t w = 0; w + 1 < W; ++w) r[w] = (r[w] << 32 | r[w + 1] >> 32) ^ t3[w] ^ t2[w] ^ t1[w] ^ t0[w];
        r[W - 1] = (r[W - 1] << 32) ^ t3[W - 1] ^ t2[W - 1] ^ t1[W - 1] ^ t0[W - 1];
    };
    const size_t n = msg.size() - (tailBits != 0 ? 1 : 0);
    const uint8_t* m = msg.data();
    if (m_desc.pairBytes == 0) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4) step4(m[i], m[i + 1], m[i + 2], m[i + 3]);
        for (; i < n; ++i) feed(m[i]);
    } else {
        const size_t pairs = (m_desc.pairBytes < n ? m_desc.pairBytes : n) & ~size_t{1};
        size_t i = 0;
        for (; i + 4 <= pairs; i += 4) step4(m[i + 1], m[i], m[i + 3], m[i + 2]);
        for (; i < pairs; i += 2) {
            feed(m[i + 1]);
            feed(m[i]);
        }
        size_t j = n;  // the rest from the last byte down to byte `pairs`
        for (; j >= pairs + 4; j -= 4) step4(m[j - 1], m[j - 2], m[j - 3], m[j - 4]);
        for (; j > pairs; --j) feed(m[j - 1]);
    }
    if (tailBits == 0) return;
    const uint32_t k = tailBits;
    const uint32_t u = static_cast<uint32_t>(order(msg[n])) >> (8 - k);
    const Reg& t = m_table[static_cast<uint32_t>(r[0] >> (64 - k)) ^ u];
    for (uint32_t w = 0; w + 1 < W; ++w) r[w] = (r[w] << k | r[w + 1] >> (64 - k)) ^ t[w];
    r[W - 1] = (r[W - 1] << k) ^ t[W - 1];
}

template <uint32_t W>
void Code::Divide(Reg& r, std::span<const uint8_t> msg, uint32_t tailBits) const {
    if (m_desc.bits == BitOrder::kMsbFirst)
        FeedAll<W, false>(r, msg, tailBits);
    else
        FeedAll<W, true>(r, msg, tailBits);
}

void Code::Pack(const Reg& r, std::span<uint8_t> out) const {
    const size_t bytes = CheckBytes();
    const Packing p = m_desc.packing;
    if (p == Packing::kMsbFirst || p == Packing::kMsbFirstBit0First) {
        // x^(deg - 1) is the register's top bit: its bytes from the top.
        for (size_t i = 0; i < bytes; ++i) {
            const auto v = static_cast<uint8_t>(r[i / 8] >> (56 - 8 * (i % 8)));
            out[i] = p == Packing::kMsbFirst ? v : kReflected[v];
        }
        return;
    }
    // Right-aligned: the register shifted down by 64 W - deg, so that x^j is
    // bit j of the W-word number; then its bytes from the bottom.
    Reg a = r;
    const uint32_t shift = 64 * m_words - m_degree;
    if (shift != 0) {
        for (uint32_t w = m_words; w-- > 1;) a[w] = a[w] >> shift | a[w - 1] << (64 - shift);
        a[0] >>= shift;
    }
    auto low = [&](size_t i) { return static_cast<uint8_t>(a[m_words - 1 - i / 8] >> (8 * (i % 8))); };
    for (size_t i = 0; i < bytes; ++i) {
        switch (p) {
            case Packing::kLsbFirst: out[i] = low(i); break;
            case Packing::kLsbFirstBit7First: out[i] = kReflected[low(i)]; break;
            default: out[i] = low(bytes - 1 - i); break;  // kMsbFirstRightAligned
        }
    }
}

void Code::Encode(std::span<const uint8_t> msg, size_t bits, std::span<uint8_t> out) const {
    assert(out.size() >= CheckBytes());
    assert(msg.size() == (bits + 7) / 8);
    const auto tailBits = static_cast<uint32_t>(bits % 8);
    assert(tailBits == 0 || m_desc.pairBytes == 0);
    Reg r{};
    switch (m_words) {
        case 1: Divide<1>(r, msg, tailBits); break;
        case 2: Divide<2>(r, msg, tailBits); break;
        case 3: Divide<3>(r, msg, tailBits); break;
        default: Divide<4>(r, msg, tailBits); break;
    }
    Pack(r, out);
}

void Code::Encode(std::span<const uint8_t> msg, std::span<uint8_t> out) const { Encode(msg, 8 * msg.size(), out); }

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

const Code& T4MsbRightAligned() {
    static const Code code({0x201B, 13, 4, 0, BitOrder::kMsbFirst, Packing::kMsbFirstRightAligned});
    return code;
}

const Code& T4XPlus1Msb() {
    static const Code code({0x201B, 13, 4, 0, BitOrder::kMsbFirst, Packing::kMsbFirst, true});
    return code;
}

const Code& Gf14T4Msb() {
    static const Code code({0x5803, 14, 4, 0, BitOrder::kMsbFirst, Packing::kMsbFirst});
    return code;
}

const Code& Gf14T18LsbHighFirst() {
    static const Code code({0x402B, 14, 18, 0, BitOrder::kLsbFirst, Packing::kMsbFirstBit0First});
    return code;
}

const Code& Gf15T16LsbLowFirst() {
    static const Code code({0x8003, 15, 16, 0, BitOrder::kLsbFirst, Packing::kLsbFirstBit7First});
    return code;
}

}  // namespace bch
