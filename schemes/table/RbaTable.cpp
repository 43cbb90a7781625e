// The reserved-block-area table design (layout in RbaTable.h).
#include "RbaTable.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "Bch4SectorCodes.h"
#include "LM_Phapi.h"
#include "RsUnitCode.h"
#include "seams/console.h"

namespace rbatable {

namespace {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kChunkBytes = 16;    // spare bytes per sector
constexpr uint32_t kUnitBytes = 528;    // 512 data bytes and 16 spare bytes
// Upper limit for the table of the block-zero form: 12 header bytes and 8 per bad block, so at
// most 510 entries however large the page is.
constexpr uint32_t kScratchBytes = 4096;

// Most significant byte first: 0x8192A5A7 is stored as 81 92 A5 A7. The forms with sector codes
// use this order.
void PutBe(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Least significant byte first, for the table over the 528-byte units: 0x8192A5A6 is stored as A6
// A5 92 81.
void PutLe(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The mask is read only after LM_Phapi has been initialized, which happens here on first use if
// nobody did it before. Bit i stands for socket index i.
unsigned Active() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

}  // namespace

Scheme::Scheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
               uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
               uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design) {
    // Marks that no table has moved onto an image block; PageDataGet compares block numbers with
    // these two slots.
    for (auto& s : m_shared) s[0] = s[1] = kNoPhysicalBlock;
}

Scheme::~Scheme() {
    dbgprintf("%s", m_design.dtorLine);
    for (uint32_t i = 0; i < 4; ++i) {
        // Buffers are made lazily and depend on the form, so any of them may still be null.
        // pBadBlkPair is a scratch array that the table builders release themselves and null
        // afterwards, so it is not freed twice.
        if (m_pBBTPage[i] != nullptr) m_host_p->MemFree(m_pBBTPage[i]);
        if (dwBlockMap[i] != nullptr) m_host_p->MemFree(dwBlockMap[i]);
        if (m_stBadBlkInfo[i].pBadBlkPair != nullptr) m_host_p->MemFree(m_stBadBlkInfo[i].pBadBlkPair);
        m_pBBTPage[i] = m_stBadBlkInfo[i].pBadBlkPair = nullptr;
        dwBlockMap[i] = nullptr;
    }
    if (m_pFillPage != nullptr) m_host_p->MemFree(m_pFillPage);
    if (m_PBankpage != nullptr) m_host_p->MemFree(m_PBankpage);
    m_pFillPage = m_PBankpage = nullptr;
}

// Code after a Refuse assumes the checked condition holds, so this must not come back.
void Scheme::Refuse(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_design.file, msg);
    std::abort();  // ExceptionThrow never returns
}

// Never returns null: a failed allocation raises with the caller's text. The caller owns the
// memory and returns it through MemFree.
uint8_t* Scheme::Take(uint32_t bytes, const char* what) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, what);
    return static_cast<uint8_t*>(p);
}

// ------------------------------------------------------------ Initialize

void Scheme::InitializeWith(const Layout& l) {
    // The layout is stored first because the checks, Units() and the later steps read the members.
    // All checks on geometry and layout come before the base's Initialize, the allocations and the
    // block selection.
    m_usRBAStart = l.rbaStart;
    m_usRBABlockNum = l.rbaBlocks;
    m_usUBAStart = l.ubaStart;
    m_usUserAreaEnd = l.userAreaEnd;
    m_usBBTBlock = l.bbtBlock;
    m_usBBTCopyBlock = l.bbtCopyBlock;
    const Form form = m_design.form;

    char line[120];
    if (form == Form::kProportional)
        std::snprintf(line, sizeof line, "Device Total Blocks=%d, Reserved Area Blocks", static_cast<int>(m_dev_blocks));
    else
        std::snprintf(line, sizeof line, "Device Total Blocks=%d, Reserved Area Blocks = %d",
                      static_cast<int>(m_dev_blocks), static_cast<int>(m_usRBABlockNum));
    m_host_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "User Block Start=%d", static_cast<int>(m_usUBAStart));
    m_host_p->EvtLogPost(line);

    if (m_img_blocks > m_dev_blocks) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Image blks exceed device blks");
    if (m_usUBAStart >= m_dev_blocks) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "UBA area exceeds device size.");
    // Summed in 64 bits so that a large start and count cannot wrap past the check. The UBA test
    // below also refuses the block right behind the RBA: with an RBA of 1000 .. 1023 a UBA start
    // of 1024 is refused as well.
    const uint64_t rbaEnd = uint64_t{m_usRBAStart} + m_usRBABlockNum;
    if ((form != Form::kProportional && m_dev_blocks < m_usRBAStart) || rbaEnd > m_dev_blocks)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "RBA area exceeds device size.");
    if (m_usRBAStart <= m_usUBAStart && m_usUBAStart <= rbaEnd)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "UBA start block is in RBA area.");
    // A device too small for the table blocks below its RBA.
    if (form != Form::kBlockZero && (m_usBBTBlock >= m_usRBAStart || m_usBBTCopyBlock >= m_usRBAStart))
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "BBT area exceeds device size.");
    // Geometries this device lacks: the codes' chunks or units must fit the page.
    if (form == Form::kBlockZero) {
        // Four units of 528 bytes fill a 2112-byte page exactly. The other forms need 16 spare
        // bytes for each started 512-byte sector, 64 for a main area of 2048.
        if (uint64_t{Units()} * kUnitBytes > m_page_sz_bytes)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page too small for the 528-byte units of the table block.");
    } else if (uint64_t{(m_mainarea_sz_bytes + kSectorBytes - 1) / kSectorBytes} * kChunkBytes > m_spare_sz_bytes) {
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Spare area too small for the sector codes.");
    }

    // Each replaced block takes a reserved block of its own, so more bad blocks than the RBA has
    // cannot be served. The cap comes before the size check below, which depends on it: 2048 main
    // bytes hold 254 pairs (2044 bytes).
    if (m_blk_bad_max > m_usRBABlockNum) m_blk_bad_max = m_usRBABlockNum;
    // The whole table page lies in the main area.
    if (form != Form::kBlockZero && 12 + 8 * uint64_t{m_blk_bad_max} > m_mainarea_sz_bytes)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Bad block table exceeds the page main area.");
    BadBlockMgr::Initialize();

    // A second Initialize keeps the buffers and resets their contents, so no mapping or table of
    // an earlier scan survives.
    for (uint32_t i = 0; i < 4; ++i) {
        if (dwBlockMap[i] == nullptr) {
            void* p = m_host_p->MemAlloc(4 * m_dev_blocks);
            if (p == nullptr) Refuse(ERR_WORKSPACE, __LINE__, "No enough memory for dwBlockMap");
            dwBlockMap[i] = static_cast<uint32_t*>(p);
        }
        // Fills each entry with all ones until MapBlocks writes the real numbers.
        std::memset(dwBlockMap[i], 0xFF, 4 * size_t{m_dev_blocks});
        if (m_pBBTPage[i] == nullptr) m_pBBTPage[i] = Take(m_page_sz_bytes, "No enough space for malloc m_pBBTPage.");
        std::memset(m_pBBTPage[i], 0x00, m_page_sz_bytes);
        m_shared[i][0] = m_shared[i][1] = kNoPhysicalBlock;
        m_sharedFailed[i] = false;
    }

    // The page for the table blocks' pages other than page 0: zero data, an erased spare area,
    // then the codes written into it.
    if (form == Form::kFixed) {
        if (m_pFillPage == nullptr) m_pFillPage = Take(m_page_sz_bytes, "No enough space for malloc m_pFillPage.");
        std::memset(m_pFillPage, 0x00, m_mainarea_sz_bytes);
        std::memset(m_pFillPage + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
        SetSpareAreaValues(m_pFillPage);
    } else if (form == Form::kBlockZero && m_PBankpage == nullptr) {
        // Counterpart for block 0 of the block-zero form. It is built once and kept, since its
        // contents do not depend on the scan; TablePageUnits also uses it for a socket whose table
        // does not fit.
        m_PBankpage = Take(m_page_sz_bytes, "No enough space for malloc m_PBankpage.");
        std::memset(m_PBankpage, 0x00, m_page_sz_bytes);
        // Bytes behind the last unit belong to no unit: erased.
        std::memset(m_PBankpage + Units() * kUnitBytes, 0xFF, m_page_sz_bytes - Units() * kUnitBytes);
        for (uint32_t u = 0; u < Units(); ++u) {
            uint8_t* unit = m_PBankpage + u * kUnitBytes;
            std::memset(unit + kSectorBytes, 0xFF, 16);
            rs::Calculate_ECC(std::span<const uint8_t, 512>(unit, 512), std::span<uint8_t, 16>(unit + kSectorBytes, 16));
        }
    }

    switch (form) {
        case Form::kFixed:
            // Everything from the table block up is deselected first and the two table blocks are
            // selected again afterwards; the other way round they would be dropped from the
            // program list.
            for (uint32_t b = m_usBBTBlock; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
            m_host_p->BlockSelectCommit();
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_usBBTBlock, true);
            dbgprintf("%d devices set enabled for BBT program\n", static_cast<int>(m_usBBTBlock));
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_usBBTCopyBlock, true);
            dbgprintf("%d devices set enabled for BBT duplicate program\n", static_cast<int>(m_usBBTCopyBlock));
            m_host_p->BlockSelectCommit();
            break;
        case Form::kBlockZero:
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, 0, true);
            dbgprintf("%d devices set enabled for BBT program", 0);
            m_host_p->BlockSelectCommit();
            for (uint32_t b = m_usRBAStart; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
            m_host_p->BlockSelectCommit();
            if (m_dev_word_size != 1 && m_dev_word_size != 2)
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, "device data width specified niether 16 nor 8!?");
            break;
        case Form::kProportional:
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_usBBTBlock, true);
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_usBBTCopyBlock, true);
            dbgprintf("%d & %d devices set enabled for BBT program", static_cast<int>(m_usBBTBlock),
                      static_cast<int>(m_usBBTCopyBlock));
            m_host_p->BlockSelectCommit();
            // Only the RBA is taken out here. The blocks between the user area and the RBA keep
            // the selection they had.
            for (uint32_t b = m_usRBAStart; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
            m_host_p->BlockSelectCommit();
            break;
    }
}

