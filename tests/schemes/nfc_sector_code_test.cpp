// The i.MX NAND controller's Reed-Solomon sector code: its published
// sectors through both entry forms, the field tables' corner entries, the
// generator, the packing of the check bytes, where the two forms part (byte
// 519), and the code-word property of a coded sector checked at the roots
// with the field tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "ReedSolomon.h"
#include "RsUnitCode.h"
#include "schemes/controller_ecc/NfcSectorCode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Check = std::array<uint8_t, 9>;

Check Filled(uint8_t v) {
    Check c;
    c.fill(v);
    return c;
}

// A sector of 528 bytes with bytes 0..518 given and byte 519 = 0xFF.
Bytes Sector(Bytes first519) {
    first519.resize(528, 0xFF);
    return first519;
}

Check ViaCalcEcc(const Bytes& sector) {
    std::array<uint8_t, 16> spare;
    spare.fill(0x5A);
    EXPECT_EQ(nfc::calc_ecc(std::span<const uint8_t, 519>(sector.data(), 519), spare), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(spare[i], 0x5A) << "spare byte " << i << " is not the code's";
    Check c;
    std::memcpy(c.data(), spare.data() + 7, 9);
    return c;
}

// The sector placed as sector 1 of a 2112-byte page of other bytes.
Check ViaImx35(const Bytes& sector) {
    Bytes page(2112, 0x3C);
    std::memcpy(page.data() + 528, sector.data(), 528);
    Check c;
    c.fill(0);
    nfc::ComputeNFC_ECC_IMX35(page, c, 528);
    return c;
}

Bytes Signature(const char (&sig)[5]) {
    Bytes b(519, 0xFF);  // 512 bytes 0xFF, the signature, 0x01, 0xFF, 0xFF
    std::memcpy(b.data() + 512, sig, 4);
    b[516] = 0x01;
    return b;
}

TEST(NfcSectorCode, PublishedSectorsThroughBothForms) {
    struct Row {
        const char* name;
        Bytes first519;
        Check check;
    };
    const Row rows[] = {
        {"519 bytes 0xFF", Bytes(519, 0xFF), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"519 bytes 0x00", Bytes(519, 0x00), {0x0F, 0xBD, 0xB0, 0x78, 0xC0, 0x40, 0x41, 0xB5, 0x28}},
        {"main table signature", Signature("Bbt0"), {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {"mirror table signature", Signature("1tbB"), {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.first519.size(), 519u);
        const Bytes s = Sector(r.first519);
        EXPECT_EQ(ViaCalcEcc(s), r.check);
        EXPECT_EQ(ViaImx35(s), r.check);
    }
}

TEST(NfcSectorCode, FieldTablesAsStated) {
    const auto& exp = nfc::dec2gf();
    const auto& log = nfc::gf2dec();
    const BinaryGaloisField& f = rs::Gf512Roots1To8().Field();
    EXPECT_EQ(f.Degree(), 9u);
    struct Entry {
        uint32_t i, dec2gf;
    };
    for (Entry e : {Entry{0, 1}, {1, 2}, {8, 0x100}, {9, 0x011}, {10, 0x022}, {510, 0x108}, {511, 1}}) {
        EXPECT_EQ(exp[e.i], e.dec2gf) << "dec2gf[" << e.i << "]";
    }
    EXPECT_EQ(log[0], 0u);
    EXPECT_EQ(log[1], 511u);
    EXPECT_EQ(log[2], 1u);
    EXPECT_EQ(log[0x108], 510u);
    std::vector<bool> seen(512, false);
    for (uint32_t i = 0; i <= 510; ++i) {
        ASSERT_EQ(exp[i], f.AlphaFromIndex(i)) << i;
        ASSERT_FALSE(seen[exp[i]]) << "alpha^" << i << " repeats";
        seen[exp[i]] = true;
        if (i >= 1) {
            ASSERT_EQ(log[exp[i]], i);
        }
    }
    EXPECT_FALSE(seen[0]);
}

// g(x) = (x + alpha) ... (x + alpha^8): its coefficients as exponents, and a
// sector whose complemented stream ends in the coefficients of g(x) leaves
// a zero remainder (nine check bytes 0xFF).
TEST(NfcSectorCode, GeneratorAndItsZeroRemainder) {
    const ReedSolomon& code = rs::Gf512Roots1To8();
    const std::vector<uint32_t>& g = code.Generator();
    ASSERT_EQ(g.size(), 9u);
    EXPECT_EQ(g[8], 1u);
    std::vector<uint32_t> exps;
    for (uint32_t k = 0; k < 8; ++k) exps.push_back(nfc::gf2dec()[g[k]]);
    EXPECT_EQ(exps, (std::vector<uint32_t>{36, 427, 227, 130, 112, 121, 209, 400}));

    // Symbols 453 .. 461 are 1, g7, ..., g0 (the 520-byte form takes all nine
    // bits of symbol 461); every other symbol is 0.
    std::vector<uint32_t> symbols(462, 0);
    for (uint32_t k = 0; k <= 8; ++k) symbols[453 + k] = g[8 - k];
    Bytes sector(528, 0);
    for (uint32_t s = 0; s < 462; ++s)
        for (uint32_t b = 0; b < 9; ++b)
            if ((symbols[s] >> b) & 1u) sector[(9 * s + b) / 8] |= static_cast<uint8_t>(1u << ((9 * s + b) % 8));
    for (auto& v : sector) v = static_cast<uint8_t>(~v);
    Check c;
    nfc::ComputeNFC_ECC_IMX35(sector, c, 0);
    EXPECT_EQ(c, Filled(0xFF));
}

// One parity symbol at a time: r7 lands in stream bits 0..8, r0 in 63..71,
// each least significant bit first, the bytes complemented; a nonzero flag
// stores nothing, and nothing outside bytes 519..527 is touched.
TEST(NfcSectorCode, CalcSparePacksR7FirstLeastSignificantBitFirst) {
    struct Row {
        const char* name;
        std::array<uint32_t, 8> parity;  // r0 .. r7
        Check stored;
    };
    const Row rows[] = {
        {"zero", {}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"r7 = 1", {0, 0, 0, 0, 0, 0, 0, 1}, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"r7 = 0x100", {0, 0, 0, 0, 0, 0, 0, 0x100}, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"r6 = 0x1FF", {0, 0, 0, 0, 0, 0, 0x1FF, 0}, {0xFF, 0x01, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"r0 = 1", {1, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}},
        {"r0 = 0x100", {0x100, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"all ones", {0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes sector(528, 0x5A);
        nfc::calc_spare(1, 4, r.parity, sector);
        EXPECT_EQ(sector, Bytes(528, 0x5A)) << "a nonzero flag stored bytes";
        nfc::calc_spare(0, 4, r.parity, sector);
        EXPECT_EQ(Bytes(sector.begin() + 519, sector.end()), Bytes(r.stored.begin(), r.stored.end()));
        EXPECT_EQ(Bytes(sector.begin(), sector.begin() + 519), Bytes(519, 0x5A));
    }
}

// calc_ecc never reads byte 519; ComputeNFC_ECC_IMX35 takes its low six
// bits into symbol 461, so only it changes with that byte (its top two
// bits are the stream's unused end).
TEST(NfcSectorCode, ByteFiveHundredNineteenParts) {
    std::mt19937 rng(519);
    Bytes s(528);
    for (auto& v : s) v = static_cast<uint8_t>(rng());
    s[519] = 0xFF;
    const Check calc = ViaCalcEcc(s), imx = ViaImx35(s);
    EXPECT_EQ(calc, imx);
    for (uint8_t v : {0x00, 0xFE, 0xDF, 0xC0}) {
        SCOPED_TRACE(static_cast<int>(v));
        s[519] = v;
        EXPECT_EQ(ViaCalcEcc(s), calc);
        EXPECT_NE(ViaImx35(s), imx);
    }
    for (uint8_t v : {0x3F, 0x7F, 0xBF}) {  // low six bits 1: as 0xFF
        SCOPED_TRACE(static_cast<int>(v));
        s[519] = v;
        EXPECT_EQ(ViaImx35(s), imx);
    }
}

// A sector with its check bytes stored at 519..527, complemented as a
// whole, is a code word: its 462 data symbols (bytes 0..518) followed by
// r7 .. r0 (bytes 519..527) vanish at alpha^1 .. alpha^8, evaluated with
// the field tables (log 0 stands for 0, so a zero factor is handled first).
TEST(NfcSectorCode, CodedSectorIsACodeWord) {
    const auto& exp = nfc::dec2gf();
    const auto& log = nfc::gf2dec();
    auto mul = [&](uint32_t a, uint32_t b) { return a == 0 || b == 0 ? 0u : exp[(log[a] + log[b]) % 511]; };
    std::mt19937 rng(105);
    for (int round = 0; round < 12; ++round) {
        Bytes s(528);
        for (auto& v : s) v = static_cast<uint8_t>(round == 0 ? 0x00 : round == 1 ? 0xFF : rng());
        if (round == 2) s[300] ^= 0x10;
        std::array<uint8_t, 16> spare{};
        nfc::calc_ecc(std::span<const uint8_t, 519>(s.data(), 519), spare);
        std::memcpy(s.data() + 519, spare.data() + 7, 9);
        for (auto& v : s) v = static_cast<uint8_t>(~v);
        auto bit = [&](uint32_t k) { return (s[k / 8] >> (k % 8)) & 1u; };
        std::vector<uint32_t> word;  // highest power first
        for (uint32_t i = 0; i < 462; ++i) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < 9 && 9 * i + b < 519 * 8; ++b) v |= bit(9 * i + b) << b;
            word.push_back(v);
        }
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < 9; ++b) v |= bit(519 * 8 + 9 * i + b) << b;
            word.push_back(v);
        }
        for (uint32_t root = 1; root <= 8; ++root) {
            uint32_t acc = 0;
            for (uint32_t c : word) acc = mul(acc, exp[root]) ^ c;
            ASSERT_EQ(acc, 0u) << "round " << round << " root " << root;
        }
    }
}

// The 520-byte form reads the sector at any offset that leaves 520 bytes,
// the page's last ones included; an offset that does not is misuse and
// leaves out as it is.
TEST(NfcSectorCode, Imx35ReadsTheSectorAtItsOffset) {
    std::mt19937 rng(35);
    Bytes page(2112);
    for (auto& v : page) v = static_cast<uint8_t>(rng());
    for (size_t offset : {size_t{0}, size_t{528}, size_t{1584}, page.size() - 520}) {
        SCOPED_TRACE(offset);
        Check c{};
        nfc::ComputeNFC_ECC_IMX35(page, c, offset);
        Bytes alone(page.begin() + static_cast<long>(offset), page.begin() + static_cast<long>(offset) + 520);
        Check a{};
        nfc::ComputeNFC_ECC_IMX35(alone, a, 0);
        EXPECT_EQ(c, a);
    }
    Check c;
    c.fill(0x77);
    EXPECT_DEBUG_DEATH(nfc::ComputeNFC_ECC_IMX35(page, c, page.size() - 519), "");
    EXPECT_DEBUG_DEATH(nfc::ComputeNFC_ECC_IMX35(page, c, page.size() + 8), "");
    EXPECT_EQ(c, Filled(0x77));
}

TEST(NfcSectorCode, CalcSpareTakesOnlyFourSymbolPairs) {
    const std::array<uint32_t, 8> parity{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes sector(528, 0x5A);
    EXPECT_DEBUG_DEATH(nfc::calc_spare(0, 8, parity, sector), "");
    EXPECT_DEBUG_DEATH(nfc::calc_spare(0, 2, parity, sector), "");
    EXPECT_EQ(sector, Bytes(528, 0x5A));
}

// Four sockets code their sectors at once, the first calls included (the
// shared tables are built on first use): every thread gets the bytes one
// thread alone gets afterwards.
TEST(NfcSectorCode, SectorCodesFromFourThreadsAtOnce) {
    constexpr int kThreads = 4, kSectors = 64;
    std::vector<Bytes> sectors;
    std::mt19937 rng(4);
    for (int i = 0; i < kThreads * kSectors; ++i) {
        sectors.emplace_back(528);
        for (auto& v : sectors.back()) v = static_cast<uint8_t>(rng());
    }
    // Per sector: calc_ecc's spare bytes 7..15, then the unit code's 6..15.
    auto code = [&](const Bytes& s) {
        std::array<uint8_t, 16> nfcSpare{}, unitSpare{};
        std::memcpy(unitSpare.data(), s.data() + 512, 6);
        nfc::calc_ecc(std::span<const uint8_t, 519>(s.data(), 519), nfcSpare);
        rs::Calculate_ECC(std::span<const uint8_t, 512>(s.data(), 512), unitSpare);
        Bytes out(nfcSpare.begin() + 7, nfcSpare.end());
        out.insert(out.end(), unitSpare.begin() + 6, unitSpare.end());
        return out;
    };
    std::vector<Bytes> got(sectors.size());
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = t; i < kThreads * kSectors; i += kThreads) got[i] = code(sectors[i]);
            });
        for (auto& th : threads) th.join();
    }
    for (size_t i = 0; i < sectors.size(); ++i) ASSERT_EQ(got[i], code(sectors[i])) << "sector " << i;
}

}  // namespace
