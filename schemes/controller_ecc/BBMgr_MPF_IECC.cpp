// Scheme 257, MPF IECC: the 16-partition frame (BBMgr_GenericMpfFrame.h)
// without a table. Every used partition's Start .. Start + Length - 1 is
// selected and walked forward over each socket's bad blocks; every page is
// the image page, main and spare, one buffer for all sockets. The device's
// on-chip ECC is expected from "Internal ECC Starting Block #" (default 0)
// upward: those blocks answer the expected on-chip ECC state 15, the blocks
// below it 0.
//
// The power-up scan is asked for a table that has no pages, so it falls back
// to the algorithm's own bad-block settings.
#include "BBMgr_GenericMpfFrame.h"
#include "BBSchemeFrame.h"

namespace {

constexpr gmpf::Design kDesign{
    .texts = {"BBMgr_MPF_IECC", "Not enough blocks in partition %d on DUT%d \n",
              "Partition length exceeds partition size.", "device data width specified nither 16 nor 8!?",
              "Too many bad (%d) blocks in partition %d on DUT%d"},
    .lengthCheck = true,
    .printing = gmpf::Printing::kAlways,
    .notUsedLine = false,
    .onFlashTable = false,
};

}  // namespace

class BBMgr_MPF_IECC : public BBMgr_GenericMpfFrame {
public:
    using BBMgr_GenericMpfFrame::BBMgr_GenericMpfFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    int QueryExpOnChipECCState(int block) override {
        return static_cast<uint32_t>(block) < m_IECCStartBlock ? 0 : 15;
    }

protected:
    const gmpf::Design& Design() const override { return kDesign; }
    void RowKeysRead() override;

private:
    uint32_t m_IECCStartBlock = 0;
};

BB_SCHEME_REGISTER(BBMgr_MPF_IECC, 257, "MPF IECC", "BBMgr_MPF_IECC");

void BBMgr_MPF_IECC::RowKeysRead() {
    m_DebugLevel = 1;
    m_host_p->SFValueGet("Debug Messages in Eventlog", &m_DebugLevel);
    m_IECCStartBlock = 0;
    m_host_p->SFValueGet("Internal ECC Starting Block #", &m_IECCStartBlock);
    Post("BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d", __DATE__, __TIME__, m_IECCStartBlock,
         m_DebugLevel);
}
