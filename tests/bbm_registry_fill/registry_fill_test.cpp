// Cases that add entries to the static registry, in a program of their own
// (ctest runs each case in its own process; run directly, a case that needs
// the registry as the module built it skips once another case changed it).
// Also nandhost --list-schemes against the rows the module registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "BBMgr_Skip.h"
#include "LM_Phapi.h"
#include "support/bbm_fixture.h"
#include "board/console_sinks.h"
#include "support/e2e_run.h"
#include "support/scheme_registry_rows.h"

namespace {

using bbmtest::Raised;
using bbmtest::RegisteredSchemeRows;

// A console sink that keeps every write apart.
class Pieces final : public console::Sink {
public:
    Pieces() : m_previous(console::SinkSet(this)) {}
    ~Pieces() { console::SinkSet(m_previous); }
    void Write(std::string_view text) override { m_pieces.emplace_back(text); }
    std::vector<std::string> m_pieces;

private:
    console::Sink* m_previous;
};

bool RegistryAsBuilt() { return BadBlockMgr::BBSchemeCount() == static_cast<int>(RegisteredSchemeRows().size()); }

#define NEEDS_REGISTRY_AS_BUILT()                                                  \
    do {                                                                           \
        if (!RegistryAsBuilt()) {                                                  \
            GTEST_SKIP() << "an earlier case in this process changed the registry"; \
        }                                                                          \
    } while (false)

const std::string kLongName(40, 'N');

bool TestScheme(BB_SUPPORT_QUERY_E q, void** a) {
    switch (q) {
        case BB_QUERY_NAME: *a = const_cast<char*>(kLongName.c_str()); return true;
        case BB_QUERY_ID: *a = reinterpret_cast<void*>(uintptr_t{0x1234}); return true;
        case BB_QUERY_FILENAME: *a = const_cast<char*>("BBMgr_TestFill"); return true;
        case BB_QUERY_CTOR: *a = nullptr; return true;
        default: return false;
    }
}

bool NoFileName(BB_SUPPORT_QUERY_E q, void** a) {
    if (q == BB_QUERY_FILENAME) return false;
    return TestScheme(q, a);
}

// Answers its number, but no name.
bool Nameless(BB_SUPPORT_QUERY_E q, void** a) {
    if (q == BB_QUERY_ID) {
        *a = reinterpret_cast<void*>(uintptr_t{700});
        return true;
    }
    return false;
}

// Number 701 with a name but no constructor.
bool NoCtor(BB_SUPPORT_QUERY_E q, void** a) {
    switch (q) {
        case BB_QUERY_NAME: *a = const_cast<char*>("No constructor"); return true;
        case BB_QUERY_ID: *a = reinterpret_cast<void*>(uintptr_t{701}); return true;
        case BB_QUERY_FILENAME: *a = const_cast<char*>("BBMgr_NoCtor"); return true;
        case BB_QUERY_CTOR: *a = nullptr; return true;
        default: return false;
    }
}

// Number 702 refusing the constructor question.
bool CtorRefused(BB_SUPPORT_QUERY_E q, void** a) {
    if (q == BB_QUERY_CTOR) return false;
    if (q == BB_QUERY_ID) {
        *a = reinterpret_cast<void*>(uintptr_t{702});
        return true;
    }
    return NoCtor(q, a);
}

// Number 703 under the display name of scheme 1, building the base-only class.
bool SameNameAsSkip(BB_SUPPORT_QUERY_E q, void** a) {
    switch (q) {
        case BB_QUERY_NAME: *a = const_cast<char*>("Skip Bad Blocks"); return true;
        case BB_QUERY_ID: *a = reinterpret_cast<void*>(uintptr_t{703}); return true;
        case BB_QUERY_FILENAME: *a = const_cast<char*>("BBMgr_SameName"); return true;
        case BB_QUERY_CTOR: *a = reinterpret_cast<void*>(&bbmtest::BaseOnly::Construct); return true;
        default: return false;
    }
}

const std::string kHugeName(3000, 'H');
bool HugeName(BB_SUPPORT_QUERY_E q, void** a) {
    if (q == BB_QUERY_NAME) {
        *a = const_cast<char*>(kHugeName.c_str());
        return true;
    }
    return SameNameAsSkip(q, a);
}

class RegistryFill : public bbmtest::SchemeHostTest {};

TEST_F(RegistryFill, The257thRegistrationIsRefused) {
    int last = 0;
    while (BadBlockMgr::BBSchemeCount() < BadBlockMgr::kMaxBBSchemes) last = BadBlockMgr::AddBBScheme(&TestScheme);
    if (last != 0) {
        EXPECT_EQ(last, 256);
    }
    console::Capture cap;
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&NoFileName), -1);
    EXPECT_EQ(BadBlockMgr::BBSchemeCount(), 256);
    EXPECT_EQ(BadBlockMgr::BBSchemeEntry(255), &TestScheme);
    EXPECT_EQ(BadBlockMgr::BBSchemeEntry(256), nullptr);
    EXPECT_EQ(cap.Text(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
}

TEST_F(RegistryFill, ALongListingReachesTheConsoleInPieces) {
    NEEDS_REGISTRY_AS_BUILT();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&NoFileName), static_cast<int>(RegisteredSchemeRows().size()) + 1);
    while (BadBlockMgr::AddBBScheme(&TestScheme) > 0) {
    }
    Pieces pieces;
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 256);
    ASSERT_GT(pieces.m_pieces.size(), 2u);
    std::string all;
    for (size_t i = 0; i < pieces.m_pieces.size(); ++i) {
        if (i + 1 < pieces.m_pieces.size()) {
            EXPECT_GE(pieces.m_pieces[i].size(), 1024u) << i;
        }
        EXPECT_LT(pieces.m_pieces[i].size(), 2048u) << i;
        all += pieces.m_pieces[i];
    }
    const std::string line = "    " + kLongName + "\tID=0x1234  FileName=BBMgr_TestFill      \n";
    std::string want = "Registered Bad Blocking schemes are:\n";
    size_t at = want.size();
    ASSERT_EQ(all.compare(0, at, want), 0);
    // The module's own rows first, then the refused question's line, then the test rows.
    for (size_t i = 0; i < RegisteredSchemeRows().size(); ++i) at = all.find('\n', at) + 1;
    const std::string error = "Error querying BadBlocking Scheme\n";
    EXPECT_EQ(all.compare(at, error.size(), error), 0);
    at += error.size();
    const size_t testRows = 256 - RegisteredSchemeRows().size() - 1;
    std::string rows;
    for (size_t i = 0; i < testRows; ++i) rows += line;
    EXPECT_EQ(all.substr(at), rows);
    EXPECT_EQ(m_kernel.Report().heapBlocks, 0u);
}

