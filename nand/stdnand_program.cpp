// StdNand program job, plain path: every NAND cycle driven through the FPGA
// ports. The status of page n - 1 is polled just before page n's command, so
// a failing page is found at the next page (or by the closing status check).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "nand/host_buffer.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {
constexpr const char* kFile = "stdnand";
constexpr uint32_t kNone = 0xFFFFFFFFu;

// An empty range counts as all ones. Erased NAND cells read 0xFF, so a range that passes here
// needs no programming; the free-page analysis and the image-tail warning both rest on that.
bool AllFF(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}
}  // namespace

// A DUT whose block is outside the device this time takes no part.
uint8_t StdNand::DutsWithBlocks(const uint32_t* devBlocks) const {
    // Bit i stands for socket i. With m_DevBlocks at 1024 and device blocks 5, 1024, 7 and
    // 0xFFFFFFFF the answer is 0x05, so ProgramBlock_Std works on the first and third sockets.
    uint8_t m = 0;
    for (int i = 0; i < 4; ++i)
        if (devBlocks[i] < m_DevBlocks) m |= static_cast<uint8_t>(1u << i);
    return m;
}

// Runs the one-time preparations, then one of three program paths, then the OTP step. Bit 0 of
// m_firstJobFlags gates the preparations and is cleared near the end even when programming failed.
// The early returns leave it set, so after a failed reset or a failed pre-program step the next
// call does the preparations again.
int StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0);
    if ((m_firstJobFlags & 1u) != 0 && m_blocksToMark == 0) WriteNewBadBlocks();
    if (ResetDevice() != 0) return RES_PROG_FAIL;
    ChipEnable(false);
    if ((m_firstJobFlags & 1u) != 0) {
        // Either source can ask for the zero fill: an answer of 1 from the scheme overrides
        // whatever the named setting holds.
        uint32_t value = SfValue("Fill bad block with zero", 0);
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) value = 1;
        if (value == 1) FillBadBlock();
        value = SfValue("Bad block handling type", 1);
        if (value == 88) MarkBadBlock();
        MarkListedBadBlocks();
        // Has to run before the main pass: the blocks it loads from the image are taken out of the
        // program list, which makes ProgramBlocks pass over them.
        const int r = PreProgVeriBlocks();
        if (r != 0) return r;
    }
    ReportImageTail(info);
    int result;
    // Flag 0x4 forces the plain path even with the speed-up installed. PV_ZR needs both its
    // support bit and a mass-storage source; other jobs with the speed-up go to Program_SM.
    if ((m_devParms_p->devFlags.get() & 0x4u) != 0 || !m_nandApi_p->SpeedUpInstalled())
        result = Program_Std(info);
    else if (IsSupported(ALG_SUPPORT_ZR, nullptr) && info.source_mode == SOURCE_MODE_MASS_STORAGE)
        result = PV_ZR(info, DEV_OP_PROGRAM);
    else
        result = Program_SM(info);
    // OTP programming and the closing reset are skipped after a failure, so the caller gets the
    // first error code.
    if (result == 0 && m_otp_p != nullptr) result = ProgramOTP(info);
    if (result == 0 && ResetDevice() != 0) result = RES_PROG_FAIL;
    m_firstJobFlags &= static_cast<uint8_t>(~1u);
    return result;
}

