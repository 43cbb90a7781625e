// The bus block operations against their definition: the same sequence run
// once through the block operations and once through the base-class loops
// of single accesses, on two identical platforms, leaves the same devices
// (pages, counters, rule breaks), the same FPGA (registers, engine, RAMs)
// and the same answers.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "fpga/fpga_map.h"
#include "nand/NANDHardwareAPI.h"
#include "support/nand_bench.h"

namespace nandtest {
namespace {

using fpgasim::FpgaKind;
constexpr uint32_t B = fpgamap::kBase;

struct Snapshot {
    std::map<std::array<uint32_t, 3>, std::vector<uint8_t>> pages;  // {socket, block, page}
    std::vector<uint32_t> counters;    // program counts of the stored pages and every erase count
    std::vector<nandsim::RuleBreak> breaks;
    std::vector<uint32_t> fpga;        // registers, ports, engine, RAM words
    std::vector<uint32_t> answers;     // what the driver saw
    bool operator==(const Snapshot&) const = default;
};

void Take(Bench& bench, Snapshot& s) {
    for (uint32_t sock = 1; sock <= 4; ++sock) {
        const nandsim::SimNand& d = bench.Device(sock);
        for (uint32_t b = 0; b < d.Geo().blocks; ++b) {
            s.counters.push_back(d.EraseCount(b));
            for (uint32_t p = 0; p < d.Geo().pages; ++p) {
                if (const uint8_t* data = d.Page(b, p)) {
                    s.pages[{sock, b, p}] = std::vector<uint8_t>(data, data + d.Geo().PageBytes());
                    s.counters.push_back(d.ProgramCount(b, p));
                }
            }
        }
        s.breaks.insert(s.breaks.end(), d.RuleBreaks().begin(), d.RuleBreaks().end());
    }
    fpgasim::SimFpga& f = bench.Fpga();
    for (uint32_t i = 0; i < fpgamap::kRegCount; ++i) s.fpga.push_back(f.Reg(i));
    s.fpga.push_back(f.PortValue(fpgamap::kCompare));
    s.fpga.push_back(f.PortValue(fpgamap::kCompareMask));
    for (uint32_t off = 0x80; off < 0xB4; off += 4) s.fpga.push_back(f.EngineReg(off));
    s.fpga.push_back(f.EngineReg(0x250));
    s.fpga.push_back(f.MassStorageCtrl());
    s.fpga.push_back(f.ByteCount(0));
    for (uint32_t off = 0x10000; off < 0x1C800; off += 4) s.fpga.push_back(f.RamWord(B + off));
    s.fpga.push_back(static_cast<uint32_t>(f.Faults().size()));
    s.fpga.push_back(static_cast<uint32_t>(bench.P().board.Router().Faults().size()));
}

// One sequence that goes through every block operation, on its fast paths
// and on the paths where the FPGA falls back to single cycles.
void Sequence(Bench& bench, std::vector<uint32_t>& answers) {
    bench.PinsInit();
    bench.DevicesOn();
    NANDHardwareAPI& api = bench.Driver();
    hw::HwBus& bus = hw::Bus();
    Nand nand(api, bench.Host());
    nand.Cmd(0xFF);
    answers.push_back(nand.WaitReady());
    const std::vector<uint8_t> a = Pattern(61), b = Pattern(62, kPageBytes + 40);

    // Gang program (the page write), and one that runs past the page's end.
    answers.push_back(nand.Program(Row(1, 0), a.data(), kPageBytes));
    answers.push_back(nand.Program(Row(1, 1), b.data(), kPageBytes + 40));
    // DUT 2 takes data register 1 for a whole run.
    nand.Cmd(0x80);
    nand.Address(Row(1, 2));
    bus.Write16(fpgamap::RegAddr(1), 0x3C);
    bus.Write16(fpgamap::RegAddr(7), 0x2);
    api.DataWriteBuff8(a.data(), 1000);
    bus.Write16(fpgamap::RegAddr(7), 0);
    std::vector<uint16_t> words(600);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0xAB00 + i);
    api.DataWriteBuff16(words.data(), 600);
    nand.Cmd(0x10);
    answers.push_back(nand.WaitReady());
    // A block write while CLE is set is a run of commands.
    api.SetCLE(true);
    const uint8_t cmds[2] = {0x70, 0x70};
    api.DataWriteBuff8(cmds, 2);
    api.SetCLE(false);

    // Gang compares, with and without mismatches, with a socket out.
    for (uint32_t row : {Row(1, 0), Row(1, 1), Row(1, 2)}) {
        nand.ReadSetup(row);
        nand.CompareMaskSet(0xFF00);
        answers.push_back(api.DataCompareBuff8(a.data(), kPageBytes));
    }
    bench.Host().SocketsInJobSet({1, 2, 4});
    nand.ReadSetup(Row(1, 2));
    nand.CompareMaskSet(0xFF00);
    answers.push_back(api.DataCompareBuff16(words.data(), 600));
    // Per-DUT compare bit held over a block compare.
    bus.Write16(fpgamap::RegAddr(26), static_cast<uint16_t>(bus.Read16(fpgamap::RegAddr(26)) | 0x8));
    for (uint32_t d = 0; d < 4; ++d) bus.Write16(fpgamap::RegAddr(d), static_cast<uint16_t>(0xFF00 | a[d]));
    answers.push_back(api.DataCompareBuff8(a.data(), 300));
    bus.Write16(fpgamap::RegAddr(26), static_cast<uint16_t>(bus.Read16(fpgamap::RegAddr(26)) & ~0x8));
    bench.Host().SocketsInJobSet({1, 2, 3, 4});

