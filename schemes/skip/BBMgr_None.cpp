// Scheme 0, None: the image is written block for block; bad blocks are
// programmed like good ones (their factory state ANDs into the data).
#include "BBMgr_None.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_None, 0, "None", "BBMgr_None");

namespace {
constexpr uint32_t kMarkOffsetKeyOn = 1;
constexpr uint32_t kMarkOffsetMainWords = 2048;
constexpr uint32_t kMarkOffsetSparePos = 48;
}  // namespace

BBMgr_None::BBMgr_None(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeUserDataSize, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                  dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
    uint32_t v = 0;
    if (m_host_p->SFValueGet("Bad Block Marker Offset", &v) && v == kMarkOffsetKeyOn) {
        if (m_mainarea_sz_words != kMarkOffsetMainWords)
            m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                                     "Invalid setting for \"BB Marker Offset\"");
        m_bb_mark_offset = kMarkOffsetSparePos;
    }
}

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }

void BBMgr_None::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (int i = 0; i < 4; ++i) physical[i] = block;
}

uint32_t BBMgr_None::NumBlocksProgGet() { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

uint32_t BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

bool BBMgr_None::BadBlocksReadNotify() { return false; }
