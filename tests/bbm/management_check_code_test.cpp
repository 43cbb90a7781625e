// The management-block check code (tools_calculate_ecc) against a model
// written bit by bit from its definition, over random inputs of 4 and 128
// bytes and the known address-word and page-half rows; and its parts.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ToolsCalculateEcc.h"
#include "support/voicemate_model.h"

namespace {

TEST(ManagementCheckCode, KnownRows) {
    struct Row {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t want;  // col << 16 | hi << 8 | lo
    };
    const std::vector<Row> rows = {
        {"address of block 66 (U = 131072)", {0x00, 0x84, 0x00, 0x00}, 0x330000},
        {"00 00 00 01", {0x00, 0x00, 0x00, 0x01}, 0x15000A},
        {"128 bytes of 0xFF", std::vector<uint8_t>(128, 0xFF), 0},
        {"128 zero bytes", std::vector<uint8_t>(128, 0), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(vmecc::tools_calculate_ecc(r.data), r.want);
        uint8_t word[4];
        vmecc::StoreCheckWord(r.want, word);
        EXPECT_EQ(word[0], 0);
        EXPECT_EQ(word[1], r.want >> 16);
        EXPECT_EQ(word[3], r.want & 0xFF);
    }
}

TEST(ManagementCheckCode, EqualsTheDefinitionOnRandomInputs) {
    std::mt19937 rng(65);
    for (uint32_t n : {4u, 128u, 1u, 3u, 5u, 100u}) {
        SCOPED_TRACE(n);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> d(n);
            for (auto& v : d) v = static_cast<uint8_t>(rng());
            // A single set bit, where a row or column slip shows alone.
            if (round < 8 * static_cast<int>(n) && round < 64) {
                std::fill(d.begin(), d.end(), 0);
                d[static_cast<size_t>(round / 8) % n] = static_cast<uint8_t>(1u << (round % 8));
            }
            ASSERT_EQ(vmecc::tools_calculate_ecc(d), vmmodel::CheckCode(d.data(), n)) << "round " << round;
        }
    }
}

// Short inputs carry only the two lowest row bits: a flipped bit moves lo
// bits 0..3 only, and hi stays 0.
TEST(ManagementCheckCode, WordsUseTwoRowBitsOnly) {
    for (uint32_t i = 0; i < 32; ++i) {
        uint8_t w[4] = {0, 0, 0, 0};
        w[i / 8] = static_cast<uint8_t>(1u << (i % 8));
        const uint32_t v = vmecc::tools_calculate_ecc(std::span<const uint8_t>(w, 4));
        EXPECT_EQ((v >> 8) & 0xFF, 0u) << i;
        EXPECT_EQ(v & 0xF0, 0u) << i;
    }
}

TEST(ManagementCheckCode, SwapByteReversesTheBits) {
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
        ASSERT_EQ(vmecc::SwapByte(static_cast<uint8_t>(v)), r) << v;
        ASSERT_EQ(vmecc::do_parity_ecc(static_cast<uint8_t>(v)), __builtin_popcount(v) & 1) << v;
    }
}

}  // namespace
