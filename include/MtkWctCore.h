// MediaTek WCT/SE2/CS5 images: code partitions placed on good blocks, partly
// by the skip rule and partly along a map table in the image, then an
// optional file-system area in the FDM 4 layout (256-block regions with a
// pattern block each) or the FDM 5 layout (regions described by headers in
// the image, with replacement groups and a generated mapping table). The
// on-flash layout is described at the top of schemes/mtk/BBMgr_MTK_WCT.cpp;
// the V306 form's differences at the top of schemes/mtk/BBMgr_MTK_WCT_V306.cpp.
//
// MtkWctCore is the one implementation both scheme classes (BBMgr_MTK_WCT,
// BBMgr_MTK_WCT_V306) are built on: the settings, the per-socket maps and
// the page builders, with the steps where the forms differ as virtual hooks
// whose core versions are the plain form's.
#pragma once
#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "MtkSpareArea.h"

class MtkWctCore : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override;  // device blocks - allowed bad blocks
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~MtkWctCore() override;

    static constexpr uint32_t kMaxParts = 16;
    static constexpr uint32_t kFdm5 = 0x500;
    static constexpr uint32_t kExHeaderBytes = 128;
    static constexpr uint32_t kFdm4RegionBlocks = 256, kFdm4RegionFsBlocks = 244;

    // One FDM 5 replacement: data block dataIndex of region `region`
    // (all ones: no record) took reserve entry ordinal * GroupNum + ...
    struct ReMapRecord {
        uint8_t region;
        uint8_t group;
        uint16_t dataIndex;
        uint16_t nextOrdinal;
        uint16_t ordinal;
    };
    struct RegionBlock {
        uint32_t log_blk_num;         // the region's mapping block
        uint32_t mapping_table_size;  // bytes of its mapping table
    };
    // An FDM 5 region header of the image, checked against the image and
    // the device.
    struct RegionHeader {
        uint64_t at;  // image offset of the header
        uint32_t h0, groupNum, physicalBlkNum, dataBlkNum, rvdStart, tableSize;
    };

protected:
    // ---- where the forms differ ----
    // The scheme's source-file name (raises) and class name (console lines).
    virtual const char* FileName() const = 0;
    // The attribute rules of the code partitions (U-Image, B-Image).
    virtual void CheckCodeAttributes();
    // Layout 1: the extended-header buffers, made at each Initialize.
    virtual void PrepareExHeaders();
    // One BlockSelectCommit after each selection step (else only after each
    // code partition's run, once at the end and once per FDM 5 region).
    virtual bool CommitEachStep() const { return true; }
    // After a good mapping: the stored extended headers (layout 1).
    virtual void AfterMapping();
    // FDM 5, after code partition p is placed on socket s.
    virtual void AfterCodePartition(uint32_t s, uint32_t p) { (void)s, (void)p; }
    // The attribute bits that make a partition a table partition.
    virtual uint32_t TableBits() const { return 0x01; }
    // Whether page `page` of a header block carries extended-header bytes,
    // and those bytes of the socket's header put into the page.
    virtual bool ExHeaderPage(uint32_t page) const;
    virtual void PutExHeader(uint8_t* buf, uint32_t s, uint32_t page);
    // The socket's extended header for the boot-header XOR.
    virtual const uint8_t* ExHeaderOf(uint32_t s) { return m_ex_header_data[s]; }
    virtual void MakeSpacePage(uint8_t* buf, uint32_t s);
    virtual void MakeListPage(uint8_t* buf, uint32_t s);

    uint32_t Layout() const { return m_Feature & 3u; }
    bool Fdm5() const { return m_fmd_version == kFdm5; }
    uint32_t PageBytes() const { return m_page_sz_bytes; }
    uint64_t ImageBlockBytes() const { return uint64_t{m_page_sz_bytes} * m_pages_per_blk; }

    // ---- settings and buffers ----
    void ReadSettings();
    void AllocateBuffers();
    void FreeBuffers();
    void SelectBlocks();
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg);
    uint32_t Key(const char* name, uint16_t line);  // required numeric key
    void* HostTake(uint32_t bytes, uint32_t failCode, const char* what);
    void* ModuleTake(uint32_t bytes, const char* what);

    // ---- image words ----
    void ImageRead(uint64_t offset, uint8_t* buf, uint32_t len);  // 552 when short
    uint32_t ImageWord(uint64_t offset);
    uint32_t GetBlkDataInFile(uint32_t n);
    uint32_t GetPhyBlkForFS(uint64_t offset, uint32_t k) { return ImageWord(offset + 4ull * k); }
    RegionHeader ReadRegion(uint64_t block);
    uint32_t RegionEntry(const RegionHeader& h, uint32_t e) { return ImageWord(h.at + 48 + 4ull * e); }

    // ---- mapping ----
    bool FMD4MapBlocks();
    bool FMD5MapBlocks();
    void MakeFSData();
    void FMD4Regions(uint32_t s);
    void FMD5Disks(uint32_t s);
    bool Listed(uint32_t s, uint64_t block) const;
    uint64_t Place(uint32_t s, uint64_t k) const;        // the good block of index k
    uint64_t RunSkip(uint32_t s, uint64_t from) const;   // first good block at or after from
    void MapTo(uint32_t s, uint64_t logical, uint64_t physical);
    void FailSocket(uint32_t s, const char* line);
    void Overlap(uint32_t s, uint32_t block, uint32_t q);
    uint32_t PartEnd(uint32_t p) const;  // start + size, at most the device

    // ---- pages ----
    void Generate(uint32_t s, uint8_t* src, int kind, uint32_t a, uint32_t b);
    void FillSpare(uint8_t* page, bool tablePage, int32_t value) const;
    uint32_t BlockValue(uint32_t s, uint64_t block) const;
    void MakeBootHeader(uint8_t* buf, uint32_t s);
    void MakeListHeaderPage(uint8_t* buf, uint32_t s);
    // The space page with its numbers: slots of partitions first .. below
    // limit (the slot of `hole` zero), the count, the 16 bytes at 128.
    void WriteSpacePage(uint8_t* buf, uint32_t s, uint32_t limit, uint32_t count, int64_t hole,
                        const uint8_t block128[16]);
    // The list page: entries of partitions below limit (the entry of `hole`
    // keeps the image's bytes), the tail value.
    void WriteListPage(uint8_t* buf, uint32_t s, uint32_t limit, uint32_t tail, int64_t hole);
    bool MakeBlockTablePage(uint8_t* buf, uint32_t s, uint32_t part, uint32_t page, bool probe);
    void MakeMappingTablePage(uint8_t* buf, uint32_t s, uint32_t page, uint32_t region);
    void MakeExHeaderPage();
    void PatchExHeader(uint8_t* h, uint32_t s) const;  // partition 1's block values into the 128 bytes
    void GetExtBlkData(uint8_t* buf);

    // ---- state ----
    uint32_t m_dwPartitionStartBlock[kMaxParts] = {};
    uint32_t m_dwPartitionSize[kMaxParts] = {};
    uint32_t m_dwPartitionAttr[kMaxParts] = {};
    uint32_t m_dwPartitionMaxblocks[kMaxParts] = {};
    uint32_t m_ecc_version = 0;
    uint32_t m_fmd_version = 0;
    uint32_t m_Feature = 0;
    uint32_t m_num_code_partitions = 0;
    uint32_t m_num_fs_partitions = 0;
    uint32_t m_max_partitions = 0;
    uint32_t m_map_table_offset = 0;
    uint32_t* m_dwBlockMap[4] = {};
    uint32_t* m_dwMapTableIndex[4] = {};
    uint8_t* m_page_buf[4] = {};
    uint8_t* m_pattern_data = nullptr;
    uint8_t* m_ex_header_data[4] = {};
    uint32_t m_FS_Start_L = 0;
    uint32_t m_FS_Start_P = 0;
    uint32_t m_FS_Phy_Blocks = 0;
    uint16_t m_region_num = 0;
    uint32_t m_logical_blk_num = 0;
    uint32_t m_header_blk_num = 0;
    uint32_t* m_BadBlksInRegion[4] = {};
    uint8_t m_bFileSystem = 0;
    uint16_t m_ex_header0 = 0, m_ex_header1 = 0;
    uint32_t m_ex_addr = 0;
    ReMapRecord* m_dwReMapIndex[4] = {};
    uint32_t m_remap_count[4] = {};
    RegionBlock* m_logical_remap_blk = nullptr;
    uint16_t m_remap_regions = 0;  // entries of m_logical_remap_blk
    uint8_t m_failed = 0;          // sockets reported by the running mapping
    bool m_stop = false;           // a report was answered with stop
};
