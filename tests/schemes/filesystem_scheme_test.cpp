// The FlashFX Pro 3.0 block-map family (76, 210, 212, 142, 141) as the
// algorithm drives it: Initialize, the scan's hand-over, every socket's BMP
// pages against the model of the layout (tests/support/ffx_model.h), the
// translations, the sockets that fail and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "support/bbm_fixture.h"
#include "support/ffx_model.h"

namespace {

using namespace ffxmodel;
using bbmtest::SchemePtr;
using Settings = std::vector<std::pair<std::string, std::string>>;
using Physical = std::array<uint32_t, 4>;
using Lists = std::array<std::set<uint32_t>, 4>;  // per socket index

constexpr uint32_t kNone = 0xFFFFFFFFu;
// The reserve grows with the device, 24 blocks per 1024: (2048 * 24) >> 10 = 48. It does not
// follow the bad block maximum of 40 that P passes by default.
constexpr uint32_t kR = 48;  // reserved blocks of 76, 210, 212 and 142 on 2048 blocks

// Shared by the tests of the family: P turns a geometry into scheme parameters, Make and PowerUp
// bring a scheme to the point where its maps exist, and the rest read back translations, pages,
// log lines and reports.
class FlashFx : public bbmtest::SchemeHostTest {
protected:
    // A count of 0 means an image as long as the device. The area sizes are in bus words, so on a
    // 16-bit bus the 2048 main bytes are passed as 1024 words.
    BB_SCHEME_PARAMS P(const Geometry& g, uint32_t imgBlocks = 0, uint32_t badMax = 40) {
        BB_SCHEME_PARAMS p = Params(imgBlocks == 0 ? g.blocks : imgBlocks, badMax);
        p.devBlocks = g.blocks;
        p.pagesPerBlock = g.pages;
        p.mainAreaWords = g.wide ? g.main / 2 : g.main;
        p.spareAreaWords = g.wide ? g.spare / 2 : g.spare;
        p.dataWidth = g.wide ? 16 : 8;
        return p;
    }
    // Every socket back in the job (a failed socket was taken out), then the scheme.
    SchemePtr<BadBlockMgr> Make(uint32_t id, BB_SCHEME_PARAMS p, const Settings& s = {}) {
        SocketsInJob({1, 2, 3, 4});
        Host().Features().Set("Bad block handling type", std::to_string(id));
        for (const auto& [k, v] : s) Host().Features().Set(k, v);
        auto scheme = SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
        scheme->Initialize();
        return scheme;
    }
    // The scan's hand-over and the final check; the lists per socket index.
    bool PowerUp(BadBlockMgr& s, const Lists& lists, uint32_t devBlocks = 2048) {
        // The device size goes along with the lists and has to match the one given to P; the
        // default fits 2048-block devices only.
        bbmtest::SocketLists l;
        for (const auto& set : lists) l.emplace_back(set.begin(), set.end());
        bbmtest::ReportScan(s, l, devBlocks);
        return s.BadBlocksReadNotify();
    }
    static Physical Translate(BadBlockMgr& s, uint32_t block) {
        // Ones stand for entries not written, which keeps them apart from both block 0 and kNone.
        Physical p{1, 1, 1, 1};
        s.BlockNumTranslate(block, p.data());
        return p;
    }
    // Page 0 of a BMP block on each socket (empty: no data for the socket).
    std::array<Bytes, 4> BmpPages(BadBlockMgr& s, const Geometry& g, uint32_t block) {
        // The window is left empty, because a BMP page is built from the map and not from the
        // image. The mode must come back as set mode, since the page can differ from socket to
        // socket.
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo w{};
        s.PageDataGet(block, 0, mode, data, w);
        EXPECT_EQ(mode, DATA_MODE_SET);
        std::array<Bytes, 4> out;
        for (uint32_t i = 0; i < 4; ++i)
            if (data[i] != nullptr) out[i].assign(data[i], data[i] + g.Page());
        return out;
    }
    // Event-log lines holding text, posted since the last Mark.
    std::vector<std::string> Lines(const std::string& text) {
        // Finds text anywhere in a line, so a test can give just the telling part of a message.
        // Without a Mark the whole log is searched.
        std::vector<std::string> v;
        for (size_t i = m_logMark; i < EventLog().size(); ++i)
            if (EventLog()[i].find(text) != std::string::npos) v.push_back(EventLog()[i]);
        return v;
    }
    void Mark() { m_logMark = EventLog().size(); }
    void ClearFeatures() {
        // Works on a copy of the settings, since erasing from the list being walked would
        // invalidate the loop.
        const auto all = Host().Features().All();
        for (const auto& [k, v] : all) Host().Features().Erase(k);
    }
    // Index of the first log line that Lines looks at.
    size_t m_logMark = 0;
    // The sockets (index) reported with operation 6, in order.
    std::vector<uint32_t> FailedIndexes() {
        // Turns one-bit masks into socket indexes, so mask 8 gives 3. Reports naming several
        // sockets at once are left out, and reports from before the last Mark are included.
        std::vector<uint32_t> v;
        for (const auto& r : Host().Reports())
            if (r.op == READ)
                for (uint32_t i = 0; i < 4; ++i)
                    if (r.rawMask == (1u << i)) v.push_back(i);
        return v;
    }
};

// Returns an empty string for equal pages and otherwise only the first difference, which keeps a
// failure readable when pages have thousands of bytes.
std::string FirstDiff(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
    return "";
}

// Expected page for the schemes without spare bytes of their own. The page is built in byte order
// and swapped in pairs at the very end, so that header, map and spare all go through the swap for
// a 16-bit bus.
Bytes Page76(const Geometry& g, const std::vector<uint32_t>& entries, uint32_t copy) {
    const auto h = Header76(g);
    Bytes p = BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), copy, entries);
    if (g.wide) PairSwap(p);
    return p;
}

