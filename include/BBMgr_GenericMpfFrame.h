// The 16-partition frame of the controller schemes that keep a two-bit
// bad-block table on the device (and of the plain rows built the same way).
//
// Partitions: "QMP Partition N Start/End/Length", N = 1 .. 16, all required,
// device blocks, End inclusive; Start and End all ones = unused, and the used
// partitions come first, ascending, without overlap. Each partition skips the
// bad blocks of each socket inside itself: logical Start .. End walk forward
// over the socket's listed bad blocks (entries that would reach the device
// end have no physical block); blocks outside every partition keep their
// one-to-one entries. Only the partitions' data blocks stay selected.
//
// A table partition (the last one, where a row keeps its on-flash table
// there) is not walked: the row places its table blocks itself.
//
// Two-bit table: one field per block b in table byte b / 4, bits
// 2 (b mod 4) + 1 .. 2 (b mod 4); 11 good (erased), 00 bad. A row's table
// page is all 0xFF, its signature record ("Bbt0" main, "1tbB" mirror, 0x01,
// then 0xFF bytes) at the row's offset, the fields of the socket's listed bad
// blocks cleared; on a 16-bit bus every byte pair of the page is exchanged
// before the row's ECC is computed.
//
// Each row gives its differences as a Design: texts, the length check, the
// block selection, the printing after the map, whether it keeps a table.
#pragma once
#include <cstdint>
#include <span>

#include "BBMgr_PartitionMaps.h"

namespace gmpf {

inline constexpr uint32_t kParts = 16;
inline constexpr uint32_t kMarkCodes = 64;  // codes 0 .. 62 and the end code at 63
inline constexpr uint32_t kUnused = 0xFFFFFFFFu;
inline constexpr uint32_t kTablePages = 4;  // page 0 of the last four blocks are read back
inline constexpr uint32_t kRecordBytes = 7;

inline constexpr uint8_t kMainSignature[4] = {0x42, 0x62, 0x74, 0x30};    // "Bbt0"
inline constexpr uint8_t kMirrorSignature[4] = {0x31, 0x74, 0x62, 0x42};  // "1tbB"

// Which blocks stay selected for programming.
enum class Selection : uint8_t {
    kListed,           // every used partition's Start .. Start + Length - 1
    kLastFromEndDown,  // the others as listed; the last partition End, End - 1, ..., End - Length + 1
    kNone,             // the job's program list as it stands (the row's own selections only)
    kLastFourFromEnd,  // the others as listed; the last partition End, End - 1, End - 2, End - 3
};

// Which partition check is about to refuse the settings.
enum class PartitionCheck : uint8_t { kEndBeyond, kStartAboveEnd, kLength, kOverlap };

// How a listed bad block whose map entry is the block itself is printed.
enum class SelfMapped : uint8_t {
    kPlain,    // "SKT:%d, Blocks mapped %d --> %d"
    kNotUsed,  // "SKT:%d, Blocks mapped %d --> Not used"
    kNone,     // not at all
};

// What the map build posts once the maps stand.
enum class Printing : uint8_t {
    kAlways,  // partition tables of the active sockets, then the mapped bad blocks of all four
    kNone,
};

struct Texts {
    const char* file;
    const char* shortLine;    // "Not enough blocks in partition %d on DUT%d \n"
    const char* lengthLine;   // Length above Size
    const char* widthLine;    // a bus neither 8 nor 16 bits
    const char* tooManyLine;  // table placement: bad count, partition, socket number
};

struct Design {
    Texts texts;
    bool lengthCheck;       // refuse Length above Size
    Printing printing;
    bool notUsedLine;       // a bad block whose entry is itself: "--> Not used"
    bool onFlashTable;      // answers the table scan with the last four blocks' page 0
    // Partitions 0 .. oneGoodBlockParts - 1 fail a socket only when none of
    // their blocks is good ("Not enough good blocks in partition %d on DUT%d \n");
    // the others when their bad blocks exceed Size - Length.
    uint32_t oneGoodBlockParts = 0;
};

// Frame texts shared by every row.
inline constexpr const char* kMalloc = "Malloc is not successful.";
inline constexpr const char* kEndBeyond = "Partition End Address exceeds device size.";
inline constexpr const char* kGoodShortLine = "Not enough good blocks in partition %d on DUT%d \n";

// Clears the two-bit field of block b in a table.
inline void ClearField(std::span<uint8_t> table, uint32_t b) {
    static constexpr uint8_t kMask[4] = {0xFC, 0xF3, 0xCF, 0x3F};
    table[b / 4] &= kMask[b % 4];
}

}  // namespace gmpf

