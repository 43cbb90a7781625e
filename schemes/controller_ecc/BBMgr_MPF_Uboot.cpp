// Scheme 184, Multiple Partition Uboot: the image placed as the Generic
// Multiple Partition scheme places it (16 partitions, bad blocks skipped
// inside each), and a two-bit bad-block table for the boot loader in page 0
// of the device's last two blocks: the main copy ("Bbt0") in the last, the
// mirror ("1tbB") in the one before, always there, good or bad. Their other
// pages stay erased; the image's data for them is never used.
//
// Table page as generated (flat), M = 2048 main bytes:
//   0 .. D/4 - 1        two-bit table, block b in bits 2(b mod 4) + 1 ..
//                       2(b mod 4) of byte b / 4; 11 good, 00 listed bad
//   D/4 .. M - 1        0xFF
//   M .. M + 6          "Bbt0" (or "1tbB") 01 FF FF
//   M + 16s + 7 ..+15   sector s (0 .. 3): NFC sector Reed-Solomon code of
//                       main bytes 512s .. 512s + 511 and spare bytes
//                       M + 16s .. M + 16s + 6
// Page as programmed: bytes 0 .. 2111 re-laid as four 528-byte sectors, each
// 512 main bytes then its 16 spare bytes; bytes 2112 .. P - 1 0xFF. Nothing
// is exchanged on a 16-bit bus.
//
// Bad blocks are found by a page check of page 0: a block is bad on a DUT
// when bytes 512, 517 and 2048 all differ from 0xFF there. A socket with a
// listed bad block among the last four blocks is failed (operation 7).
#include <cstdio>
#include <cstring>

#include "BBMgr_GenericMPF.h"
#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "schemes/controller_ecc/TwoBitTable.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {
constexpr const char* kFile = "BBMgr_MPF_Uboot";
constexpr uint32_t kMain = 2048, kSpare = 64, kFormBytes = kMain + kSpare;  // the re-laid form
constexpr uint32_t kSector = 512, kSectorSpare = 16, kSectors = kMain / kSector;
constexpr uint32_t kMarkAt[3] = {512, 517, 2048};
constexpr const char* kNoMemory = "Not Enough Available memory.";
}  // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    BBMgr_MPF_Uboot(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeUserDataSize, uint32_t markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MPF_Uboot() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkGetNumPages(int block) override {
        (void)block;
        return 1;
    }
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* masks) override;
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* words) override;
    int BB_GetBadBlockInfo(uint8_t* table) override;

    virtual void GetBlankPage(DATA_MODE_E& mode, uint8_t* data[4]);
    virtual void GetBBTable(int type, DATA_MODE_E& mode, uint8_t* data[4]);
    virtual void GenerateBBTable(int type, uint8_t* page, BB_LIST_ENTRY* list, int count);
    virtual void InsertECCInPage(uint8_t* page);
    virtual void PopulateSubPageBuffer(int s, const uint8_t* page, uint8_t* data);
    virtual void CopyECCToPageBuffer(int s, uint8_t* page, const uint8_t* ecc);
    virtual void RearrangePageBuffer(uint8_t* page);

private:
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, kFile, msg);
    }
    void FreeBuffers();
    uint32_t PageBytes() const { return m_page_sz_bytes; }
    uint32_t PageWords() const { return m_mainarea_sz_words + m_spare_sz_words; }
    void TableBlockClashCheck();

    uint8_t* m_blank_page_p = nullptr;
    uint8_t** m_bbt_page_p = nullptr;
    uint16_t* m_mark_expect_p = nullptr;
    uint16_t* m_mark_mask_p = nullptr;
    uint8_t* m_bb_info_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_MPF_Uboot, 184, "Multiple Partition Uboot", "BBMgr_MPF_Uboot");

namespace {
template <class T>
T* HeapArray(uint64_t count) {
    if (count == 0 || count * sizeof(T) > 0xFFFFFFFFu) return nullptr;
    return static_cast<T*>(ose::heap_alloc(static_cast<size_t>(count * sizeof(T))));
}
}  // namespace

