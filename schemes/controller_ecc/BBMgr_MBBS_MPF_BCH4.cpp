// Scheme 249, Multi bad block scheme multi partition style (BCH-4 table):
// up to 16 partitions ("ALG_MBBS: Partition N Start/Length/Size", N = 0 ..
// 15, device blocks, all optional; partition 0 first, each after the one
// before it). Partitions 0 .. "ALG_MBBS: BBS 0 partition" are written in
// place in groups of "MBBS BCH4: Blocks Group for U-Boot" blocks (a bad block
// is left unwritten, each group keeps a good one); the others skip bad
// blocks inside Start .. Start + Size - 1 (the cursor walk).
//
// A two-bit bad-block table per socket, main and mirror, on the first two
// good blocks counted down from "BB-Table location" over "BB-Table reserved
// block number" blocks: page 0 of each, their other pages left erased. The
// power-up scan reads it back; when every socket has one, its entries are
// the bad blocks and its content is written again with the version + 1.
//
//   logical page (M = 2048 main bytes)
//   0 .. D/4 - 1      two-bit table, block b in bits 2(b mod 4) + 1 ..
//                     2(b mod 4) of byte b / 4; 11 good, 00 bad
//   .. M - 1          0xFF
//   M + 8k .. +7      k = 0 .. 3: BCH-4 code of main bytes 512k .. 512k + 511
//                     (GF(2^13) by 0x2E91, 52 bits most significant first,
//                     then 0x00)
//   M + 32 .. M + 55  0xFF
//   M + 56 .. M + 59  "Bbt0" (main) or "1tbB" (mirror)
//   M + 60            version (a fresh table 0xFF, or the init version)
//   M + 61 .. P - 1   0xFF
//   physical page: sector k at 520k: main bytes 512k .. 512k + 511, then their
//   8 code bytes; 2080 .. 2111 logical spare bytes 32 .. 63 (signature at
//   2104, version at 2108); 2112 .. P - 1 0xFF. On a 16-bit bus the physical
//   page has its byte pairs exchanged.
//
// "Good Block N number" (N = 0, 1, ...) lists blocks that must be good; a
// socket with one of them bad fails (expected value 255).
#include <cstdio>
#include <cstring>
#include <utility>

#include "BBMgr_PartitionMaps.h"
#include "BBSchemeFrame.h"
#include "BchEngine.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "BBMgr_MBBS_MPF_BCH4";
constexpr uint32_t kParts = 16, kUndefined = 0xFFFFFFFFu;
constexpr uint32_t kMain = 2048, kSpare = 64, kSector = 512, kCode = 8, kSectors = kMain / kSector;
constexpr uint32_t kSigAt = kMain + 56, kVersionAt = kMain + 60;
constexpr uint32_t kPhysBytes = kMain + kSpare;  // 2112
constexpr partlayer::SchemeTexts kTexts{kFile, "Not enough blocks in partition %d on SKT %d \n"};
constexpr const char* kNoMemory = "Not enough memory for the table pages";
}  // namespace

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    BBMgr_MBBS_MPF_BCH4(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_PartitionMaps(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                              dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                              markOffset),
          m_bbt_location(devBlocks - 1) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MBBS_MPF_BCH4() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    int BBMDisturbBlankCheck() override { return 1; }
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_bbt_reserved); }
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_GetBadBlockInfo(uint8_t* table) override;

    void MapBlocks();
    void MapBlocks_Branch1(int socket, uint32_t first, uint32_t last);
    void MapBlocks_Branch2(int socket, uint32_t first);
    void MapBlocks_BBT(int socket, uint32_t reserved);
    void CreateBBT();
    void ConvertLogicPageToPhysicalPage(uint8_t* phys, const uint8_t* logic);
    void ConvertPhysicalPageToLogicPage(uint8_t* logic, const uint8_t* phys);
    // The 8 code bytes of a sector: the engine's 7 (52 bits most significant
    // first), then 0 bytes up to codeLen.
    static void BCH_4bits_m13(const uint8_t* data, uint8_t* code, int len, int codeLen);
    bool IsPartitionUsed(uint32_t n) const { return n < kParts && m_part_start[n] != kUndefined; }

    static const char* const m_sTableMagic[2];
    static const uint8_t m_saBBMark[4];

