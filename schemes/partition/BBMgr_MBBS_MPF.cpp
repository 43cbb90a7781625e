// Scheme 243, Multi bad block scheme multi partition style: up to 16
// partitions ("ALG_MBBS: Partition N Start/Length/Size", N = 0 .. 15, device
// blocks; Length = data blocks, Size = blocks on the device), each handling
// bad blocks by its index against two boundaries ("ALG_MBBS: BBS 0/1
// partition", defaults 0 and 1):
//
//   0 .. BBS 0          in place: a bad block is not programmed there
//   BBS 0 + 1 .. BBS 1  in place by pairs from Start: a pair holding a bad
//                       block is not programmed there
//   BBS 1 + 1 .. 15     skip: logical blocks slide over bad blocks, inside
//                       Start .. Start + Size - 1
//
// Only image pages are written (the image is laid out like the device);
// padding and gaps leave the program list. Mark table: one u16 entry per
// spare-area byte, the last the end code 15, marked by the mark keys.
#include <cstdio>

#include "BBMgr_PartitionMaps.h"
#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "BBMgr_MBBS_MPF";
constexpr uint32_t kParts = 16, kUndefined = 0xFFFFFFFFu;
constexpr partlayer::SchemeTexts kTexts{kFile, "Not enough blocks in partition %d on SKT %d \n"};
}  // namespace

class BBMgr_MBBS_MPF : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    using BBMgr_PartitionMaps::BBMgr_PartitionMaps;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MBBS_MPF() override { dbgprintf("BBMgr_MBBS_MPF: dtor\n"); }

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    int BBMDisturbBlankCheck() override { return 1; }

    void MapBlocks();
    void MapBlocks_Branch1(uint32_t s, uint32_t first, uint32_t last);
    void MapBlocks_Branch2(uint32_t s, uint32_t first, uint32_t last);
    void MapBlocks_Branch3(uint32_t s, uint32_t first);

private:
    bool Defined(uint32_t n) const { return m_start[n] != kUndefined; }
    uint64_t DataEnd(uint32_t n) const { return uint64_t{m_start[n]} + m_length[n]; }
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, kFile, msg);
    }
    void ReadPartitions();
    void SelectBlocks();
    void Off(uint64_t first, uint64_t last);  // first .. last, ascending
    bool Bad(uint32_t s, uint32_t block) const;

    uint32_t m_start[kParts] = {}, m_length[kParts] = {}, m_size[kParts] = {}, m_end[kParts] = {};
    uint32_t m_bbs[2] = {0, 1};
};

BB_SCHEME_REGISTER(BBMgr_MBBS_MPF, 243, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF");

// Besides the two checks of the scheme: BBS values inside the 16
// partitions and in order, partition 0 defined, each defined partition
// after a defined one and clear of it (from index 1 on), no wrap past 32
// bits, in-place and pair partitions inside the device.
void BBMgr_MBBS_MPF::ReadPartitions() {
    char key[64];
    for (uint32_t n = 0; n < kParts; ++n) {
        const int k = static_cast<int>(n);
        m_start[n] = m_length[n] = m_size[n] = m_end[n] = kUndefined;
        uint32_t start = 0, length = 0, size = 0;
        std::snprintf(key, sizeof key, "ALG_MBBS: Partition %d Start", k);
        if (!m_host_p->SFValueGet(key, &start)) continue;
        std::snprintf(key, sizeof key, "ALG_MBBS: Partition %d Length", k);
        if (!m_host_p->SFValueGet(key, &length)) continue;
        std::snprintf(key, sizeof key, "ALG_MBBS: Partition %d Size", k);
        if (!m_host_p->SFValueGet(key, &size)) continue;
        if (length > size) Refuse(__LINE__, "Partition size too small for data.");
        if (n >= 1 && (!Defined(n - 1) || uint64_t{start} < uint64_t{m_start[n - 1]} + m_size[n - 1]))
            Refuse(__LINE__, "Partition overlap.");
        if (size == 0 || uint64_t{start} + size > 0xFFFFFFFFu) Refuse(__LINE__, "Partition size is invalid value.");
        m_start[n] = start, m_length[n] = length, m_size[n] = size, m_end[n] = start + size - 1;
    }
    if (!Defined(0)) Refuse(__LINE__, "Partition 0 is not defined: nothing to program.");
    char msg[64];
    for (uint32_t i = 0; i < 2; ++i) {
        std::snprintf(key, sizeof key, "ALG_MBBS: BBS %d partition", static_cast<int>(i));
        m_host_p->SFValueGet(key, &m_bbs[i]);
        if (m_bbs[i] >= kParts) {
            std::snprintf(msg, sizeof msg, "ALG_MBBS: BBS %d partition is out of range.", static_cast<int>(i));
            Refuse(__LINE__, msg);
        }
    }
    if (m_bbs[1] < m_bbs[0]) Refuse(__LINE__, "ALG_MBBS: BBS 1 partition is below BBS 0 partition.");
    for (uint32_t n = 0; n <= m_bbs[1]; ++n)
        if (Defined(n) && m_end[n] >= m_dev_blocks) Refuse(__LINE__, "Partition End Address exceeds device size.");
}

void BBMgr_MBBS_MPF::Off(uint64_t first, uint64_t last) {
    for (uint64_t b = first; b <= last && b < m_dev_blocks; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), false);
}

void BBMgr_MBBS_MPF::SelectBlocks() {
    const uint64_t last = m_dev_blocks - 1;
    for (uint32_t n = kParts; n-- > 0;) {
        if (!Defined(n)) {
            if (n >= 1 && Defined(n - 1)) Off(DataEnd(n - 1), last);
        } else {
            if (n == kParts - 1) Off(DataEnd(n), last);
            if (n >= 1)
                Off(DataEnd(n - 1), uint64_t{m_start[n]} - 1);
            else if (m_start[0] > 0)
                Off(0, m_start[0] - 1);
        }
        m_host_p->BlockSelectCommit();
    }
}

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions();
    SelectBlocks();
    MapsAllocate(kFile);
    if (m_special_bbmark_p == nullptr)
        m_special_bbmark_p = partlayer::KeyedMarkTable(*m_host_p, kFile, m_dev_word_size * m_spare_sz_words,
                                                       {m_dev_word_size, m_mainarea_sz_words},
                                                       partlayer::ReadMarkKeys(*m_host_p));
}

bool BBMgr_MBBS_MPF::Bad(uint32_t s, uint32_t block) const {
    for (uint32_t j = 0; j < m_bad_blk_listed[s]; ++j)
        if (m_bad_blk_list_p[s][j].block == block) return true;
    return false;
}

void BBMgr_MBBS_MPF::MapBlocks_Branch1(uint32_t s, uint32_t first, uint32_t last) {
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t n = first; n <= last && n < kParts; ++n) {
        if (!Defined(n)) continue;
        bool any = false;
        for (uint32_t x = m_start[n]; x <= m_end[n]; ++x) {
            if (Bad(s, x)) continue;
            map[x] = x;
            any = true;
        }
        if (!any) return ReportShort(s, static_cast<int>(n), kTexts);
    }
}

// Pairs x, x + 1 from Start while x + 1 <= End: an odd last block stays
// unprogrammed rather than reach the next partition.
void BBMgr_MBBS_MPF::MapBlocks_Branch2(uint32_t s, uint32_t first, uint32_t last) {
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t n = first; n <= last && n < kParts; ++n) {
        if (!Defined(n)) continue;
        bool any = false;
        for (uint64_t x = m_start[n]; x + 1 <= m_end[n]; x += 2) {
            const uint32_t a = static_cast<uint32_t>(x);
            if (Bad(s, a) || Bad(s, a + 1)) continue;
            map[a] = a;
            map[a + 1] = a + 1;
            any = true;
        }
        if (!any) return ReportShort(s, static_cast<int>(n), kTexts);
    }
}

// Entries stay inside the partition: a logical block whose cursor passes
// End has no block (its data ran short, which the spare check reported).
void BBMgr_MBBS_MPF::MapBlocks_Branch3(uint32_t s, uint32_t first) {
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t n = first; n < kParts; ++n) {
        if (!Defined(n)) continue;
        uint32_t count = 0;
        for (uint32_t j = 0; j < m_bad_blk_listed[s]; ++j) {
            const uint32_t b = m_bad_blk_list_p[s][j].block;
            if (b >= m_start[n] && b <= m_end[n]) ++count;
        }
        if (count > m_size[n] - m_length[n]) ReportShort(s, static_cast<int>(n), kTexts);
        if (m_end[n] >= m_dev_blocks) {
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
            return;
        }
        if (static_cast<int32_t>(m_start[n]) < 0) {
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: logBlock>=0");
            return;
        }
        uint64_t k = m_start[n];
        for (uint32_t i = m_start[n]; i <= m_end[n]; ++i) {
            while (k <= m_end[n] && Bad(s, static_cast<uint32_t>(k))) ++k;
            if (k > m_end[n]) break;
            map[i] = static_cast<uint32_t>(k++);
        }
    }
}

void BBMgr_MBBS_MPF::MapBlocks() {
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr) continue;
        MapReset(s);
        MapBlocks_Branch1(s, 0, m_bbs[0]);
        MapBlocks_Branch2(s, m_bbs[0] + 1, m_bbs[1]);
        MapBlocks_Branch3(s, m_bbs[1] + 1);
    }
}

bool BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    const bool base = BadBlockMgr::BadBlocksReadNotify();
    if (!base) MapBlocks();
    return base;
}

void BBMgr_MBBS_MPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] != nullptr && block < m_dev_blocks && m_dwBlockMap[s][block] != kNoPhysicalBlock) continue;
        data[s] = nullptr;
        mode = DATA_MODE_SET;
    }
}
