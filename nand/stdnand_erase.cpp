// StdNand erase, blank check, and the first-Program work on bad blocks:
// new marks, zero fill and the fixed mark of "Bad block handling type" 88.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "nand/host_buffer.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {

constexpr const char* kFile = "stdnand";

}  // namespace

// ---------------------------------------------------------------- erase

int StdNand::Erase() {
    // Die 0 is selected before the choice. The whole-device walk runs only when bit 0 of devFlags
    // is clear and the bad block manager does not ask for its own style; either condition alone
    // sends the job to EraseUsingBBM().
    SwitchToDie(0);
    if ((m_devParms_p->devFlags.get() & 0x1u) == 0 && m_bb_mgr_p->NeedBBMStyleErase() == 0) return EraseFullDevice();
    return EraseUsingBBM();
}

// Walks the device die by die over the blocks' own numbers and keeps known bad blocks out by
// switching single sockets off. EraseUsingBBM() instead takes the manager's block numbers and lets
// the translation give the DUTs different device blocks.
int StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    ChipEnable(true);
    int result = 0;
    for (uint32_t d = 0; d < m_numDies && result == 0; ++d) {
        SwitchToDie(d);
        // lastBlock belongs to the die, so the bound is inclusive.
        for (uint32_t b = m_dies_p[d].firstBlock; b <= m_dies_p[d].lastBlock; ++b) {
            // Block numbers run on across dies, so b is tested against the manager's count here
            // and not against the die. The selection list is indexed with m_blockBase added: with
            // a base of 100, block 5 is looked up as 105.
            if (!(b >= n || m_flashApi_p->BlockSelectGet(BLOCK_LIST_ERASE, static_cast<uint32_t>(b + m_blockBase))))
                continue;
            if (m_flashApi_p->SysEvtChk() != 0) {
                result = RES_ABORTED;
                break;
            }
            bool out[4] = {false, false, false, false};
            bool anyOut = false;
            // A gang erase reaches all active DUTs at once, so a DUT whose block b is bad has to
            // leave the gang for this block. Only sockets that were ACTIVE are noted in out[]; one
            // that was already out for another reason must not come back at the restore below.
            if (m_bbType != 0) {
                for (uint32_t i = 0; i < 4; ++i) {
                    // DUT indexes start at 0, while SocketNumChange() takes numbers from 1.
                    const uint32_t s = BadBlockMgr::SocketNumChange(i + 1);
                    if (IsBlockBad(i, b) && m_flashApi_p->SocketStateGet(s) == SKT_STATE_ACTIVE) {
                        m_flashApi_p->SocketStateSet(SKT_STATE_OUT, s);
                        out[i] = anyOut = true;
                    }
                }
            }
            uint32_t devBlocks[4];
            BlockNumTranslate(b, nullptr, devBlocks, nullptr);
            uint32_t phys[4] = {b, b, b, b};
            int r = 0;
            // With all DUTs held out there is nothing to erase, and r stays 0.
            if (ActiveDuts() != 0) r = EraseBlock(b, devBlocks, phys);
            if (r != 0 && !anyOut) result = RES_ERASE_FAIL;
            for (uint32_t i = 0; i < 4; ++i)
                if (out[i]) m_flashApi_p->SocketStateSet(SKT_STATE_ACTIVE, BadBlockMgr::SocketNumChange(i + 1));
            // The exit waits until the sockets are back, so a failing block does not leave its
            // held-out DUTs switched off for the steps that follow.
            if (result != 0) break;
        }
    }
    // Bit 3 of resetFlags moves the reset: when set, there is one device reset here after the
    // loop; when clear, EraseBlock() resets the die after the block it erased.
    if ((m_devParms_p->resetFlags.get() & 0x8u) != 0 && ResetDevice() != 0) result = RES_ERASE_FAIL;
    SwitchToDie(0);
    return result;
}

