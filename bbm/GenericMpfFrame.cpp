// The 16-partition frame with the two-bit table (BBMgr_GenericMpfFrame.h).
#include "BBMgr_GenericMpfFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"

using partlayer::KeyName;

namespace {
constexpr uint16_t kMarkEnd = 15;
}  // namespace

// Page buffers and the bad-block byte array come from the host's MemAlloc, so they go back through
// MemFree. Each pointer is cleared after release, so that no stale address remains.
BBMgr_GenericMpfFrame::~BBMgr_GenericMpfFrame() {
    for (uint8_t*& p : m_pPageBuf) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
    if (m_pBadBlockDuts != nullptr) m_host_p->MemFree(m_pBadBlockDuts);
    m_pBadBlockDuts = nullptr;
}

// One bit for each of the four sockets: bit i belongs to index i of the block maps, bad counts and
// lists. LM_Phapi is initialized on first use, because the mask is read from it.
uint32_t BBMgr_GenericMpfFrame::ActiveDuts() const {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet() & 0xFu;
}

// Formats into the shared m_LogBuf, so each post overwrites the previous text. vsnprintf cuts a
// line that is longer than the buffer instead of writing past it.
void BBMgr_GenericMpfFrame::Post(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_LogBuf, sizeof m_LogBuf, format, args);
    va_end(args);
    m_host_p->EvtLogPost(m_LogBuf);
}

// The order matters. BuffersAllocate, PartitionsRead and MapsTake size or check against
// m_dev_blocks, and BlocksSelect walks the Start, End and Length arrays up to m_NumPartitions,
// both filled by PartitionsRead. The maps built here are plain identity; BadBlocksReadNotify fills
// in the replacements once the bad blocks are known.
void BBMgr_GenericMpfFrame::Initialize() {
    RowKeysRead();
    BadBlockMgr::Initialize();
    RowPrepare();
    BuffersAllocate();
    PartitionsRead();
    RowPartitionsCheck();
    BlocksSelect();
    MapsTake();
    MarkTableBuild();
}

// Buffers that already exist are kept, so a repeated call takes no new memory, but the bad-block
// bytes are cleared each time. The code after a Refuse relies on it not coming back: the memset
// would otherwise write through a null pointer.
void BBMgr_GenericMpfFrame::BuffersAllocate() {
    for (uint8_t*& p : m_pPageBuf) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
        if (p == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, gmpf::kMalloc);
    }
    if (m_pBadBlockDuts == nullptr) m_pBadBlockDuts = static_cast<uint8_t*>(m_host_p->MemAlloc(m_dev_blocks));
    if (m_pBadBlockDuts == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, gmpf::kMalloc);
    std::memset(m_pBadBlockDuts, 0, m_dev_blocks);
}

// Start, End and Length of each partition, then its checks, before the next
// partition's keys. All comparisons unsigned 32-bit.
void BBMgr_GenericMpfFrame::PartitionsRead() {
    const gmpf::Texts& t = Design().texts;
    for (uint32_t n = 0; n < gmpf::kParts; ++n) {
        const int number = static_cast<int>(n) + 1;
        SFValueGetPrivate(KeyName("QMP Partition %d Start", number).text, &m_PartStart[n], __LINE__, t.file);
        SFValueGetPrivate(KeyName("QMP Partition %d End", number).text, &m_PartEnd[n], __LINE__, t.file);
        SFValueGetPrivate(KeyName("QMP Partition %d Length", number).text, &m_PartLength[n], __LINE__, t.file);
        // End is inclusive: Start 10 and End 19 give 10 blocks. The subtraction runs before the
        // checks below and may wrap, so the size means something only for a used partition that
        // has passed them; Start and End both unused give 1.
        m_PartSize[n] = m_PartEnd[n] - m_PartStart[n] + 1;
        if (m_PartEnd[n] == gmpf::kUnused) {
            // A used Start with an unused End would reach past the device.
            if (m_PartStart[n] != gmpf::kUnused) {
                PartitionRefusing(gmpf::PartitionCheck::kEndBeyond, n);
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, gmpf::kEndBeyond);
            }
            continue;
        }
        if (m_PartEnd[n] > m_dev_blocks) {
            PartitionRefusing(gmpf::PartitionCheck::kEndBeyond, n);
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, gmpf::kEndBeyond);
        }
        if (m_PartEnd[n] < m_PartStart[n]) {
            PartitionRefusing(gmpf::PartitionCheck::kStartAboveEnd, n);
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition Start address exceeds end address.");
        }
        // Length is the number of data blocks, and what the size has beyond it is left as spares.
        // Size 10 with Length 8 passes with two spares, while Length 11 is refused, though only in
        // designs that ask for this check.
        if (Design().lengthCheck && m_PartSize[n] < m_PartLength[n]) {
            PartitionRefusing(gmpf::PartitionCheck::kLength, n);
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, t.lengthLine);
        }
        // Partitions must ascend without sharing a block: after an End of 99, a Start of 99 is
        // refused and 100 passes.
        if (n > 0 && m_PartStart[n] <= m_PartEnd[n - 1]) {
            PartitionRefusing(gmpf::PartitionCheck::kOverlap, n);
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition overlap.");
        }
    }
    // This is the highest used index plus one, not a count of used partitions. With partitions 0
    // and 2 used it is 3, which is why the loops up to m_NumPartitions still test IsPartitionUsed.
    m_NumPartitions = 0;
    for (uint32_t n = 0; n < gmpf::kParts; ++n)
        if (IsPartitionUsed(n)) m_NumPartitions = n + 1;
    // Without a used partition the selection would come from unused values.
    if (m_NumPartitions == 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "No partition used: QMP Partition 1 Start is unused.");
}

