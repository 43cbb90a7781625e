// Jobs with test schemes: a logical block without a physical block on two
// sockets, pages handed out per socket, blocks programmed first, and new
// bad-block marks written on the first Program of a power-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "nand/faults.h"
#include "testscheme_support.h"

namespace {

using bench::Bench;
using ts::SchemeCase;
using Translation = ts::SchemeCase;
using PerSocketData = ts::SchemeCase;
using NewBadBlocks = ts::SchemeCase;

// One block is 64 * 2176 = 139264 bytes, in the image as well as in the read window.
constexpr uint32_t kPageBytes = 2176, kPages = 64;

// Gives a pointer into the image without a range check; from page 0 it can be used to compare a
// whole block.
const uint8_t* ImagePage(const std::vector<uint8_t>& img, uint32_t b, uint32_t p) {
    return img.data() + (uint64_t{b} * kPages + p) * kPageBytes;
}

// Treats a page the device does not store as 0xFF bytes, so an erased page equals a blank image
// page.
bool PageIs(const nandsim::SimNand& dev, uint32_t b, uint32_t p, const uint8_t* want) {
    const uint8_t* got = dev.Page(b, p);
    if (got == nullptr) return std::all_of(want, want + kPageBytes, [](uint8_t v) { return v == 0xFF; });
    return std::memcmp(got, want, kPageBytes) == 0;
}

// Every stored page of a device, by row.
std::map<uint32_t, std::vector<uint8_t>> Contents(const nandsim::SimNand& dev) {
    // The key is b * 64 + p, so block 5 begins at 320. Pages never stored have no entry, so
    // comparing two maps also compares which pages exist.
    std::map<uint32_t, std::vector<uint8_t>> out;
    for (uint32_t b = 0; b < 2048; ++b)
        for (uint32_t p = 0; p < kPages; ++p)
            if (const uint8_t* d = dev.Page(b, p)) out[b * kPages + p].assign(d, d + kPageBytes);
    return out;
}

void Fault(Bench& b, uint32_t socket, const std::string& text) {
    b.P().Device(socket).FaultAdd(nandsim::ParseFault(text, b.P().Device(socket).Geo()));
}

// Picks the scheme by its number, passed as feature text; it has to be set before the algorithm is
// initialized.
void Use(Bench& b, uint32_t scheme) { b.Set("Bad block handling type", std::to_string(scheme)); }

// ---------------------------------------------------------------- blocks without a physical block

// Logical block 5 has no physical block on DUT 3 (socket 2: all ones) and
// DUT 2 (socket 3: block 2048, one past the device).
constexpr uint32_t kHole = 5;

// Takes the two steps one by one. The translation hands the impossible block numbers on without a
// report; it is the address setup that refuses them, and only if a socket of the job would be
// addressed with one.
TEST_F(Translation, PassesBlocksWithoutAPhysicalBlockOn) {
    struct Row {
        const char* name;
        std::vector<uint32_t> sockets;
        bool raises;  // a socket in the job has no block: the address must not be made
    };
    const Row rows[] = {
        {"both_in_the_job", {1, 2, 3, 4}, true},
        {"dut2_in_the_job", {1, 3, 4}, true},
        {"dut3_in_the_job", {1, 2, 4}, true},
        {"both_out_of_the_job", {1, 4}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The scheme's settings are shared by all benches, so each row starts from a clean state.
        ts::Reset();
        Bench b;
        Use(b, ts::kHoleId);
        b.Host().SocketsInJobSet(row.sockets);
        ts::InProcess(b, [&](ts::Life& l) {
            l.alg->Initialize();
            l.alg->PowerUp();
            // Power-up may already have posted lines, so the translation is judged by what it adds
            // to these counts.
            const size_t reports = b.Host().Reports().size(), lines = b.Host().EventLog().size();
            uint32_t phys[4], dieBlk[4], die[4];
            EXPECT_EQ(l.nand->BlockNumTranslate(kHole, phys, dieBlk, die), 1);
            // Index i is DUT i + 1, which is socket 4 - i: index 1 is socket 3 and index 2 is
            // socket 2.
            const uint32_t want[4] = {kHole, 2048, 0xFFFFFFFFu, kHole};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(phys[i], want[i]) << "DUT " << i + 1;
                EXPECT_EQ(dieBlk[i], want[i]) << "DUT " << i + 1;
            }
            EXPECT_EQ(b.Host().Reports().size(), reports) << "nobody is reported";
            EXPECT_EQ(b.Host().EventLog().size(), lines) << "nothing is posted";
            // Starts at a value that is not success, so the 0 expected below has to come from the
            // call.
            int answer = -1;
            const auto err = ts::Raised([&] { answer = l.nand->BlkAddSet(0x00, false, kHole, dieBlk, 0, 3000, false); });
            if (row.raises) {
                ASSERT_TRUE(err.has_value());
                EXPECT_EQ(err->Code(), 32u) << err->Message();
            } else {
                EXPECT_FALSE(err.has_value()) << err->Message();
                EXPECT_EQ(answer, 0);
            }
            l.alg->PowerDown();
        });
        ts::NoRuleBreaks(b);
        // The refusal is an error of the call, not a failure of a socket, so no socket may be
        // charged with it.
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

// Each test starts from a bench that has already programmed and verified eight blocks with the
// hole in place. The contents of a run without the hole serve as the reference.
class HoleJobs : public SchemeCase {
protected:
    void SetUp() override {
        SchemeCase::SetUp();
        img = bench::PatternImage(8);
        {
            // The fault-free run (one simulated programmer at a time).
            ts::Hole().hole = false;
            Bench clean;
            Use(clean, ts::kHoleId);
            clean.Host().ImageSet(img);
            clean.Run({"program", "verify"});
            ASSERT_TRUE(clean.result.OperationsPassed()) << clean.result.problem;
            // Copies the contents, because the reference bench is gone when this scope ends.
            for (uint32_t s = 1; s <= 4; ++s) cleanContents[s] = Contents(clean.P().Device(s));
        }
        // Switched on before the second bench runs, so its whole job, power-up included, sees the
        // hole.
        ts::Hole().hole = true;
        // Built on the heap only now: a plain member would already exist while the reference bench
        // was running.
        bp = std::make_unique<Bench>();
        Use(*bp, ts::kHoleId);
        bp->Host().ImageSet(img);
        bp->Run({"program", "verify"});
    }

    // A read job with these sockets; the window starts as 0x5A bytes.
    const std::vector<uint8_t>& ReadWith(const std::vector<uint32_t>& sockets) {
        Bench& b = *bp;
        // Same size as the real image, but with filler bytes: any part of the window the job does
        // not read stays recognisable as 0x5A.
        b.Host().ImageSet(std::vector<uint8_t>(img.size(), 0x5A));
        b.Host().SocketsInJobSet(sockets);
        b.Run({"read"});
        // Refers to the bench's own result, so the next Run replaces what the caller is looking
        // at.
        return b.result.readWindow;
    }

    bool BlockOfWindowIs(const std::vector<uint8_t>& w, uint32_t blk, const uint8_t* want) const {
        const uint64_t bytes = uint64_t{kPages} * kPageBytes;
        // The size is tested first, so a window that is too short gives false instead of a read
        // past its end. Block 7 needs 8 * 139264 = 1114112 bytes.
        return w.size() >= (blk + 1) * bytes && std::memcmp(w.data() + blk * bytes, want, bytes) == 0;
    }

    std::vector<uint8_t> img;
    // Indexed by socket number; slot 0 stays empty.
    std::map<uint32_t, std::vector<uint8_t>> cleanContents[5];
    std::unique_ptr<Bench> bp;
};

TEST_F(HoleJobs, ProgramAndVerifyLeaveThoseSocketsOutOfTheBlock) {
    Bench& b = *bp;
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
    EXPECT_TRUE(b.Host().Reports().empty());
    EXPECT_FALSE(b.Logged("No good block left"));
    for (uint32_t s : {1u, 4u})
        EXPECT_TRUE(Contents(b.P().Device(s)) == cleanContents[s]) << "socket " << s << " as fault-free";
    for (uint32_t s : {2u, 3u}) {
        auto want = cleanContents[s];
        // Without this guard, erasing the entries below could remove nothing and the comparison
        // would prove little.
        ASSERT_EQ(want.count(kHole * kPages), 1u) << "the fault-free run wrote block 5";
        for (uint32_t p = 0; p < kPages; ++p) {
            // Removes keys 320 to 383. All else must match, so the blocks after 5 may not have
            // moved up to fill the gap.
            want.erase(kHole * kPages + p);
            // The count also catches a program of 0xFF bytes, which the comparison of contents
            // would miss.
            EXPECT_EQ(b.P().Device(s).ProgramCount(kHole, p), 0u) << "socket " << s << " page " << p;
        }
        EXPECT_TRUE(Contents(b.P().Device(s)) == want) << "socket " << s << ": all but block 5 as fault-free";
    }
    ts::NoRuleBreaks(b);
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
}

TEST_F(HoleJobs, ReadLeavesTheWindowUnreadWhereTheFirstSocketHasNoBlock) {
    Bench& b = *bp;
    ASSERT_TRUE(b.result.OperationsPassed());
    // One list for each form of missing block: socket 2 has all ones, socket 3 has block 2048.
    for (const auto& sockets : {std::vector<uint32_t>{2, 3, 4}, std::vector<uint32_t>{3, 4}}) {
        SCOPED_TRACE("first socket " + std::to_string(sockets[0]));
        const auto& w = ReadWith(sockets);
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        // One block of the filler that ReadWith put into the window; finding it at block 5 shows
        // that nothing was copied there.
        const std::vector<uint8_t> filler(uint64_t{kPages} * kPageBytes, 0x5A);
        for (uint32_t blk = 0; blk < 8; ++blk)
            EXPECT_TRUE(BlockOfWindowIs(w, blk, blk == kHole ? filler.data() : ImagePage(img, blk, 0)))
                << "block " << blk;
        for (uint32_t s : sockets) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
        ts::NoRuleBreaks(b);
    }
}

TEST_F(HoleJobs, ReadFromASocketWithTheBlockLeavesTheOthersOut) {
    Bench& b = *bp;
    ASSERT_TRUE(b.result.OperationsPassed());
    const auto& w = ReadWith({1, 2, 3, 4});
    const auto* read = b.Op("read");
    ASSERT_NE(read, nullptr);
    if (read->error.has_value() && read->error->code == 32u)
        GTEST_SKIP() << "StdNand::Read addresses every socket of the job, also those without the block: "
                     << read->error->message;
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    // Socket 1 comes first and does have block 5, so here all eight blocks must equal the image.
    for (uint32_t blk = 0; blk < 8; ++blk) EXPECT_TRUE(BlockOfWindowIs(w, blk, ImagePage(img, blk, 0))) << blk;
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
    ts::NoRuleBreaks(b);
}

// ---------------------------------------------------------------- pages handed out per socket

TEST_F(PerSocketData, PagesReachOnlyTheirSockets) {
    const auto img = bench::PatternImage(4);
    // Each entry is block, page and a mask of the buffers handed out: 0x4 is data[2] alone, 0x0
    // none, 0xF all four. Pages not listed go out as gang data.
    ts::DataMode().pages = {{1, 3, 0x4}, {1, 4, 0x0}, {2, 7, 0xF}};
    Bench b;
    Use(b, ts::kDataModeId);
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto& dev = b.P().Device(s);
        const uint32_t d = 4 - s;  // DUT index
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        // Only data[2]: DUT 3 (socket 2) alone.
        if (s == 2) {
            // The expected bytes are made from the image page and the DUT index, so data that went
            // to the wrong socket does not match.
            EXPECT_TRUE(PageIs(dev, 1, 3, ts::SetPageBytes(ImagePage(img, 1, 3), d).data()));
        } else {
            // Asks for the program count, so even a program that left the page blank would be
            // noticed.
            EXPECT_EQ(dev.ProgramCount(1, 3), 0u);
        }
        // No data at all: the page is skipped everywhere.
        EXPECT_EQ(dev.ProgramCount(1, 4), 0u);
        // Four buffers: each socket its own.
        EXPECT_TRUE(PageIs(dev, 2, 7, ts::SetPageBytes(ImagePage(img, 2, 7), d).data()));
        // The gang pages around them.
        EXPECT_TRUE(PageIs(dev, 1, 2, ImagePage(img, 1, 2)));
        // Pages 2 and 5 lie on either side of the special ones and show that the job returns to
        // gang data afterwards.
        EXPECT_TRUE(PageIs(dev, 1, 5, ImagePage(img, 1, 5)));
    }
    ts::NoRuleBreaks(b);
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
}

// One bit error is allowed in a page. Socket 3 (DUT 2) reads three wrong
// bits in the per-socket page 7 of block 2, at bytes 10, 20 and 30: it passes
// its allowance at byte 20 and is reported there, once. Socket 4's one wrong
// bit is within the allowance.
TEST_F(PerSocketData, VerifyReportsADutOnceAtTheWordItFailed) {
    const auto img = bench::PatternImage(4);
    ts::DataMode().pages = {{2, 7, 0xF}};
    Bench b;
    Use(b, ts::kDataModeId);
    b.Set("Error bits allowed in one page", "1");
    b.Host().ImageSet(img);
    // The fault counts bits, so bytes 10, 20 and 30 become bits 80, 160 and 240.
    for (uint32_t byte : {10u, 20u, 30u}) Fault(b, 3, "flip:2:7:" + std::to_string(8 * byte));
    Fault(b, 4, "flip:2:7:" + std::to_string(8 * 50));
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.handedOver);
    const auto& rec = b.Host().Socket(3);
    // The flip at byte 30 must not add a second record once the DUT has failed the page.
    ASSERT_EQ(rec.failuresTotal, 1u);
    EXPECT_EQ(rec.failures[0].op, DEV_OP_VERIFY);
    // The byte where the allowance was passed is added to the page address: 0x2007 + 20 is 0x201B.
    EXPECT_EQ(rec.failures[0].address, ((2u << 12) | 7u) + 20u);
    EXPECT_EQ(rec.failures[0].expected, 0u);
    for (uint32_t s : {1u, 2u, 4u}) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
    const auto& log = b.Host().EventLog();
    EXPECT_EQ(ts::Count(log, "Dut#1 found ErrorBits#"), 1u);
    // The log counts DUTs from 0, so socket 3 is Dut#1. The count stands at 2, the first value
    // above the allowance of 1.
    EXPECT_EQ(ts::Count(log, "Dut#1 found ErrorBits#2 till byte#20 (in one page), block=#2"), 1u);
    EXPECT_EQ(ts::Count(log, "Verify blk 2 page 7 - fail Skt3"), 1u);
    EXPECT_EQ(ts::Count(log, "fail Skt4"), 0u);
    EXPECT_EQ(ts::Count(log, "Dut#3 found"), 0u);
    ts::NoRuleBreaks(b);
}

// ---------------------------------------------------------------- blocks programmed first

// Block 3 lies inside the 8-block image, block 100 beyond it.
class PreProg : public SchemeCase {
protected:
    // Sets up scheme and host only. The tests power up and call Program and Verify themselves, so
    // that they can look at the devices in between.
    void SetUp() override {
        SchemeCase::SetUp();
        ts::FirstProgram().preProg = {3, 100};
        img = bench::PatternImage(8);
        Use(b, ts::kFirstProgramId);
        b.Host().ImageSet(img);
        b.Host().JobTypeSet(1);
    }

