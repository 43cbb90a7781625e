#include "fpga/sim_fpga.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace fpgasim {

using namespace fpgamap;

namespace {

constexpr uint32_t kEngineBusyReads = 3;  // control reads that still show busy after a start
constexpr uint32_t kEnginePolls = 64;     // status polls the engine gives each DUT
constexpr uint32_t kMsBusyReads = 2;      // status reads the mass storage stays busy after a load
constexpr uint32_t kMsSector = 512;
constexpr uint32_t kMsPrefetchSectors = 16;
constexpr uint32_t kMsHalfBytes = 0x2000;
constexpr size_t kMaxFaults = 64;
constexpr uint32_t kMaxRecords = 255;

constexpr uint32_t kCtrlBusy = 0x1, kCtrlStartProgram = 0x100, kCtrlStarts = 0x700, kCtrlReset = 0x10000,
                   kCtrlInputSel = 0x20000;
constexpr uint32_t kMsBusy = 0x400, kMsErrStreamEnd = 0x800, kMsErrRingEnd = 0x1000, kMsLoad = 0x20000,
                   kMsWrap = 0x800000, kMsStored = 0x4000 | kMsWrap | 0x3F000000 | 0xC0000000;
constexpr uint16_t kLegacyModeBit = 0x10, kPerDutCompareBit = 0x8;

// How each host register answers an access of each width, by index: the
// decode of every 16- and 32-bit access to the register block, in one table.
enum RegAccess : uint8_t {
    kR16 = 1,   // a 16-bit read answers the register
    kW16 = 2,   // a 16-bit write stores it (kSocketMode, kPinMode2, kMode: their own rules)
    kR32 = 4,   // a 32-bit read answers it
    kW32 = 8,   // a 32-bit write stores it
    kW16Own = 16,  // the 16-bit write has its own rule (see Write16)
};
constexpr std::array<uint8_t, kRegCount> kRegAccess = [] {
    std::array<uint8_t, kRegCount> a{};
    for (uint32_t i = 0; i < kRegCount; ++i) {
        if (!IsKnownIndex(i)) continue;
        const bool wide = Is32Bit(i), version = i == kVersion, readBack = i >= kReadBack1 && i <= kReadBack4;
        const bool own = i == kSocketMode || i == kPinMode2 || i == kMode;
        a[i] = static_cast<uint8_t>((!wide && !version ? kR16 : 0) | (!wide && !version && !readBack ? kW16 : 0) |
                                    (wide || version ? kR32 : 0) | (wide ? kW32 : 0) | (own ? kW16Own : 0));
    }
    return a;
}();

// The RAMs hold big-endian words.
uint32_t BigEndian(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
    return v;
}

uint32_t BeWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return BigEndian(v);
}

void BeStore(uint8_t* p, uint32_t v) {
    v = BigEndian(v);
    std::memcpy(p, &v, 4);
}

// n words stored big-endian; on a little-endian host two at a time (a
// rotation puts the pair in order for one 64-bit swap).
void BeStoreWords(uint8_t* p, const uint32_t* words, uint32_t n) {
    uint32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 2 <= n; i += 2) {
            uint64_t v;
            std::memcpy(&v, words + i, 8);
            v = __builtin_bswap64(std::rotl(v, 32));
            std::memcpy(p + 4 * i, &v, 8);
        }
    }
    for (; i < n; ++i) BeStore(p + 4 * i, words[i]);
}

}  // namespace

// Where the hardware's behaviour is open, the model takes these choices:
//  - The single-socket port reaches only the enabled DUT with the highest
//    index (the lowest socket number: the first socket of a read job).
//  - The page engine runs its page when started and then shows busy for a
//    few control-register reads. It polls each DUT's status itself. A DUT
//    that fails its program status, stays busy or, with interleaved verify
//    (mode bit 5), reads back differently gets its time-out bit (4 + d).
//    Both compare starts (bits 9 and 10) run the same compare.
//  - Starting a compare clears the compare result, the bit-error register and
//    the record RAM. The start bits read back 0 once taken; busy, the
//    time-out bits and the results stay until control bit 16, which clears
//    them all.
//  - The bit-error register keeps a byte per DUT (a nibble without the record
//    RAM), saturating. Records are in word order, one per word offset with
//    errors, the counts saturating, at most 255 records.
//  - Length-register bit 29 alone selects bank 1 of the address RAM and of
//    the page RAM; the bits above 15 are taken as written. Bank 1's page lies
//    at the second page RAM (revision 4 on) or 0x1000 bytes into the page
//    RAM; on the streaming kind every page starts at the streaming page-RAM
//    offset register (bus words) in the ring.
//  - The mass storage loads 512-byte sectors from the host's stream (from the
//    position it was put at) into the ring at its page-RAM address register
//    / 2, wrapping in wrap mode (else error bit 12 at the ring's end), busy
//    for a few status reads; error bit 11 when the stream ends. When the host
//    positions it, it first loads 16 sectors into the half bit 14 names. The
//    byte counters count the bytes the engine passes (engine pages and ring
//    reads at 0xFA824000).
//  - The page-engine kind decodes the mass-storage control register as a
//    plain register (every switch-mask change writes its multiplexer bits);
//    it has no mass storage behind it.
//  - Legacy mode: the line register's bits 0..3 drive the chip enables, and
//    while pin-mode bit 6 drives the data pins no strobe reaches the DUTs.

SimFpga::SimFpga(boardsim::BusRouter& router, FpgaKind kind)
    : m_router(router),
      m_kind(kind),
      m_zr(*this),
      m_pageRam(kind == FpgaKind::Streaming ? kZrRingBytes : kPageRamBytes, 0),
      m_pageRam2(kPageRamBytes, 0),
      m_addrRam(kAddrRamBytes, 0),
      m_recordRam(kErrRecordBytes, 0) {
    const uint32_t v = VersionWord(kind);
    VersionSet(static_cast<uint16_t>(v), static_cast<uint8_t>(v >> 24));
    m_router.Map(kBase, kWindowSize, boardsim::kBus16And32, *this);
    if (kind != FpgaKind::Standard) m_router.Map(kZrBase, kZrWindowSize, boardsim::kBus32, m_zr);
}

