// Zone skips: the device is cut into zones of 1024 physical blocks, each
// holding 1000 logical blocks (zone 0 may hold `zone0Extra` more), and a
// bad block moves data only within its own zone, so every zone keeps its
// own spare blocks. Logical block b of zone z starts at physical
// b + 24 z - zone0Extra (zone 0: at b) and is pushed past the zone's bad
// blocks by the skip rule counted from the zone's first block.
//
// A socket with more than `zoneBadLimit` listed bad blocks in one zone
// fails (the zone would overflow into the next one, or past the device).
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

struct ZoneSkipKind {
    const char* file;
    const char* dtorTrace;
    uint32_t zone0Extra;    // logical blocks zone 0 holds beyond 1000
    uint32_t zoneBadLimit;  // more listed bad blocks than this in a zone fail the socket
};

class ZoneSkip : public BadBlockMgr {
public:
    static constexpr uint32_t kZoneBlocks = 1024;
    static constexpr uint32_t kZoneLogical = 1000;
    static constexpr uint32_t kZoneSpare = kZoneBlocks - kZoneLogical;

    template <class... Args>
    explicit ZoneSkip(const ZoneSkipKind& kind, Args... args)
        : BadBlockMgr(args...), m_kind(kind), m_zones(static_cast<uint16_t>(m_dev_blocks / kZoneBlocks)) {}

    // Refuses a device of fewer than 1024 blocks, then the base Initialize.
    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    // min(image blocks, device blocks - (24 zones - zone0Extra)).
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;  // NumBlocksProgGet()
    // The base checks; then the zone check of every socket still in the job.
    bool BadBlocksReadNotify() override;
    ~ZoneSkip() override;

private:
    const ZoneSkipKind& m_kind;
    uint16_t m_zones;
};
