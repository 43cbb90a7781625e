// Scheme 212, FlashFX Pro 4.1 with OMAP: scheme 76's layout (FlashFxFrame.h,
// BBMgrDatalight_v3.h) with spare byte 3 of each BMP page 0x00 (8-bit-bus
// order; on a 16-bit bus the buffer's byte 2), every other spare byte 0xFF.
// Blocks from "OMAP ECC Block Cnt" (default 4) on expect the device's
// on-chip ECC. "ECC store from" (default 2) is only reported; a value at or
// above S - 3 x (main bytes / 512) is refused with a warning.
#include <cstdio>

#include "BBMgrDatalight_v3.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

namespace {
constexpr ffx::Design kDesign{"BBMgrDatalight_v41_OMAP", "BBMgrDatalight_v3: dtor\n", true};
}  // namespace

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(FFX_CTOR_ARGS) : BBMgrDatalight_v3(kDesign, FFX_CTOR_VALUES) {
        dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

    void Initialize() override;
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    int QueryExpOnChipECCState(int block) override {
        return block >= 0 && static_cast<uint32_t>(block) < m_OMAPECCBlockCnt ? 0 : 15;
    }

private:
    uint16_t m_OMAPECCPos = 2;
    uint32_t m_OMAPECCBlockCnt = 4;
};

BB_SCHEME_REGISTER(BBMgrDatalight_v41_OMAP, 212, "FlashFX Pro 4.1 with OMAP", "BBMgrDatalight_v41_OMAP");

void BBMgrDatalight_v41_OMAP::Initialize() {
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    uint32_t v = 0;
    m_OMAPECCBlockCnt = 4;
    if (m_host_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_OMAPECCBlockCnt = v;
    m_OMAPECCPos = 2;
    char line[128];
    if (m_host_p->SFValueGet("ECC store from", &v)) {
        // The controller's 3 bytes per 512-byte sector must fit above it.
        const int64_t limit = int64_t{SpareBytes()} - 3 * int64_t{MainBytes() >> 9};
        if (int64_t{v} < limit) {
            m_OMAPECCPos = static_cast<uint16_t>(v);
        } else {
            std::snprintf(line, sizeof line, "WARNNING! The value %u of [ECC store from] is invalid, max #%lld allowed\n",
                          v, static_cast<long long>(limit - 1));
            m_host_p->EvtLogPost(line);
        }
    }
    std::snprintf(line, sizeof line, "OMAP ECC result store from #%u byte of spare area, 0 based.\n", m_OMAPECCPos);
    m_host_p->EvtLogPost(line);
}

void BBMgrDatalight_v41_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                          ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
    if (block < m_BMPLogBlock || page != 0) return;
    const uint32_t at = MainBytes() + (m_dev_word_size == 2 ? 3u ^ 1u : 3u);
    for (uint32_t s = 0; s < 4; ++s)
        if (data[s] != nullptr) data[s][at] = 0x00;
}
