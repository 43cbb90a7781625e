// Scheme 75 "BBM ZIMG": up to 16 partitions ("QMP Partition %d Start/End/
// Length", used ones 1 .. k ascending), each placed by skipping its listed bad
// blocks from its Start; only the first Length blocks of each, the two table
// blocks and the six block-head blocks stay in the program list.
//
// Table blocks (m = device blocks): logical m - 1 (main) on the socket's
// highest good block, m - 2 (mirror) on the next good one below (a third bad
// block at the top fails the socket, and so does a selected partition or
// block-head block placed on a table block). Page 0 of each is generated,
// the other pages carry the image:
//   main area  block b in bits 2(b mod 4), 2(b mod 4) + 1 of byte b div 4:
//              11 good, 00 listed bad; 0xFF past the last block
//   spare      per 512-byte sector i a chunk of spare bytes / sectors (32 on
//              a 128-byte spare, 16 on a 64-byte one): 0 .. 2 the sector code
//              (ZimgCodes.h, table word order), 3 .. 5 "AFM", 6 the two-bit
//              parity, then 0xFF; spare bytes 8 .. 12 the signature "Bbt0" 01
//              (main) or "1tbB" 01 (mirror)
// Block heads: logical S(K) .. S(K) + 2 (K = "ZIMG: BlockHeadStartPartition",
// default 2) each hold the KFS0 head, S(K + 1) .. S(K + 1) + 2 the KFS1 head;
// page p holds head bytes p x B .. p x B + B - 1 (B main bytes), the spare
// chunks as above in the head word order, no signature. A head is 32768
// little-endian words: 0 "ZIMG: SwVersion", 1 + j (j below "ZIMG:
// TotalBlocks") the physical block of logical S + 3 + j minus that of S, 0
// up to word 32766, word 32767 the head CRC of words 0 .. 32766.
// At power-up the tables already on the devices (page 0 of the last two
// blocks) are read back in place of the marks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "BBMgr_MultiPartition.h"
#include "BBMgr_PartitionMaps.h"
#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "ZimgCodes.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_BBM_ZIMG";
constexpr uint32_t kPartitions = 16;
constexpr uint32_t kTableBytes = 2048;
constexpr uint32_t kMaxBlocks = 4 * kTableBytes;  // two bits a block
constexpr uint32_t kHeadBytes = 131072;
constexpr uint32_t kHeadWords = kHeadBytes / 4;
constexpr uint32_t kBlockHeadTotal = 3;  // blocks that carry each head
constexpr uint32_t kMaxDistances = kHeadWords - 2;

unsigned Active() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

void PutLe(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

class BBMgr_BBM_ZIMG : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    using BBMgr_PartitionMaps<BBMgr_Qualcomm>::BBMgr_PartitionMaps;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_BBM_ZIMG() override;

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    using BBMgr_PartitionMaps<BBMgr_Qualcomm>::BlockNumTranslate;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    int GetNumBlocksPreProg() override { return 2; }
    uint32_t GetPreProgBlock(uint32_t n, uint32_t physical[4]) override;

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_TableGetNumPages() override { return 2; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

private:
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, kFile, msg);
        std::abort();  // ExceptionThrow never returns
    }
    bool Used(uint32_t n) const { return m_dwDevicePartitionStartBlock[n] != partlayer::kUnused; }
    void ReadPartitions();
    void CheckHeads() const;
    void* Take(uint32_t bytes, const char* what);
    void MapBlocks();
    uint32_t GETBBTBLOCK(uint32_t d, uint32_t blk);
    bool SharesTable(uint32_t d);
    void mapBBT();
    void GenerateBlockHead();
    void SetSpareECC(uint8_t* page, zimg::WordOrder order) const;
    void SetSpareBBTSignature(uint8_t* page, uint32_t blk) const;
    uint32_t HeadStart(uint32_t head) const { return m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition - 1 + head]; }

    uint32_t m_dwDevicePartitionStartBlock[kPartitions] = {};
    uint32_t m_dwPartEnd[kPartitions] = {};
    uint32_t m_dwPartLength[kPartitions] = {};
    uint32_t m_dwPartSize[kPartitions] = {};
    uint32_t m_dwPartBad[4][kPartitions] = {};
    uint8_t* m_pBBT[4] = {};
    uint8_t* m_pPageBuf[4] = {};
    uint8_t* m_pKFS0[4] = {};
    uint8_t* m_pKFS1[4] = {};
    uint32_t m_dwPartGap[kPartitions] = {};
    uint32_t m_SwVersion = 0;
    uint32_t m_TotalBlocks = 0;
    uint32_t m_BlockHeadStartPartition = 2;
    uint8_t* m_pReadBuf[4] = {};
    int32_t m_iTblPageIdx = -1;
    uint8_t* m_pTblInfo = nullptr;
    uint32_t m_dwTblBlock[4] = {};
    uint32_t m_tableFound[4] = {};  // the socket's table taken this read-back
    uint8_t* m_pCrcBuf = nullptr;
    uint32_t m_debugLevel = 0;
};

