// Scheme 156, Mixed style Multiple Partition: up to 16 partitions ("QMP
// Partition N Start/End/Length", N = 1 .. 16, device blocks, End inclusive;
// "QMP Partition N Style/maxBB/Attribute"), each with its own bad-block style:
//
//   0 None          in place from Start; a block bad on a socket is not
//                   programmed there
//   1 skip bb       from Start, sliding over the socket's bad blocks
//   2 BB map skip   the last Length blocks of the partition, sliding downwards
//                   from End over the socket's bad blocks; carries the table
//   3 BB map none   in place from Start (bad: not programmed); carries the table
//
// A "no padding" partition (Attribute bit 7) holds only its Length data
// blocks in the image; every later partition's image data moves down by its
// spare blocks.
//
// The bad-block table (styles 2 and 3), in the first pages of every block of
// the partition, per socket. A table page is seen as 528-byte sectors (512
// data bytes, 16 spare bytes); page p, sector s covers the 2048 blocks from
// G = p x main bytes x 4 + s x 2048:
//
//   s*528 + 0 .. 511     2 bits per block, the block G + 4i + k in bits 2k,
//                        2k + 1 of byte i: 11 good, 00 bad (0xFF when all good)
//   514 .. 517           "Bbt0" on the device's last block, else "1tbB"
//                        (sector 0 only; later sectors keep the image bytes)
//   1040                 0x01 (spare byte 0 of sector 1)
//   s*528 + 518 .. 527   Reed-Solomon check bytes of the sector's 512 data
//                        bytes: GF(2^10) by x^10 + x^3 + 1, roots a^1 .. a^8,
//                        each byte one symbol, byte 0 the highest; r0 .. r7
//                        packed 10 bits each, least significant bit first
//   other bytes          the image page's
//
// Pages p with p x main bytes x 4 <= device blocks are table pages. At
// power-up with a table partition the scan reads the first table partition's
// copies back instead of the factory marks; a copy counts when its sector 0
// signature and every sector's check bytes are right.
//
// During a program job logical block 0 and the table block (the last image
// block of a table partition) trade places, so the table is written first;
// the data follows the exchange and the devices end up the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "ReedSolomon.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_MixedStyleMPF";
constexpr uint32_t kParts = 16, kNoPart = 16, kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kSector = 528, kSectorData = 512, kBlocksPerSector = 2048, kCheckBytes = 10;
constexpr uint32_t kSigAt = 514, kCheckAt = 518, kMarkerAt = 1040;
constexpr char kSigMain[4] = {'B', 'b', 't', '0'}, kSigMirror[4] = {'1', 't', 'b', 'B'};
enum Style : uint32_t { kNone = 0, kSkip = 1, kMapSkip = 2, kMapNone = 3 };

unsigned ActiveDuts() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

