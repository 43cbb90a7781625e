// The SG bad-block table design, once for the schemes that write it. The
// image is placed by skipping bad blocks inside each of up to 16 partitions
// ("QMP Partition %d Start/End/Length/Attribute") or over the whole device;
// logical m - 1 (the main table) goes to the socket's highest good block and
// m - 2 (the mirror) to the next good block below it (m = device blocks).
//
// Table block pages: page 0 the header page, page 1 the bits page (with the
// BCH form also page 2 = page 0 and page 3 = page 1); the other pages come
// from the image. Page data, before the page code:
//   header  0  42 42 54 00 ("BBT")   4  00 00 00 00   8  copy: 0 main, 1 mirror (LE)
//           12 00 02 00 00           16 the socket's listed bad blocks (LE)
//           20 .. zero end - 1 0x00 (64 or 31), then 0xFF
//   bits    block b in bits 2(b mod 4), 2(b mod 4) + 1 of byte b div 4: 11
//           good, 00 listed bad; 0xFF past the last block
// Page codes (SgTableEcc.h): the BCH form (data 0 .. 1023, 32 parity, data
// 1024 .. 2047, 32 parity: bytes 0 .. 2111; the rest of the page 0xFF), or
// the eight Hamming words in spare bytes 0 .. 15 (the rest 0xFF).
//
// Read-back (BCH form): the header and bits pages of the device's last two
// blocks, per socket the first copy found; a socket without one among
// sockets with one is failed (address 0x4242, expected 1).
#pragma once
#include <cstdint>

#include "BBMgr_PartitionMaps.h"

namespace sgbbt {

enum class Selection : uint8_t {
    kPadding,   // the padding around each partition's data out of the program list
    kDataOnly,  // every block out, each used partition's data in
    kTablesOnly // no partitions: only the table blocks selected
};

struct Design {
    const char* file;      // source file name, for the raises
    const char* dtorLine;  // "...: dtor\n"
    bool partitions;       // the 16 partitions, else the skip rule over the whole device
    Selection selection;
    bool bchForm;          // BCH form and four table pages, read-back; else Hamming words, two pages
    uint32_t headerZeroEnd;  // header bytes 20 .. end - 1 are 0x00
};

class Scheme : public BBMgr_PartitionMaps<BBMgr_Skip> {
public:
    Scheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
           uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
           uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design);
    ~Scheme() override;

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    using BBMgr_PartitionMaps<BBMgr_Skip>::BlockNumTranslate;
    void BlockNumTranslate(uint32_t blk, uint32_t phys[4]) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    uint32_t GetBadBlockMarkOffset() override { return 48; }

    BBMARK_STYLE_E BB_QueryStyle() override { return m_design.bchForm ? BBMARK_TABLE : BBMARK_DEFAULT; }
    int BB_TableGetNumPages() override { return m_design.bchForm ? 4 : 0; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    static constexpr uint32_t kPartitions = 16;

private:
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const;
    void ReadPartitions();
    void SelectBlocks();
    void MapSocket(uint32_t d);
    uint32_t TableBlock(uint32_t d, uint32_t j) const;
    bool SharesTable(uint32_t d);
    void BuildPages(uint32_t d);
    uint8_t* PageImage(uint32_t d, uint32_t n) const { return m_pWorkSpace + (4 * d + n) * m_dwPageBytes; }
    bool Used(uint32_t n) const { return m_dwPartStart[n] != partlayer::kUnused; }

    const Design& m_design;
    uint32_t m_dwPageBytes;
    uint8_t m_bMainTblFound[4] = {};
    uint8_t m_bMirrorTblFound[4] = {};
    uint8_t* m_pTblInfo = nullptr;
    int32_t m_iTblPageIdx = -1;
    uint32_t m_dwTblBlock[4] = {};
    uint32_t m_dwPartStart[kPartitions] = {};
    uint32_t m_dwPartEnd[kPartitions] = {};
    uint32_t m_dwPartLength[kPartitions] = {};
    uint32_t m_dwPartSize[kPartitions] = {};
    uint32_t m_dwPartAttr[kPartitions] = {};
    uint32_t m_dwPartBad[4][kPartitions] = {};
    uint32_t m_dwPartGap[kPartitions] = {};
    uint32_t m_tablePhys[4][2] = {};  // physical blocks of logical m - 1 and m - 2
    uint8_t* m_pWorkSpace = nullptr;
};

}  // namespace sgbbt
