// The 512-byte Hamming codes against a reference written here from the
// definition (never the code under test), over a table of pages.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "BBEcc.h"

namespace {

using Page = std::array<uint8_t, 512>;

// Each byte's parity goes into LP(2k + 1) when bit k of its index is set,
// else into LP(2k), for the 9 index bits; the column parities come from the
// XOR of all bytes. wordOrder: byte 4n + j counts as index 4n + 3 - j.
Ecc3 Reference(const Page& d, bool invert, bool wordOrder) {
    // Nine pairs, one per index bit. The two entries of a pair split the page between them, so
    // their XOR is the parity of the whole page.
    int lp[18] = {};
    unsigned c = 0;
    for (unsigned i = 0; i < 512; ++i) {
        // A byte with an even number of one bits has p = 0 and leaves all line parities as they
        // were; only c can still record it.
        const int p = std::popcount(static_cast<unsigned>(d[i])) & 1;
        // Word order reverses the bytes in each group of four: i = 0 gives 3, i = 5 gives 6. Just
        // the two low index bits are complemented, so only LP0 to LP3 can differ between the
        // orders.
        const unsigned index = wordOrder ? (i / 4) * 4 + 3 - i % 4 : i;
        for (unsigned k = 0; k < 9; ++k) lp[2 * k + ((index >> k) & 1u)] ^= p;
        c ^= d[i];
    }
    auto parity = [&](std::initializer_list<unsigned> bits) {
        unsigned x = 0;
        for (unsigned b : bits) x ^= (c >> b) & 1u;
        return x;
    };
    // Entries pair up by one bit of the bit number: cp[0] takes the bits where it is 0, cp[1]
    // those where it is 1, and likewise for the other two pairs.
    const unsigned cp[6] = {parity({0, 2, 4, 6}), parity({1, 3, 5, 7}), parity({0, 1, 4, 5}),
                            parity({2, 3, 6, 7}), parity({0, 1, 2, 3}), parity({4, 5, 6, 7})};
    Ecc3 e{};
    for (unsigned n = 0; n < 8; ++n) {
        e[0] |= static_cast<uint8_t>(lp[n] << n);
        e[1] |= static_cast<uint8_t>(lp[8 + n] << n);
    }
    // Only bit 0 of byte 0 set: cp[0], cp[2] and cp[4] give 0x54 and lp[16] adds 1, so this byte
    // is 0x55.
    e[2] = static_cast<uint8_t>(cp[5] << 7 | cp[4] << 6 | cp[3] << 5 | cp[2] << 4 | cp[1] << 3 | cp[0] << 2 |
                                lp[17] << 1 | lp[16]);
    // Zeros and 0xFF pages both have all parities 0, so the inverted code of either is FF FF FF.
    if (invert)
        for (auto& b : e) b = static_cast<uint8_t>(~b);
    return e;
}

struct NamedPage {
    std::string name;
    Page data;
};

std::vector<NamedPage> Pages() {
    std::vector<NamedPage> pages;
    Page zero{};
    pages.push_back({"zeros", zero});
    Page ones;
    ones.fill(0xFF);
    pages.push_back({"0xFF", ones});
    // These indices have no bit set, only the lowest, the low eight, only the highest, and all
    // nine.
    for (unsigned byte : {0u, 1u, 255u, 256u, 511u}) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            Page p{};
            p[byte] = static_cast<uint8_t>(1u << bit);
            pages.push_back({"byte " + std::to_string(byte) + " bit " + std::to_string(bit), p});
        }
    }
    std::mt19937 rng(512);
    for (int n = 0; n < 24; ++n) {
        Page p;
        for (auto& b : p) b = static_cast<uint8_t>(rng());
        pages.push_back({"random " + std::to_string(n), p});
    }
    return pages;
}

std::string Hex(const Ecc3& e) {
    char s[16];
    std::snprintf(s, sizeof s, "%02X %02X %02X", e[0], e[1], e[2]);
    return s;
}

