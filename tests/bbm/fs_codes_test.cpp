// The file-system layouts' codes: the CRC-32 forms of the one table-driven
// routine against zlib (IEEE 802.3) and a bit-serial model of the register
// rule, the software Hamming ECC and the positional parity against models
// written from their definitions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Crc32_04C11DB7.h"
#include "FsSectorCodes.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The register rule bit by bit: reflected forms take each byte's bits from
// the least significant and shift right; the others from the most
// significant and shift left.
uint32_t BitSerialCrc(const crcform::Form& f, const std::vector<uint8_t>& d) {
    uint32_t reg = f.init;
    for (uint8_t byte : d) {
        for (int k = 0; k < 8; ++k) {
            if (f.reflected) {
                const uint32_t bit = byte >> k & 1u;
                reg = ((reg ^ bit) & 1u) != 0 ? (reg >> 1) ^ f.poly : reg >> 1;
            } else {
                const uint32_t bit = byte >> (7 - k) & 1u;
                reg = ((reg >> 31) ^ bit) != 0 ? (reg << 1) ^ f.poly : reg << 1;
            }
        }
    }
    return f.complement ? ~reg : reg;
}

TEST(FsCrc32, FormsAgainstModelsAndVectors) {
    struct Row {
        const char* name;
        const crcform::Form& form;
        std::string text;
        uint32_t want;
    } rows[] = {
        {"IEEE check value", crcform::kIeee, "123456789", 0xCBF43926u},
        {"IEEE empty", crcform::kIeee, "", 0u},
        {"EFFS abc", crcform::kHcc, "abc", 0x03794644u},
        {"EFFS empty keeps the initial 1", crcform::kHcc, "", 1u},
        {"UBI: the IEEE register without the complement", crcform::kUbi, "123456789", 0x340BC6D9u},
        {"MSB-first check value", crcform::kMsb04C11DB7, "123456789", 0xFC891918u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto d = Bytes(r.text);
        EXPECT_EQ(crcform::Calc(r.form, d), r.want);
        EXPECT_EQ(BitSerialCrc(r.form, d), r.want);
    }
    for (const crcform::Form* f : {&crcform::kIeee, &crcform::kHcc, &crcform::kMsb04C11DB7, &crcform::kUbi}) {
        for (size_t n : {1u, 7u, 2040u, 4096u}) {
            const auto d = Random(n, static_cast<uint32_t>(n) * 31u + f->poly);
            ASSERT_EQ(crcform::Calc(*f, d), BitSerialCrc(*f, d)) << std::hex << f->poly << " n=" << n;
        }
    }
}

TEST(FsCrc32, IeeeFormIsZlibsCrcInPiecesToo) {
    EXPECT_EQ(crcform::kIeee.table, crcform::kUbi.table) << "one table per polynomial and bit order";
    for (size_t n : {0u, 1u, 248u, 2048u, 65535u}) {
        const auto d = Random(n, static_cast<uint32_t>(n) + 5u);
        const uint32_t zl = static_cast<uint32_t>(crc32(0L, d.data(), static_cast<uInt>(d.size())));
        EXPECT_EQ(crcform::Calc(crcform::kIeee, d), zl) << n;
        EXPECT_EQ(crcform::Calc(crcform::kUbi, d), ~zl) << n;
        // Fed in two pieces through the register.
        const size_t half = n / 3;
        uint32_t reg = crcform::Update(crcform::kIeee, crcform::kIeee.init, std::span<const uint8_t>(d.data(), half));
        reg = crcform::Update(crcform::kIeee, reg, std::span<const uint8_t>(d.data() + half, n - half));
        EXPECT_EQ(~reg, zl) << n;
    }
}

// The definition: bit n of the data counts (0xFFFF x (n + 1)) mod 2^32.
uint32_t ParityModel(const std::vector<uint8_t>& d) {
    uint32_t p = 0;
    for (size_t n = 0; n < d.size() * 8; ++n)
        if ((d[n / 8] >> (n % 8) & 1u) != 0) p ^= static_cast<uint32_t>(0xFFFFull * (n + 1));
    return p;
}

TEST(FsPositionalParity, VectorsAndModel) {
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t want;
    } rows[] = {
        {"only bit 0", {0x01, 0, 0, 0}, 0x0000FFFFu},
        {"only bit 1", {0x02, 0, 0, 0}, 0x0001FFFEu},
        {"abcd", Bytes("abcd"), 0x0012FFEDu},
        {"nothing set", std::vector<uint8_t>(2048, 0), 0u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fscode::PositionalParity(r.data), r.want);
        EXPECT_EQ(ParityModel(r.data), r.want);
    }
    // Up to and past byte 8192, where the positions leave 16 bits.
    for (size_t n : {4u, 2048u, 8192u, 8196u, 12000u}) {
        const auto d = Random(n, static_cast<uint32_t>(n));
        EXPECT_EQ(fscode::PositionalParity(d), ParityModel(d)) << n;
    }
    std::vector<uint8_t> ones(2048, 0xFF);
    EXPECT_EQ(fscode::PositionalParity(ones), ParityModel(ones));
}

