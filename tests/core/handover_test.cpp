// The module's start-up and hand-over through the simulated kernel, with the
// test-only algorithm, checking the console in order.
#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "board/console_sinks.h"
#include "host/job_runner.h"
#include "support/test_algorithm.h"

namespace {

using testalg::TestAlgorithm;

// ProtocolLines() hands back whole console lines and the tests compare them for equality, so these
// texts must match to the character, including two spaces after the colon in some and one in
// kUnknown.
constexpr const char* kReceived = "LmAlgInit():  Received ptr to ProgAPI";
constexpr const char* kSent = "LmAlgInit():  Sent ptr to TWAlgorithm.";
constexpr const char* kUnknown = "LmAlgInit(): Received unknown signal";
constexpr const char* kUnable = "LmAlgInit():  Unable to create algorithm.";
constexpr const char* kDestruct = "TWAlg Destruct: manual delete from LM_Phapi buffer";

// An OSE selection list starts with the number of signal numbers that follow. Receiving with this
// one takes just PROG_API_PTR_SIG and leaves other signals queued.
const ose::SIGSELECT kAnswer3[] = {1, PROG_API_PTR_SIG};
const ose::SIGSELECT kAnswer4[] = {1, ALG_DESTROY_SIG};

// The module's statics and the TestAlgorithm counters outlive a test, so each test starts by
// clearing them; the console capture is a member and so is new for each test.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleStaticsReset();
        TestAlgorithm::Calls().clear();
        TestAlgorithm::Destroyed() = 0;
    }
    // The test's Platform is a local of its body and is gone by now, while m_flashapi_p may still
    // hold its host's address. The reset keeps that pointer from reaching the next test.
    void TearDown() override { ModuleStaticsReset(); }

    // Lines of the console without the constructor and initialisation traces.
    std::vector<std::string> ProtocolLines() const {
        std::vector<std::string> out;
        // rfind with position 0 can match just at the start of the line, so it serves as a prefix
        // test.
        for (const auto& l : cap.Lines())
            if (l.rfind("LmAlgInit", 0) == 0 || l.rfind("TWAlg Destruct", 0) == 0) out.push_back(l);
        return out;
    }

    // Any number other than PROG_API_PTR_SIG gets a buffer of AlgDestroySig's size, which is how
    // LM_UNLOAD_SIG and the made-up 99 are sent as well; ptr is then ignored. The buffer belongs
    // to the receiver once sent, so it must not be touched or freed here.
    static void Send(ose::SIGSELECT no, ose::PROCESS to, void* ptr = nullptr) {
        ose::SIGNAL* s = ose::alloc(no == PROG_API_PTR_SIG ? sizeof(ProgApiPtrSig) : sizeof(AlgDestroySig), no);
        if (no == PROG_API_PTR_SIG) reinterpret_cast<ProgApiPtrSig*>(s)->ptr = ptr;
        ose::send(&s, to);
    }

    // Polls rather than asking once, so a process that appears a little after LoadBlock() returns
    // is still found. After 100 misses, with a delay(1) after each, the result is 0, which is no
    // valid process.
    static ose::PROCESS HuntAlg() {
        for (int i = 0; i < 100; ++i) {
            if (ose::PROCESS p = ose::hunt("lm_alg_main")) return p;
            ose::delay(1);
        }
        return 0;
    }

    console::Capture cap;
};

