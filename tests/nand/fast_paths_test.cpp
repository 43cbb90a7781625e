// The page-engine and streaming paths against the plain path: the same jobs
// on the three FPGA kinds land the same bytes on every device and give every
// socket the same verdict; each path reports a failure at its own address.
#include <gtest/gtest.h>

#include <cstring>

#include "board/console_sinks.h"
#include "nand/faults.h"
#include "support/fast_support.h"

namespace {

using fast::KindName;
using fpgasim::FpgaKind;

const std::set<uint32_t> kBad1 = {5, 37};
const std::set<uint32_t> kBad3 = {3, 4, 40};

fast::Setup Layout(FpgaKind kind, const bench::TestDevice* dev, std::vector<uint8_t> image) {
    fast::Setup s;
    s.kind = kind;
    s.device = dev;
    s.image = std::move(image);
    s.bad[1] = kBad1;
    s.bad[3] = kBad3;
    return s;
}

uint32_t Logical(const bench::TestDevice* dev, size_t imageBytes) {
    const uint64_t bb = dev != nullptr ? fast::BlockBytes(*dev) : 64u * 2176u;
    return static_cast<uint32_t>((imageBytes + bb - 1) / bb);
}

void ExpectSameRun(const bench::Bench& a, const bench::Bench& b) {
    ASSERT_EQ(a.result.operations.size(), b.result.operations.size());
    for (size_t i = 0; i < a.result.operations.size(); ++i) {
        const auto& x = a.result.operations[i];
        const auto& y = b.result.operations[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.result, y.result) << x.name;
        EXPECT_EQ(x.error.has_value(), y.error.has_value()) << x.name;
    }
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_EQ(fast::Failures(a, s), fast::Failures(b, s)) << "socket " << s;
        EXPECT_EQ(fast::DeviceDiff(a.platform->Device(s), b.platform->Device(s)), "") << "socket " << s;
    }
}

struct IdentityRow {
    const char* name;
    const bench::TestDevice* device;
    uint32_t blocks;
    uint32_t tail;  // bytes of a last partial block
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> jobs;
};

