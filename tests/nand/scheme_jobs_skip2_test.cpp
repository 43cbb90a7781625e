// Whole jobs of the required-good, MLC page-skip, table-block, pinned block 0,
// read-back, area-limited and plain skip schemes on four simulated sockets:
// what lands on each device against a model built in the test, what each
// socket reports, and that nothing is broken or left allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "support/e2e10_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using e2e10::DeviceModel;
using e2e10::kBlockBytes;
using e2e10::kPageBytes;
using e2e10::kPages;

using Bad = std::set<uint32_t>;
using Settings = std::vector<std::pair<std::string, std::string>>;

// Half-open like an iterator range: Range(4, 10) holds 4 to 9, six blocks, and equal bounds give
// an empty set. The bad-block counts in the tables below follow from this, for example Range(100,
// 140) is 40 blocks.
std::set<uint32_t> Range(uint32_t from, uint32_t to) {
    std::set<uint32_t> s;
    for (uint32_t b = from; b < to; ++b) s.insert(b);
    return s;
}

// Sockets 1..4 with these factory bad blocks, the image, the settings.
void Prepare(Bench& b, const std::vector<Bad>& bad, const std::vector<uint8_t>& img, const Settings& settings) {
    // The loop runs over the sets given, not over four sockets, so {{5}} marks socket 1 alone and
    // {} marks none. Sockets count from 1 and the vector from 0.
    for (uint32_t s = 1; s <= bad.size(); ++s)
        for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    b.Host().ImageSet(img);
    for (const auto& [k, v] : settings) b.Set(k, v);
}

// Checks the four devices even when a job ran on fewer, so a stray operation on an idle socket
// shows up too. It can follow a job whose operation raised: that error sits in the operation's
// record, not in runErrors.
void NoBreaksNoLeaks(Bench& b) {
    for (uint32_t s = 1; s <= 4; ++s) {
        const auto& br = b.P().Device(s).RuleBreaks();
        EXPECT_TRUE(br.empty()) << "socket " << s << ": " << br.size() << " rule break(s), first "
                                << (br.empty() ? "" : nandsim::RuleKindName(br[0].kind)) << " at block "
                                << (br.empty() ? 0 : br[0].block) << " page " << (br.empty() ? 0 : br[0].page);
    }
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    EXPECT_EQ(b.result.poolBlocksLeft, 0u);
    EXPECT_TRUE(b.result.runErrors.empty());
    EXPECT_TRUE(b.result.kernelErrors.empty());
}

// Every operation ran to its end without an error.
void NoErrors(const Bench& b) {
    // Checked first because a problem of the whole run can leave the operation list short, and the
    // loop below would then pass over whatever is missing.
    EXPECT_TRUE(b.result.problem.empty()) << b.result.problem;
    // The streamed text is evaluated only when the expectation fails, which is exactly when the
    // error holds a value to dereference.
    for (const auto& o : b.result.operations)
        EXPECT_FALSE(o.error.has_value()) << o.name << ": " << o.error->code << " " << o.error->message;
}

// The part of a host failure record that the tests pin down. Tests that need another field, such
// as the address, read the host's record directly.
struct Fail {
    uint32_t op, block, page;
    uint16_t expected;
    // Lets EXPECT_EQ compare whole Fails vectors, so an extra, missing or reordered failure counts
    // as a mismatch.
    bool operator==(const Fail&) const = default;
};
// Must stay in the namespace of Fail: googletest finds it by argument-dependent lookup when it
// prints a mismatch.
std::ostream& operator<<(std::ostream& os, const Fail& f) {
    return os << "{op " << f.op << ", block " << f.block << ", page " << f.page << ", expected " << f.expected << "}";
}
using Fails = std::vector<Fail>;

// Keeps the order in which the host recorded the failures, and gives an empty vector for a socket
// that passed.
Fails Failures(Bench& b, uint32_t s) {
    Fails out;
    for (const auto& f : b.Host().Socket(s).failures) out.push_back({f.op, f.block, f.page, f.expected});
    return out;
}

// The failure a scheme reports for a socket after the scan (too many bad
// blocks, block 0, a partition without room ...).
const Fail kScanFail = {READ, 0, 0, 1};

// Socket s failed at the scan with this log line and was left as it came
// from the factory.
void StoppedAtScan(Bench& b, uint32_t s, const Bad& bad, const std::string& logged) {
    // The whole list is compared, so a second failure from a later program or verify on this
    // socket would show here.
    EXPECT_EQ(Failures(b, s), Fails{kScanFail});
    EXPECT_TRUE(b.Logged(logged));
    DeviceModel m;
    // The model holds the factory marks and nothing else, so a single page written to the stopped
    // socket appears in the Diff.
    m.Factory(bad);
    EXPECT_EQ(m.Diff(b.P().Device(s)), "");
}

// One expected error of an operation: which operation raised it, then the code, source name and
// text it must carry.
struct Raise {
    const char* op;
    uint32_t code;
    const char* file;
    const char* message;
};

// ASSERT leaves this helper only, not the calling test. It stops the null or empty error from
// being dereferenced, while the caller's later expectations still run.
void ExpectRaise(const Bench& b, const Raise& r) {
    const hostsim::OperationRecord* op = b.Op(r.op);
    ASSERT_NE(op, nullptr) << r.op;
    ASSERT_TRUE(op->error.has_value()) << r.op << " raised nothing";
    EXPECT_EQ(op->error->code, r.code);
    EXPECT_EQ(op->error->file, r.file);
    EXPECT_EQ(op->error->message, r.message);
}

