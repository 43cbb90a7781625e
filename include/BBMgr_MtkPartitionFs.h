// MediaTek images of up to 16 partitions from Special Features ("MTK
// Partition N Start/Size/CodeFlag" and a tag flag, N = 1 .. 16): the leading
// code partitions (CodeFlag nonzero, up to the first entry with CodeFlag 0)
// on good blocks from block 0, and an optional file-system area described by
// that first CodeFlag-0 entry: regions of 256 physical blocks from its
// Start, each with a pattern block (its first good block) and room for 244
// FS blocks minus its bad blocks; the FS blocks placed along a table of u32
// quota positions in the image. The scheme classes built on it (file-transfer
// format, FDM 4.5) give their key names, tags and page forms as a design
// record and override the code-area placement and their own pages.
//
// Generated pages (one per socket, every value little-endian, the rest of
// the page the image's):
//   boot remap      logical block 0 page 0: 8 copies at 50 + 64c of six u16,
//                   entry j (1 .. 6) = physical of block j while j < partition
//                   1's Size, else 0
//   partition info  16-byte records at 8 + 16m: u32 physical first block of
//                   a code partition (else 0), tag "ENFB" (flag 1) or "RESB"
//                   (flag 2, where the design has it) at +4; a count at 160
//   partition map   pages of a code partition's first block (CodeFlag 1, flag
//                   1): n = main words / 4 u32 entries per page, entry e =
//                   physical of block Start + 1 + e, e < Size
//   pattern header  page 0 of each pattern block: u32 region bad blocks + 12
//                   at 64 and 320, the spare a pattern spare carrying it
// Spare of every generated page: MtkSpareArea.h, a pattern page covering
// sectors 0 and 1 of a large page only.
#pragma once
#include <cstdint>

#include "BBMgr_Qualcomm.h"
#include "MtkSpareArea.h"

namespace mtkfs {

struct Design {
    const char* file;         // source file name the raises carry
    const char* flagKey;      // "MTK Partition %u MFlag" or "... MRFlag"
    bool maxBlocksKey;        // "MTK Partition %u Max blocks"; the FS entry's gives the FS blocks
    bool resbTag;             // flag 2 tags a record "RESB"
    bool countU32;            // the partition-info count is a u32 (else u16)
    bool debugLines;          // the mapping's debug-console lines
};

}  // namespace mtkfs

class BBMgr_MtkPartitionFs : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override;
    void BlockNumTranslate(uint32_t blk, uint32_t out[4]) override;
    uint32_t NumBlocksProgGet() override;  // device blocks - allowed bad blocks
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_MtkPartitionFs() override;

    static constexpr uint32_t kParts = 16;
    static constexpr uint32_t kRegionBlocks = 256, kRegionFsBlocks = 244, kPatternBias = 12;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

protected:
    enum PageKind : int { kNoPage = -1, kBoot, kInfo, kMap, kPattern, kSchemePage };

    virtual const mtkfs::Design& SchemeDesign() const = 0;
    // Partition-info page on the last page of partition 2's first block.
    virtual bool InfoOnLastPage() const { return true; }
    // ECC2 spare form of the generated pages.
    virtual bool Ecc2() const { return false; }
    // Reads the keys after the partition table.
    virtual void ReadMoreKeys() {}
    // The code area of socket s: every block below m_FS_Start by the skip
    // rule from block 0.
    virtual void MapCodeArea(uint32_t s);
    // A page of the scheme's own (kSchemePage + n), asked after the boot
    // remap and before the base's other pages; kNoPage for none.
    virtual int SchemePageKind(uint32_t blk, uint32_t page) {
        (void)blk, (void)page;
        return kNoPage;
    }
    // Patches such a page; false leaves its spare as the image has it.
    virtual bool SchemePagePatch(int kind, uint8_t* buf, uint32_t s) {
        (void)kind, (void)buf, (void)s;
        return true;
    }

    // ---- helpers for the schemes ----
    uint32_t Key(const char* name, uint16_t line);
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg);
    uint32_t CodeRun() const { return m_code_run; }  // partitions before the first CodeFlag 0
    // The first physical block a logical block of socket s may not reach:
    // m_FS_Start with FS regions, else the device end.
    uint32_t FsLimit() const;
    // Logical block n of socket s onto physical p when p lies below limit;
    // else all ones, and the socket fails when the device end is passed by
    // a block the job programs, or a code partition's block the job programs
    // would reach limit.
    void Place(uint32_t s, uint32_t n, uint64_t p, uint64_t limit);
    void FailSocket(uint32_t s, uint32_t address, const char* line);
    bool Listed(uint32_t s, uint64_t block) const;
    uint32_t MapOf(uint32_t s, uint64_t block) const {
        return block < m_dev_blocks ? m_pBlockMap[s][block] : kNone;
    }
    void MakeInfoPage(uint8_t* buf, uint32_t s, uint32_t firstIndex, uint32_t countBias) const;
    static void Put32(uint8_t* p, uint32_t v);
    static uint32_t Get32(const uint8_t* p);

    // ---- state ----
    uint32_t m_PartStart[kParts] = {};
    uint32_t m_PartSize[kParts] = {};
    uint32_t m_PartCodeFlag[kParts] = {};
    uint32_t m_PartMFlag[kParts] = {};      // MFlag, or MRFlag where the design reads that key
    uint32_t m_PartMaxBlocks[kParts] = {};  // "Max blocks" where the design reads it, else 0
    uint32_t* m_pBlockMap[4] = {};
    uint8_t* m_pPageBuf[4] = {};
    uint32_t m_Codepart_num = 0;
    uint32_t m_FS_Start = 0;
    uint32_t m_region_num = 0;
    uint32_t m_logical_blk_num = 0;
    uint32_t* m_BadBlksInRegion[4] = {};
    uint8_t m_bFSArea = 0;

private:
    void ReadPartitions();
    void CheckFsArea();
    uint32_t FsTableValue(uint32_t l);  // 552 on a short read
    void Allocate();
    void FreeBuffers();
    void SelectBlocks();
    void MapBlocks();
    void MapFsArea(uint32_t s);
    int PageKindOf(uint32_t blk, uint32_t page, uint32_t& arg);
    void Generate(uint32_t s, const uint8_t* src, int kind, uint32_t arg, uint32_t page);
    void FillSpare(uint8_t* buf, bool pattern, int32_t value) const;

    uint32_t m_code_run = 0;
    uint8_t* m_region_used = nullptr;  // one bit per FS-area block: given by the running map
    uint8_t m_failed = 0;  // sockets reported by the running power-up
    bool m_stop = false;   // a report was answered with stop
};
