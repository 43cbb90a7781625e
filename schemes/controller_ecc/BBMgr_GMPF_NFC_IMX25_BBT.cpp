// Scheme 252, Generic MPF NFC IMX25 BBT: the 16-partition frame
// (BBMgr_GenericMpfFrame.h) with the i.MX25 controller's bad-block table in
// the device's four top blocks. Its pages are rows of 528-byte sectors (512
// data, 16 spare bytes). Table page (page 0 of logical blocks D - 1 main and
// D - 2 mirror, D = device blocks), 0xFF where nothing is listed (2112 ..
// 2175 included on this device):
//
//   0 .. 511         table bytes 0 .. 511 (two bits per block, 11 good, 00 bad)
//   512 .. 515       "Bbt0" (main) or "1tbB" (mirror)
//   516              0x01, version
//   517, 518         0xFF, 0xFF
//   519 .. 527       Reed-Solomon ECC of sector 0 (bytes 0 .. 518)
//   528 .. 1039      table bytes 512 .. 1023 (D > 2048)
//   1047 .. 1055     ECC of sector 1 (bytes 528 .. 1046), when D / 4 > 512
//
// The field of block x is in page byte x / 4 (+ 16 when x > 2047): at most
// 4096 blocks. On a 16-bit bus every byte pair is exchanged before the ECC.
// The other pages of the two blocks are all 0xFF.
//
// Placement: the last partition is the table partition; logical D - 1 ..
// D - 4 go to the socket's four highest good blocks, in descending order.
// Power-up: page 0 of the last four blocks; a main record's table is merged.
#include <array>
#include <cstdio>
#include <cstring>

#include "BBMgr_GenericMpfFrame.h"
#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "seams/console.h"

