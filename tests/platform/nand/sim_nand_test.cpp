// The simulated NAND device on its own, cycle by cycle: busy spans, the
// clock, sparse storage, the 16-bit layout, random data in and out, power.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "nand/faults.h"
#include "nand/sim_nand.h"

namespace nandsim {
namespace {

// Brings a SimNand to the state where it takes commands: powered, write protection off, chip
// enabled. Program returns while the device is still busy, so a test has to poll, move the clock
// or cut the power before it looks at the array.
struct Chip {
    explicit Chip(const Geometry& g = {}) : d(g) {
        d.PowerSet(true);
        d.WriteProtectSet(false);
        d.ChipEnableSet(true);
    }
    // Two column cycles come first, then three row cycles, low byte first in both. Row 5 at column
    // 0 goes out as 00 00 05 00 00; with 64 pages to a block that is block 0, page 5.
    void Address(uint32_t row, uint32_t col = 0) {
        d.Address(static_cast<uint8_t>(col));
        d.Address(static_cast<uint8_t>(col >> 8));
        for (int i = 0; i < 3; ++i) d.Address(static_cast<uint8_t>(row >> (8 * i)));
    }
    // Status polls until ready; answers how many showed busy.
    int PollsBusy() {
        // The output stays on status afterwards, so a caller that wants page data has to switch it
        // back, for example with 0x00.
        d.Command(0x70);
        // The poll that shows ready is not counted, and the cap of 100 ends the loop on a device
        // that stays busy.
        int n = 0;
        while ((d.DataOut() & 0x40) == 0 && n < 100) ++n;
        return n;
    }
    void Program(uint32_t row, const std::vector<uint8_t>& bytes) {
        d.Command(0x80);
        Address(row);
        d.DataInBlock8(bytes.data(), static_cast<uint32_t>(bytes.size()));
        d.Command(0x10);
    }
    SimNand d;
};

TEST(SimNand, BusyLastsItsPollsAndARepeatedStatusDoesNotRestartIt) {
    Chip c;
    c.Program(5, std::vector<uint8_t>(10, 0x00));
    c.d.Command(0x70);
    // Bit 0x40 means ready. A program shows busy for three polls, of which this is the first; the
    // repeated 0x70 must not add to them, so the fourth reads 0xFFE0.
    EXPECT_EQ(c.d.DataOut(), 0xFF80) << "busy, not protected";
    c.d.Command(0x70);
    EXPECT_EQ(c.d.DataOut() & 0x40, 0);
    EXPECT_EQ(c.d.Page(0, 5), nullptr) << "the array changes when the busy time ends";
    c.d.Command(0x70);
    EXPECT_EQ(c.d.DataOut() & 0x40, 0) << "the third poll";
    EXPECT_EQ(c.d.DataOut(), 0xFFE0);
    EXPECT_EQ(c.d.Page(0, 5)[0], 0x00);
    // Erase: 5 polls; read: 2; reset: 2.
    c.d.Command(0x60);
    // An erase takes the three row cycles without a column, so the Address helper does not fit
    // here.
    for (int i = 0; i < 3; ++i) c.d.Address(0);
    c.d.Command(0xD0);
    EXPECT_EQ(c.PollsBusy(), 5);
    c.d.Command(0x00);
    c.Address(5);
    c.d.Command(0x30);
    EXPECT_EQ(c.PollsBusy(), 2);
    c.d.Command(0xFF);
    EXPECT_EQ(c.PollsBusy(), 2);
    EXPECT_TRUE(c.d.RuleBreaks().empty());
}

TEST(SimNand, TheClockEndsBusySooner) {
    Chip c;
    std::atomic<uint64_t> now{100};
    c.d.ClockSourceSet(&now);
    c.Program(7, std::vector<uint8_t>(4, 0x12));
    now += 1;  // the program's time has passed without a poll
    c.d.Command(0x00);  // no busy-command: the device is ready again
    EXPECT_TRUE(c.d.RuleBreaks().empty());
    EXPECT_EQ(c.d.Page(0, 7)[3], 0x12);
    c.d.Command(0x60);
    for (int i = 0; i < 3; ++i) c.d.Address(0);
    c.d.Command(0xD0);
    // One millisecond short of the erase time, so the 0x00 below still meets a busy device and is
    // recorded as a rule break.
    now += 2;
    c.d.Command(0x00);
    ASSERT_EQ(c.d.RuleBreaks().size(), 1u) << "3 ms for an erase";
    EXPECT_EQ(c.d.RuleBreaks()[0].kind, RuleKind::BusyCommand);
}

TEST(SimNand, ErasedPagesTakeNoMemory) {
    Chip c;
    c.Program(3, std::vector<uint8_t>(2176, 0xFF));
    c.PollsBusy();
    EXPECT_EQ(c.d.StoredPages(), 0u);
    EXPECT_EQ(c.d.ProgramCount(0, 3), 1u) << "it still counts as a program";
    // The single cleared bit in 0x7F is enough to make the page need storage.
    c.Program(3, {0xFF, 0x7F});
    c.PollsBusy();
    EXPECT_EQ(c.d.StoredPages(), 1u);
    c.d.Command(0x60);
    for (int i = 0; i < 3; ++i) c.d.Address(0);
    c.d.Command(0xD0);
    c.PollsBusy();
    EXPECT_EQ(c.d.StoredPages(), 0u);
    EXPECT_EQ(c.d.ProgramCount(0, 3), 0u);
    EXPECT_EQ(c.d.EraseCount(0), 1u);
}

// The register shows a page without copying it and a programmed page takes
// over the register's buffer: neither may let a later change of the array
// reach what the register holds, nor two pages share bytes.
TEST(SimNand, TheRegisterKeepsWhatItReadWhileTheArrayChanges) {
    Chip c;
    std::vector<uint8_t> a(2176), b(2176);
    for (uint32_t i = 0; i < 2176; ++i) {
        // The patterns start at 1 and 5 and step by 7 and 13, so bytes from the wrong page show up
        // within a few reads.
        a[i] = static_cast<uint8_t>(i * 7 + 1);
        b[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    c.Program(5, a);
    c.PollsBusy();
    c.Program(6, b);
    c.PollsBusy();
    ASSERT_EQ(std::vector<uint8_t>(c.d.Page(0, 5), c.d.Page(0, 5) + 2176), a);
    ASSERT_EQ(std::vector<uint8_t>(c.d.Page(0, 6), c.d.Page(0, 6) + 2176), b);

    // PollsBusy leaves the output on status. The closing 0x00 has no address cycles, so it returns
    // to the page already in the register and starts no new read.
    auto readFrom = [&](uint32_t row) {
        c.d.Command(0x00);
        c.Address(row);
        c.d.Command(0x30);
        c.PollsBusy();
        c.d.Command(0x00);  // back to data output
    };
    readFrom(5);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(c.d.DataOut(), 0xFF00 | a[i]) << i;
    // Block 0 erased under the register: it goes on with the page it read.
    c.d.Command(0x60);
    for (int i = 0; i < 3; ++i) c.d.Address(0);
    c.d.Command(0xD0);
    c.PollsBusy();
    EXPECT_EQ(c.d.Page(0, 5), nullptr);
    // The erase gave up the storage of page 5, so b may land in the same memory. A register that
    // still pointed there would now answer with b's bytes.
    c.d.PageLoad(1, 0, b.data());  // takes a page slot again
    c.d.Command(0x00);
    // The column stood at 100 when the erase began, and neither the erase nor the polls move it.
    for (uint32_t i = 100; i < 200; ++i) ASSERT_EQ(c.d.DataOut(), 0xFF00 | a[i]) << i;

    // A page loaded over the one the register shows, and a flipped read.
    c.Program(7, b);
    c.PollsBusy();
    readFrom(7);
    c.d.PageLoad(0, 7, a.data());
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(c.d.DataOut(), 0xFF00 | b[i]) << i;
    c.d.FaultAdd(ParseFault("flip:0:7:3", c.d.Geo()));
    readFrom(7);
    // Bit 3 of the page lies in byte 0 under mask 0x08. a[0] is 1, so the read gives 0xFF09.
    EXPECT_EQ(c.d.DataOut(), 0xFF00 | (a[0] ^ 0x08));
    EXPECT_EQ(c.d.Page(0, 7)[0], a[0]) << "a flip on read leaves the array alone";
}

TEST(SimNand, SixteenBitDevicesStoreWordsLowByteFirst) {
    Geometry g;
    g.busWidth = 16;
    Chip c(g);
    c.d.Command(0x80);
    c.Address(2, 1);  // column 1: the second word
    c.d.DataIn(0xA1B2);
    c.d.DataIn(0xC3D4);
    c.d.Command(0x10);
    c.PollsBusy();
    // Columns count words on this bus, so column 1 is byte 2: 0xA1B2 is stored as B2 at 2 and A1
    // at 3. Byte 1 belongs to the skipped word and stays erased.
    const uint8_t* p = c.d.Page(0, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(p[2], 0xB2);
    EXPECT_EQ(p[3], 0xA1);
    EXPECT_EQ(p[4], 0xD4);
    c.d.Command(0x00);
    c.Address(2, 1);
    c.d.Command(0x30);
    c.PollsBusy();
    c.d.Command(0x00);
    EXPECT_EQ(c.d.DataOut(), 0xA1B2);
    c.d.FactoryBadSet(9);
    EXPECT_EQ(c.d.Page(9, 0)[2048], 0x00);
    EXPECT_EQ(c.d.Page(9, 0)[2049], 0x00) << "the first spare bus word";
    EXPECT_EQ(c.d.BadBlocks(), std::vector<uint32_t>{9});
}

TEST(SimNand, RandomDataInAndOutMoveTheColumn) {
    Chip c;
    c.d.Command(0x80);
    c.Address(4);
    c.d.DataIn(0x11);
    // Moves the column within the same page load: the byte at column 0 stays in the register, and
    // the one 0x10 programs both.
    c.d.Command(0x85);
    c.d.Address(0x00);
    c.d.Address(0x08);  // column 2048
    c.d.DataIn(0x22);
    c.d.Command(0x10);
    c.PollsBusy();
    EXPECT_EQ(c.d.Page(0, 4)[0], 0x11);
    EXPECT_EQ(c.d.Page(0, 4)[2048], 0x22);
    c.d.Command(0x00);
    c.Address(4);
    c.d.Command(0x30);
    c.PollsBusy();
    c.d.Command(0x05);
    c.d.Address(0x00);
    c.d.Address(0x08);
    // Makes the new column take effect without a busy time, and takes the output from status back
    // to data.
    c.d.Command(0xE0);
    EXPECT_EQ(c.d.DataOut(), 0xFF22);
    EXPECT_TRUE(c.d.RuleBreaks().empty());
}

TEST(SimNand, IdBytesRepeatAndTheMakerCodeFault) {
    Chip c;
    c.d.FaultAdd(ParseFault("id:0x98", c.d.Geo()));
    c.d.Command(0x90);
    c.d.Address(0x00);
    std::vector<uint16_t> got;
    // Six reads against five ID bytes: the sixth wraps round to the first, which the fault has set
    // to 0x98.
    for (int i = 0; i < 6; ++i) got.push_back(c.d.DataOut());
    EXPECT_EQ(got, (std::vector<uint16_t>{0xFF98, 0xFFDA, 0xFF10, 0xFF95, 0xFF44, 0xFF98}));
}

TEST(SimNand, PowerOffCompletesTheRunningProgramAndSilencesTheDevice) {
    Chip c;
    c.Program(1, {0x01});
    // No poll has run since the 0x10, so it is the power cut that brings the page into the array.
    c.d.PowerSet(false);
    ASSERT_NE(c.d.Page(0, 1), nullptr);
    EXPECT_EQ(c.d.Page(0, 1)[0], 0x01);
    EXPECT_EQ(c.d.DataOut(), 0xFFFF);
    c.d.Command(0x90);  // ignored
    c.d.PowerSet(true);
    c.d.Command(0x70);
    EXPECT_EQ(c.d.DataOut(), 0xFFE0);
}

TEST(SimNand, LoadedPagesCountAsProgrammedOnce) {
    Chip c;
    std::vector<uint8_t> page(2176, 0xFF);
    c.d.PageLoad(3, 0, page.data());
    EXPECT_EQ(c.d.StoredPages(), 0u);
    // Loading a blank page leaves the count at 0, whereas programming one over the bus counts.
    EXPECT_EQ(c.d.ProgramCount(3, 0), 0u);
    page[2048] = 0x00;  // a mark in page 0's first spare byte
    c.d.PageLoad(3, 0, page.data());
    EXPECT_EQ(c.d.StoredPages(), 1u);
    EXPECT_EQ(c.d.ProgramCount(3, 0), 1u);
    EXPECT_EQ(c.d.BadBlocks(), std::vector<uint32_t>{3}) << "not factory bad, but marked";
    EXPECT_TRUE(c.d.FactoryBad().empty());
}

TEST(SimNand, UnsupportedGeometriesAreRefused) {
    Geometry g;
    g.busWidth = 12;
    EXPECT_THROW(SimNand{g}, std::invalid_argument);
    Geometry h;
    // 2048 + 127 = 2175 bytes do not divide into 16-bit words.
    h.spareBytes = 127;
    h.busWidth = 16;
    EXPECT_THROW(SimNand{h}, std::invalid_argument) << "an odd page on a 16-bit bus";
}

// ---------------------------------------------------------------- fault texts

TEST(SimNandFaults, TextsParseAndPrintBack) {
    const Geometry g;
    // 2047, 63 and 17407 are the highest values the default geometry allows: 2048 blocks, 64 pages
    // and 2176 * 8 = 17408 bits.
    for (const char* t : {"program-fail:5", "erase-fail:2047", "stuck-busy", "stuck-busy:0", "no-device", "id:0xEC",
                          "flip:5:63:17407"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(FaultText(ParseFault(t, g)), t);
    }
    EXPECT_EQ(ParseFault("program-fail:0x10", g).block, 16u);
    EXPECT_EQ(ParseFault("id:236", g).id, 0xEC);
}

TEST(SimNandFaults, BadFormsAreRefusedWithAReason) {
    const Geometry g;
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"burn:5", "unknown fault kind 'burn'"},
        {"program-fail:2048", "block 2048 is outside the device (0 to 2047)"},
        {"program-fail", "the form is program-fail:BLOCK"},
        {"erase-fail:x", "BLOCK 'x' is not a number"},
        {"id:0x100", "maker code 0x100 is above 0xFF"},
        {"flip:1:64:0", "page 64 is outside 0 to 63"},
        {"flip:1:0:17408", "bit 17408 is outside the page (0 to 17407)"},
        {"flip:1:0", "the form is flip:BLOCK:PAGE:BIT"},
        {"no-device:1", "the form is no-device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseFault(c.text, g);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // The reason is searched for within the message, so the parser may put other words
            // around it.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace nandsim
