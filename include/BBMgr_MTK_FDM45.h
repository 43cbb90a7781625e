// MTK NAND FDM 4.5: the partition-and-FS-region design with the MRFlag and
// Max blocks keys, "Version" and "Feature set" (BBMgr_MtkPartitionFs.h);
// layout at the top of schemes/mtk/BBMgr_MTK_FDM45.cpp.
#pragma once
#include "BBMgr_MtkPartitionFs.h"

class BBMgr_MTK_FDM45 : public BBMgr_MtkPartitionFs {
public:
    BBMgr_MTK_FDM45(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                    uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeUserDataSize, uint32_t markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MTK_FDM45() override;

protected:
    enum : int { kFotaHeader = kSchemePage, kPartitionTable, kPartitionInfo };

    const mtkfs::Design& SchemeDesign() const override;
    bool InfoOnLastPage() const override { return (m_FeatureSet & 1u) != 0; }
    bool Ecc2() const override { return m_Version == 2; }
    void ReadMoreKeys() override;
    void MapCodeArea(uint32_t s) override;
    int SchemePageKind(uint32_t blk, uint32_t page) override;
    bool SchemePagePatch(int kind, uint8_t* buf, uint32_t s) override;

    uint32_t PartitionBase(uint32_t s, uint32_t k) const;  // kNone: cannot be placed
    void MakePartitionTablePage(uint8_t* buf, uint32_t s) const;

    uint32_t m_Version = 0;
    uint32_t m_FeatureSet = 0;
};