    // Single-socket reads of one socket.
    bench.Host().SocketsInJobSet({3});
    nand.ReadSetup(Row(1, 1), 100);
    std::vector<uint16_t> r16(500);
    bus.PortRead16(fpgamap::kSinglePort, r16.data(), 500);
    std::vector<uint8_t> r8(2000);
    bus.PortRead8(fpgamap::kSinglePort, r8.data(), 2000);
    for (uint16_t v : r16) answers.push_back(v);
    for (uint8_t v : r8) answers.push_back(v);
    bench.Host().SocketsInJobSet({1, 2, 3, 4});

    // RAMs: the copy, the address banks and the engine on both banks.
    if (api.SpeedUpInstalled()) {
        NAND_API_PARMS p{kPageBytes, 5, 8, 3, 1, 0};
        api.SetFPGADefaults();
        api.SM_InitNandParameters(&p);
        api.SM_Clear();
        api.SM_SetSwitchMask(2, 1);
        const uint32_t addr0[5] = {0, 0, Row(2, 0) * 0x01010101u, 0, 0};
        const uint32_t addr1[5] = {0, 0, Row(2, 1) * 0x01010101u, 0, 0};
        api.SM_SetNandAddr(addr0, false);
        api.CopyData2BRAM(a.data(), false, kPageBytes);
        api.SM_DataWriteBuff8(kPageBytes, false);
        api.SM_SetNandAddr(addr1, true);
        api.CopyData2BRAM(b.data(), true, 2113);
        answers.push_back(api.SM_ProgData_GetResult());
        api.SM_DataWriteBuff8(kPageBytes, true);
        answers.push_back(api.SM_ProgData_GetResult());
        api.SM_DataCompareBuff8(kPageBytes, true, true);
        answers.push_back(api.SM_VerData_GetResult());
        std::vector<uint32_t> ram(600);
        bus.RamRead32(api.PageRamAddr(true), ram.data(), 600);
        answers.insert(answers.end(), ram.begin(), ram.end());
        if (api.IsZRSupported()) {
            std::vector<uint8_t> ring(0x4800);
            api.ZR_CopyBRAMBuffer(ring.data(), 0x4800, 0x4000, true);
            answers.insert(answers.end(), ring.begin(), ring.end());
        }
        api.SM_ResetSwitchMask();
    }
    answers.push_back(nand.Program(Row(3, 0), a.data(), kPageBytes));
    answers.push_back(nand.Erase(3));
}

TEST(BlockVsSingle, TheBlockOperationsDoExactlyTheirLoops) {
    for (FpgaKind kind : {FpgaKind::Standard, FpgaKind::PageEngine, FpgaKind::Streaming}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Snapshot s[2];
        for (int single = 0; single < 2; ++single) {
            Bench bench(kind);
            const auto err = bench.Run([&] {
                std::unique_ptr<InterceptBus> loops;
                if (single) loops = std::make_unique<InterceptBus>(true);
                Sequence(bench, s[single].answers);
            });
            ASSERT_FALSE(err.has_value()) << err->Message();
            Take(bench, s[single]);
        }
        EXPECT_FALSE(s[0].pages.empty());
        EXPECT_FALSE(s[0].breaks.empty()) << "the run past the page's end is recorded";
        EXPECT_EQ(s[0].pages, s[1].pages);
        EXPECT_EQ(s[0].counters, s[1].counters);
        EXPECT_EQ(s[0].breaks, s[1].breaks);
        EXPECT_EQ(s[0].fpga, s[1].fpga);
        EXPECT_EQ(s[0].answers, s[1].answers);
    }
}

// Accesses a device does not decode, inside a block operation, are faults
// exactly as their single accesses would be, and the run goes on.
TEST(BlockVsSingle, UndecodedAccessesInARunAreFaultsOneByOne) {
    Bench bench(FpgaKind::Standard);
    const uint32_t words[4] = {1, 2, 3, 4};
    uint32_t back[4] = {0, 0, 0, 0};
    bench.Run([&] {
        hw::Bus().RamWrite32(B + fpgamap::kPageRam, words, 4);  // no page RAM on a standard FPGA
        hw::Bus().RamRead32(B + fpgamap::kPageRam, back, 4);
    });
    const auto faults = bench.P().board.Router().Faults();
    ASSERT_EQ(faults.size(), 8u);
    EXPECT_EQ(faults[3].addr, B + fpgamap::kPageRam + 12);
    EXPECT_TRUE(faults[3].write);
    EXPECT_FALSE(faults[4].write);
    for (uint32_t v : back) EXPECT_EQ(v, 0xFFFFFFFFu);

    // A run from the last word of the record RAM into the hole behind it.
    Bench pe(FpgaKind::PageEngine);
    const uint32_t last = B + fpgamap::kErrRecordRam + fpgamap::kErrRecordBytes - 4;
    pe.Run([&] {
        hw::Bus().RamWrite32(last, words, 3);
        hw::Bus().RamRead32(last, back, 3);
    });
    const auto f2 = pe.P().board.Router().Faults();
    ASSERT_EQ(f2.size(), 4u);
    EXPECT_EQ(f2[0].addr, last + 4);
    EXPECT_EQ(f2[1].addr, last + 8);
    EXPECT_EQ(back[0], 1u);
    EXPECT_EQ(back[1], 0xFFFFFFFFu);
    EXPECT_EQ(pe.Fpga().RamWord(last), 1u);
}

}  // namespace
}  // namespace nandtest
