// Scheme 213, MTK_MTD_MP: up to 32 partitions whose data follow each other
// in the image without gaps (data blocks numbered across them), each placed
// from its own physical start block, skipping bad blocks counted from device
// block 0. Keys "Partition N Physical Start" and "Partition N Data Size"
// (N = 0 .. 31, optional, bytes; divided by the main-area bytes of a block,
// rounded down). Only image pages are written; every block outside the
// partitions' data leaves the program list.
#include <cstdio>

#include "BBSchemeFrame.h"
#include "BadBlockMgr.h"
#include "seams/console.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    static constexpr uint32_t kParts = 32;
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;

    BBMgr_MTK_MTD_MP(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeUserDataSize, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                      dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
        dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool IsPartitionUsed(uint32_t i) const { return m_phys[i] != kUnused; }

private:
    uint32_t FindPartition(uint32_t block) const;
    void CheckAreas();

    uint32_t m_phys[kParts] = {};
    uint32_t m_size[kParts] = {};
    uint32_t m_data[kParts] = {};
};

BB_SCHEME_REGISTER(BBMgr_MTK_MTD_MP, 213, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP");

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint32_t blockBytes = m_mainarea_sz_bytes * m_pages_per_blk;
    char key[64], line[128];
    for (uint32_t i = 0; i < kParts; ++i) {
        m_phys[i] = kUnused;
        m_data[i] = 0;
        uint32_t v = 0;
        std::snprintf(key, sizeof key, "Partition %d Physical Start", static_cast<int>(i));
        if (m_host_p->SFValueGet(key, &v)) m_phys[i] = v / blockBytes;
        m_size[i] = 0;
        std::snprintf(key, sizeof key, "Partition %d Data Size", static_cast<int>(i));
        if (m_host_p->SFValueGet(key, &v)) m_size[i] = v / blockBytes;
        if (i > 0) m_data[i] = m_data[i - 1] + m_size[i - 1];
        if (IsPartitionUsed(i)) {
            std::snprintf(line, sizeof line, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                          static_cast<int>(i), static_cast<int>(m_phys[i]), static_cast<int>(m_data[i]),
                          static_cast<int>(m_size[i]));
            m_host_p->EvtLogPost(line);
        }
    }
    CheckAreas();
    for (uint32_t b = 0; b < NumBlocksProgGet(); ++b)
        if (m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, b) && FindPartition(b) == kParts)
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    m_host_p->BlockSelectCommit();
    m_host_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_host_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

// Each used partition's physical area (start .. start + data blocks - 1)
// must lie inside the device and apart from every other one.
void BBMgr_MTK_MTD_MP::CheckAreas() {
    char msg[96];
    for (uint32_t i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i)) continue;
        if (m_phys[i] >= m_dev_blocks || uint64_t{m_phys[i]} + m_size[i] > m_dev_blocks) {
            std::snprintf(msg, sizeof msg, "Partition %d physical area exceeds device size.", static_cast<int>(i));
            m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName, msg);
        }
        for (uint32_t j = 0; j < i; ++j) {
            if (!IsPartitionUsed(j) || m_size[i] == 0 || m_size[j] == 0) continue;
            if (m_phys[i] < m_phys[j] + m_size[j] && m_phys[j] < m_phys[i] + m_size[i]) {
                std::snprintf(msg, sizeof msg, "Partition %d physical area overlaps partition %d.",
                              static_cast<int>(i), static_cast<int>(j));
                m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName, msg);
            }
        }
    }
}

uint32_t BBMgr_MTK_MTD_MP::FindPartition(uint32_t block) const {
    for (uint32_t j = 0; j < kParts; ++j)
        if (IsPartitionUsed(j) && block >= m_data[j] && block - m_data[j] < m_size[j]) return j;
    return kParts;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    const uint32_t j = FindPartition(block);
    if (j == kParts) {
        dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(block));
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, _BBFileName, nullptr);
    }
    const uint32_t e = block - m_data[j] + m_phys[j];
    for (uint32_t s = 0; s < 4; ++s) {
        const uint64_t p = SkipRuleBlock(s, e, 0);
        if (p < m_dev_blocks) {
            physical[s] = static_cast<uint32_t>(p);
            continue;
        }
        dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                  static_cast<int>(block), static_cast<int>(s), static_cast<int>(p), static_cast<int>(m_dev_blocks));
        physical[s] = NoPhysicalBlock(s, block);
    }
}
