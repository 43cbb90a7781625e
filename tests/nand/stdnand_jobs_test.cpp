// Whole jobs on four simulated sockets: what lands on each device, what each
// socket reports, and that nothing is left allocated or broken.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "nand/faults.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;

// A page is 2048 main bytes followed by 128 spare bytes, so one block of 64 pages takes 139264
// bytes of an image.
constexpr uint32_t kPageBytes = 2176, kPages = 64;

// Sockets count from 1. The text is parsed against the geometry of the same device that gets the
// fault, and blocks named in it are physical ones.
void Fault(Bench& b, uint32_t socket, const std::string& text) {
    b.P().Device(socket).FaultAdd(nandsim::ParseFault(text, b.P().Device(socket).Geo()));
}

// The skip placement: logical n on the n-th good block, counted from 0.
std::vector<uint32_t> SkipPlacement(uint32_t logical, const std::set<uint32_t>& bad, uint32_t blocks = 2048) {
    // With bad blocks 3, 4 and 40, logical 0 to 5 land on 0, 1, 2, 5, 6 and 7, and logical 10 on
    // 12. If the good blocks run out first, the list is shorter than `logical`.
    std::vector<uint32_t> at;
    for (uint32_t phys = 0; phys < blocks && at.size() < logical; ++phys)
        if (!bad.count(phys)) at.push_back(phys);
    return at;
}

const uint8_t* ImagePage(const std::vector<uint8_t>& img, uint32_t b, uint32_t p) {
    // Block 3, page 2 starts at (3 * 64 + 2) * 2176 = 422144. Nothing checks the range, so the
    // image must hold the block asked for.
    return img.data() + (uint64_t{b} * kPages + p) * kPageBytes;
}

// Every logical block of the image on its physical block, bad blocks as the
// factory left them, every other block erased.
void ExpectSkipLayout(Bench& b, uint32_t socket, const std::vector<uint8_t>& img, uint32_t logical,
                      const std::set<uint32_t>& bad) {
    const auto& dev = b.P().Device(socket);
    const auto at = SkipPlacement(logical, bad);
    // Splits the device in two: the first loop compares these blocks with the image, the second
    // shows that nothing was written anywhere else.
    std::set<uint32_t> used(at.begin(), at.end());
    for (uint32_t l = 0; l < at.size(); ++l) {
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = dev.Page(at[l], p);
            const uint8_t* want = ImagePage(img, l, p);
            // An image page of 0xFF only may be absent from the device, because an erased page
            // already reads that way. Any other absent page is lost data.
            const bool erasedWant = std::all_of(want, want + kPageBytes, [](uint8_t v) { return v == 0xFF; });
            if (got == nullptr) {
                // A failed ASSERT leaves this helper only; the calling test goes on with its next
                // socket.
                ASSERT_TRUE(erasedWant) << "socket " << socket << " logical " << l << " page " << p << " missing";
            } else {
                ASSERT_EQ(std::memcmp(got, want, kPageBytes), 0)
                    << "socket " << socket << " logical " << l << " on " << at[l] << " page " << p;
            }
        }
    }
    for (uint32_t blk = 0; blk < 2048; ++blk) {
        if (used.count(blk)) continue;
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            // The factory mark sits in pages 0 and 1 of a bad block, at the first spare byte. The
            // other pages of that block fall to the else branch and must hold nothing.
            if (bad.count(blk) && p < 2) {
                ASSERT_NE(got, nullptr);
                ASSERT_EQ(got[2048], 0x00) << "socket " << socket << " keeps the mark of " << blk;
            } else {
                ASSERT_EQ(got, nullptr) << "socket " << socket << " block " << blk << " page " << p << " written";
            }
        }
    }
}

struct Layout {
    // Slot 0 stays unused so that a socket number can be the index.
    std::set<uint32_t> bad[5];  // per socket 1..4
};

// Has to run before the job, since the scan at power-up reads the factory marks. The same bench is
// returned.
Bench& Prepared(Bench& b, const Layout& l, const std::vector<uint8_t>& img) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : l.bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Host().ImageSet(img);
    return b;
}

