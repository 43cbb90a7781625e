// The BCH engine against references written here from the definitions:
// the generator's roots in GF(2^13), GF(2^14) and GF(2^15), and a
// bit-serial division that feeds the message in the descriptor's byte and
// bit order and packs the remainder as it says, over every combination of
// fields, orders and packings and messages of odd, short and long lengths,
// whole bytes or not. Also the codes' first use from several threads at
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BchEngine.h"
#include "support/bbm_fixture.h"
#include "support/ubi_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// GF(2^m) by its field polynomial, multiplication by shifts.
struct Gf {
    uint32_t poly, m;
    uint32_t Mul(uint32_t a, uint32_t b) const {
        uint32_t r = 0;
        for (; b != 0; b >>= 1) {
            if (b & 1u) r ^= a;
            a <<= 1;
            if (a & (1u << m)) a ^= poly;
        }
        return r;
    }
    uint32_t AlphaPow(uint32_t e) const {
        uint32_t r = 1;
        for (uint32_t i = 0; i < e; ++i) r = Mul(r, 2);
        return r;
    }
    // g(x) at alpha^i, Horner from the highest coefficient.
    uint32_t At(const std::vector<uint8_t>& g, uint32_t i) const {
        const uint32_t a = AlphaPow(i);
        uint32_t v = 0;
        for (size_t k = g.size(); k-- > 0;) v = Mul(v, a) ^ g[k];
        return v;
    }
};

// The fields and t the tests build codes over, with the degree g must have
// (m t when the t cosets are distinct and full, one more with the extra
// factor x + 1).
struct FieldRow {
    uint32_t poly, m, t, degree;
    bool timesXPlus1 = false;
};
constexpr FieldRow kFieldRows[] = {
    {0x201B, 13, 2, 26},  {0x201B, 13, 4, 52},  {0x201B, 13, 5, 65},   {0x201B, 13, 8, 104},
    {0x5803, 14, 4, 56},  {0x5803, 14, 5, 70},  {0x402B, 14, 18, 252}, {0x8003, 15, 9, 135},
    {0x8003, 15, 16, 240}, {0x201B, 13, 4, 53, true}, {0x2E91, 13, 4, 52},
    {0x25AF, 13, 4, 52},
};

TEST(BchEngine, GeneratorVanishesAtTheFirst2tPowersOfAlpha) {
    for (const FieldRow& row : kFieldRows) {
        SCOPED_TRACE("m = " + std::to_string(row.m) + " poly " + std::to_string(row.poly) + " t = " +
                     std::to_string(row.t));
        const Gf f{row.poly, row.m};
        const bch::Code code(
            {row.poly, row.m, row.t, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst, row.timesXPlus1});
        ASSERT_EQ(code.Degree(), row.degree);
        for (uint32_t i = 1; i <= 2 * row.t; ++i) EXPECT_EQ(f.At(code.Generator(), i), 0u) << "alpha^" << i;
        // x + 1 divides g exactly when it has an even number of terms.
        const auto terms = std::count(code.Generator().begin(), code.Generator().end(), 1);
        EXPECT_EQ(terms % 2 == 0, row.timesXPlus1) << "the factor x + 1";
        EXPECT_NE(f.At(code.Generator(), 2 * row.t + 1), 0u) << "a root too many: a larger code than asked for";
    }
}

// The generators the layouts publish, as binary numbers (bit j = x^j).
TEST(BchEngine, GeneratorsEqualThePublishedPolynomials) {
    struct Row {
        const char* name;
        const bch::Code& code;
        uint64_t g;
    };
    const Row rows[] = {
        {"GF(2^14) t = 4", bch::Gf14T4Msb(), 0x1B98B3A06375B75},
        {"GF(2^13) t = 4", bch::T4Msb(), 0x14523043AB86AB},
        {"GF(2^13) by 0x2E91, t = 4", bch::T4Gf2E91Msb(), 0x1381A10BDA2D8F},
        {"GF(2^13) by 0x25AF, t = 4", bch::T4Gf25AFLsbHighFirst(), 0x1000061B19E2E9},
        {"GF(2^13) t = 4 right-aligned", bch::T4MsbRightAligned(), 0x14523043AB86AB},
        {"GF(2^13) t = 4 bit 0 first", bch::T4LsbHighFirst(), 0x14523043AB86AB},
        {"GF(2^13) t = 4 times (x + 1)", bch::T4XPlus1Msb(), 0x3CF650C4FC8BFD},
    };
    for (const Row& r : rows) {
        uint64_t g = 0;
        for (size_t j = 0; j < r.code.Generator().size(); ++j) g |= uint64_t{r.code.Generator()[j]} << j;
        EXPECT_EQ(g, r.g) << r.name;
    }
    const auto ones = [](const bch::Code& c) { return std::count(c.Generator().begin(), c.Generator().end(), 1); };
    EXPECT_EQ(bch::Gf15T16LsbLowFirst().Degree(), 240u);
    EXPECT_EQ(ones(bch::Gf15T16LsbLowFirst()), 139);
    EXPECT_EQ(bch::Gf15T16LsbLowFirst().CheckBytes(), 30u);
    EXPECT_EQ(bch::Gf14T18LsbHighFirst().Degree(), 252u);
    EXPECT_EQ(bch::Gf14T18LsbHighFirst().CheckBytes(), 32u);
}

