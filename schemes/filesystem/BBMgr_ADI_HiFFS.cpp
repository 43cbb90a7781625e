// Scheme 163, ADI With HiFFS System. Per socket:
//   blocks 0 .. 7      the boot area: logical boot block b on the b-th good
//                      block from block 0; the first "BootCode SizeBlock"
//                      blocks are programmed, the rest is padding for bad
//                      blocks (at most 8 - that many bad blocks in 1 .. 7)
//   8 .. RBA start - 1 the data area, one to one; a bad block is replaced
//   RBA start .. end   the reserved block area of M + m_blk_bad_max blocks
//                      (M = "HiFFS Version", 0 meaning 2): the M lowest good
//                      blocks are the map blocks, logical blocks RBA start +
//                      c; replacement blocks are handed out from the last
//                      device block downward, past bad ones
// The image covers the device; its blocks from the RBA on are not used.
//
// Map block c, page p < ceil(RBA blocks / 120): the HiFFS map-table page
// (HiffsMapPage.h) of the socket's RBA table with dwSequence p + c x pages
// per copy; main bytes 512 on 0xFF. Further pages are blank. Table entry n
// (block RBA start + n): 0xFFFFFF free, 0xFFFFF9 bad, 0xFFFFFC map block,
// else the bad block it replaces, recorded from the top entry down.
// Spare of a map page (bytes not named 0xFF):
//   8-10  MakeECC of main bytes 0-511 (HiffsEcc.h)
//   11, 12, 14  ECC_SpareGen of spare bytes 2-7 (always FF FF 00)
// On a 16-bit bus whose host answers HostQuery50(8) with 0 the page's pairs
// are exchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "HiffsEcc.h"
#include "HiffsMapPage.h"
#include "LM_Phapi.h"
#include "seams/console.h"

class BBMgr_ADI_HiFFS : public BadBlockMgr {
public:
    BBMgr_ADI_HiFFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
        dbgprintf("BBMgr_ADI_HiFFS::ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_ADI_HiFFS() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_DataBlocks + m_MapTableNumBlocks; }
    uint32_t NumBlocksReadGet() override { return m_DataBlocks + m_MapTableNumBlocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Map blocks, replacements and RBA tables of every socket; 0 to go on,
    // 1 when a failure report was answered with stop.
    virtual int BMPBufferGenerate();

private:
    static constexpr uint32_t kBootArea = 8;

    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, "BBMgr_ADI_HiFFS", msg);
        std::abort();  // ExceptionThrow never returns
    }
    template <typename T>
    T* Take(T*& p, uint32_t count, uint32_t code);
    void BootLoaderBlockMapGenerate();
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare);
    // One failed socket: left out of every later translation and page.
    int FailSocket(uint32_t socket, const char* line);
    bool Listed(uint32_t socket, uint32_t block) const;

    uint32_t m_RbaStart = 0;
    uint32_t m_RbaBlocks = 0;
    uint32_t m_DataBlocks = 0;
    uint32_t m_PageBytes = 0;
    uint32_t* m_pRbaTable[4] = {};
    uint8_t* m_pBlankPage = nullptr;
    uint8_t* m_pMapPage[4] = {};
    uint32_t* m_pBootMap[4] = {};
    uint32_t* m_pMapBlocks[4] = {};
    uint32_t m_BootAreaBlocks = kBootArea;
    uint32_t m_BootCodeBlocks = 0;
    uint32_t m_MapTableNumBlocks = 2;
    bool m_failed[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_ADI_HiFFS, 163, "ADI With HiFFS System", "BBMgr_ADI_HiFFS");

namespace {

bool InJob(uint32_t socket) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
}

}  // namespace

BBMgr_ADI_HiFFS::~BBMgr_ADI_HiFFS() {
    for (uint32_t i = 0; i < 4; ++i) {
        for (void* p : {static_cast<void*>(m_pRbaTable[i]), static_cast<void*>(m_pMapPage[i]),
                        static_cast<void*>(m_pBootMap[i]), static_cast<void*>(m_pMapBlocks[i])})
            if (p != nullptr) m_host_p->MemFree(p);
    }
    if (m_pBlankPage != nullptr) m_host_p->MemFree(m_pBlankPage);
    dbgprintf("BBMgr_ADI_HiFFS: dtor\n");
}