SimFpga::~SimFpga() {
    m_router.Unmap(m_zr);
    m_router.Unmap(*this);
}

void SimFpga::VersionSet(uint16_t version, uint8_t revision) {
    m_version = version;
    m_revision = revision;
    m_regs[kVersion] = uint32_t{revision} << 24 | version;
    m_engine = m_kind != FpgaKind::Standard;
    const bool pe = m_kind == FpgaKind::PageEngine;
    m_hasPageRam2 = pe && revision >= 4;
    m_hasRecordRam = (pe && version == 0xF116) || (m_kind == FpgaKind::Streaming && version == 0xF117);
    m_hasBusyWait = pe && (version == 0xF116 || ((version == 0xF110 || version == 0xF111) && revision >= 6));
    m_hasExtPin = pe && revision >= 5;
}

void SimFpga::DutAttach(uint32_t dut, DutPort* port) {
    m_duts[dut & 3] = port;
    const uint32_t bit = 1u << (dut & 3);
    m_attached = static_cast<uint8_t>(port != nullptr ? m_attached | bit : m_attached & ~bit);
    m_legacyCe = 0xFF;
    LegacyChipEnableUpdate();
}

void SimFpga::WiringSet(uint32_t cleLine, uint32_t aleLine) {
    m_cleLine = cleLine;
    m_aleLine = aleLine;
    m_cleMask = 1u << (cleLine - 160);
    m_aleMask = 1u << (aleLine - 160);
}

void SimFpga::ActiveDutsSet(uint8_t dutMask) {
    m_regs[kSocketMode] = (m_regs[kSocketMode] & ~0xF000u) | (static_cast<uint32_t>(dutMask & 0xF) << 12);
}

void SimFpga::RegSet(uint32_t index, uint32_t value) {
    m_regs[index] = value;
    if (index == kLine || index == kMode) LegacyChipEnableUpdate();
}

void SimFpga::StuckBitSet(uint32_t addr, uint32_t mask, bool one) { m_stuck.push_back(StuckBit{addr, mask, one}); }

uint32_t SimFpga::Stuck(uint32_t addr, uint32_t v) const {
    for (const StuckBit& s : m_stuck)
        if (s.addr == addr) v = s.one ? (v | s.mask) : (v & ~s.mask);
    return v;
}

void SimFpga::Fault(const std::string& what) {
    if (m_faults.size() >= kMaxFaults || (!m_faults.empty() && m_faults.back() == what)) return;
    m_faults.push_back(what);
}

// ---------------------------------------------------------------- cycles

SimFpga::Cycle SimFpga::CycleNow() const {
    const uint32_t line = m_regs[kLine];
    const bool legacy = (m_regs[kMode] & kLegacyModeBit) != 0;
    const uint32_t cle = legacy ? 1u << (164 - 160) : m_cleMask;
    const uint32_t ale = legacy ? 1u << (165 - 160) : m_aleMask;
    if (line & cle) return Cycle::Command;
    if (line & ale) return Cycle::Address;
    return Cycle::Data;
}

void SimFpga::LegacyChipEnableGive(uint8_t state) {
    const bool legacy = (state & 0x10) != 0;
    m_legacyCe = state;
    for (uint32_t d = 0; d < 4; ++d)
        if (m_duts[d]) m_duts[d]->LegacyChipEnable(legacy, (m_regs[kLine] & (1u << d)) == 0);
}

int SimFpga::SingleDut() const {
    const uint8_t a = ActiveDuts();
    for (int d = 3; d >= 0; --d)
        if (a & (1u << d)) return d;
    return -1;
}

void SimFpga::PortWriteCycle(uint16_t value, bool single) {
    if (PinDrive()) return;
    uint32_t duts = ActiveDuts() & m_attached;
    if (single) {
        const int only = SingleDut();
        duts = only < 0 ? 0 : duts & (1u << only);
    }
    const uint32_t select = m_regs[kDutDataSelect];
    auto word = [&](uint32_t d) { return ((select >> d) & 1u) ? static_cast<uint16_t>(m_regs[d]) : value; };
    switch (CycleNow()) {
        case Cycle::Command:
            for (; duts != 0; duts &= duts - 1) {
                const uint32_t d = static_cast<uint32_t>(std::countr_zero(duts));
                m_duts[d]->Command(static_cast<uint8_t>(word(d)));
            }
            break;
        case Cycle::Address:
            for (; duts != 0; duts &= duts - 1) {
                const uint32_t d = static_cast<uint32_t>(std::countr_zero(duts));
                m_duts[d]->Address(static_cast<uint8_t>(word(d)));
            }
            break;
        case Cycle::Data:
            for (; duts != 0; duts &= duts - 1) {
                const uint32_t d = static_cast<uint32_t>(std::countr_zero(duts));
                m_duts[d]->DataIn(word(d));
            }
            break;
    }
}

uint16_t SimFpga::GangRead() {
    if (PinDrive()) return 0;
    const bool perDut = (m_regs[kMode] & kPerDutCompareBit) != 0;
    const uint16_t care = static_cast<uint16_t>(~m_ports[3]);
    uint16_t mask = 0;
    for (uint32_t duts = ActiveDuts(); duts != 0; duts &= duts - 1) {
        const uint32_t d = static_cast<uint32_t>(std::countr_zero(duts));
        const uint16_t w = m_duts[d] ? m_duts[d]->DataOut() : 0xFFFF;
        m_regs[kReadBack1 + d] = w;
        const uint16_t exp = perDut ? static_cast<uint16_t>(m_regs[d]) : m_ports[2];
        if ((w ^ exp) & care) mask = static_cast<uint16_t>(mask | 1u << d);
    }
    return mask;
}

