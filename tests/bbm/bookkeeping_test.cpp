// The base bookkeeping in the algorithm's power-up order (NewDevicesNotify,
// ReportBadBlock per block, ReportBackBadBlock, PostBadBlockInfo,
// BadBlocksReadNotify) on the simulated host with no device; Initialize and
// its keys; the log of the lists; long-line logging; required keys; the
// user-data size check.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "support/bbm_fixture.h"
#include "support/bbm_host_proxy.h"
#include "board/console_sinks.h"

namespace {

using bbmtest::BaseOnly;
using bbmtest::Exposed;
using bbmtest::MakeScheme;
using bbmtest::Raised;
using bbmtest::SocketLists;

using Report = std::tuple<uint32_t, uint8_t, uint32_t, uint16_t>;  // op, DUT mask, address, expected

// Flattens each host report into a tuple, so a whole run compares with one EXPECT_EQ against rows
// such as {READ, 0x1, 0, 1}. The order of the reports is kept and therefore checked too.
std::vector<Report> Reports(const hostsim::SimHost& h) {
    std::vector<Report> out;
    for (const auto& r : h.Reports()) out.emplace_back(r.op, r.rawMask, r.address, r.expected);
    return out;
}

// The second argument is a count and not an end: Range(1, 10) gives 1 to 10, and Range(1000, 600)
// gives 1000 to 1599.
std::vector<uint32_t> Range(uint32_t from, uint32_t n) {
    std::vector<uint32_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Fixture for the tests on a scheme that adds nothing to the base. They read and compare the
// scheme's m_ members directly, so renaming a member or changing its meaning shows up here.
class Bookkeeping : public bbmtest::SchemeHostTest {
protected:
    using Scheme = Exposed<BaseOnly>;
    // Builds the scheme without calling Initialize, because some tests check the state before it
    // or expect Initialize itself to raise. A test that needs the lists must call it first.
    bbmtest::SchemePtr<Scheme> Make(uint32_t badMax = bbmtest::kBadMax) {
        return MakeScheme<Scheme>(Params(bbmtest::kDevBlocks, badMax));
    }
};

// ---------------------------------------------------------------- the checks after a scan

struct ScanCase {
    const char* name;
    // Largest number of bad blocks that still passes. The failure text asks for two blocks more
    // than this: a maximum of 10 prints need:12 and a maximum of 1 prints need:3.
    uint32_t badMax;
    // One list per socket index, and the index runs against the socket number: index 0 is Skt4
    // with mask 0x1, index 3 is Skt1 with mask 0x8.
    SocketLists lists;
    std::vector<uint32_t> sockets;  // in the job
    // Special-feature keys and values. The test stores them in the host before Initialize runs.
    std::vector<std::pair<std::string, std::string>> settings;
    bool hostStops;
    std::vector<std::string> lines;  // what BadBlocksReadNotify posts
    std::vector<Report> reports;
    // Return value of BadBlocksReadNotify. It tells whether the host asked to stop, not whether a
    // socket failed: most rows with a failing socket still expect false.
    bool result;
    // Entries left in each list after the check. A list that exceeded the maximum is cut back to
    // it: with a maximum of 10, a scan of 11 or 12 blocks ends at 10.
    std::array<uint32_t, 4> listedAfter;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ScanCase. A failing row then prints its name instead of a dump of its bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// Must stay above kScanCases, whose rows copy it. Both are initialized at run time in the order
// they are written, so the reverse order would copy a vector that is not yet constructed.
const std::vector<uint32_t> kAll = {1, 2, 3, 4};

// Each failing socket expects one line and one READ report at address 0 with its own mask bit, in
// index order. The required area covers start to start + size - 1: start 5 with size 3 covers 5, 6
// and 7, so block 7 fails while 4 and 8 pass. With size 0 it covers nothing, and even block 5
// passes.
const ScanCase kScanCases[] = {
    {"max 10 with 10 bad blocks passes", 10, {Range(1, 10), {}, {}, {}}, kAll, {}, false, {}, {}, false,
     {10, 0, 0, 0}},
    {"max 10 with 11 fails", 10, {Range(1, 11), {}, {}, {}}, kAll, {}, false,
     {"To many bad blocks on Skt4, need:12 blocks"}, {{READ, 0x1, 0, 1}}, false, {10, 0, 0, 0}},
    {"max 10 with 12 fails the same", 10, {{}, Range(1, 12), {}, {}}, kAll, {}, false,
     {"To many bad blocks on Skt3, need:12 blocks"}, {{READ, 0x2, 0, 1}}, false, {0, 10, 0, 0}},
    {"block 0 bad on index 0", 40, {{0}, {}, {}, {}}, kAll, {}, false, {"Block 0 is bad on Skt4"},
     {{READ, 0x1, 0, 1}}, false, {1, 0, 0, 0}},
    {"block 0 found after others", 40, {{}, {}, {}, {0, 3, 9}}, kAll, {}, false, {"Block 0 is bad on Skt1"},
     {{READ, 0x8, 0, 1}}, false, {0, 0, 0, 3}},
    {"required area of size 0 never fails", 40, {{5}, {7}, {6}, {}}, kAll,
     {{"Required good block area: Start block", "5"}, {"Required good block area: Number of blocks", "0"}}, false,
     {}, {}, false, {1, 1, 1, 0}},
    {"required area 5..7: 7 fails, 8 passes", 40, {{}, {7}, {8}, {4}}, kAll,
     {{"Required good block area: Start block", "5"}, {"Required good block area: Number of blocks", "3"}}, false,
     {"Bad block in Required good block area on Skt3"}, {{READ, 0x2, 0, 1}}, false, {0, 1, 1, 1}},
    {"required area up to the device end", 40, {{2047}, {2039}, {}, {}}, kAll,
     {{"Required good block area: Start block", "2040"}, {"Required good block area: Number of blocks", "8"}}, false,
     {"Bad block in Required good block area on Skt4"}, {{READ, 0x1, 0, 1}}, false, {1, 1, 0, 0}},
    {"every socket fails, each reported alone", 1, {{0}, {5, 6}, {1, 2, 3}, {7}}, kAll,
     {{"Required good block area: Start block", "7"}, {"Required good block area: Number of blocks", "1"}}, false,
     {"Block 0 is bad on Skt4", "To many bad blocks on Skt3, need:3 blocks",
      "To many bad blocks on Skt2, need:3 blocks", "Bad block in Required good block area on Skt1"},
     {{READ, 0x1, 0, 1}, {READ, 0x2, 0, 1}, {READ, 0x4, 0, 1}, {READ, 0x8, 0, 1}},
     true /* the host says stop once no socket is left */, {1, 1, 1, 1}},
    {"a socket never in the job lists nothing and never fails", 40, {{0, 5}, {0}, {}, {}}, {1, 2, 3}, {}, false,
     {"Block 0 is bad on Skt3"}, {{READ, 0x2, 0, 1}}, false, {0, 1, 0, 0}},
    {"the host answering stop makes the result true", 40, {{0}, {}, {0}, {}}, kAll, {}, true,
     {"Block 0 is bad on Skt4", "Block 0 is bad on Skt2"}, {{READ, 0x1, 0, 1}, {READ, 0x4, 0, 1}}, true,
     {1, 0, 1, 0}},
};

// WithParamInterface adds the rows to the existing fixture, so the helpers of Bookkeeping stay
// available to the parameterized test.
class ScanChecks : public Bookkeeping, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanChecks, FailsTheSocketsTheRulesName) {
    const ScanCase& c = GetParam();
    // The sockets in the job, the settings and the host's answer are all in place before the
    // scheme is made and initialized, since Initialize is what reads and checks the keys.
    SocketsInJob(c.sockets);
    for (const auto& [k, v] : c.settings) Host().Features().Set(k, v);
    hostsim::HostFaults f;
    f.miscompareStop = c.hostStops;
    Host().FaultsSet(f);

    auto s = Make(c.badMax);
    s->Initialize();
    bbmtest::ReportScan(*s, c.lists);
    s->PostBadBlockInfo();
    // Taken after PostBadBlockInfo, so that its four list lines are left out and only what
    // BadBlocksReadNotify posts is compared. The next line shows that neither the scan nor the
    // posting of the lists has failed a socket yet.
    const size_t logBefore = EventLog().size();
    ASSERT_TRUE(Host().Reports().empty());

    EXPECT_EQ(s->BadBlocksReadNotify(), c.result);
    const std::vector<std::string> posted(EventLog().begin() + static_cast<long>(logBefore), EventLog().end());
    EXPECT_EQ(posted, c.lines);
    EXPECT_EQ(Reports(Host()), c.reports);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->m_bad_blk_listed[i], c.listedAfter[i]) << "index " << i;
}

// GoogleTest accepts only letters, digits and underscores in these names, so the other characters
// become underscores: "max 10 with 11 fails" turns into max_10_with_11_fails. Names must also be
// unique, so two rows may not differ in punctuation alone. The cast is needed because isalnum is
// undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Rows, ScanChecks, ::testing::ValuesIn(kScanCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A list holds one entry more than the maximum, which is enough to show that the maximum was
// exceeded, while the found counter keeps counting. With a maximum of 10, 12 reports give 11
// listed and 12 found, and the last entry, at index 10, is block 11.
TEST_F(Bookkeeping, ListCountsCapAtOneOverTheMaximum) {
    auto s = Make(10);
    s->Initialize();
    bbmtest::ReportScan(*s, {Range(1, 12), Range(1, 11), Range(1, 10), {}});
    EXPECT_EQ(s->m_bad_blk_listed[0], 11u);
    EXPECT_EQ(s->m_bad_blk_found[0], 12u);
    EXPECT_EQ(s->m_bad_blk_listed[1], 11u);
    EXPECT_EQ(s->m_bad_blk_found[1], 11u);
    EXPECT_EQ(s->m_bad_blk_list_p[0][10].block, 11u);
    s->PostBadBlockInfo();
    // The "only 11 listed" note appears just when found and listed differ. The next socket has 11
    // of each and gets the plain form.
    EXPECT_EQ(EventLog()[0], "Skt4 bad blocks= <12> found(only 11 listed) 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,");
    EXPECT_EQ(EventLog()[1], "Skt3 bad blocks= <11> 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,");
    // A new scan starts from empty lists.
    bbmtest::ReportScan(*s, {{}, {3}, {}, {}});
    EXPECT_EQ(s->m_bad_blk_listed[0], 0u);
    EXPECT_EQ(s->m_bad_blk_found[0], 0u);
    EXPECT_EQ(s->m_bad_blk_listed[1], 1u);
    // Entry 0 held block 1 after the first scan, so reading 0 here shows that the entries are
    // cleared along with the counters.
    EXPECT_EQ(s->m_bad_blk_list_p[0][0].block, 0u);
}

TEST_F(Bookkeeping, ListsRaiseBeforeInitialize) {
    auto s = Make();
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // two lambdas have different types and the braced list has no common element type to loop
    // over.
    for (auto call : {+[](BadBlockMgr& m) { m.ReportBadBlock(1, 5); }, +[](BadBlockMgr& m) { m.NewDevicesNotify(); }}) {
        const HostError e = Raised([&] { call(*s); });
        EXPECT_EQ(e.Code(), ERR_ASSERT);
        EXPECT_EQ(e.File(), "BadBlockMgr");
        EXPECT_EQ(e.Message(), "not intialized");
    }
}

// ---------------------------------------------------------------- Initialize

TEST_F(Bookkeeping, RequiredGoodAreaMustLieInTheDevice) {
    struct Case {
        uint32_t start, size;
        bool ok;
    };
    // The device has 2048 blocks. An area may end exactly at the device end (2040 + 8), and an
    // empty one may even start there, but not at 2049. The last two cases add up to 1 when the sum
    // wraps in 32 bits, so a check on a 32-bit start + size would let them through.
    for (const Case& c : {Case{5, 0, true}, Case{0, 2048, true}, Case{2040, 8, true}, Case{2048, 0, true},
                          Case{2040, 9, false}, Case{2049, 0, false}, Case{0xFFFFFFFF, 2, false},
                          Case{2, 0xFFFFFFFF, false}}) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.size));
        Host().Features().Set("Required good block area: Start block", std::to_string(c.start));
        Host().Features().Set("Required good block area: Number of blocks", std::to_string(c.size));
        auto s = Make();
        const HostError e = Raised([&] { s->Initialize(); });
        if (c.ok) {
            // Raised gives code 0 when the call throws nothing, so this line means that Initialize
            // succeeded.
            EXPECT_EQ(e.Code(), 0u) << e.Message();
            EXPECT_EQ(s->m_needed_good_blk_start, c.start);
            EXPECT_EQ(s->m_needed_good_blk_size, c.size);
        } else {
            EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE);
            EXPECT_EQ(e.File(), "BadBlockMgr");
            EXPECT_EQ(e.Message(), "NeededGoodBlock area exceeds device size.");
        }
    }
}

