// StdNand device primitives: command, address and status cycles on all
// sockets at once, dies, taking sockets out of the job and back, resets and
// the failure report.
//
// A command cycle reaches every enabled socket; an address cycle may carry a
// different byte per socket; a gang-port read makes every enabled socket
// deliver one word and answers one mismatch bit per DUT against the compare
// register under the compare-mask register.
#include <cstdio>
#include <string>

#include "LM_Phapi.h"
#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {
// Holds the bus-level steps the other operations are built from: command, address and data cycles,
// status waits, die and socket selection, resets and the failure report. Most operations run as
// ChipEnable, BlkAddSet, a data phase and BusyWait, all going through the gang port to the enabled
// sockets together. The compare and mask registers, m_pinCE and m_dutsTakenOut are shared state:
// BusyWait overwrites the first two, SwitchToDie changes the pin and SetDutsState keeps the third.
// Code that compares data must therefore set both registers again after a wait.
constexpr const char* kFile = "stdnand";
}

// ---------------------------------------------------------------- bus helpers

void StdNand::Cmd(uint8_t cmd) {
    m_nandApi_p->CmdCycle(m_hostAddr[1], cmd);
    // Devices with this flag need CE pulsed after each command. CE ends low, so the cycles that
    // follow still reach the device.
    if ((m_devParms_p->cmdFlags.get() & 0x10000u) != 0) {
        ChipEnable(true);
        ChipEnable(false);
    }
}

void StdNand::GangWrite(uint16_t v) { hw::Bus().Write16(m_hostAddr[1], v); }
// Each read clocks one word out of every enabled socket, so a call whose result is dropped still
// moves the devices on.
uint16_t StdNand::GangRead() { return hw::Bus().Read16(m_hostAddr[1]); }
void StdNand::CompareSet(uint16_t v) { hw::Bus().Write16(m_hostAddr[6], v); }
// A set bit is left out of the comparison: 0xFF00 compares the low byte alone.
void StdNand::CompareMaskSet(uint16_t v) { hw::Bus().Write16(m_hostAddr[7], v); }

// True drives CE high, which deselects the die. The pin is that of the current die, so it must be
// raised before m_pinCE changes.
void StdNand::ChipEnable(bool high) {
    m_nandApi_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), high ? PIN_HIGH : PIN_LOW);
}

void StdNand::AddrCycle(const uint16_t bytes[4]) {
    if ((m_devParms_p->cmdFlags.get() & 0x100u) != 0) {
        // The guard covers just this address write; the other branch runs with interrupts as they
        // are.
        hw::IrqGuard masked;
        m_nandApi_p->AddrWriteSet(bytes);
    } else {
        m_nandApi_p->AddrWriteSet(bytes);
    }
}

// One data cycle with its own word on each socket: the per-DUT data
// registers, the data select set for the cycle, one gang-port write.
void StdNand::WriteSetCycle(const uint16_t words[4]) {
    hw::HwBus& bus = hw::Bus();
    for (int d = 0; d < 4; ++d) bus.Write16(m_dutDataRegs[d], words[d]);
    // Saved and put back, so that later gang writes send one common word again.
    const uint16_t select = bus.Read16(m_dataSelectReg);
    bus.Write16(m_dataSelectReg, 0xFFFF);
    // The 0 is not the data: the write makes the bus cycle, and each socket takes its word from
    // its own register.
    bus.Write16(m_hostAddr[1], 0);
    bus.Write16(m_dataSelectReg, select);
    for (int d = 0; d < 4; ++d) bus.Write16(m_dutDataRegs[d], 0);
}

