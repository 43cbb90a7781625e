// Small test schemes on the engine paths: gang pages that are not the
// window, pages given per socket, a block programmed ahead of the job, and a
// translation that runs out of blocks on one socket. Each against the plain
// path on the standard FPGA.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "support/fast_support.h"

namespace {

constexpr uint32_t kCopyId = 1101, kPerSocketId = 1102, kPreProgId = 1103, kRunOutId = 1104, kHoleId = 1105;

// Gang pages from the scheme's own copy of the window page.
class FastCopyScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        Copy().assign(data[0], data[0] + m_page_sz_bytes);
        for (int i = 0; i < 4; ++i) data[i] = Copy().data();
    }
    static std::vector<uint8_t>& Copy() {
        static std::vector<uint8_t> page;
        return page;
    }
};

// Every page of the blocks b % 4 == 1 per socket (the same image page for
// each), socket 2 without pages p % 8 == 5 there. The streaming path's
// private page is filled from the host's image unless "Fast leave private
// page" is 1.
class FastPerSocketScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    static constexpr uint32_t kSocket2 = 2;  // DUT 3
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override {
        const bool own = info.source_mode == 1;  // the streaming path's private page
        uint32_t leave = 0;
        if (own && (!m_host_p->SFValueGet("Fast leave private page", &leave) || leave == 0))
            m_host_p->ImageBufGet((uint64_t{block} * m_pages_per_blk + page) * m_page_sz_bytes, info.beg_data_p,
                                  m_page_sz_bytes);
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block % 4 != 1) return;
        mode = DATA_MODE_SET;
        if (page % 8 == 5) data[kSocket2] = nullptr;
    }
};

// Block 2 is programmed and verified ahead of the job (at its skip place).
class FastPreProgScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    int GetNumBlocksPreProg() override { return 1; }
    uint32_t GetPreProgBlock(uint32_t, uint32_t physical[4]) override {
        BlockNumTranslate(2, physical);
        return 2;
    }
};

// The skip rule over the whole device: the last logical blocks run out of
// blocks on a socket with a bad block.
class FastRunOutScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
};

// Logical block 3 has no block on socket 3 (DUT 2) by design: an all-ones
// entry, no failure.
class FastHoleScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override {
        BBMgr_Skip::BlockNumTranslate(block, physical);
        if (block == 3) physical[1] = 0xFFFFFFFFu;
    }
};

}  // namespace

// One registration per namespace: the frame gives each its own statics.
BadBlockMgr* FastCopyScheme::Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<FastCopyScheme>(p); }
BadBlockMgr* FastPerSocketScheme::Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<FastPerSocketScheme>(p); }
BadBlockMgr* FastPreProgScheme::Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<FastPreProgScheme>(p); }
BadBlockMgr* FastRunOutScheme::Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<FastRunOutScheme>(p); }
namespace fast_copy {
BB_SCHEME_REGISTER_CTOR(&FastCopyScheme::Construct, kCopyId, "Test gang pages off the window", "TestScheme_FastCopy");
}
namespace fast_per_socket {
BB_SCHEME_REGISTER_CTOR(&FastPerSocketScheme::Construct, kPerSocketId, "Test per-socket blocks",
                        "TestScheme_FastPerSocket");
}
namespace fast_pre_prog {
BB_SCHEME_REGISTER_CTOR(&FastPreProgScheme::Construct, kPreProgId, "Test block programmed ahead",
                        "TestScheme_FastPreProg");
}
BadBlockMgr* FastHoleScheme::Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<FastHoleScheme>(p); }
namespace fast_hole {
BB_SCHEME_REGISTER_CTOR(&FastHoleScheme::Construct, kHoleId, "Test block without a physical block",
                        "TestScheme_FastHole");
}
namespace fast_run_out {
BB_SCHEME_REGISTER_CTOR(&FastRunOutScheme::Construct, kRunOutId, "Test translation running out",
                        "TestScheme_FastRunOut");
}