// The software ECC's definition, bit by bit.
uint32_t SwEccModel(const std::vector<uint8_t>& d) {
    uint32_t e = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        auto a = [&](int k) { return static_cast<uint32_t>(d[i] >> k & 1); };
        const uint32_t p = a(0) ^ a(1) ^ a(2) ^ a(3) ^ a(4) ^ a(5) ^ a(6) ^ a(7);
        e ^= (a(1) ^ a(3) ^ a(5) ^ a(7)) << 0;
        e ^= (a(2) ^ a(3) ^ a(6) ^ a(7)) << 1;
        e ^= (a(4) ^ a(5) ^ a(6) ^ a(7)) << 2;
        e ^= (a(0) ^ a(2) ^ a(4) ^ a(6)) << 12;
        e ^= (a(0) ^ a(1) ^ a(4) ^ a(5)) << 13;
        e ^= (a(0) ^ a(1) ^ a(2) ^ a(3)) << 14;
        const uint32_t r = static_cast<uint32_t>(i % 512);
        for (int k = 0; k < 9; ++k) e ^= p << ((r >> k & 1u) != 0 ? 3 + k : 15 + k);
    }
    return e;
}

TEST(FsSwEcc, VectorsStoredBytesAndModel) {
    struct Row {
        const char* name;
        uint8_t fill;
        int at;  // -1: none
        uint8_t value;
        uint8_t stored[3];
    } rows[] = {
        {"all 0xFF", 0xFF, -1, 0, {0xFF, 0xFF, 0xFF}},
        {"all 0x00", 0x00, -1, 0, {0xFF, 0xFF, 0xFF}},
        {"byte 0 = 0xFE", 0xFF, 0, 0xFE, {0xFF, 0x0F, 0x00}},
        {"byte 511 = 0x7F", 0xFF, 511, 0x7F, {0x00, 0xF0, 0xFF}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> d(512, r.fill);
        if (r.at >= 0) d[static_cast<size_t>(r.at)] = r.value;
        const uint32_t e = fscode::NANDCalcSwEcc(d);
        EXPECT_EQ(e, SwEccModel(d));
        uint8_t out[3];
        fscode::StoreSwEcc(e, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(r.stored, r.stored + 3));
    }
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const auto d = Random(512, seed);
        ASSERT_EQ(fscode::NANDCalcSwEcc(d), SwEccModel(d)) << seed;
    }
}

// A Hamming code over 512 bytes: one flipped bit changes exactly 12 of the
// 24 code bits (one of each pair), and those changed bits name the bit:
// byte index in the row bits, bit index in the column bits.
TEST(FsSwEcc, SingleBitFlipNamesItsPosition) {
    const auto base = Random(512, 99);
    const uint32_t e0 = fscode::NANDCalcSwEcc(base);
    for (size_t byte : {0u, 1u, 200u, 511u}) {
        for (int bit = 0; bit < 8; ++bit) {
            auto d = base;
            d[byte] ^= static_cast<uint8_t>(1u << bit);
            const uint32_t diff = e0 ^ fscode::NANDCalcSwEcc(d);
            ASSERT_EQ(__builtin_popcount(diff), 12) << byte << " " << bit;
            const uint32_t col = diff & 7u, row = diff >> 3 & 0x1FFu;
            EXPECT_EQ(col, static_cast<uint32_t>(bit)) << byte << " " << bit;
            EXPECT_EQ(row, static_cast<uint32_t>(byte)) << byte << " " << bit;
            EXPECT_EQ((diff >> 12 & 7u) ^ col, 7u);
            EXPECT_EQ((diff >> 15 & 0x1FFu) ^ row, 0x1FFu);
        }
    }
}

}  // namespace