// Builds the host's program list. With kNone the existing selection stands apart from what
// RowSelect does to it; otherwise the list is cleared and the data blocks of the used partitions
// are selected. RowSelect runs before the commit on both paths, so its changes are part of what is
// committed.
void BBMgr_GenericMpfFrame::BlocksSelect() {
    FlashProgAPI& host = *m_host_p;
    if (SelectionOf() == gmpf::Selection::kNone) {
        RowSelect();
        host.BlockSelectCommit();
        return;
    }
    for (uint32_t b = 0; b < m_dev_blocks; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    // Block numbers arrive as 64-bit values and those past the device are dropped, so a Length
    // that runs over the end selects nothing invalid.
    const auto select = [&](uint64_t b) {
        if (b < m_dev_blocks) host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), true);
    };
    const bool fromEnd = SelectionOf() == gmpf::Selection::kLastFromEndDown;
    const bool topFour = SelectionOf() == gmpf::Selection::kLastFourFromEnd;
    for (uint32_t k = 0; k < m_NumPartitions; ++k) {
        if (!IsPartitionUsed(k)) continue;
        // Only the last used partition is taken from its End downwards; the others start at Start.
        // With End 1023 and Length 3 the blocks are 1023, 1022 and 1021, while the four-block rule
        // ignores Length and also takes 1020. The test n <= End stops the count at block 0, before
        // the subtraction could wrap.
        if ((fromEnd || topFour) && k == m_NumPartitions - 1) {
            const uint64_t count = topFour ? 4 : m_PartLength[k];
            for (uint64_t n = 0; n < count && n <= m_PartEnd[k]; ++n) select(m_PartEnd[k] - n);
        } else {
            // The sum is formed in 64 bits, as Start plus a large Length could wrap in 32 bits and
            // end the loop early.
            for (uint64_t b = m_PartStart[k]; b < uint64_t{m_PartStart[k]} + m_PartLength[k]; ++b) select(b);
        }
    }
    RowSelect();
    host.BlockSelectCommit();
}

// One map of 32-bit entries per socket, indexed by logical block and set to identity. MemAlloc is
// given a 32-bit size, so the byte count is worked out in 64 bits; a count that does not fit
// leaves the map null and is refused like failed memory.
void BBMgr_GenericMpfFrame::MapsTake() {
    const uint64_t bytes = uint64_t{m_dev_blocks} * 4;
    for (uint32_t*& map : m_dwBlockMap) {
        if (map == nullptr && bytes <= 0xFFFFFFFFu) map = static_cast<uint32_t*>(m_host_p->MemAlloc(static_cast<uint32_t>(bytes)));
        // Memory for a block map is the host's work memory running short.
        if (map == nullptr) Refuse(ERR_WORKSPACE, __LINE__, gmpf::kMalloc);
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
    }
}