namespace {

using fast::KindName;
using fpgasim::FpgaKind;

fast::Setup With(uint32_t scheme, FpgaKind kind, std::vector<uint8_t> img) {
    fast::Setup s;
    s.kind = kind;
    s.image = std::move(img);
    s.bad[1] = {5, 37};
    s.bad[3] = {3, 4, 40};
    s.settings = {{"Bad block handling type", std::to_string(scheme)}};
    return s;
}

// Runs the same job on the three kinds; every kind's devices and reports
// equal the standard kind's. Returns the standard run.
std::unique_ptr<bench::Bench> SameOnEveryKind(const fast::Setup& base, const std::vector<std::string>& jobs) {
    std::unique_ptr<bench::Bench> plain;
    for (FpgaKind kind : fast::kKinds) {
        SCOPED_TRACE(KindName(kind));
        fast::Setup s = base;
        s.kind = kind;
        auto b = fast::Run(s, jobs);
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
        if (plain == nullptr) {
            plain = std::move(b);
            continue;
        }
        for (size_t i = 0; i < plain->result.operations.size() && i < b->result.operations.size(); ++i) {
            EXPECT_EQ(plain->result.operations[i].result, b->result.operations[i].result);
            EXPECT_EQ(plain->result.operations[i].error.has_value(), b->result.operations[i].error.has_value());
        }
        for (uint32_t sk = 1; sk <= 4; ++sk) {
            EXPECT_EQ(fast::DeviceDiff(plain->P().Device(sk), b->P().Device(sk)), "") << "socket " << sk;
            EXPECT_EQ(plain->Host().Socket(sk).failuresTotal > 0, b->Host().Socket(sk).failuresTotal > 0) << sk;
        }
    }
    return plain;
}

TEST(FastSchemes, GangPagesOffTheWindowDoNotStream) {
    const auto img = fast::Image(nullptr, 8);
    for (FpgaKind kind : fast::kKinds) {
        SCOPED_TRACE(KindName(kind));
        auto b = fast::Run(With(kCopyId, kind, img), {"program", "verify"});
        if (kind == FpgaKind::Streaming) {
            const auto* op = b->Op("program");
            ASSERT_NE(op, nullptr);
            ASSERT_TRUE(op->error.has_value());
            EXPECT_EQ(op->error->code, 553u);
            EXPECT_EQ(op->error->message, "buf_p != data_pp[0]");
        } else {
            EXPECT_TRUE(b->result.OperationsPassed());
            for (uint32_t sk = 1; sk <= 4; ++sk)
                EXPECT_EQ(fast::SkipLayoutDiff(b->P().Device(sk), img, 8, With(kCopyId, kind, {}).bad[sk]), "");
        }
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
    }
}

TEST(FastSchemes, PerSocketBlocksLandAsOnThePlainPath) {
    const auto img = fast::Image(nullptr, 12);
    auto plain = SameOnEveryKind(With(kPerSocketId, FpgaKind::Standard, img), {"program", "verify"});
    ASSERT_TRUE(plain->result.OperationsPassed());
    // Socket 2 holds no page 5 of logical block 5 (the skip keeps it on block 5).
    EXPECT_EQ(plain->P().Device(2).Page(5, 5), nullptr);
    EXPECT_NE(plain->P().Device(2).Page(5, 4), nullptr);
    EXPECT_NE(plain->P().Device(1).Page(6, 5), nullptr) << "socket 1 holds it on block 6";
}

// A per-socket page whose program fails: the processor writes it on the
// engine paths and checks its status at once; the plain path finds it at the
// next page. The same socket fails on every kind.
TEST(FastSchemes, APerSocketPageThatFailsFailsItsSocket) {
    const auto img = fast::Image(nullptr, 8);
    const char* expected[3] = {"op3@5.1/192", "op3@5.0/192", "op3@5.0/192"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(KindName(fast::kKinds[k]));
        fast::Setup s = With(kPerSocketId, fast::kKinds[k], img);
        s.faults = {{4, "program-fail:5"}};
        auto b = fast::Run(s, {"program", "verify"});
        EXPECT_TRUE(b->result.OperationsPassed());
        EXPECT_EQ(fast::Failures(*b, 4), std::vector<std::string>{expected[k]});
        for (uint32_t sk = 1; sk <= 3; ++sk) EXPECT_EQ(b->Host().Socket(sk).failuresTotal, 0u);
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
    }
}

TEST(FastSchemes, APrivatePageTheSchemeLeavesUnfilledIsRefused) {
    fast::Setup s = With(kPerSocketId, FpgaKind::Streaming, fast::Image(nullptr, 4));
    s.settings.push_back({"Fast leave private page", "1"});
    auto b = fast::Run(s, {"program"});
    const auto* op = b->Op("program");
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(op->error.has_value());
    EXPECT_EQ(op->error->code, 552u);
    EXPECT_EQ(op->error->message, "ZR not compatible with this BBM\n");
    EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{}) << "the private page went back";
}

// The block programmed ahead is out of the job's program list: the job skips
// it (the streaming path passes its pages through the ring, so the blocks
// after it still land from their own image bytes).
TEST(FastSchemes, ABlockProgrammedAheadKeepsEveryPathInStep) {
    const auto img = fast::Image(nullptr, 10);
    auto plain = SameOnEveryKind(With(kPreProgId, FpgaKind::Standard, img), {"program", "verify"});
    ASSERT_TRUE(plain->result.OperationsPassed());
    for (uint32_t sk = 1; sk <= 4; ++sk)
        EXPECT_EQ(fast::SkipLayoutDiff(plain->P().Device(sk), img, 10, With(kPreProgId, FpgaKind::Standard, {}).bad[sk]),
                  "")
            << sk;
}

