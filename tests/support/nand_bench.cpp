/*
 * Lets tests drive the simulated FPGA and NAND in layers. Bench owns the platform and runs a test
 * body inside a simulated kernel process, creating the driver on demand and deleting it before
 * that process ends. Nand takes that driver and the host and turns page operations into command,
 * address and data cycles. InterceptBus can replace the global bus beneath both, and since Nand
 * looks up hw::Bus() on each call, an interceptor installed after a Nand was built still sees its
 * direct accesses. Pattern makes data to program, and PageOf fetches what a device stored for
 * comparison.
 */
#include "support/nand_bench.h"

#include <gtest/gtest.h>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "ose/kernel.h"

namespace nandtest {

// ---------------------------------------------------------------- InterceptBus

InterceptBus::InterceptBus(bool singleAccessesOnly) : m_inner(hw::Bus()), m_single(singleAccessesOnly) {
    // m_inner was bound to the previous bus in the initialiser list, before this call replaces it.
    // In the other order it would refer to this object and forwarding would recurse.
    hw::BusSet(this);
}

// Puts back the bus found at construction, so nested interceptors must be destroyed in reverse
// order and the earlier bus must outlive this object.
InterceptBus::~InterceptBus() { hw::BusSet(&m_inner); }

uint16_t InterceptBus::Read16(uint32_t addr) {
    // An answered read does not reach the inner bus, so the device does not see it. The match is
    // on the exact address, and the answer is cut to its low half: 0x12345678 reads as 0x5678.
    if (auto it = reads.find(addr); it != reads.end()) return static_cast<uint16_t>(it->second());
    return m_inner.Read16(addr);
}

void InterceptBus::Write16(uint32_t addr, uint16_t value) {
    // The value is widened to 32 bits, so the log does not tell a 16-bit write from a 32-bit one.
    if (logWrites) writes.emplace_back(addr, value);
    m_inner.Write16(addr, value);
}

uint32_t InterceptBus::Read32(uint32_t addr) {
    if (auto it = reads.find(addr); it != reads.end()) return it->second();
    return m_inner.Read32(addr);
}

void InterceptBus::Write32(uint32_t addr, uint32_t value) {
    if (logWrites) writes.emplace_back(addr, value);
    m_inner.Write32(addr, value);
}

void InterceptBus::PortWrite8(uint32_t port, const uint8_t* bytes, uint32_t n) {
    // The qualified HwBus:: call runs the base loop without virtual dispatch, and its single
    // accesses come back through the overrides above. That is how the answers and the log get to
    // see block traffic; the inner bus's own block operation would bypass them. Plain() is
    // evaluated per call, so adding an answer or setting logWrites takes effect at the next
    // operation.
    Plain() ? HwBus::PortWrite8(port, bytes, n) : m_inner.PortWrite8(port, bytes, n);
}
void InterceptBus::PortWrite16(uint32_t port, const uint16_t* words, uint32_t n) {
    Plain() ? HwBus::PortWrite16(port, words, n) : m_inner.PortWrite16(port, words, n);
}
void InterceptBus::PortCompare8(uint32_t cmp, uint32_t port, const uint8_t* b, uint32_t n, hw::CompareTally& t) {
    Plain() ? HwBus::PortCompare8(cmp, port, b, n, t) : m_inner.PortCompare8(cmp, port, b, n, t);
}
void InterceptBus::PortCompare16(uint32_t cmp, uint32_t port, const uint16_t* w, uint32_t n, hw::CompareTally& t) {
    Plain() ? HwBus::PortCompare16(cmp, port, w, n, t) : m_inner.PortCompare16(cmp, port, w, n, t);
}
void InterceptBus::PortRead16(uint32_t port, uint16_t* words, uint32_t n) {
    Plain() ? HwBus::PortRead16(port, words, n) : m_inner.PortRead16(port, words, n);
}
void InterceptBus::PortRead8(uint32_t port, uint8_t* bytes, uint32_t n) {
    Plain() ? HwBus::PortRead8(port, bytes, n) : m_inner.PortRead8(port, bytes, n);
}
void InterceptBus::RamWrite32(uint32_t addr, const uint32_t* words, uint32_t n) {
    Plain() ? HwBus::RamWrite32(addr, words, n) : m_inner.RamWrite32(addr, words, n);
}
void InterceptBus::RamRead32(uint32_t addr, uint32_t* words, uint32_t n) {
    Plain() ? HwBus::RamRead32(addr, words, n) : m_inner.RamRead32(addr, words, n);
}
void InterceptBus::RamWriteBytes(uint32_t addr, const uint8_t* bytes, uint32_t n) {
    Plain() ? HwBus::RamWriteBytes(addr, bytes, n) : m_inner.RamWriteBytes(addr, bytes, n);
}
void InterceptBus::LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) {
    Plain() ? HwBus::LineCycle(line, bit, port, value) : m_inner.LineCycle(line, bit, port, value);
}
void InterceptBus::LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port, const OwnWordRegs& regs,
                                     const uint16_t words[4]) {
    Plain() ? HwBus::LineCycleOwnWords(line, bit, port, regs, words)
            : m_inner.LineCycleOwnWords(line, bit, port, regs, words);
}

