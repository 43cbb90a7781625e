// The page engine and the streaming engine of the accelerated FPGAs: the
// engine's parameters, its banks of page RAM and address RAM, its results,
// and the mass storage that streams the image into the ring of page RAM.
#include <algorithm>
#include <cstdio>

#include "NANDHardwareAPI.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {

constexpr uint32_t kCtrlBusy = 0x1, kCtrlProgram = 0x100, kCtrlCompare1 = 0x200, kCtrlCompare2 = 0x400,
                   kCtrlReset = 0x10000, kCtrlInputSel = 0x20000;
constexpr uint32_t kLengthBank1 = 1u << 29;
constexpr uint32_t kModeInterleaved = 0x20;
constexpr uint32_t kMsBusy = 1u << 10, kMsErr1 = 1u << 11, kMsErr2 = 1u << 12, kMsErr3 = 1u << 13,
                   kMsBuffer = 1u << 14, kMsLoad = 1u << 17, kMsWrap = 1u << 23, kMsPages = 0x3Fu << 24,
                   kMsMux = 0xC0000000u, kMsMux2 = 0x80000000u;
constexpr uint32_t kProgPolls = 1000001, kVerPolls = 100001, kMsPolls = 750001;
constexpr uint32_t kTimer1Count = 0xFA20099C;
constexpr uint32_t kTimerPolls = 100000;  // a timer that never moves ends the wait here
constexpr uint32_t kRamChunk = 1024;      // words per page-RAM access: a whole page (4 KiB on the stack)

hw::HwBus& Bus() { return hw::Bus(); }

}  // namespace

uint32_t NANDHardwareAPI::BankPageRam(bool bank) const {
    if (!bank) return m_FPGA_BRAM_p;
    return (m_fpgaRevision >= 4 || IsStreamingFpga()) ? m_FPGA_BRAM3_p : m_FPGA_BRAM_p + 0x1000;
}

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p) {
    uint32_t mode = (p->NumAddrBytes & 7) | (p->TwoByteReadCmd ? 0x10u : 0u) | ((p->WaitStates << 12) & 0x7000);
    if (p->DataWidth == 8) {
        mode |= 0x300;
        m_dataMask = 0xFF;
        m_secondBankStart = m_fpgaRevision < 4 ? 0x1000 : 0x4000;
        m_halfPageOffset = 9216;
    } else if (p->DataWidth == 16) {
        mode |= 0x400;
        m_dataMask = 0xFFFF;
        m_secondBankStart = m_fpgaRevision < 4 ? 0x800 : 0x1000;
        m_halfPageOffset = 4608;
    } else {
        Raise(ERR_ASSERT, __LINE__, "unsupported data width");
    }
    m_busWidth = static_cast<uint8_t>(p->DataWidth);

    Write32(m_SM_COUNT_REG, mode);
    Write32(m_FPGA_BRAM_p, 0);  // so that the bus does not hold the value
    if (Read32(m_SM_COUNT_REG) != mode) Raise(ERR_ASSERT, __LINE__, "SM_COUNT_REG verify fail");

    // The length field is 16 bits: a larger page would lose its high bits.
    if (p->PageSize > 0xFFFF) Raise(ERR_ASSERT, __LINE__, "assert failed: PageSize <= 0xFFFF");
    Write32(m_SM_START_ADDR_REG, p->PageSize & 0xFFFF);
    Write32(m_FPGA_BRAM_p, 0);
    if (Read32(m_SM_START_ADDR_REG) != (p->PageSize & 0xFFFF))
        Raise(ERR_ASSERT, __LINE__, "m_SM_START_ADDR_REG verify fail");

    const uint32_t len = Read32(m_SM_START_ADDR_REG);
    const uint32_t m = Read32(m_SM_COUNT_REG);
    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              static_cast<int>(len & 0xFFFF), static_cast<int>(m & 7), static_cast<int>((m >> 4) & 1),
              static_cast<int>((m >> 12) & 7));

    if (m_fpgaVersion == 0xF116 || ((m_fpgaVersion == 0xF110 || m_fpgaVersion == 0xF111) && m_fpgaRevision >= 6)) {
        Write32(m_SM_BUSYWAIT_REG, p->BusyPollDelay * 48);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(Read32(m_SM_BUSYWAIT_REG)));
    } else if (p->BusyPollDelay != 0) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  static_cast<int>(p->BusyPollDelay));
    }
}

