// StdNand bad-block scan: every device's marks, on all sockets at once, into
// a table of one byte per device block (bit i set = bad on DUT i + 1).
//
// Default style: the factory marks at the mark pages (pages 0 and 1 unless
// the device flags name others), the spare word at the mark offset compared
// with all ones under the mark mask. Page-check style: pages and expected
// words named by the scheme. Table style: table pages the scheme reads back.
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

// ---------------------------------------------------------------- mark pages

int StdNand::GetBBMarkPages(int /*blk*/) {
    // A negative cache means not counted yet. The count comes from the device flags alone, so one
    // value serves all blocks.
    if (m_markPagesCache < 0) {
        const uint32_t f = m_devParms_p->devFlags.get();
        const uint32_t sel[4] = {0x40, 0x2000, 0x20, 0x10};
        int n = 0;
        for (uint32_t bit : sel)
            if ((f & bit) != 0) ++n;
        // Each flag names one mark page. Flags 0x60 give two pages; no flag also gives two, which
        // are then pages 0 and 1.
        m_markPagesCache = n == 0 ? 2 : n;
    }
    return m_markPagesCache;
}

// Maps the j-th mark page to its page number, in the order of the table below. With flags 0x60 and
// 64 pages per block, j = 0 gives page 0, j = 1 gives page 62 and j = 2 gives -1. Callers have to
// skip -1.
int StdNand::GetRealBBMarkPage(int blk, int j) {
    const uint32_t f = m_devParms_p->devFlags.get();
    if ((f & (0x40u | 0x2000u | 0x20u | 0x10u)) == 0) return j;
    // The cache has one slot for each of the four flags, so a larger j must not reach it.
    if (j > 3) {
        dbgprintf("GetRealBBMarkPage non right condition met! flags 0x%X, result %d, block %d\n", f, j, blk);
        return j;
    }
    // In the cache -2 records that the page is known not to exist; other negative values mean that
    // it has not been looked up.
    if (m_markPageCache[j] == -2) return -1;
    if (m_markPageCache[j] >= 0) return m_markPageCache[j];
    const struct {
        uint32_t bit;
        int page;
    } sel[4] = {{0x40, 0},
                {0x2000, 1},
                {0x20, static_cast<int>(m_pagesPerBlock) - 2},
                {0x10, static_cast<int>(m_pagesPerBlock) - 1}};
    int k = 0, result = -1;
    for (const auto& s : sel) {
        if ((f & s.bit) == 0) continue;
        // k counts just the flags that are set, so j selects the j-th of those and not the j-th
        // row of the table.
        if (k++ == j) {
            result = s.page;
            break;
        }
    }
    m_markPageCache[j] = result < 0 ? -2 : result;
    return result;
}

bool StdNand::IsBlockBad(uint32_t dut, uint32_t blk) {
    if (blk >= m_DevBlocks) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: nBlockNum<m_DevBlocks");
    // The range is tested again so that a block outside the device answers false, without a table
    // read, if the error report returns.
    return blk < m_DevBlocks && (m_PrimaryBadBlockInfo_p[blk] & (1u << dut)) != 0;
}

// ---------------------------------------------------------------- the scan

