// The ICERA boot layout (IceraLayout.h).
#include "schemes/controller_ecc/IceraLayout.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "BBMgr_PartitionMaps.h"
#include "BchEngine.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace icera {

namespace {

constexpr std::array<uint8_t, 256> kOddParity = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t p = 0;
        for (uint32_t x = v; x != 0; x >>= 1) p ^= x & 1u;
        t[v] = static_cast<uint8_t>(p);
    }
    return t;
}();

constexpr uint32_t Bit(uint32_t c, uint32_t k) { return (c >> k) & 1u; }

}  // namespace

uint32_t mphalnand_ECCCalculate(std::span<const uint8_t> piece) {
    uint32_t p = 0, c = 0;
    for (uint32_t q = 0; q < piece.size(); ++q) {
        const uint8_t v = piece[q];
        if (kOddParity[v] != 0) p ^= q;
        c ^= v;
    }
    const uint32_t b0 = Bit(c, 0) ^ Bit(c, 1) ^ Bit(c, 5) ^ Bit(c, 6) ^ Bit(c, 7);
    const uint32_t b1 = Bit(c, 1) ^ Bit(c, 3) ^ Bit(c, 4) ^ Bit(c, 7);
    const uint32_t b2 = Bit(c, 0) ^ Bit(c, 1) ^ Bit(c, 2) ^ Bit(c, 4) ^ Bit(c, 6);
    const uint32_t b3 = Bit(c, 0) ^ Bit(c, 2) ^ Bit(c, 3) ^ Bit(c, 5);
    return (p << 4) | (b3 << 3) | (b2 << 2) | (b1 << 1) | b0;
}

uint32_t CalculateChecksumI4(std::span<const uint8_t> bytes) {
    uint32_t s = 0;
    for (size_t g = 0; g + 4 <= bytes.size(); g += 4)
        s += uint32_t{bytes[g + 2]} + 256u * bytes[g] + 65536u * bytes[g + 1];
    while ((s >> 16) != 0) s = (s & 0xFFFFu) | (s >> 16);
    return ~s;
}

void CalculateParity(std::span<const uint8_t> piece, std::span<uint8_t, 8> code) {
    const bch::Code& c = bch::T4Gf25AFLsbHighFirst();
    c.Encode(piece, std::span<uint8_t>(code.data(), c.CheckBytes()));
    for (size_t n = c.CheckBytes(); n < code.size(); ++n) code[n] = 0;
}

}  // namespace icera

namespace {

constexpr const char* kStartKeys[icera::kParts] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
constexpr const char* kBlocksKeys[icera::kParts] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

void PutLe32(uint8_t* p, uint32_t v) {
    for (int n = 0; n < 4; ++n) p[n] = static_cast<uint8_t>(v >> (8 * n));
}

}  // namespace

BBMgr_IceraLayout::BBMgr_IceraLayout(const icera::Design& design, uint32_t devBlocks, uint32_t imgBlocks,
                                     uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords,
                                     uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                     uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design) {}

BBMgr_IceraLayout::~BBMgr_IceraLayout() {
    dbgprintf("%s: dtor\n", m_design.className);
    auto give = [this](uint8_t*& p) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    };
    for (uint32_t i = 0; i < 4; ++i) {
        give(m_hdr_page_p[i]);
        give(m_bitmap_page_p[i]);
        give(m_ecc_page_p[i]);
    }
    give(m_BadBlockInfo_p);
}

void BBMgr_IceraLayout::Refuse(uint16_t line, const char* msg) const {
    partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, m_design.file, msg);
}

uint32_t BBMgr_IceraLayout::N() const {
    const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < room ? m_img_blocks : room;
}

bool BBMgr_IceraLayout::Used(uint32_t k) const {
    return m_fs_part_start[k] < N() && m_fs_part_blocks[k] != 0;
}

int BBMgr_IceraLayout::FindFSPartition(int block) const {
    if (block < 0) return -1;
    const uint64_t b = static_cast<uint32_t>(block);
    for (uint32_t k = 0; k < icera::kParts; ++k)
        if (Used(k) && m_fs_part_start[k] <= b && b < uint64_t{m_fs_part_start[k]} + m_fs_part_blocks[k])
            return static_cast<int>(k);
    return -1;
}

bool BBMgr_IceraLayout::Listed(uint32_t socket, uint32_t block) const {
    for (uint32_t e = 0; e < m_bad_blk_listed[socket]; ++e)
        if (m_bad_blk_list_p[socket][e].block == block) return true;
    return false;
}

void BBMgr_IceraLayout::ReadKeys() {
    m_dwNumHeaderCpy = 4;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_host_p->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    m_host_p->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    m_host_p->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    m_host_p->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
    m_host_p->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
    // Without a header copy the scan would read no page and hand over an
    // empty table, taking every factory bad block for good.
    if (m_dwNumHeaderCpy == 0) Refuse(__LINE__, "ICERA: Header Copies must be at least 1.");
    if (m_dwMaxBBallowedWithinHeaderArea >= m_dwNumHeaderCpy - 1) Refuse(__LINE__, "Too many BB allowed in header area!");
}

void BBMgr_IceraLayout::Partitions() {
    const uint32_t n = N();
    for (uint32_t k = 0; k < icera::kParts; ++k) {
        uint32_t v = 0;
        if (k == 0) {
            m_fs_part_start[0] = m_dwImageFSStartBlock;
        } else {
            m_fs_part_start[k] = n;
            if (m_host_p->SFValueGet(kStartKeys[k], &v) && v > m_fs_part_start[k - 1] && v < n) m_fs_part_start[k] = v;
        }
        m_fs_part_blocks[k] = m_fs_part_start[k] < n ? n - m_fs_part_start[k] : 0;
        if (m_host_p->SFValueGet(kBlocksKeys[k], &v) && v != 0 && v < m_fs_part_blocks[k]) m_fs_part_blocks[k] = v;
    }
    for (uint32_t k = 0; k < icera::kParts; ++k) {
        m_fs_part_bb_max[k] = m_blk_bad_max;
        if (!Used(k)) continue;
        for (uint32_t j = 0; j < icera::kParts; ++j) {
            if (!(m_fs_part_start[j] < n && m_fs_part_start[j] > m_fs_part_start[k])) continue;
            const int64_t room = int64_t{m_fs_part_start[j]} - (int64_t{m_fs_part_start[k]} + m_fs_part_blocks[k]);
            if (room < 0) {
                dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                          static_cast<int>(k), m_fs_part_start[k], m_fs_part_blocks[k], static_cast<int>(room));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", static_cast<int>(j), m_fs_part_start[j]);
                Refuse(__LINE__, "FS partition settings overlapped!");
            }
            m_fs_part_bb_max[k] = static_cast<uint32_t>(room);
            break;
        }
    }
    const uint64_t bootEnd = uint64_t{m_dwNumHeaderCpy} + uint64_t{m_dwBootCodeBlocks} * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < bootEnd) Refuse(__LINE__, "Filesystem start block error");
    m_boot_bb_max = static_cast<uint32_t>(m_dwImageFSStartBlock - bootEnd);
}

uint8_t* BBMgr_IceraLayout::Take(uint8_t*& p, uint32_t bytes) {
    if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(bytes));
    if (p == nullptr) Refuse(__LINE__, "Not enough memory for the header pages");
    return p;
}

void BBMgr_IceraLayout::Buffers() {
    for (uint32_t i = 0; i < 4; ++i) {
        Take(m_hdr_page_p[i], m_page_sz_bytes);
        Take(m_bitmap_page_p[i], m_page_sz_bytes);
        Take(m_ecc_page_p[i], m_page_sz_bytes);
    }
}

void BBMgr_IceraLayout::SelectBlocks() {
    const uint32_t n = N();
    const uint64_t bootEnd = uint64_t{m_dwNumHeaderCpy} + uint64_t{m_dwBootCodeBlocks} * m_dwBootCodeCopies;
    for (uint64_t b = bootEnd; b < m_dwImageFSStartBlock && b < m_dev_blocks; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), false);
    for (uint32_t b = m_dwImageFSStartBlock; b < n; ++b)
        if (FindFSPartition(static_cast<int>(b)) < 0) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    for (uint32_t& c : m_bad_blk_listed) c = 0;
}

void BBMgr_IceraLayout::Initialize() {
    dbgprintf("%s::Initialize ()\n", m_design.className);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n", m_mainarea_sz_bytes,
              m_spare_sz_bytes, m_page_sz_bytes);
    BadBlockMgr::Initialize();
    ReadKeys();
    Partitions();
    Buffers();
    SelectBlocks();
    if (m_img_blocks > m_dev_blocks) Refuse(__LINE__, "Image blks exceed device blks");
    if (m_blk_bad_max >= m_dev_blocks) Refuse(__LINE__, "UBA start block is in RBA area.");
    m_host_p->BlockSelectCommit();
    if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_dev_blocks));
    if (m_BadBlockInfo_p == nullptr) ExcErrorMsg(ERR_ASSERT, __LINE__, m_design.file, "assert failed: m_BadBlockInfo_p");
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    dbgprintf("%s:\n", m_design.className);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", m_dwNumHeaderCpy,
              m_dwMaxBBallowedWithinHeaderArea);
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n", m_dwBootCodeBlocks,
              m_dwBootCodeCopies, m_dwImageFSStartBlock);
    for (uint32_t k = 0; k < icera::kParts; ++k)
        if (Used(k))
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", static_cast<int>(k),
                      m_fs_part_start[k], m_fs_part_blocks[k], m_fs_part_bb_max[k]);
}

void BBMgr_IceraLayout::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (block < m_dwNumHeaderCpy) {
        for (uint32_t i = 0; i < 4; ++i) physical[i] = block;
        return;
    }
    if (block < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(block, physical, m_dwNumHeaderCpy);
        return;
    }
    const int k = FindFSPartition(static_cast<int>(block));
    BlockNumTranslate_Skip(block, physical, k >= 0 ? m_fs_part_start[k] : m_dwImageFSStartBlock);
}

void BBMgr_IceraLayout::Wide(uint8_t* page) {
    if (m_dev_word_size == 2) BBMgr_SwapEndian(std::span<uint8_t>(page, m_page_sz_bytes), 0, {}, 16);
}

void BBMgr_IceraLayout::Record(uint32_t socket, uint32_t block, uint8_t* page, const uint32_t copies[4][4],
                               const uint32_t last[4]) {
    PutLe32(page + 16, m_dev_blocks);
    page[20] = static_cast<uint8_t>(block);
    page[21] = page[22] = page[23] = 0;
    PutLe32(page + 24, copies[0][socket]);
    PutLe32(page + 28, copies[1][socket]);
    PutLe32(page + 32, copies[2][socket]);
    PutLe32(page + 36, copies[3][socket]);
    if (m_design.code == icera::Code::kBch4) PutLe32(page + 56, last[socket]);
    PutLe32(page, icera::CalculateChecksumI4(std::span<const uint8_t>(page + 4, 56)));
}

void BBMgr_IceraLayout::Bitmap(uint32_t socket, uint8_t* page) {
    std::memset(page, 0x00, m_mainarea_sz_bytes);
    std::memset(page + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
    for (uint32_t e = 0; e < m_bad_blk_listed[socket]; ++e) {
        const uint32_t b = m_bad_blk_list_p[socket][e].block;
        if (b < m_dev_blocks && b / 8 < m_mainarea_sz_bytes) page[b / 8] |= static_cast<uint8_t>(1u << (b % 8));
    }
}

void BBMgr_IceraLayout::Codes(uint8_t* page) {
    const uint32_t pieces = Pieces();
    for (uint32_t j = 0; j < pieces; ++j) {
        const uint32_t at = CodeAt(j);
        if (m_design.code == icera::Code::kSixteenBit) {
            if (at + 2 > m_page_sz_bytes) return;
            page[at] = page[at + 1] = 0;
            const uint32_t c = icera::mphalnand_ECCCalculate(std::span<const uint8_t>(page + icera::kPiece * j, icera::kPiece));
            page[at] = static_cast<uint8_t>(c);
            page[at + 1] = static_cast<uint8_t>(c >> 8);
        } else {
            if (at + 8 > m_page_sz_bytes) return;
            const uint32_t len = j + 1 == pieces ? icera::kPiece - 8 : icera::kPiece;
            icera::CalculateParity(std::span<const uint8_t>(page + icera::kPiece * j, len),
                                     std::span<uint8_t, 8>(page + at, 8));
        }
    }
}

void BBMgr_IceraLayout::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_dwNumHeaderCpy) return;
    const uint8_t* image = data[0];
    if (page <= 1) {
        uint32_t copies[4][4], last[4] = {};
        if (page == 0) {
            for (uint32_t k = 0; k < 4; ++k)
                BlockNumTranslate_Skip(m_dwNumHeaderCpy + k * m_dwBootCodeBlocks, copies[k], m_dwNumHeaderCpy);
            if (m_design.code == icera::Code::kBch4)
                BlockNumTranslate_Skip(m_dwNumHeaderCpy + 4 * m_dwBootCodeBlocks - 1, last, m_dwNumHeaderCpy);
        }
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t* built = page == 0 ? m_hdr_page_p[i] : m_bitmap_page_p[i];
            if (page == 0) {
                std::memcpy(built, image, m_page_sz_bytes);
                Wide(built);
                Record(i, block, built, copies, last);
            } else {
                Bitmap(i, built);
            }
            uint8_t* out = m_ecc_page_p[i];
            std::memset(out, 0xFF, m_page_sz_bytes);
            std::memcpy(out, built, m_page_sz_bytes);
            Codes(out);
            Wide(out);
            data[i] = out;
            // A socket without a boot copy block has left the job: its record
            // would name no block.
            bool none = false;
            for (uint32_t k = 0; page == 0 && k < 4; ++k) none = none || copies[k][i] == kNoPhysicalBlock;
            if (none) data[i] = nullptr;
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea == 0) return;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!Listed(i, block)) continue;
        mode = DATA_MODE_SET;
        data[i] = nullptr;
    }
}

// ---------------------------------------------------------------- the scan

int BBMgr_IceraLayout::BB_InitialHandleBBMark() {
    m_last_table_page = 0xFFFFFFFFu;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_IceraLayout::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_dwNumHeaderCpy) return 0;
    block = index;
    page = 1;
    return 1;
}

// One 16-bit entry per bus word: on an 8-bit bus the byte in its low half.
void BBMgr_IceraLayout::ReadBack(uint8_t* dst, const uint16_t* words) const {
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

bool BBMgr_IceraLayout::CodesHold(uint32_t dut, int index, uint8_t* page) {
    if (m_design.code == icera::Code::kBch4) {
        // The spare area as read against the one the codes give.
        uint8_t* saved = static_cast<uint8_t*>(m_host_p->MemAlloc(m_spare_sz_bytes));
        if (saved == nullptr) Refuse(__LINE__, "Not enough memory for the table check");
        std::memcpy(saved, page + m_mainarea_sz_bytes, m_spare_sz_bytes);
        Codes(page);
        const bool same = std::memcmp(saved, page + m_mainarea_sz_bytes, m_spare_sz_bytes) == 0;
        m_host_p->MemFree(saved);
        if (!same) m_host_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
        return same;
    }
    for (uint32_t j = 0; j < Pieces(); ++j) {
        const uint32_t at = CodeAt(j);
        if (at + 2 > m_page_sz_bytes) break;
        const uint32_t stored = page[at] | (uint32_t{page[at + 1]} << 8);
        page[at] = page[at + 1] = 0;
        const uint32_t real = icera::mphalnand_ECCCalculate(std::span<const uint8_t>(page + icera::kPiece * j, icera::kPiece));
        if ((real & 0xFFFFu) != stored) {
            dbgprintf("%s::BB_TableAnalyzeResult pageindex = #%d\n", m_design.className, index);
            dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n",
                      static_cast<int>(dut), j, at, icera::kPiece * j);
            dbgprintf("ecc = 0x%X, realecc = 0x%X\n", stored, real);
            m_host_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            return false;
        }
        page[at] = static_cast<uint8_t>(stored);
        page[at + 1] = static_cast<uint8_t>(stored >> 8);
    }
    return true;
}

int BBMgr_IceraLayout::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_dwNumHeaderCpy || m_BadBlockInfo_p == nullptr) return 0;
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    const uint32_t active = LM_Phapi::ActiveDUTMaskGet() & 0xFu;
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || data[i] == nullptr) continue;
        uint8_t* page = m_ecc_page_p[i];
        std::memset(page, 0xFF, m_page_sz_bytes);
        ReadBack(page, data[i]);
        Wide(page);
        if (!CodesHold(i, index, page)) return 0;
        // The bitmap: a block of every set bit, within the device.
        for (uint32_t j = 0; j < m_mainarea_sz_bytes && 8 * uint64_t{j} < m_dev_blocks; ++j)
            for (uint32_t k = 0; k < 8; ++k)
                if ((page[j] >> k) & 1u) {
                    const uint32_t b = 8 * j + k;
                    if (b < m_dev_blocks) m_BadBlockInfo_p[b] = static_cast<uint8_t>(m_BadBlockInfo_p[b] | (1u << i));
                }
    }
    m_last_table_page = static_cast<uint32_t>(index);
    return 1;
}

int BBMgr_IceraLayout::BB_GetBadBlockInfo(uint8_t* table) {
    if (table == nullptr || m_BadBlockInfo_p == nullptr || m_last_table_page + 1 != m_dwNumHeaderCpy) return 0;
    std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

// ---------------------------------------------------------------- the budgets

bool BBMgr_IceraLayout::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t h = m_dwNumHeaderCpy, f = m_dwImageFSStartBlock;
    char line[160];
    auto report = [&](uint32_t i) { return m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1); };
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t header = 0, boot = 0, part[icera::kParts] = {};
        for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
            const uint32_t b = m_bad_blk_list_p[i][e].block;
            if (b < h) ++header;
            else if (b < f) ++boot;
            for (uint32_t k = 0; k < icera::kParts; ++k)
                if (Used(k) && m_fs_part_start[k] <= b &&
                    b < uint64_t{m_fs_part_start[k]} + m_fs_part_blocks[k] + m_fs_part_bb_max[k])
                    ++part[k];
        }
        const int socket = static_cast<int>(SocketNumChange(i + 1));
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(header), socket, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
            m_host_p->EvtLogPost(line);
            if (!report(i)) return true;
        } else if (boot > m_boot_bb_max) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(boot), socket, static_cast<int>(m_boot_bb_max));
            m_host_p->EvtLogPost(line);
            if (!report(i)) return true;
        } else {
            for (uint32_t k = 0; k < icera::kParts; ++k) {
                if (!Used(k) || static_cast<int32_t>(part[k]) <= static_cast<int32_t>(m_fs_part_bb_max[k])) continue;
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                              static_cast<int>(part[k]), static_cast<int>(k), socket,
                              static_cast<int>(m_fs_part_bb_max[k]));
                m_host_p->EvtLogPost(line);
                if (!report(i)) return true;
            }
        }
    }
    return false;
}