// The ten check bytes of one sector's 512 data bytes.
void SectorCheckBytes(const uint8_t* data, uint8_t out[kCheckBytes]) {
    uint16_t symbols[kSectorData];
    for (uint32_t i = 0; i < kSectorData; ++i) symbols[i] = data[i];
    uint16_t r[8];
    rs::Gf1024Roots1To8().Encode(symbols, r);
    std::memset(out, 0, kCheckBytes);
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t b = 0; b < 10; ++b)
            if ((r[i] >> b) & 1u) out[(10 * i + b) / 8] |= static_cast<uint8_t>(1u << ((10 * i + b) % 8));
}

}  // namespace

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    BBMgr_MixedStyleMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                      markOffset) {
        dbgprintf("BBMgr_MixedStyleMPF: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MixedStyleMPF() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return TablePartition() != kNoPart ? BBMARK_TABLE : BBMARK_DEFAULT; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
    int BB_GetBadBlockInfo(uint8_t* table) override;

    // Logical block blk counted down from limit past each socket's bad
    // blocks; kNoPhysicalBlock where it leaves the device.
    virtual void Skip_Rev(uint32_t blk, uint32_t physical[4], uint32_t limit);

    uint32_t FindPartition(uint32_t block) const;
    bool IsPartitionUsed(uint32_t n) const {
        return m_start[n] != kAllOnes && m_length[n] != 0 && m_length[n] != kAllOnes;
    }

private:
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, kFile, msg);
        std::abort();  // ExceptionThrow never returns
    }
    [[noreturn]] void OutOfRange(uint16_t line) const {
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, line, kFile, nullptr);
        std::abort();
    }
    uint8_t* Take(uint32_t bytes);
    void ReadPartition(uint32_t n);
    void CheckPartition(uint32_t n) const;
    void CheckLayout() const;
    void SelectBlocks();

    // An End that is not given reaches the device's last block.
    uint32_t EndOf(uint32_t n) const { return m_end[n] == kAllOnes ? m_dev_blocks - 1 : m_end[n]; }
    uint32_t SpareOf(uint32_t n) const { return EndOf(n) - m_start[n] + 1 - m_length[n]; }
    // The first image block of a partition: its data start, or for a padded
    // style-2 partition the block where its last Length blocks begin.
    uint32_t ImageFirst(uint32_t n) const {
        return m_dataStart[n] + (m_style[n] == kMapSkip && m_noPadding[n] == 0 ? SpareOf(n) : 0);
    }
    // The partition's block for an image block of it, before any skip.
    uint32_t InPartition(uint32_t n, uint32_t block) const {
        const uint32_t j = block - ImageFirst(n);
        return m_style[n] == kMapSkip ? EndOf(n) - m_length[n] + 1 + j : m_start[n] + j;
    }
    static bool IsMap(uint32_t style) { return style == kMapSkip || style == kMapNone; }
    uint32_t TablePartition() const;
    bool ProgramJob() const;
    bool Listed(uint32_t socket, uint32_t block) const;
    bool Exchanged(uint32_t& block) const;
    void BuildTablePage(uint32_t socket, const uint8_t* source, uint32_t block, uint32_t page);
    uint32_t Sectors() const { return m_page_sz_bytes / kSector; }
    uint32_t SectorFirstBlock(uint32_t page, uint32_t s) const { return page * m_mainarea_sz_bytes * 4 + s * kBlocksPerSector; }

    uint32_t m_start[kParts] = {}, m_end[kParts] = {}, m_length[kParts] = {}, m_dataStart[kParts] = {};
    uint32_t m_style[kParts] = {}, m_maxBB[kParts] = {};
    uint8_t m_noPadding[kParts] = {};
    uint32_t m_tableBlock = kAllOnes;
    uint8_t* m_pageBuf[4] = {};
    uint32_t m_pageBufBytes = 0;
    uint8_t* m_swapBuf = nullptr;
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_BBTablepagesPerBlock = 0, m_BBTablepages = 0;
    int32_t m_highestPage[4] = {-1, -1, -1, -1};
    uint16_t m_bbmarkmask = 0;
    uint32_t m_bbMarkLocation = 0;
    // The blank-check answer, computed once from this object's partitions.
    int m_disturb = 0;
    bool m_disturbKnown = false;
};

BB_SCHEME_REGISTER(BBMgr_MixedStyleMPF, 156, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF");

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    for (uint8_t* p : m_pageBuf)
        if (p != nullptr) m_host_p->MemFree(p);
    if (m_BadBlockInfo_p != nullptr) m_host_p->MemFree(m_BadBlockInfo_p);
    if (m_swapBuf != nullptr) m_host_p->MemFree(m_swapBuf);
}

uint8_t* BBMgr_MixedStyleMPF::Take(uint32_t bytes) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) Refuse(__LINE__, "Out of memory for the page buffers");
    return static_cast<uint8_t*>(p);
}

// ---------------------------------------------------------------- Initialize

