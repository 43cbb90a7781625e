// A model of what scheme 174 leaves on a socket, written from its layout:
// where each logical block goes, and the pages of the five system blocks
// (two-bit table, 16-bit block map, spare ECC and markers), as the buffers
// the algorithm sends (a 16-bit bus: byte 2k is the high half of word k).
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BBSectorCode.h"

namespace motomodel {

using Bad = std::set<uint32_t>;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Geo {
    uint32_t m = 2048, I = 2048, X = 40, mainBytes = 2048, spareBytes = 128;
    bool wide = false;  // 16-bit bus
    uint32_t PageBytes() const { return mainBytes + spareBytes; }
    uint32_t D() const { return I - X; }
    uint32_t PoolStart() const { return m - X - 5; }
    uint32_t TablePages() const { return (m + 4 * mainBytes - 1) / (4 * mainBytes); }
    uint32_t MapPages() const {
        uint32_t n = 2 * m / mainBytes;
        if (n < 1024 && mainBytes / (wide ? 2 : 1) > 512) ++n;
        const uint32_t need = (2 * m + mainBytes - 1) / mainBytes;
        return n < need ? need : n;
    }
};

inline const char* const kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};  // NFI BBT0 BBT1 BBM0 BBM1

// The n-th good block from the top (n = 1 ...).
inline uint32_t GoodFromTop(const Geo& g, const Bad& bad, uint32_t n) {
    for (uint32_t b = g.m; b > 0; --b)
        if (bad.count(b - 1) == 0 && --n == 0) return b - 1;
    return kNone;
}

// Bad data blocks (up to m - X - 6) and the pool block each gets: the
// (j + 1)-th good pool block for the bad block at index j of the list.
inline std::map<uint32_t, uint32_t> Replacements(const Geo& g, const Bad& bad) {
    std::vector<uint32_t> pool;
    for (uint32_t b = g.PoolStart(); b < g.m; ++b)
        if (bad.count(b) == 0) pool.push_back(b);
    std::map<uint32_t, uint32_t> r;
    uint32_t j = 0;
    for (uint32_t b : bad) {
        if (b + 6 <= g.m - g.X) r[b] = pool.at(j);
        ++j;
    }
    return r;
}

// Physical block of a logical block (kNone: none).
inline uint32_t Physical(const Geo& g, const Bad& bad, uint32_t logical) {
    if (logical + 5 < g.D()) {
        const auto r = Replacements(g, bad);
        const auto it = r.find(logical);
        return it != r.end() ? it->second : logical;
    }
    if (logical < g.D()) return GoodFromTop(g, bad, logical - (g.D() - 5) + 1);
    return kNone;
}

// Main areas of the table pages: 16-bit words on a wide bus (block b in bits
// 2(b mod 8), + 1 of word ((b div 4) mod B) div 2), bytes otherwise.
inline std::vector<uint8_t> TableMain(const Geo& g, const Bad& bad) {
    const uint32_t B = g.mainBytes;
    std::vector<uint8_t> t(uint64_t{g.TablePages()} * B, 0xFF);
    for (uint32_t b : bad) {
        const uint32_t page = b / (4 * B);
        if (g.wide) {
            const uint32_t w = ((b / 4) % B) / 2;
            uint16_t v = static_cast<uint16_t>(t[page * B + 2 * w] << 8 | t[page * B + 2 * w + 1]);
            v = static_cast<uint16_t>(v & ~(3u << (2 * (b % 8))));
            t[page * B + 2 * w] = static_cast<uint8_t>(v >> 8);
            t[page * B + 2 * w + 1] = static_cast<uint8_t>(v);
        } else {
            t[page * B + (b / 4) % B] &= static_cast<uint8_t>(~(3u << (2 * (b % 4))));
        }
    }
    return t;
}

// Main areas of the map pages: entry b = replacement - (m - X - 5), FFFF
// for every other block.
inline std::vector<uint8_t> MapMain(const Geo& g, const Bad& bad) {
    const uint32_t B = g.mainBytes;
    std::vector<uint8_t> t(uint64_t{g.MapPages()} * B, 0xFF);
    for (const auto& [b, r] : Replacements(g, bad)) {
        const uint32_t v = r - g.PoolStart();
        uint8_t* at = t.data() + uint64_t{b / (B / 2)} * B + (2 * b) % B;
        at[0] = static_cast<uint8_t>(g.wide ? v >> 8 : v);
        at[1] = static_cast<uint8_t>(g.wide ? v : v >> 8);
    }
    return t;
}

// One generated page: main bytes, FF spare, ECC at spare 40 (8-bit: e0 e1
// e2 per sector; 16-bit: e1 e0 e3 e2 e5 e4 per sector pair), and on page 0
// spare byte 1 = 00 and the marker in the last four bytes.
inline std::vector<uint8_t> Page(const Geo& g, const uint8_t* main, uint32_t page, uint32_t system) {
    std::vector<uint8_t> p(g.PageBytes(), 0xFF);
    std::memcpy(p.data(), main, g.mainBytes);
    uint8_t* ecc = p.data() + g.mainBytes + 40;
    auto code = [&](uint32_t j) {
        return ECC_Hamming_3BYTE(std::span<const uint8_t, 512>(p.data() + 512 * j, 512), g.wide ? 2 : 1);
    };
    for (uint32_t j = 0; j < g.mainBytes / 512; ++j) {
        const auto e = code(j);
        if (!g.wide) {
            std::memcpy(ecc + 3 * j, e.data(), 3);
        } else if (j % 2 == 0) {
            const auto f = code(j + 1);
            const uint8_t stored[6] = {e[1], e[0], f[0], e[2], f[2], f[1]};
            std::memcpy(ecc + 3 * j, stored, 6);
        }
    }
    if (page == 0) {
        p[g.mainBytes + 1] = 0x00;
        std::memcpy(p.data() + g.PageBytes() - 4, kMarkers[system], 4);
    }
    return p;
}

// The pages of system block n (0 NFI .. 4 BBM1) that hold anything.
inline std::vector<std::vector<uint8_t>> SystemPages(const Geo& g, const Bad& bad, uint32_t n) {
    const std::vector<uint8_t> main = n >= 3 ? MapMain(g, bad) : TableMain(g, bad);
    const uint32_t pages = n >= 3 ? g.MapPages() : g.TablePages();
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t p = 0; p < pages; ++p) out.push_back(Page(g, main.data() + uint64_t{p} * g.mainBytes, p, n));
    return out;
}

}  // namespace motomodel
