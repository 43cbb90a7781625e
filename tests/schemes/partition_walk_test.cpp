// The partition walks on their own: lists and maps, no host and no device.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PartitionWalk.h"

namespace {

using partwalk::BadList;
using partwalk::kNoBlock;
using partwalk::Walk;

constexpr uint32_t kBlocks = 64;

std::vector<uint32_t> WalkMap(const std::vector<uint32_t>& bad, const Walk& w) {
    std::vector<uint32_t> map(kBlocks, kNoBlock);
    partwalk::SkipWalk(BadList(bad), w, map);
    return map;
}

Walk Partition(uint32_t start, uint32_t end, int64_t physical, int64_t bound = kBlocks - 1) {
    Walk w;
    w.first = start;
    w.last = end;
    w.physical = physical;
    w.start = start;
    w.bound = bound;
    return w;
}

// Logical blocks first .. first + n - 1 of the map.
std::vector<uint32_t> Slice(const std::vector<uint32_t>& map, uint32_t first, uint32_t n) {
    return {map.begin() + first, map.begin() + first + n};
}

TEST(PartitionWalk, CursorSkipsRunsInsideThePartitionOnly) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t start, end;
        std::vector<uint32_t> want;  // logical start .. end
    };
    const Case cases[] = {
        {"no bad blocks", {}, 0, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"block 3 bad", {3}, 0, 9, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}},
        {"a run of two from block 4", {5, 6}, 4, 9, {4, 7, 8, 9, 10, 11}},
        {"bad at Start shifts every block", {20}, 20, 24, {21, 22, 23, 24, 25}},
        {"listed blocks below Start and after End do not count", {2, 11, 40}, 10, 14, {10, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        const auto map = WalkMap(c.bad, Partition(c.start, c.end, c.start));
        EXPECT_EQ(Slice(map, c.start, c.end - c.start + 1), c.want) << c.name;
        if (c.start > 0) {
            EXPECT_EQ(map[c.start - 1], kNoBlock) << c.name << ": the walk stays inside its logical range";
        }
        EXPECT_EQ(map[c.end + 1], kNoBlock) << c.name;
    }
}

TEST(PartitionWalk, EntriesBelowZeroOrPastTheBoundHaveNoBlock) {
    // A data offset of one block: logical Start lands one block low, below 0.
    auto map = WalkMap({}, Partition(0, 9, -1));
    EXPECT_EQ(map[0], kNoBlock);
    EXPECT_EQ(map[1], 0u);
    EXPECT_EQ(map[9], 8u);
    // Bad blocks push the last entries past the bound: those have none.
    map = WalkMap({60, 61}, Partition(58, 63, 58));
    EXPECT_EQ(Slice(map, 58, 6), (std::vector<uint32_t>{58, 59, 62, 63, kNoBlock, kNoBlock}));
    // A partition's own End as the bound.
    map = WalkMap({12}, Partition(10, 14, 10, 14));
    EXPECT_EQ(Slice(map, 10, 5), (std::vector<uint32_t>{10, 11, 13, 14, kNoBlock}));
    // Nothing when Start > End.
    map = WalkMap({}, Partition(9, 8, 9));
    EXPECT_EQ(map, std::vector<uint32_t>(kBlocks, kNoBlock));
}

TEST(PartitionWalk, PairsInsideTheSpecialRange) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        std::vector<uint32_t> want;  // logical 8 .. 20
    };
    const Case cases[] = {
        {"block 11 bad", {11}, {8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
        {"blocks 10 and 11 bad", {10, 11}, {8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
        {"a later bad block is still skipped", {10, 11, 17}, {8, 9, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23}},
        {"pairs form from the candidate, odd or even", {9}, {8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"no bad blocks", {}, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const Case& c : cases) {
        Walk w = Partition(8, 20, 8);
        w.pairFirst = 10;
        w.pairLast = 13;
        EXPECT_EQ(Slice(WalkMap(c.bad, w), 8, 13), c.want) << c.name;
    }
}

// The whole-list walk with a data offset of one block, partition Start 10,
// End 19: image block 10 + 1 + j carries device block 10 + j.
TEST(PartitionWalk, WholeListWalkNeverPutsDataOnABadBlock) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bad;
        uint32_t length;
        std::vector<uint32_t> want;  // logical 10 .. 19
    };
    const Case cases[] = {
        // Block 9 is passed while a listed block at or above Start remains;
        // logical 15 must then still miss bad block 15.
        {"bad 9 and 15, Length 8", {9, 15}, 8, {10, 11, 12, 13, 14, 16, 17, 18, 19, 20}},
        {"bad 9 and 15, Length 9", {9, 15}, 9, {10, 11, 12, 13, 14, 16, 17, 18, 19, 20}},
        // Nothing listed at or above Start: the low block is not passed, the
        // blocks that are not data keep their places.
        {"bad 9 only", {9}, 8, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {"no bad blocks", {}, 9, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
    };
    for (const Case& c : cases) {
        Walk w = Partition(10, 19, 9);
        w.skip = partwalk::Skip::kWholeListWhileCursor;
        w.dataFirst = 11;
        w.dataLast = 11 + c.length - 1;
        const auto map = WalkMap(c.bad, w);
        EXPECT_EQ(Slice(map, 10, 10), c.want) << c.name;
    }
    // Length 8 ends inside End (logical 18 on block 19); Length 9's last data
    // block, logical 19, lands on block 20, past End.
    Walk w = Partition(10, 19, 9);
    w.skip = partwalk::Skip::kWholeListWhileCursor;
    w.dataFirst = 11;
    w.dataLast = 19;
    EXPECT_EQ(WalkMap({9, 15}, w)[19], 20u);
}

TEST(PartitionWalk, EfsDefaultsWithTwoBadBlocks) {
    std::vector<uint32_t> map(2048, 0x12345678u);
    const partwalk::EfsLayout e{900, 1023, 1023, 2008, 2048, false};
    const std::vector<uint32_t> bad{10, 11, 1030};
    const int64_t last = partwalk::EfsWalk(BadList(bad), e, map);
    EXPECT_EQ(map[9], 9u);
    EXPECT_EQ(map[10], 12u);
    EXPECT_EQ(map[899], 901u);
    for (uint32_t g = 900; g < 1023; ++g) ASSERT_EQ(map[g], kNoBlock) << g;
    EXPECT_EQ(map[1023], 1023u);
    EXPECT_EQ(map[1029], 1029u);
    EXPECT_EQ(map[1030], 1031u);
    EXPECT_EQ(map[2007], 2008u);
    EXPECT_EQ(last, 2008);
    EXPECT_EQ(map[2008], 0x12345678u) << "nothing past the job's block count";
}

TEST(PartitionWalk, EfsGapContinuingTheBootPartition) {
    // Boot size 10, image start 14, device start 14, block 5 bad.
    std::vector<uint32_t> map(64, 0);
    const partwalk::EfsLayout e{10, 14, 14, 20, 64, true};
    const std::vector<uint32_t> bad{5};
    partwalk::EfsWalk(BadList(bad), e, map);
    EXPECT_EQ(Slice(map, 0, 15), (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, kNoBlock, 14}));
    // Without the continuation the gap has no blocks.
    const partwalk::EfsLayout plain{10, 14, 14, 20, 64, false};
    partwalk::EfsWalk(BadList(bad), plain, map);
    EXPECT_EQ(Slice(map, 10, 5), (std::vector<uint32_t>{kNoBlock, kNoBlock, kNoBlock, kNoBlock, 14}));
}

TEST(PartitionWalk, EfsRegionPastTheDeviceAndWithoutAGap) {
    // The region is not bounded by the device: the last blocks have none,
    // and the answer says how far it ran.
    std::vector<uint32_t> map(64, 0);
    const std::vector<uint32_t> bad{60};
    EXPECT_EQ(partwalk::EfsWalk(BadList(bad), {4, 4, 8, 60, 64, false}, map), 64);
    EXPECT_EQ(map[55], 59u);
    EXPECT_EQ(map[56], 61u);
    EXPECT_EQ(map[58], 63u);
    EXPECT_EQ(map[59], kNoBlock);
    // Image start below the boot/code size: the region begins at logical 6,
    // still on the device start block; an empty map only works it out.
    partwalk::EfsWalk(BadList(), {6, 4, 10, 12, 64, false}, map);
    EXPECT_EQ(Slice(map, 4, 3), (std::vector<uint32_t>{4, 5, 10}));
    EXPECT_EQ(partwalk::EfsWalk(BadList(), {6, 4, 10, 12, 64, false}, {}), 15);
}

}  // namespace