void BBMgr_MixedStyleMPF::ReadPartition(uint32_t n) {
    char key[48];
    const int k = static_cast<int>(n + 1);
    uint32_t v = 0;
    m_start[n] = m_end[n] = kAllOnes;
    m_length[n] = 0;
    m_noPadding[n] = 0;
    std::snprintf(key, sizeof key, "QMP Partition %d Start", k);
    if (m_host_p->SFValueGet(key, &v)) m_start[n] = v;
    std::snprintf(key, sizeof key, "QMP Partition %d End", k);
    if (m_host_p->SFValueGet(key, &v)) m_end[n] = v;
    std::snprintf(key, sizeof key, "QMP Partition %d Length", k);
    if (m_host_p->SFValueGet(key, &v)) m_length[n] = v;

    uint32_t attr = 0;
    std::snprintf(key, sizeof key, "QMP Partition %d Attribute", k);
    const bool hasAttr = m_host_p->SFValueGet(key, &attr);
    uint32_t style = 0;
    std::snprintf(key, sizeof key, "QMP Partition %d Style", k);
    if (m_host_p->SFValueGet(key, &style) && style == kAllOnes) {
        m_style[n] = kAllOnes;
    } else if (hasAttr && (attr & 0xFFu) != 0xFFu) {
        m_style[n] = attr & 0x7Fu;
        m_noPadding[n] = (attr & 0x80u) != 0 ? 1 : 0;
    } else {
        m_style[n] = kSkip;
    }
    uint32_t limit = 0;
    std::snprintf(key, sizeof key, "QMP Partition %d maxBB", k);
    if (m_host_p->SFValueGet(key, &limit) && limit == kAllOnes) {
        m_maxBB[n] = kAllOnes;
    } else if (hasAttr && (attr >> 16) != 0xFFFFu) {
        m_maxBB[n] = attr >> 16;
    } else if (!IsPartitionUsed(n) || EndOf(n) < m_start[n]) {
        m_maxBB[n] = 0;  // refused below when used; the value is never read
    } else if (m_style[n] == kNone) {
        m_maxBB[n] = EndOf(n) - m_start[n];
    } else if (m_style[n] == kMapNone) {
        m_maxBB[n] = EndOf(n) == m_start[n] ? 0 : EndOf(n) - m_start[n] - 1;
    } else {
        m_maxBB[n] = m_length[n] > EndOf(n) - m_start[n] + 1 ? 0 : SpareOf(n);
    }
    m_dataStart[n] = m_start[n];
}

// What the layout needs of one used partition: an End inside the device
// (all ones: to the device's last block), Start not past End, Length not
// above the span.
void BBMgr_MixedStyleMPF::CheckPartition(uint32_t n) const {
    if (m_end[n] != kAllOnes && m_end[n] >= m_dev_blocks) Refuse(__LINE__, "Partition End Address exceeds device size.");
    if (m_start[n] >= m_dev_blocks) Refuse(__LINE__, "Partition Start Address exceeds device size.");
    if (m_start[n] > EndOf(n)) Refuse(__LINE__, "Partition End Address is below its Start Address.");
    if (m_length[n] > EndOf(n) - m_start[n] + 1) Refuse(__LINE__, "Partition Length exceeds the partition size.");
}

// Partitions whose ranges overlap would put two logical blocks on one
// physical block; the table exchange needs block 0 in a partition.
void BBMgr_MixedStyleMPF::CheckLayout() const {
    for (uint32_t a = 0; a < kParts; ++a)
        for (uint32_t b = a + 1; b < kParts; ++b)
            if (IsPartitionUsed(a) && IsPartitionUsed(b) && m_start[a] <= EndOf(b) && m_start[b] <= EndOf(a))
                Refuse(__LINE__, "Partitions overlap.");
    if (TablePartition() != kNoPart && FindPartition(0) == kNoPart)
        Refuse(__LINE__, "Block 0 lies in no partition: the BB map partition cannot be written.");
}

void BBMgr_MixedStyleMPF::SelectBlocks() {
    const uint32_t n = NumBlocksProgGet();
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t p = FindPartition(b);
        if (p == kNoPart) {
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
            m_host_p->BlockSelectCommit();
        } else if (IsMap(m_style[p])) {
            m_tableBlock = b;
            dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
            m_host_p->BlockSelectCommit();
        }
    }
}

void BBMgr_MixedStyleMPF::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", NAND_BUILD_DATE);
    BadBlockMgr::Initialize();
    m_tableBlock = kAllOnes;
    // Room for a page read back as 16-bit words as well as for a page.
    m_pageBufBytes = 2 * m_page_sz_words > m_page_sz_bytes ? 2 * m_page_sz_words : m_page_sz_bytes;
    for (uint8_t*& p : m_pageBuf)
        if (p == nullptr) p = Take(m_pageBufBytes);
    if (m_swapBuf == nullptr) m_swapBuf = Take(m_page_sz_bytes);

    for (uint32_t n = 0; n < kParts; ++n) ReadPartition(n);
    for (uint32_t p = 0; p < kParts; ++p) {
        if (!IsPartitionUsed(p) || m_noPadding[p] == 0 || m_start[p] > EndOf(p) ||
            m_length[p] > EndOf(p) - m_start[p] + 1)
            continue;  // a partition refused below lowers nothing
        for (uint32_t q = 0; q < kParts; ++q)
            if (IsPartitionUsed(q) && m_start[q] > m_start[p]) m_dataStart[q] -= SpareOf(p);
    }

    char line[200];
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        CheckPartition(n);
        int len = std::snprintf(line, sizeof line, "Partition#%d: ", static_cast<int>(n));
        len += std::snprintf(line + len, sizeof line - len,
                             "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ", m_start[n], m_end[n],
                             m_length[n], static_cast<int>(m_dataStart[n]));
        if (m_noPadding[n] != 0) len += std::snprintf(line + len, sizeof line - len, "NO PADDING ");
        std::snprintf(line + len, sizeof line - len, "style = 0x%X, maxBB = #%d [IN BLOCK]\n", m_style[n],
                      static_cast<int>(m_maxBB[n]));
        m_host_p->EvtLogPost(line);
    }
    m_host_p->EvtLogPost(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
    CheckLayout();

    m_BBTablepagesPerBlock = (m_dev_blocks + m_mainarea_sz_bytes * 4 - 1) / (m_mainarea_sz_bytes * 4);
    const uint32_t table = TablePartition();
    m_BBTablepages = table == kNoPart ? 0 : m_BBTablepagesPerBlock * m_length[table];
    if (table != kNoPart && m_BBTablepagesPerBlock > m_pages_per_blk)
        Refuse(__LINE__, "The bad block table does not fit the pages of a block.");

    SelectBlocks();

    if (m_BadBlockInfo_p == nullptr) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_dev_blocks));
        if (m_BadBlockInfo_p == nullptr) {
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
            m_host_p->ExceptionThrow(ERR_ASSERT, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
        }
    }
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);

    m_bbmarkmask = 0xFF00;
    m_bbMarkLocation = Sectors() * kSector - 15;
    if (m_dev_data_width == 16)
        m_host_p->EvtLogPost("Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                             "remapping function under 16bit mode.\n");
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
              static_cast<int>(m_BBTablepages));
    std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                  (static_cast<int>(m_bbMarkLocation) - static_cast<int>(m_mainarea_sz_words)) /
                      static_cast<int>(m_dev_word_size),
                  m_bbmarkmask);
    m_host_p->EvtLogPost(line);
}

// ---------------------------------------------------------------- lookups

uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t block) const {
    for (uint32_t n = 0; n < kParts; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const uint32_t first = ImageFirst(n);
        if (block >= first && block - first < m_length[n]) return n;
    }
    return kNoPart;
}

uint32_t BBMgr_MixedStyleMPF::TablePartition() const {
    for (uint32_t n = 0; n < kParts; ++n)
        if (IsPartitionUsed(n) && IsMap(m_style[n])) return n;
    return kNoPart;
}

bool BBMgr_MixedStyleMPF::ProgramJob() const {
    const uint32_t* op = m_host_p->CurrentOpGet();
    return op != nullptr && (op[0] == OP_CODE_PROGRAM || op[0] == OP_CODE_PROGRAM_VERIFY);
}

bool BBMgr_MixedStyleMPF::Listed(uint32_t socket, uint32_t block) const {
    for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j)
        if (m_bad_blk_list_p[socket][j].block == block) return true;
    return false;
}

// In a program job logical block 0 and the table block trade places.
bool BBMgr_MixedStyleMPF::Exchanged(uint32_t& block) const {
    if (m_tableBlock == kAllOnes || (block != 0 && block != m_tableBlock) || !ProgramJob()) return false;
    block = block == 0 ? m_tableBlock : 0;
    return true;
}

int BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    if (!m_disturbKnown) {
        m_disturb = 0;
        for (uint32_t n = 0; n < kParts; ++n)
            if (IsPartitionUsed(n) && (m_style[n] == kNone || m_style[n] == kMapNone)) m_disturb = 1;
        m_disturbKnown = true;
    }
    return m_disturb;
}

