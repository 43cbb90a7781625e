// The GBBM v2.2 schemes (95 and 112) on the simulated host: the refusals of
// their setup, the PCB and replacement blocks and every byte of the pages of
// the six logical PCB blocks on the four page geometries against a model of
// the layout, the map limits, the whole RBA in use, and the range errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "schemes/gbbm/BBMgr_GBBM22.h"
#include "schemes/gbbm/GbbmLayout.h"
#include "support/bbm_fixture.h"
#include "support/gbbm22_model.h"

namespace {

using namespace gbbm22model;
using bbmtest::Raised;
using bbmtest::SocketLists;

constexpr uint32_t kIds[2] = {95, 112};
const char* FileOf(uint32_t id) { return id == 95 ? "BBMgr_GBBM22_SMDImageFormat" : "BBMgr_GBBM22_AMAX"; }

// A page geometry and the layout the tests put on it.
struct Geo {
    const char* name;
    uint32_t mainWords, spareWords;
    uint8_t bus;
    int query50;
};
constexpr Geo kGeos[] = {
    {"512 + 16, 8-bit", 512, 16, 8, 0},
    {"512 + 16 words, 16-bit, pairs exchanged", 512, 16, 16, 0},
    {"512 + 16 words, 16-bit, as built", 512, 16, 16, 1},
    {"1024 + 32 words, 16-bit, pairs exchanged", 1024, 32, 16, 0},
    {"1024 + 32 words, 16-bit, as built", 1024, 32, 16, 1},
    {"2048 + 128, 8-bit (this device)", 2048, 128, 8, 0},
};

Layout LayoutOn(const Geo& g, uint32_t devBlocks, uint32_t pages) {
    Layout l;
    l.devBlocks = devBlocks;
    l.pages = pages;
    l.mainBytes = g.mainWords * g.bus / 8;
    l.spareBytes = g.spareWords * g.bus / 8;
    l.bus16 = g.bus == 16;
    l.swapped = l.bus16 && g.query50 == 0;
    return l;
}

class Gbbm22SchemeTest : public bbmtest::SchemeHostTest {
protected:
    BB_SCHEME_PARAMS ParamsFor(const Layout& l, uint8_t bus, uint32_t imgBlocks = 0) {
        BB_SCHEME_PARAMS p = Params();
        p.devBlocks = l.devBlocks;
        p.imgBlocks = imgBlocks != 0 ? imgBlocks : l.devBlocks;
        p.pagesPerBlock = l.pages;
        p.dataWidth = bus;
        p.mainAreaWords = l.mainBytes * 8 / bus;
        p.spareAreaWords = l.spareBytes * 8 / bus;
        return p;
    }
    bbmtest::SchemePtr<BadBlockMgr> Make(BB_SCHEME_PARAMS p, const Settings& settings) {
        for (const auto& [k, v] : settings) {
            if (v.empty())
                Host().Features().Erase(k);
            else
                Host().Features().Set(k, v);
        }
        return bbmtest::SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    // The page the scheme gives each socket (pageBytes bytes) and the mode.
    std::array<Bytes, 4> Page(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t pageBytes,
                              DATA_MODE_E* modeOut = nullptr) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo info{};
        s.PageDataGet(block, page, mode, data, info);
        if (modeOut != nullptr) *modeOut = mode;
        std::array<Bytes, 4> out;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* d = mode == DATA_MODE_GANG ? data[0] : data[i];
            out[i].assign(d, d + pageBytes);
        }
        return out;
    }
    std::array<uint32_t, 4> Translate(BadBlockMgr& s, uint32_t block) {
        std::array<uint32_t, 4> p{1, 1, 1, 1};
        s.BlockNumTranslate(block, p.data());
        return p;
    }
    // Every page of the six PCB blocks and the translation of every logical
    // block against the model, for the sockets in `check`.
    void ExpectLayout(BadBlockMgr& s, const Layout& l, const SocketLists& lists, uint32_t imgBlocks,
                      const std::set<uint32_t>& check = {0, 1, 2, 3}) {
        const uint32_t area = l.ImageAreaBlocks(imgBlocks);
        ASSERT_EQ(s.NumBlocksProgGet(), area + 6);
        ASSERT_EQ(s.NumBlocksReadGet(), area);
        Placement pl[4];
        for (uint32_t i = 0; i < 4; ++i) {
            std::set<uint32_t> bad;
            if (i < lists.size()) bad.insert(lists[i].begin(), lists[i].end());
            pl[i] = Place(l, bad);
        }
        for (uint32_t b = 0; b < area; ++b) {
            const auto got = Translate(s, b);
            for (uint32_t i : check) ASSERT_EQ(got[i], pl[i].Physical(l, b)) << "logical block " << b << " DUT" << i + 1;
        }
        const Bytes blank(l.PageBytes(), 0xFF);
        for (uint32_t k = 0; k < 6; ++k) {
            const auto phys = Translate(s, area + k);
            for (uint32_t i : check) EXPECT_EQ(phys[i], pl[i].pcb[k]) << "PCB block " << k << " DUT" << i + 1;
            for (uint32_t p = 0; p < l.pages; ++p) {
                DATA_MODE_E mode;
                const auto got = Page(s, area + k, p, l.PageBytes(), &mode);
                if (k < 2) {
                    EXPECT_EQ(mode, DATA_MODE_GANG) << k;
                }
                for (uint32_t i : check) {
                    const auto want = PcbPage(l, pl[i], k, p);
                    ASSERT_EQ(got[i], want ? *want : blank) << "PCB block " << k << " page " << p << " DUT" << i + 1;
                }
            }
        }
    }
};

