// What the nine skip schemes of this group share in form: the class the
// registry builds, the job counts, the destructor traces, and that every
// block of host memory a scheme took goes back with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BBMgr_Skip.h"
#include "board/console_sinks.h"
#include "support/skip1_support.h"

namespace {

constexpr uint32_t kIds[] = {60, 21, 54, 84, 134, 23, 150, 273, 146};

class SkipGroup : public skip1::SkipSchemeTest {
protected:
    void SetUp() override {
        SkipSchemeTest::SetUp();
        Host().Features().Set("Bad Block Marker Offset", "5");
        Image().Overlay(Offset(2044, 0), skip1::DpsBlockMake({{1, 7}}, 3));
    }
};

TEST_F(SkipGroup, JobCounts) {
    struct Case {
        uint32_t id, img, badMax, prog, read;
    };
    const Case cases[] = {
        {60, 2048, 40, 2008, 2008},  {60, 100, 40, 100, 100},     {23, 2048, 40, 2008, 2008},
        {150, 2048, 10, 2038, 2038}, {146, 2048, 40, 2008, 2008}, {146, 5000, 40, 2008, 2008},
        {21, 2048, 40, 2001, 2001},  {21, 100, 40, 100, 100},     {54, 2048, 40, 2000, 2000},
        {54, 2000, 40, 2000, 2000},  {84, 2048, 40, 2008, 2004},  {84, 100, 40, 100, 96},
        {134, 2048, 40, 2048, 2048}, {134, 3000, 10, 2048, 2048}, {273, 2048, 40, 2048, 2048},
        {273, 3000, 40, 2048, 3000}, {273, 100, 40, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " img " + std::to_string(c.img));
        auto s = MakeInit(c.id, P(c.img, c.badMax));
        EXPECT_EQ(s->NumBlocksProgGet(), c.prog);
        EXPECT_EQ(s->NumBlocksReadGet(), c.read);
    }
}

TEST_F(SkipGroup, DestructorTraces) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {60, "BBMgr_Skip_BBMark: dtor\nBadBlockMgr: dtor\n"},
        {21, "BBMgr_1000_Logical_Block_Skip: dtor\nBadBlockMgr: dtor\n"},
        {54, "BBMgr_2_1000_LogBlock_Skip: dtor\nBadBlockMgr: dtor\n"},
        {84, "BBMgr_Skip_DPS: dtor\nBadBlockMgr: dtor\n"},
        {134, "BBMgr_Skip_MX31: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {23, "BBMgr_Thales_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {150, "BBMgr_Magellan_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {273, "BadBlockMgr: dtor\n"},
        {146, "BBMgr_EMP_SDKR2A:\tdtor\nBadBlockMgr: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto s = MakeInit(c.id, P());
        console::Capture cap;
        s.reset();
        EXPECT_EQ(cap.Text(), c.text);
    }
}

// Every MemAlloc block goes back: after Initialize twice, a power-up and
// some translations, and also when the scheme never got to Initialize.
TEST_F(SkipGroup, HostMemoryGoesBackWithTheScheme) {
    for (uint32_t id : kIds) {
        SCOPED_TRACE(id);
        {
            auto s = MakeInit(id, P());
            s->Initialize();
            PowerUp(*s, {{3}, {}, {2047}, {100, 200}});
            for (uint32_t b : {0u, 3u, 1999u}) Translate(*s, b);
            if (id == 134 || id == 273 || id == 84) {
                EXPECT_GT(Host().OutstandingBlocks(), 0u);
            }
        }
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
        { auto s = Make(id, P()); }
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

TEST_F(SkipGroup, ClassesByBase) {
    for (uint32_t id : kIds) {
        auto s = Make(id, P());
        EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(s.get()) != nullptr, id == 134) << id;
    }
}

}  // namespace