// All five from the module heap; one that cannot be had gives back those
// already taken before the raise (the object goes back to the pool).
BBMgr_MPF_Uboot::BBMgr_MPF_Uboot(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                 uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                                 uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                 uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_GenericMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                       dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
    const uint32_t p = PageBytes();
    m_blank_page_p = HeapArray<uint8_t>(p);
    m_bbt_page_p = HeapArray<uint8_t*>(4);
    if (m_bbt_page_p != nullptr) {
        for (uint32_t i = 0; i < 4; ++i) m_bbt_page_p[i] = HeapArray<uint8_t>(p);
    }
    m_mark_expect_p = HeapArray<uint16_t>(p);
    m_mark_mask_p = HeapArray<uint16_t>(p);
    m_bb_info_p = HeapArray<uint8_t>(m_dev_blocks);
    bool ok = m_blank_page_p != nullptr && m_bbt_page_p != nullptr && m_mark_expect_p != nullptr &&
              m_mark_mask_p != nullptr && m_bb_info_p != nullptr;
    for (uint32_t i = 0; ok && i < 4; ++i) ok = m_bbt_page_p[i] != nullptr;
    if (!ok) {
        FreeBuffers();
        Refuse(__LINE__, kNoMemory);
    }
    std::memset(m_blank_page_p, 0xFF, p);
    // Only the three mark bytes are compared with 0xFF: every other word is
    // left out of the compare (mask all ones), and a mark word on an 8-bit
    // bus compares its low half, where the byte is (the high half of an
    // 8-bit read is not data).
    for (uint32_t n = 0; n < p; ++n) m_mark_expect_p[n] = m_mark_mask_p[n] = 0xFFFF;
    for (uint32_t at : kMarkAt)
        if (at < p) m_mark_mask_p[at] = m_dev_word_size == 1 ? 0xFF00 : 0x0000;
    std::memset(m_bb_info_p, 0, m_dev_blocks);
}

void BBMgr_MPF_Uboot::FreeBuffers() {
    ose::heap_free(m_blank_page_p);
    if (m_bbt_page_p != nullptr)
        for (uint32_t i = 0; i < 4; ++i) ose::heap_free(m_bbt_page_p[i]);
    ose::heap_free(m_bbt_page_p);
    ose::heap_free(m_mark_expect_p);
    ose::heap_free(m_mark_mask_p);
    ose::heap_free(m_bb_info_p);
    m_blank_page_p = nullptr;
    m_bbt_page_p = nullptr;
    m_mark_expect_p = m_mark_mask_p = nullptr;
    m_bb_info_p = nullptr;
}

BBMgr_MPF_Uboot::~BBMgr_MPF_Uboot() {
    dbgprintf("BBMgr_MPF_Uboot: dtor\n");
    FreeBuffers();
}

void BBMgr_MPF_Uboot::Initialize() {
    BBMgr_GenericMPF::Initialize();
    const uint32_t mainBytes = m_mainarea_sz_words * m_dev_word_size;
    if (mainBytes < m_dev_blocks / 4)
        Refuse(__LINE__, "Bad block manager does not support creating tables larger than 1 page.");
    // The re-laid form is four sectors of 512 + 16 bytes of a 2048 + 64-byte
    // page, and the page check reads bus words 512, 517 and 2048.
    if (mainBytes != kMain || m_spare_sz_words * m_dev_word_size < kSpare)
        Refuse(__LINE__, "The table page needs 2048 main bytes and at least 64 spare bytes.");
    uint32_t detection = 0;
    if (m_host_p->SFValueGet("bad block detection", &detection) && detection != 0 && PageWords() <= kMarkAt[2])
        Refuse(__LINE__, "The page check of bytes 512, 517 and 2048 needs more than 2048 bus words per page.");
    for (uint32_t b = m_dev_blocks >= 2 ? m_dev_blocks - 2 : m_dev_blocks; b < m_dev_blocks; ++b) {
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        m_host_p->BlockSelectCommit();
    }
}

bool BBMgr_MPF_Uboot::BadBlocksReadNotify() {
    const bool r = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
            const uint32_t b = m_bad_blk_list_p[i][e].block;
            if (m_dev_blocks < 4 || b < m_dev_blocks - 4) continue;
            char line[96];
            std::snprintf(line, sizeof line, "Device failed due to bad block in table area: skt:%d blkNum:%d",
                          static_cast<int>(i), static_cast<int>(b));
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(DEV_OP_BADBLOCK_AREA, static_cast<uint8_t>(1u << i), 0, 0);
            break;
        }
    }
    if (!r) TableBlockClashCheck();
    return r;
}

// A selected data block whose physical block is one of the table blocks
// would receive both: that socket fails (once) and nothing lands twice.
void BBMgr_MPF_Uboot::TableBlockClashCheck() {
    if (m_dev_blocks < 2) return;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_dwBlockMap[i] == nullptr) continue;
        for (uint32_t l = 0; l + 2 < m_dev_blocks; ++l) {
            const uint32_t to = m_dwBlockMap[i][l];
            if (to != m_dev_blocks - 2 && to != m_dev_blocks - 1) continue;
            if (!m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, l)) continue;
            char line[96];
            std::snprintf(line, sizeof line, "Skt%d: data block %d lands on table block %d",
                          static_cast<int>(SocketNumChange(i + 1)), static_cast<int>(l), static_cast<int>(to));
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
            break;
        }
    }
}

void BBMgr_MPF_Uboot::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (block + 2 < m_dev_blocks || block >= m_dev_blocks) {
        BBMgr_GenericMPF::BlockNumTranslate(block, physical);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) physical[i] = block;
}

