/*
 * Builds the device record, plays the bad block hand-over into a scheme, and brings the simulated
 * host up and down around each test. SetUp registers a pointer to the host inside m_platform, so
 * the platform has to outlive any module call made through it.
 */
#include "support/bbm_fixture.h"

#include "LM_Phapi.h"
#include "LmEntry.h"

namespace bbmtest {

BB_SCHEME_PARAMS DeviceParams(FlashProgAPI* host, uint32_t imgBlocks, uint32_t badMax) {
    BB_SCHEME_PARAMS p{};
    p.devBlocks = kDevBlocks;
    p.imgBlocks = imgBlocks;
    p.pagesPerBlock = kPages;
    p.blkBadMax = badMax;
    p.mainAreaWords = kMainWords;
    p.spareAreaWords = kSpareWords;
    p.flashApi_p = host;
    p.dataWidth = 8;
    return p;
}

void ReportScan(BadBlockMgr& scheme, const SocketLists& lists, uint32_t devBlocks) {
    std::vector<uint8_t> table(devBlocks, 0);
    // Bit i stands for list i: a block in lists 0 and 2 gets mask 1 | 4 = 5. A block number of
    // devBlocks or more makes at() throw.
    for (size_t i = 0; i < lists.size() && i < 4; ++i)
        for (uint32_t b : lists[i]) table.at(b) |= static_cast<uint8_t>(1u << i);
    scheme.NewDevicesNotify();
    for (uint32_t b = 0; b < devBlocks; ++b) {
        if (table[b] != 0) {
            EXPECT_EQ(scheme.ReportBadBlock(table[b], b), 0);
        }
    }
    scheme.ReportBackBadBlock(table.data());
}

SchemeHostTest::SchemeHostTest() = default;

void SchemeHostTest::SetUp() {
    ModuleStaticsReset();
    m_platform = std::make_unique<hostsim::Platform>();
    LM_Phapi::LMRegisterAPI(&m_platform->host);
}

void SchemeHostTest::TearDown() {
    // The leftover counts are read before the statics are reset and the platform is destroyed.
    EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u) << "a scheme object was left in the pool";
    EXPECT_EQ(m_kernel.Report().heapBlocks, 0u) << "module heap blocks were left";
    EXPECT_TRUE(m_kernel.Errors().empty());
    ModuleStaticsReset();
    m_platform.reset();
}

}  // namespace bbmtest
