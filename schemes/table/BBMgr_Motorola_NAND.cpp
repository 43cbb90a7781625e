// Scheme 174, Motorola NAND: the image block for block at its own number,
// each bad data block replaced from a pool below the top of the device, and
// five system blocks per socket holding a two-bit bad-block table (three
// copies) and a 16-bit block map (two copies).
//
// m device blocks, I image blocks of the record, X bad blocks allowed,
// D = I - X, B main bytes, P page bytes (main + spare):
//
//   data area     blocks 0 .. m - X - 6; logical a < D - 5 on block a, or on
//                 its replacement when a is bad on the socket
//   pool          the good blocks from m - X - 5 up; the bad data block at
//                 index j of the socket's (ascending) list gets the
//                 (j + 1)-th of them
//   system blocks logical D - 5 .. D - 1 on the five highest good blocks,
//                 from the top: NFI, BBT0, BBT1, BBM0, BBM1
//   m - X .. m - 1 in the erase list, out of the program list
//
// Table (NFI, BBT0, BBT1): ceil(m / 4B) pages, two bits per block, 11 good,
// 00 bad (every listed block). 8-bit bus: block b in bits 2(b mod 4) and
// 2(b mod 4) + 1 of byte (b div 4) mod B of page b div 4B. 16-bit bus: bits
// 2(b mod 8) and 2(b mod 8) + 1 of bus word ((b div 4) mod B) div 2.
//
// Map (BBM0, BBM1): one 16-bit entry per block, entry b at byte 2b mod B of
// page b div (B / 2); a bad data block's entry is its replacement minus
// (m - X - 5), every other entry FFFF. 8-bit bus low byte first, 16-bit bus
// one bus word. Pages: 2m / B, one more when that is below 1024 and the main
// area is above 512 words, and never fewer than the entries need.
//
// Spare of every table and map page (offsets in the spare area):
//   1                 00 in page 0 only
//   40 + 3j .. +2     8-bit: ECC_Hamming_3BYTE e0 e1 e2 of sector j
//   40 + 6i .. +5     16-bit: e1 e0 e3 e2 e5 e4, e0..e2 of sector 2i and
//                     e3..e5 of sector 2i + 1
//   last 4 bytes      page 0 only: "fN0i" NFI, "bB0t" BBT0, "t1Bb" BBT1,
//                     "bB0m" BBM0, "m1Bb" BBM1
//   elsewhere         FF
// A system block's pages past its table or map are all FF.
//
// The image mark check looks at spare word 0 (and 5 with 512-word main areas
// on an 8-bit bus, 256-word on a 16-bit bus) and, with "Special BB Mark
// Valid", at word "Bad Block Marker Offset".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBMgr_PartitionMaps.h"
#include "BBSchemeFrame.h"
#include "BBSectorCode.h"
#include "LM_Phapi.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {

constexpr const char* kFile = "BBMgr_Motorola_NAND";
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kEccOffset = 40;  // in the spare area
constexpr uint32_t kSector = 512;

}  // namespace

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    BBMgr_Motorola_NAND(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
          m_dwTopDataBlock(devBlocks - blkBadMax - 1) {}
    ~BBMgr_Motorola_NAND() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_specialMark_p; }

    virtual void MapTableGenerate();
    virtual uint32_t FindReplacement(uint32_t block, uint16_t index, int dut);
    virtual void UPDATE_BBT(uint32_t block, uint8_t* table);
    virtual void UPDATE_BBM(uint32_t block, uint8_t* map, uint32_t replacement);
    virtual void InsertTableMarker(uint32_t logicalBlock, uint8_t* page);

    static const char* const BBM1_MARKER;
    static const char* const BBM0_MARKER;
    static const char* const BBT1_MARKER;
    static const char* const BBT0_MARKER;
    static const char* const NFI_MARKER;

