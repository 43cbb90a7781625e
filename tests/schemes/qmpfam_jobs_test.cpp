// The QMP-design rows and VDRN in whole program-verify jobs on four
// simulated sockets (the job runner nandhost drives): each socket's device
// against a placement built here from the rows' rules, the one socket short
// of spare blocks failing alone with its row's line, no rule breaks, memory
// back to zero; UBI's truncated blocks read back unread; 221's erased tail
// pages; 153's skip limited to program jobs; VDRN's block-0 pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Bch13.h"
#include "Crc16_8005.h"
#include "support/partition_support.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using parttest::Settings;

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2176;
constexpr uint32_t kImageBlocks = 64;
constexpr uint32_t kDevBlocks = 2048;
constexpr uint32_t kXor = 0x7E0;  // the Broadcom target view on this device

using BadSet = std::set<uint32_t>;
// Factory bad blocks per socket 1..4: none; two in partition 1; one on a
// partition boundary and one in the last; three in partition 2, one more
// than its spare blocks.
const BadSet kBad[5] = {{}, {}, {3, 6}, {13, 28}, {14, 15, 16}};

struct Span {
    uint32_t start, end, length;
};
const std::vector<Span> kParts{{1, 12, 8}, {13, 24, 10}, {25, 40, 12}};
// VDRN needs a partition from block 0.
const std::vector<Span> kVdrnParts{{0, 12, 9}, {13, 24, 10}, {25, 40, 12}};
// 105: sixteen partitions, the last one's data ending before its End, which
// ends before the device end.
std::vector<Span> MarvellParts() {
    std::vector<Span> p = kParts;
    for (uint32_t b = 41; b <= 52; ++b) p.push_back({b, b, 1});
    p.push_back({53, 60, 5});
    return p;
}
// 221: partition 5's last data block (47) carries 130 - 2 x 64 = 2 more pages.
std::vector<Span> HarmanV2Parts() {
    std::vector<Span> p = kParts;
    p.push_back({41, 44, 2});
    p.push_back({45, 50, 3});
    return p;
}

std::vector<uint8_t> Image() {
    std::vector<uint8_t> img(uint64_t{kImageBlocks} * kPages * kPageBytes);
    uint32_t x = 0x13579BDF;
    for (auto& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    // The spare bytes the rows' mark tables name stay erased, and so do
    // main bytes 10 .. 12, where 219 looks for its mark (also when it checks
    // the programmed devices again at power-down).
    for (uint64_t p = 0; p < uint64_t{kImageBlocks} * kPages; ++p)
        for (uint32_t col : {10u, 11u, 12u, 2048u, 2053u, 2138u}) img[p * kPageBytes + col] = 0xFF;
    // A blank page (153 programs it in a program-verify job).
    std::fill_n(img.begin() + (uint64_t{2} * kPages + 5) * kPageBytes, kPageBytes, 0xFF);
    return img;
}
const std::vector<uint8_t>& TheImage() {
    static const std::vector<uint8_t> img = Image();
    return img;
}

Settings Keys(const std::string& prefix, const std::vector<Span>& parts, uint32_t count = 16, bool attr = false) {
    Settings s;
    for (uint32_t i = 0; i < count; ++i) {
        const Span p = i < parts.size() ? parts[i] : Span{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        const std::string n = prefix + " " + std::to_string(i + 1);
        s.emplace_back(n + " Start", std::to_string(p.start));
        s.emplace_back(n + " End", std::to_string(p.end));
        s.emplace_back(n + " Length", std::to_string(p.length));
        if (attr) s.emplace_back(n + " Attribute", "0");
    }
    return s;
}

// Device block -> image block.
using Placement = std::map<uint32_t, uint32_t>;

uint32_t Good(const BadSet& bad, uint32_t from, uint32_t j) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (j-- == 0) return b;
    }
}

