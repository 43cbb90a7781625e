// Scheme 93, Palm MultiPartition: three partitions at fixed device blocks,
// each skipping its own bad blocks from its own first block:
//
//   boot code   0 .. TPBS - 1, its last BCPMAXBB blocks a reserve
//   tokens      TPBS .. OPBS - 1, its last TPMAXBB blocks a reserve
//   OS image    OPBS .. the device end, no reserve
//
// The reserves are left out of the program list and take up what bad blocks
// push forward. Only image pages are written, each partition's data at its
// own blocks (the image is laid out like the device). No map is kept: each
// block is translated when asked, from the current bad-block lists.
#include <cstdio>

#include "BBMgr_PartitionMaps.h"
#include "BBSchemeFrame.h"
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "seams/console.h"

class BBMgr_PalmMP : public BadBlockMgr {
public:
    BBMgr_PalmMP(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                 uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                 uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
        dbgprintf("BBMgr_PalmMP: contruct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_PalmMP() override { dbgprintf("BBMgr_PalmMP: dtor\n"); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    // The smaller of the image and the device less the allowed bad blocks
    // plus both reserves, never past the device.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;

private:
    void Key(const char* name, uint32_t* value, const char* missing);
    [[noreturn]] void Refuse(uint16_t line, const char* msg);
    bool InReserve(uint32_t block) const {
        return (block >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB && block < m_dwTokensPhyStartBlock) ||
               (block >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB && block < m_dwOSImagePhyStartBlock);
    }
    bool Bad(uint32_t socket, uint32_t block) const;
    uint32_t CountBad(uint32_t socket, uint32_t first, uint32_t last) const;

    uint32_t m_dwBootCodeMaxBB = 0;
    uint32_t m_dwTokensMaxBB = 0;
    uint32_t m_dwTokensPhyStartBlock = 0;
    uint32_t m_dwOSImagePhyStartBlock = 0;
};

BB_SCHEME_REGISTER(BBMgr_PalmMP, 93, "Palm MultiPartition", "BBMgr_Palm_MultiPartition");

void BBMgr_PalmMP::Refuse(uint16_t line, const char* msg) {
    partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, _BBFileName, msg);
}

void BBMgr_PalmMP::Key(const char* name, uint32_t* value, const char* missing) {
    if (!m_host_p->SFValueGet(name, value)) Refuse(__LINE__, missing);
}

void BBMgr_PalmMP::Initialize() {
    BadBlockMgr::Initialize();
    Key("PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB, "Missed Special Feature 'PMP: BootCode Parition MaxBB'");
    Key("PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB, "Missed Special Feature 'PMP: Tokens Parition MaxBB'");
    Key("PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
        "Missed PMP: Tokens Parition Physical Block starts'");
    Key("PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
        "Missed PMP: OS Image Parition Physical Block starts'");
    if (m_dwBootCodeMaxBB > m_dwTokensPhyStartBlock)
        Refuse(__LINE__, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    if (m_dwTokensMaxBB >= m_dwOSImagePhyStartBlock - m_dwTokensPhyStartBlock)
        Refuse(__LINE__, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
    // The partitions must follow each other inside the device.
    if (m_dwOSImagePhyStartBlock < m_dwTokensPhyStartBlock)
        Refuse(__LINE__, "ERROR: m_dwOSImagePhyStartBlock<m_dwTokensPhyStartBlock");
    if (m_dwOSImagePhyStartBlock >= m_dev_blocks)
        Refuse(__LINE__, "ERROR: m_dwOSImagePhyStartBlock>=device blocks");
    for (uint32_t b = m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB; b < m_dwTokensPhyStartBlock; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    for (uint32_t b = m_dwOSImagePhyStartBlock - m_dwTokensMaxBB; b < m_dwOSImagePhyStartBlock; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();
    dbgprintf("BBMgr_PalmMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(m_dwBootCodeMaxBB),
              static_cast<int>(m_dwTokensMaxBB), static_cast<int>(m_dwTokensPhyStartBlock),
              static_cast<int>(m_dwOSImagePhyStartBlock));
}

uint32_t BBMgr_PalmMP::NumBlocksProgGet() {
    const uint64_t room = uint64_t{m_dev_blocks} - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    uint64_t n = m_img_blocks < room ? m_img_blocks : room;
    if (n > m_dev_blocks) n = m_dev_blocks;
    return static_cast<uint32_t>(n);
}

bool BBMgr_PalmMP::Bad(uint32_t socket, uint32_t block) const {
    for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j)
        if (m_bad_blk_list_p[socket][j].block == block) return true;
    return false;
}

uint32_t BBMgr_PalmMP::CountBad(uint32_t socket, uint32_t first, uint32_t last) const {
    uint32_t n = 0;
    for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j) {
        const uint32_t b = m_bad_blk_list_p[socket][j].block;
        if (b >= first && b <= last) ++n;
    }
    return n;
}

void BBMgr_PalmMP::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (InReserve(block)) {
        // The highest block good on every socket, the same for all four.
        uint32_t c = m_dev_blocks;
        for (;;) {
            if (c == 0) Refuse(__LINE__, "Too many BadBlocks ERROR: Please use another chip to load!");
            --c;
            bool anyBad = false;
            for (uint32_t s = 0; s < 4; ++s) anyBad = anyBad || Bad(s, c);
            if (!anyBad) break;
        }
        if (c < NumBlocksProgGet()) Refuse(__LINE__, "Too many BadBlocks ERROR: Please use another chip to load!");
        for (uint32_t s = 0; s < 4; ++s) physical[s] = c;
        return;
    }
    const uint32_t start = block < m_dwTokensPhyStartBlock    ? 0
                           : block < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                              : m_dwOSImagePhyStartBlock;
    for (uint32_t s = 0; s < 4; ++s) {
        const uint64_t p = SkipRuleBlock(s, block, start);
        physical[s] = p < m_dev_blocks ? static_cast<uint32_t>(p) : NoPhysicalBlock(s, block);
    }
}

bool BBMgr_PalmMP::BadBlocksReadNotify() {
    const bool base = BadBlockMgr::BadBlocksReadNotify();
    if (base) return base;
    bool result = false;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        const uint32_t boot = m_dwTokensPhyStartBlock == 0 ? 0 : CountBad(i, 0, m_dwTokensPhyStartBlock - 1);
        const uint32_t tokens = m_dwOSImagePhyStartBlock == m_dwTokensPhyStartBlock
                                    ? 0
                                    : CountBad(i, m_dwTokensPhyStartBlock, m_dwOSImagePhyStartBlock - 1);
        if (boot > m_dwBootCodeMaxBB) {
            std::snprintf(line, sizeof line, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                          static_cast<int>(boot), static_cast<int>(i));
        } else if (tokens > m_dwTokensMaxBB) {
            std::snprintf(line, sizeof line, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                          static_cast<int>(tokens), static_cast<int>(i));
        } else {
            continue;
        }
        m_host_p->EvtLogPost(line);
        if (!m_host_p->MisCompare(READ, bit, 0, 1)) result = true;
    }
    return result;
}
