// The XSR replacement schemes' shared logic (layout in BBMgr_XsrBase.h).
#include "BBMgr_XsrBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "LM_Phapi.h"
#include "XsrEcc.h"
#include "seams/console.h"

namespace {

// In the 2112-byte layout sector s of the main area is described by chunk s of the spare, so both
// sizes step together in Hand2112.
constexpr uint32_t kSector = gbbm::kSectorBytes;
constexpr uint32_t kChunk = gbbm::kPieceBytes;
constexpr const char* kUnlockedStartKey = "Unlocked area: Start block";
constexpr const char* kBootSizeKey = "BootCode SizeBlock";
constexpr const char* kFormatKey = "Partition Table Format start size";

// A socket still in the job. One already out is not reported again when the
// pages are rebuilt.
bool InJob(uint32_t socket) {
    // The active mask is read only after LM_Phapi has been initialized. Bit n of the mask stands
    // for socket n, counted from 0.
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
}

// Shifting instead of copying memory fixes the byte order whatever the host's own is: 0x00011000
// is stored as 00 10 01 00.
void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The raise of a required key the host does not define.
bool MissingKey(const HostError& e) {
    // The match rests on the message text, because the error code alone is shared with other
    // raises. If the host's wording changed, the normal end of the partition list would be
    // rethrown as an error. The prefix length leaves out the terminating zero.
    static constexpr char kPrefix[] = "Missing parameter: ";
    return e.Code() == ERR_SPECIAL_FEATURE && e.Message().compare(0, sizeof kPrefix - 1, kPrefix) == 0;
}

}  // namespace

BBMgr_XsrBase::BBMgr_XsrBase(const XsrDesign& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                             uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords,
                             FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                             uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize,
                             uint32_t markOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design), m_bus_width(dataWidth) {
    // No socket has control blocks until CalculateReplacementBlks has placed them, so a
    // translation made earlier yields kNoPhysicalBlock.
    for (auto& k : m_pcb_blk)
        for (uint32_t& b : k) b = kNoPhysicalBlock;
}

// The page buffers belong to this object, and PageDataGet hands out bare pointers to them, so
// those pointers die with it. Deleting a buffer that was not allocated is harmless, as the pointer
// is then null.
BBMgr_XsrBase::~BBMgr_XsrBase() {
    for (auto& kind : m_kind_page_p)
        for (uint8_t* p : kind) delete[] p;
    for (uint8_t* p : m_page16_buf) delete[] p;
    delete[] m_blank_page;
    delete[] m_empty_map_page;
}

// Callers count on this not coming back: they go on without a return of their own, for example
// past a geometry that was never set.
void BBMgr_XsrBase::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_design.className, msg);
    std::abort();  // ExceptionThrow never returns
}

// ---------------------------------------------------------------- Initialize

