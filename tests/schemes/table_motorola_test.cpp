// Scheme 174 (Motorola NAND) as the algorithm drives it, on this device and
// on a 16-bit record of 1024 + 32 words: translations and every page of the
// five system blocks against the layout model, the 16-bit ECC order, the
// image mark descriptor, the block lists, a short image and the refusals;
// then whole jobs on a 32-block record with factory bad blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/motorola_model.h"
#include "support/partition_support.h"
#include "support/stdnand_bench.h"

namespace {

using bbmtest::Raised;
using motomodel::Bad;
using motomodel::Geo;
using parttest::Settings;

constexpr uint32_t kId = 174;

class MotorolaScheme : public parttest::PartitionTest {
protected:
    Geo GeoOf(const BB_SCHEME_PARAMS& p) const {
        Geo g;
        g.m = p.devBlocks, g.I = p.imgBlocks, g.X = p.blkBadMax;
        g.mainBytes = p.mainAreaWords * (p.dataWidth / 8u);
        g.spareBytes = p.spareAreaWords * (p.dataWidth / 8u);
        g.wide = p.dataWidth == 16;
        return g;
    }
    // Page `page` of logical block `block` as socket index i gets it.
    std::vector<uint8_t> PageOf(BadBlockMgr& s, const Geo& g, uint32_t block, uint32_t page, uint32_t i) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo info{};
        s.PageDataGet(block, page, mode, data, info);
        EXPECT_EQ(mode, DATA_MODE_SET);
        if (data[i] == nullptr) return {};
        return std::vector<uint8_t>(data[i], data[i] + g.PageBytes());
    }
};

std::vector<uint32_t> Sorted(const Bad& b) { return {b.begin(), b.end()}; }

// Four sockets, four lists: none; 10 and 20 bad with the pool's first block
// bad; the top block bad; a pool block, two top blocks and a data block bad.
const std::vector<Bad> kLists = {{}, {10, 20, 2003}, {2047}, {5, 2010, 2046, 2047}};

TEST_F(MotorolaScheme, TranslationsAndSystemPagesFollowTheLayout) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16-bit record" : "this device");
        const BB_SCHEME_PARAMS p = wide ? P16() : P();
        const Geo g = GeoOf(p);
        auto s = MakeInit(kId, {}, p);
        bbmtest::SocketLists lists;
        for (const Bad& b : kLists) lists.push_back(Sorted(b));
        ASSERT_FALSE(PowerUp(*s, lists));
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("socket index " + std::to_string(i));
            const Bad& bad = kLists[i];
            for (uint32_t l = 0; l < g.D(); ++l)
                ASSERT_EQ(Translate(*s, l)[i], motomodel::Physical(g, bad, l)) << "logical " << l;
            for (uint32_t n = 0; n < 5; ++n) {
                const auto want = motomodel::SystemPages(g, bad, n);
                for (uint32_t page = 0; page < 64; ++page) {
                    const std::vector<uint8_t> got = PageOf(*s, g, g.D() - 5 + n, page, i);
                    const std::vector<uint8_t> blank(g.PageBytes(), 0xFF);
                    ASSERT_EQ(got, page < want.size() ? want[page] : blank) << "system block " << n << " page " << page;
                }
            }
        }
        // The cases as numbers: no bad block puts NFI .. BBM1 on 2047 .. 2043;
        // a bad top block moves every one down; 10 and 20 with 2003 bad get
        // 2004 and 2005, map entries 1 and 2.
        EXPECT_EQ(Translate(*s, 2003), (parttest::Physical{2047, 2047, 2046, 2045}));
        EXPECT_EQ(Translate(*s, 2007), (parttest::Physical{2043, 2043, 2042, 2041}));
        EXPECT_EQ(Translate(*s, 10)[1], 2004u);
        EXPECT_EQ(Translate(*s, 20)[1], 2005u);
        const auto bbm0 = PageOf(*s, g, 2006, 0, 1);
        const uint8_t entry10[2] = {bbm0[20], bbm0[21]}, entry20[2] = {bbm0[40], bbm0[41]};
        EXPECT_EQ(wide ? entry10[1] : entry10[0], 1) << "entry 10";
        EXPECT_EQ(wide ? entry20[1] : entry20[0], 2) << "entry 20";
        EXPECT_EQ(bbm0[2 * 2003 % g.mainBytes], 0xFF) << "the bad pool block has no entry";
        const auto bbt0 = PageOf(*s, g, 2004, 0, 1);
        EXPECT_EQ(std::string(bbt0.end() - 4, bbt0.end()), "bB0t");
        EXPECT_EQ(bbt0[g.mainBytes + 1], 0x00);
        EXPECT_EQ(bbt0[g.mainBytes], 0xFF);
        const std::vector<uint8_t> blank(g.PageBytes(), 0xFF);
        EXPECT_EQ(PageOf(*s, g, 2004, 1, 1), blank) << "page 1 of BBT0";
    }
}

