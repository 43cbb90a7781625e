// Scheme 120, Skip with Partition style with OMAP boot (the SMP design,
// BBMgr_SkipMPF.h): up to 16 partitions. Partition 1 is the boot partition:
// its blocks up to End - 1 are selected and each selected block that lands
// there receives a copy of image block 0 (main and spare bytes, read into
// the host work space at Initialize); its End block is deselected, so one
// bad block fits. Blocks outside the partitions keep their selection and get
// no physical block. No mark table.
#include "BBMgr_SkipMPF.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_SkipMPF_OMAP, 120, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot");

namespace {
constexpr BBMgr_SmpPartitions::SmpDesign kDesign{
    .file = "BBMgr_Skip_Partition_OMAP_boot",
    .partitions = 16,
    .firstPadded = 1,
    .outsideDeselected = false,
    .markTable = false,
    .bootCopy = true,
    .specialRange = false,
    .firstWithinEnd = false,
    .zeroCountRefused = true,
};
}  // namespace

const BBMgr_SmpPartitions::SmpDesign& BBMgr_SkipMPF_OMAP::DesignSmp() const { return kDesign; }

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }

void BBMgr_SkipMPF_OMAP::Initialize() {
    const uint64_t copyBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    void* space = nullptr;
    const uint32_t spaceBytes = m_host_p->WorkSpaceGet(&space);
    if (space == nullptr || spaceBytes < copyBytes)
        m_host_p->ExceptionThrow(ERR_WORKSPACE, __LINE__, _BBFileName, "Work Space not large enough, check Database !!!");
    BBMgr_SmpPartitions::Initialize();
    m_boot_copy_p = nullptr;
    if (m_host_p->ImageBufGet(0, space, static_cast<uint32_t>(copyBytes)) != copyBytes)
        m_host_p->ExceptionThrow(ERR_ALGORITHM, __LINE__, _BBFileName, "ImageBufGet Failed");
    m_boot_copy_p = static_cast<uint8_t*>(space);
}

void BBMgr_SkipMPF_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& info) {
    if (m_boot_copy_p == nullptr || m_part_count == 0 || block > m_part_end[0] || page >= m_pages_per_blk) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_SET;
    for (int i = 0; i < 4; ++i) data[i] = m_boot_copy_p + size_t{page} * m_page_sz_bytes;
}