private:
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, kFile, msg);
    }
    bool Defined(uint32_t n) const { return IsPartitionUsed(n); }
    void ReadPartitions();
    void ReadSettings();
    void SelectGaps();
    void SelectTableBlocks();
    void AllocateBuffers();
    void ReadMustGood();
    void Off(uint64_t first, uint64_t lastExclusive, uint32_t n);
    bool Active(uint32_t i) const { return m_host_p->SocketStateGet(4 - i) == SKT_STATE_ACTIVE; }
    void WordsToBytes(uint8_t* dst, const uint16_t* words) const;
    void TableBlockClashCheck(uint32_t socket);

    uint32_t m_part_start[kParts] = {};
    uint32_t m_part_end[kParts] = {};
    uint32_t m_part_length[kParts] = {};
    uint32_t m_part_size[kParts] = {};
    uint32_t m_bbs_last_part = 0;
    uint8_t* m_bad_map_p[4] = {};
    uint8_t* m_must_good_p = nullptr;
    uint32_t m_bbt_location;
    uint32_t m_bbt_reserved = 4;
    uint32_t m_uboot_group = 3;
    uint32_t m_bbt_init_version = 0;
    uint8_t m_bbt_version_reset = 0;
    uint8_t* m_bbt_logic_page_p[4] = {};
    uint8_t* m_bbt_phys_page_p[4] = {};
    uint8_t m_BBTExist = 0;
    uint32_t m_part_gap[kParts] = {};
    uint32_t m_table_block[4][2] = {};  // physical block of the main and mirror copy, kNoPhysicalBlock: none
};

BB_SCHEME_REGISTER(BBMgr_MBBS_MPF_BCH4, 249, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4");

const char* const BBMgr_MBBS_MPF_BCH4::m_sTableMagic[2] = {"Bbt0", "1tbB"};
const uint8_t BBMgr_MBBS_MPF_BCH4::m_saBBMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
    auto give = [this](uint8_t*& p) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    };
    for (uint32_t i = 0; i < 4; ++i) {
        give(m_bad_map_p[i]);
        give(m_bbt_logic_page_p[i]);
        give(m_bbt_phys_page_p[i]);
    }
    give(m_must_good_p);
}

void BBMgr_MBBS_MPF_BCH4::BCH_4bits_m13(const uint8_t* data, uint8_t* code, int len, int codeLen) {
    const bch::Code& c = bch::T4Gf2E91Msb();
    uint8_t out[8] = {};
    c.Encode(std::span<const uint8_t>(data, static_cast<size_t>(len < 0 ? 0 : len)),
             std::span<uint8_t>(out, c.CheckBytes()));
    for (int n = 0; n < codeLen; ++n) code[n] = n < static_cast<int>(sizeof out) ? out[n] : 0;
}

// ---------------------------------------------------------------- settings

// Start, then Length when Start is set, then Size when both are. Besides the
// scheme's two checks: partition 0 must be defined, partition 1 may follow
// only a defined partition 0 and must lie after it (partitions from 2 on are
// held to that by the overlap test), an in-place partition needs a Size.
void BBMgr_MBBS_MPF_BCH4::ReadPartitions() {
    char key[64];
    for (uint32_t n = 0; n < kParts; ++n) {
        const int k = static_cast<int>(n);
        m_part_start[n] = m_part_end[n] = m_part_length[n] = m_part_size[n] = kUndefined;
        uint32_t start = 0, length = 0, size = 0;
        std::snprintf(key, sizeof key, "ALG_MBBS: Partition %d Start", k);
        bool all = m_host_p->SFValueGet(key, &start);
        std::snprintf(key, sizeof key, "ALG_MBBS: Partition %d Length", k);
        all = all && m_host_p->SFValueGet(key, &length);
        std::snprintf(key, sizeof key, "ALG_MBBS: Partition %d Size", k);
        all = all && m_host_p->SFValueGet(key, &size);
        if (all) {
            if (length > size) Refuse(__LINE__, "Partition size too small for data.");
            if (n >= 2 && m_part_start[n - 1] + m_part_size[n - 1] > start) Refuse(__LINE__, "Partition overlap.");
            if (n == 1 && !Defined(0)) Refuse(__LINE__, "Partition 1 is defined without partition 0.");
            if (n == 1 && uint64_t{m_part_start[0]} + m_part_size[0] > start) Refuse(__LINE__, "Partition overlap.");
            if (uint64_t{start} + size > 0xFFFFFFFFu) Refuse(__LINE__, "Partition size is invalid value.");
            m_part_start[n] = start;
            m_part_length[n] = length;
            m_part_size[n] = size;
            m_part_end[n] = start + size - 1;
        }
        dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", k, m_part_start[n], m_part_length[n],
                  m_part_size[n]);
    }
    if (!Defined(0)) Refuse(__LINE__, "Partition 0 is not defined: nothing to program.");
}