private:
    uint32_t FirstSystemBlock() const { return m_img_blocks - m_blk_bad_max - 5; }  // D - 5
    uint32_t PoolStart() const { return m_dev_blocks - m_blk_bad_max - 5; }         // m - X - 5
    bool Listed(uint32_t socket, uint32_t block) const;
    // The n-th good block counted from the top (n = 1 .. 5); none when the
    // socket has fewer good blocks.
    uint32_t GoodFromTop(uint32_t socket, uint32_t n) const;
    void WriteSpareEcc(uint8_t* page) const;
    void CheckPoolApart(uint32_t socket);
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, kFile, msg);
        std::abort();  // the host never returns from a raise
    }

    uint8_t* m_pBlankPage = nullptr;
    uint32_t m_dwBbtPages = 0;
    uint16_t m_wMarkerLen = 4;
    uint32_t m_dwTopDataBlock;
    uint8_t* m_pBBT[4] = {};
    uint8_t* m_pBBM[4] = {};
    uint16_t* m_specialMark_p = nullptr;
    uint32_t m_dwBbmPages = 0;
};

BB_SCHEME_REGISTER(BBMgr_Motorola_NAND, 174, "Motorola NAND", "BBMgr_Motorola_NAND");

const char* const BBMgr_Motorola_NAND::BBM1_MARKER = "m1Bb";
const char* const BBMgr_Motorola_NAND::BBM0_MARKER = "bB0m";
const char* const BBMgr_Motorola_NAND::BBT1_MARKER = "t1Bb";
const char* const BBMgr_Motorola_NAND::BBT0_MARKER = "bB0t";
const char* const BBMgr_Motorola_NAND::NFI_MARKER = "fN0i";

BBMgr_Motorola_NAND::~BBMgr_Motorola_NAND() {
    ose::heap_free(m_pBlankPage);
    for (uint32_t d = 0; d < 4; ++d) {
        ose::heap_free(m_pBBT[d]);
        ose::heap_free(m_pBBM[d]);
        m_pBBT[d] = m_pBBM[d] = nullptr;
    }
    // The descriptor is host memory: the host counts every block it gives.
    if (m_specialMark_p != nullptr) m_host_p->MemFree(m_specialMark_p);
    m_specialMark_p = nullptr;
    dbgprintf("BBMgr_Motorola_NAND: dtor\n");
}

void BBMgr_Motorola_NAND::Initialize() {
    BadBlockMgr::Initialize();
    const uint32_t B = m_mainarea_sz_bytes, P = m_page_sz_bytes;
    // The table pages' ECC at spare 40 and the marker in the last four bytes
    // must lie inside the spare area: whole sectors, 16-bit buses in pairs.
    const uint32_t sectors = B / kSector;
    const bool wide = m_dev_word_size == 2;
    const uint32_t eccBytes = wide ? 6 * ((sectors + 1) / 2) : 3 * sectors;
    if (m_spare_sz_bytes < kEccOffset + eccBytes + m_wMarkerLen)
        Refuse(__LINE__, "Spare area too small for the table page ECC and marker");
    if (sectors == 0 || B % kSector != 0 || (wide && sectors % 2 != 0))
        Refuse(__LINE__, "Main area is not a whole number of 512-byte ECC sectors for the table pages");

    m_dwBbtPages = (m_dev_blocks + 4 * B - 1) / (4 * B);
    m_dwBbmPages = 2 * m_dev_blocks / B;
    if (m_dwBbmPages < 1024 && m_mainarea_sz_words > 512) ++m_dwBbmPages;
    // Never fewer pages than the entries take.
    const uint32_t needed = (2 * m_dev_blocks + B - 1) / B;
    if (m_dwBbmPages < needed) m_dwBbmPages = needed;

    if (m_pBlankPage == nullptr) {
        m_pBlankPage = static_cast<uint8_t*>(ose::heap_alloc(P));
        if (m_pBlankPage == nullptr) Refuse(__LINE__, "Unable to allocate Blank Page memory");
    }
    std::memset(m_pBlankPage, 0xFF, P);
    for (uint32_t d = 0; d < 4; ++d) {
        if (m_pBBM[d] == nullptr) {
            m_pBBM[d] = static_cast<uint8_t*>(ose::heap_alloc(uint64_t{m_dwBbmPages} * P));
            if (m_pBBM[d] == nullptr) Refuse(__LINE__, "Unable to allocate BBM table memory");
            std::memset(m_pBBM[d], 0xFF, uint64_t{m_dwBbmPages} * P);
        }
        if (m_pBBT[d] == nullptr) {
            m_pBBT[d] = static_cast<uint8_t*>(ose::heap_alloc(uint64_t{m_dwBbtPages} * P));
            if (m_pBBT[d] == nullptr) Refuse(__LINE__, "Unable to allocate BBT table memory");
            std::memset(m_pBBT[d], 0xFF, uint64_t{m_dwBbtPages} * P);
        }
    }
    if (m_img_blocks > m_dev_blocks) Refuse(__LINE__, "Image blks exceed device blks");
    if (m_specialMark_p == nullptr)
        m_specialMark_p = partlayer::KeyedMarkTable(*m_host_p, kFile, kMarkEntries,
                                                    {m_dev_word_size, m_mainarea_sz_words},
                                                    partlayer::ReadMarkKeys(*m_host_p));
}

