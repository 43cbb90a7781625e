// The FlashFX Pro 4.1 block-map scheme class (210): scheme 76's layout with
// the BMP spare area finished (BBMgrDatalight_v41.cpp). Declared here for the
// composite schemes that build it through the registry and size its object.
#pragma once
#include <cstdint>

#include "BBMgrDatalight_v3.h"
#include "seams/console.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(FFX_CTOR_ARGS) : BBMgrDatalight_v3(kDesign, FFX_CTOR_VALUES) {
        dbgprintf("BBMgrDatalight_v41 construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgrDatalight_v41() override { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

    void Initialize() override;
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

private:
    static const ffx::Design kDesign;
    void FinishPage(uint8_t* page);

    uint16_t m_ECC1Pos = 12;
    uint16_t m_ECC2Pos = 8;
    uint16_t m_BlockStatusPos = 7;
    uint8_t m_bHardwareECC = 0;
    uint8_t m_bHeaderECC = 1;
};
