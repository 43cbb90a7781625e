// Scheme 232, MTK WCT/SE2/CS5 Style V310: MediaTek images described by the
// IM file at image offset 0 (every value little-endian; on a 16-bit bus the
// image holds each 16-bit word with its bytes exchanged):
//   IM header (48 bytes of main-area data): u16 pageSize at 0, u16 blockSize
//     (KB) at 2, u8 ioWidth at 8, FeatureSet 0 at 9, u16 FDMVer 0x500 at 12,
//     u16 ECCVer 3 at 14, u32 IMEXVer 1 at 16, u32 offsets of the boot-image
//     table, the image table and the control list at 32, 36, 40, u16 counts
//     of boot images and images at 44, 46
//   image entries of 16 bytes: start, blocks, attr, maxBlocks; attr 0x04 FS
//     image (it and every later one), 0x01 / 0x40 mapping-table pages in the
//     first block (0x40 also rotates the blocks by one), 0x20 the table from
//     page 1, 0x10 U-Image, 0x80 B-Image (last code image only)
//   control list: u32 size, then size physical blocks (virtual blocks)
//   FS region (raw image bytes at its first block): headerBlocks, groups,
//     tableEntries, dataBlocks, -, firstSpare, -, mapBytes, 4 more words,
//     then tableEntries words (physical block << 8 | group)
//
// Placement per socket: logical block 0, the dummy block, on the highest
// free block; boot image 0 on the good blocks from physical 0; the other
// boot images and the code images along the control list (code image 0,
// the CBR image, 2 x its CBR count blocks at byte 20 of its first page, bad
// entries replaced from behind them); FS data blocks on their table entry,
// a bad one on the next free entry of its group (its row recorded in the
// region's mapping table), the mapping-table blocks on the highest free
// group-0 entries. Header blocks of FS regions are not programmed.
//
// Device page: 528-byte sectors (512 main bytes of the image page, then its
// 16 spare bytes), the spare bytes behind the last whole sector in order.
// Generated pages (per socket, u32 little-endian as the device sees them):
//   BRLYT (boot image 0, page 1)  BRLYT start at 12, boot end at 16, boot
//                                 image i's start / next start at 8 + 20i /
//                                 12 + 20i
//   CBR (code image 0, page 0)    CBR start at 64
//   list (page 2)                 CBR prev / start / end at 20 / 24 / 28,
//                                 code image u's start / end page at 36 +
//                                 16u / 40 + 16u
//   space (page 3)                12-byte block records at 8 + 12k and 144
//                                 + 12(k - 10), U-Image and B-Image at 128 ..
//                                 143, sum of the words 0 .. 264 at 268
//   mapping tables                main bytes / 4 virtual blocks per page
//   FS mapping tables             the region's pages, patched per socket
// Each sector of a generated page carries make_ecc_512_4bit_v31 parity
// (MtkSectorBch.h) in spare bytes 8 .. 14; image pages keep the image's.
// Dummy block: page 0 holds the re-mark text at 0 and the BI word (0x1234 or
// "MTK: Rmark pattern BI") at bytes 512 .. 513, all else 0xFF. Every bad
// block of the power-up scan gets BI 0x0000 at 512 .. 513 of page 0 on the
// first Program. The power-up scan reads that BI word of every block.
#include "BBMgr_MTK_WCT_V310.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_MTK_WCT_V310, 232, "MTK WCT/SE2/CS5 Style V310", "BBMgr_MTK_WCT_V310");

// ---------------------------------------------------------------- resources

void BBMgr_MTK_WCT_V310::Refuse(uint32_t code, uint16_t line, const char* msg) {
    FreeAll();
    m_host_p->ExceptionThrow(code, line, _BBFileName, msg);
    std::abort();  // the host never returns from a raise
}

void* BBMgr_MTK_WCT_V310::Take(uint64_t bytes, uint8_t fill, uint32_t failCode, const char* what) {
    if (bytes == 0) bytes = 1;
    void* p = bytes <= 0xFFFFFFFFu ? m_host_p->MemAlloc(static_cast<uint32_t>(bytes)) : nullptr;
    if (p == nullptr) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "No enough memory for the %s.\n", what);
        Refuse(failCode, __LINE__, msg);
    }
    std::memset(p, fill, bytes);
    return p;
}