// Bad data block 10 on the 16-bit record, the pool's first block bad too:
// map word 10 is 0x0001, so sector
// 0 of BBM0's page 0 codes to e0 e1 e2 = 5F A0 0F and sector 1 (all ones)
// to 00 00 00, stored as e1 e0 e3 e2 e5 e4.
TEST_F(MotorolaScheme, SixteenBitSparePairsTheSectorCodes) {
    const BB_SCHEME_PARAMS p = P16();
    const Geo g = GeoOf(p);
    auto s = MakeInit(kId, {}, p);
    ASSERT_FALSE(PowerUp(*s, {{10, 2003}}));
    const auto page = PageOf(*s, g, 2006, 0, 0);
    EXPECT_EQ(page[20], 0x00);
    EXPECT_EQ(page[21], 0x01);
    const std::vector<uint8_t> spare(page.begin() + g.mainBytes + 40, page.begin() + g.mainBytes + 52);
    EXPECT_EQ(spare, (std::vector<uint8_t>{0xA0, 0x5F, 0x00, 0x0F, 0x00, 0x00, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MotorolaScheme, MarkDescriptorFollowsTheKeys) {
    auto entries = [](std::initializer_list<std::pair<uint32_t, uint16_t>> set) {
        std::vector<uint16_t> t(64, 0);
        t[63] = 15;
        for (const auto& [k, v] : set) t[k] = v;
        return t;
    };
    struct Row {
        const char* name;
        bool wide;
        Settings settings;
        std::vector<uint16_t> want;
    } rows[] = {
        {"8-bit", false, {}, entries({{0, 3}})},
        {"8-bit, valid, offset 7", false, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "7"}},
         entries({{0, 3}, {7, 3}})},
        {"8-bit, offset 63 not valid", false, {{"Bad Block Marker Offset", "63"}}, entries({{0, 3}})},
        {"8-bit, valid, offset 62", false, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "62"}},
         entries({{0, 3}, {62, 3}})},
        {"16-bit", true, {}, entries({{0, 1}})},
        {"16-bit, valid, offset 4", true, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "4"}},
         entries({{0, 1}, {4, 1}})},
        {"16-bit, masks 1", true,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "4"}, {"Bad Block Mark Masks", "1"}},
         entries({{0, 3}, {4, 3}})},
        {"16-bit, masks 2", true,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "4"}, {"Bad Block Mark Masks", "2"}},
         entries({{0, 5}, {4, 5}})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Host().Features().Erase("Special BB Mark Valid");
        Host().Features().Erase("Bad Block Marker Offset");
        Host().Features().Erase("Bad Block Mark Masks");
        auto s = MakeInit(kId, r.settings, r.wide ? P16() : P());
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(MarkTable(*s), r.want);
    }
}

TEST_F(MotorolaScheme, Refusals) {
    BB_SCHEME_PARAMS small = P16();  // 256 + 8 words: no room for the table page ECC and marker
    small.mainAreaWords = 256;
    small.spareAreaWords = 8;
    small.devBlocks = small.imgBlocks = 1024;
    small.blkBadMax = 20;
    BB_SCHEME_PARAMS oddSectors = P16();  // three sectors cannot be coded in pairs
    oddSectors.mainAreaWords = 768;
    BB_SCHEME_PARAMS wide32 = P();
    wide32.dataWidth = 32;
    BB_SCHEME_PARAMS longImage = P();
    longImage.imgBlocks = 2049;
    struct Row {
        const char* name;
        BB_SCHEME_PARAMS p;
        Settings settings;
        uint32_t memFailAfter;  // 0: none
        const char* message;
    } rows[] = {
        {"a 16-byte spare", small, {}, 0, "Spare area too small for the table page ECC and marker"},
        {"an odd sector count on a 16-bit bus", oddSectors, {}, 0,
         "Main area is not a whole number of 512-byte ECC sectors for the table pages"},
        {"a 32-bit bus", wide32, {}, 0, "device data width specified niether 16 nor 8!?"},
        {"an image above the device", longImage, {}, 0, "Image blks exceed device blks"},
        {"offset 63", P(), {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "63"}}, 0,
         "Unexpected setting for Bad Block Marker Offset"},
        {"no host memory for the descriptor", P(), {}, 1, "Not enough memory for the bad block mark table"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Host().Features().Erase("Special BB Mark Valid");
        Host().Features().Erase("Bad Block Marker Offset");
        hostsim::HostFaults f;
        f.memFailAfter = r.memFailAfter != 0 ? static_cast<int64_t>(Host().Allocations() + r.memFailAfter) : -1;
        Host().FaultsSet(f);
        auto s = Make(kId, r.settings, r.p);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), static_cast<uint32_t>(ERR_SPECIAL_FEATURE));
        EXPECT_EQ(e.Message(), r.message);
        EXPECT_EQ(e.File(), "BBMgr_Motorola_NAND");
        Host().FaultsSet({});
    }
    // More than 8192 blocks: the map would not fit one block.
    BB_SCHEME_PARAMS big = P();
    big.devBlocks = big.imgBlocks = 8200;
    auto s = MakeInit(kId, {}, big);
    bbmtest::ReportScan(*s, {}, 8200);
    const HostError e = Raised([&] { s->BadBlocksReadNotify(); });
    EXPECT_EQ(e.Code(), static_cast<uint32_t>(ERR_SPECIAL_FEATURE));
    EXPECT_EQ(e.Message(), "BBM table is larger than one block");
}

