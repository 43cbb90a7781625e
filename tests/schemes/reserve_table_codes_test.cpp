// The codes of the table schemes: the complemented 512-byte Hamming code of
// the end-of-device table page, the 16-byte code block of the read-back
// table scheme's block-0 pages and its CRC-16/MCRF4XX, each against vectors
// and against bit-serial models written from the definitions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "BBEcc.h"
#include "Crc16_Mcrf4xx.h"
#include "LexmarkTableCode.h"

namespace {

using Sector = std::array<uint8_t, 512>;

Sector Filled(uint8_t v) {
    Sector s;
    s.fill(v);
    return s;
}

Sector OneBit(uint32_t byte, uint32_t bit) {
    Sector s = Filled(0);
    s[byte] = static_cast<uint8_t>(1u << bit);
    return s;
}

Sector Counting() {
    Sector s;
    for (uint32_t i = 0; i < 512; ++i) s[i] = static_cast<uint8_t>(i);
    return s;
}

Sector Random(uint32_t seed) {
    Sector s;
    for (auto& b : s) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return s;
}

// Even parity of the data bits whose byte index and bit position pass `in`.
template <typename In>
uint32_t Parity(const Sector& d, In in) {
    uint32_t p = 0;
    for (uint32_t a = 0; a < 512; ++a)
        for (uint32_t b = 0; b < 8; ++b)
            if (in(a, b)) p ^= (d[a] >> b) & 1u;
    return p;
}

// The end-of-device table's code, bit by bit: code bit 2a the complemented
// parity of the bytes with address bit a clear, 2a + 1 of those with it
// set (a = 0 .. 8); bits 18 + 2c and 19 + 2c the same over bit position c.
std::array<uint8_t, 3> TableCodeModel(const Sector& d) {
    uint32_t code = 0;
    for (uint32_t a = 0; a < 9; ++a) {
        code |= (1u ^ Parity(d, [a](uint32_t i, uint32_t) { return ((i >> a) & 1u) == 0; })) << (2 * a);
        code |= (1u ^ Parity(d, [a](uint32_t i, uint32_t) { return ((i >> a) & 1u) == 1; })) << (2 * a + 1);
    }
    for (uint32_t c = 0; c < 3; ++c) {
        code |= (1u ^ Parity(d, [c](uint32_t, uint32_t b) { return ((b >> c) & 1u) == 0; })) << (18 + 2 * c);
        code |= (1u ^ Parity(d, [c](uint32_t, uint32_t b) { return ((b >> c) & 1u) == 1; })) << (19 + 2 * c);
    }
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16)};
}

// The read-back table's Hamming word over the reordered sector d.
uint32_t WordModel(const Sector& d) {
    uint32_t w = 0;
    for (uint32_t a = 0; a < 9; ++a) {
        w |= Parity(d, [a](uint32_t i, uint32_t) { return ((i >> a) & 1u) == 0; }) << (19 + a);
        w |= Parity(d, [a](uint32_t i, uint32_t) { return ((i >> a) & 1u) == 1; }) << (3 + a);
    }
    for (uint32_t c = 0; c < 3; ++c) {
        w |= Parity(d, [c](uint32_t, uint32_t b) { return ((b >> c) & 1u) == 0; }) << (16 + c);
        w |= Parity(d, [c](uint32_t, uint32_t b) { return ((b >> c) & 1u) == 1; }) << c;
    }
    return w;
}

// CRC-16/MCRF4XX from its definition: the polynomial x^16 + x^12 + x^5 + 1
// over reflected bits (each byte least significant bit first, the register
// reflected), register preset to all ones, no final XOR.
uint16_t CrcModel(const uint8_t* p, size_t n) {
    uint16_t reg = 0xFFFF;  // kept unreflected: bit 15 is the next to leave
    auto reflect16 = [](uint16_t v) {
        uint16_t r = 0;
        for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>(r | (((v >> i) & 1u) << (15 - i)));
        return r;
    };
    reg = reflect16(reg);
    for (size_t k = 0; k < n; ++k)
        for (int i = 0; i < 8; ++i) {
            const uint32_t in = (p[k] >> i) & 1u;
            const uint32_t top = (reg >> 15) & 1u;
            reg = static_cast<uint16_t>(reg << 1);
            if ((top ^ in) != 0) reg ^= 0x1021;
        }
    return reflect16(reg);
}

Sector Reversed4(const Sector& s) {
    Sector d;
    for (uint32_t i = 0; i < 512; i += 4)
        for (uint32_t j = 0; j < 4; ++j) d[i + j] = s[i + 3 - j];
    return d;
}

