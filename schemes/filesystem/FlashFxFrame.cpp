// The FlashFX Pro 3.0 block-map layout (FlashFxFrame.h): areas, page
// buffers, the BMP page, the sequential map, translation and page supply.
#include "FlashFxFrame.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "seams/console.h"

namespace ffx {

namespace {

constexpr uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
constexpr uint32_t kMarkTableBytes = 18;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <typename T>
bool Parity(T& value, int odd, int bit) {
    constexpr int width = static_cast<int>(8 * sizeof(T));
    if (bit < 0 || bit >= width) return false;
    const T mask = static_cast<T>(T{1} << bit);
    const int ones = std::popcount(static_cast<T>(value & static_cast<T>(~mask)));
    value = static_cast<T>(value & static_cast<T>(~mask));
    const bool even = (ones & 1) == 0;
    if ((odd == 1 && even) || (odd != 1 && !even)) value = static_cast<T>(value | mask);
    return true;
}

}  // namespace

bool InsertParityBit(uint32_t& value, int odd, int bit) { return Parity(value, odd, bit); }
bool InsertParityBit(uint16_t& value, int odd, int bit) { return Parity(value, odd, bit); }

uint16_t BlockSizeCode(uint64_t blockMainBytes) {
    for (uint32_t e = 15; e <= 21; ++e)
        if (blockMainBytes == uint64_t{1} << e) return static_cast<uint16_t>(e);
    return static_cast<uint16_t>(blockMainBytes);
}

// ---------------------------------------------------------------- life

Frame::Frame(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
             uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
             uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_DevLastBlock(devBlocks - 1),
      m_design(design) {}

Frame::~Frame() {
    for (auto& socket : m_pBMPBuf)
        for (uint8_t*& p : socket) {
            delete[] p;
            p = nullptr;
        }
    delete[] m_pFFPageBuf;
    m_pFFPageBuf = nullptr;
    if (m_pSpecialBBMark != nullptr) m_host_p->MemFree(m_pSpecialBBMark);
    m_pSpecialBBMark = nullptr;
    dbgprintf("%s", m_design.dtorLine);
}

void Frame::Refuse(uint16_t line, const char* msg, uint32_t code) const {
    m_host_p->ExceptionThrow(code, line, m_design.file, msg);
    std::abort();  // ExceptionThrow never returns
}

void Frame::InsertParityBit(uint32_t& value, int odd, int bit) const {
    if (!ffx::InsertParityBit(value, odd, bit)) Refuse(__LINE__, "parity bit location invalid");
}

void Frame::InsertParityBit(uint16_t& value, int odd, int bit) const {
    if (!ffx::InsertParityBit(value, odd, bit)) Refuse(__LINE__, "parity bit location invalid");
}

// ---------------------------------------------------------------- Initialize

void Frame::SetUpLayout(uint32_t reserve, uint32_t maxReserve) {
    char msg[160];
    for (uint32_t& n : m_bad_blk_listed) n = 0;
    for (bool& m : m_mapped) m = false;
    if (MainBytes() <= kHeaderBytes || MainBytes() % 4 != 0) {
        std::snprintf(msg, sizeof msg, "Main area of %u bytes cannot hold a block map page", MainBytes());
        Refuse(__LINE__, msg);
    }

    // A second Initialize keeps the buffers (the page size cannot change).
    m_PageBufLen = m_dev_word_size * (m_mainarea_sz_words + m_spare_sz_words);
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t c = 0; c < 2; ++c) {
            if (m_pBMPBuf[s][c] == nullptr) m_pBMPBuf[s][c] = new (std::nothrow) uint8_t[m_PageBufLen];
            if (m_pBMPBuf[s][c] == nullptr) Refuse(__LINE__, "No enough memory for the block map pages");
            std::memset(m_pBMPBuf[s][c], 0x50 + 2 * s + c, m_PageBufLen);
        }
    if (m_pFFPageBuf == nullptr) m_pFFPageBuf = new (std::nothrow) uint8_t[m_PageBufLen];
    if (m_pFFPageBuf == nullptr) Refuse(__LINE__, "No enough memory for the block map pages");
    std::memset(m_pFFPageBuf, 0xFF, m_PageBufLen);

    if (m_img_blocks > m_dev_blocks) Refuse(__LINE__, "Image blks exceed device blks");
    if (reserve > m_dev_blocks) Refuse(__LINE__, "RBA area exceeds device size.");
    m_RBAStartBlock = m_dev_blocks - reserve;
    m_RBABlocks = reserve;
    m_UBAStartBlock = 0;
    // The BMP pair lies in the reserved area, and every reserved block has a
    // map entry in the page (and in the caller's map).
    if (reserve < 2) {
        std::snprintf(msg, sizeof msg, "Reserved area of %u blocks cannot hold the two BMP blocks", reserve);
        Refuse(__LINE__, msg);
    }
    const uint32_t entries = MapEntries() < maxReserve ? MapEntries() : maxReserve;
    if (reserve > entries) {
        std::snprintf(msg, sizeof msg, "Reserved area of %u blocks does not fit the block map of %u entries", reserve,
                      entries);
        Refuse(__LINE__, msg);
    }
    if (m_img_blocks < reserve + 2) {
        std::snprintf(msg, sizeof msg,
                      "Image of %u blocks is too small for the reserved area of %u blocks and the two BMP blocks",
                      m_img_blocks, reserve);
        Refuse(__LINE__, msg);
    }
    m_BMPLogBlock = m_img_blocks - m_RBABlocks - m_UBAStartBlock;

    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_BMPLogBlock, true);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_BMPLogBlock + 1, true);
    m_host_p->BlockSelectCommit();

    if (m_pSpecialBBMark == nullptr && HasSpecialBBmark() != 0) {
        m_pSpecialBBMark = static_cast<uint16_t*>(m_host_p->MemAlloc(kMarkTableBytes));
        if (m_pSpecialBBMark == nullptr) Refuse(__LINE__, "No enough memory for the special bad block mark table");
        // The byte at offset 1 of spare words 0 and 2; 15 ends the table.
        const uint16_t codes[kMarkTableBytes / 2] = {3, 0, 3, 0, 0, 0, 15, 15, 15};
        std::memcpy(m_pSpecialBBMark, codes, sizeof codes);
    }

    const uint64_t words = m_mainarea_sz_words + (m_spare_area_prog == 1 ? m_spare_sz_words : 0);
    std::snprintf(msg, sizeof msg, "Max user data size = %" PRIu64 " bytes",
                  words * m_dev_word_size * m_BMPLogBlock * m_pages_per_blk);
    m_host_p->EvtLogPost(msg);
}

