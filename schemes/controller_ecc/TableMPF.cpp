// The partition schemes with a two-bit on-flash bad-block table (TableMPF.h).
#include "schemes/controller_ecc/TableMPF.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LM_Phapi.h"
#include "PartitionWalk.h"
#include "seams/console.h"

namespace {

// The module's build date ("Month DD YYYY") and time ("HH:MM:SS").
struct BuildStamp {
    // NAND_BUILD_DATE cut in two by Stamp() for the banners, which take date and time as separate
    // strings.
    std::string date, time;
};
// Cuts at the last space, since the date itself holds spaces: "Month DD YYYY HH:MM:SS" gives
// "Month DD YYYY" and "HH:MM:SS". A text without any space becomes the date, with an empty time.
BuildStamp Stamp() {
    const std::string s = NAND_BUILD_DATE;
    const size_t cut = s.rfind(' ');
    if (cut == std::string::npos) return {s, ""};
    return {s.substr(0, cut), s.substr(cut + 1)};
}

constexpr const char* kMalloc = "Malloc is not successful.";
constexpr const char* kEndExceeds = "Partition End Address exceeds device size.";

}  // namespace

// Puts the partitions in the unused state and every owned pointer at null, so the destructor and
// the null tests in Initialize work however far initialization got. Nothing is allocated here.
BBMgr_TableMPF::BBMgr_TableMPF(const TableMPFDesign& design, uint32_t devBlocks, uint32_t imgBlocks,
                               uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords,
                               uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                               uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                     dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design) {
    for (uint32_t k = 0; k < kParts; ++k) {
        m_partStart[k] = m_partEnd[k] = kUnused;
        m_partLength[k] = m_partSize[k] = 0;
        for (auto& c : m_partBadCnt) c[k] = 0;
    }
    m_specialMark_p = nullptr;
    for (uint32_t i = 0; i < 4; ++i) {
        m_blkMap_p[i] = nullptr;
        m_sktPageBuf_p[i] = nullptr;
    }
    m_scanWords_p = nullptr;
    m_BadBlockInfo_p = nullptr;
    m_numPartitions = 0;
    m_bbtEnabled = 0;
    // The i.MX image family starts silent and the others at level 1; ReadDebugLevel may replace
    // the value later.
    m_dbgLevel = design.family == TableMPFDesign::kImxImage ? 0 : 1;
    m_logBuf[0] = '\0';
}

// Frees what Initialize and MakeDescriptor took from the host's allocator. Each pointer is tested
// because Initialize may have stopped half way or never run.
BBMgr_TableMPF::~BBMgr_TableMPF() {
    dbgprintf("%s: dtor\n", m_design.name);
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_blkMap_p[i] != nullptr) m_host_p->MemFree(m_blkMap_p[i]);
        if (m_sktPageBuf_p[i] != nullptr) m_host_p->MemFree(m_sktPageBuf_p[i]);
    }
    if (m_specialMark_p != nullptr) m_host_p->MemFree(m_specialMark_p);
    if (m_BadBlockInfo_p != nullptr) m_host_p->MemFree(m_BadBlockInfo_p);
    if (m_scanWords_p != nullptr) m_host_p->MemFree(m_scanWords_p);
}

// All messages are formatted in the one m_logBuf, so each overwrites the one before, and text
// longer than the buffer is cut off by vsnprintf.
void BBMgr_TableMPF::Post(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_logBuf, sizeof m_logBuf, format, args);
    va_end(args);
    m_host_p->EvtLogPost(m_logBuf);
}

void BBMgr_TableMPF::Refuse(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_design.name, msg);
    std::abort();  // ExceptionThrow never returns
}

// When the key is absent the level keeps its present value, so the defaults set by the constructor
// and Initialize stand.
void BBMgr_TableMPF::ReadDebugLevel() {
    uint32_t v = 0;
    if (m_host_p->SFValueGet("Debug Messages in Eventlog", &v)) m_dbgLevel = v;
}

// Bit s of the mask belongs to socket index s, the same index as in m_blkMap_p and
// m_bad_blk_list_p. LM_Phapi is initialized on first use.
unsigned BBMgr_TableMPF::ActiveDuts() const {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

// Linear search of one socket's bad-block list; it needs no particular order of the entries.
bool BBMgr_TableMPF::Listed(uint32_t socket, uint32_t block) const {
    for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j)
        if (m_bad_blk_list_p[socket][j].block == block) return true;
    return false;
}

