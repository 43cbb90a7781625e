// The sector and page codes of the table and reserved-area layouts: the
// boot ROM's GF(2^15) code, the Monahans sector ECCs, the two BCH-4 sector
// codes and their page loop, the SG table page codes (the GF(2^14) t = 18
// code, its page layout, the Hamming word and its page layout). Each
// against its published vectors and a model written here from the
// definition (bit by bit, never the routine under test), and the page
// routines against the bytes they may and may not touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Bch4SectorCodes.h"
#include "BchEngine.h"
#include "MonahansEcc.h"
#include "Monahans_BCH.h"
#include "SgTableEcc.h"
#include "SmartMediaEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Bits = std::vector<uint8_t>;

// Checks the page and sector codes by building byte buffers, running an encoder, and comparing the
// result with fixed vectors or a slow model computed bit by bit. Codes() puts four encoders behind
// one interface, each with a function that lays out its stored codeword as coefficients, highest
// first, so that RemainderOf can divide it by the generator. Later tests pick these rows by
// position: 0 boot ROM, 1 SG, 2 BCH-4 over GF(2^14), 3 BCH-4 over GF(2^13). Output buffers are
// often prefilled with 0x5A, so a byte that was left alone, or wrongly written on refusal, can be
// told apart. Random input comes from fixed seeds and therefore repeats from run to run.
Bytes Filled(size_t n, uint8_t v, std::vector<std::pair<size_t, uint8_t>> set = {}) {
    Bytes b(n, v);
    for (auto [i, x] : set) b[i] = x;
    return b;
}

// Values wrap after 255, so 512 bytes hold the run 00 to FF twice.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// Advances the caller's generator by one draw per byte, so adding or reordering calls changes the
// data that later calls get.
Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// The result has the length of a, and b must be at least as long.
Bytes Xor(const Bytes& a, const Bytes& b) {
    Bytes r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] ^ b[i];
    return r;
}

// Misuse is reported through the module's assertion report: a raise where a
// host is registered, a console line where none is. Either way nothing is
// written.
void Misuse(const std::function<void()>& call) {
    // Any exception is swallowed and a plain return is accepted too, so callers judge a refusal by
    // their untouched output buffer.
    try {
        call();
    } catch (...) {
    }
}

// The bits of bytes in order, each byte bit 7 first or bit 0 first.
void Append(Bits& bits, const Bytes& bytes, bool bit7First) {
    // Byte 0x01 becomes 0,0,0,0,0,0,0,1 with bit 7 first and 1,0,0,0,0,0,0,0 with bit 0 first.
    // Bits are added behind what is already there, which lets codewords be joined from parts.
    for (uint8_t v : bytes)
        for (int k = 0; k < 8; ++k) bits.push_back(static_cast<uint8_t>(v >> (bit7First ? 7 - k : k) & 1u));
}

// The remainder of a polynomial given highest coefficient first, times
// x^shift, by g (g[j] = coefficient of x^j): r[j] = coefficient of x^j.
Bits RemainderOf(const Bits& highFirst, const std::vector<uint8_t>& g, size_t shift) {
    // g includes its leading coefficient, so its size is one more than its degree.
    const size_t deg = g.size() - 1;
    Bits r(deg, 0);
    // One step of long division. With g = x^2 + x + 1, the input 1,0,0 (x^2) takes r through {1,0}
    // and {0,1} to {1,1}, which is x + 1.
    auto step = [&](uint8_t in) {  // r = r * x + in, reduced
        const uint8_t top = r[deg - 1];
        // Runs downwards so that r[j - 1] still holds its old value when it is read. The
        // coefficient shifted out was saved in top first.
        for (size_t j = deg - 1; j > 0; --j) r[j] = r[j - 1] ^ (top & g[j]);
        r[0] = static_cast<uint8_t>(in ^ (top & g[0]));
    };
    for (uint8_t b : highFirst) step(b);
    // Each zero fed in multiplies by x once more. A complete codeword needs no shift, because its
    // parity already fills the low places.
    for (size_t i = 0; i < shift; ++i) step(0);
    return r;
}

bool AllZero(const Bits& r) {
    return std::all_of(r.begin(), r.end(), [](uint8_t v) { return v == 0; });
}

// ---- the codes as one table: encoder, data size, codeword as stored ----

struct CodeRow {
    const char* name;
    size_t dataBytes;
    const bch::Code& code;
    // The wrappers build fixed-size spans from the vector's pointer, so the data passed in must
    // hold dataBytes bytes.
    std::function<Bytes(const Bytes&)> encode;
    // The stored codeword, highest coefficient first, from data and parity.
    std::function<Bits(const Bytes&, const Bytes&)> codeword;
};