void BBMgr_XsrBase::InitializePartInfo() {
    // The full count is assumed first and lowered at the first missing key. With all partitions
    // defined the loop runs out, and the two summary log lines are not posted.
    m_partitions_read = kMaxPartitions;
    char line[200];
    for (uint32_t n = 1; n <= kMaxPartitions; ++n) {
        char names[4][40];
        std::snprintf(names[0], sizeof names[0], "Partition %u ID", n);
        std::snprintf(names[1], sizeof names[1], "Partition %u Attribute", n);
        std::snprintf(names[2], sizeof names[2], "Partition %u Start", n);
        std::snprintf(names[3], sizeof names[3], "Partition %u Length", n);
        // The order of the targets must match the order of the names above, since both are indexed
        // by the same k.
        uint32_t* into[4] = {&m_dwDevicePartitionID[n - 1], &m_dwDevicePartitionAttribute[n - 1],
                             &m_dwDevicePartitionStart[n - 1], &m_dwDevicePartitionLength[n - 1]};
        try {
            // A partition counts only when all four keys exist. If partition 3 has an ID but no
            // Attribute, the ID is stored, yet the count stays at 2 and PCBBufferGenerate does not
            // use it.
            for (int k = 0; k < 4; ++k) SFValueGetPrivate(names[k], into[k], __LINE__, m_design.className);
        } catch (const HostError& e) {
            // The first missing key ends the list; any other raise (a value
            // that is not a number) is the user's to see.
            if (!MissingKey(e)) throw;
            m_partitions_read = n - 1;
            std::snprintf(line, sizeof line, "Partition info number is %d \n", static_cast<int>(m_partitions_read));
            m_host_p->EvtLogPost(line);
            // Guards the index when not even partition 1 is defined: 0 - 1 would wrap, and the log
            // then shows zeros instead of array contents.
            const uint32_t last = m_partitions_read == 0 ? 0 : m_partitions_read - 1;
            const bool any = m_partitions_read != 0;
            std::snprintf(line, sizeof line,
                          "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                          static_cast<int>(m_partitions_read), any ? m_dwDevicePartitionID[last] : 0u,
                          any ? m_dwDevicePartitionAttribute[last] : 0u, any ? m_dwDevicePartitionStart[last] : 0u,
                          any ? m_dwDevicePartitionLength[last] : 0u);
            m_host_p->EvtLogPost(line);
            break;
        }
        if (m_design.debugEachPartition)
            dbgprintf("m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                      "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                      static_cast<int>(n - 1), *into[0], *into[1], *into[2], *into[3]);
    }
    // Without countStarts the page simply lists the partitions that were read.
    uint32_t count = m_partitions_read;
    if (m_design.countStarts) {
        // Starts 0, 100 and 200 give 1 + 2 = 3. Starts 5, 100 and 200 give 4, and the fourth entry
        // is then written as zeros. With no partitions at all the count is still 1.
        count = 1;
        for (uint32_t i = 0; i < m_partitions_read; ++i) count += m_dwDevicePartitionStart[i] != 0 ? 1u : 0u;
    }
    // Entries begin at byte 16 and take 16 bytes each, so 31 of them end at 16 + 16 * 31 = 512,
    // the whole main area of a 528-byte page. One more would run into the spare.
    if (count > kMaxPartitions) {
        // Partition 1 and all the others start above block 0: one entry more
        // than the page's 31.
        std::snprintf(line, sizeof line,
                      "Partition count %u exceeds the %u entries of the partition page (partition 1 must start at "
                      "block 0 when all 31 are given)",
                      count, kMaxPartitions);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    // The narrowing loses nothing, because the count was limited just above.
    m_partition_num = static_cast<uint8_t>(count);
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
}

// The geometries with a placement. Combinations that would not fit the
// layouts' fixed offsets, and a spare too small for their bytes, are refused.
void BBMgr_XsrBase::CheckGeometry() {
    // Sets m_geometry, which selects the page layout in BuildKind and PcbPage, and the smallest
    // spare that layout writes to. The tests use the word count and bus width together, because
    // 512 words are 512 bytes on an 8-bit bus but 1024 on a 16-bit one.
    const uint32_t words = m_mainarea_sz_words;
    uint32_t spareNeeded = 0;
    char msg[128];
    if (words == 512 && m_bus_width == 8) {
        m_geometry = Geometry::k528, spareNeeded = 16;
    } else if (words == 512 && m_bus_width == 16) {
        m_geometry = Geometry::k1056, spareNeeded = 32;
    } else if (words == 1024 && m_bus_width == 16) {
        m_geometry = Geometry::k2112, spareNeeded = 4 * kChunk;
    } else if (words == 2048 && m_bus_width == 8) {
        // Refused here rather than at the first PCB page: those come after
        // the image, which would be programmed first.
        if (!m_design.main2048) RaiseHere(ERR_ALGORITHM, __LINE__, "Under development.");
        // 2048 words of one byte hold the same 2048 main bytes as 1024 words of two, so both share
        // one layout.
        m_geometry = Geometry::k2112, spareNeeded = 4 * kChunk;
    } else if (words == 256) {
        RaiseHere(ERR_ALGORITHM, __LINE__, "Under development.");
    } else if (words == 1024 || words == 2048) {
        // What arrives here is a known page size on the wrong bus, such as 1024 words on 8 bits or
        // 2048 words on 16.
        std::snprintf(msg, sizeof msg, "Page geometry not supported: %u main words on a %u-bit bus", words,
                      static_cast<unsigned>(m_bus_width));
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    } else {
        dbgprintf("m_page_size = %d\n", static_cast<int>(words));
        RaiseHere(ERR_ALGORITHM, __LINE__, "Not defined spare area.");
    }
    // BuildKind and Hand2112 write the spare at fixed offsets without checking again. A smaller
    // spare would make them write past the end of the page buffer.
    if (m_spare_sz_bytes < spareNeeded) {
        std::snprintf(msg, sizeof msg, "Spare area of %u bytes is too small for the control-block pages (%u needed)",
                      m_spare_sz_bytes, spareNeeded);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
}

void BBMgr_XsrBase::AllocateBuffers() {
    // The size is in bytes and covers main and spare: 1024 + 32 words of two bytes make 2112.
    m_pcb_page_sz = m_dev_word_size * (m_mainarea_sz_words + m_spare_sz_words);
    // A buffer that already exists is kept and only refilled with 0xFF, so a second Initialize
    // does not leak the first set. The nothrow form turns a failed allocation into a host error.
    const auto take = [&](uint8_t*& p) {
        if (p == nullptr) p = new (std::nothrow) uint8_t[m_pcb_page_sz];
        if (p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the control-block pages");
        std::memset(p, 0xFF, m_pcb_page_sz);
    };
    for (auto& kind : m_kind_page_p)
        for (uint8_t*& p : kind) take(p);
    for (uint8_t*& p : m_page16_buf) take(p);
    // One blank page serves all sockets and is not written again after this fill, so it can be
    // handed out repeatedly.
    take(m_blank_page);
    // Without emptyMap the pointer stays null. PcbPage still passes it to Hand2112, but then with
    // Half::kHead, which does not read it.
    if (m_design.emptyMap) take(m_empty_map_page);
}

// Expects m_areas.unlockedStart to be set already, which Initialize does. It works out
// m_image_area_blks, the logical number at which the image ends and the control blocks begin.
void BBMgr_XsrBase::ReadAreas() {
    char line[128];
    const char* cls = m_design.className;
    SFValueGetPrivate(m_spec_func_RBA_start, &m_areas.rbaStart, __LINE__, cls);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_areas.rbaSize, __LINE__, cls);
    // Added in 64 bits, so a huge start and size cannot wrap to a small end and pass the
    // comparison with the device size.
    const uint64_t rbaEnd = uint64_t{m_areas.rbaStart} + m_areas.rbaSize;
    if (!m_design.bootArea) {
        std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_areas.rbaStart),
                      static_cast<int>(m_areas.rbaSize));
        m_host_p->EvtLogPost(line);
        SFValueGetPrivate(m_spec_func_UBA_start, &m_areas.ubaStart, __LINE__, cls);
        std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_areas.ubaStart));
        m_host_p->EvtLogPost(line);
        std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_areas.unlockedStart));
        m_host_p->EvtLogPost(line);
        if (const char* fault = gbbm::AreaFault(m_areas, m_dev_blocks, m_img_blocks))
            RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, fault);
        // With 1024 image blocks, UBA start 1 and an RBA of 40, before is 41 and 983 image blocks
        // remain. They go to device blocks 1 to 983, and logical blocks 983 onward are the control
        // blocks.
        const uint64_t before = uint64_t{m_areas.ubaStart} + m_areas.rbaSize;
        // Must come before the subtraction, which is unsigned and would wrap to a huge block
        // count.
        if (m_img_blocks < before) {
            std::snprintf(line, sizeof line, "Image blks %u are fewer than UBA start plus RBA size (%llu)",
                          m_img_blocks, static_cast<unsigned long long>(before));
            RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
        }
        m_image_area_blks = m_img_blocks - static_cast<uint32_t>(before);
        return;
    }
    // The boot-area layout: the image covers the device block for block.
    SFValueGetPrivate(kBootSizeKey, &m_dwBootLoaderBlks, __LINE__, cls);
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                  static_cast<int>(m_areas.rbaStart), static_cast<int>(m_areas.rbaSize),
                  static_cast<int>(m_dwBootLoaderBlks));
    m_host_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_areas.unlockedStart));
    m_host_p->EvtLogPost(line);
    // The boot-area layout has no UBA key. Image block n belongs to device block n, and the locked
    // area's floor is put at the end of the boot blocks, whose bad ones are skipped by
    // BootAreaPlace.
    m_areas.ubaStart = 0;
    m_areas.lockedFloor = kBootBlocks;
    if (m_img_blocks > m_dev_blocks) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Image blks exceed device blks");
    if (rbaEnd > m_dev_blocks) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "RBA area exceeds device size.");
    // Together with the next check this keeps the unlocked start at or above kBootBlocks and below
    // the RBA.
    if (m_areas.unlockedStart < kBootBlocks)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Start of second partition is below UBA start");
    if (m_areas.unlockedStart >= m_areas.rbaStart)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Start of second partition overlaps with RBA area");
    // The loader has to be shorter than the boot area: BadBlocksReadNotify takes the difference as
    // the number of padding blocks, and a longer loader would make it wrap.
    if (m_dwBootLoaderBlks >= kBootBlocks)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "bootloader block size overlaps with XSR area");
    // The PCB blocks are logical blocks RBA start + k to the translation and
    // image area + k to the page supply: the two agree only on an RBA that
    // ends the device and an image that covers it.
    if (rbaEnd != m_dev_blocks) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "RBA area is not at the end of the device");
    if (m_img_blocks < m_dev_blocks) {
        std::snprintf(line, sizeof line, "Image blks %u are fewer than device blks %u", m_img_blocks, m_dev_blocks);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    // The checks above leave the image exactly as long as the device, so this equals the RBA
    // start: 1024 - 40 = 984 for an RBA of 40. PageDataGet and BlockNumTranslate therefore derive
    // the same k.
    m_image_area_blks = m_img_blocks - m_areas.rbaSize;
}