TEST_F(RegistryFill, AnEmptyEntryIsAnAssertionAndTheListingBufferGoesBack) {
    NEEDS_REGISTRY_AS_BUILT();
    BadBlockMgr::AddBBScheme(nullptr);
    console::Capture cap;
    const HostError e = Raised([] { BadBlockMgr::GetAllBBSchemes(); });
    EXPECT_EQ(e.Code(), ERR_ASSERT);
    EXPECT_EQ(e.File(), "BadBlockMgr");
    EXPECT_EQ(e.Message(), "assert failed: fpQuery!=NULL");
    EXPECT_EQ(m_kernel.Report().heapBlocks, 0u);
    // Creation by number walks past the empty entry.
    Host().Features().Set("Bad block handling type", "1");
    BB_SCHEME_PARAMS p = Params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    EXPECT_NE(dynamic_cast<BBMgr_Skip*>(s), nullptr);
    s->DeleteObj();
}

TEST_F(RegistryFill, ConstructErrorsOfBrokenCallbacks) {
    NEEDS_REGISTRY_AS_BUILT();
    BadBlockMgr::AddBBScheme(&Nameless);
    BadBlockMgr::AddBBScheme(&NoCtor);
    BadBlockMgr::AddBBScheme(&CtorRefused);
    struct Case {
        uint32_t id;
        const char* message;
        size_t logLines;  // posted before the raise
    };
    for (const Case& c : {Case{700, "Error querying BadBlocking Scheme", 0},
                          Case{701, "Error constructing BadBlocking Scheme", 1},
                          Case{702, "Error constructing BadBlocking Scheme", 1}}) {
        Host().Features().Set("Bad block handling type", std::to_string(c.id));
        BB_SCHEME_PARAMS p = Params();
        const size_t before = EventLog().size();
        const HostError e = Raised([&] { BadBlockMgr::Construct(&p, nullptr); });
        EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE) << c.id;
        EXPECT_EQ(e.Message(), c.message) << c.id;
        EXPECT_EQ(EventLog().size(), before + c.logLines) << c.id;
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    }
    // The inner-scheme look-ups report the same by their results.
    BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(700, &q));
    const char* name = "x";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_EQ(name, nullptr);
    BB_SCHEME_PARAMS p = Params();
    BadBlockMgr* keep = reinterpret_cast<BadBlockMgr*>(uintptr_t{0x10});
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(701, &q));
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(q, &p, &keep));
    EXPECT_EQ(keep, reinterpret_cast<BadBlockMgr*>(uintptr_t{0x10}));
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(702, &q));
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(q, &p, &keep));
    EXPECT_EQ(keep, reinterpret_cast<BadBlockMgr*>(uintptr_t{0x10}));
}

