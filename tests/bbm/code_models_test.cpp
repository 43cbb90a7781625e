// The table-driven and word-parallel code routines against the plain forms
// they replace, kept here as the models: random pages of every length a
// caller may pass, one table per code family. The published vectors stay in
// the codes' own tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "BBEcc.h"
#include "BBSectorCode.h"
#include "Crc16_8005.h"
#include "Crc16_Mcrf4xx.h"
#include "Crc32_04C11DB7.h"
#include "ReedSolomon.h"
#include "SmartMediaEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The generator is taken by reference, so successive calls continue one sequence, and the fixed
// seeds in the tests make a failure repeatable. Any kind other than 1 or 2 leaves the plain random
// fill.
Bytes Random(std::mt19937& rng, size_t n, int kind) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    // About one byte in 16 gets a single cleared bit, such as 0xFB for bit 2, which gives it odd
    // parity; the 0xFF bytes around it have even parity and add nothing to the index sums.
    if (kind == 1)  // sparse: mostly 0xFF with a few flipped bits
        for (auto& v : b) v = (rng() % 16 == 0) ? static_cast<uint8_t>(0xFF ^ (1u << (rng() % 8))) : 0xFF;
    if (kind == 2)
        for (auto& v : b) v = 0;
    return b;
}

// ---------------------------------------------------------------- Hamming

// The byte-by-byte form: every byte of odd parity XORs its index in.
HammingSums SumsModel(std::span<const uint8_t> data) {
    uint32_t indexXor = 0, odd = 0, column = 0;
    for (uint32_t i = 0; i < data.size(); ++i) {
        const uint32_t v = data[i];
        column ^= v;
        // Folds the byte onto bit 0, which ends up as its parity. For 0x07 the steps give 7, 6 and
        // 5; bit 0 of 5 is set, so the parity is odd.
        uint32_t p = v ^ (v >> 4);
        p ^= p >> 2;
        p ^= p >> 1;
        if (p & 1u) indexXor ^= i, odd ^= 1u;
    }
    // For a buffer whose only set bit is bit 2 of byte 5 this returns index 5, odd 1 and column
    // 0x04. An empty buffer gives three zeros.
    return {indexXor, odd, column};
}

uint32_t Parity(uint32_t v) {
    uint32_t p = 0;
    for (; v != 0; v >>= 1) p ^= v & 1u;
    return p;
}

// SmartMediaEcc21 bit by bit from its definition: line parities from each
// byte's index and parity, column parities from the XOR of all bytes.
SmartMediaEcc SmartMediaModel(std::span<const uint8_t, 256> data) {
    // r3 gathers the indexes of the odd bytes and r2 their complements, so the two together hold
    // both halves of each line parity pair.
    uint32_t r3 = 0, r2 = 0, column = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        column ^= data[i];
        if (Parity(data[i])) r3 ^= i, r2 ^= ~i & 0xFFu;
    }
    // Interleaves four bits of r3 and r2, from bit high downwards, with the r3 bit above its r2
    // partner, then complements. If only byte 0x80 is odd, r3 is 0x80 and r2 is 0x7F: inter(7)
    // builds 0x95 and returns 0x6A, inter(3) builds 0x55 and returns 0xAA.
    auto inter = [&](int high) {
        uint32_t p = 0;
        for (int k = 0; k < 4; ++k)
            p |= ((r3 >> (high - k)) & 1u) << (7 - 2 * k) | ((r2 >> (high - k)) & 1u) << (6 - 2 * k);
        return static_cast<uint8_t>(~p);
    };
    const uint32_t col = Parity(column & 0x55) | Parity(column & 0xAA) << 1 | Parity(column & 0x33) << 2 |
                         Parity(column & 0xCC) << 3 | Parity(column & 0x0F) << 4 | Parity(column & 0xF0) << 5;
    // The two low bits of the third byte are fixed at one. With the complements, a page of all
    // 0x00 or all 0xFF has the code FF FF FF.
    return {inter(7), inter(3), static_cast<uint8_t>(((~col & 0x3Fu) << 2) | 3u)};
}