// Erases by the manager's block numbers. One number may stand for different device blocks, on
// different dies, from DUT to DUT, so the dies are tried in turn inside the block loop.
int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    ChipEnable(false);
    int result = 0;
    for (uint32_t b = 0; b < n && result == 0; ++b) {
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_ERASE, static_cast<uint32_t>(b + m_blockBase))) continue;
        if (m_flashApi_p->SysEvtChk() != 0) {
            result = RES_ABORTED;
            break;
        }
        uint32_t phys[4], devBlocks[4], dies[4];
        BlockNumTranslate(b, phys, devBlocks, dies);
        // A DUT without a physical block for b sits this block out.
        const uint8_t withBlock = DutsWithBlocks(devBlocks);
        // Example: withBlock 0b1011 with all four DUTs active gives 0b1011, which is not 0b1111,
        // so the gang is narrowed to three DUTs. Had the result been 0, the block would be skipped
        // before any state was changed.
        if ((withBlock & ActiveDuts()) == 0) continue;
        const bool partial = (withBlock & ActiveDuts()) != ActiveDuts();
        if (partial) SetDutsState(withBlock);
        for (uint32_t d = 0; d < m_numDies && result == 0; ++d)
            if (CheckDieExist(d, dies) && SwitchToDie(d, dies) && EraseBlock(b, devBlocks, phys) != 0)
                result = RES_ERASE_FAIL;
        // Undoes the narrowing before the next block; the loop condition is tested only
        // afterwards, so this also happens after a failed erase.
        if (partial) SetDutsState(0xFF);
    }
    if ((m_devParms_p->resetFlags.get() & 0x8u) != 0 && ResetDevice() != 0) result = RES_ERASE_FAIL;
    return result;
}

// Erases one block on the active DUTs of the selected die, then polls the status until all agree
// or the poll count runs out. Callers must have selected the die and set the DUT states first.
// Returns 0 also when a failure was reported but the host chose to go on.
int StdNand::EraseBlock(uint32_t b, uint32_t* devBlocks, uint32_t* phys) {
    (void)phys;
    // The two callers arrive with chip enable at different levels; this pair gives the command the
    // same start from both.
    ChipEnable(true);
    ChipEnable(false);
    if (BlkAddSet(0x60, false, b, devBlocks, 0, m_read_timeout, true) != 0) return RES_ERASE_FAIL;
    Cmd(0xD0);
    Cmd(0x70);
    // The expected status is ready, bit 7 (not write-protected) set and bit 0 (fail) clear; other
    // bits are masked out. With a ready mask of 0x40 the compare value is 0xC0 and the mask
    // 0xFF3E, leaving bits 0, 6 and 7 to count.
    CompareSet(static_cast<uint16_t>(m_readyMask | 0x80));
    CompareMaskSet(static_cast<uint16_t>(~(m_readyMask | 0x81)));
    const uint32_t polls = m_devParms_p->erasePollCount.get();
    uint16_t flags = 0;
    // A poll count of 0 means the status is not polled and the erase counts as passed.
    bool passed = polls == 0;
    // A DUT that reports a failed erase keeps bit 0 set and never matches, so a failure shows up
    // as the polls running out, just like a timeout.
    for (uint32_t i = 0; i < polls; ++i) {
        flags = GangRead();
        if ((flags & 0xFF) == 0) {
            passed = true;
            break;
        }
    }
    if (!passed) {
        dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%u, die blocks num: DUT1=#%u, DUT2=#%u, DUT3=#%u, "
                  "DUT4=#%u\n",
                  b, devBlocks[0], devBlocks[1], devBlocks[2], devBlocks[3]);
        const uint16_t readBack = hw::Bus().Read16(m_hostAddr[6]);
        // The block sits above the low 12 bits of the reported address: block 5 becomes 0x5000. A
        // false return is the host's stop; otherwise the code goes on to the reset.
        if (!MisCompare(DEV_OP_ERASE, static_cast<uint8_t>(flags & 0xFF), b << 12, readBack)) return RES_ERASE_FAIL;
    }
    if ((m_devParms_p->resetFlags.get() & 0x8u) == 0 && ResetDie() != 0) return RES_ERASE_FAIL;
    return 0;
}

// ---------------------------------------------------------------- blank check

int StdNand::BlankCheck() {
    // The main area is checked first, by the word-compare path if bit 2 of devFlags is set or the
    // speed-up is not installed. The OTP check and the final reset run only while the result is
    // still 0, so the first failure code is the one returned.
    SwitchToDie(0);
    int result;
    if ((m_devParms_p->devFlags.get() & 0x4u) != 0 || !m_nandApi_p->SpeedUpInstalled()) result = BlankCheck_Std();
    else result = BlankCheck_SM();
    if (result == 0 && m_otp_p != nullptr) result = BlankCheckOTP();
    if (result == 0 && ResetDevice() != 0) result = RES_BLANK_FAIL;
    return result;
}

int StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    const bool disturb = m_bb_mgr_p->BBMDisturbBlankCheck() != 0;
    // The two-page buffer is needed only for the disturb check, where the manager supplies page
    // data; otherwise the size asked for is 0. It must outlive rec, which points into it.
    HostBlock buf(m_flashApi_p, disturb ? 2 * m_pageBytes : 0);
    ImagePageInfo rec{};
    BlankDisturbRecord(disturb, buf.get(), rec);
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t words = m_mainWords + m_spareWords;
    SwitchToDie(0);
    ChipEnable(false);
    int result = 0;
    for (uint32_t b = 0; b < n && result == 0; ++b) {
        // Uses the program list and not the erase list: the blocks about to be programmed are the
        // ones that must be blank.
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b + m_blockBase))) continue;
        if (m_flashApi_p->SysEvtChk() != 0) {
            result = RES_ABORTED;
            break;
        }
        const uint8_t m = BlankBlockDuts(disturb, rec, b);
        if (m == 0) continue;
        // 0xF means no narrowing. If the narrowing fails, the states are restored before the block
        // is skipped.
        if (m != 0xF && !SetDutsState(m)) {
            SetDutsState(0xFF);
            continue;
        }
        uint32_t phys[4], devBlocks[4], dies[4];
        BlockNumTranslate(b, phys, devBlocks, dies);
        // ActiveDuts() already reflects the narrowing to m here. With m 0b0111 and withBlock
        // 0b1101, the common part 0b0101 differs from 0b0111, so the gang is narrowed again, to
        // 0b0101.
        const uint8_t withBlock = DutsWithBlocks(devBlocks);
        const bool partial = (withBlock & ActiveDuts()) != ActiveDuts();
        if ((withBlock & ActiveDuts()) == 0) {
            if (m != 0xF) SetDutsState(0xFF);
            continue;
        }
        if (partial) SetDutsState(withBlock & (m == 0xF ? 0xF : m));
        for (uint32_t d = 0; d < m_numDies && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            for (uint32_t p = 0; p < m_pagesPerBlock && result == 0; ++p) {
                if (PageReadSetup(b, devBlocks, p, false) != 0) {
                    result = RES_BLANK_FAIL;
                    break;
                }
                CompareMaskSet(DataCompareMask());
                CompareSet(0xFFFF);
                if (!BlankPage(b, p, words)) result = RES_BLANK_FAIL;
            }
        }
        // One restore covers both narrowings, by m and by withBlock.
        if (partial || m != 0xF) SetDutsState(0xFF);
    }
    if (ResetDevice() != 0) result = RES_READ_FAIL;
    return result;
}