// googletest accepts only letters, digits and underscores in a parameter name, so "94 size 0 fails
// nobody" becomes "94_size_0_fails_nobody". Rows whose names differ in punctuation alone would
// collide, and the names must be unique. The cast is needed because isalnum is undefined for
// negative char values.
std::string Name(std::string s) {
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

// ---------------------------------------------------------------- 94, 88: required good area

struct RgbRow {
    // Ends up both in the generated test name and in the printed parameter, so it has to stay
    // unique within the table.
    const char* name;
    uint32_t id;
    // Holds the area keys alone; the test puts the scheme type in front from id.
    Settings settings;
    std::vector<Bad> bad;     // sockets 1..4
    std::vector<Fails> fails; // sockets 1..4
    // Lines that must appear in the log. Other lines are not ruled out.
    std::vector<std::string> log;
};

// The run is blocks 100 to 107, since 100 + 8 = 108 is the first block past it. It has to be
// defined above the tables that copy it, because initialisation within one source file follows the
// order of definition.
const Settings kRun100x8 = {{"Required good block area: Start block", "100"},
                            {"Required good block area: Number of blocks", "8"}};

// Takes the first list by value and appends to that copy, so shared constants such as kRun100x8
// stay unchanged.
Settings With(Settings s, const Settings& more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// A bad block inside the run fails its socket with a record naming that block, as 107 does for the
// run 100 to 107, while 99 and 108 lie outside and are skipped. The row with keys 20 and 5 covers
// 20 to 24, so 22 fails and 19, 25 and 30 do not; there the record is the general scan failure
// instead.
const RgbRow kRgbRows[] = {
    {"94 start 100 size 8: 107 fails at scan time, 108 is skipped", 94, kRun100x8, {{}, {107}, {108}, {99}},
     {{}, {{READ, 107, 2048, 0}}, {}, {}}, {}},
    {"94 size 0 fails nobody", 94,
     {{"Required good block area: Start block", "100"}, {"Required good block area: Number of blocks", "0"}},
     {{100}, {101}, {}, {107}}, {{}, {}, {}, {}}, {}},
    {"88: 9 fails, 10 is skipped", 88, {}, {{9}, {10}, {}, {0}},
     {{{READ, 9, 2048, 0}}, {}, {}, {{READ, 0, 2048, 0}}}, {}},
    {"88 with area keys 20/5: a bad 22 fails by the base check", 88,
     {{"Required good block area: Start block", "20"}, {"Required good block area: Number of blocks", "5"}},
     {{22}, {25}, {19, 30}, {}}, {{kScanFail}, {}, {}, {}}, {"Bad block in Required good block area on Skt1"}},
    {"a block bad on two sockets in the run gives two reports", 94, kRun100x8, {{103}, {}, {103, 200}, {}},
     {{{READ, 103, 2048, 0}}, {}, {{READ, 103, 2048, 0}}, {}}, {}},
    // The bad blocks of nandhost's 88 run: 88 marks every page of them on the
    // sockets in the job; 94 over the same run 0..9 writes no mark.
    {"88 marks the bad blocks of the sockets in the job", 88, {}, {{12, 700}, {30}, {5}, {12}},
     {{}, {}, {{READ, 5, 2048, 0}}, {}}, {}},
    {"94 start 0 size 10 writes no marks", 94,
     {{"Required good block area: Start block", "0"}, {"Required good block area: Number of blocks", "10"}},
     {{12, 700}, {30}, {5}, {12}}, {{}, {}, {{READ, 5, 2048, 0}}, {}}, {}},
};

// googletest picks this up by argument-dependent lookup and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const RgbRow& r, std::ostream* os) { *os << r.name; }

// The instantiation below registers these tests as Rows/Skip2RequiredGoodJob, so the plain TESTs
// that reuse the name form a suite of their own and do not take this fixture.
class Skip2RequiredGoodJob : public ::testing::TestWithParam<RgbRow> {};

TEST_P(Skip2RequiredGoodJob, ProgramVerify) {
    const RgbRow& row = GetParam();
    // 112 blocks reach past the run 100 to 107, so the skipping at and after the run is covered by
    // image data.
    const auto img = bench::PatternImage(112);
    Bench b;
    Prepare(b, row.bad, img, With({{"Bad block handling type", std::to_string(row.id)}}, row.settings));
    b.Run({"program", "verify"});
    NoErrors(b);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(b, s), row.fails[s - 1]);
        DeviceModel m;
        m.Factory(row.bad[s - 1]);
        // A failed socket keeps a model with the factory marks alone. The passing ones get the
        // image and, for 88, the extra marks on their bad blocks, including blocks outside the run
        // such as 700.
        if (row.fails[s - 1].empty()) {
            m.Skip(img, 112, row.bad[s - 1]);
            if (row.id == 88) e2e10::Marks88(m, row.bad[s - 1]);
        }
        EXPECT_EQ(m.Diff(b.P().Device(s)), "") << "failed at power-up: nothing written";
    }
    for (const auto& l : row.log) EXPECT_TRUE(b.Logged(l)) << l;
    NoBreaksNoLeaks(b);
}

INSTANTIATE_TEST_SUITE_P(Rows, Skip2RequiredGoodJob, ::testing::ValuesIn(kRgbRows),
                         [](const auto& i) { return Name(i.param.name); });