// A host block of `count` elements filled with 0xFF; a failed allocation
// raises `code` (545 for a block map or table, 553 for a page).
template <typename T>
T* BBMgr_ADI_HiFFS::Take(T*& p, uint32_t count, uint32_t code) {
    if (p == nullptr) p = static_cast<T*>(m_host_p->MemAlloc(static_cast<uint32_t>(count * sizeof(T))));
    if (p == nullptr)
        RaiseHere(code, __LINE__,
                  code == ERR_WORKSPACE ? "No host memory for the HiFFS block maps" : "No host memory for the HiFFS pages");
    std::memset(p, 0xFF, count * sizeof(T));
    return p;
}

void BBMgr_ADI_HiFFS::Initialize() {
    dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
    // The tables are sized at the first Initialize; a second one keeps them.
    const bool again = m_pBlankPage != nullptr;
    BadBlockMgr::Initialize();
    uint32_t version = 0;
    char line[160];
    SFValueGetPrivate("HiFFS Version", &version, __LINE__, "BBMgr_ADI_HiFFS");
    SFValueGetPrivate("BootCode SizeBlock", &m_BootCodeBlocks, __LINE__, "BBMgr_ADI_HiFFS");
    const uint32_t maps = version == 0 ? 2 : version;
    m_BootAreaBlocks = kBootArea;
    for (uint32_t& n : m_bad_blk_listed) n = 0;
    // The boot area's bad-block allowance is 8 - the boot code: more than
    // 8 blocks of boot code would leave it negative.
    if (m_BootCodeBlocks > kBootArea) {
        std::snprintf(line, sizeof line, "BootCode SizeBlock %u exceeds the boot area of %u blocks", m_BootCodeBlocks,
                      kBootArea);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    // The reserved area must lie above the boot area.
    const uint64_t rba = uint64_t{m_blk_bad_max} + maps;
    if (rba + kBootArea > m_dev_blocks) {
        std::snprintf(line, sizeof line,
                      "HiFFS Version %u: %u map blocks and %u replacement blocks do not fit above the boot area",
                      version, maps, m_blk_bad_max);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    if (again && static_cast<uint32_t>(rba) != m_RbaBlocks)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "HiFFS Version differs from the first setup");
    m_MapTableNumBlocks = maps;
    m_PageBytes = m_dev_word_size * (m_mainarea_sz_words + m_spare_sz_words);
    m_RbaBlocks = static_cast<uint32_t>(rba);
    for (uint32_t i = 0; i < 4; ++i) {
        Take(m_pRbaTable[i], m_RbaBlocks, ERR_WORKSPACE);
        Take(m_pBootMap[i], kBootArea, ERR_WORKSPACE);
        Take(m_pMapPage[i], m_PageBytes, ERR_SPECIAL_FEATURE);
        Take(m_pMapBlocks[i], m_MapTableNumBlocks, ERR_WORKSPACE);
    }
    Take(m_pBlankPage, m_PageBytes, ERR_SPECIAL_FEATURE);
    m_RbaStart = m_dev_blocks - m_RbaBlocks;
    if (m_img_blocks > m_dev_blocks) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Image blks exceed device blks");
    // The map pages are served for the logical blocks after the image's
    // data blocks and translated from the RBA start: the two agree only when
    // the image covers the device.
    if (m_img_blocks < m_dev_blocks) {
        std::snprintf(line, sizeof line, "Image blks %u are fewer than device blks %u", m_img_blocks, m_dev_blocks);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    m_DataBlocks = m_img_blocks - m_RbaBlocks;
    for (uint32_t b = m_BootCodeBlocks; b < kBootArea; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();
    for (uint32_t j = m_RbaStart; j < m_RbaStart + m_MapTableNumBlocks; ++j) {
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, j, true);
        m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, j, true);
        dbgprintf("%d block of Map Blocks sets enabled for program\n", static_cast<int>(j));
    }
    m_host_p->BlockSelectCommit();
}

bool BBMgr_ADI_HiFFS::Listed(uint32_t socket, uint32_t block) const {
    for (uint32_t e = 0; e < m_bad_blk_listed[socket]; ++e)
        if (m_bad_blk_list_p[socket][e].block == block) return true;
    return false;
}

int BBMgr_ADI_HiFFS::FailSocket(uint32_t socket, const char* line) {
    m_failed[socket] = true;
    if (!InJob(socket)) return 0;
    m_host_p->EvtLogPost(line);
    return m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), 0, 1) ? 0 : 1;
}

bool BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
    for (bool& f : m_failed) f = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    int result = 0;
    char line[128];
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t inBoot = 0;
        for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
            const uint32_t b = m_bad_blk_list_p[i][e].block;
            inBoot += b > 0 && b < kBootArea ? 1u : 0u;
        }
        if (inBoot <= kBootArea - m_BootCodeBlocks) continue;
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks in boot partition on the device need:%d blocks of padding on "
                      "DUT%d \n",
                      static_cast<int>(kBootArea - m_BootCodeBlocks), static_cast<int>(SocketNumChange(i + 1)));
        result |= FailSocket(i, line);
    }
    if (result != 0) return true;
    BootLoaderBlockMapGenerate();
    return BMPBufferGenerate() != 0;
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t b = 0; b < kBootArea; ++b) {
            uint64_t p = b, low = 0;
            for (;;) {
                uint32_t count = 0;
                for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
                    const uint32_t x = m_bad_blk_list_p[i][e].block;
                    count += x >= low && x <= p ? 1u : 0u;
                }
                low = p + 1;
                p += count;
                if (count == 0) break;
            }
            m_pBootMap[i][b] = p < m_dev_blocks ? static_cast<uint32_t>(p) : kNoPhysicalBlock;
        }
}

int BBMgr_ADI_HiFFS::BMPBufferGenerate() {
    dbgprintf("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
    const uint32_t lowestReplacement = m_dev_blocks - m_blk_bad_max;  // T
    int result = 0;
    char line[160];
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) continue;
        uint32_t* table = m_pRbaTable[i];
        for (uint32_t n = 0; n < m_RbaBlocks; ++n) table[n] = hiffs::kFree;
        // The map blocks: the lowest good blocks from the RBA start.
        uint32_t b = m_RbaStart;
        bool placed = true;
        for (uint32_t m = 0; m < m_MapTableNumBlocks; ++m) {
            while (b < m_dev_blocks && Listed(i, b)) table[b++ - m_RbaStart] = hiffs::kBad;
            if (b >= m_dev_blocks) {
                placed = false;
                break;
            }
            m_pMapBlocks[i][m] = b;
            table[b++ - m_RbaStart] = hiffs::kMapBlock;
        }
        const uint32_t highestMap = b - 1;
        // Replacements from the top down, recorded from the top entry down.
        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const uint32_t n = m_bad_blk_listed[i];
        uint32_t boot = 0, skipped = 0;
        int64_t slot = int64_t{m_RbaBlocks} - 1;
        for (uint32_t j = 0; placed && j < n; ++j) {
            BB_LIST_ENTRY& e = list[j];
            if (e.block > lowestReplacement) break;
            if (e.block < kBootArea) {
                ++boot;
                continue;
            }
            int64_t candidate = int64_t{m_dev_blocks} - 1 - (int64_t{j} - boot) - skipped;
            for (uint32_t k = n; k-- > 0;)
                if (list[k].block == candidate) {
                    if (slot >= 0) table[slot--] = hiffs::kBad;
                    ++skipped;
                    --candidate;
                }
            // A replacement must stay above the map blocks, and its record
            // inside the table.
            if (candidate <= highestMap || (e.block < lowestReplacement && slot < 0)) {
                std::snprintf(line, sizeof line,
                              "No replacement block for bad block %u on Skt%d: the replacement blocks reach the map "
                              "blocks",
                              e.block, static_cast<int>(SocketNumChange(i + 1)));
                result |= FailSocket(i, line);
                placed = false;
                break;
            }
            e.aux = static_cast<uint32_t>(candidate);
            if (e.block < lowestReplacement) table[slot--] = e.block;
        }
        if (!placed && !m_failed[i]) {
            std::snprintf(line, sizeof line, "No good block for the map blocks on Skt%d",
                          static_cast<int>(SocketNumChange(i + 1)));
            result |= FailSocket(i, line);
        }
    }
    return result;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) {
            physical[i] = kNoPhysicalBlock;
        } else if (block < kBootArea) {
            physical[i] = m_pBootMap[i][block];
        } else if (block >= m_RbaStart && block < m_RbaStart + m_MapTableNumBlocks) {
            physical[i] = m_pMapBlocks[i][block - m_RbaStart];
            dbgprintf("map blk = %d, translated_block_nums = %d\n", static_cast<int>(block),
                      static_cast<int>(physical[i]));
        } else {
            physical[i] = block;
            for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e)
                if (m_bad_blk_list_p[i][e].block == block) {
                    physical[i] = m_bad_blk_list_p[i][e].aux;
                    dbgprintf("skt : %d bad blk = %d, translated_block_nums = %d\n", static_cast<int>(i),
                              static_cast<int>(block), static_cast<int>(physical[i]));
                    break;
                }
        }
    }
}

