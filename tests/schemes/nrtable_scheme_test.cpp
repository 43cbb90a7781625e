// The NR remap-table schemes (108, 201, 230, 233, 248) and the boot-ROM
// reserved-area scheme (225) as the algorithm drives them: Initialize, the
// scan's hand-over, the table page of every socket against a model of the
// layout written here (on 8- and 16-bit buses, with and without the spare
// code), the replacement search both ways, translations, the refusals, the
// on-chip ECC answers, the table area's erased pages and scheme 108 built
// through the registry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "MonahansEcc.h"
#include "Monahans_BCH.h"
#include "support/bbm_fixture.h"
#include "support/nrtable_model.h"
#include "support/stdnand_bench.h"

namespace {

using namespace nrmodel;
using bbmtest::SchemePtr;
using bbmtest::SocketLists;
using Settings = std::vector<std::pair<std::string, std::string>>;
using Physical = std::array<uint32_t, 4>;

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// ---- the fixture ----

class NrTable : public bbmtest::SchemeHostTest {
protected:
    BB_SCHEME_PARAMS P(const Geometry& g, uint32_t imgBlocks = 2) {
        BB_SCHEME_PARAMS p = Params(imgBlocks);
        p.mainAreaWords = g.mainWords;
        p.spareAreaWords = g.spareWords;
        p.dataWidth = static_cast<uint8_t>(g.width);
        p.pagesPerBlock = g.pages;
        return p;
    }
    void Apply(uint32_t id, const Settings& s) {
        Host().Features().Set("Bad block handling type", std::to_string(id));
        for (const auto& [k, v] : s) Host().Features().Set(k, v);
    }
    SchemePtr<BadBlockMgr> Make(uint32_t id, BB_SCHEME_PARAMS p, const Settings& s) {
        Apply(id, s);
        return SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    SchemePtr<BadBlockMgr> MakeInit(uint32_t id, BB_SCHEME_PARAMS p, const Settings& s) {
        auto scheme = Make(id, p, s);
        scheme->Initialize();
        return scheme;
    }
    bool PowerUp(BadBlockMgr& s, const SocketLists& lists) {
        bbmtest::ReportScan(s, lists);
        return s.BadBlocksReadNotify();
    }
    static Physical Translate(BadBlockMgr& s, uint32_t block) {
        Physical p{1, 1, 1, 1};
        s.BlockNumTranslate(block, p.data());
        return p;
    }
    // The image of `blocks` blocks of the geometry, held by the host, and a
    // window over it.
    ImagePageInfo Window(const Geometry& g, uint32_t blocks) {
        m_img = bench::PatternImage(blocks, g.Page(), g.pages, g.Main());
        Host().ImageSet(m_img);
        ImagePageInfo w{};
        if (!m_img.empty()) {
            w.beg_data_p = m_img.data();
            w.end_data_p = m_img.data() + m_img.size() - 1;
        }
        return w;
    }
    Bytes ImagePage(const Geometry& g, uint32_t block, uint32_t page) const {
        const auto at = m_img.begin() + static_cast<std::ptrdiff_t>((uint64_t{block} * g.pages + page) * g.Page());
        return Bytes(at, at + g.Page());
    }
    // The four buffers of a page.
    std::array<Bytes, 4> PageOf(BadBlockMgr& s, const Geometry& g, uint32_t block, uint32_t page, ImagePageInfo& w,
                                DATA_MODE_E* modeOut = nullptr) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, mode, data, w);
        if (modeOut != nullptr) *modeOut = mode;
        std::array<Bytes, 4> out;
        for (uint32_t i = 0; i < 4; ++i)
            if (data[i] != nullptr) out[i].assign(data[i], data[i] + g.Page());
        return out;
    }

    Bytes m_img;
};

std::string FirstDiff(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
    return "";
}

// ---- the table page on every socket ----

struct PageCase {
    const char* name;
    uint32_t id;
    Geometry g;
    Settings settings;
    Code code;
};

