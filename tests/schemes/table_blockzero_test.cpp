// The block-0 table schemes as the algorithm drives them: Skip BBT (247),
// whose block 0 holds each socket's 16-bit block map, and the Techsonic
// mode tables (53, 72), whose first good block holds a list of the bad
// blocks. Pages against small models, block counts and translations, the
// block lists, the refusals; then whole jobs through the job runner on
// test records with factory bad blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/e2e10_model.h"
#include "support/partition_support.h"
#include "support/stdnand_bench.h"

namespace {

using bbmtest::Raised;
using parttest::Physical;
using parttest::Settings;
using Bad = std::vector<uint32_t>;

// The skip rule as a model: logical n on the (n + 1)-th good block.
uint32_t SkipAt(const Bad& bad, uint32_t n, uint32_t blocks) {
    // SkipModel wants the bad blocks as a set, so their order and repeats in the list do not
    // matter. With blocks 4 and 9 bad, n = 38 gives block 40, as both bad blocks lie before it.
    // MapPages compares the result with skip2::kNone, the answer for an n that has no good block
    // left.
    return skip2::SkipModel(std::set<uint32_t>(bad.begin(), bad.end()), n, blocks);
}

// One window over the first `blocks` blocks of a blank-ish image.
struct Window {
    std::vector<uint8_t> bytes;
    // Holds raw pointers into `bytes`, so the Window must outlive each call that uses `info`, and
    // a copied Window would still point at the first one's buffer.
    ImagePageInfo info{};
    Window(uint32_t blocks, uint32_t pages, uint32_t pageBytes) : bytes(uint64_t{blocks} * pages * pageBytes, 0x5A) {
        // end_data_p is the last byte itself, not one past it, hence the - 1; `blocks` must be at
        // least 1. The uint64_t in the size keeps the product from wrapping at 32 bits.
        info.beg_data_p = bytes.data();
        info.end_data_p = bytes.data() + bytes.size() - 1;
        info.num_sectors = blocks;
    }
};

class BlockZeroTable : public parttest::PartitionTest {
protected:
    // Fetches one page as socket index i gets it and returns a copy, so a later PageDataGet cannot
    // change a result that a test still holds. Use it only for pages the scheme builds per socket:
    // a page served from the image comes back in gang mode and fails the check here.
    std::vector<uint8_t> PageOf(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t i, ImagePageInfo& info,
                                uint32_t pageBytes = 2176) {
        // Starts at the value that is not expected, so a scheme that leaves the mode untouched is
        // caught.
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, mode, data, info);
        EXPECT_EQ(mode, DATA_MODE_SET);
        return std::vector<uint8_t>(data[i], data[i] + pageBytes);
    }
    // Takes the record by value and changes just the three block counts; page size and bus width
    // stay those of the record passed in.
    static BB_SCHEME_PARAMS Cut(BB_SCHEME_PARAMS p, uint32_t dev, uint32_t img, uint32_t badMax) {
        p.devBlocks = dev, p.imgBlocks = img, p.blkBadMax = badMax;
        return p;
    }
};

// ---------------------------------------------------------------- Skip BBT