// One compare cycle with its own expected word per socket: the per-DUT data
// registers, compare-control bit 3 for the cycle, one gang-port read; the
// words the DUTs returned come back from the read-back registers.
uint16_t StdNand::CompareSetCycle(const uint16_t expected[4], uint16_t readBack[4]) {
    hw::HwBus& bus = hw::Bus();
    for (int d = 0; d < 4; ++d) bus.Write16(m_dutDataRegs[d], expected[d]);
    const uint16_t ctrl = bus.Read16(m_compareCtrlReg);
    // Only bit 3 is added, the other control bits stay; the saved value goes back right after the
    // read.
    bus.Write16(m_compareCtrlReg, static_cast<uint16_t>(ctrl | 0x8));
    const uint16_t flags = bus.Read16(m_hostAddr[1]);
    bus.Write16(m_compareCtrlReg, ctrl);
    for (int d = 0; d < 4; ++d) bus.Write16(m_dutDataRegs[d], 0);
    // On a match readBack is left untouched, so the caller may use it only when the return value
    // is not 0.
    if (flags != 0)
        for (int d = 0; d < 4; ++d) readBack[d] = bus.Read16(m_readRegs[d]);
    return flags;
}

uint8_t StdNand::ActiveDuts() const { return static_cast<uint8_t>(LM_Phapi::ActiveDUTMaskGet() & 0xF); }

// "1, " for DUT 4 through "4, " for DUT 1: the socket numbers users see.
void StdNand::PostSocketList(const char* head, uint8_t duts) {
    std::string text = head;
    // The mask 0x5 gives "2, 4, ", with the comma kept after the last number.
    for (int i = 3; i >= 0; --i)
        if ((duts & (1u << i)) != 0) text += std::to_string(4 - i) + ", ";
    m_flashApi_p->EvtLogPost(text.c_str());
}

// ---------------------------------------------------------------- dies and blocks

int StdNand::BlockNumTranslate(uint32_t blk, uint32_t* phys, uint32_t* dieBlk, uint32_t* die) {
    // A number outside both the program and the read range is not run through the bad-block
    // translation; the values the caller put in phys are then used as physical blocks.
    const bool inRange = blk < m_bb_mgr_p->NumBlocksProgGet() || blk < m_bb_mgr_p->NumBlocksReadGet();
    uint32_t t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = (phys != nullptr && !inRange) ? phys[i] : blk;
        dieBlk[i] = t[i];
        // Die 0 is the answer for a block that no die's range contains.
        if (die != nullptr) die[i] = 0;
    }
    // With a null phys the translation is skipped and blk itself counts as the block on all four
    // DUTs.
    if (phys != nullptr && inRange) m_bb_mgr_p->BlockNumTranslate(blk, t);
    const bool subtract = (m_devParms_p->devFlags.get() & 0x1000u) != 0;
    for (int i = 0; i < 4; ++i) {
        if (phys != nullptr) phys[i] = t[i];
        dieBlk[i] = t[i];
        // A block without a physical block passes on as it is.
        for (uint32_t j = 0; j < m_numDies; ++j) {
            const NandDieInfo& d = m_dies_p[j];
            if (t[i] >= d.firstBlock && t[i] <= d.lastBlock) {
                if (die != nullptr) die[i] = j;
                // If die 1 spans blocks 4096 to 8191, block 5000 gives die 1 and block 904 with
                // the flag, or 5000 without it. Both ends of the range belong to the die.
                dieBlk[i] = subtract ? t[i] - d.firstBlock : t[i];
                break;
            }
        }
    }
    return 1;
}

// Tells whether any DUT has its block on this die, so callers can skip dies with no work.
bool StdNand::CheckDieExist(uint32_t die, const uint32_t* dies) {
    if (m_numDies <= 1 || dies == nullptr) return true;
    for (int i = 0; i < 4; ++i)
        if (dies[i] == die) return true;
    return false;
}

bool StdNand::SwitchToDie(uint32_t die, const uint32_t* dies) {
    // With one die, or a die number out of range, nothing is touched: the CE pin, the expected
    // device ID and the sockets stay as they are.
    if (m_numDies <= 1 || die >= m_numDies) return true;
    // Has to come before m_pinCE changes, or the old die would stay selected next to the new one.
    ChipEnable(true);
    // Without a die list all sockets are wanted, which also brings back those an earlier switch
    // set aside.
    uint32_t mask = 0xFF;
    if (dies != nullptr) {
        mask = 0;
        for (int i = 0; i < 4; ++i)
            if (dies[i] == die) mask |= 1u << i;
    }
    // False means no socket is left for this die; the pin and device ID then still belong to the
    // previous die.
    if (!SetDutsState(mask)) return false;
    m_pinCE = m_dies_p[die].dieCePin;
    ChipEnable(false);
    // The dies may carry different IDs, so the ID checks read m_devId after each switch.
    m_devId = m_dies_p[die].dieDevId & 0xFFFFu;
    return true;
}

