// The MediaTek spare-area module: the three codes against their vectors and
// against a model written from the bit tables (parities counted bit by bit
// from the definition), the placement of the ECC, checksum and value fields
// on large and small pages, and the byte-order helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "MtkSpareArea.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- the model: parities from their definitions ----
struct Model {
    const Bytes& d;
    uint32_t T(uint32_t i) const {  // parity of byte i, bit by bit
        uint32_t p = 0;
        for (int b = 0; b < 8; ++b) p ^= (d[i] >> b) & 1u;
        return p;
    }
    uint32_t L(uint32_t k, uint32_t v) const {
        uint32_t p = 0;
        for (uint32_t i = 0; i < d.size(); ++i)
            if (((i >> k) & 1u) == v) p ^= T(i);
        return p;
    }
    uint32_t c(int k) const {
        uint32_t p = 0;
        for (uint8_t x : d) p ^= (x >> k) & 1u;
        return p;
    }
    uint32_t P1() const { return c(1) ^ c(3) ^ c(5) ^ c(7); }
    uint32_t P1n() const { return c(0) ^ c(2) ^ c(4) ^ c(6); }
    uint32_t P2() const { return c(2) ^ c(3) ^ c(6) ^ c(7); }
    uint32_t P2n() const { return c(0) ^ c(1) ^ c(4) ^ c(5); }
    uint32_t P4() const { return c(4) ^ c(5) ^ c(6) ^ c(7); }
    uint32_t P4n() const { return c(0) ^ c(1) ^ c(2) ^ c(3); }
};

uint8_t Byte(std::array<uint32_t, 8> bits) {
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b) v |= static_cast<uint8_t>((bits[b] & 1u) << b);
    return v;
}
uint32_t I(uint32_t x) { return x ^ 1u; }

Bytes ModelGetECCVal(const Bytes& d) {
    const Model m{d};
    return {Byte({m.P1n(), m.P2n(), m.P4n(), m.L(0, 0), m.L(1, 0), m.L(2, 0), m.L(3, 0), m.L(4, 0)}),
            Byte({m.L(5, 0), m.L(6, 0), m.L(7, 0), m.L(8, 0), 0, 0, 0, 0}),
            Byte({m.P1(), m.P2(), m.P4(), m.L(0, 1), m.L(1, 1), m.L(2, 1), m.L(3, 1), m.L(4, 1)}),
            Byte({m.L(5, 1), m.L(6, 1), m.L(7, 1), m.L(8, 1), 0, 0, 0, 0})};
}

Bytes ModelEcc256(const Bytes& d) {
    const Model m{d};
    return {Byte({I(m.L(1, 0)), I(m.L(2, 0)), I(m.L(3, 0)), I(m.L(4, 0)), I(m.L(5, 0)), I(m.L(6, 0)), I(m.L(7, 0)), 0}),
            Byte({I(m.L(5, 1)), I(m.L(6, 1)), I(m.L(7, 1)), 0, I(m.P1n()), I(m.P2n()), I(m.P4n()), I(m.L(0, 0))}),
            Byte({I(m.P1()), I(m.P2()), I(m.P4()), I(m.L(0, 1)), I(m.L(1, 1)), I(m.L(2, 1)), I(m.L(3, 1)),
                  I(m.L(4, 1))})};
}

Bytes ModelEcc8(const Bytes& d) {
    const Model m{d};
    uint32_t all = 0;
    for (uint32_t i = 0; i < 8; ++i) all ^= m.T(i);
    return {Byte({I(m.P1n()), I(m.P2n()), I(m.P4n()), I(m.L(0, 0)), I(m.L(1, 0)), I(m.L(2, 0)), I(all), 0}),
            Byte({I(m.P1()), I(m.P2()), I(m.P4()), I(m.L(0, 1)), I(m.L(1, 1)), I(m.L(2, 1)), 1, 0})};
}

Bytes Code(int code, const Bytes& d) {
    Bytes out(code == 0 ? 4 : code == 1 ? 3 : 2, 0xEE);
    if (code == 0) mtk::GetECCVal(d.data(), out.data());
    if (code == 1) mtk::make_ecc_256_ECC2(out.data(), d.data());
    if (code == 2) mtk::make_ecc_8_ECC2(out.data(), d.data());
    return out;
}

