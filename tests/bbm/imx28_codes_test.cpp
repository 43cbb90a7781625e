// The i.MX28 boot-structure codes against models written here from their
// definitions: the BCH-8 chunk code against a 104-bit shift register fed bit
// by bit (bytes in order, bit 0 first) with the generator taken from its hex
// form, the page layout of four chunks, the checksum and the FCB parity.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Imx28Codes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// g(x) highest degree first: x^104 .. x^0.
std::array<uint8_t, 105> Generator() {
    const std::string hex = "115F914E07B0C138741C5C4FB23";
    std::array<uint8_t, 105> g{};
    // 27 hex digits are 108 bits; the top three are zero.
    for (size_t d = 0; d < hex.size(); ++d) {
        const int v = hex[d] <= '9' ? hex[d] - '0' : hex[d] - 'A' + 10;
        for (int b = 0; b < 4; ++b) {
            const int bit = static_cast<int>(4 * (hex.size() - 1 - d)) + b;  // power of x
            if (bit <= 104) g[static_cast<size_t>(bit)] = static_cast<uint8_t>((v >> b) & 1);
        }
    }
    return g;  // index = power of x
}

Bytes SerialParity(const Bytes& msg) {
    static const std::array<uint8_t, 105> g = Generator();
    std::array<uint8_t, 104> b{};
    for (uint8_t byte : msg) {
        for (int k = 0; k < 8; ++k) {
            const uint8_t s = (byte >> k) & 1;
            const uint8_t f = s ^ b[103];
            for (int j = 103; j >= 1; --j) b[static_cast<size_t>(j)] = b[static_cast<size_t>(j - 1)] ^ (g[static_cast<size_t>(j)] & f);
            b[0] = g[0] & f;
        }
    }
    Bytes out(13, 0);
    for (int q = 0; q < 13; ++q)
        for (int r = 0; r < 8; ++r) out[static_cast<size_t>(q)] |= static_cast<uint8_t>(b[static_cast<size_t>(103 - 8 * q - r)] << r);
    return out;
}

Bytes Parity(const Bytes& msg) {
    Bytes out(13, 0xA5);
    imx28::ChunkParity(msg, std::span<uint8_t, 13>(out.data(), 13));
    return out;
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

TEST(Imx28Codes, ChunkParityMatchesTheBitSerialRegister) {
    const Bytes erasedParity{0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
    struct Case {
        const char* name;
        Bytes msg;
        Bytes want;  // empty: the model's answer only
    };
    const Case cases[] = {
        {"522 zero bytes", Bytes(522, 0), Bytes(13, 0)},
        {"512 bytes 0xFF", Bytes(512, 0xFF), erasedParity},
        {"random 522", Random(522, 1), {}},
        {"random 512", Random(512, 2), {}},
        {"one bit 0 of the first byte", [] { Bytes b(522, 0); b[0] = 1; return b; }(), {}},
        {"one bit 7 of the last byte", [] { Bytes b(512, 0); b[511] = 0x80; return b; }(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes model = SerialParity(c.msg);
        if (!c.want.empty()) {
            EXPECT_EQ(model, c.want);
        }
        EXPECT_EQ(Parity(c.msg), model);
    }
}

TEST(Imx28Codes, ChunkParityIsLinear) {
    for (uint32_t seed = 10; seed < 14; ++seed) {
        const Bytes a = Random(522, seed), b = Random(522, seed + 100);
        Bytes x(522);
        for (size_t n = 0; n < x.size(); ++n) x[n] = a[n] ^ b[n];
        const Bytes pa = Parity(a), pb = Parity(b), px = Parity(x);
        for (size_t n = 0; n < 13; ++n) EXPECT_EQ(px[n], pa[n] ^ pb[n]) << seed;
    }
}

// A page of 2176 bytes: four chunks, check bytes at 522, 1047, 1572, 2097;
// the model encodes each chunk's message as it lies in the page.
TEST(Imx28Codes, PageParityLaysFourChunksAndLeavesTheTail) {
    EXPECT_EQ(imx28::PageChunks(2176), 4u);
    EXPECT_EQ(imx28::PageChunks(2112), 4u);
    EXPECT_EQ(imx28::PageChunks(528), 0u);    // chunk 0's check bytes end at 535
    EXPECT_EQ(imx28::PageChunks(1059), 1u);   // the second chunk's end at 1060
    EXPECT_EQ(imx28::PageChunks(4224), 8u);
    const Bytes before = Random(2176, 7);
    Bytes page = before;
    imx28::PageParity(page);
    for (uint32_t j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const size_t at = 522 + 525 * j;
        const Bytes msg = j == 0 ? Bytes(page.begin(), page.begin() + 522)
                                 : Bytes(page.begin() + static_cast<long>(at) - 512, page.begin() + static_cast<long>(at));
        EXPECT_EQ(Bytes(page.begin() + static_cast<long>(at), page.begin() + static_cast<long>(at) + 13), SerialParity(msg));
    }
    // Bytes 2110 .. 2175 keep what the page had; the data bytes too.
    EXPECT_EQ(Bytes(page.begin() + 2110, page.end()), Bytes(before.begin() + 2110, before.end()));
    for (uint32_t j = 0; j < 4; ++j) {
        const size_t from = j == 0 ? 0 : 10 + 525 * j, to = 522 + 525 * j;
        EXPECT_EQ(Bytes(page.begin() + static_cast<long>(from), page.begin() + static_cast<long>(to)),
                  Bytes(before.begin() + static_cast<long>(from), before.begin() + static_cast<long>(to)));
    }
    // Byte 0 (metadata) belongs to chunk 0 only.
    Bytes changed = page;
    changed[0] ^= 0x01;
    imx28::PageParity(changed);
    for (size_t n = 0; n < page.size(); ++n) {
        if (n == 0 || (n >= 522 && n < 535)) continue;
        EXPECT_EQ(changed[n], page[n]) << n;
    }
    EXPECT_NE(Bytes(changed.begin() + 522, changed.begin() + 535), Bytes(page.begin() + 522, page.begin() + 535));
}

TEST(Imx28Codes, CheckSumComplementsTheByteSum) {
    struct Case {
        Bytes in;
        std::array<uint8_t, 4> want;
    };
    const Case cases[] = {
        {{'a', 'b', 'c'}, {0xD9, 0xFE, 0xFF, 0xFF}},
        {{}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {Bytes(508, 0xFF), {0xFB, 0x05, 0xFE, 0xFF}},  // ~(508 * 255 = 0x1FA04)
    };
    for (const Case& c : cases) EXPECT_EQ(imx28::CheckSum(c.in), c.want);
}

TEST(Imx28Codes, FcbParityOfEachByte) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0x00, 0x00}, {0x01, 0x1C}, {0x80, 0x0E}, {0xFF, 0x06}};
    for (const auto& [in, want] : cases) EXPECT_EQ(imx28::FcbParity(in), want) << int{in};
    // Bits 5 .. 7 are always 0: an image byte with any of them set never matches.
    for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(imx28::FcbParity(static_cast<uint8_t>(v)) & 0xE0, 0) << v;
    // Single-error detecting: one flipped data bit always changes the parity.
    for (uint32_t v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            EXPECT_NE(imx28::FcbParity(static_cast<uint8_t>(v)), imx28::FcbParity(static_cast<uint8_t>(v ^ (1u << k))));
}

}  // namespace