// ---------------------------------------------------------------- sockets

bool StdNand::SetDutsState(uint32_t mask) {
    if ((m_devParms_p->resetFlags.get() & 0x20u) != 0) GangWrite(0xFF);
    const uint8_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t s = BadBlockMgr::SocketNumChange(i + 1);
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        if ((mask & bit) == 0 && (active & bit) != 0) {
            m_flashApi_p->SocketStateSet(SKT_STATE_OUT, s);
            // Remembering the socket here is what allows a later call to bring it back.
            m_dutsTakenOut |= bit;
            if (m_legacyAdapter) {
                ChipEnable(true);
                ChipEnable(false);
            }
        } else if ((mask & bit) != 0 && (active & bit) == 0 && (m_dutsTakenOut & bit) != 0) {
            // Only sockets set aside by this method return. With 0b1011 active and mask 0b0110,
            // DUTs 1 and 4 go out and DUT 3 stays out; mask 0xFF later restores 1 and 4 but not 3.
            m_flashApi_p->SocketStateSet(SKT_STATE_ACTIVE, s);
            m_dutsTakenOut &= static_cast<uint8_t>(~bit);
            if (m_legacyAdapter) ChipEnable(false);
        }
    }
    return ActiveDuts() != 0;
}

// The sockets it takes out are noted in out and not in m_dutsTakenOut, so SetDutsState will not
// bring them back; the caller has to.
void StdNand::DisableAllDutsExcept(int dut, bool out[4]) {
    for (int i = 0; i < 4; ++i) {
        const uint32_t s = BadBlockMgr::SocketNumChange(static_cast<uint32_t>(i) + 1);
        out[i] = false;
        if (i != dut && m_flashApi_p->SocketStateGet(s) == SKT_STATE_ACTIVE) {
            m_flashApi_p->SocketStateSet(SKT_STATE_OUT, s);
            out[i] = true;
        }
    }
}

int StdNand::PageProgramDut(int dut, uint32_t blk, const uint32_t* blocks, int page, const uint8_t* data,
                            uint32_t words) {
    bool out[4];
    ChipEnable(true);
    DisableAllDutsExcept(dut, out);
    ChipEnable(true);
    ChipEnable(false);
    int result = 0;
    // Result 2 means the address phase failed and 1 that a system event was pending; in both cases
    // no data and no program confirm are sent.
    if (BlkAddSet(0x80, false, blk, blocks, static_cast<uint32_t>(page), m_devParms_p->progPollCount.get(), false) != 0) {
        result = 2;
    } else if (m_flashApi_p->SysEvtChk() != 0) {
        result = 1;
    } else {
        PageProgramGang(data, words);
        Cmd(0x10);
        // Not reported here: a DUT still busy is caught by the next reported wait.
        BusyWait(static_cast<int>(m_devParms_p->progPollCount.get()), DEV_OP_PROGRAM,
                 DeviceAddrCompute(blk, static_cast<uint32_t>(page)), false);
    }
    // Runs on all three outcomes and restores just the sockets this call took out.
    for (int i = 0; i < 4; ++i)
        if (out[i]) m_flashApi_p->SocketStateSet(SKT_STATE_ACTIVE, BadBlockMgr::SocketNumChange(static_cast<uint32_t>(i) + 1));
    ChipEnable(true);
    ChipEnable(false);
    return result;
}