// ---- the BMP page of scheme 76 ----

TEST_F(FlashFx, Scheme76PageOnThisDeviceByteForByte) {
    const Geometry g;
    auto s = Make(76, P(g));
    // 2048 - 48 = 2000 user blocks are read; the two BMP blocks come on top for programming.
    EXPECT_EQ(s->NumBlocksProgGet(), 2002u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2000u);
    EXPECT_FALSE(PowerUp(*s, {}));
    const auto c0 = BmpPages(*s, g, 2000), c1 = BmpPages(*s, g, 2001);
    const Bytes head0(c0[0].begin(), c0[0].begin() + 32);
    // Numbers in the header get their top bit set when that is needed for an odd count of ones.
    // 2000 has six ones and becomes 0x800007D0; 48 has two and becomes 0x8030, seen here as 0x30
    // 0x80.
    EXPECT_EQ(head0, (Bytes{0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00, 0x80, 0x11,
                            0x80, 0x00, 0x00, 0xD0, 0x07, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF,
                            0x30, 0x80, 0x30, 0x80, 0xFF, 0xFF}));
    // Entry 0 stands for the highest block, 2047, and the index counts downwards, so the pair on
    // 2047 and 2046 fills the first two entries.
    std::vector<uint32_t> entries(kR, kFree);
    entries[0] = entries[1] = kBmp;
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("socket index " + std::to_string(i));
        EXPECT_EQ(FirstDiff(c0[i], Page76(g, entries, 0)), "");
        std::vector<size_t> differ;
        for (size_t b = 0; b < c0[i].size(); ++b)
            if (c0[i][b] != c1[i][b]) differ.push_back(b);
        // The two copies may differ only in the copy field of the header; map and spare must be
        // the same.
        EXPECT_EQ(differ, (std::vector<size_t>{14, 15}));
        // The logical order is kept on the device: the first BMP block goes to the lower block of
        // the pair.
        EXPECT_EQ(Translate(*s, 2000)[i], 2046u);
        EXPECT_EQ(Translate(*s, 2001)[i], 2047u);
    }
}

