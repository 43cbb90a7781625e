// The Reed-Solomon routine against an independent encoder, Debian's libfec
// (init_rs_int / encode_rs_int), on random messages: the table sectors'
// code (GF(2^10) by x^10 + x^3 + 1, roots alpha^1 .. alpha^8, 512 data
// symbols shortened from 1015) with byte and full 10-bit symbols, the same
// field at the shortest and the full length, and other fields, first roots
// and root counts the routine takes. Then the two byte-level codes built on
// the shared instances, the block-0 table unit code and the i.MX NFC sector
// code, against libfec behind a model of their symbol feeding and byte
// packing written one bit at a time. libfec shortens by `pad` leading zero
// symbols and gives the check symbols highest power first, so our r0 (the
// x^0 coefficient) is its last parity entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "PantechSectorCode.h"
#include "ReedSolomon.h"
#include "RsUnitCode.h"
#include "schemes/controller_ecc/NfcSectorCode.h"

extern "C" {
#include <fec.h>
}

namespace {

struct FecDeleter {
    void operator()(void* rs) const { free_rs_int(rs); }
};
using FecCode = std::unique_ptr<void, FecDeleter>;

// libfec's check symbols of `data`, index = power of x (r0 first).
std::vector<uint16_t> FecEncode(void* rs, const std::vector<uint16_t>& data, uint32_t roots) {
    std::vector<unsigned int> in(data.begin(), data.end());
    std::vector<unsigned int> parity(roots, 0);
    encode_rs_int(rs, in.data(), parity.data());
    std::vector<uint16_t> out(roots);
    for (uint32_t j = 0; j < roots; ++j) out[j] = static_cast<uint16_t>(parity[roots - 1 - j]);
    return out;
}

struct Row {
    const char* name;
    uint32_t m, poly, firstRoot, roots, dataLen;
    uint32_t symbolMask;  // random symbols are masked with this
    int rounds;
};

const Row kRows[] = {
    {"table sector, byte symbols", 10, 0x409, 1, 8, 512, 0xFF, 40},
    {"table sector, 10-bit symbols", 10, 0x409, 1, 8, 512, 0x3FF, 40},
    {"one data symbol", 10, 0x409, 1, 8, 1, 0x3FF, 20},
    {"full length, no shortening", 10, 0x409, 1, 8, 1015, 0x3FF, 10},
    {"GF(2^8), first root 0, 32 roots", 8, 0x11D, 0, 32, 223, 0xFF, 10},
    {"GF(2^4), first root 3, one root", 4, 0x13, 3, 1, 9, 0xF, 20},
    {"GF(2^16), 4 roots", 16, 0x1100B, 1, 4, 600, 0xFFFF, 4},
    {"NFC sector, 9-bit symbols", 9, 0x211, 1, 8, 462, 0x1FF, 40},
};

TEST(ReedSolomonOracle, CheckSymbolsEqualLibfecOnRandomMessages) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const uint32_t n = (1u << r.m) - 1;
        ASSERT_LE(r.dataLen + r.roots, n);
        const int pad = static_cast<int>(n - r.roots - r.dataLen);
        FecCode fec(init_rs_int(static_cast<int>(r.m), static_cast<int>(r.poly), static_cast<int>(r.firstRoot), 1,
                                static_cast<int>(r.roots), pad));
        ASSERT_NE(fec, nullptr);
        const ReedSolomon own(r.m, r.poly, r.firstRoot, r.roots);
        ASSERT_EQ(own.Roots(), r.roots);
        std::mt19937 rng(r.m * 1000 + r.roots + r.dataLen);
        for (int round = 0; round < r.rounds; ++round) {
            std::vector<uint16_t> data(r.dataLen);
            for (auto& v : data) v = static_cast<uint16_t>(rng() & r.symbolMask);
            // A few rounds with long zero or all-ones runs, where a slip in
            // the feedback register shows differently.
            if (round == 1) std::fill(data.begin(), data.begin() + data.size() / 2, 0);
            if (round == 2) std::fill(data.begin(), data.end(), static_cast<uint16_t>(r.symbolMask));
            ASSERT_EQ(own.Encode(data), FecEncode(fec.get(), data, r.roots)) << "round " << round;
        }
    }
}