Bytes Block(uint32_t n, uint8_t fill, std::vector<std::pair<uint32_t, uint8_t>> at = {}) {
    Bytes d(n, fill);
    for (auto [i, v] : at) d[i] = v;
    return d;
}
Bytes Abc(uint32_t n) { return Block(n, 0, {{0, 'a'}, {1, 'b'}, {2, 'c'}}); }

TEST(MtkSpareArea, CodesGiveTheirVectorsAndMatchTheBitTables) {
    struct Case {
        const char* name;
        int code;  // 0 GetECCVal (512), 1 ECC2 of 256, 2 ECC2 of 8
        Bytes data, want;
    };
    const std::vector<Case> cases = {
        {"512 blank 0xFF", 0, Block(512, 0xFF), {0, 0, 0, 0}},
        {"512 zeros", 0, Block(512, 0), {0, 0, 0, 0}},
        {"512 abc", 0, Abc(512), {0x0B, 0x00, 0x0B, 0x00}},
        {"512 one bit at 5", 0, Block(512, 0, {{5, 1}}), {0xD7, 0x0F, 0x28, 0x00}},
        {"256 blank 0xFF", 1, Block(256, 0xFF), {0x7F, 0xF7, 0xFF}},
        {"256 zeros", 1, Block(256, 0), {0x7F, 0xF7, 0xFF}},
        {"256 abc", 1, Abc(256), {0x7F, 0x47, 0xF4}},
        {"256 one bit at 5", 1, Block(256, 0, {{5, 1}}), {0x02, 0x87, 0xD7}},
        {"8 blank", 2, Block(8, 0xFF), {0x7F, 0x7F}},
        {"8 abc", 2, Abc(8), {0x74, 0x74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Code(c.code, c.data), c.want);
    }
    std::mt19937 rng(178);
    for (int round = 0; round < 40; ++round) {
        for (int code = 0; code < 3; ++code) {
            Bytes d(code == 0 ? 512 : code == 1 ? 256 : 8);
            for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
            if (round % 4 == 0) std::fill(d.begin() + 1, d.end(), 0), d[rng() % d.size()] ^= 0x10;
            const Bytes want = code == 0 ? ModelGetECCVal(d) : code == 1 ? ModelEcc256(d) : ModelEcc8(d);
            ASSERT_EQ(Code(code, d), want) << "code " << code << " round " << round;
        }
    }
}

TEST(MtkSpareArea, XorTableIsTheByteParity) {
    for (uint32_t n = 0; n < 256; ++n) EXPECT_EQ(mtk::XORTable[n], __builtin_popcount(n) & 1) << n;
}

// A main area of recognisable sectors; the spare 0xA5 except where fields go.
struct Page {
    Bytes main, spare;
    Page(uint32_t mainBytes, uint32_t spareBytes) : main(mainBytes), spare(spareBytes, 0xA5) {
        std::mt19937 rng(mainBytes + spareBytes);
        for (uint8_t& b : main) b = static_cast<uint8_t>(rng());
    }
    Bytes Ecc(uint32_t s) const { return ModelGetECCVal(Bytes(main.begin() + 512 * s, main.begin() + 512 * s + 512)); }
    Bytes Half(uint32_t s, uint32_t h) const {
        return ModelEcc256(Bytes(main.begin() + 512 * s + 256 * h, main.begin() + 512 * s + 256 * h + 256));
    }
};

// Expected spare: the caller's bytes, the named fields over them.
struct Field {
    uint32_t at;
    Bytes bytes;
};

Bytes With(Bytes spare, const std::vector<Field>& fields) {
    for (const Field& f : fields) std::memcpy(spare.data() + f.at, f.bytes.data(), f.bytes.size());
    return spare;
}

Bytes Sum(const Bytes& spare) {
    uint32_t sum = 0;
    for (size_t j = 0; j + 1 < spare.size() / 2; ++j) sum += spare[2 * j] | spare[2 * j + 1] << 8;
    return {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
}

Bytes Le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(MtkSpareArea, PlacementOfEccChecksumAndValue) {
    struct Case {
        const char* name;
        uint32_t mainBytes, spareBytes;
        bool table, tableValue;
        int32_t value;
    };
    const std::vector<Case> cases = {
        {"large ordinary, 128-byte spare", 2048, 128, false, true, 0},
        {"large ordinary, 64-byte spare", 2048, 64, false, true, 0},
        {"large table page with value", 2048, 128, true, true, 15},
        {"large table page, FMD 0x500: no value", 2048, 128, true, false, 15},
        {"small ordinary, 16-byte spare", 512, 16, false, true, 0},
        {"4096-byte main: one sector, small offsets", 4096, 128, false, true, 0},
        {"small table page with value", 512, 16, true, true, 0x12345678},
        {"small table page, FMD 0x500", 512, 16, true, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p(c.mainBytes, c.spareBytes);
        const bool large = c.mainBytes == 2048;
        const mtk::SpareLayout layout{c.spareBytes, large, 4, c.tableValue};
        Bytes got = p.spare;
        mtk::SetSpareAreaValues(layout, p.main.data(), got.data(), c.table, c.value);
        std::vector<Field> f;
        for (uint32_t s = 0; s < (large ? 4u : 1u); ++s)
            f.push_back({large ? (c.table ? 16 * s + 8 : 44 + 4 * s) : (c.table ? 0u : 8u), p.Ecc(s)});
        if (c.table && c.tableValue) f.push_back({large ? 4u : 12u, Le(static_cast<uint32_t>(c.value))});
        Bytes want = With(p.spare, f);
        if (!c.table) {
            const Bytes sum = Sum(want);
            want[c.spareBytes - 2] = sum[0], want[c.spareBytes - 1] = sum[1];
        }
        EXPECT_EQ(got, want);
    }
}

TEST(MtkSpareArea, Ecc2FieldsWithAndWithoutTheSpareEcc) {
    for (bool large : {true, false})
        for (bool fdm : {false, true}) {
            SCOPED_TRACE(std::string(large ? "large" : "small") + (fdm ? " table" : " ordinary"));
            Page p(large ? 2048 : 512, large ? 128 : 16);
            Bytes got = p.spare;
            mtk::SetSpareAreaValues_Ver2({static_cast<uint32_t>(p.spare.size()), large}, p.main.data(), got.data(), fdm);
            Bytes want = p.spare;
            for (uint32_t s = 0; s < (large ? 4u : 1u); ++s) {
                const uint32_t at = large ? 16 * s + 8 : 8;
                Bytes field = p.Half(s, 0);
                const Bytes h1 = p.Half(s, 1);
                field.insert(field.end(), h1.begin(), h1.end());
                if (fdm) {
                    const Bytes e = ModelEcc8(Bytes(want.begin() + at - 8, want.begin() + at));
                    field.insert(field.end(), e.begin(), e.end());
                }
                want = With(want, {{at, field}});
            }
            EXPECT_EQ(got, want);
        }
}

// The variant options later schemes use: a table page that covers its
// first two sectors only.
TEST(MtkSpareArea, TableSectorsOptionCoversTheFirstSectorsOnly) {
    Page p(2048, 128);
    Bytes got = p.spare;
    mtk::SetSpareAreaValues({128, true, 2, true}, p.main.data(), got.data(), true, 3);
    EXPECT_EQ(got, With(p.spare, {{8, p.Ecc(0)}, {24, p.Ecc(1)}, {4, Le(3)}}));
}

TEST(MtkSpareArea, ByteOrderHelpers) {
    EXPECT_EQ(mtk::SwapEndian(uint32_t{0x11223344}), 0x44332211u);
    EXPECT_EQ(mtk::SwapEndian(uint16_t{0xA1B2}), 0xB2A1u);
    Bytes b{1, 2, 3, 4, 5, 6, 7};
    mtk::SwapBuff(b.data(), 7);
    EXPECT_EQ(b, (Bytes{2, 1, 4, 3, 6, 5, 7}));
    Bytes c{1, 2, 3, 4, 5, 6, 7, 8, 9};
    mtk::SwapEndianBuff(c.data(), 9);
    EXPECT_EQ(c, (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 9}));
}

}  // namespace