TEST_F(Bookkeeping, SpareAreaSettingIsNamedInTheLog) {
    // The names are compared character for character with the end of the log line, so they have to
    // match the scheme's text exactly. The value 9 stands for a number without a name of its own.
    const std::vector<std::pair<const char*, const char*>> names = {
        {"0", "unused"}, {"1", "enabled"}, {"2", "ecc"}, {"3", "ecc linux"}, {"4", "update ecc field"},
        {"5", "ecc imx31"}, {"9", "unkonw option"}};
    for (const auto& [value, name] : names) {
        Host().Features().Set("Spare area", value);
        // A fresh capture for each value, opened before the scheme is made, so the note found
        // below was printed in this pass and not left over from an earlier one.
        console::Capture cap;
        auto s = Make();
        s->Initialize();
        EXPECT_EQ(EventLog().back(), std::string("Spare Area settings = ") + name);
        EXPECT_NE(cap.Text().find("Please note spare area will normally programmed even set as DISABLED unless BBM "
                                  "has other handling\n"),
                  std::string::npos);
    }
    // With the key absent Initialize must post nothing at all, which differs from the value 0,
    // logged as "unused". Other tests here rely on this when they compare the whole event log.
    Host().Features().Erase("Spare area");
    const size_t before = EventLog().size();
    auto s = Make();
    s->Initialize();
    EXPECT_EQ(EventLog().size(), before);
}

