// The NR remap-table design (layout in NrRemapTable.h): settings, the pool,
// the replacement search, the table page and its spare-area codes.
#include "NrRemapTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "LM_Phapi.h"
#include "MonahansEcc.h"
#include "Monahans_BCH.h"
#include "seams/console.h"

namespace nrtable {

namespace {

constexpr const char* kMonReserved = "MON: Number of Reserved blocks";
constexpr const char* kMonNextBlock = "MON: Next Block of Reserved Area";
constexpr const char* kMonForceFill = "MON: Force filling FF to reserved bad block tables";
constexpr const char* kDirection = "Reserved block direction";
constexpr uint32_t kSector = 512;
constexpr uint32_t kBootRomMain = 2048;
constexpr uint32_t kBchAt = 32;  // spare byte of the first stored BCH byte

}  // namespace

// The design is kept by reference, so it must outlive the scheme. Until ReadPool runs, the pool's
// end stands at the end of the device.
Scheme::Scheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
               uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
               uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_reserved_end_blk(devBlocks),
      m_rba_start_blk(devBlocks),
      m_design(design) {
    // Two per cent of the device, rounded down: 1024 blocks give N = 20 and a pool start at block
    // 1004. ReadPool sets both anew from the job's settings.
    if (design.bootRom) {
        m_reserved_blks = 2 * devBlocks / 100;
        m_rba_start_blk = devBlocks - m_reserved_blks;
    }
}

// The buffers came from the host's MemAlloc and go back through its MemFree. A scheme that was
// never initialized still has null pointers here.
Scheme::~Scheme() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_replace_blk_p[i] != nullptr) m_host_p->MemFree(m_replace_blk_p[i]);
        if (m_table_page_p[i] != nullptr) m_host_p->MemFree(m_table_page_p[i]);
        m_replace_blk_p[i] = nullptr;
        m_table_page_p[i] = nullptr;
    }
    dbgprintf("%s: dtor\n", m_design.debugName);
}

// Callers count on this not coming back: the code after a Refuse uses the very values the check
// has just ruled out.
void Scheme::Refuse(uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, m_design.file, msg);
    std::abort();  // ExceptionThrow never returns
}

// ---------------------------------------------------------------- Initialize

void Scheme::Initialize() {
    dbgprintf("%s::Initialize () m_dev_word_size = #%uByte\n", m_design.debugName, m_dev_word_size);
    BadBlockMgr::Initialize();
    // Without the key the count stays 1, which selects the six-byte code. A count of 0, or one
    // that turns negative in the cast, selects the blank bytes in EccStepOn.
    if (m_design.ecc == EccStep::kSixByteOrBlank) {
        m_omap_ecc_blk_cnt = 1;
        uint32_t v = 0;
        if (m_host_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_omap_ecc_blk_cnt = static_cast<int32_t>(v);
    }
    // The checks run before anything is allocated or deselected. ReadPool must precede the last
    // two steps, which work from the N and E it sets.
    if (m_spare_sz_words * m_dev_word_size < 64) Refuse(__LINE__, "Only Large page devices supportted by this BBM now");
    CheckLayout();
    ReadPool();
    SelectProgramList();
    AllocateBuffers();
}

// What the spare layouts cannot hold on a page larger than the one they
// were laid out for: the sector codes need whole 512-byte sectors and
// their bytes inside the spare area; the boot-ROM code covers exactly 2048
// main bytes and the first 32 spare bytes.
void Scheme::CheckLayout() const {
    const uint32_t main = MainBytes(), spare = m_spare_sz_words * m_dev_word_size;
    char msg[128];
    if (m_design.ecc == EccStep::kBchSwapped || m_design.ecc == EccStep::kBchAsHeld) {
        if (main != kBootRomMain) {
            std::snprintf(msg, sizeof msg, "The boot ROM ECC needs a main area of 2048 bytes, not %u", main);
            Refuse(__LINE__, msg);
        }
        // No spare check is needed here: the code ends at spare byte 61, and Initialize has
        // already refused a spare area below 64 bytes.
        return;
    }
    if (main == 0 || main % kSector != 0) {
        std::snprintf(msg, sizeof msg, "Main area of %u bytes is not a whole number of 512-byte ECC sectors", main);
        Refuse(__LINE__, msg);
    }
    const uint32_t sectors = main / kSector;
    // The last spare byte the step writes. A 2048-byte page has 4 sectors, so both layouts end at
    // byte 63; with 8 sectors the six-byte codes end at 87 and the blank bytes at 127. The
    // combined step must fit both, as the OMAP count picks one later.
    const uint32_t lastByte = m_design.ecc == EccStep::kBlank ? 15 + 16 * (sectors - 1) : 45 + 6 * (sectors - 1);
    if (lastByte >= spare || (m_design.ecc == EccStep::kSixByteOrBlank && 15 + 16 * (sectors - 1) >= spare)) {
        std::snprintf(msg, sizeof msg, "Spare area of %u bytes cannot hold the ECC bytes of %u sectors", spare,
                      sectors);
        Refuse(__LINE__, msg);
    }
}

// Sets N, E and S, and for the MON schemes the table-page switches. The size key is required,
// while the others have defaults. Afterwards N is at most the device size and 4 + 4N lies inside
// the main area: with 2048 main bytes N can be 510 (2044) but not 511 (2048).
void Scheme::ReadPool() {
    uint32_t v = 0;
    char msg[128];
    const char* sizeKey = m_design.bootRom ? m_spec_func_RBA_size : kMonReserved;
    if (!m_design.bootRom) m_reserved_blks = 16;
    if (!m_host_p->SFValueGet(sizeKey, &m_reserved_blks)) {
        std::snprintf(msg, sizeof msg, "Missed Special Feature '%s'", sizeKey);
        Refuse(__LINE__, msg);
    }
    const uint32_t n = m_reserved_blks;
    if (n > m_dev_blocks) {
        std::snprintf(msg, sizeof msg, "the value of '%s' is over range!", sizeKey);
        Refuse(__LINE__, msg);
    }
    // The table must end inside the main area (the same rule on every
    // scheme of the family: past the page it would overrun the buffer).
    if (uint64_t{4} * n + 4 >= MainBytes()) Refuse(__LINE__, "No Enough space for the BB table\n");
    dbgprintf("Number of Reserved blocks=#%u\n", n);

    if (m_design.bootRom) {
        m_rba_start_blk = m_dev_blocks - n;
        m_reserved_end_blk = m_dev_blocks;
        // Only the value 1 means downward; any other value given means upward. Without the key the
        // direction stays as it was, at first downward.
        if (m_host_p->SFValueGet(kDirection, &v)) m_reserve_downward = v == 1 ? 1 : 0;
        if (m_host_p->SFValueGet(m_spec_func_RBA_start, &v)) {
            // Compared with the device size less N, so that v + n below cannot wrap. For 1024
            // blocks and N = 20 the highest start is 1004.
            if (v > m_dev_blocks - n) {
                std::snprintf(msg, sizeof msg,
                              "the value of '%s' is over range! (%u; the pool of %u blocks must end by block %u)",
                              m_spec_func_RBA_start, v, n, m_dev_blocks);
                Refuse(__LINE__, msg);
            }
            m_rba_start_blk = v;
            // A start of 900 with N = 20 moves E to 920. When the pool ends with the device, E
            // already has the right value.
            if (m_dev_blocks > v + n) m_reserved_end_blk = v + n;
        }
        return;
    }
    // Each switch is cleared before its key is read, so a second Initialize does not inherit the
    // setting of an earlier job.
    m_update_ecc = 0;
    if (m_host_p->SFValueGet(m_spec_func_spare_area_type, &v) && v != 0) {
        m_update_ecc = 1;
        dbgprintf("Need to Update ECC field\n");
    }
    if (m_design.ecc == EccStep::kAtmel) {
        m_ecc_byte_swap = 0;
        if (m_host_p->SFValueGet("ECC Byte Swap Enable", &v) && v != 0) m_ecc_byte_swap = 1;
    }
    m_force_fill_ff = 0;
    // Takes only the value 1, unlike the two switches above, which any non-zero value turns on.
    if (m_host_p->SFValueGet(kMonForceFill, &v) && v == 1) m_force_fill_ff = 1;
    m_reserved_end_blk = m_dev_blocks;
    if (m_host_p->SFValueGet(kMonNextBlock, &v)) {
        // The key names the block after the pool, so the device size itself is allowed. A value
        // below N would make E - N wrap: 1000 with N = 16 gives the pool 984 .. 999.
        if (v > m_dev_blocks || v < n) {
            std::snprintf(msg, sizeof msg,
                          "the value of '%s' is over range! (%u; the pool of %u blocks must lie in blocks 0 .. %u)",
                          kMonNextBlock, v, n, m_dev_blocks - 1);
            Refuse(__LINE__, msg);
        }
        m_reserved_end_blk = v;
    }
    m_rba_start_blk = m_reserved_end_blk - n;
}

// The device's last N blocks always stay out of the program list. A pool
// moved below them is taken out as well, and the user's data must end
// before it: otherwise the pool's own logical blocks would be programmed
// from the job's buffer over the replacements they hold.
void Scheme::SelectProgramList() {
    const uint32_t n = m_reserved_blks, end = m_reserved_end_blk;
    const bool moved = end < m_dev_blocks;
    if (moved) {
        // The bytes below the pool, computed in 64 bits and capped, because the check takes a
        // 32-bit size. Pool start 984 with 64 pages of 2112 bytes leaves 133005312 bytes.
        const uint64_t room = uint64_t{end - n} * m_pages_per_blk * m_page_sz_bytes;
        UserDataSizeCheck(room > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(room));
    }
    for (uint32_t b = m_dev_blocks - n; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    // The two ranges may overlap, as with E = 1020 and N = 16 on 1024 blocks (1004 .. 1019 and
    // 1008 .. 1023); deselecting a block twice changes nothing.
    if (moved)
        for (uint32_t b = end - n; b < end; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();
}

// A second Initialize keeps the buffers; replacement arrays too small for
// a larger N are made anew.
void Scheme::AllocateBuffers() {
    const uint32_t n = m_reserved_blks, p = PageBytes();
    const bool grow = n > m_alloc_blks;
    for (uint32_t i = 0; i < 4; ++i) {
        if (grow && m_replace_blk_p[i] != nullptr) {
            m_host_p->MemFree(m_replace_blk_p[i]);
            m_replace_blk_p[i] = nullptr;
        }
        if (m_replace_blk_p[i] == nullptr) {
            // One word per entry. With N = 0 one word is still requested, so the null test below
            // keeps its meaning of a failed allocation.
            m_replace_blk_p[i] = static_cast<uint32_t*>(m_host_p->MemAlloc(4 * (n == 0 ? 1 : n)));
            if (m_replace_blk_p[i] == nullptr) Refuse(__LINE__, "No Enough memory allocated\n");
        }
        if (m_table_page_p[i] == nullptr) {
            m_table_page_p[i] = static_cast<uint8_t*>(m_host_p->MemAlloc(p));
            if (m_table_page_p[i] == nullptr) Refuse(__LINE__, "No Enough memory allocated\n");
            std::memset(m_table_page_p[i], 0xFF, p);
        }
        // The old replacements belong to the previous scan. With no entries, BlockNumTranslate
        // gives each block its own number until BadBlocksReadNotify fills them again.
        m_table_valid[i] = false;
        m_entries[i] = 0;
    }
    // Raised only after all four arrays have the new size; a smaller N later keeps the larger
    // arrays.
    if (grow) m_alloc_blks = n;
}

// The last N blocks stay out of the range even when the pool has been moved below them. The moved
// pool's own blocks remain inside this range and are kept out by SelectProgramList alone.
uint32_t Scheme::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_reserved_blks;
    return m_img_blocks < room ? m_img_blocks : room;
}

// ---------------------------------------------------------------- the scan's result

// The r-th block not in the socket's list, counting down from E - 1 (or,
// upwards, up from S), where r is the number of listed blocks up to and
// including the bad block. kOutsidePool when that block is not in the pool.
uint32_t Scheme::Replacement(uint32_t socketIndex, uint32_t badBlock) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socketIndex];
    const uint32_t count = m_bad_blk_listed[socketIndex];
    int64_t r = 0;
    // The bad block's rank by block number, itself included, so the order of the list does not
    // matter.
    for (uint32_t j = 0; j < count; ++j) r += list[j].block <= badBlock ? 1 : 0;
    const int64_t end = m_reserved_end_blk, start = int64_t{m_reserved_end_blk} - m_reserved_blks;
    int64_t c;
    if (m_reserve_downward != 0 || !m_design.bootRom) {
        // Starts as if no pool block were bad, then moves down by the listed blocks passed over
        // until nothing changes. With E = 1024 and the list {5, 1022, 9}, block 9 has r = 2: c
        // goes 1022, then 1021, and stays, since 1022 is bad. Signed 64-bit values let c run below
        // 0 without wrapping.
        c = end - r;
        for (;;) {
            int64_t k = 0;
            for (uint32_t j = 0; j < count; ++j) k += (list[j].block >= c && list[j].block < end) ? 1 : 0;
            const int64_t next = end - r - k;
            if (next == c) break;
            c = next;
        }
    } else {
        const int64_t s = m_rba_start_blk;
        // The mirror image going up from S. With S = 1004 and the list {5, 9, 1004}, block 9
        // starts at 1005, passes the bad 1004 and settles at 1006.
        c = s + r - 1;
        for (;;) {
            int64_t k = 0;
            for (uint32_t j = 0; j < count; ++j) k += (list[j].block >= s && list[j].block <= c) ? 1 : 0;
            const int64_t next = s + r - 1 + k;
            if (next == c) break;
            c = next;
        }
    }
    if (c < start || c >= end || c >= m_dev_blocks) return kOutsidePool;
    return static_cast<uint32_t>(c);
}

// Runs after the scan: the base's checks come first, and a stop from them leaves the tables
// unbuilt. Otherwise each socket gets its replacements and its table page, and one socket over the
// limit does not keep the others from being handled.
bool Scheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    const uint32_t n = m_reserved_blks;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_design.bootRom) dbgprintf("m_usBadBlkFound[skt] %u", m_bad_blk_found[i]);
        const uint32_t count = m_bad_blk_listed[i];
        if (count > n) {
            char line[96];
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", count,
                          SocketNumChange(i + 1), n);
            m_host_p->EvtLogPost(line);
            // A false answer from MisCompare asks for the whole job to stop, but the loop still
            // finishes the remaining sockets.
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
            // Out of the job: its earlier replacements belong to other devices.
            m_table_valid[i] = false;
            m_entries[i] = 0;
            continue;
        }
        // Replacements stand at the same index as their list entries; BuildTablePage and
        // BlockNumTranslate both rely on that pairing. The entries must be in place before the
        // page is built from them.
        for (uint32_t j = 0; j < count; ++j) m_replace_blk_p[i][j] = Replacement(i, m_bad_blk_list_p[i][j].block);
        m_entries[i] = count;
        m_table_valid[i] = true;
        BuildTablePage(i);
    }
    return stop;
}

void Scheme::BuildTablePage(uint32_t i) {
    uint8_t* page = m_table_page_p[i];
    // Erased first, so the slots between the last entry and 4 + 4N read 0xFF. PageDataGet fills in
    // the rest of the page later.
    std::memset(page, 0xFF, PageBytes());
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        if (m_design.bootRom) Refuse(__LINE__, "Not Supportted A\n");
        dbgprintf("Not Supportted A\n");
        return;
    }
    // Byte k of a 16-bit value goes to offset k on an 8-bit bus and to
    // offset k ^ 1 on a 16-bit one.
    const uint32_t x = m_dev_word_size == 2 ? 1 : 0;
    // at is even, so the XOR only swaps within one bus word: on 16 bits 0x524E at offset 0 becomes
    // 52 4E, on 8 bits 4E 52.
    const auto put16 = [&](uint32_t at, uint32_t v) {
        page[at ^ x] = static_cast<uint8_t>(v);
        page[(at + 1) ^ x] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, 0x524E);  // 'N' 'R'
    put16(2, m_entries[i]);
    const uint32_t poolStart = m_reserved_end_blk - m_reserved_blks;
    for (uint32_t j = 0; j < m_entries[i]; ++j) {
        const uint32_t bad = m_bad_blk_list_p[i][j].block;
        put16(4 + 4 * j, bad);
        // A search that left the pool holds kOutsidePool, which also cuts to 0xFFFF. The array
        // keeps its value for bad pool blocks too, and BlockNumTranslate goes by the array.
        put16(6 + 4 * j, bad >= poolStart ? 0xFFFF : m_replace_blk_p[i][j]);
    }
}

