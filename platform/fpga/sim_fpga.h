// The simulated programmer FPGA: its ports and host registers on the board's
// bus at 0xFA400000, the NAND page engine and, on the streaming kind, the
// streaming engine with its mass storage (see fpga_map.h for the map).
//
// Kinds (the version register; tests may set any version and revision):
//   standard     0x0100: ports and host registers only; of the engine block
//                only the strobe-line select register
//   page-engine  0xF116 revision 6: engine registers, page RAM, address RAM,
//                second page RAM (revision 4 on), bit-error record RAM
//                (0xF116), busy-wait register (0xF116, or 0xF110/0xF111 from
//                revision 6), external-pin register (revision 5 on)
//   streaming    0xF117 streaming revision 2: the page RAMs are one ring at
//                B + 0x18000 (also at 0xFA824000), the streaming registers at
//                0xFA800218.., the mass storage behind them
// An access the kind does not decode is a bus fault.
//
// Cycles: a gang-port access is one cycle on every DUT enabled in the
// socket-mode register (bits 12..15, following the host's socket states):
// a write is a command while the line register's CLE bit is set, an address
// byte while its ALE bit is set, data otherwise; DUT d takes data register d
// instead of the written word when bit d of the data select is set. A read is
// one read cycle on each; it answers bit d when DUT d's word differs from the
// compare register (with compare-control bit 3: from data register d) in a
// bit the compare mask leaves clear, and puts the word in read-back register
// 13 + d. A disabled DUT never differs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "board/bus_router.h"
#include "fpga/dut_port.h"
#include "fpga/fpga_map.h"

namespace fpgasim {

enum class FpgaKind : uint8_t { Standard, PageEngine, Streaming };

// The kind as nandhost's --fpga names it: "standard", "page-engine", "streaming".
constexpr const char* KindName(FpgaKind kind) {
    switch (kind) {
        case FpgaKind::Standard: return "standard";
        case FpgaKind::PageEngine: return "page-engine";
        case FpgaKind::Streaming: return "streaming";
    }
    return "?";
}

// The version register each kind answers (low 16 bits version, bits 24..31 revision).
constexpr uint32_t VersionWord(FpgaKind kind) {
    switch (kind) {
        case FpgaKind::PageEngine: return 0x0600F116u;  // revision 6
        case FpgaKind::Streaming: return 0x0200F117u;   // streaming revision 2
        case FpgaKind::Standard:
        default: return 0x00000100u;
    }
}

// The host's mass-storage stream as the streaming engine reads it.
class MassStorageStream {
public:
    // Copies up to n bytes of the stream from pos into buf; answers how many
    // the stream had.
    virtual uint32_t StreamRead(uint64_t pos, uint8_t* buf, uint32_t n) = 0;
    // How many bytes the stream has from pos (a stream that cannot say: 0).
    virtual uint64_t StreamLeft(uint64_t pos) const {
        (void)pos;
        return 0;
    }

protected:
    ~MassStorageStream() = default;
};

class SimFpga final : private boardsim::BusDevice {
public:
    explicit SimFpga(boardsim::BusRouter& router, FpgaKind kind = FpgaKind::Standard);
    ~SimFpga();
    SimFpga(const SimFpga&) = delete;
    SimFpga& operator=(const SimFpga&) = delete;

    FpgaKind Kind() const { return m_kind; }
    // Another version and revision for the kind; what is decoded follows them.
    void VersionSet(uint16_t version, uint8_t revision);

    // The device in DUT dut's socket (0..3 = DUT 1..4); nullptr: empty.
    void DutAttach(uint32_t dut, DutPort* port);
    // The adapter's wiring of the command and address latches (lines 160..191).
    void WiringSet(uint32_t cleLine, uint32_t aleLine);

    // Host side: the active DUTs (bit i = DUT i + 1) shown in bits 12..15 of
    // the socket-mode register.
    void ActiveDutsSet(uint8_t dutMask);
    uint8_t ActiveDuts() const { return static_cast<uint8_t>((m_regs[fpgamap::kSocketMode] >> 12) & 0xF); }

    // The mass storage's source, and its positioning: when the host puts the
    // stream at pos (a seek, or a ready answer), the mass storage loads its
    // 16 sectors from there into the half of the ring that mass-storage bit
    // 14 names. Only the streaming kind has a mass storage.
    void StreamSet(MassStorageStream* stream) { m_stream = stream; }
    void MassStoragePrefetch(uint64_t pos);

    // Register contents as the module left them (tests).
    uint32_t Reg(uint32_t index) const { return m_regs[index]; }
    void RegSet(uint32_t index, uint32_t value);
    uint16_t PortValue(uint32_t port) const { return m_ports[(port - fpgamap::kBase) / 2 & 3]; }
    // Engine register at an offset from the FPGA base, without side effects.
    uint32_t EngineReg(uint32_t off) const;
    // The 32-bit word of a RAM at a bus address, without side effects (0 when
    // not a RAM word).
    uint32_t RamWord(uint32_t addr) const;
    uint32_t MassStorageCtrl() const { return MsCtrlValue(); }
    uint32_t ByteCount(uint32_t which) const { return m_byteCount[which & 1]; }

