// Schemes 99 and 157 in whole jobs in-process (program and verify on four
// sockets, the after-job check of every run): a socket whose FS table value
// lies past its capacity, or whose placed partition runs past its reserved
// range, fails at power-up while the others are programmed and verify; an
// image that ends before its FS table is refused before anything is written,
// in the image's own window (a short read) and in the whole-device window
// (the 0xFF padding, a value no socket can hold).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPages = 64, kPageBytes = 2176;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Part {
    uint32_t start, size, code, flag, max = 0;
};

void SetParts(Bench& b, uint32_t id, const std::vector<Part>& parts) {
    b.Set("Bad block handling type", std::to_string(id));
    for (uint32_t i = 0; i < 16; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{kNone, 0, 0, 0};
        const std::string k = "MTK Partition " + std::to_string(i + 1) + " ";
        b.Set(k + "Start", std::to_string(p.start));
        b.Set(k + "Size", std::to_string(p.size));
        b.Set(k + "CodeFlag", std::to_string(p.code));
        b.Set(k + (id == 99 ? "MFlag" : "MRFlag"), std::to_string(p.flag));
        if (id == 157) b.Set(k + "Max blocks", std::to_string(p.max));
    }
    if (id == 157) {
        b.Set("Version", "0");
        b.Set("Feature set", "0");
    }
}

Bytes TableImage(uint32_t blocks, uint32_t tableBlock, const std::vector<uint32_t>& values) {
    Bytes img = bench::PatternImage(blocks);
    for (size_t l = 0; l < values.size(); ++l)
        for (int i = 0; i < 4; ++i) img[tableBlock * kBlockBytes + 4 * l + i] = static_cast<uint8_t>(values[l] >> (8 * i));
    return img;
}

struct JobRow {
    const char* name;
    uint32_t id;
    std::vector<Part> parts;
    Bytes image;
    uint32_t failingSocket;  // the other three pass
    std::set<uint32_t> bad;  // its factory bad blocks
    uint32_t logical;        // the logical block its report names
    std::string line;
    uint32_t checkLogical, checkPhysical;  // a block the passing sockets carry
};

TEST(MtkFdmJobs, OneSocketFailsAtPowerUpTheOthersProgramAndVerify) {
    const std::vector<JobRow> rows = {
        {"99: a table value past one socket's capacity",
         99,
         {{0, 2, 1, 0}, {2, 1, 1, 0}, {3, 2, 1, 1}, {8, 256, 0, 3}},
         TableImage(13, 12, {0, 1, 242}),
         2,
         {20, 30},
         10,
         "FS block 2 (logical block 10) names a position past the FS capacity on DUT2 \n",
         10,
         11},
        {"157: a placed partition with more bad blocks than its Max blocks leave room for",
         157,
         {{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 4, 1, 0, 5}, {8, 2, 1, 0, 0}, {16, 256, 0, 0, 1}},
         TableImage(19, 18, {0}),
         3,
         {4, 5},
         6,
         "No good block below block 8 for logical block 6 on DUT3 \n",
         9,
         9},
    };
    for (const JobRow& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b;
        SetParts(b, r.id, r.parts);
        for (uint32_t blk : r.bad) b.P().Device(r.failingSocket).FactoryBadSet(blk);
        b.Host().ImageSet(r.image);
        b.Run({"program", "verify"});
        for (const auto& op : b.result.operations) {
            EXPECT_FALSE(op.error.has_value()) << op.name << ": " << op.error->message;
        }
        EXPECT_EQ(b.Log(r.line).size(), 1u);
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            const nandsim::SimNand& dev = b.P().Device(s);
            if (s == r.failingSocket) {
                ASSERT_EQ(rec.failuresTotal, 1u);
                EXPECT_EQ(rec.failures[0].op, READ);
                EXPECT_EQ(rec.failures[0].address, r.logical << 12);
                EXPECT_EQ(rec.failures[0].expected, 1u);
                EXPECT_EQ(dev.Page(r.checkPhysical, 0), nullptr) << "nothing written on the failed socket";
                continue;
            }
            EXPECT_EQ(rec.failuresTotal, 0u);
            const uint8_t* p = dev.Page(r.checkPhysical, 1);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(0, std::memcmp(p, r.image.data() + (uint64_t{r.checkLogical} * kPages + 1) * kPageBytes, kPageBytes));
        }
    }
}

TEST(MtkFdmJobs, AnImageEndingBeforeItsFsTableIsRefusedBeforeAnyWrite) {
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole-device window" : "the image's window");
        Bench b;
        if (whole) b.window = hostsim::JobWindow::kWholeDevice;
        SetParts(b, 99, {{0, 2, 1, 0}, {2, 1, 1, 0}, {3, 2, 1, 1}, {8, 256, 0, 3}});
        b.Host().ImageSet(bench::PatternImage(6));  // the table would be in block 12
        b.Run({"program", "verify"});
        ASSERT_FALSE(b.result.operations.empty());
        const auto& init = b.result.operations.front();
        EXPECT_EQ(init.name, "initialize");
        ASSERT_TRUE(init.error.has_value());
        EXPECT_EQ(init.error->code, 552u);
        EXPECT_EQ(init.error->file, "BBMgr_MTK");
        EXPECT_EQ(init.error->message,
                  whole ? "Image Error: FS block 0 (logical block 8) has table value 4294967295, the regions hold 244."
                        : "Image Error: the image ends inside the FS table at offset 0x198000");
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).Page(0, 0), nullptr);
    }
}

}  // namespace