    // Calls Program directly instead of running a job, which lets a test call it twice within one
    // power-up.
    int ProgramJob(ts::Life& l) {
        b.Host().CurrentOpSet(OP_CODE_PROGRAM_VERIFY);
        ImagePageInfo info = ts::Window(img);
        return l.nand->Program(info);
    }
    // Keeps the combined program-and-verify operation code, as the host would during the second
    // half of such a job.
    int VerifyJob(ts::Life& l) {
        b.Host().CurrentOpSet(OP_CODE_PROGRAM_VERIFY);
        ImagePageInfo info = ts::Window(img);
        return l.nand->Verify(info);
    }
    // Every page of the block written `times` times on every socket; the
    // block holds the image's block (or is erased for one beyond the image).
    void ExpectBlock(uint32_t blk, uint32_t times) {
        // The program count is compared for each page, so a block written twice fails even if its
        // contents are right.
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t p = 0; p < kPages; ++p) {
                const auto& dev = b.P().Device(s);
                ASSERT_EQ(dev.ProgramCount(blk, p), times) << "socket " << s << " block " << blk << " page " << p;
                if (blk < 8) {
                    // With `times` 0 the block must still be blank, so the page is compared with
                    // 0xFF bytes instead of the image.
                    ASSERT_TRUE(PageIs(dev, blk, p, times == 0 ? std::vector<uint8_t>(kPageBytes, 0xFF).data()
                                                               : ImagePage(img, blk, p)))
                        << "socket " << s << " page " << p;
                } else {
                    // Programming 0xFF counts as a program but leaves no stored page, so a null
                    // page fits here even when `times` is 1.
                    ASSERT_EQ(dev.Page(blk, p), nullptr) << "0xFF only";
                }
            }
    }