uint16_t SimFpga::SingleRead() {
    const int d = SingleDut();
    if (d < 0 || PinDrive()) return 0xFFFF;
    const uint16_t w = m_duts[d] ? m_duts[d]->DataOut() : 0xFFFF;
    m_regs[kReadBack1 + d] = w;
    return w;
}

// ---------------------------------------------------------------- 16-bit accesses

inline bool SimFpga::Read16At(uint32_t off, uint16_t& value) {
    if (off < 8 && off % 2 == 0) {
        switch (off) {
            case 0: value = GangRead(); break;
            case 2: value = SingleRead(); break;
            default: value = m_ports[off / 2]; break;
        }
        if (!m_stuck.empty()) value = static_cast<uint16_t>(Stuck(kBase + off, value));
        return true;
    }
    const int idx = RegSlotAt(off);
    if (idx < 0 || !(kRegAccess[idx] & kR16)) return false;
    value = static_cast<uint16_t>(m_regs[idx]);
    if (!m_stuck.empty()) value = static_cast<uint16_t>(Stuck(kBase + off, value));
    return true;
}

inline bool SimFpga::Write16At(uint32_t off, uint16_t value) {
    if (off < 8 && off % 2 == 0) {
        if (off == 0 || off == 2)
            PortWriteCycle(value, off == 2);
        else
            m_ports[off / 2] = value;
        return true;
    }
    const int idx = RegSlotAt(off);
    if (idx < 0) return false;
    const uint8_t access = kRegAccess[idx];
    if (!(access & kW16)) return false;
    if (!(access & kW16Own)) {
        m_regs[idx] = value;
        return true;
    }
    switch (idx) {
        case kSocketMode: m_regs[idx] = (m_regs[idx] & 0xF000u) | (value & 0x0FFFu); break;
        case kPinMode2: m_regs[idx] = value & 0xFFu; break;  // an 8-bit register
        case kMode:
            m_regs[idx] = value;
            LegacyChipEnableUpdate();
            break;
        default: m_regs[idx] = value; break;
    }
    return true;
}

// ---------------------------------------------------------------- 32-bit accesses

namespace {
bool IsEngineOffset(uint32_t off) { return (off >= kSmCtrl && off < kRegBlock - kBase) || off == kZrMsBramAddr; }
}  // namespace

// A 32-bit register's read and write (index idx, window offset off).
inline uint32_t SimFpga::Reg32Read(int idx, uint32_t off) const {
    return m_stuck.empty() ? m_regs[idx] : Stuck(kBase + off, m_regs[idx]);
}

inline void SimFpga::Reg32Write(int idx, uint32_t value) {
    m_regs[idx] = value;
    if (idx == kLine) LegacyChipEnableUpdate();
}

// The host registers come first: the main road's 32-bit accesses are the
// line register's (the register block, the engine registers and the RAMs
// are disjoint, so the order of the checks changes no answer).
inline bool SimFpga::Read32At(uint32_t off, uint32_t& value) {
    if (const int idx = RegSlotAt(off); idx >= 0) {
        if (!(kRegAccess[idx] & kR32)) return false;
        value = Reg32Read(idx, off);
        return true;
    }
    if (IsEngineOffset(off)) {
        if (!EngineRead(off, value)) return false;
        value = Stuck(kBase + off, value);
        return true;
    }
    uint32_t room = 0;
    if (const uint8_t* ram = RamAt(off, room)) {
        value = Stuck(kBase + off, BeWord(ram));
        return true;
    }
    return false;
}

inline bool SimFpga::Write32At(uint32_t off, uint32_t value) {
    if (const int idx = RegSlotAt(off); idx >= 0) {
        if (!(kRegAccess[idx] & kW32)) return false;
        Reg32Write(idx, value);
        return true;
    }
    if (IsEngineOffset(off)) return EngineWrite(off, value);
    uint32_t room = 0;
    if (uint8_t* ram = RamAt(off, room)) {
        RamWriteCheck(off, 4);
        BeStore(ram, value);
        return true;
    }
    return false;
}

// The main road's cycles: everything they call that can be is inlined.
#if defined(__GNUC__)
#define NAND_SIM_FLATTEN __attribute__((flatten))
#else
#define NAND_SIM_FLATTEN
#endif

// The bus's single accesses; the block forms below make theirs through the
// same bodies, inline.
bool SimFpga::Read16(uint32_t off, uint16_t& value) { return Read16At(off, value); }
bool SimFpga::Write16(uint32_t off, uint16_t value) { return Write16At(off, value); }
bool SimFpga::Read32(uint32_t off, uint32_t& value) { return Read32At(off, value); }
bool SimFpga::Write32(uint32_t off, uint32_t value) { return Write32At(off, value); }

// ---------------------------------------------------------------- block forms

bool SimFpga::Decodes16(uint32_t off, bool write) {
    if (off < 8) return off % 2 == 0;
    const int idx = RegSlotAt(off);
    return idx >= 0 && (kRegAccess[idx] & (write ? kW16 : kR16)) != 0;
}

bool SimFpga::DecodesReg32(uint32_t off) {
    const int idx = RegSlotAt(off);
    return idx >= 0 && (kRegAccess[idx] & (kR32 | kW32)) == (kR32 | kW32);
}

// The strobed cycles: the single accesses in their order, once every one of
// them is known to decode.
// `line` is a 32-bit register (DecodesReg32).
inline void SimFpga::LineStrobe(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) {
    const int li = RegSlotAt(line);
    Reg32Write(li, Reg32Read(li, line) | bit);
    Write16At(port, value);
    Reg32Write(li, Reg32Read(li, line) & ~bit);
}

NAND_SIM_FLATTEN bool SimFpga::LineCycle(uint32_t line, uint32_t bit, uint32_t port, uint16_t value) {
    if (!DecodesReg32(line) || !Decodes16(port, true)) return false;
    LineStrobe(line, bit, port, value);
    return true;
}

