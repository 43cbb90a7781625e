// Scheme 270, Generic MPF IMX27 BBT: the 16-partition frame
// (BBMgr_GenericMpfFrame.h) with four blocks reserved above the last
// partition for the i.MX27 controller's bad-block table. Table page (page 0
// of logical blocks D - 1 main and D - 2 mirror, D = device blocks), with
// s = main-area words / 4 (512 here), every other byte 0xFF (in the real
// 2176-byte page):
//
//   0 .. D/4 - 1       the two-bit table (11 good, 00 bad); ends before s
//   s .. s + 3         "Bbt0" (main) or "1tbB" (mirror)
//   s + 4              0x01, version
//   s + 5              0xFF
//   s + 6 .. s + 8     make_ecc_512byte of page bytes 0 .. 511, low byte first
//   s + 9, s + 10      make_ecc_3byte of page bytes s .. s + 2, low byte first
//
// On a 16-bit bus every byte pair is exchanged before the ECC. The other
// pages of the two blocks get no data. The two table blocks are the two
// highest good ones of D - 1 .. D - 4 (main first) and are programmed before
// the image. Power-up reads page 0 of the last four blocks until every
// active socket showed a table.
#include <cstring>

#include "BBMgr_GenericMpfFrame.h"
#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/TableHamming.h"

namespace {

constexpr uint32_t kReserved = 4;

constexpr gmpf::Design kDesign{
    .texts = {"BBMgr_GMPF_NFC_IMX27_BBT", "Not enough blocks in partition %d on DUT%d \n",
              "Partition length exceeds partition size.", "device data width specified nither 16 nor 8!?", ""},
    // A Length above the partition's size would select blocks past its End.
    .lengthCheck = true,
    .printing = gmpf::Printing::kNone,
    .notUsedLine = false,
    .onFlashTable = true,
};

}  // namespace

class BBMgr_GMPF_NFC_IMX27_BBT : public BBMgr_GenericMpfFrame {
public:
    using BBMgr_GenericMpfFrame::BBMgr_GenericMpfFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int GetNumBlocksPreProg() override { return 2; }
    uint32_t GetPreProgBlock(uint32_t n, uint32_t physical[4]) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;

protected:
    const gmpf::Design& Design() const override { return kDesign; }
    void RowKeysRead() override;
    void RowPartitionsCheck() override;
    void RowSelect() override;
    void MapsBuilt() override;

private:
    uint32_t RecordAt() const { return m_mainarea_sz_words / 4; }
    // "Debug Messages in Eventlog" at each use; the last value when missing.
    void DebugRead() { m_host_p->SFValueGet("Debug Messages in Eventlog", &m_AlgDebug); }
    void ReservedPlace(uint32_t socket);

    uint32_t m_AlgDebug = 0;  // per object: a second scheme never inherits the first one's
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX27_BBT, 270, "Generic MPF IMX27 BBT", "BBMgr_GMPF_NFC_IMX27_BBT");

void BBMgr_GMPF_NFC_IMX27_BBT::RowKeysRead() {
    Post("BBMgr_GMPF_NFC_IMX27_BBT was built on %s %s", __DATE__, __TIME__);
}

void BBMgr_GMPF_NFC_IMX27_BBT::RowPartitionsCheck() {
    if (m_dev_blocks < kReserved + 1 || m_PartEnd[m_NumPartitions - 1] > m_dev_blocks - 5)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "There are no enough blocks for BBTs.");
    // The record and its ECC follow the table.
    if (m_dev_blocks > 4 * RecordAt())
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "The table does not fit before its record: too many blocks for the main area.");
    if (m_page_sz_bytes < RecordAt() + 11 || m_page_sz_bytes < 512)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page too short for the table page.");
}

void BBMgr_GMPF_NFC_IMX27_BBT::RowSelect() {
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_dev_blocks - 1, true);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_dev_blocks - 2, true);
}

void BBMgr_GMPF_NFC_IMX27_BBT::NewDevicesNotify() {
    BBMgr_GenericMpfFrame::NewDevicesNotify();
    for (uint32_t& b : m_TableBlockFound) b = 0;
}

