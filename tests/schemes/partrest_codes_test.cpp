// The codes the remaining partition schemes write: the BCH descriptors
// (t = 8 straight and pair-swapped, t = 4) against their published vectors
// and the properties every descriptor must have, and the SmartMedia ECC of
// 256 bytes against its vectors and a bitwise model.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "Bch13.h"
#include "BchEngine.h"
#include "ReedSolomon.h"
#include "SmartMediaEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds n bytes of v, then overwrites the listed positions in order, so a repeated index keeps
// its last value. Indexes are not checked and must stay below n.
Bytes Filled(size_t n, uint8_t v, std::vector<std::pair<size_t, uint8_t>> set = {}) {
    Bytes b(n, v);
    for (auto [i, x] : set) b[i] = x;
    return b;
}

struct Vector {
    const char* name;
    const bch::Code& code;
    Bytes message;
    Bytes check;
};

TEST(PartrestBch, PublishedVectors) {
    Bytes sig(512, 0xFF);
    sig[3] = 0x00;
    sig[28] = sig[29] = 0xBB;
    sig[30] = sig[31] = 0xAC;
    Bytes tail(29, 0xFF);
    Bytes tableTail = tail;
    // The same four values as in sig, 20 positions lower: bytes 28 to 31 there, 8 to 11 here. The
    // 29-byte messages also show one t = 4 code taking messages of different lengths.
    tableTail[8] = tableTail[9] = 0xBB;
    tableTail[10] = tableTail[11] = 0xAC;
    // A t = 8 check is 13 * 8 = 104 bits, exactly 13 bytes. A t = 4 check is 52 bits, so it takes
    // 7 bytes and the low nibble of the last one stays zero, as in 0x80 or 0xB0.
    const Vector vectors[] = {
        {"t8 pair-swapped, 515 x FF", bch::T8PairSwappedLsb(), Filled(515, 0xFF),
         {0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}},
        {"t8 pair-swapped, byte 0 = 01", bch::T8PairSwappedLsb(), Filled(515, 0, {{0, 1}}),
         {0xC5, 0x74, 0x2D, 0x4E, 0x6C, 0x48, 0x24, 0xFE, 0xA4, 0xD0, 0x98, 0x62, 0x56}},
        {"t8 pair-swapped, zeros", bch::T8PairSwappedLsb(), Filled(515, 0), Bytes(13, 0)},
        {"t4, 512 x FF", bch::T4Msb(), Filled(512, 0xFF), {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}},
        {"t4, last byte 01", bch::T4Msb(), Filled(512, 0, {{511, 1}}), {0x45, 0x23, 0x04, 0x3A, 0xB8, 0x6A, 0xB0}},
        {"t4, byte 0 = 80", bch::T4Msb(), Filled(512, 0, {{0, 0x80}}), {0x3C, 0x1A, 0x2A, 0x25, 0x5D, 0xFA, 0x40}},
        {"t4, signature sector", bch::T4Msb(), sig, {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0}},
        {"t4, signature tail", bch::T4Msb(), tail, {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0}},
        {"t4, table tail", bch::T4Msb(), tableTail, {0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90}},
        {"t8 straight, 512 x FF", bch::T8Msb(), Filled(512, 0xFF),
         {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A}},
        {"t8 straight, zeros", bch::T8Msb(), Filled(512, 0), Bytes(13, 0)},
    };
    // Whole vectors are compared, so a check of the wrong length fails as well as one with wrong
    // bytes.
    for (const Vector& v : vectors) EXPECT_EQ(v.code.Encode(v.message), v.check) << v.name;
}

// The bit sequence a descriptor feeds: highest coefficient first.
std::vector<uint8_t> FedBits(const bch::Descriptor& d, const Bytes& msg) {
    std::vector<size_t> order;
    // pairBytes 0 means plain message order. Otherwise it must be even and no larger than the
    // message, or the indexes below would run past its end.
    if (d.pairBytes == 0) {
        for (size_t i = 0; i < msg.size(); ++i) order.push_back(i);
    } else {
        // Each pair goes in with its second byte first. The bytes after the pairs then follow from
        // the last one down: 515 bytes with pairBytes 512 give 1, 0, 3, 2, ... 511, 510, 514, 513,
        // 512.
        for (size_t i = 0; i < d.pairBytes; i += 2) order.insert(order.end(), {i + 1, i});
        for (size_t i = msg.size(); i > d.pairBytes; --i) order.push_back(i - 1);
    }
    std::vector<uint8_t> bits;
    // k counts bits in feeding order, so the shift is 7 - k when the high bit goes first and k
    // when the low bit does.
    for (size_t i : order)
        for (int k = 0; k < 8; ++k)
            bits.push_back(static_cast<uint8_t>((msg[i] >> (d.bits == bch::BitOrder::kMsbFirst ? 7 - k : k)) & 1));
    return bits;
}