// Partition data on the good blocks from Start; `upTo` the last logical
// block of a partition that is written (data, or padding left selected).
Placement Skip(const BadSet& bad, const std::vector<Span>& parts, uint32_t xorView = 0, bool withinEnd = false) {
    BadSet view;
    for (uint32_t b : bad) view.insert(b ^ xorView);
    Placement at;
    for (const Span& p : parts)
        for (uint32_t j = 0; j < p.length; ++j) {
            const uint32_t d = Good(view, p.start, j);
            if (withinEnd && d > p.end) continue;
            at[d ^ xorView] = p.start + j;
        }
    return at;
}

struct Row {
    uint32_t id;
    Settings settings;
    Placement (*model)(const BadSet&);
    const char* line;  // socket 4's line ("": it passes)
    uint32_t commits;
    uint32_t extraMark = 0;  // a second spare byte the row's table reads as a mark
};

Placement Qmp(const BadSet& bad) { return Skip(bad, kParts); }
Placement Vdrn(const BadSet& bad) { return Skip(bad, kVdrnParts); }
Placement HarmanV2(const BadSet& bad) { return Skip(bad, HarmanV2Parts()); }
Placement Ubi(const BadSet& bad) { return Skip(bad, kParts, 0, true); }
Placement Broadcom(const BadSet& bad) { return Skip(bad, kParts, kXor); }
// Partition 16's padding 58 .. 60 stays selected and is written from the image.
Placement Marvell(const BadSet& bad) {
    std::vector<Span> p = MarvellParts();
    p.back().length = 8;
    return Skip(bad, p);
}

Settings With(Settings s, const Settings& more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

const std::vector<Row>& Rows() {
    const char* skt = "Not enough blocks in partition 1 on SKT 4 \n";
    const char* dut = "Not enough blocks in partition 1 on DUT4 \n";
    const Settings qmp = Keys("QMP Partition", kParts);
    static const std::vector<Row> rows = {
        {219, With(qmp, {{"BBM location in Main Area", "10"}, {"BBM bytes in Main Area", "3"},
                         {"BBM location Page within Block", "2"}, {"bad block detection", "1"}}),
         Qmp, skt, 16},
        {231, qmp, Qmp, skt, 16},
        {190, qmp, Qmp, dut, 16},
        {221, With(Keys("QMP Partition", HarmanV2Parts()), {{"QMP Partition 5 validpagecnt", "130"}}), HarmanV2, dut,
         16},
        {265, Keys("QMP Partition", kParts, 256), Qmp, skt, 256},
        // From block 13 on bad blocks shorten a partition: socket 4 passes.
        {276, With(Keys("QMP Partition", kParts, 256), {{"MTD1 Start block", "13"}}), Ubi, "", 256},
        {105, Keys("QMP Partition", MarvellParts()), Marvell, dut, 0, 2053},
        {283, Keys("MMP Partition", kParts), Qmp, skt, 16, 2138},
        {136, Keys("IMP Partition", kParts), Qmp, dut, 16},
        {154, qmp, Qmp, skt, 16},
        {237, Keys("QMP Partition", kVdrnParts, 16, true), Vdrn, dut, 1},
        {153, qmp, Qmp, dut, 16},
        {217, qmp, Qmp, skt, 16},
        {86, qmp, Broadcom, dut, 16},
    };
    return rows;
}

// The physical bad blocks of socket s for a row: the Broadcom row's are the
// targets' blocks, plus 2016 (target 0) on socket 2.
BadSet BadOf(const Row& r, uint32_t s) {
    if (r.id != 86) return kBad[s];
    BadSet b;
    for (uint32_t x : kBad[s]) b.insert(x ^ kXor);
    if (s == 2) b.insert(2016);
    return b;
}

// 219 finds marks in the main area (bytes 10 .. 12 of pages 2 and 3), the
// others the factory mark (and the row's second mark byte).
void MarkBad(nandsim::SimNand& dev, const Row& r, uint32_t blk) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    if (r.id == 219) {
        page[11] = 0x00;
        dev.PageLoad(blk, 3, page.data());
        return;
    }
    dev.FactoryBadSet(blk);
    if (r.extraMark != 0) {
        page[2048] = 0x00;
        page[r.extraMark] = 0x00;
        for (uint32_t p = 0; p < 2; ++p) dev.PageLoad(blk, p, page.data());
    }
}