// The ID check before a block: false when a failure report answered stop.
bool StdNand::ScanIdCheck(uint32_t blk) {
    const uint16_t mfr = m_devParms_p->mfrId.get();
    ChipEnable(false);
    // Devices with flag 0x2 get one extra ID command before the one whose answer is compared.
    if ((m_devParms_p->devFlags.get() & 0x2u) != 0) {
        IdCommand();
        CompareSet(mfr);
    }
    IdCommand();
    uint16_t expected = mfr;
    CompareSet(expected);
    CompareMaskSet(m_busMask);
    // Successive reads after an ID command deliver the maker code first and the device code next,
    // so the order of the two comparisons is fixed. The second is made only if the first matched
    // on all sockets.
    uint8_t bad = GangRead() & 0xF;
    if (bad == 0) {
        // expected follows the code being compared, so that the report shows the value that was
        // missed.
        expected = static_cast<uint16_t>(m_devId);
        CompareSet(expected);
        bad = GangRead() & 0xF;
    }
    if (bad == 0) return true;
    char head[96];
    std::snprintf(head, sizeof head, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%u on socket(s): ", blk);
    PostSocketList(head, bad);
    return MisCompare(DEV_OP_IDCHECK, bad, 0, expected);
}

// Fills the table either through the scheme's own style or through the default scan, and returns 0
// or 1. A scheme style only collects results in the scheme; BB_GetBadBlockInfo then turns them
// into the table.
int StdNand::BadBlockMemUpdate(uint8_t* table) {
    FlashProgAPI* host = m_flashApi_p;
    // Used in DefaultScanBlock to choose which half of a 16-bit word carries an 8-bit mark.
    const int odd = host->HostQuery50(8);
    host->BadBlockScanNotify(0);
    if (ResetDevice() != 0) return 1;
    SetChipECC(0);
    m_bb_mgr_p->BB_InitialHandleBBMark();

    // Later returns go through here, so the compare mask changed by the scans is put back and the
    // host gets its closing notice.
    auto finish = [&](int result) {
        CompareMaskSet(m_busMask);
        host->BadBlockScanNotify(1);
        return result;
    };

    bool defaultScan = true;
    // m_bbDetection decides how far the scheme's style counts: 0 goes straight to the default
    // scan, 1 makes a failure of the style an error, and larger values fall back to the default
    // scan.
    if (m_bbDetection != 0 && m_markStyle != BBMARK_DEFAULT) {
        ChipEnable(false);
        if (m_markStyle == BBMARK_TABLE) ScanTable();
        else if (m_markStyle == BBMARK_PAGECHECK) ScanPageCheck();
        // The styles may leave no socket active, and then there is nothing left to scan.
        if (ActiveDuts() == 0) {
            dbgprintf("No active sockets left!\n");
            return finish(1);
        }
        if (m_bb_mgr_p->BB_GetBadBlockInfo(table) != 0) {
            dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            defaultScan = false;
        } else if (m_bbDetection > 1) {
            host->EvtLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
            // The fallback starts from a reset device, because a style may have stopped in the
            // middle of a read.
            if (ResetDevice() != 0) return finish(1);
        } else {
            host->EvtLogPost("BB mark style As error met\n");
            MisCompare(DEV_OP_BADBLOCK_AREA, ActiveDuts(), 0, 0);
            return finish(1);
        }
    }

    int result = 0;
    if (defaultScan) {
        ChipEnable(false);
        int marksInARow = 0;
        for (uint32_t d = 0; d < m_numDies; ++d) {
            SwitchToDie(d);
            for (uint32_t blk = m_dies_p[d].firstBlock; blk <= m_dies_p[d].lastBlock; ++blk) {
                // On devices with flag 0x2 the block after a marked one is scanned without an ID
                // check. If blocks 10 and 11 are marked and 12 is good, the check runs before 10,
                // is skipped before 11 and 12, and runs again before 13.
                const bool skipId = (m_devParms_p->devFlags.get() & 0x2u) != 0 && marksInARow > 0;
                if (skipId) {
                    marksInARow = 0;
                } else if (!m_idCheckOff && !ScanIdCheck(blk)) {
                    return finish(1);
                }
                const int r = DefaultScanBlock(table, blk, odd);
                // Tested first because -1 has all bits set and would otherwise pass for a time-out
                // with marks found.
                if (r < 0) return finish(1);  // a reset before a mark read failed
                // The remaining blocks are still scanned, so the table is filled as far as
                // possible.
                if (r & 2) result = 1;        // a busy time-out: the scan fails at its end
                if (r & 1) ++marksInARow;
            }
            SetDutsState(0xFF);
        }
    }
    if (ResetDevice() != 0) result = 1;
    return finish(result);
}

// One block of the default scan. Bit 0 of the answer: marks found; bit 1: a
// mark read timed out; -1: a reset before a mark read failed.
int StdNand::DefaultScanBlock(uint8_t* table, uint32_t blk, int odd) {
    const uint32_t cmdFlags = m_devParms_p->cmdFlags.get();
    const uint32_t devFlags = m_devParms_p->devFlags.get();
    // Either flag selects the large-page command set: 0x00 and 0x30 around the address, instead of
    // 0x50 before it.
    const bool large = (cmdFlags & 0x11u) != 0;
    const bool special = m_bb_mgr_p->HasSpecialBBmark() != 0;
    const bool shortForm = m_AleStyle <= 1;
    const uint8_t m = ActiveDuts();
    uint32_t dieBlk[4];
    BlockNumTranslate(blk, nullptr, dieBlk, nullptr);
    uint8_t bits = 0;
    int answer = 0;
    // On large pages the column counts from the start of the page, so the main area is added;
    // command 0x50 already points into the spare area. With 2048 main words and offset 0 the
    // column is 2048, sent as 0x00, 0x08. A special descriptor is compared from the start of the
    // spare area.
    const uint32_t column = (special ? 0 : m_BadBlkmarkOffset) + (large ? m_mainWords : 0);
    const int cycles = m_AleStyle == 0 ? 3 : (m_AleStyle == 1 || m_AleStyle == 2 || m_AleStyle == 4) ? 4 : 5;

    for (int j = 0; j < GetBBMarkPages(static_cast<int>(blk)); ++j) {
        const int pg = GetRealBBMarkPage(static_cast<int>(blk), j);
        // Mark pages that do not exist come back as -1 and are passed over.
        if (pg < 0 || static_cast<uint32_t>(pg) >= m_pagesPerBlock) continue;
        const uint32_t page = static_cast<uint32_t>(pg);
        // Devices with flag 0x40 are deselected, selected and reset before each mark read, not
        // just once per block.
        if ((m_devParms_p->resetFlags.get() & 0x40u) != 0) {
            ChipEnable(true);
            ChipEnable(false);
            Cmd(0xFF);
            if (BusyWait(static_cast<int>(m_resetTimeout), READ, 0, true) != 0) return -1;
        }
        // Each socket gets its own address bytes, because the same blk can translate to different
        // device blocks.
        uint16_t bytes[4][6] = {};
        for (int i = 0; i < 4; ++i) {
            // The row is the page number within the die. Block 100, page 1 with 64 pages per block
            // is 6401, or 0x1901, so the low row byte is 0x01 and the next 0x19. The short form
            // has one column byte before the row, the long form two.
            const uint32_t row = dieBlk[i] * m_pagesPerBlock + page;
            const uint32_t v[6] = {column, column >> 8, row, row >> 8, row >> 16, row >> 24};
            const uint32_t s[4] = {column, row, row >> 8, row >> 16};
            for (int k = 0; k < (shortForm ? 4 : 6); ++k)
                bytes[i][k] = static_cast<uint16_t>((shortForm ? s[k] : v[k]) & 0xFF);
        }
        Cmd(large ? 0x00 : 0x50);
        // Each pass sends byte k of all four addresses in one cycle. The cycle count leaves the
        // unused high row bytes unsent.
        for (int k = 0; k < cycles; ++k) {
            const uint16_t cycle[4] = {bytes[0][k], bytes[1][k], bytes[2][k], bytes[3][k]};
            AddrCycle(cycle);
        }
        if (large) Cmd(0x30);
        const uint32_t a = DeviceAddrCompute(dieBlk[0], page) + (special ? 0 : m_BadBlkmarkOffset) +
                           (large ? m_mainWords : 0);
        // A time-out leaves the remaining mark pages unread; marks found on earlier pages still go
        // into the table.
        if (BusyWait(static_cast<int>(m_read_timeout), READ, a, true) != 0) {
            answer |= 2;
            break;
        }
        if (large) {
            // The read command is given again after the wait, so that the following cycles deliver
            // array data and not status.
            Cmd(0x00);
            if ((cmdFlags & 0x10u) != 0) Cmd(0x30);
        } else {
            Cmd(0x50);
        }

        // The mark comparison.
        CompareSet((devFlags & 0x80u) != 0 ? 0x0000 : 0xFFFF);
        uint16_t mask = m_BBMarkCompMask;
        // An 8-bit mark on a 16-bit bus occupies half of the word, so the mask set up for whole
        // words does not fit.
        if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) mask = odd != 0 ? 0xFF00 : 0x00FF;
        CompareMaskSet(mask);
        m_nandApi_p->SetDataPins(0xFFFF, true);
        uint8_t c;
        if (special) c = static_cast<uint8_t>(SpecialBBmarkCompare(m_bb_mgr_p->GetSpecialBBmark()) & 0xF);
        else if (m_DataWidth == 16 && m_mainWords < 1024)
            c = static_cast<uint8_t>(SpecialBBmarkCompare(m_defaultBBmark, m_BadBlkmarkOffset) & 0xF);
        else c = static_cast<uint8_t>(GangRead() & 0xF);
        // A socket that matched zero is the bad one. With m = 0xF and differences 0xD the result
        // is 0x2. The AND with m keeps inactive sockets from turning bad through the inversion.
        if ((devFlags & 0x80u) != 0) c = static_cast<uint8_t>(m & ~c & 0xF);
        CompareMaskSet(m_busMask);
        for (int i = 0; i < 4; ++i) {
            if ((c & (1u << i)) == 0) continue;
            uint16_t v = hw::Bus().Read16(m_readRegs[i]);
            if (m_DataWidth == 8) v &= 0xFF;
            if (v != 0)
                dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %u, page %u on DUT%d\n",
                          static_cast<unsigned>(v), blk, page, i + 1);
        }
        if (c != 0) answer |= 1;
        // A mark on one page is enough, so the results of the pages are joined.
        bits |= c;
    }

    // Writes a full page of zeros to the mark pages of each newly found bad block, only on the
    // sockets where it is bad. This happens after the mark pages have been read, so the scan
    // result is not affected.
    if (m_fillInitialBB && bits != 0) {
        HostBlock zeros(m_flashApi_p, m_pageBytes);
        if (zeros.get() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the zero page");
        std::memset(zeros.get(), 0, m_pageBytes);
        const uint32_t same[4] = {blk, blk, blk, blk};
        for (int i = 0; i < 4; ++i) {
            if ((bits & (1u << i)) == 0) continue;
            for (int j = 0; j < GetBBMarkPages(static_cast<int>(blk)); ++j) {
                const int pg = GetRealBBMarkPage(static_cast<int>(blk), j);
                if (pg >= 0) PageProgramDut(i, blk, same, pg, zeros.get(), m_pageWords);
            }
        }
    }
    // Replaces the old entry, so marks from an earlier scan do not survive. Bits 0x05 mean bad on
    // the first and third sockets.
    table[blk] = bits;
    return answer;
}

// Table style: the scheme's table pages, read word by word into one buffer per DUT.
int StdNand::ScanTable() {
    // The return value is 0 even when the loop stops early. Whether the pages were good enough
    // shows in the scheme's answer to BB_GetBadBlockInfo.
    FlashProgAPI* host = m_flashApi_p;
    HostBlock b0(host, m_pageWords * 2), b1(host, m_pageWords * 2), b2(host, m_pageWords * 2), b3(host, m_pageWords * 2);
    if (!b0.get() || !b1.get() || !b2.get() || !b3.get()) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory allocated\n");
    uint16_t* bufs[4] = {b0.words(), b1.words(), b2.words(), b3.words()};
    const bool large = (m_devParms_p->cmdFlags.get() & 0x11u) != 0;
    // Caps the page count given by the scheme at the number of pages in the device.
    const uint64_t limit = uint64_t{m_pagesPerBlock} * m_DevBlocks;
    const int numPages = m_bb_mgr_p->BB_TableGetNumPages();
    for (int i = 0; static_cast<uint64_t>(i) < limit && i < numPages; ++i) {
        int blk = 0, page = 0;
        m_bb_mgr_p->BB_TableQueryPage(i, blk, page);
        // The scheme's numbers are checked before use, because they go straight into the address.
        if (blk < 0 || static_cast<uint32_t>(blk) >= m_DevBlocks || page < 0 ||
            static_cast<uint32_t>(page) >= m_pagesPerBlock)
            Raise(ERR_ADDR_RANGE, __LINE__, "table page outside the device");
        uint32_t dieBlk[4], die[4];
        BlockNumTranslate(static_cast<uint32_t>(blk), nullptr, dieBlk, die);
        SwitchToDie(die[0]);
        if (!m_idCheckOff && !ScanIdCheck(static_cast<uint32_t>(blk))) break;
        SwitchToDie(die[0]);
        if (ReadPageSetup(static_cast<uint32_t>(blk), dieBlk, static_cast<uint32_t>(page), large, true) != 0) break;
        for (uint32_t w = 0; w < m_pageWords; ++w) {
            m_nandApi_p->SetDataPins(0xFFFF, true);
            // The returned flags are not used: the read clocks one word out of all sockets at
            // once, and the words are then fetched from each socket's register.
            GangRead();
            for (int d = 0; d < 4; ++d) bufs[d][w] = hw::Bus().Read16(m_readRegs[d]);
        }
        // Zero from the scheme ends the scan, so further table pages are read only while it asks
        // for them.
        if (m_bb_mgr_p->BB_TableAnalyzeResult(i, bufs) == 0) break;
    }
    return 0;
}

