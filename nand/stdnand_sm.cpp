// StdNand on the page engine: program, verify and blank check with the
// engine running whole pages on every socket from the page RAM and the
// address RAM. Two banks alternate, so the next page is placed in one while
// the engine works on the other; the result of a page is taken when the next
// one is prepared (or after the block's last page).
//
// Pages the scheme gives per socket are written or compared by the
// processor, as on the plain path; a DUT without a block on the device takes
// no part in the block's engine pages, the other sockets go on.
#include <algorithm>
#include <cstring>

#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "nand/host_buffer.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {

// GetProgResult takes the engine's result while the engine writes the pages.
struct EngineProgramming {
    bool& flag;
    EngineProgramming(bool& f, bool on) : flag(f) { flag = on; }
    ~EngineProgramming() { flag = false; }
};

}  // namespace

// ---------------------------------------------------------------- program

int StdNand::Program_SM(ImagePageInfo& info) {
    const uint32_t end = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{info.first_sector} + info.num_sectors, m_bb_mgr_p->NumBlocksProgGet()));
    dbgprintf("StdNand::Program_SM() blk %u to %u\n", info.first_sector, end - 1);
    if (info.first_sector >= end) return 0;
    EnginePageFitCheck(__LINE__);
    int result = 0;
    if (ResetDevice() != 0) result = RES_PROG_FAIL;
    ChipEnable(false);
    if (result == 0 && m_flashApi_p->SysEvtChk() != 0) result = RES_ABORTED;
    m_nandApi_p->SM_Clear();
    m_nandApi_p->SM_SetInterleavedVerify(m_verifyAfterProgram);
    CompareMaskSet(DataCompareMask());
    m_blockProgrammedOnce = false;
    if (result == 0) result = ProgramBlocks(info, info.first_sector, end, true);
    m_nandApi_p->SM_ResetSwitchMask();
    if (result == 0) {
        result = ProgStatusCheck();
    } else {
        // A stopped job may leave the page after the failed one in the
        // engine: it ends before the reset.
        m_nandApi_p->SM_ProgData_GetResult();
        WaitReadyQuietly();
    }
    if (ResetDevice() != 0) result = RES_PROG_FAIL;
    if (result == 0) m_blockProgrammedOnce = true;
    return result;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks) {
    CheckBlockFreePages(info, b);
    const uint8_t blockMask = DutsWithBlocks(devBlocks);
    if ((blockMask & ActiveDuts()) == 0) return 0;
    if (blockMask != 0xF && !SetDutsState(blockMask)) {
        SetDutsState(0xFF);
        return 0;
    }
    EngineProgramming engine(m_engineProgram,
                             (m_devParms_p->devFlags.get() & 0x4u) == 0 && m_nandApi_p->SpeedUpInstalled());
    m_nandApi_p->SM_SetSwitchMask(2, 1);
    // The compare registers as the status reads of the block's pages want
    // them; nothing in the block's page loop changes them.
    StatusCompareSet();
    m_bank = false;
    const bool analysed = b < m_ImgBlocks;
    const uint32_t busBytes = m_DataWidth / 8u;
    int r = 0;
    for (uint32_t p = 0; p < m_pagesPerBlock; ++p) {
        if (PageLeftFree(b, p, analysed)) continue;
        uint32_t words;
        DATA_MODE_E mode;
        uint8_t* data[4];
        const uint8_t m = PageImageData(info, b, p, words, mode, data) & blockMask;
        if (m == 0) continue;
        if (!m_blockProgrammedOnce && m_checkImageMarks && IsMarkPage(b, p))
            CheckImageBadBlkmark(words, data, mode, b, p, MarkDescriptor());
        uint32_t addr[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(devBlocks, p, addr);
        m_nandApi_p->SM_SetNandAddr(addr, m_bank);
        if (mode == DATA_MODE_GANG) m_nandApi_p->CopyData2BRAM(data[0], m_bank, words * busBytes);
        r = GetProgResult(b, devBlocks, p);  // the engine's page before this one
        if (mode == DATA_MODE_GANG) {
            m_nandApi_p->SM_DataWriteBuff8(words, m_bank);
        } else {
            const bool some = m != blockMask;
            if (!some || SetDutsState(m)) {
                const int rs = SetPageProgram(b, devBlocks, p, data, words, 1);
                if (r == 0) r = rs;
            }
            if (some) SetDutsState(blockMask);
        }
        m_bank = !m_bank;
        if (r != 0) break;  // the page after the failed one has been started
    }
    if (r == 0) r = GetProgResult(b, devBlocks, m_pagesPerBlock);
    m_nandApi_p->SM_ResetSwitchMask();
    if (blockMask != 0xF) SetDutsState(0xFF);
    return r;
}

// A page the processor writes per socket while the engine is idle: the
// write, the wait for ready and then the page's status, as the plain path
// checks it (the wait alone does not look at the fail bit).
int StdNand::SetPageProgram(uint32_t b, uint32_t* devBlocks, uint32_t p, uint8_t* const data[4], uint32_t words,
                            int inputSel) {
    m_nandApi_p->SM_ResetSwitchMask();
    int r = 0;
    const uint32_t polls = m_devParms_p->progPollCount.get();
    if (BlkAddSet(0x80, false, b, devBlocks, p, polls, false) != 0) {
        r = 2;
    } else {
        PageProgramSet(data, words);
        Cmd(0x10);
        if (BusyWait(static_cast<int>(polls), DEV_OP_PROGRAM, b << 12 | p, true) != 0) {
            r = RES_PROG_FAIL;
        } else {
            const bool engine = m_engineProgram;
            m_engineProgram = false;
            r = GetProgResult(b, devBlocks, p);
            m_engineProgram = engine;
        }
    }
    m_nandApi_p->SM_SetSwitchMask(2, inputSel);
    return r;
}

// ---------------------------------------------------------------- verify

int StdNand::Verify_SM(ImagePageInfo& info) {
    const uint32_t* op = m_flashApi_p->CurrentOpGet();
    const uint32_t end = VerifyEnd(info, op);
    dbgprintf("StdNand::Verify_SM() blk %u to %u\n", info.first_sector, end - 1);
    if (PagesChecked() < m_pagesPerBlock)
        dbgprintf("StdNand::Verify_SM() - Verifying %u device pages per device block\n", PagesChecked());
    if (info.first_sector >= end) return 0;
    if (m_verifyAfterProgram && op != nullptr && *op == OP_CODE_PROGRAM_VERIFY) {
        dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
        return 0;
    }
    EnginePageFitCheck(__LINE__);
    if (ResetDevice() != 0) return RES_PROG_FAIL;
    int result = 0;
    if (m_flashApi_p->SysEvtChk() != 0) result = RES_ABORTED;
    ChipEnable(false);
    m_nandApi_p->SM_Clear();
    m_nandApi_p->SM_SetSwitchMask(2, 1);
    CompareMaskSet(DataCompareMask());
    if (result == 0) result = VerifyBlocks(info, end, true);
    m_nandApi_p->SM_ResetSwitchMask();
    if (ResetDevice() != 0) result = RES_VERIFY_FAIL;
    return result;
}

// The engine's compare of page p of block b, taken once: the DUTs beyond
// their bit-error allowance are reported at the page's own address.
int StdNand::EngineVerifyResult(uint32_t b, uint32_t p) {
    const uint8_t f = m_nandApi_p->SM_VerData_GetResult();
    if (f == 0) return 0;
    const uint16_t m = ProcessVerifyBitFail(b, p, f, nullptr);
    if (m == 0) return 0;
    dbgprintf("Verify fail, blk %u, page %u\n", b, p);
    const uint16_t readBack = hw::Bus().Read16(m_hostAddr[6]);
    return MisCompare(DEV_OP_VERIFY, static_cast<uint8_t>(m & 0xFF), b << 12 | p, readBack) ? 0 : RES_VERIFY_FAIL;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks) {
    m_pageAllowance = std::min<uint32_t>(m_pageErrBits[0],
                                         static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b))));
    const int budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
    for (auto& x : m_blockErrBudget) x = static_cast<uint32_t>(budget);  // the FPGA counts the bit errors
    // The block's on-chip ECC state, set by VerifyBlocks for this block.
    const uint32_t spare = m_onChipEccState != 0 ? m_spareWords : 0;
    const uint8_t blockMask = DutsWithBlocks(devBlocks);
    if ((blockMask & ActiveDuts()) == 0) return 0;
    if (blockMask != 0xF && !SetDutsState(blockMask)) {
        SetDutsState(0xFF);
        return 0;
    }
    CompareMaskSet(DataCompareMask());
    m_bank = false;
    const uint32_t busBytes = m_DataWidth / 8u;
    const uint32_t checked = PagesChecked();
    int64_t pending = -1;  // the page of the engine's compare not yet taken
    int r = 0;
    for (uint32_t p = 0; p < checked; ++p) {
        uint32_t words;
        DATA_MODE_E mode;
        uint8_t* data[4];
        const uint8_t m = PageImageData(info, b, p, words, mode, data) & blockMask;
        if (m == 0) continue;
        uint32_t addr[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(devBlocks, p, addr);
        m_nandApi_p->SM_SetNandAddr(addr, m_bank);
        if (mode == DATA_MODE_GANG) m_nandApi_p->CopyData2BRAM(data[0], m_bank, words * busBytes);
        if (pending >= 0) {
            r = EngineVerifyResult(b, static_cast<uint32_t>(pending));
            pending = -1;
        }
        const uint32_t n = words > spare ? words - spare : 0;
        if (mode == DATA_MODE_GANG) {
            m_nandApi_p->SM_DataCompareBuff8(n, m_bank, true);
            pending = p;
        } else {
            m_nandApi_p->SM_ResetSwitchMask();
            const bool some = m != blockMask;
            if (!some || SetDutsState(m)) {
                int rs = PageReadSetup(b, devBlocks, p, true);
                if (rs == 0) rs = PageVerifySet(b, p, data, n);
                if (r == 0) r = rs;
            }
            if (some) SetDutsState(blockMask);
            m_nandApi_p->SM_SetSwitchMask(2, 1);
        }
        m_bank = !m_bank;
        if (r != 0) break;
    }
    if (pending >= 0) {
        if (r == 0) r = EngineVerifyResult(b, static_cast<uint32_t>(pending));
        else m_nandApi_p->SM_VerData_GetResult();  // the engine ends before anything else
    }
    if (blockMask != 0xF) SetDutsState(0xFF);
    if (r == 0 && (m_devParms_p->resetFlags.get() & 0x10u) != 0 && ResetDie() != 0) return RES_VERIFY_FAIL;
    return r;
}