uint32_t BBMgr_Motorola_NAND::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

bool BBMgr_Motorola_NAND::Listed(uint32_t socket, uint32_t block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    for (uint32_t k = 0; k < m_bad_blk_listed[socket]; ++k)
        if (list[k].block == block) return true;
    return false;
}

uint32_t BBMgr_Motorola_NAND::GoodFromTop(uint32_t socket, uint32_t n) const {
    uint32_t good = 0;
    for (uint32_t b = m_dev_blocks; b > 0; --b) {
        if (Listed(socket, b - 1)) continue;
        if (++good == n) return b - 1;
    }
    return kNoPhysicalBlock;
}

void BBMgr_Motorola_NAND::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    const uint32_t first = FirstSystemBlock();
    for (uint32_t d = 0; d < 4; ++d) {
        if (block < first) {
            physical[d] = block;
            const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
            for (uint32_t k = 0; list != nullptr && k < m_bad_blk_listed[d]; ++k)
                if (list[k].block == block) {
                    // 0: the tables were not built for this socket.
                    physical[d] = list[k].aux != 0 ? list[k].aux : kNoPhysicalBlock;
                    break;
                }
        } else if (block < first + 5) {
            const uint32_t p = GoodFromTop(d, block - first + 1);
            physical[d] = p != kNoPhysicalBlock ? p : NoPhysicalBlock(d, block);
        } else {
            // Only with an image below m - X blocks: these logical blocks have
            // no physical block.
            physical[d] = kNoPhysicalBlock;
        }
    }
}

bool BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) {
        const uint32_t first = FirstSystemBlock();
        for (uint32_t b = first; b < first + 5; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, b, true);
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
        }
        MapTableGenerate();
    }
    m_host_p->BlockSelectCommit();
    return stop;
}

void BBMgr_Motorola_NAND::MapTableGenerate() {
    if (m_dev_blocks > 8192) Refuse(__LINE__, "BBM table is larger than one block");
    const uint64_t P = m_page_sz_bytes;
    for (uint32_t d = 0; d < 4; ++d) {
        std::memset(m_pBBM[d], 0xFF, m_dwBbmPages * P);
        std::memset(m_pBBT[d], 0xFF, m_dwBbtPages * P);
        BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
        for (uint32_t j = 0; j < m_bad_blk_listed[d]; ++j) {
            const uint32_t b = list[j].block;
            UPDATE_BBT(b, m_pBBT[d]);
            if (b > m_dwTopDataBlock - 5) continue;  // a pool or system-area block: no replacement
            const uint32_t r = FindReplacement(b, static_cast<uint16_t>(j), static_cast<int>(d));
            list[j].aux = r;
            if (r != kNoPhysicalBlock) UPDATE_BBM(b, m_pBBM[d], r);
        }
        CheckPoolApart(d);
    }
}

uint32_t BBMgr_Motorola_NAND::FindReplacement(uint32_t block, uint16_t index, int dut) {
    (void)block;
    uint32_t good = 0;
    for (uint32_t c = PoolStart(); c < m_dev_blocks; ++c) {
        if (Listed(static_cast<uint32_t>(dut), c)) continue;
        if (++good > index) return c;
    }
    return kNoPhysicalBlock;
}

// The replacements must stay below the five system blocks. The base check
// keeps every list at X blocks, so the X + 5 pool blocks always hold both;
// a socket where they would meet is failed rather than given a shared block.
void BBMgr_Motorola_NAND::CheckPoolApart(uint32_t socket) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    if ((LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) == 0) return;
    const uint32_t lowestSystem = GoodFromTop(socket, 5);
    bool apart = lowestSystem != kNoPhysicalBlock;
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    for (uint32_t j = 0; apart && j < m_bad_blk_listed[socket]; ++j) {
        if (list[j].block > m_dwTopDataBlock - 5) continue;
        apart = list[j].aux != kNoPhysicalBlock && list[j].aux < lowestSystem;
    }
    if (apart) return;
    char line[96];
    std::snprintf(line, sizeof line, "Replacement blocks reach the system blocks on Skt%d",
                  static_cast<int>(SocketNumChange(socket + 1)));
    m_host_p->EvtLogPost(line);
    (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), 0, 1);
}

