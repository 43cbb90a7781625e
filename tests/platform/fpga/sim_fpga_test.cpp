// The simulated FPGA on its own: what each kind decodes, how cycles reach
// the sockets, the page engine's register protocol and results, and the
// mass storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpga/fpga_map.h"
#include "host/job_runner.h"
#include "nand/faults.h"

namespace fpgasim {
namespace {

using namespace fpgamap;
constexpr uint32_t B = kBase;

// A platform whose devices are powered, writable and selected.
struct Rig {
    // `version` packs the FPGA's code in its low 16 bits and the revision in its top byte:
    // 0x0600F110 is F110, revision 6. Zero keeps the kind's own version.
    explicit Rig(FpgaKind kind, uint32_t version = 0) : p(kind) {
        if (version != 0) p.fpga.VersionSet(static_cast<uint16_t>(version), static_cast<uint8_t>(version >> 24));
        p.host.PowerSupply1Set(330, true);
        p.host.PinSet(12, 1, 0, 0);
        p.host.PinSet(8, 0, 0, 0);
        p.fpga.RegSet(kLine, 0);
    }
    hostsim::Platform p;
    // Members are initialised in the order of their declaration, so this has to stay below `p`:
    // the bus exists once the platform has been built.
    hw::HwBus& bus = hw::Bus();  // the platform's board installed it