void StdNand::PageProgramGang(const uint8_t* data, uint32_t words) {
    if (m_DataWidth == 8) {
        if ((m_devParms_p->cmdFlags.get() & 0x10u) != 0) {
            // Interrupts are held off for the whole page on devices with this flag; the 16-bit
            // path does not test it.
            hw::IrqGuard masked;
            m_nandApi_p->DataWriteBuff8(data, words);
        } else {
            m_nandApi_p->DataWriteBuff8(data, words);
        }
    } else {
        // 16-bit page data: bus words assembled from the bytes in buffer order,
        // the first byte in the high half.
        m_wordBuf.resize(words);
        // The buffer must hold 2 * words bytes; 0x12 followed by 0x34 goes out as 0x1234.
        for (uint32_t i = 0; i < words; ++i)
            m_wordBuf[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
        m_nandApi_p->DataWriteBuff16(m_wordBuf.data(), words);
    }
}

// True means the job may go on. The socket status is recorded before the host is asked for its
// answer.
bool StdNand::MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t expected) {
    if (dutMask == 0) return m_dutsTakenOut != 0;
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    LM_Phapi::SocketFailStatusSet(op, dutMask, address);
    const bool answer = m_flashApi_p->MisCompare(op, dutMask, address, expected);
    // While sockets are set aside for another die the job is not over, so the host's answer to
    // stop is overridden.
    return m_dutsTakenOut != 0 ? true : answer;
}

// ---------------------------------------------------------------- waits and cycles

int StdNand::BusyWait(int count, DEV_OP_E op, uint32_t address, bool report) {
    // The mask is the complement, so only the ready bits count: a ready mask of 0x40 gives compare
    // mask 0xFFBF. Both registers keep these values on return.
    CompareSet(m_readyMask);
    CompareMaskSet(static_cast<uint16_t>(~m_readyMask));
    Cmd(0x70);
    // A count of zero or less sends the status command but does not poll, and answers as if ready.
    if (count <= 0) return 0;
    const bool repeat = (m_devParms_p->devFlags.get() & 0x2u) != 0;
    uint16_t busy = 0;
    for (int i = 0; i < count; ++i) {
        busy = GangRead() & 0xF;
        // Ends only when all enabled DUTs show ready in the same read.
        if (busy == 0) return 0;
        if (repeat) Cmd(0x70);
    }
    // Gives 1 only if the timeout is reported and MisCompare says to stop. A 0 is therefore no
    // proof of ready, above all with report false.
    if (report && !MisCompare(op, static_cast<uint8_t>(busy), address, 0)) return 1;
    return 0;
}

int StdNand::BlkAddSet(uint8_t cmd, bool confirm, uint32_t blk, const uint32_t* blocks, uint32_t page,
                       uint32_t timeout, bool rowOnly) {
    const uint32_t e = DeviceAddrCompute(blk, page);
    if (BusyWait(static_cast<int>(timeout), READ, e, true) == 1) return 1;
    // Some devices need a reset before a program or a read. The wait after it uses the reset
    // timeout and not the caller's.
    if ((m_resetBeforeProgram && cmd == 0x80) || (m_resetBeforeRead && (cmd == 0x00 || cmd == 0x30))) {
        ChipEnable(true);
        ChipEnable(false);
        Cmd(0xFF);
        if (BusyWait(static_cast<int>(m_resetTimeout), READ, 0, true) == 1) return 1;
    }
    // Such a style sends neither command nor address, yet the call counts as a success.
    if (m_AleStyle > 7) return 0;

    // Address bytes per DUT, index 0 first.
    const bool shortForm = m_AleStyle <= 1;
    uint16_t bytes[4][6] = {};
    const uint8_t active = ActiveDuts();
    for (int i = 0; i < 4; ++i) {
        // An inactive DUT keeps its zero address bytes, which is harmless since it takes no part
        // in the cycle.
        if (blocks[i] >= m_DevBlocks) {
            // No physical block here: nothing reaches a DUT out of the job,
            // and one in the job must never be given such a block.
            if ((active & (1u << i)) != 0) {
                char msg[96];
                std::snprintf(msg, sizeof msg, "assert failed: block 0x%X of DUT%d lies outside the device", blocks[i],
                              i + 1);
                ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, msg);
            }
            continue;
        }
        // Block 3 with 64 pages per block and page 5 gives row 197, or 0xC5; with five cycles the
        // bytes are 00 00 C5 00 00. The column is 0 in both forms.
        const uint32_t row = blocks[i] * m_pagesPerBlock + (page & 0xFFFF);
        if (shortForm) {
            const uint32_t v[4] = {0, row, row >> 8, row >> 16};
            for (int k = 0; k < 4; ++k) bytes[i][k] = static_cast<uint16_t>(v[k] & 0xFF);
        } else {
            const uint32_t v[6] = {0, 0, row, row >> 8, row >> 16, row >> 24};
            for (int k = 0; k < 6; ++k) bytes[i][k] = static_cast<uint16_t>(v[k] & 0xFF);
        }
    }
    // Column and row bytes share this count: style 2 sends two of each, style 3 two and three, so
    // the sixth byte of the table is not sent.
    const int cycles = m_AleStyle == 0 ? 3 : (m_AleStyle == 1 || m_AleStyle == 2 || m_AleStyle == 4) ? 4 : 5;
    // Row-only addressing drops the column bytes, one in the short form and two in the long one.
    const int first = rowOnly ? (shortForm ? 1 : 2) : 0;

    Cmd(cmd);
    for (int k = first; k < cycles; ++k) {
        // The table is kept per DUT, but a cycle needs the bytes of all four DUTs at the same
        // position.
        const uint16_t cycle[4] = {bytes[0][k], bytes[1][k], bytes[2][k], bytes[3][k]};
        AddrCycle(cycle);
    }
    if (!confirm) return 0;
    if (BusyWait(static_cast<int>(timeout), READ, e, true) == 1) return 1;
    // The wait has left the devices answering status reads; repeating the command, 0x00 in
    // ResetDie, returns them to data output.
    Cmd(cmd);
    return 0;
}

