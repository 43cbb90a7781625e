// Scheme 265, BBM_Visteon: the QMP partition layout over 256 partitions,
// keys formed as "QMP Partition N Start/End/Length" (N = 1 .. 256, all
// required; device blocks, End inclusive), the padding around each
// partition's data out of the program list with a commit after every index
// (256 in all), the line "on SKT %d". Mark table: one entry per spare-area
// byte, marked by the mark keys as in the QMP scheme; only main areas of
// 512, 2048 or 4096 bytes define its size, any other is refused.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_Visteon : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Visteon() override { dbgprintf("BBMgr_Visteon: dtor\n"); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
    const partlayer::RowExtras& Extras() const override;
};

BB_SCHEME_REGISTER(BBMgr_Visteon, 265, "BBM_Visteon", "BBMgr_Visteon");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_Visteon");
    d.partitions = 256;
    return d;
}();

constexpr partlayer::RowExtras kExtras{.strictPageSizes = true};

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_Visteon::Design() const { return kDesign; }
const partlayer::RowExtras& BBMgr_Visteon::Extras() const { return kExtras; }