// ---------------------------------------------------------------- Initialize

void BBMgr_TableMPF::ReadPartitions() {
    const bool image = m_design.family == TableMPFDesign::kImxImage;
    char key[40];
    for (uint32_t k = 0; k < kParts; ++k) {
        const int n = static_cast<int>(k + 1);
        std::snprintf(key, sizeof key, "QMP Partition %d Start", n);
        SFValueGetPrivate(key, &m_partStart[k], static_cast<uint16_t>(__LINE__), m_design.name);
        std::snprintf(key, sizeof key, "QMP Partition %d End", n);
        SFValueGetPrivate(key, &m_partEnd[k], static_cast<uint16_t>(__LINE__), m_design.name);
        std::snprintf(key, sizeof key, "QMP Partition %d Length", n);
        SFValueGetPrivate(key, &m_partLength[k], static_cast<uint16_t>(__LINE__), m_design.name);
        // Both ends are inclusive: Start 10 and End 19 make 10 blocks. With both at all ones the
        // unsigned sum gives 1, so the size means something only for a partition with an End.
        m_partSize[k] = m_partEnd[k] - m_partStart[k] + 1;
        const bool ended = m_partEnd[k] != kUnused;
        // An End equal to the block count passes this test. The table partition is held to a
        // stricter limit at the end of this method, the others by the assertion in MapBlocks.
        if (ended && m_partEnd[k] > m_dev_blocks) Refuse(ERR_SPECIAL_FEATURE, __LINE__, kEndExceeds);
        if (ended && m_partEnd[k] < m_partStart[k])
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition Start address exceeds end address.");
        // The image family may have a Length over the partition size; MapBlocks then accepts the
        // partition only without bad blocks.
        if (ended && !image && m_partSize[k] < m_partLength[k])
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition length exceeds partition size.");
        // A used partition after an unused one overlaps it (its End is all ones).
        if (k > 0) {
            // The image family is checked as soon as a Start is given, the others only when an End
            // is given. Ends are inclusive, so a Start equal to the previous End already counts as
            // overlap.
            const bool overlap = image ? m_partStart[k] != kUnused && m_partEnd[k - 1] >= m_partStart[k]
                                       : ended && m_partStart[k] <= m_partEnd[k - 1];
            if (overlap) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition overlap.");
        }
    }
    // The highest used index plus one, not a count of used partitions, which is why the loops up
    // to it still ask IsPartitionUsed.
    m_numPartitions = 0;
    for (uint32_t k = 0; k < kParts; ++k)
        if (IsPartitionUsed(k)) m_numPartitions = k + 1;
    if (m_numPartitions == 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "No partition is used: QMP Partition 1 Start must name a block.");
    // The main copy's candidate starts at the table partition's End.
    if (HasTable() && m_partEnd[TablePartition()] >= m_dev_blocks)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, kEndExceeds);
}

// Rebuilds the programming selection from nothing: every block is cleared first, then Length
// blocks of each used partition are set, and one commit ends the change.
void BBMgr_TableMPF::Select() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    // Outside the image family the table partition is selected from its End downwards, because the
    // table copies belong to the highest blocks. With End 1023 and Length 4 the blocks are 1020 ..
    // 1023, whereas a data partition would start at its Start. PlaceTable computes the same range
    // and must stay in step.
    const bool fromEnd = HasTable() && m_design.family != TableMPFDesign::kImxImage;
    for (uint32_t k = 0; k < m_numPartitions; ++k) {
        if (!IsPartitionUsed(k)) continue;
        uint64_t first = m_partStart[k];
        if (fromEnd && k == TablePartition()) first = uint64_t{m_partEnd[k]} + 1 - m_partLength[k];
        // The sum is formed in 64 bits so that a large Length cannot wrap around; blocks past the
        // device are left out.
        for (uint64_t b = first; b < first + m_partLength[k] && b < m_dev_blocks; ++b)
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), true);
    }
    m_host_p->BlockSelectCommit();
}

