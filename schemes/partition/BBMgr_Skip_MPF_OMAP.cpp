// Scheme 217, Qualcomm Multiple Partition style (OMAP row; the display name
// of scheme 26 too): the Qualcomm Multiple Partition layout (QMP keys,
// padding out of the program list with 16 commits, "on SKT %d") with a
// mark table sized by the main area: 16, 64 or 224 entries for 512, 2048
// or 4096 bytes (last entry the end code 15, marked by the mark keys); any
// other main area is refused.
#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_Skip_MPF_OMAP : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Skip_MPF_OMAP() override { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
    const partlayer::RowExtras& Extras() const override;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MPF_OMAP, 217, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_Skip_MPF_OMAP");
    d.marks = partlayer::MarkRule::kNone;
    return d;
}();

constexpr partlayer::RowExtras kExtras{.strictPageSizes = true, .entriesByMain = {16, 64, 224}};

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_Skip_MPF_OMAP::Design() const { return kDesign; }
const partlayer::RowExtras& BBMgr_Skip_MPF_OMAP::Extras() const { return kExtras; }