TEST_F(HandOverTest, HandsOverTheObjectDestroysItAndUnloadsClean) {
    hostsim::Platform p;
    osesim::Kernel kernel;
    TWAlgorithm* answered = nullptr;
    // The body runs as a simulated process because the ose calls need one. A failing ASSERT inside
    // the lambda leaves the lambda alone; the checks after RunProcess() still run.
    const auto end = kernel.RunProcess("host", [&] {
        const ose::PROCESS start = kernel.LoadBlock("lm_startup", &testalg::StartupInPool);
        const ose::PROCESS alg = HuntAlg();
        ASSERT_NE(alg, 0u);
        const auto info = kernel.Info(alg);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->priority, 13u);
        EXPECT_EQ(info->stackSize, 4000u);
        EXPECT_EQ(info->block, start);

        // The signal carries a void*, so the conversion to the ProgAPI base has to happen before
        // the pointer is stored; the receiver cannot adjust it afterwards.
        Send(PROG_API_PTR_SIG, alg, static_cast<ProgAPI*>(&p.host));
        ose::SIGNAL* a = ose::receive_w_tmo(1000, kAnswer3);
        ASSERT_NE(a, nullptr);
        // The sender is read from the signal buffer, so this has to come before free_buf().
        EXPECT_EQ(ose::sender(&a), alg);
        answered = static_cast<TWAlgorithm*>(reinterpret_cast<ProgApiPtrSig*>(a)->ptr);
        ose::free_buf(&a);
        ASSERT_NE(answered, nullptr);
        EXPECT_EQ(answered->AlgoTypeGet(), uint32_t{ALGO_TYPE_STDNAND | ALGO_TYPE_IN_ALIGNED_BUF});
        EXPECT_EQ(LM_Phapi::m_flashapi_p, &p.host) << "ProgApiPtrSet registered the host";
        // The one live block is the algorithm object itself: StartupInPool places it in the
        // LM_Phapi pool, and the count falls to 0 after the first destroy signal.
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);

        for (int i = 0; i < 2; ++i) {  // the second signal 4 is acknowledged and destroys nothing
            Send(ALG_DESTROY_SIG, alg);
            ose::SIGNAL* ack = ose::receive_w_tmo(1000, kAnswer4);
            ASSERT_NE(ack, nullptr) << i;
            ose::free_buf(&ack);
            // The same value is expected in both rounds: the first raises the count from 0 to 1,
            // the second must leave it at 1.
            EXPECT_EQ(TestAlgorithm::Destroyed(), 1);
            EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
        }

        Send(LM_UNLOAD_SIG, start);
        // Unloading the block takes both of its processes down, so each ends as Killed and not by
        // returning, and the name can no longer be hunted.
        EXPECT_EQ(kernel.Join(start).how, osesim::End::Killed);
        EXPECT_EQ(kernel.Join(alg).how, osesim::End::Killed);
        EXPECT_EQ(ose::hunt("lm_alg_main"), 0u);
    });
    EXPECT_EQ(end.how, osesim::End::Normal) << end.what;
    // Two destroy signals were acknowledged, yet kDestruct is expected once.
    EXPECT_EQ(ProtocolLines(), (std::vector<std::string>{kReceived, kSent, kDestruct}));
    EXPECT_EQ(kernel.Report(), osesim::Outstanding{});
    EXPECT_TRUE(kernel.Exceptions().empty());
    EXPECT_TRUE(kernel.Errors().empty());
    EXPECT_EQ(p.host.OutstandingBlocks(), 0u);
}

TEST_F(HandOverTest, OtherSignalsWaitUntilAfterTheHandOverAndALateSignal3IsNotAnswered) {
    hostsim::Platform p;
    osesim::Kernel kernel;
    kernel.RunProcess("host", [&] {
        const ose::PROCESS start = kernel.LoadBlock("lm_startup", &testalg::StartupInPool);
        const ose::PROCESS alg = HuntAlg();
        // Although 99 is first in the queue, kReceived is the first line expected: until the
        // hand-over the process selects the pointer signal alone. Signal 99 is picked up
        // afterwards and gives the first kUnknown, the late pointer signal the second.
        Send(99, alg);  // before the hand-over: stays queued
        Send(PROG_API_PTR_SIG, alg, static_cast<ProgAPI*>(&p.host));
        ose::SIGNAL* a = ose::receive_w_tmo(1000, kAnswer3);
        ASSERT_NE(a, nullptr);
        ose::free_buf(&a);

        Send(PROG_API_PTR_SIG, alg, static_cast<ProgAPI*>(&p.host));  // late: reported, unanswered
        // A null result means the whole timeout passed without an answer.
        EXPECT_EQ(ose::receive_w_tmo(1000, kAnswer3), nullptr);

        // The process must still serve a destroy signal after two signals it did not know.
        Send(ALG_DESTROY_SIG, alg);
        ose::SIGNAL* ack = ose::receive_w_tmo(1000, kAnswer4);
        ASSERT_NE(ack, nullptr);
        ose::free_buf(&ack);
        Send(LM_UNLOAD_SIG, start);
        kernel.Join(start);
    });
    EXPECT_EQ(ProtocolLines(), (std::vector<std::string>{kReceived, kSent, kUnknown, kUnknown, kDestruct}));
    EXPECT_EQ(kernel.Report(), osesim::Outstanding{});
}

// One way for the hand-over to fail, with the console lines it must leave. The last field tells
// whether the algorithm process itself dies of an exception or stays up.
struct FailRow {
    const char* name;
    ose::OSENTRYPOINT* startup;
    boardsim::FpgaChipSelect cs;
    std::vector<std::string> protocol;
    bool algProcessEndsWithError;
};

