// Scheme 206, Datalight FlashFX Pro 3.3.
//
// Devices: the top R = m_blk_bad_max + 2 blocks (m_blk_bad_max from "BB:
// max allowed" below the device size, else (blocks x 24) >> 10) are the
// reserved area. Each bad block b at or below T = m_dev_blocks -
// m_blk_bad_max is replaced by a good block taken from the top down (bad
// blocks above T replace themselves). Two header blocks, the first two good
// blocks from the device end, are skipped by the replacements.
//
// Header ("dBBM5.00", 48 + 4 R bytes, CRC-32 IEEE at byte 44, slot table;
// Ffx33HeaderFrame.h) on the lower header block, bytes 36 .. 38 naming the
// upper one. Logical block m_img_blocks - 2 stands for it: pages 0 ..
// m_HeaderBufLen / main bytes carry the socket's header in their main area
// (0xFF behind the header), their spare area the image's; its other pages
// come from the image. Image blocks T .. m_dev_blocks - 1 other than that
// block leave the program list.
#include "BBMgrDatalight_v33.h"

#include "BBSchemeFrame.h"

namespace {

constexpr ffx33::Design kDesign{
    .file = "BBMgrDatalight_v33",
    .dtorLine = "BBMgrDatalight_v33: dtor\n",
    .badMaxPer1024 = 24,
    .headerFromEnd = 2,
    .headerOnUpper = false,
};

}  // namespace

BB_SCHEME_REGISTER(BBMgrDatalight_v33, 206, "Datalight FlashFX Pro 3.3", "BBMgrDatalight_v33");

BBMgrDatalight_v33::BBMgrDatalight_v33(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                       uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords,
                                       FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart,
                                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                       uint32_t wholeUserDataSize, uint32_t markOffset)
    : HeaderFrame(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                         flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                         markOffset) {}