// The shared code the table scheme uses is the same code as above, and its
// span form writes exactly Roots() symbols.
TEST(ReedSolomonOracle, SharedTableCodeEqualsLibfec) {
    FecCode fec(init_rs_int(10, 0x409, 1, 1, 8, 1023 - 8 - 512));
    ASSERT_NE(fec, nullptr);
    const ReedSolomon& code = rs::Gf1024Roots1To8();
    std::mt19937 rng(156);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint16_t> data(512);
        for (auto& v : data) v = static_cast<uint16_t>(rng() & 0xFF);
        std::vector<uint16_t> check(10, 0xABCD);
        code.Encode(data, std::span<uint16_t>(check.data(), 8));
        EXPECT_EQ(check[8], 0xABCD);
        EXPECT_EQ(check[9], 0xABCD);
        check.resize(8);
        ASSERT_EQ(check, FecEncode(fec.get(), data, 8)) << "round " << round;
    }
}

// ---- byte-level codes on the shared instances

using Bytes = std::vector<uint8_t>;

// The cases both byte-level codes run over: random bytes, all 0x00, all
// 0xFF, and one byte changed in a random block.
struct ByteCase {
    const char* name;
    std::function<Bytes(size_t)> make;  // the bytes, given their count
};

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

std::vector<ByteCase> ByteCases() {
    std::vector<ByteCase> cases = {
        {"all 0x00", [](size_t n) { return Bytes(n, 0x00); }},
        {"all 0xFF", [](size_t n) { return Bytes(n, 0xFF); }},
        {"all 0x00 but the first byte", [](size_t n) { Bytes b(n, 0x00); b[0] = 0x01; return b; }},
        {"random, one byte changed", [](size_t n) { Bytes b = RandomBytes(n, 77); b[n / 3] ^= 0x80; return b; }},
    };
    for (uint32_t seed = 1; seed <= 12; ++seed)
        cases.push_back({"random", [seed](size_t n) { return RandomBytes(n, seed); }});
    return cases;
}

