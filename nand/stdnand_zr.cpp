// StdNand on the streaming engine (Zephrun): program and verify with the
// image streaming from the programmer's mass storage into the ring of page
// RAM, 512-byte sectors at a time, and the page engine working on the ring.
//
// The ring is kept in step with the image: the stream holds every block of
// the job's range from the job's position on, so block b of the range lies
// at stream offset (b - first) x block bytes. Each page's bytes pass the ring
// once, whether the engine takes them, the processor writes the page per
// socket, or the block is not selected (its pages are read out into a
// scratch page). Counters, in bytes: requested (asked of the mass storage),
// needed (what the pages so far consume, one page ahead of the engine) and
// the read offset (the ring offset of the next page).
#include <algorithm>
#include <cstring>

#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/console.h"

namespace {

constexpr uint64_t kHalf = 0x2000;  // 16 sectors: what the mass storage holds when it is positioned
constexpr uint64_t kSector = 512;
constexpr const char* kFillText = "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS";
constexpr const char* kPagesText = "assert failed: nNumPages_MS > 0";
constexpr const char* kDrainPagesText = "assert failed: nNumPages_MS>0";
constexpr uint8_t kPseudoFill = 0xDE;
constexpr uint32_t kPseudoRun = 8;

// A host page given back however the job ends.
struct ScratchPage {
    FlashProgAPI* host;
    uint8_t* p = nullptr;
    explicit ScratchPage(FlashProgAPI* h) : host(h) {}
    ~ScratchPage() {
        if (p != nullptr) host->MemFree(p);
    }
    ScratchPage(const ScratchPage&) = delete;
    ScratchPage& operator=(const ScratchPage&) = delete;
};

// The private one-page window of a per-socket page, freed on every exit.
struct PseudoPage {
    FlashProgAPI* host;
    ImagePageInfo rec{};
    explicit PseudoPage(FlashProgAPI* h) : host(h) {}
    ~PseudoPage() {
        if (rec.beg_data_p != nullptr) host->MemFree(rec.beg_data_p);
    }
    PseudoPage(const PseudoPage&) = delete;
    PseudoPage& operator=(const PseudoPage&) = delete;
};

}  // namespace

// ---------------------------------------------------------------- mass storage

int StdNand::ZR_Seek(uint64_t pos, uint64_t& requested, uint64_t& needed, uint64_t& loaded, uint64_t& readOffset) {
    (void)loaded;  // left as the caller set it
    m_nandApi_p->SD_MassStorageWaitDone();
    uint64_t a = 0, b = 0, c = 0;
    m_flashApi_p->MassStorageCtrl(1, &a, &b, &c);
    if (a != 1) Raise(ERR_ALGORITHM, __LINE__, nullptr);
    if (b != pos) {
        dbgprintf("StdNand::PV_ZR: runnning Seek\n");
        a = 1;
        b = pos;
        c = 0;
        if (!m_flashApi_p->MassStorageCtrl(3, &a, &b, &c)) Raise(ERR_ZR_SEEK, __LINE__, nullptr);
    }
    requested = kHalf;
    needed = 0;
    readOffset = 0;
    if (m_nandApi_p->ZR_MassStorageGetCurrentBRAMBuffer() == 1) {
        requested += kHalf;
        needed += kHalf;
        readOffset += kHalf;
    }
    m_nandApi_p->SD_MassStorageWaitDone();
    m_nandApi_p->ZR_MassStorageSetAddrWrapMode(true);
    m_nandApi_p->ZR_MassStorageSetBRAMAddr(static_cast<uint32_t>(requested));
    return 1;
}

// Asks the mass storage for the sectors the next page needs.
void StdNand::ZrTopUp(ZrRing& r, const char* assertText) {
    if (r.needed <= r.requested) return;
    const uint64_t n = (r.needed - r.requested + kSector - 1) / kSector;
    if (n < 1) Raise(ERR_ASSERT, __LINE__, assertText);
    m_nandApi_p->SD_MassStorageWaitDone();
    m_nandApi_p->SD_MassStorageLoad(static_cast<int>(n));
    r.requested += n * kSector;
    r.loaded += n;
}

