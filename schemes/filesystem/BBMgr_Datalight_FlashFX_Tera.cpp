// Scheme 263, Datalight FlashFX Tera: the FlashFX Pro 3.3 block-map frame
// (Ffx33HeaderFrame.h) with these differences to scheme 206:
//   "BB: max allowed" default (blocks x 20) >> 10 (40 for 2048 blocks);
//   logical block m_img_blocks - 1 stands for the header, which goes to the
//   upper header block; header bytes 36 .. 38 name the lower one;
//   "ECC store from" is required: the spare offset of the first ECC byte.
//
// Spare of a header page (offsets in the spare area; other bytes the image's):
//   2048-byte main: 0 .. 5 = FF 0F 42 64 D9 12, C2 C2 at 44 and 45
//   512-byte main:  0 .. 5 = 42 64 D9 12 0F FF, C2 C2 at 11 and 12
//   ECC store from + 3k .. + 2  software ECC of main sector k (stored
//                  complemented, least significant byte first), written last
// On a 16-bit bus the finished page has its byte pairs exchanged once.
#include <cstdio>
#include <cstring>

#include "BBSchemeFrame.h"
#include "Ffx33HeaderFrame.h"
#include "seams/console.h"

namespace {

constexpr ffx33::Design kDesign{
    .file = "BBMgr_Datalight_FlashFX_Tera",
    .dtorLine = "BBMgr_Datalight_FlashFX_Tera: dtor\n",
    .badMaxPer1024 = 20,
    .headerFromEnd = 1,
    .headerOnUpper = true,
};

}  // namespace

class BBMgr_Datalight_FlashFX_Tera : public ffx33::HeaderFrame {
public:
    BBMgr_Datalight_FlashFX_Tera(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                 uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                                 uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                                 uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize,
                                 uint32_t markOffset)
        : HeaderFrame(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                      flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                      markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

protected:
    void ReadSchemeKeys() override;

private:
    void FinishHeaderPage(uint8_t* page) const;

    uint32_t m_ECCStoreFrom_Byte = 0;
};

BB_SCHEME_REGISTER(BBMgr_Datalight_FlashFX_Tera, 263, "Datalight FlashFX Tera", "BBMgr_Datalight_FlashFX_Tera");

// Read before the base's Initialize. The ECC bytes of every sector must lie
// in the spare area; a start that puts them past it is refused like a
// missing key.
void BBMgr_Datalight_FlashFX_Tera::ReadSchemeKeys() {
    uint32_t v = 0;
    if (!m_host_p->SFValueGet("ECC store from", &v))
        RaiseHere(ERR_WORKSPACE, __LINE__, "<<ECC store from>> missed, check Database !!!");
    const uint64_t end = uint64_t{v} + 3 * uint64_t{ffx33::SectorCount(m_mainarea_sz_bytes)};
    if (end > m_spare_sz_bytes) {
        char msg[140];
        std::snprintf(msg, sizeof msg,
                      "<<ECC store from>> %u puts the ECC bytes past the %u-byte spare area, at most %lld allowed",
                      v, m_spare_sz_bytes,
                      static_cast<long long>(int64_t{m_spare_sz_bytes} - 3 * int64_t{ffx33::SectorCount(m_mainarea_sz_bytes)}));
        RaiseHere(ERR_WORKSPACE, __LINE__, msg);
    }
    m_ECCStoreFrom_Byte = v;
    dbgprintf("m_ECCStoreFrom_Byte = %x\n", m_ECCStoreFrom_Byte);
}

void BBMgr_Datalight_FlashFX_Tera::FinishHeaderPage(uint8_t* page) const {
    const uint32_t main = m_mainarea_sz_bytes;
    uint8_t* const spare = page + main;
    // The fixed bytes that do not fit a short spare area are left out.
    auto put = [&](uint32_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            if (at < m_spare_sz_bytes) spare[at] = b;
            ++at;
        }
    };
    if (main == 2048) {
        put(0, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12});
        put(44, {0xC2, 0xC2});
    } else {
        put(0, {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF});
        put(11, {0xC2, 0xC2});
    }
    ffx33::WriteMainEcc(page, main, m_ECCStoreFrom_Byte);
}

void BBMgr_Datalight_FlashFX_Tera::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                               ImagePageInfo& info) {
    HeaderFrame::PageDataGet(block, page, mode, data, info);
    if (mode != DATA_MODE_SET || !IsHeaderPage(block, page)) return;
    if (m_mainarea_sz_bytes != 512 && m_mainarea_sz_bytes != 2048) RaiseHere(ERR_WORKSPACE, __LINE__, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        FinishHeaderPage(m_pPageBuf[i]);
        BBMgr_SwapEndian(std::span<uint8_t>(m_pPageBuf[i], m_page_sz_bytes), m_page_sz_bytes, {},
                         static_cast<uint8_t>(m_dev_data_width));
    }
}
