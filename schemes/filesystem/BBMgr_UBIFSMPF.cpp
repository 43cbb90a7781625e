// Scheme 282, UBIFS Multiple Partition Style: the UBI partition header,
// selection and maps of UbiPartitionFrame.h, and
//   page p + 1 of the header block (main and spare, p = 0 .. 14): the page
//   template of UBI partition p, programmed into page 0 of each of its
//   spare blocks; the other pages of a spare block stay erased.
// A spare range reaching past the image end is cut there, and image block 0
// (deselected otherwise) stands for one more spare block: on a socket
// without bad blocks the device's last block, which receives the template
// in page 0; elsewhere no block.
#include "BBSchemeFrame.h"
#include "UbiPartitionFrame.h"

namespace {

constexpr ubipart::Design kDesign{
    .file = "BBMgr_UBIFSMPF",
    .dtorLine = "BBMgr_UBIFSMPF: dtor\n",
    .cutOverflow = true,
};

}  // namespace

class BBMgr_UBIFSMPF : public ubipart::Frame {
public:
    BBMgr_UBIFSMPF(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t wholeUserDataSize, uint32_t markOffset)
        : Frame(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

protected:
    void PreparePartitionPages() override;
};

BB_SCHEME_REGISTER(BBMgr_UBIFSMPF, 282, "UBIFS Multiple Partition Style", "BBMgr_UBIFSMPF");

void BBMgr_UBIFSMPF::PreparePartitionPages() {
    for (uint32_t p = 0; p < m_num_partitions; ++p) {
        if (!IsUbi(p)) continue;
        if (m_pPartPage[p] == nullptr)
            m_pPartPage[p] = Take(m_page_sz_bytes, ERR_SPECIAL_FEATURE, "Not enough memory for a page template");
        ReadImage(uint64_t{p + 1} * m_page_sz_bytes, m_pPartPage[p], m_page_sz_bytes, "the page templates");
    }
}

void BBMgr_UBIFSMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    // Image block 0 stands for the cut range's last spare block.
    const uint32_t as = block == 0 ? m_img_blocks - 1 : block;
    if (block != 0 && (block < m_tot_real_img_blks || block > m_tot_img_blks)) return;
    for (uint32_t p = 0; p < m_num_partitions; ++p) {
        if (!InBlank(p, as)) continue;
        SparePage(block, page, m_pPartPage[p], mode, data);
    }
}