Header Frame::DeviceHeader() const {
    Header h{m_dev_blocks - m_RBABlocks,
             BlockSizeCode(uint64_t{m_mainarea_sz_words} * m_pages_per_blk * m_dev_word_size),
             static_cast<uint16_t>(m_RBABlocks)};
    InsertParityBit(h.v1, 1, 31);
    InsertParityBit(h.v2, 1, 15);
    InsertParityBit(h.v3, 1, 15);
    return h;
}

// ---------------------------------------------------------------- maps and pages

bool Frame::InList(uint32_t s, uint32_t block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    for (uint32_t j = 0; j < m_bad_blk_listed[s]; ++j)
        if (list[j].block == block) return true;
    return false;
}

bool Frame::FailSocket(uint32_t s, const char* line) {
    m_mapped[s] = false;
    m_host_p->EvtLogPost(line);
    return !m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << s), 0, 1);
}

bool Frame::CountChecks(uint32_t s, uint32_t n, int dut, bool& stop) {
    char line[96];
    if (n > m_blk_bad_max || n + 2 > m_RBABlocks) {
        std::snprintf(line, sizeof line, "Reserved block array too small, need:%u blocks on DUT%d \n", n, dut);
        if (FailSocket(s, line)) stop = true;
        return false;
    }
    if (n + 2 > MapEntries()) {
        std::snprintf(line, sizeof line, "Map table is too small for %u blocks on DUT%d \n", n, dut);
        if (FailSocket(s, line)) stop = true;
        return false;
    }
    return true;
}