// Every socket failing in the run leaves the scan no socket: the algorithm
// raises after the report that failed the last one.
TEST(Skip2RequiredGoodJob, AllFourSocketsInTheRun) {
    struct Case {
        uint32_t id;
        Settings settings;
        std::vector<Bad> bad;
    };
    // Each socket gets one bad block inside the run, 100 to 107 for scheme 94 and 0 to 9 for
    // scheme 88, so none is left to carry on.
    const Case cases[] = {{94, kRun100x8, {{101}, {102}, {100}, {107}}}, {88, {}, {{1}, {2}, {0}, {9}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Bench b;
        Prepare(b, c.bad, bench::PatternImage(2), With({{"Bad block handling type", std::to_string(c.id)}}, c.settings));
        b.Run({"program", "verify"});
        ExpectRaise(b, {"power_up", 553, "stdnand", "Unknown error calling ReportBadBlock"});
        // A null record means the operation was not started: the raise in power_up ended the run
        // before program.
        EXPECT_EQ(b.Op("program"), nullptr);
        for (uint32_t s = 1; s <= 4; ++s) {
            // Each set holds one block, so its first element is the one reported. The parentheses
            // around Fails are needed because the preprocessor would split the macro argument at
            // the commas inside the braces.
            EXPECT_EQ(Failures(b, s), (Fails{{READ, *c.bad[s - 1].begin(), 2048, 0}})) << s;
            DeviceModel m;
            m.Factory(c.bad[s - 1]);
            EXPECT_EQ(m.Diff(b.P().Device(s)), "") << s;
        }
        NoBreaksNoLeaks(b);
    }
}

// These settings and page layouts must be turned down in initialize, before power_up touches a
// device. An empty image and no bad blocks are therefore enough.
TEST(Skip2RequiredGoodJob, Refusals) {
    bench::TestDevice small = bench::Shipped();
    // 16-bit words give 2 x 1024 = 2048 main bytes and 2 x 32 = 64 spare bytes a page, the spare
    // size both schemes reject.
    small.parms.dataWidth = 16;
    small.params.mainAreaWords = 1024;
    small.params.spareAreaWords = 32;
    struct Case {
        const char* name;
        uint32_t id;
        Settings settings;
        // Null selects the bench's default device.
        const bench::TestDevice* dev;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"94 without a start", 94, {{"Required good block area: Number of blocks", "8"}}, nullptr, "BBMgr_Skip_RGB",
         "Missed Special Feature 'Required good block area: Start block'"},
        {"94 without a size", 94, {{"Required good block area: Start block", "100"}}, nullptr, "BBMgr_Skip_RGB",
         "Missed Special Feature 'Required good block area: Number of blocks'"},
        {"94 on 32 spare words", 94, kRun100x8, &small, "BBMgr_Skip_RGB",
         "Only Large page devices supportted by this BBM now"},
        {"88 on 32 spare words", 88, {}, &small, "BBMgr_Skip_Inventec",
         "Only Large page devices supportted by this BBM now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.dev);
        Prepare(b, {}, {}, With({{"Bad block handling type", std::to_string(c.id)}}, c.settings));
        b.Run({"program"});
        ExpectRaise(b, {"initialize", 553, c.file, c.message});
        EXPECT_EQ(b.Op("power_up"), nullptr);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

// ---------------------------------------------------------------- MLC page skips

struct MlcRow {
    // Scheme number, passed as the handling type and shown in the trace of a failing row.
    uint32_t id;
    std::set<uint32_t> left;  // pages of logical block 0 that stay erased (64 pages)
};

// Programs eight blocks under four schemes and checks that the fixed pages are left out for
// logical block 0 alone, and that the verify accepts them as erased.
TEST(Skip2MlcJob, FixedPagesOfLogicalBlock0StayErased) {
    const MlcRow rows[] = {{98, {2, 3, 4, 5}}, {138, Range(4, 10)}, {176, Range(4, 10)}, {186, Range(4, 10)}};
    // Socket 2 stops at the scan. Socket 3 puts logical 7 on block 8, and socket 4 keeps logical 0
    // on block 0 but moves logical 1 to block 2, so the skipped pages are checked together with
    // shifted blocks.
    const std::vector<Bad> bad = {{}, {0}, {7}, {1}};
    const auto img = bench::PatternImage(8);
    for (const MlcRow& row : rows) {
        SCOPED_TRACE(row.id);
        Bench b;
        Prepare(b, bad, img, {{"Bad block handling type", std::to_string(row.id)}});
        b.Run({"program", "verify"});
        NoErrors(b);
        StoppedAtScan(b, 2, bad[1], "Block 0 is bad on Skt2");
        for (uint32_t s : {1u, 3u, 4u}) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(Failures(b, s), Fails{}) << "the verify passes";
            // The physical block of logical 0. It is block 0 on these three sockets, since the one
            // with a bad block 0 is handled above.
            const uint32_t first = skip2::SkipModel(bad[s - 1], 0);
            DeviceModel m;
            m.Factory(bad[s - 1]).Block(first, img, 0, row.left);
            for (uint32_t l = 1; l < 8; ++l) m.Block(skip2::SkipModel(bad[s - 1], l), img, l);
            EXPECT_EQ(m.Diff(b.P().Device(s)), "");
            // The Diff cannot tell an untouched page from one programmed with 0xFF, so the program
            // count has to show that nothing was sent.
            for (uint32_t p : row.left) EXPECT_EQ(b.P().Device(s).ProgramCount(first, p), 0u) << "page " << p;
            // The pages on either side of the gap: 1 and 6 for pages 2 to 5, 3 and 10 for pages 4
            // to 9. This needs a set without holes that starts above page 0, as the subtraction is
            // unsigned.
            for (uint32_t p : {*row.left.begin() - 1, *row.left.rbegin() + 1})
                EXPECT_EQ(b.P().Device(s).ProgramCount(first, p), 1u) << "neighbour page " << p;
        }
        NoBreaksNoLeaks(b);
    }
}

// 139: a page blank over main and spare is left out of a program job only;
// one 0xFE byte makes it a page like any other.
TEST(Skip2MlcJob, BlankPagesSkippedInProgramOnly) {
    auto img = bench::PatternImage(3);
    // Blanks page 3 of logical block 1 over main and spare together, the page that the program job
    // is to leave out.
    std::memset(img.data() + (1 * kPages + 3) * kPageBytes, 0xFF, kPageBytes);
    std::memset(img.data() + (2 * kPages + 7) * kPageBytes, 0xFF, kPageBytes);
    // Byte 2175 lies in the spare area, past the 2048 main bytes, so a test for blankness that
    // read the main area alone would wrongly skip this page.
    img[(2 * kPages + 7) * kPageBytes + 2175] = 0xFE;
    struct Case {
        std::vector<std::string> jobs;
        bool skipped;
    };
    // The same image runs twice: with program alone the blank page is skipped, while adding verify
    // to the job makes the scheme program it.
    for (const Case& c : {Case{{"program"}, true}, Case{{"program", "verify"}, false}}) {
        SCOPED_TRACE(c.jobs.size());
        Bench b;
        Prepare(b, {{}, {}, {1}, {}}, img, {{"Bad block handling type", "139"}});
        // Has to exist before Run, because the skip messages go to the console and not to the
        // event log.
        console::Capture cap;
        b.Run(c.jobs);
        NoErrors(b);
        const std::vector<std::string> lines = cap.Lines();
        // One line is expected for four sockets, and it names logical block 1. On socket 3 that
        // block sits on physical block 2.
        const size_t skips = std::count(lines.begin(), lines.end(), "Page Skip on Blk = 1, Page = 3");
        EXPECT_EQ(skips, c.skipped ? 1u : 0u);
        // Counts each line that starts with the skip text. Equality with the exact match above
        // means no other page was reported, page 7 of block 2 included.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("Page Skip on", 0) == 0; }),
                  static_cast<long>(skips));
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const Bad bad = s == 3 ? Bad{1} : Bad{};
            // On socket 3, where block 1 is bad, logical 1 lands on block 2 and logical 2 on block
            // 3. On the others the numbers are unchanged.
            const uint32_t one = skip2::SkipModel(bad, 1), two = skip2::SkipModel(bad, 2);
            // Programming 0xFF leaves the same content as skipping the page, so the model below is
            // the same for both cases and only this count tells them apart.
            EXPECT_EQ(b.P().Device(s).ProgramCount(one, 3), c.skipped ? 0u : 1u);
            EXPECT_EQ(b.P().Device(s).ProgramCount(two, 7), 1u) << "the page with one 0xFE byte";
            EXPECT_EQ(b.P().Device(s).ProgramCount(one, 4), 1u);
            DeviceModel m;
            m.Factory(bad).Skip(img, 3, bad);
            EXPECT_EQ(m.Diff(b.P().Device(s)), "");
            EXPECT_EQ(Failures(b, s), Fails{});
        }
        NoBreaksNoLeaks(b);
    }
}

// ---------------------------------------------------------------- 238: table block, 242: one block more

constexpr char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

// Builds the page as it lies in the program buffer: text, its terminating zero, blanks, and one
// zero at markByte. The text has 40 characters, so sizeof copies 41 bytes. Swapping covers bytes 0
// to 41 to keep whole pairs, and the mark byte, which lies in the spare area, is not touched by
// it.
std::vector<uint8_t> MarkerPage(uint32_t markByte, uint32_t pageBytes = kPageBytes, bool swapped = false) {
    std::vector<uint8_t> page(pageBytes, 0xFF);
    std::memcpy(page.data(), kMark, sizeof kMark);
    page.at(markByte) = 0x00;
    if (swapped)
        for (uint32_t i = 0; i < 42; i += 2) std::swap(page[i], page[i + 1]);
    return page;
}

// Each block number takes four bytes, high byte first, in ascending order because a set is sorted;
// the rest of the page is zero. Block 700 is 0x2BC and becomes 0, 0, 2, 0xBC. A list too long for
// the page makes at() throw.
std::vector<uint8_t> ListPage(const Bad& bad, uint32_t pageBytes = kPageBytes) {
    std::vector<uint8_t> page(pageBytes, 0x00);
    size_t k = 0;
    for (uint32_t blk : bad) {
        for (int j = 0; j < 4; ++j) page.at(4 * k + j) = static_cast<uint8_t>(blk >> (24 - 8 * j));
        ++k;
    }
    return page;
}

// The table block on the device's last block: marker pages, the socket's
// list, every other page erased.
void TableBlock(DeviceModel& m, uint32_t markByte, const Bad& list, uint32_t last = 2047, uint32_t pages = kPages,
                uint32_t pageBytes = kPageBytes, bool swapped = false) {
    const auto marker = MarkerPage(markByte, pageBytes, swapped);
    // With 64 pages the marker goes to pages 0, 1, 60 and 62, and the list to page 63. Pages 2 to
    // 59 and 61 stay erased.
    for (uint32_t p : {0u, 1u, pages - 4, pages - 2}) m.Program(last, p, marker.data());
    // The temporary page lives until the end of this statement, so its data may be passed on
    // within the call but not kept.
    m.Program(last, pages - 1, ListPage(list, pageBytes).data());
}

// Covers a full-size image with the table block at the end of the device: two ordinary sockets,
// one whose last block is itself bad, and one with too many bad blocks below it.
TEST(Skip2TableBlockJob, ProgramVerifyOnFourSockets) {
    // Logical 2008's pages in the image hold data: none of it may reach the table block.
    const auto img = e2e10::SparseImage(2048);
    // With 40 blocks held back, the data takes logical 0 to 2007, which is 2008 blocks. Socket 4
    // has 2007 good blocks below 2047, numbers 0 to 2006, and so falls one short. Socket 1 has two
    // bad blocks and ends its data on block 2009.
    const std::vector<Bad> bad = {{5, 700}, {}, {2047}, Range(2007, 2047)};
    Bench b;
    Prepare(b, bad, img, {{"Bad block handling type", "238"}});
    b.Run({"program", "verify"});
    NoErrors(b);

    EXPECT_EQ(Failures(b, 1), Fails{});
    EXPECT_EQ(Failures(b, 2), Fails{});
    // Block 2047 is bad on socket 3: the table lands ANDed with the factory
    // mark, and the verify finds the mark byte of logical 2008's page 0.
    ASSERT_EQ(b.Host().Socket(3).failures.size(), 1u);
    // The fields are checked one by one because the expected value in the record is not pinned
    // down here.
    EXPECT_EQ(b.Host().Socket(3).failures[0].op, DEV_OP_VERIFY);
    EXPECT_EQ(b.Host().Socket(3).failures[0].block, 2008u);
    EXPECT_EQ(b.Host().Socket(3).failures[0].page, 0u);
    // 40 bad blocks below 2047 leave socket 4's last data block no room.
    EXPECT_EQ(Failures(b, 4), Fails{kScanFail});
    EXPECT_TRUE(b.Logged("To many bad blocks on Skt4, need:41 blocks"));

    for (uint32_t s : {1u, 2u, 3u}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        DeviceModel m;
        // Skip takes 2008 logical blocks although the image has 2048, so image data from 2008 on
        // would appear as a difference if it reached the device.
        m.Factory(bad[s - 1]).Skip(img, 2008, bad[s - 1]);
        // Byte 2096 is 2 x (1024 + 24), the place of the zero when no mark position is set. On
        // socket 3 the list names block 2047 itself, the block that holds it.
        TableBlock(m, 2096, bad[s - 1]);
        EXPECT_EQ(m.Diff(b.P().Device(s)), "");
    }
    DeviceModel four;
    four.Factory(bad[3]);
    EXPECT_EQ(four.Diff(b.P().Device(4)), "") << "socket 4 gets nothing";
    const uint8_t* list = b.P().Device(1).Page(2047, 63);
    ASSERT_NE(list, nullptr);
    // Written out as literal bytes so that the layout is checked without ListPage: 5, then 700 as
    // 0x02BC, then the first byte of the zero fill.
    EXPECT_EQ(std::vector<uint8_t>(list, list + 9), (std::vector<uint8_t>{0, 0, 0, 5, 0, 0, 2, 0xBC, 0}));
    NoBreaksNoLeaks(b);
}

// A device of 128 blocks with 8 bad blocks allowed: the table block is
// logical 120 on block 127.
bench::TestDevice SmallDevice(uint8_t width = 8) {
    // Both widths give 2048 main and 128 spare bytes a page: 2048 + 128 words of one byte, or 1024
    // + 64 words of two. Page sizes and image helpers therefore fit either, and 128 - 8 = 120
    // logical blocks are left for data.
    bench::TestDevice d = bench::Shipped();
    d.parms.dataWidth = width;
    d.params.mainAreaWords = width == 8 ? 2048 : 1024;
    d.params.spareAreaWords = width == 8 ? 128 : 64;
    d.params.devBlocks = 128;
    d.params.imgBlocks = 128;
    d.params.blkBadMax = 8;
    return d;
}

// Position 10 puts the marker's zero at byte 2 x (1024 + 10) = 2068; the
// algorithm's own scan then reads byte 2058, which the marker leaves blank
// (and where no factory mark sits: no bad blocks here). The small device.
TEST(Skip2TableBlockJob, MarkPosition10) {
    const auto img = e2e10::SparseImage(128);
    const bench::TestDevice small = SmallDevice();
    Bench b(&small);
    Prepare(b, {}, img, {{"Bad block handling type", "238"}, {"BB: mark position", "10"}});
    // Sockets 3 and 4 take no part in the job, though the check at the end still looks at their
    // rule breaks.
    b.Host().SocketsInJobSet({1, 2});
    b.Run({"program", "verify"});
    NoErrors(b);
    for (uint32_t s : {1u, 2u}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(b, s), Fails{});
        DeviceModel m(128);
        m.Skip(img, 120, {});
        // The list is empty, so page 63 of block 127 is programmed with zeros throughout.
        TableBlock(m, 2068, {}, 127);
        EXPECT_EQ(m.Diff(b.P().Device(s)), "");
    }
    NoBreaksNoLeaks(b);
}