void BBMgr_XsrBase::SelectPcbBlocks() {
    const uint32_t pcb = m_design.PcbBlocks();
    if (!m_design.bootArea) {
        // The logical PCB blocks, whatever the user selected.
        for (uint32_t b = m_image_area_blks; b < m_image_area_blks + pcb; ++b) {
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
            m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, b, true);
        }
    } else {
        // The blocks between the loader and the end of the boot area are padding into which
        // BootAreaPlace shifts the loader, so they are not programmed themselves.
        for (uint32_t b = m_dwBootLoaderBlks; b < kBootBlocks; ++b)
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
        for (uint32_t b = m_areas.rbaStart; b < m_areas.rbaStart + pcb; ++b)
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        // The rest of the RBA has no logical block of its own, and BlockNumTranslate raises for
        // it, so it must not be selected.
        for (uint32_t b = m_areas.rbaStart + pcb; b < m_dev_blocks; ++b)
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    }
    // Committed once, after all the single changes above.
    m_host_p->BlockSelectCommit();
}

// The order matters: geometry and RBA size are checked and m_blk_bad_max is set before the base
// class initializes. ReadAreas then needs the unlocked start read here, and SelectPcbBlocks needs
// the image area that ReadAreas computes.
void BBMgr_XsrBase::Initialize() {
    const char* cls = m_design.className;
    if (m_design.bootArea) dbgprintf("%s::Initialize\n", cls);
    InitializePartInfo();
    CheckGeometry();
    uint32_t rbaSize = 0;
    SFValueGetPrivate(kUnlockedStartKey, &m_areas.unlockedStart, __LINE__, cls);
    SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, __LINE__, cls);
    const uint32_t pcb = m_design.PcbBlocks();
    char line[112];
    // Also keeps the later rbaSize - pcb from wrapping below zero.
    if (rbaSize < pcb) {
        std::snprintf(line, sizeof line, "RBA area: Number of blocks %u is below the %u control blocks", rbaSize, pcb);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    if (rbaSize > m_dev_blocks) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "RBA area exceeds device size.");
    // Control blocks come out of the same RBA as replacements, so they lower the limit: an RBA of
    // 40 with 3 control blocks leaves room for 37 bad blocks.
    m_blk_bad_max = rbaSize - pcb;
    BadBlockMgr::Initialize();
    AllocateBuffers();
    ReadAreas();
    SelectPcbBlocks();
}

// ---------------------------------------------------------------- blocks

uint32_t BBMgr_XsrBase::NumBlocksReadGet() {
    // The three-block layout does not read its PCB blocks back.
    return m_design.PcbBlocks() == 3 ? m_image_area_blks : NumBlocksProgGet();
}

// Spare words are included because the control pages carry their own spare bytes. The length is
// the same for every block and page.
uint32_t BBMgr_XsrBase::NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
    (void)block, (void)page;
    return m_mainarea_sz_words + m_spare_sz_words;
}

uint32_t BBMgr_XsrBase::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    (void)block, (void)page;
    return m_mainarea_sz_words + m_spare_sz_words;
}

// Takes a socket out of placement, translation and page supply until the next bad block read. It
// reports nothing; the caller logs and calls MisCompare when the socket is still in the job.
void BBMgr_XsrBase::Fail(uint32_t socket) {
    m_failed[socket] = true;
    for (auto& k : m_pcb_blk) k[socket] = kNoPhysicalBlock;
}

// Runs after each bad block read: the base collects the lists, the boot area is checked, then
// replacements and control pages are built from those lists. True means stop.
bool BBMgr_XsrBase::BadBlocksReadNotify() {
    // A failure belongs to the device that was in the socket then, so it must not carry over to
    // the next read.
    for (bool& f : m_failed) f = false;
    if (m_design.bootArea) dbgprintf("%s::Initialize\n", m_design.className);
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_design.bootArea) {
        bool stop = false;
        char line[128];
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t inBoot = 0;
            for (const auto& e : List(i)) inBoot += e.block < kBootBlocks ? 1u : 0u;
            // Each bad boot block uses up one padding block. With a loader two blocks shorter than
            // the boot area, two bad blocks are accepted and a third fails the socket.
            if (inBoot <= kBootBlocks - m_dwBootLoaderBlks) continue;
            // Done before the InJob test, so a socket already out of the job is also left without
            // blocks; only its report is skipped.
            Fail(i);
            if (!InJob(i)) continue;
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding "
                          "on DUT%d \n",
                          2, static_cast<int>(SocketNumChange(i + 1)));
            m_host_p->EvtLogPost(line);
            // A false answer is remembered rather than acted on at once, so the remaining sockets
            // are still checked and reported.
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
        }
        if (stop) return true;
    }
    return PCBBufferGenerate() != 0;
}