// Remainder coefficients (index j = x^j) from the packed check bytes.
std::vector<uint8_t> Unpack(const bch::Descriptor& d, uint32_t deg, const Bytes& check) {
    std::vector<uint8_t> r(deg);
    for (uint32_t j = 0; j < deg; ++j) {
        // Least significant first puts x^0 in bit 0 of byte 0 and x^8 in bit 0 of byte 1.
        if (d.packing == bch::Packing::kLsbFirst) {
            r[j] = (check[j / 8] >> (j % 8)) & 1;
        } else {
            // For deg 52, x^51 is bit 7 of byte 0, and x^0 has pos 51, which is bit 4 of byte 6.
            // The four bits below it belong to no coefficient and are not read here.
            const uint32_t pos = deg - 1 - j;  // x^(deg-1) first
            r[j] = (check[pos / 8] >> (7 - pos % 8)) & 1;
        }
    }
    return r;
}

// Message x^deg + remainder divided by g: the remainder must be zero.
bool Divisible(const std::vector<uint8_t>& g, const std::vector<uint8_t>& fed, const std::vector<uint8_t>& rem) {
    // g is indexed by power and its last entry must be 1. The division clears a coefficient by
    // adding g, which works only with a leading 1.
    const size_t deg = g.size() - 1;
    std::vector<uint8_t> poly(fed.size() + deg);  // index = power
    // The first fed bit becomes the highest power, fed.size() - 1 + deg. The low deg coefficients
    // stay zero to take the remainder.
    for (size_t i = 0; i < fed.size(); ++i) poly[fed.size() - 1 - i + deg] = fed[i];
    for (size_t j = 0; j < deg; ++j) poly[j] ^= rem[j];
    // Long division from the top power down to deg. The test looks at p before the decrement, so
    // the body last runs with p == deg and p - deg + j cannot go below zero.
    for (size_t p = poly.size(); p-- > deg;)
        if (poly[p])
            for (size_t j = 0; j <= deg; ++j) poly[p - deg + j] ^= g[j];
    // Powers deg and up are cleared by now, so a bit still set is a nonzero remainder.
    for (uint8_t v : poly)
        if (v) return false;
    return true;
}

TEST(PartrestBch, EveryDescriptorIsLinearAndItsCodewordsDivideByG) {
    const bch::Descriptor descs[] = {
        {0x201B, 13, 8, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst},
        {0x201B, 13, 8, 512, bch::BitOrder::kLsbFirst, bch::Packing::kLsbFirst},
        {0x201B, 13, 4, 0, bch::BitOrder::kMsbFirst, bch::Packing::kMsbFirst},
    };
    const size_t lengths[] = {512, 515, 29};
    // The fixed seed makes a failing round repeat with the same data on the next run.
    std::mt19937 rng(7);
    for (const auto& d : descs) {
        const bch::Code code(d);
        EXPECT_EQ(code.Degree(), 13 * d.t);
        // The constant and the leading coefficient are both 1. Divisible relies on the leading
        // one.
        EXPECT_EQ(code.Generator().front(), 1);
        EXPECT_EQ(code.Generator().back(), 1);
        for (size_t n : lengths) {
            // The pair-swapped descriptor needs 512 bytes, so the 29-byte length is left out for
            // it.
            if (d.pairBytes > n) continue;
            SCOPED_TRACE("t=" + std::to_string(d.t) + " n=" + std::to_string(n));
            Bytes a(n), b(n), x(n);
            for (size_t i = 0; i < n; ++i) {
                a[i] = static_cast<uint8_t>(rng());
                b[i] = static_cast<uint8_t>(rng());
                x[i] = a[i] ^ b[i];
            }
            // Check bytes of a XOR b must equal the XOR of both checks. A constant mixed into the
            // output, such as an inversion, would cancel on one side and fail here.
            const Bytes ca = code.Encode(a), cb = code.Encode(b), cx = code.Encode(x);
            for (size_t i = 0; i < ca.size(); ++i) ASSERT_EQ(cx[i], ca[i] ^ cb[i]) << "not linear";
            // Linearity alone would also hold for a wrong generator. Rebuilding the polynomial
            // from the fed bits and dividing it ties the check bytes to this generator, bit order
            // and packing.
            EXPECT_TRUE(Divisible(code.Generator(), FedBits(d, a), Unpack(d, code.Degree(), ca)));
            // One flipped bit changes the check bits by that bit's own check bits.
            Bytes one(n, 0);
            const size_t at = rng() % n;
            one[at] = static_cast<uint8_t>(1u << (rng() % 8));
            Bytes flipped = a;
            flipped[at] ^= one[at];
            const Bytes cf = code.Encode(flipped), co = code.Encode(one);
            for (size_t i = 0; i < ca.size(); ++i) ASSERT_EQ(cf[i], ca[i] ^ co[i]);
            // Applies to t = 4 here: 52 % 8 is 4, so the mask is 0x0F. The t = 8 checks fill their
            // 13 bytes and have no spare bits.
            if (d.packing == bch::Packing::kMsbFirst && code.Degree() % 8 != 0) {
                EXPECT_EQ(ca.back() & ((1u << (8 - code.Degree() % 8)) - 1), 0u) << "unused low bits set";
            }
        }
    }
}