    // ---- test hooks ----
    // Reads of the register, port or RAM word at addr answer the bits of mask
    // as 1 (one) or 0.
    void StuckBitSet(uint32_t addr, uint32_t mask, bool one);
    // The compare result register answers this after the next compare.
    void CompareResultForce(uint32_t value) {
        m_forceCompQ = value;
        m_forceCompQSet = true;
    }
    // The engine never goes idle (until a control reset).
    void EngineHangSet(bool on) { m_hang = on; }
    // Mass-storage bit 14 (the current buffer), as the mass storage sets it.
    void MassStorageBufferSet(bool half) { m_msCtrl = (m_msCtrl & ~0x4000u) | (half ? 0x4000u : 0); }

    // Protocol faults the FPGA saw (bank discipline, engine misuse); a run
    // with any is wrong.
    const std::vector<std::string>& Faults() const { return m_faults; }
    // Engine operations started so far (tests).
    uint32_t EngineOps() const { return m_engineOps; }

private:
    // The streaming registers and ring at 0xFA800000 (a second window).
    class ZrWindow final : public boardsim::BusDevice {
    public:
        explicit ZrWindow(SimFpga& f) : m_f(f) {}
        bool Read16(uint32_t, uint16_t&) override { return false; }
        bool Write16(uint32_t, uint16_t) override { return false; }
        bool Read32(uint32_t off, uint32_t& value) override;
        bool Write32(uint32_t off, uint32_t value) override;
        uint32_t RamRead32(uint32_t off, uint32_t* words, uint32_t n) override;

    private:
        SimFpga& m_f;
    };

    enum class Cycle : uint8_t { Command, Address, Data };