TEST_F(Bookkeeping, InitializeProgramsTheSpareAreaAndRegistersTheScheme) {
    // Declared before the scheme and still alive at s.reset(), so it also catches the line the
    // destructor prints.
    console::Capture cap;
    auto s = Make();
    // Before Initialize only the main area counts, 2048 words. Afterwards the spare area is added
    // for programming and reading alike: 2048 + 128 = 2176.
    EXPECT_EQ(s->NumWordsProgPerPageGet(0, 0), 2048u);
    EXPECT_EQ(s->m_bbm_initialized, 0);
    s->Initialize();
    EXPECT_EQ(s->NumWordsProgPerPageGet(7, 3), 2176u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(7, 3), 2176u);
    EXPECT_EQ(s->m_bbm_initialized, 1);
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, s.get());
    EXPECT_NE(cap.Text().find("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n"), std::string::npos);
    EXPECT_EQ(m_kernel.Report().heapBlocks, 4u);  // the four lists

    // A second Initialize keeps its lists (nothing new is taken) and empties them.
    bbmtest::ReportScan(*s, {{3}, {4}, {}, {}});
    s->PostBadBlockInfo();
    EXPECT_EQ(s->m_post_info_count, 1u);
    s->Initialize();
    EXPECT_EQ(m_kernel.Report().heapBlocks, 4u);
    EXPECT_EQ(s->m_bad_blk_listed[0], 0u);
    EXPECT_EQ(s->m_post_info_count, 0u);

    // Destroying the scheme must return its four lists and reset the shared pointer, which would
    // otherwise dangle.
    s.reset();
    EXPECT_EQ(m_kernel.Report().heapBlocks, 0u);
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, nullptr);
    EXPECT_NE(cap.Text().find("BadBlockMgr: dtor\n"), std::string::npos);
}