BBMgr_BBM_ZIMG::~BBMgr_BBM_ZIMG() {
    dbgprintf("BBMgr_BBM_ZIMG: dtor\n");
    for (uint32_t d = 0; d < 4; ++d) {
        for (uint8_t** p : {&m_pBBT[d], &m_pPageBuf[d], &m_pKFS0[d], &m_pKFS1[d], &m_pReadBuf[d]}) {
            if (*p != nullptr) m_host_p->MemFree(*p);
            *p = nullptr;
        }
    }
    if (m_pTblInfo != nullptr) m_host_p->MemFree(m_pTblInfo);
    if (m_pCrcBuf != nullptr) m_host_p->MemFree(m_pCrcBuf);
    m_pTblInfo = m_pCrcBuf = nullptr;
}

void* BBMgr_BBM_ZIMG::Take(uint32_t bytes, const char* what) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, what);
    return p;
}

// ------------------------------------------------------------ Initialize

void BBMgr_BBM_ZIMG::Initialize() {
    dbgprintf("BBMgr_BBM_ZIMG: Initialize\n");
    if (m_dev_blocks > kMaxBlocks || m_dev_blocks < 5)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Device size not supported by the ZIMG bad block table (5 .. 8192 blocks)");
    if (m_mainarea_sz_bytes < zimg::kSectorBytes || m_mainarea_sz_bytes % zimg::kSectorBytes != 0 ||
        m_spare_sz_bytes / (m_mainarea_sz_bytes / zimg::kSectorBytes) < 13)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Not supported NAND GEOMETRY ");
    BadBlockMgr::Initialize();
    ReadPartitions();
    FlashProgAPI& host = *m_host_p;
    const uint32_t m = m_dev_blocks;
    uint32_t v = 0;
    if (host.SFValueGet("ZIMG: SwVersion", &v)) m_SwVersion = v, dbgprintf("ZIMG: SwVersion %u\n", v);
    if (host.SFValueGet("ZIMG: TotalBlocks", &v)) m_TotalBlocks = v, dbgprintf("ZIMG: TotalBlocks %u\n", v);
    if (host.SFValueGet("ZIMG: BlockHeadStartPartition", &v))
        m_BlockHeadStartPartition = v, dbgprintf("ZIMG: BlockHeadStartPartition %u\n", v);
    CheckHeads();
    // Nothing is deselected before every setting is known to fit.
    partlayer::DeselectPadding(host, {m_dwDevicePartitionStartBlock, kPartitions}, {m_dwPartLength, kPartitions}, m,
                               true, true, {m_dwPartGap, kPartitions});
    MapsAllocate(kFile);
    host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 1, true);
    host.BlockSelectSet(BLOCK_LIST_PROGRAM, m - 2, true);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t b = 0; b < kBlockHeadTotal; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, HeadStart(h) + b, true);
    host.BlockSelectCommit();
    const uint32_t pageBytes = m_page_buf_sz_bytes > m_page_sz_bytes ? m_page_buf_sz_bytes : m_page_sz_bytes;
    for (uint32_t d = 0; d < 4; ++d) {
        if (m_pBBT[d] == nullptr) m_pBBT[d] = static_cast<uint8_t*>(Take(kTableBytes, "No memory for the bad block table"));
        if (m_pPageBuf[d] == nullptr) m_pPageBuf[d] = static_cast<uint8_t*>(Take(pageBytes + 100, "No memory while Malloc"));
        if (m_pKFS0[d] == nullptr) m_pKFS0[d] = static_cast<uint8_t*>(Take(kHeadBytes, "No memory for the block heads"));
        if (m_pKFS1[d] == nullptr) m_pKFS1[d] = static_cast<uint8_t*>(Take(kHeadBytes, "No memory for the block heads"));
        if (m_pReadBuf[d] == nullptr) m_pReadBuf[d] = static_cast<uint8_t*>(Take(pageBytes, "No memory for the table read-back"));
        std::memset(m_pBBT[d], 0xFF, kTableBytes);
        std::memset(m_pPageBuf[d], 0xFF, pageBytes + 100);
        std::memset(m_pKFS0[d], 0, kHeadBytes);
        std::memset(m_pKFS1[d], 0, kHeadBytes);
    }
    if (m_pTblInfo == nullptr) m_pTblInfo = static_cast<uint8_t*>(Take(m, "No memory for the table read-back"));
    std::memset(m_pTblInfo, 0, m);
    if (m_pCrcBuf == nullptr) m_pCrcBuf = static_cast<uint8_t*>(Take(kHeadBytes, "Error while malloc for tmp_buff: no memory\n"));
}

