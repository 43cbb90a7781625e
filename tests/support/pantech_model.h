// A small model of the Pantech system-block scheme (118): the map of the
// three areas over a socket's bad blocks, the system area with its
// records, and the eight sector-interleaved system pages. Written from the
// layout; the sector code itself is tested on its own.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "PantechSectorCode.h"

namespace pantechmodel {

using BadSet = std::set<uint32_t>;
using Bytes = std::vector<uint8_t>;

struct Sizes {
    uint32_t boot, data1, data2;
};

inline void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// ---- the model ----

struct Model {
    std::vector<uint32_t> map = std::vector<uint32_t>(2048, 0xFFFFFFFFu);  // logical -> physical
    std::vector<uint32_t> record[3];                                      // bad blocks met, in order
};

inline Model MapOf(const BadSet& bad, const Sizes& z) {
    Model m;
    const uint32_t first[3] = {0, 384, 1024}, count[3] = {z.boot, z.data1, 2008 - 1024};
    for (uint32_t a = 0; a < 3; ++a) {
        uint32_t j = first[a];
        for (uint32_t l = first[a]; l < first[a] + count[a]; ++l) {
            for (; bad.count(j) != 0; ++j) m.record[j >= 1024 ? 2 : j >= 384 ? 1 : 0].push_back(j);
            m.map[l] = j++;
        }
    }
    return m;
}

inline Bytes SystemArea(const Model& m) {
    Bytes a(16384, 0xFF);
    const char ver[] = "OKNFS_SYS_FAT_100S";
    std::memcpy(a.data(), ver, sizeof ver);
    std::memcpy(a.data() + 15872, ver, sizeof ver);
    const uint32_t words[][2] = {{512, 3},      {516, 13},   {520, 11},    {528, 0x00010001}, {532, 16},
                                 {536, 6128},   {692, 0x00010001},         {696, 6144},       {700, 10240},
                                 {856, 0x00010001},          {860, 16384}, {864, 16384}};
    for (const auto& w : words) Le32(a.data() + w[0], w[1]);
    for (uint32_t k = 0; k < 3; ++k) {
        uint8_t* r = a.data() + 2560 + 2048 * k;
        std::memcpy(r, "OKNFS1S0", 8);
        std::memcpy(r + 2040, "OKNFS1S0", 8);
        Le32(r + 8, static_cast<uint32_t>(m.record[k].size()));
        for (size_t t = 0; t < m.record[k].size(); ++t) Le32(r + 12 + 4 * t, m.record[k][t] * 16);
    }
    return a;
}

// Page p of the system block, pageBytes long.
inline Bytes SystemPage(const Bytes& area, uint32_t p, uint32_t pageBytes) {
    Bytes page(pageBytes, 0xFF);
    for (uint32_t q = 0; q < 4; ++q) {
        uint8_t msg[520];
        std::memcpy(msg, area.data() + 2048 * p + 512 * q, 512);
        std::memset(msg + 512, 0xFF, 8);
        if (q == 0 && p < 2) std::memcpy(msg + 512, area.data() + 2048 * p + 2000, 4);
        uint8_t* sector = page.data() + 528 * q;
        for (uint32_t i = 0; i < 520; ++i) sector[i] = msg[(i / 4) * 4 + 3 - i % 4];
        pantech::EncodeSector(std::span<const uint8_t, 520>(sector, 520), std::span<uint8_t, 8>(sector + 520, 8));
    }
    return page;
}

// Physical block -> the logical block it holds: the mapped blocks of the
// image that the areas' sizes select.
inline std::map<uint32_t, uint32_t> Placed(const Model& m, const Sizes& z, uint64_t imageBlocks) {
    std::map<uint32_t, uint32_t> at;
    const uint32_t ends[3] = {z.boot, 384 + z.data1, 1024 + z.data2};
    for (uint32_t l = 0; l < 2048; ++l) {
        const bool selected = l < ends[0] || (l >= 384 && l < ends[1]) || (l >= 1024 && l < ends[2]);
        if (m.map[l] != 0xFFFFFFFFu && selected && l < imageBlocks) at[m.map[l]] = l;
    }
    return at;
}

}  // namespace pantechmodel
