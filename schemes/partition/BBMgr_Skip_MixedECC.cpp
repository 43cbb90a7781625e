// Scheme 259, Skip with mixed ECC. The QMP partition layout (keys "QMP
// Partition N Start/End/Length", N = 1 .. 16, all required; device blocks,
// End inclusive): each partition's data on the good blocks of Start .. End,
// the padding out of the program list. Nothing but image pages is written.
//
// On-chip ECC: blocks from partition 2's Start on are expected with the
// device's on-chip ECC on (answer 15), the blocks below it off (0). The
// answer follows the logical block number. The mark table (one u16 entry
// per spare byte) is built as for QMP but handed to nobody.
#include "BBMgr_MultiPartition.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = partlayer::QmpDesign("BBMgr_Skip_MixedECC");

}  // namespace

class BBMgr_Skip_MixedECC : public BBMgr_MultiPartition {
public:
    using BBMgr_MultiPartition::BBMgr_MultiPartition;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Skip_MixedECC() override { dbgprintf("BBMgr_Skip_MixedECC: dtor\n"); }

    int QueryExpOnChipECCState(int block) override {
        return static_cast<uint32_t>(block) >= m_part_start[1] ? 15 : 0;
    }
    // The table is built, not handed out.
    int HasSpecialBBmark() override { return 0; }
    uint16_t* GetSpecialBBmark() override { return nullptr; }

protected:
    const partlayer::MultiPartitionDesign& Design() const override { return kDesign; }
};

BB_SCHEME_REGISTER(BBMgr_Skip_MixedECC, 259, "Skip with mixed ECC", "BBMgr_Skip_MixedECC");