// The map pages of block 0: N entries of the socket's physical blocks,
// 16-bit big-endian, E = 1024 a page; page g stops at N - c.
std::vector<std::vector<uint8_t>> MapPages(const Bad& bad, uint32_t dev, uint32_t badMax, uint32_t pages) {
    // With dev = 2048 and badMax = 40, N = 2008, so page 0 is full (g = 1) and r = 984 entries are
    // left for page 1. Three bad blocks cut that page to 981 entries, logical 1024 .. 2004, and
    // the rest stays 0xFF.
    const uint32_t N = dev - badMax, E = 1024, g = N / E, r = N % E;
    const uint32_t c = static_cast<uint32_t>(bad.size());
    std::vector<std::vector<uint8_t>> out(pages, std::vector<uint8_t>(2176, 0xFF));
    for (uint32_t p = 0; p <= g && p < pages; ++p) {
        // The test c < r comes before the subtraction because both are unsigned: with r = 4 and c
        // = 6, r - c would wrap to a huge count and the loop would write far outside the page.
        const uint32_t count = p < g ? E : (c < r ? r - c : 0);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t at = SkipAt(bad, p * E + k, dev);
            // While c is no greater than badMax, each n asked for here lies below N and so has a
            // good block. 0xFFFF, the same as an unwritten entry, stands for an n that runs out of
            // blocks.
            const uint16_t v = at == skip2::kNone ? 0xFFFF : static_cast<uint16_t>(at);
            out[p][2 * k] = static_cast<uint8_t>(v >> 8);
            out[p][2 * k + 1] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

// Compares all 64 pages of block 0 with the MapPages model for four different bad lists at once,
// so a map built from another socket's list shows up. In the list {3, 1023, 1024}, entry 1022 is
// block 1025, which puts the jump over two bad blocks at the end of page 0. The list {2047} shifts
// no entry, yet still shortens page 1 by one.
TEST_F(BlockZeroTable, SkipBbtMapPagesFollowTheSkipRule) {
    struct Row {
        const char* name;
        uint32_t dev, badMax;
        std::vector<Bad> lists;
    } rows[] = {
        // N = 2008, g = 1, r = 984.
        {"this device", 2048, 40, {{}, {3, 1023, 1024}, {2047}, {1, 2, 700, 2000}}},
        // N = 1028, g = 1, r = 4: socket index 2 has c = r, an all-0xFF page 1.
        {"1048 blocks, 20 allowed", 1048, 20, {{}, {5}, {6, 7, 8, 1047}, {1, 2, 3, 4, 5, 6}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = MakeInit(247, {}, Cut(P(), r.dev, r.dev, r.badMax));
        ASSERT_FALSE(PowerUp(*s, r.lists, r.dev));
        EXPECT_EQ(s->NumBlocksProgGet(), r.dev - r.badMax);
        EXPECT_EQ(s->NumBlocksReadGet(), r.dev - r.badMax);
        // The window is filled with 0x5A, which the expected pages of block 0 do not consist of,
        // so image bytes served in place of the map would fail the comparison.
        Window w(1, 64, 2176);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("socket index " + std::to_string(i));
            const auto want = MapPages(r.lists[i], r.dev, r.badMax, 64);
            for (uint32_t page = 0; page < 64; ++page)
                ASSERT_EQ(PageOf(*s, 0, page, i, w.info), want[page]) << "page " << page;
            // The last n is past the end of the shortened map but must still translate. On the
            // 1048-block record with blocks 1 to 6 bad, page 1 has no entries at all, while
            // logical 1027 goes to block 1033.
            for (uint32_t n : {1u, 5u, r.dev - r.badMax - 1})
                EXPECT_EQ(Translate(*s, n)[i], SkipAt(r.lists[i], n, r.dev)) << n;
        }
        if (r.dev == 1048) {
            // States the boundary without the model: four bad blocks use up all four entries of
            // page 1, one bad block leaves three of them.
            const std::vector<uint8_t> blank(2176, 0xFF);
            EXPECT_EQ(PageOf(*s, 0, 1, 2, w.info), blank) << "c = r";
            EXPECT_NE(PageOf(*s, 0, 1, 1, w.info), blank) << "c < r";
        }
        // Other blocks: the image window, one buffer for all sockets.
        Window big(3, 64, 2176);
        DATA_MODE_E mode = DATA_MODE_SET;
        uint8_t* data[4] = {};
        s->PageDataGet(2, 7, mode, data, big.info);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        // Compares the pointer and not the bytes, because the window holds the same value
        // everywhere and a wrong offset would read alike. Block 2, page 7 is page 135 of the
        // window.
        EXPECT_EQ(data[0], big.bytes.data() + (2 * 64 + 7) * 2176);
    }
}

TEST_F(BlockZeroTable, SkipBbtNoBadBlocksMapsEveryBlockToItself) {
    auto s = MakeInit(247);
    ASSERT_FALSE(PowerUp(*s, {}));
    Window w(1, 64, 2176);
    // Both pages can be held side by side only because PageOf returns copies.
    const auto p0 = PageOf(*s, 0, 0, 3, w.info), p1 = PageOf(*s, 0, 1, 3, w.info);
    for (uint32_t n = 0; n < 2008; ++n) {
        const auto& page = n < 1024 ? p0 : p1;
        const uint32_t k = n % 1024;
        // The shift binds tighter than the |, so this is high byte first, then low byte. Entries
        // are checked against plain numbers here, independently of SkipAt and MapPages.
        ASSERT_EQ(page[2 * k] << 8 | page[2 * k + 1], static_cast<int>(n)) << n;
    }
    // Entry 984 of page 1 would be logical 2008, the first one past the 2008 mapped blocks, so it
    // must still be blank.
    EXPECT_EQ(p1[2 * 984], 0xFF);
}

TEST_F(BlockZeroTable, SkipBbtSpecialEndBlockDeselectsTheDeviceEnd) {
    {
        // Without the key nothing may be deselected. The inner scope destroys this scheme before
        // the second one is made on the same host.
        auto s = MakeInit(247);
        EXPECT_TRUE(Deselected().empty());
        EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 0));
    }
    Mark();
    auto s = MakeInit(247, {{"Special partition end block", "1500"}});
    std::vector<uint32_t> want;
    // The end block is exclusive: 1500 itself is the first block taken out, 1499 the last one
    // kept. Block 0 has to stay selected since the map is programmed there.
    for (uint32_t b = 1500; b < 2048; ++b) want.push_back(b);
    EXPECT_EQ(Deselected(), want);
    EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 0));
    EXPECT_EQ(Rec().Events().back(), parttest::Commit());
}