TEST_F(FlashFx, Scheme76PageOnOtherGeometries) {
    struct Case {
        const char* name;
        Geometry g;
        Bytes start;  // the first 16 bytes as the device receives them
    };
    // The start bytes are written out so that the byte order is checked apart from the model,
    // which swaps with its own helper. On the 16-bit bus 0xDB 0xC0 arrives as 0xC0 0xDB.
    const Case cases[] = {
        {"16-bit bus", {2048, 64, 2048, 128, true},
         {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x07, 0xD0, 0x80, 0x00, 0x80, 0x11, 0x00, 0x00}},
        // 16 KiB blocks: the byte count 0x4000, already of odd parity.
        {"512-byte pages of 32", {2048, 32, 512, 16, false},
         {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xD0, 0x07, 0x00, 0x80, 0x00, 0x40, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make(76, P(c.g));
        EXPECT_FALSE(PowerUp(*s, {}));
        const Bytes page = BmpPages(*s, c.g, 2000)[3];
        EXPECT_EQ(Bytes(page.begin(), page.begin() + 16), c.start);
        std::vector<uint32_t> entries(kR, kFree);
        entries[0] = entries[1] = kBmp;
        EXPECT_EQ(FirstDiff(page, Page76(c.g, entries, 0)), "");
        // Only the 16-bit device has a special mark table. It is read here, before the scheme that
        // hands it out is destroyed.
        EXPECT_EQ(s->HasSpecialBBmark() != 0, c.g.wide);
        if (c.g.wide) {
            const uint16_t* t = s->GetSpecialBBmark();
            ASSERT_NE(t, nullptr);
            EXPECT_EQ((std::vector<uint16_t>(t, t + 7)), (std::vector<uint16_t>{3, 0, 3, 0, 0, 0, 15}));
        }
        s.reset();
    }
}

// ---- the reserved-area map of 76 and 142 ----

TEST_F(FlashFx, ReservedAreaMapOfBothPlacementRules) {
    // In these maps a replacement entry is the bad block's number with the top bit set whatever
    // its parity: 7 has three ones and still becomes 0x80000007.
    constexpr uint32_t R5 = 0x80000005u, R7 = 0x80000007u, R9 = 0x80000009u;
    struct Case {
        const char* name;
        std::set<uint32_t> bad;      // on socket index 1
        std::vector<uint32_t> e76;   // the first map entries of scheme 76
        std::vector<uint32_t> e142;  // and of scheme 142
    };
    // The rules part when 2046 is bad. Scheme 76 looks for the highest good pair and leaves 2047
    // free, so block 5 may then use it. Scheme 142 gives up 2047 together with 2046 and never goes
    // back, so block 5 lands behind the pair, on 2043.
    const Case cases[] = {
        {"no bad block", {}, {kBmp, kBmp, kFree}, {kBmp, kBmp, kFree}},
        {"last block bad", {2047}, {kBad, kBmp, kBmp, kFree}, {kBad, kBmp, kBmp, kFree}},
        {"second-highest bad", {2046}, {kFree, kBad, kBmp, kBmp, kFree}, {kBad, kBad, kBmp, kBmp, kFree}},
        {"user blocks 5 and 9", {5, 9}, {kBmp, kBmp, R5, R9, kFree}, {kBmp, kBmp, R5, R9, kFree}},
        {"reserved bad below the pair", {7, 2045}, {kBmp, kBmp, kBad, R7, kFree}, {kBmp, kBmp, kBad, R7, kFree}},
        {"second-highest and user 5", {5, 2046}, {R5, kBad, kBmp, kBmp, kFree}, {kBad, kBad, kBmp, kBmp, R5}},
    };
    for (const Case& c : cases) {
        for (const uint32_t id : {76u, 142u}) {
            SCOPED_TRACE(std::string(c.name) + ", scheme " + std::to_string(id));
            const Geometry g;
            auto s = Make(id, P(g));
            Lists lists;
            lists[1] = c.bad;
            EXPECT_FALSE(PowerUp(*s, lists));
            const auto model = id == 76 ? TopMap(c.bad, 2048, kR) : SequentialMap(c.bad, 2048, kR);
            ASSERT_TRUE(model.has_value());
            const std::vector<uint32_t>& want = id == 76 ? c.e76 : c.e142;
            // The model is first held against the written-out entries. Only then is it used for
            // the whole page, so an error shared by model and scheme would still show.
            EXPECT_EQ(std::vector<uint32_t>(model->entries.begin(), model->entries.begin() + want.size()), want);
            const auto pages = BmpPages(*s, g, 2000);
            for (uint32_t i = 0; i < 4; ++i) {
                SCOPED_TRACE("socket index " + std::to_string(i));
                const Map clean = *(id == 76 ? TopMap({}, 2048, kR) : SequentialMap({}, 2048, kR));
                // The other three sockets must get the map of a device without bad blocks.
                const Map& m = i == 1 ? *model : clean;
                Bytes page = Page76(g, m.entries, 0);
                // Scheme 142 adds ECC bytes to the page that scheme 76 leaves out; the maps before
                // it are compared in the same way.
                if (id == 142) AddMonahansEcc(page, g);
                EXPECT_EQ(FirstDiff(pages[i], page), "");
                EXPECT_EQ(Translate(*s, 2000)[i], m.bmpLower);
                EXPECT_EQ(Translate(*s, 2001)[i], m.bmpLower + 1);
                // The three blocks that are bad in some case, together with the first and the last
                // user block. A block without a replacement must translate to itself.
                for (uint32_t b : {0u, 5u, 7u, 9u, 1999u}) {
                    const auto it = m.replacement.find(b);
                    EXPECT_EQ(Translate(*s, b)[i], it == m.replacement.end() ? b : it->second) << "block " << b;
                }
            }
            s.reset();
        }
    }
}

// A socket whose map cannot be built is reported and keeps no blocks and no
// BMP pages; the others get theirs.
TEST_F(FlashFx, SocketsThatCannotGetAMapFailAlone) {
    // Sets that fail for different reasons. 47 blocks exceed the 48 - 2 = 46 places beside the
    // pair. The 24 odd blocks leave no two good neighbours. The 24 even ones cost scheme 142 two
    // blocks each, the whole area. In the last set 20 blocks are given up and the pair takes 2, so
    // 26 places remain for 27 replacements, although the count of 37 bad blocks alone would pass.
    std::set<uint32_t> tooMany, noPair, pairPushedOut, replacementsPushedOut;
    for (uint32_t b = 100; b < 147; ++b) tooMany.insert(b);               // 47 > R - 2
    for (uint32_t b = 2001; b <= 2047; b += 2) noPair.insert(b);          // every other reserved block
    for (uint32_t b = 2000; b <= 2046; b += 2) pairPushedOut.insert(b);   // 24 pairs given up
    for (uint32_t b = 2028; b <= 2046; b += 2) replacementsPushedOut.insert(b);
    for (uint32_t b = 10; b < 37; ++b) replacementsPushedOut.insert(b);  // 10 pairs given up + 27 replacements
    struct Case {
        const char* name;
        uint32_t id;
        std::set<uint32_t> bad;  // on socket index 2
        std::string line;
    };
    const Case cases[] = {
        {"76, too many bad blocks", 76, tooMany, "Reserved block array too small, need:47 blocks on DUT3 \n"},
        {"142, too many bad blocks", 142, tooMany, "Reserved block array too small, need:47 blocks on DUT3 \n"},
        {"76, no two adjacent free blocks", 76, noPair,
         "No two adjacent free blocks for the BMP in the reserved area on DUT3 \n"},
        {"142, the pair below the reserved area", 142, pairPushedOut,
         "No two adjacent good blocks for the BMP blocks in the reserved area on DUT3 \n"},
        {"142, replacements below the reserved area", 142, replacementsPushedOut,
         "No free reserved block left for a bad block on DUT3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features().Set("Bad block handling type", std::to_string(c.id));
        const Geometry g;
        auto s = Make(c.id, P(g));
        Lists lists;
        // Socket index 0 gets a bad block of its own, so that its map is built in the same
        // power-up that fails index 2.
        lists[0] = {5};
        lists[2] = c.bad;
        Mark();
        const size_t reportsBefore = Host().Reports().size();
        EXPECT_FALSE(PowerUp(*s, lists));
        // Exactly one new report: a second one would mean that another socket was failed too.
        ASSERT_EQ(Host().Reports().size(), reportsBefore + 1);
        EXPECT_EQ(Host().Reports().back().rawMask, 1u << 2);
        EXPECT_EQ(Host().Reports().back().address, 0u);
        // The log counts the sockets from 1, so index 2 is DUT3, while the mask in the report is 1
        // << 2.
        EXPECT_EQ(Lines(c.line).size(), 1u);
        const auto pages = BmpPages(*s, g, 2001);
        // No page data and no translation, for user blocks and BMP blocks alike, so nothing can be
        // written to the failed socket from a half-built map.
        EXPECT_TRUE(pages[2].empty());
        for (uint32_t b : {0u, 5u, 2000u, 2001u}) EXPECT_EQ(Translate(*s, b)[2], kNone) << b;
        const Map m0 = *(c.id == 76 ? TopMap({5}, 2048, kR) : SequentialMap({5}, 2048, kR));
        Bytes page = Page76(g, m0.entries, 1);
        if (c.id == 142) AddMonahansEcc(page, g);
        EXPECT_EQ(FirstDiff(pages[0], page), "");
        // The neighbours are served as usual: index 0 with its replacement for block 5, index 1
        // with block 5 in place.
        EXPECT_EQ(Translate(*s, 5)[0], m0.replacement.at(5));
        EXPECT_EQ(Translate(*s, 5)[1], 5u);
        EXPECT_FALSE(pages[3].empty());
        s.reset();
    }
}

TEST_F(FlashFx, AStopAnswerEndsThePowerUp) {
    hostsim::HostFaults f;
    // The host now answers a reported failure with stop. PowerUp must then return true, where the
    // tests above see false for the same kind of failure.
    f.miscompareStop = true;
    Host().FaultsSet(f);
    std::set<uint32_t> tooMany;
    // 48 bad blocks, 100 to 147, more than the 46 that schemes 76 and 142 can replace.
    for (uint32_t b = 100; b < 148; ++b) tooMany.insert(b);
    for (const uint32_t id : {76u, 142u, 141u}) {
        SCOPED_TRACE(id);
        auto s = Make(id, P(Geometry{}));
        Lists lists;
        lists[1] = tooMany;
        EXPECT_TRUE(PowerUp(*s, lists));
        s.reset();
    }
}

// ---- refusals ----

TEST_F(FlashFx, Refusals) {
    struct Case {
        const char* name;
        uint32_t id;
        Geometry g;
        uint32_t imgBlocks, badMax;
        Settings settings;
        uint32_t code;
        std::string message;
    };
    // Many rows sit one past a limit: 49 image blocks against 48 + 2, and a 2nd image of 113
    // blocks that ends at 53 + 113 = 166, over 165. A 64-block device reserves only (64 * 24) >>
    // 10 = 1 block. The map limits follow from a 32-byte header and 4-byte entries: (2048 - 32) /
    // 4 = 504 and (4096 - 32) / 4 = 1016.
    const Case cases[] = {
        {"142 on 512 + 16", 142, {2048, 32, 512, 16}, 0, 40, {}, 553,
         "Spare area of 16 bytes cannot hold the 6-byte ECC of a 512-byte main area"},
        {"76, an image shorter than R + 2", 76, {}, 49, 40, {}, 553,
         "Image of 49 blocks is too small for the reserved area of 48 blocks and the two BMP blocks"},
        {"210, image beyond the device", 210, {}, 2049, 40, {}, 553, "Image blks exceed device blks"},
        {"76, a device too small for a BMP pair", 76, {64, 64, 2048, 128}, 0, 40, {}, 553,
         "Reserved area of 1 blocks cannot hold the two BMP blocks"},
        {"141, regions out of order", 141, {}, 0, 40, {{"TI Partition: 2nd Image Start Block", "0"}}, 553,
         "Image 1 followed by 2 then File System"},
        {"141, 1st image into the 2nd", 141, {}, 0, 40, {{"TI Partition: 1st Image Code Size (blocks)", "54"}}, 553,
         "The 1st image of 54 blocks from block 0 runs into the 2nd image at block 53"},
        {"141, 1st image size wrapping", 141, {}, 0, 40,
         {{"TI Partition: 1st Image Code Size (blocks)", "4294967295"}}, 553,
         "The 1st image of 4294967295 blocks from block 0 runs into the 2nd image at block 53"},
        {"141, 2nd image into the file system", 141, {}, 0, 40,
         {{"TI Partition: 2nd Image Code Size (blocks)", "113"}}, 553,
         "The 2nd image of 113 blocks from block 53 runs into the file system at block 165"},
        {"141, file system past the device", 141, {}, 0, 40, {{"TI Partition: FS Image Start Block", "2048"}}, 553,
         "TI Partition: FS Image Start Block 2048 is not a block of the device (2048 blocks)"},
        {"141, a map larger than the page", 141, {}, 0, 600, {}, 553,
         "Reserved area of 600 blocks does not fit the block map of 504 entries"},
        {"141, a map larger than a 4096-byte page", 141, {2048, 64, 4096, 128}, 0, 1100, {}, 553,
         "Reserved area of 1100 blocks does not fit the block map of 1016 entries"},
        {"141, reserved area over the images", 141, {}, 0, 40, {{"TI Partition: FS Image Start Block", "2020"}},
         553, "The file system from block 2020 cannot hold the reserved area of 40 blocks and the BMP blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Region settings of an earlier row would change the regions of the next one, so each case
        // starts without any.
        ClearFeatures();
        BB_SCHEME_PARAMS p = P(c.g, c.imgBlocks, c.badMax);
        Host().Features().Set("Bad block handling type", std::to_string(c.id));
        for (const auto& [k, v] : c.settings) Host().Features().Set(k, v);
        // Construct succeeds in these cases; the geometry and the settings are refused by
        // Initialize.
        SchemePtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
        const HostError e = bbmtest::Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.message);
    }
}

// The map buffer of 76's power-up and 141's socket maps come from the
// host; without them the workspace error.
TEST_F(FlashFx, BlockMapMemoryRefusedWithTheWorkspaceError) {
    // The two schemes ask for memory at different times: 141 in Initialize, 210 in the power-up.
    // The fault is therefore armed at a different step for each.
    for (const uint32_t id : {210u, 141u}) {
        SCOPED_TRACE(id);
        Host().Features().Set("Bad block handling type", std::to_string(id));
        BB_SCHEME_PARAMS p = P(Geometry{});
        SchemePtr<BadBlockMgr> s(BadBlockMgr::Construct(&p, nullptr));
        hostsim::HostFaults f;
        f.memFailAfter = static_cast<int64_t>(Host().Allocations()) + 1;
        // Only a start value; one of the two branches below assigns the error that is checked.
        HostError e(0, 0, "", "");
        if (id == 141) {
            Host().FaultsSet(f);
            e = bbmtest::Raised([&] { s->Initialize(); });
        } else {
            s->Initialize();
            // Counted again after Initialize, so that allocations made there do not use up the
            // limit meant for the power-up.
            f.memFailAfter = static_cast<int64_t>(Host().Allocations()) + 1;
            Host().FaultsSet(f);
            e = bbmtest::Raised([&] { PowerUp(*s, {}); });
        }
        EXPECT_EQ(e.Code(), 545u);
        EXPECT_EQ(e.Message(), "Malloc is not successful.");
        // The fault is lifted before the scheme is destroyed, and so the next round starts with a
        // host that grants memory.
        Host().FaultsSet(hostsim::HostFaults{});
        s.reset();
    }
}

// ---- scheme 210's spare area and scheme 212's ----

TEST_F(FlashFx, Scheme210SpareArea) {
    struct Case {
        const char* name;
        Geometry g;
        Settings settings;
        uint32_t ecc1, ecc2, status;
        bool hwEcc, headerEcc;
        bool statusLine;
    };
    const Geometry thisDevice, spare64{2048, 64, 2048, 64};
    // Without hardware ECC or a status setting, the status byte sits just before the second ECC: 8
    // gives 7, 40 gives 39 and 32 gives 31. With hardware ECC it defaults to 3. Positions 63 and
    // 62 do not fit a 64-byte spare and fall back to 12 and 8. A status position of 64 is past the
    // last byte, so no line is posted.
    const Case cases[] = {
        {"keys absent", thisDevice, {}, 12, 8, 7, false, true, true},
        {"keys absent, 64-byte spare", spare64, {}, 12, 8, 7, false, true, true},
        {"16 and 40", spare64, {{"ECC1 store from", "16"}, {"ECC2 store from", "40"}}, 16, 40, 39, false, true, true},
        {"positions past the spare ignored", spare64, {{"ECC1 store from", "63"}, {"ECC2 store from", "62"}}, 12, 8, 7,
         false, true, true},
        {"hardware ECC", thisDevice, {{"Hardware ECC", "1"}}, 12, 8, 3, true, true, true},
        {"hardware ECC, status position", thisDevice, {{"Hardware ECC", "1"}, {"Block Status Position", "20"}}, 12, 8,
         20, true, true, true},
        {"status position past the spare", spare64, {{"Block Status Position", "64"}}, 12, 8, 64, false, true, false},
        {"header ECC off", thisDevice, {{"FlashFX: Header ECC", "0"}}, 12, 8, 7, false, false, true},
        {"16-bit bus", {2048, 64, 2048, 128, true}, {{"ECC1 store from", "20"}, {"ECC2 store from", "32"}}, 20, 32,
         31, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFeatures();
        // Make already posts the status line, so the start of the search has to be taken before
        // it.
        const size_t logBefore = EventLog().size();
        auto s = Make(210, P(c.g), c.settings);
        Lists lists;
        // Both a user block and the top reserved block are bad on index 2, so its map and its ECC
        // differ from those of the other sockets.
        lists[2] = {5, 2047};
        EXPECT_FALSE(PowerUp(*s, lists));
        bool posted = false;
        for (size_t i = logBefore; i < EventLog().size(); ++i)
            posted = posted || EventLog()[i] == "Block Status is stored at #" + std::to_string(c.status) +
                                                   "th byte of spare area, 0 based. will be updated";
        EXPECT_EQ(posted, c.statusLine);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            // The page is asked for twice. Work done in place on each request, such as a pair swap
            // that a second run would undo, shows up as a difference between the two.
            const auto first = BmpPages(*s, c.g, 2000 + copy), again = BmpPages(*s, c.g, 2000 + copy);
            for (uint32_t i = 0; i < 4; ++i) {
                SCOPED_TRACE("copy " + std::to_string(copy) + " socket index " + std::to_string(i));
                const Map m = *TopMap(i == 2 ? std::set<uint32_t>{5, 2047} : std::set<uint32_t>{}, 2048, kR);
                const auto h = Header76(c.g);
                Bytes want = BmpPage(c.g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), copy,
                                     m.entries);
                // The spare bytes are added before the swap, as their positions are counted in
                // byte order and the swap covers the spare too.
                if (c.headerEcc) AddFx41Spare(want, c.g, c.ecc1, c.ecc2, c.status, c.hwEcc);
                if (c.g.wide) PairSwap(want);
                EXPECT_EQ(FirstDiff(first[i], want), "");
                EXPECT_EQ(again[i], first[i]) << "a second request changed the page";
            }
        }
        s.reset();
    }
}

TEST_F(FlashFx, Scheme210DefaultSpareBytes) {
    const Geometry g{2048, 64, 2048, 64};
    auto s = Make(210, P(g));
    EXPECT_FALSE(PowerUp(*s, {}));
    const Bytes page = BmpPages(*s, g, 2000)[0];
    // The ECC covers only the first 512 bytes, which hold the header and the start of the map. The
    // same bytes are stored twice, at 8 and at 12.
    const auto ecc = DclEccBytes(DclEccGenerate(std::span<const uint8_t>(page.data(), 512)));
    Bytes spare(64, 0xFF);
    // The status value. The bytes before it keep 0xFF, which leaves the usual place of the bad
    // block mark untouched.
    spare[7] = 0x0F;
    std::copy(ecc.begin(), ecc.end(), spare.begin() + 8);
    std::copy(ecc.begin(), ecc.end(), spare.begin() + 12);
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), spare);
}

