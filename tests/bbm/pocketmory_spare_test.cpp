// The PocketMory 53-bit parity and spare area against a bit-serial
// division by g = 0x3CF650C4FC8BFD written here, the published vectors and
// the byte map of both main sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "PocketmorySpare.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kG = 0x3CF650C4FC8BFD;  // degree 53

// x^53 m(x) mod g, one bit at a time, the first data bit highest; the 53
// bits left-aligned in 7 bytes.
Bytes SerialParity(const Bytes& data) {
    uint64_t r = 0;  // bit j = x^j, j < 53
    for (uint8_t byte : data)
        for (int k = 7; k >= 0; --k) {
            const uint64_t top = ((r >> 52) ^ (byte >> k)) & 1u;
            r = (r << 1) & ((uint64_t{1} << 53) - 1);
            if (top) r ^= kG & ((uint64_t{1} << 53) - 1);
        }
    const uint64_t left = r << 3;  // x^52 at bit 55
    Bytes out(7);
    for (int i = 0; i < 7; ++i) out[i] = static_cast<uint8_t>(left >> (48 - 8 * i));
    return out;
}

Bytes Parity(const Bytes& data) {
    Bytes p(7, 0xA5);
    pocketmory::enc_reg(data, std::span<uint8_t, 7>(p.data(), 7));
    return p;
}

TEST(PocketmoryParity, PublishedVectorsAndTheSerialDivision) {
    struct Row {
        std::string name;
        Bytes data;
        Bytes want;
    };
    Bytes first01(512, 0x00);
    first01[0] = 0x01;
    const Row rows[] = {
        {"512 x 0xFF", Bytes(512, 0xFF), {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}},
        {"512 x 0x00", Bytes(512, 0x00), Bytes(7, 0x00)},
        {"512 bytes, byte 0 = 0x01", first01, {0x67, 0xEF, 0xBD, 0xBF, 0xCD, 0xE9, 0xF0}},
        {"empty", {}, Bytes(7, 0x00)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Parity(r.data), r.want) << r.name;
        EXPECT_EQ(SerialParity(r.data), r.want) << r.name << " (serial model)";
    }
}

// The one-byte messages 1 << i are the feedback table's rows; they (and
// random messages) tell this code from the 52-bit one packed the same way,
// which agrees with it on the all-0xFF and leading-0x01 sectors.
TEST(PocketmoryParity, FeedbackRowsTellItFromThe52BitCode) {
    const Bytes rows[8] = {
        {0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}, {0x28, 0xD7, 0x8A, 0x68, 0x2C, 0xE0, 0x38},
        {0x51, 0xAF, 0x14, 0xD0, 0x59, 0xC0, 0x70}, {0xA3, 0x5E, 0x29, 0xA0, 0xB3, 0x80, 0xE0},
        {0xA1, 0x0E, 0xD5, 0x66, 0x83, 0x5E, 0x28}, {0xA5, 0xAF, 0x2C, 0xEA, 0xE2, 0xE3, 0xB8},
        {0xAC, 0xEC, 0xDF, 0xF2, 0x21, 0x98, 0x98}, {0xBE, 0x6B, 0x39, 0xC3, 0xA7, 0x6E, 0xD8},
    };
    for (int i = 0; i < 8; ++i) {
        const auto bit = static_cast<uint8_t>(1u << i);
        EXPECT_EQ(Parity({bit}), rows[i]) << "row " << i;
        EXPECT_EQ(SerialParity({bit}), rows[i]) << "row " << i << " (serial model)";
        const auto m = pocketmory::enc_mult(bit);
        EXPECT_EQ(Bytes(m.begin(), m.end()), rows[i]) << "enc_mult row " << i;
        const bool differs = bch::T4Msb().Encode(Bytes{bit}) != rows[i];
        EXPECT_EQ(differs, i != 2 && i != 3) << "row " << i << " against the 52-bit code";
    }
    // enc_mult is linear in x: the XOR of its rows.
    for (unsigned x = 0; x < 256; ++x) {
        Bytes want(7, 0);
        for (int i = 0; i < 8; ++i)
            if (x >> i & 1u)
                for (int b = 0; b < 7; ++b) want[b] ^= rows[i][b];
        const auto m = pocketmory::enc_mult(static_cast<uint8_t>(x));
        ASSERT_EQ(Bytes(m.begin(), m.end()), want) << "x = " << x;
    }
}

