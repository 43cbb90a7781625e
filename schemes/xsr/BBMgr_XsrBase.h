// What the XSR replacement schemes have in common (262, 77 and 172): the
// device divided into areas, the partition list from "Partition N ..." keys,
// the PCB blocks and replacements inside the reserved block area (RBA) of
// each socket, five (or six) generated page kinds and their placement on
// the page geometries. The schemes differ only in the XsrDesign record and
// in a few overrides (172's boot area).
//
// Areas (GbbmLayout.h): image blocks from the UBA start (172: block for
// block), locked area below "Unlocked area: Start block" replaced from the
// RBA's top down, unlocked area replaced from its bottom up, bad RBA blocks
// stand for themselves. PCB blocks: the first `lowPcb` good RBA blocks and
// the last `highPcb` good blocks of the device; logical blocks
// image area + k are PCB block k (k: the lows upwards, then the highs
// downwards).
//
// Page kinds, main area (numbers little-endian):
//   0 unlocked header  "ULOCKPCH" 01 00 u16 block (PCB `unlockedNames`) 8 x 00, then FF
//   1 partition page   name (8) u32 version u32 count, 16-byte entries
//                      {ID, attribute, start block, block count}, then fill
//   2 locked header    "LOCKPCHD" 01 00 u16 block (PCB `lockedNames`) 8 x 00, then FF
//   3 unlocked map     FE FC 01 00, entries {u16 bad, u16 replacement - RBA start}, then FF
//   4 locked map       FE FC xx 00 (xx `lockedMapTag`), entries, then FF
//   5 empty map        FE FC 01 00, then FF (172 only, shared by the sockets)
// Spare of a kind:
//   512 + 16 (8-bit): page number and the uninverted Hamming code (GbbmLayout.h)
//   512 + 16 words (16-bit): bytes 5 and 21 0xFE
//   2048 main bytes: FF FF FF FF FF FE FF FF, then the design's sector code of
//                    main bytes 0 .. 511 at byte 8 (none, XsrEcc4, XsrEccBitAddress)
// On a 16-bit bus whose host answers HostQuery50(8) with 0 each kind is
// stored with the bytes of every pair exchanged.
//
// Placement in the PCB block that holds the unlocked PCB (U) and the one
// that holds the locked PCB (L); every other PCB block and page is blank:
//   528:   U p0-1 kind 0, p2-3 blank, p4.. kind 3;  L p0-1 kind 2, p2-3 kind 1, p4.. kind 4
//   1056:  U p0 kind 0, p2-3 kind 3;  L p0 kind 2, p1 kind 1, p2-3 kind 4; a page
//          is its kind's bytes 0-511 twice and its spare
//   2112:  four sectors s0..s3, four 16-byte chunks c0..c3 at main byte 2048
//          U p0: K0s K0s M M / K0c K0c Mc Mc   (marker; no marker: blank, blank)
//          U p1: K3s K3s K3' K3' / K3c x 4     (empty-map design: Es Es / Ec Ec)
//          L p0: K2s K2s K1s K1s / K2c K2c K1c K1c
//          L p1: K4s K4s K4' K4' / K4c x 4     (empty-map design: Es Es / Ec Ec)
//          Ks: a kind's bytes 0-511; Kc: its spare bytes 0-15; K': 0xFF with
//          the kind's first four bytes; M: 0xFF with bytes 4-7 01 F8 00 00;
//          Mc: 0xFF with byte 4 0xFE. With the per-page code (262) each
//          chunk j then carries ECC_GenM of sector j: bytes 8-11 E1 E0 b11 E2.
//          Bytes past 2112 of a larger page are 0xFF.
#pragma once
#include <cstdint>
#include <span>

#include "BadBlockMgr.h"
#include "schemes/gbbm/GbbmLayout.h"