Layout Base() {
    Layout l;
    l.uba = 2, l.unlocked = 100, l.rbaStart = 2000, l.rbaSize = 48;
    l.parts = {{1, 0x10, 0, 100}, {2, 0x20, 100, 1900}};
    l.epiaId = 0xA1B2C3D4, l.epiaSize = 0x1234;
    return l;
}

// ---------------------------------------------------------------- setup

TEST_F(Gbbm22SchemeTest, InitializeRefusesLayoutsItCannotBuild) {
    struct Case {
        const char* name;
        Settings change;
        std::function<void(BB_SCHEME_PARAMS&)> params;
        uint32_t workSpace;  // 0: the default
        uint32_t code;
        std::string message;
    };
    const auto none = [](BB_SCHEME_PARAMS&) {};
    const auto geometry = [](uint32_t main, uint32_t spare, uint8_t bus) {
        return [=](BB_SCHEME_PARAMS& p) { p.mainAreaWords = main, p.spareAreaWords = spare, p.dataWidth = bus; };
    };
    const Case cases[] = {
        {"missing UBA start", {{"UBA area: Start block", ""}}, none, 0, 553, "Missing parameter: UBA area: Start block"},
        {"missing EPIAID", {{"EPIAID", ""}}, none, 0, 553, "Missing parameter: EPIAID"},
        {"missing partition key", {{"Partition 2 Length", ""}}, none, 0, 553, "Missing parameter: Partition 2 Length"},
        {"missing partition count", {{"NumOfPartEntry", ""}}, none, 0, 553, "Missing parameter: NumOfPartEntry"},
        {"32 partitions", {{"NumOfPartEntry", "32"}}, none, 0, 553, "NumOfPartEntry 32 exceeds the 31 partition entries"},
        {"RBA of 5 blocks", {{"RBA area: Start block", "2043"}, {"RBA area: Number of blocks", "5"}}, none, 0, 553,
         "RBA area: Number of blocks 5 is below the 6 control blocks"},
        {"image beyond the device", {}, [](BB_SCHEME_PARAMS& p) { p.imgBlocks = 2049; }, 0, 553,
         "Image blks exceed device blks"},
        {"UBA at the device end", {{"UBA area: Start block", "2048"}}, none, 0, 553, "UBA area exceeds device size."},
        {"RBA past the end", {{"RBA area: Number of blocks", "49"}}, none, 0, 553, "RBA area exceeds device size."},
        {"RBA larger than the device", {{"RBA area: Number of blocks", "4294967295"}}, none, 0, 553,
         "RBA area exceeds device size."},
        {"RBA start + size wrapping", {{"RBA area: Start block", "4294967280"}, {"RBA area: Number of blocks", "2064"}},
         none, 0, 553, "RBA area exceeds device size."},
        {"RBA short of the end", {{"RBA area: Start block", "1990"}}, none, 0, 553,
         "RBA area is not at the end of the device"},
        {"UBA in the RBA", {{"UBA area: Start block", "2000"}}, none, 0, 553, "UBA start block is in RBA area."},
        {"unlocked below UBA", {{"Unlocked area: Start block", "1"}}, none, 0, 553,
         "Start of second partition is below UBA start"},
        {"unlocked in the RBA", {{"Unlocked area: Start block", "2000"}}, none, 0, 553,
         "Start of second partition overlaps with RBA area"},
        {"image shorter than UBA start + RBA", {}, [](BB_SCHEME_PARAMS& p) { p.imgBlocks = 49; }, 0, 553,
         "Image blks 49 are fewer than UBA start plus RBA size (50)"},
        {"work space one byte short", {}, none, 28 * 2176 - 1, 545,
         "Work space too small for the control-block pages (60927 bytes, 60928 needed)"},
        {"1024 words on an 8-bit bus", {}, geometry(1024, 32, 8), 0, 553,
         "Page geometry not supported: 1024 main words on a 8-bit bus"},
        {"2048 words on a 16-bit bus", {}, geometry(2048, 64, 16), 0, 553,
         "Page geometry not supported: 2048 main words on a 16-bit bus"},
        {"2048 bytes with 32 spare bytes", {}, geometry(2048, 32, 8), 0, 553,
         "Spare area of 32 bytes is too small for the control-block pages (64 needed)"},
    };
    for (uint32_t id : kIds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.name);
            Host().WorkSpaceSizeSet(c.workSpace != 0 ? c.workSpace : 4u << 20);
            Host().Features() = hostsim::SpecialFeatures();
            Layout l = Base();
            BB_SCHEME_PARAMS p = ParamsFor(l, 8);
            c.params(p);
            Settings s = l.Keys(id);
            s.insert(s.end(), c.change.begin(), c.change.end());
            auto scheme = Make(p, s);
            const HostError e = Raised([&] { scheme->Initialize(); });
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.File(), FileOf(id));
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// The counts with the work space just big enough; "NumOfPartEntry" 0 asks
// for no partition key.
TEST_F(Gbbm22SchemeTest, SetupLogsTheAreasAndReadsOnlyTheListedPartitions) {
    Layout l = Base();
    l.parts.clear();
    Host().WorkSpaceSizeSet(28 * 2176);
    auto s = Make(ParamsFor(l, 8), l.Keys(95));
    s->Initialize();
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u - 2 - 48 + 6);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u - 2 - 48);
    const auto& log = EventLog();
    for (const char* line : {"m_usRBAStartNo=2000, m_usRBABlkAmount=48", "m_usUBAStartNo=2", "m_UnlockedAreaStartBlk=100"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    for (const auto& [name, how] : Host().FeaturesAsked())
        EXPECT_EQ(name.rfind("Partition ", 0), std::string::npos) << name;
    EXPECT_TRUE(Host().FeaturesAsked().count("EPIAInf1"));
    for (uint32_t b = 2000; b < 2006; ++b) {
        EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b));
        EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_ERASE, b));
    }
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const auto page = Page(*s, s->NumBlocksProgGet() - 2, 0, 2176);  // first LPCB, page 0: sectors 2, 3 the partitions
    EXPECT_EQ(Bytes(page[0].begin() + 1024, page[0].begin() + 1040),
              (Bytes{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(page[0][1040], 0xFF);
}

// ---------------------------------------------------------------- pages

// Bad blocks in the locked area, the unlocked area and the RBA (its lowest
// block, the block above it, the last block), different per socket.
const SocketLists kLists = {{}, {5, 300}, {7, 150, 1000, 1001, 1023}, {0 + 1, 3, 99, 100, 1022, 1023}};

TEST_F(Gbbm22SchemeTest, EveryGeometrysPcbPagesMatchTheModel) {
    for (const Geo& g : kGeos) {
        for (uint32_t id : kIds) {
            SCOPED_TRACE(std::string(g.name) + ", scheme " + std::to_string(id));
            Layout l = LayoutOn(g, 1024, 8);
            l.uba = 1, l.unlocked = 100, l.rbaStart = 1000, l.rbaSize = 24;
            l.parts = {{7, 1, 0, 50}, {8, 2, 50, 950}, {0xFFFFFFFF, 0, 1000, 24}};
            l.epiaId = 0x01020304, l.epiaSize = 0x10;
            l.inf1 = std::string(300, 'E');  // only 252 bytes fit
            l.inf2 = "second";
            Host().HostQuery50Set(g.query50);
            auto s = Make(ParamsFor(l, g.bus), l.Keys(id));
            s->Initialize();
            bbmtest::ReportScan(*s, kLists, l.devBlocks);
            ASSERT_FALSE(s->BadBlocksReadNotify());
            EXPECT_TRUE(Host().Reports().empty());
            ExpectLayout(*s, l, kLists, 1024);
            s.reset();
            Host().Features() = hostsim::SpecialFeatures();
        }
    }
}

// The tables of the small geometries, spelled out: kind 3's spare carries
// the RBA start's page number + 2; the maps hold their headers only.
TEST_F(Gbbm22SchemeTest, NoBadBlocksOnSmallPagesGiveEmptyMapsAndPageNumbers) {
    Layout l = LayoutOn(kGeos[0], 1024, 8);
    l.unlocked = 100, l.rbaStart = 1000, l.rbaSize = 24;
    auto s = Make(ParamsFor(l, 8), l.Keys(95));
    s->Initialize();
    bbmtest::ReportScan(*s, {}, 1024);
    ASSERT_FALSE(s->BadBlocksReadNotify());
    const auto unlockedMap = Page(*s, 1000 + 2, 4, 528)[0];
    const auto lockedMap = Page(*s, 1000 + 4, 4, 528)[0];
    for (const Bytes& m : {unlockedMap, lockedMap}) {
        EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{0xFE, 0xFC, 0x01, 0x00}));
        EXPECT_TRUE(std::all_of(m.begin() + 4, m.begin() + 512, [](uint8_t v) { return v == 0xFF; }));
    }
    const uint32_t number = 1000 * 8 + 2;
    EXPECT_EQ(Bytes(unlockedMap.begin() + 512, unlockedMap.begin() + 516),
              (Bytes{uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), 0xFE}));
    EXPECT_EQ(Page(*s, 1000 + 2, 0, 528)[0][10], 1003 & 0xFF) << "the first UPCB names the second";
}

