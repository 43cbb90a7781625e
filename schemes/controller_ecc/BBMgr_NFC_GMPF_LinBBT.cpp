// Scheme 160, Multi-Partition w NFC an BBT: up to 16 partitions ("QMP
// Partition N Start/End/Length", N = 1 .. 16, all required, device blocks,
// End inclusive, Start all ones = unused; used partitions ascending and
// apart), bad blocks skipped inside each partition (the cursor walk), only
// the partitions' data blocks in the program list, bad blocks filled with
// zeros on the first program.
//
// Each socket gets one table page of its own bad blocks, written as page 0
// of every data block of the last used partition (none when only the first
// partition's Start is used); every other page is the image's.
//
//   table page, P = page bytes (main + spare)
//   0 .. 511     two-bit table: block b in bits 2(b mod 4) + 1 .. 2(b mod 4)
//                of byte b / 4; 11 good, 00 a listed bad block
//   512 .. 518   8-bit bus:  42 62 74 30 01 FF FF  ("Bbt0", version 1)
//                16-bit bus: 62 42 30 74 FF 01 FF  (the signature's pairs
//                exchanged; table and check bytes are not)
//   519 .. 527   NFC sector Reed-Solomon code of bytes 0 .. 518
//   528 .. P-1   0xFF
//
// Mark table: the NFC partition schemes' 64 codes (partlayer::NfcMarkCodes).
#include <cstdio>
#include <cstring>
#include <utility>

#include "BBMgr_PartitionMaps.h"
#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "schemes/controller_ecc/TwoBitTable.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {
constexpr const char* kFile = "BBMgr_NFC_GMPF_LinBBT";
constexpr uint32_t kParts = 16, kUnused = 0xFFFFFFFFu;
constexpr uint32_t kTableEntries = 2048;  // the page holds 512 table bytes
constexpr uint32_t kTablePageBytes = 528;
constexpr partlayer::SchemeTexts kTexts{kFile, "Not enough blocks in partition %d on DUT%d \n"};
constexpr const char* kNoMemory = "No Enough memory allocated\n";
}  // namespace

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    BBMgr_NFC_GMPF_LinBBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                          uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                          uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t wholeUserDataSize, uint32_t markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_NFC_GMPF_LinBBT() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override { BlockNumTranslate(block, physical, 0); }
    // The socket maps; start is not used. A logical block without a
    // physical block (outside every partition, or past a socket's last good
    // block) is left out on that socket.
    void BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start) override {
        (void)start;
        BBMgr_PartitionMaps::BlockNumTranslate(block, physical);
    }
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_specialMark_p; }
    int FillBadBlocksWithZeros() override { return 1; }
    bool IsPartitionUsed(uint32_t n) const { return n < kParts && m_part_start[n] != kUnused; }

    void MapBlocks();

private:
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, kFile, msg);
    }
    void ReadPartitions();
    void SelectBlocks();
    void BuildTablePage(uint32_t socket);

    uint32_t m_part_start[kParts] = {};
    uint32_t m_part_end[kParts] = {};
    uint32_t m_part_length[kParts] = {};
    uint32_t m_part_span[kParts] = {};
    uint32_t m_part_bad_cnt[4][kParts] = {};
    uint16_t* m_specialMark_p = nullptr;
    uint32_t m_bbt_first_blk = 0;
    uint8_t* m_bbt_page_p[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_NFC_GMPF_LinBBT, 160, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT");

BBMgr_NFC_GMPF_LinBBT::BBMgr_NFC_GMPF_LinBBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                             uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords,
                                             FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart,
                                             uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                             uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_PartitionMaps(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                          dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                          markOffset) {
    if (m_dev_word_size != 1 && m_dev_word_size != 2) Refuse(__LINE__, "device data width specified niether 16 nor 8!?");
    m_specialMark_p = static_cast<uint16_t*>(ose::heap_alloc(partlayer::kNfcMarkCodes * sizeof(uint16_t)));
    if (m_specialMark_p == nullptr) Refuse(__LINE__, "Not enough memory for the bad block mark table");
    partlayer::NfcMarkCodes(std::span<uint16_t, partlayer::kNfcMarkCodes>(m_specialMark_p, partlayer::kNfcMarkCodes),
                            m_dev_word_size);
}

BBMgr_NFC_GMPF_LinBBT::~BBMgr_NFC_GMPF_LinBBT() {
    dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
    for (uint8_t*& p : m_bbt_page_p) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
    ose::heap_free(m_specialMark_p);
    m_specialMark_p = nullptr;
}

// Start, End and Length of partition 1, then of 2, ...; an End beyond the
// device (not all ones) is refused before the next partition's keys.
void BBMgr_NFC_GMPF_LinBBT::ReadPartitions() {
    for (uint32_t n = 0; n < kParts; ++n) {
        const int k = static_cast<int>(n) + 1;
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Start", k).text, &m_part_start[n], __LINE__, kFile);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d End", k).text, &m_part_end[n], __LINE__, kFile);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Length", k).text, &m_part_length[n], __LINE__, kFile);
        m_part_span[n] = m_part_end[n] - m_part_start[n] + 1;
        if (m_part_end[n] > m_dev_blocks && m_part_end[n] != kUnused)
            Refuse(__LINE__, "Partition End Address exceeds device size.");
    }
}

// Every block out of the program list, then each used partition's data
// blocks in (each set applies at once: no commit). The table page goes to
// page 0 of every data block from the last used partition's Start on, so
// the used partitions must lie ascending and apart, and a Length must fit
// its partition (else span - Length wraps and data blocks map to nothing).
void BBMgr_NFC_GMPF_LinBBT::SelectBlocks() {
    FlashProgAPI& host = *m_host_p;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_bbt_first_blk = m_dev_blocks;
    int64_t prevEnd = -1;
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const uint32_t start = m_part_start[n];
        if (static_cast<int32_t>(start) < 0 || start > m_dev_blocks)
            Refuse(__LINE__, "Partition Start Address is invalid value.");
        const uint64_t dataEnd = uint64_t{start} + m_part_length[n];
        if (static_cast<int32_t>(m_part_length[n]) < 0 || dataEnd > m_dev_blocks)
            Refuse(__LINE__, "Partition Length is invalid value.");
        if (m_part_end[n] != kUnused && int64_t{m_part_length[n]} > int64_t{m_part_end[n]} - start + 1)
            Refuse(__LINE__, "Partition Length exceeds the partition (End - Start + 1).");
        if (int64_t{start} <= prevEnd)
            Refuse(__LINE__, "Partitions overlap or are out of ascending order.");
        prevEnd = m_part_end[n];
        for (uint32_t b = start; b < dataEnd; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        m_bbt_first_blk = start;
    }
    if (m_bbt_first_blk == m_part_start[0]) m_bbt_first_blk = m_dev_blocks;
}

void BBMgr_NFC_GMPF_LinBBT::Initialize() {
    BadBlockMgr::Initialize();
    // The table page has room for 2048 blocks, and needs 528 bytes.
    if (m_dev_blocks > kTableEntries) Refuse(__LINE__, "Devices with more than 2048 blocks are not supported.");
    if (m_page_sz_bytes < kTablePageBytes) Refuse(__LINE__, "The table page needs pages of at least 528 bytes.");
    ReadPartitions();
    SelectBlocks();
    MapsAllocate(kFile);
    for (uint8_t*& p : m_bbt_page_p) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
        if (p == nullptr) Refuse(__LINE__, kNoMemory);
    }
}

void BBMgr_NFC_GMPF_LinBBT::BuildTablePage(uint32_t socket) {
    uint8_t* page = m_bbt_page_p[socket];
    std::memset(page, 0xFF, m_page_sz_bytes);
    const std::span<uint8_t> all(page, m_page_sz_bytes);
    twobit::WriteSignature(all, 512, false);
    if (m_dev_word_size == 2) {
        for (uint32_t n = 512; n < 518; n += 2) std::swap(page[n], page[n + 1]);
    }
    twobit::ClearEntries(all, twobit::Offsets::kPlain, m_bad_blk_list_p[socket], m_bad_blk_listed[socket],
                         m_dev_blocks);
    nfc::calc_ecc(std::span<const uint8_t, nfc::kDataBytes>(page, nfc::kDataBytes),
                  std::span<uint8_t, 16>(page + 512, 16));
    dbgprintf("\n ECC for Socket# %d: ", static_cast<int>(4 - socket));
    for (uint32_t n = 0; n < nfc::kCheckBytes; ++n) dbgprintf("%02X ", page[nfc::kCheckAt + n]);
    dbgprintf("\n");
}

bool BBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify() {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    for (uint32_t i = 0; i < 4; ++i)
        if (m_bbt_page_p[i] != nullptr) BuildTablePage(i);
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    MapBlocks();
    return false;
}

// Per socket and used partition: the spare check, then the cursor walk of
// Start .. End from Start. An area short of good blocks runs on into the
// blocks behind it (the socket has been reported and leaves the job);
// entries past the device's last block have no physical block.
void BBMgr_NFC_GMPF_LinBBT::MapBlocks() {
    dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_dwBlockMap[i] == nullptr) continue;
        MapReset(i);
        const partwalk::BadList bad = SocketList(i);
        for (uint32_t n = 0; n < kParts; ++n) {
            m_part_bad_cnt[i][n] = 0;
            if (!IsPartitionUsed(n)) continue;
            const partlayer::Partition p =
                partlayer::InPlace(n, m_part_start[n], m_part_end[n], m_part_length[n], m_part_span[n],
                                   int64_t{m_dev_blocks} - 1);
            m_part_bad_cnt[i][n] = MapPartition(i, p, kTexts, bad);
        }
    }
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                        ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, kFile, nullptr);
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_bbt_first_blk || page != 0) return;
    dbgprintf("\n Location of BBT is Block# %d; page %d\n", static_cast<int>(block), static_cast<int>(page));
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) data[i] = m_bbt_page_p[i];
}

void BBMgr_NFC_GMPF_LinBBT::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uint8_t* ptrs[4];
    BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
    data = ptrs[0];
}