// One page through the ring without a device: read out past the byte
// counters into the scratch page.
void StdNand::ZrPassPage(ZrRing& r, uint8_t* scratch, const char* assertText) {
    r.needed = std::max(r.needed, r.readOffset + m_pageBytes);
    ZrTopUp(r, assertText);
    m_nandApi_p->SD_MassStorageWaitDone();
    m_nandApi_p->ZR_CopyBRAMBuffer(scratch, m_pageBytes, static_cast<uint32_t>(r.readOffset % ZR_PAGE_RAM_SIZE), true);
    r.readOffset += m_pageBytes;
}

// ---------------------------------------------------------------- private page

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& rec, int block, int page) {
    uint8_t* buf = static_cast<uint8_t*>(m_flashApi_p->MemAlloc(m_pageBytes));
    if (buf == nullptr) Raise(ERR_ASSERT, __LINE__, "assert failed: impi.beg_data_p != NULL");
    std::memset(buf, kPseudoFill, m_pageBytes);
    const uint64_t offset = (uint64_t(static_cast<uint32_t>(block)) * m_pagesPerBlock + static_cast<uint32_t>(page)) *
                            m_pageBytes;
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", block, page, static_cast<unsigned>(offset & 0xFFFFFFFFu));
    rec = ImagePageInfo{};
    rec.beg_data_p = buf;
    rec.end_data_p = buf + m_pageBytes - 1;
    rec.beg_offset_lo = static_cast<uint32_t>(offset);
    rec.beg_offset_hi = static_cast<uint32_t>(offset >> 32);
    rec.first_sector = static_cast<uint32_t>(block);
    rec.num_sectors = 1;
    rec.flag0 = 0;
    rec.flag1 = 1;
    rec.count0 = 1;
    rec.count1 = 1;
    rec.flag2 = 0;
    rec.source_mode = 1;
    rec.stream_pos_lo = static_cast<uint32_t>(offset);
    rec.stream_pos_hi = static_cast<uint32_t>(offset >> 32);
    return 1;
}

// The page goes back first: a scheme that left it unfilled is an error, and
// the error must not keep the page.
void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& rec) {
    uint8_t* buf = rec.beg_data_p;
    if (buf == nullptr) return;
    const uint32_t n = m_pageBytes;
    auto run = [&](const uint8_t* from) {
        return n >= kPseudoRun && std::all_of(from, from + kPseudoRun, [](uint8_t v) { return v == kPseudoFill; });
    };
    const bool unfilled = run(buf) || run(buf + n - std::min(n, kPseudoRun));
    m_flashApi_p->MemFree(buf);
    rec.beg_data_p = nullptr;
    rec.end_data_p = nullptr;
    if (unfilled) Raise(ERR_ALGORITHM, __LINE__, "ZR not compatible with this BBM\n");
}

// ---------------------------------------------------------------- the job

// The engine's result of the page it ran last (program or compare), taken
// once; nothing when no engine page is pending. A stop answer counts only
// while the stream position is the previous job's.
int StdNand::ZrResult(DEV_OP_E op, uint32_t b, int64_t& pending, bool changed, const char* text, bool report) {
    if (pending < 0) return 0;
    const uint32_t p = static_cast<uint32_t>(pending);
    pending = -1;
    uint16_t f = m_nandApi_p->SM_VerData_GetResult();
    if (!report || f == 0) return 0;
    if (op == DEV_OP_VERIFY) f = ProcessVerifyBitFail(b, p, f, nullptr);
    if ((f & 0xFFFF) == 0) return 0;
    dbgprintf(text, b, p);
    // Recorded in LM_Phapi as on every path, then reported to the host.
    const bool go = MisCompare(op, static_cast<uint8_t>(f & 0xFF), b << 12 | p, 0);
    if (go || changed) return 0;
    return op == DEV_OP_PROGRAM ? RES_PROG_FAIL : RES_VERIFY_FAIL;
}

