// The platform object: pool, board detection, FPGA access timing, active DUTs.
#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "board/console_sinks.h"
#include "host/job_runner.h"

namespace {

// Everything LM_Phapi keeps is static, so each test starts and ends with a reset; a test that
// creates no Platform therefore runs without a host.
class PhapiTest : public ::testing::Test {
protected:
    void SetUp() override { ModuleStaticsReset(); }
    void TearDown() override { ModuleStaticsReset(); }
};

// Runs fn, answering the error it raised through the host (code 0: none).
template <typename Fn>
HostError Raised(Fn&& fn) {
    // Just HostError is caught. Any other exception goes on to gtest and fails the test.
    try {
        fn();
    } catch (const HostError& e) {
        return e;
    }
    return HostError(0, 0, "", "");
}

// ---------------------------------------------------------------- pool

TEST_F(PhapiTest, PoolZeroBytesTakesOneAlignmentUnit) {
    hostsim::Platform p;
    LM_Phapi::LMRegisterAPI(&p.host);
    auto* a = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(0));
    auto* b = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(1));
    ASSERT_NE(a, nullptr);
    // The distance between neighbouring blocks shows what the first one took: a request for 0
    // bytes still uses one kPoolAlign unit, so two blocks never share an address.
    EXPECT_EQ(b - a, static_cast<long>(LM_Phapi::kPoolAlign));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 2u);
}

TEST_F(PhapiTest, PoolHoldsFourteenBlocksAndRefusesTheFifteenth) {
    hostsim::Platform p;
    LM_Phapi::LMRegisterAPI(&p.host);
    for (int i = 0; i < 14; ++i) ASSERT_NE(LM_Phapi::AlignedBufGet(100), nullptr) << i;
    // The refusal is about the number of blocks, not the space: the fifteenth asks for 4 bytes
    // after fourteen of 100.
    const HostError e = Raised([] { LM_Phapi::AlignedBufGet(4); });
    EXPECT_EQ(e.Code(), ERR_BUF_POOL);
    EXPECT_EQ(e.File(), "LM_Phapi");
    EXPECT_EQ(e.Message(), "too many elements allocated");
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 14u);
}

TEST_F(PhapiTest, PoolRefusesWhatDoesNotFitEvenNearTwoToThe32) {
    hostsim::Platform p;
    LM_Phapi::LMRegisterAPI(&p.host);
    ASSERT_NE(LM_Phapi::AlignedBufGet(64), nullptr);
    // With 64 bytes already taken, even kPoolBytes no longer fits. The two large sizes would pass
    // a careless 32-bit sum: 0xFFFFFFF0 + 64 wraps round to 0x30, which looks small enough.
    for (unsigned size : {LM_Phapi::kPoolBytes, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        const HostError e = Raised([&] { LM_Phapi::AlignedBufGet(size); });
        EXPECT_EQ(e.Code(), ERR_BUF_POOL) << size;
        EXPECT_EQ(e.Message(), "unable to alloc " + std::to_string(size) + " bytes");
    }
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
    // What is left still fits exactly.
    EXPECT_NE(LM_Phapi::AlignedBufGet(LM_Phapi::kPoolBytes - LM_Phapi::kPoolAlign * 4), nullptr);
}

// Without a host there is nobody to raise the error through, so each refusal prints one line and
// the caller gets null. Callers in that state have to check the pointer.
TEST_F(PhapiTest, PoolWithoutHostPrintsAndHandsOutNothing) {
    console::Capture cap;
    for (int i = 0; i < 14; ++i) ASSERT_NE(LM_Phapi::AlignedBufGet(8), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 14u);
    const auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Error at LM_Phapi line "), std::string::npos);
    EXPECT_NE(lines[0].find(": too many elements allocated"), std::string::npos);
}

TEST_F(PhapiTest, FreeReleasesTheMostRecentBlockWhateverItsArgument) {
    void* a = LM_Phapi::AlignedBufGet(32);
    void* b = LM_Phapi::AlignedBufGet(32);
    LM_Phapi::AlignedBufFree(a);  // releases b
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 1u);
    // Getting b's address back proves that the last block was released although a was passed in.
    // Blocks must therefore be freed in the reverse order of their allocation.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(32), b);
    LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::AlignedBufFree(nullptr);  // none live: nothing happens
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(32), a);
}

// ---------------------------------------------------------------- board

struct BoardRow {
    // Also becomes the last part of the test's name, so it must be unique and hold just letters,
    // digits and underscores.
    const char* name;
    boardsim::FpgaChipSelect cs;
    uint32_t immr;
    // Expected BoardKind(): 1 for chip select 3, 2 for chip select 0, 0 when neither carries the
    // FPGA.
    int kind;
    const char* error;  // null: detected
};