// The unit code: 518 symbols D[1], D[0], D[3], D[2], ..., S[1], S[0], ...,
// S[5], S[4]; parity p[7] .. p[0] as 10 bits most significant first cut
// into 16-bit words, each stored low byte first at S[6 ..].
Bytes UnitModel(void* fec, const Bytes& unit) {
    std::vector<uint16_t> symbols;
    for (size_t i = 0; i < 518; i += 2) {
        symbols.push_back(unit[i + 1]);
        symbols.push_back(unit[i]);
    }
    const std::vector<uint16_t> p = FecEncode(fec, symbols, 8);
    std::vector<int> bits;
    for (int j = 7; j >= 0; --j)
        for (int b = 9; b >= 0; --b) bits.push_back((p[j] >> b) & 1);
    Bytes out;
    for (int k = 0; k < 5; ++k) {
        uint32_t w = 0;
        for (int q = 0; q < 16; ++q) w = w << 1 | static_cast<uint32_t>(bits[16 * k + q]);
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

TEST(ReedSolomonOracle, UnitCodeEqualsLibfec) {
    FecCode fec(init_rs_int(10, 0x409, 1, 1, 8, 497));
    ASSERT_NE(fec, nullptr);
    for (const ByteCase& c : ByteCases()) {
        SCOPED_TRACE(c.name);
        Bytes unit = c.make(528);
        const Bytes want = UnitModel(fec.get(), unit);
        rs::Calculate_ECC(std::span<const uint8_t, 512>(unit.data(), 512), std::span<uint8_t, 16>(unit.data() + 512, 16));
        ASSERT_EQ(Bytes(unit.begin() + 518, unit.end()), want);
    }
}

// The NFC sector code: the first `bytes` bytes (519 or 520) complemented
// as a bit stream, least significant bit first, cut into 462 symbols of 9
// bits (missing bits 0); r7 .. r0 as one 72-bit stream least significant
// bit first, the nine bytes complemented.
Bytes NfcModel(void* fec, const Bytes& sector, size_t bytes) {
    auto bit = [&](size_t k) { return k < 8 * bytes ? ((~sector[k / 8] >> (k % 8)) & 1) : 0; };
    std::vector<uint16_t> symbols(462, 0);
    for (size_t s = 0; s < 462; ++s)
        for (size_t b = 0; b < 9; ++b) symbols[s] = static_cast<uint16_t>(symbols[s] | bit(9 * s + b) << b);
    const std::vector<uint16_t> r = FecEncode(fec, symbols, 8);  // r0 first
    Bytes out(9, 0);
    for (size_t j = 0; j < 8; ++j)
        for (size_t b = 0; b < 9; ++b) {
            const size_t k = 9 * (7 - j) + b;
            if ((r[j] >> b) & 1) out[k / 8] = static_cast<uint8_t>(out[k / 8] | 1u << (k % 8));
        }
    for (auto& v : out) v = static_cast<uint8_t>(~v);
    return out;
}

// Both entry forms on sectors whose byte 519 is 0xFF; the 520-byte form
// also with other bytes 519, where it alone takes that byte's low six bits.
TEST(ReedSolomonOracle, NfcSectorCodeEqualsLibfec) {
    FecCode fec(init_rs_int(9, 0x211, 1, 1, 8, 41));
    ASSERT_NE(fec, nullptr);
    for (const ByteCase& c : ByteCases()) {
        SCOPED_TRACE(c.name);
        Bytes sector = c.make(528);
        for (uint8_t b519 : {0xFF, 0x00, 0x5A, 0xC0, 0x3F}) {
            SCOPED_TRACE(static_cast<int>(b519));
            sector[519] = b519;
            std::array<uint8_t, 9> imx{};
            nfc::ComputeNFC_ECC_IMX35(sector, imx, 0);
            ASSERT_EQ(Bytes(imx.begin(), imx.end()), NfcModel(fec.get(), sector, 520));
            std::array<uint8_t, 16> spare{};
            nfc::calc_ecc(std::span<const uint8_t, 519>(sector.data(), 519), spare);
            const Bytes calc(spare.begin() + 7, spare.end());
            ASSERT_EQ(calc, NfcModel(fec.get(), sector, 519));
            if (b519 == 0xFF) {
                ASSERT_EQ(calc, Bytes(imx.begin(), imx.end()));
            }
        }
    }
}

}  // namespace

// The Pantech sector code beside libfec: init_rs_int(10, 0x409, 0, 1, 6,
// 497) on the 520 bytes fed bit-reversed into 10-bit symbols, its parity
// (highest power first: r5 .. r0) packed as the system pages store it.
TEST(ReedSolomonOracle, PantechSectorCodeEqualsLibfec) {
    FecCode fec(init_rs_int(10, 0x409, 0, 1, 6, 497));
    ASSERT_NE(fec, nullptr);
    std::mt19937 rng(118);
    struct Kind {
        const char* name;
        int fill;  // -1 random
    };
    for (const Kind k : {Kind{"zero", 0}, Kind{"ones", 0xFF}, Kind{"random", -1}, Kind{"random", -1},
                         Kind{"random", -1}, Kind{"random", -1}, Kind{"0x80", 0x80}}) {
        SCOPED_TRACE(k.name);
        std::array<uint8_t, pantech::kSectorData> s{};
        for (auto& v : s) v = static_cast<uint8_t>(k.fill < 0 ? rng() : static_cast<uint32_t>(k.fill));
        std::vector<unsigned int> sym(s.size()), parity(6, 0);
        for (size_t i = 0; i < s.size(); ++i)
            for (int b = 0; b < 8; ++b) sym[i] |= ((s[i] >> b) & 1u) << (9 - b);
        encode_rs_int(fec.get(), sym.data(), parity.data());
        uint64_t v = 0;
        for (unsigned int r : parity)
            for (int t = 0; t < 10; ++t) v = v << 1 | ((r >> t) & 1u);
        std::array<uint8_t, 8> want{}, got{};
        for (int n = 0; n < 8; ++n) want[n] = static_cast<uint8_t>(v >> (56 - 8 * n));
        pantech::EncodeSector(s, got);
        EXPECT_EQ(got, want);
    }
}