NAND_SIM_FLATTEN bool SimFpga::LineCycleOwnWords(uint32_t line, uint32_t bit, uint32_t port,
                                                 const hw::HwBus::OwnWordRegs& regs, const uint16_t words[4]) {
    if (!DecodesReg32(line) || !Decodes16(port, true)) return false;
    // Plain registers (read and written, no rule of their own, no stuck
    // bits): their stores.
    const int si = RegSlotAt(regs.select);
    int di[4];
    bool plain = m_stuck.empty() && si >= 0 && (kRegAccess[si] & (kR16 | kW16 | kW16Own)) == (kR16 | kW16);
    for (uint32_t d = 0; d < 4; ++d) {
        di[d] = RegSlotAt(regs.data[d]);
        plain = plain && di[d] >= 0 && (kRegAccess[di[d]] & (kW16 | kW16Own)) == kW16;
    }
    if (plain) {
        for (uint32_t d = 0; d < 4; ++d) m_regs[di[d]] = words[d];
        const uint16_t select = static_cast<uint16_t>(m_regs[si]);
        m_regs[si] = 0xFFFF;
        LineStrobe(line, bit, port, 0);
        m_regs[si] = select;
        for (uint32_t d = 0; d < 4; ++d) m_regs[di[d]] = 0;
        return true;
    }
    if (!Decodes16(regs.select, false) || !Decodes16(regs.select, true)) return false;
    for (uint32_t d = 0; d < 4; ++d)
        if (!Decodes16(regs.data[d], true)) return false;
    for (uint32_t d = 0; d < 4; ++d) Write16At(regs.data[d], words[d]);
    uint16_t select = 0;
    Read16At(regs.select, select);
    Write16At(regs.select, 0xFFFF);
    LineStrobe(line, bit, port, 0);
    Write16At(regs.select, select);
    for (uint32_t d = 0; d < 4; ++d) Write16At(regs.data[d], 0);
    return true;
}

uint32_t SimFpga::PortWrite8(uint32_t off, const uint8_t* bytes, uint32_t n) {
    if (off != 0 || CycleNow() != Cycle::Data || PinDrive()) return BusDevice::PortWrite8(off, bytes, n);
    const uint8_t a = ActiveDuts();
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(a & (1u << d)) || m_duts[d] == nullptr) continue;
        if (m_regs[kDutDataSelect] & (1u << d)) {
            for (uint32_t i = 0; i < n; ++i) m_duts[d]->DataIn(static_cast<uint16_t>(m_regs[d]));
        } else {
            m_duts[d]->DataInBlock8(bytes, n);
        }
    }
    return n;
}

uint32_t SimFpga::PortWrite16(uint32_t off, const uint16_t* words, uint32_t n) {
    if (off != 0 || CycleNow() != Cycle::Data || PinDrive()) return BusDevice::PortWrite16(off, words, n);
    const uint8_t a = ActiveDuts();
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(a & (1u << d)) || m_duts[d] == nullptr) continue;
        if (m_regs[kDutDataSelect] & (1u << d)) {
            for (uint32_t i = 0; i < n; ++i) m_duts[d]->DataIn(static_cast<uint16_t>(m_regs[d]));
        } else {
            m_duts[d]->DataInBlock16(words, n);
        }
    }
    return n;
}

template <typename T>
uint32_t SimFpga::ComparePairs(const T* values, uint32_t n, hw::CompareTally& t) {
    if (n == 0) return 0;
    const uint8_t a = ActiveDuts();
    const bool perDut = (m_regs[kMode] & kPerDutCompareBit) != 0;
    const uint16_t care = static_cast<uint16_t>(~m_ports[3]);
    // The tally of the n answers, DUT by DUT: an answer has bit d set when
    // DUT d's word differs in a bit the compare mask leaves clear.
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(a & (1u << d))) continue;
        uint32_t differ = 0;
        uint16_t last;
        const uint8_t* bytes = nullptr;
        if constexpr (sizeof(T) == 1) {
            if (!perDut && m_duts[d] != nullptr) bytes = m_duts[d]->DataOutBytes(n);
        }
        if (bytes != nullptr) {
            // An 8-bit device's words are 0xFF00 | byte. The page is read
            // from its start (the last byte after the compare, when it is in
            // the cache).
            if (care == 0x00FF) {
                if (std::memcmp(bytes, values, n) != 0)
                    for (uint32_t i = 0; i < n; ++i) differ += bytes[i] != values[i];
            } else {
                for (uint32_t i = 0; i < n; ++i)
                    differ += ((0xFF00u | bytes[i]) ^ values[i]) & care ? 1u : 0u;
            }
            last = static_cast<uint16_t>(0xFF00 | bytes[n - 1]);
        } else {
            auto& s = m_scratch[d];
            if (s.size() < n) s.resize(n);
            if (m_duts[d])
                m_duts[d]->DataOutBlock(s.data(), n);
            else
                std::fill(s.begin(), s.begin() + n, 0xFFFF);
            const uint16_t* w = s.data();
            if (perDut) {
                const uint16_t exp = static_cast<uint16_t>(m_regs[d]);
                for (uint32_t i = 0; i < n; ++i) differ += ((w[i] ^ exp) & care) != 0;
            } else {
                for (uint32_t i = 0; i < n; ++i) differ += ((w[i] ^ static_cast<uint16_t>(values[i])) & care) != 0;
            }
            last = w[n - 1];
        }
        t.counts[d] += differ;
        if (differ != 0) t.orMask = static_cast<uint16_t>(t.orMask | 1u << d);
        m_regs[kReadBack1 + d] = last;
    }
    m_ports[2] = values[n - 1];
    return 2 * n;
}

uint32_t SimFpga::PortCompare8(uint32_t cmpOff, uint32_t portOff, const uint8_t* bytes, uint32_t n,
                               hw::CompareTally& t) {
    if (cmpOff != 4 || portOff != 0 || !m_stuck.empty() || PinDrive())
        return BusDevice::PortCompare8(cmpOff, portOff, bytes, n, t);
    return ComparePairs(bytes, n, t);
}