void NANDHardwareAPI::SetFPGADefaults() {
    const uint32_t regs[6] = {m_SM_COUNT_REG,          m_SM_START_ADDR_REG,     m_SM_SWITCH_MASK_REG[0],
                              m_SM_SWITCH_MASK_REG[1], m_SM_SWITCH_MASK_REG[2], m_SM_STROBE_SEL_REG};
    for (uint32_t r : regs) Write32(r, 0);
    SM_Clear();
    if (m_fpgaRevision >= 5) ExtPinEnable(false);
    bool nonzero = false;
    for (uint32_t r : regs) nonzero = (Read32(r) != 0) || nonzero;
    if (nonzero) Raise(ERR_ASSERT, __LINE__, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::SM_Clear() {
    Set32(m_SM_CTRL_REG, kCtrlReset);
    // At least one count of timer 1 (a 16-bit difference: a wrap from
    // 0xFFFF counts).
    const uint16_t t0 = Read16(kTimer1Count);
    bool moved = false;
    for (uint32_t i = 0; i < kTimerPolls && !moved; ++i) moved = static_cast<uint16_t>(Read16(kTimer1Count) - t0) >= 1;
    if (!moved) Raise(ERR_ASSERT, __LINE__, "Clear: timer 1 does not count");
    Write32(m_SM_CTRL_REG, 0);
    Write32(m_SM_START_ADDR_REG, 0);
    const uint32_t ctrl = Read32(m_SM_CTRL_REG);
    if (ctrl & kCtrlBusy) Raise(ERR_ASSERT, __LINE__, "Clear: SM busy fail");
    if (ctrl != 0) Raise(ERR_ASSERT, __LINE__, "Clear: SM reset failed");
    if (Read32(m_SM_COMP_Q_REG) != 0) Raise(ERR_ASSERT, __LINE__, "Clear: Compare result reset failed");
    if (Read32(m_SM_BITERR_REG) != 0) Raise(ERR_ASSERT, __LINE__, "Clear: BitError result reset failed");
}

void NANDHardwareAPI::SM_SetNandAddr(const uint32_t addr[5], bool bank) {
    Bus().RamWrite32(m_FPGA_ADDR_RAM_p + (bank ? 0x20 : 0), addr, 5);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    if (on)
        Set32(m_SM_COUNT_REG, kModeInterleaved);
    else
        Clear32(m_SM_COUNT_REG, kModeInterleaved);
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int inputSel) {
    Write32(m_SM_SWITCH_MASK_REG[0], m_dataMask);
    Write32(m_SM_SWITCH_MASK_REG[1], m_strobeLineMask);
    Write32(m_SM_SWITCH_MASK_REG[2], m_stdStrobeMask);
    ZR_DataInputSel(inputSel);
    ZR_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (uint32_t r : m_SM_SWITCH_MASK_REG) Write32(r, 0);
    ZR_DataInputSel(0);
    ZR_SetBRAM_Mux(0);
}

// Words are assembled most significant byte first from the buffer in its
// order (the page RAM holds big-endian words and the engine sends bytes in
// address order). The last word's bytes past the buffer's end are 0xFF: the
// buffer is never read beyond `bytes`. A page goes out as one RAM-window
// write of its whole words, then the last word when the page ends inside
// one.
void NANDHardwareAPI::CopyData2BRAM(const uint8_t* data, bool bank, uint32_t bytes) {
    const uint32_t ram = BankPageRam(bank);
    const uint32_t whole = bytes / 4;  // words with four buffer bytes
    for (uint32_t w0 = 0; w0 < whole; w0 += kRamChunk)
        Bus().RamWriteBytes(ram + 4 * w0, data + 4 * size_t{w0}, 4 * std::min(kRamChunk, whole - w0));
    if (bytes % 4 != 0) {
        const uint8_t* p = data + 4 * size_t{whole};
        uint32_t v = 0;
        for (uint32_t b = 0; b < 4; ++b) v = v << 8 | (4 * whole + b < bytes ? p[b] : 0xFFu);
        Bus().RamWrite32(ram + 4 * whole, &v, 1);
    }
}

void NANDHardwareAPI::SetLengthAndOffset(uint32_t words, bool bank) {
    if (words > 0xFFFF) Raise(ERR_ASSERT, __LINE__, "assert failed: words <= 0xFFFF");
    // The second-bank start goes in as written (0x4000 reaches bit 30).
    const uint32_t len = words | (bank ? (kLengthBank1 | m_secondBankStart << 16) : 0u);
    Write32(m_SM_START_ADDR_REG, len);
    if (IsStreamingFpga()) Write32(m_ZR_PAGE_OFFSET_REG, bank ? m_halfPageOffset : 0);
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t words, bool bank) {
    SetLengthAndOffset(words, bank);
    Set32(m_SM_CTRL_REG, kCtrlProgram);
}

int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t words, bool bank, bool mode) {
    SetLengthAndOffset(words, bank);
    Set32(m_SM_CTRL_REG, mode ? kCtrlCompare1 : kCtrlCompare2);
    return 0;
}

uint8_t NANDHardwareAPI::SM_ProgData_GetResult() {
    uint32_t low = 0;
    for (uint32_t i = 0; i < kProgPolls; ++i) {
        low = Read32(m_SM_CTRL_REG) & 0xFF;
        if (low == 0) return 0;
    }
    uint8_t result;
    if (low & kCtrlBusy) {
        dbgprintf("ProgData_GetResult: SM timeout\n");
        result = 0xFF;
    } else if (low & 0xF0) {
        dbgprintf("ProgData_GetResult: DUT timeout, mask 0x%X\n", low >> 4);
        result = static_cast<uint8_t>((low >> 4) * 17);
    } else {
        dbgprintf("ProgData_GetResult: unexpected failure \n");
        result = 0xFF;
    }
    Set32(m_SM_CTRL_REG, kCtrlReset);
    Clear32(m_SM_CTRL_REG, kCtrlReset);
    return result;
}

uint8_t NANDHardwareAPI::SM_VerData_GetResult() {
    uint32_t low = 0;
    bool cleared = false;
    for (uint32_t i = 0; i < kVerPolls && !cleared; ++i) {
        low = Read32(m_SM_CTRL_REG) & 0xFF;
        cleared = low == 0;
    }
    uint32_t result = 0;
    if (!cleared) {
        if (low & kCtrlBusy) {
            dbgprintf("VerData_GetResult: SM timeout\n");
            result = 0xFF;
        } else if (low & 0xF0) {
            dbgprintf("VerData_GetResult: DUT timeout, mask 0x%X\n", low >> 4);
            result = (low >> 4) * 17;
        } else {
            dbgprintf("VerData_GetResult: unexpected failure \n");
            result = 0xFF;
        }
        result |= Read32(m_SM_COMP_Q_REG);
        Set32(m_SM_CTRL_REG, kCtrlReset);
        Clear32(m_SM_CTRL_REG, kCtrlReset);
    }
    result |= Read32(m_SM_COMP_Q_REG);
    if (result > 0xFF) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", result);
        Raise(ERR_ASSERT, __LINE__, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<uint8_t>(result);
}

void NANDHardwareAPI::ZR_StartOp(DEV_OP_E op, uint32_t words, uint32_t ramOffset, bool compareMode, bool setCount,
                                 bool bank) {
    if (Read32(m_SM_CTRL_REG) & kCtrlBusy) Raise(ERR_ASSERT, __LINE__, "ZR_StartOp: SM is busy!");
    if (words > 0xFFFF) Raise(ERR_ASSERT, __LINE__, "assert failed: words <= 0xFFFF");
    const bool wide = m_busWidth == 16;
    if (setCount) {
        const uint32_t count = wide ? words * 2 : words;
        Write32(m_ZR_BYTE_COUNT_REG, count);
        Write32(m_ZR_BYTE_COUNT2_REG, count);
    }
    Write32(m_SM_START_ADDR_REG, (words & 0xFFFF) | (bank ? kLengthBank1 : 0u));
    uint32_t offset = ramOffset % ZR_PAGE_RAM_SIZE;
    if (wide) offset /= 2;
    Write32(m_ZR_PAGE_OFFSET_REG, offset);
    if (op == DEV_OP_BLANKCHECK || op == DEV_OP_VERIFY)
        Set32(m_SM_CTRL_REG, compareMode ? kCtrlCompare1 : kCtrlCompare2);
    else if (op == DEV_OP_PROGRAM)
        Set32(m_SM_CTRL_REG, kCtrlProgram);
}

void NANDHardwareAPI::ZR_CopyBRAMBuffer(uint8_t* dst, uint32_t nBytes, uint32_t byteAddr, bool setCount) {
    if (nBytes % 4 != 0) Raise(ERR_ASSERT, __LINE__, "assert failed: (nBytes%4)==0");
    if (byteAddr % 4 != 0) Raise(ERR_ASSERT, __LINE__, "assert failed: (byte_addr%4)==0");
    if (setCount) {
        Write32(m_ZR_BYTE_COUNT_REG, nBytes);
        Write32(m_ZR_BYTE_COUNT2_REG, nBytes);
    }
    // The ring is read circularly: each run stops at the ring's end, so a
    // page is one RAM-window read, two where it wraps.
    const uint32_t words = nBytes / 4;
    uint32_t at = byteAddr % ZR_PAGE_RAM_SIZE;
    uint32_t chunk[kRamChunk];
    for (uint32_t w0 = 0; w0 < words;) {
        const uint32_t k = std::min({kRamChunk, words - w0, (ZR_PAGE_RAM_SIZE - at) / 4});
        Bus().RamRead32(m_ZR_PAGE_RAM_p + at, chunk, k);
        uint8_t* d = dst + 4 * w0;
        for (uint32_t w = 0; w < k; ++w, d += 4) {
            d[0] = static_cast<uint8_t>(chunk[w] >> 24);
            d[1] = static_cast<uint8_t>(chunk[w] >> 16);
            d[2] = static_cast<uint8_t>(chunk[w] >> 8);
            d[3] = static_cast<uint8_t>(chunk[w]);
        }
        w0 += k;
        at = (at + 4 * k) % ZR_PAGE_RAM_SIZE;
    }
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    uint32_t v = 0;
    for (;;) {
        bool idle = false;
        for (uint32_t i = 0; i < kMsPolls && !idle; ++i) {
            v = Read32(m_ZR_MS_CTRL_REG);
            idle = (v & kMsBusy) == 0;
        }
        if (idle) break;
        ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, "NANDAPI", nullptr);
    }
    if (v & kMsErr1) ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, "NANDAPI", nullptr);
    if (v & kMsErr2) ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, "NANDAPI", nullptr);
    if (v & kMsErr3) ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, "NANDAPI", nullptr);
}

