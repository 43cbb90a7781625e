// StdNand construction and Initialize: settings, errors, lifetime.
#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "board/console_sinks.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;

// One table row: the settings to apply and the outcome to expect. When error is nonzero, message
// must be set, because it goes straight into a string search; only rows with error 0 may leave it
// nullptr, and then no console line is checked.
struct SettingRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> features;
    uint32_t error;             // 0: Initialize passes
    const char* message;        // the error's message, or a console line that must appear
    const char* posted;         // an event-log line that must appear (nullptr: none)
    const char* notPosted;      // an event-log text that must not appear
};

TEST(StdNandInitialize, SpecialFeatures) {
    // The limit rows come in pairs around the boundary. 2048 bad blocks equals the block count, so
    // it is dropped and 40 stays in force, while 2047 is accepted. Mark position 128 is dropped in
    // the same way and leaves 0, while 5 is taken. The comma ending most of the expected texts
    // stops a longer number from matching by its prefix.
    const SettingRow rows[] = {
        {"max_allowed_equal_to_blocks_ignored", {{"BB: max allowed", "2048"}}, 0,
         "m_BlkBadMax = #40, m_BadBlkmarkOffset = #0", nullptr, nullptr},
        {"max_allowed_one_less_taken", {{"BB: max allowed", "2047"}}, 0, "m_BlkBadMax = #2047,", nullptr, nullptr},
        {"mark_position_equal_to_spare_ignored", {{"BB: mark position", "128"}}, 0, "m_BadBlkmarkOffset = #0,",
         nullptr, nullptr},
        {"mark_position_taken", {{"BB: mark position", "5"}}, 0, "m_BadBlkmarkOffset = #5,", nullptr, nullptr},
        {"verify_level_75", {{"Verify Level", "75"}}, 553, "Unexpected setting for Verify Level", "Verify Level=75",
         nullptr},
        {"verify_after_programming_2", {{"Verify After Programming", "2"}}, 553,
         "Unexpected setting for Verify After Programming", "Verify After Programming=2", nullptr},
        {"extra_ids_11_post_nothing", {{"extra ID: check extra IDs", "11"}}, 0, nullptr, nullptr, "check #"},
        {"extra_ids_2", {{"extra ID: check extra IDs", "2"}, {"extra ID: 1th ID value", "0x10"}, {"extra ID: 2th ID value", "0x95"}}, 0, nullptr,
         "check #2 extra IDs: _0x10_0x95", nullptr},
        {"fill00_outside_program_job", {{"Fill00 to Initial BB", "1"}}, 553,
         "\"Fill00 to Initial BB\" can only be used in Program Job", nullptr, nullptr},
        {"error_bits_15_on_standard_fpga", {{"Error bits allowed in one page", "15"}}, 553,
         "Error bits allowed per page exceeds maximum of 14", "Error bits allowed in one page=15", nullptr},
        {"unknown_scheme", {{"Bad block handling type", "5"}}, 553, "Unsupported Bad block handling type ID=0x 5",
         nullptr, nullptr},
        {"not_a_number", {{"BB: max allowed", "many"}}, 553, "\"BB: max allowed\"", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh capture for each row keeps text printed by an earlier row from satisfying this
        // one. It is opened before the Bench so that output from construction onwards is caught.
        console::Capture cap;
        Bench b;
        for (const auto& [k, v] : row.features) b.Set(k, v);
        b.Run({"id"});
        // Even the rows that expect an error must get past construction, since bad settings are
        // reported by Initialize. A failed ASSERT leaves the whole test, so the remaining rows are
        // then not run.
        ASSERT_TRUE(b.result.handedOver) << b.result.problem;
        const auto* init = b.Op("initialize");
        ASSERT_NE(init, nullptr);
        if (row.error == 0) {
            // The message after << is evaluated only when the expectation fails, which is exactly
            // when error holds a value, so the dereference is valid.
            EXPECT_FALSE(init->error.has_value()) << init->error->message;
            EXPECT_TRUE(b.result.OperationsPassed());
            if (row.message != nullptr) {
                EXPECT_NE(cap.Text().find(row.message), std::string::npos) << cap.Text();
            }
        } else {
            ASSERT_TRUE(init->error.has_value());
            EXPECT_EQ(init->error->code, row.error);
            EXPECT_NE(init->error->message.find(row.message), std::string::npos) << init->error->message;
            // The job asked for "id" as well, so a single recorded operation shows that nothing
            // ran after the failed Initialize.
            EXPECT_EQ(b.result.operations.size(), 1u) << "an Initialize error ends the job";
        }
        if (row.posted != nullptr) {
            EXPECT_TRUE(b.Logged(row.posted)) << row.posted;
        }
        if (row.notPosted != nullptr) {
            EXPECT_FALSE(b.Logged(row.notPosted)) << row.notPosted;
        }
        // Checked for passing and failing rows alike: an Initialize that stops halfway must still
        // give back its pool and host blocks.
        EXPECT_EQ(b.result.poolBlocksLeft, 0u);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

TEST(StdNandInitialize, DieRecordsAndValuesRefused) {
    struct Row {
        const char* name;
        // Edits a fresh copy of the shipped device, so each row differs from a working setup only
        // by what it sets here.
        std::function<void(bench::TestDevice&)> change;
        const char* message;
    };
    const Row rows[] = {
        {"two_dies_without_info", [](auto& d) { d.parms.devFlags = BeU32::of(0x100); },
         "Error: No die info while die numbers > 1"},
        {"die_ends_at_device_end",
         [](auto& d) {
             d.parms.devFlags = BeU32::of(0x100);
             d.withDies = true;
             d.dies[0] = NandDieInfo{0xDA, 8, 0, 1023, {}};
             // Die ranges include their end block: 0 to 1023 is 1024 blocks and the next die
             // starts at 1024. With 2048 blocks the last valid end is 2047, so 2048 is one too
             // many.
             d.dies[1] = NandDieInfo{0xDA, 8, 1024, 2048, {}};
         },
         "Die 1 covers blocks 1024 to 2048"},
        {"die_starts_after_its_end",
         [](auto& d) {
             d.parms.devFlags = BeU32::of(0x100);
             d.withDies = true;
             d.dies[0] = NandDieInfo{0xDA, 8, 0, 1023, {}};
             // Both numbers lie inside the device, so only their reversed order can cause the
             // refusal.
             d.dies[1] = NandDieInfo{0xDA, 8, 1500, 1400, {}};
         },
         "Die 1 covers blocks 1500 to 1400"},
        {"die_value_beyond_32_bits",
         [](auto& d) {
             d.ctor64 = true;
             // The value is 0x100000000, the smallest that needs 33 bits. The operand must be 64
             // bits wide before the shift, because shifting a 32-bit integer by 32 is undefined.
             d.dieValues[4] = uint64_t{1} << 32;
         },
         "Die value whole user-data size (0x100000000) does not fit 32 bits"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bench::TestDevice dev = bench::Shipped();
        row.change(dev);
        // The device must be changed before the Bench receives its address. Being declared first,
        // it also outlives the Bench.
        Bench b(&dev);
        b.Run({"id"});
        const auto* init = b.Op("initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->error.has_value());
        EXPECT_EQ(init->error->code, 553u);
        EXPECT_NE(init->error->message.find(row.message), std::string::npos) << init->error->message;
        EXPECT_EQ(b.result.poolBlocksLeft, 0u);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

// Unlike an Initialize error, which is recorded with code 553 on an operation, a failed
// construction check yields no algorithm to hand over, so the evidence is on the console.
TEST(StdNandConstruction, FailedChecksBeforeAnyHostOfferNoObject) {
    struct Row {
        const char* name;
        std::function<void(bench::TestDevice&)> change;
        const char* text;
    };
    const Row rows[] = {
        {"oldest_ctor_outside_legacy_list", [](auto& d) { d.oldestCtor = true; },
         "Obsolete ctor used; please use Parameterset with Pins"},
        {"k207_without_se_169",
         [](auto& d) {
             d.parms.adapterNum = BeU32::of(StdNand::Adapters().seLine169);
             d.params.pinSE = 0;
         },
         "m_pinSE must be A9 on adapter K207"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bench::TestDevice dev = bench::Shipped();
        row.change(dev);
        console::Capture cap;
        Bench b(&dev);
        b.Run({"id"});
        EXPECT_FALSE(b.result.handedOver);
        // The text stops before the line number, so edits that move the check within its source do
        // not break the test.
        EXPECT_NE(cap.Text().find(std::string("Error at stdnand line ")), std::string::npos) << cap.Text();
        EXPECT_NE(cap.Text().find(row.text), std::string::npos) << cap.Text();
        EXPECT_NE(cap.Text().find("LmAlgInit():  Unable to create algorithm.\n"), std::string::npos);
        EXPECT_EQ(b.result.poolBlocksLeft, 0u);
    }
}

// Uses the same constructor flag that is refused on the shipped adapter, but with an adapter taken
// from the legacy list, where it must succeed.
TEST(StdNandConstruction, OldestCtorOnALegacyAdapterTakesTheLegacyLines) {
    bench::TestDevice dev = bench::Shipped();
    dev.oldestCtor = true;
    dev.parms.adapterNum = BeU32::of(StdNand::Adapters().legacyMode[0]);
    bench::Select(dev);
    ModuleStaticsReset();
    // Declared outside the inner block because the object is destroyed after the console capture
    // has ended.
    TWAlgorithm* a = nullptr;
    {
        console::Capture cap;
        bench::TestDevice& sel = dev;
        // The initialisers are positional, so their order must follow the field order of
        // StdNandParams.
        StdNandParams old{sel.params.devBlocks, sel.params.imgBlocks, sel.params.pagesPerBlock, sel.params.blkBadMax,
                          sel.params.mainAreaWords, sel.params.spareAreaWords, sel.params.aleStyle,
                          sel.params.readTimeout, sel.params.resetTimeout};
        StdNand* n = StdNand::CreateObj(&sel.parms, &sel.pins, &sel.sectors, &old, false);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->AlgoTypeGet(), 5u);
        a = static_cast<FlashAlg*>(n);
        EXPECT_EQ(cap.Text().find("Error at"), std::string::npos);
    }
    // Only the algorithm itself is live, since Initialize has not run; after Initialize the count
    // is 3, with driver and scheme added.
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
    TWAlgorithm::AlgorithmDestruct(a);
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
}

TEST(StdNandInitialize, RunningTwiceKeepsWhatExists) {
    Bench b;
    osesim::Kernel kernel;
    ModuleStaticsReset();
    // An ASSERT that fails in this lambda returns from the lambda only, not from the test body.
    kernel.RunProcess("host", [&] {
        hostsim::ModuleSession s(kernel, b.Host());
        ASSERT_TRUE(s.HandOver());
        auto* alg = static_cast<StdNand*>(static_cast<FlashAlg*>(s.Algorithm()));
        alg->Initialize();
        // Both counts are taken after the first Initialize, so any block the second call allocates
        // in addition shows up as a difference.
        const size_t blocks = b.Host().OutstandingBlocks();
        const unsigned pool = LM_Phapi::PoolLiveBlocks();
        alg->Initialize();
        EXPECT_EQ(b.Host().OutstandingBlocks(), blocks);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), pool);
        EXPECT_EQ(pool, 3u) << "algorithm, driver and scheme";
        // Destroy comes before the zero checks, and Unload after them, so the counts show what
        // destroying the algorithm released by itself.
        s.Destroy();
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
        s.Unload();
    });
}

TEST(StdNandInitialize, IsSupportedAndTheConsoleOrder) {
    console::Capture cap;
    Bench b;
    b.Run({"id"});
    ASSERT_TRUE(b.result.OperationsPassed());
    const std::string text = cap.Text();
    // lm_alg_main prints its "Sent" line after the answer is on its way, so
    // the host's Initialize may print before it: that line is checked apart.
    const size_t received = text.find("LmAlgInit():  Received ptr to ProgAPI\n");
    ASSERT_NE(received, std::string::npos);
    EXPECT_GT(text.find("LmAlgInit():  Sent ptr to TWAlgorithm.\n"), received);
    EXPECT_LT(text.find("StdNand CtorInit\n"), received);
    size_t at = received;
    for (const char* line : {"Skip Bad Blocks", "StdNand::PowerUp\n", "StdNand::SetUpPrePowerUp\n",
                             "StdNand::SetUpPostPowerUp\n", "StdNand::IDCheck()\n", "StdNand::PowerDown()\n"}) {
        // Each search starts where the previous line was found, which is what checks the order.
        // After a miss the position stays put, so one absent line does not make the later ones
        // fail too.
        const size_t next = text.find(line, at);
        EXPECT_NE(next, std::string::npos) << line;
        if (next != std::string::npos) at = next;
    }
}

}  // namespace

namespace {

// The inner block ends the first Bench before the second is built. The second sets no feature, so
// a veto left over from the first run would keep the expected warning from being logged.
TEST(StdNandInitialize, TheZephrunVetoIsResetWithTheModule) {
    {
        Bench b(nullptr, fpgasim::FpgaKind::Streaming);
        b.Set("Disable Zephrun", "1");
        b.Run({"id"});
        EXPECT_TRUE(b.Logged("Disable ZR as special feature disabled it\n"));
    }
    // A second module life in the same process starts without the veto.
    Bench b(nullptr, fpgasim::FpgaKind::Streaming);
    b.Run({"id"});
    // The text must match the logged line character for character, including its spelling.
    EXPECT_TRUE(b.Logged("WARNNING: Zephrun can't fully support checking BB mark within data file\n"));
}

}  // namespace
