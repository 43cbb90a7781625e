// The Palm (93), MTK MTD (213), Avaya header (267), mixed-ECC (259) and
// block-0 remap-list (261) schemes in whole jobs on the simulated
// programmer with four sockets: every device block against a model of the
// scheme's placement and generated pages, the failing socket's report and
// line, the image mark check on the remap page, and verify with a flipped
// spare bit under and above the on-chip ECC boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "nand/faults.h"
#include "support/partition_support.h"
#include "support/partrest_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using parttest::Settings;
using namespace partrestmodel;

// Marks the factory bad blocks before any job runs, picks the scheme by its number, then applies
// the row's own keys. bad is indexed by socket number, 1 to 4.
void Prepare(Bench& b, const Row& r, const std::vector<uint8_t>& img) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : r.bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", std::to_string(r.id));
    for (const auto& [k, v] : r.settings) b.Set(k, v);
    b.Host().ImageSet(img);
}

// Checks one socket page by page. A generated page takes precedence over an image page, and a page
// that is neither must still be unwritten, so stray writes are caught as well as missing ones.
void ExpectDevice(Bench& b, const Row& r, uint32_t socket, const std::vector<uint8_t>& img) {
    const BadSet& bad = r.bad[socket];
    const Placement at = r.model(bad);
    // Rows without generated pages leave the pages function empty, and calling it would throw, so
    // an empty set stands in.
    const Generated gen = r.pages ? r.pages(bad, socket, img) : Generated{};
    const auto& dev = b.P().Device(socket);
    for (uint32_t blk = 0; blk < kDevBlocks; ++blk) {
        // The content of bad blocks is not compared.
        if (bad.count(blk)) continue;
        const auto it = at.find(blk);
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            const auto g = gen.find({blk, p});
            // Placement maps a device block to an image block. The 64-bit product keeps the byte
            // offset from overflowing 32 bits.
            const uint8_t* want = g != gen.end()   ? g->second.data()
                                  : it != at.end() ? img.data() + (uint64_t{it->second} * kPages + p) * kPageBytes
                                                   : nullptr;
            if (want == nullptr) {
                ASSERT_EQ(got, nullptr) << "block " << blk << " page " << p << " written";
                continue;
            }
            // A failed ASSERT leaves only this helper, so the caller still goes on to the next
            // socket.
            ASSERT_NE(got, nullptr) << "block " << blk << " page " << p << " missing";
            for (uint32_t i = 0; i < kPageBytes; ++i)
                ASSERT_EQ(got[i], want[i]) << "block " << blk << " page " << p << " byte " << i;
        }
    }
}

TEST(PartrestJobs, ProgramVerifyPlacesEverySocketAgainstItsModel) {
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        const auto img = MakeImage(r.imageBlocks);
        Bench b;
        Prepare(b, r, img);
        b.Run({"program", "verify"});
        // Holds for rows with failing sockets too: a socket that fails does not fail the
        // operation, and its own report is examined below.
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            const auto f = r.failing.find(s);
            if (f == r.failing.end()) {
                EXPECT_EQ(rec.failuresTotal, 0u);
                // Adds the first failure and the log to the test output, then skips the page
                // compare, which would only bury the cause.
                if (rec.failuresTotal != 0) {
                    std::string log;
                    for (const auto& l : b.Log("")) log += l + "|";
                    ADD_FAILURE() << "op " << rec.failures[0].op << " at "  << rec.failures[0].address << " exp " << rec.failures[0].expected << " log " << log;
                    continue;
                }
                ExpectDevice(b, r, s, img);
                continue;
            }
            // A failing socket must report exactly one failure, as a READ at address 0, and log
            // the line its row names.
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1);
            EXPECT_TRUE(b.Logged(f->second)) << f->second;
            // The failing socket must have stopped before programming: each of its good blocks is
            // still unwritten.
            for (uint32_t blk = 0; blk < kDevBlocks; ++blk) {
                if (r.bad[s].count(blk)) continue;
                for (uint32_t p = 0; p < kPages; ++p) ASSERT_EQ(b.P().Device(s).Page(blk, p), nullptr) << blk;
            }
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// With the image mark check on (the default), the remap page's first ECC
// byte sits where the factory mark is looked for: the job stops with 553.
TEST(PartrestJobs, RemapPageWithTheImageMarkCheckOnStopsTheProgram) {
    // Takes the last row by position, so a row added after it changes which scheme this test runs.
    const Row& r = Rows().back();
    const auto img = MakeImage(r.imageBlocks);
    Bench b;
    Prepare(b, r, img);
    // Set after Prepare, so that it comes later than the row's own keys.
    b.Set("Check BB Marker In DataFile", "1");
    b.Run({"program"});
    const auto* op = b.Op("program");
    ASSERT_NE(op, nullptr);
    // Stops here when there is no error, since the lines below read through the optional.
    ASSERT_TRUE(op->error.has_value());
    EXPECT_EQ(op->error->code, 553u);
    EXPECT_EQ(op->error->file, "stdnand");
    EXPECT_TRUE(b.Logged("Datafile has invalid bad block mark: blk=0, page=0"));
    bench::ExpectNoBreaksNoLeaks(b);
}

