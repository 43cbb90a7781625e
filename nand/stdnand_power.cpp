// StdNand power-up and power-down, and the ID check.
//
// What the host is told at power-up, in order: the supplies, PowerStateNotify
// (1), the ID-loop failures, BadBlockScanNotify (0), the scan's failures,
// BadBlockScanNotify (1), the scheme's socket failures. At power-down: the
// sockets whose bad-block picture changed, PowerStateNotify (0), the supplies
// off.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {
// Brings the sockets up and down and checks their IDs. Power-up puts the pins in a quiet state,
// switches the supplies on, resets and identifies the devices, then scans for bad blocks and hands
// the result to the bad-block manager. The scan fills a primary table of one byte per block and
// one bit per DUT; power-down can scan again into a secondary table and fail the sockets whose
// bits differ. Both ID checks compare all sockets at once and leave it to MisCompare whether the
// job goes on.
constexpr uint32_t kPinWP = 12;
constexpr uint32_t kPin179 = 179;
constexpr uint32_t kLow = 0, kHigh = 1;
}  // namespace

void StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    SetUpPrePowerUp();
    const DEVPARMS& d = *m_devParms_p;
    // This flag only swaps the order of supplies 1 and 3; supply 2 follows in both cases, and its
    // call, the last of the three, is the one that passes true.
    if ((d.devFlags.get() & 0x80000000u) != 0) {
        m_flashApi_p->PowerSupply3Set(d.supply2.get(), false);
        m_flashApi_p->PowerSupply1Set(d.supply0.get(), false);
    } else {
        m_flashApi_p->PowerSupply1Set(d.supply0.get(), false);
        m_flashApi_p->PowerSupply3Set(d.supply2.get(), false);
    }
    m_flashApi_p->PowerSupply2Set(d.supply1.get(), true);
    SetUpPostPowerUp();
    m_streamPos = ~uint64_t{0};
}

void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    // SetDutsState brings back only sockets recorded here, so bits left from an earlier job would
    // wake sockets this job never set aside.
    m_dutsTakenOut = 0;
    m_firstJobFlags = 0xFF;
    m_marksWritten.clear();
    m_onChipEccState = 0xF0;
    for (auto& b : m_blockErrBudget) b = ~0u;
    // One byte per device block, bit i for DUT i + 1, so the size is the block count.
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    SetUpEngineAndPins();
    if (m_flashApi_p->PinAvailable(m_pinSE)) m_flashApi_p->PinSet(m_pinSE, kLow, 0, 0);
    // WP low keeps the devices from accepting a program or erase while the supplies are still
    // rising; SetUpPostPowerUp raises it.
    m_flashApi_p->PinSet(kPinWP, kLow, 0, 0);
    if (!OnAdapterWithoutLine179()) m_flashApi_p->PinSet(kPin179, kLow, 0, 0);
    ChipEnable(true);
}

void StdNand::SetUpPostPowerUp() {
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    // On a device with several dies this selects the CE pin of die 0, which the ChipEnable below
    // then drives high.
    SwitchToDie(0);
    m_flashApi_p->PinSet(kPinWP, kHigh, 0, 0);
    if (!OnAdapterWithoutLine179()) m_flashApi_p->PinSet(kPin179, kLow, 0, 0);
    ChipEnable(true);
    m_flashApi_p->PowerStateNotify(1);
    ose::delay(10);

    if (ResetDevice() != 0) Raise(ERR_SPECIAL_FEATURE, __LINE__, "Unknown error calling ResetDie");
    // The return value is not used: failing sockets have already been reported through MisCompare
    // inside the loop, and the scan goes on.
    if (!m_idCheckOff) IDCheckLoop(256);
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0)
        Raise(ERR_SPECIAL_FEATURE, __LINE__, "Unknown error calling BadBlockMemUpdate");

    // Besides the lists this yields a mode: 2 leaves the scanned table as it is, and any other
    // value adds the new blocks to it. PowerDown tests the same value again.
    m_blocksToMark = m_bb_mgr_p->GetBlocksToMarkBad(m_newBadCount, m_newBadList, m_pageBuf_p, &m_pagesToMark);
    if (m_blocksToMark != 2) {
        // PowerDown frees the copy; a pointer still set here would be overwritten and its buffer
        // lost.
        if (m_tableBeforeMark_p != nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "Memory Leak Detected");
        m_tableBeforeMark_p = HostBuffer(m_DevBlocks, "No enough memory for the bad-block table copy");
        // Copied before the new blocks are added, so the copy holds what the scan found on the
        // devices.
        std::memcpy(m_tableBeforeMark_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }
    m_bb_mgr_p->NewDevicesNotify();
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        // The byte passed on carries one bit for each DUT on which block b is bad.
        if (m_PrimaryBadBlockInfo_p[b] != 0 && m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0)
            Raise(ERR_SPECIAL_FEATURE, __LINE__, "Unknown error calling ReportBadBlock");
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        Raise(ERR_SPECIAL_FEATURE, __LINE__, "unexpected number or position of bad blocks see eventlog");
    if (ResetDevice() != 0) Raise(ERR_SPECIAL_FEATURE, __LINE__, "Unknown error calling ResetDie");
    PreProgVeriBlocksFlagRestore();
}