// 64 codes, one per spare word: 3 the byte (8-bit bus), 1 the whole word,
// 3 / 5 the byte at offset 1 / 0 of the word (16-bit bus), 15 the end.
void BBMgr_GenericMpfFrame::MarkTableBuild() {
    // A table that is already set is kept, so the keys are not read again.
    if (m_special_bbmark_p != nullptr) return;
    const gmpf::Texts& t = Design().texts;
    uint32_t valid = 0, offset = 0, masks = 0;
    m_host_p->SFValueGet("Special BB Mark Valid", &valid);
    m_host_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_host_p->SFValueGet("Bad Block Mark Masks", &masks);
    if (m_dev_word_size != 1 && m_dev_word_size != 2) Refuse(ERR_SPECIAL_FEATURE, __LINE__, t.widthLine);
    // Code 63 ends the table: a user's mark word must lie below it.
    if (valid != 0 && offset > gmpf::kMarkCodes - 2)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Bad Block Marker Offset beyond the mark table (0 .. 62).");
    auto* codes = static_cast<uint16_t*>(m_host_p->MemAlloc(gmpf::kMarkCodes * 2));
    if (codes == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, gmpf::kMalloc);
    for (uint32_t n = 0; n < gmpf::kMarkCodes; ++n) codes[n] = 0;
    codes[gmpf::kMarkCodes - 1] = kMarkEnd;
    // A row that fills the codes itself returns true, and the default rules below are skipped. The
    // end code is in place before the call, so the row must leave it standing or set its own.
    if (RowMarkCodes(codes)) {
    } else if (m_dev_word_size == 1) {
        // A main area of 512 words has its mark at spare word 5, other sizes at word 0. A user's
        // offset is added to this default and does not replace it.
        codes[m_mainarea_sz_words == 512 ? 5 : 0] = 3;
        if (valid != 0) codes[offset] = 3;
    } else {
        // The whole word is checked unless a valid user mark narrows it to one byte through the
        // mask key. The same code then goes to word 0, to word 5 for a main area of 256 words, and
        // to the user's offset.
        uint16_t code = 1;
        if (valid != 0 && masks == 1) code = 3;
        if (valid != 0 && masks == 2) code = 5;
        codes[0] = code;
        if (m_mainarea_sz_words == 256) codes[5] = code;
        if (valid != 0) codes[offset] = code;
    }
    // Published only when complete, so a refusal on the way leaves no half-filled table behind.
    m_special_bbmark_p = codes;
}

// Gives the physical block of one logical block for all four sockets. A socket without a map, or
// an entry outside the device, yields kNoBlock, so callers have a single value to test.
void BBMgr_GenericMpfFrame::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (block > m_dev_blocks - 1) Refuse(ERR_ALGORITHM, __LINE__, "Wrong Block # Passed In");
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t e = m_dwBlockMap[s] != nullptr ? m_dwBlockMap[s][block] : partwalk::kNoBlock;
        physical[s] = e < m_dev_blocks ? e : partwalk::kNoBlock;
    }
}

// A true result from the base stops here, before the maps are touched. MapBlocks must come before
// the printing, which reads both the maps and the bad counts. Sockets are printed from index 3
// down and numbered 4 - i, so index 3 appears as socket 1.
bool BBMgr_GenericMpfFrame::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    MapsBuilt();
    if (Design().printing == gmpf::Printing::kAlways) {
        const uint32_t active = ActiveDuts();
        for (int i = 3; i >= 0; --i) {
            if ((active & (1u << i)) == 0) continue;
            for (uint32_t k = 0; k < m_NumPartitions; ++k) PrintPartitionTable(static_cast<uint32_t>(i), k);
        }
        for (int i = 3; i >= 0; --i) PrintMappedBlocks(static_cast<uint32_t>(i));
    }
    return false;
}