class BBMgr_GenericMpfFrame : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    using BBMgr_PartitionMaps::BBMgr_PartitionMaps;
    using BBMgr_PartitionMaps::BlockNumTranslate;
    ~BBMgr_GenericMpfFrame() override;

    // The row's own keys first (RowKeysRead), then the base set-up, the page
    // buffers, the partition keys and their checks, the selection, the maps
    // and the mark table. A second call reuses what it allocated.
    void Initialize() override;
    // 552 "Wrong Block # Passed In" for a block past the device.
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The base checks; when they pass, the maps and the row's printing.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override { return Design().onFlashTable ? static_cast<int>(gmpf::kTablePages) : 0; }
    // Page 0 of block m_dev_blocks - 4 + index, for index 0 .. 3.
    int BB_TableQueryPage(int index, int& block, int& page) override;
    // No table accepted: 0. Else every active DUT without an accepted page
    // is failed ("Fresh and Reprogram devices are mixed %x", address 0x4242,
    // expected 1) and the merged bits are handed over: 1.
    int BB_GetBadBlockInfo(uint8_t* info) override;

    void MapBlocks();
    void PrintPartitionTable(uint32_t socket, uint32_t k);
    void PrintMappedBlocks(uint32_t socket);
    bool IsPartitionUsed(uint32_t k) const { return m_PartStart[k] != gmpf::kUnused; }

    // Table copies: width 16 copies 2n bytes, width 8 the low byte of each of
    // n 16-bit words (n 0: main + spare words; width 0: the bus width).
    void Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t n, uint32_t width);
    // Exchanges the two bytes of every pair of the first length bytes.
    static void SwapEndianBuff(uint8_t* page, uint32_t length);

protected:
    virtual const gmpf::Design& Design() const = 0;
    // The row's keys and build line, before the base set-up.
    virtual void RowKeysRead() {}
    virtual gmpf::Selection SelectionOf() const { return gmpf::Selection::kListed; }
    // Whether partition k is the row's table partition, placed by PlaceTables.
    virtual bool IsTablePartition(uint32_t k) const {
        (void)k;
        return false;
    }
    // The row's own refusals of the partition set (after the frame's checks).
    virtual void RowPartitionsCheck() {}
    // The table partition's part of the map build for one socket.
    virtual void PlaceTables(uint32_t socket, uint32_t k) { (void)socket, (void)k; }
    // After the base set-up, before the frame's buffers: the row's own.
    virtual void RowPrepare() {}
    // Told before a partition check refuses partition index n.
    virtual void PartitionRefusing(gmpf::PartitionCheck check, uint32_t n) { (void)check, (void)n; }
    // The row's own program-list changes, after the partitions', before the commit.
    virtual void RowSelect() {}
    // A row's own mark codes (the table holds 0 and the end code): true
    // when it filled them; else the frame's keyed codes.
    virtual bool RowMarkCodes(uint16_t* codes) {
        (void)codes;
        return false;
    }
    // After the maps of a power-up, before the printing.
    virtual void MapsBuilt() {}
    // Keep-in-place partitions: every logical block maps to itself, bad or
    // not (the socket's data lands on its bad blocks there).
    virtual bool KeepsInPlace(uint32_t k) const {
        (void)k;
        return false;
    }
    // Whether a skipping partition's logical blocks that its bad blocks push
    // past its End get no physical block (a row that selects no blocks
    // programs them all; on the next partition's blocks they would land
    // twice).
    virtual bool WalkEndsAtPartitionEnd() const { return false; }
    // Whether each bad block passed in a keep-in-place partition is posted.
    virtual bool PostsKeptBlocks() const { return false; }
    virtual gmpf::SelfMapped SelfMappedLine() const {
        return Design().notUsedLine ? gmpf::SelfMapped::kNotUsed : gmpf::SelfMapped::kPlain;
    }

    // Active DUTs of the job (LM_Phapi initialised when needed).
    uint32_t ActiveDuts() const;
    void Post(const char* format, ...);
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const {
        partlayer::Raise(*m_host_p, code, line, Design().texts.file, msg);
    }
    // The table page of a socket in buf (m_page_sz_bytes): 0xFF, the main or
    // mirror record at recordAt, the fields of the listed bad blocks cleared
    // (onEntry, when set, is told each block and the byte after clearing).
    template <class OnEntry>
    void TablePageBuild(uint32_t socket, uint8_t* buf, bool main, uint32_t recordAt, OnEntry onEntry);

    // Read-back of one table page of a DUT: the read buffer into the DUT's
    // page buffer as page bytes (Flexmemcpy, then the bus's byte order).
    uint8_t* TablePageTake(uint32_t dut, const uint16_t* words);
    // Whether the page holds the main (or mirror) record at recordAt:
    // signature, 0x01, 0xFF.
    bool TableRecordAt(const uint8_t* page, uint32_t recordAt, bool main) const;
    // Merges the page's bad fields into m_pBadBlockDuts for the DUT (table
    // byte n at page byte byteAt(n), n below the main area and D / 4), and
    // records the page as the DUT's. A field of the page's own block B is
    // not merged; the answer tells whether the table marks B.
    template <class ByteAt>
    bool TableMerge(uint32_t dut, const uint8_t* page, uint32_t block, int index, ByteAt byteAt);

    uint32_t m_PartStart[gmpf::kParts] = {};
    uint32_t m_PartEnd[gmpf::kParts] = {};
    uint32_t m_PartLength[gmpf::kParts] = {};
    uint32_t m_PartSize[gmpf::kParts] = {};
    uint32_t m_PartBadCount[4][gmpf::kParts] = {};
    uint8_t* m_pPageBuf[4] = {};
    int32_t m_TableIndexFound = -1;
    uint8_t* m_pBadBlockDuts = nullptr;  // one byte per block, bit i = bad on DUT i + 1
    uint32_t m_TableBlockFound[4] = {};
    uint32_t m_NumPartitions = 0;
    uint32_t m_DebugLevel = 1;
    char m_LogBuf[100] = {};

