// The BCH engine against references written here from the definitions:
// the generator's roots in GF(2^13), and a bit-serial division that feeds
// the message in the descriptor's byte and bit order and packs the
// remainder as it says, over every combination of orders and packings and
// messages of odd, short and long lengths. Also the codes' first use from
// several threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BchEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// GF(2^13) by x^13 + x^4 + x^3 + x + 1, multiplication by shifts.
uint32_t Mul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1u) r ^= a;
        a <<= 1;
        if (a & 0x2000u) a ^= 0x201Bu;
    }
    return r;
}

uint32_t AlphaPow(uint32_t e) {
    uint32_t r = 1;
    for (uint32_t i = 0; i < e; ++i) r = Mul(r, 2);
    return r;
}

// g(x) at alpha^i, Horner from the highest coefficient.
uint32_t At(const std::vector<uint8_t>& g, uint32_t i) {
    const uint32_t a = AlphaPow(i);
    uint32_t v = 0;
    for (size_t k = g.size(); k-- > 0;) v = Mul(v, a) ^ g[k];
    return v;
}

TEST(BchEngine, GeneratorVanishesAtTheFirst2tPowersOfAlpha) {
    for (uint32_t t : {2u, 4u, 8u}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        const bch::Code code({0x201B, 13, t, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst});
        ASSERT_EQ(code.Degree(), 13 * t);
        for (uint32_t i = 1; i <= 2 * t; ++i) EXPECT_EQ(At(code.Generator(), i), 0u) << "alpha^" << i;
        EXPECT_NE(At(code.Generator(), 2 * t + 1), 0u) << "a root too many: a larger code than asked for";
    }
}

// The message bits in feed order, highest coefficient first.
std::vector<uint8_t> Fed(const bch::Descriptor& d, const Bytes& msg) {
    std::vector<size_t> order;
    size_t i = 0;
    if (d.pairBytes != 0) {
        for (; i + 1 < d.pairBytes && i + 1 < msg.size(); i += 2) order.insert(order.end(), {i + 1, i});
        for (size_t j = msg.size(); j > i; --j) order.push_back(j - 1);
    } else {
        for (; i < msg.size(); ++i) order.push_back(i);
    }
    std::vector<uint8_t> bits;
    for (size_t at : order)
        for (int k = 0; k < 8; ++k)
            bits.push_back(static_cast<uint8_t>(msg[at] >> (d.bits == bch::BitOrder::kMsbFirst ? 7 - k : k) & 1u));
    return bits;
}

// m(x) * x^deg mod g(x), bit by bit, then packed.
Bytes Reference(const bch::Descriptor& d, const std::vector<uint8_t>& g, const Bytes& msg) {
    const size_t deg = g.size() - 1;
    std::vector<uint8_t> r(deg, 0);  // r[j] = coefficient of x^j
    for (uint8_t bit : Fed(d, msg)) {
        const uint8_t top = r[deg - 1] ^ bit;
        for (size_t j = deg - 1; j > 0; --j) r[j] = r[j - 1] ^ (top & g[j]);
        r[0] = top & g[0];
    }
    Bytes out((deg + 7) / 8, 0);
    for (size_t j = 0; j < deg; ++j) {
        if (!r[j]) continue;
        if (d.packing == bch::Packing::kLsbFirst) {
            out[j / 8] = static_cast<uint8_t>(out[j / 8] | 1u << (j % 8));
        } else {
            const size_t pos = deg - 1 - j;  // x^(deg - 1) in bit 7 of byte 0
            out[pos / 8] = static_cast<uint8_t>(out[pos / 8] | 0x80u >> (pos % 8));
        }
    }
    return out;
}

TEST(BchEngine, EveryOrderAndPackingMatchesTheBitSerialDivision) {
    std::mt19937 rng(183);
    for (uint32_t t : {2u, 4u, 8u})
        for (uint32_t pairs : {0u, 6u, 512u})
            for (auto bits : {bch::BitOrder::kMsbFirst, bch::BitOrder::kLsbFirst})
                for (auto packing : {bch::Packing::kMsbFirst, bch::Packing::kLsbFirst}) {
                    const bch::Descriptor d{0x201B, 13, t, pairs, bits, packing};
                    const bch::Code code(d);
                    for (size_t n : {0, 1, 6, 7, 29, 512, 515, 1000}) {
                        if (n < pairs) continue;
                        SCOPED_TRACE("t=" + std::to_string(t) + " pairs=" + std::to_string(pairs) +
                                     " lsbBits=" + std::to_string(bits == bch::BitOrder::kLsbFirst) +
                                     " lsbPacking=" + std::to_string(packing == bch::Packing::kLsbFirst) +
                                     " n=" + std::to_string(n));
                        Bytes msg(n);
                        for (auto& v : msg) v = static_cast<uint8_t>(rng());
                        ASSERT_EQ(code.Encode(msg), Reference(d, code.Generator(), msg));
                    }
                }
}

// The shared codes are built on first use; four threads asking at once
// all get the code its descriptor defines.
TEST(BchEngine, FirstUseFromSeveralThreadsAgrees) {
    struct Shared {
        const bch::Code& (*get)();
        bch::Descriptor d;
        size_t length;
    };
    const Shared shared[] = {
        {&bch::T8PairSwappedLsb, {0x201B, 13, 8, 512, bch::BitOrder::kLsbFirst, bch::Packing::kLsbFirst}, 515},
        {&bch::T8Msb, {0x201B, 13, 8, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst}, 512},
        {&bch::T4Msb, {0x201B, 13, 4, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst}, 512},
    };
    Bytes msg(515);
    std::mt19937 rng(5);
    for (auto& v : msg) v = static_cast<uint8_t>(rng());
    Bytes got[3][4];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (size_t c = 0; c < 3; ++c)
                got[c][i] = shared[c].get().Encode(std::span<const uint8_t>(msg.data(), shared[c].length));
        });
    for (auto& th : threads) th.join();
    for (size_t c = 0; c < 3; ++c) {
        const Bytes want = Reference(shared[c].d, bch::Code(shared[c].d).Generator(),
                                     Bytes(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(shared[c].length)));
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[c][i], want) << "code " << c << " thread " << i;
    }
}

}  // namespace
