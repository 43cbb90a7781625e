// The HiFFS schemes (163, 214) and the WSP table scheme (148) on the
// simulated host: placement per socket as one table per scheme, the map-table
// pages and table pages byte for byte against the model, 163 on a 16-bit
// record with both byte orders, the refusals and the socket failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "HiffsEcc.h"
#include "support/bbm_fixture.h"
#include "support/hiffs_model.h"

namespace {

using bbmtest::Raised;
using bbmtest::SocketLists;
using namespace hiffsmodel;
using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kNone = BadBlockMgr::kNoPhysicalBlock;

class HiffsWspTest : public bbmtest::SchemeHostTest {
protected:
    bbmtest::SchemePtr<BadBlockMgr> Make(BB_SCHEME_PARAMS p, uint32_t id, const Settings& settings) {
        Host().Features() = hostsim::SpecialFeatures();
        Host().Features().Set("Bad block handling type", std::to_string(id));
        for (const auto& [k, v] : settings)
            if (!v.empty()) Host().Features().Set(k, v);
        for (uint32_t b = 0; b < p.devBlocks; ++b)
            for (uint32_t list : {BLOCK_LIST_PROGRAM, BLOCK_LIST_ERASE}) Host().BlockSelectSet(list, b, true);
        return bbmtest::SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    bbmtest::SchemePtr<BadBlockMgr> Ready(BB_SCHEME_PARAMS p, uint32_t id, const Settings& settings,
                                          const SocketLists& lists, bool stopExpected = false) {
        auto s = Make(p, id, settings);
        s->Initialize();
        bbmtest::ReportScan(*s, lists, p.devBlocks);
        EXPECT_EQ(s->BadBlocksReadNotify(), stopExpected);
        return s;
    }
    std::array<std::optional<Bytes>, 4> Page(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t bytes,
                                             DATA_MODE_E* modeOut = nullptr) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo info{};
        if (!window.empty()) {
            info.beg_data_p = window.data(), info.end_data_p = window.data() + window.size() - 1;
            info.beg_offset_lo = windowFrom * 64 * 2176;
        }
        s.PageDataGet(block, page, mode, data, info);
        if (modeOut != nullptr) *modeOut = mode;
        std::array<std::optional<Bytes>, 4> out;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* d = mode == DATA_MODE_GANG ? data[0] : data[i];
            if (d != nullptr) out[i] = Bytes(d, d + bytes);
        }
        return out;
    }
    std::array<uint32_t, 4> Translate(BadBlockMgr& s, uint32_t block) {
        std::array<uint32_t, 4> phys{};
        s.BlockNumTranslate(block, phys.data());
        return phys;
    }
    std::vector<std::string> Lines(const std::string& start) {
        std::vector<std::string> out;
        for (const std::string& l : EventLog())
            if (l.rfind(start, 0) == 0) out.push_back(l);
        return out;
    }
    // The job's window: image blocks from windowFrom on (none when empty).
    Bytes window;
    uint32_t windowFrom = 0;
};

Bad AsSet(const std::vector<uint32_t>& v) { return Bad(v.begin(), v.end()); }

// ---------------------------------------------------------------- 163