uint32_t SimFpga::PortCompare16(uint32_t cmpOff, uint32_t portOff, const uint16_t* words, uint32_t n,
                                hw::CompareTally& t) {
    if (cmpOff != 4 || portOff != 0 || !m_stuck.empty() || PinDrive())
        return BusDevice::PortCompare16(cmpOff, portOff, words, n, t);
    return ComparePairs(words, n, t);
}

uint32_t SimFpga::PortRead16(uint32_t off, uint16_t* words, uint32_t n) {
    if (off != 2 || !m_stuck.empty() || PinDrive() || n == 0) return BusDevice::PortRead16(off, words, n);
    const int d = SingleDut();
    if (d < 0) {
        std::fill(words, words + n, 0xFFFF);
        return n;
    }
    if (m_duts[d])
        m_duts[d]->DataOutBlock(words, n);
    else
        std::fill(words, words + n, 0xFFFF);
    m_regs[kReadBack1 + d] = words[n - 1];
    return n;
}

uint32_t SimFpga::PortRead8(uint32_t off, uint8_t* bytes, uint32_t n) {
    if (off != 2 || !m_stuck.empty() || PinDrive() || n == 0) return BusDevice::PortRead8(off, bytes, n);
    const int d = SingleDut();
    if (d >= 0 && m_duts[d] != nullptr) {
        if (const uint8_t* from = m_duts[d]->DataOutBytes(n)) {
            std::memcpy(bytes, from, n);
            m_regs[kReadBack1 + d] = 0xFF00u | from[n - 1];
            return n;
        }
    }
    auto& s = m_scratch[0];
    if (s.size() < n) s.resize(n);
    PortRead16(off, s.data(), n);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(s[i]);
    return n;
}

uint32_t SimFpga::RamWrite32(uint32_t off, const uint32_t* words, uint32_t n) {
    uint32_t room = 0;
    uint8_t* ram = RamAt(off, room);
    if (ram == nullptr || uint64_t{n} * 4 > room) return BusDevice::RamWrite32(off, words, n);
    RamWriteCheck(off, 4 * n);
    BeStoreWords(ram, words, n);
    return n;
}

// The RAMs hold the words big-endian: the bytes as they are.
uint32_t SimFpga::RamWriteBytes(uint32_t off, const uint8_t* bytes, uint32_t n) {
    uint32_t room = 0;
    uint8_t* ram = RamAt(off, room);
    const uint32_t words = n / 4;
    if (ram == nullptr || uint64_t{words} * 4 > room) return BusDevice::RamWriteBytes(off, bytes, n);
    RamWriteCheck(off, 4 * words);
    std::memcpy(ram, bytes, 4 * size_t{words});
    return words;
}

uint32_t SimFpga::RamRead32(uint32_t off, uint32_t* words, uint32_t n) {
    uint32_t room = 0;
    const uint8_t* ram = RamAt(off, room);
    if (ram == nullptr || uint64_t{n} * 4 > room || !m_stuck.empty()) return BusDevice::RamRead32(off, words, n);
    for (uint32_t i = 0; i < n; ++i) words[i] = BeWord(ram + 4 * i);
    return n;
}

// ---------------------------------------------------------------- RAMs

const uint8_t* SimFpga::RamAt(uint32_t off, uint32_t& room) const {
    return const_cast<SimFpga*>(this)->RamAt(off, room);
}

uint8_t* SimFpga::RamAt(uint32_t off, uint32_t& room) {
    if (!m_engine || off % 4 != 0) return nullptr;
    auto in = [&](uint32_t base, uint32_t size, std::vector<uint8_t>& ram) -> uint8_t* {
        if (off < base || off - base >= size) return nullptr;
        room = size - (off - base);
        return ram.data() + (off - base);
    };
    uint8_t* p = nullptr;
    if (m_kind == FpgaKind::Streaming)
        p = in(kZrPageRam, kZrRingBytes, m_pageRam);
    else
        p = in(kPageRam, kPageRamBytes, m_pageRam);
    if (p == nullptr) p = in(kAddrRam, kAddrRamBytes, m_addrRam);
    if (p == nullptr && m_hasPageRam2) p = in(kPageRam2, kPageRamBytes, m_pageRam2);
    if (p == nullptr && m_hasRecordRam) p = in(kErrRecordRam, kErrRecordBytes, m_recordRam);
    return p;
}

uint32_t SimFpga::RamWord(uint32_t addr) const {
    uint32_t room = 0;
    if (addr >= kZrRing && addr - kZrRing < kZrRingBytes && m_kind == FpgaKind::Streaming)
        return BeWord(m_pageRam.data() + ((addr - kZrRing) & ~3u));
    if (addr < kBase || addr - kBase >= kWindowSize) return 0;
    const uint8_t* p = RamAt((addr - kBase) & ~3u, room);
    return p ? BeWord(p) : 0;
}

// The bank rules: while the engine runs a page, neither that page's bytes
// nor the address RAM bank it uses may be written.
void SimFpga::RamWriteCheck(uint32_t off, uint32_t bytes) {
    if (!m_busy || bytes == 0) return;
    auto overlaps = [&](uint32_t a, uint32_t alen, uint32_t b, uint32_t blen) {
        return blen != 0 && a < b + blen && b < a + alen;
    };
    if (overlaps(off, bytes, m_runAddrOff, 0x20)) Fault("address RAM bank of the running engine operation written");
    bool page = overlaps(off, bytes, m_runPageOff, m_runPageBytes);
    if (m_kind == FpgaKind::Streaming && m_runPageOff + m_runPageBytes > kZrPageRam + kZrRingBytes)
        page = page || overlaps(off, bytes, kZrPageRam, m_runPageOff + m_runPageBytes - (kZrPageRam + kZrRingBytes));
    if (page) Fault("page RAM bank of the running engine operation written");
}

// ---------------------------------------------------------------- engine

