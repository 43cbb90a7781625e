// Small models of the table schemes for whole jobs: which image block a
// socket with given bad blocks holds on which device block, and the pages
// the scheme writes itself, written from the layouts (not from the code):
// the end-of-device Hamming table (218), the block-0 read-back table (222),
// the file-system map (11) and the PAN boot-area reserve (127, 169).
// Shared by the in-process jobs and the nandhost runs.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BBEcc.h"
#include "LexmarkTableCode.h"
#include "support/dump_walk.h"

namespace tablemodel {

using Bytes = std::vector<uint8_t>;
using BadSet = std::set<uint32_t>;
using Placement = std::map<uint32_t, uint32_t>;  // device block -> image block
using Generated = std::map<std::pair<uint32_t, uint32_t>, Bytes>;  // (device block, page) -> bytes

using Geo = dumpwalk::Shape;
inline constexpr Geo kThisDevice = dumpwalk::kThisDevice;

// Repeatable noise, the first two spare bytes of every page 0xFF (no mark
// in the image, on either bus width).
inline Bytes Noise(const Geo& g, uint32_t blocks, uint32_t seed = 0x2468ACE1) {
    Bytes img(uint64_t{blocks} * g.BlockBytes());
    for (auto& v : img) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
    }
    for (uint64_t p = 0; p < uint64_t{blocks} * g.pages; ++p)
        img[p * g.PageBytes() + g.mainBytes] = img[p * g.PageBytes() + g.mainBytes + 1] = 0xFF;
    return img;
}

inline Bytes ImagePage(const Geo& g, const Bytes& img, uint32_t block, uint32_t page) {
    const uint64_t at = (uint64_t{block} * g.pages + page) * g.PageBytes();
    return Bytes(img.begin() + static_cast<std::ptrdiff_t>(at), img.begin() + static_cast<std::ptrdiff_t>(at + g.PageBytes()));
}

inline void Le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// What a socket's device must hold.
struct Expected {
    Placement at;
    Generated pages;
};

// ---- 218: RBA D / 1024 x 20 blocks below the two table blocks D - 2, D - 1.
// The bad blocks up to the RBA's first block take, in ascending order, the
// good RBA blocks from D - 3 down (never the first one); `used` counts the
// RBA blocks passed or taken.
struct HyundaiMap {
    std::map<uint32_t, uint32_t> repl;  // bad block -> replacement (0: none)
    uint32_t used = 0;
    uint32_t rbaStart = 0;
    std::set<uint32_t> unplaced;  // user blocks whose replacements ran out
};

inline HyundaiMap Hyundai(uint32_t d, const BadSet& bad) {
    HyundaiMap m;
    const uint32_t rba = d / 1024 * 20;
    m.rbaStart = d - 2 - rba;
    uint32_t next = d - 3;
    for (uint32_t b : bad) {
        if (b >= d - 2) continue;
        m.repl[b] = 0;
        if (b > m.rbaStart) continue;
        while (next > m.rbaStart && bad.count(next)) --next, ++m.used;
        if (next <= m.rbaStart) {
            m.unplaced.insert(b);
            continue;
        }
        m.repl[b] = next--;
        ++m.used;
    }
    return m;
}

inline Bytes HyundaiTablePage(const Geo& g, const BadSet& bad) {
    const HyundaiMap m = Hyundai(g.blocks, bad);
    Bytes p(g.PageBytes(), 0xFF);
    p[0] = 0x81, p[1] = 0x7E;
    Le16(&p[2], m.used);
    uint32_t k = 0;
    for (const auto& [b, r] : m.repl) {
        Le16(&p[4 + 4 * k], b);
        Le16(&p[6 + 4 * k], r);
        ++k;
    }
    const Ecc3 e = EccCompute3(std::span<const uint8_t, 512>(p.data(), 512), true);
    std::memcpy(&p[g.mainBytes + 6], e.data(), 3);
    return p;
}