TEST_F(HandOverTest, AFailedHandOverIsReportedNeverACrashOrAHang) {
    const FailRow rows[] = {
        {"no_object", &testalg::StartupNone, boardsim::FpgaChipSelect::Cs3, {kUnable, kUnknown}, false},
        // The host raises 37 inside ProgApiPtrSet: the board carries no FPGA chip select.
        {"raise_in_hand_over", &testalg::StartupInPool, boardsim::FpgaChipSelect::None, {kReceived}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp() runs once for the whole test, so each row resets the statics and the console
        // itself; otherwise the second row would see the first one's lines.
        ModuleStaticsReset();
        cap.Clear();
        boardsim::BoardConfig cfg;
        cfg.fpgaCs = row.cs;
        hostsim::Platform p(fpgasim::FpgaKind::Standard, cfg);
        osesim::Kernel kernel;
        // Starts as true so that a body that never gets as far as HandOver() fails the check
        // below.
        bool handed = true;
        std::string problem;
        const auto end = kernel.RunProcess("host", [&] {
            hostsim::ModuleSession s(kernel, p.host, row.startup);
            handed = s.HandOver(1000);
            problem = s.Problem();
            // Destroy and unload are called even though nothing was handed over; both have to
            // return for the process to end as Normal.
            s.Destroy(100);
            s.Unload();
        });
        EXPECT_EQ(end.how, osesim::End::Normal) << end.what;
        EXPECT_FALSE(handed);
        EXPECT_NE(problem.find("no algorithm object was offered"), std::string::npos) << problem;
        EXPECT_EQ(ProtocolLines(), row.protocol);
        const auto ex = kernel.Exceptions();
        if (row.algProcessEndsWithError) {
            // Asserted, not just expected, because the next line indexes the list.
            ASSERT_EQ(ex.size(), 1u);
            EXPECT_EQ(ex[0].process, "lm_alg_main");
            EXPECT_NE(problem.find("unable to determine Controller Board type"), std::string::npos) << problem;
        } else {
            EXPECT_TRUE(ex.empty());
        }
        EXPECT_EQ(kernel.Report(), osesim::Outstanding{});
    }
}

TEST_F(HandOverTest, ConfigurationAndSignatureBlocksReadByteByByte) {
    const auto& c = lm_configuration;
    // Puts the value together from single bytes, so the result doesn't depend on the byte order of
    // the machine running the test. The widening to uint32_t comes first because a byte of 0x80 or
    // more shifted by 24 would overflow an int.
    auto be32 = [&](size_t o) { return uint32_t{c[o]} << 24 | uint32_t{c[o + 1]} << 16 | uint32_t{c[o + 2]} << 8 | c[o + 3]; };
    EXPECT_EQ(be32(0), 0x2BAD4ADAu);
    EXPECT_EQ(be32(4), 4096u);
    for (size_t o : {12u, 16u, 20u}) EXPECT_EQ(be32(o), 0u) << o;
    for (size_t o = 24; o < 36; ++o) EXPECT_EQ(c[o], 0) << o;
    EXPECT_STREQ(reinterpret_cast<const char*>(&c[36]), "OSE load module");
    // The word at offset 8 is the length of the text that starts at 68. It leaves out the
    // terminating zero, which is checked right behind it.
    const std::string text(reinterpret_cast<const char*>(&c[68]), be32(8));
    EXPECT_EQ(c[68 + be32(8)], 0);
    // "OSE_LM_IDENTITY=" is 16 characters long, so the identity is the next 8. Its value is free,
    // but the main name further down must repeat it.
    const std::string id = text.substr(16, 8);
    EXPECT_EQ(text, "OSE_LM_IDENTITY=" + id +
                        "\nOSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
                        "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\nOSE_LM_POOL_SIZE=0x8000\n"
                        "OSE_LM_SUPERVISOR_MODE=YES\nOSE_LM_MAIN_NAME=" +
                        id + "\nOSE_LM_MAIN_STACK_SIZE=0x1000\nOSE_LM_MAIN_PRIORITY=20\n");

    const auto& s = algo_signature;
    EXPECT_STREQ(reinterpret_cast<const char*>(&s[0]), "Quorvane Corporation Algorithm");
    const std::string sig(reinterpret_cast<const char*>(&s[40]));
    ASSERT_EQ(sig.rfind("OS=OSE 4.3.1\nCompiler=", 0), 0u) << sig;
    const size_t date = sig.find("\nBuilddate=");
    const size_t enc = sig.find("\nEncryption=1\nSignature=");
    ASSERT_NE(date, std::string::npos);
    ASSERT_NE(enc, std::string::npos);
    // "\nBuilddate=" is 11 characters, so the value starts at date + 11 and ends where the
    // encryption line begins.
    const std::string builddate = sig.substr(date + 11, enc - date - 11);
    static const char* const kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                                          "August", "September", "October", "November", "December"};
    EXPECT_TRUE(std::any_of(std::begin(kMonths), std::end(kMonths),
                            [&](const char* m) { return builddate.rfind(std::string(m) + " ", 0) == 0; }))
        << builddate;
    // The value must end in a clock time: " 12:34:56" is 9 characters, which puts a space 9 from
    // the end and the last colon 3 from the end.
    EXPECT_EQ(builddate.substr(builddate.size() - 9, 1), " ");
    EXPECT_EQ(builddate[builddate.size() - 3], ':');
    // "\nEncryption=1\nSignature=" is 24 characters; what follows must be 58 hex digits, that is
    // 29 bytes.
    const std::string hex = sig.substr(enc + 24);
    EXPECT_EQ(hex.size(), 58u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos);
    EXPECT_EQ(s[40 + sig.size()], 0);
}

}  // namespace
