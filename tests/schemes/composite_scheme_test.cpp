// The composite FlashFX 4.1 schemes (236, 279) as the algorithm drives
// them: the split of the device, the program list after Initialize, the
// routing of bad blocks, translations and pages to the inner schemes, the
// BMP spare bytes, the refusals and the pool the inner objects live in.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "LM_Phapi.h"
#include "support/bbm_fixture.h"
#include "support/fast_support.h"
#include "support/ffx_model.h"
#include "support/nrtable_model.h"
#include "support/scheme_valid_settings.h"
#include "support/stdnand_bench.h"

namespace {

using namespace ffxmodel;
using bbmtest::SchemePtr;
using Settings = std::vector<std::pair<std::string, std::string>>;
using Physical = std::array<uint32_t, 4>;
using Lists = std::array<std::set<uint32_t>, 4>;  // per socket index

constexpr uint32_t kNone = 0xFFFFFFFFu;
// A page here is 2048 main bytes plus 128 spare bytes. A block of 64 such pages takes 139264 bytes
// of the image, the factor behind the window offsets and the data offset below.
constexpr uint32_t kPageBytes = 2176;
// The composite lays these eight values over spare bytes 0 to 7 of a BMP page, the status byte at
// 7 among them. The ECC bytes that scheme 210 puts at 8 and 12 are not touched.
const Bytes kBmpSpare{0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

// Only the reserve is set, so the Monahans part keeps its default of 6 blocks. FlashFX is left
// with 2048 - 6 - 5 = 2037 blocks, the size handed to the map model in the tests of 236.
const Settings kMix{{"MON: Number of Reserved blocks", "5"}};
// The data offset is exactly one block, so a partition's data begins one image block after its
// start: partition 0 fills image blocks 1 to 10 and partition 1 fills 1001 to 1020. The last
// partition's start is also the split, which leaves 2048 - 1000 = 1048 blocks to scheme 210.
const Settings kQmp{{"QMP Max Partitions", "2"},        {"QMP Data Offset", std::to_string(64 * kPageBytes)},
                    {"QMP Partition 0 Start", "0"},     {"QMP Partition 0 End", "999"},
                    {"QMP Partition 0 Length", "10"},   {"QMP Partition 1 Start", "1000"},
                    {"QMP Partition 1 End", "2047"},    {"QMP Partition 1 Length", "20"}};

// The helpers follow the order of a job: settings, construction and Initialize in Make, the scan's
// lists in PowerUp, and only then translations and pages. Bad blocks reported later would not be
// in the maps that PowerUp has the scheme build.
class Composite : public bbmtest::SchemeHostTest {
protected:
    // The handling type has to be stored before Construct, which picks the scheme from it. The
    // sockets are put back into the job first, because a socket failed by an earlier scheme would
    // otherwise stay out.
    SchemePtr<BadBlockMgr> Make(uint32_t id, const Settings& s, uint32_t imgBlocks = 2048) {
        SocketsInJob({1, 2, 3, 4});
        Host().Features().Set("Bad block handling type", std::to_string(id));
        for (const auto& [k, v] : s) Host().Features().Set(k, v);
        BB_SCHEME_PARAMS p = Params(imgBlocks);
        auto scheme = SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
        scheme->Initialize();
        return scheme;
    }
    // Reports one list per socket index and then asks for the final check, whose answer is
    // returned: false lets the job go on, even when single sockets have failed. The sets hand the
    // blocks over in ascending order and without duplicates.
    bool PowerUp(BadBlockMgr& s, const Lists& lists) {
        bbmtest::SocketLists l;
        for (const auto& set : lists) l.emplace_back(set.begin(), set.end());
        bbmtest::ReportScan(s, l);
        return s.BadBlocksReadNotify();
    }
    // The array starts as ones, so an entry that the scheme leaves unwritten shows up as block 1
    // in a comparison.
    static Physical Translate(BadBlockMgr& s, uint32_t block) {
        Physical p{1, 1, 1, 1};
        s.BlockNumTranslate(block, p.data());
        return p;
    }
    // A window over blocks first .. first + count - 1 of a pattern image.
    ImagePageInfo Window(uint32_t first, uint32_t count) {
        // The window points into m_img, so the next call of Window replaces the buffer and ends
        // the use of an earlier window. Bytes needed later have to be copied out first. The end
        // pointer is inclusive. The offset is worked out in 64 bits; for block 1996 it is
        // 277970944, which still fits the low word.
        m_img = bench::PatternImage(count);
        ImagePageInfo w{};
        w.beg_data_p = m_img.data();
        w.end_data_p = m_img.data() + m_img.size() - 1;
        w.beg_offset_lo = static_cast<uint32_t>(uint64_t{first} * 64 * kPageBytes);
        return w;
    }
    // Copies the pages out at once, so pages of several calls can be compared. A socket whose
    // pointer stays null gives an empty vector, which differs from any real page.
    std::array<Bytes, 4> Page(BadBlockMgr& s, uint32_t block, uint32_t page, ImagePageInfo& w) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, mode, data, w);
        std::array<Bytes, 4> out;
        for (uint32_t i = 0; i < 4; ++i)
            if (data[i] != nullptr) out[i].assign(data[i], data[i] + kPageBytes);
        return out;
    }
    // Counts whole lines, so the expected text must carry the trailing blank and line feed of the
    // posted one.
    size_t Count(const std::string& line) {
        size_t n = 0;
        for (const std::string& l : EventLog()) n += l == line ? 1 : 0;
        return n;
    }
    // Backing store of the last Window; it must live as long as that window is passed to Page.
    Bytes m_img;
};