void BBMgr_Motorola_NAND::UPDATE_BBT(uint32_t block, uint8_t* table) {
    const uint32_t B = m_mainarea_sz_bytes;
    const uint32_t page = block / (4 * B);
    if (page >= m_dwBbtPages) Refuse(__LINE__, "Bad BBT table");
    uint32_t byte = (block / 4) % B;
    // A 16-bit bus word carries blocks 8w .. 8w + 3 in its low half, the
    // buffer's second byte.
    if (m_dev_word_size == 2) byte ^= 1u;
    table[uint64_t{page} * m_page_sz_bytes + byte] &= static_cast<uint8_t>(~(3u << (2 * (block % 4))));
}

void BBMgr_Motorola_NAND::UPDATE_BBM(uint32_t block, uint8_t* map, uint32_t replacement) {
    const uint32_t B = m_mainarea_sz_bytes;
    const uint32_t value = replacement - PoolStart();
    uint8_t* at = map + uint64_t{block / (B / 2)} * m_page_sz_bytes + (2 * block) % B;
    const uint8_t lo = static_cast<uint8_t>(value), hi = static_cast<uint8_t>(value >> 8);
    at[0] = m_dev_word_size == 2 ? hi : lo;
    at[1] = m_dev_word_size == 2 ? lo : hi;
}

void BBMgr_Motorola_NAND::InsertTableMarker(uint32_t logicalBlock, uint8_t* page) {
    const uint32_t first = FirstSystemBlock();
    const char* const markers[5] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};
    if (logicalBlock < first || logicalBlock >= first + 5) return;
    page[m_mainarea_sz_bytes + 1] = 0x00;
    std::memcpy(page + m_page_sz_bytes - m_wMarkerLen, markers[logicalBlock - first], m_wMarkerLen);
}

void BBMgr_Motorola_NAND::WriteSpareEcc(uint8_t* page) const {
    uint8_t* ecc = page + m_mainarea_sz_bytes + kEccOffset;
    const uint32_t sectors = m_mainarea_sz_bytes / kSector;
    auto code = [&](uint32_t j) {
        return ECC_Hamming_3BYTE(std::span<const uint8_t, kSector>(page + j * kSector, kSector),
                                 static_cast<uint8_t>(m_dev_word_size));
    };
    if (m_dev_word_size != 2) {
        for (uint32_t j = 0; j < sectors; ++j) std::memcpy(ecc + 3 * j, code(j).data(), 3);
        return;
    }
    // Two sectors a time, as bus words: e1 e0, e3 e2, e5 e4.
    for (uint32_t i = 0; 2 * i + 1 < sectors; ++i) {
        const auto a = code(2 * i), b = code(2 * i + 1);
        const uint8_t stored[6] = {a[1], a[0], b[0], a[2], b[2], b[1]};
        std::memcpy(ecc + 6 * i, stored, 6);
    }
}

void BBMgr_Motorola_NAND::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& info) {
    const uint32_t first = FirstSystemBlock();
    if (block < first || block >= first + 5) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page >= m_pages_per_blk) Raise(ERR_ADDR_RANGE, __LINE__, nullptr);
    mode = DATA_MODE_SET;
    const bool map = block >= first + 3;  // BBM0, BBM1
    const uint32_t pages = map ? m_dwBbmPages : m_dwBbtPages;
    for (uint32_t d = 0; d < 4; ++d) {
        if (page >= pages) {
            data[d] = m_pBlankPage;
            continue;
        }
        uint8_t* p = (map ? m_pBBM[d] : m_pBBT[d]) + uint64_t{page} * m_page_sz_bytes;
        WriteSpareEcc(p);
        // The table buffer serves three blocks: page 0 takes the marker of the
        // block it is handed out for, and only page 0 carries one.
        if (page == 0) InsertTableMarker(block, p);
        data[d] = p;
    }
}
