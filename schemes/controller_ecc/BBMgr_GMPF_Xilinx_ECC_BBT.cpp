// Scheme 289, Generic MPF NFC BBT ECC: the 16-partition frame
// (BBMgr_GenericMpfFrame.h) with the Xilinx NAND controller's bad-block table.
//
// "BBT Enabled" 1: the image carries the table pages; every page is the
// image page and every partition is walked. "BBT Enabled" 0 (also when the
// key is missing): the last partition is the table partition, its blocks
// End, End - 1, ..., End - Length + 1 selected, and page 0 of logical blocks
// D - 1 (main) and D - 2 (mirror), D = device blocks, is each socket's table
// page, written in the real page size:
//
//   0 .. D/4 - 1        the two-bit table (11 good, 00 bad)
//   2056 .. 2059        "Bbt0" (main) or "1tbB" (mirror)
//   2060                0x01, version
//   2061, 2062          0xFF, 0xFF
//   2100 + 3j .. + 2    Compute512_Xil of page bytes 512j .. 512j + 511,
//                       j = 0 .. page bytes / 512 - 1 (bytes 2100 .. 2111 here)
//   every other byte    0xFF (2112 .. 2175 on this device)
//
// On a 16-bit bus every byte pair of the page is exchanged before the ECC is
// computed. The other pages of the two blocks are image pages.
//
// Table blocks: the main table on the highest good block of the table
// partition, the mirror on the next good block below it; the other selected
// blocks of the partition keep their own blocks. A socket whose table
// partition leaves no such blocks, or whose selected blocks would land on a
// bad block or on a table block, fails (bad-block report, address the
// partition's bad count, expected 0x4444).
//
// The table is not read back: the power-up scan falls back to the
// algorithm's own bad-block settings.
#include <cstdio>

#include "BBMgr_GenericMpfFrame.h"
#include "BBSchemeFrame.h"
#include "Compute512Xil.h"

namespace {

constexpr uint32_t kRecordAt = 2056;
constexpr uint32_t kEccAt = 2100;
constexpr uint32_t kLayoutBytes = 2112;  // the ECC of four units ends here

constexpr gmpf::Design kDesign{
    .texts = {"BBMgr_GMPF_Xilinx_ECC_BBT", "Not enough blocks in partition %d on DUT%d \n",
              "Partition length exceeds partition size.", "device data width specified nither 16 nor 8!?",
              "Too many bad (%d) blocks in partition %d on DUT%d"},
    .lengthCheck = true,
    .printing = gmpf::Printing::kAlways,
    .notUsedLine = true,
    .onFlashTable = true,
};

}  // namespace

class BBMgr_GMPF_Xilinx_ECC_BBT : public BBMgr_GenericMpfFrame {
public:
    using BBMgr_GenericMpfFrame::BBMgr_GenericMpfFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    uint32_t GetPreProgBlock(uint32_t n, uint32_t physical[4]) override;

protected:
    const gmpf::Design& Design() const override { return kDesign; }
    void RowKeysRead() override;
    gmpf::Selection SelectionOf() const override {
        return m_BBTEnabled == 0 ? gmpf::Selection::kLastFromEndDown : gmpf::Selection::kListed;
    }
    bool IsTablePartition(uint32_t k) const override { return m_BBTEnabled == 0 && k + 1 == m_NumPartitions; }
    void RowPartitionsCheck() override;
    void PlaceTables(uint32_t socket, uint32_t k) override;

private:
    void TablePageMake(uint32_t socket, uint32_t block);
    void TableFail(uint32_t socket, uint32_t k);

    uint32_t m_BBTEnabled = 0;
};

BB_SCHEME_REGISTER(BBMgr_GMPF_Xilinx_ECC_BBT, 289, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_Xilinx_ECC_BBT");

void BBMgr_GMPF_Xilinx_ECC_BBT::RowKeysRead() {
    m_BBTEnabled = 0;
    m_host_p->SFValueGet("BBT Enabled", &m_BBTEnabled);
    if (m_BBTEnabled > 1) partlayer::RaiseUnexpected(*m_host_p, __LINE__, kDesign.texts.file, "BBT Enabled");
    m_DebugLevel = 1;
    m_host_p->SFValueGet("Debug Messages in Eventlog", &m_DebugLevel);
    Post("BBMgr_GMPF_Xilinx_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__, m_BBTEnabled,
         m_DebugLevel);
}

void BBMgr_GMPF_Xilinx_ECC_BBT::RowPartitionsCheck() {
    if (m_BBTEnabled != 0) return;
    // The table placement starts at the table partition's End.
    if (m_PartEnd[m_NumPartitions - 1] >= m_dev_blocks) Refuse(ERR_SPECIAL_FEATURE, __LINE__, gmpf::kEndBeyond);
    if (m_page_sz_bytes < kLayoutBytes)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page too short for the table page: 2112 bytes needed.");
}

void BBMgr_GMPF_Xilinx_ECC_BBT::TableFail(uint32_t socket, uint32_t k) {
    Post(kDesign.texts.tooManyLine, m_PartBadCount[socket][k], k, SocketNumChange(socket + 1));
    (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), m_PartBadCount[socket][k], 0x4444);
}