// The first `bitCount` message bits in feed order, highest coefficient
// first (all of them when bitCount is npos).
std::vector<uint8_t> Fed(const bch::Descriptor& d, const Bytes& msg, size_t bitCount = std::string::npos) {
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
    if (bitCount < bits.size()) bits.resize(bitCount);
    return bits;
}

// m(x) * x^deg mod g(x), bit by bit, then packed.
Bytes Reference(const bch::Descriptor& d, const std::vector<uint8_t>& g, const Bytes& msg,
                size_t bitCount = std::string::npos) {
    const size_t deg = g.size() - 1;
    std::vector<uint8_t> r(deg, 0);  // r[j] = coefficient of x^j
    for (uint8_t bit : Fed(d, msg, bitCount)) {
        const uint8_t top = r[deg - 1] ^ bit;
        for (size_t j = deg - 1; j > 0; --j) r[j] = r[j - 1] ^ (top & g[j]);
        r[0] = top & g[0];
    }
    const size_t bytes = (deg + 7) / 8;
    Bytes out(bytes, 0);
    auto set = [&](size_t byte, uint32_t bit) { out[byte] = static_cast<uint8_t>(out[byte] | 1u << bit); };
    for (size_t j = 0; j < deg; ++j) {
        if (!r[j]) continue;
        const size_t high = deg - 1 - j;             // place counted from x^(deg - 1)
        const size_t right = 8 * bytes - 1 - j;      // place counted from the front, x^0 last
        switch (d.packing) {
            case bch::Packing::kMsbFirst: set(high / 8, 7 - high % 8); break;
            case bch::Packing::kLsbFirst: set(j / 8, j % 8); break;
            case bch::Packing::kLsbFirstBit7First: set(j / 8, 7 - j % 8); break;
            case bch::Packing::kMsbFirstBit0First: set(high / 8, high % 8); break;
            case bch::Packing::kMsbFirstRightAligned: set(right / 8, 7 - right % 8); break;
        }
    }
    return out;
}

constexpr bch::Packing kPackings[] = {bch::Packing::kMsbFirst, bch::Packing::kLsbFirst,
                                      bch::Packing::kLsbFirstBit7First, bch::Packing::kMsbFirstBit0First,
                                      bch::Packing::kMsbFirstRightAligned};

