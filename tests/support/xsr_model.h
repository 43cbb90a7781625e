// A small model of the XSR replacement layouts (schemes 262, 77 and 172)
// for the tests: where a socket with given bad blocks holds each logical
// block, its PCB blocks, and every byte of the PCB pages the scheme writes,
// for the 528-, 1056- and 2112-byte layouts, written from the layouts'
// description.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BBEcc.h"
#include "XsrEcc.h"

namespace xsrmodel {

using Bytes = std::vector<uint8_t>;
using Settings = std::vector<std::pair<std::string, std::string>>;

struct Partition {
    uint32_t id, attribute, start, length;
};

struct Layout {
    uint32_t scheme = 77;  // 262, 77 or 172
    uint32_t devBlocks = 2048, pages = 64, mainBytes = 2048, spareBytes = 128;
    bool bus16 = false;
    bool swapped = false;  // 16-bit bus whose host answers HostQuery50(8) with 0
    uint32_t uba = 0, unlocked = 2, rbaStart = 2000, rbaSize = 48, boot = 2;
    // The partition keys; with partition 1 at Start 0 and every other at a
    // nonzero Start, all three schemes write exactly these entries.
    std::vector<Partition> parts = {{1, 0, 0, 2}, {2, 1, 2, 100}, {3, 2, 102, 50}};

    uint32_t PageBytes() const { return mainBytes + spareBytes; }
    uint32_t Pcbs() const { return scheme == 262 ? 3 : 6; }
    uint32_t ImageArea(uint32_t imgBlocks) const {
        return scheme == 172 ? imgBlocks - rbaSize : imgBlocks - rbaSize - uba;
    }
    uint32_t UnlockedPcb() const { return scheme == 262 ? 0 : 2; }
    uint32_t LockedPcb() const { return scheme == 262 ? 2 : 4; }
    bool Layout2112() const { return mainBytes == 2048; }

    Settings Keys() const {
        Settings s{{"Bad block handling type", std::to_string(scheme)},
                   {"Unlocked area: Start block", std::to_string(unlocked)},
                   {"RBA area: Start block", std::to_string(rbaStart)},
                   {"RBA area: Number of blocks", std::to_string(rbaSize)},
                   {"Partition Table Format start size", "0"}};
        if (scheme == 172)
            s.push_back({"BootCode SizeBlock", std::to_string(boot)});
        else
            s.push_back({"UBA area: Start block", std::to_string(uba)});
        for (size_t j = 0; j < parts.size(); ++j) {
            const std::string n = "Partition " + std::to_string(j + 1) + " ";
            s.push_back({n + "ID", std::to_string(parts[j].id)});
            s.push_back({n + "Attribute", std::to_string(parts[j].attribute)});
            s.push_back({n + "Start", std::to_string(parts[j].start)});
            s.push_back({n + "Length", std::to_string(parts[j].length)});
        }
        return s;
    }
};

// A socket's blocks: PCB block k and the replacement of every replaced bad
// block in ascending (list) order; `overflow` when the RBA ran out.
struct Placement {
    std::array<uint32_t, 6> pcb{};
    std::vector<std::pair<uint32_t, uint32_t>> replaced;
    std::set<uint32_t> bad;
    bool overflow = false;

