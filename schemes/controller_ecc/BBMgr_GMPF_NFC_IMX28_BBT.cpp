// Scheme 281, Generic MPF NFC IMX28 BBT: the 16-partition frame
// (BBMgr_GenericMpfFrame.h) in the boot layout of the i.MX28 controller.
//
//   blocks 0 .. F - 1      FCB copies, as the image has them (F = "iMX FCB
//                          Copies", 4); block 0 page 0 checked in the image:
//                          12 .. 15 checksum of 16 .. 523, 524 + i the FCB
//                          parity of byte 12 + i (i = 0 .. 511)
//   blocks F .. W - 1      DBBT (W = "iMX FW Starting Block #", 8); with
//                          "iMX DBBT Create?" each socket's header page at
//                          page 0 and table page at page 4, the other pages
//                          the image's
//   blocks W ..            the partitions; partition 1 (and 2 with the DBBT
//                          created) keeps bad blocks in place, the others
//                          skip them; "ChipID-Sector" page 0 may become the
//                          chip-ID page
//
// Below W a block bad on a socket gets no data there. The scheme selects no
// blocks: every block of the job is programmed, so a skipping partition's
// logical blocks that its bad blocks push past its End get no block.
//
// Generated pages (little-endian numbers; BCH-8 chunk layout of
// Imx28Codes.h, check bytes at 522 + 525 j, bytes after the last chunk's
// check bytes as the page had them):
//
//   header page   the image's page 0 of block F (14 .. 17 "DBBT"), then
//                 22 .. 25 n, 26 .. 29 4n / 2048 + 1, 10 .. 13 checksum of
//                 14 .. 521
//   table page    0 0x00, 1 .. 9 0xFF, 10 .. 13 0, 14 .. 17 n, 18 + 4k the
//                 k-th listed bad block (n <= 126: the list ends by byte
//                 521), byte at the main-area word count 0xFF, the rest 0
//   chip-ID page  0 .. 9 0xFF, 10 .. 41 the 32 chip-ID bytes, the rest the
//                 host page
//
// n is the socket's listed bad-block count (with "iMX DBBT last partition
// included in DBBT" k: those up to partition k's End). On a 16-bit bus each
// generated page is byte-pair swapped after its check bytes.
//
// Power-up: pages (4 + i / 4, i mod 5), i = 0 .. 24, are read; a header page
// gives the socket's count, the table page with that count its bad blocks.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "BBMgr_GenericMpfFrame.h"
#include "BBSchemeFrame.h"
#include "Imx28Codes.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_GMPF_NFC_IMX28_BBT";
constexpr uint32_t kScanPages = 25;
constexpr uint32_t kMaxEntries = 126;  // 18 + 4 * 126 = 522: chunk 0's data ends there
constexpr uint32_t kSignatureBytes = 32;
constexpr uint32_t kChipIdAt = 10;
constexpr uint32_t kFcbBytes = 1036;  // parity of byte 523 at 1035
constexpr uint8_t kDbbt[4] = {0x44, 0x42, 0x42, 0x54};
// BCH-8 check bytes of a 512-byte chunk of 0xFF.
constexpr uint8_t kErasedChunkParity[imx28::kParityBytes] = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6,
                                                             0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
// The destructor line's value: 0x40 and the BCH work areas given back (the
// table-driven encoder keeps none).
constexpr uint32_t kDtorValue = 0x40;

constexpr gmpf::Design kDesign{
    .texts = {kFile, "Not enough blocks in partition %d on DUT%d \n", "Partition length exceeds partition size.",
              "device data width specified nither 16 nor 8!?", ""},
    .lengthCheck = true,
    .printing = gmpf::Printing::kAlways,
    .notUsedLine = true,
    .onFlashTable = false,
    .oneGoodBlockParts = 2,
};

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (uint32_t n = 0; n < 4; ++n) p[n] = static_cast<uint8_t>(v >> (8 * n));
}

}  // namespace