private:
    void BuffersAllocate();
    void PartitionsRead();
    void BlocksSelect();
    void MapsTake();
    void MarkTableBuild();
    void KeepInPlace(uint32_t socket, uint32_t k, const partwalk::BadList& bad);
};

template <class OnEntry>
void BBMgr_GenericMpfFrame::TablePageBuild(uint32_t socket, uint8_t* buf, bool main, uint32_t recordAt,
                                           OnEntry onEntry) {
    for (uint32_t n = 0; n < m_page_sz_bytes; ++n) buf[n] = 0xFF;
    const uint8_t* sig = main ? gmpf::kMainSignature : gmpf::kMirrorSignature;
    for (uint32_t n = 0; n < 4; ++n) buf[recordAt + n] = sig[n];
    buf[recordAt + 4] = 0x01;
    const std::span<uint8_t> table(buf, m_dev_blocks / 4 + (m_dev_blocks % 4 != 0));
    for (uint32_t e = 0; e < m_bad_blk_listed[socket]; ++e) {
        const uint32_t x = m_bad_blk_list_p[socket][e].block;
        if (x >= m_dev_blocks) continue;
        gmpf::ClearField(table, x);
        onEntry(x, table[x / 4]);
    }
}

template <class ByteAt>
bool BBMgr_GenericMpfFrame::TableMerge(uint32_t dut, const uint8_t* page, uint32_t block, int index, ByteAt byteAt) {
    bool own = false;
    for (uint32_t n = 0; n < m_mainarea_sz_bytes && n < m_dev_blocks / 4; ++n) {
        const uint8_t v = page[byteAt(n)];
        if (v == 0xFF) continue;
        for (uint32_t k = 0; k < 4; ++k) {
            if (((v >> (2 * k)) & 3u) != 0) continue;
            const uint32_t b = 4 * n + k;
            if (b == block) own = true;
            else m_pBadBlockDuts[b] |= static_cast<uint8_t>(1u << dut);
        }
    }
    m_TableBlockFound[dut] = block;
    m_TableIndexFound = index;
    return own;
}