// Compares in hardware and hands the scheme one word of socket flags per data word, not the data
// itself. The three buffers hold the expected words, the masks and those flags, and are reused for
// every page.
int StdNand::ScanPageCheck() {
    FlashProgAPI* host = m_flashApi_p;
    HostBlock exp(host, m_pageWords * 2);
    if (!exp.get()) Raise(ERR_SPECIAL_FEATURE, __LINE__, "NO enough memory for pcompdata\n");
    HostBlock mask(host, m_pageWords * 2);
    if (!mask.get()) Raise(ERR_SPECIAL_FEATURE, __LINE__, "NO enough memory for pcompmask\n");
    HostBlock res(host, m_pageWords * 2);
    if (!res.get()) Raise(ERR_SPECIAL_FEATURE, __LINE__, "NO enough memory for pcompresult\n");
    const bool large = (m_devParms_p->cmdFlags.get() & 0x11u) != 0;
    bool go = true;
    for (uint32_t d = 0; d < m_numDies && go; ++d) {
        SwitchToDie(d);
        for (uint32_t blk = m_dies_p[d].firstBlock; blk <= m_dies_p[d].lastBlock && go; ++blk) {
            if ((m_devParms_p->cmdFlags.get() & 0x20000u) != 0) {
                ChipEnable(true);
                ChipEnable(false);
            }
            if (!m_idCheckOff && !ScanIdCheck(blk)) {
                go = false;
                break;
            }
            uint32_t dieBlk[4];
            BlockNumTranslate(blk, nullptr, dieBlk, nullptr);
            const int pages = m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(blk));
            for (int j = 0; j < static_cast<int>(m_pagesPerBlock) && j < pages; ++j) {
                int page = 0;
                // The scheme chooses the page and fills the expected words and masks, so both are
                // fresh before the read.
                m_bb_mgr_p->BB_MarkQueryPage(j, static_cast<int>(blk), page, exp.words(), mask.words());
                if (page < 0 || static_cast<uint32_t>(page) >= m_pagesPerBlock)
                    Raise(ERR_ADDR_RANGE, __LINE__, "mark page outside the block");
                // A failed read gives up the rest of this block, but the scan goes on with the
                // next one.
                if (ReadPageSetup(blk, dieBlk, static_cast<uint32_t>(page), large, true) != 0) break;
                for (uint32_t w = 0; w < m_pageWords; ++w) {
                    // Mask and expected value may differ from word to word, so both registers are
                    // loaded before the read that uses them.
                    CompareMaskSet(mask.words()[w]);
                    CompareSet(exp.words()[w]);
                    m_nandApi_p->SetDataPins(0xFFFF, true);
                    res.words()[w] = GangRead();
                }
                const int r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, static_cast<int>(blk), res.words());
                // The high byte of the answer names sockets. One that is still active there ends
                // the whole scan: 0x0200 stops it if the second socket is active.
                if (((r >> 8) & ActiveDuts()) != 0) {
                    go = false;
                    break;
                }
            }
        }
    }
    return 0;
}

// The read command of the table and page-check styles: 0 data ready, 1 failed.
int StdNand::ReadPageSetup(uint32_t blk, const uint32_t* dieBlk, uint32_t page, bool large, bool scan) {
    (void)scan;
    // Large pages need command 0x30 after the address to start the read, then a wait, then 0x00 to
    // bring the data back to the pins. On small pages the address itself starts the read.
    if (large) {
        if (BlkAddSet(0x00, false, blk, dieBlk, page, m_read_timeout, false) != 0) {
            dbgprintf("BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                      "m_read_timeout) != 0\n");
            return 1;
        }
        Cmd(0x30);
        if (BusyWait(static_cast<int>(m_read_timeout), READ, DeviceAddrCompute(blk, page), true) != 0) {
            dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return 1;
        }
        Cmd(0x00);
        return 0;
    }
    if (BlkAddSet(0x00, true, blk, dieBlk, page, m_read_timeout, false) != 0) {
        dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n");
        return 1;
    }
    return 0;
}