TEST(PocketmoryParity, RandomMessagesLinearityAndTheZeroTail) {
    std::mt19937 rng(111);
    size_t differFrom52 = 0;
    for (size_t n : {1, 2, 7, 64, 511, 512, 513, 2048}) {
        Bytes a(n), b(n), ab(n);
        for (size_t i = 0; i < n; ++i) {
            a[i] = static_cast<uint8_t>(rng());
            b[i] = static_cast<uint8_t>(rng());
            ab[i] = a[i] ^ b[i];
        }
        const Bytes pa = Parity(a), pb = Parity(b);
        ASSERT_EQ(pa, SerialParity(a)) << "n = " << n;
        Bytes x(7);
        for (int i = 0; i < 7; ++i) x[i] = pa[i] ^ pb[i];
        EXPECT_EQ(Parity(ab), x) << "n = " << n << ": not linear";
        EXPECT_EQ(pa[6] & 0x07, 0) << "n = " << n;
        differFrom52 += bch::T4Msb().Encode(a) != pa;
    }
    // The two agree exactly when the quotient of x^52 m(x) by b(x) has an
    // even number of terms, so about half of random messages tell them apart.
    EXPECT_GT(differFrom52, 0u);
}

// The spare area the layout gives a page, built here from its byte map.
Bytes ModelSpare(const Bytes& main, size_t spareBytes, uint8_t kind) {
    Bytes spare(spareBytes, 0xFF);
    spare[1] = 0x00;
    if (main.size() != 2048 && main.size() != 4096) return spare;
    const size_t sectors = main.size() / 512;
    const size_t first = main.size() == 2048 ? 16 : 24;
    const size_t meta = main.size() == 2048 ? 48 : 88;
    spare[8] = kind == 1 ? 0x00 : 0xFF;
    for (size_t k = 0; k < sectors; ++k) {
        const Bytes p = SerialParity(Bytes(main.begin() + 512 * k, main.begin() + 512 * (k + 1)));
        std::copy(p.begin(), p.end(), spare.begin() + first + 8 * k);
        spare[first + 8 * k + 7] = 0x00;
    }
    Bytes m(512, 0xFF);
    std::copy(spare.begin() + 4, spare.begin() + meta, m.begin());
    const Bytes p = SerialParity(m);
    for (int copy = 0; copy < 2; ++copy) {
        std::copy(p.begin(), p.end(), spare.begin() + meta + 8 * copy);
        spare[meta + 8 * copy + 7] = 0x00;
    }
    return spare;
}

TEST(PocketmorySpare, BothMainSizesByteForByteAndOtherSizesOnlyTheMarkers) {
    std::mt19937 rng(7);
    for (size_t mainBytes : {2048u, 4096u, 512u, 1024u, 8192u})
        for (uint8_t kind : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE("main " + std::to_string(mainBytes) + " kind " + std::to_string(kind));
            Bytes main(mainBytes);
            for (auto& v : main) v = static_cast<uint8_t>(rng());
            Bytes spare(128, 0xFF);
            ASSERT_TRUE(pocketmory::MakeSpareData(main, spare, kind));
            EXPECT_EQ(spare, ModelSpare(main, 128, kind));
            // Behind the written bytes the buffer keeps what it held.
            Bytes marked(128, 0x5A);
            ASSERT_TRUE(pocketmory::MakeSpareData(main, marked, kind));
            const size_t n = pocketmory::SpareBytesWritten(mainBytes);
            EXPECT_EQ(n, mainBytes == 2048 ? 64u : mainBytes == 4096 ? 104u : 4u);
            EXPECT_TRUE(std::equal(marked.begin(), marked.begin() + static_cast<std::ptrdiff_t>(n), spare.begin()));
            EXPECT_TRUE(std::all_of(marked.begin() + static_cast<std::ptrdiff_t>(n), marked.end(),
                                    [](uint8_t v) { return v == 0x5A; }));
        }
}

TEST(PocketmorySpare, TheKindChangesOnlyByteEightAndTheMetaParity) {
    for (size_t mainBytes : {2048u, 4096u}) {
        const Bytes main(mainBytes, 0x3C);
        Bytes context(128, 0xFF), status(128, 0xFF);
        pocketmory::MakeSpareData(main, context, pocketmory::kKindContext);
        pocketmory::MakeSpareData(main, status, pocketmory::kKindBlockStatus);
        const size_t meta = mainBytes == 2048 ? 48 : 88;
        std::vector<size_t> differ;
        for (size_t i = 0; i < 128; ++i)
            if (context[i] != status[i]) differ.push_back(i);
        ASSERT_FALSE(differ.empty());
        EXPECT_EQ(differ.front(), 8u);
        EXPECT_EQ(context[8], 0x00);
        EXPECT_EQ(status[8], 0xFF);
        for (size_t i : differ) {
            if (i == 8) continue;
            EXPECT_TRUE((i >= meta && i < meta + 7) || (i >= meta + 8 && i < meta + 15)) << "byte " << i;
        }
    }
}

TEST(PocketmorySpare, ASpareTooShortForTheLayoutIsLeftAlone) {
    const Bytes main(2048, 0x00);
    Bytes spare(63, 0x77);
    EXPECT_FALSE(pocketmory::MakeSpareData(main, spare, 1));
    EXPECT_EQ(spare, Bytes(63, 0x77));
    Bytes big(103, 0x77);
    EXPECT_FALSE(pocketmory::MakeSpareData(Bytes(4096, 0), big, 1));
    EXPECT_EQ(big, Bytes(103, 0x77));
}

}  // namespace
