// Scheme 231, QMP with BRCM ECC: the Qualcomm Multiple Partition style
// scheme unchanged (no ECC of its own), with its own console lines.
#include "BBMgr_QualcommMPF.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_QualcommMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                            dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                            markOffset) {
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
};

BB_SCHEME_REGISTER(BBMgr_QMP_BRCM_ECC, 231, "QMP with BRCM ECC", "BBMgr_QMPBRCMECC");