void BBMgr_GMPF_Xilinx_ECC_BBT::PlaceTables(uint32_t i, uint32_t k) {
    const partwalk::BadList bad = SocketList(i);
    const int64_t start = m_PartStart[k], end = m_PartEnd[k];
    uint32_t* map = m_dwBlockMap[i];
    if (end <= start) {
        TableFail(i, k);
        return;
    }
    const auto highestGood = [&](int64_t from) {
        int64_t c = from;
        while (c >= start && bad.Contains(c)) --c;
        return c;
    };
    const uint32_t mainLogical = m_dev_blocks - 1, mirrorLogical = m_dev_blocks - 2;
    bool fail = false;
    const int64_t main = highestGood(end);
    if (main < start) {
        fail = true;
        map[mainLogical] = partwalk::kNoBlock;
    } else {
        map[mainLogical] = static_cast<uint32_t>(main);
        if (main != mainLogical) Post("Mapped socket: %d  BB/PP-table blocks to: %d ", 4 - i, static_cast<uint32_t>(main));
    }
    // The mirror never shares the main table's block nor lands on a bad one.
    if (end == mainLogical) {
        const int64_t mirror = main < start ? start - 1 : highestGood(main - 1);
        if (mirror < start) {
            fail = true;
            map[mirrorLogical] = partwalk::kNoBlock;
        } else {
            map[mirrorLogical] = static_cast<uint32_t>(mirror);
            if (mirror != mirrorLogical)
                Post("Mapped socket: %d  BB/PP-table mirror to: %d ", 4 - i, static_cast<uint32_t>(mirror));
        }
    }
    // The selected blocks of the partition: each on a good block of its own.
    for (uint64_t n = 0; n < m_PartLength[k] && !fail; ++n) {
        const int64_t l = end - static_cast<int64_t>(n);
        if (l < start) break;
        const uint32_t to = map[l];
        if (to == partwalk::kNoBlock || bad.Contains(to)) fail = true;
        for (uint64_t m = 0; m < n && !fail; ++m)
            if (map[end - static_cast<int64_t>(m)] == to) fail = true;
    }
    if (fail) TableFail(i, k);
}

void BBMgr_GMPF_Xilinx_ECC_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                            ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_dev_blocks - 2 || page != 0) return;
    Post("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", block, page, m_page_sz_bytes, m_BBTEnabled);
    if (m_BBTEnabled != 0) return;
    for (uint8_t* buf : m_pPageBuf)
        for (uint32_t n = 0; n < m_page_sz_bytes; ++n) buf[n] = 0xFF;
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) != 0) TablePageMake(i, block);
        data[i] = m_pPageBuf[i];
    }
    mode = DATA_MODE_SET;
    if (m_DebugLevel != 0) Post("Added BB-TABLE in image.bin %d %d %x %x", block, page, data[0][512], data[0][513]);
}

void BBMgr_GMPF_Xilinx_ECC_BBT::TablePageMake(uint32_t i, uint32_t block) {
    uint8_t* buf = m_pPageBuf[i];
    const uint32_t copy = m_dev_blocks - block;  // 1 main, 2 mirror
    TablePageBuild(i, buf, block == m_dev_blocks - 1, kRecordAt, [&](uint32_t x, uint8_t after) {
        if (m_DebugLevel > 1)
            Post("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", 4 - i, copy, x, x / 4, after, x % 4);
    });
    buf[kRecordAt + 5] = 0xFF;
    buf[kRecordAt + 6] = 0xFF;
    if (m_dev_word_size * 8 == 16) SwapEndianBuff(buf, m_page_sz_bytes);
    for (uint32_t j = 0; j < m_page_sz_bytes / 512; ++j) {
        const Ecc3 e = Compute512_Xil(std::span<const uint8_t, 512>(buf + 512 * j, 512));
        for (uint32_t n = 0; n < 3; ++n) buf[kEccAt + 3 * j + n] = e[n];
        if (m_DebugLevel != 0)
            Post("ecc-tbl0Check %X %X %X %X   %X %X %X", buf[0], buf[1], buf[2], buf[3], e[0], e[1], e[2]);
    }
}

uint32_t BBMgr_GMPF_Xilinx_ECC_BBT::GetPreProgBlock(uint32_t n, uint32_t physical[4]) {
    (void)n;
    const uint32_t block = m_dev_blocks - 1;
    BlockNumTranslate(block, physical);
    Post("PreProgram (BB-table) Block # %d ", block);
    return block;
}