void BBMgr_MTK_WCT_V310::Give(void* p) {
    if (p != nullptr) m_host_p->MemFree(p);
}

void BBMgr_MTK_WCT_V310::FreeAll() {
    for (uint8_t*& p : m_pBIResult) Give(p), p = nullptr;
    Give(m_pRemarkPattern), m_pRemarkPattern = nullptr, m_remarkBytes = 0;
    for (uint32_t s = 0; s < 4; ++s) {
        Give(m_pBlockMap[s]), m_pBlockMap[s] = nullptr;
        Give(m_pVirtIndex[s]), m_pVirtIndex[s] = nullptr;
        Give(m_pBlockUsed[s]), m_pBlockUsed[s] = nullptr;
        Give(m_pPageBuf[s]), m_pPageBuf[s] = nullptr;
        Give(m_pBootRemap[s]), m_pBootRemap[s] = nullptr;
        Give(m_pCodeRemap[s]), m_pCodeRemap[s] = nullptr;
        Give(m_pMapBytesInBlock[s]), m_pMapBytesInBlock[s] = nullptr;
    }
    Give(m_pWorkPage), m_pWorkPage = nullptr;
    Give(m_pImagePage), m_pImagePage = nullptr;
    Give(m_pBootImage), m_pBootImage = nullptr;
    Give(mImage), mImage = nullptr;
    if (m_ctrlInfo.phyBlkIdx != nullptr) Give(m_ctrlInfo.phyBlkIdx - 1);
    m_ctrlInfo = {0, nullptr};
    if (m_pRegions != nullptr) {
        for (uint32_t r = 0; r < m_regionCount; ++r) {
            Region& g = m_pRegions[r];
            for (uint8_t*& p : g.pages) Give(p), p = nullptr;
            Give(g.image), g.image = nullptr;
            Give(g.table), g.table = nullptr;
        }
        Give(m_pRegions);
    }
    m_pRegions = nullptr;
    m_regionCount = 0;
    m_bootImageCnt = m_imageCnt = m_codeImageCnt = m_fsImageCnt = 0;
    m_uImage = -1;
}

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() { FreeAll(); }

void BBMgr_MTK_WCT_V310::DisableBlocks(uint32_t a, uint32_t b) {
    for (uint32_t k = a; k < b; ++k) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, k, false);
}
void BBMgr_MTK_WCT_V310::EnableBlocks(uint32_t a, uint32_t b) {
    for (uint32_t k = a; k < b; ++k) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, k, true);
}

// ---------------------------------------------------------------- Initialize

uint32_t BBMgr_MTK_WCT_V310::NumBlocksProgGet() {
    return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
}