// Builds the array of kMarkEntries words that tells where bad-block marks stand, from the word
// size, the page size and three optional settings. A second call keeps the first array, so later
// changes of the settings have no effect on it.
void BBMgr_TableMPF::MakeDescriptor() {
    if (m_specialMark_p != nullptr) return;
    // Settings that are absent stay 0, which leaves only the default positions.
    uint32_t valid = 0, offset = 0, masks = 0;
    m_host_p->SFValueGet("Special BB Mark Valid", &valid);
    m_host_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_host_p->SFValueGet("Bad Block Mark Masks", &masks);
    // Entry 63 holds the end code.
    if (valid != 0 && offset >= kMarkEntries - 1)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Bad Block Marker Offset must be below 63.");
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "device data width specified nither 16 nor 8!?");
    auto* d = static_cast<uint16_t*>(m_host_p->MemAlloc(kMarkEntries * sizeof(uint16_t)));
    if (d == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, kMalloc);
    for (uint32_t i = 0; i < kMarkEntries - 1; ++i) d[i] = 0;
    d[kMarkEntries - 1] = 15;
    if (m_dev_word_size == 1) {
        // Position 5 is used for pages of 512 main words and position 0 for other sizes; a special
        // offset is added to the default and does not replace it.
        d[m_mainarea_sz_words == 512 ? 5 : 0] = 3;
        if (valid != 0) d[offset] = 3;
    } else {
        const bool small = m_mainarea_sz_words == 256;
        d[0] = 1;
        if (small) d[5] = 1;
        if (valid != 0) {
            d[offset] = 1;
            // Masks 1 and 2 replace the code at the default positions as well as at the special
            // offset, so all marked positions carry the same code. Any other mask value leaves
            // them at 1.
            if (masks == 1 || masks == 2) {
                const uint16_t code = masks == 1 ? 3 : 5;
                d[offset] = d[0] = code;
                if (small) d[5] = code;
            }
        }
    }
    m_specialMark_p = d;
}

// Order matters here: the partitions must be read before Select uses them, and the page size must
// suit the table before any page is built. Buffers are allocated only where the pointer is still
// null, so a repeated call reuses them.
void BBMgr_TableMPF::Initialize() {
    const BuildStamp stamp = Stamp();
    if (m_design.family == TableMPFDesign::kImxImage) {
        m_bbtEnabled = 0;
        Post(m_design.banner, stamp.date.c_str(), stamp.time.c_str());
    } else {
        uint32_t v = 0;
        // An absent key counts as 0, which makes PageDataGet build the table pages itself; 1
        // leaves the image's own pages in place.
        m_bbtEnabled = m_host_p->SFValueGet("BBT Enabled", &v) ? v : 0;
        m_dbgLevel = 1;
        ReadDebugLevel();
        Post(m_design.banner, stamp.date.c_str(), stamp.time.c_str(), m_bbtEnabled, m_dbgLevel);
        if (m_bbtEnabled > 1) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "BBT Enabled must be 0 or 1.");
    }
    // Calls the BadBlockMgr version by name, so an override in BBMgr_Qualcomm would not be run
    // from here.
    BadBlockMgr::Initialize();

    for (uint8_t*& p : m_sktPageBuf_p) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
        if (p == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, kMalloc);
    }
    // Two bytes for each word of the page on either bus width, as Flexmemcpy spreads every 16-bit
    // word into it before narrowing.
    if (m_scanWords_p == nullptr) m_scanWords_p = static_cast<uint8_t*>(m_host_p->MemAlloc(2 * m_page_sz_words));
    if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_dev_blocks));
    if (m_scanWords_p == nullptr || m_BadBlockInfo_p == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, kMalloc);

    ReadPartitions();

    // The table and its check bytes must fit the page.
    switch (m_design.family) {
        case TableMPFDesign::kMecc:
            // Sector 1's check bytes stand at 1047 .. 1055.
            if (HasTable() && (m_page_sz_bytes < 1056 || twobit::TableEnd(m_design.rule, m_dev_blocks) > 1047))
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, "The bad block table does not fit the table page.");
            break;
        case TableMPFDesign::kImx35:
            // Four sectors of 528 bytes, the table in their first 512 bytes each.
            if (HasTable() && (m_page_sz_bytes < 4 * 528 || m_dev_blocks > 4 * 2048))
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, "The bad block table does not fit the table page.");
            break;
        case TableMPFDesign::kImxImage:
            // The signature and check bytes follow the table at n = main words / 4.
            if (m_dev_blocks > 4 * SignatureAt())
                Refuse(ERR_SPECIAL_FEATURE, __LINE__,
                       "The bad block table does not fit before its signature: more blocks than main words.");
            break;
    }

    Select();

    for (uint32_t*& m : m_blkMap_p) {
        if (m == nullptr) {
            m = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * uint32_t{sizeof(uint32_t)}));
            if (m == nullptr) Refuse(ERR_WORKSPACE, __LINE__, "Allocation of the block maps failed.");
        }
        // Every logical block maps to itself until MapBlocks has seen the bad-block lists, and
        // repeated initialization returns to that state.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m[b] = b;
    }
    MakeDescriptor();
}

