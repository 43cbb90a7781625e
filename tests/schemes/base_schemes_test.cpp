// Schemes 0 (None), 1 (Skip Bad Blocks) and 6 (Qualcomm MSM6100 style): job
// counts, None's identity map and mark offset, which sockets fail after a
// scan, and the destructor chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Qualcomm.h"
#include "BBMgr_Skip.h"
#include "LM_Phapi.h"
#include "support/bbm_fixture.h"
#include "board/console_sinks.h"

namespace {

using bbmtest::Raised;

class BaseSchemes : public bbmtest::SchemeHostTest {
protected:
    // The scheme of that number through the registry, as the algorithm makes it.
    BadBlockMgr* Construct(uint32_t id, BB_SCHEME_PARAMS p) {
        Host().Features().Set("Bad block handling type", std::to_string(id));
        m_params = p;
        return BadBlockMgr::Construct(&m_params, nullptr);
    }
    BB_SCHEME_PARAMS m_params{};
};

TEST_F(BaseSchemes, JobCounts) {
    struct Case {
        uint32_t id, img, badMax, prog, read;
    };
    const Case cases[] = {
        {0, 2048, 40, 2048, 2048}, {0, 3000, 40, 2048, 3000}, {0, 100, 40, 100, 100},
        {1, 2048, 40, 2008, 2008}, {1, 100, 40, 100, 100},    {1, 2008, 40, 2008, 2008},
        {6, 2048, 40, 2008, 2008}, {6, 3000, 0, 2048, 2048},
    };
    for (const Case& c : cases) {
        BadBlockMgr* s = Construct(c.id, Params(c.img, c.badMax));
        EXPECT_EQ(s->NumBlocksProgGet(), c.prog) << c.id << " img " << c.img;
        EXPECT_EQ(s->NumBlocksReadGet(), c.read) << c.id << " img " << c.img;
        s->DeleteObj();
    }
}

TEST_F(BaseSchemes, NoneWritesEveryBlockInPlaceAndPassesEverySocket) {
    BadBlockMgr* s = Construct(0, Params());
    s->Initialize();
    bbmtest::ReportScan(*s, {{0, 5}, {5}, {}, {0}});
    s->PostBadBlockInfo();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(Host().Reports().empty());
    for (uint32_t b : {0u, 5u, 2047u}) {
        uint32_t phys[4] = {};
        s->BlockNumTranslate(b, phys);
        for (uint32_t p : phys) EXPECT_EQ(p, b);
    }
    s->DeleteObj();
}

TEST_F(BaseSchemes, SkipAndQualcommFailTheSocketsTheBaseRulesName) {
    for (uint32_t id : {1u, 6u}) {
        SocketsInJob({1, 2, 3, 4});
        const size_t repBefore = Host().Reports().size();
        BadBlockMgr* s = Construct(id, Params());
        s->Initialize();
        bbmtest::ReportScan(*s, {{3, 9}, {0}, {}, {7}});
        s->PostBadBlockInfo();
        EXPECT_FALSE(s->BadBlocksReadNotify());
        ASSERT_EQ(Host().Reports().size(), repBefore + 1) << id;
        EXPECT_EQ(Host().Reports().back().rawMask, 0x2);
        EXPECT_EQ(EventLog().back(), "Block 0 is bad on Skt3");
        uint32_t phys[4] = {};
        s->BlockNumTranslate(3, phys);
        EXPECT_EQ(phys[0], 4u);
        EXPECT_EQ(phys[3], 3u);
        s->DeleteObj();
    }
}

TEST_F(BaseSchemes, NoneMarkOffsetSetting) {
    struct Case {
        const char* value;  // nullptr: not set
        uint32_t offset;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"1", 48}, Case{"0", 0}, Case{"2", 0}, Case{"48", 0}}) {
        if (c.value != nullptr)
            Host().Features().Set("Bad Block Marker Offset", c.value);
        else
            Host().Features().Erase("Bad Block Marker Offset");
        BadBlockMgr* s = Construct(0, Params());
        EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset) << (c.value ? c.value : "unset");
        s->DeleteObj();
    }
}

// On another main size the setting is refused, and the scheme's pool block
// goes back: the block below it (the algorithm's, here) stays on top.
TEST_F(BaseSchemes, NoneMarkOffsetOnAnotherMainSizeRaisesAndLeavesThePool) {
    Host().Features().Set("Bad Block Marker Offset", "1");
    void* below = LM_Phapi::AlignedBufGet(64);
    ASSERT_NE(below, nullptr);
    BB_SCHEME_PARAMS p = Params();
    p.mainAreaWords = 1024;
    p.spareAreaWords = 32;
    const HostError e = Raised([&] { Construct(0, p); });
    EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE);
    EXPECT_EQ(e.File(), "BBMgr_None");
    EXPECT_EQ(e.Message(), "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
    // The next scheme lands where the failed one was.
    p.mainAreaWords = 2048;
    BadBlockMgr* s = Construct(0, p);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s), static_cast<uint8_t*>(below) + 64);
    s->DeleteObj();
    LM_Phapi::AlignedBufFree(below);
}

TEST_F(BaseSchemes, DestructorChains) {
    struct Case {
        uint32_t id;
        const char* text;
    };
    for (const Case& c : {Case{0, "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
                          Case{1, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                          Case{6, "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}}) {
        BadBlockMgr* s = Construct(c.id, Params());
        s->Initialize();
        console::Capture cap;
        s->DeleteObj();
        EXPECT_EQ(cap.Text(), c.text);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    }
}

TEST_F(BaseSchemes, SchemeClassesFitThePoolRoom) {
    // The frame refuses a class that does not fit at build time; the
    // classes of this group are far from the limit.
    EXPECT_LE(PoolBlockBytes(sizeof(BBMgr_Qualcomm)), kPoolSchemeRoom / 16);
    EXPECT_EQ(kPoolSchemeRoom + kPoolStdNandBudget + kPoolNandApiBudget, LM_Phapi::kPoolBytes);
}

}  // namespace