// Uses EXPECT throughout, so one broken rule does not hide a leak. The pool count belongs to the
// latest Run, so call this after it.
void NoBreaksNoLeaks(Bench& b) {
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(b.P().Device(s).RuleBreaks().empty()) << "socket " << s;
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    EXPECT_EQ(b.result.poolBlocksLeft, 0u);
}

// The sockets differ on purpose, so a placement shared between them would show: logical 5 goes to
// block 6 on socket 1, 5 on socket 2, and 7 on sockets 3 and 4.
const Layout kLayout = {{{}, {5, 37}, {}, {3, 4, 40}, {0 + 1, 2, 2047}}};

TEST(StdNandProgram, ProgramVerifyPlacesEachSocketOnItsGoodBlocks) {
    // 48 blocks are enough to pass the bad blocks 37 and 40 as well: logical 47 ends on 49 on
    // socket 1 and on 50 on socket 3.
    const auto img = bench::PatternImage(48);
    Bench b;
    Prepared(b, kLayout, img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
        ExpectSkipLayout(b, s, img, 48, kLayout.bad[s]);
    }
    NoBreaksNoLeaks(b);
}

TEST(StdNandProgram, AProgramFailureFailsItsSocketAlone) {
    const auto img = bench::PatternImage(24);
    // Runs the same fault twice. Without the stop the other three sockets must finish with
    // complete data; with it the program operation itself ends in an error, and their contents are
    // not compared.
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        Bench b;
        Prepared(b, kLayout, img);
        // Socket 3 holds logical 6 on physical 6 (its bad blocks are 3, 4, 40: no, 3 and 4 come first).
        const auto at = SkipPlacement(24, kLayout.bad[3]);
        // The fault needs the physical block: at[10] is 12, because blocks 3 and 4 are skipped.
        Fault(b, 3, "program-fail:" + std::to_string(at[10]));
        // The first two values are the points at which a stop request and a failed allocation
        // strike; -1 leaves them off.
        if (stop) b.Host().FaultsSet(hostsim::HostFaults{-1, -1, true});
        b.Run({"program", "verify"});
        const auto& rec = b.Host().Socket(3);
        ASSERT_GE(rec.failuresTotal, 1u);
        EXPECT_EQ(rec.failures[0].op, DEV_OP_PROGRAM);
        // The report names the logical block, not physical 12: (10 << 12) | 1 is 0xA001.
        EXPECT_EQ(rec.failures[0].address, (10u << 12) | 1u) << "found at the next page";
        EXPECT_EQ(rec.failures[0].expected, 192);
        // Mask bits run against the socket numbers: socket s is bit 4 - s, so socket 3 gives bit
        // 1.
        EXPECT_EQ(b.Host().Reports()[0].rawMask, 0x2) << "socket 3 is DUT 2";
        if (stop) {
            EXPECT_EQ(b.Op("program")->result, RES_PROG_FAIL);
        } else {
            // A failed socket does not fail the operation while others are left to finish.
            EXPECT_EQ(b.Op("program")->result, 0);
            for (uint32_t s : {1u, 2u, 4u}) {
                EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
                ExpectSkipLayout(b, s, img, 24, kLayout.bad[s]);
            }
        }
        NoBreaksNoLeaks(b);
    }
}

struct FlipRow {
    const char* name;
    const char* allowed;  // "Error bits allowed in one page", nullptr: not set
    // Wrong bits planted in one page; up to the allowance, that number included, the page passes.
    int flips;
    bool fails;
};

