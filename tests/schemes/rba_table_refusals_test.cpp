// The reserved-block-area table schemes' refusals (275, 280, 277, 193):
// geometries these layouts cannot hold, each refused with its own 553 at
// Initialize before any device is touched; and every host allocation that
// fails, raised with a clear code and text and nothing left allocated.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "support/rba_table_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;

const hostsim::OperationRecord* Raised(const Bench& b) {
    for (const auto& op : b.result.operations)
        if (op.error) return &op;
    return nullptr;
}

bool Untouched(Bench& b, const bench::TestDevice& d) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk = 0; blk < d.params.devBlocks; ++blk)
            for (uint32_t p = 0; p < d.params.pagesPerBlock; ++p)
                if (b.P().Device(s).Page(blk, p) != nullptr) return false;
    return true;
}

TEST(RbaTableRefusals, GeometriesTheLayoutsCannotHold) {
    bench::TestDevice longImage = bench::ShippedCut(2048, 2, 40);
    longImage.params.imgBlocks = 2049;
    struct Case {
        const char* name;
        uint32_t id;
        bench::TestDevice dev;
        const char* message;
    } cases[] = {
        {"280 on 2048 blocks", 280, bench::ShippedCut(2048, 2, 40), "RBA area exceeds device size."},
        {"275 on 1980 blocks", 275, bench::ShippedCut(1980, 2, 40), "RBA area exceeds device size."},
        {"277 on 900 blocks", 277, bench::ShippedCut(900, 2, 40), "RBA area exceeds device size."},
        {"an image past the device", 193, longImage, "Image blks exceed device blks"},
        {"193 on 16 blocks", 193, bench::ShippedCut(16, 2, 4), "BBT area exceeds device size."},
        {"275 with 32 spare bytes", 275, bench::ShippedCut(2048, 2, 40, 2048, 32),
         "Spare area too small for the sector codes."},
        {"193 with 32 spare bytes", 193, bench::ShippedCut(2048, 2, 40, 2048, 32),
         "Spare area too small for the sector codes."},
        {"277 with 32 spare bytes", 277, bench::ShippedCut(2048, 2, 40, 2048, 32),
         "Page too small for the 528-byte units of the table block."},
        // 64 RBA blocks: a table of 12 + 8 x 64 bytes exceeds 512 main bytes.
        {"275 on 512-byte pages", 275, bench::ShippedCut(2048, 2, 100, 512, 16),
         "Bad block table exceeds the page main area."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(&c.dev);
        b.Set("Bad block handling type", std::to_string(c.id));
        const tablemodel::Geo g{c.dev.params.devBlocks, c.dev.params.pagesPerBlock, c.dev.params.mainAreaWords,
                                c.dev.params.spareAreaWords};
        b.Host().ImageSet(tablemodel::Noise(g, 2));
        b.Run({"program"});
        const auto* op = Raised(b);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->error->code, 553u);
        EXPECT_EQ(op->error->message, c.message);
        EXPECT_TRUE(Untouched(b, c.dev));
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// Every host allocation of a job failed in turn: each failure is a raised
// error with the text of the buffer it concerns (545 for a block map), and
// whatever was taken before is given back.
TEST(RbaTableRefusals, EachFailedAllocationIsRaisedAndLeaksNothing) {
    struct Case {
        uint32_t id;
        uint32_t blocks;
        std::set<std::pair<uint32_t, std::string>> want;
    } cases[] = {
        {275, 2048,
         {{545, "No enough memory for dwBlockMap"}, {553, "No enough space for malloc m_pBBTPage."},
          {553, "No enough space for malloc m_pFillPage."}, {553, "No enough space for malloc pBadBlkPair."}}},
        {277, 2048,
         {{545, "No enough memory for dwBlockMap"}, {553, "No enough space for malloc m_pBBTPage."},
          {553, "No enough space for malloc m_PBankpage."}, {553, "No enough space for malloc pBadBlkPair."}}},
        {193, 2048,
         {{545, "No enough memory for dwBlockMap"}, {553, "No enough space for malloc m_pBBTPage."},
          {553, "No enough space for malloc pBadBlkPair."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto d = bench::ShippedCut(c.blocks, 2, 40);
        std::set<std::pair<uint32_t, std::string>> seen;
        for (int64_t n = 1; n <= 40; ++n) {
            Bench b(&d);
            b.Set("Bad block handling type", std::to_string(c.id));
            b.Set("Check BB Marker In DataFile", "0");
            b.P().Device(2).FactoryBadSet(5);  // a pair list to build
            b.Host().ImageSet(tablemodel::Noise({c.blocks, 2, 2048, 128}, 1));
            hostsim::HostFaults f;
            f.memFailAfter = n;
            b.Host().FaultsSet(f);
            b.Run({"program"});
            if (const auto* op = Raised(b)) seen.insert({op->error->code, op->error->message});
            bench::ExpectNoBreaksNoLeaks(b);
        }
        for (const auto& w : c.want) EXPECT_TRUE(seen.count(w)) << w.first << " " << w.second;
    }
}

}  // namespace