void BBMgr_MPF_Uboot::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info) {
    if (block + 2 < m_dev_blocks || block >= m_dev_blocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page != 0) {
        GetBlankPage(mode, data);
        return;
    }
    GetBBTable(static_cast<int>(m_dev_blocks - block), mode, data);
    for (uint32_t i = 0; i < 4; ++i) InsertECCInPage(m_bbt_page_p[i]);
}

void BBMgr_MPF_Uboot::GetBlankPage(DATA_MODE_E& mode, uint8_t* data[4]) {
    mode = DATA_MODE_GANG;
    for (uint32_t i = 0; i < 4; ++i) data[i] = m_blank_page_p;
}

void BBMgr_MPF_Uboot::GetBBTable(int type, DATA_MODE_E& mode, uint8_t* data[4]) {
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        GenerateBBTable(type, m_bbt_page_p[i], m_bad_blk_list_p[i], static_cast<int>(m_bad_blk_listed[i]));
        data[i] = m_bbt_page_p[i];
    }
}

void BBMgr_MPF_Uboot::GenerateBBTable(int type, uint8_t* page, BB_LIST_ENTRY* list, int count) {
    const std::span<uint8_t> all(page, PageBytes());
    std::memset(page, 0xFF, PageBytes());
    if (type == 1 || type == 2) {
        twobit::WriteSignature(all, kMain, type == 2);
        page[kMain + 6] = 0xFF;
        page[kMain + 7] = 0x00;
    }
    twobit::ClearEntries(all, twobit::Offsets::kPlain, list, static_cast<uint32_t>(count < 0 ? 0 : count),
                         m_dev_blocks);
}

void BBMgr_MPF_Uboot::InsertECCInPage(uint8_t* page) {
    uint8_t data[nfc::kDataBytes];
    uint8_t ecc[16];
    for (int s = 0; s < static_cast<int>(kSectors); ++s) {
        PopulateSubPageBuffer(s, page, data);
        std::memset(ecc, 0xFF, sizeof ecc);
        nfc::calc_ecc(std::span<const uint8_t, nfc::kDataBytes>(data, nfc::kDataBytes), std::span<uint8_t, 16>(ecc));
        CopyECCToPageBuffer(s, page, ecc);
    }
    RearrangePageBuffer(page);
}

void BBMgr_MPF_Uboot::PopulateSubPageBuffer(int s, const uint8_t* page, uint8_t* data) {
    std::memcpy(data, page + kSector * s, kSector);
    std::memcpy(data + kSector, page + kMain + kSectorSpare * s, nfc::kDataBytes - kSector);
}

void BBMgr_MPF_Uboot::CopyECCToPageBuffer(int s, uint8_t* page, const uint8_t* ecc) {
    std::memcpy(page + kMain + kSectorSpare * s + nfc::kSpareCheckAt, ecc + nfc::kSpareCheckAt, nfc::kCheckBytes);
}

// 2048 main bytes then 64 spare bytes into four sectors of 512 main bytes
// then 16 spare bytes, in bytes 0 .. 2111 of the page; the rest stays.
void BBMgr_MPF_Uboot::RearrangePageBuffer(uint8_t* page) {
    uint8_t flat[kFormBytes];
    std::memcpy(flat, page, kFormBytes);
    for (uint32_t s = 0; s < kSectors; ++s) {
        uint8_t* to = page + (kSector + kSectorSpare) * s;
        std::memcpy(to, flat + kSector * s, kSector);
        std::memcpy(to + kSector, flat + kMain + kSectorSpare * s, kSectorSpare);
    }
}

int BBMgr_MPF_Uboot::BB_InitialHandleBBMark() {
    std::memset(m_bb_info_p, 0, m_dev_blocks);
    return 1;
}

// Page 0; the caller's arrays hold one entry per bus word of the page.
int BBMgr_MPF_Uboot::BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* masks) {
    (void)block;
    page = index;
    const uint32_t n = PageWords() < PageBytes() ? PageWords() : PageBytes();
    std::memcpy(expected, m_mark_expect_p, n * sizeof(uint16_t));
    std::memcpy(masks, m_mark_mask_p, n * sizeof(uint16_t));
    return 1;
}

int BBMgr_MPF_Uboot::BB_MarkAnalyzePageResult(int index, int block, uint16_t* words) {
    (void)index;
    if (block < 0 || static_cast<uint32_t>(block) >= m_dev_blocks || PageWords() <= kMarkAt[2]) return 0;
    const uint16_t a = words[kMarkAt[0]] & words[kMarkAt[1]] & words[kMarkAt[2]] & 0xFu;
    if (a != 0) m_bb_info_p[block] = static_cast<uint8_t>(a);
    return 0;
}

int BBMgr_MPF_Uboot::BB_GetBadBlockInfo(uint8_t* table) {
    if (table != nullptr) std::memcpy(table, m_bb_info_p, m_dev_blocks);
    return 1;
}