    // BusDevice
    bool Read16(uint32_t off, uint16_t& value) override;
    bool Write16(uint32_t off, uint16_t value) override;
    bool Read32(uint32_t off, uint32_t& value) override;
    bool Write32(uint32_t off, uint32_t value) override;
    uint32_t PortWrite8(uint32_t off, const uint8_t* bytes, uint32_t n) override;
    uint32_t PortWrite16(uint32_t off, const uint16_t* words, uint32_t n) override;
    uint32_t PortCompare8(uint32_t cmpOff, uint32_t portOff, const uint8_t* bytes, uint32_t n,
                          hw::CompareTally& t) override;
    uint32_t PortCompare16(uint32_t cmpOff, uint32_t portOff, const uint16_t* words, uint32_t n,
                           hw::CompareTally& t) override;
    uint32_t PortRead16(uint32_t off, uint16_t* words, uint32_t n) override;
    uint32_t PortRead8(uint32_t off, uint8_t* bytes, uint32_t n) override;
    uint32_t RamWrite32(uint32_t off, const uint32_t* words, uint32_t n) override;
    uint32_t RamRead32(uint32_t off, uint32_t* words, uint32_t n) override;
    uint32_t RamWriteBytes(uint32_t off, const uint8_t* bytes, uint32_t n) override;
    bool LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) override;
    bool LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port, const hw::HwBus::OwnWordRegs& regs,
                           const uint16_t words[4]) override;
    // Whether a 16-bit access at off decodes; whether off is a 32-bit
    // register that takes both reads and writes.
    static bool Decodes16(uint32_t off, bool write);
    // The single accesses' bodies (inline in the block forms).
    bool Read16At(uint32_t off, uint16_t& value);
    bool Write16At(uint32_t off, uint16_t value);
    bool Read32At(uint32_t off, uint32_t& value);
    bool Write32At(uint32_t off, uint32_t value);
    void LineStrobe(uint32_t line, uint32_t bit, uint32_t port, uint16_t value);
    uint32_t Reg32Read(int idx, uint32_t off) const;
    void Reg32Write(int idx, uint32_t value);
    static bool DecodesReg32(uint32_t off);

    // The register slot at a window offset (known index or not), or -1.
    static int RegSlotAt(uint32_t off) {
        const uint32_t rel = off - (fpgamap::kRegBlock - fpgamap::kBase);
        return rel < 4 * fpgamap::kRegCount && rel % 4 == 0 ? static_cast<int>(rel / 4) : -1;
    }
    void Fault(const std::string& what);
    uint32_t Stuck(uint32_t addr, uint32_t value) const;

    // cycles
    Cycle CycleNow() const;
    bool PinDrive() const {
        return (m_regs[fpgamap::kMode] & 0x10) && (m_regs[fpgamap::kPinMode] & 0x40);  // legacy mode, pins driven
    }
    void PortWriteCycle(uint16_t value, bool single);
    uint16_t GangRead();
    uint16_t SingleRead();
    int SingleDut() const;
    // Gives the DUTs the chip enables of legacy mode when they change.
    void LegacyChipEnableUpdate() {
        const bool legacy = (m_regs[fpgamap::kMode] & 0x10) != 0;
        const uint8_t state = legacy ? static_cast<uint8_t>(0x10 | (~m_regs[fpgamap::kLine] & 0xF)) : 0;
        if (state != m_legacyCe) LegacyChipEnableGive(state);
    }
    void LegacyChipEnableGive(uint8_t state);
    template <typename T>
    uint32_t ComparePairs(const T* values, uint32_t n, hw::CompareTally& t);

    // engine registers
    bool EngineDecodes(uint32_t off) const;
    bool EngineRead(uint32_t off, uint32_t& value);
    bool EngineWrite(uint32_t off, uint32_t value);
    void ControlWrite(uint32_t value);
    void EngineRun(uint32_t startBits);
    uint32_t EngineBusBytes() const;
    uint8_t EngineByte(uint32_t pageByte) const;
    bool EnginePollReady(DutPort& port, uint8_t& status) const;
    bool EngineReadPage(DutPort& port, uint32_t dut, const uint32_t* addr, uint32_t cycles, uint32_t words,
                        const uint8_t*& bytes, std::vector<uint16_t>& out);
    const uint8_t* EnginePage(uint32_t bank, uint32_t pageBytes, uint32_t& pageOff);

    // RAMs: the bytes behind a RAM offset of the window (nullptr: not a RAM
    // there); `room` is the bytes left in that RAM from off.
    uint8_t* RamAt(uint32_t off, uint32_t& room);
    const uint8_t* RamAt(uint32_t off, uint32_t& room) const;
    void RamWriteCheck(uint32_t off, uint32_t bytes);

    // mass storage
    bool MsDecodes() const { return m_kind != FpgaKind::Standard; }
    uint32_t MsCtrlValue() const;
    uint32_t MsCtrlRead();
    void MsCtrlWrite(uint32_t value);
    void MsLoad(uint32_t sectors);

    boardsim::BusRouter& m_router;
    FpgaKind m_kind;
    ZrWindow m_zr;
    DutPort* m_duts[4] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t m_attached = 0;  // bit d: a device in DUT d's socket
    uint32_t m_cleLine = 189;
    uint32_t m_aleLine = 188;
    uint32_t m_cleMask = 1u << (189 - 160);  // the lines' bits in the line register
    uint32_t m_aleMask = 1u << (188 - 160);
    MassStorageStream* m_stream = nullptr;

    // what this version decodes
    uint16_t m_version = 0;
    uint8_t m_revision = 0;
    bool m_engine = false;
    bool m_hasPageRam2 = false;
    bool m_hasRecordRam = false;
    bool m_hasBusyWait = false;
    bool m_hasExtPin = false;

    uint32_t m_regs[fpgamap::kRegCount] = {};
    uint16_t m_ports[4] = {};  // gang (unused), single (unused), compare, compare mask
    uint8_t m_legacyCe = 0xFF;  // last chip-enable state given to the DUTs (bit 4: legacy)

    // engine
    uint32_t m_ctrl = 0;  // the stored bits 16 and 17
    bool m_busy = false;
    uint32_t m_busyReads = 0;
    uint8_t m_timeouts = 0;  // DUT bits
    uint32_t m_mode = 0, m_length = 0, m_compQ = 0, m_switch[3] = {}, m_strobeSelect = 0, m_bitErr = 0;
    uint32_t m_extPin = 0, m_busyWait = 0, m_zrOffset = 0, m_msBramAddr = 0;
    bool m_hang = false;
    uint32_t m_forceCompQ = 0;
    bool m_forceCompQSet = false;
    uint32_t m_engineOps = 0;
    // the running operation's page bytes and address bank, for the bank rules
    uint32_t m_runPageOff = 0, m_runPageBytes = 0, m_runAddrOff = 0;

    std::vector<uint8_t> m_pageRam;   // page RAM, or the ring on the streaming kind
    std::vector<uint8_t> m_pageRam2;  // second page RAM
    std::vector<uint8_t> m_addrRam;
    std::vector<uint8_t> m_recordRam;

    // streaming
    uint32_t m_msCtrl = 0;  // stored bits 14, 23, 24..29, 30..31
    uint32_t m_msErrors = 0;
    uint32_t m_msBusyReads = 0;
    uint64_t m_msNext = 0;  // stream position of the next sector
    uint32_t m_byteCount[2] = {0, 0};

    struct StuckBit {
        uint32_t addr, mask;
        bool one;
    };
    std::vector<StuckBit> m_stuck;
    std::vector<std::string> m_faults;
    std::vector<uint16_t> m_scratch[4];
    std::vector<uint8_t> m_pageScratch;
};

}  // namespace fpgasim
