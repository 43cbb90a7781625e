// The PocketMory scheme (111) in whole jobs on the simulated programmer, on
// a test-only record of 64 blocks of 128 pages (the block-status page is
// page 126): four sockets with bad blocks in the pairs, the TOC, the
// reserved area and partitions 4, 5 and 7, every device page against the
// model of the placement and the generated pages, blank image pages left
// unprogrammed, and a socket failed where a block has no place.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pocketmory_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using namespace pocketmodel;

constexpr uint32_t kBlocks = 64, kPages = 128, kPageBytes = 2176, kBlankPage = 7;
constexpr Layout kLayout64 = LayoutFor(kBlocks);

bench::TestDevice Device() { return bench::ShippedCut(kBlocks, kPages, 8); }

Bytes Image() {
    Bytes img = bench::PatternImage(kImageBlocks, kPageBytes, kPages);
    const auto blank = [&](uint32_t b, uint32_t p) {
        std::fill_n(img.begin() + (uint64_t{b} * kPages + p) * kPageBytes, kPageBytes, 0xFF);
    };
    for (uint32_t b = 0; b < kImageBlocks; ++b) blank(b, kBlankPage);
    for (uint32_t b = kLayout64[5].start; b < kLayout64[6].start; ++b)  // the reserved area holds no data
        for (uint32_t p = 0; p < kPages; ++p) blank(b, p);
    return img;
}

void Prepare(Bench& b, const std::vector<std::set<uint32_t>>& bad, const Bytes& img) {
    b.window = hostsim::JobWindow::kWholeDevice;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    for (const auto& [k, v] : Keys(kLayout64)) b.Set(k, v);
    b.Host().ImageSet(img);
}

// Every page of a socket that passed against the model.
void ExpectDevice(Bench& b, uint32_t socket, const std::set<uint32_t>& bad, const Bytes& img) {
    std::map<uint32_t, uint32_t> logicalOf;
    for (const auto& [logical, physical] : Placement(kLayout64, bad)) logicalOf[physical] = logical;
    const Bytes record = Record(kLayout64, bad);
    const uint32_t slot = Placement(kLayout64, bad).at(kLayout64[4].start);
    const auto& dev = b.P().Device(socket);
    for (uint32_t blk = 0; blk < kBlocks; ++blk)
        for (uint32_t p = 0; p < kPages; ++p) {
            SCOPED_TRACE("block " + std::to_string(blk) + " page " + std::to_string(p));
            Bytes want(kPageBytes, 0xFF);
            bool data = false;
            if (bad.count(blk)) {
                if (p < 2) want[2048] = 0x00, data = true;
            } else if (blk == slot && p == 0) {
                want = ContextPage(record, kPageBytes), data = true;
            } else if (blk == 0 && p == 126) {
                want = StatusPage(record, kPageBytes), data = true;
            } else if (logicalOf.count(blk)) {
                const uint8_t* src = img.data() + (uint64_t{logicalOf[blk]} * kPages + p) * kPageBytes;
                want.assign(src, src + kPageBytes);
                data = !std::all_of(want.begin(), want.end(), [](uint8_t v) { return v == 0xFF; });
            }
            const uint8_t* got = dev.Page(blk, p);
            if (!data) {
                if (got != nullptr) {
                    ASSERT_TRUE(std::all_of(got, got + kPageBytes, [](uint8_t v) { return v == 0xFF; }));
                }
                if (!bad.count(blk)) {
                    ASSERT_EQ(dev.ProgramCount(blk, p), 0u);
                }
                continue;
            }
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(Bytes(got, got + kPageBytes), want);
        }
}

TEST(PocketmoryJobs, FourSocketsProgramAndVerifyTheModel) {
    const auto d = Device();
    Bench b(&d);
    // Socket 2: a bad pair and a bad reserved block; 3: TOC, partition 4 and
    // partition 7 above half the device; 4: a context slot's deciding block,
    // a partition 7 data block and one of its tail.
    const std::vector<std::set<uint32_t>> bad = {{}, {}, {10, 40}, {4, 17, 50}, {27, 53, 60}};
    const Bytes img = Image();
    Prepare(b, bad, img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        ExpectDevice(b, s, bad[s], img);
    }
    // The replacements the model names, spelled out.
    EXPECT_EQ(Placement(kLayout64, bad[3]).at(17), 32u);
    EXPECT_EQ(Placement(kLayout64, bad[3]).at(50), 33u);
    EXPECT_EQ(Placement(kLayout64, bad[4]).at(53), 32u);
    EXPECT_EQ(Placement(kLayout64, bad[2]).at(10), 12u);
}

TEST(PocketmoryJobs, ASecondBadPairFailsOnlyThatSocket) {
    const auto d = Device();
    Bench b(&d);
    const std::vector<std::set<uint32_t>> bad = {{}, {9, 12}, {}, {}, {}};
    const Bytes img = Image();
    Prepare(b, bad, img);
    b.Run({"program", "verify"});
    EXPECT_EQ(b.Log("Not enough good block pairs in partition 3 on DUT1 \n").size(), 1u);
    EXPECT_NE(b.Host().Socket(1).failuresTotal, 0u);
    for (uint32_t s = 2; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        ExpectDevice(b, s, bad[s], img);
    }
}

}  // namespace
