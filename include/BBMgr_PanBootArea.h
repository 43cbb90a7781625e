// The PAN boot-area schemes: the first A blocks of the device are a managed
// boot area whose last R blocks are its reserve. Logical block n of the
// boot area below the reserve (U = A - R) stays on block n unless it is bad;
// the k-th bad block below U goes to the (k + 1)-th good block counted down
// from A - 1. No table and no generated page: every page is the image's,
// one buffer for all sockets; blocks U and up are out of the program list.
//
// A and R by page geometry (main words, pages per block):
//   512 x 32: 1024 and 32     2048 x 64: 512 and 32     4096 x 64: 256 and 16
//
// The two schemes differ in their bad-block limit only (PanDesign).
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

struct PanDesign {
    const char* file;        // source file name, for raises
    const char* dtorLine;    // debug-console line of the destructor
    const char* limitKey;    // optional key of the limit (nullptr: the reserve size)
    bool countBootOnly;      // only bad blocks below A count for the limit
    const char* tooManyLine; // "... SKT%d (%d bad blks)": socket number, count
};

class BBMgrPanBootArea : public BadBlockMgr {
public:
    BBMgrPanBootArea(const PanDesign& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                     uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                     uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                     uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);
    ~BBMgrPanBootArea() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t blk, uint32_t phys[4]) override;

    // The boot-area and reserve blocks of a geometry; false when no row has it.
    static bool findNumBootBlocks(uint32_t mainWords, uint32_t pagesPerBlock, uint32_t* boot, uint32_t* reserve);

protected:
    const PanDesign& m_design;
    uint32_t m_boot_blocks = 0;
    uint32_t m_reserve_blocks = 0;
    uint32_t m_allowed_bad = 0;
    uint32_t* m_blk_map_p[4] = {};  // m_boot_blocks entries each; all ones: no block on that socket
};