TEST_F(HiffsWspTest, AdiPlacementAndMapPages) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;  // socket index 1
        uint32_t boot;
        std::vector<uint32_t> mapBlocks;
        std::vector<std::pair<uint32_t, uint32_t>> logicalTo;  // logical block -> physical on socket index 1
    };
    const Case cases[] = {
        {"no bad blocks", {}, 2, {1998, 1999}, {{0, 0}, {7, 7}, {500, 500}, {1997, 1997}}},
        {"bad 1998: map blocks move up, 1998 is replaced too", {1998}, 2, {1999, 2000}, {{1998, 1999}, {1999, 2000}}},
        {"bad 500", {500}, 2, {1998, 1999}, {{500, 2047}, {501, 501}}},
        {"boot code of 4 with bad 2 and 3", {2, 3}, 4, {1998, 1999}, {{0, 0}, {1, 1}, {2, 4}, {3, 5}}},
        {"bad blocks at the top are passed over", {9, 10, 2046, 2047}, 2, {1998, 1999}, {{9, 2045}, {10, 2044}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adi l;
        l.badMax = 48, l.boot = c.boot;
        const BB_SCHEME_PARAMS p = Params(2048, 48);
        auto s = Ready(p, 163, {{"HiFFS Version", "0"}, {"BootCode SizeBlock", std::to_string(c.boot)}}, {{}, c.bad});
        ASSERT_EQ(s->NumBlocksProgGet(), 2000u);
        for (uint32_t m = 0; m < 2; ++m) EXPECT_EQ(Translate(*s, 1998 + m)[1], c.mapBlocks[m]) << m;
        for (const auto& [logical, physical] : c.logicalTo) {
            const auto t = Translate(*s, logical);
            EXPECT_EQ(t[1], physical) << logical;
            EXPECT_EQ(t[0], PlaceAdi(l, {}).Physical(l, logical)) << "the clean socket, " << logical;
            EXPECT_EQ(t[1], PlaceAdi(l, AsSet(c.bad)).Physical(l, logical)) << "the model, " << logical;
        }
        for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, b), b < c.boot) << b;
        // Both copies of the map table, every socket, against the model.
        for (uint32_t copy = 0; copy < 2; ++copy)
            for (uint32_t page : {0u, 1u}) {
                DATA_MODE_E mode;
                const auto got = Page(*s, 1998 + copy, page, l.PageBytes(), &mode);
                EXPECT_EQ(mode, page == 0 ? DATA_MODE_SET : DATA_MODE_GANG);
                for (uint32_t i = 0; i < 4; ++i) {
                    const Bad bad = i == 1 ? AsSet(c.bad) : Bad{};
                    ASSERT_TRUE(got[i].has_value());
                    EXPECT_EQ(*got[i], AdiMapPage(l, PlaceAdi(l, bad), copy, page))
                        << "copy " << copy << " page " << page << " socket index " << i;
                }
            }
    }
}

