// The i.MX28 scheme 281 in whole jobs on the simulated programmer, with the
// programmer's whole-device window: the chip-ID page on its block of every
// socket after a matching FCB, the DBBT pages of each socket, a factory bad
// block below the firmware start left as the factory marked it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Imx28Codes.h"
#include "support/partition_support.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPage = 2176;
constexpr uint32_t kBlocks = 64;

uint64_t At(uint32_t block, uint32_t page) { return (uint64_t{block} * 64 + page) * kPage; }

TEST(Imx28Jobs, ChipIdAndDbbtPagesThroughTheWholeDeviceWindow) {
    const bench::TestDevice dev = bench::ShippedCut(kBlocks, 64, 4);
    Bytes img = bench::PatternImage(24);
    // A valid FCB at block 0 page 0, the DBBT template at block 4 page 0.
    uint8_t* fcb = img.data();
    const auto sum = imx28::CheckSum(std::span<const uint8_t>(fcb + 16, 508));
    std::copy(sum.begin(), sum.end(), fcb + 12);
    for (uint32_t i = 0; i < 512; ++i) fcb[524 + i] = imx28::FcbParity(fcb[12 + i]);
    std::memcpy(img.data() + At(4, 0) + 14, "DBBT", 4);

    Bench b(&dev);
    b.window = hostsim::JobWindow::kWholeDevice;
    b.P().Device(1).FactoryBadSet(5);
    b.P().Device(3).FactoryBadSet(30);
    b.Set("Bad block handling type", "281");
    for (const auto& [k, v] : parttest::QmpKeys({{0, 7, 8}, {8, 19, 12}, {20, 63, 4}})) b.Set(k, v);
    b.Set("iMX DBBT Create?", "1");
    b.Set("ChipID-Sector", "20");
    Bytes sig(32);
    std::string hex = "hex:";
    for (uint32_t n = 0; n < 32; ++n) {
        sig[n] = static_cast<uint8_t>(0xA0 + n);
        static const char* d = "0123456789ABCDEF";
        hex += d[sig[n] >> 4];
        hex += d[sig[n] & 15];
    }
    b.Set("SIGNATURE", hex);
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;

    Bytes chipId(img.begin() + static_cast<long>(At(20, 0)), img.begin() + static_cast<long>(At(20, 1)));
    std::memset(chipId.data(), 0xFF, 10);
    std::copy(sig.begin(), sig.end(), chipId.begin() + 10);
    imx28::PageParity(chipId);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        const auto& d = b.P().Device(s);
        // Chip-ID block: logical 20 is the first block of the skipping
        // partition 3; socket 3's bad block 30 lies after it.
        ASSERT_NE(d.Page(20, 0), nullptr);
        EXPECT_EQ(Bytes(d.Page(20, 0), d.Page(20, 0) + kPage), chipId);
        ASSERT_NE(d.Page(20, 1), nullptr);
        EXPECT_EQ(std::memcmp(d.Page(20, 1), img.data() + At(20, 1), kPage), 0);
        // DBBT blocks 4 .. 7: header page at 0 with the socket's count.
        for (uint32_t blk = 4; blk < 8; ++blk) {
            if (s == 1 && blk == 5) {
                // Left as the factory marked it.
                ASSERT_NE(d.Page(5, 0), nullptr);
                EXPECT_EQ(d.Page(5, 0)[2048], 0x00);
                EXPECT_EQ(d.Page(5, 0)[0], 0xFF);
                EXPECT_EQ(d.Page(5, 4), nullptr);
                continue;
            }
            ASSERT_NE(d.Page(blk, 0), nullptr) << blk;
            const uint8_t* h = d.Page(blk, 0);
            EXPECT_EQ(std::memcmp(h + 14, "DBBT", 4), 0);
            const uint32_t n = s == 1 || s == 3 ? 1 : 0;
            EXPECT_EQ(h[22], n) << blk;
            const uint8_t* t = d.Page(blk, 4);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t[14], n);
            if (n == 1) {
                EXPECT_EQ(t[18], s == 1 ? 5 : 30);
            }
        }
    }
    EXPECT_TRUE(b.Logged("CHIP-ID - blk: 20 2 a0 a1 a2"));
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
