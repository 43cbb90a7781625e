// The SMP partition design (BBMgr_SkipMPF.h), shared by schemes 66, 120,
// 149 and 215.
#include "BBMgr_SkipMPF.h"

using partlayer::KeyName;

namespace {

// The first number is 1, so array index 0 reads the keys of "SMP Partition 1".
constexpr partlayer::KeyNames kKeys{"SMP Partition %d Start", "SMP Partition %d End", "SMP Partition %d Length", 1};
constexpr uint32_t kMarkEntries = 64;

}  // namespace

void BBMgr_SmpPartitions::Initialize() {
    const SmpDesign& d = DesignSmp();
    FlashProgAPI& host = *m_host_p;
    BadBlockMgr::Initialize();
    if (d.specialRange) {
        uint32_t v = 0;
        // A key that is not found leaves its member as it was. Both ends belong to the range: 10
        // .. 13 is four blocks and passes, 10 .. 12 is three and is refused.
        if (host.SFValueGet("SWP: Special Range Start Block", &v)) m_special_start = v;
        if (host.SFValueGet("SWP: Special Range End Block", &v)) m_special_end = v;
        if (((m_special_end - m_special_start + 1) & 1u) != 0)
            partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, d.file,
                             "The special Range must have even number of blocks!");
    }
    ReadPartitionKeys(d);
    const partlayer::PartitionSet set{{m_part_start, m_part_count}, {m_part_end, m_part_count},
                                      {m_part_length, m_part_count}, m_part_count, true};
    // Ascending order is demanded where the blocks outside the partitions get deselected, because
    // SelectBlocks finds the gaps in one forward walk over the partitions.
    partlayer::CheckPartitionSet(host, d.file, kKeys, set, m_dev_blocks, 0,
                                 d.outsideDeselected ? partlayer::Order::kAscending : partlayer::Order::kAny);
    SelectBlocks(d);
    MapsAllocate(d.file);
    // Made once: a later Initialize keeps the table it finds.
    if (d.markTable && m_special_bbmark_p == nullptr)
        m_special_bbmark_p = partlayer::KeyedMarkTable(host, d.file, kMarkEntries,
                                                       {m_dev_word_size, m_mainarea_sz_words},
                                                       partlayer::ReadMarkKeys(host));
}

// The count (refused above the arrays, and at 0 where partition 1 is used
// whatever the count), then each partition's keys in pages, turned into
// blocks; an end block beyond the device is refused before the next keys.
void BBMgr_SmpPartitions::ReadPartitionKeys(const SmpDesign& d) {
    FlashProgAPI& host = *m_host_p;
    uint32_t count = 0;
    SFValueGetPrivate("SMP Partition Number", &count, __LINE__, d.file);
    if (count > d.partitions || (count == 0 && d.zeroCountRefused))
        partlayer::RaiseUnexpected(host, __LINE__, d.file, "SMP Partition Number");
    m_part_count = count;
    const uint64_t ppb = m_pages_per_blk;
    for (uint32_t j = 0; j < count; ++j) {
        const int n = static_cast<int>(j) + kKeys.firstNumber;
        uint32_t start = 0, end = 0, length = 0;
        SFValueGetPrivate(KeyName(kKeys.start, n).text, &start, __LINE__, d.file);
        SFValueGetPrivate(KeyName(kKeys.end, n).text, &end, __LINE__, d.file);
        SFValueGetPrivate(KeyName(kKeys.length, n).text, &length, __LINE__, d.file);
        // Start and end round down to the block that holds the page, the length rounds up. With 64
        // pages per block, start 128, end 1023 and length 700 give blocks 2 and 15, a length of 11
        // and a span of 14.
        m_part_start[j] = static_cast<uint32_t>(start / ppb);
        m_part_end[j] = static_cast<uint32_t>(end / ppb);
        m_part_length[j] = static_cast<uint32_t>((length + ppb - 1) / ppb);
        m_part_span[j] = m_part_end[j] - m_part_start[j] + 1;
        if (m_part_end[j] > m_dev_blocks)
            partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, d.file, "Partition End Address exceeds device size.");
    }
    if (d.bootCopy) {
        // Partition 1 holds copies of block 0 up to End - 1; its Length key is
        // replaced so that one bad block fits.
        if (m_part_end[0] < m_part_start[0]) partlayer::RaiseUnexpected(host, __LINE__, d.file, "SMP Partition 1 End");
        m_part_length[0] = m_part_span[0] - 1;
    }
    // The padding is what the data leaves of the span, 14 - 11 = 3 in the example above. This has
    // to follow the boot-copy step, which changes the length of partition 1 and so gives it a
    // padding of one block.
    for (uint32_t j = 0; j < count; ++j) m_part_pad[j] = m_part_span[j] - m_part_length[j];
}