std::vector<PageCase> PageCases() {
    const Settings on{{"Spare area", "1"}}, off{{"Spare area", "0"}};
    const auto with = [](Settings s, std::pair<std::string, std::string> more) {
        s.push_back(std::move(more));
        return s;
    };
    std::vector<PageCase> v;
    for (const Geometry& g : {kThis, kSpare64, kWide64}) {
        v.push_back({"108", 108, g, on, Code::kSixByte});
        v.push_back({"108 spare off", 108, g, off, Code::kNone});
        v.push_back({"201", 201, g, on, Code::kAtmelSwapped});
        v.push_back({"201 swap enable", 201, g, with(on, {"ECC Byte Swap Enable", "1"}), Code::kAtmelInOrder});
        v.push_back({"201 spare off", 201, g, off, Code::kNone});
        v.push_back({"230", 230, g, on, Code::kBlank});
        v.push_back({"230 spare off", 230, g, off, Code::kNone});
        v.push_back({"233", 233, g, on, Code::kSixByte});
        v.push_back({"233 omap 0", 233, g, with(on, {"OMAP ECC Block Cnt", "0"}), Code::kBlank});
        v.push_back({"233 spare off", 233, g, off, Code::kNone});
        v.push_back({"248", 248, g, on, Code::kBchSwappedCopy});
        v.push_back({"248 spare off", 248, g, off, Code::kNone});
        v.push_back({"225", 225, g, off, Code::kBchAsHeld});
    }
    return v;
}

TEST_F(NrTable, TablePageOfEverySocketFollowsTheLayout) {
    // Socket index 0 clean, 1 with a pool block and one below it, 2 with
    // three blocks below, 3 with the pool's top block only.
    const SocketLists lists{{}, {5, 2047}, {3, 7, 900}, {2047}};
    for (const PageCase& c : PageCases()) {
        SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(c.g.width) + " spare " +
                     std::to_string(c.g.spareWords * c.g.WordBytes()));
        Host().Features().Erase("ECC Byte Swap Enable");
        Host().Features().Erase("OMAP ECC Block Cnt");
        Settings s = c.settings;
        s.push_back({c.id == 225 ? "RBA area: Number of blocks" : "MON: Number of Reserved blocks", "16"});
        ImagePageInfo w = Window(c.g, 2);
        auto scheme = MakeInit(c.id, P(c.g), s);
        ASSERT_FALSE(PowerUp(*scheme, lists));
        DATA_MODE_E mode;
        const auto pages = PageOf(*scheme, c.g, 0, 63, w, &mode);
        EXPECT_EQ(mode, DATA_MODE_SET);
        const Bytes image = ImagePage(c.g, 0, 63);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("socket index " + std::to_string(i));
            EXPECT_EQ(FirstDiff(pages[i], TablePage(c.g, image, lists[i], Pool{16, 2048}, c.code)), "");
        }
        if (c.g.width == 16) {
            // The buffer holds each bus word most significant byte first.
            EXPECT_EQ(pages[1][0], 0x52);
            EXPECT_EQ(pages[1][1], 0x4E);
            EXPECT_EQ(pages[1][2], 0x00);
            EXPECT_EQ(pages[1][3], 0x02);
            EXPECT_EQ(pages[1][4], 0x00);
            EXPECT_EQ(pages[1][5], 0x05);
        }
        // The other pages of block 0 and every page of block 1 are the image's.
        for (uint32_t page : {0u, 40u, 62u}) EXPECT_EQ(PageOf(*scheme, c.g, 0, page, w)[2], ImagePage(c.g, 0, page));
        EXPECT_EQ(PageOf(*scheme, c.g, 1, 63, w)[1], ImagePage(c.g, 1, 63));
    }
}