class BBMgr_GMPF_NFC_IMX28_BBT : public BBMgr_GenericMpfFrame {
public:
    using BBMgr_GenericMpfFrame::BBMgr_GenericMpfFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_GMPF_NFC_IMX28_BBT() override;

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    int GetNumBlocksPreProg() override { return 0; }
    int BBMDisturbBlankCheck() override { return 1; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_TableGetNumPages() override { return static_cast<int>(kScanPages); }
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // Check bytes of one chunk: offset 0 the 522 bytes from data - 10 (chunk
    // 0 with its metadata), any other offset the 512 bytes at data.
    void BCH_8bits_m13(const uint8_t* data, uint8_t parity[13], int offset);
    void ComputeCheckSum_IMX28(const uint8_t* page, uint8_t out[4], int start, int length);

protected:
    const gmpf::Design& Design() const override { return kDesign; }
    void RowKeysRead() override;
    void RowPrepare() override;
    void PartitionRefusing(gmpf::PartitionCheck check, uint32_t n) override;
    void RowPartitionsCheck() override;
    gmpf::Selection SelectionOf() const override { return gmpf::Selection::kNone; }
    void RowSelect() override;
    bool KeepsInPlace(uint32_t k) const override { return k == 0 || (k == 1 && m_DbbtCreate != 0); }
    bool PostsKeptBlocks() const override { return m_DebugLevel != 0; }
    // Every block of the job is programmed: a skipping partition's blocks
    // pushed past its End stay out instead of landing on the next one's.
    bool WalkEndsAtPartitionEnd() const override { return true; }
    gmpf::SelfMapped SelfMappedLine() const override {
        return m_DebugLevel >= 2 ? gmpf::SelfMapped::kNotUsed : gmpf::SelfMapped::kNone;
    }
    void MapsBuilt() override;

private:
    uint8_t* PageTake();
    void CreateDBBTPage();
    uint32_t DbbtCount(uint32_t socket) const;
    void PageParity(uint8_t* page) { imx28::PageParity(std::span<uint8_t>(page, m_page_sz_bytes)); }
    const uint8_t* LastParity(const uint8_t* page) const {
        return page + imx28::kChunk0Bytes + imx28::kChunkStride * (imx28::PageChunks(m_page_sz_bytes) - 1);
    }
    bool Wide() const { return m_dev_word_size == 2; }
    void FcbCheck(uint32_t block, uint32_t page, const uint8_t* p);
    void ChipIdPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]);
    void TableTake(uint32_t i, int index, const uint8_t* page);

    uint8_t* m_pDbbtHeaderPage[4] = {};
    uint8_t* m_pDbbtTablePage[4] = {};
    uint8_t* m_pDbbtTemplate = nullptr;
    int32_t m_DbbtFound = -1;
    uint32_t m_DbbtEntryCount[4] = {};
    bool m_DbbtHeader[4] = {};   // a header page read back
    bool m_DbbtTable[4] = {};    // its table page read back and taken
    bool m_DbbtBroken[4] = {};   // a count or entry this device cannot hold
    bool m_DbbtTooLong[4] = {};  // more bad blocks than a table page holds: no pages
    uint32_t m_FwStartBlock = 8;
    uint32_t m_FcbCopies = 4;
    uint32_t m_DbbtCreate = 0;
    uint32_t m_DbbtCopies = 4;
    uint32_t m_DbbtLastPartition = 0;
    uint32_t m_DbbtLastBlock = 0;
    uint32_t m_ChipIdProgramming = 0;
    uint32_t m_ChipIdBlock = 4096;
    uint8_t m_ChipIdSignature[kSignatureBytes] = {};
    // Per object: one scheme per module life behaves the same, and schemes
    // side by side in one process do not share them.
    uint32_t m_once = 0;
    uint32_t m_programming = 0;
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX28_BBT, 281, "Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT");

BBMgr_GMPF_NFC_IMX28_BBT::~BBMgr_GMPF_NFC_IMX28_BBT() {
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pDbbtHeaderPage[i] != nullptr) m_host_p->MemFree(m_pDbbtHeaderPage[i]);
        if (m_pDbbtTablePage[i] != nullptr) m_host_p->MemFree(m_pDbbtTablePage[i]);
        m_pDbbtHeaderPage[i] = m_pDbbtTablePage[i] = nullptr;
    }
    if (m_pDbbtTemplate != nullptr) m_host_p->MemFree(m_pDbbtTemplate);
    m_pDbbtTemplate = nullptr;
    Post("IMX28 dtor %x", kDtorValue);
}

void BBMgr_GMPF_NFC_IMX28_BBT::BCH_8bits_m13(const uint8_t* data, uint8_t parity[13], int offset) {
    const std::span<uint8_t, imx28::kParityBytes> out(parity, imx28::kParityBytes);
    if (offset == 0) imx28::ChunkParity(std::span<const uint8_t>(data - imx28::kMetadataBytes, imx28::kChunk0Bytes), out);
    else imx28::ChunkParity(std::span<const uint8_t>(data, imx28::kChunkBytes), out);
}