    // Counts the faults the board's router holds, such as undecoded or refused accesses. The
    // engine's and the mass storage's protocol faults are read from p.fpga.Faults() instead.
    size_t Faults() { return p.board.Router().Faults().size(); }
    // One command cycle: bit 29 of the line register is high only around the port write. Addr does
    // the same with bit 28, which makes the byte an address.
    void Cmd(uint8_t c) {
        bus.Write32(RegAddr(kLine), 1u << 29);
        bus.Write16(kGangPort, c);
        bus.Write32(RegAddr(kLine), 0);
    }
    void Addr(uint8_t a) {
        bus.Write32(RegAddr(kLine), 1u << 28);
        bus.Write16(kGangPort, a);
        bus.Write32(RegAddr(kLine), 0);
    }
    // Five address cycles, two for the column and three for the row, low byte first: row 0x012345
    // goes out as 0x45, 0x23, 0x01.
    void Row(uint32_t row, uint32_t col = 0) {
        Addr(static_cast<uint8_t>(col));
        Addr(static_cast<uint8_t>(col >> 8));
        for (int i = 0; i < 3; ++i) Addr(static_cast<uint8_t>(row >> (8 * i)));
    }
    // Engine set up for a page of `words` bytes at row, bank 0.
    void EnginePage(uint32_t row, uint32_t words, uint32_t mode = 0x315) {
        bus.Write32(B + kSmMode, mode);
        bus.Write32(B + kSmLength, words);
        // The multiplication copies one address byte into all four byte lanes of a word: row
        // 0x1234 gives 0x34343434, 0x12121212 and 0. The first two words are the column, zero
        // here.
        const uint32_t a[5] = {0, 0, (row & 0xFF) * 0x01010101u, ((row >> 8) & 0xFF) * 0x01010101u,
                               ((row >> 16) & 0xFF) * 0x01010101u};
        bus.RamWrite32(B + kAddrRam, a, 5);
    }
    // Reading is not neutral: the engine's busy bit goes away after a number of reads, so an extra
    // Ctrl() call in a test shifts what the next one sees.
    uint32_t Ctrl() { return bus.Read32(B + kSmCtrl); }
    // Every device reset and ready again.
    void Reset() {
        Cmd(0xFF);
        Cmd(0x70);
        for (int i = 0; i < 10; ++i) bus.Read16(kGangPort);
    }
    // Polls until busy bit 0 is clear, at most ten times. It reports nothing if the engine is
    // still busy then; the caller's own checks have to show that.
    void Idle() {
        for (int i = 0; i < 10 && (Ctrl() & 1); ++i) {
        }
    }
};

struct DecodeCase {
    const char* name;
    FpgaKind kind;
    uint32_t version;
    uint32_t addr;
    bool decoded;
};

// Rows come in pairs where a limit matters: busy wait appears between revisions 5 and 6, the
// second page RAM between 3 and 4. The streaming ring is probed at its last word, 0x4800 - 4.
const DecodeCase kDecodes[] = {
    {"standard_strobe_select", FpgaKind::Standard, 0, B + kSmStrobeSelect, true},
    {"standard_control", FpgaKind::Standard, 0, B + kSmCtrl, false},
    {"standard_page_ram", FpgaKind::Standard, 0, B + kPageRam, false},
    {"standard_mass_storage", FpgaKind::Standard, 0, kZrMsCtrl, false},
    {"page_engine_control", FpgaKind::PageEngine, 0, B + kSmCtrl, true},
    {"page_engine_mass_storage_register", FpgaKind::PageEngine, 0, kZrMsCtrl, true},
    {"page_engine_byte_count", FpgaKind::PageEngine, 0, kZrByteCount, false},
    {"page_engine_ring", FpgaKind::PageEngine, 0, kZrRing, false},
    {"page_engine_streaming_offset", FpgaKind::PageEngine, 0, B + kZrPageOffset, false},
    {"page_engine_record_ram", FpgaKind::PageEngine, 0, B + kErrRecordRam, true},
    {"F110_has_no_record_ram", FpgaKind::PageEngine, 0x0600F110, B + kErrRecordRam, false},
    {"F110_revision_6_busy_wait", FpgaKind::PageEngine, 0x0600F110, B + kSmBusyWait, true},
    {"F110_revision_5_no_busy_wait", FpgaKind::PageEngine, 0x0500F110, B + kSmBusyWait, false},
    {"revision_3_no_second_page_ram", FpgaKind::PageEngine, 0x0300F110, B + kPageRam2, false},
    {"revision_4_second_page_ram", FpgaKind::PageEngine, 0x0400F110, B + kPageRam2, true},
    {"revision_4_no_ext_pins", FpgaKind::PageEngine, 0x0400F110, B + kSmExtPin, false},
    {"streaming_ring_at_the_base", FpgaKind::Streaming, 0, B + kZrPageRam + 0x4800 - 4, true},
    {"streaming_no_page_ram_at_0x10000", FpgaKind::Streaming, 0, B + kPageRam, false},
    {"streaming_byte_count", FpgaKind::Streaming, 0, kZrByteCount2, true},
    {"streaming_page_ram_address", FpgaKind::Streaming, 0, B + kZrMsBramAddr, true},
    {"streaming_no_ext_pins", FpgaKind::Streaming, 0, B + kSmExtPin, false},
};

TEST(SimFpgaDecode, EachKindDecodesItsMap) {
    for (const DecodeCase& c : kDecodes) {
        SCOPED_TRACE(c.name);
        // A new rig for each row starts the fault count at zero, so one read leaves exactly 0 or
        // 1.
        Rig r(c.kind, c.version);
        r.bus.Read32(c.addr);
        EXPECT_EQ(r.Faults(), c.decoded ? 0u : 1u);
    }
}

TEST(SimFpgaDecode, ReadOnlyRegistersRefuseWrites) {
    Rig r(FpgaKind::PageEngine);
    r.bus.Write32(B + kSmCompQ, 1);
    r.bus.Write32(B + kSmBitErr, 1);
    r.bus.Write16(RegAddr(kReadBack2), 1);
    r.bus.Write32(RegAddr(kVersion), 1);
    EXPECT_EQ(r.Faults(), 4u);
    // The refused write must also leave the value alone. This is the version a PageEngine reports
    // when the rig is given none.
    EXPECT_EQ(r.bus.Read32(RegAddr(kVersion)), 0x0600F116u);
}

// ---------------------------------------------------------------- cycles

TEST(SimFpgaCycles, TheSingleSocketPortReachesTheHighestEnabledDut) {
    Rig r(FpgaKind::Standard);
    r.p.Device(2).FaultAdd(nandsim::ParseFault("id:0x22", r.p.Device(2).Geo()));  // DUT 3
    r.p.Device(3).FaultAdd(nandsim::ParseFault("id:0x33", r.p.Device(3).Geo()));  // DUT 2
    // DUTs count against the sockets: socket s holds DUT 5 - s. Both sockets are in the job while
    // the command and address go out, so each DUT has its ID ready before the enables change
    // below.
    r.p.host.SocketsInJobSet({2, 3});
    r.Cmd(0x90);
    r.Addr(0);
    EXPECT_EQ(r.bus.Read16(kSinglePort), 0xFF22) << "DUT 3, the lower socket number";
    EXPECT_EQ(r.bus.Read16(kSinglePort), 0xFFDA) << "it advanced DUT 3 only";
    r.p.host.SocketsInJobSet({3});
    // The ID position belongs to the device, not to the port: DUT 2 still gives its first byte
    // after two reads from DUT 3.
    EXPECT_EQ(r.bus.Read16(kSinglePort), 0xFF33) << "DUT 2 had not moved";
    r.p.host.SocketsInJobSet({});
    EXPECT_EQ(r.bus.Read16(kSinglePort), 0xFFFF) << "nobody: the pull-ups";
}

// Passes the single accesses on and makes every block operation out of
// them (the seam's default bodies).
class SinglesOnly final : public hw::HwBus {
public:
    // Keeps a reference, so the wrapped bus must outlive this object. LineCycle and
    // LineCycleOwnWords are left without an override on purpose of the comparison below:
    // overriding them here would bypass the default bodies it measures.
    explicit SinglesOnly(hw::HwBus& inner) : m_in(inner) {}
    uint16_t Read16(uint32_t a) override { return m_in.Read16(a); }
    void Write16(uint32_t a, uint16_t v) override { m_in.Write16(a, v); }
    uint32_t Read32(uint32_t a) override { return m_in.Read32(a); }
    void Write32(uint32_t a, uint32_t v) override { m_in.Write32(a, v); }
    uint32_t SprRead(uint32_t spr) override { return m_in.SprRead(spr); }
    bool IrqDisable() override { return m_in.IrqDisable(); }
    void IrqRestore(bool was) override { m_in.IrqRestore(was); }

private:
    hw::HwBus& m_in;
};

// The strobed cycles in one call leave the DUTs, the registers and the
// faults as their single accesses do: a command, five address cycles with a
// row of each DUT's own and the read confirm, then each DUT's page read back.
TEST(SimFpgaCycles, StrobedCyclesInOneCallAreTheirSingleAccesses) {
    struct Case {
        const char* name;
        uint32_t stuckAddr;  // 0: none
        uint32_t line;       // the line register (another address: no such 32-bit register)
    };
    const Case cases[] = {
        {"Plain", 0, RegAddr(kLine)},
        {"AStuckSelectBit", RegAddr(kDutDataSelect), RegAddr(kLine)},
        {"LineNotARegister", 0, RegAddr(10)},
    };
    // Four different rows, so a DUT that took another's address would return the wrong fill byte.
    // All are below 256, so the two upper row cycles are zero.
    const uint32_t rows[4] = {3, 70, 129, 200};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> got[2];
        // Pass 0 uses the platform's own block operations, pass 1 the single accesses; each gets a
        // fresh rig so nothing carries over.
        for (int singles = 0; singles < 2; ++singles) {
            Rig r(FpgaKind::Standard);
            // `d` counts from 0 here, so index d is DUT d + 1 in socket 4 - d. Its page is filled
            // with 0x10 + d.
            for (uint32_t d = 0; d < 4; ++d) {
                std::vector<uint8_t> page(r.p.Device(4 - d).Geo().PageBytes(), static_cast<uint8_t>(0x10 + d));
                r.p.Device(4 - d).PageLoad(0, rows[d], page.data());
            }
            if (k.stuckAddr != 0) r.p.fpga.StuckBitSet(k.stuckAddr, 0x4, true);
            SinglesOnly plain(r.bus);
            hw::HwBus& bus = singles ? static_cast<hw::HwBus&>(plain) : r.bus;
            const hw::HwBus::OwnWordRegs regs = {{RegAddr(0), RegAddr(1), RegAddr(2), RegAddr(3)},
                                                 RegAddr(kDutDataSelect)};
            r.Reset();
            bus.LineCycle(k.line, 1u << 29, kGangPort, 0x00);
            for (uint32_t c = 0; c < 5; ++c) {
                uint16_t words[4];
                // Cycles 0 and 1 are the column; cycles 2 to 4 take the row's bytes, low first:
                // row 200 gives 0xC8, 0, 0.
                for (uint32_t d = 0; d < 4; ++d) words[d] = c < 2 ? 0 : static_cast<uint16_t>((rows[d] >> (8 * (c - 2))) & 0xFF);
                bus.LineCycleOwnWords(k.line, 1u << 28, kGangPort, regs, words);
            }
            bus.LineCycle(k.line, 1u << 29, kGangPort, 0x30);
            for (int i = 0; i < 4; ++i) bus.Read16(kGangPort);  // the read's busy polls
            r.Cmd(0x00);
            // Everything observed from here on goes through r.bus in both passes, so a difference
            // can come only from the strobed cycles above.
            for (uint32_t reg : {RegAddr(0), RegAddr(1), RegAddr(2), RegAddr(3), RegAddr(kDutDataSelect)})
                got[singles].push_back(r.bus.Read16(reg));
            got[singles].push_back(r.bus.Read32(RegAddr(kLine)));
            for (uint32_t d = 0; d < 4; ++d) got[singles].push_back(r.p.fpga.Reg(kReadBack1 + d));
            got[singles].push_back(r.bus.Read16(kGangPort));
            for (uint32_t d = 0; d < 4; ++d) got[singles].push_back(r.p.fpga.Reg(kReadBack1 + d));
            got[singles].push_back(static_cast<uint32_t>(r.Faults()));
            for (uint32_t s = 1; s <= 4; ++s) got[singles].push_back(static_cast<uint32_t>(r.p.Device(s).RuleBreaks().size()));
        }
        EXPECT_EQ(got[0], got[1]);
        if (k.line == RegAddr(kLine) && k.stuckAddr == 0) {
            // Entries 0 to 4 are the data and select registers, 5 the line register, 6 to 9 the
            // read-backs before the gang read, 10 its result, and 11 to 14 the read-backs after
            // it. Adding a push above entry 11 moves this index. The cases with a stuck bit or a
            // wrong line address are held only to equality of the two passes.
            for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(got[0][11 + d], 0xFF10u + d) << "DUT " << d << " read its own row";
        }
    }
}

TEST(SimFpgaCycles, GangReadsCompareOnlyEnabledDuts) {
    Rig r(FpgaKind::Standard);
    r.p.host.SocketsInJobSet({1, 2, 3, 4});
    r.Cmd(0x90);
    r.Addr(0);
    // All four DUTs were given the ID command first; narrowing the job afterwards shows that the
    // enable at the time of the read decides who is compared.
    r.p.host.SocketsInJobSet({1, 4});  // DUTs 4 and 1
    r.bus.Write16(kCompare, 0x12);
    r.bus.Write16(kCompareMask, 0xFF00);
    r.p.fpga.RegSet(kReadBack2, 0x5555);
    // A set mask bit is ignored, so 0xFF00 leaves the low byte: 0xAD against 0x12 differs. Result
    // bit n stands for DUT n + 1, hence bits 0 and 3.
    EXPECT_EQ(r.bus.Read16(kGangPort), 0x9) << "both differ; the disabled never do";
    EXPECT_EQ(r.p.fpga.Reg(kReadBack1), 0xFFADu);
    EXPECT_EQ(r.p.fpga.Reg(kReadBack4), 0xFFADu);
    EXPECT_EQ(r.p.fpga.Reg(kReadBack2), 0x5555u) << "a disabled DUT's read-back stays";
    r.bus.Write16(kCompareMask, 0xFFFF);
    EXPECT_EQ(r.bus.Read16(kGangPort), 0) << "all bits masked";
    // Per-DUT compare: each DUT against its data register.
    r.Cmd(0x90);
    r.Addr(0);
    r.bus.Write16(kCompareMask, 0xFF00);
    r.bus.Write16(RegAddr(0), 0xAD);
    r.bus.Write16(RegAddr(3), 0x00);
    r.bus.Write16(RegAddr(kMode), 0x8);
    EXPECT_EQ(r.bus.Read16(kGangPort), 0x8) << "DUT 1 matches its register, DUT 4 does not";
}

// ---------------------------------------------------------------- engine

TEST(SimFpgaEngine, StartBitsAreTakenAndBusyShowsForThreeReads) {
    Rig r(FpgaKind::PageEngine);
    r.Reset();
    r.EnginePage(5, 16);
    r.bus.Write32(B + kSmCtrl, 0x20100);  // program, with the input select
    EXPECT_EQ(r.Ctrl(), 0x20001u);
    EXPECT_EQ(r.Ctrl(), 0x20001u);
    EXPECT_EQ(r.Ctrl(), 0x20001u);
    EXPECT_EQ(r.Ctrl(), 0x20000u) << "idle; the start bit read back 0";
    // Harmless because the start bit no longer reads as 1; if it did, writing the value back would
    // start a second operation and the count below would be 2.
    r.bus.Write32(B + kSmCtrl, r.Ctrl() & ~0x20000u);  // a read-modify-write starts nothing
    EXPECT_EQ(r.p.fpga.EngineOps(), 1u);
    EXPECT_TRUE(r.p.fpga.Faults().empty());
    r.bus.Write32(B + kSmCtrl, 0x100);
    r.bus.Write32(B + kSmCtrl, 0x100);  // while busy
    EXPECT_EQ(r.p.fpga.Faults(), (std::vector<std::string>{"engine started while busy"}));
    // One from the first program and one from the second; the start refused while busy is not
    // counted.
    EXPECT_EQ(r.p.fpga.EngineOps(), 2u);
}

// Bytes written into a RAM read back as their big-endian words; where the
// kind has no RAM, or the run leaves it, each word outside is a fault.
TEST(SimFpgaRam, BytesWrittenReadBackAsTheirBigEndianWords) {
    struct Case {
        const char* name;
        FpgaKind kind;
        uint32_t addr;
        size_t faults;
    };
    const Case cases[] = {
        {"PageRam", FpgaKind::PageEngine, B + kPageRam, 0},
        {"SecondPageRam", FpgaKind::PageEngine, B + kPageRam2 + 0x100, 0},
        {"Ring", FpgaKind::Streaming, B + kZrPageRam + 8, 0},
        {"PastTheLastRam", FpgaKind::PageEngine, B + kErrRecordRam + kErrRecordBytes - 8, 1},
        {"NoRamOnTheStandardKind", FpgaKind::Standard, B + kPageRam, 3},
    };
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0xFF, 0x0F, 0xF0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig r(k.kind);
        r.bus.RamWriteBytes(k.addr, bytes, sizeof bytes);
        EXPECT_EQ(r.Faults(), k.faults);
        if (k.faults != 0) continue;
        uint32_t words[3] = {};
        r.bus.RamRead32(k.addr, words, 3);
        EXPECT_EQ(words[0], 0x12345678u);
        EXPECT_EQ(words[1], 0x9ABCDEF0u);
        EXPECT_EQ(words[2], 0x00FF0FF0u);
    }
}