void BBMgr_MBBS_MPF_BCH4::ReadSettings() {
    char key[64];
    std::snprintf(key, sizeof key, "ALG_MBBS: BBS %d partition", 0);
    m_bbs_last_part = 0;
    m_host_p->SFValueGet(key, &m_bbs_last_part);
    dbgprintf("BBS %d End block 0x%X\n", 0, m_bbs_last_part);
    if (m_bbs_last_part >= kParts) Refuse(__LINE__, "ALG_MBBS: BBS 0 partition is out of range (0 .. 15).");
    for (uint32_t n = 0; n <= m_bbs_last_part; ++n)
        if (Defined(n) && m_part_size[n] == 0) Refuse(__LINE__, "An in-place partition needs a Size above 0.");
    for (uint32_t n = 0; n <= m_bbs_last_part; ++n)
        if (Defined(n) && m_part_end[n] >= m_dev_blocks) Refuse(__LINE__, "Partition End Address exceeds device size.");
    m_host_p->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_uboot_group);
    if (m_uboot_group == 0) Refuse(__LINE__, "MBBS BCH4: Blocks Group for U-Boot must not be 0.");
    if (m_part_length[m_bbs_last_part] % m_uboot_group != 0)
        Refuse(__LINE__, "U-Boot Size must be multiple of Blocks Group.");
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", m_uboot_group);
    m_bbt_version_reset = 0;
    if (m_host_p->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_bbt_init_version) && m_bbt_init_version != 0)
        m_bbt_version_reset = 1;
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", m_bbt_init_version);
    dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", m_bbt_version_reset);
}

void BBMgr_MBBS_MPF_BCH4::Off(uint64_t first, uint64_t lastExclusive, uint32_t n) {
    uint32_t count = 0;
    for (uint64_t b = first; b < lastExclusive && b < m_dev_blocks; ++b, ++count)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), false);
    m_part_gap[n] += count;
}

// Partitions 15 .. 0: the blocks between the data of one partition and the
// next (and behind the last) leave the program list.
void BBMgr_MBBS_MPF_BCH4::SelectGaps() {
    const auto dataEnd = [this](uint32_t n) { return uint64_t{m_part_start[n]} + m_part_length[n]; };
    for (uint32_t n = kParts; n-- > 0;) {
        m_part_gap[n] = 0;
        if (!Defined(n)) {
            if (n >= 1 && Defined(n - 1)) Off(dataEnd(n - 1), m_dev_blocks, n);
        } else {
            if (n == kParts - 1) Off(dataEnd(n), m_dev_blocks, n);
            if (n >= 1) Off(dataEnd(n - 1), m_part_start[n], n);
            else Off(0, m_part_start[0], n);
        }
        m_host_p->BlockSelectCommit();
    }
}

void BBMgr_MBBS_MPF_BCH4::SelectTableBlocks() {
    m_host_p->SFValueGet("BB-Table location", &m_bbt_location);
    m_host_p->SFValueGet("BB-Table reserved block number", &m_bbt_reserved);
    dbgprintf("BB-Table location %d\n", m_bbt_location);
    dbgprintf("BB-Table reserved block number %d\n", m_bbt_reserved);
    if (m_bbt_location >= m_dev_blocks || m_bbt_reserved < 2 || uint64_t{m_bbt_location} + 1 < m_bbt_reserved)
        Refuse(__LINE__, "BB-Table location or reserved block number error.");
    for (uint32_t b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
        if (m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, b)) {
            char line[96];
            std::snprintf(line, sizeof line, "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                          static_cast<int>(b));
            m_host_p->EvtLogPost(line);
        }
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
    }
    m_host_p->BlockSelectCommit();
}