void BBMgr_SmpPartitions::SelectBlocks(const SmpDesign& d) {
    FlashProgAPI& host = *m_host_p;
    if (d.bootCopy) {
        for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        host.BlockSelectSet(BLOCK_LIST_PROGRAM, m_part_end[0], false);
    }
    // The padding behind each partition's data, its highest block first.
    for (int64_t j = int64_t{m_part_count} - 1; j >= int64_t{d.firstPadded}; --j) {
        // The loop index is signed because the count down to a firstPadded of 0 ends at -1; with
        // no partitions it starts there and the body is skipped.
        const uint32_t i = static_cast<uint32_t>(j);
        for (uint32_t k = 0; k < m_part_pad[i]; ++k)
            host.BlockSelectSet(BLOCK_LIST_PROGRAM, m_part_end[i] - k, false);
    }
    if (d.outsideDeselected) {
        // Blocks in a gap are deselected; at a partition start k jumps to its end block and the
        // loop's own step moves past it. With partitions 2 .. 4 and 6 .. 7 on ten blocks, 0, 1, 5,
        // 8 and 9 are deselected. Blocks inside a partition keep the choice made above.
        uint32_t j = 0;
        for (uint64_t k = 0; k < m_dev_blocks; ++k) {
            if (j == m_part_count || m_part_start[j] > k)
                host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(k), false);
            else
                k = m_part_end[j++];
        }
    }
    host.BlockSelectCommit();
}

bool BBMgr_SmpPartitions::BadBlocksReadNotify() {
    // When the base asks to stop, the block maps are left as they are.
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) MapBlocks();
    return stop;
}

void BBMgr_SmpPartitions::MapBlocks() {
    const SmpDesign& d = DesignSmp();
    const partlayer::SchemeTexts texts{d.file, "Not enough blocks in partition %d on DUT%d \n"};
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr) continue;
        MapReset(s);
        const partwalk::BadList bad = SocketList(s);
        // Every possible partition is cleared, not just the first m_part_count, so no count
        // survives from a set-up with more partitions.
        for (uint32_t j = 0; j < kMaxPartitions; ++j) m_part_bad_count[s][j] = 0;
        for (uint32_t j = 0; j < m_part_count; ++j) {
            // With firstWithinEnd the first partition is bounded by its own end block; otherwise
            // the bound is the last block of the device.
            partlayer::Partition p =
                partlayer::InPlace(j, m_part_start[j], m_part_end[j], m_part_length[j], m_part_span[j],
                                   j == 0 && d.firstWithinEnd ? int64_t{m_part_end[j]} : int64_t{m_dev_blocks} - 1);
            // The pair bounds are set just where the special range lies wholly inside this
            // partition; a range that straddles its edge leaves them as InPlace made them.
            if (d.specialRange && p.start <= m_special_start && m_special_end <= p.end) {
                p.pairFirst = m_special_start;
                p.pairLast = m_special_end;
            }
            m_part_bad_count[s][j] = MapPartition(s, p, texts, bad);
        }
    }
}
