// The GBBM 2 scheme (33) on the simulated host: its setup refusals, the
// three PCB blocks and the replacements, every byte of the PCB blocks' pages
// on the 512-word and the 1024-word (16-bit) geometries against a model of
// the layout, the one-sector map limit, and the refusal of PCB pages on
// 2048-word pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "BBEcc.h"
#include "support/bbm_fixture.h"
#include "support/gbbm2_model.h"

namespace {

using bbmtest::Raised;
using bbmtest::SocketLists;
using namespace gbbm2model;

// ---------------------------------------------------------------- fixture

class Gbbm2SchemeTest : public bbmtest::SchemeHostTest {
protected:
    BB_SCHEME_PARAMS ParamsFor(const Layout& l) {
        BB_SCHEME_PARAMS p = Params();
        const uint32_t bus = l.bus16 ? 16 : 8;
        p.devBlocks = l.devBlocks, p.imgBlocks = l.devBlocks, p.pagesPerBlock = l.pages;
        p.dataWidth = uint8_t(bus);
        p.mainAreaWords = l.mainBytes * 8 / bus, p.spareAreaWords = l.spareBytes * 8 / bus;
        return p;
    }
    bbmtest::SchemePtr<BadBlockMgr> Make(BB_SCHEME_PARAMS p, const Settings& settings) {
        for (const auto& [k, v] : settings) {
            if (v.empty())
                Host().Features().Erase(k);
            else
                Host().Features().Set(k, v);
        }
        // Nothing selected, so the scheme's own selection shows.
        for (uint32_t b = 0; b < p.devBlocks; ++b)
            for (uint32_t list : {BLOCK_LIST_PROGRAM, BLOCK_LIST_ERASE}) Host().BlockSelectSet(list, b, false);
        return bbmtest::SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    // The job's window: the image's bytes in `window` (none when empty).
    ImagePageInfo Window() {
        ImagePageInfo info{};
        if (!window.empty()) info.beg_data_p = window.data(), info.end_data_p = window.data() + window.size() - 1;
        return info;
    }
    Bytes window;
    std::array<Bytes, 4> Page(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t bytes) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo info = Window();
        s.PageDataGet(block, page, mode, data, info);
        std::array<Bytes, 4> out;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* d = mode == DATA_MODE_GANG ? data[0] : data[i];
            out[i].assign(d, d + bytes);
        }
        return out;
    }
};

const SocketLists kLists = {{}, {5, 300}, {7, 150, 1000, 1001, 1023}, {2, 3, 99, 100, 1022, 1023}};

// ---------------------------------------------------------------- tests