TEST_F(Bookkeeping, ByteSizesFollowTheBusWidth) {
    struct Case {
        uint8_t width;
        uint32_t word, main, spare, page;
    };
    // Word counts stay the same and only byte sizes follow the bus. At 16 bits a word takes 2
    // bytes, so 2048 main words make 4096 bytes, 128 spare words make 256, and a page of 2176
    // words makes 4352.
    for (const Case& c : {Case{8, 1, 2048, 128, 2176}, Case{16, 2, 4096, 256, 4352}}) {
        BB_SCHEME_PARAMS p = Params();
        p.dataWidth = c.width;
        auto s = MakeScheme<Scheme>(p);
        EXPECT_EQ(s->m_dev_word_size, c.word);
        EXPECT_EQ(s->m_mainarea_sz_bytes, c.main);
        EXPECT_EQ(s->m_spare_sz_bytes, c.spare);
        EXPECT_EQ(s->m_page_sz_bytes, c.page);
        EXPECT_EQ(s->m_page_buf_sz_bytes, c.page);
        EXPECT_EQ(s->m_page_sz_words, 2176u);
    }
}

// Pins the answers a scheme gives when it overrides nothing. A change to one of these defaults
// reaches the schemes that rely on it, even if their own code is untouched.
TEST_F(Bookkeeping, BaseDefaultsOfAMinimalScheme) {
    auto s = Make();
    s->Initialize();
    uint32_t phys[4] = {1, 2, 3, 4};
    for (uint32_t n : {0u, 1u, 77u}) EXPECT_EQ(s->GetPreProgBlock(n, phys), 0xFFFFFFFFu);
    EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 5, nullptr), 0xFF00);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    int counts[4] = {};
    uint32_t* lists[4] = {};
    int pages = 0;
    EXPECT_EQ(s->GetBlocksToMarkBad(counts, lists, nullptr, &pages), 2);
    EXPECT_EQ(s->ErrorBitsAllowedPerSector(3), -1);
    EXPECT_EQ(s->TotallyErrorBitsAllowedInBlock(3), -1);
    EXPECT_EQ(s->FillBadBlocksWithZeros(), 0);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 0);
    EXPECT_EQ(s->NeedBBMStyleErase(), 0);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    // Called without an object. The mapping reverses the numbering, 1 to 4 and 4 to 1, in line
    // with index 0 being Skt4.
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