void BBMgr_BBM_ZIMG::ReadPartitions() {
    for (uint32_t n = 0; n < kPartitions; ++n) {
        const int number = static_cast<int>(n) + 1;
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Start", number).text, &m_dwDevicePartitionStartBlock[n], static_cast<uint16_t>(__LINE__), kFile);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d End", number).text, &m_dwPartEnd[n], static_cast<uint16_t>(__LINE__), kFile);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Length", number).text, &m_dwPartLength[n], static_cast<uint16_t>(__LINE__), kFile);
        m_dwPartSize[n] = m_dwPartEnd[n] - m_dwDevicePartitionStartBlock[n] + 1;
        if (m_dwPartEnd[n] > m_dev_blocks && m_dwPartEnd[n] != partlayer::kUnused)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Partition End Address exceeds device size.");
    }
    // Holes, disorder, overlaps and a Length above the partition would turn
    // the gap arithmetic into a walk over the whole 32-bit range.
    const partlayer::KeyNames keys{"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1};
    const partlayer::PartitionSet set{{m_dwDevicePartitionStartBlock, kPartitions}, {m_dwPartEnd, kPartitions},
                                      {m_dwPartLength, kPartitions}, kPartitions, false};
    partlayer::CheckPartitionSet(*m_host_p, kFile, keys, set, m_dev_blocks, 0, partlayer::Order::kAscendingPrefix);
}

// Both heads and the blocks their distances name lie inside their own
// partition.
void BBMgr_BBM_ZIMG::CheckHeads() const {
    const uint32_t k = m_BlockHeadStartPartition;
    if (k < 1 || k >= kPartitions || !Used(k - 1) || !Used(k))
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "ZIMG: BlockHeadStartPartition must name a used partition followed by a used one (1 .. 15)");
    if (m_TotalBlocks > kMaxDistances)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "ZIMG: TotalBlocks does not fit in the block head (at most 32766)");
    for (uint32_t h = 0; h < 2; ++h) {
        const uint32_t n = k - 1 + h;
        const uint64_t start = m_dwDevicePartitionStartBlock[n];
        if (uint64_t{m_dwPartEnd[n]} < start + kBlockHeadTotal - 1)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "ZIMG: a block-head partition needs at least 3 blocks");
        if (start + kBlockHeadTotal + m_TotalBlocks > uint64_t{m_dwPartEnd[n]} + 1)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "ZIMG: TotalBlocks reaches past a block-head partition");
    }
}

// ------------------------------------------------------------ after the scan

void BBMgr_BBM_ZIMG::NewDevicesNotify() {
    BBMgr_Qualcomm::NewDevicesNotify();
    for (uint32_t& t : m_dwTblBlock) t = 0;
}

bool BBMgr_BBM_ZIMG::BadBlocksReadNotify() {
    const bool r = BadBlockMgr::BadBlocksReadNotify();
    if (!r) MapBlocks();
    mapBBT();
    GenerateBlockHead();
    return r;
}

void BBMgr_BBM_ZIMG::MapBlocks() {
    static const partlayer::SchemeTexts texts{kFile, partlayer::kShortOnSkt};
    for (uint32_t d = 0; d < 4; ++d) {
        if (m_dwBlockMap[d] == nullptr) continue;
        MapReset(d);
        const partwalk::BadList bad = SocketList(d);
        for (uint32_t n = 0; n < kPartitions; ++n) {
            m_dwPartBad[d][n] = 0;
            if (!Used(n)) continue;
            // Entries at or beyond the device stay all ones.
            const partlayer::Partition p =
                partlayer::InPlace(n, m_dwDevicePartitionStartBlock[n], m_dwPartEnd[n], m_dwPartLength[n],
                                   m_dwPartSize[n], int64_t{m_dev_blocks} - 1);
            m_dwPartBad[d][n] = MapPartition(d, p, texts, bad);
        }
        m_dwBlockMap[d][m_dev_blocks - 1] = GETBBTBLOCK(d, m_dev_blocks - 1);
        m_dwBlockMap[d][m_dev_blocks - 2] = GETBBTBLOCK(d, m_dev_blocks - 2);
        (void)SharesTable(d);
    }
}