// ---------------------------------------------------------------- translation

void BBMgr_TableMPF::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (block > m_dev_blocks - 1) Refuse(ERR_ALGORITHM, __LINE__, "Wrong Block # Passed In");
    for (uint32_t s = 0; s < 4; ++s)
        physical[s] = m_blkMap_p[s] != nullptr ? m_blkMap_p[s][block] : kNoPhysicalBlock;
}

// The block number n plays no part: the answer is the last logical block, with the physical places
// of the main table copy on each socket in physical.
uint32_t BBMgr_TableMPF::GetPreProgBlock(uint32_t n, uint32_t physical[4]) {
    (void)n;
    BlockNumTranslate(m_dev_blocks - 1, physical);
    Post(m_design.preProg, static_cast<int>(m_dev_blocks - 1));
    return m_dev_blocks - 1;
}

// ---------------------------------------------------------------- mapping

bool BBMgr_TableMPF::Fail(uint32_t socket, uint32_t address, uint16_t expected, unsigned& failed) {
    if ((failed & (1u << socket)) != 0) return true;
    failed |= 1u << socket;
    return m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), address, expected);
}

// The main copy on the highest good block of the table partition, the
// mirror on the next good one below it; the partition's other selected
// blocks keep their numbers, so none of them may be bad or taken by a copy.
bool BBMgr_TableMPF::PlaceTable(uint32_t s, uint32_t k, unsigned& failed) {
    // Signed 64-bit numbers let the downward searches pass below block 0: with Start 0 and no good
    // block, c ends at -1 and the loop stops instead of wrapping.
    const int64_t start = m_partStart[k], end = m_partEnd[k];
    const int64_t last = int64_t{m_dev_blocks} - 1;
    uint32_t* map = m_blkMap_p[s];
    auto tooMany = [&]() {
        Post("Too many bad (%d) blocks in partition %d on DUT%d", static_cast<int>(m_partBadCnt[s][k]),
             static_cast<int>(k), static_cast<int>(SocketNumChange(s + 1)));
        return Fail(s, m_partBadCnt[s][k], 0x4444, failed);
    };
    // A single-block partition is turned down as well, even if that block is good.
    if (end <= start) return tooMany();
    const bool image = m_design.family == TableMPFDesign::kImxImage;
    const int64_t selFirst = image ? start : end + 1 - int64_t{m_partLength[k]};
    int64_t selLast = image ? start + int64_t{m_partLength[k]} - 1 : end;
    if (selLast > last) selLast = last;
    // A mirror is placed only if the logical block below the last is selected too. On 1024 blocks
    // with End 1023, Length 2 selects 1022 and 1023 and gives a mirror, while Length 1 selects
    // 1023 alone and gives none.
    const bool mirror = !image && selFirst <= last - 1 && last - 1 <= selLast;

    // Example with 1024 blocks, Start 1016, End 1023, Length 2 and block 1023 bad: c stops at 1022
    // and m at 1021, so logical 1023 maps to 1022 and logical 1022 to 1021.
    int64_t c = end;
    while (c >= start && Listed(s, static_cast<uint32_t>(c))) --c;
    int64_t m = c - 1;
    if (mirror)
        while (m >= start && Listed(s, static_cast<uint32_t>(m))) --m;
    if (c < start || (mirror && m < start)) return tooMany();
    map[last] = static_cast<uint32_t>(c);
    if (c != last) Post("Mapped socket: %d  BB/PP-table blocks to: %d ", static_cast<int>(4 - s), static_cast<int>(c));
    if (mirror) map[last - 1] = static_cast<uint32_t>(m);
    // With Length 4 in the same example, logical 1021 is also selected and keeps its number, but
    // the mirror has taken it, so the socket fails. The logical blocks of the copies are skipped
    // because they have just been remapped.
    for (int64_t l = selFirst; l <= selLast; ++l) {
        if (l == last || (mirror && l == last - 1)) continue;
        if (Listed(s, static_cast<uint32_t>(l)) || l == c || (mirror && l == m)) return tooMany();
    }
    return true;
}

