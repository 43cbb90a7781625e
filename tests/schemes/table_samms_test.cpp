// Scheme 16 (Samsung Windows CE style) on a test-only 16-bit record of 1024
// blocks of 8 pages of 256 + 8 words, 20 bad blocks allowed: whole jobs on
// four sockets against a model of the block-information block (header
// page, BBFI entries, count, spare copies with their code) and of the image
// written one page late; the failing sockets; the allocations, the 8-bit
// refusal and the pages fetched from past a short window.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBEcc.h"
#include "support/e2e10_model.h"
#include "support/partition_support.h"
#include "support/stdnand_bench.h"

namespace {

using bbmtest::Raised;
using Bad = std::set<uint32_t>;

constexpr uint32_t kBlocks = 1024, kPages = 8, kMain = 512, kSpare = 16, kPageBytes = kMain + kSpare, kBadMax = 20;
constexpr uint32_t kM = kMain / 2;  // units of a BBFI page's main area
constexpr uint32_t kInfoLogical = kBlocks - kBadMax - 1;

bench::TestDevice Wide() {
    bench::TestDevice d = bench::ShippedCut(kBlocks, kPages, kBadMax, kMain, kSpare);
    d.parms.dataWidth = 16;
    d.params.mainAreaWords = kMain / 2;
    d.params.spareAreaWords = kSpare / 2;
    return d;
}

// Repeatable bytes; the spare words the scan and the image check read (0
// and 2: bytes 512, 513, 516, 517) blank in every page.
std::vector<uint8_t> Image(uint32_t blocks) {
    std::vector<uint8_t> img = bench::PatternImage(blocks, kPageBytes, kPages, kMain);
    for (uint64_t p = 0; p < uint64_t{blocks} * kPages; ++p)
        for (uint32_t c : {512u, 513u, 516u, 517u}) img[p * kPageBytes + c] = 0xFF;
    return img;
}

const uint8_t* ImagePage(const std::vector<uint8_t>& img, uint64_t page) { return img.data() + page * kPageBytes; }

// The page a bad block carries at spare word 2 on the target (and word 0,
// the factory's).
std::vector<uint8_t> MarkPage() {
    std::vector<uint8_t> p(kPageBytes, 0xFF);
    for (uint32_t c : {512u, 513u, 516u, 517u}) p[c] = 0x00;
    return p;
}

void LoadBad(bench::Bench& b, uint32_t socket, const Bad& bad) {
    const auto mark = MarkPage();
    for (uint32_t blk : bad) {
        b.P().Device(socket).FactoryBadSet(blk);
        for (uint32_t p = 0; p < 2; ++p) b.P().Device(socket).PageLoad(blk, p, mark.data());
    }
}

// What the socket's BBFI must hold: the count, an entry per listed block
// (every other one FF FF), the image page 0's spare and the code of the
// first 512 main bytes in each full page.
struct Bbfi {
    uint32_t infoBlock;
    uint32_t count;
    std::map<uint32_t, uint16_t> entries;
};

std::vector<uint8_t> BbfiArea(const Bbfi& want, const std::vector<uint8_t>& img) {
    std::vector<uint8_t> area((kPages - 1) * kPageBytes, 0xFF);
    auto unit = [&](uint32_t index) {  // index-th main unit of the BBFI
        return area.data() + (index / kM) * kPageBytes + 2 * (index % kM);
    };
    unit(0)[0] = static_cast<uint8_t>(want.count);
    unit(0)[1] = static_cast<uint8_t>(want.count >> 8);
    for (const auto& [j, v] : want.entries) {
        unit(j + 1)[0] = static_cast<uint8_t>(v);
        unit(j + 1)[1] = static_cast<uint8_t>(v >> 8);
    }
    for (uint32_t n = 0; (n + 1) * kM <= kBlocks + 1; ++n) {
        uint8_t* page = area.data() + n * kPageBytes;
        std::memcpy(page + kMain, img.data() + kMain, kSpare);
        const Ecc3 e = EccCompute512(std::span<const uint8_t, 512>(page, 512));
        std::memcpy(page + kMain + 8, e.data(), 3);
    }
    return area;
}

e2e10::DeviceModel ModelOf(const Bad& bad, const Bbfi& want, const std::vector<uint8_t>& img) {
    e2e10::DeviceModel m(kBlocks, kPages, kPageBytes, kMain);
    m.SixteenBit(true);
    const auto mark = MarkPage();
    for (uint32_t blk : bad) {
        m.Factory(blk);
        for (uint32_t p = 0; p < 2; ++p) m.Program(blk, p, mark.data());
    }
    for (uint32_t b = 0; b < kInfoLogical; ++b) {
        const auto it = want.entries.find(b);
        const uint32_t at = it != want.entries.end() ? it->second : b;
        for (uint32_t p = 0; p < kPages; ++p) m.Program(at, p, ImagePage(img, uint64_t{b} * kPages + p + 1));
    }
    const auto area = BbfiArea(want, img);
    m.Program(want.infoBlock, 0, img.data());
    for (uint32_t p = 1; p < kPages; ++p) m.Program(want.infoBlock, p, area.data() + (p - 1) * kPageBytes);
    return m;
}

void Prepare(bench::Bench& b, const std::vector<Bad>& bad, const std::vector<uint8_t>& img) {
    for (uint32_t s = 1; s <= 4; ++s) LoadBad(b, s, bad[s - 1]);
    b.Set("Bad block handling type", "16");
    b.Host().ImageSet(img);
}

// The edge cases, one socket each: none; 100; 1023 (the block-information
// block moves to 1022); 100 and 1022 (1022 passed over as a candidate).
TEST(SamMsJobs, BlockInformationAndShiftedImageOnFourSockets) {
    const bench::TestDevice dev = Wide();
    const std::vector<Bad> bad = {{}, {100}, {1023}, {100, 1022}};
    const std::vector<Bbfi> want = {
        {1023, 0, {}},
        {1023, 1, {{100, 1022}}},
        {1022, 2, {{1023, 1021}}},
        {1023, 3, {{100, 1021}, {1022, 1020}}},
    };
    const auto img = Image(kBlocks);
    bench::Bench b(&dev);
    Prepare(b, bad, img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        EXPECT_EQ(ModelOf(bad[s - 1], want[s - 1], img).Diff(b.P().Device(s)), "");
    }
    // Socket 2's entry 100 as stored (pairs swapped on the device): FE 03.
    const uint8_t* bbfi = b.P().Device(2).Page(1023, 1);
    ASSERT_NE(bbfi, nullptr);
    EXPECT_EQ(bbfi[2 + 2 * 100], 0x03);
    EXPECT_EQ(bbfi[2 + 2 * 100 + 1], 0xFE);
    // Logical 5 starts with image page 41 and ends with page 0 of image block 6.
    std::vector<uint8_t> want41(ImagePage(img, 41), ImagePage(img, 41) + kPageBytes), want48(ImagePage(img, 48), ImagePage(img, 48) + kPageBytes);
    for (auto* v : {&want41, &want48})
        for (uint32_t i = 0; i < kPageBytes; i += 2) std::swap((*v)[i], (*v)[i + 1]);
    EXPECT_TRUE(std::equal(want41.begin(), want41.end(), b.P().Device(1).Page(5, 0)));
    EXPECT_TRUE(std::equal(want48.begin(), want48.end(), b.P().Device(1).Page(5, 7)));
    bench::ExpectNoBreaksNoLeaks(b);
}

// Failing sockets get one report and one line and nothing on the device:
// with no bad block allowed every socket in the job; with 20 bad blocks in
// use only that socket, the others pass.
TEST(SamMsJobs, TooManyBlocksInUseFailTheSocket) {
    const bench::TestDevice dev = Wide();
    Bad twenty;
    for (uint32_t blk = 100; blk < 120; ++blk) twenty.insert(blk);
    struct Row {
        const char* name;
        std::vector<Bad> bad;
        const char* maxAllowed;  // nullptr: the record's 20
        std::set<uint32_t> failing;
        std::map<uint32_t, Bbfi> passing;
    } rows[] = {
        {"no bad block allowed", {{}, {}, {}, {}}, "0", {1, 2, 3, 4}, {}},
        {"20 bad blocks in use on socket 3", {{}, {7}, twenty, {}}, nullptr, {3},
         {{1, {1023, 0, {}}}, {2, {1023, 1, {{7, 1022}}}}, {4, {1023, 0, {}}}}},
    };
    const auto img = Image(kBlocks);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bench::Bench b(&dev);
        Prepare(b, r.bad, img);
        if (r.maxAllowed != nullptr) b.Set("BB: max allowed", r.maxAllowed);
        b.Run({"program", "verify"});
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            if (r.failing.count(s) == 0) {
                EXPECT_EQ(rec.failuresTotal, 0u);
                EXPECT_EQ(ModelOf(r.bad[s - 1], r.passing.at(s), img).Diff(b.P().Device(s)), "");
                continue;
            }
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1);
            EXPECT_EQ(b.Log("Number of bad blocks exceeds maximum on dut" + std::to_string(s)).size(), 1u);
            e2e10::DeviceModel untouched(kBlocks, kPages, kPageBytes, kMain);
            untouched.SixteenBit(true);
            for (uint32_t blk : r.bad[s - 1]) {
                untouched.Factory(blk);
                for (uint32_t p = 0; p < 2; ++p) untouched.Program(blk, p, MarkPage().data());
            }
            EXPECT_EQ(untouched.Diff(b.P().Device(s)), "");
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// The programmer's whole-device window over a 20-block image: the job
// reaches the block-information block; blocks past the image get nothing.
// A window of the image's own 10 blocks reaches no table, and its last
// block's last page, wanted from past the window, ends the job with 552.
TEST(SamMsJobs, WholeDeviceAndShortWindows) {
    const bench::TestDevice dev = Wide();
    const std::vector<Bad> bad = {{}, {3}, {}, {1023}};
    const std::vector<Bbfi> want = {{1023, 0, {}}, {1023, 1, {{3, 1022}}}, {1023, 0, {}}, {1022, 2, {{1023, 1021}}}};
    {
        SCOPED_TRACE("whole device");
        const auto img = Image(20);
        auto padded = img;
        padded.resize(uint64_t{kBlocks} * kPages * kPageBytes, 0xFF);
        bench::Bench b(&dev);
        b.window = hostsim::JobWindow::kWholeDevice;
        Prepare(b, bad, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
            EXPECT_EQ(ModelOf(bad[s - 1], want[s - 1], padded).Diff(b.P().Device(s)), "") << s;
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
    {
        SCOPED_TRACE("the image's 10 blocks");
        const auto img = Image(10);
        bench::Bench b(&dev);
        Prepare(b, bad, img);
        b.Run({"program"});
        const auto* op = b.Op("program");
        ASSERT_NE(op, nullptr);
        ASSERT_TRUE(op->error.has_value());
        EXPECT_EQ(op->error->code, 552u);
        EXPECT_EQ(op->error->message, "The image ends before the last page of the job's last block");
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& d = b.P().Device(s);
            for (uint32_t p = 0; p < kPages; ++p) EXPECT_EQ(d.Page(want[s - 1].infoBlock, p), nullptr) << "table page " << p;
            for (uint32_t blk = 0; blk < 9; ++blk) {
                const auto it = want[s - 1].entries.find(blk);
                const uint32_t at = it != want[s - 1].entries.end() ? it->second : blk;
                std::vector<uint8_t> last(ImagePage(img, uint64_t{blk} * kPages + kPages), ImagePage(img, uint64_t{blk} * kPages + kPages) + kPageBytes);
                for (uint32_t i = 0; i < kPageBytes; i += 2) std::swap(last[i], last[i + 1]);
                ASSERT_NE(d.Page(at, kPages - 1), nullptr) << blk;
                EXPECT_TRUE(std::equal(last.begin(), last.end(), d.Page(at, kPages - 1))) << "block " << blk;
            }
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// ---------------------------------------------------------------- the scheme alone

class SamMsScheme : public parttest::PartitionTest {
protected:
    BB_SCHEME_PARAMS Wide16() {
        BB_SCHEME_PARAMS p = P(kBlocks, kBadMax);
        p.devBlocks = kBlocks;
        p.pagesPerBlock = kPages;
        p.mainAreaWords = kMain / 2;
        p.spareAreaWords = kSpare / 2;
        p.dataWidth = 16;
        return p;
    }
};

TEST_F(SamMsScheme, RefusalsAndAllocationFailures) {
    BB_SCHEME_PARAMS big = Wide16();  // 2048 entries need 9 BBFI pages of 7
    big.devBlocks = big.imgBlocks = 2048;
    struct Row {
        const char* name;
        BB_SCHEME_PARAMS p;
        uint32_t imageBytes;
        uint32_t failingAllocation;  // 0: none
        uint32_t code;
        const char* message;
    } rows[] = {
        {"an 8-bit bus", P(), kPageBytes * 8, 0, 553,
         "Samsung Windows CE style needs a 16-bit device: its block information does not fit an 8-bit bus"},
        {"a BBFI longer than the block", big, kPageBytes * 8, 0, 553, "The BBFI does not fit the block-information block"},
        {"no header page", Wide16(), kPageBytes * 8, 1, 553, "Not enough memory for the header page"},
        {"no last page", Wide16(), kPageBytes * 8, 2, 553, "Not enough memory for the last page"},
        {"no header spare", Wide16(), kPageBytes * 8, 3, 553, "Not enough memory for the header spare area"},
        {"no first BBFI", Wide16(), kPageBytes * 8, 4, 545, "Not enough memory for the BBFI"},
        {"no fourth BBFI", Wide16(), kPageBytes * 8, 7, 545, "Not enough memory for the BBFI"},
        {"an image shorter than a page", Wide16(), kPageBytes - 1, 0, 552, "The image is shorter than its header page"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Host().ImageSet(std::vector<uint8_t>(r.imageBytes, 0xFF));
        const uint64_t before = Host().Allocations();
        hostsim::HostFaults f;
        f.memFailAfter = r.failingAllocation != 0 ? static_cast<int64_t>(before + r.failingAllocation) : -1;
        Host().FaultsSet(f);
        auto s = Make(16, {}, r.p);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), r.code);
        EXPECT_EQ(e.Message(), r.message);
        EXPECT_EQ(e.File(), "BBMgr_SamMS");
        if (r.p.dataWidth == 8) {
            EXPECT_EQ(Host().Allocations(), before) << "refused before anything was taken";
        }
        Host().FaultsSet({});
    }
}

// The last page of the job's last block comes from the host image past the
// window: the image's next block page 0, or 552 when the image ends there.
// Other blocks' last pages come from the window.
TEST_F(SamMsScheme, LastPageOfTheJobComesFromPastTheWindow) {
    for (const uint32_t imageBlocks : {11u, 10u}) {
        SCOPED_TRACE(std::to_string(imageBlocks) + " image blocks");
        const auto img = Image(imageBlocks);
        Host().ImageSet(img);
        auto s = MakeInit(16, {}, Wide16());
        ASSERT_FALSE(PowerUp(*s, {}, kBlocks));
        std::vector<uint8_t> window(img.begin(), img.begin() + 10 * kPages * kPageBytes);
        ImagePageInfo info;
        info.beg_data_p = window.data();
        info.end_data_p = window.data() + window.size() - 1;
        info.first_sector = 0;
        info.num_sectors = 10;
        DATA_MODE_E mode = DATA_MODE_SET;
        uint8_t* data[4] = {};
        s->PageDataGet(8, kPages - 1, mode, data, info);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(data[0], window.data() + 9 * kPages * kPageBytes) << "block 8 ends with window block 9's page 0";
        const HostError e = Raised([&] { s->PageDataGet(9, kPages - 1, mode, data, info); });
        if (imageBlocks == 11) {
            EXPECT_EQ(e.Code(), 0u) << e.Message();
            EXPECT_EQ(mode, DATA_MODE_GANG);
            for (int i = 0; i < 4; ++i) {
                ASSERT_NE(data[i], nullptr);
                EXPECT_TRUE(std::equal(data[i], data[i] + kPageBytes, ImagePage(img, 10 * kPages)));
            }
        } else {
            EXPECT_EQ(e.Code(), 552u);
            EXPECT_EQ(e.Message(), "The image ends before the last page of the job's last block");
        }
        // Reads stay unshifted.
        uint8_t* read = nullptr;
        s->PageDataGetRead(3, 2, read, info);
        EXPECT_EQ(read, window.data() + (3 * kPages + 2) * kPageBytes);
    }
}

}  // namespace