// The table blocks take the highest good blocks whatever a partition mapped
// there: a selected partition or block-head block placed on one of them
// would put two logical blocks on one physical block, so the socket fails
// instead.
bool BBMgr_BBM_ZIMG::SharesTable(uint32_t d) {
    const uint32_t m = m_dev_blocks;
    const uint32_t* map = m_dwBlockMap[d];
    const uint32_t t0 = map[m - 1], t1 = map[m - 2];
    uint32_t hit = partwalk::kNoBlock, where = 0;
    auto check = [&](uint64_t logical) {
        if (hit != partwalk::kNoBlock || logical >= m - 2) return;
        const uint32_t phys = map[logical];
        if (phys != partwalk::kNoBlock && (phys == t0 || phys == t1)) hit = static_cast<uint32_t>(logical), where = phys;
    };
    for (uint32_t n = 0; n < kPartitions; ++n)
        for (uint64_t l = m_dwDevicePartitionStartBlock[n]; Used(n) && l < uint64_t{m_dwDevicePartitionStartBlock[n]} + m_dwPartLength[n]; ++l)
            check(l);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t b = 0; b < kBlockHeadTotal; ++b) check(uint64_t{HeadStart(h)} + b);
    if (hit == partwalk::kNoBlock) return false;
    const uint8_t bit = static_cast<uint8_t>(1u << d);
    // A socket failed already (short of blocks, tables below m - 4) is no
    // longer active: one report a socket.
    if ((Active() & bit) != 0) {
        char line[120];
        std::snprintf(line, sizeof line, "Logical block %u and the bad block table share block %u on SKT %u", hit,
                      where, SocketNumChange(d + 1));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, bit, 0, 1);
    }
    return true;
}

// The top-down search: the highest good block for m - 1, the next good one
// below for m - 2; below m - 4 the socket fails.
uint32_t BBMgr_BBM_ZIMG::GETBBTBLOCK(uint32_t d, uint32_t blk) {
    const uint32_t m = m_dev_blocks;
    if (blk != m - 1 && blk != m - 2)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Paremeter Out of range only could be 2 choices");
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    const uint32_t listed = list != nullptr ? m_bad_blk_listed[d] : 0;
    int64_t c = int64_t{m} - 1;
    uint32_t result[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        for (uint32_t e = listed; e-- > 0;)
            if (int64_t{list[e].block} == c) --c;
        if (c < int64_t{m} - 4) {
            const uint8_t bit = static_cast<uint8_t>(1u << d);
            if (i == (blk == m - 1 ? 0u : 1u) && (Active() & bit) != 0) {
                char line[96];
                std::snprintf(line, sizeof line, "Dut %u BB in the BBT area exceed 2, cause BBT to block %lld\n", d,
                              static_cast<long long>(c));
                m_host_p->EvtLogPost(line);
                (void)m_host_p->MisCompare(DEV_OP_PROGRAM, bit, m - 1, m - 5);
            }
        }
        result[i] = c < 0 ? partwalk::kNoBlock : static_cast<uint32_t>(c);
        --c;
    }
    return result[blk == m - 1 ? 0 : 1];
}

void BBMgr_BBM_ZIMG::mapBBT() {
    for (uint32_t d = 0; d < 4; ++d) {
        if (m_pBBT[d] == nullptr) continue;
        std::memset(m_pBBT[d], 0xFF, kTableBytes);
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
        for (uint32_t k = 0; list != nullptr && k < m_bad_blk_listed[d]; ++k) {
            const uint32_t b = list[k].block;
            if (b < kMaxBlocks) m_pBBT[d][b / 4] = static_cast<uint8_t>(m_pBBT[d][b / 4] & ~(3u << (2 * (b % 4))));
        }
    }
}