// Rebuilds the maps and bad-block counts of all four sockets from the lists. Answers true if the
// operation is to stop; a failure does not end the loops, so the remaining partitions and sockets
// are still mapped.
bool BBMgr_TableMPF::MapBlocks() {
    if (m_design.family == TableMPFDesign::kImxImage) ReadDebugLevel();
    bool stop = false;
    unsigned failed = 0;
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t* map = m_blkMap_p[s];
        // Starts from the identity again, so a second run carries nothing over from an earlier
        // device, and blocks outside the partitions keep their numbers.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
        for (uint32_t k = 0; k < kParts; ++k) m_partBadCnt[s][k] = 0;
        const partwalk::BadList list(m_bad_blk_list_p[s], m_bad_blk_listed[s]);
        for (uint32_t k = 0; k < m_numPartitions; ++k) {
            if (!IsPartitionUsed(k)) continue;
            m_partBadCnt[s][k] = list.CountIn(m_partStart[k], m_partEnd[k]);
            // Too few good blocks for the Length; a Length over the size (173
            // takes one) leaves no room for any bad block.
            if (m_partBadCnt[s][k] > 0 && uint64_t{m_partBadCnt[s][k]} + m_partLength[k] > m_partSize[k]) {
                Post("Not enough blocks in partition %d on DUT%d \n", static_cast<int>(k),
                     static_cast<int>(SocketNumChange(s + 1)));
                // Fail stands on the left of the || so that it is called even when stop is already
                // set; the other way round, later sockets would go unreported. The same holds for
                // PlaceTable below.
                stop = !Fail(s, 0, 1, failed) || stop;
            }
            if (HasTable() && k == TablePartition()) {
                // The table partition is placed from its top down and must not go through the
                // skipping walk below, which would overwrite its map entries.
                stop = !PlaceTable(s, k, failed) || stop;
                continue;
            }
            // The walk writes into a map of m_dev_blocks entries, so the End has to be a real
            // block number.
            if (m_partEnd[k] >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, __LINE__, m_design.name, "assert failed: endPart<m_dev_blocks");
            if (static_cast<int32_t>(m_partStart[k]) < 0)
                ExcErrorMsg(ERR_ASSERT, __LINE__, m_design.name, "assert failed: logBlock>=0");
            partwalk::Walk w;
            // Each partition gets a fresh walk with logical and physical number both at its Start,
            // so bad blocks in one partition do not shift the next.
            w.first = w.physical = w.start = m_partStart[k];
            w.last = m_partEnd[k];
            w.bound = int64_t{m_dev_blocks} - 1;
            w.skip = partwalk::Skip::kCursor;
            partwalk::SkipWalk(list, w, std::span<uint32_t>(map, m_dev_blocks));
        }
    }
    return stop;
}

void BBMgr_TableMPF::PrintPartitionTable(uint32_t socket, uint32_t k) {
    // The heading comes before the test for use, so it is printed once per socket even if
    // partition 0 is unused. The Size column shows the Length setting, not the span from Start to
    // End.
    if (k == 0) Post("Skt P StartB EndB Size BB");
    if (!IsPartitionUsed(k)) return;
    Post("%3X %1X %4d %4d %4d %4d", 4 - socket, k, static_cast<int>(m_partStart[k]), static_cast<int>(m_partEnd[k]),
         static_cast<int>(m_partLength[k]), static_cast<int>(m_partBadCnt[socket][k]));
}

// Lists where each bad block's logical number went. A block beyond the device has no map entry and
// is passed over; one still mapped to itself was not replaced, which some designs word as "Not
// used".
void BBMgr_TableMPF::PrintMappedBlocks(uint32_t socket) {
    for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j) {
        const uint32_t x = m_bad_blk_list_p[socket][j].block;
        if (x >= m_dev_blocks) continue;
        const uint32_t to = m_blkMap_p[socket][x];
        if (m_design.mappedNotUsed && to == x)
            Post("SKT:%d, Blocks mapped %d --> Not used", static_cast<int>(4 - socket), static_cast<int>(x));
        else
            Post("SKT:%d, Blocks mapped %d --> %d", static_cast<int>(4 - socket), static_cast<int>(x),
                 static_cast<int>(to));
    }
}