// Each row must fail inside Initialize with its exact code, text and origin. The value 66536 is
// 65536 + 1000: cut to 16 bits it would read as a valid end block 1000, so the range check has to
// come before any narrowing. Failing the first allocation gives 545, failing the second gives 553.
TEST_F(BlockZeroTable, SkipBbtRefusals) {
    struct Row {
        const char* name;
        Settings settings;
        uint32_t badMax;
        uint32_t memFailAfter;  // 0: none; else the n-th host allocation of Initialize fails
        uint32_t code;
        const char* message;
    } rows[] = {
        {"end above the device", {{"Special partition end block", "2049"}}, 40, 0, 553,
         "Special partition end block 2049 is beyond the device's 2048 blocks"},
        {"end past 16 bits", {{"Special partition end block", "66536"}}, 40, 0, 553,
         "Special partition end block 66536 is beyond the device's 2048 blocks"},
        {"every block allowed bad", {}, 2048, 0, 553,
         "Skip BBT: the bad blocks allowed leave no block of the device to map"},
        {"no memory for a map", {}, 40, 1, 545, "Not enough memory for the block map"},
        {"no memory for a page", {}, 40, 2, 553, "Not enough memory for the block map page"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The host's features outlast a row, so an end block set by an earlier row would otherwise
        // decide the outcome of the later ones.
        Host().Features().Erase("Special partition end block");
        auto s = Make(247, r.settings, P(2048, r.badMax));
        hostsim::HostFaults f;
        // The limit counts from the allocations made so far, so it must be read after Make and
        // before Initialize; otherwise the scheme's own construction would use up the count. -1
        // turns the fault off.
        f.memFailAfter = r.memFailAfter != 0 ? static_cast<int64_t>(Host().Allocations() + r.memFailAfter) : -1;
        Host().FaultsSet(f);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), r.code);
        EXPECT_EQ(e.Message(), r.message);
        EXPECT_EQ(e.File(), "BBMgr_Skip_BBT");
        // Cleared before the next row, whose Make allocates too.
        Host().FaultsSet({});
    }
}

// ---------------------------------------------------------------- mode tables

std::vector<uint8_t> ModePage(uint32_t id, const Bad& bad, uint32_t pageBytes = 2176) {
    // Builds the expected table page: 13 characters of magic, a zero at 13, 14 and 15 left at
    // 0xFF, the count from 16, two zero bytes, then the bad blocks. The list starts at 19 for id
    // 53 and at 20 for id 72, whose count takes two bytes.
    std::vector<uint8_t> p(pageBytes, 0xFF);
    const std::string magic = id == 53 ? "NAND128MMODE4" : "NAND002GMODE5";
    std::copy(magic.begin(), magic.end(), p.begin());
    p[13] = 0;
    // The count is one more than the number of bad blocks, so an empty list gives 1. With 255 bad
    // blocks it is 256: the single byte of id 53 becomes 0x00, and id 72 stores 00 01.
    const uint32_t count = static_cast<uint32_t>(bad.size()) + 1;
    uint32_t at = 16;
    p[at++] = static_cast<uint8_t>(count);
    if (id == 72) p[at++] = static_cast<uint8_t>(count >> 8);
    p[at++] = 0, p[at++] = 0;
    // Low byte first, the opposite of the Skip BBT map: block 700 is 0x02BC and goes in as BC 02.
    for (uint32_t b : bad) p[at++] = static_cast<uint8_t>(b), p[at++] = static_cast<uint8_t>(b >> 8);
    return p;
}