// The header code is the sector code of the VDRN pages: the same
// generator, and the same check bytes for any sector.
TEST(PartrestBch, StraightT8IsTheVdrnSectorCode) {
    const auto& g = bch::T8Msb().Generator();
    // Degree 104 has 105 coefficients. The leading one, g[104], is left out of the byte table
    // compared below.
    ASSERT_EQ(g.size(), 105u);
    for (uint32_t i = 0; i < 13; ++i) {
        uint32_t v = 0;
        // Coefficients are gathered highest first: byte 0 takes g[103] to g[96], byte 12 takes
        // g[7] to g[0].
        for (uint32_t b = 0; b < 8; ++b) v = v << 1 | g[103 - (8 * i + b)];
        EXPECT_EQ(v, bch13::kCode.generator[i]) << "generator byte " << i;
    }
    std::mt19937 rng(11);
    for (int r = 0; r < 8; ++r) {
        Bytes d(512);
        for (auto& v : d) v = static_cast<uint8_t>(rng());
        const auto want = bch13::Encode(std::span<const uint8_t, 512>(d.data(), 512));
        EXPECT_EQ(bch::T8Msb().Encode(d), Bytes(want.begin(), want.end()));
    }
}

// SmartMedia by its definition, bit by bit.
SmartMediaEcc ModelSm(const Bytes& d) {
    uint32_t col = 0, r3 = 0, r2 = 0;
    auto par = [](uint32_t v) { return __builtin_popcount(v) & 1u; };
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t v = d[i];
        // Bits 0 to 5 are the parities of six half-byte selections (even and odd bits, pairs,
        // nibbles). Bit 6 is the parity of the whole byte.
        const uint32_t t = par(v & 0x55) | par(v & 0xAA) << 1 | par(v & 0x33) << 2 | par(v & 0xCC) << 3 |
                           par(v & 0x0F) << 4 | par(v & 0xF0) << 5 | par(v) << 6;
        col ^= t & 0x3F;
        // A byte with even parity cancels out of the line parities, so only odd ones add their
        // index to r3 and the inverted index to r2.
        if (t & 0x40) {
            r3 ^= i;
            r2 ^= ~i & 0xFF;
        }
    }
    uint32_t p1 = 0, p2 = 0;
    // Interleaves r3 and r2, r3 in the odd positions: p1 takes the high four bits of each, p2 the
    // low four. With byte 0 = 01, r3 is 0 and r2 is 0xFF, so both are 0x55 and come out inverted
    // as 0xAA.
    for (int k = 0; k < 4; ++k) {
        p1 |= ((r3 >> (7 - k)) & 1) << (7 - 2 * k) | ((r2 >> (7 - k)) & 1) << (6 - 2 * k);
        p2 |= ((r3 >> (3 - k)) & 1) << (7 - 2 * k) | ((r2 >> (3 - k)) & 1) << (6 - 2 * k);
    }
    // The inversion turns an all-zero sector into FF FF FF. The two low bits of the third byte
    // carry no parity and are set.
    return {static_cast<uint8_t>(~p1), static_cast<uint8_t>(~p2), static_cast<uint8_t>((~col << 2) | 3)};
}

TEST(PartrestSmartMedia, VectorsAndModel) {
    struct Case {
        const char* name;
        Bytes data;
        uint8_t a, b, c;
    } cases[] = {
        {"zeros", Filled(256, 0), 0xFF, 0xFF, 0xFF},
        {"ones", Filled(256, 0xFF), 0xFF, 0xFF, 0xFF},
        {"byte 0 = 01", Filled(256, 0, {{0, 1}}), 0xAA, 0xAA, 0xAB},
        {"byte 255 = 80", Filled(256, 0, {{255, 0x80}}), 0x55, 0x55, 0x57},
    };
    // In each of these vectors a equals b, so they cannot tell the two bytes apart. The random
    // sectors below, checked against the model, can.
    for (const Case& c : cases) {
        const SmartMediaEcc e = SmartMediaEcc21(std::span<const uint8_t, 256>(c.data.data(), 256));
        EXPECT_EQ(e.a, c.a) << c.name;
        EXPECT_EQ(e.b, c.b) << c.name;
        EXPECT_EQ(e.c, c.c) << c.name;
    }
    std::mt19937 rng(3);
    for (int r = 0; r < 20; ++r) {
        Bytes d(256);
        for (auto& v : d) v = static_cast<uint8_t>(rng());
        const SmartMediaEcc e = SmartMediaEcc21(std::span<const uint8_t, 256>(d.data(), 256)), m = ModelSm(d);
        ASSERT_EQ(std::tie(e.a, e.b, e.c), std::tie(m.a, m.b, m.c));
    }
}