TEST_F(HiffsWspTest, AdiMapPageSpelledOut) {
    Adi l;
    l.badMax = 48;
    auto s = Ready(Params(2048, 48), 163, {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "2"}}, {{}, {500}});
    const Bytes clean = *Page(*s, 1998, 0, l.PageBytes())[0];
    EXPECT_EQ(Bytes(clean.begin(), clean.begin() + 12), (Bytes{0x0E, 0xC7, 0xB3, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto entry = [](const Bytes& p, uint32_t n) { return Bytes(p.begin() + 12 + 4 * n, p.begin() + 16 + 4 * n); };
    EXPECT_EQ(entry(clean, 0), (Bytes{0xFC, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(entry(clean, 1), (Bytes{0xFC, 0xFF, 0xFF, 0x00}));
    for (uint32_t n = 2; n < 50; ++n) EXPECT_EQ(entry(clean, n), (Bytes{0xFF, 0xFF, 0xFF, 0x00})) << n;
    for (uint32_t n = 50; n < 120; ++n) EXPECT_EQ(entry(clean, n), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << n;
    EXPECT_TRUE(std::all_of(clean.begin() + 492, clean.begin() + 508, [](uint8_t v) { return v == 0; }));
    uint32_t sum = 0;
    for (int w = 0; w < 127; ++w)
        sum += clean[4 * w] | clean[4 * w + 1] << 8 | clean[4 * w + 2] << 16 | uint32_t{clean[4 * w + 3]} << 24;
    EXPECT_EQ(clean[508] | clean[509] << 8 | clean[510] << 16 | uint32_t{clean[511]} << 24, sum);
    EXPECT_TRUE(std::all_of(clean.begin() + 512, clean.begin() + 2048, [](uint8_t v) { return v == 0xFF; }));
    const Ecc3 e = MakeECC(std::span<const uint8_t, 512>(clean.data(), 512), 1);
    EXPECT_EQ(Bytes(clean.begin() + 2048, clean.begin() + 2064),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, e[0], e[1], e[2], 0xFF, 0xFF, 0xFF, 0x00, 0xFF}));
    EXPECT_TRUE(std::all_of(clean.begin() + 2064, clean.end(), [](uint8_t v) { return v == 0xFF; }));
    const Bytes second = *Page(*s, 1999, 0, l.PageBytes())[0];
    EXPECT_EQ(second[4], 1) << "dwSequence 1 in the second map block";
    const Bytes bad500 = *Page(*s, 1998, 0, l.PageBytes())[1];
    EXPECT_EQ(entry(bad500, 49), (Bytes{0xF4, 0x01, 0x00, 0x00}));
}

TEST_F(HiffsWspTest, AdiTwoPagesPerCopy) {
    // 200 replacement blocks and 2 map blocks: 202 entries, two pages a copy.
    Adi l;
    l.badMax = 200;
    auto s = Ready(Params(2048, 200), 163, {{"HiFFS Version", "2"}, {"BootCode SizeBlock", "2"}}, {{}, {100, 1000}});
    const uint32_t data = 2048 - 202;
    for (uint32_t copy = 0; copy < 2; ++copy)
        for (uint32_t page = 0; page < 3; ++page) {
            SCOPED_TRACE("copy " + std::to_string(copy) + " page " + std::to_string(page));
            const auto got = Page(*s, data + copy, page, l.PageBytes());
            for (uint32_t i = 0; i < 2; ++i)
                EXPECT_EQ(*got[i], AdiMapPage(l, PlaceAdi(l, i == 1 ? Bad{100, 1000} : Bad{}), copy, page)) << i;
            if (page < 2) {
                EXPECT_EQ((*got[0])[4], page + 2 * copy) << "dwSequence";
            }
        }
    const Bytes p1 = *Page(*s, data, 1, l.PageBytes())[1];
    EXPECT_EQ(Bytes(p1.begin() + 12 + 4 * 81, p1.begin() + 12 + 4 * 82), (Bytes{0x64, 0x00, 0x00, 0x00}))
        << "entry 201 (block 2047) records bad block 100";
    EXPECT_EQ(Bytes(p1.begin() + 12 + 4 * 80, p1.begin() + 12 + 4 * 81), (Bytes{0xE8, 0x03, 0x00, 0x00}))
        << "entry 200 (block 2046) records bad block 1000";
    EXPECT_EQ(Bytes(p1.begin() + 12 + 4 * 82, p1.begin() + 12 + 4 * 83), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(HiffsWspTest, AdiOnASixteenBitBus) {
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        Adi l;
        l.mainBytes = 2048, l.spareBytes = 64, l.bus16 = true, l.swapped = answer == 0;
        BB_SCHEME_PARAMS p = Params();
        p.dataWidth = 16, p.mainAreaWords = 1024, p.spareAreaWords = 32;
        Host().HostQuery50Set(answer);
        auto s = Ready(p, 163, {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "2"}}, {{300}});
        const auto got = Page(*s, 2006, 0, l.PageBytes());
        EXPECT_EQ(*got[0], AdiMapPage(l, PlaceAdi(l, {300}), 0, 0));
        EXPECT_EQ(*got[1], AdiMapPage(l, PlaceAdi(l, {}), 0, 0));
        EXPECT_EQ((*got[1])[answer == 0 ? 1 : 0], 0x0E) << "the magic's first byte";
    }
}

TEST_F(HiffsWspTest, AdiRefusalsAndFailures) {
    struct Case {
        const char* name;
        Settings settings;
        uint32_t imgBlocks;
        uint32_t code;
        std::string message;
    };
    const Case cases[] = {
        {"boot code above the boot area", {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "9"}}, 2048, 553,
         "BootCode SizeBlock 9 exceeds the boot area of 8 blocks"},
        {"map blocks past the device", {{"HiFFS Version", "4294967295"}, {"BootCode SizeBlock", "2"}}, 2048, 553,
         "HiFFS Version 4294967295: 4294967295 map blocks and 40 replacement blocks do not fit above the boot area"},
        {"map blocks into the boot area", {{"HiFFS Version", "2001"}, {"BootCode SizeBlock", "2"}}, 2048, 553,
         "HiFFS Version 2001: 2001 map blocks and 40 replacement blocks do not fit above the boot area"},
        {"image smaller than the device", {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "2"}}, 2000, 553,
         "Image blks 2000 are fewer than device blks 2048"},
        {"image larger than the device", {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "2"}}, 2049, 553,
         "Image blks exceed device blks"},
        {"missing version", {{"BootCode SizeBlock", "2"}}, 2048, 553, "Missing parameter: HiFFS Version"},
        {"missing boot size", {{"HiFFS Version", "0"}}, 2048, 553, "Missing parameter: BootCode SizeBlock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make(Params(c.imgBlocks), 163, c.settings);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.message);
    }
    // A fifth bad block in blocks 1 .. 7 with 4 blocks of boot code.
    {
        auto s = Ready(Params(), 163, {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "4"}},
                       {{2, 3}, {1, 2, 3, 5, 6}});
        EXPECT_EQ(Lines("There are too many bad blocks in boot partition"),
                  (std::vector<std::string>{"There are too many bad blocks in boot partition on the device need:4 "
                                            "blocks of padding on DUT3 \n"}));
        ASSERT_EQ(Host().Reports().size(), 1u);
        EXPECT_EQ(Host().Reports()[0].op, READ);
        EXPECT_EQ(Host().Reports()[0].rawMask, 0x02);
    }
    // Bad blocks at the bottom of the RBA push the map blocks up until the
    // replacements reach them: that socket fails, the others go on.
    {
        SocketsInJob({1, 2, 3, 4});
        const size_t before = Host().Reports().size();
        auto s = Ready(Params(2048, 10), 163, {{"HiFFS Version", "0"}, {"BootCode SizeBlock", "2"}},
                       {{100}, {100, 101, 102, 103, 104, 105, 106, 107, 2036, 2037}});
        ASSERT_EQ(Host().Reports().size(), before + 1);
        EXPECT_EQ(Host().Reports().back().rawMask, 0x02);
        EXPECT_EQ(Host().Reports().back().op, READ);
        EXPECT_EQ(Lines("No replacement block"),
                  (std::vector<std::string>{"No replacement block for bad block 2036 on Skt3: the replacement blocks "
                                            "reach the map blocks"}));
        EXPECT_EQ(Translate(*s, 100)[1], kNone);
        EXPECT_EQ(Translate(*s, 100)[0], 2047u);
        EXPECT_FALSE(Page(*s, 2036, 0, 2176)[1].has_value());
    }
}

// ---------------------------------------------------------------- 214

TEST_F(HiffsWspTest, TdPlacementAndMapPages) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t upper, lower;
        std::vector<std::pair<uint32_t, uint32_t>> logicalTo;
    };
    const Case cases[] = {
        {"no bad blocks", {}, 2007, 2006, {{300, 300}}},
        {"bad 2006", {2006}, 2008, 2007, {}},
        {"bad 300 and 2047", {300, 2047}, 2007, 2006, {{300, 2046}, {2047, 2047}}},
    };
    const Td l;
    // The map blocks' pages come from the image window too: an empty one
    // over the RBA.
    window.assign(uint64_t{42} * 64 * 2176, 0xFF);
    windowFrom = 2006;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Ready(Params(), 214, {}, {{}, c.bad});
        EXPECT_EQ(Translate(*s, 2007)[1], c.upper);
        EXPECT_EQ(Translate(*s, 2006)[1], c.lower);
        for (const auto& [logical, physical] : c.logicalTo) EXPECT_EQ(Translate(*s, logical)[1], physical) << logical;
        const TdPlacement pl = PlaceTd(l, AsSet(c.bad));
        for (const auto& [blk, seq] : {std::pair{2007u, 0u}, std::pair{2006u, 1u}}) {
            const auto got = Page(*s, blk, 0, 2176);
            Bytes want(2176, 0xFF);
            const Bytes table = MapTable(pl.table, seq, 0);
            std::copy(table.begin(), table.end(), want.begin());
            EXPECT_EQ(*got[1], want) << "sequence " << seq;
        }
        EXPECT_TRUE(Host().Reports().empty());
    }
    // The two copies of one socket differ in byte 4 and the checksum alone.
    auto s = Ready(Params(), 214, {}, {{5, 300}});
    const Bytes a = *Page(*s, 2007, 0, 2176)[0], b = *Page(*s, 2006, 0, 2176)[0];
    EXPECT_EQ(a[4], 0);
    EXPECT_EQ(b[4], 1);
    const auto sum = [](const Bytes& p) {
        return uint32_t{p[508]} | uint32_t{p[509]} << 8 | uint32_t{p[510]} << 16 | uint32_t{p[511]} << 24;
    };
    EXPECT_EQ(sum(a), sum(b) - 1);
    for (size_t i = 0; i < a.size(); ++i)
        if (i != 4 && (i < 508 || i > 511)) {
            ASSERT_EQ(a[i], b[i]) << i;
        }
    EXPECT_EQ(Bytes(a.begin() + 12 + 4 * 41, a.begin() + 16 + 4 * 41), (Bytes{0x05, 0x00, 0x00, 0x00}))
        << "block 2047 replaces bad block 5";
    EXPECT_EQ(Bytes(a.begin() + 12 + 4 * 42, a.begin() + 16 + 4 * 42), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(HiffsWspTest, TdRefusals) {
    // 119 and 120 bad blocks would put table entries into the zero field.
    for (const uint32_t max : {118u, 119u, 120u}) {
        SCOPED_TRACE(max);
        auto s = Make(Params(2048, max), 214, {});
        const HostError e = Raised([&] { s->Initialize(); });
        if (max == 118) {
            EXPECT_EQ(e.Code(), 0u);
            continue;
        }
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), "Too many bad block allowed");
        EXPECT_EQ(Lines("ERROR: ONLY 120").back(),
                  "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #" +
                      std::to_string(max) + "\n");
    }
    // Data in the map blocks or the replacement area of the image.
    struct Case {
        uint32_t block, page;
        std::string message;
    };
    // (A 256-block device keeps the image small: the area is 214 .. 255.)
    const Case cases[] = {
        {214, 5, "Image block 214 (page 5) holds data, but blocks 214 .. 255 are the bad-block map and "
                 "replacement area and must be empty in the data file"},
        {255, 63, "Image block 255 (page 63) holds data, but blocks 214 .. 255 are the bad-block map and "
                  "replacement area and must be empty in the data file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        std::vector<uint8_t> img(uint64_t{256} * 64 * 2176, 0xFF);
        img[(uint64_t{c.block} * 64 + c.page) * 2176 + 100] = 0x5A;
        Host().ImageSet(img);
        BB_SCHEME_PARAMS p = Params(256);
        p.devBlocks = 256;
        auto s = Make(p, 214, {});
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), c.message);
    }
    // An image that ends before them passes, and the replacement area is out
    // of the program list, the map blocks in.
    Host().ImageSet(std::vector<uint8_t>(uint64_t{10} * 64 * 2176, 0x00));
    auto s = Make(Params(), 214, {});
    for (uint32_t b = 2006; b < 2048; ++b) Host().BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    EXPECT_EQ(Raised([&] { s->Initialize(); }).Code(), 0u);
    for (uint32_t b = 2000; b < 2048; ++b)
        EXPECT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, b), b < 2006 || b == 2006 || b == 2007) << b;
}