TEST(StdNandVerify, BitErrorAllowances) {
    const FlipRow rows[] = {{"two_of_two", "2", 2, false}, {"three_of_two", "2", 3, true}, {"none_allowed", nullptr, 1, true}};
    const auto img = bench::PatternImage(8);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b;
        b.Host().ImageSet(img);
        if (row.allowed != nullptr) b.Set("Error bits allowed in one page", row.allowed);
        // The last number counts bits within the page: 100, 108 and 116 fall into bytes 12, 13 and
        // 14, so each flip spoils a byte of its own.
        for (int k = 0; k < row.flips; ++k) Fault(b, 2, "flip:5:3:" + std::to_string(100 + 8 * k));
        b.Run({"program", "verify"});
        const auto& rec = b.Host().Socket(2);
        // Three wrong bits still make one failure, since the page is reported and not each bit.
        EXPECT_EQ(rec.failuresTotal, row.fails ? 1u : 0u);
        if (row.fails && !rec.failures.empty()) {
            EXPECT_EQ(rec.failures[0].op, DEV_OP_VERIFY);
            EXPECT_EQ(rec.failures[0].address, (5u << 12) | 3u);
        }
        if (row.fails && row.allowed != nullptr) {
            EXPECT_TRUE(b.Logged("Verify blk 5 page 3 - fail Skt2 (3 bit-errors)"));
        }
        for (uint32_t s : {1u, 3u, 4u}) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        NoBreaksNoLeaks(b);
    }
}