// A rebuild of the pages (a second scan, or 112's rebuild at block 0) gives
// the same bytes, also where every pair is exchanged.
TEST_F(Gbbm22SchemeTest, RebuildingThePagesGivesTheSameBytes) {
    for (const Geo& g : {kGeos[1], kGeos[3], kGeos[5]}) {
        SCOPED_TRACE(g.name);
        Layout l = LayoutOn(g, 1024, 8);
        l.unlocked = 100, l.rbaStart = 1000, l.rbaSize = 24;
        Host().HostQuery50Set(g.query50);
        auto s = Make(ParamsFor(l, g.bus), l.Keys(112));
        s->Initialize();
        for (int scan = 0; scan < 2; ++scan) {
            bbmtest::ReportScan(*s, kLists, 1024);
            ASSERT_FALSE(s->BadBlocksReadNotify());
        }
        for (int rebuild = 0; rebuild < 2; ++rebuild)
            EXPECT_EQ(static_cast<BBMgr_GBBM22_SMDImageFormat&>(*s).PCBBufferGenerate(), 0);
        ExpectLayout(*s, l, kLists, 1024);
        s.reset();
        Host().Features() = hostsim::SpecialFeatures();
    }
}

// ---------------------------------------------------------------- limits

TEST_F(Gbbm22SchemeTest, MapsThatDoNotFitTheirPagesFailTheSocket) {
    struct Case {
        const char* name;
        const Geo& geo;
        uint32_t locked, unlocked;  // listed bad blocks of DUT3 in each area
        int failsWith;              // the count in the line; 0: passes
    };
    const Case cases[] = {
        {"254 listed on 2048-byte pages", kGeos[5], 200, 54, 0},
        {"255 listed on 2048-byte pages", kGeos[5], 200, 55, 255},
        {"254 in one map on 2048-byte pages", kGeos[5], 254, 0, 0},
        {"255 in one map on 2048-byte pages", kGeos[5], 255, 0, 255},
        {"127 in each map on 512-byte pages", kGeos[0], 127, 127, 0},
        {"128 locked on 512-byte pages", kGeos[0], 128, 3, 128},
        {"128 unlocked on 16-bit 512-word pages", kGeos[2], 0, 128, 128},
        {"254 unlocked on 16-bit 1024-word pages", kGeos[4], 0, 254, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketsInJob({1, 2, 3, 4});
        const size_t reportsBefore = Host().Reports().size();
        Layout l = LayoutOn(c.geo, 2048, 8);
        l.unlocked = 600, l.rbaStart = 1700, l.rbaSize = 348;
        SocketLists lists(4);
        for (uint32_t n = 0; n < c.locked; ++n) lists[2].push_back(1 + n);
        for (uint32_t n = 0; n < c.unlocked; ++n) lists[2].push_back(600 + n);
        lists[1] = {5, 700};
        Host().HostQuery50Set(c.geo.query50);
        auto s = Make(ParamsFor(l, c.geo.bus), l.Keys(95));
        s->Initialize();
        bbmtest::ReportScan(*s, lists, l.devBlocks);
        const size_t logBefore = EventLog().size();
        ASSERT_FALSE(s->BadBlocksReadNotify());
        const std::vector<std::string> log(EventLog().begin() + static_cast<long>(logBefore), EventLog().end());
        if (c.failsWith == 0) {
            EXPECT_EQ(Host().Reports().size(), reportsBefore);
            ExpectLayout(*s, l, lists, 2048);
        } else {
            ASSERT_EQ(Host().Reports().size(), reportsBefore + 1);
            const auto& r = Host().Reports().back();
            EXPECT_EQ(r.op, READ);
            EXPECT_EQ(r.rawMask, 1u << 2);
            EXPECT_EQ(r.address, 0u);
            EXPECT_EQ(r.expected, 1);
            EXPECT_EQ(log, std::vector<std::string>{"Map table is too small for " + std::to_string(c.failsWith) +
                                                    " blocks on DUT3 \n"});
            ExpectLayout(*s, l, lists, 2048, {0, 1, 3});
        }
        s.reset();
        Host().Features() = hostsim::SpecialFeatures();
    }
}

// RBA size - 6 listed bad blocks, some inside the RBA, the rest split
// between the areas: the PCB and replacement blocks are every good RBA block,
// each once.
TEST_F(Gbbm22SchemeTest, AFullRbaUsesEveryGoodBlockOnce) {
    Layout l = Base();
    const std::vector<uint32_t> inRba = {2000, 2001, 2010, 2020, 2030, 2040, 2045, 2046, 2047};
    SocketLists lists(4);
    for (uint32_t n = 0; n < 16; ++n) lists[1].push_back(2 + 6 * n);   // locked (below 100)
    for (uint32_t n = 0; n < 17; ++n) lists[1].push_back(100 + 50 * n);  // unlocked
    lists[1].insert(lists[1].end(), inRba.begin(), inRba.end());
    ASSERT_EQ(lists[1].size(), 48u - 6);
    auto s = Make(ParamsFor(l, 8), l.Keys(95));
    s->Initialize();
    bbmtest::ReportScan(*s, lists, 2048);
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(Host().Reports().empty());
    std::multiset<uint32_t> used;
    const uint32_t area = s->NumBlocksReadGet();
    for (uint32_t k = 0; k < 6; ++k) used.insert(Translate(*s, area + k)[1]);
    for (uint32_t b : lists[1])
        if (b < 2000) used.insert(Translate(*s, b - l.uba)[1]);
    std::multiset<uint32_t> good;
    for (uint32_t b = 2000; b < 2048; ++b)
        if (std::find(inRba.begin(), inRba.end(), b) == inRba.end()) good.insert(b);
    EXPECT_EQ(used, good);
    ExpectLayout(*s, l, lists, 2048);
}

// The guard of the placement itself: one good RBA block too few.
TEST(Gbbm22Placement, FrontsThatMeetAreAnOverflow) {
    const gbbm::Areas a{0, 10, 90, 10};
    for (uint32_t listed : {3u, 4u, 5u}) {
        SCOPED_TRACE(listed);
        std::vector<BadBlockMgr::BB_LIST_ENTRY> list;
        for (uint32_t n = 0; n < listed; ++n) list.push_back({n % 2 == 0 ? 1 + n : 20 + n, 0});
        list.push_back({95, 0});
        uint32_t low[4], high[2];
        EXPECT_EQ(gbbm::PlaceRba(list, a, 100, low, high), listed + 1 <= 4) << "10 RBA blocks, 6 for the PCBs";
    }
}

TEST_F(Gbbm22SchemeTest, BlocksAndPagesBeyondTheLayoutRaise40) {
    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        Layout l = Base();
        auto s = Make(ParamsFor(l, 8), l.Keys(id));
        s->Initialize();
        bbmtest::ReportScan(*s, {}, 2048);
        ASSERT_FALSE(s->BadBlocksReadNotify());
        const uint32_t end = s->NumBlocksProgGet();
        ASSERT_EQ(end, 2048u - 50 + 6);
        EXPECT_EQ(Raised([&] { Translate(*s, end); }).Code(), 40u);
        EXPECT_EQ(Raised([&] { Translate(*s, end + 1); }).Code(), 40u);
        EXPECT_EQ(Raised([&] { (void)Page(*s, end, 0, 2176); }).Code(), 40u);
        EXPECT_EQ(Raised([&] { (void)Page(*s, end - 1, 64, 2176); }).Code(), 40u);
        EXPECT_EQ(Translate(*s, end - 1)[0], 2046u) << "the last logical block is the second LPCB";
        s.reset();
        Host().Features() = hostsim::SpecialFeatures();
    }
}

}  // namespace
