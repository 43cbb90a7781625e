// The simulated devices' rule breaks and faults, each provoked once through
// the driver by a raw sequence: what the driver observes (status, mismatch
// mask, ID byte, bit count) and what the socket records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fpga/fpga_map.h"
#include "nand/NANDHardwareAPI.h"
#include "nand/faults.h"
#include "support/nand_bench.h"

namespace nandtest {
namespace {

using nandsim::RuleBreak;
using nandsim::RuleKind;

// Writes each break as kind, block/page/column in braces, for example {name 2/5/0}, so that a
// failed count shows what was recorded in its place.
void PrintRuleBreaks(const std::vector<RuleBreak>& v, std::ostream* os) {
    for (const auto& r : v) *os << "{" << nandsim::RuleKindName(r.kind) << " " << r.block << "/" << r.page << "/" << r.column << "} ";
}

std::string Text(const std::vector<RuleBreak>& v) {
    std::ostringstream os;
    PrintRuleBreaks(v, &os);
    return os.str();
}

// Brings the sockets to a known state: pins first, then power and enables, then a reset that must
// end before the first command. It expects every socket to become ready, so it does not suit a
// device that is stuck busy.
Nand Ready(Bench& bench) {
    bench.PinsInit();
    bench.DevicesOn();
    Nand nand(bench.Driver(), bench.Host());
    nand.Cmd(0xFF);
    EXPECT_EQ(nand.WaitReady(), 0);
    return nand;
}

// A full page as it reads after an erase, spare bytes included. Programming it changes nothing,
// which lets a case clear single bytes.
std::vector<uint8_t> Erased() { return std::vector<uint8_t>(kPageBytes, 0xFF); }

// Compares a page read back with `want` on every socket; answers the mask.
uint16_t PageDiffers(Nand& nand, NANDHardwareAPI& api, uint32_t row, const std::vector<uint8_t>& want) {
    // The read must be set up anew for each compare, since the compare consumes the page. The
    // result has one bit per DUT, and 0 means that all sockets match.
    nand.ReadSetup(row);
    nand.CompareMaskSet(0xFF00);
    return api.DataCompareBuff8(want.data(), kPageBytes);
}

// provoke runs a sequence that breaks one rule and checks what the driver can see of it. The test
// body then compares the record kept by each of the four sockets with expected.
struct RuleCase {
    const char* name;
    std::function<void(Bench&, Nand&, NANDHardwareAPI&)> provoke;  // observes too
    RuleBreak expected;  // on every socket
};

// Each row works on blocks of its own bench and must cause exactly one break per socket, even
// where many cycles offend. Reads and status checks inside a row therefore have to be legal
// themselves.
const RuleCase kRules[] = {
    {"partial-program",
     [](Bench&, Nand& nand, NANDHardwareAPI& api) {
         // Collects what the page should hold: bytes 0 to 3 become 0x00, one per program. The
         // fifth program aims at byte 4, which must stay 0xFF.
         std::vector<uint8_t> page = Erased();
         for (uint32_t k = 0; k < 5; ++k) {
             std::vector<uint8_t> d = Erased();
             d[k] = 0x00;
             EXPECT_EQ(nand.Program(Row(2, 5), d.data(), kPageBytes), 0);
             EXPECT_EQ(nand.StatusDiffers(0xE0), 0) << "the 5th program is no failure either";
             if (k < 4) page[k] = 0x00;
         }
         EXPECT_EQ(PageDiffers(nand, api, Row(2, 5), page), 0) << "the 5th program changed nothing";
     },
     {RuleKind::PartialProgram, 2, 5, 0}},
    {"zero-to-one",
     [](Bench&, Nand& nand, NANDHardwareAPI& api) {
         std::vector<uint8_t> d = Erased();
         d[10] = 0x0F;
         nand.Program(Row(3, 1), d.data(), kPageBytes);
         // Byte 10 holds 0x0F and 0xF0 would need its upper four bits to go from 0 to 1, which
         // takes an erase. Byte 11 would be a legal change, so comparing with d shows that the
         // whole program was dropped and not just the offending byte.
         std::vector<uint8_t> e = Erased();
         e[10] = 0xF0;
         e[11] = 0x00;
         nand.Program(Row(3, 1), e.data(), kPageBytes);
         EXPECT_EQ(PageDiffers(nand, api, Row(3, 1), d), 0) << "nothing of the refused program landed";
     },
     {RuleKind::ZeroToOne, 3, 1, 10}},
    {"write-protected",
     [](Bench& bench, Nand& nand, NANDHardwareAPI& api) {
         bench.Host().PinSet(PIN_WP, PIN_LOW, 0, 0);
         const std::vector<uint8_t> d = Pattern(3);
         nand.Program(Row(4, 2), d.data(), kPageBytes);
         // An idle, unprotected device answers 0xE0. With write protection bit 7 is 0, so all four
         // sockets differ. The second argument of the next call selects the bits that count: 0x61
         // leaves bit 7 out and keeps the ready and fail bits.
         EXPECT_EQ(nand.StatusDiffers(0xE0), 0xF) << "bit 7 shows the protection";
         EXPECT_EQ(nand.StatusDiffers(0x60, 0x61), 0) << "ready, not failed";
         EXPECT_EQ(PageDiffers(nand, api, Row(4, 2), Erased()), 0);
     },
     {RuleKind::WriteProtected, 4, 2, 0}},
    {"deselected",
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         bench.Host().PinSet(PIN_CE, PIN_HIGH, 0, 0);
         const std::vector<uint8_t> d = Pattern(4);
         nand.Program(Row(5, 3), d.data(), kPageBytes);
         EXPECT_EQ(nand.StatusDiffers(0xE0), 0xF) << "nobody drives the bus: the pull-ups read 0xFF";
         // Selects the devices again so that the row leaves the bench as it found it. All the
         // ignored cycles together count as one break.
         bench.Host().PinSet(PIN_CE, PIN_LOW, 0, 0);
     },
     {RuleKind::Deselected, 0, 0, 0}},
    {"deselected_when_unpowered",
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         bench.Host().PowerSupply1Set(0, false);
         bench.Host().PowerSupply2Set(0, false);
         bench.Host().PowerSupply3Set(0, true);
         // An erase sequence to devices without supply. They miss the cycles just as deselected
         // ones do, and the record uses the same kind.
         nand.Cmd(0x60);
         nand.RowAddress(Row(6, 0));
         nand.Cmd(0xD0);
         EXPECT_EQ(nand.WaitReady(), 0) << "the pull-ups read as ready";
     },
     {RuleKind::Deselected, 0, 0, 0}},
    {"beyond-device_row",
     [](Bench&, Nand& nand, NANDHardwareAPI&) {
         const std::vector<uint8_t> d = Pattern(5);
         EXPECT_EQ(nand.Program(Row(2048, 0), d.data(), kPageBytes), 0) << "no busy: nothing was programmed";
     },
     {RuleKind::BeyondDevice, 2048, 0, 0}},
    {"beyond-device_data_cycle",
     [](Bench& bench, Nand& nand, NANDHardwareAPI& api) {
         // 24 bytes more than the page holds. The surplus is dropped, and the break names the
         // first column past the end, kPageBytes, once for all 24 cycles.
         const std::vector<uint8_t> d = Pattern(6, kPageBytes + 24);
         nand.Program(Row(7, 7), d.data(), kPageBytes + 24);
         const std::vector<uint8_t> landed(d.begin(), d.begin() + kPageBytes);
         EXPECT_EQ(PageDiffers(nand, api, Row(7, 7), landed), 0) << "the page itself is programmed";
         EXPECT_EQ(PageOf(bench.Device(1), 7, 7), landed);
     },
     {RuleKind::BeyondDevice, 7, 7, kPageBytes}},
    {"beyond-device_column",
     [](Bench&, Nand& nand, NANDHardwareAPI&) {
         nand.ReadSetup(Row(8, 0), kPageBytes);
         // With mask 0 all 16 bits count, so a match with 0xFFFF proves that nothing drives any
         // line.
         nand.CompareSet(0xFFFF);
         nand.CompareMaskSet(0);
         EXPECT_EQ(nand.ReadGang(), 0) << "a read outside the page gives the pull-ups";
     },
     {RuleKind::BeyondDevice, 8, 0, kPageBytes}},
    {"busy-command",
     [](Bench& bench, Nand& nand, NANDHardwareAPI& api) {
         const std::vector<uint8_t> d = Pattern(7);
         // The program is sent as single steps, so that no wait for ready comes between 0x10 and
         // the next command.
         nand.Cmd(0x80);
         nand.Address(Row(9, 9));
         api.DataWriteBuff8(d.data(), kPageBytes);
         nand.Cmd(0x10);
         nand.Cmd(0x90);  // while the program is busy: ignored
         nand.Addr(0x00);
         EXPECT_EQ(nand.WaitReady(), 0);
         EXPECT_EQ(PageOf(bench.Device(4), 9, 9), d) << "the program went on";
     },
     {RuleKind::BusyCommand, 9, 9, 0}},
    {"reset-during-program",
     [](Bench& bench, Nand& nand, NANDHardwareAPI& api) {
         // Zeros make the progress visible: bytes that were programmed read 0x00 and those not
         // reached stay 0xFF.
         const std::vector<uint8_t> d(kPageBytes, 0x00);
         nand.Cmd(0x80);
         nand.Address(Row(10, 4));
         api.DataWriteBuff8(d.data(), kPageBytes);
         nand.Cmd(0x10);
         // Follows 0x10 directly, while the program is still running; after a wait it would be an
         // ordinary reset.
         nand.Cmd(0xFF);
         EXPECT_EQ(nand.WaitReady(), 0);
         std::vector<uint8_t> half(kPageBytes, 0xFF);
         std::fill(half.begin(), half.begin() + kPageBytes / 2, 0x00);
         EXPECT_EQ(PageOf(bench.Device(2), 10, 4), half) << "the first half of the page programmed";
     },
     {RuleKind::ResetDuringProgram, 10, 4, 0}},
    {"reset-during-erase",
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         const std::vector<uint8_t> d = Pattern(8);
         // Page 0 lies in the half that the interrupted erase reaches and page 63 in the other, so
         // one look at each shows where it stopped.
         nand.Program(Row(11, 0), d.data(), kPageBytes);
         nand.Program(Row(11, 63), d.data(), kPageBytes);
         nand.Cmd(0x60);
         nand.RowAddress(Row(11, 0));
         nand.Cmd(0xD0);
         nand.Cmd(0xFF);
         EXPECT_EQ(nand.WaitReady(), 0);
         // A null page means that the simulated device stores nothing for it, which is how an
         // erased page appears.
         EXPECT_EQ(bench.Device(3).Page(11, 0), nullptr) << "the first half of the pages erased";
         EXPECT_EQ(PageOf(bench.Device(3), 11, 63), d) << "the second half untouched";
     },
     {RuleKind::ResetDuringErase, 11, 0, 0}},
};

