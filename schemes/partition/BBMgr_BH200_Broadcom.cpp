// Scheme 86, BroadCom XOR Remapping: the QMP partition layout (keys "QMP
// Partition N Start/End/Length", N = 1 .. 16, padding out of the program
// list with 16 commits, "on DUT%d") in the view of a target that sees every
// block's main-area byte address XORed with 0x1FC00000 and moved by a start
// offset O. With B the main bytes of a block and D those of the device,
// O = 0x18000000 up to 128 MiB, 0x10000000 up to 256 MiB, else 0:
//   target of physical x:  t(x) = ((x * B) ^ 0x1FC00000) - O) / B
//   physical of target m:  p(m) = ((m * B + O) ^ 0x1FC00000) / B
// (32-bit unsigned). Keys, logical blocks and the skip live in target
// numbers: each socket's bad blocks are translated and sorted, partitions
// are walked over them, and every walked block is given back as p(m);
// one that lands outside the device has no block. No mark table.
#include <cstdio>

#include "BBMgr_QmpRow.h"
#include "BBSchemeFrame.h"
#include "seams/console.h"

class BBMgr_BH200_Broadcom : public BBMgr_QmpRow {
public:
    using BBMgr_QmpRow::BBMgr_QmpRow;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_BH200_Broadcom() override;

    bool BadBlocksReadNotify() override;

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
    void AfterKeys() override;
    void AfterTable() override;
    partwalk::BadList WalkList(uint32_t socket) const override {
        return partwalk::BadList({m_xor_bad_list[socket], m_xor_bad_count[socket]});
    }
    uint32_t WalkToPhysical(uint32_t m) const override;

private:
    static constexpr uint32_t kXor = 0x1FC00000;
    uint32_t BlockBytes() const { return m_mainarea_sz_words * m_dev_word_size * m_pages_per_blk; }
    uint32_t StartOffset() const;
    uint32_t Target(uint32_t x) const { return (((x * BlockBytes()) ^ kXor) - m_dwStartOffset) / BlockBytes(); }

    uint32_t m_dwStartOffset = 0;
    uint32_t* m_xor_bad_list[4] = {};
    uint32_t m_xor_bad_count[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_BH200_Broadcom, 86, "BroadCom XOR Remapping", "BBMgr_BH200_Broadcom");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign("BBMgr_BH200_Broadcom", partlayer::kShortOnDut);
    d.marks = partlayer::MarkRule::kNone;
    return d;
}();

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_BH200_Broadcom::Design() const { return kDesign; }

BBMgr_BH200_Broadcom::~BBMgr_BH200_Broadcom() {
    dbgprintf("BBMgr_BH200_Broadcom: dtor\n");
    for (uint32_t*& list : m_xor_bad_list) {
        if (list != nullptr) m_host_p->MemFree(list);
        list = nullptr;
    }
}

uint32_t BBMgr_BH200_Broadcom::StartOffset() const {
    const uint64_t d = uint64_t{BlockBytes()} * m_dev_blocks;
    if (d <= 0x8000000) return 0x18000000;
    if (d <= 0x10000000) return 0x10000000;
    return 0;
}

// Partitions from byte address 512 MiB on cannot be remapped.
void BBMgr_BH200_Broadcom::AfterKeys() {
    const uint32_t b = BlockBytes();
    for (uint32_t n = 0; n < 16; ++n)
        if (Used(n) && (b == 0 || m_part_start[n] >= 0x20000000u / b))
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                             "Partition Start Address is invalid value.");
    m_dwStartOffset = StartOffset();
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks), m_dwStartOffset);
}

void BBMgr_BH200_Broadcom::AfterTable() {
    const uint32_t entries = m_blk_bad_max != 0 ? m_blk_bad_max : 1;
    for (uint32_t*& list : m_xor_bad_list) {
        if (list != nullptr) continue;
        list = static_cast<uint32_t*>(m_host_p->MemAlloc(entries * 4));
        if (list == nullptr)
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                             "Not enough memory for the translated bad block lists");
    }
}

uint32_t BBMgr_BH200_Broadcom::WalkToPhysical(uint32_t m) const {
    const uint32_t b = BlockBytes();
    const uint32_t x = ((m * b + m_dwStartOffset) ^ kXor) / b;
    return x < m_dev_blocks ? x : partwalk::kNoBlock;
}

bool BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    m_dwStartOffset = StartOffset();
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t* list = m_xor_bad_list[s];
        m_xor_bad_count[s] = 0;
        if (list == nullptr) continue;
        uint32_t c = m_bad_blk_listed[s];
        if (c > m_blk_bad_max) c = m_blk_bad_max;
        for (uint32_t i = 0; i < c; ++i) list[i] = Target(m_bad_blk_list_p[s][i].block);
        for (uint32_t j = 0; j + 1 < c; ++j)
            for (uint32_t k = j + 1; k < c; ++k)
                if (list[k] < list[j]) {
                    const uint32_t t = list[j];
                    list[j] = list[k];
                    list[k] = t;
                }
        m_xor_bad_count[s] = c;
    }
    MapBlocks();
    return false;
}