// Places replacements and control blocks socket by socket. It returns 1 only when MisCompare
// answers false for a failed socket; a failure by itself leaves the result at 0.
int BBMgr_XsrBase::CalculateReplacementBlks() {
    int result = 0;
    char line[64];
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) continue;
        // The arrays have room for the largest design, while the spans pass on just the number of
        // blocks this design wants from each end of the RBA.
        uint32_t low[kMaxPcb], high[kMaxPcb];
        const std::span<uint32_t> lows(low, m_design.lowPcb), highs(high, m_design.highPcb);
        if (!gbbm::PlaceRba(List(i), m_areas, m_dev_blocks, lows, highs)) {
            // The bottom-up and top-down allocations met: this socket has
            // too few good RBA blocks; the others go on.
            Fail(i);
            // Resets whatever the attempt may have stored in the entries, so that no partial
            // placement is left in the list.
            for (auto& e : List(i)) e.aux = kNoPhysicalBlock;
            if (!InJob(i)) continue;
            std::snprintf(line, sizeof line, "RBA table overflow on Skt%d", static_cast<int>(SocketNumChange(i + 1)));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
            continue;
        }
        for (uint32_t k = 0; k < m_design.lowPcb; ++k) m_pcb_blk[k][i] = low[k];
        // Blocks from the top are numbered after those from the bottom. With lowPcb 2 and highPcb
        // 1, control blocks 0 and 1 are low[0] and low[1], and control block 2 is high[0].
        for (uint32_t k = 0; k < m_design.highPcb; ++k) m_pcb_blk[m_design.lowPcb + k][i] = high[k];
        if (m_design.PcbBlocks() == kMaxPcb)
            dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", static_cast<int>(i),
                      static_cast<int>(m_pcb_blk[2][i]), static_cast<int>(i), static_cast<int>(m_pcb_blk[4][i]));
    }
    return result;
}

// Boot blocks are not replaced from the RBA but moved up past the bad ones. With blocks 2 and 3
// bad, logical block 2 finds one bad block in 0..2 and moves to 3, finds one in 3..3 and moves to
// 4, then finds none and stays at 4.
void BBMgr_XsrBase::BootAreaPlace(uint32_t block, uint32_t physical[4]) const {
    for (uint32_t i = 0; i < 4; ++i) {
        uint64_t phys = block, low = 0;
        for (;;) {
            uint32_t count = 0;
            // A listed block 0 is not counted, so it moves nothing.
            for (const auto& e : List(i))
                if (e.block != 0 && e.block >= low && e.block <= phys) ++count;
            // Only the blocks just added are searched next. Starting from 0 again would count the
            // same bad blocks twice, and the loop would not end.
            low = phys + 1;
            phys += count;
            if (count == 0) break;
        }
        // The shift can run past the device when many blocks are listed, and the socket then gets
        // no block.
        physical[i] = phys < m_dev_blocks ? static_cast<uint32_t>(phys) : kNoPhysicalBlock;
    }
}

// Turns one logical block into a physical block for each socket. Control blocks come from
// m_pcb_blk and the rest from the replacement lists, so it is meaningful only after
// BadBlocksReadNotify.
void BBMgr_XsrBase::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    const uint32_t pcb = m_design.PcbBlocks();
    if (m_design.bootArea) {
        if (block > NumBlocksProgGet()) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
        if (block < kBootBlocks) {
            BootAreaPlace(block, physical);
        } else if (block >= m_areas.rbaStart) {
            const uint32_t k = block - m_areas.rbaStart;
            // Only the first pcb blocks of the RBA are addressable; the others serve as
            // replacements and have no logical number.
            if (k >= pcb) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
            for (uint32_t i = 0; i < 4; ++i) physical[i] = m_pcb_blk[k][i];
        } else {
            for (uint32_t i = 0; i < 4; ++i) {
                bool listed = false;
                physical[i] = gbbm::Replacement(List(i), block, &listed);
            }
        }
    } else {
        if (block >= NumBlocksProgGet()) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
        if (block >= m_image_area_blks) {
            const uint32_t k = block - m_image_area_blks;
            for (uint32_t i = 0; i < 4; ++i) physical[i] = m_pcb_blk[k][i];
        } else {
            // The bad block list holds device numbers, so the UBA start is added before the
            // lookup: with UBA start 1, image block 0 is looked up as block 1.
            const uint32_t p = m_areas.ubaStart + block;
            for (uint32_t i = 0; i < 4; ++i) {
                bool listed = false;
                physical[i] = gbbm::Replacement(List(i), p, &listed);
            }
        }
    }
    // Comes last to override all branches, since the list lookup and the boot shift do not look at
    // m_failed.
    for (uint32_t i = 0; i < 4; ++i)
        if (m_failed[i]) physical[i] = kNoPhysicalBlock;
}

