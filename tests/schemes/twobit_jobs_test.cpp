// The two-bit table schemes in whole jobs on a test-only record of 32
// blocks, through the job runner nandhost drives: 173's table page made
// from the image's marker page and refused without it (the pre-programmed
// table block first, so nothing else is written), and the image mark check
// with the schemes' mark descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/stdnand_bench.h"
#include "support/twobit_model.h"

namespace {

using bench::Bench;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBlocks = 32, kPages = 64, kPageBytes = 2176;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;

bench::TestDevice Device32() { return bench::ShippedCut(kBlocks, kPages, 4); }

void Partitions(Bench& b, uint32_t id, const std::vector<std::array<uint32_t, 3>>& parts) {
    b.Set("Bad block handling type", std::to_string(id));
    for (uint32_t i = 0; i < 16; ++i) {
        const auto p = i < parts.size() ? parts[i] : std::array<uint32_t, 3>{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        const std::string k = "QMP Partition " + std::to_string(i + 1) + " ";
        b.Set(k + "Start", std::to_string(p[0]));
        b.Set(k + "End", std::to_string(p[1]));
        b.Set(k + "Length", std::to_string(p[2]));
    }
}

const uint8_t* ImagePage(const Bytes& img, uint32_t block, uint32_t page) {
    return img.data() + (uint64_t{block} * kPages + page) * kPageBytes;
}

Bytes Image(const Bytes& img, uint32_t block, uint32_t page) {
    return Bytes(ImagePage(img, block, page), ImagePage(img, block, page) + kPageBytes);
}
Bytes Stored(const nandsim::SimNand& dev, uint32_t block, uint32_t page) {
    const uint8_t* p = dev.Page(block, page);
    return p == nullptr ? Bytes(kPageBytes, 0xFF) : Bytes(p, p + kPageBytes);
}

bool Erased(const nandsim::SimNand& dev, uint32_t block) {
    for (uint32_t p = 0; p < kPages; ++p)
        if (const uint8_t* q = dev.Page(block, p))
            for (uint32_t i = 0; i < kPageBytes; ++i)
                if (q[i] != 0xFF) return false;
    return true;
}

class TwoBitJobs : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    // A new bench: the old one (one platform at a time) goes first.
    void Fresh() {
        m_bench.reset();
        m_dev = Device32();
        m_bench = std::make_unique<Bench>(&m_dev);
        Partitions(B(), 173, {{0, 3, 2}, {4, 7, 2}, {28, 31, 4}});
    }
    Bench& B() { return *m_bench; }
    bench::TestDevice m_dev;
    std::unique_ptr<Bench> m_bench;
};

TEST_F(TwoBitJobs, ImageMarkerPageBecomesEachSocketsTable) {
    Bytes img = bench::PatternImage(kBlocks);
    uint8_t* marker = img.data() + uint64_t{kBlocks - 1} * kBlockBytes;
    std::memcpy(marker, "Bbt0\x01\xFF", 6);
    B().Host().ImageSet(img);
    const std::set<uint32_t> bad[5] = {{}, {1}, {}, {}, {5}};
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) B().P().Device(s).FactoryBadSet(blk);
    B().Run({"program", "verify"});
    ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(B().Host().Socket(s).failuresTotal, 0u);
        const nandsim::SimNand& dev = B().P().Device(s);
        const Bytes want = twobitmodel::Page173(marker, bad[s]);
        EXPECT_EQ(Stored(dev, kBlocks - 1, 0), want);
        // Table bytes 0 .. 7 cover the 32 blocks; 8 .. 511 stay 0xFF.
        EXPECT_EQ(want[0], s == 1 ? 0xF3 : 0xFF);
        EXPECT_EQ(want[1], s == 4 ? 0xF3 : 0xFF);
        EXPECT_EQ(std::count(want.begin() + 8, want.begin() + 512, 0xFF), 504);
        // The image's bytes from 523 on, and its other pages.
        EXPECT_EQ(Bytes(want.begin() + 523, want.end()), Bytes(marker + 523, marker + kPageBytes));
        EXPECT_EQ(Stored(dev, kBlocks - 1, 7), Image(img, kBlocks - 1, 7));
        // Socket 1's logical 1 passes over its bad block 1, socket 4's
        // logical 5 over its 5; the blocks behind each Length stay erased.
        EXPECT_EQ(Stored(dev, s == 1 ? 2 : 1, 0), Image(img, 1, 0));
        EXPECT_EQ(Stored(dev, s == 4 ? 6 : 5, 9), Image(img, 5, 9));
        EXPECT_TRUE(Erased(dev, 3));
        EXPECT_TRUE(Erased(dev, 7));
    }
    EXPECT_FALSE(B().Log("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 31 ").empty());
}

TEST_F(TwoBitJobs, NoMarkerPageStopsTheProgramBeforeAnyOtherBlock) {
    struct Case {
        const char* name;
        uint32_t imageBlocks;
    };
    for (const Case& c : {Case{"image without the marker", kBlocks}, Case{"short image, padding", 6}}) {
        SCOPED_TRACE(c.name);
        Fresh();
        B().window = hostsim::JobWindow::kWholeDevice;
        B().Host().ImageSet(bench::PatternImage(c.imageBlocks));
        B().Run({"program"});
        const hostsim::OperationRecord* op = B().Op("program");
        ASSERT_NE(op, nullptr);
        ASSERT_TRUE(op->error.has_value());
        EXPECT_EQ(op->error->code, 552u);
        EXPECT_EQ(op->error->message, "Bbt0 Signature not found in image.bin");
        EXPECT_TRUE(B().Logged("BB-TABLE not found in image.bin - 0"));
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk = 0; blk < kBlocks; ++blk) EXPECT_TRUE(Erased(B().P().Device(s), blk)) << s << " " << blk;
    }
}

// A mark in the image where the descriptor looks: the first spare byte, and
// with "Special BB Mark Valid" the byte at "Bad Block Marker Offset" too.
TEST_F(TwoBitJobs, ImageMarkCheckFollowsTheDescriptor) {
    struct Case {
        const char* name;
        std::vector<uint32_t> markBytes;
        bool valid;
        bool refused;
    };
    const Case cases[] = {
        {"first spare byte", {2048}, false, true},
        {"offset 4 unchecked", {2052}, false, false},
        {"both marked, offset 4 checked", {2048, 2052}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Partitions(B(), 234, {{0, 3, 2}, {4, 7, 2}, {24, 31, 2}});
        if (c.valid) {
            B().Set("Special BB Mark Valid", "1");
            B().Set("Bad Block Marker Offset", "4");
        }
        Bytes img = bench::PatternImage(8);
        for (uint32_t at : c.markBytes) img[uint64_t{1} * kBlockBytes + at] = 0x00;
        B().Host().ImageSet(img);
        B().Run({"program"});
        const hostsim::OperationRecord* op = B().Op("program");
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->error.has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(op->error->code, 553u);
            EXPECT_EQ(op->error->message.rfind("Datafile has invalid bad block mark: blk=1, page=0", 0), 0u)
                << op->error->message;
        }
    }
}

}  // namespace
