// NANDHardwareAPI: object life, Initialize's version table and options, the
// register and RAM self-tests, and InitPins, against the simulated FPGA.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "board/console_sinks.h"
#include "fpga/fpga_map.h"
#include "nand/NANDHardwareAPI.h"
#include "support/nand_bench.h"

namespace nandtest {
namespace {

using fpgasim::FpgaKind;

// Matches a whole log entry, not a part of one, so the wanted text must carry the trailing newline
// that the driver posts.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One row of the version table. The low 16 bits of versionWord are the FPGA version and the top
// byte is the revision: 0x0200F110 reads as version 0xF110, revision 2.
struct VersionCase {
    const char* name;
    FpgaKind kind;
    uint32_t versionWord;
    const char* logLine;  // posted besides the version line (nullptr: none)
    uint32_t errorCode;   // 0: Initialize returns 0
    const char* errorText;
    bool accelerated;
    // 0 unless the version is one of the Nand-ZR ones; there it equals the revision byte, as in
    // 0x0200F112, which gives 2.
    uint8_t zrRevision;
    bool recordRam;
};

// The rows sit on the borders of the classification: 7 is refused and 8 passes, F110 needs
// revision 3, F112 needs revision 2, and F116 is already accepted at revision 1. The last row is a
// version with no class of its own: it passes without a driver line and without acceleration. A
// new version needs a row here with the exact text the driver posts.
const VersionCase kVersions[] = {
    {"version_7_is_refused", FpgaKind::Standard, 0x00000007,
     "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n", 553, "wrong FPGA version",
     false, 0, false},
    {"version_8_is_standard", FpgaKind::Standard, 0x00000008, "Using standard FPGA (0x8)\n", 0, "", false, 0, false},
    {"standard_kind", FpgaKind::Standard, 0x00000100, "Using standard FPGA (0x100)\n", 0, "", false, 0, false},
    {"nandx16_tsop", FpgaKind::Standard, 0x0000F019, "Using Nandx16 TSOP FPGA (0xF019)\n", 0, "", false, 0, false},
    {"F110_revision_2_is_obsolete", FpgaKind::PageEngine, 0x0200F110,
     "Using Nand accelerated FPGA (0xF110; revision 2)\n", 32, "obsolete FPGA revision 0x2", false, 0, false},
    {"F110_revision_3", FpgaKind::PageEngine, 0x0300F110, "Using Nand accelerated FPGA (0xF110; revision 3)\n", 0,
     "", true, 0, false},
    {"F116_revision_1_is_accepted", FpgaKind::PageEngine, 0x0100F116,
     "Using Nand accelerated FPGA (0xF116; revision 1)\n", 0, "", true, 0, true},
    {"page_engine_kind", FpgaKind::PageEngine, 0x0600F116, "Using Nand accelerated FPGA (0xF116; revision 6)\n", 0,
     "", true, 0, true},
    {"F112_streaming_revision_1_is_obsolete", FpgaKind::Streaming, 0x0100F112,
     "Using Nand-ZR FPGA (0xF112; revision 1)\n", 32, "obsolete FPGA revision 0x1", true, 1, false},
    {"F112_streaming_revision_2", FpgaKind::Streaming, 0x0200F112, "Using Nand-ZR FPGA (0xF112; revision 2)\n", 0,
     "", true, 2, false},
    {"streaming_kind", FpgaKind::Streaming, 0x0200F117, "Using Nand-ZR FPGA (0xF117; revision 2)\n", 0, "", true, 2,
     true},
    {"unknown_version_above_0xFFF", FpgaKind::Standard, 0x0300E123, nullptr, 0, "", false, 0, false},
};

// Each row gets its own bench, so registers, event log and bus faults start fresh. The object is
// made, initialised and freed inside Run, which hands back a raised HostError as err; the logs are
// then compared outside.
TEST(NandApiInitialize, ClassifiesEveryVersionOfTheTable) {
    for (const VersionCase& c : kVersions) {
        SCOPED_TRACE(c.name);
        Bench bench(BenchConfig{c.kind, c.versionWord, {}, false, {}});
        // Has to exist before Run, because the version and driver lines are checked on the console
        // as well as in the host's event log.
        console::Capture console;
        NANDHardwareAPI* api = nullptr;
        const auto err = bench.Run([&] {
            api = NANDHardwareAPI::CreateObj();
            // Frees the object on both ways out of the lambda. When Initialize raises, this
            // destructor runs during the unwinding, still inside Run.
            struct Free {
                NANDHardwareAPI* a;
                ~Free() { a->DeleteObj(); }
            } free{api};
            EXPECT_EQ(api->FpgaVersion(), 12) << "the version before Initialize";
            EXPECT_EQ(api->BusWidth(), 8);
            // In the refused rows the error leaves the lambda at this call, so the getters below
            // are compared just for rows whose errorCode is 0.
            EXPECT_EQ(api->Initialize(&bench.Host(), false), 0);
            EXPECT_EQ(api->SpeedUpInstalled(), c.accelerated);
            EXPECT_EQ(api->ZrRevision(), c.zrRevision);
            EXPECT_EQ(api->HasErrorRecordRam(), c.recordRam);
            // Either condition is enough: a Nand-ZR revision of at least 2, or version 0xF117. So
            // 0x0200F112 passes by its revision, while 0x0300F110 has ZR revision 0 and must
            // answer false.
            EXPECT_EQ(api->IsZRSupported(), c.zrRevision >= 2 || (c.versionWord & 0xFFFF) == 0xF117);
        });
        const auto& log = bench.Host().EventLog();
        char versionLine[64];
        // Builds the expected line from the same word the FPGA reports: 0x0600F116 gives "FPGA
        // version (0xF116; revision 6)". Bits 16 to 23 appear in neither number. The longest
        // possible line has 36 characters, so the 64-byte buffer suffices.
        std::snprintf(versionLine, sizeof versionLine, "FPGA version (0x%X; revision %u)\n", c.versionWord & 0xFFFF,
                      c.versionWord >> 24);
        EXPECT_TRUE(Contains(log, versionLine));
        EXPECT_NE(console.Text().find(versionLine), std::string::npos);
        if (c.logLine != nullptr) {
            EXPECT_TRUE(Contains(log, c.logLine));
            EXPECT_NE(console.Text().find(c.logLine), std::string::npos) << "the driver line on the console";
        } else {
            EXPECT_EQ(log.size(), 1u) << "only the version line";
        }
        if (c.errorCode == 0) {
            EXPECT_FALSE(err.has_value()) << (err ? err->Message() : "");
        } else {
            // Must be an ASSERT, since the lines below dereference err. It ends the whole test, so
            // later rows do not run after such a failure.
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->Code(), c.errorCode);
            EXPECT_EQ(err->Message(), c.errorText);
            EXPECT_EQ(err->File(), "NANDAPI");
        }
        // Read after Run, so the accesses made while the object was being destroyed count too.
        EXPECT_TRUE(bench.P().board.Router().Faults().empty()) << "no bus fault on any kind";
    }
}

// A null host is answered by the return value 1, not by an exception. The object is left without
// hardware addresses and must still be deletable.
TEST(NandApiInitialize, NoHostAnswersOneAndTheObjectGoesQuietly) {
    Bench bench;
    const auto err = bench.Run([&] {
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        // The object itself takes one block from the pool, and DeleteObj has to give it back; the
        // count returns to 0 below.
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
        EXPECT_EQ(api->Initialize(nullptr, false), 1);
        api->DeleteObj();  // no addresses: nothing is restored
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    });
    EXPECT_FALSE(err.has_value());
    EXPECT_TRUE(bench.P().board.Router().Faults().empty());
    EXPECT_TRUE(bench.Host().Trace().empty()) << "no HostSet70, no pins";
}

TEST(NandApiInitialize, DestroyingRestoresTheDefaults) {
    Bench bench;
    const auto err = bench.Run([&] {
        // The first Driver() call creates and initialises the driver. The register is changed
        // after that, so what is read once Run has ended is the work of the destructor and not of
        // Initialize.
        bench.Driver();
        bench.Fpga().RegSet(fpgamap::kMode, 0x118);  // legacy mode and compare-control bit 8 set
    });
    EXPECT_FALSE(err.has_value());
    // 0x118 is 0x100 + 0x10 + 0x08. Clearing the two bits 0x110 leaves 0x008, which shows that the
    // remaining bit is preserved and the register is not simply zeroed.
    EXPECT_EQ(bench.Fpga().Reg(fpgamap::kMode), 0x008u) << "legacy mode and bit 8 cleared";
    const auto& trace = bench.Host().Trace();
    // Looks for the one host call with argument 0 anywhere in the trace, because its position
    // among the other entries is not part of the rule.
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const auto& t) {
        return t.kind == hostsim::TraceEntry::kHostSet70 && t.a == 0;
    }));
}