// ---------------------------------------------------------------- generated pages

void BBMgr_XsrBase::SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t kind) {
    // The number comes from the area limits and not from m_pcb_blk, so it is the same on all
    // sockets. With RBA start 984, 1024 blocks and 32 pages each, the headers get 31488 and 32736
    // and the unlocked map gets 31490. Other kinds keep 0.
    uint32_t pageNumber = 0;
    if (kind == kUlockHeader) pageNumber = m_areas.rbaStart * m_pages_per_blk;
    if (kind == kLockHeader) pageNumber = (m_dev_blocks - 1) * m_pages_per_blk;
    if (kind == kUnlockedMap) pageNumber = m_areas.rbaStart * m_pages_per_blk + 2;
    gbbm::SpareSmall8(std::span<uint8_t, 16>(spare, 16), std::span<const uint8_t, kSector>(main, kSector), kind,
                      pageNumber);
}

void BBMgr_XsrBase::SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t kind) {
    // A kind above kLockedMap is the empty map, which only designs with emptyMap may build.
    if (kind > kLockedMap && !m_design.emptyMap) {
        dbgprintf("special_block = %d\n", static_cast<int>(kind));
        RaiseHere(ERR_ALGORITHM, __LINE__, "Not a special block.");
    }
    // Must run before the codes below, as it is given the whole spare and they are written into it
    // from byte 8.
    gbbm::SpareLarge(std::span<uint8_t>(spare, m_spare_sz_bytes));
    const std::span<const uint8_t, kSector> sector(main, kSector);
    switch (m_design.spareCode) {
        case XsrDesign::SpareCode::kNone: break;
        case XsrDesign::SpareCode::kEcc4: {
            const auto e = XsrEcc4(sector);
            std::memcpy(spare + 8, e.data(), 4);
            break;
        }
        case XsrDesign::SpareCode::kBitAddress: {
            const Ecc3 e = XsrEccBitAddress(sector, m_dev_word_size);
            std::memcpy(spare + 8, e.data(), 3);
            break;
        }
    }
}

// Builds one page in a fixed order: main area, then spare, then byte swap. The spare step reads
// finished main data for its code, and the swap comes last so that the code covers the unswapped
// bytes.
void BBMgr_XsrBase::BuildKind(uint32_t kind, uint32_t socket, uint8_t* page, bool swap) {
    std::memset(page, 0xFF, m_pcb_page_sz);
    const std::span<uint8_t> main(page, m_mainarea_sz_bytes);
    switch (kind) {
        // The header names another control block by its physical number on this socket, so
        // placement must be done first.
        case kUlockHeader: gbbm::Signature(main, "ULOCKPCH", m_pcb_blk[m_design.unlockedNames][socket]); break;
        case kLockHeader: gbbm::Signature(main, "LOCKPCHD", m_pcb_blk[m_design.lockedNames][socket]); break;
        case kPartition:
            // Replaces the 0xFF fill in the main area only; bytes behind the last entry keep the
            // design's fill value.
            std::memset(page, m_design.partitionFill, m_mainarea_sz_bytes);
            std::memcpy(page, m_design.partitionName, 8);
            Le32(page + 8, m_design.partitionVersion);
            Le32(page + 12, m_partition_num);
            for (uint32_t j = 0; j < m_partition_num; ++j) {
                const PartEntry& e = m_part_table[j];
                uint8_t* at = page + 16 + 16 * j;
                Le32(at, e.id), Le32(at + 4, e.attribute), Le32(at + 8, e.start), Le32(at + 12, e.length);
            }
            break;
        case kUnlockedMap: gbbm::Map(main, 1, List(socket), m_areas, gbbm::MapArea::kUnlocked); break;
        case kLockedMap:
            gbbm::Map(main, 1, List(socket), m_areas, gbbm::MapArea::kLocked);
            // Written after Map, which fills the start of the page itself and would overwrite the
            // tag.
            page[2] = m_design.lockedMapTag;
            break;
        default:  // the empty map
            page[0] = 0xFE, page[1] = 0xFC, page[2] = 0x01, page[3] = 0x00;
            break;
    }
    uint8_t* spare = page + m_mainarea_sz_bytes;
    const uint8_t k = static_cast<uint8_t>(kind);
    switch (m_geometry) {
        case Geometry::k528: SetSpareAreaValues(page, spare, k); break;
        case Geometry::k1056: gbbm::SpareSmall16(std::span<uint8_t, 32>(spare, 32)); break;
        case Geometry::k2112: SetSpareAreaValuesLargeDW(page, spare, k); break;
    }
    // Swaps the spare along with the main area, so the whole page has one byte order when it is
    // handed out.
    if (swap) gbbm::SwapPairs(std::span<uint8_t>(page, m_pcb_page_sz));
}