void BBMgr_MBBS_MPF_BCH4::AllocateBuffers() {
    MapsAllocate(kFile);
    auto take = [this](uint8_t*& p, uint32_t bytes, uint8_t fill) {
        if (p == nullptr) {
            p = static_cast<uint8_t*>(m_host_p->MemAlloc(bytes));
            if (p == nullptr) Refuse(__LINE__, kNoMemory);
            std::memset(p, fill, bytes);
        }
    };
    for (uint32_t i = 0; i < 4; ++i) {
        take(m_bad_map_p[i], m_dev_blocks, 0);
        take(m_bbt_logic_page_p[i], m_page_sz_bytes, 0xFF);
        take(m_bbt_phys_page_p[i], m_page_sz_bytes, 0xFF);
    }
    take(m_must_good_p, m_dev_blocks, 0);
    std::memset(m_must_good_p, 0, m_dev_blocks);
}

void BBMgr_MBBS_MPF_BCH4::ReadMustGood() {
    char key[64], line[96];
    m_host_p->EvtLogPost("Good block information start");
    for (uint32_t k = 0; k < m_dev_blocks; ++k) {
        std::snprintf(key, sizeof key, "Good Block %d number", static_cast<int>(k));
        uint32_t v = 0;
        if (!m_host_p->SFValueGet(key, &v)) break;
        if (v >= m_dev_blocks) continue;
        m_must_good_p[v] = 1;
        if (k < 20) {
            std::snprintf(line, sizeof line, "%d. block %d must be good", static_cast<int>(k), static_cast<int>(v));
            m_host_p->EvtLogPost(line);
        } else if (k == 20) {
            m_host_p->EvtLogPost("Only 20 items listed");
        }
    }
    m_host_p->EvtLogPost("Good block information end");
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_words * m_dev_word_size != kMain) Refuse(__LINE__, "This BBM only support large page device.");
    if (m_dev_blocks > 4 * kMain) Refuse(__LINE__, "BBTable format is wrong.");
    // The logical page's spare bytes hold the codes and the signature.
    if (m_spare_sz_words * m_dev_word_size < kSpare) Refuse(__LINE__, "The table page needs at least 64 spare bytes.");
    ReadPartitions();
    ReadSettings();
    SelectGaps();
    SelectTableBlocks();
    AllocateBuffers();
    ReadMustGood();
}

// ---------------------------------------------------------------- the maps

bool BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    uint8_t mask = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        std::memset(m_bad_map_p[i], 0, m_dev_blocks);
        for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
            const uint32_t b = m_bad_blk_list_p[i][e].block;
            if (b >= m_dev_blocks) continue;
            m_bad_map_p[i][b] = 1;
            if (m_must_good_p[b] == 0) continue;
            char line[64];
            std::snprintf(line, sizeof line, "Dut %d found bad block at %d", static_cast<int>(i), static_cast<int>(b));
            m_host_p->EvtLogPost(line);
            mask = static_cast<uint8_t>(mask | (1u << i));
            break;
        }
    }
    if (mask != 0 && !m_host_p->MisCompare(READ, mask, 0, 255)) return true;
    MapBlocks();
    CreateBBT();
    return false;
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_dwBlockMap[i] == nullptr) continue;
        MapReset(i);
        MapBlocks_Branch1(static_cast<int>(i), 0, m_bbs_last_part);
        MapBlocks_Branch2(static_cast<int>(i), m_bbs_last_part + 1);
        MapBlocks_BBT(static_cast<int>(i), m_bbt_reserved);
        TableBlockClashCheck(i);
    }
}