TEST_F(Gbbm2SchemeTest, InitializeRefusesWhatItCannotBuild) {
    struct Case {
        const char* name;
        Settings change;
        uint32_t mainWords, spareWords;
        uint8_t bus;
        uint32_t code;
        std::string message;
    };
    const Case cases[] = {
        {"RBA of 2 blocks", {{"RBA area: Start block", "1022"}, {"RBA area: Number of blocks", "2"}}, 512, 16, 8, 553,
         "RBA area: Number of blocks 2 is below the 3 control blocks"},
        {"RBA of 0 blocks", {{"RBA area: Number of blocks", "0"}}, 512, 16, 8, 553,
         "RBA area: Number of blocks 0 is below the 3 control blocks"},
        {"RBA start + size wrapping", {{"RBA area: Start block", "4294967280"}, {"RBA area: Number of blocks", "40"}},
         512, 16, 8, 553, "RBA area exceeds device size."},
        {"missing OS start", {{"OS: Start block", ""}}, 512, 16, 8, 553, "Missing parameter: OS: Start block"},
        {"missing OS count", {{"OS: Number of blocks", ""}}, 512, 16, 8, 553,
         "Missing parameter: OS: Number of blocks"},
        {"1024 words on an 8-bit bus", {}, 1024, 32, 8, 553,
         "Page geometry not supported: 1024 main words on a 8-bit bus"},
        {"2048 words on a 16-bit bus", {}, 2048, 64, 16, 553,
         "Page geometry not supported: 2048 main words on a 16-bit bus"},
        {"1024 words with 16 spare words", {}, 1024, 16, 16, 553,
         "Spare area of 32 bytes is too small for the control-block pages (64 needed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features() = hostsim::SpecialFeatures();
        Layout l;
        BB_SCHEME_PARAMS p = ParamsFor(l);
        p.mainAreaWords = c.mainWords, p.spareAreaWords = c.spareWords, p.dataWidth = c.bus;
        Settings s = l.Keys();
        s.insert(s.end(), c.change.begin(), c.change.end());
        auto scheme = Make(p, s);
        const HostError e = Raised([&] { scheme->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.File(), "BBMgr_GBBM2");
        EXPECT_EQ(e.Message(), c.message);
    }
}

struct Geo {
    const char* name;
    uint32_t mainBytes, spareBytes;
    bool bus16;
    int query50;
};
constexpr Geo kGeos[] = {
    {"512 + 16, 8-bit", 512, 16, false, 0},
    {"512 + 16 words, 16-bit, pairs exchanged", 1024, 32, true, 0},
    {"512 + 16 words, 16-bit, as built", 1024, 32, true, 1},
    {"1024 + 32 words, 16-bit, pairs exchanged", 2048, 64, true, 0},
    {"1024 + 32 words, 16-bit, as built", 2048, 64, true, 1},
};

TEST_F(Gbbm2SchemeTest, PcbBlocksAndTheirPagesMatchTheModel) {
    for (const Geo& g : kGeos) {
        for (const SocketLists& lists : {SocketLists{}, kLists}) {
            SCOPED_TRACE(std::string(g.name) + (lists.empty() ? ", no bad blocks" : ", bad blocks"));
            Host().Features() = hostsim::SpecialFeatures();
            Layout l;
            l.mainBytes = g.mainBytes, l.spareBytes = g.spareBytes, l.bus16 = g.bus16;
            l.swapped = g.bus16 && g.query50 == 0;
            Host().HostQuery50Set(g.query50);
            const Bytes img = Image(l);
            Host().ImageSet(img);
            window = img;
            auto s = Make(ParamsFor(l), l.Keys());
            s->Initialize();
            const uint32_t area = l.Area();
            ASSERT_EQ(s->NumBlocksProgGet(), area + 3);
            ASSERT_EQ(s->NumBlocksReadGet(), area);
            for (uint32_t b = 0; b < 1024; ++b) {
                const bool pcb = b >= area && b < area + 3;
                EXPECT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, b), pcb) << b;
                EXPECT_EQ(Host().BlockSelected(BLOCK_LIST_ERASE, b), pcb) << b;
            }
            bbmtest::ReportScan(*s, lists, l.devBlocks);
            ASSERT_FALSE(s->BadBlocksReadNotify());
            EXPECT_TRUE(Host().Reports().empty());
            for (uint32_t i = 0; i < 4; ++i) {
                std::set<uint32_t> bad;
                if (i < lists.size()) bad.insert(lists[i].begin(), lists[i].end());
                const Placement pl = Place(l, bad);
                if (bad.empty()) {  // the RBA from block 1000 of 1024
                    EXPECT_EQ(pl.pcb, (std::array<uint32_t, 3>{1000, 1001, 1023}));
                }
                for (uint32_t k = 0; k < 3; ++k) {
                    uint32_t phys[4];
                    s->BlockNumTranslate(area + k, phys);
                    EXPECT_EQ(phys[i], pl.pcb[k]) << "DUT" << i + 1 << " PCB " << k;
                    for (uint32_t p = 0; p < l.pages; ++p) {
                        const size_t at = (size_t{area + k} * l.pages + p) * l.PageBytes();
                        const Bytes image(img.begin() + at, img.begin() + at + l.PageBytes());
                        const auto got = Page(*s, area + k, p, l.PageBytes());
                        ASSERT_EQ(got[i], PcbPage(l, pl, k, p, image))
                            << "DUT" << i + 1 << " PCB " << k << " page " << p;
                    }
                }
                for (const auto& [b, r] : pl.replaced) {
                    if (b < l.uba || b >= l.rbaStart) continue;
                    uint32_t phys[4];
                    s->BlockNumTranslate(b - l.uba, phys);
                    EXPECT_EQ(phys[i], r) << "DUT" << i + 1 << " block " << b;
                }
            }
            uint32_t phys[4];
            EXPECT_EQ(Raised([&] { s->BlockNumTranslate(area + 3, phys); }).Code(), 40u);
            EXPECT_EQ(Raised([&] { Page(*s, area + 2, l.pages, l.PageBytes()); }).Code(), 40u);
        }
    }
}