void BBMgr_MTK_WCT_V310::Initialize() {
    BBMgr_Qualcomm::Initialize();
    FreeAll();  // a second Initialize builds every table anew
    m_dryRun = false;
    m_failed = 0;
    GOOD_BI[0] = kErasedBI;
    GOOD_BI[1] = kRemarkBI;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Unsupported data width");
    if (m_mainarea_sz_bytes < 512 || m_page_sz_bytes < 528)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "The V310 page format needs at least one 528-byte sector.\n");
    for (uint8_t*& p : m_pBIResult) p = static_cast<uint8_t*>(Take(m_dev_blocks, 0, ERR_SPECIAL_FEATURE, "scan results"));

    DisableBlocks(0, NumBlocksProgGet());
    ReadImFile();

    const uint64_t words = uint64_t{m_dev_blocks} * 4;
    for (uint32_t s = 0; s < 4; ++s) {
        m_pBlockMap[s] = static_cast<uint32_t*>(Take(words, 0xFF, ERR_WORKSPACE, "block maps"));
        m_pVirtIndex[s] = static_cast<uint32_t*>(Take(words, 0xFF, ERR_SPECIAL_FEATURE, "virtual block indexes"));
        m_pPageBuf[s] = static_cast<uint8_t*>(Take(m_page_sz_bytes, 0xFF, ERR_SPECIAL_FEATURE, "page buffers"));
        m_pBlockUsed[s] = static_cast<uint8_t*>(Take(m_dev_blocks, 0, ERR_SPECIAL_FEATURE, "block flags"));
        m_pBootRemap[s] = static_cast<Remap*>(
            Take(uint64_t{sizeof(Remap)} * (m_bootImageCnt ? m_bootImageCnt : 1), 0, ERR_SPECIAL_FEATURE, "boot remap"));
        m_pCodeRemap[s] = static_cast<Remap*>(
            Take(uint64_t{sizeof(Remap)} * (m_codeImageCnt ? m_codeImageCnt : 1), 0, ERR_SPECIAL_FEATURE, "code remap"));
        m_pMapBytesInBlock[s] = static_cast<uint32_t*>(Take(words, 0, ERR_SPECIAL_FEATURE, "mapping-table sizes"));
    }

    // The boot and code images (code image 0 with its CBR blocks), then the
    // dummy block, which no image may cover.
    for (uint32_t i = 0; i < m_bootImageCnt; ++i)
        EnableBlocks(m_pBootImage[i].start, m_pBootImage[i].start + m_pBootImage[i].blocks);
    for (uint32_t i = 0; i < m_codeImageCnt; ++i) EnableBlocks(mImage[i].start, mImage[i].start + mImage[i].blocks);
    if (m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, 0))
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "DummyBlk shouldn't be programmed!");
    EnableBlocks(0, 1);
    m_host_p->BlockSelectCommit();

    m_pWorkPage = static_cast<uint8_t*>(Take(m_page_sz_bytes, 0xFF, ERR_SPECIAL_FEATURE, "work page"));
    m_pImagePage = static_cast<uint8_t*>(Take(m_page_sz_bytes, 0xFF, ERR_SPECIAL_FEATURE, "image page"));
    ReadRemarkSettings();
    CheckVirtualBlocks();
}

void BBMgr_MTK_WCT_V310::ReadRemarkSettings() {
    char* text = nullptr;
    uint32_t bytes = 0;
    if (m_host_p->SFStringGet("MTK: Rmark pattern", &text, &bytes)) {
        m_pRemarkPattern = text;
        m_remarkBytes = bytes;
        dbgprintf("MTK: Rmark pattern: %s\n", text);
    } else {
        const uint32_t n = static_cast<uint32_t>(std::strlen(REMARK_PATTERN));
        m_pRemarkPattern = static_cast<char*>(Take(n + 1, 0, ERR_SPECIAL_FEATURE, "re-mark text"));
        std::memcpy(m_pRemarkPattern, REMARK_PATTERN, n);
        m_remarkBytes = n;
    }
    // The text ends before the BI word (a 16-bit bus pads an odd length
    // with one 0xFF byte).
    if (m_remarkBytes >= BI_OFFSET[1])
        Refuse(ERR_SPECIAL_FEATURE, __LINE__,
               "MTK: Rmark pattern: the text must be shorter than 512 bytes (it would overlap the BI word).\n");
    uint32_t bi = 0;
    if (m_host_p->SFValueGet("MTK: Rmark pattern BI", &bi)) {
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", bi);
        GOOD_BI[1] = static_cast<uint16_t>(bi);
    }
}

// ---------------------------------------------------------------- translation

void BBMgr_MTK_WCT_V310::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    bool unused = false;
    for (uint32_t s = 0; s < 4; ++s) {
        physical[s] = m_pBlockMap[s] != nullptr && block < m_dev_blocks ? m_pBlockMap[s][block] : kNoPhysicalBlock;
        unused = unused || physical[s] == kNoPhysicalBlock;
    }
    if (unused) dbgprintf("unused %u blk has called\n", block);
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BBMgr_Qualcomm::NewDevicesNotify();
    for (uint32_t s = 0; s < 4; ++s) ClearSocket(s);
    m_failed = 0;
}

// ---------------------------------------------------------------- the scan

namespace {
unsigned ActiveDuts() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}
}  // namespace