// Image blocks past the scheme's program count are never written: say so
// once when they hold data.
void StdNand::ReportImageTail(const ImagePageInfo& info) {
    if (info.beg_data_p == nullptr || info.end_data_p < info.beg_data_p) return;
    const uint64_t blockBytes = uint64_t{m_pageBytes} * m_pagesPerBlock;
    const uint64_t count = m_bb_mgr_p->NumBlocksProgGet();
    // end_data_p points at the last byte, not past it, hence the added 1. Equal pointers mean a
    // window of one byte.
    const uint64_t windowBytes = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
    const uint64_t windowStart = (uint64_t{info.beg_offset_hi} << 32) | info.beg_offset_lo;
    const uint64_t windowEnd = windowStart + windowBytes;
    const uint64_t from = count * blockBytes;
    if (from >= windowEnd) return;
    uint64_t first = ~uint64_t{0}, n = 0;
    // Rounding down to a block boundary keeps the block number right when the window starts inside
    // a block. With blocks of 0x20000 bytes, a count of 100 and a window starting at 0xC90000, off
    // becomes 0xC80000, which is block 100, and the check covers 0xC90000 up to 0xCA0000 if the
    // window reaches that far.
    for (uint64_t off = std::max(from, windowStart) / blockBytes * blockBytes; off < windowEnd; off += blockBytes) {
        const uint64_t a = std::max(off, windowStart), e = std::min(off + blockBytes, windowEnd);
        // Offsets a and e count from the start of the image, while the buffer holds just the
        // window, so windowStart is subtracted before indexing.
        if (!AllFF(info.beg_data_p + (a - windowStart), static_cast<uint32_t>(e - a))) {
            if (n == 0) first = off / blockBytes;
            ++n;
        }
    }
    if (n == 0) return;
    char line[200];
    std::snprintf(line, sizeof line,
                  "Image data past the scheme's %llu logical blocks is not programmed: %llu block(s) hold data, "
                  "the first is block %llu\n",
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(n),
                  static_cast<unsigned long long>(first));
    m_flashApi_p->EvtLogPost(line);
}

int StdNand::Program_Std(ImagePageInfo& info) {
    dbgprintf("StdNand::Program() blk %u to %u\n", info.first_sector, info.first_sector + info.num_sectors - 1);
    // The sum is formed in 64 bits so that a large first_sector cannot wrap, then cut to the
    // scheme's program count. A request for blocks 0 to 1023 with a count of 1000 ends before
    // block 1000.
    const uint32_t end = std::min<uint64_t>(uint64_t{info.first_sector} + info.num_sectors, m_bb_mgr_p->NumBlocksProgGet());
    int result = 0;
    if (ResetDevice() != 0) result = RES_PROG_FAIL;
    ChipEnable(false);
    // Stays false during the pass, which lets ProgramBlock_Std check the image's bad-block marks,
    // and turns true only after the status check and the final reset have succeeded.
    m_blockProgrammedOnce = false;
    if (result == 0) result = ProgramBlocks(info, info.first_sector, static_cast<uint32_t>(end), false);
    if (result == 0) result = ProgStatusCheck();
    else WaitReadyQuietly();  // no reset may cut a page short
    // Runs on success and failure alike. A failed reset replaces an earlier result, even
    // RES_ABORTED.
    if (ResetDevice() != 0) result = RES_PROG_FAIL;
    if (result == 0) m_blockProgrammedOnce = true;
    return result;
}

// Shared by the plain and the engine path. A stop request is looked at between blocks, so a block
// once begun is not interrupted from here. A block method's own error code is replaced by
// RES_PROG_FAIL.
int StdNand::ProgramBlocks(ImagePageInfo& info, uint32_t first, uint32_t end, bool engine) {
    for (uint32_t b = first; b < end; ++b) {
        if (m_flashApi_p->SysEvtChk() != 0) return RES_ABORTED;
        // The program list is indexed with m_blockBase added, while the image and the address
        // translation use the bare b.
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b + m_blockBase))) continue;
        uint32_t phys[4], devBlocks[4], dies[4];
        BlockNumTranslate(b, phys, devBlocks, dies);
        if (engine) m_nandApi_p->SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        for (uint32_t d = 0; d < m_numDies; ++d) {
            // A die that is missing for this block or cannot be selected is passed over without an
            // error.
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            const int r = engine ? ProgramBlock_SM(info, b, devBlocks) : ProgramBlock_Std(info, b, devBlocks);
            if (r != 0) return RES_PROG_FAIL;
        }
    }
    return 0;
}

// Answers from tables filled by CheckBlockFreePages, which must have run for the block first. The
// per-page bitmap takes precedence; the start of the free tail is consulted only when the bitmap
// is not in use. Blocks at or past m_ImgBlocks have no entries, so the caller passes analysed as
// false for them.
bool StdNand::PageLeftFree(uint32_t b, uint32_t p, bool analysed) const {
    if (analysed && m_skipFreePages && m_pPageFreeStatus != nullptr) {
        // One bit per page, lowest bit first. Block 2, page 5 with 64 pages per block gives index
        // 133, which is bit 5 of byte 16.
        const uint64_t idx = uint64_t{b} * m_pagesPerBlock + p;
        return ((m_pPageFreeStatus[idx / 8] >> (idx % 8)) & 1u) != 0;
    }
    if (analysed && m_skipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage != nullptr) {
        // The entry is stored high byte first: 0x00, 0x3C means that page 60 and the pages after
        // it are free.
        const uint16_t start = static_cast<uint16_t>(m_pBlockLastFreeSpaceBgnPage[2 * b] << 8 |
                                                     m_pBlockLastFreeSpaceBgnPage[2 * b + 1]);
        return p >= start;
    }
    return false;
}

uint8_t StdNand::PageImageData(ImagePageInfo& info, uint32_t b, uint32_t p, uint32_t& words, DATA_MODE_E& mode,
                               uint8_t* data[4]) {
    words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
    mode = DATA_MODE_GANG;
    // The pointers are cleared first so that a page for which the scheme supplies nothing ends as
    // mask 0, which ProgramBlock_Std skips.
    for (int i = 0; i < 4; ++i) data[i] = nullptr;
    m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
    return CheckDutlife(mode, data);
}

// Waits for every enabled DUT to finish what it is doing, reporting nothing.
void StdNand::WaitReadyQuietly() {
    BusyWait(static_cast<int>(m_devParms_p->progPollCount.get()), DEV_OP_PROGRAM, 0, false);
}

// Turns the supplied buffers into a socket mask. In gang mode data[0] serves every socket, so the
// answer is 0xFF or 0. Otherwise a socket needs its own buffer: buffers for sockets 0, 1 and 3
// give 0x0B, and with active sockets 0x09 the result is 0x09.
uint8_t StdNand::CheckDutlife(DATA_MODE_E mode, uint8_t* const data[4]) {
    if (mode == DATA_MODE_GANG) return data[0] != nullptr ? 0xFF : 0;
    uint8_t m = 0;
    const uint8_t active = ActiveDuts();
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        if (data[i] != nullptr) m |= static_cast<uint8_t>(1u << i);
        else all = false;
    }
    // With four buffers present the active mask is not applied. The caller cuts 0xFF down to the
    // low four bits.
    if (all) return 0xFF;
    return static_cast<uint8_t>(m & active);
}

bool StdNand::IsMarkPage(uint32_t b, uint32_t p) {
    const int n = GetBBMarkPages(static_cast<int>(b));
    for (int j = 0; j < n; ++j)
        if (GetRealBBMarkPage(static_cast<int>(b), j) == static_cast<int>(p)) return true;
    return false;
}

// A descriptor from the scheme wins over the default one. Null tells the image mark check that
// neither applies.
const uint16_t* StdNand::MarkDescriptor() {
    if (m_bb_mgr_p->HasSpecialBBmark() != 0) return m_bb_mgr_p->GetSpecialBBmark();
    if (m_DataWidth == 16 && m_pageWords < 1024) return m_defaultBBmark;
    return nullptr;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks) {
    // Must come before the page loop, because PageLeftFree reads what this call stores.
    CheckBlockFreePages(info, b);
    const uint8_t withBlock = DutsWithBlocks(devBlocks);
    const bool analysed = b < m_ImgBlocks;
    for (uint32_t p = 0; p < m_pagesPerBlock; ++p) {
        if (PageLeftFree(b, p, analysed)) continue;
        uint32_t words;
        DATA_MODE_E mode;
        uint8_t* data[4];
        // A DUT without a physical block for b takes no part in this page.
        const uint8_t m = PageImageData(info, b, p, words, mode, data) & withBlock & 0xF;
        // Pages without data for a usable socket are dropped before a command reaches the device.
        if (m == 0) continue;
        // The sockets are narrowed only when some are left out. From here on each way out of the
        // iteration has to set 0xFF again, or later pages would miss the sockets switched off
        // here.
        if (m != 0xF && !SetDutsState(m)) {
            SetDutsState(0xFF);
            continue;
        }
        // The page written before this one finishes first, so a refused image
        // page never leaves a program cut short.
        int r = GetProgResult(b, devBlocks, p);
        if (r != 0) {
            if (m != 0xF) SetDutsState(0xFF);
            return r;
        }
        if (!m_blockProgrammedOnce && m_checkImageMarks && IsMarkPage(b, p))
            CheckImageBadBlkmark(words, data, mode, b, p, MarkDescriptor());
        if (BlkAddSet(0x80, false, b, devBlocks, p, m_devParms_p->progPollCount.get(), false) != 0) {
            if (m != 0xF) SetDutsState(0xFF);
            return 2;
        }
        // Gang mode sends one buffer to all sockets; the other mode gives each socket its own data
        // in the same write cycle.
        if (mode == DATA_MODE_GANG) PageProgramGang(data[0], words);
        else PageProgramSet(data, words);
        // Starts the array program. Without the flag tested next, the loop moves on while the
        // device is busy, and the next GetProgResult does the waiting.
        Cmd(0x10);
        // Devices with flag 0x1000 have their status read straight after their own page instead of
        // before the next one.
        if ((m_devParms_p->cmdFlags.get() & 0x1000u) != 0) {
            r = GetProgResult(b, devBlocks, p);
            if (r != 0) {
                if (m != 0xF) SetDutsState(0xFF);
                return r;
            }
        }
        if (m != 0xF) SetDutsState(0xFF);
    }
    return 0;
}

void StdNand::PageProgramSet(uint8_t* const data[4], uint32_t words) {
    // One write cycle per word, each socket driven with its own data register.
    const bool wide = m_DataWidth == 16;
    for (uint32_t w = 0; w < words; ++w) {
        // Sockets without a buffer get zero on their data register; the caller has already
        // switched them off through SetDutsState.
        uint16_t cycle[4] = {0, 0, 0, 0};
        for (int d = 0; d < 4; ++d) {
            if (data[d] == nullptr) continue;
            // Buffer bytes are high byte first on a 16-bit bus: 0x12, 0x34 goes out as 0x1234.
            cycle[d] = wide ? static_cast<uint16_t>(data[d][2 * w] << 8 | data[d][2 * w + 1]) : data[d][w];
        }
        WriteSetCycle(cycle);
    }
}

void StdNand::StatusCompareSet() {
    // With m_readyMask 0x40 the expected value is 0xC0 and the mask 0xFF3E, which singles out the
    // ready bit, bit 7 and bit 0. Bit 0 is expected to be zero, the pass state in a NAND status
    // byte.
    CompareSet(static_cast<uint16_t>(m_readyMask | 0x80));
    CompareMaskSet(static_cast<uint16_t>(~(m_readyMask | 0x81)));
}

// Returns 0 to carry on. The arguments b and p only label the report: before page p's command the
// status belongs to the program that went before, after command 0x10 it belongs to page p itself.
int StdNand::GetProgResult(uint32_t b, uint32_t* devBlocks, uint32_t p) {
    (void)devBlocks;
    uint16_t flags = 0;
    // The engine's result only for the pages the engine wrote (m_engineProgram
    // is set only on a speed-up FPGA the device record lets run, see
    // ProgramBlock_SM); pages the processor wrote are checked by their status
    // on every FPGA. The engine's result uses no compare register: the block
    // set them for the status reads once, before its first page.
    if (!m_engineProgram) {
        StatusCompareSet();
        Cmd(0x70);
        const uint32_t polls = m_devParms_p->progPollCount.get();
        // Devices with flag 0x2 get the status command again before each further read; the others
        // keep delivering status after a single 0x70.
        const bool repeat = (m_devParms_p->devFlags.get() & 0x2u) != 0;
        bool done = false;
        for (uint32_t i = 0; i < polls; ++i) {
            flags = GangRead();
            // Zero means that no socket differs from ready and passed. A socket that failed keeps
            // differing, so a failure is reported only after the full poll count.
            if ((flags & 0xFF) == 0) {
                done = true;
                break;
            }
            if (repeat) Cmd(0x70);
        }
        // A poll count of zero turns the check off and counts as a pass.
        if (done || polls == 0) return 0;
    } else {
        flags = m_nandApi_p->SM_ProgData_GetResult();
        if (flags == 0) return 0;
    }
    dbgprintf("Program fail, log_blk %u, page %u\n", b, p);
    const uint16_t readBack = hw::Bus().Read16(m_hostAddr[6]);
    // The report's address packs the block above 12 bits of page, so block 3, page 5 is 0x3005. A
    // true answer from MisCompare means continue, and the failure is then passed on as 0.
    return MisCompare(DEV_OP_PROGRAM, static_cast<uint8_t>(flags & 0xFF), b << 12 | p, readBack) ? 0 : RES_PROG_FAIL;
}