// Scheme 210's BMP page 0 on a device of `blocks` blocks, finished, with the
// composite's spare bytes.
Bytes FxPage(uint32_t blocks, const std::set<uint32_t>& bad, uint32_t copy) {
    // The map length follows from the size of the inner device: 2037 blocks give 48888 >> 10 = 47
    // entries and 1048 blocks give 25152 >> 10 = 24. The map is dereferenced unchecked, so the bad
    // blocks passed in must leave room for one.
    Geometry g;
    g.blocks = blocks;
    const Map m = *TopMap(bad, blocks, (blocks * 24) >> 10);
    const auto h = Header76(g);
    Bytes p = BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), copy, m.entries);
    AddFx41Spare(p, g, 12, 8, 7, false);
    // This copy has to come after AddFx41Spare, which writes the status to spare byte 7. In the
    // other order 0x0F would stand where the composite has 0xBB.
    std::copy(kBmpSpare.begin(), kBmpSpare.end(), p.begin() + 2048);
    return p;
}

// ---- 236 ----

TEST_F(Composite, MixSplitsTheDeviceAndKeepsTheProgramList) {
    // Scheme 210 on its own would select its BMP blocks 1990 and 1991 here.
    Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 1990, false);
    auto s = Make(236, kMix);
    // 6 Monahans blocks, the 2037 - 47 = 1990 user blocks of scheme 210 and its two BMP blocks
    // make 1998.
    EXPECT_EQ(s->NumBlocksProgGet(), 1998u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1998u);
    // The user's choice for 1990 has to survive Initialize. Together with 1991 still being
    // selected, this shows that the inner scheme's own changes to the program list were undone
    // rather than the list being cleared.
    EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 1990));
    EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 1991));
    for (uint32_t b : {1996u, 1997u}) EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    // The top five blocks are scheme 108's reserve, 2048 - 5 = 2043 and up.
    for (uint32_t b = 2043; b < 2048; ++b) EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    // The answer changes at the split: block 5 is the last of the Monahans part and block 6 is
    // block 0 of scheme 210.
    EXPECT_EQ(s->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(6), 15);

    Lists lists;
    // One block for each route: 3 lies below the split, 100 inside scheme 210's range and 2045 in
    // the reserve.
    lists[1] = {3, 100, 2045};
    EXPECT_FALSE(PowerUp(*s, lists));
    // 100 reaches scheme 210 as 94: replaced from the top of its range.
    const Map fx = *TopMap({94}, 2037, 47);
    // Block 94 of the inner device is replaced by 2034, the first block below the BMP pair 2035
    // and 2036. Adding the 6 Monahans blocks gives device block 2040, on socket index 1 only.
    EXPECT_EQ(Translate(*s, 100), (Physical{100, fx.replacement.at(94) + 6, 100, 100}));
    // 3 and 2045 reach scheme 108 only: 3 on its pool's highest block.
    EXPECT_EQ(Translate(*s, 3), (Physical{3, 2047, 3, 3}));
    // The inner pair 2035 and 2036 is shifted by 6 as well. It is the same on the four sockets,
    // since the replacement for 94 sits below the pair and does not move it.
    EXPECT_EQ(Translate(*s, 1996), (Physical{2041, 2041, 2041, 2041}));
    EXPECT_EQ(Translate(*s, 1997), (Physical{2042, 2042, 2042, 2042}));
    EXPECT_EQ(bbmtest::Raised([&] { Translate(*s, 2043); }).Message(), "BlockNumTranslate() blk over range!");

    // Scheme 108's table lists all three; scheme 210's page knows only 94.
    ImagePageInfo w0 = Window(0, 1);
    // The last page of block 0 is copied now, because the second Window below overwrites m_img.
    const Bytes imagePage(m_img.begin() + 63 * kPageBytes, m_img.end());
    const auto table = Page(*s, 0, 63, w0);
    EXPECT_EQ(table[1], nrmodel::TablePage(nrmodel::kThis, imagePage, {3, 100, 2045}, nrmodel::Pool{5, 2048},
                                           nrmodel::Code::kNone));
    ImagePageInfo w = Window(1996, 2);
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const auto bmp = Page(*s, 1996 + copy, 0, w);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("copy " + std::to_string(copy) + " socket index " + std::to_string(i));
            // The inner page must carry the shifted number 94, not 100, and only on socket index
            // 1. Blocks 3 and 2045 must be missing, or the FlashFX driver would see replacements
            // outside its own range.
            EXPECT_EQ(bmp[i], FxPage(2037, i == 1 ? std::set<uint32_t>{94} : std::set<uint32_t>{}, copy));
            EXPECT_EQ(Bytes(bmp[i].begin() + 2048, bmp[i].begin() + 2056), kBmpSpare);
        }
    }
    // Page 1 of a BMP block is the image's, through scheme 108.
    const auto page1 = Page(*s, 1996, 1, w);
    // The window starts at block 1996, so page 1 of that block is the second page of m_img.
    EXPECT_EQ(page1[0], Bytes(m_img.begin() + kPageBytes, m_img.begin() + 2 * kPageBytes));
    // 1998 is the first block after the two BMP blocks, so there is no page to give.
    EXPECT_EQ(bbmtest::Raised([&] { Page(*s, 1998, 0, w); }).Code(), 40u);
}