TEST(SimFpgaEngine, InterleavedVerifyTimesOutADutThatReadsBackDifferently) {
    Rig r(FpgaKind::PageEngine);
    // The fault sits on the page at block 0, page 5, the one the engine programs below, and in one
    // device only, so the other three DUTs must show no flag.
    r.p.Device(3).FaultAdd(nandsim::ParseFault("flip:0:5:9", r.p.Device(3).Geo()));  // DUT 2
    r.Reset();
    std::vector<uint32_t> page(2176 / 4, 0x11223344);
    r.bus.RamWrite32(B + kPageRam, page.data(), static_cast<uint32_t>(page.size()));
    r.EnginePage(5, 2176, 0x335);  // interleaved verify
    r.bus.Write32(B + kSmCtrl, 0x100);
    r.Idle();
    EXPECT_EQ(r.Ctrl(), 0x20u) << "DUT 2's time-out bit";
    // RAM words go out high byte first, so 0x11223344 puts 0x11 at the start of the page.
    EXPECT_EQ(r.p.Device(3).Page(0, 5)[0], 0x11) << "the page is programmed all the same";
    r.bus.Write32(B + kSmCtrl, 0x10000);
    EXPECT_EQ(r.Ctrl(), 0x10000u) << "bit 16 cleared the flags";
}

