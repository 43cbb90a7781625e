// Scheme 250, HUMAX UBI Style: the UBI partition header, selection and maps
// of UbiPartitionFrame.h (spare ranges never cut: one that reaches the
// image end is an assertion error), and one generated page per UBI
// partition, programmed into page 0 of
//   - each spare block whose image page 0 is blank (else nothing there),
//   - each data block whose image page 0 (main and spare) is blank; the
//     other pages of that block are left erased;
// every other page is the image's.
//
// Generated page: main bytes 0 .. 63 the UBI erase-counter header with the
// bytes of each 32-bit word reversed:
//   23 49 42 55 | 00 00 00 01 | 8 x 00 (erase counter 0) | 00 08 00 00
//   (VID header at 2048) | 00 10 00 00 (data at 4096) | img_seq: the four
//   bytes at byte 24 of page 0 of the partition's first data block, as the
//   image holds them | 32 x 00 | CRC (reflected 0xEDB88320, initial
//   0xFFFFFFFF, no final complement) of the header's first 60 bytes in
//   their standard big-endian form, least significant byte first
// the rest of the main area 0xFF; spare: per 512-byte sector k the BCH-4
// parity (GF(2^14), the sector then nine 0xFF bytes) at 16k + 9 .. 16k + 15,
// every other byte 0xFF. On a 16-bit bus the finished page has its byte
// pairs exchanged.
#include <cstdio>
#include <cstring>
#include <utility>

#include "BBSchemeFrame.h"
#include "Bch4SectorCodes.h"
#include "Crc32_04C11DB7.h"
#include "UbiPartitionFrame.h"
#include "seams/console.h"

namespace {

constexpr ubipart::Design kDesign{
    .file = "BBMgr_HUMAXUBI",
    .dtorLine = "BBMgr_HUMAXUBI: dtor\n",
    .cutOverflow = false,
};

constexpr uint32_t kSeqAt = 24;
constexpr uint32_t kHeaderBytes = 64;

}  // namespace

class BBMgr_HUMAXUBI : public ubipart::Frame {
public:
    BBMgr_HUMAXUBI(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t wholeUserDataSize, uint32_t markOffset)
        : Frame(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {}
    ~BBMgr_HUMAXUBI() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    static void SwapBuff(uint8_t* buffer, uint32_t length);
    static uint32_t crc32(uint32_t crc, const uint8_t* buffer, int length) {
        return crcform::Update(crcform::kUbi, crc,
                               std::span<const uint8_t>(buffer, length > 0 ? static_cast<size_t>(length) : 0));
    }
    void CalculateSpareData(const uint8_t* main, uint8_t* spare) const;
    static void CalculateECC(const uint8_t* data, uint8_t* parity, int m, int n, int k, int t, int dataLength,
                             int parityLength) {
        bch4::nand_calculate_ecc_BRCM_bch(std::span<const uint8_t>(data, static_cast<size_t>(dataLength)),
                                          std::span<uint8_t>(parity, static_cast<size_t>(parityLength)), m, n, k, t,
                                          dataLength, parityLength);
    }

protected:
    void PreparePartitionPages() override;

private:
    void BuildPage(uint8_t* page, const uint8_t seq[4]) const;
    bool IsBlank(const uint8_t* page) const { return std::memcmp(page, m_pBlankPage, m_page_sz_bytes) == 0; }

    uint8_t* m_pBlankPage = nullptr;
    uint32_t blankdatacheck = 0;
    uint32_t currentblocknum = 0;
};

BB_SCHEME_REGISTER(BBMgr_HUMAXUBI, 250, "HUMAX UBI Style", "BBMgr_HUMAXUBI");

BBMgr_HUMAXUBI::~BBMgr_HUMAXUBI() {
    if (m_pBlankPage != nullptr) m_host_p->MemFree(m_pBlankPage);
    m_pBlankPage = nullptr;
}

void BBMgr_HUMAXUBI::SwapBuff(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i + 3 < length; i += 4) {
        std::swap(buffer[i], buffer[i + 3]);
        std::swap(buffer[i + 1], buffer[i + 2]);
    }
}

// The sector's 512 bytes and nine 0xFF bytes: the per-sector spare routine
// takes the sector and its spare chunk's bytes 0 .. 8, which the generated
// page leaves 0xFF; main and spare are one page here.
void BBMgr_HUMAXUBI::CalculateSpareData(const uint8_t* main, uint8_t* spare) const {
    uint8_t* const page = spare - m_mainarea_sz_bytes;
    if (page != main) Assert(__LINE__, "assert failed: spare == main + m_mainarea_sz_bytes");
    bch4::SetSpareAreaValuesGf14(std::span<uint8_t>(page, m_page_sz_bytes), m_mainarea_sz_bytes);
}