// ---------------------------------------------------------------- 148

TEST_F(HiffsWspTest, WspPlacementAndTablePages) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t table0, table1;
        std::vector<std::pair<uint32_t, uint32_t>> logicalTo;
    };
    const Case cases[] = {
        {"no bad block", {}, 2047, 2046, {{0, 0}, {2005, 2005}}},
        {"two bad blocks at the top", {2046, 2047}, 2045, 2044, {}},
        {"a bad block in the reserved area moves the cursor only", {100, 2006}, 2047, 2046, {{100, 2007}}},
        {"several", {5, 700, 2007, 2047}, 2046, 2045, {{5, 2006}, {700, 2008}, {6, 6}}},
    };
    const Wsp l;
    // The image: a pattern over the last eight blocks, so every byte the
    // tables leave shows the image.
    window.assign(uint64_t{8} * 64 * 2176, 0);
    windowFrom = 2040;
    for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Ready(Params(), 148, {{"Bad Block Table Size", "40"}, {"Bit Mask Table Size", "256"}}, {{}, c.bad});
        EXPECT_EQ(Translate(*s, 2047)[1], c.table0);
        EXPECT_EQ(Translate(*s, 2046)[1], c.table1);
        EXPECT_EQ(Translate(*s, 2047)[0], 2047u);
        for (const auto& [logical, physical] : c.logicalTo) EXPECT_EQ(Translate(*s, logical)[1], physical) << logical;
        EXPECT_EQ(Translate(*s, 2010)[1], kNone) << "between the user blocks and the table blocks";
        const WspPlacement pl = PlaceWsp(l, AsSet(c.bad));
        for (uint32_t blk : {2046u, 2047u})
            for (uint32_t page = 0; page < 8; ++page) {
                DATA_MODE_E mode;
                const auto got = Page(*s, blk, page, l.PageBytes(), &mode);
                const uint8_t* image = window.data() + (uint64_t{blk - windowFrom} * 64 + page) * 2176;
                EXPECT_EQ(*got[1], WspTablePage(l, pl, page, image)) << blk << " page " << page;
                const bool inserted = page == 0 || page == 3 || page == 4;
                EXPECT_EQ(mode, inserted ? DATA_MODE_SET : DATA_MODE_GANG);
                EXPECT_TRUE(std::equal(got[1]->begin() + 2112, got[1]->end(), image + 2112))
                    << "spare bytes 64 .. 127 are the image's";
            }
        EXPECT_TRUE(Host().Reports().empty());
    }
    // No bad block: page 0 names the reserved area's first block.
    auto s = Ready(Params(), 148, {{"Bad Block Table Size", "40"}, {"Bit Mask Table Size", "256"}}, {});
    const Bytes p0 = *Page(*s, 2047, 0, 2176)[2];
    EXPECT_EQ(Bytes(p0.begin() + 12, p0.begin() + 14), (Bytes{0xD6, 0x07}));
}