// ---------------------------------------------------------------- translation

void Scheme::BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t) {
    for (uint32_t i = 0; i < 4; ++i) {
        // A socket with too many bad blocks gets no physical block and no further report;
        // BadBlocksReadNotify has already raised its miscompare.
        if (!m_table_valid[i] && m_bad_blk_listed[i] > m_reserved_blks) {
            physical[i] = kNoPhysicalBlock;
            continue;
        }
        uint32_t p = block;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        for (uint32_t j = 0; j < m_entries[i] && list != nullptr; ++j) {
            if (list[j].block != block) continue;
            p = m_replace_blk_p[i][j];
            break;
        }
        // kOutsidePool lies above any device block and so ends in NoPhysicalBlock, as does a
        // logical block past the device.
        physical[i] = p < m_dev_blocks ? p : NoPhysicalBlock(i, block);
    }
}

// ---------------------------------------------------------------- page data

void Scheme::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, m_design.file, nullptr);
    mode = DATA_MODE_GANG;
    // The base fills data with the image's page first; the table page below takes its tail from
    // data[0].
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    // Unsigned on purpose: a block of fewer than 24 pages has no table area.
    if (block != 0 || page < m_pages_per_blk - kTableAreaPages) return;
    if (page == m_pages_per_blk - 1) {
        // The table head in the socket's buffer stays as BuildTablePage left it, and the image
        // supplies the rest: with N = 16 that is from byte 68 on. ReadPool's size rule keeps this
        // inside the main area.
        const uint32_t from = 4 + 4 * m_reserved_blks, p = PageBytes();
        const uint8_t* image = data[0];
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t* buf = m_table_page_p[i];
            std::memcpy(buf + from, image + from, p - from);
            // Must follow the copy: the codes cover head and tail together, and the copy has just
            // put the image's spare bytes over their places.
            if (m_update_ecc != 0 || m_design.bootRom) EccStepOn(buf);
            data[i] = buf;
        }
        return;
    }
    // Reached for the 23 table-area pages below the table page. Null data stands for a page
    // without image data.
    if (m_force_fill_ff == 1 && !m_design.bootRom) {
        mode = DATA_MODE_GANG;
        for (uint32_t i = 0; i < 4; ++i) data[i] = nullptr;
    }
}