// A board without the FPGA's chip select: the platform object cannot tell
// the board kind, so setting the wait states raises 37 in Initialize and
// again in the destructor, which posts it and goes on.
TEST(NandApiInitialize, AnErrorWhileRestoringIsPostedNotThrown) {
    BenchConfig cfg;
    cfg.board.fpgaCs = boardsim::FpgaChipSelect::None;
    Bench bench(cfg);
    const auto err = bench.Run([&] {
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        // The error is caught here, inside the lambda, so that the half-initialised object
        // survives and DeleteObj can meet the same error a second time.
        try {
            api->Initialize(&bench.Host(), false);
            ADD_FAILURE() << "Initialize passed";
        } catch (const HostError& e) {
            EXPECT_EQ(e.Code(), 37u);
        }
        api->DeleteObj();
    });
    EXPECT_EQ(err->Code(), 37u) << "the platform object's own start-up";
    const auto& log = bench.Host().EventLog();
    // Searches for a part of the line, as the posted entry may hold more text around the message.
    // This line is the proof that the destructor met the error and swallowed it.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("restoring the hardware defaults failed: error 37") != std::string::npos;
    }));
}

// The counterpart with a working start: Initialize passes, and the engine then refuses to clear at
// destruction. Run must report no error, while the event log holds the code and text of the one
// that was swallowed.
TEST(NandApiInitialize, AnEngineThatWillNotClearIsPostedAtDestruction) {
    Bench bench(FpgaKind::PageEngine);
    const auto err = bench.Run([&] {
        bench.Driver();
        // SM_Clear in the destructor finds the compare result stuck.
        bench.Fpga().StuckBitSet(fpgamap::kBase + fpgamap::kSmCompQ, 0x1, true);
    });
    EXPECT_FALSE(err.has_value());
    const auto& log = bench.Host().EventLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("restoring the hardware defaults failed: error 32 (Clear: Compare result reset failed)") !=
               std::string::npos;
    }));
}

