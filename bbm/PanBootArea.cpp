// The PAN boot-area logic (BBMgr_PanBootArea.h), shared by the two schemes.
#include "BBMgr_PanBootArea.h"

#include <cstdio>
#include <cstring>

#include "seams/console.h"
#include "seams/ose.h"

namespace {

struct BootRow {
    uint32_t mainWords, pages, boot, reserve;
};
constexpr BootRow kBootRows[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

}  // namespace

bool BBMgrPanBootArea::findNumBootBlocks(uint32_t mainWords, uint32_t pagesPerBlock, uint32_t* boot,
                                         uint32_t* reserve) {
    for (const BootRow& r : kBootRows) {
        if (r.mainWords != mainWords || r.pages != pagesPerBlock) continue;
        *boot = r.boot;
        *reserve = r.reserve;
        return true;
    }
    return false;
}

BBMgrPanBootArea::BBMgrPanBootArea(const PanDesign& design, uint32_t devBlocks, uint32_t imgBlocks,
                                   uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords,
                                   uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                   uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design) {
    if (!findNumBootBlocks(mainAreaWords, pagesPerBlock, &m_boot_blocks, &m_reserve_blocks))
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, m_design.file,
                                 "Device with these parameters is not found in table");
    // Every map starts as the identity, before any scan.
    for (uint32_t i = 0; i < 4; ++i) {
        m_blk_map_p[i] = static_cast<uint32_t*>(ose::heap_alloc(uint64_t{m_boot_blocks} * 4));
        if (m_blk_map_p[i] == nullptr) {
            for (uint32_t*& m : m_blk_map_p) {
                ose::heap_free(m);
                m = nullptr;
            }
            m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, m_design.file,
                                     "No enough memory for the boot area maps");
        }
        for (uint32_t j = 0; j < m_boot_blocks; ++j) m_blk_map_p[i][j] = j;
    }
    m_allowed_bad = m_reserve_blocks;
}

BBMgrPanBootArea::~BBMgrPanBootArea() {
    dbgprintf("%s", m_design.dtorLine);
    for (uint32_t*& m : m_blk_map_p) {
        ose::heap_free(m);
        m = nullptr;
    }
}

uint32_t BBMgrPanBootArea::NumBlocksProgGet() {
    const uint32_t user = m_boot_blocks - m_reserve_blocks;
    return m_img_blocks < user ? m_img_blocks : user;
}

void BBMgrPanBootArea::Initialize() {
    BadBlockMgr::Initialize();
    // The boot area's replacements are counted down from its last block.
    if (m_boot_blocks > m_dev_blocks)
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, m_design.file, "Boot area exceeds device size.");
    uint32_t v = 0;
    if (m_design.limitKey != nullptr && m_host_p->SFValueGet(m_design.limitKey, &v)) m_allowed_bad = v;
    // One call per block, as the host applies each at once.
    for (uint32_t b = m_boot_blocks - m_reserve_blocks; b < m_dev_blocks; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
}

bool BBMgrPanBootArea::BadBlocksReadNotify() {
    bool result = BadBlockMgr::BadBlocksReadNotify();
    const uint32_t a = m_boot_blocks, u = m_boot_blocks - m_reserve_blocks;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const uint32_t n = m_bad_blk_listed[i];
        uint32_t counted = 0;
        for (uint32_t k = 0; k < n; ++k) counted += !m_design.countBootOnly || list[k].block < a ? 1u : 0u;
        if (counted > m_allowed_bad) {
            std::snprintf(line, sizeof line, m_design.tooManyLine, static_cast<int>(SocketNumChange(i + 1)),
                          static_cast<int>(counted));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = true;
        }
        uint32_t* map = m_blk_map_p[i];
        for (uint32_t j = 0; j < a; ++j) map[j] = j;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t j = list[k].block;
            if (j >= u) continue;
            // Counted down from the boot area's last block, past its bad ones.
            int64_t f = int64_t{a} - 1 - k;
            for (uint32_t g = n; g > 0; --g) {
                const int64_t b = list[g - 1].block;
                if (f <= b && b < a) --f;
            }
            // The reserve ran out: the block has no block on this socket.
            map[j] = f < u ? kNoPhysicalBlock : static_cast<uint32_t>(f);
        }
    }
    return result;
}

void BBMgrPanBootArea::BlockNumTranslate(uint32_t blk, uint32_t phys[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t p = blk < m_boot_blocks ? m_blk_map_p[i][blk] : kNoPhysicalBlock;
        phys[i] = p == kNoPhysicalBlock ? NoPhysicalBlock(i, blk) : p;
    }
}