TEST_F(FlashFx, Scheme212SpareByteWarningAndOnChipEcc) {
    struct Case {
        const char* name;
        Geometry g;
        std::string value;
        std::string warning;  // "" when the value is taken
        uint32_t taken;
    };
    // The highest position allowed is 13 below the spare size: 115 for 128 bytes and 51 for 64. A
    // value above it is not cut down to the limit but replaced by the default of 2.
    const Case cases[] = {
        {"60 on this device", {}, "60", "", 60},
        {"116 on this device", {}, "116", "WARNNING! The value 116 of [ECC store from] is invalid, max #115 allowed\n",
         2},
        {"60 on a 64-byte spare", {2048, 64, 2048, 64}, "60",
         "WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFeatures();
        auto s = Make(212, P(c.g), {{"ECC store from", c.value}});
        // Looks only at lines since the Mark at the end of the round before, so a warning of an
        // earlier case is not counted again.
        EXPECT_EQ(Lines("WARNNING!").size(), c.warning.empty() ? 0u : 1u);
        if (!c.warning.empty()) {
            EXPECT_EQ(Lines("WARNNING!").back(), c.warning);
        }
        EXPECT_EQ(Lines("OMAP ECC result store from").back(),
                  "OMAP ECC result store from #" + std::to_string(c.taken) + " byte of spare area, 0 based.\n");
        EXPECT_EQ(s->QueryExpOnChipECCState(3), 0);
        // By default the first four blocks, 0 to 3, answer 0 and the rest 15; the setting tested
        // at the end moves this border to 10.
        EXPECT_EQ(s->QueryExpOnChipECCState(4), 15);
        EXPECT_FALSE(PowerUp(*s, {}));
        Bytes want = Page76(c.g, TopMap({}, 2048, kR)->entries, 1);
        // Apart from this one zero in the spare area the page is that of scheme 76.
        want[c.g.main + 3] = 0x00;
        EXPECT_EQ(FirstDiff(BmpPages(*s, c.g, 2001)[1], want), "");
        s.reset();
        Mark();
    }
    auto s = Make(212, P(Geometry{}), {{"OMAP ECC Block Cnt", "10"}});
    EXPECT_EQ(s->QueryExpOnChipECCState(9), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(10), 15);
}

// ---- scheme 141 ----

class TiXl : public FlashFx {
protected:
    // The reserve of scheme 141 is the bad block maximum, 40 by default in P, and not the 48 of
    // the other schemes.
    static constexpr uint32_t kFs = 165, kR141 = 40;
    // Both ends are included, as in Seq, so the two can be compared directly.
    std::vector<uint32_t> Row(BadBlockMgr& s, uint32_t from, uint32_t to, uint32_t socket) {
        std::vector<uint32_t> v;
        for (uint32_t b = from; b <= to; ++b) v.push_back(Translate(s, b)[socket]);
        return v;
    }
    static std::vector<uint32_t> Seq(uint32_t from, uint32_t to) {
        std::vector<uint32_t> v;
        for (uint32_t b = from; b <= to; ++b) v.push_back(b);
        return v;
    }
};

TEST_F(TiXl, DefaultRegionsPaddingAndOneBadBlock) {
    auto s = Make(141, P(Geometry{}));
    EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 52));
    for (uint32_t b = 109; b <= 164; ++b) EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    for (uint32_t b : {0u, 51u, 53u, 108u, 165u, 2008u, 2009u})
        EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    // 2048 - 40 = 2008 blocks plus the two BMP blocks, which are logical 2008 and 2009.
    EXPECT_EQ(s->NumBlocksProgGet(), 2010u);
    Lists lists;
    lists[1] = {10};
    lists[2] = {52};      // the padding block the image does not reach
    lists[3] = {10, 53};  // two bad blocks against one block of padding
    EXPECT_FALSE(PowerUp(*s, lists));
    // Image blocks 0 to 9 stay, and 10 to 51 move up by one to 11 to 52. The last one uses the
    // only padding block.
    std::vector<uint32_t> image1 = Seq(0, 9), shifted = Seq(11, 52);
    image1.insert(image1.end(), shifted.begin(), shifted.end());
    EXPECT_EQ(Row(*s, 0, 51, 1), image1);
    EXPECT_EQ(Row(*s, 0, 51, 0), Seq(0, 51));
    // A bad padding block that no image block needs changes nothing for the 2nd image.
    EXPECT_EQ(Row(*s, 53, 108, 2), Seq(53, 108));
    // Padding is not part of any image, so it has no translation on any socket, not even on those
    // without bad blocks.
    for (uint32_t b : {52u, 109u, 164u}) EXPECT_EQ(Translate(*s, b), (Physical{kNone, kNone, kNone, kNone})) << b;
    EXPECT_EQ(Translate(*s, 165)[1], 165u);
    // Socket index 3 has failed, so even block 0, which lies before its bad blocks, has no
    // translation.
    EXPECT_EQ(Translate(*s, 0)[3], kNone);
    EXPECT_EQ(FailedIndexes(), std::vector<uint32_t>{3});
    EXPECT_EQ(Lines("There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT1 \n").size(),
              1u);
}