// Erase walks the scheme's map, the table block included; the next power-up
// on a device that lost a bad block writes the new list alone, on erased pages.
TEST(Skip2TableBlockJob, EraseThenAPowerUpWithFewerBadBlocks) {
    const auto img = e2e10::SparseImage(128, {0, 63});
    const bench::TestDevice small = SmallDevice();
    Bench b(&small);
    // Marks block 5 on socket 1 through the factory; the second bad block is put there by hand
    // below.
    Prepare(b, {{5}}, img, {{"Bad block handling type", "238"}});
    // Block 70 carries a bad-block mark that is not the factory's: it can go.
    std::vector<uint8_t> marked(kPageBytes, 0xFF);
    // Byte 2048 is the first spare byte, and a zero there is enough for the scan to count block 70
    // as bad.
    marked[2048] = 0x00;
    b.P().Device(1).PageLoad(70, 0, marked.data());
    b.Host().SocketsInJobSet({1});
    b.Run({"program", "verify"});
    NoErrors(b);
    EXPECT_EQ(Failures(b, 1), Fails{});
    DeviceModel first(128);
    // Both 5 and 70 are skipped, so logical 119, the last data block, lands on 121, and the table
    // lists both numbers.
    first.Factory(5).Program(70, 0, marked.data()).Skip(img, 120, {5, 70});
    TableBlock(first, 2096, {5, 70}, 127);
    EXPECT_EQ(first.Diff(b.P().Device(1)), "");

    b.Host().SocketsInJobSet({1});
    b.Run({"erase"});
    NoErrors(b);
    EXPECT_EQ(Failures(b, 1), Fails{});
    DeviceModel erased(128);
    // Block 70 keeps its mark because the erase follows the map, and a block found bad is not in
    // it.
    erased.Factory(5).Program(70, 0, marked.data());
    EXPECT_EQ(erased.Diff(b.P().Device(1)), "") << "every block of the map erased, the table block too";

    // Loading a blank page straight into the device takes the mark away, so the next scan finds
    // block 5 alone.
    b.P().Device(1).PageLoad(70, 0, std::vector<uint8_t>(kPageBytes, 0xFF).data());
    b.Host().SocketsInJobSet({1});
    b.Run({"program", "verify"});
    NoErrors(b);
    EXPECT_EQ(Failures(b, 1), Fails{});
    DeviceModel second(128);
    // Block 70 is in use again: logical 69 now lands on it, and the list holds 5 only.
    second.Factory(5).Skip(img, 120, {5});
    TableBlock(second, 2096, {5}, 127);
    EXPECT_EQ(second.Diff(b.P().Device(1)), "");
    // The first job programmed these two pages as well, so a count of 1 shows that the erase came
    // between and that the list and marker were not written over old content.
    EXPECT_EQ(b.P().Device(1).ProgramCount(127, 63), 1u);
    EXPECT_EQ(b.P().Device(1).ProgramCount(127, 0), 1u);
    NoBreaksNoLeaks(b);
}

