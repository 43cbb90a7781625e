// The scheme registry as the module is built: the rows registered, creation
// by number through the Special Feature, the registry's own look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Qualcomm.h"
#include "BBMgr_Skip.h"
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "support/bbm_fixture.h"
#include "board/console_sinks.h"
#include "support/scheme_registry_rows.h"

namespace {

using bbmtest::Raised;
using bbmtest::RegisteredSchemeRows;
using bbmtest::SchemeRow;

// Compares the built registry with the expected rows, then drives creation through host settings.
// RegistryEntries asks each registered query function for its name, number and file name, and
// ExpectedEntries makes the same Entry values from the row list, both sorted so that registration
// order does not count. The RegistryHost tests put a scheme number into the host's features, call
// Construct and check the object, the event log and the pool. Objects go back through DeleteObj
// before the next pass, because the live block counts assume an empty pool.
struct Entry {
    uint32_t id;
    std::string name;
    std::string file;
    bool operator<(const Entry& o) const { return std::tie(id, name, file) < std::tie(o.id, o.name, o.file); }
    bool operator==(const Entry&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Entry& e) {
        return os << e.id << " \"" << e.name << "\" " << e.file;
    }
};

// Refuses whatever it is asked. Its address serves as a non-null start value for a look-up that
// must fail.
bool Unrelated(BB_SUPPORT_QUERY_E, void**) { return false; }

std::vector<Entry> RegistryEntries() {
    std::vector<Entry> out;
    for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
        BB_QUERY_FN q = BadBlockMgr::BBSchemeEntry(i);
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        EXPECT_TRUE(q(BB_QUERY_NAME, &name) && q(BB_QUERY_ID, &id) && q(BB_QUERY_FILENAME, &file)) << i;
        // The number travels in the pointer value itself and is never dereferenced, while name and
        // file are real C strings.
        out.push_back({static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id)), static_cast<const char*>(name),
                       static_cast<const char*>(file)});
        // A recognisable non-null start value shows a stored null as well as a stored answer. It
        // is compared but never dereferenced.
        void* none = reinterpret_cast<void*>(uintptr_t{0x1234});
        EXPECT_FALSE(q(static_cast<BB_SUPPORT_QUERY_E>(4), &none)) << "an unknown question is refused";
        EXPECT_EQ(none, reinterpret_cast<void*>(uintptr_t{0x1234})) << "and stores nothing";
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Entry> ExpectedEntries() {
    std::vector<Entry> out;
    for (const SchemeRow& r : RegisteredSchemeRows()) out.push_back({r.id, r.name, r.file});
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SchemeRegistry, HoldsExactlyTheRegisteredRows) {
    // Duplicates survive the sort, so a scheme registered twice fails here just as a missing one
    // does.
    EXPECT_EQ(RegistryEntries(), ExpectedEntries());
    EXPECT_EQ(BadBlockMgr::BBSchemeCount(), static_cast<int>(RegisteredSchemeRows().size()));
}

class RegistryHost : public bbmtest::SchemeHostTest {
protected:
    // Chooses a scheme the way the host does: its number as decimal text under the default key,
    // then whatever settings the row needs. Nothing is erased, so settings of earlier rows stay in
    // place during a loop.
    void Select(const SchemeRow& row) {
        Host().Features().Set("Bad block handling type", std::to_string(row.id));
        for (const auto& [k, v] : row.settings) Host().Features().Set(k, v);
    }
};

TEST_F(RegistryHost, ConsoleListingHasOneLinePerEntry) {
    console::Capture cap;
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), static_cast<int>(RegisteredSchemeRows().size()));
    const std::vector<std::string> lines = cap.Lines();
    // One heading plus one line per row. The assertion stops the test before lines[0] could be
    // read from an empty listing.
    ASSERT_EQ(lines.size(), RegisteredSchemeRows().size() + 1);
    EXPECT_EQ(lines[0], "Registered Bad Blocking schemes are:");
    // The three base rows, exactly as the listing lays them out.
    for (const char* want : {"    None                          \tID=0x 0  FileName=BBMgr_None          ",
                             "    Skip Bad Blocks               \tID=0x 1  FileName=BBMgr_Skip          ",
                             "    Qualcomm MSM6100 style        \tID=0x 6  FileName=BBMgr_Qualcomm      "})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    EXPECT_EQ(m_kernel.Report().heapBlocks, 0u);
}