// ecc[0 .. 5] at M + 40 + 6k, or pair-swapped (1 0 3 2 5 4).
void Scheme::PutSectorEcc(uint8_t* page, uint32_t sector, const uint8_t ecc[6], bool pairSwapped) const {
    uint8_t* at = page + MainBytes() + 40 + 6 * sector;
    const uint32_t x = pairSwapped ? 1 : 0;
    for (uint32_t n = 0; n < 6; ++n) at[n ^ x] = ecc[n];
}

void Scheme::EccStepOn(uint8_t* page) {
    const uint32_t main = MainBytes(), sectors = main / kSector;
    const bool wide = m_dev_word_size == 2;
    EccStep step = m_design.ecc;
    // Settles the combined step first, so the switch only meets one concrete layout.
    if (step == EccStep::kSixByteOrBlank) step = m_omap_ecc_blk_cnt > 0 ? EccStep::kSixByte : EccStep::kBlank;
    uint8_t ecc[6];
    switch (step) {
        case EccStep::kSixByte:
            for (uint32_t k = 0; k < sectors; ++k) {
                ECC_Monahans_6BYTE(std::span<const uint8_t, 512>(page + k * kSector, 512), std::span<uint8_t, 6>(ecc),
                                   static_cast<uint8_t>(m_dev_word_size));
                PutSectorEcc(page, k, ecc, wide);
            }
            break;
        case EccStep::kAtmel:
            for (uint32_t k = 0; k < sectors; ++k) {
                ECC_Monahans_2_3BByte(std::span<const uint8_t, 512>(page + k * kSector, 512),
                                      std::span<uint8_t, 6>(ecc));
                // On a 16-bit bus the bytes are pair-swapped by default, and the byte-swap setting
                // turns that off. On 8 bits the setting has no effect.
                PutSectorEcc(page, k, ecc, wide && m_ecc_byte_swap == 0);
            }
            break;
        case EccStep::kBlank:
            for (uint32_t k = 0; k < sectors; ++k) std::memset(page + main + 8 + 16 * k, 0xFF, 8);
            // For 4 sectors this erases spare bytes 8 .. 15, 24 .. 31, 40 .. 47 and 56 .. 63,
            // whatever the image held there.
            break;
        case EccStep::kBchSwapped: BootRomEcc(page, wide); break;
        case EccStep::kBchAsHeld: BootRomEcc(page, false); break;
        case EccStep::kSixByteOrBlank: break;
    }
}