// ---------------------------------------------------------------- the log of the lists

TEST_F(Bookkeeping, PostBadBlockInfoLines) {
    auto s = Make();
    s->Initialize();
    bbmtest::ReportScan(*s, {{12, 400}, {}, {}, {}});
    s->PostBadBlockInfo();
    // The count is padded to two places, hence "< 2>" beside "<12>" elsewhere. Each block adds a
    // space, its number and a comma, so an empty list ends right after the bracket.
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"Skt4 bad blocks= < 2> 12, 400,", "Skt3 bad blocks= < 0>",
                                                    "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"}));
    EXPECT_EQ(s->m_post_info_count, 1u);
}

TEST_F(Bookkeeping, PostBadBlockInfoOfASocketOutOfTheJob) {
    SocketsInJob({1, 2, 3});
    auto s = Make();
    s->Initialize();
    // Index 0 is Skt4, which is not in the job, so its blocks 12 and 400 are dropped at the report
    // and its line shows no numbers.
    bbmtest::ReportScan(*s, {{12, 400}, {9}, {}, {}});
    s->PostBadBlockInfo();
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"Skt4 bad blocks= <disabled> ", "Skt3 bad blocks= < 1> 9,",
                                                    "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>"}));
}

TEST_F(Bookkeeping, ASocketTakenOutAfterTheScanKeepsItsListAndIsStillChecked) {
    auto s = Make();
    s->Initialize();
    bbmtest::ReportScan(*s, {{}, {0, 9}, {}, {}});
    // The difference from the test above is the time of removal. The socket was in the job during
    // the scan, so its list was filled, and the later state changes only the label to <disabled>.
    // Block 0 still fails it.
    Host().SocketStateSet(SKT_STATE_OUT, 3);  // index 1
    s->PostBadBlockInfo();
    EXPECT_EQ(EventLog()[1], "Skt3 bad blocks= <disabled>  0, 9,");
    s->BadBlocksReadNotify();
    EXPECT_EQ(EventLog().back(), "Block 0 is bad on Skt3");
    EXPECT_EQ(Reports(Host()), (std::vector<Report>{{READ, 0x2, 0, 1}}));
}