uint32_t Scheme::NumBlocksProgGet() {
    // m_usUserAreaEnd counts as included, hence the + 1; the two forms with a table block and a
    // copy run one block further.
    return m_design.form == Form::kBlockZero ? m_usUserAreaEnd + 1 : m_usUserAreaEnd + 2;
}

// ------------------------------------------------------------ after the scan

bool Scheme::Listed(uint32_t i, uint32_t block) const {
    // Looks only at the first m_bad_blk_listed entries. A socket without a list has no bad blocks
    // here.
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    if (list == nullptr) return false;
    for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k)
        if (list[k].block == block) return true;
    return false;
}

// The replacement word of the block's first list entry (none: not listed).
const uint32_t* Scheme::ReplacementOf(uint32_t i, uint32_t block) const {
    // Returns a pointer so that MapBlocks can tell a block that is not listed (null) from a listed
    // one whose word is 0, which it takes as having no replacement. With duplicates the first
    // entry decides.
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    for (uint32_t k = 0; list != nullptr && k < m_bad_blk_listed[i]; ++k)
        if (list[k].block == block) return &list[k].aux;
    return nullptr;
}

void Scheme::FailSocket(uint32_t i, const char* line) {
    // Sockets outside the active mask are passed over silently. The answer of MisCompare is
    // dropped, so a failure here does not stop the job for the other sockets.
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((Active() & bit) == 0) return;
    m_host_p->EvtLogPost(line);
    (void)m_host_p->MisCompare(READ, bit, 0, 1);
}

// The block-0 table's own checks in place of the base's: too many bad
// blocks, or a bad block other than block 0 in the required-good area.
bool Scheme::OwnChecks() {
    bool stop = false;
    // Summed in 64 bits, so an area that reaches the top of the number range does not wrap.
    const uint64_t areaEnd = uint64_t{m_needed_good_blk_start} + m_needed_good_blk_size;
    for (uint32_t i = 0; i < 4; ++i) {
        const int s = static_cast<int>(SocketNumChange(i + 1));
        char line[96];
        line[0] = '\0';
        if (m_bad_blk_listed[i] > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "To many bad blocks on Skt%d, need:%u blocks", s, m_bad_blk_listed[i] + 1);
            // Cuts the list to the allowed length after the message has used the full count, so
            // that the mapping and the table work on no more entries than the limit.
            m_bad_blk_listed[i] = m_blk_bad_max;
        } else {
            for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
                const uint32_t b = m_bad_blk_list_p[i][k].block;
                // Block 0 is left out because MapBlocks reports it with a message of its own.
                if (b != 0 && b >= m_needed_good_blk_start && b < areaEnd) {
                    std::snprintf(line, sizeof line, "Bad block in Required good block area on Skt%d", s);
                    break;
                }
            }
        }
        // An empty text means that neither check found anything on this socket.
        if (line[0] == '\0') continue;
        m_host_p->EvtLogPost(line);
        if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
    }
    return stop;
}

// MapBlocks must come first: it writes the replacement words and the header values that
// BMPBufferGenerate puts into the table pages. When the checks ask for a stop, neither runs.
bool Scheme::BadBlocksReadNotify() {
    const bool stop = m_design.form == Form::kBlockZero ? OwnChecks() : BadBlockMgr::BadBlocksReadNotify();
    if (stop) return true;
    MapBlocks();
    BMPBufferGenerate();
    return false;
}

void Scheme::MapBlocks() {
    const Form form = m_design.form;
    dbgprintf("MapBlocks()\n");
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t* map = dwBlockMap[i];
        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        if (map == nullptr || list == nullptr) continue;
        const uint32_t n = m_bad_blk_listed[i];
        const int s = static_cast<int>(SocketNumChange(i + 1));
        BadBlkInfo& h = m_stBadBlkInfo[i];
        // The signature tells the little-endian table of block 0 from the big-endian one by its
        // last digit.
        h.dwSignature = form == Form::kBlockZero ? 0x8192A5A6u : 0x8192A5A7u;
        m_shared[i][0] = m_shared[i][1] = kNoPhysicalBlock;
        m_sharedFailed[i] = false;
        dbgprintf("BadBlockNum[%d] = %d\n", static_cast<int>(i), static_cast<int>(n));
        char line[120];

        // The proportional form does without this test. The mapping goes on after the failure,
        // since the answer is dropped.
        if (form != Form::kProportional && Listed(i, 0)) {
            std::snprintf(line, sizeof line, "0 block is bad block on DUT%d \n", s);
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
        }

        // c: the listed user blocks (each once), then every bad RBA block
        // passed over (and, in the proportional form, every replacement).
        uint32_t c = 0;
        // Counts distinct blocks: an entry with an earlier duplicate in the list adds nothing. The
        // fixed form counts up to its table block, the block-zero form up to the RBA. The
        // proportional form starts at 0 and counts each replacement as it is handed out.
        if (form != Form::kProportional) {
            const uint32_t below = form == Form::kFixed ? m_usBBTBlock : m_usRBAStart;
            for (uint32_t k = 0; k < n; ++k) {
                bool first = list[k].block < below;
                for (uint32_t e = 0; first && e < k; ++e) first = list[e].block != list[k].block;
                c += first ? 1u : 0u;
            }
        }

        // Replacements from the device's last block downward.
        const bool prop = form == Form::kProportional;
        // The bounds differ by form: the proportional form leaves the RBA's first block out of the
        // loop condition and serves blocks up to and including the table block; the others use the
        // whole RBA and serve everything below it.
        auto inRba = [&](uint32_t j) { return prop ? j > m_usRBAStart : j >= m_usRBAStart; };
        auto served = [&](uint32_t b) { return prop ? b <= m_usBBTBlock : b < m_usRBAStart; };
        // Walks the list with k and the RBA with j. Fixed form, 1024 blocks, RBA from 1000, table
        // block above 9, list {5, 1022, 9}: c starts at 2; block 5 gets 1023; entry 1022 is
        // skipped as not served; j passes the bad 1022, making c 3; block 9 gets 1021 and j ends
        // at 1020.
        uint32_t j = m_dev_blocks - 1, k = 0;
        if (n > 0) {
            while (inRba(j)) {
                while (k < n && !served(list[k].block)) ++k;
                if (k >= n || !inRba(j)) break;
                while (j > 0 && Listed(i, j)) --j, ++c;
                // Passing over bad blocks can carry j below the RBA; stopping here keeps a user
                // block from being handed out.
                if (j < m_usRBAStart) break;  // the RBA holds no good block left
                list[k].aux = j;
                // Moving j down after each use keeps two list entries from sharing one
                // replacement.
                ++k, --j;
                if (prop) ++c;
                if (k >= n) break;
            }
        }
        h.dwBadBlkCnt = c;
        // The next reserved block to try, one below the last one handed out; with an empty list it
        // is the device's last block.
        h.dwReDirectBlkIdx = j;
        dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_usRBAStart));
        dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", c, k);
        dbgprintf("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", j, j);

        // The block map: a listed block goes to its replacement; one that
        // has none (none handed out, or past the served range) has no block.
        const uint32_t base = form == Form::kFixed ? m_usUBAStart : 0;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) {
            // In the fixed form an unlisted block is offset by m_usUBAStart; in the others it
            // keeps its own number.
            uint32_t v = base + b;
            if (const uint32_t* r = ReplacementOf(i, b)) {
                // kUnplaced is kept apart from kNoPhysicalBlock because BlockNumTranslate reports
                // the first through NoPhysicalBlock and passes the second on silently.
                if (b < m_usRBAStart) v = *r != 0 ? *r : kUnplaced;
                else if (prop) v = kNoPhysicalBlock;  // a bad RBA block carries nothing
            }
            map[b] = v;
        }
        // Must come after the loop, since it overwrites the entries of the table blocks.
        PlaceTables(i);
    }
}