// In place by groups from Start: good blocks map to themselves, bad ones to
// nothing; blocks at or past the device have no block.
void BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch1(int socket, uint32_t first, uint32_t last) {
    const uint32_t i = static_cast<uint32_t>(socket);
    uint32_t* map = m_dwBlockMap[i];
    for (uint32_t n = first; n <= last && n < kParts; ++n) {
        if (!Defined(n)) return ReportShort(i, static_cast<int>(n), kTexts);
        for (uint64_t g = m_part_start[n]; g <= m_part_end[n]; g += m_uboot_group) {
            bool good = false;
            for (uint64_t x = g; x < g + m_uboot_group; ++x) {
                if (x >= m_dev_blocks) continue;
                if (m_bad_map_p[i][x] != 0) {
                    map[x] = kNoPhysicalBlock;
                } else {
                    map[x] = static_cast<uint32_t>(x);
                    good = true;
                }
            }
            if (!good) return ReportShort(i, static_cast<int>(n), kTexts);
        }
    }
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch2(int socket, uint32_t first) {
    const uint32_t i = static_cast<uint32_t>(socket);
    const partwalk::BadList bad = SocketList(i);
    for (uint32_t n = first; n < kParts; ++n) {
        if (!Defined(n)) continue;
        const partlayer::Partition p =
            partlayer::InPlace(n, m_part_start[n], m_part_end[n], m_part_length[n], m_part_size[n],
                               int64_t{m_dev_blocks} - 1);
        MapPartition(i, p, kTexts, bad);
    }
}

// The first good block counted down from the location holds the main copy,
// the second the mirror.
void BBMgr_MBBS_MPF_BCH4::MapBlocks_BBT(int socket, uint32_t reserved) {
    const uint32_t i = static_cast<uint32_t>(socket);
    uint32_t* map = m_dwBlockMap[i];
    m_table_block[i][0] = m_table_block[i][1] = kNoPhysicalBlock;
    map[m_dev_blocks - 1] = map[m_dev_blocks - 2] = kNoPhysicalBlock;
    uint32_t found = 0;
    for (uint32_t k = 0; k < reserved && found < 2; ++k) {
        const uint32_t b = m_bbt_location - k;
        if (m_bad_map_p[i][b] != 0) continue;
        m_table_block[i][found] = b;
        map[m_dev_blocks - 1 - found] = b;
        ++found;
    }
    if (found != 0) return;
    char line[64];
    std::snprintf(line, sizeof line, "Not enough blocks to store BBTable on SKT %d \n",
                  static_cast<int>(SocketNumChange(i + 1)));
    m_host_p->EvtLogPost(line);
    (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
}

// A selected data block whose physical block holds a table copy would get
// both: that socket fails once, and nothing lands twice.
void BBMgr_MBBS_MPF_BCH4::TableBlockClashCheck(uint32_t i) {
    for (uint32_t l = 0; l + 2 < m_dev_blocks; ++l) {
        const uint32_t to = m_dwBlockMap[i][l];
        if (to == kNoPhysicalBlock || (to != m_table_block[i][0] && to != m_table_block[i][1])) continue;
        if (!m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, l)) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Skt%d: data block %d lands on table block %d",
                      static_cast<int>(SocketNumChange(i + 1)), static_cast<int>(l), static_cast<int>(to));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
        return;
    }
}

// Each socket's version + 1; a socket without a table read back gets a
// fresh one of its bad blocks (version 0xFF), unless the init version is set.
void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* page = m_bbt_logic_page_p[i];
        page[kVersionAt] = static_cast<uint8_t>(page[kVersionAt] + 1);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", static_cast<int>(i),
                  page[kVersionAt]);
        if ((m_BBTExist & (1u << i)) == 0) {
            std::memset(page, 0xFF, m_page_sz_bytes);
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", static_cast<int>(i));
            for (uint32_t b = 0; b < m_dev_blocks; ++b)
                if (m_bad_map_p[i][b] != 0) page[b / 4] &= m_saBBMark[b % 4];
        }
        if (m_bbt_version_reset == 1) page[kVersionAt] = static_cast<uint8_t>(m_bbt_init_version);
    }
}

// ---------------------------------------------------------------- the pages

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(uint8_t* phys, const uint8_t* logic) {
    if (phys == nullptr || logic == nullptr) Refuse(__LINE__, "ConvertLogicPageToPhysicalPage() Parameter error");
    for (uint32_t k = 0; k < kSectors; ++k) {
        std::memcpy(phys + (kSector + kCode) * k, logic + kSector * k, kSector);
        std::memcpy(phys + (kSector + kCode) * k + kSector, logic + kMain + kCode * k, kCode);
    }
    std::memcpy(phys + (kSector + kCode) * kSectors, logic + kMain + kCode * kSectors, kSpare - kCode * kSectors);
    std::memset(phys + kPhysBytes, 0xFF, m_page_sz_bytes - kPhysBytes);
}