TEST(CodeModels, HammingSumsOfEveryLengthMatchTheByteForm) {
    std::mt19937 rng(2027);
    // Lengths sit on and beside powers of two, with the empty buffer included. At 4100 bytes the
    // last indexes pass 4095, so the index sum needs a thirteenth bit.
    for (size_t n : {0u, 1u, 7u, 63u, 64u, 65u, 127u, 128u, 255u, 256u, 300u, 511u, 512u, 513u, 1024u, 2048u, 4100u})
        for (int kind = 0; kind < 3; ++kind)
            for (int round = 0; round < 20; ++round) {
                SCOPED_TRACE(std::to_string(n) + " bytes, kind " + std::to_string(kind));
                const Bytes b = Random(rng, n, kind);
                const HammingSums got = HammingSumsOf(b), want = SumsModel(b);
                ASSERT_EQ(got.indexXor, want.indexXor);
                ASSERT_EQ(got.odd, want.odd);
                ASSERT_EQ(got.column, want.column);
            }
}

TEST(CodeModels, SmartMediaEcc21MatchesTheBitForm) {
    std::mt19937 rng(7);
    for (int kind = 0; kind < 3; ++kind)
        for (int round = 0; round < 200; ++round) {
            // The fixed-extent spans below require exactly 256 elements, so the length here must
            // stay in step with them.
            const Bytes b = Random(rng, 256, kind);
            const auto got = SmartMediaEcc21(std::span<const uint8_t, 256>(b.data(), 256));
            const auto want = SmartMediaModel(std::span<const uint8_t, 256>(b.data(), 256));
            ASSERT_EQ(got.a, want.a);
            ASSERT_EQ(got.b, want.b);
            ASSERT_EQ(got.c, want.c);
        }
}

// The 24-bit word code and the 3-byte word Hamming code bit by bit: every
// one bit at 16-bit word k (little-endian), position p toggles its line and
// column parities as the layout in BBSectorCode.h says.
std::array<uint8_t, 3> WordCode24Model(std::span<const uint8_t, 512> d) {
    uint32_t code = 0;
    for (uint32_t k = 0; k < 256; ++k)
        for (uint32_t p = 0; p < 16; ++p) {
            const uint32_t v = uint32_t{d[2 * k]} | uint32_t{d[2 * k + 1]} << 8;
            if (!((v >> p) & 1u)) continue;
            // Each index bit owns a pair of code bits, the even one for value 0 and the odd one
            // for value 1, so a set data bit toggles exactly one of each pair. A lone bit at k =
            // 1, p = 0 gives 0x555556 before the complement, and the result is A9 AA AA.
            for (uint32_t i = 0; i < 8; ++i) code ^= 1u << (2 * i + ((k >> i) & 1u));
            for (uint32_t i = 0; i < 4; ++i) code ^= 1u << (16 + 2 * i + ((p >> i) & 1u));
        }
    code = ~code;
    return {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16)};
}

std::array<uint8_t, 3> Hamming3ByteModel(std::span<const uint8_t, 512> d, uint8_t wordSize) {
    uint32_t e0 = 0, e1 = 0, e2 = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        // Word size 2 puts the first byte of the pair in the high half, the other size in the low
        // half. This changes only bit 3 of p for a given data bit, so the two codes can differ
        // only in bit 3 of e0 and e1.
        const uint32_t v = wordSize == 2 ? uint32_t{d[2 * k]} << 8 | d[2 * k + 1] : uint32_t{d[2 * k]} | uint32_t{d[2 * k + 1]} << 8;
        for (uint32_t p = 0; p < 16; ++p) {
            if (!((v >> p) & 1u)) continue;
            for (uint32_t i = 0; i < 4; ++i) {
                ((p >> i) & 1u ? e1 : e0) ^= 1u << i;
                ((k >> i) & 1u ? e1 : e0) ^= 1u << (4 + i);
                // e2 holds the upper four bits of k, ones in its high nibble and zeros in its low
                // one, while e0 and e1 take p and the lower four bits of k. A lone bit at p = 3, k
                // = 0x21 gives EC 13 2D. There is no final complement, so a zero block codes to 00
                // 00 00.
                e2 ^= (k >> (4 + i)) & 1u ? 1u << (4 + i) : 1u << i;
            }
        }
    }
    return {uint8_t(e0), uint8_t(e1), uint8_t(e2)};
}

