// Small models of the HiFFS schemes (163, 214) and the WSP table scheme
// (148) for the tests, written from the layouts' descriptions: where each
// socket's blocks go, its RBA table or tables, and the bytes of the pages
// the schemes generate.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "HiffsEcc.h"
#include "WspChunkEcc.h"

namespace hiffsmodel {

using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;

constexpr uint32_t kFree = 0xFFFFFF, kBadEntry = 0xFFFFF9, kMapEntry = 0xFFFFFC;

inline void Le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Main bytes 0 .. 511 of a map-table page.
inline Bytes MapTable(const std::vector<uint32_t>& table, uint32_t sequence, uint32_t page) {
    Bytes p(512, 0xFF);
    p[0] = 0x0E, p[1] = 0xC7, p[2] = 0xB3, p[3] = 0x5D;
    Le32(&p[4], sequence);
    Le32(&p[8], page);
    for (uint32_t n = 0; n < 120; ++n) {
        const uint32_t at = page * 120 + n;
        Le32(&p[12 + 4 * n], at < table.size() ? table[at] : 0xFFFFFFFFu);
    }
    for (int i = 492; i < 508; ++i) p[i] = 0;
    uint32_t sum = 0;
    for (int w = 0; w < 127; ++w) sum += p[4 * w] | p[4 * w + 1] << 8 | p[4 * w + 2] << 16 | uint32_t{p[4 * w + 3]} << 24;
    Le32(&p[508], sum);
    return p;
}

// ---------------------------------------------------------------- 163

struct Adi {
    uint32_t devBlocks = 2048, badMax = 40, maps = 2, boot = 2;
    uint32_t pages = 64, mainBytes = 2048, spareBytes = 128;
    bool bus16 = false, swapped = false;
    uint32_t Rba() const { return badMax + maps; }
    uint32_t RbaStart() const { return devBlocks - Rba(); }
    uint32_t PageBytes() const { return mainBytes + spareBytes; }
};

struct AdiPlacement {
    std::array<uint32_t, 8> boot{};
    std::vector<uint32_t> mapBlocks;
    std::map<uint32_t, uint32_t> replaced;
    std::vector<uint32_t> table;

    uint32_t Physical(const Adi& l, uint32_t logical) const {
        if (logical < 8) return boot[logical];
        if (logical >= l.RbaStart() && logical < l.RbaStart() + l.maps) return mapBlocks[logical - l.RbaStart()];
        const auto r = replaced.find(logical);
        return r != replaced.end() ? r->second : logical;
    }
};

inline AdiPlacement PlaceAdi(const Adi& l, const Bad& bad) {
    AdiPlacement pl;
    for (uint32_t b = 0; b < 8; ++b) {
        uint32_t good = 0, p = 0;
        for (;; ++p)
            if (!bad.count(p) && good++ == b) break;
        pl.boot[b] = p;
    }
    pl.table.assign(l.Rba(), kFree);
    uint32_t b = l.RbaStart();
    while (pl.mapBlocks.size() < l.maps) {
        if (bad.count(b)) {
            pl.table[b - l.RbaStart()] = kBadEntry;
        } else {
            pl.mapBlocks.push_back(b);
            pl.table[b - l.RbaStart()] = kMapEntry;
        }
        ++b;
    }
    // From the top down past bad blocks; entries recorded from the top down,
    // a passed bad block marked bad. Blocks above T = device - badMax are
    // not replaced; blocks below 8 are the boot area's.
    const uint32_t t = l.devBlocks - l.badMax;
    int64_t top = l.devBlocks - 1, slot = l.Rba() - 1;
    for (uint32_t x : bad) {
        if (x > t) break;
        if (x < 8) continue;
        while (bad.count(static_cast<uint32_t>(top))) pl.table[slot--] = kBadEntry, --top;
        pl.replaced[x] = static_cast<uint32_t>(top--);
        if (x < t) pl.table[slot--] = x;
    }
    return pl;
}

// Map block c's page p as written (nullopt-like empty: blank).
inline Bytes AdiMapPage(const Adi& l, const AdiPlacement& pl, uint32_t copy, uint32_t page) {
    Bytes out(l.PageBytes(), 0xFF);
    const uint32_t perCopy = (l.Rba() + 119) / 120;
    if (page * 120 >= l.Rba()) return out;
    const Bytes main = MapTable(pl.table, page + copy * perCopy, page);
    std::memcpy(out.data(), main.data(), 512);
    uint8_t* spare = out.data() + l.mainBytes;
    const Ecc3 e = MakeECC(std::span<const uint8_t, 512>(out.data(), 512), l.bus16 ? 2 : 1);
    spare[8] = e[0], spare[9] = e[1], spare[10] = e[2];
    spare[11] = 0xFF, spare[12] = 0xFF, spare[14] = 0x00;  // the code of six 0xFF spare bytes
    if (l.swapped)
        for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

// ---------------------------------------------------------------- 214

struct Td {
    uint32_t devBlocks = 2048, badMax = 40;
    uint32_t RbaStart() const { return devBlocks - badMax - 2; }
};

struct TdPlacement {
    uint32_t upper = 0, lower = 0;  // map blocks: sequence 0, sequence 1
    std::map<uint32_t, uint32_t> replaced;
    std::vector<uint32_t> table;
    uint32_t Physical(const Td& l, uint32_t logical) const {
        if (logical == l.RbaStart() + 1) return upper;
        if (logical == l.RbaStart()) return lower;
        const auto r = replaced.find(logical);
        return r != replaced.end() ? r->second : logical;
    }
};

inline TdPlacement PlaceTd(const Td& l, const Bad& bad) {
    TdPlacement pl;
    pl.table.assign(l.badMax + 2, kFree);
    uint32_t b = l.RbaStart();
    while (bad.count(b)) ++b;
    pl.lower = b++;
    while (bad.count(b)) ++b;
    pl.upper = b;
    pl.table[pl.lower - l.RbaStart()] = pl.table[pl.upper - l.RbaStart()] = kMapEntry;
    int64_t top = l.devBlocks - 1;
    for (uint32_t x : bad) {
        if (x >= l.RbaStart()) {
            pl.table[x - l.RbaStart()] = kBadEntry;
            continue;
        }
        while (bad.count(static_cast<uint32_t>(top))) --top;
        pl.replaced[x] = static_cast<uint32_t>(top);
        pl.table[top - l.RbaStart()] = x;
        --top;
    }
    return pl;
}

// ---------------------------------------------------------------- 148

struct Wsp {
    uint32_t devBlocks = 2048, bbt = 40, bitMask = 256;
    uint32_t pages = 64, mainBytes = 2048, spareBytes = 128;
    uint32_t RbaStart() const { return devBlocks - bbt - 2; }
    uint32_t PageBytes() const { return mainBytes + spareBytes; }
};

struct WspPlacement {
    uint32_t table0 = 0, table1 = 0, next = 0;
    std::map<uint32_t, uint32_t> replaced;
    Bytes bitMask, badTable;
};

inline WspPlacement PlaceWsp(const Wsp& l, const Bad& bad) {
    WspPlacement pl;
    uint32_t c = l.devBlocks - 1;
    while (bad.count(c)) --c;
    pl.table0 = c--;
    while (bad.count(c)) --c;
    pl.table1 = c;
    pl.bitMask.assign(l.bitMask, 0xFF);
    pl.badTable.assign(l.bbt, 0xFF);
    pl.next = l.RbaStart();
    size_t at = 0;
    for (uint32_t x : bad) {
        if (x >= l.RbaStart()) continue;
        while (bad.count(pl.next)) ++pl.next;
        pl.replaced[x] = pl.next++;
        pl.bitMask[x / 8] &= static_cast<uint8_t>(~(1u << (x % 8)));
        pl.badTable[at] = static_cast<uint8_t>(x), pl.badTable[at + 1] = static_cast<uint8_t>(x >> 8);
        at += 2;
    }
    return pl;
}

// Table page `page` built on the image page (8-bit bus); the image page
// itself where nothing is inserted.
inline Bytes WspTablePage(const Wsp& l, const WspPlacement& pl, uint32_t page, const uint8_t* image) {
    Bytes out(image, image + l.PageBytes());
    const uint32_t h = l.mainBytes / 2;
    const uint32_t tablePages = (l.bbt + h - 1) / h;
    if (page == 0) {
        out[12] = static_cast<uint8_t>(pl.next), out[13] = static_cast<uint8_t>(pl.next >> 8);
    } else if (page == 3) {
        std::memcpy(out.data(), pl.bitMask.data(), l.bitMask);
    } else if (page >= 4 && page - 4 < tablePages) {
        const uint32_t from = (page - 4) * h, n = std::min(h, l.bbt - from);
        std::memcpy(out.data(), pl.badTable.data() + from, n);
    } else {
        return out;
    }
    if (l.mainBytes > 512) {
        static const uint32_t kAt[8] = {8, 12, 24, 28, 40, 44, 56, 60};
        for (uint32_t c = 0; c < 8; ++c) {
            const auto e = WspChunkEcc(std::span<const uint8_t, 256>(out.data() + 256 * c, 256));
            std::memcpy(out.data() + l.mainBytes + kAt[c], e.data(), 4);
        }
    }
    return out;
}

}  // namespace hiffsmodel