TEST_F(RegistryFill, TwoEntriesWithOneNameAreBothListedAndPickedByNumber) {
    NEEDS_REGISTRY_AS_BUILT();
    BadBlockMgr::AddBBScheme(&SameNameAsSkip);
    BadBlockMgr::AddBBScheme(&HugeName);  // number 703 again: the first entry wins
    console::Capture cap;
    BadBlockMgr::GetAllBBSchemes();
    const std::string text = cap.Text();
    EXPECT_NE(text.find("    Skip Bad Blocks               \tID=0x 1  FileName=BBMgr_Skip          \n"),
              std::string::npos);
    EXPECT_NE(text.find("    Skip Bad Blocks               \tID=0x2BF  FileName=BBMgr_SameName      \n"),
              std::string::npos);
    // A display name longer than the listing's buffers is cut, not overrun.
    EXPECT_NE(text.find("\n    " + std::string(1018, 'H') + "\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(1019, 'H')), std::string::npos);

    for (uint32_t id : {1u, 703u}) {
        Host().Features().Set("Bad block handling type", std::to_string(id));
        BB_SCHEME_PARAMS p = Params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        EXPECT_EQ(EventLog().back(), "Bad blocking scheme = Skip Bad Blocks");
        EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(s) != nullptr, id == 1) << id;
        EXPECT_EQ(dynamic_cast<bbmtest::BaseOnly*>(s) != nullptr, id == 703) << id;
        s->DeleteObj();
    }
    BB_QUERY_FN q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(703, &q));
    EXPECT_EQ(q, &SameNameAsSkip);
}

// ---------------------------------------------------------------- nandhost

TEST(ListSchemes, NandhostPrintsTheRegisteredRows) {
    std::vector<bbmtest::SchemeRow> rows = RegisteredSchemeRows();
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::string want;
    for (const auto& r : rows) want += std::to_string(r.id) + "\t" + r.name + "\t" + r.file + "\n";
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--list-schemes"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, want);
    EXPECT_EQ(o.out.rfind("0\tNone\tBBMgr_None\n1\tSkip Bad Blocks\tBBMgr_Skip\n", 0), 0u);
    EXPECT_NE(o.out.find("\n6\tQualcomm MSM6100 style\tBBMgr_Qualcomm\n"), std::string::npos);
}

}  // namespace
