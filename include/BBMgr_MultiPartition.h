// The fixed-count partition design of the QMP and Generic schemes and the
// classes built to it: up to 16 (or 256) partitions from three numeric keys
// each (Start and End device blocks from 0, End inclusive; Length in blocks;
// Start all ones = unused), bad blocks of a socket skipped inside the
// partition's own range, only the partitions' data blocks left in the
// program list. Each class gives its numbers as a Design: key names and
// count, how the program list is cut (per-index padding with the tail rule
// and its commits, or everything off and the data on), the too-few-spare
// line, the mark-table rule, whether entries may run past End, and, through
// two hooks, a block translation for targets that see the device remapped.
//
// Written to the device: the image pages of the data blocks only, each with
// its spare area, from the image window (one buffer for all sockets).
#pragma once
#include <cstdint>

#include "BBMgr_PartitionMaps.h"

namespace partlayer {

enum class Selection : uint8_t {
    kPaddingPerIndex,  // indexes last .. 0 deselect the blocks around the data, highest first
    kDataOnly,         // every block off, then each used partition's data blocks on
};

enum class MarkRule : uint8_t {
    kNone,
    kPerSpareByte,  // one entry per spare-area byte, marked by the mark keys
    kKeyed64,       // 64 entries, marked by the mark keys
    kFixed,         // a fixed table by bus width
};

struct MultiPartitionDesign {
    SchemeTexts texts;
    KeyNames keys;
    uint32_t partitions;    // 16 or 256
    Selection selection;
    bool tailRule;          // the last index deselects the blocks after its data
    bool commitEachIndex;   // one BlockSelectCommit after each index
    Order order;            // how the used partitions must lie
    MarkRule marks;
    bool pageSizeRule;      // main area of 512, 2048, 4096 or 8192 bytes, else "Page Size is not supported"
    FixedMarks fixed;       // kFixed
    uint32_t markMainWordsMax;  // HasSpecialBBmark only up to this many main words (0: always)
    bool entriesWithinEnd;  // no entry past the partition's End (else up to the device's last block)
};

// The two too-few-spare lines of the 16-partition schemes.
inline constexpr const char* kShortOnSkt = "Not enough blocks in partition %d on SKT %d \n";
inline constexpr const char* kShortOnDut = "Not enough blocks in partition %d on DUT%d \n";

// The Qualcomm Multiple Partition design most schemes start from: keys
// "QMP Partition %d Start/End/Length" numbered from 1, 16 partitions, the
// padding out of the program list with the tail rule and a commit after each
// index, used partitions 1 .. k ascending, one mark entry per spare-area
// byte, no page-size rule, entries up to the device's last block. A scheme
// changes only the fields it has otherwise.
constexpr MultiPartitionDesign QmpDesign(const char* file, const char* shortLine = kShortOnSkt) {
    return {
        .texts = {file, shortLine},
        .keys = {"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 1},
        .partitions = 16,
        .selection = Selection::kPaddingPerIndex,
        .tailRule = true,
        .commitEachIndex = true,
        .order = Order::kAscendingPrefix,
        .marks = MarkRule::kPerSpareByte,
        .pageSizeRule = false,
        .fixed = {},
        .markMainWordsMax = 0,
        .entriesWithinEnd = false,
    };
}

// The padding rule of the 16-partition schemes: for index count - 1 down to
// 0 the blocks between a used partition's data and the data below it (from
// block 0 for index 0; with tailRule, after the last index's data to the
// device end too) and, for the first unused index after used ones, from the
// data below it to the device end, are taken out of the program list; pad
// gets each index's count, and each index ends with a commit when asked.
// Used partitions are 1 .. k, ascending (Order::kAscendingPrefix).
void DeselectPadding(FlashProgAPI& host, std::span<const uint32_t> start, std::span<const uint32_t> length,
                     uint32_t devBlocks, bool tailRule, bool commitEachIndex, std::span<uint32_t> pad);

}  // namespace partlayer

class BBMgr_MultiPartition : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    static constexpr uint32_t kMaxPartitions = 256;

    using BBMgr_PartitionMaps::BBMgr_PartitionMaps;

    // Keys, the settings checks, the program list, the maps, the page-size
    // rule and the mark table. A second call reads the keys and cuts the
    // list again, keeping the maps and the table.
    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    // The base checks; when they pass, the maps are rebuilt.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;

    // Rebuilds the four maps from the sockets' lists.
    void MapBlocks();

protected:
    virtual const partlayer::MultiPartitionDesign& Design() const = 0;
    // The list a socket's partitions are walked over, and the device block
    // of a walked block: the socket's own list and the block itself, unless
    // the target numbers its blocks otherwise.
    virtual partwalk::BadList WalkList(uint32_t socket) const { return SocketList(socket); }
    virtual uint32_t WalkToPhysical(uint32_t walked) const { return walked; }

    bool Used(uint32_t n) const { return m_part_start[n] != partlayer::kUnused; }
    // The steps of Initialize, in order.
    void ReadPartitionKeys();
    void CheckPartitions();
    void SelectBlocks();
    void MakeMarkTable();

    uint32_t m_part_start[kMaxPartitions] = {};
    uint32_t m_part_end[kMaxPartitions] = {};
    uint32_t m_part_length[kMaxPartitions] = {};
    uint32_t m_part_span[kMaxPartitions] = {};
    uint32_t m_part_bad_count[4][kMaxPartitions] = {};
    uint32_t m_dwPad[kMaxPartitions] = {};
};