// 256 blocks of 512 + 32 words on a 16-bit bus: 2m / B rounds down to no
// map page at all, yet the 512 map bytes need one. The map gets its page.
TEST_F(MotorolaScheme, MapHasAPageForEveryEntry) {
    BB_SCHEME_PARAMS p = P16();
    p.devBlocks = p.imgBlocks = 256;
    p.mainAreaWords = 512;
    p.blkBadMax = 4;
    const Geo g = GeoOf(p);
    ASSERT_EQ(g.MapPages(), 1u);
    auto s = MakeInit(kId, {}, p);
    ASSERT_FALSE(PowerUp(*s, {{10}}, 256));
    EXPECT_EQ(Translate(*s, 10)[0], 247u);
    const std::vector<uint8_t> want = motomodel::SystemPages(g, {10}, 3)[0];
    EXPECT_EQ(PageOf(*s, g, 256 - 4 - 2, 0, 0), want);
    EXPECT_EQ(want[20], 0x00);
    EXPECT_EQ(want[21], 0x00) << "entry 10: the pool's first block";
}

// The top X blocks: erased, never programmed through their own numbers; the
// five system blocks programmed through theirs.
TEST_F(MotorolaScheme, BlockListsAfterPowerUp) {
    auto s = MakeInit(kId);
    ASSERT_FALSE(PowerUp(*s, {{7}}));
    std::vector<uint32_t> top;
    for (uint32_t b = 2008; b < 2048; ++b) top.push_back(b);
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM), top);
    for (uint32_t b = 2003; b < 2008; ++b) EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    for (uint32_t b : top) EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_ERASE, b)) << b;
    EXPECT_EQ(Rec().Events().back(), parttest::Commit());
}

// A record image of 1000 blocks: D = 960, the system blocks are logical
// 955 .. 959 (still the top good blocks), and logical 960 .. 999 have no
// physical block on any socket, which is no failure.
TEST_F(MotorolaScheme, ImageBelowTheDeviceLeavesItsTopBlocksOut) {
    auto s = MakeInit(kId, {}, P(1000));
    ASSERT_FALSE(PowerUp(*s, {{}, {2047}}));
    Mark();
    EXPECT_EQ(s->NumBlocksProgGet(), 1000u);
    EXPECT_EQ(Translate(*s, 954), (parttest::Physical{954, 954, 954, 954}));
    EXPECT_EQ(Translate(*s, 955), (parttest::Physical{2047, 2046, 2047, 2047}));
    EXPECT_EQ(Translate(*s, 959), (parttest::Physical{2043, 2042, 2043, 2043}));
    for (uint32_t l : {960u, 999u}) EXPECT_EQ(Translate(*s, l), (parttest::Physical{parttest::kNone, parttest::kNone, parttest::kNone, parttest::kNone})) << l;
    EXPECT_TRUE(ReportsSinceMark().empty());
    EXPECT_TRUE(LogSinceMark().empty());
}

// ---------------------------------------------------------------- jobs on 32 blocks

// 32 blocks, 4 bad allowed: data area 0 .. 22, pool from 23, system blocks
// logical 23 .. 27 on the five highest good blocks.
bench::TestDevice Small() { return bench::ShippedCut(32, 64, 4); }

