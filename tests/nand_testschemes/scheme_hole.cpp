// Test scheme 1003: one logical block without a physical block on two sockets.
#include "testschemes.h"

using ts::HoleScheme;

BB_SCHEME_REGISTER(HoleScheme, ts::kHoleId, "Test blocks without a physical block", "TestScheme_Hole");

void HoleScheme::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    BBMgr_Skip::BlockNumTranslate(block, physical, 0);
    const auto& c = ts::Hole();
    if (c.hole && block == c.block) {
        physical[2] = kNoPhysicalBlock;  // DUT 3
        physical[1] = m_dev_blocks;      // DUT 2: the first block past the device
    }
}