TEST_F(BlockZeroTable, ModeTablePagesAsBytes) {
    Bad many;
    // 255 distinct blocks from 7 to 1785, all inside the 2048-block device, enough to carry the
    // count out of one byte.
    for (uint32_t b = 1; b <= 255; ++b) many.push_back(b * 7);
    struct Row {
        uint32_t id;
        Bad bad;
        uint32_t badMax;
        // Literal bytes checked beside ModePage, so a mistake shared by the model and the scheme
        // would still be noticed.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> bytes;  // at, bytes
    } rows[] = {
        {53, {}, 40, {{16, {0x01, 0x00, 0x00, 0xFF}}}},
        {72, {}, 40, {{16, {0x01, 0x00, 0x00, 0x00, 0xFF}}}},
        {53, {5, 0x123, 700}, 40, {{0, {'N', 'A', 'N', 'D', '1', '2', '8', 'M', 'M', 'O', 'D', 'E', '4', 0, 0xFF, 0xFF}},
                                   {16, {0x04, 0x00, 0x00, 0x05, 0x00, 0x23, 0x01, 0xBC, 0x02, 0xFF}}}},
        {72, {5, 0x123, 700}, 40, {{0, {'N', 'A', 'N', 'D', '0', '0', '2', 'G', 'M', 'O', 'D', 'E', '5', 0, 0xFF, 0xFF}},
                                   {16, {0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x23, 0x01, 0xBC, 0x02, 0xFF}}}},
        {53, many, 255, {{16, {0x00, 0x00, 0x00}}}},
        {72, many, 255, {{16, {0x00, 0x01, 0x00, 0x00}}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + " with " + std::to_string(r.bad.size()) + " bad");
        auto s = MakeInit(r.id, {}, P(2048, r.badMax));
        ASSERT_FALSE(PowerUp(*s, {{}, r.bad, {}, {}}));
        // The table is the last logical block of the program count, whichever physical block it
        // lands on.
        const uint32_t table = s->NumBlocksProgGet() - 1;
        // An empty window is enough here, as the table pages do not come from the image.
        ImagePageInfo none{};
        const auto page = PageOf(*s, table, 0, 1, none);
        EXPECT_EQ(page, ModePage(r.id, r.bad));
        for (const auto& [at, want] : r.bytes)
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + at, page.begin() + at + want.size()), want) << "at " << at;
        EXPECT_EQ(PageOf(*s, table, 63, 1, none), page) << "every page of the table block";
        EXPECT_EQ(PageOf(*s, table, 0, 0, none), ModePage(r.id, {})) << "socket index 0";
    }
}