namespace {

constexpr uint32_t kRecordAt = 512;
constexpr uint32_t kSector = 528;
constexpr uint32_t kMaxBlocks = 4096;
// The record and the ECC an erased sector holding it has.
constexpr uint8_t kMainRecord[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                     0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorRecord[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                       0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

constexpr gmpf::Design kDesign{
    .texts = {"BBMgr_GMPF_NFC_IMX25_BBT", "Not enough blocks in part %d on DUT%d \n",
              "Partition length exceeds part size.", "device data width specified niether 16 nor 8!?",
              "Too many bad (%d) blocks in part %d on DUT%d"},
    .lengthCheck = true,
    .printing = gmpf::Printing::kNone,
    .notUsedLine = false,
    .onFlashTable = true,
};

}  // namespace

class BBMgr_GMPF_NFC_IMX25_BBT : public BBMgr_GenericMpfFrame {
public:
    using BBMgr_GenericMpfFrame::BBMgr_GenericMpfFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    // The base, then every socket's table is looked for afresh.
    void NewDevicesNotify() override;
    int GetNumBlocksPreProg() override { return 0; }
    uint32_t GetPreProgBlock(uint32_t n, uint32_t physical[4]) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;

    // The nine ECC bytes of the 528-byte sector at page[offset].
    void ComputeNFC_ECC_IMX25(const uint8_t* page, uint8_t out[9], uint32_t offset);

protected:
    const gmpf::Design& Design() const override { return kDesign; }
    gmpf::Selection SelectionOf() const override { return gmpf::Selection::kLastFourFromEnd; }
    bool IsTablePartition(uint32_t k) const override { return k + 1 == m_NumPartitions; }
    void RowPartitionsCheck() override;
    void PlaceTables(uint32_t socket, uint32_t k) override;
    bool RowMarkCodes(uint16_t* codes) override;

private:
    void TablePageMake(uint32_t socket, uint32_t block);
    void TableFail(uint32_t socket, uint32_t k);
    uint32_t MarkOffset() const;
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX25_BBT, 252, "Generic MPF NFC IMX25 BBT", "BBMgr_GMPF_NFC_IMX25_BBT");

uint32_t BBMgr_GMPF_NFC_IMX25_BBT::MarkOffset() const {
    uint32_t offset = m_dev_word_size == 1 && m_mainarea_sz_words == 512 ? 5 : 0;
    m_host_p->SFValueGet("Bad Block Marker Offset", &offset);
    return offset;
}

void BBMgr_GMPF_NFC_IMX25_BBT::RowPartitionsCheck() {
    // The table's fields end at page byte 1039.
    if (m_dev_blocks > kMaxBlocks)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Device too large for the table page: at most 4096 blocks.");
    const uint32_t need = m_dev_blocks / 4 > 512 ? 2 * kSector : kSector;
    if (m_page_sz_bytes < need) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page too short for the table page.");
    // The user's mark code must lie below the end code.
    const uint32_t code = m_dev_word_size == 2 ? MarkOffset() / 2 : MarkOffset();
    if (code > gmpf::kMarkCodes - 2)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Bad Block Marker Offset beyond the mark table (0 .. 62).");
}

// Code P (5 on an 8-bit bus with 512-word main areas, else 0) and the
// user's offset: the byte (8-bit) or the word holding that byte (16-bit).
bool BBMgr_GMPF_NFC_IMX25_BBT::RowMarkCodes(uint16_t* codes) {
    const uint32_t preset = m_dev_word_size == 1 && m_mainarea_sz_words == 512 ? 5 : 0;
    const uint32_t offset = MarkOffset();
    if (m_dev_word_size == 1) {
        codes[preset] = 3;
        codes[offset] = 3;
    } else {
        codes[preset] = 1;
        codes[offset / 2] = 1;
    }
    return true;
}

void BBMgr_GMPF_NFC_IMX25_BBT::NewDevicesNotify() {
    BBMgr_GenericMpfFrame::NewDevicesNotify();
    for (uint32_t& b : m_TableBlockFound) b = 0;
}

void BBMgr_GMPF_NFC_IMX25_BBT::TableFail(uint32_t i, uint32_t k) {
    Post(kDesign.texts.tooManyLine, m_PartBadCount[i][k], k, SocketNumChange(i + 1));
    (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), m_PartBadCount[i][k], 0x4444);
}

// Logical D - 1 .. D - 4 onto the four highest good blocks, descending.
void BBMgr_GMPF_NFC_IMX25_BBT::PlaceTables(uint32_t i, uint32_t k) {
    const int64_t start = m_PartStart[k];
    const int64_t top = int64_t{m_dev_blocks} - 1;
    if (top < start) {
        TableFail(i, k);
        return;
    }
    const partwalk::BadList bad = SocketList(i);
    uint32_t* map = m_dwBlockMap[i];
    int64_t l = top, c = top;
    int64_t j = static_cast<int64_t>(bad.size()) - 1;
    uint32_t placed = 0;
    for (; placed < 4 && l >= start; ++placed, --l, --c) {
        while (j >= 0 && bad[static_cast<uint32_t>(j)] > c) --j;
        while (j >= 0 && bad[static_cast<uint32_t>(j)] == c) {
            --c;
            --j;
        }
        map[l] = c >= 0 ? static_cast<uint32_t>(c) : partwalk::kNoBlock;
        if (l != c)
            dbgprintf("Mapped socket: %d  BB/PP-table %d blocks to: %d \n", static_cast<int>(4 - i), static_cast<int>(l),
                      static_cast<int>(c));
        if (l - c > 4 || c < 0) TableFail(i, k);
    }
    if (placed < 4) TableFail(i, k);
}

void BBMgr_GMPF_NFC_IMX25_BBT::ComputeNFC_ECC_IMX25(const uint8_t* page, uint8_t out[9], uint32_t offset) {
    std::array<uint8_t, 16> spare{};
    nfc::calc_ecc(std::span<const uint8_t, nfc::kDataBytes>(page + offset, nfc::kDataBytes), spare);
    std::memcpy(out, spare.data() + nfc::kSpareCheckAt, nfc::kCheckBytes);
    dbgprintf("ECC : ");
    for (uint32_t n = 0; n < nfc::kCheckBytes; ++n) dbgprintf("%2X ", out[n]);
    dbgprintf("\n");
}

void BBMgr_GMPF_NFC_IMX25_BBT::TablePageMake(uint32_t i, uint32_t block) {
    uint8_t* buf = m_pPageBuf[i];
    const bool main = block == m_dev_blocks - 1;
    std::memcpy(buf + kRecordAt, main ? kMainRecord : kMirrorRecord, sizeof kMainRecord);
    // The routine against the ECC the erased sector with its record has.
    uint8_t ecc[9];
    ComputeNFC_ECC_IMX25(buf, ecc, 0);
    for (uint32_t j = 0; j < 9; ++j) {
        if (ecc[j] == buf[nfc::kCheckAt + j]) continue;
        Post("BB-TABLE ECC Calculation Error! %X %X %X ", j, buf[nfc::kCheckAt + j], ecc[j]);
        Refuse(ERR_ALGORITHM, __LINE__, "Bbt0 Signature has wrong ECC value.");
    }
    for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
        const uint32_t x = m_bad_blk_list_p[i][e].block;
        if (x >= m_dev_blocks) continue;
        const uint32_t at = x / 4 + (x > 2047 ? 16 : 0);
        static constexpr uint8_t kMask[4] = {0xFC, 0xF3, 0xCF, 0x3F};
        buf[at] &= kMask[x % 4];
        dbgprintf("skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n", 4 - i, m_dev_blocks - block, x, at, buf[at],
                  x % 4);
    }
    if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
    ComputeNFC_ECC_IMX25(buf, buf + nfc::kCheckAt, 0);
    if (m_dev_blocks / 4 > 512) ComputeNFC_ECC_IMX25(buf, buf + kSector + nfc::kCheckAt, kSector);
}