uint32_t BBMgr_ADI_HiFFS::NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
    (void)page;
    if (m_spare_area_prog == 0 && block < m_DataBlocks) return m_mainarea_sz_words;
    return m_mainarea_sz_words + m_spare_sz_words;
}

void BBMgr_ADI_HiFFS::SetSpareAreaValues(uint8_t* main, uint8_t* spare) {
    const Ecc3 ecc = MakeECC(std::span<const uint8_t, 512>(main, 512), m_dev_word_size);
    std::memset(spare, 0xFF, 8);
    spare[8] = ecc[0], spare[9] = ecc[1], spare[10] = ecc[2];
    const Ecc3 s = ECC_SpareGen(std::span<const uint8_t, 6>(spare + 2, 6));
    spare[11] = s[0], spare[12] = s[1], spare[13] = 0xFF, spare[14] = s[2], spare[15] = 0xFF;
}

void BBMgr_ADI_HiFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info) {
    if (block < m_DataBlocks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t copy = block - m_DataBlocks;
    if (copy >= m_MapTableNumBlocks)
        RaiseHere(ERR_ASSERT, __LINE__, "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
    if (page >= m_pages_per_blk) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    const uint32_t sequence = page + copy * hiffs::PagesPerCopy(m_RbaBlocks);
    if (uint64_t{page} * hiffs::kEntriesPerPage >= m_RbaBlocks) {
        mode = DATA_MODE_GANG;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_pBlankPage;
        return;
    }
    dbgprintf("map blk = %d, dwSequence = %d\n", static_cast<int>(block), static_cast<int>(sequence));
    mode = DATA_MODE_SET;
    const bool swap = m_dev_word_size == 2 && m_host_p->HostQuery50(8) == 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_failed[i]) {
            data[i] = nullptr;
            continue;
        }
        uint8_t* p = m_pMapPage[i];
        std::memset(p, 0xFF, m_PageBytes);
        hiffs::MapTablePage(std::span<uint8_t, hiffs::kTableBytes>(p, hiffs::kTableBytes), sequence, page,
                            std::span<const uint32_t>(m_pRbaTable[i], m_RbaBlocks));
        SetSpareAreaValues(p, p + m_mainarea_sz_bytes);
        if (swap)
            for (uint32_t k = 0; k + 1 < m_PageBytes; k += 2) std::swap(p[k], p[k + 1]);
        data[i] = p;
    }
}