// The expected counts follow from the room left, 1024 - 20 - offset. An image of 1010 blocks at
// offset 0 is cut to 1004 and the table makes 1005; at offset 3 it is cut to 1001. With any offset
// other than 0 there is no table, so both counts are equal.
TEST_F(BlockZeroTable, ModeTableCountsAndPlacement) {
    struct Row {
        uint32_t id;
        uint32_t offset;
        uint32_t img;
        uint32_t prog, read;
    } rows[] = {
        {53, 0, 100, 101, 100}, {72, 0, 100, 101, 100}, {53, 2, 100, 100, 100},
        {72, 2, 100, 100, 100}, {53, 0, 1010, 1005, 1004}, {72, 3, 1010, 1001, 1001},
    };
    const Bad bad = {0 + 4, 9, 50};  // socket index 1
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + " offset " + std::to_string(r.offset) + " image " + std::to_string(r.img));
        Settings keys;
        if (r.offset != 0) keys.push_back({"device blocks offset", std::to_string(r.offset)});
        Host().Features().Erase("device blocks offset");
        // Set before MakeInit so that the selections counted at the end of the loop include those
        // made while this row's scheme initializes.
        Mark();
        auto s = MakeInit(r.id, keys, Cut(P(), 1024, r.img, 20));
        ASSERT_FALSE(PowerUp(*s, {{}, bad, {}, {}}, 1024));
        EXPECT_EQ(s->NumBlocksProgGet(), r.prog);
        EXPECT_EQ(s->NumBlocksReadGet(), r.read);
        // Samples every 37th block. Data starts one skip position after the offset, because
        // position 0 belongs to the table: at offset 0, logical 37 is position 38, which is block
        // 40 with 4 and 9 bad.
        for (uint32_t b = 0; b < r.read; b += 37)
            EXPECT_EQ(Translate(*s, b)[1], SkipAt(bad, b + r.offset + 1, 1024)) << b;
        ImagePageInfo none{};
        if (r.offset == 0) {
            EXPECT_EQ(Translate(*s, r.prog - 1), (Physical{0, 0, 0, 0})) << "the table on skip position 0";
            EXPECT_EQ(PageOf(*s, r.prog - 1, 0, 1, none), ModePage(r.id, bad));
        } else {
            // Without a table, the first block past the program count must be refused with code 40
            // and not be answered with a table page.
            EXPECT_EQ(bbmtest::Raised([&] { (void)PageOf(*s, r.prog, 0, 1, none); }).Code(), 40u);
        }
        EXPECT_EQ(Raised([&] { (void)PageOf(*s, 0, 64, 1, none); }).Code(), 40u) << "page past the block";
        // 72 selects its table block in the program and erase lists; 53 none.
        std::vector<parttest::SelectEvent> selects;
        for (const auto& e : Rec().Events())
            if (e.kind == parttest::SelectEvent::kSet && e.block == r.prog - 1 && e.on) selects.push_back(e);
        EXPECT_EQ(selects.size(), r.id == 72 ? 2u : 0u);
    }
}

// With 1024 blocks and 20 kept, offset 1004 leaves exactly none. Offset 5000 exceeds the device,
// where an unsigned subtraction would wrap to a large count of free blocks. Offset 1003 is the
// accepted neighbour.
TEST_F(BlockZeroTable, ModeTableRefusesAnOffsetLeavingNoBlock) {
    for (const uint32_t id : {53u, 72u}) {
        for (const uint32_t offset : {1004u, 5000u}) {
            SCOPED_TRACE(std::to_string(id) + " offset " + std::to_string(offset));
            Host().Features().Erase("device blocks offset");
            auto s = Make(id, {{"device blocks offset", std::to_string(offset)}}, Cut(P(), 1024, 100, 20));
            const HostError e = Raised([&] { s->Initialize(); });
            EXPECT_EQ(e.Code(), 553u);
            EXPECT_EQ(e.Message(), "device blocks offset " + std::to_string(offset) +
                                       " leaves no block for the image: the device has 1024 blocks, 20 of them kept "
                                       "for bad blocks");
            EXPECT_EQ(e.File(), id == 53 ? "BBMgr_MODE4" : "BBMgr_MODE5");
        }
    }
    Host().Features().Erase("device blocks offset");
    auto s = MakeInit(53, {{"device blocks offset", "1003"}}, Cut(P(), 1024, 100, 20));
    EXPECT_EQ(s->NumBlocksProgGet(), 1u) << "the last offset that leaves a block";
}

// ---------------------------------------------------------------- jobs

constexpr uint32_t kPages = 4, kPageBytes = 2176;

std::string DeviceDiff(bench::Bench& b, uint32_t socket, const e2e10::DeviceModel& m) {
    // The text is empty when device and model agree; comparing it with "" makes a failing test
    // print the difference.
    return m.Diff(b.P().Device(socket));
}