void BBMgr_GMPF_NFC_IMX28_BBT::ComputeCheckSum_IMX28(const uint8_t* page, uint8_t out[4], int start, int length) {
    const std::span<const uint8_t> range(page + start, static_cast<size_t>(length));
    const std::array<uint8_t, 4> sum = imx28::CheckSum(range);
    std::memcpy(out, sum.data(), 4);
    if (m_DebugLevel > 1) Post("CheckSum32 : %4x %2x %2x %2x %2x ", Le32(out), out[0], out[1], out[2], out[3]);
    if (m_DebugLevel < 3) return;
    for (size_t at = 0; at < range.size(); at += 10) {
        uint8_t b[16];
        for (size_t n = 0; n < 16; ++n) b[n] = at + n < range.size() ? range[at + n] : 0;
        Post("Partity : %4x %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x", 0, b[0], b[1], b[2],
             b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::RowKeysRead() {
    FlashProgAPI& host = *m_host_p;
    m_DebugLevel = 1;
    m_FwStartBlock = 8;
    m_DbbtCreate = 0;
    m_FcbCopies = 4;
    m_DbbtCopies = 4;
    m_DbbtLastPartition = 0;
    m_ChipIdProgramming = 0;
    m_ChipIdBlock = 4096;
    host.SFValueGet("Debug Messages in Eventlog", &m_DebugLevel);
    host.SFValueGet("iMX FW Starting Block #", &m_FwStartBlock);
    host.SFValueGet("iMX DBBT Create?", &m_DbbtCreate);
    host.SFValueGet("iMX FCB Copies", &m_FcbCopies);
    host.SFValueGet("iMX DBBT Copies (if enabled)", &m_DbbtCopies);
    host.SFValueGet("iMX DBBT last partition included in DBBT", &m_DbbtLastPartition);
    host.SFValueGet("ChipID-Programming", &m_ChipIdProgramming);
    host.SFValueGet("ChipID-Sector", &m_ChipIdBlock);

    // 32 raw bytes; a shorter value leaves the missing bytes 0xFF.
    std::memset(m_ChipIdSignature, 0xFF, sizeof m_ChipIdSignature);
    char* value = nullptr;
    uint32_t bytes = 0;
    if (host.SFStringGet("SIGNATURE", &value, &bytes) && value != nullptr) {
        std::memcpy(m_ChipIdSignature, value, bytes < kSignatureBytes ? bytes : kSignatureBytes);
        const uint8_t* s = m_ChipIdSignature;
        if (s[0] != 0xFF)
            Post("BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x", m_ChipIdBlock, s[0], s[1], s[2], s[30]);
        host.MemFree(value);
        m_ChipIdProgramming = 2;
    }
    Post("BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d", __DATE__, __TIME__,
         m_FwStartBlock, m_FcbCopies, m_DbbtCopies, m_DbbtCreate, m_ChipIdProgramming, m_ChipIdBlock, m_DebugLevel);
    dbgprintf("\n");
}

uint8_t* BBMgr_GMPF_NFC_IMX28_BBT::PageTake() {
    auto* p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
    if (p == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, gmpf::kMalloc);
    return p;
}

void BBMgr_GMPF_NFC_IMX28_BBT::RowPrepare() {
    dbgprintf("\n");
    // The encoder once against its known chunk: the pages it protects are
    // only as good as it is.
    uint8_t erased[imx28::kChunkBytes];
    uint8_t parity[imx28::kParityBytes];
    std::memset(erased, 0xFF, sizeof erased);
    BCH_8bits_m13(erased, parity, static_cast<int>(imx28::kChunkBytes));
    if (std::memcmp(parity, kErasedChunkParity, sizeof parity) != 0)
        Refuse(ERR_ALGORITHM, __LINE__, "DBBT->ECC Generation error!");

    // The FCB check reads up to byte 1035 of page 0; generated pages need
    // every chunk's check bytes inside the page.
    if (m_page_sz_bytes < kFcbBytes) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page too short for the FCB: 1036 bytes needed.");
    if ((m_DbbtCreate != 0 || m_ChipIdProgramming != 0) &&
        imx28::PageChunks(m_page_sz_bytes) != m_page_sz_bytes / imx28::kChunkBytes)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page too short for its BCH-8 chunks.");

    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pDbbtHeaderPage[i] == nullptr) m_pDbbtHeaderPage[i] = PageTake();
        if (m_pDbbtTablePage[i] == nullptr) m_pDbbtTablePage[i] = PageTake();
    }
    if (m_pDbbtTemplate == nullptr) m_pDbbtTemplate = PageTake();
    std::memset(m_pDbbtTemplate, 0, m_page_sz_bytes);
    if (m_DbbtCreate == 0) return;
    const uint64_t offset = uint64_t{m_FcbCopies} * m_pages_per_blk * m_page_buf_sz_bytes;
    dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::Initialize: loading %d bytes from offset %08X\n",
              static_cast<int>(m_page_buf_sz_bytes), static_cast<unsigned>(offset));
    if (m_host_p->ImageBufGet(offset, m_pDbbtTemplate, m_page_buf_sz_bytes) != m_page_buf_sz_bytes)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "ImageBufGet failed");
    if (std::memcmp(m_pDbbtTemplate + 14, kDbbt, 4) != 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Image: DBBT signature incorrect");
}

void BBMgr_GMPF_NFC_IMX28_BBT::PartitionRefusing(gmpf::PartitionCheck check, uint32_t n) {
    switch (check) {
        case gmpf::PartitionCheck::kEndBeyond:
            Post("Partition Table Error: Partition End Address exceeds device size %x  %d %d ", n, m_dev_blocks,
                 m_PartEnd[n]);
            break;
        case gmpf::PartitionCheck::kStartAboveEnd:
            Post("Partition Table Error: Partition Start address exceeds end address %x  %d %d %d", n, m_dev_blocks,
                 m_PartStart[n], m_PartEnd[n]);
            break;
        case gmpf::PartitionCheck::kLength:
            Post("Partition Table Error: Partition length exceeds partition size %x  %d %d %d", n, m_dev_blocks,
                 m_PartStart[n], m_PartEnd[n]);
            break;
        case gmpf::PartitionCheck::kOverlap: break;
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::RowPartitionsCheck() {
    m_DbbtLastBlock = 0;
    if (m_DbbtLastPartition == 0) return;
    if (m_DbbtLastPartition > gmpf::kParts || !IsPartitionUsed(m_DbbtLastPartition - 1))
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "iMX DBBT last partition included in DBBT names no used partition.");
    m_DbbtLastBlock = m_PartEnd[m_DbbtLastPartition - 1];
}

void BBMgr_GMPF_NFC_IMX28_BBT::RowSelect() {
    // A chip-ID block past the device is never reached: nothing to select.
    if (m_ChipIdProgramming == 0 || m_ChipIdBlock >= m_dev_blocks) return;
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_ChipIdBlock, true);
    Post("iMX28 - Enabled CHIP_ID Block: %d", m_ChipIdBlock);
}

void BBMgr_GMPF_NFC_IMX28_BBT::MapsBuilt() {
    m_once = 0;
    m_programming = 0;
    if (m_DbbtCreate != 0) CreateDBBTPage();
}

uint32_t BBMgr_GMPF_NFC_IMX28_BBT::DbbtCount(uint32_t i) const {
    if (m_DbbtLastPartition == 0) return m_bad_blk_listed[i];
    uint32_t n = 0;
    for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) n += m_bad_blk_list_p[i][e].block <= m_DbbtLastBlock;
    return n;
}

void BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() {
    const std::clock_t t0 = std::clock();
    const uint32_t active = ActiveDuts();
    const uint32_t P = m_page_sz_bytes;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t n = DbbtCount(i);
        m_DbbtTooLong[i] = n > kMaxEntries;
        if (m_DbbtTooLong[i]) {
            // The list would run into chunk 0's check bytes.
            if ((active & (1u << i)) != 0) {
                Post("DBBT table page holds at most 126 bad blocks: %d on DUT%d", n, 4 - i);
                (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), n, kMaxEntries);
            }
            continue;
        }
        uint8_t* h = m_pDbbtHeaderPage[i];
        std::memcpy(h, m_pDbbtTemplate, P);
        PutLe32(h + 22, n);
        PutLe32(h + 26, 4 * n / 2048 + 1);
        ComputeCheckSum_IMX28(h, h + 10, 14, 508);
        PageParity(h);
        if (m_once == 0) {
            m_once = 1;
            const uint8_t* e = LastParity(h);
            Post("DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 0, h[10],
                 h[11], h[12], h[13], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12]);
        }
        if (Wide()) SwapEndianBuff(h, P);

        uint8_t* t = m_pDbbtTablePage[i];
        std::memset(t, 0, P);
        std::memset(t + 1, 0xFF, 9);
        if (m_mainarea_sz_words < P) t[m_mainarea_sz_words] = 0xFF;
        PutLe32(t + 14, n);
        for (uint32_t k = 0; k < n; ++k) PutLe32(t + 18 + 4 * k, m_bad_blk_list_p[i][k].block);
        PageParity(t);
        if (Wide()) SwapEndianBuff(t, P);
    }
    const std::clock_t t1 = std::clock();
    dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() took %04d ms\n",
              static_cast<int>((t1 - t0) * 1000000.0 / CLOCKS_PER_SEC / 1000));
}