// ---------------------------------------------------------------- Bench

Bench::Bench(const BenchConfig& config) : m_config(config) {
    hostsim::PlatformConfig pc;
    pc.fpga = config.kind;
    pc.geometry = config.geometry;
    pc.board = config.board;
    m_platform = std::make_unique<hostsim::Platform>(pc);
    // Bits 16..23 of the word are dropped: 0x03AB1234 gives version 0x1234 and revision 0x03.
    if (config.version)
        m_platform->fpga.VersionSet(static_cast<uint16_t>(*config.version), static_cast<uint8_t>(*config.version >> 24));
}

Bench::Bench(fpgasim::FpgaKind kind) : Bench([kind] {
    BenchConfig c;
    c.kind = kind;
    return c;
}()) {}

Bench::~Bench() = default;

// The first HostError is the answer, so one from registration hides a later one from the body.
// Kernel trouble and pool leaks are reported as gtest expectations instead, so an empty result
// alone does not mean that the run passed.
std::optional<HostError> Bench::Run(const std::function<void()>& body) {
    std::optional<HostError> error;
    ModuleStaticsReset();
    {
        osesim::Kernel kernel;
        const auto end = kernel.RunProcess("host", [&] {
            try {
                LM_Phapi::LMRegisterAPI(&m_platform->host);
            } catch (const HostError& e) {
                error = e;  // the body runs all the same
            }
            try {
                body();
            } catch (const HostError& e) {
                if (!error) error = e;
            }
            // Outside the try blocks, so the driver is also deleted after a HostError from the
            // body. Clearing the pointer makes the next Run create a new driver; references
            // obtained from Driver() end here.
            if (m_driver != nullptr) {
                m_driver->DeleteObj();
                m_driver = nullptr;
            }
        });
        EXPECT_EQ(end.how, osesim::End::Normal) << end.what;
        EXPECT_TRUE(kernel.Errors().empty());
    }
    // A pool block that the body took and kept fails the test here, once the driver and the kernel
    // are gone.
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    ModuleStaticsReset();
    return error;
}

NANDHardwareAPI& Bench::Driver() {
    if (m_driver == nullptr) {
        // Stored before Initialize, so Run still finds the object to delete if that call throws.
        m_driver = NANDHardwareAPI::CreateObj();
        m_driver->Initialize(&m_platform->host, m_config.legacy);
    }
    return *m_driver;
}

void Bench::PinsInit() {
    if (m_config.legacy)
        Driver().InitPins(PIN_CE, static_cast<PIN_NAME_E>(166), static_cast<PIN_NAME_E>(167),
                          static_cast<PIN_NAME_E>(165), static_cast<PIN_NAME_E>(164));
    else
        Driver().InitPins(PIN_CE, PIN_WE, PIN_RE, PIN_ALE, PIN_CLE);
}

void Bench::DevicesOn() {
    hostsim::SimHost& h = m_platform->host;
    h.PowerSupply1Set(330, false);
    h.PowerSupply3Set(300, false);
    h.PowerSupply2Set(800, true);
    h.PinSet(PIN_WP, PIN_HIGH, 0, 0);
    // The Nand methods make no PinSet call for chip enable, so it is left low here for the
    // sequences that follow.
    h.PinSet(PIN_CE, PIN_LOW, 0, 0);
}

// ---------------------------------------------------------------- Nand

Nand::Nand(NANDHardwareAPI& api, FlashProgAPI& host)
    : m_api(api),
      m_host(host),
      m_gang(host.GangSktBaseAddrGet()),
      m_compare(host.CompareAddrGet()),
      m_mask(host.CompareMaskAddrGet()),
      m_single(host.SingleSktBaseAddrGet()),
      m_dataReg{host.RegAddrGet(0), host.RegAddrGet(1), host.RegAddrGet(2), host.RegAddrGet(3)},
      m_select(host.RegAddrGet(7)),
      m_compareCtrl(host.RegAddrGet(26)) {}

// CLE is high just around the one write; left high, the next byte on the port would be latched as
// a command too.
void Nand::Cmd(uint8_t c) {
    m_api.SetCLE(true);
    hw::Bus().Write16(m_gang, c);
    m_api.SetCLE(false);
}

void Nand::Addr(uint8_t b) {
    m_api.SetALE(true);
    hw::Bus().Write16(m_gang, b);
    m_api.SetALE(false);
}

// Low bytes go first. Block 2, page 5 is row 133 (0x85), so with column 2048 (0x0800) the cycles
// are 00 08 85 00 00.
void Nand::Address(uint32_t row, uint32_t col) {
    Addr(static_cast<uint8_t>(col));
    Addr(static_cast<uint8_t>(col >> 8));
    RowAddress(row);
}

void Nand::RowAddress(uint32_t row) {
    for (uint32_t i = 0; i < 3; ++i) Addr(static_cast<uint8_t>(row >> (8 * i)));
}