void BBMgr_HUMAXUBI::BuildPage(uint8_t* page, const uint8_t seq[4]) const {
    std::memset(page, 0xFF, m_page_sz_bytes);
    uint8_t h[kHeaderBytes] = {0x23, 0x49, 0x42, 0x55, 0x00, 0x00, 0x00, 0x01};
    std::memset(h + 8, 0, kHeaderBytes - 8);
    h[16] = 0x00, h[17] = 0x08, h[18] = 0x00, h[19] = 0x00;  // 2048, reversed
    h[20] = 0x00, h[21] = 0x10, h[22] = 0x00, h[23] = 0x00;  // 4096, reversed
    std::memcpy(h + kSeqAt, seq, 4);
    uint8_t standard[60];
    std::memcpy(standard, h, sizeof standard);
    SwapBuff(standard, sizeof standard);
    const uint32_t crc = crc32(0xFFFFFFFFu, standard, sizeof standard);
    for (uint32_t b = 0; b < 4; ++b) h[60 + b] = static_cast<uint8_t>(crc >> (8 * b));
    std::memcpy(page, h, kHeaderBytes);
    CalculateSpareData(page, page + m_mainarea_sz_bytes);
    if (m_dev_word_size == 2) SwapEndianBuff(page, m_page_sz_bytes);
}

void BBMgr_HUMAXUBI::Initialize() {
    // Each sector's 512 bytes are taken whole, and its parity needs a
    // 16-byte spare chunk.
    if (m_mainarea_sz_bytes == 0 || m_mainarea_sz_bytes % 512 != 0 ||
        m_spare_sz_bytes < m_mainarea_sz_bytes / 512 * 16) {
        char msg[140];
        std::snprintf(msg, sizeof msg,
                      "HUMAX UBI needs main areas of whole 512-byte sectors with 16 spare bytes each; this device "
                      "has %u + %u",
                      m_mainarea_sz_bytes, m_spare_sz_bytes);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    blankdatacheck = 0;
    currentblocknum = 0;
    Frame::Initialize();
    if (m_pBlankPage == nullptr) {
        m_pBlankPage = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
        if (m_pBlankPage == nullptr) {
            FreeAll();
            RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Not enough memory for the blank page");
        }
        std::memset(m_pBlankPage, 0xFF, m_page_sz_bytes);
    }
}

void BBMgr_HUMAXUBI::PreparePartitionPages() {
    for (uint32_t p = 0; p < m_num_partitions; ++p) {
        const ubipart::UBI_PARTITION_INFO& r = m_PartInfo[p];
        if (!IsUbi(p)) {
            dbgprintf("UBIFSNONE[%d]\n", static_cast<int>(p));
            continue;
        }
        if (r.LSize == 0) continue;  // no data block to read a sequence number from, nothing to write
        uint8_t seq[4];
        ReadImage((uint64_t{r.LStart} + 1) * m_pages_per_blk * m_page_sz_bytes + kSeqAt, seq, 4,
                  "the image sequence number");
        if (m_pPartPage[p] != nullptr) continue;  // generated once
        m_pPartPage[p] = Take(m_page_sz_bytes, ERR_SPECIAL_FEATURE, "Not enough memory for a generated page");
        BuildPage(m_pPartPage[p], seq);
    }
}

bool BBMgr_HUMAXUBI::BadBlocksReadNotify() {
    const bool stop = Frame::BadBlocksReadNotify();
    blankdatacheck = 0;
    currentblocknum = 0;
    return stop;
}

void BBMgr_HUMAXUBI::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    Frame::BlockNumTranslate(block, physical);
    if (block < m_tot_img_blks && block + 9 >= m_tot_img_blks)
        for (uint32_t s = 0; s < 4; ++s)
            dbgprintf("skt = %d, blk = %d, actual blk = %d\n", static_cast<int>(s), static_cast<int>(block),
                      static_cast<int>(physical[s]));
}

void BBMgr_HUMAXUBI::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_tot_real_img_blks) {
        for (uint32_t p = 0; p < m_num_partitions; ++p) {
            const ubipart::UBI_PARTITION_INFO& r = m_PartInfo[p];
            if (!IsUbi(p) || r.LSize == 0 || block < r.LStart + 1 || block >= uint64_t{r.LStart} + r.LSize + 1)
                continue;
            if (currentblocknum != block) blankdatacheck = 0, currentblocknum = 0;
            if (page == 0 && IsBlank(data[0])) {
                for (uint32_t s = 0; s < 4; ++s) data[s] = m_pPartPage[p];
                blankdatacheck = 1;
                currentblocknum = block;
            }
            if (blankdatacheck == 1 && currentblocknum == block && page != 0)
                for (uint32_t s = 0; s < 4; ++s) data[s] = nullptr;
        }
    } else if (block <= m_tot_img_blks) {
        for (uint32_t p = 0; p < m_num_partitions; ++p) {
            if (!InBlank(p, block)) continue;
            const bool blank = page == 0 && data[0] != nullptr && IsBlank(data[0]);
            SparePage(block, page, blank ? m_pPartPage[p] : nullptr, mode, data);
        }
    }
}