// The 16-bit small device: the marker's bytes 0..41 swapped in pairs in the
// buffer.
TEST(Skip2TableBlockJob, SixteenBitMarkerPages) {
    // Same bytes a page as the 8-bit small device, but moved as 16-bit words, which changes the
    // order of bytes between the buffer and the device.
    const bench::TestDevice wide = SmallDevice(16);
    const auto img = e2e10::SparseImage(128, {0, 2, 63});
    Bench b(&wide);
    Prepare(b, {{3}, {}}, img, {{"Bad block handling type", "238"}});
    b.Host().SocketsInJobSet({1, 2});
    b.Run({"program", "verify"});
    NoErrors(b);
    for (uint32_t s : {1u, 2u}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(b, s), Fails{});
        const Bad bad = s == 1 ? Bad{3} : Bad{};
        DeviceModel m(128);
        m.SixteenBit(true);
        m.Factory(bad);
        // The device size is passed along because the map has to end at 128 blocks here. With
        // block 3 bad, logical 119 lands on block 120.
        for (uint32_t l = 0; l < 120; ++l) m.Block(skip2::SkipModel(bad, l, 128), img, l);
        // The earlier arguments repeat their defaults only to reach the last one, which asks for
        // the swapped marker.
        TableBlock(m, 2096, bad, 127, kPages, kPageBytes, true);
        EXPECT_EQ(m.Diff(b.P().Device(s)), "");
        // Swapped in the buffer, the text reads in order on the device; the
        // zero is the high half of spare word 24.
        const uint8_t* marker = b.P().Device(s).Page(127, 60);
        ASSERT_NE(marker, nullptr);
        // Building the string stops at the first zero, byte 40 on the device, so this also proves
        // that the terminator is back in its place after the swap.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(marker)), kMark);
        // The buffer has its zero at byte 2096, and the pair is exchanged on the way to the
        // device, so it is found at 2097 and its neighbour stays blank.
        EXPECT_EQ(marker[2096], 0xFF);
        EXPECT_EQ(marker[2097], 0x00);
    }
    NoBreaksNoLeaks(b);
}

// This scheme takes 2009 logical blocks, 0 to 2008, one more than the 2008 that 40 held-back
// blocks leave. A socket may thus have 39 bad blocks, and the 40 on socket 3 are too many.
TEST(Skip2ExtraBlockJob, ReedSolomonProgramsOneBlockMore) {
    const auto img = e2e10::SparseImage(2048);
    // Socket 4 has 39 bad blocks: its logical 2008 lands on 2047, the last.
    const std::vector<Bad> bad = {{}, {3, 1000}, Range(100, 140), Range(1, 40)};
    Bench b;
    Prepare(b, bad, img, {{"Bad block handling type", "242"}});
    b.Run({"program"});  // the devices are compared in full below
    NoErrors(b);
    StoppedAtScan(b, 3, bad[2], "To many bad blocks on Skt3, need:41 blocks");
    for (uint32_t s : {1u, 2u, 4u}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(b, s), Fails{});
        DeviceModel m;
        m.Factory(bad[s - 1]).Skip(img, 2009, bad[s - 1]);
        EXPECT_EQ(m.Diff(b.P().Device(s)), "");
    }
    ASSERT_NE(b.P().Device(4).Page(2047, 0), nullptr);
    // Logical 2008 plus 39 skipped blocks gives 2047. The direct comparison proves that the extra
    // block carries image data at the edge of the device.
    EXPECT_EQ(std::memcmp(b.P().Device(4).Page(2047, 0), e2e10::ImagePage(img, 2008, 0), kPageBytes), 0);
    NoBreaksNoLeaks(b);
}

// ---------------------------------------------------------------- 254, 228: block 0 pinned

TEST(Skip2PinnedBlock0Job, Block0BadOnSocket2) {
    const auto img = bench::PatternImage(5);
    // Socket 2 is the case that separates the two schemes. Socket 3 checks ordinary skipping under
    // both, with logical 2 on block 3.
    const std::vector<Bad> bad = {{}, {0}, {2}, {}};
    for (uint32_t id : {254u, 228u}) {
        SCOPED_TRACE(id);
        Bench b;
        Prepare(b, bad, img, {{"Bad block handling type", std::to_string(id)}});
        b.Run({"program", "verify"});
        NoErrors(b);
        DeviceModel two;
        two.Factory(0);
        if (id == 254) {
            // Logical 0 stays on bad block 0, ANDed with the factory mark; the
            // scheme fails nobody, the verify finds the mark byte.
            two.Block(0, img, 0);
            // The later blocks are placed as if block 0 had been skipped, so logical 1 goes to
            // block 2 and logical 4 to block 5. Block 1 stays erased, and the Diff after the
            // branches checks that as well.
            for (uint32_t l = 1; l < 5; ++l) two.Block(l + 1, img, l);
            ASSERT_EQ(b.Host().Socket(2).failures.size(), 1u);
            EXPECT_EQ(b.Host().Socket(2).failures[0].op, DEV_OP_VERIFY);
            EXPECT_EQ(b.Host().Socket(2).failures[0].address, 0u) << "block 0, page 0";
            EXPECT_FALSE(b.Logged("Block 0 is bad on Skt2"));
        } else {
            // Under 228 the socket is stopped at the scan, so the model keeps the factory mark and
            // nothing more.
            EXPECT_EQ(Failures(b, 2), Fails{kScanFail});
            EXPECT_TRUE(b.Logged("Block 0 is bad on Skt2"));
        }
        EXPECT_EQ(two.Diff(b.P().Device(2)), "");
        for (uint32_t s : {1u, 3u, 4u}) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(Failures(b, s), Fails{});
            DeviceModel m;
            m.Factory(bad[s - 1]).Skip(img, 5, bad[s - 1]);
            EXPECT_EQ(m.Diff(b.P().Device(s)), "");
        }
        NoBreaksNoLeaks(b);
    }
}