struct XsrDesign {
    const char* className;
    uint32_t lowPcb, highPcb;   // PCB blocks from the RBA's bottom up and from the top down
    uint32_t unlockedPcb;       // PCB block that holds kinds 0 and 3
    uint32_t lockedPcb;         // PCB block that holds kinds 2, 1 and 4
    uint32_t unlockedNames;     // PCB block named by kind 0
    uint32_t lockedNames;       // PCB block named by kind 2
    char partitionName[9];      // 8 bytes, padded with 0x00
    uint32_t partitionVersion;
    uint8_t partitionFill;      // partition page's main area before the entries (0x00 or 0xFF)
    bool countStarts;           // count 1 + partitions read with a nonzero Start (else: those read)
    bool debugEachPartition;    // a console line per partition read
    uint8_t lockedMapTag;       // byte 2 of kind 4's tag
    bool emptyMap;              // kind 5 and its places in the 2112-byte layout
    bool marker;                // 2112: the marker sector M in the unlocked PCB's page 0
    bool pageCode;              // 2112: ECC_GenM in the chunks when a page is handed out
    bool blankGang;             // blank PCB blocks handed out as one buffer
    bool main2048;              // the 2112-byte layout also on 2048 main words (8-bit bus)
    enum class SpareCode : uint8_t { kNone, kEcc4, kBitAddress } spareCode;
    bool bootArea;              // blocks 0 .. 7 a boot area placed by skipping (172)

    uint32_t PcbBlocks() const { return lowPcb + highPcb; }
};

class BBMgr_XsrBase : public BadBlockMgr {
public:
    static constexpr uint32_t kMaxPartitions = 31;
    static constexpr uint32_t kMaxPcb = 6;
    static constexpr uint32_t kMapLimit = gbbm::kMapEntriesPerSector;  // listed bad blocks a map holds
    static constexpr uint32_t kBootBlocks = 8;

    BBMgr_XsrBase(const XsrDesign& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                  uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                  uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                  uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);
    ~BBMgr_XsrBase() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_image_area_blks + m_design.PcbBlocks(); }
    uint32_t NumBlocksReadGet() override;
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Builds the partition table, places the RBA and builds every socket's
    // pages; 0 to go on, 1 when a failure report was answered with stop.
    virtual int PCBBufferGenerate();
    // PCB blocks and replacements of every socket; a socket whose RBA runs
    // out is reported and left without blocks. 0 or 1 as above.
    virtual int CalculateReplacementBlks();

protected:
    enum class Geometry : uint8_t { k528, k1056, k2112 };
    enum Kind : uint8_t { kUlockHeader = 0, kPartition = 1, kLockHeader = 2, kUnlockedMap = 3, kLockedMap = 4 };
    static constexpr uint32_t kKinds = 5;

    struct PartEntry {
        uint32_t id, attribute, start, length;
    };

    // Reads the partition keys; the first missing key ends the list.
    void InitializePartInfo();
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t kind);
    void SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t kind);

    std::span<BB_LIST_ENTRY> List(uint32_t socket) const {
        return {m_bad_blk_list_p[socket], m_bad_blk_listed[socket]};
    }
    // A socket without blocks: its translations and pages are left out.
    void Fail(uint32_t socket);

    const XsrDesign& m_design;
    uint8_t m_bus_width;
    gbbm::Areas m_areas{};
    uint32_t m_image_area_blks = 0;
    uint32_t m_dwBootLoaderBlks = 0;
    Geometry m_geometry = Geometry::k528;
    uint32_t m_pcb_blk[kMaxPcb][4];
    bool m_failed[4] = {};
    uint32_t m_dwDevicePartitionID[kMaxPartitions] = {};
    uint32_t m_dwDevicePartitionAttribute[kMaxPartitions] = {};
    uint32_t m_dwDevicePartitionStart[kMaxPartitions] = {};
    uint32_t m_dwDevicePartitionLength[kMaxPartitions] = {};
    uint32_t m_partitions_read = 0;
    uint8_t m_partition_num = 0;
    PartEntry m_part_table[kMaxPartitions] = {};
    uint32_t m_pcb_page_sz = 0;
    uint8_t* m_kind_page_p[kKinds][4] = {};
    uint8_t* m_page16_buf[4] = {};
    uint8_t* m_blank_page = nullptr;
    uint8_t* m_empty_map_page = nullptr;

private:
    void CheckGeometry();
    void AllocateBuffers();
    void ReadAreas();
    void SelectPcbBlocks();
    void BuildKind(uint32_t kind, uint32_t socket, uint8_t* page, bool swap);
    void BootAreaPlace(uint32_t block, uint32_t physical[4]) const;
    // The pages of one PCB block in the three layouts.
    void Hand1056(uint32_t socket, const uint8_t* kind);
    // Sectors 2 and 3 of a 2112-byte page: blank, the marker, the first
    // four bytes of the page's kind, or another kind's sector.
    enum class Half : uint8_t { kBlank, kMarker, kHead, kOther };
    void Hand2112(uint32_t socket, const uint8_t* first, Half half, const uint8_t* other);
    void PcbPage(uint32_t k, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4]);
};
