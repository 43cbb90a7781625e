// The FlashFX Pro 3.3 block-map frame (Ffx33HeaderFrame.h).
#include "Ffx33HeaderFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Crc32_04C11DB7.h"
#include "FsSectorCodes.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace ffx33 {

namespace {

void PutLe(uint8_t* at, uint32_t v, uint32_t bytes) {
    for (uint32_t b = 0; b < bytes; ++b) at[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint8_t PageSizeExponent(uint32_t mainBytes) {
    uint8_t n = 1;
    while (n < 31 && (uint32_t{1} << n) < mainBytes) ++n;
    return n;
}

}  // namespace

uint32_t SectorCount(uint32_t mainBytes) {
    const uint64_t limit = (uint64_t{mainBytes} * 3) >> 9;
    return static_cast<uint32_t>((limit + 2) / 3);
}

void WriteMainEcc(uint8_t* page, uint32_t mainBytes, uint32_t eccAt) {
    const uint32_t sectors = SectorCount(mainBytes);
    for (uint32_t k = 0; k < sectors; ++k) {
        const uint32_t ecc = fscode::NANDCalcSwEcc(std::span<const uint8_t>(page + 512 * size_t{k}, 512));
        fscode::StoreSwEcc(ecc, page + mainBytes + eccAt + 3 * k);
    }
}

HeaderFrame::HeaderFrame(const Design& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                         uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords,
                         FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                         uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design) {
    for (uint32_t i = 0; i < 4; ++i) {
        m_HeaderPhyBlock[i] = devBlocks - 2;
        m_HeaderPhyBlockNext[i] = devBlocks - 1;
    }
}

HeaderFrame::~HeaderFrame() {
    for (uint32_t i = 0; i < 4; ++i) {
        ose::heap_free(m_pHeaderBuf[i]);
        ose::heap_free(m_pPageBuf[i]);
        m_pHeaderBuf[i] = m_pPageBuf[i] = nullptr;
    }
    dbgprintf("%s", m_design.dtorLine);
}

void HeaderFrame::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_design.file, msg);
    std::abort();  // the host never returns from a raise
}

bool HeaderFrame::FailSocket(uint32_t i, const char* line) {
    m_host_p->EvtLogPost(line);
    return m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
}

void HeaderFrame::Initialize() {
    // The reserved area follows the bad blocks allowed; the base sizes its
    // lists by m_blk_bad_max, so it is set before the base runs.
    uint32_t v = 0;
    uint32_t badMax = static_cast<uint32_t>(m_dev_blocks * m_design.badMaxPer1024) >> 10;
    if (m_host_p->SFValueGet("BB: max allowed", &v) && v < m_dev_blocks) badMax = v;
    m_blk_bad_max = badMax;
    m_ReservedAreaBlocks = badMax + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", m_blk_bad_max, m_ReservedAreaBlocks);
    const uint64_t headerBytes = uint64_t{m_ReservedAreaBlocks} * 4 + kFixedBytes;
    if (headerBytes > kLongestHeader) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "BB: max allowed %u makes a block-map header of %llu bytes; at most %u bytes are supported",
                      m_blk_bad_max, static_cast<unsigned long long>(headerBytes), kLongestHeader);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }

    m_SerialNumber = 0;
    if (m_host_p->SFValueGet("Serial Number", &v)) m_SerialNumber = v;
    ReadSchemeKeys();
    dbgprintf("Serial Number = 0x%X\n", m_SerialNumber);
    BadBlockMgr::Initialize();

    m_HeaderBufLen = static_cast<uint32_t>(headerBytes);
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pHeaderBuf[i] == nullptr)
            m_pHeaderBuf[i] = static_cast<uint8_t*>(ose::heap_alloc(size_t{m_HeaderBufLen} + m_page_sz_bytes));
        if (m_pPageBuf[i] == nullptr) m_pPageBuf[i] = static_cast<uint8_t*>(ose::heap_alloc(m_page_sz_bytes));
        if (m_pHeaderBuf[i] == nullptr || m_pPageBuf[i] == nullptr)
            RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "NO enough memory gotten\n");
        std::memset(m_pHeaderBuf[i], 0xFF, size_t{m_HeaderBufLen} + m_page_sz_bytes);
        std::memset(m_pPageBuf[i], 0xFF, m_page_sz_bytes);
    }

    const uint32_t header = HeaderLogicalBlock();
    char line[320];
    if (m_img_blocks < m_dev_blocks) {
        std::snprintf(line, sizeof line,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                      "Please note the block#%dth within your data file have to be empty, otherwise this BBM "
                      "CANNOT work properly!\n",
                      static_cast<int>(m_img_blocks), static_cast<int>(m_dev_blocks), static_cast<int>(header));
        m_host_p->EvtLogPost(line);
    }
    std::snprintf(line, sizeof line,
                  "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block "
                  "reserved area!\n",
                  static_cast<int>(m_dev_blocks - m_blk_bad_max), static_cast<int>(m_dev_blocks - 1));
    m_host_p->EvtLogPost(line);
    for (uint32_t k = 0; k < m_blk_bad_max; ++k) {
        const uint32_t f = m_dev_blocks - 1 - k;
        if (f < m_img_blocks && f != header) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, f, false);
    }
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, header, true);
    m_host_p->BlockSelectCommit();
    m_host_p->EvtLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

// ---------------------------------------------------------------- blocks

bool HeaderFrame::Listed(uint32_t i, int64_t block) const {
    for (uint32_t k = m_bad_blk_listed[i]; k > 0; --k)
        if (m_bad_blk_list_p[i][k - 1].block == block) return true;
    return false;
}

// Passes over the list in its order, the candidate moving down one block
// for each entry that equals it, until a pass moves nothing. The upper
// block must stay above T = m_dev_blocks - m_blk_bad_max, the lower one at
// or above it.
bool HeaderFrame::SearchHeaderBlock(uint32_t i, uint32_t start, bool upper, uint32_t& found) const {
    const int64_t t = int64_t{m_dev_blocks} - m_blk_bad_max;
    int64_t c = start;
    const uint32_t n = m_bad_blk_listed[i];
    for (;;) {
        bool moved = false;
        for (uint32_t k = 0; k < n; ++k)
            if (m_bad_blk_list_p[i][k].block == c) --c, moved = true;
        if (!moved) break;
        if (upper ? c <= t : c < t) return false;
    }
    found = static_cast<uint32_t>(c);
    return true;
}

// Replacement blocks from the top down, skipping both header blocks and
// every listed bad block; a bad block above T is its own replacement. A
// replacement below the slot table (bad blocks crowding just below the
// reserved area) cannot be recorded in the header: the socket fails.
bool HeaderFrame::AssignReplacements(uint32_t i) {
    const int64_t t = int64_t{m_dev_blocks} - m_blk_bad_max;
    const int64_t lowestSlot = int64_t{m_dev_blocks} - m_ReservedAreaBlocks;
    int64_t c = m_dev_blocks;
    for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
        BB_LIST_ENTRY& e = m_bad_blk_list_p[i][k];
        if (e.block > t) {
            e.aux = e.block;
            continue;
        }
        --c;
        for (bool moved = true; moved && c >= lowestSlot;) {
            moved = false;
            if (c == m_HeaderPhyBlockNext[i]) --c, moved = true;
            if (c == m_HeaderPhyBlock[i]) --c, moved = true;
            if (Listed(i, c)) --c, moved = true;
        }
        if (c < lowestSlot) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "No replacement block in the reserved area for bad block %u on Skt%d: the block-map "
                          "header has no slot below block %lld",
                          e.block, static_cast<int>(SocketNumChange(i + 1)), static_cast<long long>(lowestSlot));
            // Nothing of this socket is translated to a block outside the area.
            for (uint32_t j = k; j < m_bad_blk_listed[i]; ++j)
                if (m_bad_blk_list_p[i][j].block <= t) m_bad_blk_list_p[i][j].aux = kNoPhysicalBlock;
            return FailSocket(i, line);
        }
        e.aux = static_cast<uint32_t>(c);
    }
    return true;
}

bool HeaderFrame::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t i = 0; i < 4 && !stop; ++i) {
        char line[64];
        uint32_t upper = m_dev_blocks - 1, lower = 0;
        if (!SearchHeaderBlock(i, m_dev_blocks - 1, true, upper)) {
            std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%d", static_cast<int>(i));
            stop = !FailSocket(i, line);
            continue;
        }
        m_HeaderPhyBlockNext[i] = upper;
        if (!SearchHeaderBlock(i, upper - 1, false, lower)) {
            std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%d", static_cast<int>(i));
            stop = !FailSocket(i, line);
            continue;
        }
        m_HeaderPhyBlock[i] = lower;
        stop = !AssignReplacements(i);
    }
    if (stop) return true;
    return BMPBufferGenerate() != 0;
}

void HeaderFrame::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i) physical[i] = block;
    if (block == HeaderLogicalBlock()) {
        for (uint32_t i = 0; i < 4; ++i) physical[i] = HeaderTarget(i);
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n",
                  static_cast<int>(physical[0]), static_cast<int>(physical[1]), static_cast<int>(physical[2]),
                  static_cast<int>(physical[3]));
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_bad_blk_list_p[i] == nullptr) continue;
        for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
            if (m_bad_blk_list_p[i][k].block == block) {
                physical[i] = m_bad_blk_list_p[i][k].aux;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- header

void HeaderFrame::BuildHeader(uint32_t i) {
    uint8_t* const h = m_pHeaderBuf[i];
    std::memset(h, 0xFF, m_HeaderBufLen);
    std::memcpy(h, "dBBM5.00", 8);
    PutLe(h + 8, m_SerialNumber, 4);
    PutLe(h + 12, 12, 4);
    PutLe(h + 16, m_pages_per_blk & 0xFFFFu, 2);
    h[18] = PageSizeExponent(m_mainarea_sz_bytes);
    h[19] = 0;
    PutLe(h + 20, m_ReservedAreaBlocks & 0xFFFFu, 2);
    PutLe(h + 22, 0, 2);
    PutLe(h + 24, m_dev_blocks - m_ReservedAreaBlocks, 4);
    PutLe(h + 28, m_ReservedAreaBlocks, 4);
    PutLe(h + 32, 1, 4);
    PutLe(h + 36, HeaderNamed(i) & 0xFFFFFFu, 3);
    h[39] = 0;
    PutLe(h + 40, 0, 4);
    PutLe(h + kCrcAt, 0, 4);
    // Slot of physical block r at 44 + 4 (m_dev_blocks - r); blocks without
    // a slot were refused when the replacements were assigned.
    auto slot = [&](uint32_t r, uint32_t value) {
        if (r >= m_dev_blocks || m_dev_blocks - r > m_ReservedAreaBlocks) return;
        PutLe(h + kCrcAt + 4 * (m_dev_blocks - r), value, 4);
    };
    for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k)
        slot(m_bad_blk_list_p[i][k].aux, m_bad_blk_list_p[i][k].block & 0x0FFFFFFFu);
    slot(m_HeaderPhyBlock[i], kHeaderTag | (m_HeaderPhyBlock[i] & 0x0FFFFFFFu));
    slot(m_HeaderPhyBlockNext[i], kHeaderTag | (m_HeaderPhyBlockNext[i] & 0x0FFFFFFFu));
    PutLe(h + kCrcAt, crcform::Calc(crcform::kIeee, std::span<const uint8_t>(h, m_HeaderBufLen)), 4);
    BBMgr_SwapEndian(std::span<uint8_t>(h, m_HeaderBufLen), m_HeaderBufLen, {}, static_cast<uint8_t>(m_dev_data_width));
}

int HeaderFrame::BMPBufferGenerate() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pHeaderBuf[i] == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "NO enough memory gotten\n");
        BuildHeader(i);
    }
    return 0;
}

bool HeaderFrame::IsHeaderPage(uint32_t block, uint32_t page) const {
    return block == HeaderLogicalBlock() && m_mainarea_sz_bytes != 0 && page <= m_HeaderBufLen / m_mainarea_sz_bytes;
}

void HeaderFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!IsHeaderPage(block, page) || m_pHeaderBuf[0] == nullptr) return;
    mode = DATA_MODE_SET;
    const uint8_t* const image = data[0];
    for (uint32_t i = 0; i < 4; ++i) {
        std::memcpy(m_pPageBuf[i], image, m_page_sz_bytes);
        std::memcpy(m_pPageBuf[i], m_pHeaderBuf[i] + size_t{page} * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
        data[i] = m_pPageBuf[i];
    }
}

}  // namespace ffx33