// Tests index this list by number, so a new row belongs at the end; inserting one earlier would
// silently pair vectors with another code.
std::vector<CodeRow> Codes() {
    return {
        {"boot ROM GF(2^15) t = 16", kBootRomDataBytes, bch::Gf15T16LsbLowFirst(),
         [](const Bytes& d) {
             // Returned by value, so each call has a buffer of its own. The threaded test relies
             // on this.
             Bytes e(kBootRomEccBytes);
             CalBootRomEcc(std::span<const uint8_t, kBootRomDataBytes>(d.data(), kBootRomDataBytes),
                           std::span<uint8_t, kBootRomEccBytes>(e.data(), kBootRomEccBytes));
             return e;
         },
         // Stored reversed behind the data, every byte read bit 0 first.
         [](const Bytes& d, const Bytes& e) {
             // The 16640 data bits come first and end at x^240. The last parity byte follows, its
             // bit 0 being x^239, and bit 7 of parity byte 0 is x^0.
             Bits b;
             Append(b, d, false);
             Append(b, Bytes(e.rbegin(), e.rend()), false);
             return b;
         }},
        {"SG GF(2^14) t = 18", kSgBchDataBytes, bch::Gf14T18LsbHighFirst(),
         [](const Bytes& d) {
             Bytes p(kSgBchParityBytes);
             Ecc_bch_1kIn_Out32Byte(std::span<const uint8_t, kSgBchDataBytes>(d.data(), kSgBchDataBytes),
                                    std::span<uint8_t, kSgBchParityBytes>(p.data(), kSgBchParityBytes));
             return p;
         },
         // Message bits, then output bits 0 .. 251 (bit j mod 8 of byte j div 8).
         [](const Bytes& d, const Bytes& p) {
             Bits b;
             Append(b, d, false);
             // Stops at 252 bits although 32 bytes hold 256. The four bits left over are no part
             // of the codeword and would shift the division.
             for (size_t j = 0; j < kSgBchParityBits; ++j) b.push_back(p[j / 8] >> (j % 8) & 1u);
             return b;
         }},
        {"BCH-4 GF(2^14)", bch4::kDataBytes, bch::Gf14T4Msb(),
         [](const Bytes& d) {
             Bytes p(bch4::kParityBytes);
             bch4::nand_calculate_ecc_BRCM(std::span<const uint8_t, bch4::kDataBytes>(d.data(), bch4::kDataBytes),
                                           std::span<uint8_t, bch4::kParityBytes>(p.data(), bch4::kParityBytes));
             return p;
         },
         [](const Bytes& d, const Bytes& p) {
             // 521 data bytes and 7 parity bytes make 528 bytes, or 4224 bits, with no padding
             // between them.
             Bits b;
             Append(b, d, true);
             Append(b, p, true);
             return b;
         }},
        {"BCH-4 GF(2^13)", bch4::kDataBytes, bch::T4MsbRightAligned(),
         [](const Bytes& d) {
             Bytes p(bch4::kParityBytes);
             // The length 4172 counts 4168 data bits and four zero bits, and 4172 + 52 parity bits
             // gives 4224.
             bch4::CalculateECC(d, p, 4224, 4172, 4, 521, 7);
             return p;
         },
         // Data, four zero bits, then the 52 parity bits behind the 4 pad bits.
         [](const Bytes& d, const Bytes& p) {
             Bits b;
             Append(b, d, true);
             b.insert(b.end(), 4, 0);
             Bits parity;
             Append(parity, p, true);
             // Skips the pad bits at the top of the first parity byte: 56 stored bits less 4
             // leaves the 52 that belong to the code.
             b.insert(b.end(), parity.begin() + 4, parity.end());
             return b;
         }},
    };
}

TEST(TableCodes, EveryCodeIsLinearAndItsStoredCodewordIsDivisibleByG) {
    std::mt19937 rng(4102);
    for (const CodeRow& row : Codes()) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < 4; ++round) {
            const Bytes a = Random(rng, row.dataBytes), b = Random(rng, row.dataBytes);
            const Bytes pa = row.encode(a), pb = row.encode(b);
            // Linearity alone would also hold for an encoder that returns zeros. The division
            // below ties the parity to the generator and to the stored bit order.
            EXPECT_EQ(row.encode(Xor(a, b)), Xor(pa, pb)) << "not linear";
            EXPECT_TRUE(AllZero(RemainderOf(row.codeword(a, pa), row.code.Generator(), 0)))
                << "stored codeword not divisible by g";
        }
    }
}

// ---- the boot ROM code ----

TEST(BootRomEcc, PublishedVectors) {
    struct Row {
        const char* name;
        Bytes data;
        Bytes ecc;
    };
    // The single-bit rows mark the two ends of the message. 2080 bytes give 16640 bits above 240
    // parity bits, so the first bit is x^16879. The last one is x^240, whose remainder is g
    // without its leading term.
    const Row rows[] = {
        {"zeros", Filled(2080, 0), Bytes(30, 0)},
        {"all FF", Filled(2080, 0xFF),
         {0xfc, 0x87, 0x5c, 0x7f, 0x5d, 0xa4, 0xed, 0x53, 0x9f, 0x01, 0x99, 0xe8, 0x14, 0x12, 0xe8,
          0xcf, 0xd7, 0x1b, 0x5d, 0x58, 0x12, 0x3e, 0xf8, 0xc1, 0x6f, 0x6c, 0xbe, 0x08, 0xc4, 0xed}},
        {"byte 0 = 01 (x^16879)", Filled(2080, 0, {{0, 0x01}}),
         {0x00, 0x55, 0x0b, 0xae, 0x78, 0x36, 0xa7, 0x5c, 0x39, 0xf8, 0xc5, 0xa7, 0x94, 0x29, 0xb7,
          0xfd, 0x80, 0xe0, 0x1d, 0x57, 0x27, 0xed, 0xd6, 0xae, 0x04, 0x31, 0xe1, 0xed, 0xe9, 0xf3}},
        {"byte 2079 = 80 (x^240: g itself)", Filled(2080, 0, {{2079, 0x80}}),
         {0x82, 0xee, 0x77, 0x97, 0xcf, 0x6d, 0xc8, 0x54, 0x4c, 0x7d, 0x37, 0xcf, 0xd4, 0x0f, 0x47,
          0x56, 0xfc, 0xe6, 0xfd, 0x5f, 0x88, 0xd7, 0x6f, 0xf6, 0xda, 0xc2, 0x11, 0xfa, 0x52, 0x62}},
    };
    for (const Row& r : rows) EXPECT_EQ(Codes()[0].encode(r.data), r.ecc) << r.name;
}

// Four sockets' pages encoded at once: each call's message and remainder are
// its own.
TEST(BootRomEcc, CallsOnSeveralThreadsAtOnceKeepTheirOwnResults) {
    std::mt19937 rng(30);
    Bytes pages[4], want[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = Random(rng, kBootRomDataBytes);
        // The expected parity is computed before any thread starts, so it cannot be disturbed by
        // the calls being tested.
        want[i] = Codes()[0].encode(pages[i]);
    }
    // Each thread counts in its own element, which needs no lock. The totals are read after the
    // joins.
    int wrong[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // Many rounds make it likely that calls overlap. Mismatches are counted here and
            // reported from the main thread.
            for (int n = 0; n < 200; ++n) {
                Bytes e(kBootRomEccBytes);
                CalBootRomEcc(std::span<const uint8_t, kBootRomDataBytes>(pages[i].data(), kBootRomDataBytes),
                              std::span<uint8_t, kBootRomEccBytes>(e.data(), kBootRomEccBytes));
                if (e != want[i]) ++wrong[i];
            }
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wrong[i], 0) << "thread " << i;
}