TEST(Ecc, BothCodesMatchTheDefinitionOnEveryPage) {
    for (const NamedPage& page : Pages()) {
        const std::span<const uint8_t, 512> span(page.data);
        for (bool invert : {false, true}) {
            EXPECT_EQ(Hex(EccCompute3(span, invert)), Hex(Reference(page.data, invert, false)))
                << page.name << (invert ? " inverted" : "");
            EXPECT_EQ(Hex(EccGen3(span, invert)), Hex(Reference(page.data, invert, false))) << page.name;
            // ecc_gen is shared by both generators, so it has to be read here, before make_ecc_512
            // below overwrites it.
            EXPECT_EQ(Hex(Ecc3{ecc_gen[0], ecc_gen[1], ecc_gen[2]}), Hex(Reference(page.data, invert, false)))
                << page.name << ": ecc_gen holds the last result";
        }
        EXPECT_EQ(Hex(EccCompute512(span)), Hex(Reference(page.data, false, true))) << page.name;
        EXPECT_EQ(Hex(make_ecc_512(span)), Hex(Reference(page.data, false, true))) << page.name;
        EXPECT_EQ(Hex(Ecc3{ecc_gen[0], ecc_gen[1], ecc_gen[2]}), Hex(Reference(page.data, false, true)));
    }
}

TEST(Ecc, KnownVectors) {
    Page zero{};
    Page bit0 = zero;
    bit0[0] = 0x01;
    Page bit7Last = zero;
    bit7Last[511] = 0x80;
    Page ones;
    ones.fill(0xFF);
    struct Case {
        const char* name;
        Ecc3 got;
        const char* want;
    };
    // In word order byte 0 counts as index 3, which sets LP1, LP3, LP4 and LP6: 0x02 + 0x08 + 0x10
    // + 0x40 = 0x5A.
    const Case cases[] = {
        {"zeros", EccCompute3(zero, false), "00 00 00"},
        {"zeros inverted", EccCompute3(zero, true), "FF FF FF"},
        {"0xFF inverted", EccCompute3(ones, true), "FF FF FF"},
        {"bit 0 of byte 0", EccCompute3(bit0, false), "55 55 55"},
        {"bit 0 of byte 0 inverted", EccCompute3(bit0, true), "AA AA AA"},
        {"bit 7 of byte 511", EccCompute3(bit7Last, false), "AA AA AA"},
        {"word order, bit 0 of byte 0", EccCompute512(bit0), "5A 55 55"},
        {"word order, zeros", EccCompute512(zero), "00 00 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(c.got), c.want) << c.name;
}

TEST(Ecc, OneFlippedBitChangesTwelveBits) {
    std::mt19937 rng(77);
    for (int n = 0; n < 200; ++n) {
        Page p;
        for (auto& b : p) b = static_cast<uint8_t>(rng());
        const Ecc3 before = EccCompute3(p, false);
        p[rng() % 512] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const Ecc3 after = EccCompute3(p, false);
        int changed = 0;
        for (int i = 0; i < 3; ++i) changed += std::popcount(static_cast<unsigned>(before[i] ^ after[i]));
        // A flip toggles one parity of each pair: nine line pairs and three column pairs make 12.
        EXPECT_EQ(changed, 12) << n;
    }
}

TEST(Ecc, BothCodesAgreeOnPagesWithAnEvenNumberOfOneBits) {
    std::mt19937 rng(9);
    for (int n = 0; n < 100; ++n) {
        Page p;
        for (auto& b : p) b = static_cast<uint8_t>(rng());
        int ones = 0;
        for (uint8_t b : p) ones += std::popcount(static_cast<unsigned>(b));
        // One flip turns an odd count even. Then both halves of each line pair are equal, and the
        // swap that word order makes within the two lowest pairs changes nothing.
        if (ones % 2 != 0) p[rng() % 512] ^= 0x10;
        EXPECT_EQ(Hex(EccCompute512(p)), Hex(EccCompute3(p, false))) << n;
    }
}

}  // namespace