// The same two host options are given to two page-engine versions that differ in having a record
// RAM. Without it the driver turns the option off and raises 553; with it the value 4 is taken
// over and reported on the console.
TEST(NandApiInitialize, ErrorBitsPerSectorNeedTheRecordRam) {
    struct Case {
        const char* name;
        uint32_t version;
        bool refused;
    } cases[] = {{"F110_has_no_record_ram", 0x0600F110, true}, {"F116_has_one", 0x0600F116, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(BenchConfig{FpgaKind::PageEngine, c.version, {}, false, {}});
        bench.Host().Features().Set("Error bits allowed per sector", "4");
        bench.Host().Features().Set("sector structure for error bits", "1");
        console::Capture console;
        // A value that neither outcome can produce (0 or 4), so a pass proves that one of the two
        // reads below took place.
        uint8_t allowed = 0xEE;
        const auto err = bench.Run([&] {
            NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
            struct Free {
                NANDHardwareAPI* a;
                ~Free() { a->DeleteObj(); }
            } free{api};
            try {
                api->Initialize(&bench.Host(), false);
            } catch (const HostError&) {
                // Must be read before the rethrow: once the exception leaves the lambda, Free has
                // deleted the object. The rethrow then lets Run report the error.
                allowed = api->ErrBitsPerSector();
                throw;
            }
            allowed = api->ErrBitsPerSector();
        });
        if (c.refused) {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->Code(), 553u);
            EXPECT_EQ(err->Message(),
                      "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
            EXPECT_EQ(allowed, 0) << "set back to 0";
        } else {
            EXPECT_FALSE(err.has_value());
            EXPECT_EQ(allowed, 4);
            EXPECT_NE(console.Text().find("ErrBitsAllowedPerSector = #4 \n"), std::string::npos);
            // Compared byte for byte with the console text, so the spelling here has to follow the
            // driver's output.
            EXPECT_NE(console.Text().find("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n"),
                      std::string::npos);
        }
    }
}

// ---------------------------------------------------------------- self-tests

struct StuckCase {
    const char* name;
    FpgaKind kind;
    uint32_t addr;
    uint32_t mask;
    // true holds the masked bits at 1, false holds them at 0.
    bool one;
    const char* message;  // nullptr: the tests pass
};

// RAM offsets in the map are relative to this base and need it added. Register addresses such as
// kCompare and RegAddr(n) are used as they are.
constexpr uint32_t B = fpgamap::kBase;

// RAM rows address 32-bit words, hence the factor 4: word 100 lies at byte offset 400. The code in
// the message tells which check found the defect, and word 0 of a RAM gets a different code from a
// word further in: 50 instead of 1 for the page RAM. The two pin_mode_2 rows mark the compared
// width: a stuck bit 0x0010 is found, a stuck bit 0x0100 in the high byte is not.
const StuckCase kStuck[] = {
    {"compare_register", FpgaKind::PageEngine, fpgamap::kCompare, 0x0100, true, "FPGARegisterTest failed - code 1"},
    {"data_register_3", FpgaKind::PageEngine, fpgamap::RegAddr(2), 0x8000, false, "FPGARegisterTest failed - code 4"},
    {"data_select", FpgaKind::Streaming, fpgamap::RegAddr(7), 0x0001, true, "FPGARegisterTest failed - code 6"},
    {"pin_mode_2_low_byte", FpgaKind::PageEngine, fpgamap::RegAddr(9), 0x0010, false,
     "FPGARegisterTest failed - code 7"},
    {"pin_mode_2_high_byte_is_not_compared", FpgaKind::PageEngine, fpgamap::RegAddr(9), 0x0100, true, nullptr},
    {"page_ram", FpgaKind::PageEngine, B + fpgamap::kPageRam + 4 * 100, 0x00010000, false,
     "Reset to solve: BRAM failed - code 1"},
    {"second_page_ram", FpgaKind::PageEngine, B + fpgamap::kPageRam2 + 4 * 7, 0x2, true,
     "Reset to solve: BRAM failed - code 2"},
    {"page_ram_word_0_stuck_low_only_the_copy_finds", FpgaKind::PageEngine, B + fpgamap::kPageRam, 0x10, false,
     "Reset to solve: BRAM failed - code 50"},
    {"address_ram", FpgaKind::PageEngine, B + fpgamap::kAddrRam + 4 * 3, 0x80000000, true,
     "Reset to solve: BRAM failed - code 51"},
    {"second_page_ram_word_0", FpgaKind::PageEngine, B + fpgamap::kPageRam2, 0x1000, false,
     "Reset to solve: BRAM failed - code 52"},
    {"streaming_ring_past_the_buffer", FpgaKind::Streaming, B + fpgamap::kZrPageRam + 4 * 0x11F0, 0x4, true,
     "Reset to solve: BRAM failed - code 2"},
    {"streaming_ring_word_0", FpgaKind::Streaming, B + fpgamap::kZrPageRam, 0x8, false,
     "Reset to solve: BRAM failed - code 3"},
};

TEST(NandApiSelfTests, PassOnEveryKindAndFailWithTheirCodes) {
    for (const StuckCase& c : kStuck) {
        SCOPED_TRACE(c.name);
        Bench bench(c.kind);
        // The defect has to be in place before Driver() is called, because the self-tests run as
        // part of its Initialize.
        bench.Fpga().StuckBitSet(c.addr, c.mask, c.one);
        const auto err = bench.Run([&] { bench.Driver(); });
        if (c.message == nullptr) {
            // The streamed text is evaluated just when the expectation fails, that is when err
            // holds an error, so the dereference is sound.
            EXPECT_FALSE(err.has_value()) << err->Message();
            continue;
        }
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->Code(), 32u);
        EXPECT_EQ(err->Message(), c.message);
        // The self-test leaves by an exception here, so this checks that the buffer is also freed
        // on the error path.
        EXPECT_EQ(bench.Host().OutstandingBlocks(), 0u) << "the test buffer is given back";
    }
}