// Every logical block outside the RBA on its block or replacement; the table
// blocks' page 0 generated, their other pages from the image.
inline Expected HyundaiExpected(const Geo& g, const BadSet& bad) {
    const HyundaiMap m = Hyundai(g.blocks, bad);
    Expected e;
    for (uint32_t n = 0; n < g.blocks; ++n) {
        if (n >= m.rbaStart && n <= g.blocks - 3) continue;
        if (!bad.count(n) || n >= g.blocks - 2) {
            e.at[n] = n;
        } else if (m.repl.count(n) && m.repl.at(n) != 0) {
            e.at[m.repl.at(n)] = n;
        }
    }
    const Bytes t = HyundaiTablePage(g, bad);
    e.pages[{g.blocks - 2, 0}] = t;
    e.pages[{g.blocks - 1, 0}] = t;
    return e;
}

// ---- 11: RBA of the last badMax blocks; the k-th listed bad block takes
// the k-th good RBA block; page 0 of block 0 holds the map behind the
// image's first 8 bytes.
inline std::vector<std::pair<uint32_t, uint32_t>> FsEntries(uint32_t d, uint32_t badMax, const BadSet& bad) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t r = d - badMax;
    for (uint32_t b : bad) {
        while (bad.count(r)) ++r;
        out.emplace_back(b, r++);
    }
    return out;
}

inline Bytes FsMapPage(const Geo& g, uint32_t badMax, const BadSet& bad, const Bytes& img, bool highFirst = false) {
    Bytes p(g.PageBytes(), 0xFF);
    std::memcpy(p.data(), img.data(), 8);
    uint32_t k = 0;
    auto put = [&](uint8_t* at, uint32_t v) {
        at[highFirst ? 1 : 0] = static_cast<uint8_t>(v);
        at[highFirst ? 0 : 1] = static_cast<uint8_t>(v >> 8);
    };
    for (const auto& [b, r] : FsEntries(g.blocks, badMax, bad)) {
        put(&p[8 + 4 * k], b);
        put(&p[10 + 4 * k], r);
        ++k;
    }
    return p;
}

inline Expected FsExpected(const Geo& g, uint32_t badMax, const BadSet& bad, const Bytes& img, uint32_t imageBlocks) {
    Expected e;
    std::map<uint32_t, uint32_t> repl;
    for (const auto& [b, r] : FsEntries(g.blocks, badMax, bad)) repl[b] = r;
    for (uint32_t n = 0; n < imageBlocks && n < g.blocks - badMax; ++n) e.at[bad.count(n) ? repl.at(n) : n] = n;
    e.pages[{0, 0}] = FsMapPage(g, badMax, bad, img);
    return e;
}

// ---- 127 / 169: boot area A with reserve R at its end; the k-th bad block
// below A - R goes to the (k + 1)-th good block counted down from A - 1
// (none when that falls below A - R). Every page from the image.
inline std::map<uint32_t, uint32_t> PanRepl(uint32_t a, uint32_t r, const BadSet& bad) {
    std::map<uint32_t, uint32_t> out;
    uint32_t next = a;  // one above the last block handed out
    for (uint32_t b : bad) {
        if (b >= a - r) break;
        uint32_t f = next;
        do --f;
        while (f >= a - r && bad.count(f));
        if (f < a - r) {
            out[b] = 0xFFFFFFFFu;
            continue;
        }
        out[b] = f;
        next = f;
    }
    return out;
}

inline Expected PanExpected(uint32_t a, uint32_t r, const BadSet& bad, uint32_t imageBlocks,
                            uint32_t writtenBelow = 0xFFFFFFFFu) {
    Expected e;
    const auto repl = PanRepl(a, r, bad);
    for (uint32_t n = 0; n < imageBlocks && n < a - r && n < writtenBelow; ++n) {
        if (!bad.count(n)) {
            e.at[n] = n;
        } else if (repl.at(n) != 0xFFFFFFFFu) {
            e.at[repl.at(n)] = n;
        }
    }
    return e;
}

// ---- 222: block 0's page 0 and table page rewritten per socket.
struct LexKeys {
    uint32_t mfr, dev, reserved, next, swapMode, badMax;
};

