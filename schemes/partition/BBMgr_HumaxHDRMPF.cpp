// Scheme 154, Humax Multiple Partition style: the Qualcomm Multiple
// Partition layout (keys "QMP Partition N Start/End/Length", N = 1 .. 16,
// device blocks, End inclusive; padding out of the program list, 16
// commits; "on SKT %d"), one mark-table entry per spare-area byte marked by
// the mark keys. Only main areas of 512, 2048 or 4096 bytes define the
// table; any other is refused.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_HumaxHDRMPF : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_HumaxHDRMPF() override { dbgprintf("BBMgr_HumaxHDRMPF: dtor\n"); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
    const partlayer::RowExtras& Extras() const override;
};

BB_SCHEME_REGISTER(BBMgr_HumaxHDRMPF, 154, "Humax Multiple Partition style", "BBMgr_HumaxHDRMPF");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = partlayer::QmpDesign("BBMgr_HumaxHDRMPF");

constexpr partlayer::RowExtras kExtras{.strictPageSizes = true};

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_HumaxHDRMPF::Design() const { return kDesign; }
const partlayer::RowExtras& BBMgr_HumaxHDRMPF::Extras() const { return kExtras; }