// ---------------------------------------------------------------- 140: read-back

// Socket 1 alone, every block tagged; 7 and 105 factory bad; block 9 holds a
// zero at spare byte 5 of page 0, which only a descriptor testing that byte
// calls bad.
struct ReadRow {
    const char* name;
    // Holds the read-back keys; the test adds the scheme type in front.
    Settings settings;
    // The settled window, as the summary shows it.
    bool readBad, moved;
    // The first device block and the number of blocks after the limits are applied, not the values
    // typed into the keys.
    uint32_t from, total;
    // May differ from the factory set, because the mark style and location decide which byte the
    // scan looks at.
    Bad found;  // the device blocks the scan finds bad
    std::string markLine;
    // Null when the settings are accepted. For a refused row the test returns early, so its window
    // and found set are not used.
    const char* refused;  // the message of a refusal at Initialize
};

// Block 105 is chosen to fall inside the window that starts at 100, and 7 to fall outside it.
const Bad kFactory140 = {7, 105};

// The total is cut to what is left on the device, 2048 - 100 = 1948, whether the key is too large
// or absent, and a start of 2048 falls back to 0. Location 5 means spare byte 2048 + 5 = 2053 on
// this 8-bit device, where block 9 has its zero and the factory marks do not show.
const ReadRow kReadRows[] = {
    {"no keys", {}, false, false, 0, 2048, kFactory140, "", nullptr},
    {"moved from 100 total 50, device block 105 bad and image block 5 unread",
     {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "50"}},
     false, true, 100, 50, kFactory140, "", nullptr},
    {"not moved from 100 total 2000 is cut to 1948",
     {{"BBM RB: Read Chip Blocks From", "100"}, {"BBM RB: Total Read Blocks", "2000"}}, false, false, 100, 1948,
     kFactory140, "", nullptr},
    {"from at the limit gives 0", {{"BBM RB: Read Chip Blocks From", "2048"}}, false, false, 0, 2048, kFactory140, "",
     nullptr},
    {"not moved from 100 without a total stays on the device", {{"BBM RB: Read Chip Blocks From", "100"}}, false,
     false, 100, 1948, kFactory140, "", nullptr},
    {"moved from 100 without a total reads device 100 to 2047 into image 0 to 1947",
     {{"BBM RB: Move Read Blocks", "1"}, {"BBM RB: Read Chip Blocks From", "100"}}, false, true, 100, 1948,
     kFactory140, "", nullptr},
    {"read bad blocks", {{"BBM RB: Read Bad Blocks", "1"}}, true, false, 0, 2048, kFactory140, "", nullptr},
    {"mark style 3 at word 0", {{"BBM RB: BB Mark Style", "3"}, {"BBM RB: BB Mark Location", "0"}}, false, false, 0,
     2048, kFactory140, "BB mark located at #0th of spare area, style is 0x3\n", nullptr},
    {"mark style 4 at word 5 finds block 9, not the factory marks",
     {{"BBM RB: BB Mark Style", "4"}, {"BBM RB: BB Mark Location", "5"}}, false, false, 0, 2048, {9},
     "BB mark located at #5th of spare area, style is 0x4\n", nullptr},
    {"location 128 refused", {{"BBM RB: BB Mark Style", "3"}, {"BBM RB: BB Mark Location", "128"}}, false, false, 0, 0,
     {}, "", "'BBM RB: BB Mark Location' has bad value"},
    {"missing location refused", {{"BBM RB: BB Mark Style", "3"}}, false, false, 0, 0, {}, "",
     "'BBM RB: BB Mark Location' missed"},
    {"style 7 refused", {{"BBM RB: BB Mark Style", "7"}, {"BBM RB: BB Mark Location", "0"}}, false, false, 0, 0, {},
     "", "Unexpected setting for BBM RB: BB Mark Style"},
};

// The initial window: 200 blocks of 0xA5 (0xFF past them).
std::vector<uint8_t> ReadImage() { return std::vector<uint8_t>(200 * kBlockBytes, 0xA5); }

// The order matters: block 9 must be tagged before its page can be copied and altered, and the
// altered page keeps its tag apart from the one byte at 2053.
void ReadDevice(nandsim::SimNand& dev) {
    e2e10::TagBlocks(dev);
    std::vector<uint8_t> page(dev.Page(9, 0), dev.Page(9, 0) + kPageBytes);
    page[2053] = 0x00;
    dev.PageLoad(9, 0, page.data());
    for (uint32_t b : kFactory140) dev.FactoryBadSet(b);
}

// Gives a failing read-back row its readable name in the test output.
void PrintTo(const ReadRow& r, std::ostream* os) { *os << r.name; }

class Skip2ReadBackJob : public ::testing::TestWithParam<ReadRow> {};

TEST_P(Skip2ReadBackJob, ReadOfSocket1) {
    const ReadRow& row = GetParam();
    const auto img = ReadImage();
    Bench b;
    // Sets the factory marks as well, which is why Prepare is given no bad blocks.
    ReadDevice(b.P().Device(1));
    Prepare(b, {}, img, With({{"Bad block handling type", "140"}}, row.settings));
    b.Host().SocketsInJobSet({1});
    b.Run({"read"});
    // A refused job reads nothing, so the log and window checks below do not apply to it.
    if (row.refused != nullptr) {
        ExpectRaise(b, {"initialize", 553, "BBMgr_ReadBack", row.refused});
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
        return;
    }
    NoErrors(b);
    EXPECT_EQ(Failures(b, 1), Fails{}) << "any bad blocks pass";
    const auto want = e2e10::ReadBackLog(row.readBad, row.moved, row.from, row.total, row.markLine);
    // The lines are compared as one unbroken run starting at the first expected line, so their
    // order and anything between them count too.
    EXPECT_EQ(e2e10::LogFrom(b.Host().EventLog(), want[0], want.size()), want);

    // Entry k names the device block whose content belongs at window block k. kNone means the
    // window keeps what it held before the job, 0xA5 in the first 200 blocks.
    std::vector<uint32_t> source(2048, skip2::kNone);
    for (uint32_t k = 0; k < 2048; ++k) {
        // When moved, the window starts at 0: with from 100 and total 50, entry 5 points to device
        // block 105, which is bad and stays unread. Without moving, block k is read into block k.
        const uint32_t device = row.moved ? row.from + k : k;
        // The subtraction is unsigned and comes after the test k >= from, since it would wrap
        // round for smaller k.
        const bool inRange = row.moved ? k < row.total : (k >= row.from && k - row.from < row.total);
        if (inRange && (row.readBad || row.found.count(device) == 0)) source[k] = device;
    }
    EXPECT_EQ(e2e10::WindowDiff(b.result.readWindow, b.P().Device(1), source, img), "");
    NoBreaksNoLeaks(b);
}