TEST(SimFpgaEngine, BitErrorCountsSaturatePerDut) {
    struct Case {
        uint32_t version;
        uint32_t bitErr;
        // Nonzero turns on the record checks below; 0 marks the version without a record RAM,
        // where reading it would be wrong.
        uint32_t firstRecord;
    } cases[] = {
        {0x0600F116, 0x00FF0000, 0x00000100},  // a byte per DUT, records with a nibble each
        {0x0600F111, 0x00000F00, 0},           // a nibble per DUT, no record RAM
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Rig r(FpgaKind::PageEngine, c.version);
        r.Reset();
        std::vector<uint32_t> zeros(2176 / 4, 0);
        r.bus.RamWrite32(B + kPageRam, zeros.data(), static_cast<uint32_t>(zeros.size()));
        r.p.host.SocketsInJobSet({2});  // DUT 3: an erased page against zeros, 8 bits a byte
        r.bus.Write16(kCompareMask, 0xFF00);
        // 300 differing bytes at 8 bits each make 2400 errors, past what a byte or a nibble can
        // hold, and also more than the 255 records there is room for.
        r.EnginePage(7, 300);
        r.bus.Write32(B + kSmCtrl, 0x200);
        r.Idle();
        EXPECT_EQ(r.bus.Read32(B + kSmCompQ), 0x4u);
        // DUT 3's field is the third from the bottom: bits 16 to 23 when fields are bytes, bits 8
        // to 11 when they are nibbles. Both stop at their largest value instead of wrapping.
        EXPECT_EQ(r.bus.Read32(B + kSmBitErr), c.bitErr);
        if (c.firstRecord != 0) {
            EXPECT_EQ(r.p.fpga.RamWord(B + kErrRecordRam), 0x00000800u) << "offset 0, 8 bits in DUT 3's nibble";
            // A record holds the byte offset in its high half and the DUTs' bit counts in its low
            // half. The last one used is index 254.
            EXPECT_EQ(r.p.fpga.RamWord(B + kErrRecordRam + 4 * 254), 254u << 16 | 0x800u);
            EXPECT_EQ(r.p.fpga.RamWord(B + kErrRecordRam + 4 * 255), 0u) << "at most 255 records";
        }
    }
}