// ---------------------------------------------------------------- blank check

int StdNand::BlankCheck_SM() {
    dbgprintf("StdNand::BlankCheck_SM()\n");
    const uint32_t checked = PagesChecked();
    if (checked < m_pagesPerBlock)
        dbgprintf("StdNand::BlankCheck_SM() - Checking %u device pages per device block\n", checked);
    const bool disturb = m_bb_mgr_p->BBMDisturbBlankCheck() != 0;
    HostBlock buf(m_flashApi_p, disturb ? 2 * m_pageBytes : 0);
    ImagePageInfo rec{};
    BlankDisturbRecord(disturb, buf.get(), rec);
    EnginePageFitCheck(__LINE__);
    int result = 0;
    if (ResetDevice() != 0) result = RES_BLANK_FAIL;
    else if (m_flashApi_p->SysEvtChk() != 0) result = RES_ABORTED;
    // The engine idle, its switch mask and the compare mask set once for the
    // whole check: loading the blank page into bank 0 and the block loop
    // below change neither.
    if (result == 0) {
        ChipEnable(false);
        m_nandApi_p->SM_Clear();
        m_nandApi_p->SM_SetSwitchMask(2, 1);
        CompareMaskSet(DataCompareMask());
        HostBlock blank(m_flashApi_p, m_pageBytes);
        if (blank.get() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No Enough Memory!");
        std::memset(blank.get(), 0xFF, m_pageBytes);
        m_nandApi_p->CopyData2BRAM(blank.get(), false, m_pageBytes);
    }
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    for (uint32_t b = 0; b < n && result == 0; ++b) {
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b + m_blockBase))) continue;
        if (m_flashApi_p->SysEvtChk() != 0) {
            result = RES_ABORTED;
            break;
        }
        const uint8_t m = BlankBlockDuts(disturb, rec, b);
        if (m == 0) continue;
        uint32_t phys[4], devBlocks[4], dies[4];
        BlockNumTranslate(b, phys, devBlocks, dies);
        const uint8_t keep = static_cast<uint8_t>(m & DutsWithBlocks(devBlocks));
        if ((keep & ActiveDuts()) == 0) continue;
        const bool partial = keep != 0xF;
        if (partial && !SetDutsState(keep)) {
            SetDutsState(0xFF);
            continue;
        }
        for (uint32_t d = 0; d < m_numDies && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            for (uint32_t p = 0; p < checked && result == 0; ++p) {
                uint32_t addr[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(devBlocks, p, addr);
                m_nandApi_p->SM_SetNandAddr(addr, false);
                m_nandApi_p->SM_DataCompareBuff8(m_pageWords, false, true);
                const uint8_t f = m_nandApi_p->SM_VerData_GetResult();
                if (f == 0) continue;
                dbgprintf("BlankCheck fail, blk %u, page %u\n", b, p);
                if (!MisCompare(DEV_OP_BLANKCHECK, f, b << 12 | p, 0xFFFF)) result = RES_BLANK_FAIL;
            }
        }
        if (partial) SetDutsState(0xFF);
    }
    m_nandApi_p->SM_ResetSwitchMask();
    if (ResetDevice() != 0) result = RES_BLANK_FAIL;
    return result;
}