void NANDHardwareAPI::ZR_MassStorageSetBRAMAddr(uint32_t addr) {
    char text[32];
    if (Read32(m_ZR_MS_CTRL_REG) & kMsBusy) Raise(ERR_SPECIAL_FEATURE, __LINE__, "SM_BUSY\n");
    Write32(m_ZR_MS_BRAM_ADDR_REG, addr * 2);
    for (int i = 0; i < 10; ++i) {
        if (Read32(m_ZR_MS_CTRL_REG) & kMsBusy) {
            std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
            Raise(ERR_SPECIAL_FEATURE, __LINE__, text);
        }
    }
    for (int i = 0; i < 10000; ++i) {
        if ((Read32(m_ZR_MS_BRAM_ADDR_REG) & ~7u) != addr * 2) {
            std::snprintf(text, sizeof text, "i=%03d\n", i);
            Raise(ERR_SPECIAL_FEATURE, __LINE__, text);
        }
    }
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
    const uint32_t v = Read32(m_ZR_MS_CTRL_REG);
    if (v & kMsBusy) ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, "NANDAPI", nullptr);
    // pages - 1 takes 6 bits.
    if (pages < 1 || pages > 64) Raise(ERR_ASSERT, __LINE__, "assert failed: 1 <= pages && pages <= 64");
    Write32(m_ZR_MS_CTRL_REG, (v & ~kMsPages) | static_cast<uint32_t>(pages - 1) << 24 | kMsLoad);
}