void ExpectDevice(bench::Bench& b, uint32_t socket, const Bad& bad, const std::vector<uint8_t>& img, uint32_t imgBlocks) {
    Geo g;
    g.m = g.I = 32;
    g.X = 4;
    std::map<uint32_t, std::vector<uint8_t>> want;  // block * 64 + page
    const uint32_t P = g.PageBytes();
    for (uint32_t l = 0; l + 5 < g.D() && l < imgBlocks; ++l)
        for (uint32_t p = 0; p < 64; ++p) {
            const uint8_t* src = img.data() + (uint64_t{l} * 64 + p) * P;
            want[motomodel::Physical(g, bad, l) * 64 + p].assign(src, src + P);
        }
    for (uint32_t n = 0; n < 5; ++n) {
        const auto pages = motomodel::SystemPages(g, bad, n);
        for (uint32_t p = 0; p < pages.size(); ++p) want[motomodel::Physical(g, bad, g.D() - 5 + n) * 64 + p] = pages[p];
    }
    std::vector<uint8_t> mark(P, 0xFF);
    mark[2048] = 0x00;
    for (uint32_t blk : bad)
        for (uint32_t p = 0; p < 2; ++p) want[blk * 64 + p] = mark;
    const auto& dev = b.P().Device(socket);
    for (uint32_t blk = 0; blk < 32; ++blk)
        for (uint32_t p = 0; p < 64; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            const auto it = want.find(blk * 64 + p);
            const bool gotData = got != nullptr && std::any_of(got, got + P, [](uint8_t v) { return v != 0xFF; });
            if (it == want.end()) {
                ASSERT_FALSE(gotData) << "socket " << socket << " block " << blk << " page " << p << " written";
                continue;
            }
            ASSERT_NE(got, nullptr) << "socket " << socket << " block " << blk << " page " << p << " missing";
            ASSERT_TRUE(std::equal(got, got + P, it->second.begin()))
                << "socket " << socket << " block " << blk << " page " << p;
        }
}

TEST(MotorolaJobs, ProgramVerifyOnFourSocketsWithFactoryBadBlocks) {
    const bench::TestDevice dev = Small();
    const std::vector<Bad> bad = {{}, {3, 9, 23}, {31}, {24, 30, 31}};  // sockets 1 .. 4
    const auto img = bench::PatternImage(28);
    bench::Bench b(&dev);
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", "174");
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
        ExpectDevice(b, s, bad[s - 1], img, 28);
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

// The image's own 10 blocks as the window: only data blocks, no table. The
// whole-device window of a programmer reaches the system blocks from the
// same image.
TEST(MotorolaJobs, WindowDecidesWhetherTheTablesAreWritten) {
    const bench::TestDevice dev = Small();
    const std::vector<Bad> bad = {{}, {3, 23}, {31}, {}};
    const auto img = bench::PatternImage(10);
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole device" : "image blocks");
        bench::Bench b(&dev);
        if (whole) b.window = hostsim::JobWindow::kWholeDevice;
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
        b.Set("Bad block handling type", "174");
        b.Host().ImageSet(img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
            if (whole) {
                ExpectDevice(b, s, bad[s - 1], img, 10);
                continue;
            }
            Geo g;
            g.m = g.I = 32;
            g.X = 4;
            for (uint32_t n = 0; n < 5; ++n)
                EXPECT_EQ(b.P().Device(s).Page(motomodel::Physical(g, bad[s - 1], 23 + n), 0), nullptr)
                    << "socket " << s << " system block " << n;
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// The image mark check reads the descriptor: spare byte 0 of a mark page
// not blank refuses the image, unless "Special BB Mark Valid" names another
// byte that is blank.
TEST(MotorolaJobs, ImageMarkCheckFollowsTheDescriptor) {
    const bench::TestDevice dev = Small();
    struct Row {
        const char* name;
        Settings settings;
        bool refused;
    } rows[] = {
        {"byte 0 marked", {}, true},
        {"byte 0 marked, byte 7 blank and named", {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "7"}}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto img = bench::PatternImage(28);
        const uint64_t page = (uint64_t{3} * 64 + 1) * 2176;  // block 3, page 1
        img[page + 2048] = 0x00;
        img[page + 2048 + 7] = 0xFF;
        bench::Bench b(&dev);
        b.Set("Bad block handling type", "174");
        for (const auto& [k, v] : r.settings) b.Set(k, v);
        b.Host().ImageSet(img);
        b.Run({"program"});
        const auto* op = b.Op("program");
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->error.has_value(), r.refused);
        if (r.refused) {
            EXPECT_EQ(op->error->code, 553u);
            EXPECT_TRUE(b.Logged("Datafile has invalid bad block mark: blk=3, page=1"));
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace
