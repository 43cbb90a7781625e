// Scheme 222, Lexmark RBA style: block 0 carries the target's table, the
// replacement blocks come from the top of a reserved area at the device end
// (keys "Lex: Number of Reserved blocks", "Lex: Next Block of Reserved
// Area"), and the bad blocks are those the table already on each device
// lists (read at power-up with "bad block detection" 1; with 0 the factory
// marks are read instead, as on fresh devices).
//
// Geometry (M = main bytes per page; only 512 and 2048 are served):
//   M = 512:  table page 30, entry list at byte 0,    code blocks at 512 / 512
//   M = 2048: table page 63, entry list at byte 1024, code blocks at 2048 / 2080
//
// Page 0 of block 0, over the image page (32-bit fields, byte order below):
//   68   device ID x 256 + manufacturer ID
//   72   block size in main words       76   device size in main words
//   104  bad blocks allowed             108  table offset (table page x M + list offset)
//   132  M
// Table page of block 0, over the image page: at the list offset one entry
// per listed bad block, in list order: bad block x 65536 + replacement.
// Each of the two pages gets, at its code offset, the 16-byte code block of
// LexmarkTableCode.h over its table sector (bytes 0 .. 511, or 1024 .. 1535
// of page 63), every 4-byte group of the sector reversed first.
//
// Byte order of the fields and entries ("Lex: Data Swap Mode"): 2 (default)
// little-endian; 1 the upper 16 bits first, each half little-endian; any
// other value big-endian.
//
// Read back: the 64 entries at the list offset of the table page; bytes 2
// and 3 of an entry (low byte first) name a bad block unless both are 0xFF.
// Replacement of the k-th listed bad block: Next Block minus the number of
// listed blocks not above it. Logical block b goes to b, or along its chain
// of replacements while the block reached is listed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBEcc.h"
#include "BBSchemeFrame.h"
#include "Crc16_Mcrf4xx.h"
#include "LM_Phapi.h"
#include "LexmarkTableCode.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_Lexmark_RBA";

constexpr uint32_t kHeaderFrom = 176;  // where the entries wait in the per-socket table buffer
constexpr uint32_t kReadEntries = 64;

struct Geometry {
    uint32_t main, tablePage, listAt, tableOffset, codePage0, codeTable, sectorTable;
};
constexpr Geometry kGeometries[] = {
    {512, 30, 0, 15360, 512, 512, 0},
    {2048, 63, 1024, 130048, 2048, 2080, 1024},
};

// The byte order of a 32-bit value for a swap mode.
void PutSwapped(uint8_t* p, uint32_t v, uint32_t mode) {
    const uint8_t b0 = static_cast<uint8_t>(v), b1 = static_cast<uint8_t>(v >> 8), b2 = static_cast<uint8_t>(v >> 16),
                  b3 = static_cast<uint8_t>(v >> 24);
    if (mode == 2) {
        p[0] = b0, p[1] = b1, p[2] = b2, p[3] = b3;
    } else if (mode == 1) {
        p[0] = b2, p[1] = b3, p[2] = b0, p[3] = b1;
    } else {
        p[0] = b3, p[1] = b2, p[2] = b1, p[3] = b0;
    }
}

}  // namespace

void GenerateECCandCRC_512(std::span<const uint8_t, 512> d, uint32_t* ecc, uint8_t* crc) {
    const Ecc3 e = EccCompute3(d, false);
    const uint32_t lp = uint32_t{e[0]} | uint32_t{e[1]} << 8 | (uint32_t{e[2]} & 3u) << 16;  // bit n = LP(n)
    const uint32_t cp = uint32_t{e[2]} >> 2;                                                // bit n = CP(n)
    uint32_t w = 0;
    for (uint32_t a = 0; a < 9; ++a) {
        w |= ((lp >> (2 * a)) & 1u) << (19 + a);
        w |= ((lp >> (2 * a + 1)) & 1u) << (3 + a);
    }
    w |= (cp & 1u) << 16 | ((cp >> 2) & 1u) << 17 | ((cp >> 4) & 1u) << 18;
    w |= ((cp >> 1) & 1u) | ((cp >> 3) & 1u) << 1 | ((cp >> 5) & 1u) << 2;
    if (ecc != nullptr) *ecc = w;
    if (crc != nullptr) *crc = static_cast<uint8_t>(crc16::Mcrf4xx(d));
}