inline void LexPut(uint8_t* p, uint32_t v, uint32_t mode) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    const uint32_t order2[4] = {0, 1, 2, 3}, order1[4] = {2, 3, 0, 1}, order0[4] = {3, 2, 1, 0};
    const uint32_t* o = mode == 2 ? order2 : mode == 1 ? order1 : order0;
    for (int i = 0; i < 4; ++i) p[i] = b[o[i]];
}

// Replacement of each bad block: Next minus the bad blocks not above it.
inline std::map<uint32_t, uint32_t> LexRepl(const LexKeys& k, const BadSet& bad) {
    std::map<uint32_t, uint32_t> out;
    uint32_t below = 0;
    for (uint32_t b : bad) out[b] = k.next - ++below;
    return out;
}

// Logical block n along its chain.
inline uint32_t LexPlace(const LexKeys& k, const BadSet& bad, uint32_t n) {
    const auto repl = LexRepl(k, bad);
    while (bad.count(n)) n = repl.at(n);
    return n;
}

struct LexGeo {
    uint32_t tablePage, listAt, tableOffset, code0, codeTable, sectorTable;
};
inline LexGeo LexGeoOf(const Geo& g) {
    return g.mainBytes == 512 ? LexGeo{30, 0, 15360, 512, 512, 0} : LexGeo{63, 1024, 130048, 2048, 2080, 1024};
}

inline Bytes LexPage(const Geo& g, const LexKeys& k, const BadSet& bad, const Bytes& img, uint32_t page) {
    const LexGeo lg = LexGeoOf(g);
    Bytes p = ImagePage(g, img, 0, page);
    const uint32_t mode = k.swapMode;
    uint32_t sector = 0, code = lg.code0;
    if (page == 0) {
        const uint32_t words = g.mainBytes;  // 8-bit bus: a word is a byte
        LexPut(&p[68], (k.dev & 0xFF) * 256 + (k.mfr & 0xFF), mode);
        LexPut(&p[72], words * g.pages, mode);
        LexPut(&p[76], g.blocks * words * g.pages, mode);
        LexPut(&p[104], k.badMax, mode);
        LexPut(&p[108], lg.tableOffset, mode);
        LexPut(&p[132], g.mainBytes, mode);
    } else {
        uint32_t i = 0;
        for (const auto& [b, r] : LexRepl(k, bad)) LexPut(&p[lg.listAt + 4 * i++], (b & 0xFFFF) << 16 | (r & 0xFFFF), mode);
        sector = lg.sectorTable;
        code = lg.codeTable;
    }
    const auto c = LexmarkCodeBlock(std::span<const uint8_t, 512>(p.data() + sector, 512));
    std::memcpy(&p[code], c.data(), c.size());
    return p;
}

// An image whose block-0 table page holds an empty entry list (0xFF), as
// the target's image does: what a later job reads back is then only what
// the scheme wrote.
inline Bytes LexImage(const Geo& g, uint32_t blocks) {
    Bytes img = Noise(g, blocks);
    const LexGeo lg = LexGeoOf(g);
    const uint64_t at = uint64_t{lg.tablePage} * g.PageBytes() + lg.listAt;
    std::fill(img.begin() + static_cast<std::ptrdiff_t>(at), img.begin() + static_cast<std::ptrdiff_t>(at + 256), 0xFF);
    return img;
}

inline Expected LexExpected(const Geo& g, const LexKeys& k, const BadSet& bad, const Bytes& img, uint32_t imageBlocks,
                            uint32_t writtenBelow = 0xFFFFFFFFu) {
    Expected e;
    for (uint32_t n = 0; n < imageBlocks && n < g.blocks - k.reserved && n < writtenBelow; ++n)
        e.at[LexPlace(k, bad, n)] = n;
    if (writtenBelow > 0) {
        e.pages[{0, 0}] = LexPage(g, k, bad, img, 0);
        e.pages[{0, LexGeoOf(g).tablePage}] = LexPage(g, k, bad, img, LexGeoOf(g).tablePage);
    }
    return e;
}

}  // namespace tablemodel