// gtest finds this function by the argument's type and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const BoardRow& r, std::ostream* os) { *os << r.name; }

class BoardDetection : public PhapiTest, public ::testing::WithParamInterface<BoardRow> {};

TEST_P(BoardDetection, FindsTheFpgaChipSelectAndItsWaitStates) {
    const BoardRow& row = GetParam();
    boardsim::BoardConfig cfg;
    cfg.fpgaCs = row.cs;
    // Differs from the 8 that WaitStates() gives after a failed detection, so the two outcomes
    // can't be confused.
    cfg.waitStates = 7;
    cfg.immr = row.immr;
    hostsim::Platform p(fpgasim::FpgaKind::Standard, cfg);
    const HostError e = Raised([&] { LM_Phapi::LMRegisterAPI(&p.host); });
    EXPECT_EQ(LM_Phapi::BoardKind(), row.kind);
    if (row.error == nullptr) {
        EXPECT_EQ(e.Code(), 0u);
        EXPECT_EQ(LM_Phapi::WaitStates(), 7);
        EXPECT_TRUE(LM_Phapi::m_initialized);
    } else {
        EXPECT_EQ(e.Code(), ERR_BOARD_TYPE);
        EXPECT_EQ(e.Message(), row.error);
        EXPECT_EQ(LM_Phapi::WaitStates(), 8);
    }
    // Looking for the FPGA must not cause a faulting access, not even on the board that has none.
    EXPECT_TRUE(p.board.Router().Faults().empty());
}

// The second row sets the low half of the immr value (0xABCD) and expects the same result as
// 0xFA200000, so those bits must not enter the address that detection works with.
INSTANTIATE_TEST_SUITE_P(
    Boards, BoardDetection,
    ::testing::Values(BoardRow{"cs3", boardsim::FpgaChipSelect::Cs3, 0xFA200000, 1, nullptr},
                      BoardRow{"cs3_immr_low_bits", boardsim::FpgaChipSelect::Cs3, 0xFA20ABCD, 1, nullptr},
                      BoardRow{"cs0", boardsim::FpgaChipSelect::Cs0, 0xFA200000, 2, nullptr},
                      BoardRow{"neither", boardsim::FpgaChipSelect::None, 0xFA200000, 0,
                               "unable to determine Controller Board type"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhapiTest, SetFpgaAccessWaitStates) {
    for (auto cs : {boardsim::FpgaChipSelect::Cs3, boardsim::FpgaChipSelect::Cs0}) {
        ModuleStaticsReset();
        boardsim::BoardConfig cfg;
        cfg.fpgaCs = cs;
        cfg.waitStates = 5;
        hostsim::Platform p(fpgasim::FpgaKind::Standard, cfg);
        LM_Phapi::LMRegisterAPI(&p.host);
        auto& mc = p.board.MemoryController();
        // A reference, so each check below reads the register as the last call left it.
        uint32_t& orReg = cs == boardsim::FpgaChipSelect::Cs3 ? mc.or3 : mc.or0;
        // The wait states sit in bits 4 to 7, and the rest of the register must survive each call.
        // A count of 12 becomes 0xC0 and the initial 5 becomes 0x50; 16 would need a fifth bit and
        // is refused.
        const uint32_t other = orReg & ~0xF0u;

        LM_Phapi::SetFPGAAccessWS(12);
        EXPECT_EQ(orReg, other | 0xC0);
        const HostError e = Raised([] { LM_Phapi::SetFPGAAccessWS(16); });
        EXPECT_EQ(e.Code(), ERR_PARAM_RANGE);
        EXPECT_EQ(e.Message(), "");
        EXPECT_EQ(orReg, other | 0xC0) << "a refused value leaves the register";
        LM_Phapi::SetFPGAAccessWS(-1);
        EXPECT_EQ(orReg, other | 0x50) << "-1 restores the count found at initialisation";
    }
}

TEST_F(PhapiTest, SetFpgaAccessPatchesTheControllerOnChipSelect3) {
    boardsim::BoardConfig cfg;
    cfg.orPatchBit = true;
    hostsim::Platform p(fpgasim::FpgaKind::Standard, cfg);
    LM_Phapi::LMRegisterAPI(&p.host);
    // Capturing starts after registration, so the text compared is that of the one call below.
    console::Capture cap;
    LM_Phapi::SetFPGAAccessWS(2);
    EXPECT_EQ(p.board.MemoryController().or3 & 0x8000u, 0u);
    EXPECT_EQ(cap.Text(), "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
}

TEST_F(PhapiTest, SetFpgaAccessOnAnUnknownBoard) {
    boardsim::BoardConfig cfg;
    cfg.fpgaCs = boardsim::FpgaChipSelect::None;
    hostsim::Platform p(fpgasim::FpgaKind::Standard, cfg);
    // Registration raises the board error here. Raised() swallows it, and the host stays
    // registered, so the next call can raise its own error.
    Raised([&] { LM_Phapi::LMRegisterAPI(&p.host); });
    // Plain auto makes this a copy, a snapshot to compare with after the refused call.
    const auto before = p.board.MemoryController();
    const HostError e = Raised([] { LM_Phapi::SetFPGAAccessWS(3); });
    EXPECT_EQ(e.Code(), ERR_BOARD_TYPE);
    EXPECT_EQ(e.Message(), "unknown Controller Board type");
    EXPECT_EQ(p.board.MemoryController().or3, before.or3);
    EXPECT_EQ(p.board.MemoryController().or0, before.or0);
}

// ---------------------------------------------------------------- DUTs, legacy mode, errors

TEST_F(PhapiTest, ActiveDutMaskFollowsTheSocketModeRegister) {
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0u) << "no host: 0";
    hostsim::Platform p;
    LM_Phapi::LMRegisterAPI(&p.host);
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0xFu);
    // Clears the default mask of 0xF first. Bits 12 to 15 of the register stand for DUT bits 0 to
    // 3, so 13 and 15 give 2 + 8 = 10.
    p.fpga.ActiveDutsSet(0);
    p.fpga.RegSet(fpgamap::kSocketMode, (1u << 13) | (1u << 15));
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 10u);
    // Socket s lands on mask bit 4 - s: socket 1 on bit 3 and socket 3 on bit 1, together 0xA.
    p.host.SocketsInJobSet({1, 3});  // DUTs 4 and 2
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0xAu);
}