TEST(CodeModels, WordCodesMatchTheBitForm) {
    std::mt19937 rng(23);
    for (int kind = 0; kind < 3; ++kind)
        for (int round = 0; round < 60; ++round) {
            const Bytes b = Random(rng, 512, kind);
            const std::span<const uint8_t, 512> s(b.data(), 512);
            ASSERT_EQ(SectorWordCode24(s), WordCode24Model(s));
            // Both word sizes run on the same block, so mixing up the byte order shows at once.
            for (uint8_t ws : {uint8_t{1}, uint8_t{2}}) ASSERT_EQ(ECC_Hamming_3BYTE(s, ws), Hamming3ByteModel(s, ws));
        }
}

// ---------------------------------------------------------------- CRC

uint16_t Crc8005Model(std::span<const uint8_t> bytes) {
    uint16_t crc = crc16::kInit;
    for (uint8_t b : bytes)
        for (int bit = 7; bit >= 0; --bit) {
            // Compares the bit about to leave the register with the next message bit, highest
            // first. It must be read before the shift, which drops the top bit.
            const bool feedback = ((crc >> 15) ^ (b >> bit)) & 1;
            crc = static_cast<uint16_t>(crc << 1);
            if (feedback) crc ^= crc16::kPoly;
        }
    return crc;
}

TEST(CodeModels, Crc16VdrnOfEveryLengthMatchesTheBitSerialForm) {
    std::mt19937 rng(11);
    // Running each length from 0 to 79 meets every possible remainder of a block step up to 80
    // bytes. At length 0 the model returns kInit untouched, and the routine must do the same.
    for (size_t n = 0; n < 80; ++n)
        for (int kind = 0; kind < 3; ++kind) {
            const Bytes b = Random(rng, n, kind);
            ASSERT_EQ(crc16::Vdrn(b), Crc8005Model(b)) << n << " bytes";
        }
    for (size_t n : {512u, 2048u, 2049u, 4103u})
        for (int round = 0; round < 20; ++round) {
            const Bytes b = Random(rng, n, 0);
            ASSERT_EQ(crc16::Vdrn(b), Crc8005Model(b)) << n << " bytes";
        }
}