TEST(BootRomBch, TablesFollowTheirRules) {
    // Entry a is alpha^a as a bit pattern. The checks fix the field: alpha^15 = 3 means x^15 = x +
    // 1, and alpha^32766 = 16385 is x^14 + 1, the inverse of alpha, because x times it is x^15 + x
    // = 1.
    const auto& e = BCH::exp2IntConversionTable;
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[15], 3);
    EXPECT_EQ(e[32766], 16385);
    EXPECT_EQ(e[32767], 0);
    const auto bch = std::make_unique<BCH>();
    // A permutation of the nonzero elements, inverted by the object's table.
    std::vector<bool> seen(32768, false);
    for (int32_t a = 0; a < BCH::kOrder; ++a) {
        // The range check comes first in the condition, so seen is never indexed outside its 32768
        // entries.
        ASSERT_TRUE(e[a] > 0 && e[a] < 32768 && !seen[e[a]]) << a;
        seen[e[a]] = true;
        ASSERT_EQ(bch->int2ExpConversionTable[e[a]], a);
    }
    // Zero is no power of alpha, so exponent form needs the marker kZero for it.
    EXPECT_EQ(bch->int2ExpConversionTable[0], BCH::kZero);
    const auto& r = BCH::root;
    // The order matters beyond this check, because the binary searches below need a sorted list.
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
    EXPECT_EQ(std::adjacent_find(r.begin(), r.end()), r.end()) << "a repeated root";
    EXPECT_EQ((std::vector<int32_t>(r.begin(), r.begin() + 4)), (std::vector<int32_t>{1, 2, 3, 4}));
    // The largest root is 31 * 1024, the tenth doubling of 31.
    EXPECT_EQ(r.back(), 31744);
    // Closed under doubling: whole cyclotomic cosets.
    for (int32_t x : r) EXPECT_TRUE(std::binary_search(r.begin(), r.end(), 2 * x % BCH::kOrder)) << x;
    // Field arithmetic in exponent form.
    EXPECT_EQ(BCH::multiply(32766, 2), 1);
    EXPECT_EQ(BCH::multiply(BCH::kZero, 5), BCH::kZero);
    // Addition has to leave exponent form: alpha^0 + alpha^1 is 1 XOR 2 = 3, whose exponent is
    // looked up again. Equal elements cancel to kZero, and kZero added to an element leaves it as
    // it is.
    EXPECT_EQ(bch->add(0, 1), bch->int2ExpConversionTable[3]);  // 1 + alpha
    EXPECT_EQ(bch->add(7, 7), BCH::kZero);
    EXPECT_EQ(bch->add(BCH::kZero, 9), 9);
}