// With ActiveDuts() 0b0101 and block 7 in the list of DUT 3, table[7] gains 0x04. Lists of
// inactive DUTs are skipped, and a number at or beyond m_DevBlocks is dropped because it would
// write past the table.
void StdNand::AddNewBadBlocksToTable(uint8_t* table) {
    const uint8_t active = ActiveDuts();
    for (int i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || m_newBadList[i] == nullptr) continue;
        for (int k = 0; k < m_newBadCount[i]; ++k)
            if (m_newBadList[i][k] < m_DevBlocks) table[m_newBadList[i][k]] |= static_cast<uint8_t>(1u << i);
    }
}

void StdNand::PowerDown() {
    dbgprintf("StdNand::PowerDown()\n");
    // The quiet wait and the reset need a selected die, whichever one the job ended on.
    SwitchToDie(0);
    // A job that ended by a raise may have left a page program or an erase
    // running: the reset must not cut it short.
    WaitReadyQuietly();
    ResetDevice();
    uint8_t collected = 0;
    // The second scan is optional and is skipped when the host has a system event pending.
    if (m_checkImageMarks && m_flashApi_p->SysEvtChk() == 0) {
        // A raise in the re-scan counts as a failed scan: posted, nothing compared.
        int scan = 1;
        // Caught here so that a failed scan cannot skip the rest of the method, which releases the
        // buffers and turns the supplies off.
        try {
            scan = BadBlockMemUpdate(m_SecondaryBadBlockInfo_p);
        } catch (const HostError& e) {
            char line[256];
            std::snprintf(line, sizeof line, "Power-down bad-block scan failed: error %u: %s", e.Code(),
                          e.Message().c_str());
            m_flashApi_p->EvtLogPost(line);
            scan = 1;
        }
        if (scan == 0) {
            // The primary table already holds the new blocks, so the same list is added to the
            // fresh scan or they would show up as differences. In the modes where it is not added,
            // the scan itself has to find those marks.
            if (m_blocksToMark == 1 || (m_blocksToMark != 2 && m_readDone)) AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
            m_readDone = false;
            const uint8_t active = ActiveDuts();
            for (uint32_t b = 0; b < m_DevBlocks; ++b) {
                // Primary 0x1 against secondary 0x3 gives 0x2, so DUT 2 changed. Sockets no longer
                // in the job are masked out.
                const uint8_t diff = (m_PrimaryBadBlockInfo_p[b] ^ m_SecondaryBadBlockInfo_p[b]) & active;
                if (diff == 0) continue;
                char line[128];
                std::snprintf(line, sizeof line, "Inconsistent Bad Block Info: Block %u was 0x%X, now it's 0x%X\n", b,
                              static_cast<unsigned>(m_PrimaryBadBlockInfo_p[b]),
                              static_cast<unsigned>(m_SecondaryBadBlockInfo_p[b]));
                m_flashApi_p->EvtLogPost(line);
                collected |= diff;
            }
        }
    }
    // The differences of all blocks are collected first, so each socket is reported once and not
    // once per block.
    if (collected != 0) MisCompare(READ, collected, 0, 0);
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    HostFree(m_tableBeforeMark_p);
    std::memset(m_pageBuf_p, 0xFF, m_pageBytes);
    // The lists have to live until here, because the comparison above may still add them to the
    // secondary table.
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_newBadCount, m_newBadList);
    ChipEnable(true);
    // WP goes low while the supplies are still up, so the devices are protected before the voltage
    // falls.
    m_flashApi_p->PinSet(kPinWP, kLow, 0, 0);
    m_flashApi_p->PowerStateNotify(0);
    m_flashApi_p->PowerSupply1Set(0, false);
    m_flashApi_p->PowerSupply2Set(0, false);
    m_flashApi_p->PowerSupply3Set(0, true);
    if (m_nandApi_p->SpeedUpInstalled()) m_nandApi_p->ZR_Reset();
}

