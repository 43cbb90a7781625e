// Scheme 28, GBBM 2 UPCB: the areas, PCB blocks, replacements and the four
// generated pages of scheme 33 (BBMgr_GBBM2.cpp), with these differences:
//   - the PCB blocks are programmed, verified and read as part of the job
//     (none is selected separately);
//   - 512 + 16 words on a 16-bit bus: the spare holds the 8-bit values
//     (page number, Hamming tail);
//   - 2048 main bytes (1024 words on a 16-bit bus, 2048 on an 8-bit bus):
//       k0 p0  the image page with sectors 0, 1 and pieces 0, 1 from the
//              ULOCKPCH page (naming UPCB#2)
//       k1 p0  as k0 p0, bytes 10-11 and 522-523 naming UPCB#1 instead,
//              each pair exchanged when the host answers HostQuery50(8)
//              with 0 (whatever the bus width)
//       k0, k1 p1  the unlocked map as a map page
//       k2 p0  the image page with sectors 0, 1 and pieces 0, 1 from the
//              LOCKPCHD page; the image page is that of the LPCB's own
//              logical block, or, with "LPCB location in image file" 1 or
//              2, page 0 of the device's last block in the image
//       k2 p1  the locked map as a map page
//       pages 2 and up blank
//     Image spare bytes 64 .. the end stay as in the image page.
//   - with location 1 a read of the LPCB gives the last block's image pages.
// "LPCB location in image file" above 2 is logged and taken as 0.
#include <cstdio>
#include <cstring>
#include <new>

#include "BBMgr_GBBM2.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_GBBM2_UPCB : public BBMgr_GBBM2 {
public:
    BBMgr_GBBM2_UPCB(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_GBBM2("BBMgr_GBBM2_UPCB", true, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords,
                      spareAreaWords, flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                      wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_GBBM2_UPCB() override { delete[] m_extra_page_p; }

    uint32_t NumBlocksReadGet() override { return m_ImageAreaBlks + kPcbBlocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    // Page `page` of image block `block`, from the job's window or, past it,
    // from the host; 40 when it lies beyond the image or the host cannot
    // deliver the whole page.
    virtual void PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info);

    static const char* const m_LPCB_location_str;

protected:
    void InitializeExtra() override;

private:
    uint32_t m_LPCB_Location = 0;
    uint8_t* m_extra_page_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_GBBM2_UPCB, 28, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB");

const char* const BBMgr_GBBM2_UPCB::m_LPCB_location_str = "LPCB location in image file";

void BBMgr_GBBM2_UPCB::InitializeExtra() {
    SFValueGetPrivate(m_LPCB_location_str, &m_LPCB_Location, __LINE__, m_class_name);
    char line[80];
    switch (m_LPCB_Location) {
        case 0: m_host_p->EvtLogPost("m_LPCB_Location=0, Next block after UPCB#2"); break;
        case 1: m_host_p->EvtLogPost("m_LPCB_Location=1, Last block of device image"); break;
        case 2: m_host_p->EvtLogPost("m_LPCB_Location=2, Last block of device image (DLL handle)"); break;
        default:
            std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %d is larger than 2",
                          static_cast<int>(m_LPCB_Location));
            m_host_p->EvtLogPost(line);
            m_LPCB_Location = 0;
    }
    if (m_extra_page_p == nullptr) m_extra_page_p = new (std::nothrow) uint8_t[m_page_sz_bytes];
    if (m_extra_page_p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the image page");
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                        ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    const uint64_t offset = (uint64_t{block} * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t imageBytes = uint64_t{m_img_blocks} * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= imageBytes || m_pages_per_blk < page) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    const uint64_t windowStart = (uint64_t{info.beg_offset_hi} << 32) | info.beg_offset_lo;
    uint8_t* p = nullptr;
    if (info.beg_data_p != nullptr && info.end_data_p != nullptr && offset >= windowStart) {
        const uint64_t from = offset - windowStart;
        const uint64_t windowBytes = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
        if (info.end_data_p >= info.beg_data_p && from + m_page_sz_bytes <= windowBytes) p = info.beg_data_p + from;
    }
    if (p == nullptr) {
        // A short answer would leave another page's bytes in the buffer.
        if (m_host_p->ImageBufGet(offset, m_extra_page_p, m_page_sz_bytes) < m_page_sz_bytes)
            RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
        p = m_extra_page_p;
    }
    for (uint32_t i = 0; i < 4; ++i) data[i] = p;
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uint8_t* ptrs[4];
    if (m_LPCB_Location == 1 && block == m_ImageAreaBlks + 2)
        PageDataGetExtra(m_dev_blocks - 1, page, mode, ptrs, info);
    else
        BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
    data = ptrs[0];
}

void BBMgr_GBBM2_UPCB::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                   ImagePageInfo& info) {
    CheckPageRange(block, page);
    if (block < m_ImageAreaBlks || (m_geometry != Geometry::kMain1024Bus16 && m_geometry != Geometry::kMain2048Bus8))
        return BBMgr_GBBM2::PageDataGet(block, page, mode, data, info);
    const uint32_t k = block - m_ImageAreaBlks;
    if (k >= kPcbBlocks) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    if (page >= 2) {
        mode = DATA_MODE_GANG;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_blank_page_p;
        return;
    }
    if (page == 1) {
        for (uint32_t i = 0; i < 4; ++i) MapPage(i, k < 2 ? kUnlockedMap : kLockedMap);
    } else {
        if (k == 2 && m_LPCB_Location != 0)
            PageDataGetExtra(m_dev_blocks - 1, 0, mode, data, info);
        else
            BadBlockMgr::PageDataGet(block, 0, mode, data, info);
        uint8_t* image[4];
        for (uint32_t i = 0; i < 4; ++i) image[i] = mode == DATA_MODE_GANG ? data[0] : data[i];
        const bool exchange = k == 1 && m_host_p->HostQuery50(8) == 0;
        for (uint32_t i = 0; i < 4; ++i) {
            Overlay(i, image[i], k < 2 ? kUlockpch : kLockpchd);
            if (k != 1) continue;
            uint8_t* out = m_out_page_p[i];
            for (uint32_t at : {10u, 10u + gbbm::kSectorBytes}) {
                out[at] = static_cast<uint8_t>(m_UPCB1_blk[i]);
                out[at + 1] = static_cast<uint8_t>(m_UPCB1_blk[i] >> 8);
                if (exchange) std::swap(out[at], out[at + 1]);
            }
        }
    }
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) data[i] = m_out_page_p[i];
}