// Needed after the last page, which has no following page to poll it. It belongs to no particular
// page, so the report carries address 0.
int StdNand::ProgStatusCheck() {
    Cmd(0x70);
    const uint16_t expect = static_cast<uint16_t>(m_readyMask | 0x80);
    CompareSet(expect);
    CompareMaskSet(static_cast<uint16_t>(~(m_readyMask | 0x81)));
    const uint32_t polls = m_devParms_p->progPollCount.get();
    const bool repeat = (m_devParms_p->devFlags.get() & 0x2u) != 0;
    uint16_t flags = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        flags = GangRead();
        if ((flags & 0xFF) == 0) return 0;
        if (repeat) Cmd(0x70);
    }
    if (polls == 0) return 0;
    const uint16_t readBack = hw::Bus().Read16(m_hostAddr[6]);
    return MisCompare(DEV_OP_PROGRAM, static_cast<uint8_t>(flags & 0xFF), 0, readBack) ? 0 : RES_PROG_FAIL;
}

int StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t b) {
    if (m_lastAnalysedBlock > b) {
        ++m_lastAnalysedBlock;
        return 1;
    }
    m_lastAnalysedBlock = b;
    // Without a skip option, a bitmap or image data for the block there is nothing to record. The
    // return value is 1 on all paths and ProgramBlock_Std ignores it.
    if (!(m_skipFreePages || m_skipLastFreeSpace) || b >= m_ImgBlocks || m_pPageFreeStatus == nullptr) return 1;
    for (uint32_t p = 0; p < m_pagesPerBlock; ++p) {
        const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
        const uint32_t bytes = static_cast<uint16_t>(words * (m_DataWidth / 8u));
        // Only a page shared by all sockets can be marked free. A page with separate data per
        // socket stays unmarked and is programmed even if it is blank.
        if (mode == DATA_MODE_GANG && data[0] != nullptr && AllFF(data[0], bytes)) {
            const uint64_t idx = uint64_t{b} * m_pagesPerBlock + p;
            m_pPageFreeStatus[idx / 8] |= static_cast<uint8_t>(1u << (idx % 8));
        }
    }
    if (m_skipLastFreeSpace) {
        // Walks back from the last page and lowers the stored start until it meets a page with
        // data. With 64 pages and the last four free it stores 63, 62, 61, then 60. If the last
        // page holds data, nothing is stored.
        for (int p = static_cast<int>(m_pagesPerBlock) - 1; p >= 0; --p) {
            const uint64_t idx = uint64_t{b} * m_pagesPerBlock + static_cast<uint32_t>(p);
            if (((m_pPageFreeStatus[idx / 8] >> (idx % 8)) & 1u) == 0) break;
            m_pBlockLastFreeSpaceBgnPage[2 * b] = static_cast<uint8_t>(p >> 8);
            m_pBlockLastFreeSpaceBgnPage[2 * b + 1] = static_cast<uint8_t>(p);
        }
    }
    return 1;
}

// The byte offset of a block in the host's linear image.
uint64_t StdNand::BlockImageStart(uint32_t b, uint64_t& size) const {
    // Widened to 64 bits because offsets outgrow 32 bits: with 2112-byte pages and 64 pages per
    // block a block is 135168 bytes, and block 31776 already starts above 4 GiB.
    const uint64_t blockBytes = uint64_t{m_pageBytes} * m_pagesPerBlock;
    size = blockBytes;
    return uint64_t{b} * blockBytes;
}

