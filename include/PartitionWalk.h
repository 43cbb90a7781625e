// The partition walks: where each logical block of a partition lands on one
// socket, given that socket's bad-block list in the ascending order the
// power-up scan reports it. Pure routines over a list and a map; no host, no
// device.
//
// A map holds one u32 physical block per logical block; kNoBlock (all ones)
// means the logical block has no physical block on that socket. A walk
// never stores a block below 0 or above its bound: such entries are
// kNoBlock, so nothing at or beyond the device ever reaches a job.
#pragma once
#include <cstdint>
#include <span>

#include "BadBlockMgr.h"

namespace partwalk {

inline constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// A socket's bad-block list: the scheme base's entries or plain block numbers.
class BadList {
public:
    BadList() = default;
    BadList(const BadBlockMgr::BB_LIST_ENTRY* entries, uint32_t count) : m_entries(entries), m_count(count) {}
    explicit BadList(std::span<const uint32_t> blocks)
        : m_blocks(blocks.data()), m_count(static_cast<uint32_t>(blocks.size())) {}

    uint32_t size() const { return m_entries == nullptr && m_blocks == nullptr ? 0 : m_count; }
    uint32_t operator[](uint32_t i) const { return m_entries != nullptr ? m_entries[i].block : m_blocks[i]; }
    // Anywhere in the list.
    bool Contains(int64_t block) const;
    // Entries x with lo <= x <= hi.
    uint32_t CountIn(uint32_t lo, uint32_t hi) const;

private:
    const BadBlockMgr::BB_LIST_ENTRY* m_entries = nullptr;
    const uint32_t* m_blocks = nullptr;
    uint32_t m_count = 0;
};

// How a walk passes over listed blocks.
enum class Skip : uint8_t {
    // A cursor into the list: entries below the partition's Start are passed
    // first, then, for each logical block, a run of entries equal to the
    // physical candidate moves candidate and cursor on together.
    kCursor,
    // The list searched whole for the candidate, but only while the cursor
    // (entries below Start passed, one step per block skipped) has not run
    // out; a data block is never placed on a listed block either way.
    kWholeListWhileCursor,
};

struct Walk {
    int64_t first = 0;     // first logical block
    int64_t last = -1;     // last logical block, inclusive; nothing when last < first
    int64_t physical = 0;  // candidate for `first` before any skip (Start, or Start - D)
    uint32_t start = 0;    // list entries below it are passed first
    int64_t bound = -1;    // highest physical block an entry may take
    Skip skip = Skip::kCursor;
    // Data blocks: kWholeListWhileCursor never puts one on a listed block.
    int64_t dataFirst = 1, dataLast = 0;
    // Logical blocks mapped in pairs (both blocks of a pair good); pairFirst
    // must be reached from `first` one block at a time and the run must have
    // an even number of blocks. pairLast < pairFirst: no pairs.
    int64_t pairFirst = 1, pairLast = 0;
};

// Fills map[first .. last] (entries outside the map are left out) and
// returns the candidate after the last logical block.
int64_t SkipWalk(const BadList& bad, const Walk& walk, std::span<uint32_t> map);

// The EFS layout of one socket: a boot/code region at the bottom, skipping
// bad blocks; a gap in the image that has no physical block, or continues the
// boot region below the file-system start; the file-system region from the
// device start block up, skipping bad blocks.
struct EfsLayout {
    uint32_t bootBlocks = 0;    // logical 0 .. bootBlocks - 1 from physical 0
    uint32_t imageStart = 0;    // the file-system region starts at logical max(bootBlocks, imageStart)
    uint32_t deviceStart = 0;   // ... on physical deviceStart
    uint32_t logicalEnd = 0;    // the region ends before this logical block (the job's block count)
    uint32_t deviceBlocks = 0;  // entries at or beyond it are kNoBlock
    bool gapContinuesBoot = false;  // gap blocks take the good blocks behind the boot region, below deviceStart
};

// Fills map (empty: only works the layout out). Returns the physical block
// the region's last logical block lands on, before the device bound
// (deviceStart - 1 for an empty region).
int64_t EfsWalk(const BadList& bad, const EfsLayout& layout, std::span<uint32_t> map);

}  // namespace partwalk