// A spare bit read inverted: ignored in partition 2 (on-chip ECC on, the
// spare left out of the compare), a verify failure in partition 1.
TEST(PartrestJobs, MixedEccVerifyComparesTheSpareOnlyBelowPartitionTwo) {
    // Found by position like the remap row, so inserting a row before index 3 breaks this test.
    const Row& r = Rows()[3];
    const auto img = MakeImage(r.imageBlocks);
    struct Case {
        uint32_t block, page;
        bool fails;
    } cases[] = {{15, 3, false}, {4, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // A new bench for each case keeps the fault of one case out of the next.
        Bench b;
        Prepare(b, r, img);
        b.Run({"program"});
        ASSERT_TRUE(b.result.OperationsPassed());
        nandsim::FaultSpec f;
        f.kind = nandsim::FaultKind::Flip;
        f.block = c.block;
        f.page = c.page;
        // A bit offset from the page start: byte 2068, bit 1, which is 20 bytes past the 2048 data
        // bytes and so in the spare.
        f.bit = (2048 + 20) * 8 + 1;
        // The fault is added after programming, and on device 1 alone. Verify is therefore limited
        // to socket 1.
        b.P().Device(1).FaultAdd(f);
        b.Host().SocketsInJobSet({1});
        b.Run({"verify"});
        const auto& rec = b.Host().Socket(1);
        if (!c.fails) {
            EXPECT_EQ(rec.failuresTotal, 0u);
            continue;
        }
        // The number of reports is left open. Only the first one is checked for its operation,
        // block and page.
        ASSERT_GE(rec.failuresTotal, 1u);
        EXPECT_EQ(rec.failures[0].op, DEV_OP_VERIFY);
        EXPECT_EQ(rec.failures[0].block, c.block);
        EXPECT_EQ(rec.failures[0].page, c.page);
    }
}


// ---- 117 on a test-only record of 1024 blocks (the table's limit) of 4
// pages: the job covers the image, so the image covers the device to reach
// the table block.

constexpr uint32_t kSmallPages = 4;

bench::TestDevice Device1024() { return bench::ShippedPages(1024, kSmallPages); }

// Built on first use and shared by the tests below, since the image covers all 1024 blocks.
const std::vector<uint8_t>& Image1024() {
    static const std::vector<uint8_t> img = MakeImage(1024, kSmallPages);
    return img;
}

TEST(PartrestJobs, LastBlockTableOnTheThousandBlockRecord) {
    const auto d = Device1024();
    // d is declared before b, which holds a pointer to it, so it is destroyed after b.
    const auto& img = Image1024();
    Bench b(&d);
    // Entry 0 is a filler, as sockets count from 1. Socket 2 loses its last two blocks, socket 3
    // its last four, and socket 4 has bad blocks away from the end.
    const BadSet bad[5] = {{}, {}, {1022, 1023}, {1020, 1021, 1022, 1023}, {3, 700}};
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", "117");
    for (const auto& [k, v] : L5000Keys()) b.Set(k, v);
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const std::vector<parttest::Part> parts{{0, 9, 8}, {10, 29, 18}};
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto& rec = b.Host().Socket(s);
        // Four bad blocks in a row at the end leave socket 3 without a table, so it must fail with
        // the logged line. Its device content is not compared.
        if (s == 3) {
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_TRUE(b.Logged("There are 4 bad blocks straight on SKT 3 \n"));
            continue;
        }
        EXPECT_EQ(rec.failuresTotal, 0u);
        Placement at = QmpModel(bad[s], parts);
        // The table goes to the last good block: 1023 on sockets 1 and 4, 1021 on socket 2.
        uint32_t table = 1023;
        while (bad[s].count(table)) --table;
        const auto& dev = b.P().Device(s);
        // The table block stands for image block 1023 whatever its position, replacing any
        // placement the model gave it. This matters for pages 2 and 3, which still carry image
        // data.
        at[table] = 1023;
        for (uint32_t blk = 0; blk < 1024; ++blk) {
            if (bad[s].count(blk)) continue;
            const auto it = at.find(blk);
            for (uint32_t p = 0; p < kSmallPages; ++p) {
                const uint8_t* got = dev.Page(blk, p);
                std::vector<uint8_t> want;
                // Page 0 is built without a bad block list, page 1 with the socket's own. Both
                // take precedence over the image.
                if (blk == table && p < 2)
                    want = L5000Page(p == 0 ? nullptr : &bad[s]);
                else if (it != at.end())
                    want.assign(img.begin() + (uint64_t{it->second} * kSmallPages + p) * kPageBytes,
                                img.begin() + (uint64_t{it->second} * kSmallPages + p + 1) * kPageBytes);
                // An empty want means that neither the table nor the image covers this page, so it
                // must be unwritten.
                if (want.empty()) {
                    ASSERT_EQ(got, nullptr) << "block " << blk << " page " << p;
                    continue;
                }
                ASSERT_NE(got, nullptr) << "block " << blk << " page " << p;
                ASSERT_EQ(std::memcmp(got, want.data(), kPageBytes), 0) << "block " << blk << " page " << p;
            }
        }
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

// The table page holds block 1013's entry where the factory mark is looked
// for: with the image mark check on, a socket with 1013 bad stops the job.
TEST(PartrestJobs, LastBlockTableEntryOfBlock1013MeetsTheImageMarkCheck) {
    const auto d = Device1024();
    Bench b(&d);
    // One bad block on one socket is enough: the error belongs to the whole program operation, not
    // just to socket 2.
    b.P().Device(2).FactoryBadSet(1013);
    b.Set("Bad block handling type", "117");
    for (const auto& [k, v] : L5000Keys()) b.Set(k, v);
    b.Set("Check BB Marker In DataFile", "1");
    b.Host().ImageSet(Image1024());
    b.Run({"program"});
    const auto* op = b.Op("program");
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(op->error.has_value());
    EXPECT_EQ(op->error->code, 553u);
    // The log names the table's place, block 1023 and page 1, where the bad block list is written,
    // and not the bad block 1013 itself.
    EXPECT_TRUE(b.Logged("Datafile has invalid bad block mark: blk=1023, page=1"));
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(PartrestJobs, LastBlockTableIsRefusedOnThisDeviceWithNothingWritten) {
    // The default bench device is used here in place of the 1024-block one.
    Bench b;
    b.Set("Bad block handling type", "117");
    for (const auto& [k, v] : L5000Keys()) b.Set(k, v);
    b.Host().ImageSet(MakeImage(30));
    b.Run({"program"});
    EXPECT_FALSE(b.result.OperationsPassed());
    // Looks through all operations for code 553 raised under the scheme's own name. Another error
    // would also fail the job but does not count as the refusal.
    bool refused = false;
    for (const auto& op : b.result.operations)
        if (op.error && op.error->code == 553 && op.error->file == "BBMgr_L5000_MPF_BBT") refused = true;
    EXPECT_TRUE(refused) << b.result.problem;
    // The refusal must come before the first write, so each page on all four sockets is still
    // blank.
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk = 0; blk < kDevBlocks; ++blk)
            for (uint32_t p = 0; p < kPages; ++p) ASSERT_EQ(b.P().Device(s).Page(blk, p), nullptr);
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