void BBMgr_GMPF_NFC_IMX28_BBT::FcbCheck(uint32_t block, uint32_t page, const uint8_t* p) {
    uint8_t sum[4];
    ComputeCheckSum_IMX28(p, sum, 16, 508);
    if (std::memcmp(sum, p + 12, 4) != 0) return;
    m_programming = 1;
    Post("FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.", block, page, m_page_sz_bytes, sum[0],
         sum[1], sum[2], sum[3]);
    for (uint32_t i = 0; i < 512; ++i) {
        const uint8_t want = imx28::FcbParity(p[12 + i]);
        if (p[524 + i] == want) continue;
        Post("FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!", block, page, m_page_sz_bytes, p[524 + i],
             want);
        Refuse(ERR_ALGORITHM, __LINE__, "FCB ECC error in Image!");
    }
    Post("FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.", block, page, m_page_sz_bytes);
}

void BBMgr_GMPF_NFC_IMX28_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                           ImagePageInfo& info) {
    // One page of one block, as for any block (the job's window may be the
    // whole device); the chip-ID page is built over that page.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block == m_ChipIdBlock) {
        const uint64_t imgPageSz = m_page_sz_bytes, numSectors = 1;
        if (imgPageSz > m_page_sz_bytes) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: img_page_sz <= m_page_sz_bytes");
        if (numSectors != 1) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: img_page_info.num_sectors == 1");
    }
    if (block < m_FwStartBlock) {
        if (block < m_FcbCopies) {
            if (block == 0 && page == 0) FcbCheck(block, page, data[0]);
        } else if (m_DbbtCreate != 0 && (page == 0 || page == 4)) {
            mode = DATA_MODE_SET;
            for (uint32_t i = 0; i < 4; ++i)
                data[i] = m_DbbtTooLong[i] ? nullptr : (page == 0 ? m_pDbbtHeaderPage[i] : m_pDbbtTablePage[i]);
        }
        for (uint32_t i = 0; i < 4; ++i) {
            for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
                if (m_bad_blk_list_p[i][e].block != block) continue;
                mode = DATA_MODE_SET;
                data[i] = nullptr;
                if (m_DebugLevel != 0 && page == 0)
                    Post("PageDataGet-Device bad block igored DUT %x block: %x", 4 - i, block);
            }
        }
        return;
    }
    if (block == m_ChipIdBlock && page == 0 && m_programming == 1 && m_ChipIdProgramming != 0)
        ChipIdPage(block, page, mode, data);
}

void BBMgr_GMPF_NFC_IMX28_BBT::ChipIdPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]) {
    const uint8_t* s = m_ChipIdSignature;
    Post("CHIP-ID - blk: %d %d %x %x %x", block, m_ChipIdProgramming, s[0], s[1], s[2]);
    mode = DATA_MODE_SET;
    const uint8_t* host = data[0];
    const uint32_t P = m_page_sz_bytes;
    for (uint8_t* buf : m_pPageBuf) std::memcpy(buf, host, P);
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0) continue;
        uint8_t* buf = m_pPageBuf[i];
        if (s[0] != 0xFF || s[1] != 0xFF) std::memcpy(buf, s, kSignatureBytes);
        bool any = false;
        for (uint32_t n = 0; n < kSignatureBytes; ++n) any = any || buf[n] != 0xFF;
        if (any) {
            Post("CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X", block, page, kChipIdAt, buf[0],
                 buf[1], buf[2], buf[3]);
            std::memmove(buf + kChipIdAt, buf, kSignatureBytes);
            std::memset(buf, 0xFF, kChipIdAt);
            PageParity(buf);
            ++m_once;
            const uint8_t* d = buf + kChipIdAt;
            const uint8_t* e = LastParity(buf);
            Post("CID B:%d P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X %2X ",
                 block, page, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], e[0], e[1], e[2],
                 e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12]);
            // Only a generated page is put into bus order; an unchanged host
            // page already is.
            if (Wide()) SwapEndianBuff(buf, P);
        }
        data[i] = buf;
    }
}

