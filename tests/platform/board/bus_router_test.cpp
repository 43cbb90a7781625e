/*
 * Tests how the bus router sends accesses to mapped devices, which windows it refuses to map, and
 * how a bus is installed and its interrupts masked. Probe devices record what reaches them, so a
 * case can tell an access that never arrived from one the device itself refused; the router's
 * fault list supplies the other half of the evidence. The later cases work on the global bus
 * pointer, which has to be back on the fallback bus when they finish because other cases start
 * from it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/bus_router.h"
#include "bus_fault_print.h"

namespace boardsim {
namespace {

// Records the last access it saw; reads answer 0xA000 + offset. One offset
// of its window is a hole.
class ProbeDevice final : public BusDevice {
public:
    // The default hole lies far outside the 0x100-byte windows used here, so such a probe refuses
    // nothing.
    explicit ProbeDevice(uint32_t hole = 0xFFFFFFFF) : m_hole(hole) {}
    struct Access {
        uint32_t off;
        uint8_t width;
        bool write;
        uint32_t value;
    };
    std::vector<Access> seen;

    bool Read16(uint32_t off, uint16_t& v) override { return Note(off, 16, false, 0, &v, nullptr); }
    bool Write16(uint32_t off, uint16_t v) override { return Note(off, 16, true, v, nullptr, nullptr); }
    bool Read32(uint32_t off, uint32_t& v) override { return Note(off, 32, false, 0, nullptr, &v); }
    bool Write32(uint32_t off, uint32_t v) override { return Note(off, 32, true, v, nullptr, nullptr); }

private:
    // Common path of the four accessors. The access is noted before the hole is tested, so a
    // refused one still appears in seen. Reads pass the one result pointer that fits their width;
    // writes pass none.
    bool Note(uint32_t off, uint8_t width, bool write, uint32_t value, uint16_t* r16, uint32_t* r32) {
        seen.push_back({off, width, write, value});
        if (off == m_hole) return false;
        if (r16) *r16 = static_cast<uint16_t>(0xA000 + off);
        if (r32) *r32 = 0xA000 + off;
        return true;
    }
    uint32_t m_hole;
};

// Three windows: 16-bit only with a hole, an adjacent 32-bit-only one, and one
// at the very top of the address space that decodes both widths.
class RouterTest : public ::testing::Test {
protected:
    RouterTest() {
        router.Map(0x1000, 0x100, kBus16, a);
        router.Map(0x1100, 0x100, kBus32, b);
        // Base plus size is exactly 2^32, which wraps to 0 in 32 bits; the window must still be
        // accepted and decoded.
        router.Map(0xFFFFFF00, 0x100, kBus16And32, c);
    }
    // Writes use one fixed value per width, which the decode test expects to find in the device,
    // and answer 0.
    uint32_t Access(uint32_t addr, uint8_t width, bool write) {
        if (width == 16) {
            if (write) router.Write16(addr, 0x1234);
            return write ? 0 : router.Read16(addr);
        }
        if (write) router.Write32(addr, 0x12345678);
        return write ? 0 : router.Read32(addr);
    }
    // The devices are declared before the router, so they outlive it when the fixture is
    // destroyed.
    ProbeDevice a{0x80}, b, c;
    BusRouter router;
};

// The fault flag is separate from the device because a hole does both: the device sees the access
// and the router still records a fault.
struct DecodeCase {
    const char* name;
    uint32_t addr;
    uint8_t width;
    bool write;
    int device;  // 0 a, 1 b, 2 c, -1 none reached
    uint32_t off;
    bool fault;
};

const DecodeCase kDecodeCases[] = {
    {"FirstByteOfWindow", 0x1000, 16, false, 0, 0x00, false},
    {"LastHalfwordOfWindow", 0x10FE, 16, true, 0, 0xFE, false},
    {"AdjacentWindowStarts", 0x1100, 32, false, 1, 0x00, false},
    {"WrongWidth16On32Window", 0x1100, 16, false, -1, 0, true},
    {"WrongWidth32On16Window", 0x1000, 32, true, -1, 0, true},
    {"BelowFirstWindow", 0x0FFE, 16, false, -1, 0, true},
    {"AboveWindowEnd", 0x1200, 32, false, -1, 0, true},
    {"AddressZero", 0x0000, 16, true, -1, 0, true},
    {"HoleInWindow", 0x1080, 16, false, 0, 0x80, true},
    {"TopOfAddressSpace", 0xFFFFFFFC, 32, true, 2, 0xFC, false},
};

TEST_F(RouterTest, DecodesEachAccessToOneWindowOrFaults) {
    for (const DecodeCase& k : kDecodeCases) {
        SCOPED_TRACE(k.name);
        // All rows share one fixture, so the records of the previous row have to go first.
        for (ProbeDevice* d : {&a, &b, &c}) d->seen.clear();
        router.FaultsClear();

        const uint32_t got = Access(k.addr, k.width, k.write);

        ProbeDevice* devs[] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            // With device -1 all three probes take this branch, which proves that the access
            // reached none of them.
            if (i != k.device) {
                EXPECT_TRUE(devs[i]->seen.empty()) << "device " << i;
                continue;
            }
            ASSERT_EQ(devs[i]->seen.size(), 1u);
            EXPECT_EQ(devs[i]->seen[0].off, k.off);
            EXPECT_EQ(devs[i]->seen[0].width, k.width);
            EXPECT_EQ(devs[i]->seen[0].write, k.write);
            if (k.write) {
                EXPECT_EQ(devs[i]->seen[0].value, k.width == 16 ? 0x1234u : 0x12345678u);
            }
        }
        if (k.fault) {
            EXPECT_EQ(router.Faults(), (std::vector<BusFault>{{k.addr, k.width, k.write}}));
            if (!k.write) {
                // A refused read gives all ones in its width, whether no window matched or the
                // device itself said no.
                EXPECT_EQ(got, k.width == 16 ? 0xFFFFu : 0xFFFFFFFFu);
            }
        } else {
            EXPECT_TRUE(router.Faults().empty());
            if (!k.write) {
                // The probe answers with the offset, so a router passing on the full address would
                // fail here.
                EXPECT_EQ(got, 0xA000 + k.off);
            }
        }
    }
}

// The byte form of a RAM write is the 32-bit writes of its big-endian
// words: in one window, into a hole (recorded, the run goes on) and past
// the window's end (the rest are faults).
TEST_F(RouterTest, RamWriteBytesIsTheWritesOfItsBigEndianWords) {
    struct Case {
        const char* name;
        uint32_t addr;
        uint32_t words;
        uint32_t hole;  // offset in b that refuses (none: 0xFFFFFFFF)
        std::vector<BusFault> faults;
    };
    // In the last row the words go to 0x11F8, 0x11FC and 0x1200: two land at offsets 0xF8 and
    // 0xFC, and the third is past the end and faults.
    const Case cases[] = {
        {"InOneWindow", 0x1100, 3, 0xFFFFFFFF, {}},
        {"OverAHole", 0x1100, 3, 0x04, {{0x1104, 32, true}}},
        {"PastTheWindowEnd", 0x11F8, 3, 0xFFFFFFFF, {{0x1200, 32, true}}},
    };
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xA5, 0x5A, 0xFF, 0x00, 0x80, 0x7F, 0x10, 0x20};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ProbeDevice hole{k.hole};
        BusRouter r;
        r.Map(0x1100, 0x100, kBus32, hole);
        r.RamWriteBytes(k.addr, bytes, 4 * k.words);
        std::vector<ProbeDevice::Access> want;
        const uint32_t words[] = {0x01020304, 0xA55AFF00, 0x807F1020};
        // A word that hits the hole is expected too, since the probe records an access before
        // refusing it.
        for (uint32_t i = 0; i < k.words; ++i)
            if (k.addr + 4 * i < 0x1200) want.push_back({k.addr + 4 * i - 0x1100, 32, true, words[i]});
        ASSERT_EQ(hole.seen.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(hole.seen[i].off, want[i].off) << i;
            EXPECT_EQ(hole.seen[i].value, want[i].value) << i;
        }
        EXPECT_EQ(r.Faults(), k.faults);
    }
}

// Mixes two unmapped addresses with a wrong width on a mapped one; all must share a single list in
// order of access.
TEST_F(RouterTest, FaultsKeepTheirOrder) {
    router.Read16(0x10);
    router.Write32(0x1000, 1);
    router.Read32(0x2000);
    EXPECT_EQ(router.Faults(), (std::vector<BusFault>{{0x10, 16, false}, {0x1000, 32, true}, {0x2000, 32, false}}));
}

TEST_F(RouterTest, RefusesBadOrOverlappingWindows) {
    struct Case {
        const char* name;
        uint32_t base, size;
        // Two rows miss by a single byte: 0x0F00 + 0x101 ends at 0x1001, one byte into the first
        // window, and 0xFFFFFE00 + 0x201 runs one byte past the top of the address space.
        uint8_t widths;
    } const cases[] = {
        {"SameWindow", 0x1000, 0x100, kBus16},
        {"StartsBelowEndsInside", 0x0F00, 0x101, kBus16},
        {"StartsInside", 0x11FF, 0x10, kBus16},
        {"Encloses", 0x0800, 0x1000, kBus16},
        {"EmptyWindow", 0x3000, 0, kBus16},
        {"WrapsPastTop", 0xFFFFFE00, 0x201, kBus16},
        {"NoWidths", 0x3000, 0x10, 0},
    };
    ProbeDevice d;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_THROW(router.Map(k.base, k.size, k.widths, d), std::invalid_argument);
    }
    // Touching windows on either side are fine.
    router.Map(0x0F00, 0x100, kBus16, d);
    // Follows the window at 0x1100 directly. Both mappings also show that the refused attempts
    // above left no window behind in these ranges.
    router.Map(0x1200, 0x10, kBus32, d);
    // 0x0FFE less the base 0x0F00 is offset 0xFE, so the new window answers and not the one at
    // 0x1000.
    EXPECT_EQ(router.Read16(0x0FFE), 0xA0FE);
    EXPECT_EQ(router.Read32(0x1200), 0xA000u);
}

TEST_F(RouterTest, UnmapRemovesEveryWindowOfTheDevice) {
    ProbeDevice d;
    router.Map(0x3000, 0x10, kBus16, d);
    router.Map(0x5000, 0x10, kBus16, d);
    router.Unmap(d);
    EXPECT_EQ(router.Read16(0x3000), 0xFFFF);
    EXPECT_EQ(router.Read16(0x5000), 0xFFFF);
    EXPECT_EQ(router.Faults().size(), 2u);
    EXPECT_EQ(router.Read16(0x1002), 0xA002);  // others stay
    // The same range can be mapped again only if the unmap really freed it, as an overlap would
    // throw.
    router.Map(0x3000, 0x10, kBus16, d);
    EXPECT_EQ(router.Read16(0x3000), 0xA000);
}

TEST(BusRouterSpr, AnswersTheInternalMemoryBaseAndFaultsOtherSprs) {
    BusRouter router;
    EXPECT_EQ(router.SprRead(638), 0xFA200000u);
    router.ImmrSet(0xFA20ABCD);
    // The router hands back the value as set, low bits included; masking is left to the reader.
    EXPECT_EQ(router.SprRead(638), 0xFA20ABCDu);
    EXPECT_TRUE(router.Faults().empty());
    EXPECT_EQ(router.SprRead(287), 0u);
    // An SPR fault carries the register number in place of the address, and width 0 sets it apart
    // from memory accesses.
    EXPECT_EQ(router.Faults(), (std::vector<BusFault>{{287, 0, false}}));
}

TEST(InstalledBus, WithNoneInstalledEveryAccessIsAFault) {
    BusRouter& fb = FallbackBus();
    // The fallback router is shared by the whole program, so faults left by earlier cases are
    // dropped before the exact comparison below.
    fb.FaultsClear();
    hw::HwBus& bus = hw::Bus();
    ASSERT_EQ(&bus, &fb);
    EXPECT_EQ(bus.Read16(0xFA400000), 0xFFFF);
    EXPECT_EQ(bus.Read32(0xFA20099C), 0xFFFFFFFFu);
    bus.Write16(2, 0);
    bus.Write32(4, 0);
    // Here even 638 is a fault and reads 0, unlike on a newly made BusRouter.
    EXPECT_EQ(bus.SprRead(638), 0u);
    EXPECT_EQ(fb.Faults(), (std::vector<BusFault>{{0xFA400000, 16, false},
                                                  {0xFA20099C, 32, false},
                                                  {2, 16, true},
                                                  {4, 32, true},
                                                  {638, 0, false}}));
    fb.FaultsClear();
}

TEST(InstalledBus, BoardInstallsItsRouterAndPutsBackThePreviousBus) {
    {
        Board outer;
        EXPECT_EQ(&hw::Bus(), &outer.Router());
        {
            Board inner;
            EXPECT_EQ(&hw::Bus(), &inner.Router());
        }
        // The inner board must put back the bus it found, which is the outer board's router and
        // not the fallback.
        EXPECT_EQ(&hw::Bus(), &outer.Router());
    }
    EXPECT_EQ(&hw::Bus(), &FallbackBus());
    BusRouter other;
    // The same holds for a bus that no board owns: the short-lived board below has to return to
    // it.
    hw::BusSet(&other);
    { Board b; }
    EXPECT_EQ(&hw::Bus(), &other);
    // Null selects the fallback. Needed before the end of the case, where other is destroyed and
    // the installed pointer would dangle.
    hw::BusSet(nullptr);
    EXPECT_EQ(&hw::Bus(), &FallbackBus());
}

// The interrupt guard on the installed bus.
class IrqTest : public ::testing::Test {
protected:
    BusRouter& Bus() { return board.Router(); }
    Board board;
};

TEST_F(IrqTest, NestedGuardsRestoreTheStateTheyFound) {
    EXPECT_TRUE(Bus().IrqEnabled());
    {
        hw::IrqGuard outer;
        EXPECT_FALSE(Bus().IrqEnabled());
        {
            hw::IrqGuard inner;
            EXPECT_FALSE(Bus().IrqEnabled());
        }
        // The inner guard found interrupts masked, so that is the state it restores; only the
        // outer one found them enabled.
        EXPECT_FALSE(Bus().IrqEnabled()) << "inner guard must not unmask";
    }
    EXPECT_TRUE(Bus().IrqEnabled());
    // Both guards count, although the second one masks what is already masked.
    EXPECT_EQ(Bus().IrqDisableCount(), 2u);
}

TEST_F(IrqTest, GuardInsideMaskedSectionLeavesItMasked) {
    // Answers the state before the call, which is what IrqRestore needs to undo it.
    const bool was = hw::Bus().IrqDisable();
    EXPECT_TRUE(was);
    { hw::IrqGuard g; }
    EXPECT_FALSE(Bus().IrqEnabled());
    hw::Bus().IrqRestore(was);
    EXPECT_TRUE(Bus().IrqEnabled());
}

TEST_F(IrqTest, ExceptionUnwindingThroughGuardsUnmasks) {
    try {
        hw::IrqGuard outer;
        hw::IrqGuard inner;
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
        // Both guards are destroyed before the handler runs, inner first: it restores the masked
        // state, then the outer one restores the enabled state.
        EXPECT_TRUE(Bus().IrqEnabled());
    }
    EXPECT_EQ(Bus().IrqDisableCount(), 2u);
}

}  // namespace
}  // namespace boardsim
