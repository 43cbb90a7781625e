// The SG bad-block table design (layout in SgBbtTable.h).
#include "SgBbtTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "BBMgr_MultiPartition.h"
#include "LM_Phapi.h"
#include "SgTableEcc.h"
#include "seams/console.h"

namespace sgbbt {

namespace {

constexpr uint32_t kMaxBlocks = 4096;  // the bits page's first 1 KB sector
constexpr uint32_t kHeaderMain = 0, kBitsMain = 1, kHeaderMirror = 2, kBitsMirror = 3;

unsigned Active() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

void PutLe(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

Scheme::Scheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
               uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
               uint32_t wholeUserDataSize, uint32_t, const Design& design)
    : BBMgr_PartitionMaps<BBMgr_Skip>(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                                      flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                                      wholeUserDataSize, 48),
      m_design(design),
      m_dwPageBytes((mainAreaWords + spareAreaWords) * (dataWidth / 8u)) {}

Scheme::~Scheme() {
    dbgprintf("%s", m_design.dtorLine);
    if (m_pTblInfo != nullptr) m_host_p->MemFree(m_pTblInfo);
    m_pTblInfo = nullptr;
}

void Scheme::Refuse(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_design.file, msg);
    std::abort();  // ExceptionThrow never returns
}

// ------------------------------------------------------------ Initialize

void Scheme::Initialize() {
    if (m_mainarea_sz_words != 2048) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Not supported NAND GEOMETRY ");
    if (m_dev_blocks > kMaxBlocks || m_dev_blocks < 3)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Device size not supported by the SG bad block table (3 .. 4096 blocks)");
    BadBlockMgr::Initialize();
    if (m_design.bchForm && m_pTblInfo == nullptr) {
        m_pTblInfo = static_cast<uint8_t*>(m_host_p->MemAlloc(m_dev_blocks));
        if (m_pTblInfo == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for m_pTblInfo");
        std::memset(m_pTblInfo, 0, m_dev_blocks);
    }
    if (m_design.partitions) ReadPartitions();
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_dwBlockMap[i] != nullptr) continue;
        void* p = m_host_p->MemAlloc(4 * m_dev_blocks);
        if (p == nullptr) Refuse(ERR_WORKSPACE, __LINE__, "No engoht memory for m_dwBlockMap\n");
        m_dwBlockMap[i] = static_cast<uint32_t*>(p);
        MapReset(i);
    }
    SelectBlocks();
    // Four page images per socket, each a whole page of this device.
    void* ws = nullptr;
    const uint32_t bytes = m_host_p->WorkSpaceGet(&ws);
    if (ws == nullptr || bytes < 16 * m_dwPageBytes)
        Refuse(ERR_WORKSPACE, __LINE__, "Work Space not large enough, check Database !!!");
    m_pWorkSpace = static_cast<uint8_t*>(ws);
    for (uint32_t i = 0; i < 4; ++i) m_bMainTblFound[i] = m_bMirrorTblFound[i] = 0;
}

void Scheme::ReadPartitions() {
    for (uint32_t n = 0; n < kPartitions; ++n) {
        const int number = static_cast<int>(n) + 1;
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Start", number).text, &m_dwPartStart[n], static_cast<uint16_t>(__LINE__), m_design.file);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d End", number).text, &m_dwPartEnd[n], static_cast<uint16_t>(__LINE__), m_design.file);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Length", number).text, &m_dwPartLength[n], static_cast<uint16_t>(__LINE__), m_design.file);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Attribute", number).text, &m_dwPartAttr[n], static_cast<uint16_t>(__LINE__), m_design.file);
        m_dwPartSize[n] = m_dwPartEnd[n] - m_dwPartStart[n] + 1;
        if (m_dwPartEnd[n] > m_dev_blocks && m_dwPartEnd[n] != partlayer::kUnused)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition End Address exceeds device size.");
    }
    if (m_design.selection == Selection::kDataOnly) {
        for (uint32_t n = 0; n < kPartitions; ++n) {
            if (!Used(n)) continue;
            if (m_dwPartStart[n] > m_dev_blocks)
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition Start Address is invalid value.");
            if (uint64_t{m_dwPartStart[n]} + m_dwPartLength[n] > m_dev_blocks)
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition Length is invalid value.");
        }
    }
    // Holes, disorder, overlaps and a Length above the partition would turn
    // the gap arithmetic into a walk over the whole 32-bit range.
    const partlayer::KeyNames keys{"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1};
    const partlayer::PartitionSet set{{m_dwPartStart, kPartitions}, {m_dwPartEnd, kPartitions},
                                      {m_dwPartLength, kPartitions}, kPartitions, false};
    partlayer::CheckPartitionSet(*m_host_p, m_design.file, keys, set, m_dev_blocks, 0,
                                 partlayer::Order::kAscendingPrefix);
}

void Scheme::SelectBlocks() {
    FlashProgAPI& host = *m_host_p;
    const uint32_t m = m_dev_blocks;
    switch (m_design.selection) {
        case Selection::kPadding:
            partlayer::DeselectPadding(host, {m_dwPartStart, kPartitions}, {m_dwPartLength, kPartitions}, m, true, true,
                                       {m_dwPartGap, kPartitions});
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 1, true);
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 2, true);
            host.BlockSelectCommit();
            break;
        case Selection::kDataOnly:
            for (uint32_t b = 0; b < m; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
            for (uint32_t n = 0; n < kPartitions; ++n)
                for (uint64_t b = m_dwPartStart[n]; Used(n) && b < uint64_t{m_dwPartStart[n]} + m_dwPartLength[n]; ++b)
                    host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), true);
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 1, true);
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 2, true);
            host.BlockSelectCommit();
            break;
        case Selection::kTablesOnly:
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 1, true);
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 2, true);
            host.BlockSelectCommit();
            break;
    }
}

// ------------------------------------------------------------ after the scan

void Scheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (uint32_t& t : m_dwTblBlock) t = 0;
}

// The top-down search of the table blocks: j = m - 1 gets the highest good
// block, j = m - 2 the next good one below it.
uint32_t Scheme::TableBlock(uint32_t d, uint32_t j) const {
    const partwalk::BadList bad = SocketList(d);
    int64_t cursor = j, upper = int64_t{m_dev_blocks} - 1;
    for (;;) {
        const uint32_t k = cursor < 0 ? 0 : bad.CountIn(static_cast<uint32_t>(cursor), static_cast<uint32_t>(upper));
        upper = cursor - 1;
        cursor -= k;
        if (k == 0 || cursor < 0) break;
    }
    return cursor < 0 ? partwalk::kNoBlock : static_cast<uint32_t>(cursor);
}

void Scheme::MapSocket(uint32_t d) {
    MapReset(d);
    for (uint32_t n = 0; n < kPartitions; ++n) m_dwPartBad[d][n] = 0;
    if (m_design.partitions) {
        static const partlayer::SchemeTexts texts{nullptr, partlayer::kShortOnDut};
        partlayer::SchemeTexts t = texts;
        t.file = m_design.file;
        const partwalk::BadList bad = SocketList(d);
        for (uint32_t n = 0; n < kPartitions; ++n) {
            if (!Used(n)) continue;
            // Entries at or beyond the device stay all ones.
            const partlayer::Partition p =
                partlayer::InPlace(n, m_dwPartStart[n], m_dwPartEnd[n], m_dwPartLength[n], m_dwPartSize[n],
                                   int64_t{m_dev_blocks} - 1);
            m_dwPartBad[d][n] = MapPartition(d, p, t, bad);
        }
    }
    m_tablePhys[d][0] = TableBlock(d, m_dev_blocks - 1);
    m_tablePhys[d][1] = TableBlock(d, m_dev_blocks - 2);
    m_dwBlockMap[d][m_dev_blocks - 1] = m_tablePhys[d][0];
    m_dwBlockMap[d][m_dev_blocks - 2] = m_tablePhys[d][1];
}

// A selected image block placed on a table block would put two logical
// blocks on one physical block: the socket fails instead.
bool Scheme::SharesTable(uint32_t d) {
    const uint32_t m = m_dev_blocks;
    uint32_t hit = partwalk::kNoBlock, where = 0;
    auto check = [&](uint32_t logical, uint32_t phys) {
        if (hit == partwalk::kNoBlock && phys != partwalk::kNoBlock &&
            (phys == m_tablePhys[d][0] || phys == m_tablePhys[d][1]))
            hit = logical, where = phys;
    };
    if (m_design.partitions) {
        for (uint32_t n = 0; n < kPartitions; ++n)
            for (uint64_t l = m_dwPartStart[n]; Used(n) && l < uint64_t{m_dwPartStart[n]} + m_dwPartLength[n]; ++l)
                if (l < m - 2) check(static_cast<uint32_t>(l), m_dwBlockMap[d][l]);
    } else {
        // The skip rule only grows with the block: from the highest skip-mapped
        // block down while it still reaches the table blocks.
        const uint32_t low = m_tablePhys[d][1] < m_tablePhys[d][0] ? m_tablePhys[d][1] : m_tablePhys[d][0];
        for (int64_t l = int64_t{m} - m_blk_bad_max - 1; l >= 0 && hit == partwalk::kNoBlock; --l) {
            const uint64_t p = SkipRuleBlock(d, static_cast<uint32_t>(l), 0);
            if (p < low) break;
            if (p < m) check(static_cast<uint32_t>(l), static_cast<uint32_t>(p));
        }
    }
    if (hit == partwalk::kNoBlock) return false;
    const uint8_t bit = static_cast<uint8_t>(1u << d);
    if ((Active() & bit) != 0) {
        char line[120];
        std::snprintf(line, sizeof line, "Logical block %u and the bad block table share block %u on Skt%u", hit, where,
                      SocketNumChange(d + 1));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, bit, 0, 1);
    }
    return true;
}