// Ten-digit block numbers outgrow the 8 characters per entry the text
// buffer allows: the assertion is raised and the buffer goes back.
TEST_F(Bookkeeping, PostBadBlockInfoAssertsWhenTheTextOutgrowsItsBuffer) {
    auto s = Make();
    s->Initialize();
    s->NewDevicesNotify();
    // Each entry prints as 12 characters: a space, ten digits and a comma. Twelve entries need 144
    // characters where the allowance gives them 96. Reporting the same block repeatedly is enough,
    // as the test needs text length and not distinct blocks.
    for (int k = 0; k < 12; ++k) s->ReportBadBlock(0x1, 4000000000u);
    const HostError e = Raised([&] { s->PostBadBlockInfo(); });
    EXPECT_EQ(e.Code(), ERR_ASSERT);
    EXPECT_EQ(e.File(), "BadBlockMgr");
    EXPECT_EQ(e.Message(), "assert failed: strlen(msg)+6 < buf_len");
    EXPECT_EQ(m_kernel.Report().heapBlocks, 4u);  // only the lists
}

// 600 four-digit blocks: 3623 characters, posted whole in pieces of at most
// 85 characters, each ending after a comma.
TEST_F(Bookkeeping, ALongBadBlockLineIsPostedWhole) {
    auto s = Make(1000);
    s->Initialize();
    bbmtest::ReportScan(*s, {Range(1000, 600), {}, {}, {}});
    s->PostBadBlockInfo();
    // The heading has 22 characters and each entry 6. The first piece takes the heading and 10
    // entries (82 characters), the next 42 take 14 entries each (84), and the last takes the
    // remaining 2, which makes 44 pieces.
    std::string whole = "Skt4 bad blocks= <600>";
    for (uint32_t b = 1000; b < 1600; ++b) whole += " " + std::to_string(b) + ",";
    const std::vector<std::string> log = EventLog();
    // 44 pieces: one more than a cap of n / 85 + 1 would allow.
    ASSERT_EQ(log.size(), 44u + 3u);
    std::string joined;
    // Written as i + 3 < size so that the three lines of the other sockets are skipped without an
    // unsigned subtraction.
    for (size_t i = 0; i + 3 < log.size(); ++i) {
        EXPECT_LE(log[i].size(), 85u) << i;
        EXPECT_EQ(log[i].back(), ',') << i;
        joined += log[i];
    }
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(log[log.size() - 3], "Skt3 bad blocks= < 0>");
    EXPECT_EQ(m_kernel.Report().heapBlocks, 4u);  // the text buffers went back
}

// ---------------------------------------------------------------- MgrLogMsg

struct LogCase {
    const char* name;
    std::string text;
    int length;
    std::vector<size_t> pieces;  // lengths of the lines posted
};

// Puts a comma at the end of each group of `every` characters: with 7, at indexes 6, 13, 20 and so
// on. The cycling letters between them make lost or reordered text visible when the pieces are
// joined.
std::string Commas(size_t n, size_t every) {
    std::string t;
    for (size_t i = 0; i < n; ++i) t += (i % every == every - 1) ? ',' : static_cast<char>('a' + i % 26);
    return t;
}