// Candidates D - 1 .. D - 4: the first good one takes logical D - 1, the
// second D - 2.
void BBMgr_GMPF_NFC_IMX27_BBT::ReservedPlace(uint32_t i) {
    if (m_dwBlockMap[i] == nullptr) return;
    const partwalk::BadList bad = SocketList(i);
    uint32_t found = 0;
    for (uint32_t n = 1; n <= kReserved && found < 2; ++n) {
        const uint32_t c = m_dev_blocks - n;
        if (bad.Contains(c)) continue;
        m_dwBlockMap[i][m_dev_blocks - 1 - found] = c;
        ++found;
    }
    if (found < 2) {
        Post("Too many bad (%d) blocks in BBTs reserved blocks on DUT%d", kReserved - found, SocketNumChange(i + 1));
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), kReserved - found, 0x5555);
        return;
    }
    Post("SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n", 4 - i, m_dev_blocks - 1,
         m_dwBlockMap[i][m_dev_blocks - 1], m_dev_blocks - 2, m_dwBlockMap[i][m_dev_blocks - 2]);
}

void BBMgr_GMPF_NFC_IMX27_BBT::MapsBuilt() {
    for (uint32_t i = 0; i < 4; ++i) ReservedPlace(i);
    DebugRead();
    if (m_AlgDebug == 0) return;
    const uint32_t active = ActiveDuts();
    for (int i = 3; i >= 0; --i) {
        if ((active & (1u << i)) == 0) continue;
        for (uint32_t k = 0; k < m_NumPartitions; ++k) PrintPartitionTable(static_cast<uint32_t>(i), k);
    }
}

void BBMgr_GMPF_NFC_IMX27_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_dev_blocks - 2) return;
    data[0] = nullptr;  // the block's other pages are not programmed
    if (page != 0) return;
    mode = DATA_MODE_SET;
    const uint32_t s = RecordAt();
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* buf = m_pPageBuf[i];
        TablePageBuild(i, buf, block == m_dev_blocks - 1, s, [](uint32_t, uint8_t) {});
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
        const uint32_t e = tblecc::make_ecc_512byte(std::span<const uint8_t, 512>(buf, 512));
        const uint32_t f = tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(buf + s, 3));
        for (uint32_t n = 0; n < 3; ++n) buf[s + 6 + n] = static_cast<uint8_t>(e >> (8 * n));
        for (uint32_t n = 0; n < 2; ++n) buf[s + 9 + n] = static_cast<uint8_t>(f >> (8 * n));
        data[i] = buf;
    }
}

uint32_t BBMgr_GMPF_NFC_IMX27_BBT::GetPreProgBlock(uint32_t n, uint32_t physical[4]) {
    const uint32_t block = m_dev_blocks - 1 - (n != 0 ? 1 : 0);
    BlockNumTranslate(block, physical);
    Post("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", block);
    return block;
}

int BBMgr_GMPF_NFC_IMX27_BBT::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    if (index == 0) Post("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", 0, m_mainarea_sz_words);
    DebugRead();
    if (index < 0 || index >= static_cast<int>(gmpf::kTablePages)) return 0;
    const uint32_t B = m_dev_blocks - gmpf::kTablePages + static_cast<uint32_t>(index);
    const uint32_t s = RecordAt();
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || data[i] == nullptr) continue;
        const uint8_t* page = TablePageTake(i, data[i]);
        const bool main = TableRecordAt(page, s, true);
        if (!main && !(m_TableBlockFound[i] == 0 && TableRecordAt(page, s, false))) continue;
        if (m_AlgDebug > 1) Post("BB-Signature found in device: %d  block: %d  index: %d", 4 - i, B, index);
        if (!TableMerge(i, page, B, index, [](uint32_t n) { return n; })) continue;
        // The table marks its own block: the level decides the top block's lists.
        if (m_AlgDebug == 0) continue;
        const bool on = m_AlgDebug > 1;
        Post(on ? "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block."
                : "BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.",
             4 - i, B, index);
        m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, m_dev_blocks - 1, on);
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_dev_blocks - 1, on);
        m_host_p->BlockSelectCommit();
    }
    for (uint32_t i = 0; i < 4; ++i)
        if ((active & (1u << i)) != 0 && m_TableBlockFound[i] == 0) return 1;
    return 0;
}