INSTANTIATE_TEST_SUITE_P(Rows, Skip2ReadBackJob, ::testing::ValuesIn(kReadRows),
                         [](const auto& i) { return Name(i.param.name); });

// ---------------------------------------------------------------- 203: two partitions

// The scheme's map of a socket: logical 0..3 on the first four good blocks of
// 0..7, logical 4 on from the good blocks from 8 on; none past the device.
std::vector<uint32_t> PhoenixMap(const Bad& bad) {
    // The single walker j skips bad blocks, and both counters advance after a block is placed.
    // With {2, 9} the first part gives 0, 1, 3, 4 and the second 8, 10, 11 and so on. It expects
    // at least four good blocks in 0 to 7; with fewer, the first loop would run on into the second
    // partition.
    std::vector<uint32_t> map(2048, skip2::kNone);
    uint32_t j = 0;
    for (uint32_t k = 0; k < 4; ++k, ++j) {
        while (bad.count(j) != 0) ++j;
        map[k] = j;
    }
    // The second partition starts at 8 whatever the first used, so its spare blocks stay unused.
    j = 8;
    for (uint32_t k = 4; k < 2048; ++k, ++j) {
        while (bad.count(j) != 0) ++j;
        // Entries past the end remain kNone. Without bad blocks, logical 2043 takes block 2047 and
        // 2044 to 2047 have no block.
        if (j < 2048) map[k] = j;
    }
    return map;
}

struct PhoenixRow {
    const char* name;
    const char* length;  // "Phoenix FileSystem Partition Length", nullptr: default
    std::vector<Bad> bad;
    std::vector<uint32_t> failing;  // sockets failed after the scan
    std::vector<std::string> log;
    // Equals 4 + the length, the first partition included: 1900 gives 1904, and the 2004 of the
    // default row stands for a length of 2000.
    uint32_t selected;  // logical blocks selected in the program list
    // Spot checks written by hand, independent of PhoenixMap. The logical number has to stay below
    // 12, the size of the image.
    std::vector<std::array<uint32_t, 3>> pins;  // socket, physical block, the logical block it holds
};

// The second partition has 2048 - 8 = 2040 blocks, so length 2030 allows 10 bad ones: Range(100,
// 111) has 11 and fails, Range(100, 110) has 10 and passes. At the default length, the 40 bad
// blocks of socket 4 just fit and push logical 4 to block 48. In the first row, socket 3 has three
// good blocks in 0 to 7 where four are needed.
const PhoenixRow kPhoenixRows[] = {
    {"length 1900", "1900", {{2, 9}, {8, 9, 10}, {1, 2, 3, 4, 5}, {}}, {3},
     {"Not enough blocks in partition 0 on skt 3 \n"}, 1904,
     {{1, 0, 0}, {1, 1, 1}, {1, 3, 2}, {1, 4, 3}, {1, 8, 4}, {1, 10, 5}, {2, 11, 4}}},
    {"default length", nullptr, {{}, {1, 2, 3, 4}, {}, Range(8, 48)}, {}, {}, 2004,
     {{2, 0, 0}, {2, 5, 1}, {2, 7, 3}, {2, 8, 4}, {4, 48, 4}}},
    {"length 2030 allows 10 bad blocks", "2030", {Range(100, 111), Range(100, 110), {}, {}}, {1},
     {"Not enough blocks in partition 1 on skt 1 \n"}, 2034, {}},
    {"length 2010 allows 30 bad blocks", "2010", {Range(100, 131), Range(100, 130), {}, {}}, {1},
     {"Not enough blocks in partition 1 on skt 1 \n"}, 2014, {}},
};

TEST(Skip2PhoenixJob, ProgramVerify) {
    const auto img = bench::PatternImage(12);
    for (const PhoenixRow& row : kPhoenixRows) {
        SCOPED_TRACE(row.name);
        Bench b;
        Settings set = {{"Bad block handling type", "203"}};
        if (row.length != nullptr) set.push_back({"Phoenix FileSystem Partition Length", row.length});
        Prepare(b, row.bad, img, set);
        b.Run({"program", "verify"});
        NoErrors(b);
        // These two checks find the exact end of the selection: the last block inside it and the
        // first one outside.
        EXPECT_TRUE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, row.selected - 1));
        EXPECT_FALSE(b.Host().BlockSelected(BLOCK_LIST_PROGRAM, row.selected));
        for (const auto& l : row.log) EXPECT_TRUE(b.Logged(l)) << l;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const bool fails = std::count(row.failing.begin(), row.failing.end(), s) != 0;
            EXPECT_EQ(Failures(b, s), fails ? Fails{kScanFail} : Fails{});
            DeviceModel m;
            m.Factory(row.bad[s - 1]);
            if (!fails) {
                // The map is built for passing sockets only, because a failing one may not have
                // the four good blocks that PhoenixMap needs.
                const auto map = PhoenixMap(row.bad[s - 1]);
                for (uint32_t l = 0; l < 12; ++l) m.Block(map[l], img, l);
            }
            EXPECT_EQ(m.Diff(b.P().Device(s)), "");
        }
        for (const auto& [s, phys, logical] : row.pins) {
            const uint8_t* got = b.P().Device(s).Page(phys, 0);
            ASSERT_NE(got, nullptr) << "socket " << s << " block " << phys;
            EXPECT_EQ(std::memcmp(got, e2e10::ImagePage(img, logical, 0), kPageBytes), 0)
                << "socket " << s << " block " << phys << " holds logical " << logical;
        }
        NoBreaksNoLeaks(b);
    }
}

// 2041 is one more than the 2040 blocks from block 8 to the end of the device, the smallest length
// that has to be refused.
TEST(Skip2PhoenixJob, LengthPastTheFileSystemRefused) {
    Bench b;
    Prepare(b, {}, bench::PatternImage(1),
            {{"Bad block handling type", "203"}, {"Phoenix FileSystem Partition Length", "2041"}});
    b.Run({"program"});
    ExpectRaise(b, {"initialize", 553, "BBMgr_PhoenixSkipType", "Unexpected setting for Phoenix FileSystem Partition Length"});
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
}

