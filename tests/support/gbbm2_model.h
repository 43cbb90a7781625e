// A small model of the GBBM 2 layout (schemes 33 and 28) for the tests:
// the three PCB blocks and the replacements of a socket with given listed
// bad blocks, and every byte of the pages the schemes write into the PCB
// blocks, written from the layout's description.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BBEcc.h"

namespace gbbm2model {

using Bytes = std::vector<uint8_t>;
using Settings = std::vector<std::pair<std::string, std::string>>;

struct Layout {
    uint32_t devBlocks = 1024, pages = 8, mainBytes = 512, spareBytes = 16;
    bool bus16 = false, swapped = false;
    uint32_t uba = 1, unlocked = 100, rbaStart = 1000, rbaSize = 24;
    uint32_t PageBytes() const { return mainBytes + spareBytes; }
    uint32_t Area() const { return devBlocks - uba - rbaSize; }
    Settings Keys() const {
        return {{"Bad block handling type", "33"},
                {"UBA area: Start block", std::to_string(uba)},
                {"Unlocked area: Start block", std::to_string(unlocked)},
                {"RBA area: Start block", std::to_string(rbaStart)},
                {"RBA area: Number of blocks", std::to_string(rbaSize)},
                {"OS: Start block", "0"},
                {"OS: Number of blocks", "0"}};
    }
};

// UPCB#1, UPCB#2, LPCB and the replacement of every listed block.
struct Placement {
    std::array<uint32_t, 3> pcb{};
    std::vector<std::pair<uint32_t, uint32_t>> replaced;
};

inline Placement Place(const Layout& l, const std::set<uint32_t>& bad) {
    Placement pl;
    uint32_t top = l.devBlocks - 1, bottom = l.rbaStart;
    const auto down = [&] {
        while (bad.count(top)) --top;
        return top--;
    };
    const auto up = [&] {
        while (bad.count(bottom)) ++bottom;
        return bottom++;
    };
    pl.pcb[2] = down();
    pl.pcb[0] = up();
    pl.pcb[1] = up();
    for (uint32_t b : bad) pl.replaced.push_back({b, b < l.unlocked ? down() : b < l.rbaStart ? up() : b});
    return pl;
}

inline void Le16(Bytes& p, size_t at, uint32_t v) { p[at] = uint8_t(v), p[at + 1] = uint8_t(v >> 8); }

// A generated page (kind 0, 2, 3, 4) as stored.
inline Bytes Kind(const Layout& l, const Placement& pl, uint32_t kind) {
    Bytes p(l.PageBytes(), 0xFF);
    if (kind == 0 || kind == 2) {
        std::memcpy(p.data(), kind == 0 ? "ULOCKPCH" : "LOCKPCHD", 8);
        p[8] = 1, p[9] = 0;
        Le16(p, 10, kind == 0 ? pl.pcb[1] : pl.pcb[2]);
        std::fill(p.begin() + 12, p.begin() + 20, 0x00);
    } else {
        p[0] = 0xFE, p[1] = 0xFC, p[2] = 0x01, p[3] = 0x00;
        size_t at = 4;
        for (const auto& [b, r] : pl.replaced) {
            const bool locked = b < l.unlocked, unlocked = b >= l.unlocked && b < l.rbaStart;
            if (!(kind == 4 ? locked : unlocked)) continue;
            Le16(p, at, b), Le16(p, at + 2, r - l.rbaStart);
            at += 4;
        }
    }
    uint8_t* spare = p.data() + l.mainBytes;
    if (l.mainBytes == 512) {
        const Ecc3 e = EccCompute3(std::span<const uint8_t, 512>(p.data(), 512), false);
        const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        uint32_t n = kind == 0 ? l.rbaStart * l.pages : kind == 2 ? (l.devBlocks - 1) * l.pages : l.rbaStart * l.pages + 2;
        size_t at = 0;
        if (kind != 4) spare[0] = uint8_t(n), spare[1] = uint8_t(n >> 8), spare[2] = uint8_t(n >> 16), at = 3;
        std::memcpy(spare + at, tail, 13);
    } else if (l.mainBytes == 2048) {
        spare[5] = 0xFE;
    }  // 1024 + 32 bytes (16-bit, 512 words): the spare stays 0xFF
    if (l.swapped)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// The page of PCB block k (0 UPCB#1, 1 UPCB#2, 2 LPCB) that goes to the
// socket; `image` is the image's page for the same logical block and page.
inline Bytes PcbPage(const Layout& l, const Placement& pl, uint32_t k, uint32_t page, const Bytes& image) {
    const Bytes blank(l.PageBytes(), 0xFF);
    if (l.mainBytes != 2048) {  // 512 main words
        if (k == 1) return blank;
        if (page == 2 || page == 3) return k == 2 ? image : blank;
        return Kind(l, pl, k == 0 ? (page < 2 ? 0 : 3) : (page < 2 ? 2 : 4));
    }
    if (k == 1 || page >= 2) return blank;
    const auto put = [](Bytes& out, const Bytes& from, bool sectors01, bool sectors23, bool header23) {
        for (uint32_t s = 0; s < 4; ++s) {
            const bool whole = s < 2 ? sectors01 : sectors23;
            if (whole) std::copy(from.begin(), from.begin() + 512, out.begin() + 512 * s);
            if (whole || (s >= 2 && header23)) {
                if (header23 && s >= 2) std::copy(from.begin(), from.begin() + 4, out.begin() + 512 * s);
                std::copy(from.begin() + 2048, from.begin() + 2064, out.begin() + 2048 + 16 * s);
            }
        }
    };
    Bytes out = blank;
    if (page == 1) {
        put(out, Kind(l, pl, k == 0 ? 3 : 4), true, false, true);
    } else if (k == 0) {
        put(out, Kind(l, pl, 0), true, false, false);
    } else {
        out = image;
        put(out, Kind(l, pl, 2), true, false, false);
    }
    return out;
}

inline Bytes Image(const Layout& l) {
    Bytes img(size_t{l.devBlocks} * l.pages * l.PageBytes());
    uint32_t x = 12345;
    for (uint8_t& v : img) x = x * 1103515245u + 12345u, v = uint8_t(x >> 16);
    return img;
}

// The page of PCB block k of scheme 28 on a 2048-byte main area: `image` is
// the image page it is laid over (page 0 only).
inline Bytes UpcbPage(const Layout& l, const Placement& pl, uint32_t k, uint32_t page, const Bytes& image, bool exchange) {
    Bytes out(l.PageBytes(), 0xFF);
    if (page >= 2) return out;
    const Bytes kind = Kind(l, pl, page == 1 ? (k < 2 ? 3 : 4) : (k < 2 ? 0 : 2));
    if (page == 1) {
        for (uint32_t s = 0; s < 4; ++s) {
            std::copy(kind.begin(), kind.begin() + (s < 2 ? 512 : 4), out.begin() + 512 * s);
            std::copy(kind.begin() + 2048, kind.begin() + 2064, out.begin() + 2048 + 16 * s);
        }
        return out;
    }
    out = image;
    for (uint32_t s = 0; s < 2; ++s) {
        std::copy(kind.begin(), kind.begin() + 512, out.begin() + 512 * s);
        std::copy(kind.begin() + 2048, kind.begin() + 2064, out.begin() + 2048 + 16 * s);
    }
    if (k == 1)
        for (size_t at : {size_t{10}, size_t{522}}) {
            Le16(out, at, pl.pcb[0]);
            if (exchange) std::swap(out[at], out[at + 1]);
        }
    return out;
}

inline Settings UpcbKeys(const Layout& l, uint32_t location) {
    Settings s = l.Keys();
    s[0].second = "28";
    s.push_back({"LPCB location in image file", std::to_string(location)});
    return s;
}

}  // namespace gbbm2model