void Scheme::BuildPages(uint32_t d) {
    const uint32_t n = m_bad_blk_listed[d];
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* h = PageImage(d, copy == 0 ? kHeaderMain : kHeaderMirror);
        std::memset(h, 0xFF, m_dwPageBytes);
        std::memset(h, 0x00, m_design.headerZeroEnd);
        h[0] = 0x42, h[1] = 0x42, h[2] = 0x54, h[3] = 0x00;
        PutLe(h + 8, copy);
        h[13] = 0x02;
        PutLe(h + 16, n);
    }
    uint8_t* bits = PageImage(d, kBitsMain);
    std::memset(bits, 0xFF, m_dwPageBytes);
    for (uint32_t k = 0; k < n && list != nullptr; ++k) {
        const uint32_t b = list[k].block;
        if (b < m_dev_blocks) bits[b / 4] = static_cast<uint8_t>(bits[b / 4] & ~(3u << (2 * (b % 4))));
    }
    std::memcpy(PageImage(d, kBitsMirror), bits, m_dwPageBytes);
    for (uint32_t p = 0; p < 4; ++p) {
        const std::span<uint8_t> page(PageImage(d, p), m_dwPageBytes);
        if (m_design.bchForm) GenEccReConstruct(page);
        else SetHammingSpareWords(page);
    }
}

bool Scheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t d = 0; d < 4; ++d) {
        if (m_dwBlockMap[d] == nullptr) continue;
        MapSocket(d);
        (void)SharesTable(d);
        BuildPages(d);
    }
    return false;
}

// ------------------------------------------------------------ read-back

int Scheme::BB_InitialHandleBBMark() {
    m_iTblPageIdx = -1;
    if (m_pTblInfo != nullptr) std::memset(m_pTblInfo, 0, m_dev_blocks);
    for (uint32_t i = 0; i < 4; ++i) m_bMainTblFound[i] = m_bMirrorTblFound[i] = 0;
    return 1;
}

int Scheme::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || index > 3) return 0;
    block = static_cast<int>(m_dev_blocks) - 1 - index / 2;
    page = index % 2;
    return 1;
}

int Scheme::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    if (index < 0 || index >= 4 || m_pTblInfo == nullptr) return 0;
    const unsigned active = Active();
    const uint32_t m = m_dev_blocks;
    int result = 0;
    for (uint32_t d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0) continue;
        result = 1;
        if (m_dwTblBlock[d] != 0 || data[d] == nullptr) continue;
        const uint16_t* w = data[d];
        if (index == 0 || index == 2) {
            if ((w[0] & 0xFF) == 0x42 && (w[1] & 0xFF) == 0x42 && (w[2] & 0xFF) == 0x54 && (w[3] & 0xFF) == 0x00)
                (index == 0 ? m_bMainTblFound : m_bMirrorTblFound)[d] = 1;
            continue;
        }
        if ((index == 1 && !m_bMainTblFound[d]) || (index == 3 && !m_bMirrorTblFound[d])) continue;
        for (uint32_t j = 0; j < m_mainarea_sz_bytes && 4 * j < m; ++j) {
            const uint32_t e = w[j] & 0xFFu;
            if (e == 0xFF) continue;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t b = 4 * j + k;
                // The table blocks themselves are not passed on.
                if (((e >> (2 * k)) & 3u) == 0 && b < m - 2) m_pTblInfo[b] = static_cast<uint8_t>(m_pTblInfo[b] | (1u << d));
            }
        }
        m_dwTblBlock[d] = m - 1 - static_cast<uint32_t>(index) / 2;
        m_iTblPageIdx = index;
    }
    return result;
}

int Scheme::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_iTblPageIdx == -1 || m_pTblInfo == nullptr) return 0;
    const unsigned active = Active();
    for (uint32_t d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0 || m_dwTblBlock[d] != 0) continue;
        char line[80];
        std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_iTblPageIdx));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
    }
    std::memcpy(info, m_pTblInfo, m_dev_blocks);
    return 1;
}

// ------------------------------------------------------------ the job

void Scheme::BlockNumTranslate(uint32_t blk, uint32_t phys[4]) {
    const uint32_t m = m_dev_blocks;
    if (m_design.partitions || blk >= m - 2) {
        BBMgr_PartitionMaps<BBMgr_Skip>::BlockNumTranslate(blk, phys);
        return;
    }
    // Over the whole device: the skip rule below m - bad-block limit, no
    // block from there up to the mirror.
    if (uint64_t{blk} + m_blk_bad_max >= m) {
        for (uint32_t d = 0; d < 4; ++d) phys[d] = kNoPhysicalBlock;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(blk, phys);
}

void Scheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const uint32_t m = m_dev_blocks;
    const uint32_t tablePages = m_design.bchForm ? 4 : 2;
    if ((blk != m - 1 && blk != m - 2) || page >= tablePages) return;
    mode = DATA_MODE_SET;
    const uint32_t first = blk == m - 1 ? kHeaderMain : kHeaderMirror;
    for (uint32_t d = 0; d < 4; ++d) data[d] = PageImage(d, first + page % 2);
}

}  // namespace sgbbt
