// The fault matrix: every job on a small device, one fault on one socket,
// against a fault-free run of the same row. The faulty socket fails (or
// passes) with the failure the fault calls for; the other three sockets end
// exactly as in the fault-free run; the shared after-job check of the bench
// (no rule break, no host memory left) holds for both runs. The schemes
// that write tables, control blocks or headers of their own run on the
// whole-device window, so those pages are compared too; a scheme whose
// per-socket pages the streaming path refuses runs on the standard and page
// engines only.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

#include "reliability_support.h"

namespace {

using namespace reltest;
using bench::Bench;
using fpgasim::FpgaKind;

enum class Op { Id, Blank, Erase, Program, ProgramVerify, Verify, Read };
struct OpRow {
    Op op;
    const char* name;
    std::vector<std::string> jobs;
    bool fromProgrammed;  // starts from devices a fault-free program left
    bool fast;            // has a speed-up or streaming path
};
const std::vector<OpRow>& Ops() {
    static const std::vector<OpRow> rows = {
        {Op::Id, "Id", {"id"}, false, false},
        {Op::Blank, "Blank", {"blank"}, false, false},
        {Op::Erase, "Erase", {"erase"}, true, false},
        {Op::Program, "Program", {"program"}, false, true},
        {Op::ProgramVerify, "ProgramVerify", {"program", "verify"}, false, true},
        {Op::Verify, "Verify", {"verify"}, true, true},
        {Op::Read, "Read", {"read"}, true, true},
    };
    return rows;
}

constexpr uint32_t kFaultBlock = 1, kFlipPage = 3;
constexpr uint32_t kAllowed = 2;  // "Error bits allowed in one page"

enum class F { ProgramFail, EraseFail, StuckBusy, StuckBusyBlock, NoDevice, WrongId, FlipsAllowed, FlipsOneMore };
struct FaultRow {
    F kind;
    const char* name;
    std::vector<std::string> texts;  // one --fault each, on the faulty socket
};
std::string Flip(uint32_t byte) {
    return "flip:" + std::to_string(kFaultBlock) + ":" + std::to_string(kFlipPage) + ":" + std::to_string(byte * 8 + 1);
}
const std::vector<FaultRow>& Faults() {
    static const std::vector<FaultRow> rows = {
        {F::ProgramFail, "ProgramFail", {"program-fail:1"}},
        {F::EraseFail, "EraseFail", {"erase-fail:1"}},
        {F::StuckBusy, "StuckBusy", {"stuck-busy"}},
        {F::StuckBusyBlock, "StuckBusyBlock", {"stuck-busy:1"}},
        {F::NoDevice, "NoDevice", {"no-device"}},
        {F::WrongId, "WrongId", {"id:0x12"}},
        {F::FlipsAllowed, "FlipsAllowed", {Flip(10), Flip(20)}},
        {F::FlipsOneMore, "FlipsOneMore", {Flip(10), Flip(20), Flip(30)}},
    };
    return rows;
}

// What the fault does to its socket in a job: whether it fails, and the
// first failure report where the job's failure-handling defines it.
struct Expect {
    bool fails = false;
    std::optional<DEV_OP_E> op;
    std::optional<uint32_t> address;
    std::optional<uint16_t> expected;
};

Expect Expected(const OpRow& o, const FaultRow& f, const SchemeCase& sc, FpgaKind fpga) {
    const bool programs = o.op == Op::Program || o.op == Op::ProgramVerify;
    const bool verifies = o.op == Op::ProgramVerify || o.op == Op::Verify;
    const uint32_t logical = sc.faultLogical << 12;  // the address of the fault block's page 0
    Expect e;
    switch (f.kind) {
        case F::NoDevice:
        case F::WrongId:
        case F::StuckBusy:
            e.fails = true;  // power-up and the ID check precede every job
            break;
        case F::ProgramFail:
            if (programs) {
                e.fails = true;
                e.op = static_cast<DEV_OP_E>(3);
                if (fpga == FpgaKind::Streaming && !ZephrunDisabled(sc)) {
                    // The streaming engine's result of page 0, read as page 1
                    // starts, is reported at page 0 with nothing expected.
                    e.address = logical;
                    e.expected = 0;
                } else {
                    // The status of page 0 is read as page 1 is about to be written.
                    e.address = logical | 1;
                    e.expected = 0xC0;
                }
            }
            break;
        case F::EraseFail:
            if (o.op == Op::Erase) {
                // An erase runs over physical blocks.
                e.fails = true;
                e.op = static_cast<DEV_OP_E>(2);
                e.address = kFaultBlock << 12;
                e.expected = 0xC0;
            }
            break;
        case F::StuckBusyBlock:
            e.fails = true;  // the power-up's bad-block scan reaches block 1
            break;
        case F::FlipsAllowed:
            // Within the allowance a verify passes; a blank check allows none.
            if (o.op == Op::Blank) {
                e.fails = true;
                e.op = static_cast<DEV_OP_E>(1);
                e.address = (logical | kFlipPage) + 10;
                e.expected = 0xFFFF;
            }
            break;
        case F::FlipsOneMore:
            if (o.op == Op::Blank) {
                e.fails = true;
                e.op = static_cast<DEV_OP_E>(1);
                e.address = (logical | kFlipPage) + 10;
                e.expected = 0xFFFF;
            } else if (verifies) {
                e.fails = true;
                e.op = static_cast<DEV_OP_E>(5);
                e.address = logical | kFlipPage;
            }
            break;
    }
    return e;
}

struct Row {
    size_t scheme, op, fault;
    FpgaKind fpga;
    uint32_t socket;
};

const char* FpgaName(FpgaKind k) {
    return k == FpgaKind::Standard ? "Standard" : k == FpgaKind::PageEngine ? "PageEngine" : "Streaming";
}

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (size_t s = 0; s < MatrixSchemes().size(); ++s)
        for (size_t o = 0; o < Ops().size(); ++o)
            for (FpgaKind k : {FpgaKind::Standard, FpgaKind::PageEngine, FpgaKind::Streaming}) {
                if (k != FpgaKind::Standard && !Ops()[o].fast) continue;
                if (k == FpgaKind::Streaming && MatrixSchemes()[s].refusesStreaming) continue;
                for (size_t f = 0; f < Faults().size(); ++f)
                    for (uint32_t sk = 1; sk <= 4; ++sk) rows.push_back({s, o, f, k, sk});
            }
    return rows;
}