// ---------------------------------------------------------------- translation

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t blk, uint32_t physical[4], uint32_t limit) {
    for (uint32_t i = 0; i < 4; ++i) {
        int64_t c = blk, u = limit;
        for (;;) {
            uint32_t k = 0;
            for (uint32_t j = 0; j < m_bad_blk_listed[i]; ++j) {
                const int64_t x = m_bad_blk_list_p[i][j].block;
                if (x >= c && x <= u) ++k;
            }
            if (k == 0) break;
            u = c - 1;
            c -= k;
            if (c < 0) break;
        }
        physical[i] = c >= 0 && c < m_dev_blocks ? static_cast<uint32_t>(c) : kNoPhysicalBlock;
    }
}

// A socket whose skip leaves the partition has no block for it: the
// power-up check has failed such a socket already, so it is out of the job
// and stays silent; one still in is reported as running out of blocks.
void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    uint32_t logical = block;
    Exchanged(logical);
    const uint32_t p = FindPartition(logical);
    if (p == kNoPart) OutOfRange(__LINE__);
    const uint32_t e = InPartition(p, logical);
    const uint32_t first = m_start[p], last = EndOf(p);
    switch (m_style[p]) {
        case kNone:
        case kMapNone:
            for (uint32_t i = 0; i < 4; ++i) physical[i] = e;
            return;
        case kSkip:
            for (uint32_t i = 0; i < 4; ++i) {
                const uint64_t at = SkipRuleBlock(i, e, first);
                physical[i] = at <= last ? static_cast<uint32_t>(at) : NoPhysicalBlock(i, block);
            }
            return;
        case kMapSkip:
            Skip_Rev(e, physical, last);
            for (uint32_t i = 0; i < 4; ++i)
                if (physical[i] == kNoPhysicalBlock || physical[i] < first) physical[i] = NoPhysicalBlock(i, block);
            return;
        default:
            OutOfRange(__LINE__);
    }
}

// ---------------------------------------------------------------- page data

void BBMgr_MixedStyleMPF::BuildTablePage(uint32_t socket, const uint8_t* source, uint32_t block, uint32_t page) {
    uint8_t* buf = m_pageBuf[socket];
    const std::span<uint8_t> view(buf, m_page_sz_bytes);
    std::memcpy(buf, source, m_page_sz_bytes);
    BBMgr_SwapEndian(view, 0, {}, 0);
    for (uint32_t s = 0; s < Sectors(); ++s) {
        uint8_t* sector = buf + s * kSector;
        std::memset(sector, 0xFF, kSectorData);
        const uint64_t g = SectorFirstBlock(page, s);
        if (g <= m_dev_blocks) {
            for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j) {
                const uint64_t x = m_bad_blk_list_p[socket][j].block;
                if (x < g || x >= g + kBlocksPerSector || x >= m_dev_blocks) continue;
                const uint32_t off = static_cast<uint32_t>(x - g);
                sector[off / 4] &= static_cast<uint8_t>(~(3u << (2 * (off % 4))));
            }
        }
        if (s == 0) std::memcpy(sector + kSigAt, block == m_dev_blocks - 1 ? kSigMain : kSigMirror, 4);
        if (s == 1) buf[kMarkerAt] = 0x01;
        SectorCheckBytes(sector, sector + kCheckAt);
    }
    BBMgr_SwapEndian(view, 0, {}, 0);
}

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& info) {
    uint32_t logical = block;
    if (Exchanged(logical)) {
        mode = DATA_MODE_GANG;
        const uint64_t offset = (uint64_t{block == 0 ? m_tableBlock : 0} * m_pages_per_blk + page) * m_page_sz_bytes;
        if (page >= m_pages_per_blk || m_host_p->ImageBufGet(offset, m_swapBuf, m_page_sz_bytes) < m_page_sz_bytes)
            OutOfRange(__LINE__);
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_swapBuf;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    const uint32_t p = FindPartition(logical);
    if (p == kNoPart) return;
    const uint32_t e = InPartition(p, logical);
    if (m_style[p] == kNone || m_style[p] == kMapNone) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (!Listed(i, e)) continue;
            data[i] = nullptr;
            mode = DATA_MODE_SET;
        }
    }
    if (!IsMap(m_style[p]) || uint64_t{page} * m_mainarea_sz_bytes * 4 > m_dev_blocks) return;
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        if (data[i] == nullptr) continue;
        BuildTablePage(i, data[i], e, page);
        data[i] = m_pageBuf[i];
    }
}

// ---------------------------------------------------------------- power-up

