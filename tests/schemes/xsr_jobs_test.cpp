// The XSR replacement schemes in whole jobs on the simulated programmer:
// 262 on the test-only 528-, 1056- and 2112-byte records (four sockets with
// different bad blocks, every page of every device against the layout's
// model), a separate verify that leaves 262's PCB blocks alone while a
// program with verify covers them, and a partition list ended by a missing
// key leaving no error behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "nand/faults.h"
#include "support/after_job_check.h"
#include "support/stdnand_bench.h"
#include "support/xsr_model.h"

namespace {

using namespace xsrmodel;
using bench::Bench;
using Bad = std::set<uint32_t>;

// A page as the device stores it: on a 16-bit bus every pair the other way
// round from the module's buffer.
Bytes OnDevice(const Layout& l, const uint8_t* buffer) {
    Bytes p(buffer, buffer + l.PageBytes());
    if (l.bus16)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// Where a socket's device differs from the model ("" when it does not).
std::string DeviceDiff(const nandsim::SimNand& dev, const Layout& l, const Bad& bad, const Bytes& img,
                       uint32_t imgBlocks) {
    const Placement pl = Place(l, bad);
    std::map<std::pair<uint32_t, uint32_t>, Bytes> want;
    for (auto& [at, page] : PcbPages(l, pl)) want[at] = OnDevice(l, page.data());
    for (uint32_t n = 0; n < l.ImageArea(imgBlocks); ++n)
        for (uint32_t p = 0; p < l.pages; ++p)
            want[{pl.Physical(l, n), p}] = OnDevice(l, img.data() + (uint64_t{n} * l.pages + p) * l.PageBytes());
    const Bytes erased(l.PageBytes(), 0xFF);
    for (uint32_t b = 0; b < l.devBlocks; ++b)
        for (uint32_t p = 0; p < l.pages; ++p) {
            const std::string where = "block " + std::to_string(b) + " page " + std::to_string(p);
            const uint8_t* got = dev.Page(b, p);
            const Bytes have = got != nullptr ? Bytes(got, got + l.PageBytes()) : erased;
            if (bad.count(b)) {
                Bytes mark = erased;
                if (p < 2) mark[l.mainBytes] = 0x00, mark[l.mainBytes + 1] = l.bus16 ? 0x00 : 0xFF;
                if (have != mark) return where + ": a bad block was programmed";
                continue;
            }
            const auto w = want.find({b, p});
            const Bytes& expect = w != want.end() ? w->second : erased;
            if (have == expect) continue;
            size_t i = 0;
            while (have[i] == expect[i]) ++i;
            return where + " byte " + std::to_string(i) + ": " + std::to_string(have[i]) + ", expected " +
                   std::to_string(expect[i]) + (w != want.end() ? "" : " (erased)");
        }
    return "";
}

void Prepare(Bench& b, const Layout& l, const std::vector<Bad>& bad, const Bytes& img) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    for (const auto& [k, v] : l.Keys()) b.Set(k, v);
    b.Host().ImageSet(img);
}

Layout Small(uint32_t mainBytes, uint32_t spareBytes, bool bus16, bool swapped) {
    Layout l;
    l.scheme = 262;
    l.devBlocks = 256, l.pages = 8, l.mainBytes = mainBytes, l.spareBytes = spareBytes;
    l.bus16 = bus16, l.swapped = swapped;
    l.uba = 1, l.unlocked = 50, l.rbaStart = 232, l.rbaSize = 24;
    l.parts = {{1, 0, 0, 1}, {2, 1, 1, 49}, {3, 3, 50, 182}};
    return l;
}

TEST(XsrJobs, Scheme262OnTheSmallAndSixteenBitRecords) {
    struct Case {
        const char* name;
        uint32_t mainBytes, spareBytes;
        uint8_t bus;
        int query50;
    };
    const Case cases[] = {
        {"528", 512, 16, 8, 0},
        {"1056, pairs exchanged", 1024, 32, 16, 0},
        {"1056, as built", 1024, 32, 16, 1},
        {"2112, pairs exchanged", 2048, 64, 16, 0},
        {"2112, as built", 2048, 64, 16, 1},
    };
    // Clean; a locked-area bad block; bad blocks at both ends of the RBA and
    // inside it; both areas and the block below the RBA.
    const std::vector<Bad> bad = {{}, {5}, {20, 232, 233, 255}, {2, 60, 231, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout l = Small(c.mainBytes, c.spareBytes, c.bus == 16, c.bus == 16 && c.query50 == 0);
        const bench::TestDevice dev = bench::ShippedCut(256, 8, 40, c.mainBytes, c.spareBytes, c.bus);
        const Bytes img = bench::PatternImage(256, l.PageBytes(), 8, c.mainBytes);
        Bench b(&dev);
        Prepare(b, l, bad, img);
        b.Set("Check BB Marker In DataFile", "0");
        b.Host().HostQuery50Set(c.query50);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        EXPECT_EQ(afterjob::AfterJobProblems(b.P(), b.result), std::vector<std::string>{});
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
            EXPECT_EQ(DeviceDiff(b.P().Device(s), l, bad[s - 1], img, 256), "");
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// A separate verify job reads the image area only: a bit that reads back
// wrong in the locked PCB's header goes unseen by it, while a program job's
// own verify, which covers the PCB blocks, reports it.
TEST(XsrJobs, Scheme262SeparateVerifyStopsBeforeThePcbBlocks) {
    const Layout l = Small(512, 16, false, false);
    const bench::TestDevice dev = bench::ShippedCut(256, 8, 40, 512, 16, 8);
    const Bytes img = bench::PatternImage(256, l.PageBytes(), 8, 512);
    const Placement pl = Place(l, {});
    const std::string flip = "flip:" + std::to_string(pl.pcb[2]) + ":0:3";
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "program with verify" : "program, then a verify job");
        Bench b(&dev);
        Prepare(b, l, {{}, {}, {}, {}}, img);
        b.Set("Check BB Marker In DataFile", "0");
        b.P().Device(2).FaultAdd(nandsim::ParseFault(flip, bench::GeometryOf(dev)));
        if (together) {
            b.Run({"program", "verify"});
        } else {
            b.Run({"program"});
            ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
            b.Run({"verify"});
        }
        const auto& failures = b.Host().Socket(2).failures;
        if (together) {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].op, DEV_OP_VERIFY);
            EXPECT_EQ(failures[0].block, l.ImageArea(256) + 2) << "reported at the logical PCB block";
        } else {
            EXPECT_TRUE(b.result.OperationsPassed()) << "the PCB blocks are not read back";
            EXPECT_TRUE(failures.empty());
        }
        for (uint32_t s : {1u, 3u, 4u}) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// The partition list ends at the first missing key: a list of three passes
// Initialize with nothing left behind in the host or the job's records.
TEST(XsrJobs, AMissingPartitionKeyLeavesNoError) {
    for (uint32_t scheme : {77u, 172u}) {
        SCOPED_TRACE(scheme);
        Layout l;
        l.scheme = scheme, l.unlocked = 600, l.boot = 2;
        Bench b;
        Prepare(b, l, {{}, {}, {}, {}}, bench::PatternImage(12));
        b.Run({"program"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (const auto& op : b.result.operations) EXPECT_FALSE(op.error.has_value()) << op.name;
        EXPECT_TRUE(b.result.runErrors.empty());
        EXPECT_TRUE(b.Host().RunErrors().empty());
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        EXPECT_TRUE(b.Logged("Partition info number is 3 \n"));
        EXPECT_EQ(afterjob::AfterJobProblems(b.P(), b.result), std::vector<std::string>{});
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace

namespace {

// The HiFFS and WSP schemes in whole jobs on four sockets with bad blocks:
// program and verify pass with nothing left behind.
TEST(HiffsWspJobs, ProgramVerifyLeavesNothingBehind) {
    struct Case {
        uint32_t id;
        std::vector<std::pair<std::string, std::string>> settings;
    };
    const Case cases[] = {
        {163, {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "4"}}},
        {214, {}},
        {148, {{"Bad Block Table Size", "40"}, {"Bit Mask Table Size", "256"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Bench b;
        const std::vector<std::set<uint32_t>> bad = {{10}, {2046}, {}, {3, 12, 2007}};
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
        b.Set("Bad block handling type", std::to_string(c.id));
        for (const auto& [k, v] : c.settings) b.Set(k, v);
        b.Host().ImageSet(bench::PatternImage(16));
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        EXPECT_EQ(afterjob::AfterJobProblems(b.P(), b.result), std::vector<std::string>{});
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace
