/*
 * Places logical blocks zone by zone and judges the sockets against the same zones.
 * BlockNumTranslate checks its result only against the device end, so keeping data inside a zone
 * rests on BadBlocksReadNotify failing sockets that exceed the zone limit.
 */
#include "schemes/skip/ZoneSkip.h"

#include <cstdio>

#include "LM_Phapi.h"
#include "schemes/skip/SkipParts.h"
#include "seams/console.h"

ZoneSkip::~ZoneSkip() { dbgprintf("%s", m_kind.dtorTrace); }

void ZoneSkip::Initialize() {
    if (m_zones == 0)
        skipparts::Raise(m_host_p, m_kind.file, ERR_SPECIAL_FEATURE, __LINE__,
                         "Device does not contain the correct number of blocks for this method");
    BadBlockMgr::Initialize();
}

uint32_t ZoneSkip::NumBlocksProgGet() {
    // With 2048 blocks, 2 zones and zone0Extra 0, 48 blocks stay in reserve and room is 2000.
    const uint32_t room = m_dev_blocks - (kZoneSpare * m_zones - m_kind.zone0Extra);
    return m_img_blocks < room ? m_img_blocks : room;
}

uint32_t ZoneSkip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void ZoneSkip::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    const uint32_t extra = m_kind.zone0Extra;
    // Blocks below extra are caught first because the unsigned block - extra would wrap around.
    // With extra 10, block 1010 gives zone 1 and first = 1010 + 24 - 10 = 1024, the first block of
    // that zone.
    const uint32_t zone = block < extra ? 0 : (block - extra) / kZoneLogical;
    const uint32_t first = zone == 0 ? block : block + kZoneSpare * zone - extra;
    for (uint32_t i = 0; i < 4; ++i) {
        // The skip rule from the zone's first block, started at the candidate.
        const uint64_t p = SkipRuleBlock(i, first, kZoneBlocks * zone);
        physical[i] = p < m_dev_blocks ? static_cast<uint32_t>(p) : NoPhysicalBlock(i, block);
    }
}

bool ZoneSkip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    // A socket the base checks failed is out of the job now (the host takes a
    // reported socket out); a socket never in the job has an empty list.
    const unsigned inJob = LM_Phapi::ActiveDUTMaskGet();
    bool stop = false;
    for (uint32_t i = 0; i < 4; ++i) {
        if ((inJob & (1u << i)) == 0) continue;
        for (uint32_t z = 0; z < m_zones; ++z) {
            uint32_t count = 0;
            for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
                const uint32_t b = m_bad_blk_list_p[i][k].block;
                if (b >= kZoneBlocks * z && b < kZoneBlocks * (z + 1)) ++count;
            }
            // A count equal to the limit still passes.
            if (count <= m_kind.zoneBadLimit) continue;
            char line[80];
            std::snprintf(line, sizeof line, "Too many bad blocks in DUT%d (Zone %d: %d blks)", static_cast<int>(i + 1),
                          static_cast<int>(z), static_cast<int>(count));
            m_host_p->EvtLogPost(line);
            // A false answer from MisCompare only sets stop, so the remaining sockets are still
            // judged; the break below limits each socket to one report.
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
            break;
        }
    }
    return stop;
}