int StdNand::ZrPage(ImagePageInfo& info, DEV_OP_E op, uint32_t b, uint32_t p, uint32_t* devBlocks, uint32_t spare,
                    uint8_t blockMask, bool changed, ZrRing& r, int64_t& pending) {
    const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
    if (words != m_pageWords) Raise(ERR_SPECIAL_FEATURE, __LINE__, "ZR des not support  partial page yet\n");
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
    PseudoPage pseudo(m_flashApi_p);
    if (mode == DATA_MODE_GANG) {
        const uint64_t window = uint64_t{info.beg_offset_hi} << 32 | info.beg_offset_lo;
        const uint64_t offset = (uint64_t{b} * m_pagesPerBlock + p) * m_pageBytes;
        const uint8_t* expected = offset >= window ? info.beg_data_p + (offset - window) : nullptr;
        if (expected == nullptr || data[0] != expected) {
            dbgprintf("This special BBM might can't run with ZR\n");
            Raise(ERR_SPECIAL_FEATURE, __LINE__, "buf_p != data_pp[0]");
        }
    } else if (mode == DATA_MODE_SET) {
        CreatePseudoImagePageInfo(pseudo.rec, static_cast<int>(b), static_cast<int>(p));
        DATA_MODE_E own = DATA_MODE_SET;
        for (auto& d : data) d = nullptr;
        m_bb_mgr_p->PageDataGet(b, p, own, data, pseudo.rec);
    } else {
        Raise(ERR_SPECIAL_FEATURE, __LINE__, nullptr);
    }
    uint32_t addr[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(devBlocks, p, addr);
    m_nandApi_p->SM_SetNandAddr(addr, m_bank);
    int result = ZrResult(op, b, pending, changed, "Prog/Verify fail @ blk %u, page %u\n", true);
    m_nandApi_p->SD_MassStorageWaitDone();
    const uint32_t n = words > spare ? words - spare : 0;
    if (mode == DATA_MODE_GANG) {
        m_nandApi_p->ZR_StartOp(op, n, static_cast<uint32_t>(r.readOffset % ZR_PAGE_RAM_SIZE), true, changed, m_bank);
        pending = p;
    } else {
        // Only the DUTs the scheme gives a page to take part.
        const uint8_t m = CheckDutlife(DATA_MODE_SET, data) & blockMask;
        if (m != 0) {
            const bool some = m != blockMask;
            if (!some || SetDutsState(m)) {
                int rs;
                if (op == DEV_OP_PROGRAM) {
                    rs = SetPageProgram(b, devBlocks, p, data, words, 0);
                } else {
                    m_nandApi_p->SM_ResetSwitchMask();
                    rs = PageReadSetup(b, devBlocks, p, true);
                    if (rs == 0) rs = PageVerifySet(b, p, data, n);
                    m_nandApi_p->SM_SetSwitchMask(2, 0);
                }
                if (result == 0) result = rs;
            }
            if (some) SetDutsState(blockMask);
        }
        DestroyPseudoImagePageInfo(pseudo.rec);
    }
    if (p + 1 < m_pagesPerBlock) {
        r.needed += m_pageBytes;
        ZrTopUp(r, kPagesText);
    }
    r.readOffset += m_pageBytes;
    m_bank = !m_bank;
    return result;
}

int StdNand::PV_ZR(ImagePageInfo& info, DEV_OP_E op) {
    if (op != DEV_OP_BLANKCHECK && op != DEV_OP_PROGRAM && op != DEV_OP_VERIFY) Raise(ERR_ASSERT, __LINE__, nullptr);
    const char* name = op == DEV_OP_PROGRAM ? "Program" : op == DEV_OP_VERIFY ? "Verify " : "Blank  ";
    const uint32_t* cur = m_flashApi_p->CurrentOpGet();
    const uint32_t bound =
        (cur != nullptr && *cur == OP_CODE_VERIFY_READ) ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t first = info.first_sector;
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + info.num_sectors, bound));
    dbgprintf("StdNand::PV_ZR runs blk %u to %u\n", first, end - 1);
    EnginePageFitCheck(__LINE__);

    const bool noPos = info.stream_pos_hi == 0xFFFFFFFFu && info.stream_pos_lo == 0xFFFFFFFFu;
    const uint64_t pos = noPos ? (uint64_t{info.beg_offset_hi} << 32 | info.beg_offset_lo)
                               : (uint64_t{info.stream_pos_hi} << 32 | info.stream_pos_lo);
    const bool changed = pos != m_streamPos;
    ZrRing r;
    ZR_Seek(pos, r.requested, r.needed, r.loaded, r.readOffset);
    r.base = r.readOffset;

    int result = 0;
    const bool resetFailed = ResetDevice() != 0;
    ChipEnable(false);
    const bool stop = m_flashApi_p->SysEvtChk() != 0;
    if (resetFailed || stop) result = RES_PROG_FAIL;
    if (first < end) dbgprintf("StdNand::%s_ZR() blk %u to %u\n", name, first, end - 1);
    m_nandApi_p->SM_Clear();

    ScratchPage scratch(m_flashApi_p);
    auto scratchPage = [&]() {
        if (scratch.p == nullptr) scratch.p = static_cast<uint8_t*>(m_flashApi_p->MemAlloc(m_pageBytes));
        if (scratch.p == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No Enough Memory!");
        return scratch.p;
    };
    // A block no device takes: its pages pass the ring all the same.
    auto passBlock = [&]() {
        for (uint32_t p = 0; p < m_pagesPerBlock; ++p) ZrPassPage(r, scratchPage(), kPagesText);
        if (r.requested != r.needed) Raise(ERR_ASSERT, __LINE__, kFillText);
    };

    uint32_t b = first;
    for (; b < end && result == 0; ++b) {
        if (m_flashApi_p->SysEvtChk() != 0) {
            result = RES_ABORTED;
            break;
        }
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b + m_blockBase))) {
            passBlock();
            continue;
        }
        uint32_t spare = 0;
        if (op == DEV_OP_VERIFY) {
            m_pageAllowance = std::min<uint32_t>(
                m_pageErrBits[0], static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b))));
            const int budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
            for (auto& x : m_blockErrBudget) x = static_cast<uint32_t>(budget);
            if (QueryExpOnChipECCState(static_cast<int>(b)) != 0) spare = m_spareWords;
        }
        uint32_t phys[4], devBlocks[4], dies[4];
        BlockNumTranslate(b, phys, devBlocks, dies);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        // A DUT without a block on the device sits the block out.
        const uint8_t blockMask = DutsWithBlocks(devBlocks);
        if ((blockMask & ActiveDuts()) == 0 || (blockMask != 0xF && !SetDutsState(blockMask))) {
            if (blockMask != 0xF) SetDutsState(0xFF);
            passBlock();
            continue;
        }
        for (uint32_t d = 0; d < m_numDies && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            m_nandApi_p->SM_SetSwitchMask(2, 0);
            CompareMaskSet(DataCompareMask());
            r.needed += m_pageBytes;
            ZrTopUp(r, kPagesText);
            m_bank = false;
            int64_t pending = -1;
            uint32_t p = 0;
            for (; p < m_pagesPerBlock && result == 0; ++p)
                result = ZrPage(info, op, b, p, devBlocks, spare, blockMask, changed, r, pending);
            const int last = ZrResult(op, b, pending, changed, "Final Prog/Verify fail @ blk %u, page %u\n", result == 0);
            if (result == 0) result = last;
            // A block stopped part-way leaves the counters mid-page; the
            // fill level is checked on whole blocks.
            if (p == m_pagesPerBlock && r.requested != r.needed) Raise(ERR_ASSERT, __LINE__, kFillText);
            m_nandApi_p->SM_ResetSwitchMask();
        }
        if (blockMask != 0xF) SetDutsState(0xFF);
    }

    // The rest of the range passes the byte counters when the job streamed
    // from a new position.
    const uint64_t total = r.base + uint64_t{end > first ? end - first : 0} * m_pagesPerBlock * m_pageBytes;
    if (changed && r.readOffset < total) {
        dbgprintf("StdNand::%s_ZR() blk %u to %u - Calc CRC\n", name, b, end - 1);
        while (r.readOffset < total) ZrPassPage(r, scratchPage(), kDrainPagesText);
        if (r.requested != r.needed) Raise(ERR_ASSERT, __LINE__, kFillText);
    }

    m_nandApi_p->SD_MassStorageWaitDone();
    m_nandApi_p->ZR_MassStorageSetAddrWrapMode(false);
    m_nandApi_p->SD_MassStorageSetNumPages(16);
    m_nandApi_p->SM_ResetSwitchMask();
    m_streamPos = pos;
    if (r.loaded > 0) {
        uint64_t a = 1, at = pos + r.loaded * kSector, c = 0;
        m_flashApi_p->MassStorageCtrl(2, &a, &at, &c);
    }
    if (result == 0) result = ProgStatusCheck();
    if (ResetDevice() != 0) result = RES_PROG_FAIL;
    return result;
}