// The example a user checks by eye: socket 2 (index 2) with blocks 5 and
// 2047 bad, N 16.
TEST_F(NrTable, Block5AndPoolTopBlockGiveTheDocumentedEntries) {
    ImagePageInfo w = Window(kThis, 2);
    auto s = MakeInit(108, P(kThis), {{"MON: Number of Reserved blocks", "16"}, {"Spare area", "1"}});
    ASSERT_FALSE(PowerUp(*s, {{}, {}, {5, 2047}, {}}));
    const Bytes page = PageOf(*s, kThis, 0, 63, w)[2];
    const Bytes head(page.begin(), page.begin() + 12);
    EXPECT_EQ(head, (Bytes{0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFE, 0x07, 0xFF, 0x07, 0xFF, 0xFF}));
    EXPECT_EQ(Translate(*s, 5), (Physical{5, 5, 2046, 5}));
    EXPECT_EQ(Translate(*s, 6), (Physical{6, 6, 6, 6}));
    EXPECT_EQ(Translate(*s, 0), (Physical{0, 0, 0, 0}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2u);
}

// ---- the boot ROM's replacement directions and pool placement ----

struct BootRomCase {
    const char* name;
    Settings settings;
    std::vector<uint32_t> list;
    std::vector<uint32_t> expect;   // replacements in list order
    std::vector<uint16_t> entries;  // the table's replacement words
};

TEST_F(NrTable, BootRomSearchesThePoolInTheDirectionSet) {
    const std::vector<BootRomCase> cases = {
        {"downwards by default", {{"RBA area: Number of blocks", "40"}}, {5, 2047}, {2046, 2045}, {2046, 0xFFFF}},
        {"direction 1 downwards", {{"RBA area: Number of blocks", "40"}, {"Reserved block direction", "1"}},
         {5, 2047}, {2046, 2045}, {2046, 0xFFFF}},
        {"direction 0 upwards", {{"RBA area: Number of blocks", "40"}, {"Reserved block direction", "0"}},
         {5, 2008}, {2009, 2010}, {2009, 0xFFFF}},
        {"direction 2 upwards", {{"RBA area: Number of blocks", "40"}, {"Reserved block direction", "2"}},
         {5, 2008}, {2009, 2010}, {2009, 0xFFFF}},
        {"start block 100 downwards", {{"RBA area: Number of blocks", "40"}, {"RBA area: Start block", "100"}},
         {5, 120, 139}, {138, 137, 136}, {138, 0xFFFF, 0xFFFF}},
        {"start block 100 upwards",
         {{"RBA area: Number of blocks", "40"}, {"RBA area: Start block", "100"}, {"Reserved block direction", "0"}},
         {5, 100, 300}, {101, 102, 103}, {101, 0xFFFF, 0xFFFF}},
    };
    for (const BootRomCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features().Erase("Reserved block direction");
        Host().Features().Erase("RBA area: Start block");
        ImagePageInfo w = Window(kThis, 2);
        auto s = MakeInit(225, P(kThis), c.settings);
        ASSERT_FALSE(PowerUp(*s, {{}, c.list}));
        const Bytes page = PageOf(*s, kThis, 0, 63, w)[1];
        EXPECT_EQ(page[2], c.list.size());
        for (size_t j = 0; j < c.list.size(); ++j) {
            EXPECT_EQ(Translate(*s, c.list[j])[1], c.expect[j]) << "block " << c.list[j];
            EXPECT_EQ(page[4 + 4 * j] | page[5 + 4 * j] << 8, c.list[j] & 0xFFFF);
            EXPECT_EQ(page[6 + 4 * j] | page[7 + 4 * j] << 8, c.entries[j]) << "entry " << j;
        }
        EXPECT_EQ(s->NumBlocksProgGet(), 2u);
    }
}

// A pool moved below the device end is out of the program list with the
// device's last N blocks; the image must end before it.
TEST_F(NrTable, MovedPoolIsDeselectedAndTheImageMustEndBeforeIt) {
    struct Case {
        uint32_t id;
        Settings settings;
    };
    const std::vector<Case> cases = {
        {108, {{"MON: Number of Reserved blocks", "40"}, {"MON: Next Block of Reserved Area", "140"}}},
        {225, {{"RBA area: Number of blocks", "40"}, {"RBA area: Start block", "100"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Window(kThis, 99);
        auto s = MakeInit(c.id, P(kThis, 2048), c.settings);
        for (uint32_t b : {0u, 99u, 140u, 2007u}) EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
        for (uint32_t b : {100u, 139u, 2008u, 2047u}) EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        s.reset();

        Window(kThis, 101);
        const HostError e = bbmtest::Raised([&] { MakeInit(c.id, P(kThis, 2048), c.settings); });
        EXPECT_EQ(e.Code(), 41u);
        EXPECT_NE(e.Message().find("User data image size exceeds maximum available size"), std::string::npos)
            << e.Message();
    }
}

// ---- failing sockets and blocks without a physical block ----

TEST_F(NrTable, MoreThanNListedFailTheSocketWhichThenTranslatesToAllOnes) {
    Window(kThis, 2);
    auto s = MakeInit(108, P(kThis), {{"MON: Number of Reserved blocks", "2"}});
    // Exactly N pass; N + 1 on socket index 2 (socket 2, DUT2) fail.
    ASSERT_FALSE(PowerUp(*s, {{3, 4}, {}, {3, 4, 5}, {}}));
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(),
                         std::string("Found too many bad blocks: 3, on DUT2, max allowed is 2 \n")),
              1);
    ASSERT_EQ(Host().Socket(2).failuresTotal, 1u);
    EXPECT_EQ(Host().Socket(2).failures[0].op, READ);
    EXPECT_EQ(Host().Socket(2).failures[0].address, 0u);
    EXPECT_EQ(Host().Socket(2).failures[0].expected, 1u);
    EXPECT_EQ(Host().Socket(4).failuresTotal, 0u);
    EXPECT_EQ(Translate(*s, 3), (Physical{2047, 3, kAllOnes, 3}));
    EXPECT_EQ(Translate(*s, 10), (Physical{10, 10, kAllOnes, 10}));
    EXPECT_EQ(Host().Reports().size(), 1u) << "the failed socket is not reported again";
}

// A bad block above a moved pool whose search runs out of the pool: the
// block it would land on holds image data, so that socket has no block for
// it and is reported once.
TEST_F(NrTable, ReplacementOutsideThePoolGivesNoPhysicalBlock) {
    Window(kThis, 2);
    auto s = MakeInit(108, P(kThis), {{"MON: Number of Reserved blocks", "2"}, {"MON: Next Block of Reserved Area", "100"}});
    ASSERT_FALSE(PowerUp(*s, {{}, {98, 200}}));
    EXPECT_EQ(Translate(*s, 98)[1], 99u);
    EXPECT_EQ(Translate(*s, 200), (Physical{200, kAllOnes, 200, 200}));
    EXPECT_EQ(Translate(*s, 200)[1], kAllOnes);
    EXPECT_EQ(std::count(EventLog().begin(), EventLog().end(), std::string("No good block left on Skt3 for logical block 200")), 1);
    ASSERT_EQ(Host().Socket(3).failuresTotal, 1u);
    EXPECT_EQ(Host().Socket(3).failures[0].block, 200u);
}

// ---- refusals at Initialize ----

struct Refusal {
    const char* name;
    std::vector<uint32_t> ids;
    Geometry g;
    Settings settings;
    std::string text;
};

TEST_F(NrTable, InitializeRefusesWhatCannotFit) {
    const Geometry spare32{2048, 32, 8}, main4096x64{4096, 64, 8}, main4096x128{4096, 128, 8},
        main1536{1536, 128, 8}, main2000{2000, 128, 8};
    const std::vector<uint32_t> mon{108, 201, 230, 233, 248}, all{108, 201, 230, 233, 248, 225};
    const Settings n16{{"MON: Number of Reserved blocks", "16"}, {"RBA area: Number of blocks", "16"}};
    const auto with = [&](Settings more) {
        Settings s = n16;
        for (auto& m : more) {
            std::erase_if(s, [&](const auto& kv) { return kv.first == m.first; });
            s.push_back(m);
        }
        return s;
    };
    const std::vector<Refusal> cases = {
        {"spare below 64", all, spare32, n16, "Only Large page devices supportted by this BBM now"},
        {"no pool size", mon, kThis, {}, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"no rba size", {225}, kThis, {}, "Missed Special Feature 'RBA area: Number of blocks'"},
        {"pool above the device", mon, kThis, with({{"MON: Number of Reserved blocks", "2049"}}),
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"rba above the device", {225}, kThis, with({{"RBA area: Number of blocks", "2049"}}),
         "the value of 'RBA area: Number of blocks' is over range!"},
        {"table reaching the spare area", all, kThis,
         with({{"MON: Number of Reserved blocks", "511"}, {"RBA area: Number of blocks", "511"}}),
         "No Enough space for the BB table\n"},
        {"pool end above the device", mon, kThis, with({{"MON: Next Block of Reserved Area", "2049"}}),
         "the value of 'MON: Next Block of Reserved Area' is over range!"},
        {"pool end below the pool size", mon, kThis, with({{"MON: Next Block of Reserved Area", "15"}}),
         "the value of 'MON: Next Block of Reserved Area' is over range!"},
        {"rba start past the device end less N", {225}, kThis, with({{"RBA area: Start block", "2033"}}),
         "the value of 'RBA area: Start block' is over range!"},
        {"boot rom code on 4096 bytes", {248, 225}, main4096x128, n16, "The boot ROM ECC needs a main area of 2048"},
        {"sector codes past a 64-byte spare", {108, 201, 230, 233}, main4096x64, n16,
         "Spare area of 64 bytes cannot hold the ECC bytes of 8 sectors"},
        {"main not whole sectors", {108, 230}, main2000, n16,
         "Main area of 2000 bytes is not a whole number of 512-byte ECC sectors"},
    };
    for (const Refusal& c : cases) {
        for (uint32_t id : c.ids) {
            SCOPED_TRACE(std::string(c.name) + " scheme " + std::to_string(id));
            Host().Features().Erase("MON: Number of Reserved blocks");
            Host().Features().Erase("RBA area: Number of blocks");
            Host().Features().Erase("MON: Next Block of Reserved Area");
            Host().Features().Erase("RBA area: Start block");
            auto s = Make(id, P(c.g), c.settings);
            const uint64_t allocs = Host().Allocations();
            const HostError e = bbmtest::Raised([&] { s->Initialize(); });
            EXPECT_EQ(e.Code(), 553u);
            EXPECT_EQ(e.Message().substr(0, c.text.size()), c.text) << e.Message();
            EXPECT_EQ(Host().Allocations(), allocs) << "nothing allocated before the refusal";
            EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 2047)) << "the program list is unchanged";
        }
    }
    // What does fit: N 510, E 2048 or N, start N below the end, 4096 + 128
    // bytes for the sector codes, 1536 bytes (three sectors).
    for (uint32_t id : {108u, 230u}) {
        for (const Geometry& g : {main4096x128, main1536}) {
            Host().Features().Erase("MON: Next Block of Reserved Area");
            EXPECT_EQ(bbmtest::Raised([&] { MakeInit(id, P(g), n16); }).Code(), 0u) << id << " main " << g.mainWords;
        }
    }
    Host().Features().Erase("RBA area: Start block");
    Window(kThis, 0);
    EXPECT_EQ(bbmtest::Raised([&] { MakeInit(108, P(kThis), with({{"MON: Number of Reserved blocks", "510"}})); }).Code(), 0u);
    EXPECT_EQ(bbmtest::Raised([&] { MakeInit(108, P(kThis), with({{"MON: Next Block of Reserved Area", "16"}})); }).Code(), 0u);
    Host().Features().Erase("MON: Next Block of Reserved Area");
    EXPECT_EQ(bbmtest::Raised([&] { MakeInit(225, P(kThis), with({{"RBA area: Start block", "2032"}})); }).Code(), 0u);
}

