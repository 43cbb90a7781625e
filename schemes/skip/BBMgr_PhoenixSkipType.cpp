// Scheme 203, Mixed style Multiple Partition (the name is shared with scheme
// 156): the device in two partitions, each with its own skip map per socket.
//
//   boot         physical blocks 0..7, logical 0..3 on its first four good blocks,
//                at most 4 bad blocks
//   file system  physical blocks 8..devBlocks - 1, logical 4..L + 3 on its good
//                blocks in order, L = "Phoenix FileSystem Partition Length"
//                (logical blocks, default devBlocks - blkBadMax - 8), at most
//                min(blkBadMax, S) bad blocks with S = devBlocks - 8 - L spare
//
// Initialize selects logical 0..L + 3 in the program list and deselects the
// rest. The maps (one u32 physical block per logical block, host memory) are
// rebuilt at every power-up once the base checks pass; an entry with no
// block on the device is all ones, so a job never addresses it. Nothing but
// the image data is written.
#include <cstdio>

#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"

class BBMgr_PhoenixSkipType : public BBMgr_Skip {
public:
    BBMgr_PhoenixSkipType(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                          uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                          uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t wholeUserDataSize, uint32_t markOffset);
    ~BBMgr_PhoenixSkipType() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    bool BadBlocksReadNotify() override;

private:
    static constexpr uint32_t kBootBlocks = 8;
    static constexpr uint32_t kBootLogical = 4;
    static constexpr uint32_t kBootMaxBad = 4;
    static constexpr const char* kLengthKey = "Phoenix FileSystem Partition Length";

    void MapBuild(uint32_t d, uint32_t p);

    uint32_t m_part_start[2] = {};
    uint32_t m_part_end[2] = {};
    uint32_t m_part_len[2] = {};
    uint32_t m_part_max_bad[2] = {};
    uint32_t m_part_bad_cnt[4][2] = {};
    uint32_t* m_blk_map_p[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_PhoenixSkipType, 203, "Mixed style Multiple Partition", "BBMgr_PhoenixSkipType");

BBMgr_PhoenixSkipType::BBMgr_PhoenixSkipType(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                             uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords,
                                             FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart,
                                             uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                             uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
    dbgprintf("BBMgr_PhoenixSkipType: construct\n");
}

BBMgr_PhoenixSkipType::~BBMgr_PhoenixSkipType() {
    for (uint32_t* map : m_blk_map_p)
        if (map != nullptr) m_host_p->MemFree(map);
}

void BBMgr_PhoenixSkipType::Initialize() {
    BadBlockMgr::Initialize();
    m_part_start[0] = 0;
    m_part_start[1] = kBootBlocks;
    m_part_end[0] = kBootBlocks - 1;
    m_part_end[1] = m_dev_blocks - 1;
    m_part_len[0] = kBootLogical;
    m_part_len[1] = m_dev_blocks - m_blk_bad_max - kBootBlocks;
    m_part_max_bad[0] = kBootMaxBad;
    m_part_max_bad[1] = m_blk_bad_max;

    uint32_t v = 0;
    if (m_host_p->SFValueGet(kLengthKey, &v)) m_part_len[1] = v;
    // A length beyond the file system's blocks would leave a negative spare.
    if (m_dev_blocks < kBootBlocks || m_part_len[1] > m_dev_blocks - kBootBlocks) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Unexpected setting for %s", kLengthKey);
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName, msg);
    }
    // Never more bad blocks than spare blocks: the selected blocks then
    // always fit the partition.
    const uint32_t spare = m_dev_blocks - kBootBlocks - m_part_len[1];
    if (spare < m_part_max_bad[1]) m_part_max_bad[1] = spare;

    const uint32_t selected = m_part_len[1] + kBootLogical;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, b < selected);
    m_host_p->BlockSelectCommit();

    for (uint32_t*& map : m_blk_map_p) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4));
        if (map == nullptr)
            m_host_p->ExceptionThrow(ERR_WORKSPACE, __LINE__, _BBFileName, "No enough memory for the block maps");
        for (uint32_t k = 0; k < m_dev_blocks; ++k) map[k] = kNoPhysicalBlock;
    }

    if (m_dev_word_size == 2)
        m_host_p->EvtLogPost("Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                             "remapping function under 16bit mode.\n");
}

void BBMgr_PhoenixSkipType::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        physical[i] = (m_blk_map_p[i] != nullptr && block < m_dev_blocks) ? m_blk_map_p[i][block] : kNoPhysicalBlock;
}

// Partition p of socket d: logical blocks from the partition's first
// (boot: 0, file system: 4) over the good blocks from its first physical
// block. Entries whose block would lie beyond the device stay all ones.
void BBMgr_PhoenixSkipType::MapBuild(uint32_t d, uint32_t p) {
    if (m_part_end[p] >= m_dev_blocks) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, _BBFileName, "assert failed: endPart < m_dev_blocks");
        return;
    }
    const uint32_t firstLogical = p == 0 ? m_part_start[p] : m_part_start[p] - kBootLogical;
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
    const uint32_t n = m_bad_blk_listed[d];
    uint32_t idx = 0;
    while (idx < n && list[idx].block < m_part_start[p]) ++idx;
    uint64_t j = m_part_start[p];
    for (uint32_t k = firstLogical; k <= m_part_end[p]; ++k, ++j) {
        while (idx < n && list[idx].block < j) ++idx;
        while (idx < n && list[idx].block == j) {
            ++idx;
            ++j;
            while (idx < n && list[idx].block < j) ++idx;  // duplicates
        }
        m_blk_map_p[d][k] = j < m_dev_blocks ? static_cast<uint32_t>(j) : kNoPhysicalBlock;
    }
}

bool BBMgr_PhoenixSkipType::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        for (uint32_t k = 0; k < m_dev_blocks; ++k) m_blk_map_p[d][k] = kNoPhysicalBlock;
        for (uint32_t p = 0; p < 2; ++p) {
            uint32_t count = 0;
            for (uint32_t k = 0; k < m_bad_blk_listed[d]; ++k) {
                const uint32_t b = m_bad_blk_list_p[d][k].block;
                if (b >= m_part_start[p] && b <= m_part_end[p]) ++count;
            }
            m_part_bad_cnt[d][p] = count;
            if (count > m_part_max_bad[p]) {
                char line[80];
                std::snprintf(line, sizeof line, "Not enough blocks in partition %u on skt %u \n", p,
                              SocketNumChange(d + 1));
                m_host_p->EvtLogPost(line);
                if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << d), 0, 1)) stop = true;
            }
            MapBuild(d, p);
        }
    }
    return stop;
}