const char* Frame::SequentialMap(uint32_t s, uint32_t* map, uint32_t from,
                                 uint32_t (*entry)(uint32_t bad, uint32_t from)) {
    BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const uint32_t n = m_bad_blk_listed[s], entries = m_RBABlocks;
    uint32_t k = 0;
    // The pair: listed blocks closing the top are given up, with the good
    // block above a bad one when the pair must step over it.
    uint32_t c = m_DevLastBlock;
    for (uint32_t j = n; j > 0; --j) {
        const uint32_t b = list[j - 1].block;
        const uint32_t step = b == c ? 1 : b + 1 == c ? 2 : 0;
        if (step == 0) break;
        // Entry k is block c: the pair must still fit below in the area.
        if (k + step + 2 > entries) return "No two adjacent good blocks for the BMP blocks in the reserved area";
        for (uint32_t i = 0; i < step; ++i) map[k++] = kBadEntry;
        c -= step;
    }
    map[k++] = kBmpEntry;
    map[k++] = kBmpEntry;
    m_BMPPhyBlock[s] = c - 1;

    // Replacements from the next entry down, over listed blocks in the way.
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = list[j].block;
        if (b >= m_RBAStartBlock) break;
        if (b < from) continue;
        uint32_t candidate = m_DevLastBlock - k;
        while (k < entries && InList(s, candidate)) {
            map[k++] = kBadEntry;
            --candidate;
        }
        if (k >= entries) return "No free reserved block left for a bad block";
        list[j].aux = candidate;
        map[k++] = entry(b, from);
    }
    return nullptr;
}

void Frame::BuildPages(uint32_t s, const uint32_t* map, const Header& h, uint32_t mapEntries) {
    const uint32_t main = MainBytes(), entries = MapEntries();
    for (uint32_t c = 0; c < 2; ++c) {
        uint8_t* p = m_pBMPBuf[s][c];
        std::memset(p, 0xFF, m_PageBufLen);
        std::memcpy(p, kSignature, sizeof kSignature);
        Put32(p + 8, h.v1);
        Put16(p + 12, h.v2);
        Put16(p + 14, c == 0 ? 0x0000 : 0xFFFF);
        Put32(p + 16, h.v1);
        Put16(p + 20, h.v2);
        Put16(p + 22, main <= 512 ? 512 : 2048);
        Put16(p + 26, h.v3);
        Put16(p + 28, h.v3);
        for (uint32_t k = 0; k < entries; ++k) Put32(p + kHeaderBytes + 4 * k, k < mapEntries ? map[k] : kFreeEntry);
        if (m_dev_word_size == 2)
            for (uint32_t i = 0; i + 1 < m_PageBufLen; i += 2) std::swap(p[i], p[i + 1]);
    }
    m_mapped[s] = true;
}

// ---------------------------------------------------------------- translation and pages

void Frame::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t s = 0; s < 4; ++s) {
        if (!m_mapped[s]) {
            physical[s] = kNoPhysicalBlock;
            continue;
        }
        if (block == m_BMPLogBlock || block == m_BMPLogBlock + 1) {
            physical[s] = m_BMPPhyBlock[s] + (block - m_BMPLogBlock);
            continue;
        }
        uint64_t p = uint64_t{block} + m_UBAStartBlock;
        if (m_RBAStartBlock >= m_UBAStartBlock && p >= m_RBAStartBlock) p += m_RBABlocks;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        for (uint32_t j = 0; j < m_bad_blk_listed[s]; ++j)
            if (list[j].block == p) {
                p = list[j].aux;
                break;
            }
        physical[s] = p < m_dev_blocks ? static_cast<uint32_t>(p) : NoPhysicalBlock(s, block);
    }
}

uint32_t Frame::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    return m_mainarea_sz_words + (m_spare_area_prog != 0 || block >= m_BMPLogBlock ? m_spare_sz_words : 0);
}

uint32_t Frame::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_mainarea_sz_words + (m_spare_area_prog != 0 ? m_spare_sz_words : 0);
}

void Frame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) {
    if (block < m_BMPLogBlock) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page >= m_pages_per_blk) m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, m_design.file, nullptr);
    if (page != 0) {
        mode = DATA_MODE_GANG;
        for (int s = 0; s < 4; ++s) data[s] = m_pFFPageBuf;
        return;
    }
    const uint32_t c = block - m_BMPLogBlock;
    if (c >= 2) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, m_design.file, "assert failed: bmp_copy<2 && bmp_copy>=0");
        mode = DATA_MODE_GANG;
        for (int s = 0; s < 4; ++s) data[s] = nullptr;
        return;
    }
    mode = DATA_MODE_SET;
    for (uint32_t s = 0; s < 4; ++s) data[s] = m_mapped[s] ? m_pBMPBuf[s][c] : nullptr;
}

}  // namespace ffx