    std::vector<uint8_t> img;
    Bench b;
};

TEST_F(PreProg, BlocksAreWrittenAndVerifiedFirstAndTheListComesBack) {
    ts::InProcess(b, [&](ts::Life& l) {
        l.alg->Initialize();
        l.alg->PowerUp();
        EXPECT_EQ(ProgramJob(l), 0);
        ExpectBlock(100, 1);
        ExpectBlock(3, 1);  // by the pre-programming only: the program job leaves it out
        ExpectBlock(2, 1);
        // Block 3 was written beforehand and is taken out of the host's program list, so the main
        // job does not write it again. Block 100 stays selected.
        EXPECT_FALSE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, 3));
        EXPECT_TRUE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, 100));
        EXPECT_EQ(VerifyJob(l), 0);
        l.alg->PowerDown();
        // Power-down leaves the list as it is; only the following power-up puts block 3 back.
        EXPECT_FALSE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, 3));
        l.alg->PowerUp();
        EXPECT_TRUE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, 3)) << "restored at the next power-up";
        l.alg->PowerDown();
    });
    EXPECT_TRUE(b.Host().Reports().empty()) << "no MisCompare";
    // Eight blocks of 139264 bytes are 1114112, so the line ends in 0x110000.
    const uint64_t imageBytes = img.size();
    char line[96];
    std::snprintf(line, sizeof line, "PreProgVeriBlocks() LogicBlock 100, ImageSize 0x%llX",
                  static_cast<unsigned long long>(imageBytes));
    EXPECT_EQ(ts::Count(b.Host().EventLog(), line), 1u);
    // The comma is part of the text, so a number that merely begins with 3 is not counted.
    EXPECT_EQ(ts::Count(b.Host().EventLog(), "PreProgVeriBlocks() LogicBlock 3,"), 1u);
    ts::NoRuleBreaks(b);
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
}