TEST_F(TiXl, RegionsThatRunIntoTheNextFailTheSocket) {
    struct Case {
        const char* name;
        Settings settings;
        std::set<uint32_t> bad;
        std::string line;  // "" when the socket passes
    };
    // Padding is what lies between an image's end and the next region. 111 blocks from 53 on leave
    // one, against the two bad blocks 120 and 165; 112 leave none, so a single bad block is
    // enough. With a 1st image at 4, the four blocks below it must fit under it as well, and bad
    // block 2 leaves only three. In the last case the image has nine blocks of padding for two bad
    // ones.
    const Case cases[] = {
        {"bad block 53 counts against the 1st padding", {}, {10, 53}, "Image 1 on the device need:1 blocks"},
        {"bad block 165 counts against the 2nd padding", {{"TI Partition: 2nd Image Code Size (blocks)", "111"}},
         {120, 165}, "Image 2 on the device need:1 blocks"},
        {"bad block 53 pushes the 2nd image onto the file system",
         {{"TI Partition: 2nd Image Code Size (blocks)", "112"}}, {53}, "Image 2 on the device need:0 blocks"},
        {"blocks below the 1st image pushed onto it", {{"TI Parition: 1st Image Start Block", "4"},
                                                       {"TI Partition: 1st Image Code Size (blocks)", "40"}},
         {2}, "below Image 1 on the device for its 4 blocks on DUT3"},
        {"1st image with room to slide", {{"TI Parition: 1st Image Start Block", "4"},
                                          {"TI Partition: 1st Image Code Size (blocks)", "40"}},
         {20, 30}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFeatures();
        Mark();
        const size_t before = Host().Reports().size();
        auto s = Make(141, P(Geometry{}), c.settings);
        Lists lists;
        lists[1] = c.bad;
        EXPECT_FALSE(PowerUp(*s, lists));
        // Counted from before Make, so a passing case must not add a single report.
        EXPECT_EQ(Host().Reports().size() - before, c.line.empty() ? 0u : 1u);
        if (!c.line.empty()) {
            EXPECT_EQ(Lines(c.line).size(), 1u);
            // A failed region takes the whole socket out: neither the images nor the BMP blocks
            // can be reached.
            EXPECT_EQ(Translate(*s, 0)[1], kNone);
            EXPECT_EQ(Translate(*s, 2008)[1], kNone);
        }
        EXPECT_EQ(Translate(*s, 0)[0], 0u);
        s.reset();
    }
}

TEST_F(TiXl, PartitionMapEntriesAndHeader) {
    const Geometry g;
    auto s = Make(141, P(g));
    Lists lists;
    // 7 is in the 1st image and must not appear in the map, 166, 168 and 200 are file system
    // blocks, and 2047 is the top of the reserve.
    lists[0] = {7, 166, 168, 200, 2047};
    EXPECT_FALSE(PowerUp(*s, lists));
    // The same placement rule as for scheme 142, here with the reserve of 40 and the partition
    // starting at 165.
    const auto model = SequentialMap(lists[0], 2048, kR141, kFs, true);
    ASSERT_TRUE(model.has_value());
    // 2047 bad, the pair below, then 166, 168 and 200 in order.
    EXPECT_EQ(std::vector<uint32_t>(model->entries.begin(), model->entries.begin() + 6),
              (std::vector<uint32_t>{kBad, kBmp, kBmp, 0x00000001u, 0x80000003u, 0x00000023u}));
    const auto h = Header141(g, kFs);
    // Entries and header fields count from the start of the partition, and the top bit only makes
    // the number of ones odd. 166 is 1 and stays as it is, 168 is 3 and becomes 0x80000003, 200 is
    // 35 and stays. 1839 has eight ones and gets the bit, 44 has three and does not.
    EXPECT_EQ(h[0], 0x80000000u | 1839u);
    EXPECT_EQ(h[1], 0x8000u);
    EXPECT_EQ(h[2], 44u);
    const auto pages = BmpPages(*s, g, 2008);
    EXPECT_EQ(FirstDiff(pages[0], BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), 0,
                                          model->entries)),
              "");
    EXPECT_EQ(Translate(*s, 2008)[0], model->bmpLower);
    EXPECT_EQ(Translate(*s, 200)[0], model->replacement.at(200));
    // From the top: 2047 is bad, 2046 and 2045 are the BMP pair, 2044 replaces 166 and 2043
    // replaces 168.
    EXPECT_EQ(Translate(*s, 168)[0], 2043u);
    // In the image region the block slides to the next good one instead of going to the reserve.
    EXPECT_EQ(Translate(*s, 7)[0], 8u);
    EXPECT_EQ(Translate(*s, 200)[1], 200u);
}

TEST_F(TiXl, NoTranslationBeforeThePowerUp) {
    auto s = Make(141, P(Geometry{}));
    // One block from each region: both images, the file system and the BMP pair. The socket maps
    // exist only after the scan's lists are in; answering with the block itself before that could
    // send data to a bad block.
    for (uint32_t b : {0u, 60u, 165u, 2008u}) EXPECT_EQ(Translate(*s, b), (Physical{kNone, kNone, kNone, kNone})) << b;
}

}  // namespace