void StdNand::BlankDisturbRecord(bool disturb, uint8_t* buf, ImagePageInfo& rec) {
    if (!disturb) return;
    if (buf == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No Enough Memory!");
    rec.beg_data_p = buf;
    // The end pointer is inclusive: with 2112-byte pages it is buf + 4223.
    rec.end_data_p = buf + 2 * m_pageBytes - 1;
    rec.num_sectors = 1;
}

// Gives the DUTs whose block b has to be checked, as a four-bit mask. Without the disturb check
// that is all four; with it, page 0 of the block is requested from the manager and CheckDutlife()
// turns the answer into the mask.
uint8_t StdNand::BlankBlockDuts(bool disturb, ImagePageInfo& rec, uint32_t b) {
    if (!disturb) return 0xF;
    rec.beg_offset_lo = b * m_pagesPerBlock * m_pageBytes;
    rec.first_sector = b;
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(b, 0, mode, data, rec);
    return CheckDutlife(mode, data) & 0xF;
}

// Reads one page's words against 0xFFFF: every word's mismatch mask in one
// pass, then the report at the first non-blank word of each DUT. A DUT
// reported (and so taken out) no longer counts at later words, as it would
// not when the words are read one by one. False: the host said stop.
bool StdNand::BlankPage(uint32_t b, uint32_t p, uint32_t words) {
    m_maskBuf.resize(words);
    hw::Bus().PortRead16(m_hostAddr[1], m_maskBuf.data(), words);
    uint16_t reported = 0;
    for (uint32_t w = 0; w < words; ++w) {
        // Example: if DUT 1 was reported earlier (0b0001) and this word mismatches on DUTs 1 and 2
        // (0b0011), only 0b0010 is reported now.
        const uint16_t flags = static_cast<uint16_t>(m_maskBuf[w] & 0xF & ~reported);
        if (flags == 0) continue;
        reported |= flags;
        if (!MisCompare(DEV_OP_BLANKCHECK, static_cast<uint8_t>(flags), (b << 12 | p) + w, 0xFFFF)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- bad blocks on the first Program

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice() != 0) Raise(ERR_SPECIAL_FEATURE, __LINE__, "Unknown error calling ResetDie");
    const uint8_t active = ActiveDuts();
    // A negative page count becomes 0 and a large one is cut to the block: with 64 pages per
    // block, -1 gives 0 and 200 gives 64.
    const uint32_t pages = std::min<uint32_t>(static_cast<uint32_t>(std::max(m_pagesToMark, 0)), m_pagesPerBlock);
    for (int d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0 || m_newBadList[d] == nullptr) continue;
        for (int k = 0; k < m_newBadCount[d]; ++k) {
            const uint32_t b = m_newBadList[d][k];
            // This test must precede the table lookup below, which uses b as its index.
            if (b >= m_DevBlocks) {
                char line[96];
                std::snprintf(line, sizeof line, "WriteNewBadBlocks: block %u of DUT%d lies outside the device\n", b,
                              d + 1);
                m_flashApi_p->EvtLogPost(line);
                continue;
            }
            // The table's bit for this DUT says the block was already bad before marking, so it is
            // not a new one.
            if (m_tableBeforeMark_p != nullptr && (m_tableBeforeMark_p[b] & (1u << d)) != 0) continue;
            // The key packs the DUT index into the two low bits: block 5 on index 2 gives 22. A
            // block listed twice, or met again in a later call while the set is kept, is marked
            // once.
            if (m_marksWritten.count(uint64_t{b} << 2 | static_cast<uint32_t>(d)) != 0) continue;
            m_marksWritten.insert(uint64_t{b} << 2 | static_cast<uint32_t>(d));
            dbgprintf("DUT%d-%u, ", d, b);
            uint32_t devBlocks[4], dies[4];
            BlockNumTranslate(b, nullptr, devBlocks, dies);
            for (uint32_t die = 0; die < m_numDies; ++die) {
                if (!CheckDieExist(die, dies) || !SwitchToDie(die, dies)) continue;
                for (uint32_t p = 0; p < pages; ++p) {
                    bool out[4];
                    ChipEnable(true);
                    // The mark is for one DUT, so the others leave the gang for this page. out[]
                    // notes which ones were taken out, so that the loop below revives just those.
                    DisableAllDutsExcept(d, out);
                    ChipEnable(false);
                    if (BlkAddSet(0x80, false, b, devBlocks, p, m_devParms_p->progPollCount.get(), false) == 0) {
                        // Sends what m_pageBuf_p already holds; the mark data must be in place
                        // before this method is called.
                        PageProgramGang(m_pageBuf_p, m_pageWords);
                        Cmd(0x10);
                        BusyWait(static_cast<int>(m_devParms_p->progPollCount.get()), DEV_OP_PROGRAM, b << 12 | p, true);
                    }
                    ChipEnable(true);
                    for (int i = 0; i < 4; ++i)
                        if (out[i])
                            m_flashApi_p->SocketStateSet(SKT_STATE_ACTIVE,
                                                         BadBlockMgr::SocketNumChange(static_cast<uint32_t>(i) + 1));
                    ChipEnable(false);
                }
            }
        }
    }
    dbgprintf("\n");
    if (ResetDevice() != 0) Raise(ERR_SPECIAL_FEATURE, __LINE__, "Unknown error calling ResetDie");
}

// Walks every block the power-up scan found bad on a DUT still in the job,
// die by die: fn(block, its die blocks, the DUTs where it is bad).
template <typename Fn>
void StdNand::ForEachBadBlock(Fn&& fn) {
    // Taken once, so state changes made inside fn do not alter which DUTs are visited.
    const uint8_t active = ActiveDuts();
    for (uint32_t die = 0; die < m_numDies; ++die) {
        // The die is selected once for all its blocks, so fn must not leave another die selected.
        SwitchToDie(die);
        for (uint32_t b = m_dies_p[die].firstBlock; b <= m_dies_p[die].lastBlock; ++b) {
            const uint8_t bad = m_PrimaryBadBlockInfo_p[b] & active;
            if (bad == 0) continue;
            uint32_t devBlocks[4];
            BlockNumTranslate(b, nullptr, devBlocks, nullptr);
            fn(b, devBlocks, bad);
        }
    }
}

// Programs pages [0, pages) of block b with data on each DUT of `duts` alone.
void StdNand::ProgramPagesOnDuts(uint32_t b, const uint32_t* devBlocks, uint8_t duts, uint32_t pages,
                                 const uint8_t* data) {
    for (int d = 0; d < 4; ++d) {
        if ((duts & (1u << d)) == 0) continue;
        for (uint32_t p = 0; p < pages; ++p) {
            PageProgramDut(d, b, devBlocks, static_cast<int>(p), data, m_pageWords);
            // Toggles chip enable between pages, leaving it at the level the next command expects.
            ChipEnable(true);
            ChipEnable(false);
        }
    }
}

void StdNand::FillBadBlock() {
    HostBlock zeros(m_flashApi_p, m_pageBytes);
    if (zeros.get() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No Enough Memory!");
    std::memset(zeros.get(), 0x00, m_pageBytes);
    ForEachBadBlock([&](uint32_t b, uint32_t* devBlocks, uint8_t bad) {
        if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1) {
            // Only the DUTs where the block is bad: elsewhere it holds good data.
            const bool partial = bad != ActiveDuts();
            if (partial) SetDutsState(bad);
            if (BlkAddSet(0x60, false, b, devBlocks, 0, m_read_timeout, true) == 0) {
                Cmd(0xD0);
                BusyWait(static_cast<int>(m_devParms_p->erasePollCount.get()), DEV_OP_ERASE, b << 12, false);
            }
            // The gang is restored before the zeros are programmed, because ProgramPagesOnDuts()
            // picks its DUTs from the mask by itself. Programming goes ahead whatever the erase
            // returned.
            if (partial) SetDutsState(0xFF);
        }
        // Pages 0 and 1 get the zeros.
        ProgramPagesOnDuts(b, devBlocks, bad, 2, zeros.get());
    });
}

// The scheme's mark page in the first pages of every bad block of the
// power-up table, on the DUTs where the block is bad.
void StdNand::MarkListedBadBlocks() {
    // Asked first without a buffer, just to learn whether the scheme has a mark page; if not,
    // nothing is allocated or programmed.
    if (m_bb_mgr_p->ListedBadBlockMarkPage(nullptr) <= 0) return;
    HostBlock mark(m_flashApi_p, m_pageBytes);
    if (mark.get() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No Enough Memory!");
    // Must come before the scheme writes its marks: bytes it does not touch stay 0xFF, which
    // leaves the cells unchanged when programmed.
    std::memset(mark.get(), 0xFF, m_pageBytes);
    const int n = m_bb_mgr_p->ListedBadBlockMarkPage(mark.get());
    if (n <= 0) return;
    // A scheme asking for more pages than a block has is cut to the block, so the marks do not run
    // into the next one.
    const uint32_t pages = std::min<uint32_t>(static_cast<uint32_t>(n), m_pagesPerBlock);
    ForEachBadBlock([&](uint32_t b, uint32_t* devBlocks, uint8_t bad) {
        ProgramPagesOnDuts(b, devBlocks, bad, pages, mark.get());
    });
    ResetDevice();
    ChipEnable(false);
}

// Programs the fixed mark page into all pages of the listed bad blocks, unlike
// MarkListedBadBlocks(), which takes both the page and the page count from the scheme.
void StdNand::MarkBadBlock() {
    if (m_mainWords != 2048) Raise(ERR_ALGORITHM, __LINE__, "MarkBadBlock() can only run with large page device!");
    // A 2112-byte page's marks: byte 5 of each 16-byte spare section; the
    // rest of the real page stays 0xFF.
    HostBlock mark(m_flashApi_p, m_pageBytes);
    if (mark.get() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No Enough Memory!");
    std::memset(mark.get(), 0xFF, m_pageBytes);
    // The spare area starts at 0x800 (2048), so 0x805 is byte 5 of its first section and 0x815 is
    // byte 5 of the second, 16 bytes on. The size test keeps the writes inside the buffer when the
    // page is shorter.
    for (uint32_t off : {0x805u, 0x815u, 0x825u, 0x835u})
        if (off < m_pageBytes) mark.get()[off] = 0x00;
    ForEachBadBlock([&](uint32_t b, uint32_t* devBlocks, uint8_t bad) {
        ProgramPagesOnDuts(b, devBlocks, bad, m_pagesPerBlock, mark.get());
    });
    ResetDevice();
    ChipEnable(false);
}