// Each row runs on a fresh bench, so the one recorded break can come from nothing but its own
// sequence. A new rule needs a row in kRules and no change here.
TEST(NandRuleBreaks, EachIsRecordedOnceWithItsPlace) {
    for (const RuleCase& c : kRules) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const auto err = bench.Run([&] {
            Nand nand = Ready(bench);
            c.provoke(bench, nand, bench.Driver());
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        for (uint32_t s = 1; s <= 4; ++s) {
            const auto& got = bench.Device(s).RuleBreaks();
            // Guards the access to got[0] and also proves that the reset, the reads and the status
            // checks around the sequence broke no rule.
            ASSERT_EQ(got.size(), 1u) << "socket " << s << ": " << Text(got);
            const RuleBreak& r = got[0];
            EXPECT_STREQ(nandsim::RuleKindName(r.kind), nandsim::RuleKindName(c.expected.kind));
            // A device that is not selected sees no address, so block and page carry no meaning
            // for this kind.
            if (c.expected.kind != RuleKind::Deselected) {
                EXPECT_EQ(r.block, c.expected.block);
                EXPECT_EQ(r.page, c.expected.page);
            }
            EXPECT_EQ(r.column, c.expected.column);
        }
    }
}

// Block 12 is bad on socket 1 and good on the others, and all four get the same sequence. The bad
// block may be programmed any number of times without a break, while the good ones still count
// their partial programs.
TEST(NandRuleBreaks, MarksAndZerosInABadBlockAreNone) {
    Bench bench;
    bench.Device(1).FactoryBadSet(12);
    const auto err = bench.Run([&] {
        Nand nand = Ready(bench);
        std::vector<uint8_t> d = Pattern(9);
        d[2048] = 0x5A;  // over the factory mark 0x00: ANDed in
        // Six programs of the same data. Repeating it asks for no bit to go from 0 to 1, so on the
        // good sockets just the limit of four is exceeded, by the fifth and the sixth.
        for (int k = 0; k < 6; ++k) nand.Program(Row(12, 0), d.data(), kPageBytes);
        const std::vector<uint8_t> zeros(kPageBytes, 0x00);
        nand.Program(Row(12, 1), zeros.data(), kPageBytes);
        // Data cycles with no program open mean nothing to the device.
        const uint8_t ff = 0xFF;
        bench.Driver().DataWriteBuff8(&ff, 1);
    });
    ASSERT_FALSE(err.has_value()) << err->Message();
    EXPECT_TRUE(bench.Device(1).RuleBreaks().empty()) << Text(bench.Device(1).RuleBreaks());
    // Programming can clear bits but not set them: 0x00 AND 0x5A stays 0x00, so the factory mark
    // survives.
    EXPECT_EQ(PageOf(bench.Device(1), 12, 0)[2048], 0x00);
    // Zeros into a block the module holds bad, on the other sockets: no rule break.
    for (uint32_t s = 2; s <= 4; ++s) {
        const auto& got = bench.Device(s).RuleBreaks();
        ASSERT_EQ(got.size(), 2u) << Text(got);  // the 5th and 6th program of block 12, page 0
        EXPECT_EQ(got[0].kind, RuleKind::PartialProgram);
    }
}

// ---------------------------------------------------------------- faults

struct FaultCase {
    const char* name;
    uint32_t socket;
    // The text is read by nandsim::ParseFault against the geometry of the device. A number after
    // the first colon is a block in the fail and busy rows, as in program-fail:5.
    const char* fault;  // nullptr: a factory bad block 7
    std::function<uint16_t(Bench&, Nand&, NANDHardwareAPI&)> observe;  // answers the DUT mask seen
    // Exactly the faulty socket may show. Socket 1 is 0x8, 2 is 0x4, 3 is 0x2 and 4 is 0x1.
    uint16_t mask;
};

const FaultCase kFaults[] = {
    {"factory_bad_block", 2, nullptr,
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         // Column 2048 is where the factory mark sits. A good block reads 0xFF there and the bad
         // one 0x00, so the compare singles out socket 2.
         nand.ReadSetup(Row(7, 1), 2048);
         nand.CompareSet(0xFF);
         nand.CompareMaskSet(0xFF00);
         const uint16_t marks = nand.ReadGang();
         // 0 means that the erase ended on all sockets, not that it worked. The failure shows in
         // the status read below.
         EXPECT_EQ(nand.Erase(7), 0);
         EXPECT_EQ(PageOf(bench.Device(2), 7, 0)[2048], 0x00) << "the failed erase left the block";
         // Joining both masks means that neither the mark nor the status may point to another
         // socket. 0xE1 includes bit 0, the fail bit.
         return static_cast<uint16_t>(marks | nand.StatusDiffers(0xE0, 0xE1));
     },
     0x4},
    {"program-fail", 1, "program-fail:5",
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         const std::vector<uint8_t> d = Pattern(10);
         // As with the erase, the wait ends normally and the failure is left to the status.
         EXPECT_EQ(nand.Program(Row(5, 0), d.data(), kPageBytes), 0);
         EXPECT_EQ(bench.Device(1).Page(5, 0), nullptr) << "the page unchanged";
         return nand.StatusDiffers(0xE0, 0xE1);
     },
     0x8},
    {"erase-fail", 3, "erase-fail:6",
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         const std::vector<uint8_t> d = Pattern(11);
         // Gives the block some content first, as otherwise an erase that did nothing could not be
         // told from one that worked.
         nand.Program(Row(6, 3), d.data(), kPageBytes);
         EXPECT_EQ(nand.Erase(6), 0);
         EXPECT_EQ(PageOf(bench.Device(3), 6, 3), d) << "the block unchanged";
         return nand.StatusDiffers(0xE0, 0xE1);
     },
     0x2},
    {"stuck-busy", 4, "stuck-busy",
     [](Bench&, Nand& nand, NANDHardwareAPI&) { return nand.WaitReady(); }, 0x1},
    {"stuck-busy_on_a_block", 2, "stuck-busy:9",
     [](Bench&, Nand& nand, NANDHardwareAPI&) {
         // Opens a page of block 8 and then one of block 9 by hand, because the wait after 0x30 is
         // the thing observed. Block 8 shows that the fault is tied to its block.
         nand.Cmd(0x00);
         nand.Address(Row(8, 0));
         nand.Cmd(0x30);
         EXPECT_EQ(nand.WaitReady(), 0) << "another block reads as usual";
         nand.Cmd(0x00);
         nand.Address(Row(9, 0));
         nand.Cmd(0x30);
         const uint16_t busy = nand.WaitReady(1000);
         nand.Cmd(0xFF);  // a reset does not free it, and is no rule break
         EXPECT_EQ(nand.WaitReady(1000), busy);
         return busy;
     },
     0x4},
    {"no-device", 1, "no-device",
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         // An empty socket leaves the lines at 1, so the ready bit reads as set and a wait cannot
         // reveal it. The ID does: 0xFF is not 0xAD.
         EXPECT_EQ(nand.WaitReady(), 0) << "the pull-ups read as ready";
         const std::vector<uint8_t> d = Pattern(12);
         nand.Program(Row(1, 0), d.data(), kPageBytes);
         EXPECT_EQ(bench.Device(1).StoredPages(), 0u);
         nand.Cmd(0x90);
         nand.Addr(0x00);
         nand.CompareSet(0xAD);
         nand.CompareMaskSet(0xFF00);
         return nand.ReadGang();
     },
     0x8},
    {"id", 2, "id:0xEC",
     [](Bench& bench, Nand& nand, NANDHardwareAPI&) {
         nand.Cmd(0x90);
         nand.Addr(0x00);
         nand.CompareSet(0xAD);
         nand.CompareMaskSet(0xFF00);
         const uint16_t maker = nand.ReadGang();
         // The second read after 0x90 gives the device code. No socket differs there, so the fault
         // replaces the maker code alone.
         nand.CompareSet(0xDA);
         EXPECT_EQ(nand.ReadGang(), 0) << "the device code is as always";
         // A single read takes the value of one socket, so the job is narrowed to socket 2 and
         // widened again afterwards. The command is repeated to return to the first ID byte.
         bench.Host().SocketsInJobSet({2});
         nand.Cmd(0x90);
         nand.Addr(0x00);
         EXPECT_EQ(nand.ReadSingle() & 0xFF, 0xEC) << "the maker code read";
         bench.Host().SocketsInJobSet({1, 2, 3, 4});
         return maker;
     },
     0x4},
    {"flip", 3, "flip:3:4:17",
     [](Bench&, Nand& nand, NANDHardwareAPI& api) {
         const std::vector<uint8_t> erased = Erased();
         nand.ReadSetup(Row(3, 4));
         nand.CompareMaskSet(0xFF00);
         uint64_t out[4];
         const uint16_t mask = api.DataCompareBuff8(erased.data(), kPageBytes, 0, out);
         // Bit 17 of the page is in byte 2, as 17 = 2 * 8 + 1. Index 1 of the result belongs to
         // bit 1 of the mask, which is socket 3.
         EXPECT_EQ(out[1], 2 | uint64_t{1} << 24) << "one bit, in byte 2";
         nand.ReadSetup(Row(3, 4));
         nand.CompareMaskSet(0xFF00);
         EXPECT_EQ(api.DataCompareBuff8(erased.data(), kPageBytes), mask) << "inverted on every read";
         return mask;
     },
     0x2},
};