// Refreshes the partition table, places the blocks, then builds each socket's pages from the
// result. Headers need the placed control blocks and maps need the replacements, so placement
// cannot come later.
int BBMgr_XsrBase::PCBBufferGenerate() {
    // The partition table, from the keys read at Initialize; entries beyond
    // the partitions read hold zeros.
    for (uint32_t j = 0; j < m_partition_num; ++j) {
        uint32_t inBytes = 0;
        SFValueGetPrivate(kFormatKey, &inBytes, __LINE__, m_design.className);
        PartEntry e{};
        if (j < m_partitions_read) {
            e = {m_dwDevicePartitionID[j], m_dwDevicePartitionAttribute[j], m_dwDevicePartitionStart[j],
                 m_dwDevicePartitionLength[j]};
            // A nonzero format value means start and length were given in bytes. With 64 pages of
            // 2048 bytes a block has 131072, so a start of 1310720 becomes block 10. A remainder
            // is dropped.
            if (inBytes != 0) {
                const uint32_t blockBytes = m_pages_per_blk * m_mainarea_sz_bytes;
                e.start /= blockBytes;
                e.length /= blockBytes;
            }
        }
        m_part_table[j] = e;
    }
    const int replaced = CalculateReplacementBlks();
    if (replaced != 0) return replaced;

    // Only two-byte words can need swapping, and then the host's answer decides.
    const bool swap = m_dev_word_size == 2 && m_host_p->HostQuery50(8) == 0;
    // Kind 5 falls into the default case of BuildKind, which does not depend on the socket, so one
    // page serves all four.
    if (m_design.emptyMap) BuildKind(5, 0, m_empty_map_page, swap);
    int result = 0;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) continue;
        const uint32_t n = m_bad_blk_listed[i];
        // Checked before the maps are built, because the list is written into a single sector. The
        // socket loses its control blocks as well, although they had been placed.
        if (n > kMapLimit) {
            // One sector of map cannot carry the socket's replacements.
            Fail(i);
            if (!InJob(i)) continue;
            std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n),
                          static_cast<int>(i + 1));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
            continue;
        }
        // Built separately for each socket, since control blocks and bad block lists differ from
        // device to device.
        for (uint32_t kind = 0; kind < kKinds; ++kind) BuildKind(kind, i, m_kind_page_p[kind][i], swap);
    }
    return result;
}

// ---------------------------------------------------------------- page supply

void BBMgr_XsrBase::Hand1056(uint32_t socket, const uint8_t* kind) {
    uint8_t* out = m_page16_buf[socket];
    std::memcpy(out, kind, kSector);
    std::memcpy(out + kSector, kind, kSector);
    std::memcpy(out + m_mainarea_sz_bytes, kind + m_mainarea_sz_bytes, m_pcb_page_sz - m_mainarea_sz_bytes);
}