// Every bad block counts against scheme 108's reserve: six in scheme
// 210's region fail the socket there, and only that socket.
TEST_F(Composite, MixFailsASocketThroughTheMonahansReserve) {
    auto s = Make(236, kMix);
    Lists lists;
    // Six blocks exceed the reserve of 5, while scheme 210's 47 reserved blocks could still take
    // them. Socket index 0 shares block 200 but has only that one, so it has to pass.
    lists[2] = {200, 201, 202, 203, 204, 205};
    lists[0] = {200};
    EXPECT_FALSE(PowerUp(*s, lists));
    EXPECT_EQ(Count("Found too many bad blocks: 6, on DUT2, max allowed is 5 \n"), 1u);
    ASSERT_EQ(Host().Reports().size(), 1u);
    EXPECT_EQ(Host().Reports()[0].rawMask, 1u << 2);
    // The surviving socket still gets its replacement: 200 is inner block 194, and 2034 + 6 gives
    // device block 2040.
    EXPECT_EQ(Translate(*s, 200)[0], TopMap({194}, 2037, 47)->replacement.at(194) + 6);
}

// ---- 279 ----

TEST_F(Composite, QmpSplitsAtTheLastPartitionWithTheDataOffset) {
    auto s = Make(279, kQmp);
    // 210 over 1048 blocks: R' 24, f 1026, t 2024.
    EXPECT_EQ(s->NumBlocksProgGet(), 2026u);
    for (uint32_t b : {2024u, 2025u}) EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    // 210's own BMP blocks (1024, 1025) lie outside every partition's data.
    for (uint32_t b : {0u, 11u, 1000u, 1024u, 1025u, 1021u}) EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    // These are the first and last data blocks of both partitions; the neighbours checked above
    // are outside because of the one-block data offset and the lengths 10 and 20.
    for (uint32_t b : {1u, 10u, 1001u, 1020u}) EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    EXPECT_EQ(s->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(1500), 0);

    Lists lists;
    // Blocks on both sides of the split. Block 2047 is inner block 1047, the top one, so on socket
    // index 2 the BMP pair has to move down.
    lists[1] = {3, 1005};
    lists[2] = {2047};
    EXPECT_FALSE(PowerUp(*s, lists));
    // Image block 4 is partition 0's fourth block: 115 skips 3 on socket index 1.
    EXPECT_EQ(Translate(*s, 4), (Physical{3, 4, 3, 3}));
    // Composite 1001 is 210's block 0, on device block 1000.
    EXPECT_EQ(Translate(*s, 1001), (Physical{1000, 1000, 1000, 1000}));
    // 1005 reached 210 as 5: image block 1006 is its block 5.
    const Map fx = *TopMap({5}, 1048, 24);
    // Data block 1006 is 1001 + 5. The inner pair takes 1046 and 1047, the replacement is 1045,
    // and adding 1000 gives device block 2045.
    EXPECT_EQ(Translate(*s, 1006)[1], fx.replacement.at(5) + 1000);
    // The BMP blocks are counted from the split without the data offset: 1000 + 1024 = 2024. On
    // socket index 2 the bad top block moves the pair one down, to 2045 and 2046.
    EXPECT_EQ(Translate(*s, 2024), (Physical{2046, 2046, 2045, 2046}));
    EXPECT_EQ(Translate(*s, 2025), (Physical{2047, 2047, 2046, 2047}));
    ImagePageInfo w = Window(2024, 2);
    const auto bmp = Page(*s, 2024, 0, w);
    EXPECT_EQ(bmp[0], FxPage(1048, {}, 0));
    EXPECT_EQ(bmp[1], FxPage(1048, {5}, 0));
    EXPECT_EQ(bmp[2], FxPage(1048, {1047}, 0));
    const auto page1 = Page(*s, 2025, 1, w);
    // The window covers two blocks from 2024 on, so page 1 of block 2025 is page 64 + 1 = 65 of
    // it.
    EXPECT_EQ(page1[3], Bytes(m_img.begin() + 65 * kPageBytes, m_img.begin() + 66 * kPageBytes));
}

