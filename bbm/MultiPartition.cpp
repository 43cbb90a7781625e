// The fixed-count partition design (BBMgr_MultiPartition.h).
#include "BBMgr_MultiPartition.h"

using partlayer::KeyName;

namespace {

// Both ends are inclusive, and hi below lo does nothing. Signed 64-bit counting lets the loop end
// after block 0, where an unsigned counter would wrap.
void DeselectDown(FlashProgAPI& host, int64_t hi, int64_t lo) {
    for (int64_t b = hi; b >= lo; --b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), false);
}

bool PageSizeSupported(uint32_t mainBytes) {
    return mainBytes == 512 || mainBytes == 2048 || mainBytes == 4096 || mainBytes == 8192;
}

}  // namespace

// Keys are read and checked before SelectBlocks, whose padding arithmetic relies on checked
// partitions. The maps allocated here are filled later, by MapBlocks.
void BBMgr_MultiPartition::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitionKeys();
    CheckPartitions();
    SelectBlocks();
    MapsAllocate(Design().texts.file);
    MakeMarkTable();
}

// Start, End and Length of each partition in turn; an End beyond the device
// (not all ones) is refused before the next partition's keys are read. An
// End equal to the device block count passes here and stops the map build.
void BBMgr_MultiPartition::ReadPartitionKeys() {
    const partlayer::MultiPartitionDesign& d = Design();
    for (uint32_t n = 0; n < d.partitions; ++n) {
        // Key names count from the design's firstNumber, while the arrays are indexed from 0.
        const int number = d.keys.firstNumber + static_cast<int>(n);
        SFValueGetPrivate(KeyName(d.keys.start, number).text, &m_part_start[n], __LINE__, d.texts.file);
        SFValueGetPrivate(KeyName(d.keys.end, number).text, &m_part_end[n], __LINE__, d.texts.file);
        SFValueGetPrivate(KeyName(d.keys.length, number).text, &m_part_length[n], __LINE__, d.texts.file);
        // Inclusive size, so Start 10 and End 19 give 10; an unused pair gives 1 and is passed
        // over later through Used.
        m_part_span[n] = m_part_end[n] - m_part_start[n] + 1;
        if (m_part_end[n] > m_dev_blocks && m_part_end[n] != partlayer::kUnused)
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, d.texts.file,
                             "Partition End Address exceeds device size.");
    }
}

void BBMgr_MultiPartition::CheckPartitions() {
    const partlayer::MultiPartitionDesign& d = Design();
    const partlayer::PartitionSet set{{m_part_start, d.partitions}, {m_part_end, d.partitions},
                                      {m_part_length, d.partitions}, d.partitions, false};
    partlayer::CheckPartitionSet(*m_host_p, d.texts.file, d.keys, set, m_dev_blocks, 0, d.order);
}

void BBMgr_MultiPartition::SelectBlocks() {
    const partlayer::MultiPartitionDesign& d = Design();
    FlashProgAPI& host = *m_host_p;
    // With kDataOnly the list is emptied, then Start up to Start + Length is selected for each
    // used partition, which leaves spare blocks and gaps out. The other path starts from the
    // host's present selection and only removes blocks from it.
    if (d.selection == partlayer::Selection::kDataOnly) {
        for (uint32_t b = 0; b < m_dev_blocks; ++b) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
        for (uint32_t n = 0; n < d.partitions; ++n) {
            if (!Used(n)) continue;
            for (uint64_t b = m_part_start[n]; b < uint64_t{m_part_start[n]} + m_part_length[n]; ++b)
                host.BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), true);
        }
        if (d.commitEachIndex) host.BlockSelectCommit();
        return;
    }
    partlayer::DeselectPadding(host, {m_part_start, d.partitions}, {m_part_length, d.partitions}, m_dev_blocks,
                               d.tailRule, d.commitEachIndex, {m_dwPad, d.partitions});
}

namespace partlayer {

// Goes from the last partition to the first and deselects the blocks between one partition's data
// and the next Start; pad[i] is the size of the gap in front of partition i. With 100 blocks,
// Starts 0 and 50 and Lengths 40 and 30, index 1 gets pad 10 and deselects 49 down to 40, plus 99
// down to 80 under the tail rule. Index 0 gets pad 0 and deselects nothing.
void DeselectPadding(FlashProgAPI& host, std::span<const uint32_t> start, std::span<const uint32_t> length,
                     uint32_t devBlocks, bool tailRule, bool commitEachIndex, std::span<uint32_t> pad) {
    // The settings checks hold the used partitions to 1 .. k, ascending, so
    // every difference below is a block count.
    const int64_t dev = devBlocks;
    const uint32_t count = static_cast<uint32_t>(start.size());
    auto used = [&](uint32_t i) { return start[i] != kUnused; };
    for (int64_t n = int64_t{count} - 1; n >= 0; --n) {
        const uint32_t i = static_cast<uint32_t>(n);
        // One past the previous partition's data, or -1 when there is no used partition before
        // this one.
        const int64_t prevEnd = i >= 1 && used(i - 1) ? int64_t{start[i - 1]} + length[i - 1] : -1;
        if (!used(i)) {
            pad[i] = 0;
            if (prevEnd >= 0) {
                // The first unused index after the last used partition takes the rest of the
                // device as its padding, whatever tailRule says. Later unused indexes see prevEnd
                // -1 and keep pad 0.
                pad[i] = static_cast<uint32_t>(dev - prevEnd);
                DeselectDown(host, dev - 1, prevEnd);
            }
        } else {
            const int64_t dataEnd = int64_t{start[i]} + length[i];
            // Reached only when the last index is itself used, as no unused index then exists to
            // clear the tail.
            if (i == count - 1 && tailRule && dataEnd != dev) DeselectDown(host, dev - 1, dataEnd);
            // For the first partition the gap begins at block 0, so blocks ahead of its Start are
            // deselected too.
            const int64_t from = i == 0 ? 0 : prevEnd;
            if (from >= 0) {
                pad[i] = static_cast<uint32_t>(start[i] - from);
                DeselectDown(host, int64_t{start[i]} - 1, from);
            }
        }
        if (commitEachIndex) host.BlockSelectCommit();
    }
}

}  // namespace partlayer

void BBMgr_MultiPartition::MakeMarkTable() {
    const partlayer::MultiPartitionDesign& d = Design();
    // Tested before the early return below, so an unsupported page size is refused even when a
    // table already exists.
    if (d.pageSizeRule && !PageSizeSupported(m_dev_word_size * m_mainarea_sz_words))
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, d.texts.file, "Page Size is not supported");
    if (m_special_bbmark_p != nullptr) return;
    const partlayer::MarkGeometry g{m_dev_word_size, m_mainarea_sz_words};
    switch (d.marks) {
        case partlayer::MarkRule::kNone:
            return;
        case partlayer::MarkRule::kPerSpareByte:
            // The table is sized by the spare area in bytes, where kKeyed64 has a fixed size of
            // 64.
            m_special_bbmark_p = partlayer::KeyedMarkTable(*m_host_p, d.texts.file, m_dev_word_size * m_spare_sz_words,
                                                           g, partlayer::ReadMarkKeys(*m_host_p));
            return;
        case partlayer::MarkRule::kKeyed64:
            m_special_bbmark_p =
                partlayer::KeyedMarkTable(*m_host_p, d.texts.file, 64, g, partlayer::ReadMarkKeys(*m_host_p));
            return;
        case partlayer::MarkRule::kFixed:
            m_special_bbmark_p = partlayer::FixedMarkTable(*m_host_p, d.texts.file, d.fixed, m_dev_word_size);
            return;
    }
}

// A limit of 0 means no limit. Above a nonzero limit the answer is 0 even if a table was built.
int BBMgr_MultiPartition::HasSpecialBBmark() {
    const uint32_t max = Design().markMainWordsMax;
    if (max != 0 && m_mainarea_sz_words > max) return 0;
    return m_special_bbmark_p != nullptr;
}

// The base runs first, and its true result leaves the maps as they are.
bool BBMgr_MultiPartition::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) MapBlocks();
    return stop;
}

// For each socket the map and counts are reset, then the used partitions are placed one after
// another. WalkList supplies the bad blocks in the walk's own numbering, so MapPartition's results
// are converted afterwards.
void BBMgr_MultiPartition::MapBlocks() {
    const partlayer::MultiPartitionDesign& d = Design();
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr) continue;
        MapReset(s);
        // Clears all kMaxPartitions counters, so indexes beyond the design's partitions also read
        // 0.
        for (uint32_t n = 0; n < kMaxPartitions; ++n) m_part_bad_count[s][n] = 0;
        const partwalk::BadList bad = WalkList(s);
        for (uint32_t n = 0; n < d.partitions; ++n) {
            if (!Used(n)) continue;
            const partlayer::Partition p =
                partlayer::InPlace(n, m_part_start[n], m_part_end[n], m_part_length[n], m_part_span[n],
                                   d.entriesWithinEnd ? int64_t{m_part_end[n]} : int64_t{m_dev_blocks} - 1);
            m_part_bad_count[s][n] = MapPartition(s, p, d.texts, bad);
            for (uint64_t k = p.start; k <= p.end && k < m_dev_blocks; ++k) {
                // Entries of this partition go from walk number to physical block in place, and
                // kNoBlock is kept as it is. An entry must pass here just once, which holds while
                // partitions do not overlap.
                uint32_t& e = m_dwBlockMap[s][k];
                if (e != partwalk::kNoBlock) e = WalkToPhysical(e);
            }
        }
    }
}