std::array<uint8_t, 16> LexmarkCodeBlock(std::span<const uint8_t, 512> pageSector) {
    std::array<uint8_t, 512> d;
    for (uint32_t i = 0; i < 512; i += 4)
        for (uint32_t j = 0; j < 4; ++j) d[i + j] = pageSector[i + 3 - j];
    uint32_t ecc = 0;
    uint8_t crc = 0;
    GenerateECCandCRC_512(d, &ecc, &crc);
    std::array<uint8_t, 16> c{};
    c[0] = 0x00;
    c[1] = c[2] = c[3] = crc;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t j = 0; j < 4; ++j) c[4 + 4 * r + j] = static_cast<uint8_t>(ecc >> (8 * j));
    return c;
}

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    BBMgrLexmarkRBA(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
          m_usReservedBlocks(blkBadMax),
          m_usNextReservedBlock(devBlocks) {
        dbgprintf("BBMgrLexmarkRBA: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgrLexmarkRBA() override;

    void Initialize() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_TableGetNumPages() override { return 1; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_GetBadBlockInfo(uint8_t* out) override;
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override {
        const uint32_t user = m_dev_blocks - m_usReservedBlocks;
        return m_img_blocks < user ? m_img_blocks : user;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t blk, uint32_t phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    virtual void BlockNumTranslate(uint32_t blk, uint32_t phys[4], uint32_t start);
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(blk, page, data, info);
    }
    int ErrorBitsAllowedPerSector(int blk) override {
        return blk >= m_NoErrBitsStart && blk < m_NoErrBitsStart + m_NoErrBitsNum ? 0 : -1;
    }
    int TotallyErrorBitsAllowedInBlock(int) override { return m_MaxErrorBitsPerBlock; }

private:
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, kFile, msg);
        std::abort();  // ExceptionThrow never returns
    }
    uint8_t* Take(uint32_t bytes);
    const Geometry* Geo() const {
        for (const Geometry& g : kGeometries)
            if (g.main == m_mainarea_sz_bytes) return &g;
        return nullptr;
    }
    // Entries a socket's translation may use: its listed blocks, at most the
    // replacement array's size.
    uint32_t Entries(uint32_t i) const {
        return m_bad_blk_listed[i] < m_usReservedBlocks ? m_bad_blk_listed[i] : m_usReservedBlocks;
    }
    uint32_t TranslateOne(uint32_t i, uint32_t blk);

    uint32_t m_usReservedBlocks;
    uint32_t m_usNextReservedBlock;
    uint32_t m_DataSwapMode = 2;
    uint8_t* m_pTablePage[4] = {};
    uint32_t* m_pReplBlock[4] = {};
    uint32_t m_ManufactoryID = 255, m_DeviceID = 255, m_TableOffset = 0;
    int32_t m_TableReadState[4] = {-1, -1, -1, -1};
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint8_t* m_pPageBuf[4] = {};
    int32_t m_MaxErrorBitsPerBlock = -1, m_NoErrBitsStart = 0, m_NoErrBitsNum = 0;
    bool m_built[4] = {};            // the socket's replacements and table were built at the last scan
    uint32_t m_tableBufBytes = 0;    // a table buffer holds the page as the scan delivers its bus words
};

BB_SCHEME_REGISTER(BBMgrLexmarkRBA, 222, "Lexmark RBA style", "BBMgr_Lexmark_RBA");

BBMgrLexmarkRBA::~BBMgrLexmarkRBA() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pTablePage[i] != nullptr) m_host_p->MemFree(m_pTablePage[i]);
        if (m_pReplBlock[i] != nullptr) m_host_p->MemFree(m_pReplBlock[i]);
        if (m_pPageBuf[i] != nullptr) m_host_p->MemFree(m_pPageBuf[i]);
        m_pTablePage[i] = m_pPageBuf[i] = nullptr;
        m_pReplBlock[i] = nullptr;
    }
    if (m_BadBlockInfo_p != nullptr) m_host_p->MemFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
    dbgprintf("BBMgrLexmarkRBA: dtor\n");
}

uint8_t* BBMgrLexmarkRBA::Take(uint32_t bytes) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) Refuse(__LINE__, "No Enough memory allocated\n");
    return static_cast<uint8_t*>(p);
}

