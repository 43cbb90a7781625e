// Scheme 148, WSP NAND Training. S = "Bad Block Table Size", M = "Bit Mask
// Table Size" (bytes). Per socket:
//   0 .. RBA start - 1   the image one to one; a bad block is replaced by
//                        the next good block of the reserved area, counting
//                        upward from its first block
//   RBA start .. end     the reserved area, the last S + 2 blocks
//   the two highest good blocks  the table blocks: logical blocks D - 1 and
//                        D - 2 (D device blocks) go there
// Logical blocks from the image's user blocks (image - S - 2) to D - 3 have
// no physical block and are left out. At most S bad blocks per socket, S / 2
// of them below the reserved area.
//
// Table pages, on the image page of the table block's logical block (bytes
// not named are the image's, its spare included):
//   page 0       bytes 12, 13  the next free replacement block, low byte first
//   page 3       bytes 0 .. M - 1  the bit-mask table: bit b % 8 of byte b / 8
//                cleared for each bad block b below the reserved area
//   page 4 + k   bytes 0 .. h - 1  bytes k h .. of the bad-block table (h =
//                half the main area): the bad blocks below the reserved area,
//                list order, 16 bits low byte first, then 0xFF
// On main areas above 512 words the table pages' spare carries, for each
// 256-byte chunk c of main bytes 0 .. 2047, WspChunkEcc (WspChunkEcc.h) at
// spare offset 8, 12, 24, 28, 40, 44, 56, 60. On a 16-bit bus the fields and
// the code are placed in the page with its pairs exchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "WspChunkEcc.h"
#include "seams/console.h"

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
        for (auto& t : m_TableBlock) t[0] = t[1] = kNoPhysicalBlock;
        dbgprintf("BBMgr_MTK_WSP::ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MTK_WSP() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Replacements, table blocks and tables of every socket; 1 when a
    // failure report was answered with stop, else 0.
    virtual int CalculateReplacementBlks();

private:
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, "BBMgr_MTK_WSP", msg);
        std::abort();  // ExceptionThrow never returns
    }
    bool Listed(uint32_t socket, uint32_t block) const;
    uint32_t HalfMain() const { return m_mainarea_sz_words * m_dev_word_size / 2; }
    uint32_t TablePages() const { return (m_usBBTSize + HalfMain() - 1) / HalfMain(); }
    void UpdateECCLargeBlk(uint8_t* page) const;

    uint32_t m_RbaStart = 0;
    uint32_t m_RbaBlocks = 0;
    uint32_t m_UbaStart = 0;
    uint32_t m_usBitMaskSize = 0;
    uint32_t m_usBBTSize = 0;
    uint32_t m_PageBytes = 0;
    uint32_t m_NextReplacement[4] = {};
    uint32_t m_UserBlocks = 0;
    uint8_t* m_pBadBlkTable[4] = {};
    uint8_t* m_pBitMaskTable[4] = {};
    uint8_t* m_pTablePageBuf[4] = {};
    uint32_t m_TableBlock[4][2];
    bool m_failed[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_MTK_WSP, 148, "WSP NAND Training", "BBMgr_MTK_WSP");

namespace {

bool InJob(uint32_t socket) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
}

void SwapPairs(uint8_t* p, uint32_t n) {
    for (uint32_t k = 0; k + 1 < n; k += 2) std::swap(p[k], p[k + 1]);
}

}  // namespace

BBMgr_MTK_WSP::~BBMgr_MTK_WSP() {
    for (uint32_t i = 0; i < 4; ++i)
        for (uint8_t* p : {m_pBadBlkTable[i], m_pBitMaskTable[i], m_pTablePageBuf[i]})
            if (p != nullptr) m_host_p->MemFree(p);
    dbgprintf("BBMgr_MTK_WSP: dtor\n");
}

void BBMgr_MTK_WSP::Initialize() {
    const char* file = "BBMgr_MTK_WSP";
    SFValueGetPrivate("Bad Block Table Size", &m_usBBTSize, __LINE__, file);
    SFValueGetPrivate("Bit Mask Table Size", &m_usBitMaskSize, __LINE__, file);
    dbgprintf("m_usBBTSize = %d\n", static_cast<int>(m_usBBTSize));
    dbgprintf("m_usBitMaskSize = %d\n", static_cast<int>(m_usBitMaskSize));
    char line[200];
    // The reserved area (S + 2 blocks) must lie inside the device.
    if (m_dev_blocks < 2 || m_usBBTSize > m_dev_blocks - 2) {
        std::snprintf(line, sizeof line, "Bad Block Table Size %u leaves no room for its reserved area of %u + 2 blocks",
                      m_usBBTSize, m_usBBTSize);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    m_RbaBlocks = m_usBBTSize + 2;
    m_RbaStart = m_dev_blocks - m_RbaBlocks;
    m_UbaStart = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    m_PageBytes = m_dev_word_size * (m_mainarea_sz_words + m_spare_sz_words);
    const auto take = [&](uint8_t*& p, uint32_t bytes, uint32_t code, const char* what) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(bytes == 0 ? 1 : bytes));
        if (p == nullptr) {
            std::snprintf(line, sizeof line, "No host memory for the %s", what);
            RaiseHere(code, __LINE__, line);
        }
        std::memset(p, 0xFF, bytes);
    };
    if (m_img_blocks > m_dev_blocks) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Image blks exceed device blks");
    if (m_RbaStart == 0) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "UBA start block is in RBA area.");
    if (m_img_blocks < m_RbaBlocks) {
        std::snprintf(line, sizeof line, "Image blks %u are fewer than the reserved area of %u blocks", m_img_blocks,
                      m_RbaBlocks);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    // What the table pages must hold: a bit for every block below the
    // reserved area in page 3's main area, and the bad-block table's pages
    // after page 3 inside the block.
    const uint32_t mainBytes = m_mainarea_sz_bytes;
    const uint32_t bitsNeeded = (m_RbaStart + 7) / 8;
    if (m_usBitMaskSize < bitsNeeded || m_usBitMaskSize > mainBytes) {
        std::snprintf(line, sizeof line,
                      "Bit Mask Table Size %u must cover the %u blocks below the reserved area (%u bytes) and fit the "
                      "%u-byte main area",
                      m_usBitMaskSize, m_RbaStart, bitsNeeded, mainBytes);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    if (4 + uint64_t{TablePages()} > m_pages_per_blk) {
        std::snprintf(line, sizeof line, "Bad Block Table Size %u needs %u table pages after page 3, more than a block holds",
                      m_usBBTSize, TablePages());
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    // The spare code covers 2048 main bytes and 64 spare bytes.
    if (m_mainarea_sz_words > 512 && (mainBytes < 2048 || m_spare_sz_bytes < 64)) {
        std::snprintf(line, sizeof line, "Page of %u + %u bytes is too small for the table pages' spare code", mainBytes,
                      m_spare_sz_bytes);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        take(m_pBadBlkTable[i], m_usBBTSize, ERR_WORKSPACE, "bad-block tables");
        take(m_pBitMaskTable[i], m_usBitMaskSize, ERR_WORKSPACE, "bit-mask tables");
        take(m_pTablePageBuf[i], m_PageBytes, ERR_SPECIAL_FEATURE, "table pages");
    }
    m_UserBlocks = m_img_blocks - m_RbaBlocks;
    for (uint32_t b = m_RbaStart; b + 2 < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_dev_blocks - 2, true);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_dev_blocks - 1, true);
    m_host_p->BlockSelectCommit();
}

bool BBMgr_MTK_WSP::Listed(uint32_t socket, uint32_t block) const {
    for (uint32_t e = 0; e < m_bad_blk_listed[socket]; ++e)
        if (m_bad_blk_list_p[socket][e].block == block) return true;
    return false;
}

bool BBMgr_MTK_WSP::BadBlocksReadNotify() {
    for (bool& f : m_failed) f = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return CalculateReplacementBlks() != 0;
}

int BBMgr_MTK_WSP::CalculateReplacementBlks() {
    int result = 0;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        std::memset(m_pBitMaskTable[i], 0xFF, m_usBitMaskSize);
        int64_t c = int64_t{m_dev_blocks} - 1;
        while (c >= 0 && Listed(i, static_cast<uint32_t>(c))) --c;
        const int64_t t0 = c--;
        while (c >= 0 && Listed(i, static_cast<uint32_t>(c))) --c;
        const int64_t t1 = c;
        m_NextReplacement[i] = m_RbaStart;
        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const uint32_t n = m_bad_blk_listed[i];
        uint32_t below = 0;
        for (uint32_t j = 0; j < n; ++j) {
            BB_LIST_ENTRY& e = list[j];
            if (e.block >= m_RbaStart) {
                e.aux = e.block;
                continue;
            }
            while (m_NextReplacement[i] < m_dev_blocks && Listed(i, m_NextReplacement[i])) ++m_NextReplacement[i];
            e.aux = m_NextReplacement[i]++;
            m_pBitMaskTable[i][e.block / 8] &= static_cast<uint8_t>(~(1u << (e.block % 8)));
            ++below;
        }
        // The replacements stay below the lower table block, and the table
        // holds S / 2 entries.
        if (t1 >= 0 && int64_t{m_NextReplacement[i]} - 1 < t1 && below <= m_usBBTSize / 2) {
            m_TableBlock[i][0] = static_cast<uint32_t>(t0);
            m_TableBlock[i][1] = static_cast<uint32_t>(t1);
            std::memset(m_pBadBlkTable[i], 0xFF, m_usBBTSize);
            uint32_t at = 0;
            for (uint32_t j = 0; j < n; ++j) {
                if (list[j].block >= m_RbaStart) continue;
                m_pBadBlkTable[i][at] = static_cast<uint8_t>(list[j].block);
                m_pBadBlkTable[i][at + 1] = static_cast<uint8_t>(list[j].block >> 8);
                at += 2;
            }
            continue;
        }
        m_failed[i] = true;
        m_TableBlock[i][0] = m_TableBlock[i][1] = kNoPhysicalBlock;
        if (!InJob(i)) continue;
        std::snprintf(line, sizeof line, "Bad block Table overflow : %d bad blocks on DUT%d \n", static_cast<int>(n),
                      static_cast<int>(i + 1));
        m_host_p->EvtLogPost(line);
        if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
    }
    return result;
}

void BBMgr_MTK_WSP::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    // The device's end is a range error; blocks between the user blocks and
    // the table blocks have no physical block.
    if (block >= m_dev_blocks) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) {
            physical[i] = kNoPhysicalBlock;
        } else if (block < m_UserBlocks) {
            physical[i] = block;
            for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e)
                if (m_bad_blk_list_p[i][e].block == block) {
                    physical[i] = m_bad_blk_list_p[i][e].aux;
                    break;
                }
        } else if (block == m_dev_blocks - 1) {
            physical[i] = m_TableBlock[i][0];
        } else if (block == m_dev_blocks - 2) {
            physical[i] = m_TableBlock[i][1];
        } else {
            physical[i] = kNoPhysicalBlock;
        }
    }
}

uint32_t BBMgr_MTK_WSP::NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
    (void)page;
    if (m_spare_area_prog != 0 || block >= m_UserBlocks) return m_mainarea_sz_words + m_spare_sz_words;
    return m_mainarea_sz_words;
}

uint32_t BBMgr_MTK_WSP::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    (void)block, (void)page;
    return m_spare_area_prog == 1 ? m_mainarea_sz_words + m_spare_sz_words : m_mainarea_sz_words;
}

void BBMgr_MTK_WSP::UpdateECCLargeBlk(uint8_t* page) const {
    static constexpr uint32_t kAt[8] = {8, 12, 24, 28, 40, 44, 56, 60};
    uint8_t* spare = page + m_mainarea_sz_bytes;
    for (uint32_t c = 0; c < 8; ++c) {
        const auto e = WspChunkEcc(std::span<const uint8_t, 256>(page + 256 * c, 256));
        std::memcpy(spare + kAt[c], e.data(), 4);
    }
}

void BBMgr_MTK_WSP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                ImagePageInfo& info) {
    if (block >= m_dev_blocks || page >= m_pages_per_blk) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block + 2 < m_dev_blocks) return;
    const bool bitMask = page == 3;
    const bool table = page >= 4 && page - 4 < TablePages();
    if (page != 0 && !bitMask && !table) return;
    if (bitMask) dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
    if (table) dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(block), static_cast<int>(page));
    const uint8_t* image = data[0];
    const bool wide = m_dev_word_size == 2;
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) {
            data[i] = nullptr;
            continue;
        }
        uint8_t* buf = m_pTablePageBuf[i];
        std::memcpy(buf, image, m_PageBytes);
        if (wide) SwapPairs(buf, m_PageBytes);
        if (page == 0) {
            buf[12] = static_cast<uint8_t>(m_NextReplacement[i]);
            buf[13] = static_cast<uint8_t>(m_NextReplacement[i] >> 8);
        } else if (bitMask) {
            std::memcpy(buf, m_pBitMaskTable[i], m_usBitMaskSize);
        } else {
            const uint32_t from = (page - 4) * HalfMain();
            const uint32_t length = m_usBBTSize - from < HalfMain() ? m_usBBTSize - from : HalfMain();
            std::memcpy(buf, m_pBadBlkTable[i] + from, length);
        }
        if (m_mainarea_sz_words > 512) UpdateECCLargeBlk(buf);
        if (wide) SwapPairs(buf, m_PageBytes);
        data[i] = buf;
    }
}