// The self-tests overwrite registers and RAMs with patterns. Afterwards the registers must hold
// what they held before, and the RAMs must be zero, not their earlier content.
TEST(NandApiSelfTests, RamsAreClearedAndRegistersRestoredAfterwards) {
    for (FpgaKind kind : {FpgaKind::PageEngine, FpgaKind::Streaming}) {
        Bench bench(kind);
        // Set before the driver exists, with values that differ from zero, so that a missing save
        // or restore would show.
        bench.Fpga().RegSet(fpgamap::kDutDataSelect, 0x0A0A);
        bench.Fpga().RegSet(fpgamap::kPinMode2, 0x5C);
        const auto err = bench.Run([&] { bench.Driver(); });
        ASSERT_FALSE(err.has_value());
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kDutDataSelect), 0x0A0Au);
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kPinMode2), 0x5Cu);
        const uint32_t page = kind == FpgaKind::Streaming ? B + fpgamap::kZrPageRam : B + fpgamap::kPageRam;
        // Counts 32-bit words: 0x1200 (4608) for the streaming ring, 2048 for the page RAM. The
        // ring size covers the stuck word 0x11F0 of the table above, which lies in its last 16
        // words.
        const uint32_t words = kind == FpgaKind::Streaming ? 0x1200 : 2048;
        // ASSERT stops at the first word that is not zero and prints its index, in place of
        // thousands of failures.
        for (uint32_t j = 0; j < words; ++j) ASSERT_EQ(bench.Fpga().RamWord(page + 4 * j), 0u) << j;
        for (uint32_t j = 0; j < 16; ++j) ASSERT_EQ(bench.Fpga().RamWord(B + fpgamap::kAddrRam + 4 * j), 0u);
        EXPECT_TRUE(bench.P().board.Router().Faults().empty());
    }
}

