// Scheme 284, MPF - Davinci: the 16-partition frame (BBMgr_GenericMpfFrame.h)
// in the boot layout of the DaVinci controller. No table, no ECC: every page
// is the image page, main and spare.
//
//   block 1 page 0      bytes 1 .. 3 ED AC A1 (checked in the image below
//                       the kernel block; a zero among them: no check)
//   partitions 1, 2     bad blocks kept in place (logical = physical)
//   partitions 3 .. 16  bad blocks skipped
//   below "Kernel Block #" (50) a block bad on a socket gets no data there
//
// Only each partition's first Length blocks are selected. The power-up scan
// is asked for a table that has no pages, so it falls back to the
// algorithm's own bad-block settings.
#include "BBMgr_GenericMpfFrame.h"
#include "BBSchemeFrame.h"

namespace {

constexpr gmpf::Design kDesign{
    .texts = {"BBMgr_MPF_DaVinci", "Not enough blocks in partition %d on DUT%d \n",
              "Partition length exceeds partition size.", "device data width specified nither 16 nor 8!?", ""},
    .lengthCheck = true,
    .printing = gmpf::Printing::kAlways,
    .notUsedLine = true,
    .onFlashTable = false,
    .oneGoodBlockParts = 2,
};

}  // namespace

class BBMgr_MPF_DaVinci : public BBMgr_GenericMpfFrame {
public:
    using BBMgr_GenericMpfFrame::BBMgr_GenericMpfFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    int GetNumBlocksPreProg() override { return 0; }
    int BBMDisturbBlankCheck() override { return 1; }

protected:
    const gmpf::Design& Design() const override { return kDesign; }
    void RowKeysRead() override;
    bool KeepsInPlace(uint32_t k) const override { return k < 2; }
    bool PostsKeptBlocks() const override { return m_DebugLevel > 1; }
    gmpf::SelfMapped SelfMappedLine() const override {
        return m_DebugLevel >= 2 ? gmpf::SelfMapped::kNotUsed : gmpf::SelfMapped::kNone;
    }

private:
    uint32_t m_KernelBlock = 50;
};

BB_SCHEME_REGISTER(BBMgr_MPF_DaVinci, 284, "MPF - Davinci", "BBMgr_MPF_DaVinci");

void BBMgr_MPF_DaVinci::RowKeysRead() {
    m_KernelBlock = 50;
    m_DebugLevel = 1;
    m_host_p->SFValueGet("Kernel Block #", &m_KernelBlock);
    m_host_p->SFValueGet("Debug Messages in Eventlog", &m_DebugLevel);
    Post("BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__, m_KernelBlock, m_DebugLevel);
}

void BBMgr_MPF_DaVinci::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_KernelBlock) return;
    if (block == 1 && page == 0) {
        const uint8_t* p = data[0];
        if (p[1] != 0 && p[2] != 0 && p[3] != 0 && !(p[1] == 0xED && p[2] == 0xAC && p[3] == 0xA1)) {
            Post("Image does not have proper Signature- %2X %2X %2X %2X!", p[1], p[2], p[3], p[4]);
            Refuse(ERR_ALGORITHM, __LINE__, "Signature missing in image.");
        }
    }
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e) {
            if (m_bad_blk_list_p[i][e].block != block) continue;
            mode = DATA_MODE_SET;
            data[i] = nullptr;
            if (m_DebugLevel != 0 && page == 0) Post("Device bad block igored DUT %x block#: %x", 4 - i, block);
        }
    }
}