// A read takes every logical block up to the device's count; those whose map
// entry has no block stay unread, and no address leaves the device.
TEST(Skip2PhoenixJob, ReadJobStaysOnTheDevice) {
    // One bad block in each partition, so both parts of the map are shifted in the same read.
    const Bad bad = {2, 9};
    const auto img = ReadImage();
    Bench b;
    e2e10::TagBlocks(b.P().Device(1));
    Prepare(b, {bad}, img, {{"Bad block handling type", "203"}});
    b.Host().SocketsInJobSet({1});
    b.Run({"read"});
    NoErrors(b);
    EXPECT_EQ(Failures(b, 1), Fails{});
    const auto map = PhoenixMap(bad);
    // From logical 5 on, block 9 is skipped and the offset is 5: 2042 + 5 = 2047 is the last
    // block, and logical 2043 has none.
    EXPECT_EQ(map[2042], 2047u);
    EXPECT_EQ(map[2043], skip2::kNone);
    // The map can serve as the source list as it is, because in this scheme window block l is
    // logical block l and kNone already means unread.
    EXPECT_EQ(e2e10::WindowDiff(b.result.readWindow, b.P().Device(1), map, img), "");
    NoBreaksNoLeaks(b);
}

// ---------------------------------------------------------------- 107: private area, 209: block 0 only

TEST(Skip2PrivateAreaJob, ProgramsTheAreaOnly) {
    const auto img = bench::PatternImage(100);
    // Block 3 lies inside the area and moves its last block, logical 32, to block 33. Block 40
    // lies beyond the 33 blocks and must change nothing.
    const std::vector<Bad> bad = {{}, {3}, {40}, {}};
    Bench b;
    Prepare(b, bad, img, {{"Bad block handling type", "107"}, {"Blocks of Private Area", "33"}});
    b.Run({"program", "verify"});
    NoErrors(b);
    // 100 image blocks less the area's 33 leave 67, numbers 33 to 99. The message counts blocks
    // that hold data, not the full image size.
    EXPECT_TRUE(b.Logged("Image data past the scheme's 33 logical blocks is not programmed: 67 block(s) hold data, "
                         "the first is block 33\n"));
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(b, s), Fails{});
        DeviceModel m;
        m.Factory(bad[s - 1]).Skip(img, 33, bad[s - 1]);
        EXPECT_EQ(m.Diff(b.P().Device(s)), "");
    }
    NoBreaksNoLeaks(b);
}

// The largest area is 2048 - 40 = 2008 blocks, so 2008 is accepted and 2009 refused. A null value
// leaves the key out, which has a message of its own.
TEST(Skip2PrivateAreaJob, AreaLimits) {
    struct Case {
        const char* value;
        const char* refused;
    };
    const Case cases[] = {
        {"2009", "the value of 'Blocks of Private Area' is over range!"},
        {nullptr, "Missed Special Feature 'Blocks of Private Area'"},
        {"2008", nullptr},
    };
    const auto img = bench::PatternImage(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "missing");
        Bench b;
        Settings set = {{"Bad block handling type", "107"}};
        if (c.value != nullptr) set.push_back({"Blocks of Private Area", c.value});
        // One bad block on socket 1; the others are clean and only socket 1 is compared with a
        // model.
        Prepare(b, {{1}}, img, set);
        b.Run({"program", "verify"});
        if (c.refused != nullptr) {
            ExpectRaise(b, {"initialize", 553, "BBMgr_Skip_PrivateArea", c.refused});
            EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
            continue;
        }
        NoErrors(b);
        DeviceModel m;
        // The area allows 2008 blocks, but the image has four, so logical 0 to 3 are written, on
        // blocks 0, 2, 3 and 4.
        m.Factory(1).Skip(img, 4, {1});
        EXPECT_EQ(m.Diff(b.P().Device(1)), "");
        NoBreaksNoLeaks(b);
    }
}

TEST(Skip2Block0OnlyJob, OnlyLogicalBlock0IsProgrammed) {
    // A whole image: every block up to the device's last is offered.
    const auto img = e2e10::SparseImage(2048);
    // None of the sets contains block 0, so logical 0 sits on physical block 0 on the four
    // sockets. Bad blocks elsewhere, the 40 on socket 4 included, must make no difference.
    const std::vector<Bad> bad = {{5}, {2047}, {1, 2}, Range(1000, 1040)};
    Bench b;
    Prepare(b, bad, img, {{"Bad block handling type", "209"}});
    b.Run({"program", "verify"});
    NoErrors(b);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(b, s), Fails{});
        DeviceModel m;
        m.Factory(bad[s - 1]).Block(0, img, 0);
        EXPECT_EQ(m.Diff(b.P().Device(s)), "");
    }
    // Although the image is far larger than the one block programmed, the job must finish without
    // a report to the user.
    EXPECT_TRUE(b.Host().Reports().empty());
    NoBreaksNoLeaks(b);
}

// ---------------------------------------------------------------- plain variants

TEST(Skip2PlainVariantsJob, SameDevicesAndRecordsAsSkipBadBlocks) {
    // Twelve blocks reach past bad block 5 on socket 1, so skipping takes place there, while bad
    // block 77 lies beyond the data.
    const auto img = bench::PatternImage(12);
    // Socket 2 fails because of block 0, and socket 4 because Range(10, 51) is 41 blocks, one more
    // than the 40 allowed.
    const std::vector<Bad> bad = {{5, 77}, {0}, {}, Range(10, 51)};
    std::vector<std::string> log1;
    std::vector<Fails> fails1;
    // Scheme 1 has to come first: its log and failures are the reference that the other four are
    // compared with.
    for (uint32_t id : {1u, 181u, 278u, 251u, 192u}) {
        SCOPED_TRACE(id);
        Bench b;
        Prepare(b, bad, img, {{"Bad block handling type", std::to_string(id)}});
        b.Run({"program", "verify"});
        NoErrors(b);
        std::vector<std::string> log;
        // Drops the line that names the scheme, as it differs by design. The remaining lines must
        // be equal in text and order.
        for (const auto& l : b.Host().EventLog())
            if (l.rfind("Bad blocking scheme = ", 0) != 0) log.push_back(l);
        std::vector<Fails> fails;
        for (uint32_t s = 1; s <= 4; ++s) fails.push_back(Failures(b, s));
        // The reference itself is checked for the two expected scan failures, so that five equally
        // wrong results would not pass as equal.
        if (id == 1) {
            log1 = log;
            fails1 = fails;
            EXPECT_EQ(fails[1], Fails{kScanFail});
            EXPECT_EQ(fails[3], Fails{kScanFail});
        } else {
            EXPECT_EQ(log, log1);
            EXPECT_EQ(fails, fails1);
        }
        for (uint32_t s = 1; s <= 4; ++s) {
            DeviceModel m;
            m.Factory(bad[s - 1]);
            // Chosen by the recorded failures of this run, so a socket that failed must hold its
            // factory marks alone.
            if (fails[s - 1].empty()) m.Skip(img, 12, bad[s - 1]);
            EXPECT_EQ(m.Diff(b.P().Device(s)), "") << "socket " << s;
        }
        NoBreaksNoLeaks(b);
    }
}

}  // namespace