// ---- refusals ----

TEST_F(Composite, Refusals) {
    struct Case {
        const char* name;
        uint32_t id;
        Settings settings;  // over the scheme's valid ones; "" erases a key
        uint32_t imgBlocks;
        uint32_t code;
        std::string message;
    };
    // The limits are met exactly where possible: 2000 + 48 blocks use up the whole device, and 10
    // image blocks are one short of 6 + 5. In the wrapping row 6 + 4294967295 is 5 in 32 bits, so
    // a plain sum would look small enough.
    const Case cases[] = {
        {"236, no Monahans blocks", 236, {{"MONFX41_MIX: Monahans blocks", "0"}}, 2048, 553,
         "MONFX41_MIX: Monahans blocks must be at least 1"},
        {"236, no block left to FlashFX", 236, {{"MONFX41_MIX: Monahans blocks", "2000"}, {"MON: Number of Reserved blocks", "48"}},
         2048, 553, "Monahans blocks (2000) and reserved blocks (48) leave no block of the 2048-block device to FlashFX"},
        {"236, sizes wrapping", 236, {{"MONFX41_MIX: Monahans blocks", "6"}, {"MON: Number of Reserved blocks", "4294967295"}},
         2048, 553,
         "Monahans blocks (6) and reserved blocks (4294967295) leave no block of the 2048-block device to FlashFX"},
        {"236, an image shorter than both", 236, {}, 10, 553,
         "Image of 10 blocks is shorter than the Monahans blocks (6) and reserved blocks (5)"},
        {"236, scheme 108's key missing", 236, {{"MON: Number of Reserved blocks", ""}}, 2048, 553,
         "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"279, no partitions", 279, {{"QMP Max Partitions", "0"}}, 2048, 553,
         "Image Error: Number of Partitions set to 0."},
        {"279, last start past the device", 279, {{"QMP Partition 1 Start", "2048"}}, 2048, 553,
         "QMP Partition 1 Start 2048 is not a block of the 2048-block device"},
        {"279, image ending before the last partition", 279, {}, 900, 553,
         "Image of 900 blocks ends before the last partition's start 1000"},
        {"279, data offset missing", 279, {{"QMP Data Offset", ""}}, 2048, 553, "Missing parameter: QMP Data Offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid settings are written again for each case, because an earlier case may have
        // erased or changed one of them.
        for (const auto& [k, v] : c.id == 236 ? kMix : kQmp) Host().Features().Set(k, v);
        for (const auto& [k, v] : c.settings) {
            if (v.empty()) Host().Features().Erase(k);
            else Host().Features().Set(k, v);
        }
        Host().Features().Set("Bad block handling type", std::to_string(c.id));
        BB_SCHEME_PARAMS p = Params(c.imgBlocks);
        SchemePtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
        // Taken after construction, so the count includes the composite itself. Once it is
        // destroyed the count must be exactly one lower; an inner scheme built before the refusal
        // and not released would keep it up.
        const unsigned live = LM_Phapi::PoolLiveBlocks();
        const HostError e = bbmtest::Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.message);
        s.reset();
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), live - 1) << "an inner scheme was left in the pool";
        // Keys outside the valid settings, such as the Monahans block count, would otherwise reach
        // the next case.
        for (const auto& [k, v] : c.settings) Host().Features().Erase(k);
    }
}