void BBMgr_GMPF_NFC_IMX25_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_dev_blocks - 2) return;
    for (uint8_t* buf : m_pPageBuf) std::memset(buf, 0xFF, m_page_sz_bytes);
    if (page != 0) {
        mode = DATA_MODE_GANG;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_pPageBuf[0];
        return;
    }
    dbgprintf("PageDataGet Blk:%d P:%d S:%d\n", block, page, m_page_sz_bytes);
    mode = DATA_MODE_SET;
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) != 0) TablePageMake(i, block);
        data[i] = m_pPageBuf[i];
    }
    dbgprintf("Added BB-TABLE in image.bin %d %d %x %x\n", block, page, data[0][512], data[0][513]);
}

uint32_t BBMgr_GMPF_NFC_IMX25_BBT::GetPreProgBlock(uint32_t n, uint32_t physical[4]) {
    (void)n;
    const uint32_t block = m_dev_blocks - 1;
    BlockNumTranslate(block, physical);
    dbgprintf("PreProgram (BB-table) Block # %d \n", block);
    return block;
}

int BBMgr_GMPF_NFC_IMX25_BBT::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    if (index < 0 || index >= static_cast<int>(gmpf::kTablePages)) return 0;
    const uint32_t B = m_dev_blocks - gmpf::kTablePages + static_cast<uint32_t>(index);
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || data[i] == nullptr) continue;
        const uint8_t* page = TablePageTake(i, data[i]);
        dbgprintf("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x\n", i, B, index,
                  m_mainarea_sz_words, active, i, page[512], page[513]);
        if (!TableRecordAt(page, kRecordAt, true)) continue;
        dbgprintf("BB-Signature found in device: %d  block: %d  index: %d\n", 4 - i, B, index);
        const bool own = TableMerge(i, page, B, index, [](uint32_t n) { return n + (n >= 512 ? 16 : 0); });
        if (!own) continue;
        dbgprintf("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.\n", 4 - i, B, index);
        m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, B, true);
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, B, true);
        m_host_p->BlockSelectCommit();
    }
    return 1;
}