// Rebuilds the maps and counts from scratch, so a second run adds nothing to the first. For each
// socket and used partition it counts the bad blocks, reports a shortage, then applies one of
// three placements: tables first, then kept in place, then the walk. The walk's last candidate is
// either the partition's End or the last device block, as the row decides.
void BBMgr_GenericMpfFrame::MapBlocks() {
    const gmpf::Texts& t = Design().texts;
    const partlayer::SchemeTexts texts{t.file, t.shortLine};
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_dwBlockMap[i] == nullptr) continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[i][b] = b;
        for (uint32_t& c : m_PartBadCount[i]) c = 0;
        const partwalk::BadList bad = SocketList(i);
        for (uint32_t k = 0; k < m_NumPartitions; ++k) {
            if (!IsPartitionUsed(k)) continue;
            const partlayer::Partition p =
                partlayer::InPlace(k, m_PartStart[k], m_PartEnd[k], m_PartLength[k], m_PartSize[k],
                                   WalkEndsAtPartitionEnd() ? int64_t{m_PartEnd[k]} : int64_t{m_dev_blocks} - 1);
            m_PartBadCount[i][k] = bad.CountIn(p.start, p.end);
            bool reported = false;
            // The first oneGoodBlockParts partitions need just one good block. With a size of 4,
            // three bad blocks pass and four are reported.
            if (k < Design().oneGoodBlockParts) {
                reported = m_PartBadCount[i][k] >= m_PartSize[k];
                if (reported) ReportShort(i, p.number, {t.file, gmpf::kGoodShortLine});
            } else {
                reported = SpareCheck(i, p, texts, m_PartBadCount[i][k]);
            }
            if (IsTablePartition(k)) PlaceTables(i, k);
            else if (KeepsInPlace(k)) KeepInPlace(i, k, bad);
            else WalkPartition(i, p, texts, bad, reported);
        }
    }
}

// Start .. End map to themselves (the map is reset to that); the bad blocks
// passed are posted when the row asks for it.
void BBMgr_GenericMpfFrame::KeepInPlace(uint32_t i, uint32_t k, const partwalk::BadList& bad) {
    const char* file = Design().texts.file;
    // PartitionsRead lets an End equal to m_dev_blocks through; it is stopped here, before the
    // loop below. The bound also keeps End under the largest 32-bit value, so l <= End can become
    // false.
    if (m_PartEnd[k] >= m_dev_blocks) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, file, "assert failed: endPart<m_dev_blocks");
        return;
    }
    if (static_cast<int32_t>(m_PartStart[k]) < 0) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, file, "assert failed: logBlock>=0");
        return;
    }
    if (!PostsKeptBlocks()) return;
    // Walks the bad list and the partition side by side, which needs the list in ascending order.
    // With bad blocks 5 and 12 and Start 10, j skips block 5 and the post for 12 shows i:2, as j
    // is raised first. The inner while also consumes a block listed twice.
    uint32_t j = 0;
    while (j < bad.size() && bad[j] < m_PartStart[k]) ++j;
    for (uint32_t l = m_PartStart[k]; l <= m_PartEnd[k]; ++l) {
        while (j < bad.size() && bad[j] == l) {
            ++j;
            Post("BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d", 4 - i, k, j, l, l,
                 m_PartEnd[k]);
        }
    }
}

void BBMgr_GenericMpfFrame::PrintPartitionTable(uint32_t socket, uint32_t k) {
    // The heading comes before the used test, so it appears even when partition 0 itself is
    // unused.
    if (k == 0) Post("Skt P StartB EndB Size BB");
    if (!IsPartitionUsed(k)) return;
    Post("%3X %1X %4d %4d %4d %4d", 4 - socket, k, m_PartStart[k], m_PartEnd[k], m_PartLength[k],
         m_PartBadCount[socket][k]);
}

void BBMgr_GenericMpfFrame::PrintMappedBlocks(uint32_t socket) {
    if (m_dwBlockMap[socket] == nullptr) return;
    for (uint32_t e = 0; e < m_bad_blk_listed[socket]; ++e) {
        const uint32_t x = m_bad_blk_list_p[socket][e].block;
        // A listed block outside the device has no map entry to read.
        if (x >= m_dev_blocks) continue;
        const uint32_t to = m_dwBlockMap[socket][x];
        const gmpf::SelfMapped self = SelfMappedLine();
        // A bad block that still maps to itself got no replacement. The row chooses whether such a
        // block is left out, posted as not used, or posted like any other mapping.
        if (to == x && self == gmpf::SelfMapped::kNone) continue;
        if (to == x && self == gmpf::SelfMapped::kNotUsed) Post("SKT:%d, Blocks mapped %d --> Not used", 4 - socket, x);
        else if (to == partwalk::kNoBlock) Post("SKT:%d, Blocks mapped %d --> none", 4 - socket, x);
        else Post("SKT:%d, Blocks mapped %d --> %d", 4 - socket, x, to);
    }
}

