// The streaming path: the stream position between jobs, a stop that the
// position allows or not, the ring kept in step with the image, and the
// drain of a job that stopped early.
#include <gtest/gtest.h>

#include <cstring>

#include "LM_Phapi.h"
#include "board/console_sinks.h"
#include "support/fast_support.h"

namespace {

using fpgasim::FpgaKind;

fast::Setup Streaming(std::vector<uint8_t> img) {
    fast::Setup s;
    s.kind = FpgaKind::Streaming;
    s.image = std::move(img);
    s.bad[1] = {5, 37};
    s.bad[3] = {3, 4, 40};
    return s;
}

// A verify at the position of the program before it: no seek, and a stop
// answer ends it at the first failure with the verify failure, whichever
// page of the block it is (the fill level of the ring is not checked in a
// block stopped part-way).
TEST(FastStream, AVerifyAtTheSamePositionStopsAtItsFirstFailure) {
    const auto img = fast::Image(nullptr, 16);
    for (uint32_t page : {20u, 21u, 22u, 23u}) {
        SCOPED_TRACE(page);
        fast::Setup s = Streaming(img);
        s.faults = {{1, "flip:11:" + std::to_string(page) + ":77"}};  // logical 10 on socket 1
        s.hostFaults.miscompareStop = true;
        console::Capture console;
        auto b = fast::Run(s, {"program", "verify"});
        EXPECT_EQ(b->Op("program")->result, 0);
        const auto* verify = b->Op("verify");
        ASSERT_NE(verify, nullptr);
        EXPECT_FALSE(verify->error.has_value()) << verify->error->message;
        EXPECT_EQ(verify->result, RES_VERIFY_FAIL);
        EXPECT_EQ(fast::Failures(*b, 1), std::vector<std::string>{"op5@10." + std::to_string(page) + "/0"});
        EXPECT_EQ(console.Text().find("runnning Seek"), std::string::npos);
        EXPECT_EQ(console.Text().find("Calc CRC"), std::string::npos) << "the position did not change";
        EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
    }
}

// The first streaming job after power-up streams from a new position: a
// failure is reported (and recorded in the platform object) but the stop
// answer does not end the job.
TEST(FastStream, AProgramFromANewPositionStreamsOnAfterAFailure) {
    const auto img = fast::Image(nullptr, 16);
    fast::Setup s = Streaming(img);
    s.faults = {{2, "program-fail:10"}};
    s.hostFaults.miscompareStop = true;
    auto b = fast::Run(s, {"program"});
    EXPECT_EQ(b->Op("program")->result, 0);
    EXPECT_EQ(fast::Failures(*b, 2), std::vector<std::string>{"op3@10.0/0"});
    const auto rec = LM_Phapi::DutFailureGet(2);  // socket 2 is DUT 3
    EXPECT_TRUE(rec.failed);
    EXPECT_EQ(rec.op, DEV_OP_PROGRAM);
    EXPECT_EQ(rec.address, 10u << 12);
    for (uint32_t sk : {1u, 3u, 4u}) EXPECT_EQ(fast::SkipLayoutDiff(b->P().Device(sk), img, 16, s.bad[sk]), "") << sk;
    EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
}

// A block left out of the program list: the streaming path passes its pages
// through the ring, so every later block lands from its own image bytes, as
// on the plain path. With a block base the host's list is asked at the
// logical block plus the base on every path.
TEST(FastStream, ABlockLeftOutOfTheListKeepsTheStreamInStep) {
    static const bench::TestDevice small = fast::Small64();
    static const bench::TestDevice based = [] {
        bench::TestDevice d = fast::Small64();
        d.params.blockBase = 2;
        return d;
    }();
    struct Row {
        const char* name;
        const bench::TestDevice* device;
        uint32_t hostBlock;  // deselected in the host's list: logical 5 with the record's base
    } rows[] = {{"base_0", &small, 5}, {"base_2", &based, 7}};
    const auto img = fast::Image(&small, 12);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<bench::Bench> plain;
        for (FpgaKind kind : fast::kKinds) {
            SCOPED_TRACE(fast::KindName(kind));
            fast::Setup s = Streaming(img);
            s.kind = kind;
            s.device = row.device;
            s.bad[1] = {2};
            s.bad[3] = {};
            s.before = [&](bench::Bench& b) { b.Host().BlockSelectSet(BLOCK_LIST_PROGRAM, row.hostBlock, false); };
            auto b = fast::Run(s, {"program", "verify"});
            EXPECT_TRUE(b->result.OperationsPassed());
            EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
            // Logical 5 is not written; the others are where the skip puts them.
            const auto at = fast::SkipPlacement(12, s.bad[1], 64);
            EXPECT_EQ(b->P().Device(1).Page(at[5], 0), nullptr);
            EXPECT_EQ(std::memcmp(b->P().Device(1).Page(at[6], 9), img.data() + (6u * 64 + 9) * 2176, 2176), 0);
            if (plain == nullptr) {
                plain = std::move(b);
                continue;
            }
            for (uint32_t sk = 1; sk <= 4; ++sk)
                EXPECT_EQ(fast::DeviceDiff(plain->P().Device(sk), b->P().Device(sk)), "") << sk;
        }
    }
}

// A job that stops at once from a new position still streams the rest of
// its range through the byte counters, into the module's own scratch page:
// the host's window comes out unchanged, nothing is left allocated, and the
// mass storage is told how far the stream went.
TEST(FastStream, AStoppedJobDrainsTheStreamAndLeavesTheWindow) {
    const auto img = fast::Image(nullptr, 6);
    bench::Bench b(nullptr, FpgaKind::Streaming);
    b.Host().ImageSet(img);
    console::Capture console;
    int result = -1;
    std::vector<uint8_t> window = img;
    fast::InModule(b, [&](StdNand& nand) {
        nand.Initialize();
        nand.PowerUp();
        b.Host().CurrentOpSet(OP_CODE_PROGRAM);
        ImagePageInfo info;
        info.beg_data_p = window.data();
        info.end_data_p = window.data() + window.size() - 1;
        info.num_sectors = 6;
        info.source_mode = SOURCE_MODE_MASS_STORAGE;
        info.stream_pos_hi = info.stream_pos_lo = 0;
        b.Host().FaultsSet(hostsim::HostFaults{0, -1, false});  // every check asks to stop
        result = nand.Program(info);
        b.Host().FaultsSet(hostsim::HostFaults{});
        nand.PowerDown();
    });
    EXPECT_EQ(result, RES_PROG_FAIL) << "a stop request before the first block";
    EXPECT_NE(console.Text().find("StdNand::Program_ZR() blk 0 to 5 - Calc CRC"), std::string::npos);
    EXPECT_EQ(window, img);
    EXPECT_EQ(b.Host().MassStoragePosition(), 6u * 64 * 2176 - 0x2000) << "every sector loaded past the first 16";
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    for (uint32_t sk = 1; sk <= 4; ++sk) EXPECT_EQ(b.P().Device(sk).Page(0, 0), nullptr) << "nothing programmed";
    EXPECT_TRUE(b.P().fpga.Faults().empty());
}

}  // namespace