bool BBMgr_TableMPF::BadBlocksReadNotify() {
    // If the base class already asks to stop, the maps are left as they were and nothing is
    // printed.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool stop = MapBlocks();
    if (m_design.family == TableMPFDesign::kImxImage) {
        ReadDebugLevel();
        if (m_dbgLevel == 0) return stop;
    }
    const unsigned active = ActiveDuts();
    // Counts from index 3 down to 0 because messages show 4 - s: the sockets appear as 1, 2, 3, 4.
    // Inactive sockets are left out here but not in the list of mapped blocks.
    for (uint32_t s = 4; s-- > 0;)
        if ((active & (1u << s)) != 0)
            for (uint32_t k = 0; k < m_numPartitions; ++k) PrintPartitionTable(s, k);
    for (uint32_t s = 4; s-- > 0;) PrintMappedBlocks(s);
    return stop;
}

// ---------------------------------------------------------------- page data

void BBMgr_TableMPF::SwapEndianBuff(uint8_t* buf, uint32_t bytes) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

// Takes the image's page from the base class and replaces it only for the table pages, which
// differ between sockets and therefore need DATA_MODE_SET. Every other page is sent to all sockets
// alike in gang mode.
void BBMgr_TableMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_GANG;
    const uint32_t last = m_dev_blocks - 1;
    if (m_design.family == TableMPFDesign::kImxImage) {
        if (block == last && page == 0) {
            mode = DATA_MODE_SET;
            BuildFromImage(page, data);
        }
        return;
    }
    // Only page 0 of the last two logical blocks can carry a table: the last holds the main copy,
    // the one below it the mirror.
    if (block < last - 1 || page != 0) return;
    if (m_design.family == TableMPFDesign::kImx35 || m_bbtEnabled == 0)
        Post("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", static_cast<int>(block), static_cast<int>(page),
             static_cast<int>(m_page_sz_bytes), m_bbtEnabled);
    if (m_bbtEnabled != 0) return;
    mode = DATA_MODE_SET;
    // All four buffers are filled with 0xFF, but data[d] is redirected for active sockets only;
    // the others keep the base class's pointer.
    for (uint8_t* b : m_sktPageBuf_p) std::memset(b, 0xFF, m_page_sz_bytes);
    const unsigned active = ActiveDuts();
    const bool mirror = block != last;
    for (uint32_t d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0) continue;
        uint8_t* buf = m_sktPageBuf_p[d];
        twobit::WriteSignature(std::span<uint8_t>(buf, m_page_sz_bytes), 512, mirror);
        SignatureSectorCheck(buf, mirror);
        for (uint32_t j = 0; j < m_bad_blk_listed[d]; ++j) {
            const uint32_t b = m_bad_blk_list_p[d][j].block;
            if (b >= m_dev_blocks) continue;
            // Four blocks share a byte: block 1021 falls in table byte 255 (1021 / 4) as entry 1.
            // The rule turns that table byte into its place in the page.
            const uint32_t at = twobit::ByteOffset(m_design.rule, b / 4);
            // ANDing touches the bits of one entry only and leaves its neighbours alone, so a
            // block listed twice gives the same byte.
            buf[at] &= twobit::EntryMask(b);
            if (m_dbgLevel > 1)
                Post("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", 4 - d, m_dev_blocks - block,
                     static_cast<int>(b), at, buf[at], b % 4);
        }
        // The exchange has to come before StoreCheckBytes, which is thus given the page in the
        // byte order sent to a 16-bit device.
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
        StoreCheckBytes(buf);
        data[d] = buf;
    }
    if (m_dbgLevel != 0)
        Post("Added BB-TABLE in image.bin %d %d %x %x", static_cast<int>(block), static_cast<int>(page), data[0][512],
             data[0][513]);
}

// ---------------------------------------------------------------- table scan

int BBMgr_TableMPF::BB_InitialHandleBBMark() {
    m_scan.Begin(m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

// Names page 0 of the last four blocks in rising order: on 1024 blocks, index 0 .. 3 give 1020 ..
// 1023. An answer of 0 means there is no such index.
int BBMgr_TableMPF::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || index >= 4) return 0;
    block = static_cast<int>(m_dev_blocks) - 4 + index;
    page = 0;
    return 1;
}