TEST_F(RegistryHost, ConstructBuildsEachRowInThePoolAndNamesIt) {
    for (const SchemeRow& row : RegisteredSchemeRows()) {
        SCOPED_TRACE(row.name);
        Select(row);
        BB_SCHEME_PARAMS p = Params();
        // The log keeps growing over the loop, so each pass counts from its own starting size.
        const size_t logBefore = EventLog().size();
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
        ASSERT_EQ(EventLog().size(), logBefore + 1);
        EXPECT_EQ(EventLog().back(), std::string("Bad blocking scheme = ") + row.name);
        // Without this release the next pass would find two live blocks instead of one.
        s->DeleteObj();
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    }
}

TEST_F(RegistryHost, ConstructMakesTheClassOfTheNumber) {
    struct Case {
        uint32_t id;
        bool none, skip, qualcomm;
    };
    // Number 6 expects both the skip and the Qualcomm cast to succeed, since BBMgr_Qualcomm is
    // also a BBMgr_Skip.
    for (const Case& c : {Case{0, true, false, false}, Case{1, false, true, false}, Case{6, false, true, true}}) {
        Host().Features().Set("Bad block handling type", std::to_string(c.id));
        BB_SCHEME_PARAMS p = Params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        EXPECT_EQ(dynamic_cast<BBMgr_None*>(s) != nullptr, c.none) << c.id;
        EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(s) != nullptr, c.skip) << c.id;
        EXPECT_EQ(dynamic_cast<BBMgr_Qualcomm*>(s) != nullptr, c.qualcomm) << c.id;
        s->DeleteObj();
    }
}

TEST_F(RegistryHost, ConstructErrors) {
    // Must outlive the case table, which keeps a pointer into it. Of its 150 characters the
    // message shows 99, which leaves room for a terminator in 100.
    const std::string longKey(150, 'k');
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> settings;  // "" value: erase the key
        const char* keyName;
        std::string message;
    };
    // The cases share one host and run in order, so settings carry over. The fourth needs "Scheme
    // of this part" still unset, which holds because the fifth is the first to set it. Numbers
    // appear in hex, padded with a blank to two places: 5 gives "0x 5", while 0x1FF keeps its
    // three digits.
    const std::vector<Case> cases = {
        {"no scheme answers 5", {{"Bad block handling type", "5"}}, nullptr,
         "Unsupported Bad block handling type ID=0x 5"},
        {"three hex digits", {{"Bad block handling type", "0x1FF"}}, nullptr,
         "Unsupported Bad block handling type ID=0x1FF"},
        {"default key missing", {{"Bad block handling type", ""}}, nullptr,
         "Missing parameter: Bad block handling type"},
        {"own key missing, default present", {{"Bad block handling type", "1"}}, "Scheme of this part",
         "Missing parameter: Scheme of this part"},
        {"own key unsupported", {{"Scheme of this part", "7"}}, "Scheme of this part",
         "Unsupported Scheme of this part ID=0x 7"},
        {"long key name is cut to the key buffer", {}, longKey.c_str(),
         "Missing parameter: " + longKey.substr(0, 99)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [k, v] : c.settings) {
            if (v.empty())
                Host().Features().Erase(k);
            else
                Host().Features().Set(k, v);
        }
        BB_SCHEME_PARAMS p = Params();
        const size_t logBefore = EventLog().size();
        const HostError e = Raised([&] { BadBlockMgr::Construct(&p, c.keyName); });
        EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE);
        EXPECT_EQ(e.File(), "BadBlockMgr");
        EXPECT_EQ(e.Message(), c.message);
        // A failed construction leaves neither a log line nor a pool block behind.
        EXPECT_EQ(EventLog().size(), logBefore);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    }
}

TEST_F(RegistryHost, KeyNameArgumentTakesThePlaceOfTheDefault) {
    Host().Features().Set("Bad block handling type", "5");  // would fail if it were read
    Host().Features().Set("Scheme of this part", "6");
    BB_SCHEME_PARAMS p = Params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p, "Scheme of this part");
    EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(s), nullptr);
    EXPECT_EQ(EventLog().back(), "Bad blocking scheme = Qualcomm MSM6100 style");
    s->DeleteObj();
}

TEST_F(RegistryHost, LookUpsByNumberForInnerSchemes) {
    for (const SchemeRow& row : RegisteredSchemeRows()) {
        SCOPED_TRACE(row.name);
        // The type key is not set here, since the number goes straight to the look-up. The row's
        // own settings are still needed for construction.
        for (const auto& [k, v] : row.settings) Host().Features().Set(k, v);
        BB_QUERY_FN q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(row.id), &q));
        const char* name = "x";
        EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, row.name);
        BB_SCHEME_PARAMS p = Params();
        BadBlockMgr* s = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &s));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
        s->DeleteObj();
    }
    // Starting from a non-null function proves that the failed look-up clears the pointer rather
    // than leaving it alone.
    BB_QUERY_FN q = &Unrelated;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(5, &q));
    EXPECT_EQ(q, nullptr);
}

}  // namespace