// The host refuses memory for the self-test. The driver must raise 553 and name the size it asked
// for, and not go on without a buffer.
TEST(NandApiSelfTests, TheTestBufferMissingRaises553) {
    Bench bench(FpgaKind::PageEngine);
    hostsim::HostFaults f;
    f.memFailAfter = 1;
    bench.Host().FaultsSet(f);
    const auto err = bench.Run([&] { bench.Driver(); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Code(), 553u);
    EXPECT_NE(err->Message().find("16384-byte test buffer"), std::string::npos);
}

// The pattern table advances by one per pass and keeps its place from one
// test to the next; the module's reset point puts it back.
TEST(NandApiSelfTests, ThePatternTableCarriesOnFromTestToTest) {
    Bench bench(FpgaKind::PageEngine);
    // Takes one value per driver object, the first pattern written to the compare register, so the
    // three entries show where the table stood at each start.
    std::vector<uint32_t> firstCompareWrites;
    bench.Run([&] {
        for (int n = 0; n < 2; ++n) {
            // Declared inside the loop and before the object is created: it sees the writes of
            // this one Initialize, and its list starts empty in each round.
            InterceptBus spy;
            spy.logWrites = true;
            NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
            api->Initialize(&bench.Host(), false);
            // Later writes to the same register belong to further patterns, so the search ends at
            // the first hit. The break leaves this loop alone, and DeleteObj still runs.
            for (const auto& [addr, value] : spy.writes)
                if (addr == fpgamap::kCompare) {
                    firstCompareWrites.push_back(value);
                    break;
                }
            api->DeleteObj();
        }
    });
    bench.Run([&] {  // Run starts from the reset point
        InterceptBus spy;
        spy.logWrites = true;
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        api->Initialize(&bench.Host(), false);
        for (const auto& [addr, value] : spy.writes)
            if (addr == fpgamap::kCompare) {
                firstCompareWrites.push_back(value);
                break;
            }
        api->DeleteObj();
    });
    // 0x1234 is 4660 and the next pattern 5660 (0x161C). The second object in the same Run starts
    // one pattern later, so the position belongs to the module and not to the object; the new Run
    // starts at 0x1234 again.
    EXPECT_EQ(firstCompareWrites, (std::vector<uint32_t>{0x1234, 0x1234 + 1000, 0x1234}));
}

// ---------------------------------------------------------------- InitPins

TEST(NandApiInitPins, AcceleratedWiring) {
    Bench bench(FpgaKind::PageEngine);
    const auto err = bench.Run([&] {
        // All bits are set beforehand so that the two bits InitPins clears stand out against those
        // it must leave alone.
        bench.Fpga().RegSet(fpgamap::kLine, 0xFFFFFFFF);
        bench.PinsInit();
        bench.Driver().SM_SetSwitchMask(2, 1);
        fpgasim::SimFpga& f = bench.Fpga();
        EXPECT_EQ(f.EngineReg(fpgamap::kSmStrobeSelect), (1u << 25) | (3u << 26)) << "ALE 188 and CLE 189 selected";
        // The mask bit is the pin number less 160: ALE 188 gives bit 28 (0x10000000) and CLE 189
        // gives bit 29 (0x20000000).
        EXPECT_EQ(f.EngineReg(fpgamap::kSmSwitchMask2), 0x10000000u | 0x20000000u) << "strobe-line mask: ALE, CLE";
        EXPECT_EQ(f.EngineReg(fpgamap::kSmSwitchMask3), 0x3u) << "standard strobes for RE 9 and WE 10";
        EXPECT_EQ(f.EngineReg(fpgamap::kSmSwitchMask1), 0u) << "no data mask before the engine's parameters";
        EXPECT_EQ(f.Reg(fpgamap::kLine), 0xFFFFFFFFu & ~0x30000000u) << "CLE and ALE cleared in the line register";
        EXPECT_EQ(f.MassStorageCtrl() >> 30, 2u) << "multiplexer 2";
        EXPECT_NE(f.EngineReg(fpgamap::kSmCtrl) & 0x20000, 0u) << "data input select";
    });
    ASSERT_FALSE(err.has_value()) << err->Message();
    const auto& trace = bench.Host().Trace();
    // The trace holds other host calls as well. Filtering by the two pin kinds keeps their order,
    // and the order is part of the comparison below.
    std::vector<hostsim::TraceEntry> pins;
    for (const auto& t : trace)
        if (t.kind == hostsim::TraceEntry::kControlPinsSet || t.kind == hostsim::TraceEntry::kPinConfigSet)
            pins.push_back(t);
    // Two pins share one argument, the first in the upper 16 bits: WE 10 with RE 9, then ALE 188
    // with CLE 189.
    const std::vector<hostsim::TraceEntry> want = {
        {hostsim::TraceEntry::kControlPinsSet, 16, 10u << 16 | 9u, 188u << 16 | 189u},
        {hostsim::TraceEntry::kPinConfigSet, 188, 1, 0}, {hostsim::TraceEntry::kPinConfigSet, 189, 1, 0},
        {hostsim::TraceEntry::kPinConfigSet, 8, 1, 1},   {hostsim::TraceEntry::kPinConfigSet, 10, 4, 1},
        {hostsim::TraceEntry::kPinConfigSet, 9, 4, 1},
    };
    EXPECT_EQ(pins, want);
}

TEST(NandApiInitPins, StandardWiringUsesTheLineBitsAndClearsTheSelect) {
    Bench bench(FpgaKind::Standard);
    const auto err = bench.Run([&] {
        // Both latch lines start high. The exact comparison after SetCLE(true) then shows that
        // InitPins cleared them, since bit 28 would otherwise still be there.
        bench.Fpga().RegSet(fpgamap::kLine, 0x30000000);
        NANDHardwareAPI& api = bench.Driver();
        api.InitPins(PIN_CE, static_cast<PIN_NAME_E>(186), static_cast<PIN_NAME_E>(187), PIN_ALE, PIN_CLE);
        api.SetCLE(true);
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kLine), 1u << 29);
        // CLE is dropped before ALE is raised, so that the register may be compared as a whole and
        // not bit by bit.
        api.SetCLE(false);
        api.SetALE(true);
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kLine), 1u << 28);
        api.SetALE(false);
    });
    ASSERT_FALSE(err.has_value()) << err->Message();
    EXPECT_EQ(bench.Fpga().EngineReg(fpgamap::kSmStrobeSelect), 1u << 22) << "RE on line 187";
    EXPECT_EQ(bench.Fpga().Reg(fpgamap::kStrobeTiming), 0x900u) << "0x800 for RE 187 and 0x100 for WE 186";
    EXPECT_TRUE(bench.P().board.Router().Faults().empty()) << "the standard FPGA decodes the select register";
}