// The fault is put into one device before Run, so it is present from the first cycle. Faults are
// not mistakes of the driver: no socket may record a rule break in any row.
TEST(NandFaults, EachShowsWhereTheDriverLooks) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        Bench bench;
        nandsim::SimNand& dev = bench.Device(c.socket);
        if (c.fault == nullptr)
            dev.FactoryBadSet(7);
        else
            dev.FaultAdd(nandsim::ParseFault(c.fault, dev.Geo()));
        uint16_t mask = 0;
        const auto err = bench.Run([&] {
            // The steps of Ready without its check, because the socket that is stuck busy would
            // fail that check. The result of the wait is dropped on purpose.
            bench.PinsInit();
            bench.DevicesOn();
            Nand nand(bench.Driver(), bench.Host());
            nand.Cmd(0xFF);
            nand.WaitReady();
            mask = c.observe(bench, nand, bench.Driver());
        });
        ASSERT_FALSE(err.has_value()) << err->Message();
        EXPECT_EQ(mask, c.mask);
        for (uint32_t s = 1; s <= 4; ++s)
            EXPECT_TRUE(bench.Device(s).RuleBreaks().empty()) << "socket " << s << ": " << Text(bench.Device(s).RuleBreaks());
        // Just the factory row counts as a bad block. A block that fails to program or erase, or
        // that stays busy, is not added to the list.
        EXPECT_EQ(bench.Device(c.socket).BadBlocks(), c.fault == nullptr ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
    }
}

}  // namespace
}  // namespace nandtest