void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(uint8_t* logic, const uint8_t* phys) {
    if (phys == nullptr || logic == nullptr) Refuse(__LINE__, "ConvertPhysicalPageToLogicPage() Parameter error");
    for (uint32_t k = 0; k < kSectors; ++k) {
        std::memcpy(logic + kSector * k, phys + (kSector + kCode) * k, kSector);
        std::memcpy(logic + kMain + kCode * k, phys + (kSector + kCode) * k + kSector, kCode);
    }
    std::memcpy(logic + kMain + kCode * kSectors, phys + (kSector + kCode) * kSectors, kSpare - kCode * kSectors);
    std::memset(logic + kPhysBytes, 0xFF, m_page_sz_bytes - kPhysBytes);
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const bool table = block + 2 >= m_dev_blocks && block < m_dev_blocks;
    if (table && page != 0) {
        for (uint32_t i = 0; i < 4; ++i) data[i] = nullptr;
        mode = DATA_MODE_GANG;
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t to = m_dwBlockMap[i] != nullptr && block < m_dev_blocks ? m_dwBlockMap[i][block] : kNoPhysicalBlock;
        if (to == kNoPhysicalBlock) {
            data[i] = nullptr;
            mode = DATA_MODE_SET;
            continue;
        }
        if (!table) continue;
        const uint32_t j = m_dev_blocks - 1 - block;
        uint8_t* logic = m_bbt_logic_page_p[i];
        std::memcpy(logic + kSigAt, m_sTableMagic[j], 4);
        for (uint32_t k = 0; k < kSectors; ++k)
            BCH_4bits_m13(logic + kSector * k, logic + kMain + kCode * k, static_cast<int>(kSector),
                          static_cast<int>(kCode));
        ConvertLogicPageToPhysicalPage(m_bbt_phys_page_p[i], logic);
        if (m_dev_word_size == 2)
            BBMgr_SwapEndian(std::span<uint8_t>(m_bbt_phys_page_p[i], m_page_sz_bytes), 0, {}, 16);
        data[i] = m_bbt_phys_page_p[i];
        mode = DATA_MODE_SET;
    }
}

// ---------------------------------------------------------------- the scan

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = 0xF0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!Active(i)) m_BBTExist = static_cast<uint8_t>(m_BBTExist | (1u << i));
        if (m_bbt_logic_page_p[i] != nullptr) std::memset(m_bbt_logic_page_p[i], 0xFF, m_page_sz_bytes);
        if (m_bbt_phys_page_p[i] != nullptr) std::memset(m_bbt_phys_page_p[i], 0xFF, m_page_sz_bytes);
    }
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", m_BBTExist);
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int index, int& block, int& page) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage pageindex %d\n", index);
    block = static_cast<int>(m_bbt_location) - index;
    page = 0;
    return 1;
}

// One 16-bit entry per bus word: on an 8-bit bus the byte in its low half.
void BBMgr_MBBS_MPF_BCH4::WordsToBytes(uint8_t* dst, const uint16_t* words) const {
    const uint32_t n = m_mainarea_sz_words + m_spare_sz_words;
    for (uint32_t k = 0; k < n; ++k) {
        if (m_dev_word_size == 2) {
            dst[2 * k] = static_cast<uint8_t>(words[k] >> 8);
            dst[2 * k + 1] = static_cast<uint8_t>(words[k]);
        } else {
            dst[k] = static_cast<uint8_t>(words[k]);
        }
    }
}

// The code bytes are not checked: the signature decides, and the page read
// back becomes the socket's table.
int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", index);
    for (uint32_t i = 0; i < 4; ++i) {
        if ((m_BBTExist & (1u << i)) != 0 || data[i] == nullptr) continue;
        uint8_t* phys = m_bbt_phys_page_p[i];
        uint8_t* logic = m_bbt_logic_page_p[i];
        WordsToBytes(phys, data[i]);
        ConvertPhysicalPageToLogicPage(logic, phys);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(std::span<uint8_t>(logic, m_page_sz_bytes), 0, {}, 16);
        if (std::memcmp(logic + kSigAt, m_sTableMagic[0], 4) == 0 || std::memcmp(logic + kSigAt, m_sTableMagic[1], 4) == 0) {
            dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", static_cast<int>(i));
            m_BBTExist = static_cast<uint8_t>(m_BBTExist | (1u << i));
        } else {
            std::memset(logic, 0xFF, m_page_sz_bytes);
        }
    }
    return (m_BBTExist & 0xF) != 0xF ? 1 : 0;
}

int BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(uint8_t* table) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", m_BBTExist);
    if ((m_BBTExist & 0xF) != 0xF || table == nullptr) return 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!Active(i)) continue;
        const uint8_t* page = m_bbt_logic_page_p[i];
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            if (((page[b / 4] >> (2 * (b % 4))) & 3u) == 0) table[b] = static_cast<uint8_t>(table[b] | (1u << i));
    }
    return 1;
}