// Assembles a four-sector page in the socket's single output buffer: sectors 0 and 1 repeat the
// first kind, and half decides what sectors 2 and 3 hold. The next call overwrites the buffer, so
// the page has to be used before then.
void BBMgr_XsrBase::Hand2112(uint32_t socket, const uint8_t* first, Half half, const uint8_t* other) {
    uint8_t* out = m_page16_buf[socket];
    uint8_t* chunks = out + m_mainarea_sz_bytes;
    // Clears what the previous page left, as the blank, marker and head halves do not write the
    // full sector.
    std::memset(out, 0xFF, m_pcb_page_sz);
    for (uint32_t s = 0; s < 2; ++s) {
        std::memcpy(out + s * kSector, first, kSector);
        std::memcpy(chunks + s * kChunk, first + m_mainarea_sz_bytes, kChunk);
    }
    for (uint32_t s = 2; s < 4; ++s) {
        uint8_t* sector = out + s * kSector;
        uint8_t* chunk = chunks + s * kChunk;
        switch (half) {
            case Half::kBlank: break;
            case Half::kMarker:
                sector[4] = 0x01, sector[5] = 0xF8, sector[6] = 0x00, sector[7] = 0x00;
                chunk[4] = 0xFE;
                break;
            // Copies just the four tag bytes of the map, so the second half reads as a map without
            // entries.
            case Half::kHead:
                std::memcpy(sector, first, 4);
                std::memcpy(chunk, first + m_mainarea_sz_bytes, kChunk);
                break;
            case Half::kOther:
                std::memcpy(sector, other, kSector);
                std::memcpy(chunk, other + m_mainarea_sz_bytes, kChunk);
                break;
        }
    }
    // Without pageCode the chunks keep the bytes that BuildKind put there.
    if (!m_design.pageCode) return;
    // Each chunk carries its sector's code, its pairs read high byte first.
    for (uint32_t s = 0; s < 4; ++s) {
        // Calculated on the assembled sector, since a chunk copied along with only a head or
        // marker would not match its contents.
        const Ecc3 e = ECC_GenM(std::span<const uint8_t, kSector>(out + s * kSector, kSector));
        uint8_t* c = chunks + s * kChunk;
        c[8] = e[0], c[9] = e[1], c[10] = e[2];
        // After both swaps bytes 8 to 11 hold e[1], e[0], the former byte 11 and e[2].
        std::swap(c[8], c[9]);
        std::swap(c[10], c[11]);
    }
}

// Chooses the page by control block, page number and geometry. The 528-byte layout repeats its map
// from page 4 to the end of the block, while the larger ones use only the first four or two pages.
void BBMgr_XsrBase::PcbPage(uint32_t k, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]) {
    const auto blank = [&](bool gang) {
        mode = gang ? DATA_MODE_GANG : DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_blank_page;
    };
    const auto each = [&](uint32_t kind) {
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_kind_page_p[kind][i];
    };
    const bool unlocked = k == m_design.unlockedPcb, locked = k == m_design.lockedPcb;
    // Any control block that is neither the unlocked nor the locked one is supplied blank.
    if (!unlocked && !locked) {
        blank(m_design.blankGang);
    } else if (m_geometry == Geometry::k528) {
        // Header on pages 0 and 1, partition table or blank on 2 and 3, the map from page 4 on.
        if (page < 2) each(unlocked ? kUlockHeader : kLockHeader);
        else if (page < 4) unlocked ? blank(false) : each(kPartition);
        else each(unlocked ? kUnlockedMap : kLockedMap);
    } else if (m_geometry == Geometry::k1056) {
        // Returning here also bypasses the final step for failed sockets, which applies to
        // separate data per socket only.
        if (page >= 4) return blank(true);
        if (unlocked && page == 1) return blank(false);
        // Page 0 is the header, page 1 the partition table, pages 2 and 3 the map. The unlocked
        // block has no partition table, and its page 1 was answered above.
        const uint32_t kind = page >= 2 ? (unlocked ? kUnlockedMap : kLockedMap)
                              : page == 0 ? (unlocked ? kUlockHeader : kLockHeader)
                                          : kPartition;
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) {
            // A failed socket has no built pages to copy; its data pointer is set to null at the
            // end.
            if (m_failed[i]) continue;
            Hand1056(i, m_kind_page_p[kind][i]);
            data[i] = m_page16_buf[i];
        }
    } else {
        // Two pages are enough here, because each one carries two kinds, one per half.
        if (page >= 2) return blank(false);
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) {
            if (m_failed[i]) continue;
            const auto K = [&](uint32_t kind) { return m_kind_page_p[kind][i]; };
            // Designs with a prepared empty map show that page in the second half; the others
            // repeat only the map's head.
            const Half second = m_design.emptyMap ? Half::kOther : Half::kHead;
            if (unlocked && page == 0)
                Hand2112(i, K(kUlockHeader), m_design.marker ? Half::kMarker : Half::kBlank, nullptr);
            if (unlocked && page == 1) Hand2112(i, K(kUnlockedMap), second, m_empty_map_page);
            if (locked && page == 0) Hand2112(i, K(kLockHeader), Half::kOther, K(kPartition));
            if (locked && page == 1) Hand2112(i, K(kLockedMap), second, m_empty_map_page);
            data[i] = m_page16_buf[i];
        }
    }
    // A socket without blocks gets no data.
    if (mode == DATA_MODE_SET)
        for (uint32_t i = 0; i < 4; ++i)
            if (m_failed[i]) data[i] = nullptr;
}

void BBMgr_XsrBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& info) {
    // Checked before anything else, so both the base class and PcbPage get numbers within range.
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    if (block < m_image_area_blks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    // The subtraction cannot wrap, as image blocks have already gone to the base class. For
    // control pages info is left as the caller passed it.
    PcbPage(block - m_image_area_blks, page, mode, data);
}
