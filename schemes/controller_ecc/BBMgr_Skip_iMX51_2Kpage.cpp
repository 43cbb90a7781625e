// Scheme 197, Skip_iMX51_2Kpage: the image placed by the skip rule; the SMP
// partition list ("SMP Partition Number", "SMP Partition N Start/End/Length"
// in main-area bytes) decides which blocks are programmed; page 0 of the
// last two logical blocks carries a two-bit table of the socket's bad blocks,
// the mirror ("1tbB") in block D - 2, the main copy ("Bbt0") in D - 1, each
// on the highest good blocks counted down from the device end.
//
//   table page (P = page bytes)
//   0 .. 511     two-bit entries of blocks 0 .. 2047 (11 good, 00 bad)
//   512 .. 519   "Bbt0" (or "1tbB") 01 FF FF FF
//   520 .. 527   ECC_Skip_iMX51_8BYTE of bytes 0 .. 519
//   528 .. P-1   0xFF
//
// ECC_Skip_iMX51_8BYTE: BCH over GF(2^13) by 0x201B, t = 4, of the 520
// bytes complemented, as 16-bit words formed low byte first and taken from
// bit 15 down; V = NOT (r * 2^12) as 64 bits, stored as its four 16-bit
// words from the most significant one down, each low byte first. An
// all-0xFF sector codes to eight 0xFF bytes.
#include <cstdio>
#include <array>
#include <cstring>
#include <vector>

#include "BBMgr_PartitionMaps.h"
#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "BchEngine.h"
#include "schemes/controller_ecc/Imx51Code.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_iMX51_2Kpage";
constexpr uint32_t kParts = 16, kSector = 520, kTableBlocks = 2048;
constexpr uint8_t kMainPattern[8] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF};    // table1
constexpr uint8_t kMirrorPattern[8] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF};  // table0
}  // namespace

namespace imx51 {

void ECC_Skip_iMX51_8BYTE(const uint8_t* data, uint8_t* ecc) {
    const bch::Code& code = bch::T4Msb520PairSwapped();
    // The code of the complemented sector: by linearity the sector's code
    // plus the code of all ones.
    static const std::array<uint8_t, 7> ones = [] {
        std::array<uint8_t, 7> r{};
        const std::vector<uint8_t> ff(kSector, 0xFF);
        bch::T4Msb520PairSwapped().Encode(ff, r);
        return r;
    }();
    uint8_t r[8] = {};
    code.Encode(std::span<const uint8_t>(data, kSector), std::span<uint8_t>(r, 7));
    for (uint32_t n = 0; n < 7; ++n) r[n] ^= ones[n];
    // r * 2^12 in 64 bits is the 7 bytes then 0x00; complemented, its words
    // most significant first, each low byte first.
    for (uint32_t w = 0; w < 4; ++w) {
        ecc[2 * w] = static_cast<uint8_t>(~r[2 * w + 1]);
        ecc[2 * w + 1] = static_cast<uint8_t>(~r[2 * w]);
    }
}

}  // namespace imx51

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip {
public:
    BBMgr_Skip_iMX51_2Kpage(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                            uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                            uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                            uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                     dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
        m_main_bytes = m_mainarea_sz_words * m_dev_word_size;
        m_spare_bytes = m_spare_sz_words * m_dev_word_size;
        m_page_bytes = m_main_bytes + m_spare_bytes;
        m_block_bytes = m_page_bytes * m_pages_per_blk;
        uint32_t offset = 0;
        if (!m_host_p->SFValueGet("Bad Block Marker Offset", &offset)) offset = 0;
        m_bb_mark_offset = offset;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Skip_iMX51_2Kpage() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override { BadBlockMgr::NewDevicesNotify(); }
    bool BadBlocksReadNotify() override;

    static void ParseBlockNum(uint32_t block, uint32_t& index, uint32_t& mask) {
        static constexpr uint32_t kMask[4] = {0xFC, 0xF3, 0xCF, 0x3F};
        index = block / 4;
        mask = kMask[block % 4];
    }
    void MapBlocks() {}

private:
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, kFile, msg);
    }
    void ReadPartitions();
    void SelectBlocks();
    uint8_t* Mirror(uint32_t socket) const { return m_bbt_buf_p + uint64_t{2 * socket} * m_page_bytes; }
    uint8_t* Main(uint32_t socket) const { return m_bbt_buf_p + uint64_t{2 * socket + 1} * m_page_bytes; }
    void EmptyTables();
    void TableBlocks(uint32_t socket);

    uint32_t m_main_bytes = 0, m_spare_bytes = 0, m_page_bytes = 0, m_block_bytes = 0;
    uint32_t* m_blk_map_p[4] = {};
    uint32_t m_xlat[4] = {};
    uint32_t m_partStart[kParts] = {}, m_partEnd[kParts] = {}, m_partLength[kParts] = {}, m_partSize[kParts] = {};
    uint32_t m_numPartitions = 0;
    uint8_t* m_bbt_buf_p = nullptr;  // per socket its mirror page, then its main page, P bytes each
};

BB_SCHEME_REGISTER(BBMgr_Skip_iMX51_2Kpage, 197, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage");

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
    dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    for (uint32_t*& m : m_blk_map_p) {
        if (m != nullptr) m_host_p->MemFree(m);
        m = nullptr;
    }
    if (m_bbt_buf_p != nullptr) m_host_p->MemFree(m_bbt_buf_p);
    m_bbt_buf_p = nullptr;
}

// Byte addresses in the main area: B = pages per block x main bytes. An End
// of all ones would wrap, a count above 16 run off the arrays, and a Length
// rounded up past the partition select the next one's blocks.
void BBMgr_Skip_iMX51_2Kpage::ReadPartitions() {
    BB_SF_REQUIRED("SMP Partition Number", &m_numPartitions);
    if (m_numPartitions > kParts) Refuse(__LINE__, "SMP Partition Number exceeds 16.");
    const uint32_t b = m_pages_per_blk * m_main_bytes;
    for (uint32_t n = 0; n < m_numPartitions; ++n) {
        const int k = static_cast<int>(n) + 1;
        uint32_t start = 0, end = 0, length = 0;
        SFValueGetPrivate(partlayer::KeyName("SMP Partition %d Start", k).text, &start, __LINE__, kFile);
        SFValueGetPrivate(partlayer::KeyName("SMP Partition %d End", k).text, &end, __LINE__, kFile);
        SFValueGetPrivate(partlayer::KeyName("SMP Partition %d Length", k).text, &length, __LINE__, kFile);
        if (end == 0xFFFFFFFFu) Refuse(__LINE__, "Partition End Address is invalid value.");
        m_partStart[n] = start / b;
        m_partEnd[n] = (end + 1) / b - 1;
        m_partLength[n] = static_cast<uint32_t>((uint64_t{length} + b - 1) / b);
        m_partSize[n] = m_partEnd[n] - m_partStart[n] + 1;
        if (m_partEnd[n] >= m_dev_blocks) Refuse(__LINE__, "Partition End Address exceeds device size.");
        if (int64_t{m_partLength[n]} > int64_t{m_partEnd[n]} - m_partStart[n] + 1)
            Refuse(__LINE__, "Partition Length exceeds the partition.");
    }
}

void BBMgr_Skip_iMX51_2Kpage::SelectBlocks() {
    FlashProgAPI& host = *m_host_p;
    uint64_t next = 0;  // the first block the partitions did not reach
    for (uint32_t n = 0; n < m_numPartitions; ++n) {
        const uint64_t first = m_partStart[n], dataEnd = first + m_partLength[n];
        for (uint64_t x = first; x < dataEnd && x < m_dev_blocks; ++x)
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(x), true);
        for (uint64_t x = dataEnd; x <= m_partEnd[n] && x < m_dev_blocks; ++x)
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(x), false);
        next = uint64_t{m_partEnd[n]} + 1;
    }
    for (uint64_t x = next; x < m_dev_blocks; ++x)
        host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(x), x + 2 >= m_dev_blocks);
    host.BlockSelectCommit();
}

// Every socket's two pages: 0xFF, the pattern at 512 and the code of the
// 520-byte sector at 520.
void BBMgr_Skip_iMX51_2Kpage::EmptyTables() {
    std::memset(m_bbt_buf_p, 0xFF, uint64_t{8} * m_page_bytes);
    for (uint32_t i = 0; i < 4; ++i) {
        std::memcpy(Mirror(i) + 512, kMirrorPattern, 8);
        std::memcpy(Main(i) + 512, kMainPattern, 8);
    }
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    // The scan reads the mark at this spare byte (the answer's low byte).
    if ((m_bb_mark_offset & 0xFFu) >= m_spare_bytes) Refuse(__LINE__, "Bad Block Marker Offset beyond the spare area.");
    ReadPartitions();
    if (m_main_bytes != 2048) {
        dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, kFile, nullptr);
    }
    if (m_dev_blocks > kTableBlocks) Refuse(__LINE__, "Devices with more than 2048 blocks are not supported.");
    const uint64_t mapBytes = uint64_t{m_dev_blocks} * 4;
    for (uint32_t*& m : m_blk_map_p) {
        if (m == nullptr) m = static_cast<uint32_t*>(m_host_p->MemAlloc(static_cast<uint32_t>(mapBytes)));
        if (m == nullptr) partlayer::Raise(*m_host_p, ERR_WORKSPACE, __LINE__, kFile, "Not enough memory for the block maps");
        std::memset(m, 0xFF, mapBytes);
    }
    SelectBlocks();
    if (m_bbt_buf_p == nullptr) m_bbt_buf_p = static_cast<uint8_t*>(m_host_p->MemAlloc(8 * m_page_bytes));
    if (m_bbt_buf_p == nullptr) Refuse(__LINE__, "Not enough memory for the table pages");
    EmptyTables();
    for (uint32_t i = 0; i < 4; ++i) {
        imx51::ECC_Skip_iMX51_8BYTE(Mirror(i), Mirror(i) + kSector);
        imx51::ECC_Skip_iMX51_8BYTE(Main(i), Main(i) + kSector);
    }
}

void BBMgr_Skip_iMX51_2Kpage::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        physical[i] = m_blk_map_p[i] != nullptr && block < m_dev_blocks ? m_blk_map_p[i][block] : kNoPhysicalBlock;
}

// The two table pages on the highest good blocks from the device end, the
// main copy highest. A table block that also receives a selected logical
// block's data would get both: that socket fails instead.
void BBMgr_Skip_iMX51_2Kpage::TableBlocks(uint32_t i) {
    uint32_t* map = m_blk_map_p[i];
    const partwalk::BadList bad(m_bad_blk_list_p[i], m_bad_blk_listed[i]);
    uint32_t found = 0;
    map[m_dev_blocks - 1] = map[m_dev_blocks - 2] = kNoPhysicalBlock;
    for (uint32_t b = m_dev_blocks; b-- > 0 && found < 2;) {
        if (bad.Contains(b)) continue;
        map[m_dev_blocks - 1 - found] = b;
        ++found;
    }
    for (uint32_t l = 0; l + 2 < m_dev_blocks; ++l) {
        const uint32_t to = map[l];
        if (to == kNoPhysicalBlock || (to != map[m_dev_blocks - 1] && to != map[m_dev_blocks - 2])) continue;
        if (!m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, l)) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Skt%d: data block %d lands on table block %d",
                      static_cast<int>(SocketNumChange(i + 1)), static_cast<int>(l), static_cast<int>(to));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
        return;
    }
}

// Every scan starts the tables afresh: new devices never carry the
// previous devices' bad blocks.
bool BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t*& m : m_blk_map_p) std::memset(m, 0xFF, uint64_t{m_dev_blocks} * 4);
    const uint32_t top = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    for (uint32_t k = 0; k < top; ++k) {
        BBMgr_Skip::BlockNumTranslate(k, m_xlat);
        for (uint32_t i = 0; i < 4; ++i) m_blk_map_p[i][k] = m_xlat[i];
    }
    EmptyTables();
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
            const uint32_t b = m_bad_blk_list_p[i][e].block;
            if (b >= kTableBlocks) continue;
            uint32_t index = 0, mask = 0;
            ParseBlockNum(b, index, mask);
            Mirror(i)[index] &= static_cast<uint8_t>(mask);
            Main(i)[index] &= static_cast<uint8_t>(mask);
        }
        imx51::ECC_Skip_iMX51_8BYTE(Mirror(i), Mirror(i) + kSector);
        imx51::ECC_Skip_iMX51_8BYTE(Main(i), Main(i) + kSector);
        if (m_dev_blocks >= 2) TableBlocks(i);
    }
    return false;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                          ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0 || block + 2 < m_dev_blocks || block >= m_dev_blocks) return;
    mode = DATA_MODE_SET;
    const bool main = block == m_dev_blocks - 1;
    for (uint32_t i = 0; i < 4; ++i) data[i] = main ? Main(i) : Mirror(i);
}