bool SimFpga::EngineDecodes(uint32_t off) const {
    if (!m_engine) return off == kSmStrobeSelect;
    switch (off) {
        case kSmCtrl:
        case kSmMode:
        case kSmLength:
        case kSmCompQ:
        case kSmSwitchMask1:
        case kSmSwitchMask2:
        case kSmSwitchMask3:
        case kSmStrobeSelect:
        case kSmBitErr: return true;
        case kSmExtPin: return m_hasExtPin;
        case kSmBusyWait: return m_hasBusyWait;
        case kZrPageOffset:
        case kZrMsBramAddr: return m_kind == FpgaKind::Streaming;
        default: return false;
    }
}

uint32_t SimFpga::EngineReg(uint32_t off) const {
    switch (off) {
        case kSmCtrl: return (m_ctrl & (kCtrlReset | kCtrlInputSel)) | (m_busy ? kCtrlBusy : 0) | uint32_t{m_timeouts} << 4;
        case kSmMode: return m_mode;
        case kSmLength: return m_length;
        case kSmCompQ: return m_compQ;
        case kSmSwitchMask1: return m_switch[0];
        case kSmSwitchMask2: return m_switch[1];
        case kSmSwitchMask3: return m_switch[2];
        case kSmStrobeSelect: return m_strobeSelect;
        case kSmBitErr: return m_bitErr;
        case kSmExtPin: return m_extPin;
        case kSmBusyWait: return m_busyWait;
        case kZrPageOffset: return m_zrOffset;
        case kZrMsBramAddr: return m_msBramAddr;
        default: return 0;
    }
}

bool SimFpga::EngineRead(uint32_t off, uint32_t& value) {
    if (!EngineDecodes(off)) return false;
    value = EngineReg(off);
    if (off == kSmCtrl && m_busy && !m_hang && m_busyReads > 0 && --m_busyReads == 0) {
        m_busy = false;
        m_runPageBytes = 0;
        m_runAddrOff = 0;
    }
    return true;
}

bool SimFpga::EngineWrite(uint32_t off, uint32_t value) {
    if (!EngineDecodes(off) || off == kSmCompQ || off == kSmBitErr) return false;
    switch (off) {
        case kSmCtrl: ControlWrite(value); break;
        case kSmMode: m_mode = value & 0x7737; break;
        case kSmLength: m_length = value; break;
        case kSmSwitchMask1: m_switch[0] = value; break;
        case kSmSwitchMask2: m_switch[1] = value; break;
        case kSmSwitchMask3: m_switch[2] = value; break;
        case kSmStrobeSelect: m_strobeSelect = value; break;
        case kSmExtPin: m_extPin = value; break;
        case kSmBusyWait: m_busyWait = value; break;
        case kZrPageOffset: m_zrOffset = value; break;
        case kZrMsBramAddr: m_msBramAddr = value; break;
        default: return false;
    }
    return true;
}

void SimFpga::ControlWrite(uint32_t value) {
    m_ctrl = value & (kCtrlReset | kCtrlInputSel);
    if (value & kCtrlReset) {
        m_busy = false;
        m_timeouts = 0;
        m_compQ = 0;
        m_bitErr = 0;
        m_runPageBytes = 0;
        m_runAddrOff = 0;
        std::fill(m_recordRam.begin(), m_recordRam.end(), 0);
        return;  // held in reset: nothing starts
    }
    if (value & kCtrlStarts) EngineRun(value & kCtrlStarts);
}

uint32_t SimFpga::EngineBusBytes() const {
    const uint32_t w = (m_mode >> 8) & 7;
    return w == 4 ? 2 : 1;
}

bool SimFpga::EnginePollReady(DutPort& port, uint8_t& status) const {
    port.Command(0x70);
    for (uint32_t i = 0; i < kEnginePolls; ++i) {
        status = static_cast<uint8_t>(port.DataOut());
        if (status & 0x40) return true;
    }
    return false;
}

// Reads the page back from one DUT. On an 8-bit engine bus the device may
// hand its bytes out at once (`bytes`, valid until its next cycle); else the
// words land in `out`.
bool SimFpga::EngineReadPage(DutPort& port, uint32_t dut, const uint32_t* addr, uint32_t cycles, uint32_t words,
                             const uint8_t*& bytes, std::vector<uint16_t>& out) {
    bytes = nullptr;
    port.Command(0x00);
    for (uint32_t k = 0; k < cycles; ++k) port.Address(static_cast<uint8_t>(addr[k] >> (8 * dut)));
    if (m_mode & 0x10) port.Command(0x30);
    uint8_t status = 0;
    if (!EnginePollReady(port, status)) return false;
    port.Command(0x00);
    if (EngineBusBytes() == 1 && words != 0) bytes = port.DataOutBytes(words);
    if (bytes != nullptr) return true;
    if (out.size() < words) out.resize(words);
    port.DataOutBlock(out.data(), words);
    return true;
}

// The page the engine sends, in its order: straight from the page RAM where
// it lies in one piece, else gathered into the scratch page (a run around
// the ring; a run past the page RAM's end sends 0xFF there).
const uint8_t* SimFpga::EnginePage(uint32_t bank, uint32_t pageBytes, uint32_t& pageOff) {
    if (m_kind == FpgaKind::Streaming) {
        const uint32_t start = (m_zrOffset * EngineBusBytes()) % kZrRingBytes;
        pageOff = kZrPageRam + start;
        m_byteCount[0] += pageBytes;
        m_byteCount[1] += pageBytes;
        if (start + pageBytes <= kZrRingBytes) return m_pageRam.data() + start;
        m_pageScratch.resize(pageBytes);
        for (uint32_t done = 0, at = start; done < pageBytes; at = 0) {
            const uint32_t k = std::min(pageBytes - done, kZrRingBytes - at);
            std::memcpy(m_pageScratch.data() + done, m_pageRam.data() + at, k);
            done += k;
        }
        return m_pageScratch.data();
    }
    const std::vector<uint8_t>& ram = (bank && m_hasPageRam2) ? m_pageRam2 : m_pageRam;
    const uint32_t start = (bank && !m_hasPageRam2) ? 0x1000 : 0;
    pageOff = ((bank && m_hasPageRam2) ? kPageRam2 : kPageRam) + start;
    if (start + pageBytes <= kPageRamBytes) return ram.data() + start;
    Fault("engine page runs past the page RAM");
    m_pageScratch.resize(pageBytes);
    const uint32_t k = kPageRamBytes - start;
    std::memcpy(m_pageScratch.data(), ram.data() + start, k);
    std::memset(m_pageScratch.data() + k, 0xFF, pageBytes - k);
    return m_pageScratch.data();
}