void BBMgr_BBM_ZIMG::GenerateBlockHead() {
    for (uint32_t d = 0; d < 4; ++d) {
        if (m_pKFS0[d] == nullptr || m_dwBlockMap[d] == nullptr) continue;
        for (uint32_t h = 0; h < 2; ++h) {
            uint8_t* head = h == 0 ? m_pKFS0[d] : m_pKFS1[d];
            std::memset(head, 0, kHeadBytes);
            PutLe(head, m_SwVersion);
            const uint32_t s = HeadStart(h);
            const uint32_t base = m_dwBlockMap[d][s];
            for (uint32_t j = 0; j < m_TotalBlocks; ++j) {
                const uint32_t phys = m_dwBlockMap[d][s + kBlockHeadTotal + j];
                // A block the socket cannot place (already reported short) reads 0.
                const uint32_t dist = phys == partwalk::kNoBlock || base == partwalk::kNoBlock ? 0 : phys - base;
                PutLe(head + 4 * (1 + j), dist);
            }
            std::memcpy(m_pCrcBuf, head, kHeadBytes);
            const uint32_t crc = zimg::HeadCrc(std::span<const uint8_t>(m_pCrcBuf, kHeadBytes - 4));
            PutLe(head + kHeadBytes - 4, crc);
            dbgprintf(h == 0 ? "KFS0 tmp_CRC = 0x%X\n" : "KFS1 tmp_CRC = 0x%X\n", crc);
        }
    }
}

// ------------------------------------------------------------ the pages

void BBMgr_BBM_ZIMG::SetSpareECC(uint8_t* page, zimg::WordOrder order) const {
    const uint32_t sectors = m_mainarea_sz_bytes / zimg::kSectorBytes;
    const uint32_t chunk = m_spare_sz_bytes / sectors;
    uint8_t* spare = page + m_mainarea_sz_bytes;
    for (uint32_t i = 0; i < sectors; ++i) {
        const std::span<const uint8_t, zimg::kSectorBytes> sector(page + i * zimg::kSectorBytes, zimg::kSectorBytes);
        uint8_t* c = spare + i * chunk;
        std::memset(c, 0xFF, chunk);
        const std::array<uint8_t, 3> ecc = zimg::stm_ecc_gen(sector, order);
        c[0] = ecc[0], c[1] = ecc[1], c[2] = ecc[2];
        c[3] = 'A', c[4] = 'F', c[5] = 'M';
        c[6] = zimg::stm_afm_lp1617(sector, order);
    }
}

void BBMgr_BBM_ZIMG::SetSpareBBTSignature(uint8_t* page, uint32_t blk) const {
    static constexpr uint8_t kMain[5] = {'B', 'b', 't', '0', 0x01}, kMirror[5] = {'1', 't', 'b', 'B', 0x01};
    const uint32_t m = m_dev_blocks;
    if (blk != m - 1 && blk != m - 2)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Paremeter Out of range int SetSpareBBTSignature :only could be 2 choices");
    std::memcpy(page + m_mainarea_sz_bytes + 8, blk == m - 1 ? kMain : kMirror, 5);
}

void BBMgr_BBM_ZIMG::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const uint32_t m = m_dev_blocks;
    const uint32_t bytes = m_mainarea_sz_bytes;
    const uint32_t pageBytes = m_page_buf_sz_bytes > m_page_sz_bytes ? m_page_buf_sz_bytes : m_page_sz_bytes;
    if ((blk == m - 1 || blk == m - 2) && page == 0) {
        mode = DATA_MODE_SET;
        const unsigned active = Active();
        for (uint32_t d = 0; d < 4; ++d) {
            if ((active & (1u << d)) == 0) {
                data[d] = nullptr;
                continue;
            }
            uint8_t* p = m_pPageBuf[d];
            std::memset(p, 0xFF, pageBytes);
            std::memcpy(p, m_pBBT[d], bytes < kTableBytes ? bytes : kTableBytes);
            SetSpareECC(p, zimg::WordOrder::kMsbFirst);
            SetSpareBBTSignature(p, blk);
            data[d] = p;
        }
        return;
    }
    for (uint32_t h = 0; h < 2; ++h) {
        const uint32_t s = HeadStart(h);
        if (blk < s || blk >= s + kBlockHeadTotal) continue;
        // Pages past the head's 128 KB keep the image.
        if (uint64_t{page + 1} * bytes > kHeadBytes) return;
        mode = DATA_MODE_SET;
        for (uint32_t d = 0; d < 4; ++d) {
            uint8_t* p = m_pPageBuf[d];
            std::memset(p, 0xFF, pageBytes);
            std::memcpy(p, (h == 0 ? m_pKFS0[d] : m_pKFS1[d]) + uint64_t{page} * bytes, bytes);
            SetSpareECC(p, zimg::WordOrder::kLsbFirst);
            data[d] = p;
        }
        return;
    }
}

