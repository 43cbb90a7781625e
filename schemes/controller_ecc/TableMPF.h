// The partition schemes with a two-bit on-flash bad-block table
// (TwoBitTable.h) in the device's last logical blocks. Up to 16 partitions
// ("QMP Partition N Start/End/Length", device blocks, End inclusive, Start
// all ones = unused; the used ones first, ascending, without overlap); each
// ordinary partition places its first Length image blocks from Start,
// sliding over the socket's bad blocks; the last used partition holds the
// table:
//
//   main copy    logical block D - 1 (D = device blocks), page 0, on the
//                highest good block of the table partition
//   mirror       logical block D - 2, page 0, on the next good block below
//                the main copy (schemes with a mirror)
//   other blocks of the table partition keep their own numbers
//
// At power-up the table scan reads page 0 of physical blocks D - 4 .. D - 1
// on every socket in the job; a main copy found there replaces the factory
// marks. The schemes of the family differ in data (TableMPFDesign): where
// the table bytes and the signature lie, which copies are built and from
// what, the page's check bytes (a virtual of each scheme), the texts, and
// what the debug level does with a table that lists its own block.
//
// Refused at Initialize (553): the partition list's inconsistencies, a
// "BBT Enabled" other than 0 or 1, no used partition, a table partition
// that ends at or past the device, a marker offset past the mark
// descriptor, a device whose table does not fit its page. A socket whose
// partition lacks good blocks, or whose table partition cannot take the
// copies without sharing a block or using a bad one, is failed alone.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "schemes/controller_ecc/TwoBitTable.h"

struct TableMPFDesign {
    enum Family : uint8_t {
        kMecc,       // main and mirror built whole; debug level nonzero selects an own-listed table block
        kImx35,      // the same copies, four 528-byte sectors; level 1 deselects, 2 and above select
        kImxImage,   // the main copy only, from the image's marker page; no "BBT Enabled"; level as kImx35
    };
    Family family;
    const char* name;  // class name: banner, destructor line
    twobit::Offsets rule;
    const char* banner;
    const char* searching;  // the scan's first page
    const char* hello;      // each socket's page read (level above 1)
    const char* preProg;
    const char* ownSelect;    // a table listing its own block: the last block selected
    const char* ownDeselect;  // ... deselected (none: the level never deselects)
    bool mappedNotUsed;       // "--> Not used" for a bad block that keeps its own number
};

class BBMgr_TableMPF : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kParts = 16, kUnused = 0xFFFFFFFFu, kMarkEntries = 64;

    BBMgr_TableMPF(const TableMPFDesign& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                   uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                   uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                   uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);
    ~BBMgr_TableMPF() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_specialMark_p; }
    int GetNumBlocksPreProg() override { return 1; }
    uint32_t GetPreProgBlock(uint32_t n, uint32_t physical[4]) override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_TableGetNumPages() override { return 4; }
    int BB_GetBadBlockInfo(uint8_t* table) override;

    // Builds the four block maps; false when the host said stop to a report.
    bool MapBlocks();
    void PrintPartitionTable(uint32_t socket, uint32_t k);
    void PrintMappedBlocks(uint32_t socket);
    bool IsPartitionUsed(uint32_t k) const { return m_partStart[k] != kUnused; }
    // A page as the scan delivers it (one 16-bit entry per bus word) into
    // bytes: width 16 both bytes, 8 the low byte; 0 means the bus's width,
    // count 0 a page of words.
    void Flexmemcpy(uint8_t* dst, const uint16_t* words, uint32_t count, uint8_t width);
    // Exchanges the bytes 2k and 2k + 1 for 2k < bytes.
    static void SwapEndianBuff(uint8_t* buf, uint32_t bytes);

protected:
    // Fills the check bytes of a table page built whole (kMecc, kImx35),
    // after the entries and the bus's byte-pair swap.
    virtual void StoreCheckBytes(uint8_t* page) { (void)page; }
    // A check of the signature sector before the entries go in (kImx35).
    virtual void SignatureSectorCheck(uint8_t* page, bool mirror) {
        (void)page, (void)mirror;
    }
    // The table page of the image's last block (kImxImage).
    virtual void BuildFromImage(uint32_t page, uint8_t* data[4]) { (void)page, (void)data; }

    void Post(const char* format, ...);
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const;
    uint32_t SignatureAt() const { return m_design.family == TableMPFDesign::kImxImage ? m_mainarea_sz_words / 4 : 512; }
    bool HasTable() const { return m_bbtEnabled == 0; }
    uint32_t TablePartition() const { return m_numPartitions - 1; }
    // "Debug Messages in Eventlog" over m_dbgLevel, kept when the key is missing.
    void ReadDebugLevel();
    unsigned ActiveDuts() const;

    const TableMPFDesign& m_design;
    uint32_t m_partStart[kParts], m_partEnd[kParts], m_partLength[kParts], m_partSize[kParts];
    uint32_t m_partBadCnt[4][kParts];
    uint16_t* m_specialMark_p;
    uint32_t* m_blkMap_p[4];
    uint8_t* m_sktPageBuf_p[4];
    uint8_t* m_scanWords_p;  // a page of scanned words as big-endian bytes
    uint8_t* m_BadBlockInfo_p;
    twobit::Scan m_scan;
    uint32_t m_numPartitions;
    uint32_t m_bbtEnabled;
    uint32_t m_dbgLevel;
    char m_logBuf[100];

private:
    bool Listed(uint32_t socket, uint32_t block) const;
    void ReadPartitions();
    void Select();
    void MakeDescriptor();
    void OwnBlockListed(uint32_t dut, uint32_t block, int index, uint32_t t);
    // Fails a socket once per mapping; false when the host said stop.
    bool Fail(uint32_t socket, uint32_t address, uint16_t expected, unsigned& failed);
    bool PlaceTable(uint32_t s, uint32_t k, unsigned& failed);
};