int BBMgr_MTK_WCT_V310::BB_InitialHandleBBMark() {
    for (uint8_t* p : m_pBIResult)
        if (p != nullptr) std::memset(p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MTK_WCT_V310::BB_MarkGetNumPages(int) { return 2; }

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int index, int, int& page, uint16_t* expected, uint16_t* masks) {
    const uint32_t k = static_cast<uint32_t>(index) % 2;
    page = index / 2;
    if (m_dev_word_size == 1) {
        const uint32_t w = BI_OFFSET[k];
        expected[w] = GOOD_BI[k] & 0xFF;
        expected[w + 1] = GOOD_BI[k] >> 8;
        masks[w] = masks[w + 1] = 0xFF00;
    } else if (m_dev_word_size == 2) {
        const uint32_t w = BI_OFFSET[k] / 2;
        expected[w] = GOOD_BI[k];
        masks[w] = 0;
    } else {
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Unsupported data width");
    }
    return 1;
}

// The compare result has bit i set where DUT i + 1's word differed; the BI
// word differs when either of its bytes does.
int BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int index, int block, uint16_t* words) {
    if (block < 0 || static_cast<uint32_t>(block) >= m_dev_blocks || m_pBIResult[0] == nullptr)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Parament Error");
    const uint32_t k = static_cast<uint32_t>(index) % 2;
    uint16_t v = 0;
    if (m_dev_word_size == 1) v = static_cast<uint16_t>(words[BI_OFFSET[k]] | words[BI_OFFSET[k] + 1]);
    else if (m_dev_word_size == 2) v = words[BI_OFFSET[k] / 2];
    else Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Unsupported data width");
    m_pBIResult[k][block] = static_cast<uint8_t>(v);
    return v;
}

int BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uint8_t* table) {
    enum State : uint8_t { kStateNone, kBlank, kRemarked };
    State state[4] = {kStateNone, kStateNone, kStateNone, kStateNone};
    bool exception = false;
    if (m_pBIResult[0] == nullptr) return 0;
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t socket = SocketNumChange(s + 1);
        if (m_host_p->SocketStateGet(socket) != SKT_STATE_ACTIVE) {
            dbgprintf("Socket %u is not active !\n", socket);
            continue;
        }
        const uint8_t bit = static_cast<uint8_t>(1u << s);
        for (uint32_t b = m_dev_blocks; b-- > 0;) {
            if ((m_pBIResult[0][b] & bit) == 0) {
                state[s] = kBlank;
                exception = true;
                break;
            }
            if ((m_pBIResult[1][b] & bit) == 0) {
                m_pBIResult[0][b] &= static_cast<uint8_t>(~bit);
                state[s] = kRemarked;
                break;
            }
        }
        if (state[s] == kStateNone) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %u\n", socket);
            m_host_p->EvtLogPost(line);
            exception = true;
        }
    }
    if (!exception) std::memcpy(table, m_pBIResult[0], m_dev_blocks);
    uint8_t blank = 0, remarked = 0;
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_host_p->SocketStateGet(SocketNumChange(s + 1)) != SKT_STATE_ACTIVE) continue;
        if (state[s] == kStateNone)
            dbgprintf("we are exception here,Exception of disable re-program socket %u\n", s);
        else if (state[s] == kBlank) blank |= static_cast<uint8_t>(1u << s);
        else remarked |= static_cast<uint8_t>(1u << s);
    }
    if (blank != 0 && remarked != 0) {
        char line[96];
        std::snprintf(line, sizeof line, "BYTE %d will to disable re-program ones\n", remarked);
        m_host_p->EvtLogPost(line);
        if (!m_host_p->MisCompare(DEV_OP_PROGRAM, remarked, 0, 1)) dbgprintf("Exception\n ");
    }
    return exception ? 0 : 1;
}

int BBMgr_MTK_WCT_V310::ListedBadBlockMarkPage(uint8_t* page) {
    if (m_pBIResult[0] == nullptr) return 0;
    if (page != nullptr) page[BI_OFFSET[0]] = page[BI_OFFSET[0] + 1] = 0x00;
    return 1;
}

bool BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
    if (m_pBlockMap[0] == nullptr) return false;
    const unsigned active = ActiveDuts();
    for (uint32_t s = 0; s < 4; ++s) {
        if ((active & (1u << s)) == 0) continue;
        for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k)
            if (m_bad_blk_list_p[s][k].block < m_dev_blocks) m_pBlockUsed[s][m_bad_blk_list_p[s][k].block] = 1;
        if (!PlaceSocket(s)) return true;
    }
    return false;
}