void Scheme::PlaceTables(uint32_t i) {
    uint32_t* map = dwBlockMap[i];
    const int s = static_cast<int>(SocketNumChange(i + 1));
    char line[120];
    std::snprintf(line, sizeof line, "Not enough blocks for bad block table area %d on DUT%d \n", s,
                  static_cast<int>(i + 1));
    switch (m_design.form) {
        case Form::kBlockZero:
            // Block 0 holds the table and stays in place even when it is listed as bad; MapBlocks
            // has already failed the socket for that.
            map[0] = 0;
            break;
        case Form::kFixed: {
            uint32_t t0 = kNoPhysicalBlock, t1 = kNoPhysicalBlock;
            // The table takes the first good block going up, the copy the first good one going
            // down from the RBA, and never the same one. With the table block at 990, the RBA at
            // 1000 and 990 bad, they land on 991 and 999.
            for (uint32_t b = m_usBBTBlock; b + 1 < m_usRBAStart && t0 == kNoPhysicalBlock; ++b)
                if (!Listed(i, b)) t0 = b;
            for (uint32_t b = m_usRBAStart - 1; t0 != kNoPhysicalBlock && b > t0 && t1 == kNoPhysicalBlock; --b)
                if (!Listed(i, b)) t1 = b;
            if (t0 == kNoPhysicalBlock || t1 == kNoPhysicalBlock) {
                // The table cannot be placed on this socket: it fails alone,
                // its table blocks left out.
                FailSocket(i, line);
                // kNoPhysicalBlock rather than kUnplaced: the socket has already failed, so the
                // translation does not report it again.
                map[m_usBBTBlock] = map[m_usBBTCopyBlock] = kNoPhysicalBlock;
                break;
            }
            map[m_usBBTBlock] = t0;
            map[m_usBBTCopyBlock] = t1;
            dbgprintf("%d ==> %d\n", static_cast<int>(m_usBBTBlock), static_cast<int>(t0));
            dbgprintf("%d ==> %d\n", static_cast<int>(m_usBBTCopyBlock), static_cast<int>(t1));
            break;
        }
        case Form::kProportional: {
            // The table moves up past bad blocks and the copy moves down. A copy that has to step
            // to the table's block or below it fails the socket.
            uint32_t t = m_usBBTBlock;
            while (t + 1 < m_dev_blocks && Listed(i, t)) ++t;
            map[m_usBBTBlock] = t;
            uint32_t u = m_usBBTCopyBlock;
            while (u > 0 && Listed(i, u)) {
                --u;
                if (u <= t) FailSocket(i, line);
            }
            map[m_usBBTCopyBlock] = u;
            // A table moved onto a neighbouring block shares it with that
            // block's own image data.
            if (t != m_usBBTBlock) m_shared[i][0] = t;
            // Kept for PageDataGet, which holds back that image block's own data on this socket.
            if (u != m_usBBTCopyBlock) m_shared[i][1] = u;
            break;
        }
    }
    dbgprintf("fill a dwBlockMap End\n");
}

void Scheme::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
    for (uint32_t i = 0; i < 4; ++i) {
        // Skips the same sockets as MapBlocks does for want of a list, so no page is built from
        // header values that were never set.
        if (m_pBBTPage[i] == nullptr || m_bad_blk_list_p[i] == nullptr) continue;
        dbgprintf("BBMgrRBA4LGE::Make BadBlock Table Data\n");
        if (m_design.form == Form::kBlockZero) TablePageUnits(i);
        else TablePageBig(i);
    }
}