// ---------------------------------------------------------------- ID check

// One ID command: 0x90, then one address cycle 0x00.
void StdNand::IdCommand() {
    // After this the next gang reads deliver the ID words in order, the maker's first and the
    // device's second; all four sockets get the same address byte.
    Cmd(0x90);
    const uint16_t zero[4] = {0, 0, 0, 0};
    AddrCycle(zero);
}

// Returns 1 for a pass and 0 for a failure, the reverse of ResetDie and ResetDevice. Unlike
// IDCheckLoop it makes one pass per die and also checks the extra ID words.
int StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    SwitchToDie(0);
    bool ok = true;
    // Devices with this flag get the ID command twice, and only the answer to the second one is
    // read.
    const bool twice = (m_devParms_p->devFlags.get() & 0x2u) != 0;
    const uint16_t mfr = m_devParms_p->mfrId.get();
    for (uint32_t d = 0; d < m_numDies && ok; ++d) {
        SwitchToDie(d);
        ChipEnable(false);
        if (twice) {
            IdCommand();
            CompareSet(mfr);
        }
        IdCommand();
        CompareSet(mfr);
        // Has to be set before the ID reads, since any BusyWait leaves its own mask in the
        // register.
        CompareMaskSet(m_busMask);
        uint8_t bad = GangRead() & 0xF;
        if (bad != 0) ok = MisCompare(DEV_OP_IDCHECK, bad, 0, mfr);
        // MisCompare may answer that the job goes on, so the device word is still checked for the
        // remaining sockets.
        if (ok) {
            const uint16_t dev = static_cast<uint16_t>(m_devId);
            CompareSet(dev);
            bad = GangRead() & 0xF;
            if (bad != 0 && !MisCompare(DEV_OP_IDCHECK, bad, 0, dev)) return 0;
        }
        for (int j = 0; j < m_extraIdCount && ok; ++j) {
            CompareSet(m_extraIds[j]);
            bad = GangRead() & 0xF;
            // The address in the report tells which extra word failed: 0xED02 is m_extraIds[2].
            if (bad != 0 && !MisCompare(DEV_OP_IDCHECK, bad, 0xED00u + static_cast<uint32_t>(j), m_extraIds[j]))
                return 0;
        }
    }
    if (ResetDevice() != 0) ok = false;
    // The check passes only with sockets left in the job.
    return (ok && ActiveDuts() != 0) ? 1 : 0;
}

// Repeats the two-word ID check count times on each die and returns true when the job may go on.
// The first pass that is not ok ends the loop for that die and for those after it.
bool StdNand::IDCheckLoop(int count) {
    char line[64];
    std::snprintf(line, sizeof line, "StdNand::IDCheckLoop: count = %d", count);
    m_flashApi_p->EvtLogPost(line);
    SwitchToDie(0);
    CompareMaskSet(m_busMask);
    bool ok = true;
    const bool twice = (m_devParms_p->devFlags.get() & 0x2u) != 0;
    const bool resetDie = (m_devParms_p->resetFlags.get() & 0x2u) != 0;
    const uint16_t mfr = m_devParms_p->mfrId.get();
    for (uint32_t d = 0; d < m_numDies && ok; ++d) {
        SwitchToDie(d);
        for (int j = 0; j < count; ++j) {
            ChipEnable(false);
            if (twice) {
                IdCommand();
                CompareSet(mfr);
            }
            IdCommand();
            // Even passes put all ones on the data pins and odd passes all zeros, so neighbouring
            // passes start the ID read from opposite bus levels.
            m_nandApi_p->SetDataPins(j % 2 == 0 ? 0xFFFF : 0x0000, true);
            uint16_t expected = mfr;
            CompareSet(expected);
            uint8_t bad = GangRead() & 0xF;
            if (bad == 0) {
                // The device word is read only if no socket failed the maker's word; expected then
                // holds whichever word was compared last, which is the one reported.
                expected = static_cast<uint16_t>(m_devId);
                CompareSet(expected);
                bad = GangRead() & 0xF;
            }
            if (bad != 0) {
                ok = MisCompare(DEV_OP_IDCHECK, bad, 0, expected) && ok;
                PostSocketList("StdNand::IDCheckLoop(): failed on socket(s): ", bad);
            }
            if (resetDie && ResetDie() != 0) ok = false;
            if (!ok) break;
            ChipEnable(true);
        }
    }
    ChipEnable(true);
    // Takes the devices out of ID reading and selects die 0 again.
    if (ResetDevice() != 0) ok = false;
    return ok;
}