// 127 listed bad blocks fit the one-sector map; 128 fail the socket alone.
TEST_F(Gbbm2SchemeTest, MapsHoldAtMost127BadBlocksASocket) {
    for (uint32_t n : {127u, 128u}) {
        SCOPED_TRACE(n);
        Host().Features() = hostsim::SpecialFeatures();
        Layout l;
        l.rbaStart = 800, l.rbaSize = 224;
        auto s = Make(ParamsFor(l), l.Keys());
        s->Initialize();
        std::vector<uint32_t> many;
        for (uint32_t b = 0; b < n; ++b) many.push_back(200 + b);
        bbmtest::ReportScan(*s, {{}, {}, many}, l.devBlocks);
        const size_t before = Host().Reports().size();
        EXPECT_FALSE(s->BadBlocksReadNotify());
        const auto& log = EventLog();
        const bool logged = std::find(log.begin(), log.end(), "Map table is too small for 128 blocks on DUT3 \n") !=
                            log.end();
        EXPECT_EQ(logged, n == 128);
        const auto& reports = Host().Reports();
        ASSERT_EQ(reports.size() - before, n == 128 ? 1u : 0u);
        if (n == 128) {
            EXPECT_EQ(reports.back().rawMask, 0x04);
            EXPECT_EQ(reports.back().address, 0u);
            EXPECT_EQ(reports.back().expected, 1u);
        } else {
            const auto page = Page(*s, l.Area(), 4, l.PageBytes());  // UPCB#1 page 4: the unlocked map
            // The 127th entry ends the sector: block 326, replaced by RBA block 128
            // (800, 801 are the UPCBs, the unlocked blocks follow from 802).
            EXPECT_EQ(Bytes(page[2].begin() + 508, page[2].begin() + 512), (Bytes{326 & 0xFF, 326 >> 8, 128, 0}));
        }
        s.reset();
    }
}

// On 2048-word pages the image area is supplied and every PCB page is refused.
TEST_F(Gbbm2SchemeTest, PcbPagesOf2048WordPagesAreUnderDevelopment) {
    Layout l;
    l.devBlocks = 1024, l.pages = 4, l.mainBytes = 2048, l.spareBytes = 128;
    window = Image(l);
    Host().ImageSet(window);
    auto s = Make(ParamsFor(l), l.Keys());
    s->Initialize();
    bbmtest::ReportScan(*s, kLists, l.devBlocks);
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_NO_THROW(Page(*s, l.Area() - 1, 3, l.PageBytes()));
    for (uint32_t k = 0; k < 3; ++k) {
        const HostError e = Raised([&] { Page(*s, l.Area() + k, 0, l.PageBytes()); });
        EXPECT_EQ(e.Code(), 552u);
        EXPECT_EQ(e.Message(), "Under development.");
    }
}

// ---------------------------------------------------------------- scheme 28