// Both inner objects must fit above the composite before either is built.
TEST_F(Composite, APoolWithoutRoomForBothInnerSchemesRaises31) {
    for (const uint32_t id : {236u, 279u}) {
        SCOPED_TRACE(id);
        for (const auto& [k, v] : id == 236 ? kMix : kQmp) Host().Features().Set(k, v);
        Host().Features().Set("Bad block handling type", std::to_string(id));
        BB_SCHEME_PARAMS p = Params();
        SchemePtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
        // Leave less room than the two objects take.
        std::vector<void*> filler{LM_Phapi::AlignedBufGet(LM_Phapi::PoolFreeBytes() - 256)};
        const HostError e = bbmtest::Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 31u);
        EXPECT_NE(e.Message().find("No room in the buffer pool for the inner schemes"), std::string::npos)
            << e.Message();
        // The composite and the filler are the only live blocks, so neither inner object was built
        // before the room was checked.
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1 + filler.size());
        // The filler goes before the composite, the reverse of the order in which the two were
        // taken from the pool.
        for (size_t i = 0; i < filler.size(); ++i) LM_Phapi::AlignedBufFree(nullptr);
        s.reset();
    }
}

// Only 2048-byte main areas: the job on a 512- and a 4096-byte record ends
// in Initialize's refusal.
TEST(CompositeJobs, OtherPageSizesAreRefused) {
    for (const uint32_t main : {512u, 4096u}) {
        const bench::TestDevice dev = bench::ShippedCut(64, 8, 4, main, main == 512 ? 16 : 128);
        for (const uint32_t id : {236u, 279u}) {
            SCOPED_TRACE(std::to_string(id) + " on " + std::to_string(main));
            fast::Setup setup;
            setup.device = &dev;
            setup.image = fast::Image(&dev, 2);
            setup.settings = {{"Bad block handling type", std::to_string(id)}};
            for (const auto& kv : id == 236 ? kMix : kQmp) setup.settings.push_back(kv);
            auto b = fast::Run(setup, {"program"});
            const hostsim::OperationRecord* init = b->Op("initialize");
            ASSERT_NE(init, nullptr);
            // The refusal is looked up in the job's "initialize" record, since the requested
            // operation was only "program". The asserts come first because the record and its
            // error are dereferenced below.
            ASSERT_TRUE(init->error.has_value());
            EXPECT_EQ(init->error->code, 553u);
            EXPECT_EQ(init->error->message, "Only 2048 page devices supportted by this BBM now");
            EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
        }
    }
}

// A whole job with each composite, and the module destroyed: no pool block,
// heap block or host memory left.
TEST(CompositeJobs, AJobLeavesNothingBehind) {
    for (const uint32_t id : {236u, 279u}) {
        SCOPED_TRACE(id);
        fast::Setup setup;
        setup.image = bench::PatternImage(12);
        // One bad block for each side of the split under both schemes: with 236 block 3 is in the
        // Monahans part, and with 279 it is in partition 0; 1005 goes to scheme 210 both times.
        // Both inner objects so have work to leave behind.
        setup.bad[2] = {3, 1005};
        setup.settings = {{"Bad block handling type", std::to_string(id)}};
        for (const auto& kv : id == 236 ? kMix : kQmp) setup.settings.push_back(kv);
        auto b = fast::Run(setup, {"program", "verify"});
        EXPECT_TRUE(b->result.OperationsPassed()) << b->result.problem;
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
    }
}

}  // namespace