// The limit of a sliding partition never passes its spare blocks: more bad
// blocks would push its data into the next partition.
bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t count[kParts] = {};
        for (uint32_t j = 0; j < m_bad_blk_listed[i]; ++j) {
            const uint32_t x = m_bad_blk_list_p[i][j].block;
            for (uint32_t n = 0; n < kParts; ++n) {
                if (!IsPartitionUsed(n) || x < m_start[n] || x > EndOf(n)) continue;
                ++count[n];
                break;
            }
        }
        for (uint32_t n = 0; n < kParts; ++n) {
            if (!IsPartitionUsed(n)) continue;
            uint32_t allowed = m_maxBB[n];
            if ((m_style[n] == kSkip || m_style[n] == kMapSkip) && SpareOf(n) < allowed) allowed = SpareOf(n);
            if (count[n] <= allowed) continue;
            char line[120];
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(count[n]), static_cast<int>(n), static_cast<int>(i),
                          static_cast<int>(allowed));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(DEV_OP_BADBLOCK_AREA, static_cast<uint8_t>(1u << i), 0, 1)) return true;
            break;  // one report per socket: it is out of the job now
        }
    }
    return false;
}

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int32_t& h : m_highestPage) h = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_BBTablepages) return 0;
    const uint32_t n = static_cast<uint32_t>(index), t = TablePartition();
    page = static_cast<int>(n % m_BBTablepagesPerBlock);
    const uint32_t copy = n / m_BBTablepagesPerBlock;
    block = static_cast<int>(m_style[t] == kMapNone ? m_start[t] + copy
                                                    : EndOf(t) - m_BBTablepages / m_BBTablepagesPerBlock + copy + 1);
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
}

// A page read back counts sector by sector: the signature where the table
// is written (sector 0), the check bytes in every sector; the first sector
// that fails ends this socket's page.
int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_BBTablepages || m_BadBlockInfo_p == nullptr) return 0;
    const unsigned active = ActiveDuts();
    const uint32_t pg = static_cast<uint32_t>(index) % m_BBTablepagesPerBlock;
    for (uint32_t i = 0; i < 4; ++i) {
        if ((active & (1u << i)) == 0 || data[i] == nullptr) continue;
        uint8_t* buf = m_pageBuf[i];
        std::memset(buf, 0xFF, m_pageBufBytes);
        // The words as the bus delivered them, high byte first.
        for (uint32_t w = 0; w < m_page_sz_words; ++w) {
            buf[2 * w] = static_cast<uint8_t>(data[i][w] >> 8);
            buf[2 * w + 1] = static_cast<uint8_t>(data[i][w]);
        }
        BBTable_Flexmemcpy(std::span<uint8_t>(buf, m_pageBufBytes), std::span<const uint8_t>(buf, m_pageBufBytes), 0, 0);
        BBMgr_SwapEndian(std::span<uint8_t>(buf, m_page_sz_bytes), 0, {}, 0);
        for (uint32_t s = 0; s < Sectors(); ++s) {
            const uint64_t g = SectorFirstBlock(pg, s);
            if (g > m_dev_blocks) break;
            const uint8_t* sector = buf + s * kSector;
            if (s == 0 && std::memcmp(sector + kSigAt, kSigMain, 4) != 0 && std::memcmp(sector + kSigAt, kSigMirror, 4) != 0) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                break;
            }
            uint8_t check[kCheckBytes];
            SectorCheckBytes(sector, check);
            if (std::memcmp(check, sector + kCheckAt, kCheckBytes) != 0) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                break;
            }
            for (uint32_t b = 0; b < kSectorData; ++b)
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint64_t x = g + 4 * b + k;
                    if (((sector[b] >> (2 * k)) & 3u) != 3u && x < m_dev_blocks)
                        m_BadBlockInfo_p[x] |= static_cast<uint8_t>(1u << i);
                }
            if (m_highestPage[i] < static_cast<int32_t>(pg)) m_highestPage[i] = static_cast<int32_t>(pg);
        }
    }
    return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* table) {
    if (table == nullptr || m_BadBlockInfo_p == nullptr) return 0;
    const unsigned active = ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i)
        if ((active & (1u << i)) != 0 && m_highestPage[i] < static_cast<int32_t>(m_BBTablepagesPerBlock) - 1) return 0;
    std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