// The 16-bit BCH step's page copy: a failed allocation is a clear 553.
TEST_F(NrTable, BchCopyAllocationFailureIsRefused) {
    ImagePageInfo w = Window(kWide64, 2);
    auto s = MakeInit(248, P(kWide64), {{"MON: Number of Reserved blocks", "16"}, {"Spare area", "1"}});
    ASSERT_FALSE(PowerUp(*s, {}));
    hostsim::HostFaults f;
    f.memFailAfter = static_cast<int64_t>(Host().Allocations()) + 1;
    Host().FaultsSet(f);
    const HostError e = bbmtest::Raised([&] { PageOf(*s, kWide64, 0, 63, w); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "No Enough memory allocated\n");
    Host().FaultsSet({});
    EXPECT_EQ(PageOf(*s, kWide64, 0, 63, w)[0].size(), kWide64.Page());
}

// ---- on-chip ECC, the table area, page ranges ----

TEST_F(NrTable, OnChipEccExpectedPerBlock) {
    struct Case {
        uint32_t id;
        const char* omap;  // nullptr: not set
        std::vector<int> want;  // blocks 0, 1, 2, 3, 2047
    };
    const std::vector<Case> cases = {
        {108, nullptr, {0, 0, 0, 0, 0}},   {230, nullptr, {15, 15, 15, 15, 15}}, {233, nullptr, {0, 15, 15, 15, 15}},
        {233, "0", {15, 15, 15, 15, 15}},  {233, "1", {0, 15, 15, 15, 15}},      {233, "3", {0, 0, 0, 15, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " omap " + (c.omap ? c.omap : "-"));
        Host().Features().Erase("OMAP ECC Block Cnt");
        Settings s{{"MON: Number of Reserved blocks", "16"}};
        if (c.omap != nullptr) s.push_back({"OMAP ECC Block Cnt", c.omap});
        auto scheme = MakeInit(c.id, P(kThis), s);
        const int blocks[] = {0, 1, 2, 3, 2047};
        for (size_t k = 0; k < 5; ++k) EXPECT_EQ(scheme->QueryExpOnChipECCState(blocks[k]), c.want[k]) << blocks[k];
    }
}

TEST_F(NrTable, ForceFillLeavesTheTableAreaErasedExceptTheTablePage) {
    struct Case {
        uint32_t id;
        Geometry g;
        const char* fill;
        std::set<uint32_t> erased;  // pages of block 0 handed out as none
        bool table;                 // the last page is the table page
    };
    std::set<uint32_t> area;
    for (uint32_t p = 40; p <= 62; ++p) area.insert(p);
    Geometry pages16 = kThis;
    pages16.pages = 16;
    const std::vector<Case> cases = {
        {108, kThis, "1", area, true},  {108, kThis, "0", {}, true}, {108, kThis, "2", {}, true},
        {233, kWide64, "1", area, true}, {225, kThis, "1", {}, true}, {108, pages16, "1", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " fill " + c.fill + " pages " + std::to_string(c.g.pages));
        ImagePageInfo w = Window(c.g, 2);
        auto s = MakeInit(c.id, P(c.g), {{"MON: Number of Reserved blocks", "16"}, {"RBA area: Number of blocks", "16"},
                                          {"MON: Force filling FF to reserved bad block tables", c.fill}});
        ASSERT_FALSE(PowerUp(*s, {{}, {5}}));
        for (uint32_t p = 0; p + 1 < c.g.pages; ++p) {
            const auto got = PageOf(*s, c.g, 0, p, w);
            if (c.erased.count(p))
                EXPECT_TRUE(got[0].empty() && got[3].empty()) << "page " << p;
            else
                EXPECT_EQ(got[1], ImagePage(c.g, 0, p)) << "page " << p;
        }
        const auto last = PageOf(*s, c.g, 0, c.g.pages - 1, w);
        EXPECT_EQ(last[1] != ImagePage(c.g, 0, c.g.pages - 1), c.table);
        EXPECT_EQ(PageOf(*s, c.g, 1, c.g.pages - 2, w)[0], ImagePage(c.g, 1, c.g.pages - 2));
    }
}

TEST_F(NrTable, PagesOutsideTheJobAreRefusedWith40) {
    ImagePageInfo w = Window(kThis, 2);
    auto s = MakeInit(108, P(kThis), {{"MON: Number of Reserved blocks", "16"}});
    ASSERT_FALSE(PowerUp(*s, {}));
    EXPECT_EQ(bbmtest::Raised([&] { PageOf(*s, kThis, 2, 0, w); }).Code(), 40u);
    EXPECT_EQ(bbmtest::Raised([&] { PageOf(*s, kThis, 0, 64, w); }).Code(), 40u);
}

// ---- scheme 108 through the registry ----

TEST_F(NrTable, Scheme108BuiltThroughTheRegistryKeepsItsOwnState) {
    BB_QUERY_FN query = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(108, &query));
    Apply(108, {{"MON: Number of Reserved blocks", "16"}, {"Spare area", "1"}});
    ImagePageInfo w = Window(kThis, 2);
    BB_SCHEME_PARAMS p1 = P(kThis), p2 = P(kThis);
    BadBlockMgr* raw1 = nullptr;
    BadBlockMgr* raw2 = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(query, &p1, &raw1));
    SchemePtr<BadBlockMgr> a(raw1);
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(query, &p2, &raw2));
    SchemePtr<BadBlockMgr> b(raw2);
    auto selected = Make(108, P(kThis), {});
    a->Initialize();
    b->Initialize();
    selected->Initialize();
    const SocketLists la{{}, {5, 2047}, {9}}, lb{{7}, {}, {}, {2046}};
    ASSERT_FALSE(PowerUp(*a, la));
    ASSERT_FALSE(PowerUp(*b, lb));
    ASSERT_FALSE(PowerUp(*selected, la));
    for (uint32_t blk : {5u, 7u, 9u, 2046u, 100u}) {
        EXPECT_EQ(Translate(*a, blk), Translate(*selected, blk)) << blk;
    }
    EXPECT_EQ(Translate(*a, 5), (Physical{5, 2046, 5, 5}));
    EXPECT_EQ(Translate(*b, 7), (Physical{2047, 7, 7, 7}));
    EXPECT_EQ(Translate(*b, 5), (Physical{5, 5, 5, 5}));
    const auto pa = PageOf(*a, kThis, 0, 63, w), ps = PageOf(*selected, kThis, 0, 63, w),
               pb = PageOf(*b, kThis, 0, 63, w);
    EXPECT_EQ(pa, ps);
    const Bytes image = ImagePage(kThis, 0, 63);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(FirstDiff(pb[i], TablePage(kThis, image, lb[i], Pool{16, 2048}, Code::kSixByte)),
                  "")
            << i;
}

}  // namespace