void SimFpga::EngineRun(uint32_t starts) {
    if (m_busy) {
        Fault("engine started while busy");
        return;
    }
    ++m_engineOps;
    const bool program = (starts & kCtrlStartProgram) != 0;
    if (((m_mode >> 8) & 7) != 3 && ((m_mode >> 8) & 7) != 4) Fault("engine started without a bus width");
    const uint32_t bb = EngineBusBytes();
    const uint32_t words = m_length & 0xFFFF;
    const uint32_t bank = (m_length >> 29) & 1;
    const uint32_t cycles = m_mode & 7;
    const uint32_t pageBytes = words * bb;

    uint32_t pageOff = 0;  // window offset of the page's first byte
    const uint8_t* page = EnginePage(bank, pageBytes, pageOff);
    uint32_t addr[8];
    for (uint32_t k = 0; k < 8; ++k) addr[k] = BeWord(m_addrRam.data() + bank * 0x20 + 4 * k);
    auto expected = [&](uint32_t i) -> uint16_t {
        return bb == 1 ? page[i] : static_cast<uint16_t>(page[2 * i] << 8 | page[2 * i + 1]);
    };
    const uint16_t width = bb == 1 ? 0xFF : 0xFFFF;
    // What DUT d returned: its bytes, or its words in m_scratch[d].
    const uint8_t* got[4] = {nullptr, nullptr, nullptr, nullptr};
    auto gotWord = [&](uint32_t d, uint32_t i) -> uint16_t {
        return got[d] != nullptr ? static_cast<uint16_t>(0xFF00 | got[d][i]) : m_scratch[d][i];
    };
    // Whether DUT d's page differs from the engine's in a bit of `care`.
    auto differs = [&](uint32_t d, uint16_t care) {
        if (got[d] != nullptr) return std::memcmp(got[d], page, words) != 0;
        for (uint32_t i = 0; i < words; ++i)
            if ((m_scratch[d][i] ^ expected(i)) & care) return true;
        return false;
    };

    if (!program) {
        m_compQ = 0;
        m_bitErr = 0;
        std::fill(m_recordRam.begin(), m_recordRam.end(), 0);
    }
    uint8_t compared = 0;
    for (uint32_t duts = ActiveDuts() & m_attached; duts != 0; duts &= duts - 1) {
        const uint32_t d = static_cast<uint32_t>(std::countr_zero(duts));
        DutPort& port = *m_duts[d];
        if (program) {
            port.Command(0x80);
            for (uint32_t k = 0; k < cycles; ++k) port.Address(static_cast<uint8_t>(addr[k] >> (8 * d)));
            if (bb == 1) {
                port.DataInBlock8(page, pageBytes);
            } else {
                auto& w = m_scratch[d];
                if (w.size() < words) w.resize(words);
                for (uint32_t i = 0; i < words; ++i) w[i] = expected(i);
                port.DataInBlock16(w.data(), words);
            }
            port.Command(0x10);
            uint8_t status = 0;
            bool ok = EnginePollReady(port, status) && !(status & 1);
            if (ok && (m_mode & 0x20))
                ok = EngineReadPage(port, d, addr, cycles, words, got[d], m_scratch[d]) && !differs(d, width);
            if (!ok) m_timeouts = static_cast<uint8_t>(m_timeouts | 1u << d);
        } else {
            if (EngineReadPage(port, d, addr, cycles, words, got[d], m_scratch[d]))
                compared = static_cast<uint8_t>(compared | 1u << d);
            else
                m_timeouts = static_cast<uint8_t>(m_timeouts | 1u << d);
        }
    }

    if (!program) {
        const uint16_t care = static_cast<uint16_t>(~m_ports[3] & width);
        // Only the DUTs whose page differs at all can count bits.
        uint8_t differing = 0;
        for (uint32_t d = 0; d < 4; ++d)
            if ((compared & (1u << d)) && differs(d, care)) differing = static_cast<uint8_t>(differing | 1u << d);
        const uint32_t perDutMax = m_hasRecordRam ? 0xFF : 0xF;
        uint32_t totals[4] = {0, 0, 0, 0};
        uint32_t records = 0;
        for (uint32_t i = 0; differing != 0 && i < words; ++i) {
            const uint16_t exp = expected(i);
            uint32_t rec = 0;
            for (uint32_t d = 0; d < 4; ++d) {
                if (!(differing & (1u << d))) continue;
                const uint16_t diff = static_cast<uint16_t>((gotWord(d, i) ^ exp) & care);
                const uint32_t bits = static_cast<uint32_t>(std::popcount(diff));
                if (bits == 0) continue;
                totals[d] += bits;
                rec |= std::min<uint32_t>(bits, 0xF) << (4 * d);
            }
            if (rec != 0 && m_hasRecordRam && records < kMaxRecords)
                BeStore(m_recordRam.data() + 4 * records++, i << 16 | rec);
        }
        for (uint32_t d = 0; d < 4; ++d) {
            if (totals[d] == 0) continue;
            m_compQ |= 1u << d;
            m_bitErr |= std::min(totals[d], perDutMax) << (m_hasRecordRam ? 8 * d : 4 * d);
        }
        if (m_forceCompQSet) {
            m_compQ = m_forceCompQ;
            m_forceCompQSet = false;
        }
    }
    m_busy = true;
    m_busyReads = kEngineBusyReads;
    m_runPageOff = pageOff;
    m_runPageBytes = pageBytes;
    m_runAddrOff = kAddrRam + bank * 0x20;
}

// ---------------------------------------------------------------- mass storage