// 1048 blocks of 4 pages, 20 allowed: N = 1028, g = 1, r = 4; socket 3 has
// c = r and gets a blank page 1.
TEST(BlockZeroTableJobs, SkipBbtProgramVerifyOnFourSockets) {
    // Declared before the bench, which is given its address, so that it outlives the bench.
    bench::TestDevice dev = bench::ShippedCut(1048, kPages, 20);
    const std::vector<Bad> bad = {{}, {2, 1030}, {6, 7, 8, 1047}, {1}};
    const auto img = bench::PatternImage(30, kPageBytes, kPages);
    bench::Bench b(&dev);
    // The image has only 30 blocks, but the window spans the device. Blocks past the image are not
    // in the model, so anything written there appears in the diff.
    b.window = hostsim::JobWindow::kWholeDevice;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", "247");
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        e2e10::DeviceModel m(1048, kPages);
        m.Factory(std::set<uint32_t>(bad[s - 1].begin(), bad[s - 1].end()));
        // Starts at 1: block 0 carries the map, so block 0 of the image must not reach the device.
        // The model gets the map pages in its place below.
        for (uint32_t l = 1; l < 30; ++l) m.Block(SkipAt(bad[s - 1], l, 1048), img, l);
        const auto pages = MapPages(bad[s - 1], 1048, 20, kPages);
        for (uint32_t p = 0; p < kPages; ++p) m.Program(0, p, pages[p].data());
        EXPECT_EQ(DeviceDiff(b, s, m), "");
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

// 1024 blocks of 4 pages, 20 allowed, a 100-block image record.
struct ModeJob {
    uint32_t id;
    uint32_t offset;
    bool wholeWindow;
    uint32_t imgBlocks;
};

// Runs one program and verify job and compares each device in full with a model built from the
// skip rule. Socket 4's bad blocks 99 to 101 fall at the end of a 100-block image: at offset 0,
// image block 97 is on 98 and image block 98 jumps to 102.
void RunModeJob(const ModeJob& j) {
    SCOPED_TRACE(std::to_string(j.id) + " offset " + std::to_string(j.offset) + (j.wholeWindow ? " whole" : " short") +
                 " image " + std::to_string(j.imgBlocks));
    bench::TestDevice dev = bench::ShippedCut(1024, kPages, 20);
    dev.params.imgBlocks = j.imgBlocks;
    const std::vector<Bad> bad = {{}, {0 + 3, 40}, {1, 2}, {99, 100, 101}};
    const auto img = bench::PatternImage(j.imgBlocks, kPageBytes, kPages);
    bench::Bench b(&dev);
    if (j.wholeWindow) b.window = hostsim::JobWindow::kWholeDevice;
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    b.Set("Bad block handling type", std::to_string(j.id));
    if (j.offset != 0) b.Set("device blocks offset", std::to_string(j.offset));
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    const uint32_t avail = 1024 - j.offset - 20;
    const uint32_t data = std::min(j.imgBlocks, avail);
    // The table needs both conditions: an offset removes it from the scheme, and a window of just
    // the image blocks stops before its logical number, which follows the data.
    const bool table = j.offset == 0 && j.wholeWindow;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        e2e10::DeviceModel m(1024, kPages);
        m.Factory(std::set<uint32_t>(bad[s - 1].begin(), bad[s - 1].end()));
        // The + 1 leaves skip position 0 free even in jobs that write no table there; the model
        // then expects that block to stay blank.
        for (uint32_t l = 0; l < data; ++l) m.Block(SkipAt(bad[s - 1], l + j.offset + 1, 1024), img, l);
        if (table) {
            const auto page = ModePage(j.id, bad[s - 1]);
            for (uint32_t p = 0; p < kPages; ++p) m.Program(SkipAt(bad[s - 1], 0, 1024), p, page.data());
        }
        EXPECT_EQ(DeviceDiff(b, s, m), "");
    }
    // For the 1010-block image, avail is 1004, so image block 1004 is the first one left out. The
    // message must appear in that case and must be absent when the image fits.
    const std::string covered = "Image block " + std::to_string(avail) + " is not programmed";
    EXPECT_EQ(b.Logged(covered), table && j.imgBlocks > avail);
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(BlockZeroTableJobs, ModeTablesOnFourSockets) {
    for (const uint32_t id : {53u, 72u}) {
        RunModeJob({id, 0, true, 100});  // 101 blocks: the table and 100 image blocks
        RunModeJob({id, 2, true, 100});  // skip positions 3 .. 102, no table
        RunModeJob({id, 0, false, 100}); // the window ends before the table block
    }
}

TEST(BlockZeroTableJobs, ModeTableImageLargerThanTheDevice) {
    RunModeJob({53, 0, true, 1010});  // 1005 programmed, the table logical 1004
    RunModeJob({72, 0, true, 1010});
}

}  // namespace