uint16_t Mcrf4xxModel(std::span<const uint8_t> bytes) {
    uint16_t crc = crc16::kMcrf4xxInit;
    for (uint8_t b : bytes) {
        // The reflected form shifts right, so XORing the whole byte into the low end equals
        // feeding its bits one at a time, lowest first.
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ crc16::kMcrf4xxPolyReflected)
                             : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

TEST(CodeModels, Crc16Mcrf4xxOfEveryLengthMatchesTheBitSerialForm) {
    std::mt19937 rng(13);
    for (size_t n = 0; n < 80; ++n)
        for (int kind = 0; kind < 3; ++kind) {
            const Bytes b = Random(rng, n, kind);
            ASSERT_EQ(crc16::Mcrf4xx(b), Mcrf4xxModel(b)) << n << " bytes";
        }
    for (size_t n : {512u, 2048u, 2053u})
        for (int round = 0; round < 20; ++round) {
            const Bytes b = Random(rng, n, 0);
            ASSERT_EQ(crc16::Mcrf4xx(b), Mcrf4xxModel(b)) << n << " bytes";
        }
}

// CRC-32 0x04C11DB7 as the list page computes it, bit by bit: the first four
// bytes complemented into the register, every later bit shifted in at the
// bottom with the polynomial subtracted when a one leaves the top, the
// register complemented at the end.
uint32_t Crc32Model(std::span<const uint8_t> bytes) {
    uint32_t reg = 0;
    size_t i = 0;
    // With fewer than four bytes the two complements cancel and the bytes come back as a number:
    // {0x12, 0x34} gives 0x1234 and an empty buffer 0. Four bytes also return unchanged.
    for (; i < bytes.size() && i < 4; ++i) reg = reg << 8 | bytes[i];
    reg = ~reg;
    for (; i < bytes.size(); ++i)
        for (int bit = 7; bit >= 0; --bit) {
            // The top bit has to be saved before the shift loses it. No zero bits are appended
            // after the data, so the last four bytes are only XORed into the result.
            const bool top = (reg >> 31) != 0;
            reg = reg << 1 | ((bytes[i] >> bit) & 1u);
            if (top) reg ^= crc32msb::kPoly;
        }
    return ~reg;
}

TEST(CodeModels, Crc32OfEveryLengthMatchesTheBitSerialForm) {
    std::mt19937 rng(19);
    for (size_t n = 0; n < 80; ++n)
        for (int kind = 0; kind < 3; ++kind) {
            const Bytes b = Random(rng, n, kind);
            ASSERT_EQ(crc32msb::Calc(b), Crc32Model(b)) << n << " bytes";
        }
    for (size_t n : {2048u, 2051u})
        for (int round = 0; round < 20; ++round) {
            const Bytes b = Random(rng, n, 0);
            ASSERT_EQ(crc32msb::Calc(b), Crc32Model(b)) << n << " bytes";
        }
}

// ---------------------------------------------------------------- Reed-Solomon

// The division register symbol by symbol with the field's own multiply:
// feedback f = symbol + reg[r - 1]; reg[j] = reg[j - 1] + f g_j.
std::vector<uint16_t> RsModel(const ReedSolomon& code, std::span<const uint16_t> symbols) {
    const uint32_t r = code.Roots();
    const auto& g = code.Generator();
    std::vector<uint32_t> reg(r, 0);
    for (uint16_t s : symbols) {
        // Needs at least one root, or reg[r - 1] would lie outside the register.
        const uint32_t f = s ^ reg[r - 1];
        // j runs downwards so that reg[j - 1] still holds its value from before this symbol. With
        // one root the loop is skipped and only reg[0] changes. The leading coefficient of the
        // generator is taken as 1 and is never read.
        for (uint32_t j = r - 1; j > 0; --j) reg[j] = reg[j - 1] ^ code.Field().Multiply(f, g[j]);
        reg[0] = code.Field().Multiply(f, g[0]);
    }
    return std::vector<uint16_t>(reg.begin(), reg.end());
}

TEST(CodeModels, ReedSolomonOfEveryRootCountMatchesTheSymbolForm) {
    struct Row {
        uint32_t m, poly, first, roots;
    };
    const Row rows[] = {{10, 0x409, 1, 8}, {9, 0x211, 1, 8}, {10, 0x409, 0, 6}, {8, 0x11D, 0, 4},
                        {4, 0x13, 1, 1},   {12, 0x1053, 1, 5}, {12, 0x1053, 0, 7}, {13, 0x201B, 1, 8},
                        {10, 0x409, 1, 9}};
    std::mt19937 rng(17);
    for (const Row& row : rows) {
        const ReedSolomon code(row.m, row.poly, row.first, row.roots);
        for (size_t n : {0u, 1u, 5u, 64u, 410u, 819u})
            for (int round = 0; round < 10; ++round) {
                SCOPED_TRACE("m " + std::to_string(row.m) + " roots " + std::to_string(row.roots) + " n " +
                             std::to_string(n));
                std::vector<uint16_t> sym(n);
                // Symbols must be field elements below 2^m, so for m = 10 the mask is 0x3FF.
                for (auto& v : sym) v = static_cast<uint16_t>(rng() & ((1u << row.m) - 1));
                // Round 1 replaces the random symbols by the largest one, after the draws, so the
                // later rounds see the same sequence either way.
                if (round == 1) std::fill(sym.begin(), sym.end(), static_cast<uint16_t>((1u << row.m) - 1));
                // 0xBEEF is above the largest symbol of every row, 0x1FFF for m = 13, so an entry
                // that Encode leaves unwritten cannot match. With no symbols the expected parity
                // is all zeros, which Encode must still store.
                std::vector<uint16_t> got(row.roots, 0xBEEF);
                code.Encode(sym, got);
                ASSERT_EQ(got, RsModel(code, sym));
            }
    }
}

}  // namespace