TEST_F(Bookkeeping, MgrLogMsgPieces) {
    // A piece ends after the last comma within 85 characters, or at 85 when there is none. With a
    // comma every 7 that is 84 = 12 * 7, so 170 splits into 84, 84 and 2. A length beyond the
    // terminator does no harm, a length of 0 turns splitting off, and empty text still posts one
    // empty line.
    const std::vector<LogCase> cases = {
        {"170 characters with a comma every 7", Commas(170, 7), 170, {84, 84, 2}},
        {"200 characters without commas are cut at 85", std::string(200, 'x'), 200, {85, 85, 30}},
        {"85 characters are one line", std::string(85, 'y'), 300, {85}},
        {"86 without commas", std::string(86, 'y'), 86, {85, 1}},
        {"a comma at 85 ends the piece", std::string(84, 'z') + "," + std::string(20, 'z'), 200, {85, 20}},
        {"length counts before the terminator", std::string(200, 'w'), 90, {85, 5}},
        {"not positive length: the text unchanged", std::string(100, 'v'), 0, {100}},
        {"empty", "", 50, {0}},
    };
    auto s = Make();
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = EventLog().size();
        s->MgrLogMsg(c.text.c_str(), c.length);
        const std::vector<std::string> got(EventLog().begin() + static_cast<long>(before), EventLog().end());
        std::vector<size_t> sizes;
        std::string joined;
        for (const auto& l : got) sizes.push_back(l.size()), joined += l;
        EXPECT_EQ(sizes, c.pieces);
        // The expected text ends at the terminator or at the given length, whichever comes first.
        // A length that is not positive means the whole text.
        const size_t used = c.length > 0 ? std::min(c.text.size(), static_cast<size_t>(c.length)) : c.text.size();
        EXPECT_EQ(joined, c.text.substr(0, used));
    }
    // The 170-character pieces end with their commas.
    const size_t before = EventLog().size();
    s->MgrLogMsg(Commas(170, 7).c_str(), 170);
    EXPECT_EQ(EventLog()[before].back(), ',');
    EXPECT_EQ(EventLog()[before + 1].back(), ',');
}

// ---------------------------------------------------------------- required keys

TEST_F(Bookkeeping, SFValueGetPrivateNamesTheCallersFile) {
    auto s = Make();
    Host().Features().Set("Block count of area", "0x20");
    uint32_t v = 0;
    // The value is accepted in hexadecimal, unlike the user-data size below. The line number and
    // file name passed in matter only for the error: the second call expects them back as the
    // place of the exception.
    EXPECT_NE(s->SFValueGetPrivate("Block count of area", &v, 17, "BBMgr_Test"), 0);
    EXPECT_EQ(v, 0x20u);
    const HostError e = Raised([&] { s->SFValueGetPrivate("Missing block count", &v, 321, "BBMgr_Test"); });
    EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE);
    EXPECT_EQ(e.Message(), "Missing parameter: Missing block count");
    EXPECT_EQ(e.File(), "BBMgr_Test");
    EXPECT_EQ(e.Line(), 321);
}

// ---------------------------------------------------------------- user-data size

struct SizeCase {
    const char* name;
    // The image size as the host hands it over, in text form, so malformed numbers can be tested
    // as well.
    std::string sizeText;
    // With all five die values at 0 only the last limit, max, applies. Otherwise the room on the
    // die is availEnd - availStart, and the image's share of it is imgEnd - imgStart.
    uint32_t whole, availStart, availEnd, imgStart, imgEnd, max;
    std::string message;  // empty: passes and returns the size
    uint32_t size;
};