std::string RowName(const Row& r) {
    return std::string(MatrixSchemes()[r.scheme].name) + "_" + Ops()[r.op].name + "_" + FpgaName(r.fpga) + "_" +
           Faults()[r.fault].name + "_Socket" + std::to_string(r.socket);
}

// One run of the row on a fresh platform: a fault-free program first where
// the row starts from programmed devices, then the faults, then the job.
struct Outcome {
    std::unique_ptr<Bench> bench;
    double seconds = 0;
};

Outcome RunRow(const Row& r, const bench::TestDevice& dev, bool withFault) {
    const SchemeCase& sc = MatrixSchemes()[r.scheme];
    const OpRow& o = Ops()[r.op];
    Outcome out;
    out.bench = std::make_unique<Bench>(&dev, r.fpga);
    Bench& b = *out.bench;
    Apply(b, sc);
    b.Set("Error bits allowed in one page", std::to_string(kAllowed));
    if (o.fromProgrammed) {
        b.Run({"program"});
        EXPECT_TRUE(b.result.OperationsPassed()) << "the fault-free program before the row failed";
    }
    if (withFault)
        for (const auto& t : Faults()[r.fault].texts) Fault(b, r.socket, t);
    const auto t0 = std::chrono::steady_clock::now();
    b.Run(o.jobs);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

bool JobFailed(const Bench& b) {
    if (!b.result.OperationsPassed()) return true;
    for (uint32_t s = 1; s <= 4; ++s)
        if (SocketFailed(b, s)) return true;
    return false;
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, FaultySocketAloneFails) {
    const Row& r = GetParam();
    const bench::TestDevice dev = DeviceOf(MatrixSchemes()[r.scheme]);
    const OpRow& o = Ops()[r.op];
    const FaultRow& f = Faults()[r.fault];
    Outcome ref = RunRow(r, dev, false);
    ASSERT_FALSE(HasFailure()) << "the fault-free run of the row does not pass its checks";
    for (const auto& op : ref.bench->result.operations)
        ASSERT_FALSE(op.error.has_value()) << "the fault-free " << op.name << " ends in error " << op.error->code << " "
                                           << op.error->message << "; log:\n" << [&] { std::string t; for (const auto& l : ref.bench->Host().EventLog()) t += l + "\n"; return t; }();
    // A scheme may fail a socket by design in the fault-free run (the scheme
    // that ignores bad blocks blank-checks socket 4's factory bad block):
    // each socket is held to its own fault-free verdict.
    bool refFailed[5] = {};
    for (uint32_t s = 1; s <= 4; ++s) refFailed[s] = SocketFailed(*ref.bench, s);
    if (refFailed[r.socket]) GTEST_SKIP() << "the faulty socket fails in the fault-free run already";

    Outcome got = RunRow(r, dev, true);
    Bench& b = *got.bench;
    EXPECT_LT(got.seconds, 20.0) << "the job did not end in time";
    ASSERT_TRUE(b.result.handedOver) << b.result.problem;
    EXPECT_TRUE(b.result.kernelErrors.empty()) << b.result.kernelErrors.front();

    const Expect e = Expected(o, f, MatrixSchemes()[r.scheme], r.fpga);
    EXPECT_EQ(SocketFailed(b, r.socket), e.fails) << "faulty socket " << r.socket;
    EXPECT_EQ(JobFailed(b), e.fails || JobFailed(*ref.bench)) << "the job's verdict (exit status)";
    const auto& rec = b.Host().Socket(r.socket);
    if (e.op) {
        ASSERT_FALSE(rec.failures.empty()) << "no failure reported for socket " << r.socket;
        const hostsim::Failure& first = rec.failures.front();
        EXPECT_EQ(first.op, *e.op);
        if (e.address) {
            EXPECT_EQ(first.address, *e.address);
        }
        if (e.expected) {
            EXPECT_EQ(first.expected, *e.expected);
        }
    }
    for (uint32_t s = 1; s <= 4; ++s) {
        if (s == r.socket) continue;
        EXPECT_EQ(SocketFailed(b, s), refFailed[s]) << "socket " << s << " for a fault on socket " << r.socket;
        EXPECT_EQ(FirstDifference(b.P(), ref.bench->P(), s), "") << "differs from the fault-free run";
    }
    // A read job reads the first socket in the job: with the fault elsewhere
    // its read-out is the fault-free one.
    if (o.op == Op::Read && r.socket != 1 && !e.fails) {
        EXPECT_TRUE(b.result.readWindow == ref.bench->result.readWindow) << "read-out differs";
    }
    // Flips within the allowance are logged by the verify, and pass.
    if (f.kind == F::FlipsAllowed && (o.op == Op::Verify || o.op == Op::ProgramVerify)) {
        EXPECT_FALSE(rec.failuresTotal > 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return RowName(i.param); });

}  // namespace

namespace {

// The rows that run with "Disable Zephrun" do so because the streaming path
// refuses their pages: without it, a program on the streaming engine ends in
// that error when it meets the first such page.
TEST(FaultMatrixStreaming, RowsWithoutStreamingAreRefusedByIt) {
    for (const SchemeCase& sc : MatrixSchemes()) {
        if (!sc.refusesStreaming) continue;
        SCOPED_TRACE(sc.name);
        const bench::TestDevice dev = DeviceOf(sc);
        SchemeCase streaming = sc;
        std::erase_if(streaming.settings, [](const auto& kv) { return kv.first == "Disable Zephrun"; });
        Bench b(&dev, FpgaKind::Streaming);
        Apply(b, streaming);
        b.Run({"program"});
        const hostsim::OperationRecord* op = b.Op("program");
        ASSERT_NE(op, nullptr);
        ASSERT_TRUE(op->error.has_value());
        EXPECT_EQ(op->error->code, sc.streamingCode);
        EXPECT_EQ(op->error->message, sc.streamingText);
        EXPECT_FALSE(b.result.OperationsPassed());
    }
}

}  // namespace
