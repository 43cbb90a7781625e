// Scheme 237, Skip MPF VDRN: the Generic Multiple Partition layout (keys
// "QMP Partition N Start/End/Length/Attribute", N = 1 .. 16, all required,
// Attribute without effect; every block out of the program list, then
// block 0 and each partition's data blocks back in, one commit; "on DUT%d")
// and a record of each socket's own bad blocks in logical block 0:
//
//   pages 0, 1, 2  bad-block page    BA DD B1 0C, count c (16 bits BE),
//                                    c blocks (low 16 bits BE, list order),
//                                    CRC-16 of bytes 0 .. 5 + 2c (low first)
//   page 3         STAT page         "STAT", c, 00 01, 00 01, zeros at
//                                    10 .. 15 and 1266 .. 1269, CRC-16 of
//                                    bytes 0 .. 2019 at 2020 (low first)
//
// Each carries the BCH check bytes of its four 512-byte main sectors at
// main + 4 + 14 i .. main + 16 + 14 i; every other byte is 0xFF, spare
// area included. The pages are rebuilt at every power-up in the host work
// space (socket s: 2 s P and (2 s + 1) P, P the page with its spare area)
// and handed out one buffer per socket. The layout is that of a 2048-byte
// main area with at least 60 spare bytes; other pages are refused.
#include <cstring>

#include "BBMgr_MultiPartition.h"
#include "BBSchemeFrame.h"
#include "Bch13.h"
#include "Crc16_8005.h"
#include "seams/console.h"

class BBMgr_MPF_VDRN : public BBMgr_MultiPartition {
public:
    using BBMgr_MultiPartition::BBMgr_MultiPartition;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MPF_VDRN() override { dbgprintf("BBMgr_MPF_VDRN: dtor\n"); }

    void Initialize() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

protected:
    const partlayer::MultiPartitionDesign& Design() const override;

private:
    static constexpr uint32_t kMain = 2048;
    static constexpr uint32_t kSpareMin = 60;
    static constexpr uint32_t kListMax = 1020;  // the CRC stays inside the main area
    static constexpr uint32_t kStatCrc = 2020;

    void BuildPages();
    void AddCheckBytes(uint8_t* page) const;
    uint8_t* BadPage(uint32_t s) const { return m_work_space_p + 2 * s * m_page_sz_bytes; }
    uint8_t* StatPage(uint32_t s) const { return m_work_space_p + (2 * s + 1) * m_page_sz_bytes; }

    uint32_t m_part_attribute[16] = {};
    uint32_t m_work_space_sz = 0;
    uint8_t* m_work_space_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_MPF_VDRN, 237, "Skip MPF VDRN", "BBMgr_Skip_MPF_VDRN");

namespace {

constexpr partlayer::MultiPartitionDesign kDesign{
    .texts = {"BBMgr_Skip_MPF_VDRN", "Not enough blocks in partition %d on DUT%d \n"},
    .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1},
    .partitions = 16,
    .selection = partlayer::Selection::kDataOnly,
    .tailRule = false,
    .commitEachIndex = false,
    .order = partlayer::Order::kAny,
    .marks = partlayer::MarkRule::kNone,
    .pageSizeRule = false,
    .fixed = {},
    .markMainWordsMax = 0,
    .entriesWithinEnd = false,
};

void Be16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void CrcLowFirst(uint8_t* at, const uint8_t* from, uint32_t bytes) {
    const uint16_t crc = crc16::Vdrn({from, bytes});
    at[0] = static_cast<uint8_t>(crc);
    at[1] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

const partlayer::MultiPartitionDesign& BBMgr_MPF_VDRN::Design() const { return kDesign; }

void BBMgr_MPF_VDRN::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI& host = *m_host_p;
    if (m_dev_word_size * m_mainarea_sz_words != kMain || m_dev_word_size * m_spare_sz_words < kSpareMin)
        partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                         "Page Size is not supported: the VDRN pages need 2048 main and 60 spare bytes");
    if (m_blk_bad_max > kListMax)
        partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                         "Bad block maximum above 1020: the VDRN bad block list would not fit its page");
    for (uint32_t n = 0; n < 16; ++n) {
        const int number = static_cast<int>(n) + 1;
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Start", number).text, &m_part_start[n], __LINE__,
                          _BBFileName);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d End", number).text, &m_part_end[n], __LINE__,
                          _BBFileName);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Length", number).text, &m_part_length[n], __LINE__,
                          _BBFileName);
        SFValueGetPrivate(partlayer::KeyName("QMP Partition %d Attribute", number).text, &m_part_attribute[n],
                          __LINE__, _BBFileName);
        m_part_span[n] = m_part_end[n] - m_part_start[n] + 1;
        if (m_part_end[n] > m_dev_blocks && m_part_end[n] != partlayer::kUnused)
            partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                             "Partition End Address exceeds device size.");
    }
    CheckPartitions();
    // Block 0 carries the record, so it must have a physical block.
    bool zero = false;
    for (uint32_t n = 0; n < 16; ++n) zero = zero || (Used(n) && m_part_start[n] == 0 && m_part_length[n] > 0);
    if (!zero)
        partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                         "No used partition starts at block 0: the VDRN pages have no block");
    SelectBlocks();
    host.BlockSelectSet(BLOCK_LIST_PROGRAM, 0, true);
    host.BlockSelectCommit();
    void* ws = nullptr;
    m_work_space_sz = host.WorkSpaceGet(&ws);
    m_work_space_p = static_cast<uint8_t*>(ws);
    if (m_work_space_p == nullptr || m_work_space_sz < 8 * m_page_sz_bytes)
        partlayer::Raise(host, ERR_WORKSPACE, __LINE__, _BBFileName, "Work Space not large enough, check Database !!!");
    MapsAllocate(_BBFileName);
}

bool BBMgr_MPF_VDRN::BadBlocksReadNotify() {
    const bool stop = BBMgr_MultiPartition::BadBlocksReadNotify();
    BuildPages();
    return stop;
}

void BBMgr_MPF_VDRN::BuildPages() {
    if (m_work_space_p == nullptr) return;
    std::memset(m_work_space_p, 0xFF, 8 * size_t{m_page_sz_bytes});
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t c = m_bad_blk_listed[s];
        if (c > m_blk_bad_max) c = m_blk_bad_max;
        uint8_t* bad = BadPage(s);
        static constexpr uint8_t kMagic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
        std::memcpy(bad, kMagic, 4);
        Be16(bad + 4, c);
        for (uint32_t k = 0; k < c; ++k) Be16(bad + 6 + 2 * k, m_bad_blk_list_p[s][k].block & 0xFFFF);
        CrcLowFirst(bad + 6 + 2 * c, bad, 6 + 2 * c);

        uint8_t* stat = StatPage(s);
        std::memcpy(stat, "STAT", 4);
        Be16(stat + 4, c);
        Be16(stat + 6, 1);
        Be16(stat + 8, 1);
        std::memset(stat + 10, 0, 6);
        std::memset(stat + 1266, 0, 4);
        CrcLowFirst(stat + kStatCrc, stat, kStatCrc);

        AddCheckBytes(bad);
        AddCheckBytes(stat);
    }
}

void BBMgr_MPF_VDRN::AddCheckBytes(uint8_t* page) const {
    for (uint32_t i = 0; i < 4; ++i) {
        const bch13::Check check = bch13::Encode(std::span<const uint8_t, 512>(page + 512 * i, 512));
        std::memcpy(page + kMain + 4 + 14 * i, check.data(), check.size());
    }
}

void BBMgr_MPF_VDRN::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    if (blk != 0 || page > 3 || m_work_space_p == nullptr) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_SET;
    for (uint32_t s = 0; s < 4; ++s) data[s] = page == 3 ? StatPage(s) : BadPage(s);
}