// ---- Reed-Solomon over GF(2^10)

TEST(PartrestReedSolomon, FieldGeneratorAndVector) {
    const BinaryGaloisField f(10);
    // As bit masks, 1033 is x^10 + x^3 + 1, 7 is x^2 + x + 1 and 69643 is x^16 + x^12 + x^3 + x +
    // 1.
    EXPECT_EQ(BinaryGaloisField::PolynomialOfDegree(10), 1033u);
    EXPECT_EQ(BinaryGaloisField::PolynomialOfDegree(2), 7u);
    EXPECT_EQ(BinaryGaloisField::PolynomialOfDegree(16), 69643u);
    EXPECT_EQ(f.AlphaFromIndex(0), 1u);
    EXPECT_EQ(f.AlphaFromIndex(10), 0x009u);  // x^10 = x^3 + 1
    // The field has 1023 nonzero elements, so the powers of alpha return to 1 at index 1023.
    EXPECT_EQ(f.AlphaFromIndex(1023), 1u);
    EXPECT_EQ(f.Multiply(0x200, 2), 0x009u);
    // Order gives the degree of the highest set bit, and 0 for both 0 and 1, so the result alone
    // does not tell those two apart.
    EXPECT_EQ(BinaryGaloisField::Order(0), 0u);
    EXPECT_EQ(BinaryGaloisField::Order(1), 0u);
    EXPECT_EQ(BinaryGaloisField::Order(0x409), 10u);
    const auto& code = rs::Gf1024Roots1To8();
    // Nine coefficients, lowest power first, ending in the leading 1 of x^8.
    EXPECT_EQ(code.Generator(), (std::vector<uint32_t>{0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001}));
    // 512 symbols 0xFF, r0 .. r7 packed 10 bits each least significant bit first.
    const auto r = code.Encode(std::vector<uint16_t>(512, 0xFF));
    // Eight symbols of 10 bits fill 80 bits, 10 bytes with no padding. Bit 0 of r[1] is bit 10 of
    // the stream, so it lands in bit 2 of byte 1.
    uint8_t packed[10] = {};
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t b = 0; b < 10; ++b)
            if ((r[i] >> b) & 1) packed[(10 * i + b) / 8] |= static_cast<uint8_t>(1u << ((10 * i + b) % 8));
    EXPECT_EQ(Bytes(packed, packed + 10), (Bytes{0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}));
    EXPECT_EQ(code.Encode(std::vector<uint16_t>(512, 0)), std::vector<uint16_t>(8, 0));
}

// Every codeword m(x) x^8 + r(x) of random 520-symbol-shortened sectors
// vanishes at alpha^1 .. alpha^8.
TEST(PartrestReedSolomon, CodewordsVanishAtTheRoots) {
    const BinaryGaloisField f(10);
    const auto& code = rs::Gf1024Roots1To8();
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        std::vector<uint16_t> m(512);
        // Even rounds use byte-sized symbols, odd rounds the full 10 bits, so the two high bits of
        // a symbol are exercised too.
        for (auto& v : m) v = static_cast<uint16_t>(rng() & (round % 2 ? 0x3FF : 0xFF));
        const auto r = code.Encode(m);
        std::vector<uint32_t> word(m.begin(), m.end());  // highest power first
        // The remainder is stored lowest power first, so it is appended from r[7] to r[0] to keep
        // the word in falling powers, 520 symbols in all.
        for (uint32_t j = 8; j-- > 0;) word.push_back(r[j]);
        for (uint32_t i = 1; i <= 8; ++i) {
            const uint32_t a = f.AlphaFromIndex(i);
            uint32_t acc = 0;
            // Horner's rule: multiply by the root, then add the next coefficient, which is XOR in
            // this field.
            for (uint32_t c : word) acc = f.Multiply(acc, a) ^ c;
            ASSERT_EQ(acc, 0u) << "root " << i << " round " << round;
        }
    }
}

}  // namespace