uint32_t BBMgr_BBM_ZIMG::GetPreProgBlock(uint32_t n, uint32_t physical[4]) {
    if (n > 1) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "GetPreProgBlock =>Paremeter Out of range");
    const uint32_t b = m_dev_blocks - 1 - n;
    BlockNumTranslate(b, physical);
    char line[80];
    std::snprintf(line, sizeof line, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # %u ", b);
    m_host_p->EvtLogPost(line);
    return b;
}

// ------------------------------------------------------------ read-back

int BBMgr_BBM_ZIMG::BB_InitialHandleBBMark() {
    m_iTblPageIdx = -1;
    if (m_pTblInfo != nullptr) std::memset(m_pTblInfo, 0, m_dev_blocks);
    for (uint32_t& f : m_tableFound) f = 0;
    return 1;
}

int BBMgr_BBM_ZIMG::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || index > 1) return 0;
    block = static_cast<int>(m_dev_blocks) - 1 - index;
    page = 0;
    return 1;
}

int BBMgr_BBM_ZIMG::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    uint32_t level = 0;
    if (m_host_p->SFValueGet("Debug Messages in Eventlog", &level)) m_debugLevel = level;
    else m_debugLevel = 0;
    if (index < 0 || index >= 2 || m_pTblInfo == nullptr) return 0;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Flexmemcpy Error\n");
    const unsigned active = Active();
    const uint32_t m = m_dev_blocks;
    const uint32_t read = m - 1 - static_cast<uint32_t>(index);
    static constexpr uint8_t kMain[5] = {'B', 'b', 't', '0', 0x01}, kMirror[5] = {'1', 't', 'b', 'B', 0x01};
    for (uint32_t d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0 || data[d] == nullptr || m_tableFound[d] != 0) continue;
        // The page as bytes: on an 8-bit bus the low byte of each entry.
        uint8_t* buf = m_pReadBuf[d];
        const uint32_t entries = m_page_sz_words;
        if (m_dev_word_size == 1)
            for (uint32_t e = 0; e < entries; ++e) buf[e] = static_cast<uint8_t>(data[d][e]);
        else
            std::memcpy(buf, data[d], 2 * entries);
        const uint8_t* sig = buf + m_mainarea_sz_bytes + 8;
        const bool taken = std::memcmp(sig, kMain, 5) == 0 || std::memcmp(sig, kMirror, 5) == 0;
        if (!taken) continue;
        char line[128];
        if (m_debugLevel > 1) {
            std::snprintf(line, sizeof line, "BB-Signature found in device: %u  block: %u  index: %d", 4 - d, read, index);
            m_host_p->EvtLogPost(line);
        }
        for (uint32_t j = 0; j < m_mainarea_sz_bytes && 4 * j < m; ++j) {
            const uint32_t e = buf[j];
            if (e == 0xFF) continue;
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t b = 4 * j + k;
                if (((e >> (2 * k)) & 3u) != 0 || b >= m) continue;
                if (b != read) {
                    m_pTblInfo[b] = static_cast<uint8_t>(m_pTblInfo[b] | (1u << d));
                    continue;
                }
                if (m_debugLevel == 0) continue;
                const bool enable = m_debugLevel > 1;
                std::snprintf(line, sizeof line, "BBmark found: s:%u b:%u i:%d, %s Erase & Program for BBTABLE block.",
                              4 - d, b, index, enable ? "Enabling" : "Disabling");
                m_host_p->EvtLogPost(line);
                m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, b, enable);
                m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, enable);
                m_host_p->BlockSelectCommit();
            }
        }
        m_tableFound[d] = 1;
        m_dwTblBlock[d] = read;
        m_iTblPageIdx = index;
    }
    for (uint32_t d = 0; d < 4; ++d)
        if ((active & (1u << d)) != 0 && m_tableFound[d] == 0) return 1;
    return 0;
}

int BBMgr_BBM_ZIMG::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_iTblPageIdx == -1 || m_pTblInfo == nullptr) return 0;
    const unsigned active = Active();
    for (uint32_t d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0 || m_tableFound[d] != 0) continue;
        char line[80];
        std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_iTblPageIdx));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
    }
    std::memcpy(info, m_pTblInfo, m_dev_blocks);
    return 1;
}

BB_SCHEME_REGISTER(BBMgr_BBM_ZIMG, 75, "BBM ZIMG", "BBMgr_BBM_ZIMG");