// The 30 code bytes go reversed to spare bytes 32 .. 61 (ecc[29] first),
// each at n ^ 1 on a 16-bit bus.
void Scheme::BootRomEcc(uint8_t* page, bool overSwappedCopy) {
    uint8_t ecc[kBootRomEccBytes];
    if (overSwappedCopy) {
        const uint32_t p = PageBytes();
        auto* copy = static_cast<uint8_t*>(m_host_p->MemAlloc(p));
        if (copy == nullptr) Refuse(__LINE__, "No Enough memory allocated\n");
        for (uint32_t b = 0; b + 1 < p; b += 2) {
            copy[b] = page[b + 1];
            copy[b + 1] = page[b];
        }
        // The code's data is the main area and the spare bytes that follow it directly. Those end
        // where the stored code begins, so writing the code does not alter the bytes it was
        // computed from.
        CalBootRomEcc(std::span<const uint8_t, kBootRomDataBytes>(copy, kBootRomDataBytes),
                      std::span<uint8_t, kBootRomEccBytes>(ecc));
        m_host_p->MemFree(copy);
    } else {
        CalBootRomEcc(std::span<const uint8_t, kBootRomDataBytes>(page, kBootRomDataBytes),
                      std::span<uint8_t, kBootRomEccBytes>(ecc));
    }
    const uint32_t x = m_dev_word_size == 2 ? 1 : 0;
    uint8_t* at = page + MainBytes() + kBchAt;
    // The count is even, so n ^ 1 stays within the 30 bytes. ecc[29] goes to spare byte 32 on 8
    // bits and to 33 on 16 bits, also when the code was computed over the buffer as held.
    for (uint32_t n = 0; n < kBootRomEccBytes; ++n) at[n ^ x] = ecc[kBootRomEccBytes - 1 - n];
}

}  // namespace nrtable