// The whole size is compared with the whole device, then the die image with the die: 2000 bytes
// against 1100 - 100 = 1000 fails. The die's room is also held against max, so 5000 against 4096
// fails although the image needs only 1000. On success the result is the whole size, 500, not the
// die's share. 4294967296 is one past 32 bits and must be rejected, not wrapped to 0.
const SizeCase kSizeCases[] = {
    {"fits without die information", "4096", 0, 0, 0, 0, 0, 4096, "", 4096},
    {"too big without die information", "4097", 0, 0, 0, 0, 0, 4096,
     "User data image size exceeds maximum available size (4097 bytes provided, 4096 bytes max)", 0},
    {"sizes print unsigned", "3000000000", 0, 0, 0, 0, 0, 2999999999u,
     "User data image size exceeds maximum available size (3000000000 bytes provided, 2999999999 bytes max)", 0},
    {"largest number", "4294967295", 0, 0, 0, 0, 0, 0xFFFFFFFFu, "", 0xFFFFFFFFu},
    {"whole device too small", "1001", 1000, 0, 100, 0, 50, 4096,
     "Whole user data image size exceeds whole maximum available size on the devic (1001 bytes provided, 1000 "
     "bytes max)", 0},
    {"die image beyond the die", "500", 10000, 100, 1100, 0, 2000, 4096,
     "User data image size for the Die exceeds maximum available size on the Die (2000 bytes provided, 1000 bytes "
     "max)", 0},
    {"die larger than the scheme allows", "500", 10000, 0, 5000, 0, 1000, 4096,
     "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
     "(5000 bytes provided, 4096 bytes max)", 0},
    {"die fits", "500", 10000, 0, 4000, 0, 1000, 4096, "", 500},
    {"letters", "abc", 0, 0, 0, 0, 0, 4096, "User data image size is not a decimal number: \"abc\"", 0},
    {"empty", "", 0, 0, 0, 0, 0, 4096, "User data image size is not a decimal number: \"\"", 0},
    {"trailing text", "12x", 0, 0, 0, 0, 0, 4096, "User data image size is not a decimal number: \"12x\"", 0},
    {"sign", "-5", 0, 0, 0, 0, 0, 4096, "User data image size is not a decimal number: \"-5\"", 0},
    {"beyond 32 bits", "4294967296", 0, 0, 0, 0, 0, 0xFFFFFFFFu,
     "User data image size is not a decimal number: \"4294967296\"", 0},
    {"hex is not decimal", "0x10", 0, 0, 0, 0, 0, 4096, "User data image size is not a decimal number: \"0x10\"", 0},
};

TEST_F(Bookkeeping, UserDataSizeCheck) {
    // Stands in front of the simulated host to supply the size text. It is declared outside the
    // loop because each scheme gets a pointer to it through flashApi_p and must not outlive it.
    bbmtest::JobTextHost host(Host());
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        host.ImageSizeTextSet(c.sizeText);
        BB_SCHEME_PARAMS p = Params();
        p.flashApi_p = &host;
        p.wholeUserDataSize = c.whole;
        p.dieAvailStart = c.availStart;
        p.dieAvailEnd = c.availEnd;
        p.dieImgStart = c.imgStart;
        p.dieImgEnd = c.imgEnd;
        auto s = MakeScheme<Scheme>(p);
        uint32_t got = 0;
        const HostError e = Raised([&] { got = s->UserDataSizeCheck(c.max); });
        if (c.message.empty()) {
            EXPECT_EQ(e.Code(), 0u) << e.Message();
            EXPECT_EQ(got, c.size);
        } else {
            EXPECT_EQ(e.Code(), ERR_USER_DATA_SIZE);
            EXPECT_EQ(e.File(), "BadBlockMgr");
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST_F(Bookkeeping, UserDataSizeFromTheHostsImage) {
    // Here no text is set, and the size comes from the image itself. A limit equal to the size
    // passes and one byte less raises.
    Host().ImageSet(std::vector<uint8_t>(5000, 0xFF));
    auto s = Make();
    EXPECT_EQ(s->UserDataSizeCheck(5000), 5000u);
    EXPECT_EQ(Raised([&] { s->UserDataSizeCheck(4999); }).Code(), ERR_USER_DATA_SIZE);
}

}  // namespace