// ---------------------------------------------------------------- mass storage

TEST(SimFpgaMassStorage, LoadsIntoTheRingWrappingOrStopping) {
    Rig r(FpgaKind::Streaming);
    std::vector<uint8_t> image(64 * 2176);
    // i * 7 alone repeats every 512 bytes, since 512 * 7 is a multiple of 256. Adding i / 512
    // makes neighbouring sectors differ, so a load from the wrong sector is noticed.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 512);
    r.p.host.ImageSet(image);
    uint64_t a = 1, b = 512, c = 0;
    ASSERT_TRUE(r.p.host.MassStorageCtrl(3, &a, &b, &c));  // 16 sectors from 512 into the first half
    EXPECT_EQ(r.p.fpga.RamWord(kZrRing), uint32_t{image[512]} << 24 | image[513] << 16 | image[514] << 8 | image[515]);
    // 3 sectors from 0x4600: the ring's end wraps to 0 in wrap mode.
    r.bus.Write32(B + kZrMsBramAddr, 0x4600 * 2);
    // Bit 17 starts the load, bit 23 is wrap mode, and the field from bit 24 holds the sector
    // count less one: 2 means 3 sectors. The address register written before it holds twice the
    // byte offset.
    r.bus.Write32(kZrMsCtrl, 1u << 23 | 2u << 24 | 1u << 17);
    EXPECT_NE(r.bus.Read32(kZrMsCtrl) & 0x400, 0u) << "busy";
    r.bus.Write32(kZrMsCtrl, 1u << 23 | 1u << 17);  // a load while busy
    EXPECT_EQ(r.p.fpga.Faults(), (std::vector<std::string>{"mass storage loaded while busy"}));
    EXPECT_NE(r.bus.Read32(kZrMsCtrl) & 0x400, 0u);
    // The mask 0x1C00 covers busy bit 10 together with bits 11 and 12, so one check shows both
    // that the load ended and that it raised no error.
    EXPECT_EQ(r.bus.Read32(kZrMsCtrl) & 0x1C00, 0u) << "idle after a few reads, no error";
    const uint32_t next = 512 + 16 * 512;  // the stream goes on after the prefetch
    EXPECT_EQ(r.p.fpga.RamWord(kZrRing + 0x4600) >> 24, image[next]);
    // The first sector fills 0x4600 to 0x47FF and reaches the ring's end, so the second lands at 0
    // and the third at 0x200. Offsets 0x100 and 0x300 are therefore byte 0x100 of each.
    EXPECT_EQ(r.p.fpga.RamWord(kZrRing + 0x100) >> 24, image[next + 512 + 0x100]) << "the second sector wrapped";
    EXPECT_EQ(r.p.fpga.RamWord(kZrRing + 0x300) >> 24, image[next + 1024 + 0x100]);
    // 0x4600 + 3 * 0x200 = 0x4C00, less the ring's 0x4800 bytes, is 0x400; the register shows it
    // doubled.
    EXPECT_EQ(r.bus.Read32(B + kZrMsBramAddr), 0x400u * 2);
    // Without wrap mode the ring's end is error bit 12.
    r.bus.Write32(B + kZrMsBramAddr, 0x4800 * 2);
    r.bus.Write32(kZrMsCtrl, 1u << 17);
    EXPECT_NE(r.bus.Read32(kZrMsCtrl) & 0x1000, 0u);
}

TEST(SimFpgaMassStorage, AFpgaWithoutOneHasOnlyItsControlRegister) {
    Rig r(FpgaKind::PageEngine);
    r.bus.Write32(kZrMsCtrl, 0x80000000u);
    EXPECT_EQ(r.bus.Read32(kZrMsCtrl), 0x80000000u);
    EXPECT_TRUE(r.p.fpga.Faults().empty());
    // Other bits are merely stored, as the read-back above shows; bit 17 asks for a load, and that
    // is what raises the fault.
    r.bus.Write32(kZrMsCtrl, 1u << 17);
    EXPECT_EQ(r.p.fpga.Faults(), (std::vector<std::string>{"mass-storage load on an FPGA without a mass storage"}));
}

}  // namespace
}  // namespace fpgasim
