// A model of the FlashFX Pro 3.0 block-map layout written from its
// description, for the scheme and end-to-end tests: the reserved-area map of
// both placement rules, the BMP page byte by byte, the block codes of its
// spare area, and where each image block lands on a socket.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "DclEcc.h"
#include "MonahansEcc.h"

namespace ffxmodel {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFree = 0xFFFFFFFFu, kBad = 0x7FFFFFFEu, kBmp = 0x7FFFFFFFu;

struct Geometry {
    uint32_t blocks = 2048, pages = 64, main = 2048, spare = 128;
    bool wide = false;
    uint32_t Page() const { return main + spare; }
    uint32_t Entries() const { return (main - 32) / 4; }
};

inline uint32_t Odd32(uint32_t v) {
    v &= 0x7FFFFFFFu;
    return std::popcount(v) % 2 == 0 ? v | 0x80000000u : v;
}
inline uint16_t Odd16(uint32_t v) {
    v &= 0x7FFFu;
    return static_cast<uint16_t>(std::popcount(v) % 2 == 0 ? v | 0x8000u : v);
}

// The map of a socket: entries k = block D - 1 - k, the lower BMP block and
// each bad user block's replacement. Empty when the socket fails.
struct Map {
    std::vector<uint32_t> entries;  // R entries
    uint32_t bmpLower = 0;
    std::map<uint32_t, uint32_t> replacement;
};

// Scheme 76: reserved bad blocks marked, the pair at the highest two
// adjacent free blocks (not the lowest two of the area), then the free
// blocks from the top down to the bad user blocks in ascending order.
inline std::optional<Map> TopMap(const std::set<uint32_t>& bad, uint32_t dev, uint32_t r) {
    if (bad.size() + 2 > r) return std::nullopt;
    Map m;
    m.entries.assign(r, kFree);
    const uint32_t last = dev - 1;
    for (uint32_t b : bad)
        if (b >= dev - r) m.entries[last - b] = kBad;
    std::optional<uint32_t> pair;
    for (uint32_t k = 0; k + 2 < r && !pair; ++k)
        if (m.entries[k] == kFree && m.entries[k + 1] == kFree) pair = k;
    if (!pair) return std::nullopt;
    m.entries[*pair] = m.entries[*pair + 1] = kBmp;
    m.bmpLower = last - *pair - 1;
    uint32_t k = 0;
    for (uint32_t b : bad) {
        if (b >= dev - r) continue;
        while (k < r && m.entries[k] != kFree) ++k;
        if (k == r) return std::nullopt;
        m.entries[k] = 0x80000000u + b;
        m.replacement[b] = last - k;
    }
    return m;
}

// Schemes 142 and 141: one entry after the other from the top, the pair
// first (a bad block directly below the top block gives up both), then per
// bad block from `from` below the area a replacement on the next good block
// down. 141 enters b - from with odd parity.
inline std::optional<Map> SequentialMap(const std::set<uint32_t>& bad, uint32_t dev, uint32_t r, uint32_t from = 0,
                                        bool relative = false) {
    if (bad.size() + 2 > r) return std::nullopt;
    Map m;
    const uint32_t last = dev - 1;
    uint32_t top = last;
    // Give up blocks from the top while the top block or the one below it is bad.
    while (bad.count(top) != 0 || bad.count(top - 1) != 0) {
        if (bad.count(top) != 0) {
            m.entries.push_back(kBad);
            top -= 1;
        } else {
            m.entries.push_back(kBad);
            m.entries.push_back(kBad);
            top -= 2;
        }
    }
    m.entries.push_back(kBmp);
    m.entries.push_back(kBmp);
    m.bmpLower = top - 1;
    for (uint32_t b : bad) {
        if (b < from || b >= dev - r) continue;
        while (bad.count(last - m.entries.size()) != 0) m.entries.push_back(kBad);
        m.replacement[b] = last - static_cast<uint32_t>(m.entries.size());
        m.entries.push_back(relative ? Odd32(b - from) : 0x80000000u + b);
    }
    if (m.entries.size() > r) return std::nullopt;
    m.entries.resize(r, kFree);
    return m;
}

inline void Put(Bytes& p, uint32_t at, uint64_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Page 0 of BMP copy c as the device receives it (8-bit order unless wide).
inline Bytes BmpPage(const Geometry& g, uint32_t v1, uint16_t v2, uint16_t v3, uint32_t copy,
                     const std::vector<uint32_t>& entries) {
    Bytes p(g.Page(), 0xFF);
    const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::copy(sig, sig + 8, p.begin());
    Put(p, 8, v1, 4);
    Put(p, 12, v2, 2);
    Put(p, 14, copy == 0 ? 0 : 0xFFFF, 2);
    Put(p, 16, v1, 4);
    Put(p, 20, v2, 2);
    Put(p, 22, g.main <= 512 ? 512 : 2048, 2);
    Put(p, 26, v3, 2);
    Put(p, 28, v3, 2);
    for (size_t k = 0; k < entries.size(); ++k) Put(p, 32 + 4 * static_cast<uint32_t>(k), entries[k], 4);
    return p;
}

// Scheme 76's header values on a geometry.
inline std::array<uint32_t, 3> Header76(const Geometry& g) {
    const uint32_t r = (g.blocks * 24) >> 10;
    const uint64_t blockBytes = uint64_t{g.main} * g.pages;
    uint32_t code = static_cast<uint16_t>(blockBytes);
    for (uint32_t e = 15; e <= 21; ++e)
        if (blockBytes == uint64_t{1} << e) code = e;
    return {Odd32(g.blocks - r), Odd16(code), Odd16(r)};
}

// Scheme 141's header values for F = device blocks - file-system start.
inline std::array<uint32_t, 3> Header141(const Geometry& g, uint32_t fsStart) {
    const uint32_t f = g.blocks - fsStart, share = (3 * f) >> 7;
    return {Odd32(f - share), Odd16((g.main * g.pages) & 0xFFFF), Odd16(share)};
}

inline void PairSwap(Bytes& p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

// Scheme 142's spare codes on a page in 8-bit order.
inline void AddMonahansEcc(Bytes& p, const Geometry& g) {
    for (uint32_t i = 0; i < g.main / 512; ++i) {
        uint8_t ecc[6];
        ECC_Monahans_6BYTE(std::span<const uint8_t, 512>(p.data() + 512 * i, 512), std::span<uint8_t, 6>(ecc, 6), 1);
        std::copy(ecc, ecc + 6, p.begin() + g.main + 40 + 6 * i);
    }
}

// Scheme 210's spare finish on a page in 8-bit order.
inline void AddFx41Spare(Bytes& p, const Geometry& g, uint32_t ecc1, uint32_t ecc2, uint32_t status, bool hwEcc) {
    if (status < g.spare) p[g.main + status] = 0x0F;
    if (hwEcc) return;
    const uint32_t gap = ecc1 > ecc2 ? ecc1 - ecc2 : ecc2 - ecc1;
    for (uint32_t i = 0; i < g.main / 512 && 3 * i + 3 <= gap; ++i) {
        const auto e = DclEccBytes(DclEccGenerate(std::span<const uint8_t>(p.data() + 512 * i, 512)));
        for (uint32_t at : {ecc1, ecc2})
            if (at + 3 * i + 3 <= g.spare) std::copy(e.begin(), e.end(), p.begin() + g.main + at + 3 * i);
    }
}

}  // namespace ffxmodel
