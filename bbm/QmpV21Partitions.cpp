// The QMP v2.1 partition design (BBMgr_QualcommMPF_21.h): keys, checks,
// program list and mark table, shared by schemes 115/266 and 182.
#include <cstring>

#include "BBMgr_QualcommMPF_21.h"
#include "seams/ose.h"

using partlayer::KeyName;

namespace {

constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kMarkEnd = 15;
// Lines the errors of this design carry.
constexpr uint16_t kLineDataOffset = 214;
constexpr uint16_t kLineStart = 242;
constexpr uint16_t kLineEnd = 245;
constexpr uint16_t kLineLength = 248;
constexpr uint16_t kLineEndCheck = 253;
constexpr uint16_t kLineWidth = 392;

constexpr partlayer::KeyNames kKeys{"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 0};

}  // namespace

BBMgr_QmpV21Partitions::~BBMgr_QmpV21Partitions() { ArraysFree(); }

void BBMgr_QmpV21Partitions::ArraysFree() {
    for (uint32_t** a : {&m_part_start, &m_part_end, &m_part_length, &m_part_span, &m_part_bad_count[0],
                         &m_part_bad_count[1], &m_part_bad_count[2], &m_part_bad_count[3]}) {
        ose::heap_free(*a);
        *a = nullptr;
    }
}

void BBMgr_QmpV21Partitions::ArraysTake(const char* file) {
    ArraysFree();
    // The count is at most the device's block count, so no size wraps.
    const size_t bytes = size_t{m_max_partitions} * sizeof(uint32_t);
    for (uint32_t** a : {&m_part_start, &m_part_end, &m_part_length, &m_part_span, &m_part_bad_count[0],
                         &m_part_bad_count[1], &m_part_bad_count[2], &m_part_bad_count[3]}) {
        *a = static_cast<uint32_t*>(ose::heap_alloc(bytes));
        if (*a == nullptr)
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, file,
                             "Not enough memory for the partition arrays");
        std::memset(*a, 0, bytes);
    }
}

void BBMgr_QmpV21Partitions::Initialize() {
    const V21Design& d = DesignV21();
    FlashProgAPI& host = *m_host_p;
    BadBlockMgr::Initialize();

    uint32_t count = 0;
    SFValueGetPrivate("QMP Max Partitions", &count, __LINE__, d.file);
    if (count == 0)
        partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, d.file, "Image Error: Number of Partitions set to 0.");
    // One partition per block at most: the arrays stay small and their sizes never wrap.
    if (count > m_dev_blocks) partlayer::RaiseUnexpected(host, __LINE__, d.file, "QMP Max Partitions");
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, kLineDataOffset, d.file);
    m_max_partitions = count;
    ArraysTake(d.file);

    const uint64_t blockWords = uint64_t{m_pages_per_blk} * (uint64_t{m_mainarea_sz_words} + m_spare_sz_words);
    if (blockWords == 0 || m_data_offset % blockWords != 0)
        partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, d.file,
                         "This algorithm only supports data beginning at a block offset.");
    if (m_data_offset / blockWords > m_dev_blocks) partlayer::RaiseUnexpected(host, __LINE__, d.file, "QMP Data Offset");
    m_data_offset_blocks = static_cast<uint32_t>(m_data_offset / blockWords);

    for (uint32_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(i);
        SFValueGetPrivate(KeyName(kKeys.start, n).text, &m_part_start[i], kLineStart, d.file);
        SFValueGetPrivate(KeyName(kKeys.end, n).text, &m_part_end[i], kLineEnd, d.file);
        SFValueGetPrivate(KeyName(kKeys.length, n).text, &m_part_length[i], kLineLength, d.file);
        m_part_span[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] > m_dev_blocks && m_part_end[i] != partlayer::kUnused)
            partlayer::Raise(host, ERR_SPECIAL_FEATURE, kLineEndCheck, d.file,
                             "Partition End Address exceeds device size.");
    }
    const partlayer::PartitionSet set{{m_part_start, count}, {m_part_end, count}, {m_part_length, count}, count, false};
    partlayer::CheckPartitionSet(host, d.file, kKeys, set, m_dev_blocks, m_data_offset_blocks, partlayer::Order::kAny);

    // The mark position is read, and refused, only when the table is first made.
    const uint32_t markDefault = m_mainarea_sz_words == 512 && m_dev_word_size == 1 ? 5 : 0;
    if (m_special_bbmark_p == nullptr) {
        uint32_t position = markDefault;
        (void)host.SFValueGet("BB Mark position", &position);
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            partlayer::Raise(host, ERR_SPECIAL_FEATURE, kLineWidth, d.file,
                             "device data width specified niether 16 nor 8!?");
        m_mark_position_entry = m_dev_word_size == 2 && d.markPositionInWords16 ? position / 2 : position;
        if (m_mark_position_entry >= kMarkEntries - 1)
            partlayer::RaiseUnexpected(host, __LINE__, d.file, "BB Mark position");
    }

    for (uint32_t b = 0; b < m_dev_blocks; ++b)
        if (!Selected(b)) host.BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    host.BlockSelectCommit();

    MapsAllocate(d.file);

    if (m_special_bbmark_p == nullptr) {
        auto* t = static_cast<uint16_t*>(host.MemAlloc(kMarkEntries * sizeof(uint16_t)));
        if (t == nullptr)
            partlayer::Raise(host, ERR_SPECIAL_FEATURE, __LINE__, d.file, "Not enough memory for the bad block mark table");
        std::memset(t, 0, kMarkEntries * sizeof(uint16_t));
        t[kMarkEntries - 1] = kMarkEnd;
        const uint16_t code = m_dev_word_size == 1 ? 3 : 1;
        t[markDefault] = code;
        t[m_mark_position_entry] = code;
        m_special_bbmark_p = t;
    }
}

// Selected: b >= D and D + Start <= b <= D + Start + Length - 1 for some
// partition, used or not, in the target's 32-bit signed arithmetic.
bool BBMgr_QmpV21Partitions::Selected(uint32_t b) const {
    if (b < m_data_offset_blocks) return false;
    const auto sb = static_cast<int32_t>(b);
    for (uint32_t i = 0; i < m_max_partitions; ++i) {
        const auto lo = static_cast<int32_t>(m_part_start[i] + m_data_offset_blocks);
        const auto hi = static_cast<int32_t>(m_part_start[i] + m_data_offset_blocks + m_part_length[i] - 1);
        if (lo <= sb && sb <= hi) return true;
    }
    return false;
}

partlayer::Partition BBMgr_QmpV21Partitions::Plan(uint32_t n) const {
    partlayer::Partition p;
    p.number = static_cast<int>(n);
    p.start = m_part_start[n];
    p.end = m_part_end[n];
    p.length = m_part_length[n];
    p.span = m_part_span[n];
    p.physical = int64_t{p.start} - m_data_offset_blocks;
    p.dataFirst = int64_t{p.start} + m_data_offset_blocks;
    p.dataLast = p.dataFirst + p.length - 1;
    p.bound = int64_t{m_dev_blocks} - 1;
    return p;
}

void BBMgr_QmpV21Partitions::DropStrayEntries(uint32_t socket, const partlayer::Partition& p) {
    uint32_t* map = m_dwBlockMap[socket];
    for (uint64_t k = p.start; k <= p.end && k < m_dev_blocks; ++k) {
        const auto logical = static_cast<int64_t>(k);
        if (map[k] == partwalk::kNoBlock || map[k] <= p.end) continue;
        if (logical >= p.dataFirst && logical <= p.dataLast) continue;
        if (Selected(static_cast<uint32_t>(k))) map[k] = partwalk::kNoBlock;
    }
}