// Each of the first six rows has one wrong pin among valid ones, so the message identifies the
// check. Accelerated kinds take just ALE 188 and CLE 189, whereas the standard FPGA checks for the
// range 160 to 191: 150 lies below it and 192 above. The last row uses the pins that the
// accelerated wiring accepts and is refused because of legacy mode.
TEST(NandApiInitPins, UnsupportedPinsAreRefused) {
    struct Case {
        const char* name;
        FpgaKind kind;
        bool legacy;
        uint32_t we, re, ale, cle;
        uint32_t code;
        const char* message;
    } cases[] = {
        {"read_strobe", FpgaKind::PageEngine, false, 10, 7, 188, 189, 33, "unsupported setting for OE pin"},
        {"write_strobe", FpgaKind::Standard, false, 7, 9, 188, 189, 33, "unsupported setting for WE pin"},
        {"accelerated_ale", FpgaKind::PageEngine, false, 10, 9, 189, 189, 33, "unsupported setting for ALE pin"},
        {"accelerated_cle", FpgaKind::Streaming, false, 10, 9, 188, 188, 33, "unsupported setting for CLE pin"},
        {"standard_ale_not_a_line", FpgaKind::Standard, false, 10, 9, 150, 189, 33, "unsupported setting for ALE pin"},
        {"standard_cle_not_a_line", FpgaKind::Standard, false, 10, 9, 188, 192, 33, "unsupported setting for CLE pin"},
        {"legacy_pins", FpgaKind::Standard, true, 10, 9, 188, 189, 32, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(BenchConfig{c.kind, std::nullopt, {}, c.legacy, {}});
        const auto err = bench.Run([&] {
            bench.Driver().InitPins(PIN_CE, static_cast<PIN_NAME_E>(c.we), static_cast<PIN_NAME_E>(c.re),
                                    static_cast<PIN_NAME_E>(c.ale), static_cast<PIN_NAME_E>(c.cle));
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->Code(), c.code);
        // The legacy row compares the code alone.
        if (c.message != nullptr) {
            EXPECT_EQ(err->Message(), c.message);
        }
    }
}

TEST(NandApiInitPins, LegacyModeDrivesTheChipEnablesFromTheLineRegister) {
    Bench bench(BenchConfig{FpgaKind::Standard, std::nullopt, {}, true, {}});
    const auto err = bench.Run([&] {
        // Starts with the opposite of the expected bits: 0xC0 must become 0x3F, and 0xFF in the
        // second register must lose its two low bits and become 0xFC.
        bench.Fpga().RegSet(fpgamap::kPinMode, 0xC0);
        bench.Fpga().RegSet(fpgamap::kPinMode2, 0xFF);
        bench.PinsInit();
        bench.DevicesOn();
        NANDHardwareAPI& api = bench.Driver();
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kMode) & 0x110u, 0x110u) << "legacy mode, compare control bit 8";
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kPinMode), 0x3Fu);
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kPinMode2), 0xFCu);
        // Socket s belongs to DUT 5 - s, which is bit 4 - s of a mask. Sockets 1 and 3 are
        // therefore bits 3 and 1, together 0xA.
        bench.Host().SocketsInJobSet({1, 3});  // DUTs 4 and 2
        api.PinSet(PIN_CE, PIN_HIGH);
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kLine) & 0xF, 0xFu);
        api.PinSet(PIN_CE, PIN_LOW);
        // The enables are active low: 0xF without the active bits 0xA leaves 0x5.
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kLine) & 0xF, 0x5u) << "only the active DUTs' enables go low";
        // Through legacy CLE/ALE (0x10/0x20) an ID read reaches the selected devices.
        Nand nand(api, bench.Host());
        nand.Cmd(0x90);
        nand.Addr(0x00);
        nand.CompareSet(0xAD);
        // Bits set in the mask do not count. The devices answer on the low byte, so the upper half
        // of the 16-bit bus is left out.
        nand.CompareMaskSet(0xFF00);
        EXPECT_EQ(nand.ReadGang(), 0);
        // Changing the job does not move the enable lines. DUTs 1 and 3 now take part in the
        // compare while their enables are still high.
        bench.Host().SocketsInJobSet({1, 2, 3, 4});
        // Each read moves on to the next ID byte, so the command and address are sent again to
        // start from the maker code 0xAD.
        nand.Cmd(0x90);
        nand.Addr(0x00);
        nand.CompareSet(0xAD);
        EXPECT_EQ(nand.ReadGang(), 0x5) << "DUTs 1 and 3 still deselected read the pull-ups";
        api.SetDataPins(0xFFFF, true);  // drives the data lines only: no cycle
        EXPECT_EQ(bench.Fpga().Reg(fpgamap::kPinMode) & 0x40, 0u);
        EXPECT_NE(bench.Fpga().Reg(fpgamap::kLine) & 0x40, 0u);
        // A level that is neither low nor high must raise. EXPECT_THROW catches it here, so Run
        // still ends without an error.
        EXPECT_THROW(api.PinSet(PIN_CE, static_cast<PIN_LEVEL_E>(2)), HostError);
    });
    ASSERT_FALSE(err.has_value()) << err->Message();
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(bench.Device(s).RuleBreaks().empty());
}

// Pins 160 to 191 map to bits 0 to 31 by pin number less 160, so 188 gives bit 28. The neighbours
// 159 and 192 answer 0, which callers can tell from a real line because a valid pin has one bit
// set.
TEST(NandApiInitPins, GetAdxRegValue) {
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(160)), 1u);
    EXPECT_EQ(GetAdxRegValue(PIN_ALE), 1u << 28);
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(191)), 1u << 31);
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(159)), 0u);
    EXPECT_EQ(GetAdxRegValue(static_cast<PIN_NAME_E>(192)), 0u);
}

}  // namespace
}  // namespace nandtest