int StdNand::PreProgVeriBlocks() {
    int n = m_bb_mgr_p->GetNumBlocksPreProg();
    if (n < 1) return 0;
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0);
    const uint32_t blockBytes = m_pageBytes * m_pagesPerBlock;
    const char* sizeText = m_flashApi_p->JobStringGet(JOB_STRING_IMAGE_SIZE);
    // The size arrives as decimal text. A missing text counts as 0, which makes each listed block
    // take the 0xFF fill below.
    const uint64_t imageSize = std::strtoull(sizeText != nullptr ? sizeText : "0", nullptr, 10);
    HostBlock buf(m_flashApi_p, blockBytes);
    if (buf.get() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No Enough Memory!");
    // Describes a window of exactly one block over buf, so the block methods can be reused. The
    // offsets and the block number are filled in per entry.
    ImagePageInfo rec{};
    rec.beg_data_p = buf.get();
    rec.end_data_p = buf.get() + blockBytes - 1;
    rec.num_sectors = 1;
    int result = 0;
    // The list length is read again on each round, and the first failure ends the loop.
    for (int i = 0; result == 0 && i < (n = m_bb_mgr_p->GetNumBlocksPreProg()); ++i) {
        // Guards the flag array, which has a fixed length, against a list that is longer.
        if (m_preProgFlags_p == nullptr || i >= m_preProgFlagCount)
            Raise(ERR_SPECIAL_FEATURE, __LINE__, "Pre-program block entry beyond the flags allocated at Initialize");
        uint32_t phys[4] = {kNone, kNone, kNone, kNone};
        const uint32_t b = m_bb_mgr_p->GetPreProgBlock(static_cast<uint32_t>(i), phys);
        char line[96];
        std::snprintf(line, sizeof line, "PreProgVeriBlocks() LogicBlock %u, ImageSize 0x%llX", b,
                      static_cast<unsigned long long>(imageSize));
        m_flashApi_p->EvtLogPost(line);
        uint64_t size = 0;
        const uint64_t start = BlockImageStart(b, size);
        // A block that does not lie wholly inside the image is replaced by all ones.
        if (start + size > imageSize) {
            std::memset(buf.get(), 0xFF, blockBytes);
        } else if (m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, b) || m_preProgFlags_p[i] != 0) {
            // An entry taken out of the program list earlier this power-up is still ours to write.
            if (m_flashApi_p->ImageBufGet(start, buf.get(), blockBytes) < blockBytes)
                Raise(ERR_ALGORITHM, __LINE__, "ImageBufGet Failed");
            // Removes the block from the main pass. The flag remembers this, so
            // PreProgVeriBlocksFlagRestore can put the block back.
            m_flashApi_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
            m_preProgFlags_p[i] = 1;
        } else {
            continue;
        }
        if (m_flashApi_p->SysEvtChk() != 0) {
            result = RES_ABORTED;
            break;
        }
        rec.beg_offset_lo = static_cast<uint32_t>(uint64_t{b} * blockBytes);
        rec.beg_offset_hi = static_cast<uint32_t>((uint64_t{b} * blockBytes) >> 32);
        rec.first_sector = b;
        uint32_t devBlocks[4], dies[4];
        // phys already holds the physical blocks named by the scheme, so kNone stands in for the
        // logical number.
        BlockNumTranslate(kNone, phys, devBlocks, dies);
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        for (uint32_t d = 0; d < m_numDies && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            // Each die is verified right after it is programmed, while buf still holds this
            // block's data.
            if (ProgramBlock_Std(rec, b, devBlocks) != 0) result = RES_PROG_FAIL;
            else if (VerifyBlock_Std(rec, b, devBlocks) != 0) result = RES_VERIFY_FAIL;
        }
    }
    if (result == 0) result = ProgStatusCheck();
    else WaitReadyQuietly();
    if (result == 0) {
        // The loop may have ended on another die, so die 0 is selected again before the main pass.
        SwitchToDie(0);
        if (ResetDevice() != 0) result = RES_PROG_FAIL;
        ChipEnable(false);
    }
    return result;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    if (m_preProgFlags_p == nullptr) return;
    const int n = m_bb_mgr_p->GetNumBlocksPreProg();
    // Both limits are needed, since the list may be longer than the flag array. Clearing each flag
    // after use makes a second call harmless to the program list.
    for (int i = 0; i < n && i < m_preProgFlagCount; ++i) {
        uint32_t phys[4] = {0, 0, 0, 0};
        const uint32_t b = m_bb_mgr_p->GetPreProgBlock(static_cast<uint32_t>(i), phys);
        if (b < m_DevBlocks && m_preProgFlags_p[i] != 0) {
            m_flashApi_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
            m_preProgFlags_p[i] = 0;
        }
    }
}