int BBMgr_GenericMpfFrame::BB_InitialHandleBBMark() {
    if (!Design().onFlashTable) return 1;
    // -1 stands for no table found, and BB_GetBadBlockInfo returns 0 as long as it holds.
    m_TableIndexFound = -1;
    if (m_pBadBlockDuts != nullptr) std::memset(m_pBadBlockDuts, 0, m_dev_blocks);
    return 1;
}

// Table pages sit at page 0 of the last kTablePages blocks, in ascending order: if kTablePages
// were 4 on a device of 1024 blocks, index 0 would give block 1020 and index 3 block 1023. A 0
// result leaves block and page untouched.
int BBMgr_GenericMpfFrame::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || index >= static_cast<int>(gmpf::kTablePages) || m_dev_blocks < gmpf::kTablePages) return 0;
    block = static_cast<int>(m_dev_blocks - gmpf::kTablePages + static_cast<uint32_t>(index));
    page = 0;
    return 1;
}

int BBMgr_GenericMpfFrame::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_TableIndexFound == -1 || m_pBadBlockDuts == nullptr) return 0;
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        // Once a table was found, an active socket without one is posted and given a miscompare on
        // its own bit. The loop goes on, so several such sockets are each reported.
        if ((active & (1u << i)) == 0 || m_TableBlockFound[i] != 0) continue;
        Post("Fresh and Reprogram devices are mixed %x", static_cast<uint32_t>(m_TableIndexFound));
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0x4242, 1);
    }
    // The caller's buffer must hold m_dev_blocks bytes, one per block.
    std::memcpy(info, m_pBadBlockDuts, m_dev_blocks);
    return 1;
}

// The two zeros ask Flexmemcpy for a full page, main and spare, at the device's width. The result
// is the frame's own buffer for this dut, valid until the next call for the same dut.
uint8_t* BBMgr_GenericMpfFrame::TablePageTake(uint32_t dut, const uint16_t* words) {
    uint8_t* page = m_pPageBuf[dut];
    Flexmemcpy(page, words, 0, 0);
    BBMgr_SwapEndian(std::span<uint8_t>(page, m_page_sz_bytes), 0, {}, 0);
    return page;
}

bool BBMgr_GenericMpfFrame::TableRecordAt(const uint8_t* page, uint32_t at, bool main) const {
    // A record head takes 6 bytes: a 4-byte signature, then 0x01 and 0xFF. The 64-bit sum keeps an
    // offset near the 32-bit limit from wrapping past the test. In a page of 2112 bytes, 2106 is
    // the last offset accepted.
    if (uint64_t{at} + 6 > m_page_sz_bytes) return false;
    const uint8_t* sig = main ? gmpf::kMainSignature : gmpf::kMirrorSignature;
    return std::memcmp(page + at, sig, 4) == 0 && page[at + 4] == 0x01 && page[at + 5] == 0xFF;
}

// n counts words, not bytes, and 0 for n or width selects the full page or the device width. At
// width 16 each word becomes two bytes, high byte first, so 0x1234 is stored as 12 34 and dst
// needs 2n bytes; at width 8 only the low byte is kept.
void BBMgr_GenericMpfFrame::Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t n, uint32_t width) {
    if (n == 0) n = m_mainarea_sz_words + m_spare_sz_words;
    if (width == 0) width = m_dev_data_width;
    if (width == 16) {
        for (uint32_t k = 0; k < n; ++k) {
            dst[2 * k] = static_cast<uint8_t>(src[k] >> 8);
            dst[2 * k + 1] = static_cast<uint8_t>(src[k]);
        }
    } else if (width == 8) {
        for (uint32_t k = 0; k < n; ++k) dst[k] = static_cast<uint8_t>(src[k]);
    } else {
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Flexmemcpy Error\n");
    }
}

void BBMgr_GenericMpfFrame::SwapEndianBuff(uint8_t* page, uint32_t length) {
    // Comparing n + 1 with length leaves the last byte of an odd length in place and is also right
    // for length 0.
    for (uint32_t n = 0; n + 1 < length; n += 2) {
        const uint8_t a = page[n];
        page[n] = page[n + 1];
        page[n + 1] = a;
    }
}