TEST_F(PhapiTest, LegacyModeIsBit0x10OfTheModeRegister) {
    hostsim::Platform p;
    LM_Phapi::LMRegisterAPI(&p.host);
    // Starts with other bits set to show that both calls change 0x10 alone: 0x108 becomes 0x118
    // and then 0x108 again.
    p.fpga.RegSet(fpgamap::kMode, 0x108);
    LM_Phapi::SetNandLegacyMode(true);
    EXPECT_EQ(p.fpga.Reg(fpgamap::kMode), 0x118u);
    LM_Phapi::SetNandLegacyMode(false);
    EXPECT_EQ(p.fpga.Reg(fpgamap::kMode), 0x108u);
}

TEST_F(PhapiTest, ErrorsWithoutAHostArePrinted) {
    console::Capture cap;
    LM_Phapi::ExceptionThrow(552, 77, "stdnand", "bad image");
    // With a null message the line ends after the number, without the colon.
    ExcErrorMsg(32, 9, "BBMgr_Skip", nullptr);
    EXPECT_EQ(cap.Text(), "Error at stdnand line 77: bad image\nError at BBMgr_Skip line 9\n");
}

TEST_F(PhapiTest, ExcErrorMsgInitialisesThenRaisesThroughTheHost) {
    hostsim::Platform p;
    // Setting the pointer directly skips the initialisation that LMRegisterAPI() does, so
    // ExcErrorMsg() has to do it before it raises.
    LM_Phapi::m_flashapi_p = &p.host;  // registered, not yet initialised
    const HostError e = Raised([] { ExcErrorMsg(32, 12, "BBMgr_Skip", "assert failed: x"); });
    EXPECT_TRUE(LM_Phapi::m_initialized);
    EXPECT_EQ(e.Code(), ERR_ASSERT);
    EXPECT_EQ(e.Line(), 12);
    EXPECT_EQ(e.File(), "BBMgr_Skip");
    EXPECT_EQ(e.Message(), "assert failed: x");
}

TEST_F(PhapiTest, SocketFailStatusRecordsPerDut) {
    // The second argument is a DUT mask: 0x5 marks DUTs 0 and 2 with the same operation and
    // address and leaves DUT 1 alone.
    LM_Phapi::SocketFailStatusSet(DEV_OP_PROGRAM, 0x5, 0x3008);
    EXPECT_TRUE(LM_Phapi::DutFailureGet(0).failed);
    EXPECT_FALSE(LM_Phapi::DutFailureGet(1).failed);
    EXPECT_EQ(LM_Phapi::DutFailureGet(2).address, 0x3008u);
    EXPECT_EQ(LM_Phapi::DutFailureGet(2).op, DEV_OP_PROGRAM);
    LM_Phapi::SocketFailStatusClear();
    EXPECT_FALSE(LM_Phapi::DutFailureGet(0).failed);
}

}  // namespace