// ---------------------------------------------------------------- read-back

int BBMgr_GMPF_NFC_IMX28_BBT::BB_InitialHandleBBMark() {
    m_DbbtFound = -1;
    for (uint32_t i = 0; i < 4; ++i) {
        m_DbbtEntryCount[i] = 0;
        m_DbbtHeader[i] = m_DbbtTable[i] = m_DbbtBroken[i] = false;
    }
    if (m_pBadBlockDuts != nullptr) std::memset(m_pBadBlockDuts, 0, m_dev_blocks);
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || index >= static_cast<int>(kScanPages)) return 0;
    block = 4 + index / 4;
    page = index % 5;
    if (m_DebugLevel > 2) Post("TableQuery  pI, bchkI, pchkI  %d %d %d", index, block, page);
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    if (index < 0 || index >= static_cast<int>(kScanPages)) return 0;
    if (m_DebugLevel != 0 && index == 0)
        Post("Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X", index, kScanPages, m_mainarea_sz_words);
    if (m_DebugLevel > 2 && index < 10)
        Post("Searching DBBT pageindex:#%d MaxBlk#:%x Psize:%X", index, m_dev_blocks, m_mainarea_sz_words);
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || data[i] == nullptr || m_pPageBuf[i] == nullptr) continue;
        const uint8_t* page = TablePageTake(i, data[i]);
        if (m_DebugLevel > 1)
            Post("Dut:%d Indx:%d, p_size:%x Active_dut:%x dut:%x, Adr:%x data: %x %x %x %x", 4 - i, index,
                 m_mainarea_sz_words, active, i, 14, page[14], page[15], page[16], page[17]);
        if (!m_DbbtHeader[i]) {
            if (std::memcmp(page + 14, kDbbt, 4) != 0) continue;
            m_DbbtHeader[i] = true;
            ++m_DbbtFound;
            m_DbbtEntryCount[i] = Le32(page + 22);
            m_DbbtBroken[i] = m_DbbtEntryCount[i] > kMaxEntries;
            if (m_DebugLevel != 0 && index < 5)
                Post("DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x", 4 - i, index, 22,
                     m_DbbtEntryCount[i]);
            continue;
        }
        if (m_DbbtTable[i] || m_DbbtBroken[i]) continue;
        TableTake(i, index, page);
    }
    return 1;
}

// A table page as written: 0x00, nine 0xFF, four 0, the count at 14.
void BBMgr_GMPF_NFC_IMX28_BBT::TableTake(uint32_t i, int index, const uint8_t* page) {
    const uint32_t c = m_DbbtEntryCount[i];
    if (m_DebugLevel > 1)
        Post("Searching DBBT table-      Dut %d  indx: %d  count: %x adr:0x0 BB Count: %x %x %x %x ", 4 - i, index, c,
             page[14], page[15], page[16], page[17]);
    if (Le32(page + 14) != c || page[0] != 0x00 || Le32(page + 10) != 0) return;
    for (uint32_t n = 1; n < 10; ++n)
        if (page[n] != 0xFF) return;
    Post("DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", 4 - i, index, c);
    m_DbbtTable[i] = true;
    // Every entry first: a socket is handed its whole list or none of it.
    for (uint32_t k = 0; k < c; ++k) {
        if (Le32(page + 18 + 4 * k) < m_dev_blocks) continue;
        m_DbbtBroken[i] = true;
        return;
    }
    for (uint32_t k = 0; k < c; ++k) {
        const uint32_t b = Le32(page + 18 + 4 * k);
        m_pBadBlockDuts[b] |= static_cast<uint8_t>(1u << i);
        if (m_DebugLevel > 1)
            Post("  Tables here: DUT:  %x %x BB-cnt %d   BB-Blk#: %d %d", 4 - i, k, c, b, page[18 + 4 * k],
                 page[19 + 4 * k]);
    }
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_DbbtFound == -1 || m_pBadBlockDuts == nullptr) return 0;
    const uint32_t active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || (m_DbbtTable[i] && !m_DbbtBroken[i])) continue;
        Post("Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x", 4 - i, 1u << i,
             static_cast<uint32_t>(m_DbbtFound));
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0x4242, 1);
    }
    std::memcpy(info, m_pBadBlockDuts, m_dev_blocks);
    return 1;
}