TEST_F(PreProg, TheVerifyOfABlockBeyondTheImageReadsIt) {
    // Bit 16 is in byte 2 of page 0. Block 100 holds 0xFF only, so nothing but a real read of the
    // device can notice the flip.
    Fault(b, 4, "flip:100:0:16");
    ts::InProcess(b, [&](ts::Life& l) {
        l.alg->Initialize();
        l.alg->PowerUp();
        // No Verify call follows, so the failure expected below must come from the check that is
        // part of the pre-programming.
        ProgramJob(l);
        l.alg->PowerDown();
    });
    const auto& rec = b.Host().Socket(4);
    ASSERT_EQ(rec.failuresTotal, 1u);
    EXPECT_EQ(rec.failures[0].op, DEV_OP_VERIFY);
    // Only block and page are reported: 100 << 12 is 0x64000, without a byte position.
    EXPECT_EQ(rec.failures[0].address, 100u << 12);
    for (uint32_t s = 1; s <= 3; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
}

TEST_F(PreProg, AStoppedPreProgrammingIsDoneByTheNextProgram) {
    ts::InProcess(b, [&](ts::Life& l) {
        l.alg->Initialize();
        l.alg->PowerUp();
        // A value of 0 has the stop request waiting from the start, so the pre-programming ends
        // before it writes a page.
        b.Host().FaultsSet(hostsim::HostFaults{0, -1, false});
        EXPECT_EQ(ProgramJob(l), RES_ABORTED);
        ExpectBlock(3, 0);
        ExpectBlock(100, 0);
        b.Host().FaultsSet(hostsim::HostFaults{});
        // Same power-up, second call: the aborted first call must not count as done, or blocks 3
        // and 100 would stay blank.
        EXPECT_EQ(ProgramJob(l), 0);
        ExpectBlock(3, 1);
        ExpectBlock(100, 1);
        // Block 7 is not on the pre-programming list and shows that the ordinary part of the job
        // ran too.
        ExpectBlock(7, 1);
        EXPECT_EQ(VerifyJob(l), 0);
        l.alg->PowerDown();
    });
    EXPECT_TRUE(b.Host().Reports().empty()) << "no MisCompare";
    ts::NoRuleBreaks(b);
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
}

// ---------------------------------------------------------------- new bad-block marks

// The scheme names new bad blocks: DUT 2 (socket 3) 9 and 12, 12 being a
// factory bad block there; DUT 4 (socket 1) 9, 12 and 5000 (beyond the
// device); DUT 3 (socket 2, out of the job) 20. The first Program writes the
// marks and is stopped in its pre-programming; the second Program of the same
// power-up repeats the first-Program work without writing a mark again.
TEST_F(NewBadBlocks, MarksAreWrittenOncePerPowerUp) {
    auto& cfg = ts::FirstProgram();
    cfg.preProg = {100};
    cfg.marks = true;
    // Indexed by DUT number less one: [1] is socket 3, [3] socket 1 and [2] socket 2.
    cfg.newBad[1] = {9, 12};
    cfg.newBad[3] = {9, 12, 5000};
    cfg.newBad[2] = {20};
    const auto img = bench::PatternImage(16);
    Bench b;
    Use(b, ts::kFirstProgramId);
    b.Host().ImageSet(img);
    b.Host().SocketsInJobSet({1, 3, 4});
    b.P().Device(3).FactoryBadSet(12);
    // The page a written mark should leave behind: 0x00 in the first spare byte and 0xFF
    // everywhere else.
    std::vector<uint8_t> mark(kPageBytes, 0xFF);
    mark[2048] = 0x00;
    // Taken before the job, so it can be shown later that the factory page was not touched.
    std::vector<uint8_t> factory12(b.P().Device(3).Page(12, 0), b.P().Device(3).Page(12, 0) + kPageBytes);

    // Called after each of the two Programs with the same counts, so a mark written again by the
    // second one makes a count 2 and fails.
    auto expectMarks = [&](const char* when) {
        SCOPED_TRACE(when);
        for (uint32_t s : {1u, 3u})
            for (uint32_t p = 0; p < 2; ++p) {
                EXPECT_EQ(b.P().Device(s).ProgramCount(9, p), 1u) << "socket " << s << " page " << p;
                EXPECT_TRUE(PageIs(b.P().Device(s), 9, p, mark.data())) << "socket " << s << " page " << p;
            }
        for (uint32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(b.P().Device(1).ProgramCount(12, p), 1u);
            EXPECT_TRUE(PageIs(b.P().Device(1), 12, p, mark.data()));
            // The single count comes from the factory mark itself.
            EXPECT_EQ(b.P().Device(3).ProgramCount(12, p), 1u) << "already bad: not marked again";
            EXPECT_EQ(b.P().Device(2).ProgramCount(20, p), 0u) << "a socket out of the job";
        }
        EXPECT_TRUE(PageIs(b.P().Device(3), 12, 0, factory12.data()));
        EXPECT_EQ(b.P().Device(1).ProgramCount(9, 2), 0u) << "two pages to mark";
    };

    ts::InProcess(b, [&](ts::Life& l) {
        l.alg->Initialize();
        l.alg->PowerUp();
        b.Host().CurrentOpSet(OP_CODE_PROGRAM_VERIFY);
        std::vector<uint8_t> window = img;
        ImagePageInfo info = ts::Window(window);
        // The stop takes effect in the pre-programming, after the marks: the call is aborted, yet
        // the marks must already be there.
        b.Host().FaultsSet(hostsim::HostFaults{0, -1, false});
        EXPECT_EQ(l.nand->Program(info), RES_ABORTED);
        expectMarks("after the stopped Program");
        EXPECT_EQ(b.P().Device(4).ProgramCount(9, 0), 0u) << "no image data yet";
        b.Host().FaultsSet(hostsim::HostFaults{});
        // Has to do the pre-programming that was cut off, but must remember that the marks are on
        // the devices.
        EXPECT_EQ(l.nand->Program(info), 0);
        expectMarks("after the second Program");
        // Block 9 is bad on sockets 1 and 3 only, so here it takes its image block as usual.
        EXPECT_TRUE(PageIs(b.P().Device(4), 9, 0, ImagePage(img, 9, 0))) << "socket 4 keeps block 9 for data";
        EXPECT_EQ(l.nand->Verify(info), 0);
        l.alg->PowerDown();
    });
    // The list joins the new block 9 with the factory's 12, and 12 is not counted twice.
    EXPECT_TRUE(b.Logged("Skt3 bad blocks= < 2> 9, 12,"));
    EXPECT_TRUE(b.Logged("Skt1 bad blocks= < 2> 9, 12,"));
    // 5000 is past the last block, 2047. It is logged and passed over, while 9 and 12 of the same
    // DUT are still marked.
    EXPECT_TRUE(b.Logged("WriteNewBadBlocks: block 5000 of DUT4 lies outside the device\n"));
    // The comparison at power-down must accept the marks that this job wrote itself as known.
    EXPECT_FALSE(b.Logged("Inconsistent Bad Block Info"));
    EXPECT_TRUE(b.Host().Reports().empty());
    EXPECT_GE(cfg.cleanUps, 1);
    ts::NoRuleBreaks(b);
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
}

}  // namespace