TEST(BchEngine, EveryOrderAndPackingMatchesTheBitSerialDivision) {
    std::mt19937 rng(183);
    for (const FieldRow& row : kFieldRows)
        for (uint32_t pairs : {0u, 6u, 512u})
            for (auto bits : {bch::BitOrder::kMsbFirst, bch::BitOrder::kLsbFirst})
                for (auto packing : kPackings) {
                    const bch::Descriptor d{row.poly, row.m, row.t, pairs, bits, packing, row.timesXPlus1};
                    const bch::Code code(d);
                    for (size_t n : {0, 1, 6, 7, 29, 512, 515, 1000}) {
                        if (n < pairs) continue;
                        // Whole bytes; for codes in byte order also 1 .. 7 bits of one more byte.
                        for (size_t tail = 0; tail < (pairs == 0 ? 8u : 1u); tail += (n < 29 ? 1 : 5)) {
                            SCOPED_TRACE("m=" + std::to_string(row.m) + " t=" + std::to_string(row.t) +
                                         " pairs=" + std::to_string(pairs) +
                                         " lsbBits=" + std::to_string(bits == bch::BitOrder::kLsbFirst) +
                                         " packing=" + std::to_string(static_cast<int>(packing)) +
                                         " n=" + std::to_string(n) + " tail bits=" + std::to_string(tail));
                            Bytes msg(n + (tail != 0 ? 1 : 0));
                            for (auto& v : msg) v = static_cast<uint8_t>(rng());
                            const size_t bitCount = 8 * n + tail;
                            Bytes got(code.CheckBytes(), 0xA5);
                            code.Encode(msg, bitCount, got);
                            ASSERT_EQ(got, Reference(d, code.Generator(), msg, bitCount));
                        }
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
        {&bch::T4MsbRightAligned,
         {0x201B, 13, 4, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirstRightAligned},
         521},
        {&bch::Gf14T4Msb, {0x5803, 14, 4, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst}, 521},
        {&bch::T4Gf2E91Msb, {0x2E91, 13, 4, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst}, 512},
        {&bch::T4Gf25AFLsbHighFirst,
         {0x25AF, 13, 4, 0, bch::BitOrder::kLsbFirst, bch::Packing::kMsbFirstBit0First},
         528},
        {&bch::T4XPlus1Msb, {0x201B, 13, 4, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst, true}, 512},
        {&bch::Gf14T18LsbHighFirst,
         {0x402B, 14, 18, 0, bch::BitOrder::kLsbFirst, bch::Packing::kMsbFirstBit0First},
         1024},
        {&bch::Gf15T16LsbLowFirst,
         {0x8003, 15, 16, 0, bch::BitOrder::kLsbFirst, bch::Packing::kLsbFirstBit7First},
         2080},
        {&bch::T4LsbHighFirst, {0x201B, 13, 4, 0, bch::BitOrder::kLsbFirst, bch::Packing::kMsbFirstBit0First}, 520},
        {&bch::T8LsbHighFirst, {0x201B, 13, 8, 0, bch::BitOrder::kLsbFirst, bch::Packing::kMsbFirstBit0First}, 522},
    };
    constexpr size_t kCodes = std::size(shared);
    Bytes msg(2080);
    std::mt19937 rng(5);
    for (auto& v : msg) v = static_cast<uint8_t>(rng());
    Bytes got[kCodes][4];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (size_t c = 0; c < kCodes; ++c)
                got[c][i] = shared[c].get().Encode(std::span<const uint8_t>(msg.data(), shared[c].length));
        });
    for (auto& th : threads) th.join();
    for (size_t c = 0; c < kCodes; ++c) {
        const Bytes want = Reference(shared[c].d, bch::Code(shared[c].d).Generator(),
                                     Bytes(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(shared[c].length)));
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[c][i], want) << "code " << c << " thread " << i;
    }
}

// The generated erase-counter page of the HUMAX UBI scheme: the parity of
// each 512-byte sector followed by nine 0xFF bytes at spare bytes
// 16k + 9 .. 16k + 15, against the bit-serial division; spare bytes
// 0 .. 8 of each group and 64 .. 127 stay 0xFF.
class BchOfUbiPage : public bbmtest::SchemeHostTest {};

TEST_F(BchOfUbiPage, ParityFieldsOfTheGeneratedPage) {
    const ubiimg::Geometry g;
    std::vector<uint8_t> img(static_cast<size_t>(ubiimg::Offset(g, 5, 0)), 0xFF);
    ubiimg::WriteHeader(img, g, {{0, 1, 10, 3, true}});
    ubiimg::Tag(img, g, 1, 0);
    Host().ImageSet(img);
    Host().Features().Set("Bad block handling type", "250");
    BB_SCHEME_PARAMS p = Params(5);  // spare blocks 2 and 3 end below the image end
    bbmtest::SchemePtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
    s->Initialize();
    bbmtest::ReportScan(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* data[4] = {};
    s->PageDataGet(2, 0, mode, data, info);  // the spare block, its image page blank
    ASSERT_NE(data[0], nullptr);
    const Bytes page(data[0], data[0] + g.pageBytes);
    const bch::Descriptor d{0x5803, 14, 4, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst};
    const auto gen = bch::Code(d).Generator();
    for (uint32_t k = 0; k < 4; ++k) {
        Bytes msg(page.begin() + 512 * k, page.begin() + 512 * k + 512);
        msg.insert(msg.end(), 9, 0xFF);
        EXPECT_EQ(Bytes(page.begin() + 2048 + 16 * k + 9, page.begin() + 2048 + 16 * k + 16), Reference(d, gen, msg))
            << "sector " << k;
        EXPECT_TRUE(std::all_of(page.begin() + 2048 + 16 * k, page.begin() + 2048 + 16 * k + 9,
                                [](uint8_t b) { return b == 0xFF; }));
    }
    EXPECT_TRUE(std::all_of(page.begin() + 2048 + 64, page.end(), [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