// Big-endian table at the page start, sector codes in the spare area.
void Scheme::TablePageBig(uint32_t i) {
    uint8_t* page = m_pBBTPage[i];
    BadBlkInfo& h = m_stBadBlkInfo[i];
    const uint32_t n = m_bad_blk_listed[i];
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    // The main area is cleared so that everything behind the last pair reads 0.
    std::memset(page, 0x00, m_mainarea_sz_bytes);
    PutBe(page, h.dwSignature);
    PutBe(page + 4, h.dwBadBlkCnt);
    PutBe(page + 8, h.dwReDirectBlkIdx);
    if (n > 0) {
        // The pairs are gathered apart and packed by p, so a skipped entry leaves no gap. Block 5
        // replaced by 1023 becomes 00 00 00 05 00 00 03 FF.
        h.pBadBlkPair = Take(8 * n, "No enough space for malloc pBadBlkPair.");
        std::memset(h.pBadBlkPair, 0x00, 8 * size_t{n});
        // The fixed form lists bad blocks up to the RBA, the proportional form only those below
        // its table block.
        const uint32_t below = m_design.form == Form::kFixed ? m_usRBAStart : m_usBBTBlock;
        uint32_t p = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (list[k].block >= below) continue;
            PutBe(h.pBadBlkPair + 8 * p, list[k].block);
            PutBe(h.pBadBlkPair + 8 * p + 4, list[k].aux);
            ++p;
        }
        // Copies room for all n entries, the skipped ones as zeros at the end. This relies on n
        // staying within m_blk_bad_max, the count InitializeWith measured against the main area.
        std::memcpy(page + 12, h.pBadBlkPair, 8 * size_t{n});
        m_host_p->MemFree(h.pBadBlkPair);
        h.pBadBlkPair = nullptr;
    }
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
    // Comes last: the spare area must be erased and the table complete before the codes are set.
    SetSpareAreaValues(page);
}

// Little-endian table over the data parts of the 528-byte units, each unit
// with its Reed-Solomon code; bytes behind the last unit erased.
void Scheme::TablePageUnits(uint32_t i) {
    uint8_t* page = m_pBBTPage[i];
    BadBlkInfo& h = m_stBadBlkInfo[i];
    const uint32_t n = m_bad_blk_listed[i];
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    const uint32_t units = Units();
    const uint64_t bytes = 12 + 8 * uint64_t{n};
    // The smaller of the units' data bytes and the scratch buffer. Four units give 2048, enough
    // for 254 bad blocks (2044 bytes) but not for 255 (2052).
    const uint64_t room = units * kSectorBytes < kScratchBytes ? units * kSectorBytes : kScratchBytes;
    if (bytes > room) {
        char line[120];
        std::snprintf(line, sizeof line, "Bad block table of %u bad blocks does not fit the table page on Skt%d", n,
                      static_cast<int>(SocketNumChange(i + 1)));
        FailSocket(i, line);
        // The failed socket gets a zero-filled page with matching unit codes instead of a table
        // cut short.
        std::memcpy(page, m_PBankpage, m_page_sz_bytes);
        return;
    }
    // Built in one piece and only then cut into sectors, because a pair may straddle two units:
    // pair 62 starts at byte 508, so its block number ends unit 0 and its replacement opens unit
    // 1, at page byte 528.
    std::array<uint8_t, kScratchBytes> table{};
    PutLe(table.data(), h.dwSignature);
    PutLe(table.data() + 4, h.dwBadBlkCnt);
    PutLe(table.data() + 8, h.dwReDirectBlkIdx);
    if (n > 0) {
        h.pBadBlkPair = Take(8 * n, "No enough space for malloc pBadBlkPair.");
        std::memset(h.pBadBlkPair, 0x00, 8 * size_t{n});
        uint32_t p = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (list[k].block >= m_usRBAStart) continue;
            PutLe(h.pBadBlkPair + 8 * p, list[k].block);
            PutLe(h.pBadBlkPair + 8 * p + 4, list[k].aux);
            ++p;
        }
        std::memcpy(table.data() + 12, h.pBadBlkPair, 8 * size_t{n});
        m_host_p->MemFree(h.pBadBlkPair);
        h.pBadBlkPair = nullptr;
    }
    std::memset(page + units * kUnitBytes, 0xFF, m_page_sz_bytes - units * kUnitBytes);
    for (uint32_t u = 0; u < units; ++u) {
        uint8_t* unit = page + u * kUnitBytes;
        std::memset(unit, 0x00, kSectorBytes);
        // Units beyond the scratch buffer stay zero but still get their code below.
        if (u * kSectorBytes < kScratchBytes) std::memcpy(unit, table.data() + u * kSectorBytes, kSectorBytes);
        std::memset(unit + kSectorBytes, 0xFF, 16);
        rs::Calculate_ECC(std::span<const uint8_t, 512>(unit, 512), std::span<uint8_t, 16>(unit + kSectorBytes, 16));
    }
}