// The product of (x + alpha^root) over the roots, by the exponent-form
// helpers, is the engine's generator; the bit-serial remainder agrees with
// the code's division.
TEST(BootRomBch, PolynomialHelpersRebuildTheGeneratorAndAgreeWithEncode) {
    const auto bch = std::make_unique<BCH>();
    std::vector<int32_t> g{0};  // the element 1
    for (int32_t root : BCH::root) {
        // Coefficients are exponents, lowest power first: alpha^root for x^0, and exponent 0, the
        // element 1, for x.
        const int32_t factor[2] = {root, 0};
        // Each factor raises the degree by one, so the product needs one more place. After 240
        // roots there are 241 coefficients.
        std::vector<int32_t> next(g.size() + 1);
        bch->polyMult(g, factor, next);
        g.swap(next);
    }
    ASSERT_EQ(g.size(), 241u);
    const auto& engine = bch::Gf15T16LsbLowFirst().Generator();
    for (size_t j = 0; j < g.size(); ++j) {
        // The factors lie in the large field, yet their product must have coefficients 0 or 1,
        // because the roots come in whole cosets. Here 1 appears as exponent 0 and 0 as kZero.
        ASSERT_TRUE(g[j] == 0 || g[j] == BCH::kZero) << "coefficient " << j << " not in GF(2)";
        EXPECT_EQ(g[j] == 0 ? 1 : 0, engine[j]) << "x^" << j;
        EXPECT_EQ(bch->genPoly[j], engine[j]) << "x^" << j;
    }
    std::mt19937 rng(240);
    for (int round = 0; round < 3; ++round) {
        std::vector<int32_t> msg(BCH::kDegU + 1);
        for (auto& c : msg) c = static_cast<int32_t>(rng() & 1u);
        // The fill value 7 is neither 0 nor 1, so an entry that one routine writes and the other
        // misses shows up in the comparison.
        std::vector<int32_t> parity(BCH::kDegG, 7), rem(BCH::kDegG, 7);
        bch->encode(std::span<int32_t, BCH::kDegU + 1>(msg.data(), msg.size()),
                    std::span<int32_t, BCH::kDegG>(parity.data(), parity.size()));
        // encode takes the message as a writable span and clears its low kDegG places. The
        // division afterwards depends on that, since the random bits drawn there would otherwise
        // change its remainder.
        for (int i = 0; i < BCH::kDegG; ++i) ASSERT_EQ(msg[i], 0) << "x^" << i << " not cleared";
        BCH::findRemainderGF2(msg, bch->genPoly, rem);
        EXPECT_EQ(parity, rem);
    }
    // A dividend below g's degree is its own remainder.
    std::vector<int32_t> small{1, 0, 1}, rem(BCH::kDegG, 9);
    BCH::findRemainderGF2(small, bch->genPoly, rem);
    // The dividend 1 + x^2 comes back unchanged. The fill value 9 shows whether the places above
    // it were really set to zero.
    EXPECT_EQ(std::vector<int32_t>(rem.begin(), rem.begin() + 4), (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_TRUE(std::all_of(rem.begin() + 3, rem.end(), [](int32_t v) { return v == 0; }));
}

// ---- the Monahans sector ECCs ----

// From the definition: the parity sets over rows and columns of each stream.
Bytes Monahans6Model(const Bytes& s, int type) {
    // Collects 44 parity bits, 22 for each of two streams, interleaved as bit 2j + stream. The
    // upper four bits of the sixth byte stay zero.
    uint64_t v = 0;
    for (uint32_t stream = 0; stream < 2; ++stream)
        for (uint32_t j = 0; j < 22; ++j) {
            uint32_t q = 0;
            for (uint32_t i = 0; i < 256; ++i) {
                // The bus type decides which byte of the pair is the low half: bytes 01 00 read as
                // 0x0001 for type 1 and as 0x0100 for type 2.
                const uint32_t w = type == 1 ? s[2 * i] | s[2 * i + 1] << 8 : s[2 * i] << 8 | s[2 * i + 1];
                for (uint32_t k = 0; k < 8; ++k) {
                    bool in = false;
                    // Bits 0 to 10 cover positions where a bit of k or i is zero, bits 11 to 21
                    // those where it is one. Byte 0 = 01 on the 8-bit bus has i = k = 0, so the
                    // first eleven sets of stream 0 flip: 55 55 15. On the 16-bit bus k is 4,
                    // which drops bit 2 and adds bit 13: 45 55 15 04.
                    if (j < 3) in = (k >> j & 1u) == 0;
                    else if (j < 11) in = (i >> (j - 3) & 1u) == 0;
                    else if (j < 14) in = (k >> (j - 11) & 1u) == 1;
                    else in = (i >> (j - 14) & 1u) == 1;
                    // Stream 0 takes the even bits of the word and stream 1 the odd ones.
                    if (in) q ^= w >> (2 * k + stream) & 1u;
                }
            }
            v |= uint64_t{q} << (2 * j + stream);
        }
    Bytes e(6);
    for (size_t n = 0; n < 6; ++n) e[n] = static_cast<uint8_t>(v >> (8 * n));
    return e;
}

Bytes Monahans6(const Bytes& s, uint8_t type) {
    Bytes e(6, 0x5A);
    ECC_Monahans_6BYTE(std::span<const uint8_t, 512>(s.data(), 512), std::span<uint8_t, 6>(e.data(), 6), type);
    return e;
}

Bytes Monahans23(const Bytes& s) {
    Bytes e(6, 0x5A);
    ECC_Monahans_2_3BByte(std::span<const uint8_t, 512>(s.data(), 512), std::span<uint8_t, 6>(e.data(), 6));
    return e;
}

Bytes PairSwapped(const Bytes& s) {
    Bytes r(s.size());
    // An index XOR 1 exchanges the two bytes of a pair, so the length must be even.
    for (size_t i = 0; i < s.size(); ++i) r[i] = s[i ^ 1];
    return r;
}

TEST(MonahansEcc, PublishedVectors) {
    struct Row {
        const char* name;
        Bytes sector;
        int type;  // 0: the 2 x 3-byte code
        Bytes ecc;
    };
    // An erased sector gives zero parity in the 6-byte code because each set holds 1024 of a
    // stream's 2048 bits, an even number. In the 2 x 3-byte code zeros and erased both give FF, as
    // that code is stored inverted.
    const Row rows[] = {
        {"6 bytes, zeros, 8-bit", Filled(512, 0), 1, Bytes(6, 0)},
        {"6 bytes, zeros, 16-bit", Filled(512, 0), 2, Bytes(6, 0)},
        {"6 bytes, erased, 8-bit", Filled(512, 0xFF), 1, Bytes(6, 0)},
        {"6 bytes, erased, 16-bit", Filled(512, 0xFF), 2, Bytes(6, 0)},
        {"6 bytes, byte 0 = 01, 8-bit", Filled(512, 0, {{0, 1}}), 1, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        {"6 bytes, byte 0 = 01, 16-bit", Filled(512, 0, {{0, 1}}), 2, {0x45, 0x55, 0x15, 0x04, 0x00, 0x00}},
        {"6 bytes, abc, 8-bit", Filled(512, 0, {{0, 'a'}, {1, 'b'}, {2, 'c'}}), 1, {0xE2, 0xFF, 0x7F, 0x07, 0x00, 0x00}},
        {"6 bytes, abc, 16-bit", Filled(512, 0, {{0, 'a'}, {1, 'b'}, {2, 'c'}}), 2, {0xD2, 0xFF, 0x7F, 0x0B, 0x00, 0x00}},
        {"2 x 3 bytes, erased", Filled(512, 0xFF), 0, Bytes(6, 0xFF)},
        {"2 x 3 bytes, zeros", Filled(512, 0), 0, Bytes(6, 0xFF)},
        {"2 x 3 bytes, byte 0 = 01", Filled(512, 0, {{0, 1}}), 0, {0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.type == 0 ? Monahans23(r.sector) : Monahans6(r.sector, static_cast<uint8_t>(r.type)), r.ecc)
            << r.name;
}

TEST(MonahansEcc, SixByteCodeFollowsItsDefinitionOnEitherBus) {
    std::mt19937 rng(6);
    for (int round = 0; round < 6; ++round) {
        const Bytes a = Random(rng, 512), b = Random(rng, 512);
        for (uint8_t type : {1, 2}) {
            SCOPED_TRACE("type " + std::to_string(type));
            EXPECT_EQ(Monahans6(a, type), Monahans6Model(a, type));
            EXPECT_EQ(Monahans6(Xor(a, b), type), Xor(Monahans6(a, type), Monahans6(b, type))) << "not linear";
        }
        // Reading swapped bytes low byte first gives the same words as reading the original high
        // byte first.
        EXPECT_EQ(Monahans6(PairSwapped(a), 1), Monahans6(a, 2)) << "a 16-bit word is its two bytes swapped";
    }
}

TEST(MonahansEcc, SixByteCodeRefusesAnotherBusWidth) {
    // The sector has a non-zero code, so a refusal cannot be confused with a result that happens
    // to be written.
    const Bytes s = Filled(512, 0, {{0, 1}});
    for (uint8_t type : {0, 3, 4}) {
        Bytes e(6, 0x5A);
        Misuse([&] {
            ECC_Monahans_6BYTE(std::span<const uint8_t, 512>(s.data(), 512), std::span<uint8_t, 6>(e.data(), 6),
                               type);
        });
        EXPECT_EQ(e, Bytes(6, 0x5A)) << "type " << int{type};
    }
}

// From the definition: L1, L0 over the bytes of odd parity, X1, X0 over the
// one bits of the XOR of all bytes, interleaved and inverted.
Bytes Compute256Model(const Bytes& d) {
    uint32_t l1 = 0, l0 = 0, x = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // A byte counts towards the line parity when its number of one bits is odd. Its index goes
        // into l1 and the complement of its index into l0.
        if (std::popcount(static_cast<uint32_t>(d[i])) & 1) {
            l1 ^= i;
            l0 ^= 255 - i;
        }
        x ^= d[i];
    }
    uint32_t x1 = 0, x0 = 0;
    for (uint32_t j = 0; j < 8; ++j)
        if (x >> j & 1u) {
            x1 ^= j;
            x0 ^= 7 - j;
        }
    // Weaves two numbers together from bit top downwards, hi before lo. With l1 = 1 and l0 = 254
    // the upper four pairs are 01 01 01 01, or 0x55, stored inverted as 0xAA. The lower four are
    // 0x56, stored as 0xA9.
    auto pairs = [](uint32_t hi, uint32_t lo, int top, int count) {
        uint32_t v = 0;
        for (int n = 0; n < count; ++n) v = v << 2 | (hi >> (top - n) & 1u) << 1 | (lo >> (top - n) & 1u);
        return v;
    };
    return {static_cast<uint8_t>(~pairs(l1, l0, 7, 4)), static_cast<uint8_t>(~pairs(l1, l0, 3, 4)),
            static_cast<uint8_t>(~(pairs(x1, x0, 2, 3) << 2))};
}

TEST(MonahansEcc, TwoThreeByteCodeIsTheSmartMediaCodeOfEachSwappedHalf) {
    std::mt19937 rng(23);
    for (int round = 0; round < 6; ++round) {
        const Bytes a = Random(rng, 512), b = Random(rng, 512);
        const Bytes half(a.begin(), a.begin() + 256);
        Bytes c(3);
        Compute256(std::span<const uint8_t, 256>(half.data(), 256), std::span<uint8_t, 3>(c.data(), 3));
        EXPECT_EQ(c, Compute256Model(half));
        // A second check through a separate routine, whose three result bytes must match in the
        // order a, b, c.
        const SmartMediaEcc sm = SmartMediaEcc21(std::span<const uint8_t, 256>(half.data(), 256));
        EXPECT_EQ(c, (Bytes{sm.a, sm.b, sm.c}));
        // Swapping pairs before splitting is the same as swapping each half, since no pair crosses
        // byte 256.
        const Bytes sw = PairSwapped(a);
        Bytes want = Compute256Model(Bytes(sw.begin(), sw.begin() + 256));
        const Bytes second = Compute256Model(Bytes(sw.begin() + 256, sw.end()));
        want.insert(want.end(), second.begin(), second.end());
        EXPECT_EQ(Monahans23(a), want);
        // With E = NOT L for a linear L, E(a) XOR E(b) equals L(a XOR b), because the two
        // inversions cancel. One more inversion gives E(a XOR b).
        Bytes inverted = Xor(Monahans23(a), Monahans23(b));
        for (auto& v : inverted) v = static_cast<uint8_t>(~v);
        EXPECT_EQ(Monahans23(Xor(a, b)), inverted) << "not the inverse of a linear code";
    }
}

// ---- the BCH-4 sector codes ----

TEST(Bch4SectorCodes, PublishedVectors) {
    struct Row {
        const char* name;
        Bytes sector;
        Bytes gf14, gf13;
    };
    const Row rows[] = {
        {"zeros", Filled(512, 0), {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}, {0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6}},
        {"all FF", Filled(512, 0xFF), {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}, {0x0E, 0xAB, 0xB0, 0x22, 0xD0, 0x28, 0x3A}},
        {"i mod 256", Counting(512), {0xA1, 0x41, 0xAB, 0x99, 0x7A, 0xB0, 0xFF}, {0x09, 0x03, 0x22, 0x2B, 0xE9, 0x87, 0x90}},
    };
    const auto codes = Codes();
    for (const Row& r : rows) {
        Bytes data = r.sector;
        // The wrappers take 521 bytes, so nine follow the sector. Being FF, they give even the
        // zero sector a non-zero parity.
        data.insert(data.end(), 9, 0xFF);  // spare bytes 0 .. 8 erased; the GF(2^13) code's own nine bytes
        EXPECT_EQ(codes[2].encode(data), r.gf14) << r.name;
        EXPECT_EQ(codes[3].encode(data), r.gf13) << r.name;
    }
    EXPECT_EQ(codes[2].encode(Filled(521, 0)), Bytes(7, 0)) << "GF(2^14), 521 zero bytes";
    std::mt19937 rng(13);
    // The 52 parity bits sit at the right end of 56, so the upper half of the first byte must be
    // zero.
    for (int round = 0; round < 32; ++round) EXPECT_LT(codes[3].encode(Random(rng, 521))[0], 0x10);
}

TEST(Bch4SectorCodes, EncodersRefuseAnotherParameterSet) {
    struct Row {
        const char* name;
        bool gf14;
        int m, n, k, t, dataBytes, parityBytes;
    };
    // Each row changes one value of an accepted set: 14, 4224, 4168, 4, 521, 7 for GF(2^14), and
    // 4224, 4172, 4, 521, 7 for GF(2^13). The second encoder takes no m, so that column is unused
    // in its rows.
    const Row rows[] = {
        {"GF(2^14), m = 13", true, 13, 4224, 4168, 4, 521, 7},
        {"GF(2^14), t = 8", true, 14, 4224, 4168, 8, 521, 7},
        {"GF(2^14), k = 4172", true, 14, 4224, 4172, 4, 521, 7},
        {"GF(2^14), 512 data bytes", true, 14, 4224, 4168, 4, 512, 7},
        {"GF(2^13), n = 4096", false, 13, 4096, 4172, 4, 521, 7},
        {"GF(2^13), k = 4168", false, 13, 4224, 4168, 4, 521, 7},
        {"GF(2^13), 13 parity bytes", false, 13, 4224, 4172, 4, 521, 13},
    };
    const Bytes data = Counting(521);
    for (const Row& r : rows) {
        // Sixteen bytes have room even for the row with 13 parity bytes, so the refusal comes from
        // the parameters and not from a short buffer.
        Bytes p(16, 0x5A);
        Misuse([&] {
            if (r.gf14)
                bch4::nand_calculate_ecc_BRCM_bch(data, p, r.m, r.n, r.k, r.t, r.dataBytes, r.parityBytes);
            else
                bch4::CalculateECC(data, p, r.n, r.k, r.t, r.dataBytes, r.parityBytes);
        });
        EXPECT_EQ(p, Bytes(16, 0x5A)) << r.name;
    }
    Bytes p(7, 0x5A);  // a data span shorter than the code's
    Misuse([&] { bch4::CalculateECC(std::span<const uint8_t>(data.data(), 520), p, 4224, 4172, 4, 521, 7); });
    EXPECT_EQ(p, Bytes(7, 0x5A));
}

// On this device's 2048 + 128-byte page: four sectors, the parity of each
// at chunk bytes 9 .. 15, every other byte as it was.
TEST(Bch4SectorCodes, PageRoutinesWriteOnlyEachChunksParity) {
    std::mt19937 rng(2176);
    const auto codes = Codes();
    for (bool gf14 : {true, false}) {
        SCOPED_TRACE(gf14 ? "GF(2^14)" : "GF(2^13)");
        const Bytes before = Random(rng, 2176);
        Bytes page = before;
        (gf14 ? bch4::SetSpareAreaValuesGf14 : bch4::SetSpareAreaValuesGf13)(page, 2048);
        for (size_t i = 0; i < page.size(); ++i) {
            // Four chunks of 16 bytes follow the main area and end at 2112. The 64 bytes after
            // them count as untouched.
            const bool parity = i >= 2048 && i < 2112 && (i - 2048) % 16 >= 9;
            if (!parity) {
                ASSERT_EQ(page[i], before[i]) << "byte " << i << " touched";
            }
        }
        for (size_t s = 0; s < 4; ++s) {
            // The model data are built from the page as it was before the call, so a routine that
            // altered its own input would be noticed.
            Bytes data(before.begin() + 512 * s, before.begin() + 512 * s + 512);
            const auto chunk = before.begin() + 2048 + 16 * s;
            if (gf14)
                data.insert(data.end(), chunk, chunk + 9);
            else
                data.insert(data.end(), 9, 0xFF);
            const Bytes want = codes[gf14 ? 2 : 3].encode(data);
            EXPECT_EQ(Bytes(page.begin() + 2048 + 16 * s + 9, page.begin() + 2048 + 16 * s + 16), want)
                << "sector " << s;
        }
        // The GF(2^13) data do not include the chunk's own bytes.
        Bytes other = before;
        for (size_t s = 0; s < 4; ++s) std::fill_n(other.begin() + 2048 + 16 * s, 9, uint8_t{0x00});
        (gf14 ? bch4::SetSpareAreaValuesGf14 : bch4::SetSpareAreaValuesGf13)(other, 2048);
        // Compares the first chunk's parity, page bytes 2057 to 2063, after chunk bytes 0 to 8
        // were cleared. It must stay the same for GF(2^13) and change for GF(2^14), which encodes
        // those nine bytes.
        const bool same = std::equal(other.begin() + 2057, other.begin() + 2064, page.begin() + 2057);
        EXPECT_EQ(same, !gf14) << "chunk bytes 0 .. 8 in the data";
    }
}

TEST(Bch4SectorCodes, PageRoutinesRefuseASectorOrChunkOutsideThePage) {
    struct Row {
        const char* name;
        size_t pageBytes;
        uint32_t mainBytes;
    };
    // Four chunks of 16 need 64 bytes behind the main area. 2048 + 64 = 2112 does not fit into
    // 2100, and 2000 + 64 = 2064 does not fit into 2060.
    const Row rows[] = {
        {"last chunk past the end", 2100, 2048},
        {"main area larger than the page", 2048, 4096},
        {"main 2000: the last sector reaches 2048, chunks to 2064", 2060, 2000},
    };
    for (const Row& r : rows)
        for (bool gf14 : {true, false}) {
            Bytes page(r.pageBytes, 0x5A);
            Misuse([&] { (gf14 ? bch4::SetSpareAreaValuesGf14 : bch4::SetSpareAreaValuesGf13)(page, r.mainBytes); });
            EXPECT_EQ(page, Bytes(r.pageBytes, 0x5A)) << r.name << (gf14 ? ", GF(2^14)" : ", GF(2^13)");
        }
    // A main area of 2000 bytes is four sectors, the last one reaching into
    // the spare area (it reads the parity of chunks 0 .. 2 written before
    // it); the chunks start at 2000.
    Bytes page(2064, 0);
    // The page is exactly long enough this time. The main area of 2000 bytes is rounded up from
    // 3.9 to 4 sectors.
    bch4::SetSpareAreaValuesGf13(page, 2000);
    const Bytes zeroSector{0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6};
    for (size_t s = 0; s < 3; ++s)
        EXPECT_EQ(Bytes(page.begin() + 2000 + 16 * s + 9, page.begin() + 2000 + 16 * s + 16), zeroSector)
            << "sector " << s;
    // Taken from the finished page on purpose. Bytes 2000 to 2047 hold chunks 0 to 2, which were
    // complete before sector 3 was encoded, while its own chunk starts at 2048 and lies outside
    // these data.
    Bytes last(page.begin() + 1536, page.begin() + 2048);
    last.insert(last.end(), 9, 0xFF);
    EXPECT_EQ(Bytes(page.begin() + 2057, page.end()), Codes()[3].encode(last)) << "sector 3";
}

// ---- the SG table page codes ----

Bytes SgParity(const Bytes& d) { return Codes()[1].encode(d); }

// Output bit j is the coefficient of x^(251 - j), in bit j mod 8 of byte j div 8.
Bytes PackSg(const Bits& r) {
    Bytes p(kSgBchParityBytes, 0);
    // r[251] lands in bit 0 of byte 0 and r[0] in bit 3 of byte 31. The four bits above stay zero.
    for (size_t j = 0; j < kSgBchParityBits; ++j)
        p[j / 8] = static_cast<uint8_t>(p[j / 8] | r[kSgBchParityBits - 1 - j] << (j % 8));
    return p;
}

TEST(SgTableBch, PublishedVectorsAndTheFirstAndLastBit) {
    EXPECT_EQ(SgParity(Filled(1024, 0)), Bytes(32, 0));
    EXPECT_EQ(SgParity(Filled(1024, 0xFF)),
              (Bytes{0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2, 0x8E, 0x2A, 0x3E, 0xE1, 0xBA,
                     0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65, 0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x00}));
    const auto& g = bch::Gf14T18LsbHighFirst().Generator();
    // Bit 0 of byte 0 is x^8191 of m, x^8443 of the codeword.
    EXPECT_EQ(SgParity(Filled(1024, 0, {{0, 0x01}})), PackSg(RemainderOf(Bits{1}, g, 8443)));
    // Bit 7 of byte 1023 is x^0 of m: the parity is g below its leading term.
    EXPECT_EQ(SgParity(Filled(1024, 0, {{1023, 0x80}})), PackSg(Bits(g.begin(), g.end() - 1)));
    std::mt19937 rng(31);
    for (int round = 0; round < 32; ++round) EXPECT_EQ(SgParity(Random(rng, 1024))[31] & 0xF0, 0);
}

TEST(SgTableBch, BitPerByteEncoderIsTheSameCode) {
    std::mt19937 rng(8192);
    const auto& g = bch::Gf14T18LsbHighFirst().Generator();
    // The lengths are multiples of 4. The largest makes 16128 + 252 = 16380 bits, still within the
    // 16383 that GF(2^14) allows.
    for (int k : {4, 12, 1000, 8192, 16128}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        Bits bits(static_cast<size_t>(k));
        for (auto& b : bits) b = static_cast<uint8_t>(rng() & 1u);
        Bytes out(static_cast<size_t>(k) + 252, 0x5A);
        bch_encoder(out, bits, 0, k, k + 252);
        EXPECT_TRUE(std::equal(bits.begin(), bits.end(), out.begin())) << "message bits first";
        const Bits r = RemainderOf(bits, g, 252);
        // The remainder is stored lowest power first but sent highest first, hence 251 - j.
        for (size_t j = 0; j < 252; ++j) ASSERT_EQ(out[static_cast<size_t>(k) + j], r[251 - j]) << "parity bit " << j;
        // At 8192 bits the message has the size of the byte encoder's 1024 bytes. Packing bit i
        // into bit i mod 8 of byte i div 8 lets the two be compared directly.
        if (k == 8192) {
            Bytes data(1024, 0);
            for (size_t i = 0; i < 8192; ++i) data[i / 8] = static_cast<uint8_t>(data[i / 8] | bits[i] << (i % 8));
            const Bytes p = SgParity(data);
            for (size_t j = 0; j < 252; ++j) ASSERT_EQ(out[8192 + j], p[j / 8] >> (j % 8) & 1u) << "bit " << j;
        }
    }
}

TEST(SgTableBch, BitPerByteEncoderRefusesAnythingButModeZero) {
    struct Row {
        const char* name;
        int mode, k, n;
    };
    // n equals k + 252 except in the second row, so each of the others is refused for its own
    // reason. The last one needs 16388 bits, more than the code's 16383.
    const Row rows[] = {
        {"mode 1", 1, 8192, 8444}, {"n not k + 252", 0, 8192, 8448}, {"k not a multiple of 4", 0, 8190, 8442},
        {"k = 0", 0, 0, 252},      {"longer than the code", 0, 16136, 16388},
    };
    // Sized for the longest k in the table, as the output is for the longest n, so neither buffer
    // is too short in these rows.
    const Bits bits(16136, 1);
    for (const Row& r : rows) {
        Bytes out(16388, 0x5A);
        Misuse([&] { bch_encoder(out, bits, r.mode, r.k, r.n); });
        EXPECT_EQ(out, Bytes(16388, 0x5A)) << r.name;
    }
    Bytes out(8443, 0x5A);  // one byte short of n
    Misuse([&] { bch_encoder(out, bits, 0, 8192, 8444); });
    EXPECT_EQ(out, Bytes(8443, 0x5A));
}

TEST(SgTableBch, PageLayoutPlacesBothSectorsAndTheirParity) {
    std::mt19937 rng(2112);
    const Bytes before = Random(rng, 2176);
    Bytes page = before;
    GenEccReConstruct(page);
    // Both sectors are read from the copy, because the call rearranges the page in place. The
    // second one moves up by 32 bytes to make room for the first one's parity at 1024 to 1055.
    const Bytes first(before.begin(), before.begin() + 1024), second(before.begin() + 1024, before.begin() + 2048);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), page.begin())) << "bytes 0 .. 1023";
    EXPECT_TRUE(std::equal(second.begin(), second.end(), page.begin() + 1056)) << "bytes 1056 .. 2079";
    EXPECT_EQ(Bytes(page.begin() + 1024, page.begin() + 1056), SgParity(first));
    EXPECT_EQ(Bytes(page.begin() + 2080, page.begin() + 2112), SgParity(second));
    EXPECT_TRUE(std::equal(before.begin() + 2112, before.end(), page.begin() + 2112)) << "bytes 2112 .. 2175";
    // One byte short of the 2112 that two sectors of 1024 and two parities of 32 bytes take.
    Bytes shortPage(2111, 0x5A);
    Misuse([&] { GenEccReConstruct(shortPage); });
    EXPECT_EQ(shortPage, Bytes(2111, 0x5A));
}

// From the column rule: c(p) for every one bit p of the chunk.
uint16_t HammingModel(const uint8_t* chunk) {
    uint32_t w = 0;
    for (uint32_t p = 0; p < 2048; ++p) {
        if (!(chunk[p / 8] >> (p % 8) & 1u)) continue;
        // The low eleven bits of a column are the bit's position in the chunk. Position 0 adds
        // bits 12, 13 and 15 and gives 0xB000. Byte 255 bit 0 is position 2040, or 0x7F8, with the
        // same three bits added: 0xB7F8.
        uint32_t c = p & 0x7FFu;
        if ((p & 1u) == 0) c |= 1u << 12;
        if ((p & 2u) == 0) c |= 1u << 13;
        // Bit 15 is set when the position without its two lowest bits has an even number of ones.
        // Bits 11 and 14 are never set.
        if ((std::popcount(p >> 2) & 1) == 0) c |= 1u << 15;
        w ^= c;
    }
    return static_cast<uint16_t>(w);
}

uint16_t Hamming(const Bytes& chunk) {
    Bytes out(2, 0x5A);
    NAND_m_Ecc1Calculate(chunk, out);
    return static_cast<uint16_t>(out[0] | out[1] << 8);
}

TEST(SgTableHamming, WordFollowsTheColumnRule) {
    struct Row {
        const char* name;
        Bytes chunk;
        uint16_t word;
    };
    const Row rows[] = {
        {"bit 0 of byte 0", Filled(256, 0, {{0, 1}}), 0xB000}, {"bit 0 of byte 255", Filled(256, 0, {{255, 1}}), 0xB7F8},
        {"zeros", Filled(256, 0), 0x0000},                      {"all FF", Filled(256, 0xFF), 0x0000},
        {"00 01 .. FF", Counting(256), 0x0000},
    };
    for (const Row& r : rows) EXPECT_EQ(Hamming(r.chunk), r.word) << r.name;
    std::mt19937 rng(256);
    for (int round = 0; round < 32; ++round) {
        const Bytes chunk = Random(rng, 256);
        EXPECT_EQ(Hamming(chunk), HammingModel(chunk.data()));
    }
    // Several chunks: one word each, low byte first; the rest of out is answered.
    const Bytes data = Random(rng, 768);
    Bytes out(8, 0x5A);
    const std::span<uint8_t> rest = NAND_m_Ecc1Calculate(data, out);
    // Three chunks use six of the eight bytes, and the returned span starts right behind them,
    // ready for a further call.
    EXPECT_EQ(rest.data(), out.data() + 6);
    EXPECT_EQ(rest.size(), 2u);
    for (size_t m = 0; m < 3; ++m) EXPECT_EQ(out[2 * m] | out[2 * m + 1] << 8, HammingModel(data.data() + 256 * m));
    EXPECT_EQ(out[6], 0x5A);
    // Misuse: a length that is not whole chunks, or no room for the words.
    Bytes untouched(8, 0x5A);
    // 300 is no multiple of 256. In the next call three words need six bytes and get five.
    Misuse([&] { NAND_m_Ecc1Calculate(std::span<const uint8_t>(data.data(), 300), untouched); });
    Misuse([&] { NAND_m_Ecc1Calculate(data, std::span<uint8_t>(untouched.data(), 5)); });
    EXPECT_EQ(untouched, Bytes(8, 0x5A));
}

TEST(SgTableHamming, PageLayoutHasEightIndependentWords) {
    std::mt19937 rng(16);
    const Bytes before = Random(rng, 2176);
    Bytes page = before;
    SetHammingSpareWords(page);
    // Word m takes spare bytes 2m and 2m + 1, low byte first, and depends on main bytes 256m to
    // 256m + 255.
    for (size_t m = 0; m < 8; ++m)
        EXPECT_EQ(page[2048 + 2 * m] | page[2049 + 2 * m] << 8, HammingModel(before.data() + 256 * m)) << "chunk " << m;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2048, page.begin())) << "main area";
    EXPECT_TRUE(std::equal(before.begin() + 2064, before.end(), page.begin() + 2064)) << "spare bytes 16 ..";
    // A change in chunk 3 changes only spare bytes 6 and 7.
    Bytes changed = page;
    // Page byte 868 lies in chunk 3, whose word is at 2054 and 2055. The copy already carries its
    // words, so running the routine again must give the same values for the other chunks.
    changed[3 * 256 + 100] ^= 0x10;
    SetHammingSpareWords(changed);
    for (size_t i = 2048; i < 2176; ++i) {
        if (i == 2054 || i == 2055) continue;
        EXPECT_EQ(changed[i], page[i]) << "spare byte " << i - 2048;
    }
    // One flipped bit XORs its column into the word. A column is never zero, since either bit 0 or
    // bit 12 is set, so the word must change.
    EXPECT_NE(changed[2054] | changed[2055] << 8, page[2054] | page[2055] << 8);
    // One byte short of the main area plus eight words, 2048 + 16 = 2064.
    Bytes shortPage(2063, 0x5A);
    Misuse([&] { SetHammingSpareWords(shortPage); });
    EXPECT_EQ(shortPage, Bytes(2063, 0x5A));
}

}  // namespace