// Unpacks bus words into bytes through m_scanWords_p, high byte first. A width of 0 means the
// device's own; a count of 0 or above the page means the whole page, which also keeps the writes
// inside the scratch buffer.
void BBMgr_TableMPF::Flexmemcpy(uint8_t* dst, const uint16_t* words, uint32_t count, uint8_t width) {
    if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
    if (count == 0 || count > m_page_sz_words) count = m_page_sz_words;
    if (width != 8 && width != 16) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Flexmemcpy Error\n");
    for (uint32_t i = 0; i < count; ++i) {
        m_scanWords_p[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        m_scanWords_p[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
    BBTable_Flexmemcpy(std::span<uint8_t>(dst, width == 16 ? 2 * count : count),
                       std::span<const uint8_t>(m_scanWords_p, 2 * count), count, width);
}

// Handles a table that lists the very block it was read from. The selection is changed for the
// last logical block, through which the main copy is reached, and not for the physical number
// found. At level 0 neither the message nor the change of selection happens.
void BBMgr_TableMPF::OwnBlockListed(uint32_t dut, uint32_t block, int index, uint32_t t) {
    if (m_dbgLevel == 0) return;
    // The reference scheme selects the block at every level; the others
    // deselect it at level 1.
    const bool on = m_design.family == TableMPFDesign::kMecc || m_dbgLevel >= 2;
    Post(on ? m_design.ownSelect : m_design.ownDeselect, static_cast<int>(4 - dut), static_cast<int>(block), index,
         16 * (t / 512));
    m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, m_dev_blocks - 1, on);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_dev_blocks - 1, on);
    m_host_p->BlockSelectCommit();
}

// Examines one page read back from each active socket and collects the bad blocks of every main
// copy found. The index is checked only after the messages, so an index out of range can still be
// logged.
int BBMgr_TableMPF::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    const int block = static_cast<int>(m_dev_blocks) - 4 + index;
    const int words = static_cast<int>(m_mainarea_sz_words);
    if (m_design.family == TableMPFDesign::kImxImage) {
        if (index == 0) Post(m_design.searching, index, words);
        ReadDebugLevel();
    } else {
        if (m_dbgLevel != 0 && index == 0) Post(m_design.searching, index, block, words);
        if (m_dbgLevel > 2 && index < 10) Post(m_design.searching, index, block, words);
    }
    if (index < 0 || index >= 4) return 0;
    const unsigned active = ActiveDuts();
    // One byte per four blocks, limited to the main area: 1024 blocks need 256 bytes.
    const uint32_t tableBytes = m_mainarea_sz_bytes < m_dev_blocks / 4 ? m_mainarea_sz_bytes : m_dev_blocks / 4;
    for (uint32_t d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0 || data[d] == nullptr) continue;
        // The buffers are shared with PageDataGet, so a page built there does not survive a scan.
        uint8_t* buf = m_sktPageBuf_p[d];
        const std::span<uint8_t> view(buf, m_page_sz_bytes);
        Flexmemcpy(buf, data[d], 0, 0);
        BBMgr_SwapEndian(view, 0, {}, 0);
        if (m_dbgLevel > 1)
            Post(m_design.hello, static_cast<int>(d), block, index, words, active, static_cast<int>(d), buf[512],
                 buf[513]);
        // Pages without the main copy's signature, the mirror's included, add nothing to the scan.
        if (!twobit::IsMainCopy(view, SignatureAt())) continue;
        if (m_design.family == TableMPFDesign::kImxImage ? m_dbgLevel > 1 : m_dbgLevel != 0)
            Post("BB-Signature found in device: %d  block: %d  index: %d", static_cast<int>(4 - d), block, index);
        twobit::ForEachBad(view, m_design.rule, tableBytes, [&](uint32_t b, uint32_t t) {
            // The table's own block is kept out of the scan's bad blocks and goes to
            // OwnBlockListed instead.
            if (b == static_cast<uint32_t>(block)) OwnBlockListed(d, b, index, t);
            else m_scan.MarkBad(d, b);
        });
        m_scan.Found(d, static_cast<uint32_t>(block), index);
    }
    return 1;
}

// Last step of the scan: passes on what MarkBad and Found gathered for the active sockets since
// BB_InitialHandleBBMark.
int BBMgr_TableMPF::BB_GetBadBlockInfo(uint8_t* table) { return m_scan.Report(*m_host_p, ActiveDuts(), table); }
