// The ICERA boot layout shared by schemes 152 and 240: H header copies at
// the start of the device (never moved), Q boot code copies of B blocks from
// block H (bad blocks skipped, counted from H), spare blocks up to F, then up
// to five file-system partitions (bad blocks skipped inside each, counted
// from its start), each area with its own bad-block budget.
//
//   header block b < H, page 0 (header record; u32 little-endian)
//     0 .. 3     checksum of bytes 4 .. 59 (CalculateChecksumI4)
//     4 .. 15    the image's bytes
//     16 .. 19   device blocks
//     20 .. 23   copy number b (byte 20), then 0
//     24 .. 39   physical block of the first block of boot copy 0 .. 3 on
//                this socket
//     56 .. 59   (240 only) physical block of the last block of boot copy 3
//     the rest   the image's bytes but the code bytes
//   page 1 (bitmap): bit b mod 8 of byte b / 8 set for a listed bad block;
//     the rest of the main area 0x00, the spare area 0xFF but the code bytes
//   code bytes of pages 0 and 1, piece j = bytes 528j .. 528j + 527 for
//     j < page bytes / 528:
//     152  the 16-bit code of the piece at M + 16j + 8, low byte first
//     240  the BCH-4 code of the piece at M + 16j + 8 .. + 15; the last piece
//          is 520 bytes (its code follows it)
//     pieces are coded in order, so the last covers the others' codes
//   other pages of the header blocks: the image's
//
// On a 16-bit bus the offsets are those of the page with every byte pair
// exchanged. The bad-block scan reads page 1 of the H header blocks back and
// checks its codes.
#pragma once
#include <cstdint>
#include <span>

#include "BadBlockMgr.h"

namespace icera {

// The 16-bit code of a piece: the XOR of the positions of the bytes of odd
// parity, shifted left 4, and four bits folded from the XOR of all bytes.
uint32_t mphalnand_ECCCalculate(std::span<const uint8_t> piece);
// Groups of four bytes b0 b1 b2 b3 summed as b2 + 256 b0 + 65536 b1, folded
// to 16 bits by OR, then complemented as a 32-bit value.
uint32_t CalculateChecksumI4(std::span<const uint8_t> bytes);
// The BCH-4 code over GF(2^13) by 0x25AF of a piece: 8 bytes, the two
// little-endian words of the remainder (bits of each byte least significant
// first, x^51 in bit 0 of byte 0), the last 12 bits 0.
void CalculateParity(std::span<const uint8_t> piece, std::span<uint8_t, 8> code);

enum class Code : uint8_t { kSixteenBit, kBch4 };

struct Design {
    const char* className;  // debug texts
    const char* file;       // errors
    Code code;
};

inline constexpr uint32_t kPiece = 528, kParts = 5;

}  // namespace icera

class BBMgr_IceraLayout : public BadBlockMgr {
public:
    BBMgr_IceraLayout(const icera::Design& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                      uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                      uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                      uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);
    ~BBMgr_IceraLayout() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    // N = min(image blocks, device blocks - allowed bad blocks).
    uint32_t NumBlocksProgGet() override { return N(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_GetBadBlockInfo(uint8_t* table) override;

    int FindFSPartition(int block) const;

private:
    uint32_t N() const;
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const;
    void ReadKeys();
    void Partitions();
    void Buffers();
    void SelectBlocks();
    uint8_t* Take(uint8_t*& p, uint32_t bytes);
    void Wide(uint8_t* page);  // the byte view of a page and back: pairs exchanged on a 16-bit bus
    void Record(uint32_t socket, uint32_t block, uint8_t* page, const uint32_t copies[4][4], const uint32_t last[4]);
    void Bitmap(uint32_t socket, uint8_t* page);
    // The code bytes of every piece of a page in the byte view.
    void Codes(uint8_t* page);
    // Whether a page read back (byte view) holds the codes of its pieces.
    bool CodesHold(uint32_t dut, int index, uint8_t* page);
    uint32_t Pieces() const { return m_page_sz_bytes / icera::kPiece; }
    uint32_t CodeAt(uint32_t j) const { return m_mainarea_sz_bytes + 16 * j + 8; }
    bool Used(uint32_t k) const;
    bool Listed(uint32_t socket, uint32_t block) const;
    void ReadBack(uint8_t* dst, const uint16_t* words) const;

    const icera::Design& m_design;
    uint32_t m_last_table_page = 0xFFFFFFFFu;
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_dwNumHeaderCpy = 4;
    uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;
    uint32_t m_dwBootCodeBlocks = 1;
    uint32_t m_dwBootCodeCopies = 4;
    uint32_t m_dwImageFSStartBlock = 16;
    uint32_t m_fs_part_start[icera::kParts] = {};
    uint32_t m_fs_part_blocks[icera::kParts] = {};
    uint32_t m_fs_part_bb_max[icera::kParts] = {};
    uint32_t m_boot_bb_max = 0;
    uint8_t* m_hdr_page_p[4] = {};
    uint8_t* m_bitmap_page_p[4] = {};
    uint8_t* m_ecc_page_p[4] = {};
};