void BBMgrLexmarkRBA::Initialize() {
    BadBlockMgr::Initialize();
    uint32_t v = 0;
    if (!m_host_p->SFValueGet("Lex: Manufactory ID", &m_ManufactoryID))
        Refuse(__LINE__, "Missed Special Feature 'Lex: Manufactory ID'");
    if (!m_host_p->SFValueGet("Lex: Device ID", &m_DeviceID)) Refuse(__LINE__, "Missed Special Feature 'Lex: Device ID'");
    if (!m_host_p->SFValueGet("Lex: Number of Reserved blocks", &m_usReservedBlocks))
        Refuse(__LINE__, "Missed Special Feature 'Lex: Number of Reserved blocks'");
    if (m_usReservedBlocks > m_dev_blocks) Refuse(__LINE__, "the value of 'Lex: Number of Reserved blocks' is over range!");
    m_usNextReservedBlock = m_dev_blocks;
    if (m_host_p->SFValueGet("Lex: Next Block of Reserved Area", &v)) m_usNextReservedBlock = v;
    // Above the device a replacement chain could run round for ever.
    if (m_usNextReservedBlock > m_dev_blocks)
        Refuse(__LINE__, "the value of 'Lex: Next Block of Reserved Area' is over range!");
    m_DataSwapMode = 2;
    if (m_host_p->SFValueGet("Lex: Data Swap Mode", &v)) m_DataSwapMode = v;
    char line[200];
    m_MaxErrorBitsPerBlock = -1;
    if (m_host_p->SFValueGet("Max Error Bits Per Block", &v)) m_MaxErrorBitsPerBlock = static_cast<int32_t>(v);
    std::snprintf(line, sizeof line, "Only #%d error-bits allowed at maximum per block\n", m_MaxErrorBitsPerBlock);
    MgrLogMsg(line, 200);
    m_NoErrBitsStart = 0, m_NoErrBitsNum = 0;
    if (m_host_p->SFValueGet("No Error Bits Area: Start Block", &v)) m_NoErrBitsStart = static_cast<int32_t>(v);
    if (m_host_p->SFValueGet("No Error Bits Area: Num Blocks", &v)) m_NoErrBitsNum = static_cast<int32_t>(v);
    std::snprintf(line, sizeof line, "#%d Block(s) from #%d DO NOT allow error-bits\n", m_NoErrBitsNum,
                  m_NoErrBitsStart);
    MgrLogMsg(line, 200);

    const Geometry* g = Geo();
    if (g == nullptr) {
        std::snprintf(line, sizeof line, "Page main area of %u bytes is not supported: the table needs 512 or 2048",
                      m_mainarea_sz_bytes);
        Refuse(__LINE__, line);
    }
    // The entries of every listed block must fit behind the list offset and
    // in the table buffer.
    const uint64_t listBytes = uint64_t{m_blk_bad_max} * 4;
    if (g->listAt + listBytes > m_page_sz_bytes || kHeaderFrom + listBytes > m_page_sz_bytes)
        Refuse(__LINE__, "Bad blocks allowed exceed the table page's entries");
    m_TableOffset = g->tableOffset;

    for (uint32_t b = m_dev_blocks - m_usReservedBlocks; b < m_dev_blocks; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();

    m_tableBufBytes = 2 * m_page_sz_words > m_page_sz_bytes ? 2 * m_page_sz_words : m_page_sz_bytes;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pReplBlock[i] == nullptr) {
            const uint32_t n = m_usReservedBlocks > 0 ? m_usReservedBlocks : 1;
            m_pReplBlock[i] = reinterpret_cast<uint32_t*>(Take(4 * n));
        }
        if (m_pTablePage[i] == nullptr) {
            m_pTablePage[i] = Take(m_tableBufBytes);
            std::memset(m_pTablePage[i], 0xFF, m_tableBufBytes);
        }
        if (m_pPageBuf[i] == nullptr) m_pPageBuf[i] = Take(m_page_sz_bytes);
        m_built[i] = false;
    }
    if (m_BadBlockInfo_p == nullptr) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_dev_blocks));
        if (m_BadBlockInfo_p == nullptr) {
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
            return;
        }
        std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    }
}

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
    for (int32_t& s : m_TableReadState) s = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgrLexmarkRBA::BB_TableQueryPage(int index, int& block, int& page) {
    if (index != 0) return 0;
    block = 0;
    if (const Geometry* g = Geo()) page = static_cast<int>(g->tablePage);
    return 1;
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    const Geometry* g = Geo();
    if (index != 0 || g == nullptr || m_BadBlockInfo_p == nullptr) return 0;
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    const unsigned active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || data[i] == nullptr) continue;
        uint8_t* buf = m_pTablePage[i];
        std::memset(buf, 0xFF, m_tableBufBytes);
        // The bus words as delivered, high byte first; then the page's bytes.
        for (uint32_t w = 0; w < m_page_sz_words; ++w) {
            buf[2 * w] = static_cast<uint8_t>(data[i][w] >> 8);
            buf[2 * w + 1] = static_cast<uint8_t>(data[i][w]);
        }
        BBTable_Flexmemcpy(std::span<uint8_t>(buf, m_tableBufBytes), std::span<const uint8_t>(buf, m_tableBufBytes), 0,
                           0);
        BBMgr_SwapEndian(std::span<uint8_t>(buf, m_page_sz_bytes), 0, {}, 0);
        for (uint32_t k = 0; k < kReadEntries; ++k) {
            const uint8_t* e = buf + g->listAt + 4 * k;
            if (e[2] == 0xFF && e[3] == 0xFF) continue;
            const uint32_t blk = uint32_t{e[2]} + 256u * e[3];
            // A block the device does not have names nothing.
            if (blk < m_dev_blocks) m_BadBlockInfo_p[blk] = static_cast<uint8_t>(m_BadBlockInfo_p[blk] | (1u << i));
            std::memmove(buf + kHeaderFrom + 4 * k, e, 4);
        }
        m_TableReadState[i] = 0;
    }
    return 1;
}

