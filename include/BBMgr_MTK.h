// MTK File Trans format: the partition-and-FS-region design with the MFlag
// key (BBMgr_MtkPartitionFs.h); layout at the top of schemes/mtk/BBMgr_MTK.cpp.
#pragma once
#include "BBMgr_MtkPartitionFs.h"

class BBMgr_MTK : public BBMgr_MtkPartitionFs {
public:
    BBMgr_MTK(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
              uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
              uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
              uint32_t wholeUserDataSize, uint32_t markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MTK() override;

protected:
    const mtkfs::Design& SchemeDesign() const override;
};