void Nand::CompareMaskSet(uint16_t mask) { hw::Bus().Write16(m_mask, mask); }
void Nand::CompareSet(uint16_t value) { hw::Bus().Write16(m_compare, value); }

// A set mask bit excludes that bit from the compare, so 0xFFBF leaves just status bit 6, ready, to
// be matched. Zero means that the DUTs are ready, not that the operation passed; StatusDiffers can
// check the other bits. When the polls run out, the last flags are returned, and with polls 0 the
// result is 0 without a read.
uint16_t Nand::WaitReady(uint32_t polls) {
    CompareSet(0x40);
    CompareMaskSet(static_cast<uint16_t>(~0x40));
    Cmd(0x70);
    uint16_t busy = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        busy = hw::Bus().Read16(m_gang);
        if (busy == 0) break;
    }
    return busy;
}

// Does not wait. To ask for ready and not failed, pass expected 0x40 and care 0x41, which gives
// the mask 0xFFBE.
uint16_t Nand::StatusDiffers(uint8_t expected, uint8_t care) {
    CompareSet(expected);
    CompareMaskSet(static_cast<uint16_t>(~care));
    Cmd(0x70);
    return hw::Bus().Read16(m_gang);
}

uint16_t Nand::Program(uint32_t row, const uint8_t* data, uint32_t n) {
    Cmd(0x80);
    Address(row);
    m_api.DataWriteBuff8(data, n);
    Cmd(0x10);
    return WaitReady();
}

uint16_t Nand::ProgramPerSocket(uint32_t row, const uint8_t* const data[4], uint32_t n) {
    Cmd(0x80);
    Address(row);
    hw::HwBus& bus = hw::Bus();
    // Read once, because each pass below puts this value back before the next one changes it.
    const uint16_t select = bus.Read16(m_select);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t d = 0; d < 4; ++d) bus.Write16(m_dataReg[d], data[d][i]);
        // With the select register at 0xFFFF the gang write of 0 acts as the strobe, and each DUT
        // takes the byte from its own data register. The old selection has to be back before
        // Cmd(0x10), whose byte comes from the gang port.
        bus.Write16(m_select, 0xFFFF);
        bus.Write16(m_gang, 0);
        bus.Write16(m_select, select);
    }
    for (uint32_t d = 0; d < 4; ++d) bus.Write16(m_dataReg[d], 0);
    Cmd(0x10);
    return WaitReady();
}

void Nand::ReadSetup(uint32_t row, uint32_t col) {
    Cmd(0x00);
    Address(row, col);
    Cmd(0x30);
    WaitReady();
    // The status command in WaitReady left the devices putting out status; 0x00 returns them to
    // page data. WaitReady also changed the compare value and mask, so a caller that compares data
    // must set its own after ReadSetup.
    Cmd(0x00);
}

uint16_t Nand::Erase(uint32_t block) {
    Cmd(0x60);
    // Erase takes row cycles without a column. Block 3 is row 192, sent as C0 00 00.
    RowAddress(block * 64);
    Cmd(0xD0);
    return WaitReady();
}

// Needs ReadSetup first, since each gang read also moves the devices on to their next byte. The
// flags are ORed over all n bytes, so a DUT that differed once stays flagged; n of 0 gives 0. The
// compare mask is not set here.
uint16_t Nand::ComparePerSocket(const uint8_t* const data[4], uint32_t n) {
    hw::HwBus& bus = hw::Bus();
    uint16_t flags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t d = 0; d < 4; ++d) bus.Write16(m_dataReg[d], data[d][i]);
        const uint16_t ctrl = bus.Read16(m_compareCtrl);
        bus.Write16(m_compareCtrl, static_cast<uint16_t>(ctrl | 0x8));
        flags = static_cast<uint16_t>(flags | bus.Read16(m_gang));
        bus.Write16(m_compareCtrl, ctrl);
    }
    for (uint32_t d = 0; d < 4; ++d) bus.Write16(m_dataReg[d], 0);
    return flags;
}

uint16_t Nand::ReadSingle() { return hw::Bus().Read16(m_single); }
uint16_t Nand::ReadGang() { return hw::Bus().Read16(m_gang); }

// ---------------------------------------------------------------- data

std::vector<uint8_t> Pattern(uint32_t seed, uint32_t bytes) {
    std::vector<uint8_t> v(bytes);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16..23 because the low bits of such a generator repeat after short periods.
        // The same seed gives the same bytes; seed 0 starts with 0xDC.
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

std::vector<uint8_t> PageOf(const nandsim::SimNand& dev, uint32_t block, uint32_t page) {
    const uint8_t* d = dev.Page(block, page);
    // A null page pointer means that nothing is stored there, which reads as erased. The result is
    // a copy either way, so later device operations do not change it.
    if (d == nullptr) return std::vector<uint8_t>(dev.Geo().PageBytes(), 0xFF);
    return std::vector<uint8_t>(d, d + dev.Geo().PageBytes());
}

}  // namespace nandtest