int BBMgrLexmarkRBA::BB_GetBadBlockInfo(uint8_t* out) {
    if (out == nullptr || m_BadBlockInfo_p == nullptr) return 0;
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    const unsigned active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t i = 0; i < 4; ++i)
        if ((active & (1u << i)) != 0 && m_TableReadState[i] == -1) return 0;
    std::memcpy(out, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

bool BBMgrLexmarkRBA::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    char line[120];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t n = m_bad_blk_listed[i];
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        m_built[i] = false;
        if (n > m_usReservedBlocks) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", n,
                          SocketNumChange(i + 1), m_usReservedBlocks);
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
            continue;
        }
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t notAbove = 0;
            for (uint32_t j = 0; j < n; ++j) notAbove += list[j].block <= list[k].block ? 1u : 0u;
            // Below zero wraps far beyond the device: that chain has no block.
            m_pReplBlock[i][k] = m_usNextReservedBlock - notAbove;
        }
        uint8_t* t = m_pTablePage[i];
        std::memset(t, 0xFF, m_tableBufBytes);
        const uint32_t mode = m_DataSwapMode;
        PutSwapped(t + 68, (m_DeviceID & 0xFFu) * 256u + (m_ManufactoryID & 0xFFu), mode);
        PutSwapped(t + 72, m_mainarea_sz_words * m_pages_per_blk, mode);
        PutSwapped(t + 76, m_dev_blocks * m_mainarea_sz_words * m_pages_per_blk, mode);
        PutSwapped(t + 104, m_blk_bad_max, mode);
        PutSwapped(t + 108, m_TableOffset, mode);
        PutSwapped(t + 132, m_mainarea_sz_bytes, mode);
        for (uint32_t k = 0; k < n; ++k)
            PutSwapped(t + kHeaderFrom + 4 * k, (list[k].block & 0xFFFFu) << 16 | (m_pReplBlock[i][k] & 0xFFFFu), mode);
        m_built[i] = true;
    }
    return stop;
}

// Follows the chain of replacements, at most one step more than the
// socket's entries: a chain that is longer has come back to a block it
// passed. A chain past the device has no block there.
uint32_t BBMgrLexmarkRBA::TranslateOne(uint32_t i, uint32_t blk) {
    if (!m_built[i]) return blk < m_dev_blocks && m_bad_blk_listed[i] == 0 ? blk : kNoPhysicalBlock;
    const uint32_t n = Entries(i);
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    uint32_t b = blk;
    for (uint32_t steps = 0;; ++steps) {
        if (b >= m_dev_blocks) return NoPhysicalBlock(i, blk);
        uint32_t k = 0;
        while (k < n && list[k].block != b) ++k;
        if (k == n) return b;
        if (steps > n) break;
        b = m_pReplBlock[i][k];
    }
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    if ((LM_Phapi::ActiveDUTMaskGet() & bit) != 0) {
        char line[120];
        std::snprintf(line, sizeof line, "Replacement chain of block %u comes back to itself on Skt%u", blk,
                      SocketNumChange(i + 1));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, bit, 0, 1);
    }
    return kNoPhysicalBlock;
}

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t blk, uint32_t phys[4], uint32_t) {
    for (uint32_t i = 0; i < 4; ++i) phys[i] = TranslateOne(i, blk);
}

void BBMgrLexmarkRBA::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk)
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, kFile, nullptr);
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const Geometry* g = Geo();
    if (blk != 0 || g == nullptr || (page != 0 && page != g->tablePage)) return;
    mode = DATA_MODE_SET;
    const uint8_t* image = data[0];
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pPageBuf[i] == nullptr) m_pPageBuf[i] = Take(m_page_sz_bytes);
        uint8_t* buf = m_pPageBuf[i];
        const uint8_t* t = m_pTablePage[i];
        std::memcpy(buf, image, m_page_sz_bytes);
        uint32_t sector = 0, code = g->codePage0;
        if (page == 0) {
            std::memcpy(buf + 68, t + 68, 12);
            std::memcpy(buf + 104, t + 104, 8);
            std::memcpy(buf + 132, t + 132, 4);
        } else {
            std::memcpy(buf + g->listAt, t + kHeaderFrom, 4 * uint64_t{m_bad_blk_listed[i]});
            sector = g->sectorTable;
            code = g->codeTable;
        }
        const std::array<uint8_t, 16> c = LexmarkCodeBlock(std::span<const uint8_t, 512>(buf + sector, 512));
        std::memcpy(buf + code, c.data(), c.size());
        data[i] = buf;
    }
}