TEST_F(HiffsWspTest, WspRefusalsAndOverflow) {
    struct Case {
        const char* name;
        Settings settings;
        uint32_t imgBlocks;
        std::string message;
    };
    const Case cases[] = {
        {"table size above the device", {{"Bad Block Table Size", "2047"}, {"Bit Mask Table Size", "256"}}, 2048,
         "Bad Block Table Size 2047 leaves no room for its reserved area of 2047 + 2 blocks"},
        {"reserved area at block 0", {{"Bad Block Table Size", "2046"}, {"Bit Mask Table Size", "256"}}, 2048,
         "UBA start block is in RBA area."},
        {"bit mask short of the blocks below the reserved area",
         {{"Bad Block Table Size", "40"}, {"Bit Mask Table Size", "250"}}, 2048,
         "Bit Mask Table Size 250 must cover the 2006 blocks below the reserved area (251 bytes) and fit the 2048-byte "
         "main area"},
        {"bit mask larger than a main area", {{"Bad Block Table Size", "40"}, {"Bit Mask Table Size", "2049"}}, 2048,
         "Bit Mask Table Size 2049 must cover the 2006 blocks below the reserved area (251 bytes) and fit the 2048-byte "
         "main area"},
        {"image smaller than the reserved area", {{"Bad Block Table Size", "40"}, {"Bit Mask Table Size", "256"}}, 41,
         "Image blks 41 are fewer than the reserved area of 42 blocks"},
        {"image larger than the device", {{"Bad Block Table Size", "40"}, {"Bit Mask Table Size", "256"}}, 2049,
         "Image blks exceed device blks"},
        {"missing key", {{"Bad Block Table Size", "40"}}, 2048, "Missing parameter: Bit Mask Table Size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Make(Params(c.imgBlocks), 148, c.settings);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), c.message);
    }
    // A table of 4 bytes holds two entries: three bad blocks below the
    // reserved area fail the socket.
    auto s = Ready(Params(), 148, {{"Bad Block Table Size", "4"}, {"Bit Mask Table Size", "256"}},
                   {{10, 20}, {10, 20, 30}});
    EXPECT_EQ(Lines("Bad block Table overflow"),
              (std::vector<std::string>{"Bad block Table overflow : 3 bad blocks on DUT2 \n"}));
    ASSERT_EQ(Host().Reports().size(), 1u);
    EXPECT_EQ(Host().Reports()[0].op, READ);
    EXPECT_EQ(Host().Reports()[0].rawMask, 0x02);
    EXPECT_EQ(Translate(*s, 10)[1], kNone);
    EXPECT_EQ(Translate(*s, 10)[0], 2042u);
    // The device's end is a range error.
    EXPECT_EQ(Raised([&] { Translate(*s, 2048); }).Code(), 40u);
    EXPECT_EQ(Raised([&] { Translate(*s, 2047); }).Code(), 0u);
}

}  // namespace