void Scheme::SetSpareAreaValues(uint8_t* page) const {
    const std::span<uint8_t> p(page, m_page_sz_bytes);
    // The fixed form uses the GF(2^14) code, the proportional one GF(2^13). The block-zero form
    // does not come here; its units carry the Reed-Solomon code.
    if (m_design.form == Form::kFixed) bch4::SetSpareAreaValuesGf14(p, m_mainarea_sz_bytes);
    else bch4::SetSpareAreaValuesGf13(p, m_mainarea_sz_bytes);
}

// ------------------------------------------------------------ the job

void Scheme::BlockNumTranslate(uint32_t blk, uint32_t phys[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        // Answered without the map, so block 0 is in place even before the first scan.
        if (m_design.form == Form::kBlockZero && blk == 0) {
            phys[i] = 0;
            continue;
        }
        // A missing map or a block number past the device gives no physical block instead of
        // reading outside the array.
        const uint32_t v = dwBlockMap[i] != nullptr && blk < m_dev_blocks ? dwBlockMap[i][blk] : kNoPhysicalBlock;
        phys[i] = v == kUnplaced ? NoPhysicalBlock(i, blk) : v;
    }
}

void Scheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    // The base supplies the image's page for all sockets; the cases below replace it only where a
    // table is concerned.
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const Form form = m_design.form;
    if (form == Form::kFixed && page == 0) {
        // The table pages are located in the image before they are
        // replaced: a window that ends before the copy block's last page
        // is out of range from its first block on.
        DATA_MODE_E probeMode = DATA_MODE_GANG;
        uint8_t* probe[4];
        BadBlockMgr::PageDataGet(m_usBBTCopyBlock, m_pages_per_blk - 1, probeMode, probe, info);
    }
    const bool table = form == Form::kBlockZero ? blk == 0 : (blk == m_usBBTBlock || blk == m_usBBTCopyBlock);
    if (table && page == 0) {
        // Each socket has its own list of bad blocks and therefore its own page, so the mode
        // changes from one shared page to a set.
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_pBBTPage[i];
        dbgprintf("Map Block = %d\n", static_cast<int>(blk));
        return;
    }
    // The remaining pages of a table block get the prepared fill page, the same for all sockets,
    // so the mode stays as the base left it. In the proportional form those pages keep the image's
    // data.
    if (table && form != Form::kProportional) {
        uint8_t* fill = form == Form::kFixed ? m_pFillPage : m_PBankpage;
        for (uint32_t i = 0; i < 4; ++i) data[i] = fill;
        return;
    }
    if (form != Form::kProportional || table) return;

    // An image block whose physical block holds a table on some socket:
    // left out there, and a page of data fails the socket instead of
    // landing on the table.
    bool shared = false;
    for (uint32_t i = 0; i < 4; ++i) shared = shared || m_shared[i][0] == blk || m_shared[i][1] == blk;
    if (!shared) return;
    const uint8_t* img = data[0];
    // An erased page loses nothing when it is left out, so only a page with some byte other than
    // 0xFF fails the socket.
    bool blank = true;
    for (uint32_t b = 0; b < m_page_sz_bytes && blank; ++b) blank = img[b] == 0xFF;
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        // If the table moved from a bad 990 to 991 on one socket, image block 991 is held back on
        // that socket alone; the others still get their page.
        if (m_shared[i][0] != blk && m_shared[i][1] != blk) continue;
        data[i] = nullptr;
        if (blank || m_sharedFailed[i]) continue;
        // Set so that the socket is reported once and not for each further page of data; MapBlocks
        // clears it for the next scan.
        m_sharedFailed[i] = true;
        char line[120];
        std::snprintf(line, sizeof line, "Image block %u holds data on the bad block table's block on Skt%d", blk,
                      static_cast<int>(SocketNumChange(i + 1)));
        FailSocket(i, line);
    }
}

}  // namespace rbatable
