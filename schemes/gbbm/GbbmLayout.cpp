// The shared GBBM areas, RBA placement and page pieces (layout in GbbmLayout.h).
#include "GbbmLayout.h"

#include <cstdio>
#include <cstring>

namespace gbbm {

const char* AreaFault(const Areas& a, uint32_t devBlocks, uint32_t imgBlocks) {
    const uint64_t rbaEnd = uint64_t{a.rbaStart} + a.rbaSize;
    if (imgBlocks > devBlocks) return "Image blks exceed device blks";
    if (a.ubaStart >= devBlocks) return "UBA area exceeds device size.";
    if (rbaEnd > devBlocks) return "RBA area exceeds device size.";
    if (rbaEnd != devBlocks) return "RBA area is not at the end of the device";
    if (a.rbaStart <= a.ubaStart && a.ubaStart <= rbaEnd) return "UBA start block is in RBA area.";
    if (a.unlockedStart < a.ubaStart) return "Start of second partition is below UBA start";
    if (a.unlockedStart >= a.rbaStart) return "Start of second partition overlaps with RBA area";
    return nullptr;
}

const char* RbaSizeFault(uint32_t rbaSize, uint32_t pcbBlocks, uint32_t devBlocks, bool listsMade,
                         uint32_t listsMax, char* line, size_t lineBytes) {
    if (rbaSize < pcbBlocks) {
        std::snprintf(line, lineBytes, "RBA area: Number of blocks %u is below the %u control blocks", rbaSize,
                      pcbBlocks);
        return line;
    }
    // Never more than the device: the lists are made before the area checks.
    if (rbaSize > devBlocks) return "RBA area exceeds device size.";
    if (listsMade && rbaSize - pcbBlocks > listsMax) {
        std::snprintf(line, lineBytes, "RBA area: Number of blocks %u exceeds the %u blocks of the first setup",
                      rbaSize, listsMax + pcbBlocks);
        return line;
    }
    return nullptr;
}

namespace {

bool Listed(std::span<const BadBlockMgr::BB_LIST_ENTRY> list, int64_t block) {
    for (const auto& e : list)
        if (e.block == block) return true;
    return false;
}

// The next block from `at` in `step` direction that is not listed, staying
// inside [floor, ceiling]; floor - 1 or ceiling + 1 when there is none.
int64_t Good(std::span<const BadBlockMgr::BB_LIST_ENTRY> list, int64_t at, int step, int64_t floor,
             int64_t ceiling) {
    while (at >= floor && at <= ceiling && Listed(list, at)) at += step;
    return at;
}

}  // namespace

bool PlaceRba(std::span<BadBlockMgr::BB_LIST_ENTRY> list, const Areas& a, uint32_t devBlocks,
              std::span<uint32_t> low, std::span<uint32_t> high) {
    const int64_t floor = a.rbaStart, ceiling = int64_t{devBlocks} - 1;
    int64_t top = ceiling, bottom = floor;
    for (uint32_t& h : high) {
        top = Good(list, top, -1, floor, ceiling);
        if (top < floor) return false;
        h = static_cast<uint32_t>(top--);
    }
    for (uint32_t& l : low) {
        bottom = Good(list, bottom, +1, floor, ceiling);
        if (bottom > ceiling) return false;
        l = static_cast<uint32_t>(bottom++);
    }
    for (auto& e : list) {
        if (e.block < a.lockedFloor) continue;
        if (e.block < a.unlockedStart) {
            top = Good(list, top, -1, floor, ceiling);
            if (top < floor) return false;
            e.aux = static_cast<uint32_t>(top--);
        } else if (e.block < a.rbaStart) {
            bottom = Good(list, bottom, +1, floor, ceiling);
            if (bottom > ceiling) return false;
            e.aux = static_cast<uint32_t>(bottom++);
        } else {
            e.aux = e.block;
        }
    }
    // The last block taken from the bottom must lie below the last one taken
    // from the top.
    return bottom - 1 < top + 1;
}

void Signature(std::span<uint8_t> page, const char (&name)[9], uint32_t block) {
    std::memcpy(page.data(), name, 8);
    page[8] = 0x01;
    page[9] = 0x00;
    page[10] = static_cast<uint8_t>(block);
    page[11] = static_cast<uint8_t>(block >> 8);
    std::memset(page.data() + 12, 0x00, 8);
}

namespace {
bool InArea(uint32_t block, const Areas& a, MapArea area) {
    return area == MapArea::kLocked ? block >= a.lockedFloor && block < a.unlockedStart
                                    : block >= a.unlockedStart && block < a.rbaStart;
}
}  // namespace

uint32_t MapEntries(std::span<const BadBlockMgr::BB_LIST_ENTRY> list, const Areas& a, MapArea area) {
    uint32_t n = 0;
    for (const auto& e : list) n += InArea(e.block, a, area) ? 1u : 0u;
    return n;
}

void Map(std::span<uint8_t> main, uint32_t sectors, std::span<const BadBlockMgr::BB_LIST_ENTRY> list,
         const Areas& a, MapArea area) {
    static constexpr uint8_t kHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
    for (uint32_t s = 0; s < sectors; ++s) std::memcpy(main.data() + s * kSectorBytes, kHeader, 4);
    uint32_t n = 0;
    for (const auto& e : list) {
        if (!InArea(e.block, a, area)) continue;
        uint8_t* p = main.data() + (n / kMapEntriesPerSector) * kSectorBytes + 4 + 4 * (n % kMapEntriesPerSector);
        const uint32_t r = e.aux - a.rbaStart;
        p[0] = static_cast<uint8_t>(e.block), p[1] = static_cast<uint8_t>(e.block >> 8);
        p[2] = static_cast<uint8_t>(r), p[3] = static_cast<uint8_t>(r >> 8);
        ++n;
    }
}

void SpareSmall8(std::span<uint8_t, 16> spare, std::span<const uint8_t, kSectorBytes> main, uint32_t kind,
                 uint32_t pageNumber) {
    if (kind == 1) return;
    const Ecc3 ecc = EccCompute3(main, false);
    const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, ecc[0], ecc[1], ecc[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t at = 0;
    if (NumberedKind(kind)) {
        spare[0] = static_cast<uint8_t>(pageNumber);
        spare[1] = static_cast<uint8_t>(pageNumber >> 8);
        spare[2] = static_cast<uint8_t>(pageNumber >> 16);
        at = 3;
    }
    std::memcpy(spare.data() + at, tail, sizeof tail);
}

void SpareSmall16(std::span<uint8_t, 32> spare) {
    spare[5] = 0xFE;
    spare[21] = 0xFE;
}

void SwapPairs(std::span<uint8_t> bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
}

}  // namespace gbbm