// The block programmed ahead is written by the processor on every FPGA: its
// pages' status is checked as on the plain path.
TEST(FastSchemes, AProgramFailureAheadOfTheJobFailsItsSocket) {
    const auto img = fast::Image(nullptr, 6);
    for (FpgaKind kind : fast::kKinds) {
        SCOPED_TRACE(KindName(kind));
        fast::Setup s = With(kPreProgId, kind, img);
        s.faults = {{2, "program-fail:2"}};
        auto b = fast::Run(s, {"program", "verify"});
        EXPECT_TRUE(b->result.OperationsPassed());
        EXPECT_EQ(fast::Failures(*b, 2), std::vector<std::string>{"op3@2.1/192"});
        for (uint32_t sk : {1u, 3u, 4u}) EXPECT_EQ(b->Host().Socket(sk).failuresTotal, 0u);
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
    }
}

// Socket 3 runs out of blocks for logical block 63: the translation reports
// it once and it takes no part in that block; the others go on.
TEST(FastSchemes, ASocketWithoutABlockSitsTheBlockOut) {
    static const bench::TestDevice small = fast::Small64();
    fast::Setup s;
    s.device = &small;
    s.image = fast::Image(&small, 64);
    s.bad[3] = {20};
    s.settings = {{"Bad block handling type", std::to_string(kRunOutId)}};
    auto plain = SameOnEveryKind(s, {"program", "verify"});
    EXPECT_TRUE(plain->result.OperationsPassed());
    EXPECT_EQ(fast::Failures(*plain, 3), std::vector<std::string>{"op6@63.0/1"});
    for (uint32_t sk : {1u, 2u, 4u}) {
        EXPECT_EQ(plain->Host().Socket(sk).failuresTotal, 0u);
        EXPECT_EQ(fast::SkipLayoutDiff(plain->P().Device(sk), s.image, 64, {}), "") << sk;
    }
    EXPECT_EQ(fast::SkipLayoutDiff(plain->P().Device(3), s.image, 63, {20}), "");
}

// A block the scheme leaves out on one socket by design: that socket takes
// no part in the block (nothing reaches it, no failure), the others go on.
TEST(FastSchemes, ABlockLeftOutOnOneSocketReachesNoOther) {
    static const bench::TestDevice small = fast::Small64();
    fast::Setup s;
    s.device = &small;
    s.image = fast::Image(&small, 8);
    s.settings = {{"Bad block handling type", std::to_string(kHoleId)}};
    auto plain = SameOnEveryKind(s, {"blank", "program", "verify"});
    EXPECT_TRUE(plain->result.OperationsPassed());
    for (uint32_t sk = 1; sk <= 4; ++sk) EXPECT_EQ(plain->Host().Socket(sk).failuresTotal, 0u) << sk;
    for (uint32_t sk : {1u, 2u, 4u}) EXPECT_EQ(fast::SkipLayoutDiff(plain->P().Device(sk), s.image, 8, {}), "") << sk;
    for (uint32_t p = 0; p < 64; ++p) EXPECT_EQ(plain->P().Device(3).Page(3, p), nullptr) << "socket 3 block 3 page " << p;
    EXPECT_NE(plain->P().Device(3).Page(4, 0), nullptr);
}

}  // namespace

namespace {

// Host allocations of the engine paths failing in turn: each run ends
// with an error and gives back everything it took (the streaming path's
// private and scratch pages, the blank check's 0xFF page).
TEST(FastSchemes, AFailedHostAllocationLeavesNothingBehind) {
    static const bench::TestDevice small = fast::Small64();
    for (FpgaKind kind : {FpgaKind::PageEngine, FpgaKind::Streaming}) {
        SCOPED_TRACE(fast::KindName(kind));
        fast::Setup s;
        s.kind = kind;
        s.device = &small;
        s.image = fast::Image(&small, 6);
        s.settings = {{"Bad block handling type", std::to_string(kPerSocketId)}};
        // Block 2 out of the list: the streaming path passes it through its scratch page.
        s.before = [](bench::Bench& b) { b.Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 2, false); };
        auto clean = fast::Run(s, {"blank", "program", "verify"});
        ASSERT_TRUE(clean->result.OperationsPassed());
        const uint64_t count = clean->Host().Allocations();
        ASSERT_GT(count, 0u);
        // The first allocations in turn; past them the streaming path takes a
        // private page per per-socket page, all alike: a few of those.
        std::set<uint64_t> which = {count / 2, count - 1, count};
        for (uint64_t n = 1; n <= std::min<uint64_t>(count, 16); ++n) which.insert(n);
        for (uint64_t n : which) {
            SCOPED_TRACE(n);
            s.hostFaults = hostsim::HostFaults{-1, static_cast<int64_t>(n), false};
            auto b = fast::Run(s, {"blank", "program", "verify"});
            EXPECT_FALSE(b->result.OperationsPassed());
            EXPECT_EQ(b->Host().OutstandingBlocks(), 0u);
            EXPECT_EQ(b->result.poolBlocksLeft, 0u);
        }
    }
}

}  // namespace