TEST(StdNandErase, EraseThenBlankLeavesFactoryMarksAlone) {
    const auto img = bench::PatternImage(16);
    Bench b;
    Prepared(b, kLayout, img);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    // The devices keep their contents between the two runs, so the second job erases what the
    // first one programmed.
    b.Host().SocketsInJobSet({1, 2, 3, 4});
    b.Run({"erase", "blank"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        // 16 logical blocks reach no further than physical 17, so the first 64 blocks cover all
        // programmed data and the bad blocks except 2047.
        for (uint32_t blk = 0; blk < 64; ++blk) {
            const bool bad = kLayout.bad[s].count(blk) != 0;
            // An erased block has no stored page, so page 0 may exist only where a factory mark
            // survived the erase.
            EXPECT_EQ(b.P().Device(s).Page(blk, 0) != nullptr, bad) << s << " " << blk;
        }
    }
    NoBreaksNoLeaks(b);
}

TEST(StdNandBlank, ANonBlankWordFailsAtItsAddress) {
    Bench b;
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    page[7] = 0x5A;
    // Puts the page straight into the device, without a program operation, so the blank check is
    // the only operation run.
    b.P().Device(4).PageLoad(3, 2, page.data());
    b.Run({"blank"});
    const auto& rec = b.Host().Socket(4);
    ASSERT_EQ(rec.failuresTotal, 1u);
    EXPECT_EQ(rec.failures[0].op, DEV_OP_BLANKCHECK);
    // The byte position is added to the page address: 0x3002 + 7 is 0x3009.
    EXPECT_EQ(rec.failures[0].address, ((3u << 12) | 2u) + 7u);
    EXPECT_EQ(rec.failures[0].expected, 0xFFFF);
    for (uint32_t s = 1; s <= 3; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
}

TEST(StdNandRead, ReadsTheFirstSocketIntoTheWindow) {
    const auto img = bench::PatternImage(12);
    Bench b;
    Layout l;
    // Socket 2 holds logical 1 on block 2, so a window filled in physical order would differ from
    // the image from block 1 on.
    l.bad[2] = {1, 4};
    Prepared(b, l, img);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    // Takes the image away from the host, so matching bytes in the window can only come from the
    // device.
    b.Host().ImageSet({});
    b.Host().SocketsInJobSet({2, 3});
    b.Run({"read"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const auto& w = b.result.readWindow;
    // The window spans the whole device, 285212672 bytes, although only 12 blocks were programmed.
    ASSERT_EQ(w.size(), 2048ull * kPages * kPageBytes);
    EXPECT_EQ(std::memcmp(w.data(), img.data(), img.size()), 0) << "socket 2's blocks in logical order";
    EXPECT_TRUE(std::all_of(w.begin() + static_cast<long>(img.size()), w.begin() + static_cast<long>(img.size()) + 4096,
                            [](uint8_t v) { return v == 0xFF; }));
}

TEST(StdNandHostFaults, AStopRequestPassesNoSocketAndBreaksNothing) {
    const auto img = bench::PatternImage(16);
    for (int n : {3, 9}) {
        SCOPED_TRACE(n);
        Bench b;
        b.Host().ImageSet(img);
        // The first value sets when the host asks to stop; the two values of n interrupt the job
        // at different points.
        b.Host().FaultsSet(hostsim::HostFaults{n, -1, false});
        b.Run({"program", "verify"});
        EXPECT_EQ(b.Op("program")->result, RES_ABORTED);
        NoBreaksNoLeaks(b);
    }
}

TEST(StdNandHostFaults, AFailedHostAllocationIsAnErrorWithoutALeak) {
    const auto img = bench::PatternImage(4);
    uint64_t count = 0;
    {
        // The scope ends the reference bench before the next one is built. Its allocation count
        // tells the loop below how many failure points there are.
        Bench clean;
        clean.Host().ImageSet(img);
        clean.Run({"program", "verify"});
        ASSERT_TRUE(clean.result.OperationsPassed());
        count = clean.Host().Allocations();
    }
    // With a count of 0 the loop would not run and the test would pass without checking anything.
    ASSERT_GT(count, 0u);
    for (int n = 1; n <= static_cast<int>(count); ++n) {
        SCOPED_TRACE(n);
        Bench b;
        b.Host().ImageSet(img);
        // Fails the n-th allocation, counted from 1, so over the loop each allocation of the clean
        // run fails once.
        b.Host().FaultsSet(hostsim::HostFaults{-1, n, false});
        b.Run({"program", "verify"});
        EXPECT_FALSE(b.result.OperationsPassed());
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
        EXPECT_EQ(b.result.poolBlocksLeft, 0u);
    }
}

TEST(StdNandProgram, AMarkedImagePageIsRefusedWithoutCuttingAProgramShort) {
    auto img = bench::PatternImage(6);
    // Byte (3 * 64 + 0) * 2176 + 2048 = 419840 of the image, the first spare byte of that page.
    img[(3 * kPages + 0) * kPageBytes + 2048] = 0x00;  // block 3's page 0 carries a mark
    Bench b;
    b.Host().ImageSet(img);
    b.Run({"program"});
    const auto* prog = b.Op("program");
    ASSERT_NE(prog, nullptr);
    ASSERT_TRUE(prog->error.has_value());
    EXPECT_EQ(prog->error->code, 553u);
    EXPECT_TRUE(b.Logged("Datafile has invalid bad block mark: blk=3, page=0\n"));
    // Page 63 of block 2 comes directly before page 0 of block 3 in programming order.
    EXPECT_EQ(std::memcmp(b.P().Device(1).Page(2, 63), ImagePage(img, 2, 63), kPageBytes), 0)
        << "the page before the refused one is whole";
    NoBreaksNoLeaks(b);
}

TEST(StdNandProgram, FillBadBlocksWithZerosOnTheirSocketsOnly) {
    const auto img = bench::PatternImage(8);
    Bench b;
    Prepared(b, kLayout, img);
    b.Set("Fill bad block with zero", "1");
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed());
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : kLayout.bad[s])
            for (uint32_t p = 0; p < 2; ++p) {
                // Blocks 40 and 2047 lie beyond the 8-block image, so the fill must reach bad
                // blocks that no image data comes near.
                const uint8_t* pg = b.P().Device(s).Page(blk, p);
                ASSERT_NE(pg, nullptr);
                EXPECT_TRUE(std::all_of(pg, pg + kPageBytes, [](uint8_t v) { return v == 0; })) << s << " " << blk;
            }
    // Block 5 is bad on socket 1 only: on socket 2 it holds image data.
    EXPECT_EQ(std::memcmp(b.P().Device(2).Page(5, 0), ImagePage(img, 5, 0), kPageBytes), 0);
    NoBreaksNoLeaks(b);
}

}  // namespace