// The central check: blank, program and verify on four sockets with factory
// bad blocks on two, on every FPGA kind.
TEST(FastPaths, EveryKindLandsTheSameImagesAndReports) {
    // A blank check covers every block of the scheme's range: the rows with
    // one run on the 64-block record.
    static const bench::TestDevice page2112 = fast::Page2112();
    static const bench::TestDevice small = fast::Small64();
    const IdentityRow rows[] = {
        {"few_hundred_blocks", nullptr, 300, 0, {}, {"program", "verify"}},
        {"partial_last_block", nullptr, 61, 5000, {}, {"program", "verify"}},
        {"page_2048_64", &page2112, 45, 0, {}, {"program", "verify"}},
        {"blank_program_verify", &small, 50, 0, {}, {"blank", "program", "verify"}},
        {"verify_after_programming", nullptr, 40, 0, {{"Verify After Programming", "1"}}, {"program", "verify"}},
        {"verify_level_25", &small, 30, 0, {{"Verify Level", "25"}}, {"blank", "program", "verify"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto img = fast::Image(row.device, row.blocks, row.tail);
        std::unique_ptr<bench::Bench> plain;
        for (FpgaKind kind : fast::kKinds) {
            SCOPED_TRACE(KindName(kind));
            fast::Setup s = Layout(kind, row.device, img);
            s.settings = row.settings;
            console::Capture console;
            auto b = fast::Run(s, row.jobs);
            ASSERT_TRUE(b->result.OperationsPassed()) << b->result.problem;
            EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
            const uint32_t logical = Logical(row.device, img.size());
            for (uint32_t sk = 1; sk <= 4; ++sk) {
                EXPECT_EQ(b->Host().Socket(sk).failuresTotal, 0u) << sk;
                EXPECT_EQ(fast::SkipLayoutDiff(b->P().Device(sk), img, logical, s.bad[sk]), "") << "socket " << sk;
            }
            // The engine did the work on the accelerated kinds.
            EXPECT_EQ(b->P().fpga.EngineOps() > 0, kind != FpgaKind::Standard);
            const bool streamed = console.Text().find("StdNand::Program_ZR()") != std::string::npos;
            EXPECT_EQ(streamed, kind == FpgaKind::Streaming);
            if (plain == nullptr) plain = std::move(b);
            else ExpectSameRun(*plain, *b);
        }
    }
}

}  // namespace

namespace {

struct FaultRow {
    const char* name;
    uint32_t socket;
    const char* fault;
    bool afterScan;            // armed once the power-up scan is over
    const char* expected[3];   // the socket's failure per kind: standard, page engine, streaming
    uint8_t engineMask;        // the page engine's raw DUT mask (0: not checked); a DUT whose
                               // engine program fails or times out has both its bits set
};

// Armed when the module first asks about logical block 10 after the
// power-up scan: the block's first operation is then its program.
void ArmAfterScan(bench::Bench& b, uint32_t socket, const std::string& fault) {
    nandsim::SimNand& dev = b.P().Device(socket);
    fast::OnProgramListAfterScan(b, 10, [&dev, fault] { dev.FaultAdd(nandsim::ParseFault(fault, dev.Geo())); });
}

// Logical block 10 of a 24-block image; the failure each path reports.
TEST(FastPaths, AFaultFailsItsSocketAloneAtThePathsOwnAddress) {
    const auto img = fast::Image(nullptr, 24);
    // The plain compare leaves the page's last byte in the compare register;
    // the engine paths leave the ready mask of the last wait (page engine) or
    // report 0 (streaming).
    const std::string lastByte = std::to_string(img[(10u * 64 + 3) * 2176 + 2175]);
    const std::string flipPlain = "op5@10.3/" + lastByte;
    const std::string flipLastPlain = "op5@10.63/" + std::to_string(img[(10u * 64 + 63) * 2176 + 2175]);
    const FaultRow rows[] = {
        {"program_fail", 2, "program-fail:10", false, {"op3@10.1/192", "op3@10.1/192", "op3@10.0/0"}, 0x44},
        {"stuck_busy_block", 4, "stuck-busy:10", true, {"op3@10.1/192", "op3@10.1/192", "op3@10.0/0"}, 0x11},
        {"flip_beyond_allowance", 1, "flip:11:3:100", false, {flipPlain.c_str(), "op5@10.3/64", "op5@10.3/0"}, 0x08},
        // The engine's last compare of a block is taken once, for that page.
        {"flip_last_page", 1, "flip:11:63:100", false, {flipLastPlain.c_str(), "op5@10.63/64", "op5@10.63/0"}, 0x08},
        // The scan's mark read is the block's first operation.
        {"stuck_busy_block_at_power_up", 4, "stuck-busy:10", false,
         {"op6@10.2048/0", "op6@10.2048/0", "op6@10.2048/0"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int k = 0; k < 3; ++k) {
            const FpgaKind kind = fast::kKinds[k];
            SCOPED_TRACE(KindName(kind));
            fast::Setup s = Layout(kind, nullptr, img);
            if (row.afterScan) s.before = [&](bench::Bench& b) { ArmAfterScan(b, row.socket, row.fault); };
            else s.faults = {{row.socket, row.fault}};
            auto b = fast::Run(s, {"program", "verify"});
            EXPECT_EQ(b->Op("program")->result, 0);
            EXPECT_EQ(b->Op("verify")->result, 0);
            EXPECT_EQ(fast::Failures(*b, row.socket), std::vector<std::string>{row.expected[k]});
            if (kind == FpgaKind::PageEngine && row.engineMask != 0) {
                ASSERT_EQ(b->Host().Reports().size(), 1u);
                EXPECT_EQ(b->Host().Reports()[0].rawMask, row.engineMask);
            }
            for (uint32_t sk = 1; sk <= 4; ++sk) {
                if (sk == row.socket) continue;
                EXPECT_EQ(b->Host().Socket(sk).failuresTotal, 0u) << sk;
                EXPECT_EQ(fast::SkipLayoutDiff(b->P().Device(sk), img, 24, s.bad[sk]), "") << "socket " << sk;
            }
            EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
        }
    }
}

// "Verify After Programming": on the page engine the engine reads every page
// back as it programs it and the separate verify of a program-and-verify job
// is left out; the other kinds verify as usual. No socket whose page did not
// land passes on any kind.
TEST(FastPaths, VerifyAfterProgrammingFailsTheSameSockets) {
    const auto img = fast::Image(nullptr, 16);
    struct Row {
        const char* name;
        uint32_t socket;
        const char* fault;
        int op[3];  // operation of the socket's failure per kind
    } rows[] = {
        {"program_fail", 2, "program-fail:10", {3, 3, 3}},
        {"flip", 1, "flip:11:3:100", {5, 3, 5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(KindName(fast::kKinds[k]));
            fast::Setup s = Layout(fast::kKinds[k], nullptr, img);
            s.settings = {{"Verify After Programming", "1"}};
            s.faults = {{row.socket, row.fault}};
            console::Capture console;
            auto b = fast::Run(s, {"program", "verify"});
            EXPECT_TRUE(b->result.OperationsPassed());
            ASSERT_EQ(b->Host().Socket(row.socket).failuresTotal, 1u);
            EXPECT_EQ(b->Host().Socket(row.socket).failures[0].op, row.op[k]);
            for (uint32_t sk = 1; sk <= 4; ++sk) {
                if (sk == row.socket) continue;
                EXPECT_EQ(b->Host().Socket(sk).failuresTotal, 0u) << sk;
            }
            const bool skipped = console.Text().find("Verify After Programming - Skip separate Verify") != std::string::npos;
            EXPECT_EQ(skipped, fast::kKinds[k] == FpgaKind::PageEngine);
            EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
        }
    }
}

// "Verify Level" 25 on 64-page blocks: the page engine checks pages 0 to 15
// of each block; the plain and the streaming paths check every page.
TEST(FastPaths, VerifyLevelChecksTheFirstPagesOnTheEngine) {
    static const bench::TestDevice small = fast::Small64();
    const auto img = fast::Image(&small, 12);
    for (FpgaKind kind : fast::kKinds) {
        for (uint32_t page : {15u, 16u}) {
            SCOPED_TRACE(std::string(KindName(kind)) + " page " + std::to_string(page));
            fast::Setup s;
            s.kind = kind;
            s.device = &small;
            s.image = img;
            s.settings = {{"Verify Level", "25"}};
            s.faults = {{3, "flip:6:" + std::to_string(page) + ":9"}};
            console::Capture console;
            auto b = fast::Run(s, {"program", "verify"});
            EXPECT_TRUE(b->result.OperationsPassed());
            const bool fails = kind != FpgaKind::PageEngine || page < 16;
            EXPECT_EQ(b->Host().Socket(3).failuresTotal, fails ? 1u : 0u);
            if (kind == FpgaKind::PageEngine) {
                EXPECT_NE(console.Text().find("StdNand::Verify_SM() - Verifying 16 device pages per device block"),
                          std::string::npos);
            }
        }
    }
}

struct BlankRow {
    const char* name;
    uint32_t block, page;
    const char* level;
    const char* expected[3];  // standard, page engine, streaming ("" = passes)
};

// A word that is not blank: the plain path reports the word, the engine the
// page; "Verify Level" limits the pages the engine checks.
TEST(FastPaths, BlankCheckReportsPerPath) {
    static const bench::TestDevice small = fast::Small64();
    const BlankRow rows[] = {
        {"page_2", 3, 2, nullptr, {"op1@3.9/65535", "op1@3.2/65535", "op1@3.2/65535"}},
        {"page_20_level_25", 3, 20, "25", {"op1@3.27/65535", "", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(KindName(fast::kKinds[k]));
            fast::Setup s;
            s.kind = fast::kKinds[k];
            s.device = &small;
            if (row.level != nullptr) s.settings = {{"Verify Level", row.level}};
            s.before = [&](bench::Bench& b) {
                std::vector<uint8_t> page(2176, 0xFF);
                page[7] = 0x5A;
                b.P().Device(4).PageLoad(row.block, row.page, page.data());
            };
            auto b = fast::Run(s, {"blank"});
            const std::string want = row.expected[k];
            EXPECT_EQ(fast::Failures(*b, 4), want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want});
            for (uint32_t sk = 1; sk <= 3; ++sk) EXPECT_EQ(b->Host().Socket(sk).failuresTotal, 0u);
            EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
        }
    }
}

TEST(FastPaths, EraseThenBlankOnTheEngine) {
    static const bench::TestDevice small = fast::Small64();
    for (FpgaKind kind : {FpgaKind::PageEngine, FpgaKind::Streaming}) {
        SCOPED_TRACE(KindName(kind));
        fast::Setup s = Layout(kind, &small, fast::Image(&small, 20));
        auto b = fast::Run(s, {"program"});
        ASSERT_TRUE(b->result.OperationsPassed());
        fast::RunAgain(*b, {"blank"});
        EXPECT_EQ(b->Op("blank")->result, RES_BLANK_FAIL) << "programmed blocks are not blank";
        fast::RunAgain(*b, {"erase", "blank"});
        EXPECT_TRUE(b->result.OperationsPassed());
        for (uint32_t sk = 1; sk <= 4; ++sk) {
            EXPECT_EQ(b->Host().Socket(sk).failuresTotal, 0u);
            EXPECT_EQ(fast::SkipLayoutDiff(b->P().Device(sk), {}, 0, s.bad[sk]), "") << sk;
        }
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
    }
}

// "Disable Zephrun" on a streaming FPGA: the page engine does the job.
TEST(FastPaths, DisableZephrunTakesThePageEngine) {
    const auto img = fast::Image(nullptr, 6);
    for (const char* disable : {"0", "1"}) {
        SCOPED_TRACE(disable);
        fast::Setup s = Layout(FpgaKind::Streaming, nullptr, img);
        s.settings = {{"Disable Zephrun", disable}};
        console::Capture console;
        auto b = fast::Run(s, {"program", "verify"});
        EXPECT_TRUE(b->result.OperationsPassed());
        const std::string text = console.Text();
        const bool zr = std::string(disable) == "0";
        EXPECT_EQ(text.find("StdNand::Program_ZR()") != std::string::npos, zr);
        EXPECT_EQ(text.find("StdNand::Program_SM()") != std::string::npos, !zr);
        EXPECT_EQ(text.find("StdNand::Verify_SM()") != std::string::npos, !zr);
        EXPECT_EQ(b->Logged("Disable ZR as special feature disabled it"), !zr);
        for (uint32_t sk = 1; sk <= 4; ++sk) EXPECT_EQ(fast::SkipLayoutDiff(b->P().Device(sk), img, 6, s.bad[sk]), "");
    }
}

}  // namespace

namespace {

// A page larger than a page-RAM bank (4096 bytes below revision 4) is
// refused before the engine starts; on a revision with a second page RAM it
// fits and lands as on the plain path.
TEST(FastPaths, APageLargerThanTheBankIsRefused) {
    static const bench::TestDevice big = [] {
        bench::TestDevice d = fast::Small64();
        d.params.mainAreaWords = 4096;
        d.sectors.sectors[0] = DEVSECTOR{BeU32::of(0), BeU32::of(64 * 4224 - 1)};
        return d;
    }();
    const auto img = fast::Image(&big, 4);
    for (uint8_t revision : {3, 6}) {
        SCOPED_TRACE(static_cast<int>(revision));
        fast::Setup s;
        s.kind = FpgaKind::PageEngine;
        s.device = &big;
        s.image = img;
        s.before = [revision](bench::Bench& b) { b.P().fpga.VersionSet(0xF110, revision); };
        auto b = fast::Run(s, {"program", "verify"});
        const auto* op = b->Op("program");
        ASSERT_NE(op, nullptr);
        if (revision == 3) {
            ASSERT_TRUE(op->error.has_value());
            EXPECT_EQ(op->error->code, 553u);
            EXPECT_EQ(op->error->message, "Page of 4224 bytes does not fit the FPGA's page RAM bank of 4096 bytes");
            EXPECT_EQ(b->P().fpga.EngineOps(), 0u);
            for (uint32_t sk = 1; sk <= 4; ++sk) EXPECT_EQ(b->P().Device(sk).StoredPages(), 0u);
        } else {
            EXPECT_TRUE(b->result.OperationsPassed()) << (op->error ? op->error->message : "");
            for (uint32_t sk = 1; sk <= 4; ++sk) EXPECT_EQ(fast::SkipLayoutDiff(b->P().Device(sk), img, 4, {}), "");
        }
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
    }
}

}  // namespace
