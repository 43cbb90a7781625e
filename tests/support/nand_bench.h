// A bench for the FPGA NAND engine driver and the simulated FPGA and NAND
// devices: a Platform with a device in each of the four sockets, a body run
// inside a host process of the simulated kernel with the host handed to
// LM_Phapi, the driver created in the pool there, and raw NAND sequences
// through the driver the way the device algorithm drives them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgAPI.h"
#include "fpga/sim_fpga.h"
#include "host/job_runner.h"
#include "nand/NANDHardwareAPI.h"
#include "nand/geometry.h"
#include "nand/sim_nand.h"
#include "seams/hw_bus.h"

namespace nandtest {

constexpr uint32_t kPageBytes = 2176;

// Sits between the module and the board's bus: forwards every access,
// answers chosen reads itself, and can do the block operations as the
// base-class loops of single accesses. Installs itself as hw::Bus() for its
// lifetime.
class InterceptBus final : public hw::HwBus {
public:
    explicit InterceptBus(bool singleAccessesOnly = false);
    ~InterceptBus();
    InterceptBus(const InterceptBus&) = delete;
    InterceptBus& operator=(const InterceptBus&) = delete;

    // Reads of addr answer what `answer` gives (16- and 32-bit reads).
    std::map<uint32_t, std::function<uint32_t()>> reads;
    // Writes seen, as {address, value}, while `logWrites` is set.
    bool logWrites = false;
    std::vector<std::pair<uint32_t, uint32_t>> writes;

    uint16_t Read16(uint32_t addr) override;
    void Write16(uint32_t addr, uint16_t value) override;
    uint32_t Read32(uint32_t addr) override;
    void Write32(uint32_t addr, uint32_t value) override;
    uint32_t SprRead(uint32_t spr) override { return m_inner.SprRead(spr); }
    bool IrqDisable() override { return m_inner.IrqDisable(); }
    void IrqRestore(bool wasEnabled) override { m_inner.IrqRestore(wasEnabled); }

    void PortWrite8(uint32_t port, const uint8_t* bytes, uint32_t n) override;
    void PortWrite16(uint32_t port, const uint16_t* words, uint32_t n) override;
    void PortCompare8(uint32_t cmp, uint32_t port, const uint8_t* b, uint32_t n, hw::CompareTally& t) override;
    void PortCompare16(uint32_t cmp, uint32_t port, const uint16_t* w, uint32_t n, hw::CompareTally& t) override;
    void PortRead16(uint32_t port, uint16_t* words, uint32_t n) override;
    void PortRead8(uint32_t port, uint8_t* bytes, uint32_t n) override;
    void RamWrite32(uint32_t addr, const uint32_t* words, uint32_t n) override;
    void RamRead32(uint32_t addr, uint32_t* words, uint32_t n) override;
    void RamWriteBytes(uint32_t addr, const uint8_t* bytes, uint32_t n) override;
    void LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) override;
    void LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port, const OwnWordRegs& regs,
                           const uint16_t words[4]) override;

private:
    bool Plain() const { return m_single || logWrites || !reads.empty(); }
    hw::HwBus& m_inner;
    bool m_single;
};

struct BenchConfig {
    fpgasim::FpgaKind kind = fpgasim::FpgaKind::Standard;
    // Another version word for the kind (low 16 bits version, bits 24..31 revision).
    std::optional<uint32_t> version;
    nandsim::Geometry geometry{};
    bool legacy = false;
    boardsim::BoardConfig board{};
};

class Bench {
public:
    explicit Bench(const BenchConfig& config = {});
    explicit Bench(fpgasim::FpgaKind kind);
    ~Bench();

    hostsim::Platform& P() { return *m_platform; }
    hostsim::SimHost& Host() { return m_platform->host; }
    fpgasim::SimFpga& Fpga() { return m_platform->fpga; }
    nandsim::SimNand& Device(uint32_t socket) { return m_platform->Device(socket); }

    // Runs body inside a host process of a fresh kernel, with the module's
    // statics reset and the host registered with LM_Phapi. A driver made
    // with Driver() is deleted before the process ends. Answers the host
    // error that ended the body, if one did.
    std::optional<HostError> Run(const std::function<void()>& body);

    // Inside Run: the driver, created in the pool and initialised on first use.
    NANDHardwareAPI& Driver();
    // Inside Run: the driver's InitPins with this device's wiring (CE 8, WE
    // 10, RE 9, ALE 188, CLE 189; legacy: 166, 167, 165, 164).
    void PinsInit();
    // Supplies on, write protect released, chip enable low, through the
    // host as the device algorithm drives them.
    void DevicesOn();

private:
    BenchConfig m_config;
    std::unique_ptr<hostsim::Platform> m_platform;
    NANDHardwareAPI* m_driver = nullptr;
};

// Raw NAND sequences through the driver, on every socket the socket-mode
// register enables (command cycle: CLE bit, the byte on the gang port, CLE off).
class Nand {
public:
    Nand(NANDHardwareAPI& api, FlashProgAPI& host);

    void Cmd(uint8_t c);
    void Addr(uint8_t b);
    // Two column cycles and three row cycles.
    void Address(uint32_t row, uint32_t col = 0);
    void RowAddress(uint32_t row);
    void CompareMaskSet(uint16_t mask);
    void CompareSet(uint16_t value);
    // Status polls (0x70 once, then up to `polls` gang reads); answers the
    // DUTs still not ready.
    uint16_t WaitReady(uint32_t polls = 100);
    // One status read of every DUT against `expected` in the bits of `care`.
    uint16_t StatusDiffers(uint8_t expected, uint8_t care = 0xFF);
    // 0x80, address, data through the gang port, 0x10, wait.
    uint16_t Program(uint32_t row, const uint8_t* data, uint32_t n);
    // The same with each DUT's own data (data[d] for DUT d + 1), one
    // per-socket cycle per word.
    uint16_t ProgramPerSocket(uint32_t row, const uint8_t* const data[4], uint32_t n);
    // 0x00, address, 0x30, wait, 0x00: data out from col.
    void ReadSetup(uint32_t row, uint32_t col = 0);
    uint16_t Erase(uint32_t block);
    // Per-socket compare of n words: each DUT against its own data.
    uint16_t ComparePerSocket(const uint8_t* const data[4], uint32_t n);
    uint16_t ReadSingle();
    uint16_t ReadGang();

    uint32_t Gang() const { return m_gang; }

private:
    NANDHardwareAPI& m_api;
    FlashProgAPI& m_host;
    uint32_t m_gang, m_compare, m_mask, m_single, m_dataReg[4], m_select, m_compareCtrl;
};

// A page of bytes that differ from page to page (seed).
std::vector<uint8_t> Pattern(uint32_t seed, uint32_t bytes = kPageBytes);
// The stored bytes of a device page (0xFF when erased).
std::vector<uint8_t> PageOf(const nandsim::SimNand& dev, uint32_t block, uint32_t page);
// Row of a block and page on the default geometry.
constexpr uint32_t Row(uint32_t block, uint32_t page) { return block * 64 + page; }

}  // namespace nandtest