void Prepare(Bench& b, const Row& r) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : BadOf(r, s)) MarkBad(b.P().Device(s), r, blk);
    b.Set("Bad block handling type", std::to_string(r.id));
    for (const auto& [k, v] : r.settings) b.Set(k, v);
    b.Host().ImageSet(TheImage());
}

bool AllFF(const uint8_t* p) {
    return std::all_of(p, p + kPageBytes, [](uint8_t v) { return v == 0xFF; });
}

// The VDRN pages of a socket with these bad blocks (page 0 .. 2: list, 3: STAT).
std::vector<uint8_t> VdrnPage(const BadSet& bad, uint32_t page) {
    std::vector<uint8_t> p(kPageBytes, 0xFF);
    const uint32_t c = static_cast<uint32_t>(bad.size());
    auto be = [&](size_t at, uint32_t v) {
        p[at] = static_cast<uint8_t>(v >> 8);
        p[at + 1] = static_cast<uint8_t>(v);
    };
    auto crc = [&](size_t at, size_t n) {
        const uint16_t v = crc16::Vdrn({p.data(), n});
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    if (page < 3) {
        const uint8_t magic[] = {0xBA, 0xDD, 0xB1, 0x0C};
        std::copy(magic, magic + 4, p.begin());
        be(4, c);
        size_t k = 0;
        for (uint32_t x : bad) be(6 + 2 * k++, x & 0xFFFF);
        crc(6 + 2 * c, 6 + 2 * c);
    } else {
        const uint8_t head[] = {'S', 'T', 'A', 'T', 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        std::copy(head, head + 16, p.begin());
        be(4, c);
        std::fill_n(p.begin() + 1266, 4, 0);
        crc(2020, 2020);
    }
    for (int i = 0; i < 4; ++i) {
        const auto check = bch13::Encode(std::span<const uint8_t, 512>(p.data() + 512 * i, 512));
        std::copy(check.begin(), check.end(), p.begin() + 2048 + 4 + 14 * i);
    }
    return p;
}

// Every device block holds its placement's image block (221: pages after
// the tail erased; 237: block 0 pages 0 .. 3 its own), or is erased; bad
// blocks are not looked at.
void ExpectDevice(Bench& b, const Row& r, uint32_t socket, const BadSet& bad) {
    const auto& dev = b.P().Device(socket);
    const auto& img = TheImage();
    const Placement at = r.model(bad);
    for (uint32_t blk = 0; blk < kDevBlocks; ++blk) {
        if (bad.count(blk)) continue;
        const auto it = at.find(blk);
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            if (it == at.end() || (r.id == 221 && it->second == 47 && p > 2)) {
                ASSERT_EQ(got, nullptr) << "socket " << socket << " block " << blk << " page " << p << " written";
                continue;
            }
            std::vector<uint8_t> want(img.begin() + (uint64_t{it->second} * kPages + p) * kPageBytes,
                                      img.begin() + (uint64_t{it->second} * kPages + p + 1) * kPageBytes);
            if (r.id == 237 && it->second == 0 && p < 4) want = VdrnPage(bad, p);
            if (r.id == 153 && it->second == 2 && p == 5) {
                ASSERT_EQ(dev.ProgramCount(blk, p), 1u) << "blank page not programmed under program verify";
            }
            if (got == nullptr) {
                ASSERT_TRUE(AllFF(want.data())) << "socket " << socket << " block " << blk << " page " << p;
            } else {
                ASSERT_EQ(std::memcmp(got, want.data(), kPageBytes), 0)
                    << "socket " << socket << " block " << blk << " page " << p << " (image block " << it->second
                    << ")";
            }
        }
    }
}

TEST(QmpFamilyJobs, ProgramVerifyPlacesEverySocketAndFailsTheShortOne) {
    for (const Row& r : Rows()) {
        SCOPED_TRACE("scheme " + std::to_string(r.id));
        Bench b;
        Prepare(b, r);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        EXPECT_EQ(b.Host().Commits(), r.commits);
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            if (s != 4 || r.line[0] == '\0') {
                EXPECT_EQ(rec.failuresTotal, 0u);
                ExpectDevice(b, r, s, BadOf(r, s));
                continue;
            }
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1);
            EXPECT_TRUE(b.Logged(r.line)) << r.line;
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// 219's main-area marks are its bad blocks, in its log line; a mark outside
// the checked pages is not found.
TEST(QmpFamilyJobs, MainAreaMarksAreTheSpecialMarkRowsBadBlocks) {
    const Row& r = Rows()[0];
    ASSERT_EQ(r.id, 219u);
    Bench b;
    Prepare(b, r);
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    page[12] = 0x00;
    b.P().Device(1).PageLoad(45, 4, page.data());  // page 4: not checked
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    EXPECT_TRUE(b.Logged("Skt1 bad blocks= < 0>"));
    EXPECT_TRUE(b.Logged("Skt2 bad blocks= < 2> 3, 6,"));
    EXPECT_TRUE(b.Logged("Skt4 bad blocks= < 3> 14, 15, 16,"));
    for (uint32_t s = 1; s <= 3; ++s) EXPECT_TRUE(b.P().Device(s).BadBlocks().empty()) << "the device's own view";
}

// UBI: socket 4 lost image block 22 (three bad blocks in 13 .. 24); reading
// that socket back into a window of 0xA5 leaves its place unread.
TEST(QmpFamilyJobs, UbiTruncatedBlocksAreNowhereAndStayUnread) {
    const Row* r = nullptr;
    for (const Row& k : Rows())
        if (k.id == 276) r = &k;
    ASSERT_NE(r, nullptr);
    Bench b;
    Prepare(b, *r);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    b.Host().ImageSet(std::vector<uint8_t>(uint64_t{kImageBlocks} * kPages * kPageBytes, 0xA5));
    b.Host().SocketsInJobSet({4});
    b.Run({"read"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const auto& w = b.result.readWindow;
    const auto& dev = b.P().Device(4);
    for (uint32_t l = 13; l <= 24; ++l) {
        const uint8_t* got = w.data() + (uint64_t{l} * kPages) * kPageBytes;
        if (l >= 22) {
            EXPECT_TRUE(std::all_of(got, got + kPages * kPageBytes, [](uint8_t v) { return v == 0xA5; })) << l;
        } else {
            const uint8_t* held = dev.Page(l + 3 * (l >= 14), 0);
            ASSERT_NE(held, nullptr) << l;
            EXPECT_EQ(std::memcmp(got, held, kPageBytes), 0) << l;
        }
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

// 153 in a program job (3): the blank page is left out on every socket
// (socket 4, short of spare blocks, is out of the job); the main test's
// program-verify job (10) programs it.
TEST(QmpFamilyJobs, MlcSkipsBlankPagesInProgramJobs) {
    const Row* r = nullptr;
    for (const Row& k : Rows())
        if (k.id == 153) r = &k;
    Bench b;
    Prepare(b, *r);
    b.Run({"program"});
    ASSERT_TRUE(b.result.OperationsPassed());
    // Image block 2 lies on device block 2 on every socket.
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_EQ(b.P().Device(s).ProgramCount(2, 5), 0u) << s;
        EXPECT_EQ(b.P().Device(s).ProgramCount(2, 4), s == 4 ? 0u : 1u) << s;
    }
    EXPECT_EQ(b.Host().Socket(4).failuresTotal, 1u);
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace

namespace {

// These rows ignore the answer to their failure report: a host that answers
// stop still gets the power-up, without the short socket (one row of each
// kind of map build).
TEST(QmpFamilyJobs, StoppingHostWithTheShortSocket) {
    for (const Row& r : Rows()) {
        if (r.id != 190 && r.id != 105 && r.id != 237 && r.id != 86) continue;
        SCOPED_TRACE("scheme " + std::to_string(r.id));
        Bench b;
        Prepare(b, r);
        b.Host().FaultsSet(hostsim::HostFaults{-1, -1, true});
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 3; ++s) ExpectDevice(b, r, s, BadOf(r, s));
        EXPECT_EQ(b.Host().Socket(4).failuresTotal, 1u);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace
