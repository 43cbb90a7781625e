// Whole jobs under the base schemes None (0), Skip (1) and Qualcomm (6) on
// four sockets with factory bad blocks: what lands on every device, which
// sockets fail and why, and what the program job says about image data the
// scheme does not program.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>

#include "support/e2e4_support.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using e2e4::DeviceModel;
using e2e4::Want;

using Bad = std::array<std::set<uint32_t>, 5>;  // per socket 1..4

// The sockets of the front end's `--bad 2:3,9 --bad 3:0 --bad 4:7`.
const Bad kBad = {{{}, {}, {3, 9}, {0}, {7}}};

struct Job {
    std::unique_ptr<Bench> bench;
    std::vector<DeviceModel> before;  // index socket - 1
};

Job Prepared(const Bad& bad, const std::vector<uint8_t>& img, const std::string& scheme) {
    Job r{std::make_unique<Bench>(), {}};
    for (uint32_t s = 1; s <= 4; ++s) {
        for (uint32_t blk : bad[s]) r.bench->P().Device(s).FactoryBadSet(blk);
        r.before.emplace_back(r.bench->P().Device(s));
    }
    r.bench->Host().ImageSet(img);
    if (!scheme.empty()) r.bench->Set("Bad block handling type", scheme);
    return r;
}

// Schemes 1 and 6 place the image alike: socket 3 fails for its bad block 0
// and keeps what it had; the others hold logical n on their n-th good block
// and their bad blocks as the factory left them. Both runs leave the same
// bytes on every device.
TEST(BaseSchemeJobs, SkipAndQualcommPlaceAlikeAndFailTheSocketWithBadBlock0) {
    const auto img = e2e4::DataImage(16);
    struct Row {
        const char* scheme;
        const char* name;
    } rows[] = {{"1", "Skip Bad Blocks"}, {"6", "Qualcomm MSM6100 style"}};
    std::vector<Job> runs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scheme);
        Job r = Prepared(kBad, img, row.scheme);
        Bench& b = *r.bench;
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.handedOver) << b.result.problem;
        EXPECT_TRUE(b.result.OperationsPassed());
        EXPECT_TRUE(b.Logged(std::string("Bad blocking scheme = ") + row.name));
        EXPECT_EQ(e2e4::LogCount(b.Host(), "Block 0 is bad on Skt3"), 1u);
        for (uint32_t s = 1; s <= 4; ++s) {
            const std::vector<uint32_t> listed(kBad[s].begin(), kBad[s].end());
            EXPECT_EQ(e2e4::LogCount(b.Host(), e2e4::BadBlockLine(s, listed)), 1u) << s;
        }
        e2e4::ExpectFailures(b.Host(), 3, {{READ, 0, 1}});
        ASSERT_EQ(b.Host().Reports().size(), 1u);
        EXPECT_EQ(b.Host().Reports()[0].rawMask, 0x2) << "socket 3 is DUT mask bit 1";
        for (uint32_t s : {1u, 2u, 4u}) e2e4::ExpectFailures(b.Host(), s, {});

        for (uint32_t s : {1u, 2u, 4u}) r.before[s - 1].Place(e2e4::SkipPlacement(16, kBad[s]), img);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(r.before[s - 1].Matches(b.P().Device(s))) << "socket " << s;
        // Socket 2: logical 3 on 4, logical 8 on 10 (past 3 and 9).
        EXPECT_EQ(std::memcmp(b.P().Device(2).Page(4, 0), e2e4::ImagePage(img, 3, 0), e2e4::kPageBytes), 0);
        EXPECT_EQ(std::memcmp(b.P().Device(2).Page(10, 5), e2e4::ImagePage(img, 8, 5), e2e4::kPageBytes), 0);
        e2e4::ExpectCleanRun(b.P(), b.result);
        runs.push_back(std::move(r));
    }
    ASSERT_EQ(runs.size(), 2u);
    for (uint32_t s = 1; s <= 4; ++s) {
        const auto& one = runs[0].bench->P().Device(s);
        const auto& six = runs[1].bench->P().Device(s);
        ASSERT_EQ(one.StoredPages(), six.StoredPages()) << s;
        for (uint32_t blk = 0; blk < 20; ++blk)
            for (uint32_t p = 0; p < e2e4::kPages; ++p) {
                const uint8_t* a = one.Page(blk, p);
                const uint8_t* c = six.Page(blk, p);
                ASSERT_EQ(a == nullptr, c == nullptr) << s << " " << blk << " " << p;
                if (a != nullptr) {
                    ASSERT_EQ(std::memcmp(a, c, e2e4::kPageBytes), 0) << s << " " << blk << " " << p;
                }
            }
    }
}

// Scheme 0 writes logical n to block n everywhere and fails no socket, not
// even for a bad block 0; a factory-bad block takes the image ANDed into its
// marks, which stay 0x00, and that is no rule break.
TEST(BaseSchemeJobs, NoneProgramsEveryBlockInPlace) {
    const auto img = e2e4::DataImage(16);
    Job r = Prepared(kBad, img, "0");
    Bench& b = *r.bench;
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Logged("Bad blocking scheme = None"));
    EXPECT_FALSE(b.Logged("Block 0 is bad"));
    EXPECT_TRUE(b.Host().Reports().empty());
    for (uint32_t s = 1; s <= 4; ++s) {
        e2e4::ExpectFailures(b.Host(), s, {});
        r.before[s - 1].Place(e2e4::SamePlacement(16), img);
        EXPECT_TRUE(r.before[s - 1].Matches(b.P().Device(s))) << "socket " << s;
    }
    for (auto [s, blk] : {std::pair{2u, 3u}, {2u, 9u}, {3u, 0u}, {4u, 7u}})
        for (uint32_t p = 0; p < 2; ++p) {
            const uint8_t* page = b.P().Device(s).Page(blk, p);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page[e2e4::kMarkByte], 0x00) << "socket " << s << " block " << blk << " page " << p;
            EXPECT_EQ(page[0], e2e4::ImagePage(img, blk, p)[0]) << "the image went in";
        }
    EXPECT_EQ(b.P().Device(3).BadBlocks(), std::vector<uint32_t>{0});
    e2e4::ExpectCleanRun(b.P(), b.result);
}

// 40 bad blocks is what the device may have: that socket is programmed past
// them. 41 fail their socket alone; the other sockets are programmed.
TEST(BaseSchemeJobs, ASocketWithOneBadBlockTooManyFailsAlone) {
    const auto img = e2e4::DataImage(16);
    Bad bad;
    for (uint32_t k = 0; k < 41; ++k) bad[2].insert(1 + 47 * k);
    bad[4] = {2, 5, 11};
    for (uint32_t k = 0; bad[4].size() < 40; ++k) bad[4].insert(100 + 31 * k);
    bad[3] = {15};
    Job r = Prepared(bad, img, "");
    Bench& b = *r.bench;
    b.Run({"program", "verify"});
    EXPECT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_EQ(e2e4::LogCount(b.Host(), "To many bad blocks on Skt2, need:42 blocks"), 1u);
    EXPECT_FALSE(b.Logged("To many bad blocks on Skt4"));
    e2e4::ExpectFailures(b.Host(), 2, {{READ, 0, 1}});
    ASSERT_EQ(b.Host().Reports().size(), 1u);
    EXPECT_EQ(b.Host().Reports()[0].rawMask, 0x4);
    for (uint32_t s : {1u, 3u, 4u}) {
        e2e4::ExpectFailures(b.Host(), s, {});
        r.before[s - 1].Place(e2e4::SkipPlacement(16, bad[s]), img);
    }
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(r.before[s - 1].Matches(b.P().Device(s))) << "socket " << s;
    e2e4::ExpectCleanRun(b.P(), b.result);
}

// Image blocks past the scheme's count are not programmed, and the program
// job says so once when they hold data. "BB: max allowed" 2000 leaves scheme
// 1 48 blocks of this device; scheme 0 programs them all.
TEST(BaseSchemeJobs, ImageDataPastTheSchemesCountIsSaidOnce) {
    auto img = e2e4::DataImage(52);
    std::fill(img.begin() + 48 * e2e4::kBlockBytes, img.begin() + 49 * e2e4::kBlockBytes, 0xFF);
    struct Row {
        const char* scheme;
        uint32_t programmed;
        const char* line;  // nullptr: none
    } rows[] = {
        {"1", 48,
         "Image data past the scheme's 48 logical blocks is not programmed: 3 block(s) hold data, the first is block "
         "49\n"},
        {"0", 52, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scheme);
        Job r = Prepared({}, img, row.scheme);
        Bench& b = *r.bench;
        b.Set("BB: max allowed", "2000");
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        const auto lines = b.Log("Image data past the scheme's");
        if (row.line == nullptr) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], row.line);
        }
        for (uint32_t s = 1; s <= 4; ++s) {
            e2e4::ExpectFailures(b.Host(), s, {});
            r.before[s - 1].Place(e2e4::SamePlacement(row.programmed), img);
            EXPECT_TRUE(r.before[s - 1].Matches(b.P().Device(s))) << "socket " << s;
        }
        e2e4::ExpectCleanRun(b.P(), b.result);
    }
}

}  // namespace
