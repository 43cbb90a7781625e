// Scheme 16, Samsung Windows CE style (16-bit buses only): the image written
// one page late, bad blocks replaced from the top of the device down, and a
// block-information block that tells the target's loader where each bad
// block went.
//
// m device blocks, X bad blocks allowed, n pages a block, M main and S spare
// bus words a page (a unit below is one 16-bit word, two buffer bytes):
//
//   logical m - X - 1   the block-information block, on the highest good
//                       block of the top X + 1 (at most X bad blocks passed)
//     page 0            the image's page 0, main and spare, unchanged
//     page p >= 1       BBFI page p - 1 (M + S units):
//       page 0, unit 0      the count of top blocks in use (block-information
//                           block, replacements, bad blocks among them),
//                           low byte first
//       unit u < M          entry of block j = page x M + u - 1: FF FF for a
//                           good block, else its replacement, low byte first
//       units M .. M + S-1  full pages: the image page 0's spare area with
//                           make_ecc_512 of the page's first 512 main bytes in
//                           spare bytes 8, 9, 10; the last, partly filled
//                           page and the pages after it: FF
//   logical b < m - X - 1   on block b, or on the replacement its entry names;
//     device page p        image page b x n + p + 1 (the last page: page 0 of
//                           image block b + 1)
//
// Replacements: from just below the block-information block downwards, one
// per bad block in ascending order, bad candidates passed over.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBEcc.h"
#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_SamMS";
constexpr uint32_t kEccAt = 8;  // in the spare area of a full BBFI page
constexpr uint16_t kGood = 0xFFFF;

}  // namespace

class BBMgr_SamMS : public BadBlockMgr {
public:
    // Marks sit at spare word 2 on the target: the mark offset the base gets.
    BBMgr_SamMS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, 2),
          m_spare_bytes(spareAreaWords * (dataWidth / 8u)) {
        (void)markOffset;
    }
    ~BBMgr_SamMS() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    // Block j's entry in a BBFI area.
    uint8_t* GetPointerToBlockInBBFI(uint8_t* area, uint32_t block) const;

private:
    struct BBFIInfo {
        uint32_t blockNum;    // the socket's block-information block
        uint32_t usedBlocks;  // the count written into the BBFI
        uint32_t firstRepl;   // the first replacement candidate: blockNum - 1
        uint8_t* bbfi_p;      // m_bbfi_bytes
    };

    uint32_t InfoBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }
    bool Listed(uint32_t socket, uint32_t block) const;
    uint8_t* Take(uint32_t bytes, uint32_t code, uint16_t line, const char* what);
    void BuildSocket(uint32_t socket, bool& stop);
    void FailSocket(uint32_t socket, bool& stop);
    void CompletePage(uint8_t* area, uint32_t bbfiPage);
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, kFile, msg);
        std::abort();  // the host never returns from a raise
    }

    BBFIInfo m_bbfi_info[4] = {};
    uint8_t* m_hdr_page_p = nullptr;
    uint8_t* m_last_page_p = nullptr;
    uint8_t* m_hdr_spare_p = nullptr;
    uint32_t m_bbfi_bytes = 0;
    uint32_t m_spare_bytes;
};

BB_SCHEME_REGISTER(BBMgr_SamMS, 16, "Samsung Windows CE style", "BBMgr_SamMS");

BBMgr_SamMS::~BBMgr_SamMS() {
    dbgprintf("BBMgr_SamMS: dtor\n");
    for (BBFIInfo& s : m_bbfi_info) {
        if (s.bbfi_p != nullptr) m_host_p->MemFree(s.bbfi_p);
        s.bbfi_p = nullptr;
    }
    for (uint8_t** p : {&m_hdr_page_p, &m_last_page_p, &m_hdr_spare_p}) {
        if (*p != nullptr) m_host_p->MemFree(*p);
        *p = nullptr;
    }
}

uint8_t* BBMgr_SamMS::Take(uint32_t bytes, uint32_t code, uint16_t line, const char* what) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) RaiseHere(code, line, what);
    return static_cast<uint8_t*>(p);
}

void BBMgr_SamMS::Initialize() {
    // BBFI entries are 16-bit units laid over the device's pages: on an 8-bit
    // bus they would not line up with its pages.
    if (m_dev_word_size != 2)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__,
                  "Samsung Windows CE style needs a 16-bit device: its block information does not fit an 8-bit bus");
    // The count and one entry per device block, M units a page, must fit the
    // pages after the header page.
    const uint64_t bbfiPages = (uint64_t{m_dev_blocks} + m_mainarea_sz_words) / m_mainarea_sz_words;
    if (m_pages_per_blk < 2 || bbfiPages > m_pages_per_blk - 1)
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "The BBFI does not fit the block-information block");
    const uint32_t P = m_page_sz_bytes;
    if (m_hdr_page_p == nullptr) m_hdr_page_p = Take(P, ERR_SPECIAL_FEATURE, __LINE__, "Not enough memory for the header page");
    if (m_last_page_p == nullptr) m_last_page_p = Take(P, ERR_SPECIAL_FEATURE, __LINE__, "Not enough memory for the last page");
    if (m_hdr_spare_p == nullptr)
        m_hdr_spare_p = Take(m_spare_bytes, ERR_SPECIAL_FEATURE, __LINE__, "Not enough memory for the header spare area");
    if (m_host_p->ImageBufGet(0, m_hdr_page_p, P) != P)
        RaiseHere(ERR_ALGORITHM, __LINE__, "The image is shorter than its header page");
    std::memcpy(m_hdr_spare_p, m_hdr_page_p + m_mainarea_sz_bytes, m_spare_bytes);
    m_bbfi_bytes = P * (m_pages_per_blk - 1);
    for (BBFIInfo& s : m_bbfi_info)
        if (s.bbfi_p == nullptr) s.bbfi_p = Take(m_bbfi_bytes, ERR_WORKSPACE, __LINE__, "Not enough memory for the BBFI");
    BadBlockMgr::Initialize();
}

uint32_t BBMgr_SamMS::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

bool BBMgr_SamMS::Listed(uint32_t socket, uint32_t block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    for (uint32_t k = 0; k < m_bad_blk_listed[socket]; ++k)
        if (list[k].block == block) return true;
    return false;
}

// Entry j sits after the count unit and the spare areas of the pages before
// it: byte 2 + 2 (j + S x ((j + 1) div M)).
uint8_t* BBMgr_SamMS::GetPointerToBlockInBBFI(uint8_t* area, uint32_t block) const {
    const uint64_t unit = uint64_t{block} + uint64_t{m_spare_sz_words} * ((uint64_t{block} + 1) / m_mainarea_sz_words);
    return area + 2 + 2 * unit;
}

void BBMgr_SamMS::CompletePage(uint8_t* area, uint32_t bbfiPage) {
    uint8_t* page = area + uint64_t{bbfiPage} * m_page_sz_bytes;
    uint8_t* spare = page + m_mainarea_sz_bytes;
    std::memcpy(spare, m_hdr_spare_p, m_spare_bytes);
    const Ecc3 e = make_ecc_512(std::span<const uint8_t, 512>(page, 512));
    std::memcpy(spare + kEccAt, e.data(), e.size());
}

void BBMgr_SamMS::FailSocket(uint32_t socket, bool& stop) {
    char line[80];
    std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%d",
                  static_cast<int>(SocketNumChange(socket + 1)));
    m_host_p->EvtLogPost(line);
    if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), 0, 1)) stop = true;
}

void BBMgr_SamMS::BuildSocket(uint32_t socket, bool& stop) {
    BBFIInfo& info = m_bbfi_info[socket];
    uint8_t* const area = info.bbfi_p;
    info = {0, 0, 0, area};
    std::memset(area, 0xFF, m_bbfi_bytes);
    const uint32_t L = m_dev_blocks - 1, max = m_blk_bad_max;

    uint32_t t = L, c = 0;
    if (uint64_t{max} + 1 <= L) {
        while (Listed(socket, t)) {
            ++c, --t;
            if (t == L - max - 1) break;
        }
    }
    info.blockNum = t;
    // Only sockets in the job are reported (the others have no devices).
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    const bool inJob = (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
    if (c >= max) {
        if (inJob) FailSocket(socket, stop);
        return;
    }

    uint32_t k = t - 1;
    info.firstRepl = k;
    const uint32_t M = m_mainarea_sz_words;
    for (uint32_t j = 0; j < m_dev_blocks; ++j) {
        uint16_t entry = kGood;
        if (Listed(socket, j)) {
            ++c;
            // Past the limit the candidate is taken even when bad: the socket
            // fails at the end of the walk.
            while (Listed(socket, k) && c <= max) --k, ++c;
            entry = static_cast<uint16_t>(k);
            --k;
        }
        uint8_t* at = GetPointerToBlockInBBFI(area, j);
        at[0] = static_cast<uint8_t>(entry);
        at[1] = static_cast<uint8_t>(entry >> 8);
        if ((j + 2) % M == 0) CompletePage(area, (j + 2) / M - 1);
    }
    if (c >= max && inJob) FailSocket(socket, stop);
    info.usedBlocks = c;
    area[0] = static_cast<uint8_t>(c);
    area[1] = static_cast<uint8_t>(c >> 8);
    // Page 0 was completed before the count went in: its code must cover it.
    if (m_dev_blocks + 1 >= M) CompletePage(area, 0);
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t i = 0; i < 4; ++i) BuildSocket(i, stop);
    return stop;
}

void BBMgr_SamMS::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (block == InfoBlock()) {
            physical[i] = m_bbfi_info[i].blockNum;
            continue;
        }
        const uint8_t* at = m_bbfi_info[i].bbfi_p != nullptr && block < m_dev_blocks
                                ? GetPointerToBlockInBBFI(m_bbfi_info[i].bbfi_p, block)
                                : nullptr;
        const uint16_t v = at != nullptr ? static_cast<uint16_t>(at[0] | at[1] << 8) : kGood;
        const uint32_t p = v == kGood ? block : v;
        physical[i] = p < m_dev_blocks ? p : NoPhysicalBlock(i, block);
    }
}

void BBMgr_SamMS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& info) {
    const uint32_t P = m_page_sz_bytes;
    if (block == InfoBlock()) {
        mode = DATA_MODE_SET;
        if (page != 0 && uint64_t{page - 1} * P >= m_bbfi_bytes) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Bad pBFFI");
        for (uint32_t i = 0; i < 4; ++i)
            data[i] = page == 0 ? m_hdr_page_p : m_bbfi_info[i].bbfi_p + uint64_t{page - 1} * P;
        return;
    }
    if (page + 1 < m_pages_per_blk) {
        BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
        return;
    }
    if (uint64_t{block} + 1 == uint64_t{info.first_sector} + info.num_sectors) {
        // The job's last block ends with a page from past its window.
        const uint64_t offset = (uint64_t{block} + 1) * m_pages_per_blk * P;
        if (m_host_p->ImageBufGet(offset, m_last_page_p, P) != P)
            RaiseHere(ERR_ALGORITHM, __LINE__, "The image ends before the last page of the job's last block");
        mode = DATA_MODE_GANG;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_last_page_p;
        return;
    }
    BadBlockMgr::PageDataGet(block + 1, 0, mode, data, info);
}