// Returns 0 on success and leaves CE high, so the caller has to lower it before its next command.
// After the reset it also addresses page 0 of block 0, which shows that the die accepts a read.
int StdNand::ResetDie() {
    ChipEnable(true);
    ChipEnable(false);
    Cmd(0xFF);
    if (BusyWait(static_cast<int>(m_resetTimeout), READ, 0, true) == 1) return 1;
    const uint32_t zero[4] = {0, 0, 0, 0};
    const int r = BlkAddSet(0x00, true, 0, zero, 0, m_read_timeout, false);
    ChipEnable(true);
    return r != 0 ? 1 : 0;
}

// Stops at the first die that fails. Since it switches without a die list, sockets set aside
// earlier come back into the job.
int StdNand::ResetDevice() {
    int result = 0;
    for (uint32_t d = 0; d < m_numDies && result == 0; ++d) {
        SwitchToDie(d);
        result |= ResetDie();
    }
    // Callers rely on die 0 being the current one after a reset, even when a later die failed.
    SwitchToDie(0);
    ChipEnable(true);
    return result;
}

void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    *p = NAND_API_PARMS{};
    // Counted in bus words with the spare area included, not in bytes.
    p->PageSize = m_mainWords + m_spareWords;
    if (m_AleStyle > 7) Raise(ERR_ALGORITHM, __LINE__, "m_AleStyle invalid");
    // Must stay in step with the cycle count in BlkAddSet.
    p->NumAddrBytes = m_AleStyle == 0 ? 3 : (m_AleStyle == 1 || m_AleStyle == 2 || m_AleStyle == 4) ? 4 : 5;
    p->TwoByteReadCmd = (m_devParms_p->cmdFlags.get() & 0x11u) != 0 ? 1 : 0;
    p->DataWidth = m_DataWidth;
    p->WaitStates = m_waitStates;
    p->BusyPollDelay = m_uSdelayBusyPoll;
}

uint8_t StdNand::QueryExpOnChipECCState(int blk) {
    uint8_t s = static_cast<uint8_t>(m_bb_mgr_p->QueryExpOnChipECCState(blk));
    // Hardware ECC marks all four DUTs: a state of 0x50 becomes 0x5F, with the upper half left as
    // the manager gave it.
    if (m_hardwareEcc) s |= 0x0F;
    return s;
}