TEST_F(Gbbm2SchemeTest, UpcbPagesLieOverTheImagePages) {
    struct Case {
        const char* name;
        bool bus16;
        int query50;
        uint32_t location;
        const char* logLine;
    };
    const Case cases[] = {
        {"8-bit, host answers 0, location 0", false, 0, 0, "m_LPCB_Location=0, Next block after UPCB#2"},
        {"8-bit, host answers 1, location 5", false, 1, 5, "Error: m_LPCB_Location = 5 is larger than 2"},
        {"8-bit, location 1 (last block)", false, 0, 1, "m_LPCB_Location=1, Last block of device image"},
        {"8-bit, location 2 (last block)", false, 0, 2, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
        {"16-bit, pairs exchanged", true, 0, 0, nullptr},
        {"16-bit, as built, location 1", true, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features() = hostsim::SpecialFeatures();
        Layout l;
        l.pages = 4, l.mainBytes = 2048, l.bus16 = c.bus16, l.spareBytes = c.bus16 ? 64 : 128;
        l.swapped = c.bus16 && c.query50 == 0;
        Host().HostQuery50Set(c.query50);
        const Bytes img = Image(l);
        Host().ImageSet(img);
        // Location 1 and 2: a window that ends before the last block, so
        // its page comes from the host.
        window = c.location == 1 || c.location == 2 ? Bytes(img.begin(), img.end() - l.pages * l.PageBytes()) : img;
        auto s = Make(ParamsFor(l), UpcbKeys(l, c.location));
        s->Initialize();
        if (c.logLine != nullptr) {
            const auto& log = EventLog();
            EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end());
        }
        const uint32_t area = l.Area();
        ASSERT_EQ(s->NumBlocksProgGet(), area + 3);
        ASSERT_EQ(s->NumBlocksReadGet(), area + 3);
        for (uint32_t b = 0; b < l.devBlocks; ++b) EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
        bbmtest::ReportScan(*s, kLists, l.devBlocks);
        ASSERT_FALSE(s->BadBlocksReadNotify());
        const bool last = c.location == 1 || c.location == 2;
        const auto imagePage = [&](uint32_t block, uint32_t page) {
            const size_t at = (size_t{block} * l.pages + page) * l.PageBytes();
            return Bytes(img.begin() + at, img.begin() + at + l.PageBytes());
        };
        for (uint32_t i = 0; i < 4; ++i) {
            std::set<uint32_t> bad(kLists[i].begin(), kLists[i].end());
            const Placement pl = Place(l, bad);
            for (uint32_t k = 0; k < 3; ++k)
                for (uint32_t p = 0; p < l.pages; ++p) {
                    const Bytes under = imagePage(k == 2 && last ? l.devBlocks - 1 : area + k, 0);
                    const auto got = Page(*s, area + k, p, l.PageBytes());
                    ASSERT_EQ(got[i], UpcbPage(l, pl, k, p, under, c.query50 == 0))
                        << "DUT" << i + 1 << " PCB " << k << " page " << p;
                }
        }
        // A read of the LPCB gives the last block's pages with location 1.
        for (uint32_t p = 0; p < l.pages; ++p) {
            uint8_t* data = nullptr;
            ImagePageInfo info = Window();
            s->PageDataGetRead(area + 2, p, data, info);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(Bytes(data, data + l.PageBytes()), imagePage(c.location == 1 ? l.devBlocks - 1 : area + 2, p))
                << p;
        }
        s.reset();
    }
}

// The last block is taken from the host when the window does not hold it:
// an image that ends before it, or a host that answers short, is error 40.
TEST_F(Gbbm2SchemeTest, UpcbLastBlockBeyondTheImageIsAnError) {
    struct Case {
        const char* name;
        uint32_t imgBlocks;
        size_t imageBytesShort;
    };
    Layout l;
    l.pages = 4, l.mainBytes = 2048, l.spareBytes = 128;
    const Case cases[] = {
        {"image ends before the last block", l.devBlocks - 8, 0},
        {"host answers a short page", l.devBlocks, (l.pages - 1) * l.PageBytes() + 100},
        {"host has no byte of the page", l.devBlocks, l.pages * l.PageBytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features() = hostsim::SpecialFeatures();
        Bytes img = Image(l);
        img.resize(std::min(img.size(), size_t{c.imgBlocks} * l.pages * l.PageBytes()) - c.imageBytesShort);
        Host().ImageSet(img);
        window = img;
        BB_SCHEME_PARAMS p = ParamsFor(l);
        p.imgBlocks = c.imgBlocks;
        auto s = Make(p, UpcbKeys(l, 1));
        s->Initialize();
        bbmtest::ReportScan(*s, {}, l.devBlocks);
        ASSERT_FALSE(s->BadBlocksReadNotify());
        const uint32_t lpcb = s->NumBlocksProgGet() - 1;
        EXPECT_EQ(Raised([&] { Page(*s, lpcb, 0, l.PageBytes()); }).Code(), 40u);
        uint8_t* data = nullptr;
        ImagePageInfo info = Window();
        EXPECT_EQ(Raised([&] { s->PageDataGetRead(lpcb, 0, data, info); }).Code(), 40u);
        s.reset();
    }
}

}  // namespace
