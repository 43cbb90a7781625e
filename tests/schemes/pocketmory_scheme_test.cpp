// The PocketMory scheme (111) on the simulated host: its setup refusals, the
// VFL context record byte for byte against a model built from the record's
// definition, the block map of every partition role, and the sockets it
// fails where the record or the map cannot place a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PocketmorySpare.h"
#include "support/bbm_fixture.h"
#include "support/pocketmory_model.h"

namespace {

using bbmtest::Raised;
using bbmtest::SocketLists;
using Bytes = std::vector<uint8_t>;
using pocketmodel::Settings;

using pocketmodel::Keys;
using pocketmodel::kImageBlocks;
using pocketmodel::kRecordBytes;
constexpr pocketmodel::Layout kLayout = pocketmodel::LayoutFor(bbmtest::kDevBlocks);

Bytes ModelRecord(const pocketmodel::Layout& l, const std::set<uint32_t>& bad, bool twoPlanes) {
    return pocketmodel::Record(l, bad, twoPlanes);
}

class PocketmoryTest : public bbmtest::SchemeHostTest {
protected:
    bbmtest::SchemePtr<BadBlockMgr> Make(const Settings& settings, BB_SCHEME_PARAMS p) {
        Host().Features() = hostsim::SpecialFeatures();
        for (const auto& [k, v] : settings) {
            if (v.empty())
                Host().Features().Erase(k);
            else
                Host().Features().Set(k, v);
        }
        return bbmtest::SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    bbmtest::SchemePtr<BadBlockMgr> Make(const Settings& settings) { return Make(settings, Params(kImageBlocks)); }
    // Initialize, the scan's hand-over and the checks after it; true when
    // the host said stop.
    bool PowerUp(BadBlockMgr& s, const SocketLists& lists, uint32_t devBlocks = bbmtest::kDevBlocks) {
        s.Initialize();
        bbmtest::ReportScan(s, lists, devBlocks);
        return s.BadBlocksReadNotify();
    }
    std::array<uint32_t, 4> Map(BadBlockMgr& s, uint32_t block) {
        std::array<uint32_t, 4> p{};
        s.BlockNumTranslate(block, p.data());
        return p;
    }
    // Page `page` of `block` as the scheme hands it to socket index `socket`
    // (empty: not programmed).
    Bytes Page(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t socket, uint32_t pages = bbmtest::kPages) {
        if (image.empty()) image.assign(uint64_t{kImageBlocks} * pages * bbmtest::kPageBytes, 0xFF);
        ImagePageInfo info{};
        info.beg_data_p = image.data(), info.end_data_p = image.data() + image.size() - 1;
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, mode, data, info);
        const uint8_t* d = mode == DATA_MODE_GANG ? data[0] : data[socket];
        return d == nullptr ? Bytes{} : Bytes(d, d + bbmtest::kPageBytes);
    }
    Bytes Record(BadBlockMgr& s, uint32_t socket) {
        const Bytes p = Page(s, kLayout[4].start, 0, socket);
        return p.empty() ? p : Bytes(p.begin(), p.begin() + kRecordBytes);
    }
    std::vector<std::string> Failed() const {
        std::vector<std::string> out;
        for (uint32_t s = 1; s <= 4; ++s)
            if (m_platform->host.Socket(s).failuresTotal != 0) out.push_back("socket " + std::to_string(s));
        return out;
    }
    // A fresh platform for the next case of a table (the case's scheme is
    // gone by then).
    void Fresh() {
        if (!m_first) {
            TearDown();
            SetUp();
        }
        m_first = false;
        image.clear();
    }
    Bytes image;
    bool m_first = true;
};

// ---------------------------------------------------------------- refusals

TEST_F(PocketmoryTest, InitializeRefusesWhatTheRecordAndTheMapsCannotHold) {
    struct Case {
        const char* name;
        Settings change;
        uint32_t mainWords, spareWords, imgBlocks;
        std::string message;  // empty: accepted
    };
    const std::string past = "Partition End Address exceeds device size.";
    const Case cases[] = {
        {"End 3 above the device", {{"PocketMory 3 End", "2049"}}, 2048, 128, 56, past},
        {"End 2 all ones accepted", {{"PocketMory 2 End", "4294967295"}}, 2048, 128, 56, ""},
        {"End 7 all ones", {{"PocketMory 7 End", "4294967295"}}, 2048, 128, 56,
         "PocketMory 7 End 4294967295 is not below the bank size of 2048 blocks"},
        {"End 7 at the device size", {{"PocketMory 7 End", "2048"}}, 2048, 128, 56,
         "PocketMory 7 End 2048 is not below the bank size of 2048 blocks"},
        {"two banks (bits 24 .. 27)", {{"PocketMory 1 Option", "0x01000000"}}, 2048, 128, 56,
         "PocketMory 1 Option 0x01000000 selects 2 banks; only one bank is supported"},
        {"four banks", {{"PocketMory 1 Option", "0x11000000"}}, 2048, 128, 56,
         "PocketMory 1 Option 0x11000000 selects 4 banks; only one bank is supported"},
        {"two planes accepted", {{"PocketMory 1 Option", "0x00010000"}}, 2048, 128, 56, ""},
        {"partition 5 of 9 blocks", {{"PocketMory 6 Start", "33"}}, 2048, 128, 56,
         "PocketMory 5 spans 9 blocks; the VFL context area holds 1 to 8"},
        {"empty partition 5", {{"PocketMory 5 Start", "32"}}, 2048, 128, 56,
         "PocketMory 5 spans 0 blocks; the VFL context area holds 1 to 8"},
        {"partition 6 of 801 blocks", {{"PocketMory 7 Start", "833"}, {"PocketMory 7 Length", "0"}}, 2048, 128, 56,
         "PocketMory 6 spans 801 blocks; the replacement table holds 800"},
        {"partition 3 data over partition 4", {{"PocketMory 3 Length", "9"}}, 2048, 128, 56,
         "PocketMory 3 data runs past PocketMory 4 Start"},
        {"reserved area after Start 7", {{"PocketMory 6 Start", "30"}, {"PocketMory 7 Start", "29"}}, 2048, 128, 56,
         "PocketMory 6 Start lies past PocketMory 7 Start"},
        {"Length wrapping past Start 2", {{"PocketMory 1 Length", "4294967295"}}, 2048, 128, 56,
         "PocketMory 1 data runs past PocketMory 2 Start"},
        {"partition 7 data past End 7", {{"PocketMory 7 Length", "2001"}}, 2048, 128, 56,
         "PocketMory 7 data runs past PocketMory 7 End"},
        {"missing key", {{"PocketMory 6 Option", ""}}, 2048, 128, 56, "Missing parameter: PocketMory 6 Option"},
        {"image longer than the device", {}, 2048, 128, 2049, "Image of 2049 blocks exceeds the device's 2048 blocks"},
        {"512-byte main area", {}, 512, 16, 56,
         "Main area of 512 bytes not supported: the PocketMory spare needs 2048 or 4096"},
        {"spare of 32 bytes", {}, 2048, 32, 56,
         "Spare area of 32 bytes is too small for the PocketMory spare (64 needed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = Keys(kLayout);
        s.insert(s.end(), c.change.begin(), c.change.end());
        BB_SCHEME_PARAMS p = Params(c.imgBlocks);
        p.mainAreaWords = c.mainWords, p.spareAreaWords = c.spareWords;
        auto scheme = Make(s, p);
        const HostError e = Raised([&] { scheme->Initialize(); });
        if (c.message.empty()) {
            EXPECT_EQ(e.Code(), 0u) << e.Message();
            continue;
        }
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.File(), "BBMgr_SAMSUNG_Pocketmory");
        EXPECT_EQ(e.Message(), c.message);
    }
}

TEST_F(PocketmoryTest, TheGapsLeaveTheProgramListAndTheContextBlockStays) {
    for (uint32_t b = 0; b < kImageBlocks; ++b) Host().BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
    auto s = Make(Keys(kLayout));
    s->Initialize();
    std::set<uint32_t> out;
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        if (!Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) out.insert(b);
    // Gap 1 (3), the TOC's rest (5 .. 7), pair room (12 .. 15), gap 4
    // (20 .. 23), partition 5 behind its first block (25 .. 31); block 0 in.
    std::set<uint32_t> want = {3, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31};
    EXPECT_EQ(out, want);
}

// ---------------------------------------------------------------- record

TEST_F(PocketmoryTest, ContextRecordByteForByte) {
    struct Case {
        const char* name;
        std::set<uint32_t> bad;  // socket index 0
        uint32_t option;
        int slot;                 // dwCxtSlot
        std::string failure;      // the socket's event-log line; empty: passes
        std::vector<std::pair<size_t, std::vector<uint8_t>>> fields;  // spot checks against the definition
    };
    const Case cases[] = {
        {"no bad blocks", {}, 0, 3, "",
         {{144, {0, 0}}, {152, {0, 0, 0, 0}}, {1752, {0xFF, 0xFF}}, {2008, {0, 0, 0, 0}}, {4, {48, 0, 49, 0}}}},
        {"one bad block in partition 7", {50}, 0, 3, "",
         {{144, {1, 0}}, {150, {1, 0}}, {152, {50, 0, 0, 0}}, {1752, {0xFD}}}},
        {"one plane, Start 5 + 1 bad", {25}, 0, 0, "No good VFL context block on DUT4 (block 25) \n",
         {{140, {0, 0, 0, 0}}, {144, {1, 0}}, {2008, {1, 0, 0, 0}}}},
        {"two planes", {26, 50}, 0x00010000, 3, "",
         {{4, {24, 0, 25, 0}}, {144, {2, 0}}, {150, {1, 0}}, {2008, {0, 1, 0, 0}}}},
        {"a bad reserved block, partitions 4 and 7 listed over it", {17, 33, 1500}, 0, 3, "",
         {{144, {3, 0}}, {152, {17, 0, 0xDC, 0x05, 0, 0}}, {1752, {0xDF}}, {1752 + 23, {0xEF}}}},
        {"a bad reserved block past the listed ones", {40, 1030}, 0, 3, "",
         {{152, {6, 4}}, {152 + 16, {0xFF, 0xFF}}, {144, {2, 0}}}},
        {"first block of a one-plane slot bad", {26}, 0, 3, "", {{144, {1, 0}}, {2008, {0, 0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        auto s = Make(Keys(kLayout, c.option));
        (void)PowerUp(*s, {std::vector<uint32_t>(c.bad.begin(), c.bad.end())});
        const Bytes want = ModelRecord(kLayout, c.bad, c.option != 0);
        const Bytes got = Record(*s, 0);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "record byte " << i;
        EXPECT_EQ(got[140], c.slot);
        for (const auto& [at, bytes] : c.fields)
            EXPECT_EQ(Bytes(got.begin() + at, got.begin() + at + bytes.size()), bytes) << "at " << at;
        const auto& log = EventLog();
        const bool logged = std::find(log.begin(), log.end(), c.failure) != log.end();
        EXPECT_EQ(Failed(), c.failure.empty() ? std::vector<std::string>{} : std::vector<std::string>{"socket 4"});
        if (!c.failure.empty()) {
            EXPECT_TRUE(logged) << c.failure;
        }
        // Another socket without bad blocks keeps the plain record.
        EXPECT_EQ(Record(*s, 1), ModelRecord(kLayout, {}, c.option != 0));
    }
}

TEST_F(PocketmoryTest, ContextPageCarriesTheRecordZerosAndTheSpare) {
    auto s = Make(Keys(kLayout));
    (void)PowerUp(*s, {{17}});
    const Bytes page = Page(*s, 24, 0, 0);
    ASSERT_EQ(page.size(), bbmtest::kPageBytes);
    EXPECT_TRUE(std::all_of(page.begin() + kRecordBytes, page.begin() + 2048, [](uint8_t v) { return v == 0; }));
    Bytes spare(128, 0xFF);
    ASSERT_TRUE(pocketmory::MakeSpareData(std::span<const uint8_t>(page.data(), 2048), spare, pocketmory::kKindContext));
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), spare);
    EXPECT_TRUE(std::all_of(page.begin() + 2048 + 64, page.end(), [](uint8_t v) { return v == 0xFF; }));
    // Blank image pages elsewhere are left out; page 126 is no page here.
    EXPECT_TRUE(Page(*s, 24, 1, 0).empty());
    EXPECT_TRUE(Page(*s, 0, 63, 0).empty());
}

TEST_F(PocketmoryTest, BlockStatusPageOnADeviceOf128PagesABlock) {
    BB_SCHEME_PARAMS p = Params(kImageBlocks);
    p.pagesPerBlock = 128;
    auto s = Make(Keys(kLayout), p);
    (void)PowerUp(*s, {{27}, {}});
    for (uint32_t socket : {0u, 1u}) {
        SCOPED_TRACE(socket);
        const Bytes page = Page(*s, 0, 126, socket, 128);
        ASSERT_EQ(page.size(), bbmtest::kPageBytes);
        Bytes want(bbmtest::kPageBytes, 0xFF);
        want[0] = 0, want[1] = socket == 0 ? 1 : 0, want[2] = 0, want[3] = 0;
        ASSERT_TRUE(pocketmory::MakeSpareData(std::span<const uint8_t>(want.data(), 2048),
                                              std::span<uint8_t>(want.data() + 2048, 128), pocketmory::kKindBlockStatus));
        EXPECT_EQ(page, want);
    }
    EXPECT_TRUE(Page(*s, 0, 125, 0, 128).empty());
}

// ---------------------------------------------------------------- map

TEST_F(PocketmoryTest, MapBlocksPlacesEveryRole) {
    struct Case {
        const char* name;
        Settings change;
        std::set<uint32_t> bad;  // socket index 0
        std::vector<std::pair<uint32_t, uint32_t>> map;  // logical -> physical on socket index 0
        std::string failure;  // first event-log line of the socket's failure; empty: passes
    };
    const uint32_t kNo = BadBlockMgr::kNoPhysicalBlock;
    const Settings high = {{"PocketMory 5 Start", "1040"}, {"PocketMory 5 End", "1047"},
                           {"PocketMory 6 Start", "1048"}, {"PocketMory 6 End", "1063"},
                           {"PocketMory 7 Start", "1064"}};
    const Case cases[] = {
        {"no bad blocks", {}, {}, {{0, 0}, {1, 1}, {4, 4}, {8, 8}, {11, 11}, {16, 16}, {24, 24}, {32, 32}, {55, 55}}, ""},
        {"a bad pair in partition 3", {}, {10}, {{8, 8}, {9, 9}, {10, 12}, {11, 13}, {16, 16}}, ""},
        {"a bad pair at the start of partition 3", {}, {9}, {{8, 10}, {9, 11}, {10, 12}, {11, 13}}, ""},
        {"a second bad pair", {}, {9, 12}, {}, "Not enough good block pairs in partition 3 on DUT4 \n"},
        {"partition 4 below half the device", {}, {17, 19}, {{16, 16}, {17, 32}, {18, 18}, {19, 33}}, ""},
        {"partition 7 after partition 4's", {}, {17, 50}, {{17, 32}, {50, 33}, {51, 51}}, ""},
        {"partition 7 above half the device", high, {1066}, {{1064, 1064}, {1066, 1048}, {1040, 1040}}, ""},
        {"a bad block of 7's tail takes an entry", high, {1065, 1500}, {{1065, 1048}}, ""},
        {"a bad gap block keeps its block", {}, {21}, {{20, 20}, {21, 21}}, ""},
        {"the replacement block is bad", {}, {17, 33, 50}, {{17, 32}},
         "No replacement block for block 50 on DUT4 \n"},
        {"TOC on the next good block", {}, {4, 5}, {{4, 6}}, ""},
        {"TOC without room", {}, {4, 5, 6, 7}, {}, "Not enough blocks in TOC on DUT4 \n"},
        {"context slot 2", {}, {25, 27}, {{24, 26}}, ""},
        {"context slot on a bad first block", {}, {24}, {{24, kNo}}, "No good VFL context block on DUT4 (block 24) \n"},
        {"no good context slot", {}, {25, 27, 29, 31}, {}, "No good VFL context block on DUT4 (block 24) \n"},
        {"more bad blocks than the reserved area", {{"PocketMory 6 End", "33"}}, {17, 18}, {},
         "Not enough blocks in VFS reserved area on DUT4 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Settings keys = Keys(kLayout);
        keys.insert(keys.end(), c.change.begin(), c.change.end());
        auto s = Make(keys, Params(c.change.empty() ? kImageBlocks : 1072));
        (void)PowerUp(*s, {std::vector<uint32_t>(c.bad.begin(), c.bad.end()), {}, {9}});
        for (const auto& [logical, physical] : c.map) EXPECT_EQ(Map(*s, logical)[0], physical) << logical;
        // Socket index 1 (no bad blocks) keeps the identity.
        for (const auto& [logical, physical] : c.map) EXPECT_EQ(Map(*s, logical)[1], logical) << logical;
        const auto& log = EventLog();
        std::vector<std::string> lines;
        for (const std::string& l : log)
            if (l.find("on DUT4") != std::string::npos) lines.push_back(l);
        if (c.failure.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{});
            EXPECT_EQ(Failed(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.failure});
            EXPECT_EQ(Failed(), std::vector<std::string>{"socket 4"});
        }
    }
}

TEST_F(PocketmoryTest, SystemBlockAndRecordOverflowFailTheSocket) {
    // Block 0 bad: the base fails the socket once; the others get their maps.
    {
        auto s = Make(Keys(kLayout));
        EXPECT_FALSE(PowerUp(*s, {{}, {0}}));
        EXPECT_EQ(Failed(), std::vector<std::string>{"socket 3"});
        EXPECT_EQ(Map(*s, 10)[0], 10u);
    }
    // More bad blocks in partition 7 than the 800 entries: the record cannot
    // name them all.
    TearDown();
    SetUp();
    Settings keys = Keys(kLayout);
    auto s = Make(keys, Params(kImageBlocks, 1000));
    std::vector<uint32_t> many;
    for (uint32_t b = 1100; b < 1901; ++b) many.push_back(b);
    EXPECT_FALSE(PowerUp(*s, {many, {}}));
    const auto& log = EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Too many bad blocks for the VFL context record on DUT4 \n"), log.end());
    EXPECT_EQ(Failed(), std::vector<std::string>{"socket 4"});
}

}  // namespace