void NANDHardwareAPI::SD_MassStorageLoad(bool buffer) {
    if (buffer)
        Set32(m_ZR_MS_CTRL_REG, kMsBuffer);
    else
        Clear32(m_ZR_MS_CTRL_REG, kMsBuffer);
    Set32(m_ZR_MS_CTRL_REG, kMsLoad);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) {
    if (pages < 1 || pages > 64) Raise(ERR_ASSERT, __LINE__, "assert failed: 1 <= pages && pages <= 64");
    Write32(m_ZR_MS_CTRL_REG, (Read32(m_ZR_MS_CTRL_REG) & ~kMsPages) | static_cast<uint32_t>(pages - 1) << 24);
}

void NANDHardwareAPI::ZR_SetBRAM_Mux(int m) {
    if (m != 0 && m != 2) Raise(ERR_ASSERT, __LINE__, "assert failed: false");
    Write32(m_ZR_MS_CTRL_REG, (Read32(m_ZR_MS_CTRL_REG) & ~kMsMux) | (m == 2 ? kMsMux2 : 0u));
}

void NANDHardwareAPI::ZR_DataInputSel(int s) {
    if (s == 0)
        Clear32(m_SM_CTRL_REG, kCtrlInputSel);
    else if (s == 1)
        Set32(m_SM_CTRL_REG, kCtrlInputSel);
    else
        Raise(ERR_ASSERT, __LINE__, "assert failed: false");
}

void NANDHardwareAPI::ZR_MassStorageSetAddrWrapMode(bool on) {
    if (on)
        Set32(m_ZR_MS_CTRL_REG, kMsWrap);
    else
        Clear32(m_ZR_MS_CTRL_REG, kMsWrap);
}

int NANDHardwareAPI::ZR_MassStorageGetCurrentBRAMBuffer() { return (Read32(m_ZR_MS_CTRL_REG) & kMsBuffer) ? 1 : 0; }

void NANDHardwareAPI::ZR_Reset() {
    ZR_MassStorageSetAddrWrapMode(false);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(16);
}