uint32_t SimFpga::MsCtrlValue() const { return m_msCtrl | (m_msBusyReads > 0 ? kMsBusy : 0) | m_msErrors; }

uint32_t SimFpga::MsCtrlRead() {
    const uint32_t v = MsCtrlValue();
    if (m_msBusyReads > 0) --m_msBusyReads;
    return v;
}

void SimFpga::MsCtrlWrite(uint32_t value) {
    if ((value & kMsLoad) && m_kind != FpgaKind::Streaming) Fault("mass-storage load on an FPGA without a mass storage");
    if ((value & kMsLoad) && m_kind == FpgaKind::Streaming && m_msBusyReads > 0) {
        Fault("mass storage loaded while busy");
        value &= ~kMsLoad;
    }
    m_msCtrl = value & kMsStored;
    if ((value & kMsLoad) && m_kind == FpgaKind::Streaming) MsLoad(((value >> 24) & 0x3F) + 1);
}

void SimFpga::MsLoad(uint32_t sectors) {
    m_msErrors = 0;
    uint32_t ptr = (m_msBramAddr & ~7u) / 2;
    uint8_t sector[kMsSector];
    for (uint32_t s = 0; s < sectors; ++s) {
        if (ptr >= kZrRingBytes) {
            if (!(m_msCtrl & kMsWrap)) {
                m_msErrors |= kMsErrRingEnd;
                break;
            }
            ptr %= kZrRingBytes;
        }
        // A whole sector the stream has goes straight into the ring when it
        // does not wrap; any other through the sector buffer (a short one
        // leaves the ring as it was).
        if (m_stream != nullptr && ptr + kMsSector <= kZrRingBytes && m_stream->StreamLeft(m_msNext) >= kMsSector &&
            m_stream->StreamRead(m_msNext, m_pageRam.data() + ptr, kMsSector) == kMsSector) {
            m_msNext += kMsSector;
            ptr += kMsSector;
            continue;
        }
        const uint32_t got = m_stream ? m_stream->StreamRead(m_msNext, sector, kMsSector) : 0;
        if (got < kMsSector) {
            m_msErrors |= kMsErrStreamEnd;
            break;
        }
        const uint32_t k = std::min(kMsSector, kZrRingBytes - ptr);  // a sector may wrap at the ring's end
        std::memcpy(m_pageRam.data() + ptr, sector, k);
        std::memcpy(m_pageRam.data(), sector + k, kMsSector - k);
        m_msNext += kMsSector;
        ptr += kMsSector;
    }
    if ((m_msCtrl & kMsWrap) && ptr >= kZrRingBytes) ptr %= kZrRingBytes;
    m_msBramAddr = ptr * 2 | (m_msBramAddr & 7u);
    m_msBusyReads = kMsBusyReads;
}

void SimFpga::MassStoragePrefetch(uint64_t pos) {
    if (m_kind != FpgaKind::Streaming) return;
    uint8_t* half = m_pageRam.data() + ((m_msCtrl & 0x4000) ? kMsHalfBytes : 0);
    for (uint32_t s = 0; s < kMsPrefetchSectors; ++s) {
        uint8_t* dst = half + s * kMsSector;
        const uint32_t got = m_stream ? m_stream->StreamRead(pos + uint64_t{s} * kMsSector, dst, kMsSector) : 0;
        std::memset(dst + got, 0xFF, kMsSector - got);
    }
    m_msNext = pos + uint64_t{kMsPrefetchSectors} * kMsSector;
}

// ---------------------------------------------------------------- the streaming window

bool SimFpga::ZrWindow::Read32(uint32_t off, uint32_t& value) {
    SimFpga& f = m_f;
    const uint32_t addr = kZrBase + off;
    if (addr == kZrMsCtrl && f.MsDecodes()) {
        value = f.Stuck(addr, f.MsCtrlRead());
        return true;
    }
    if (f.m_kind != FpgaKind::Streaming) return false;
    if (addr == kZrByteCount || addr == kZrByteCount2) {
        value = f.Stuck(addr, f.m_byteCount[addr == kZrByteCount2]);
        return true;
    }
    if (addr >= kZrRing && addr - kZrRing < kZrRingBytes && off % 4 == 0) {
        value = f.Stuck(addr, BeWord(f.m_pageRam.data() + (addr - kZrRing)));
        f.m_byteCount[0] += 4;
        f.m_byteCount[1] += 4;
        return true;
    }
    return false;
}

bool SimFpga::ZrWindow::Write32(uint32_t off, uint32_t value) {
    SimFpga& f = m_f;
    const uint32_t addr = kZrBase + off;
    if (addr == kZrMsCtrl && f.MsDecodes()) {
        f.MsCtrlWrite(value);
        return true;
    }
    if (f.m_kind != FpgaKind::Streaming) return false;
    if (addr == kZrByteCount || addr == kZrByteCount2) {
        f.m_byteCount[addr == kZrByteCount2] = value;
        return true;
    }
    if (addr >= kZrRing && addr - kZrRing < kZrRingBytes && off % 4 == 0) {
        f.RamWriteCheck(kZrPageRam + (addr - kZrRing), 4);
        BeStore(f.m_pageRam.data() + (addr - kZrRing), value);
        return true;
    }
    return false;
}

uint32_t SimFpga::ZrWindow::RamRead32(uint32_t off, uint32_t* words, uint32_t n) {
    SimFpga& f = m_f;
    const uint32_t addr = kZrBase + off;
    if (f.m_kind != FpgaKind::Streaming || !f.m_stuck.empty() || addr < kZrRing || off % 4 != 0 ||
        uint64_t{addr - kZrRing} + uint64_t{n} * 4 > kZrRingBytes)
        return BusDevice::RamRead32(off, words, n);
    const uint8_t* p = f.m_pageRam.data() + (addr - kZrRing);
    for (uint32_t i = 0; i < n; ++i) words[i] = BeWord(p + 4 * i);
    f.m_byteCount[0] += 4 * n;
    f.m_byteCount[1] += 4 * n;
    return n;
}

}  // namespace fpgasim
