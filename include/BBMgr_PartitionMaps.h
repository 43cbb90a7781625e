// What every partition scheme shares: four per-socket block maps in host
// memory (one u32 physical block per logical block, all ones = none), the
// special bad-block mark table, the per-partition spare-block check with its
// event-log line and socket report, the map-time assertions and the walk of
// one partition (PartitionWalk.h). It prints nothing of its own: each scheme
// class writes its own destructor line, then this layer gives the maps and
// the table back.
//
// Base is BBMgr_Qualcomm or BBMgr_Skip, the class the scheme's chain names.
#pragma once
#include <cstdint>
#include <span>

#include "BBMgr_Qualcomm.h"
#include "BBMgr_Skip.h"
#include "PartitionWalk.h"

namespace partlayer {

inline constexpr uint32_t kUnused = 0xFFFFFFFFu;  // a Start that marks a partition unused

// Where a scheme's errors and its too-few-spare-blocks line come from.
struct SchemeTexts {
    const char* file;       // source file every error names
    const char* shortLine;  // "Not enough blocks in partition %d on ..." with the partition and socket number
    uint16_t endAssertLine = 0;    // lines of the two map-time assertions where they are fixed (0: the layer's)
    uint16_t startAssertLine = 0;
};

// One used partition as a walk sees it (device blocks).
struct Partition {
    int number = 0;  // the partition number its line shows
    uint32_t start = 0, end = 0, length = 0;
    uint32_t span = 0;           // End - Start + 1, modulo 2^32
    int64_t physical = 0;        // candidate of logical Start: Start, or Start - data offset
    int64_t dataFirst = 1;       // logical blocks that carry data (dataLast < dataFirst: none)
    int64_t dataLast = 0;
    int64_t bound = 0;           // highest physical block an entry may take
    partwalk::Skip skip = partwalk::Skip::kCursor;
    int64_t pairFirst = 1, pairLast = 0;  // logical blocks mapped in pairs
    bool signedSpareCheck = false;        // count - (span - Length) > 0 as signed, else count > span - Length unsigned
};

// A partition mapped in place from its Start, every one of its Length
// blocks carrying data, entries up to `bound`.
inline Partition InPlace(uint32_t number, uint32_t start, uint32_t end, uint32_t length, uint32_t span,
                         int64_t bound) {
    Partition p;
    p.number = static_cast<int>(number);
    p.start = start;
    p.end = end;
    p.length = length;
    p.span = span;
    p.physical = start;
    p.dataFirst = start;
    p.dataLast = int64_t{start} + length - 1;
    p.bound = bound;
    return p;
}

// The key names of a partition set: printf formats with the key number.
struct KeyNames {
    const char* start;
    const char* end;
    const char* length;
    int firstNumber;  // the key number of partition index 0
};

// How the used partitions must lie for a scheme's selection to hold.
enum class Order : uint8_t {
    kAny,              // only: no two used Start ... End ranges overlap
    kAscending,        // ascending and not overlapping
    kAscendingPrefix,  // the used ones are partitions 1 .. k, k >= 1, ascending, not overlapping
};

// A partition set in device blocks, as read.
struct PartitionSet {
    std::span<const uint32_t> start, end, length;
    uint32_t count;
    bool allUsed;  // no unused marker (Start all ones counts as used)
};

// Refuses a partition set that the scheme cannot lay out: a used Start
// beyond the device ("Partition Start Address is invalid value."), data
// beyond the device or wrapping 32 bits, or a Length above span - D
// ("Partition Length is invalid value."), overlapping or (by order) badly
// ordered used partitions, no used partition where one is needed
// ("Unexpected setting for %s" with the Start key). Raises 553.
void CheckPartitionSet(FlashProgAPI& host, const char* file, const KeyNames& keys, const PartitionSet& set,
                       uint32_t devBlocks, uint32_t dataOffsetBlocks, Order order);

[[noreturn]] void Raise(FlashProgAPI& host, uint32_t code, uint16_t line, const char* file, const char* msg);
// 553 "Unexpected setting for %s".
[[noreturn]] void RaiseUnexpected(FlashProgAPI& host, uint16_t line, const char* file, const char* key);
// A key name formed from a format and a number.
struct KeyName {
    char text[64];
    KeyName(const char* format, int number);
};

// The geometry a mark table follows.
struct MarkGeometry {
    uint32_t wordSize;   // bytes per bus word
    uint32_t mainWords;  // main-area words per page
};

// The mark keys "Special BB Mark Valid", "Bad Block Marker Offset" and
// "Bad Block Mark Masks" (optional, 0 when not set).
struct MarkKeys {
    uint32_t valid = 0, offset = 0, masks = 0;
};
MarkKeys ReadMarkKeys(FlashProgAPI& host);

// A mark table of `entries` entries in host memory, entries - 1 the end code
// 15, marked by the keys: on an 8-bit bus entry 0 (and 5 with 512 main words)
// and, when Valid, entry [Offset] get 3; on a 16-bit bus entry 0 (and 5 with
// 256 main words) get 1, [Offset] too when Valid, then Masks 1 or 2 turn
// those into 3 or 5. Raises 553 for another bus width, for an Offset at or
// past the end entry when Valid, and when the memory cannot be had.
uint16_t* KeyedMarkTable(FlashProgAPI& host, const char* file, uint32_t entries, const MarkGeometry& g,
                         const MarkKeys& keys);

// A fixed table by bus width, copied into `bytes` of host memory (the rest
// zero). quietNoMemory: no memory gives no table and no error; else 553.
struct FixedMarks {
    uint32_t bytes = 0;
    std::span<const uint16_t> bus8, bus16;
    bool quietNoMemory = false;
};
uint16_t* FixedMarkTable(FlashProgAPI& host, const char* file, const FixedMarks& fixed, uint32_t wordSize);

// The 64-code mark table of the NFC partition schemes: on an 8-bit bus
// entries 0 and 53 = 3 and entry 54 = 15 (spare bytes 0 and 53), on a 16-bit
// bus entries 0 and 5 = 1 and entry 6 = 15; every other entry 0. A bus word
// of another size leaves the table all 0 (the schemes refuse it first).
inline constexpr uint32_t kNfcMarkCodes = 64;
void NfcMarkCodes(std::span<uint16_t, kNfcMarkCodes> table, uint32_t wordSize);

}  // namespace partlayer

template <class Base>
class BBMgr_PartitionMaps : public Base {
public:
    using Base::Base;
    using Base::BlockNumTranslate;

    // physical[i] = map i at block; none for a block beyond the device or a
    // socket without a map.
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    int HasSpecialBBmark() override { return m_special_bbmark_p != nullptr; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }
    ~BBMgr_PartitionMaps() override;

protected:
    // Takes each map still absent (device blocks x 4 bytes) and fills it with
    // all ones; 545 naming the maps when the host has no memory for one.
    void MapsAllocate(const char* file);
    void MapReset(uint32_t socket);
    partwalk::BadList SocketList(uint32_t socket) const;

    // The spare-block check of one partition on one socket: too many listed
    // bad blocks in Start ... End for its spare blocks posts the scheme's
    // line and reports the socket (READ, its bit, address 0, expected 1; the
    // answer is not used). Returns whether it did.
    bool SpareCheck(uint32_t socket, const partlayer::Partition& p, const partlayer::SchemeTexts& texts,
                    uint32_t count);
    void ReportShort(uint32_t socket, int number, const partlayer::SchemeTexts& texts);
    // The assertions (End below the device, Start not negative), the walk,
    // then: data that does not end inside Start ... End fails the socket
    // with the same line and report, unless `reported` already.
    void WalkPartition(uint32_t socket, const partlayer::Partition& p, const partlayer::SchemeTexts& texts,
                       const partwalk::BadList& bad, bool reported);
    // Count, check and walk; returns the count.
    uint32_t MapPartition(uint32_t socket, const partlayer::Partition& p, const partlayer::SchemeTexts& texts,
                          const partwalk::BadList& bad);

    uint32_t* m_dwBlockMap[4] = {};
    uint16_t* m_special_bbmark_p = nullptr;
};

extern template class BBMgr_PartitionMaps<BBMgr_Skip>;
extern template class BBMgr_PartitionMaps<BBMgr_Qualcomm>;