std::array<uint8_t, 16> CodeBlockModel(const Sector& pageSector) {
    const Sector d = Reversed4(pageSector);
    const uint32_t w = WordModel(d);
    const uint8_t crc = static_cast<uint8_t>(CrcModel(d.data(), d.size()));
    std::array<uint8_t, 16> c{0, crc, crc, crc};
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t j = 0; j < 4; ++j) c[4 + 4 * r + j] = static_cast<uint8_t>(w >> (8 * j));
    return c;
}

TEST(ReserveTableCodes, EndOfDeviceTableCodeVectors) {
    struct Case {
        const char* name;
        Sector data;
        std::array<uint8_t, 3> code;
    } cases[] = {
        {"zeros", Filled(0x00), {0xFF, 0xFF, 0xFF}},
        {"0xFF bytes", Filled(0xFF), {0xFF, 0xFF, 0xFF}},
        {"i mod 256", Counting(), {0xFF, 0xFF, 0xFF}},
        {"bit 0 of byte 0", OneBit(0, 0), {0xAA, 0xAA, 0xAA}},
        {"bit 7 of byte 511", OneBit(511, 7), {0x55, 0x55, 0x55}},
        {"bit 0 of byte 1", OneBit(1, 0), {0xA9, 0xAA, 0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ecc3 e = EccCompute3(c.data, true);
        EXPECT_EQ((std::array<uint8_t, 3>{e[0], e[1], e[2]}), c.code);
        EXPECT_EQ(TableCodeModel(c.data), c.code);
    }
}

TEST(ReserveTableCodes, EndOfDeviceTableCodeMatchesTheBitModel) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Sector s = Random(seed);
        const Ecc3 e = EccCompute3(s, true);
        EXPECT_EQ((std::array<uint8_t, 3>{e[0], e[1], e[2]}), TableCodeModel(s)) << "seed " << seed;
    }
}

TEST(ReserveTableCodes, Mcrf4xxCheckValueAndModel) {
    const std::string check = "123456789";
    EXPECT_EQ(crc16::Mcrf4xx(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(check.data()), check.size())),
              0x6F91);
    EXPECT_EQ(CrcModel(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x6F91);
    EXPECT_EQ(crc16::Mcrf4xx({}), 0xFFFF);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Sector s = Random(seed);
        for (size_t n : {size_t{1}, size_t{7}, size_t{512}})
            EXPECT_EQ(crc16::Mcrf4xx(std::span<const uint8_t>(s.data(), n)), CrcModel(s.data(), n))
                << "seed " << seed << " length " << n;
    }
}

TEST(ReserveTableCodes, ReadBackTableCodeBlockVectors) {
    auto block = [](std::initializer_list<uint8_t> head, std::array<uint8_t, 4> word) {
        std::array<uint8_t, 16> c{};
        std::copy(head.begin(), head.end(), c.begin());
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t j = 0; j < 4; ++j) c[4 + 4 * r + j] = word[j];
        return c;
    };
    struct Case {
        const char* name;
        Sector sector;  // as it stands in the page
        std::array<uint8_t, 16> code;
    } cases[] = {
        {"zeros", Filled(0x00), block({0x00, 0x68, 0x68, 0x68}, {0, 0, 0, 0})},
        {"0xFF bytes", Filled(0xFF), block({0x00, 0x96, 0x96, 0x96}, {0, 0, 0, 0})},
        {"bit 0 of the first byte", OneBit(0, 0), block({0x00, 0xCD, 0xCD, 0xCD}, {0x18, 0x00, 0xE7, 0x0F})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LexmarkCodeBlock(c.sector), c.code);
        EXPECT_EQ(CodeBlockModel(c.sector), c.code);
    }
}

TEST(ReserveTableCodes, ReadBackTableCodeMatchesTheBitModel) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Sector s = Random(seed);
        EXPECT_EQ(LexmarkCodeBlock(s), CodeBlockModel(s)) << "seed " << seed;
        uint32_t ecc = 0xDEADBEEF;
        uint8_t crc = 0;
        GenerateECCandCRC_512(s, &ecc, &crc);
        EXPECT_EQ(ecc, WordModel(s)) << "seed " << seed;
        EXPECT_EQ(ecc & 0xF000F000u, 0u) << "bits 12 .. 15 and 28 .. 31";
        EXPECT_EQ(crc, static_cast<uint8_t>(CrcModel(s.data(), s.size())));
    }
}

}  // namespace
