// The composite FlashFX 4.1 frame building its inner schemes through the
// registry, with test-only entries added in this program of its own: a
// number the registry lacks, an entry without a name, one without a
// constructor, one whose constructor builds nothing; and what an
// Initialize that raised half-way leaves in the pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "schemes/filesystem/FlashFxComposite.h"
#include "support/bbm_fixture.h"

namespace {

using bbmtest::Raised;

constexpr uint32_t kNoName = 0x3F1, kNoCtor = 0x3F2, kBuildsNothing = 0x3F3;

bool Answer(BB_SUPPORT_QUERY_E q, void** a, uint32_t id, bool name, bool ctor) {
    switch (q) {
        case BB_QUERY_NAME:
            if (!name) return false;
            *a = const_cast<char*>("Test inner");
            return true;
        case BB_QUERY_ID: *a = reinterpret_cast<void*>(uintptr_t{id}); return true;
        case BB_QUERY_FILENAME: *a = const_cast<char*>("BBMgr_TestInner"); return true;
        case BB_QUERY_CTOR:
            if (!ctor) return false;
            *a = reinterpret_cast<void*>(+[](BB_SCHEME_PARAMS*) -> BadBlockMgr* { return nullptr; });
            return true;
        default: return false;
    }
}
bool NoName(BB_SUPPORT_QUERY_E q, void** a) { return Answer(q, a, kNoName, false, true); }
bool NoCtor(BB_SUPPORT_QUERY_E q, void** a) { return Answer(q, a, kNoCtor, true, false); }
bool BuildsNothing(BB_SUPPORT_QUERY_E q, void** a) { return Answer(q, a, kBuildsNothing, true, true); }

// The frame with a design of the test's.
template <const ffxmix::Design& D>
class TestComposite : public ffxmix::Composite {
public:
    TestComposite(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeUserDataSize, uint32_t markOffset)
        : ffxmix::Composite(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                            dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                            markOffset, D) {}
};

constexpr ffxmix::Design kMixLowerNothing{"T", "T", true, kBuildsNothing, 210, "Monahans not contructed", 512, 512};
constexpr ffxmix::Design kQmpLowerNothing{"T", "T", false, kBuildsNothing, 210, "QualcommMPF V2.1 not contructed",
                                          512, 512};
constexpr ffxmix::Design kMixFxNothing{"T", "T", true, 108, kBuildsNothing, "Monahans not contructed", 4096, 512};
constexpr ffxmix::Design kQmpFxNothing{"T", "T", false, 115, kBuildsNothing, "QualcommMPF V2.1 not contructed", 4096,
                                       512};

class CompositeRegistry : public bbmtest::SchemeHostTest {
protected:
    void SetUp() override {
        bbmtest::SchemeHostTest::SetUp();
        if (!s_added) {
            BadBlockMgr::AddBBScheme(&NoName);
            BadBlockMgr::AddBBScheme(&NoCtor);
            BadBlockMgr::AddBBScheme(&BuildsNothing);
            s_added = true;
        }
        for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
                 {"MON: Number of Reserved blocks", "5"}, {"QMP Max Partitions", "2"}, {"QMP Data Offset", "0"},
                 {"QMP Partition 0 Start", "0"}, {"QMP Partition 0 End", "999"}, {"QMP Partition 0 Length", "4"},
                 {"QMP Partition 1 Start", "1000"}, {"QMP Partition 1 End", "2047"}, {"QMP Partition 1 Length", "4"}})
            Host().Features().Set(k, v);
    }
    static inline bool s_added = false;
};

TEST_F(CompositeRegistry, ConstructRefusesWhatTheRegistryCannotBuild) {
    struct Case {
        const char* name;
        int id;
        std::string message;
    };
    const Case cases[] = {
        {"a number not registered", 0x3E7, "Unsupported  ID=0x3E7"},
        {"a number past the table", 0x1000, "Unsupported  ID=0x1000"},
        {"no name", static_cast<int>(kNoName), "Error, BBM not contructed"},
        {"no constructor", static_cast<int>(kNoCtor), "Error, BBM not contructed"},
    };
    auto frame = bbmtest::MakeScheme<TestComposite<kMixLowerNothing>>(Params());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BB_SCHEME_PARAMS p = Params();
        const HostError e = Raised([&] { frame->Construct(&p, c.id); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
    }
    // A registered number: built, its name posted.
    BB_SCHEME_PARAMS p = Params();
    BadBlockMgr* inner = frame->Construct(&p, 210);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(EventLog().back(), "Bad blocking scheme = Datalight FlashFX Pro 4.1");
    inner->DeleteObj();
}

TEST_F(CompositeRegistry, AnInnerSchemeNotBuiltRaisesAndLeavesNothing) {
    struct Case {
        const char* name;
        std::function<bbmtest::SchemePtr<BadBlockMgr>()> make;
        std::string message;
    };
    const Case cases[] = {
        {"236's lower scheme", [&] { return bbmtest::SchemePtr<BadBlockMgr>(bbmtest::MakeScheme<TestComposite<kMixLowerNothing>>(Params()).release()); },
         "Monahans not contructed"},
        {"279's lower scheme", [&] { return bbmtest::SchemePtr<BadBlockMgr>(bbmtest::MakeScheme<TestComposite<kQmpLowerNothing>>(Params()).release()); },
         "QualcommMPF V2.1 not contructed"},
        {"236's FlashFX scheme", [&] { return bbmtest::SchemePtr<BadBlockMgr>(bbmtest::MakeScheme<TestComposite<kMixFxNothing>>(Params()).release()); },
         "FX41 not contructed"},
        {"279's FlashFX scheme", [&] { return bbmtest::SchemePtr<BadBlockMgr>(bbmtest::MakeScheme<TestComposite<kQmpFxNothing>>(Params()).release()); },
         "FX41 not contructed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.make();
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), c.message);
        s.reset();
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u) << "an inner scheme was left in the pool";
        EXPECT_EQ(m_kernel.Report().heapBlocks, 0u);
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