    uint32_t Replacement(uint32_t b) const {
        for (const auto& [x, r] : replaced)
            if (x == b) return r;
        return b;
    }
    // The device block of logical image block n.
    uint32_t Physical(const Layout& l, uint32_t n) const {
        if (l.scheme != 172) return Replacement(l.uba + n);
        if (n >= 8) return Replacement(n);
        // The boot area: the n-th good block counted from block 0 (a bad block
        // 0 never counts).
        uint32_t good = 0;
        for (uint32_t b = 0;; ++b) {
            if (b != 0 && bad.count(b)) continue;
            if (good++ == n) return b;
        }
    }
};

inline Placement Place(const Layout& l, const std::set<uint32_t>& bad) {
    Placement pl;
    pl.bad = bad;
    int64_t top = l.devBlocks - 1, bottom = l.rbaStart;
    const auto down = [&] {
        while (bad.count(static_cast<uint32_t>(top))) --top;
        return static_cast<uint32_t>(top--);
    };
    const auto up = [&] {
        while (bad.count(static_cast<uint32_t>(bottom))) ++bottom;
        return static_cast<uint32_t>(bottom++);
    };
    const uint32_t lows = l.scheme == 262 ? 2 : 4, highs = l.scheme == 262 ? 1 : 2;
    for (uint32_t k = 0; k < highs; ++k) pl.pcb[lows + k] = down();
    for (uint32_t k = 0; k < lows; ++k) pl.pcb[k] = up();
    const uint32_t floor = l.scheme == 172 ? 8 : 0;
    for (uint32_t b : bad) {
        if (b < floor) continue;
        pl.replaced.push_back({b, b < l.unlocked ? down() : b < l.rbaStart ? up() : b});
    }
    pl.overflow = bottom - 1 >= top + 1;
    return pl;
}

inline void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Page kind n of the socket (0 unlocked header, 1 partitions, 2 locked
// header, 3 unlocked map, 4 locked map, 5 empty map), main and spare, pairs
// exchanged when the layout says so.
inline Bytes Kind(const Layout& l, const Placement& pl, uint32_t kind) {
    Bytes p(l.PageBytes(), 0xFF);
    const auto header = [&](const char* name, uint32_t blk) {
        std::memcpy(p.data(), name, 8);
        p[8] = 1, p[9] = 0, p[10] = static_cast<uint8_t>(blk), p[11] = static_cast<uint8_t>(blk >> 8);
        for (int i = 12; i < 20; ++i) p[i] = 0;
    };
    const bool xsr = l.scheme == 262;
    if (kind == 0) header("ULOCKPCH", pl.pcb[xsr ? 1 : 3]);
    if (kind == 2) header("LOCKPCHD", pl.pcb[xsr ? 2 : l.scheme == 77 ? 4 : 5]);
    if (kind == 1) {
        if (xsr) std::memset(p.data(), 0x00, l.mainBytes);
        std::memcpy(p.data(), xsr ? "PARTI\0\0\0" : "XSRPARTI", 8);
        Le32(p.data() + 8, l.scheme == 172 ? 0x00010000 : 0x00011000);
        Le32(p.data() + 12, static_cast<uint32_t>(l.parts.size()));
        for (size_t j = 0; j < l.parts.size(); ++j) {
            Le32(p.data() + 16 + 16 * j, l.parts[j].id);
            Le32(p.data() + 20 + 16 * j, l.parts[j].attribute);
            Le32(p.data() + 24 + 16 * j, l.parts[j].start);
            Le32(p.data() + 28 + 16 * j, l.parts[j].length);
        }
    }
    if (kind >= 3) {
        p[0] = 0xFE, p[1] = 0xFC, p[2] = (kind == 4 && xsr) ? 0x00 : 0x01, p[3] = 0x00;
        uint32_t e = 0;
        for (const auto& [b, r] : pl.replaced) {
            const bool locked = b < l.unlocked, unlocked = b >= l.unlocked && b < l.rbaStart;
            if (kind == 5 || !(kind == 4 ? locked : unlocked)) continue;
            uint8_t* at = p.data() + 4 + 4 * e++;
            const uint32_t rel = r - l.rbaStart;
            at[0] = static_cast<uint8_t>(b), at[1] = static_cast<uint8_t>(b >> 8);
            at[2] = static_cast<uint8_t>(rel), at[3] = static_cast<uint8_t>(rel >> 8);
        }
    }
    uint8_t* spare = p.data() + l.mainBytes;
    const std::span<const uint8_t, 512> sector(p.data(), 512);
    if (l.mainBytes == 512) {
        if (kind != 1) {
            const Ecc3 ecc = EccCompute3(sector, false);
            const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, ecc[0], ecc[1], ecc[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            uint32_t number = 0;
            const bool numbered = kind == 0 || kind == 2 || kind == 3;
            if (kind == 0) number = l.rbaStart * l.pages;
            if (kind == 2) number = (l.devBlocks - 1) * l.pages;
            if (kind == 3) number = l.rbaStart * l.pages + 2;
            if (numbered) spare[0] = number & 0xFF, spare[1] = (number >> 8) & 0xFF, spare[2] = (number >> 16) & 0xFF;
            std::memcpy(spare + (numbered ? 3 : 0), tail, 13);
        }
    } else if (l.mainBytes == 1024) {
        spare[5] = spare[21] = 0xFE;
    } else {
        spare[5] = 0xFE;
        if (l.scheme == 77) {
            const auto e = XsrEcc4(sector);
            std::memcpy(spare + 8, e.data(), 4);
        }
        if (l.scheme == 172) {
            const Ecc3 e = XsrEccBitAddress(sector, l.bus16 ? 2 : 1);
            std::memcpy(spare + 8, e.data(), 3);
        }
    }
    if (l.swapped)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// The page of logical PCB block k as handed out; nullopt for a blank page.
inline std::optional<Bytes> PcbPage(const Layout& l, const Placement& pl, uint32_t k, uint32_t page) {
    const bool u = k == l.UnlockedPcb(), lk = k == l.LockedPcb();
    if (!u && !lk) return std::nullopt;
    if (l.mainBytes == 512) {
        if (page < 2) return Kind(l, pl, u ? 0 : 2);
        if (page < 4) return u ? std::nullopt : std::optional<Bytes>(Kind(l, pl, 1));
        return Kind(l, pl, u ? 3 : 4);
    }
    if (l.mainBytes == 1024) {
        if (page >= 4 || (u && page == 1)) return std::nullopt;
        Bytes p = Kind(l, pl, page >= 2 ? (u ? 3 : 4) : page == 0 ? (u ? 0 : 2) : 1);
        std::memcpy(p.data() + 512, p.data(), 512);
        return p;
    }
    if (page >= 2) return std::nullopt;
    // Sectors 0, 1 of kind a; sectors 2, 3 per `second`: 'b' blank, 'm' the
    // marker, 'h' kind a's first four bytes, otherwise kind `other`.
    const auto build = [&](uint32_t a, char second, uint32_t other) {
        Bytes out(l.PageBytes(), 0xFF);
        const Bytes ka = Kind(l, pl, a);
        const Bytes kb = Kind(l, pl, other);
        uint8_t* chunks = out.data() + 2048;
        for (int s = 0; s < 4; ++s) {
            uint8_t* sec = out.data() + 512 * s;
            uint8_t* c = chunks + 16 * s;
            if (s < 2) {
                std::memcpy(sec, ka.data(), 512), std::memcpy(c, ka.data() + 2048, 16);
            } else if (second == 'm') {
                sec[4] = 0x01, sec[5] = 0xF8, sec[6] = 0x00, sec[7] = 0x00, c[4] = 0xFE;
            } else if (second == 'h') {
                std::memcpy(sec, ka.data(), 4), std::memcpy(c, ka.data() + 2048, 16);
            } else if (second == 'o') {
                std::memcpy(sec, kb.data(), 512), std::memcpy(c, kb.data() + 2048, 16);
            }
        }
        if (l.scheme == 262)
            for (int s = 0; s < 4; ++s) {
                const Ecc3 e = ECC_GenM(std::span<const uint8_t, 512>(out.data() + 512 * s, 512));
                uint8_t* c = chunks + 16 * s;
                const uint8_t b11 = c[11];
                c[8] = e[1], c[9] = e[0], c[10] = b11, c[11] = e[2];
            }
        return std::optional<Bytes>(out);
    };
    const bool adi = l.scheme == 172;
    if (u && page == 0) return build(0, l.scheme == 262 ? 'm' : 'b', 0);
    if (u) return adi ? build(3, 'o', 5) : build(3, 'h', 0);
    if (page == 0) return build(2, 'o', 1);
    return adi ? build(4, 'o', 5) : build(4, 'h', 0);
}

// Every nonblank PCB page of the socket: (device block, page) -> bytes.
inline std::map<std::pair<uint32_t, uint32_t>, Bytes> PcbPages(const Layout& l, const Placement& pl) {
    std::map<std::pair<uint32_t, uint32_t>, Bytes> out;
    for (uint32_t k = 0; k < l.Pcbs(); ++k)
        for (uint32_t p = 0; p < l.pages; ++p)
            if (auto page = PcbPage(l, pl, k, p)) out[{pl.pcb[k], p}] = std::move(*page);
    return out;
}

}  // namespace xsrmodel
