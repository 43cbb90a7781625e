// A small model of the Voicemate2 schemes (65 and 51) for whole jobs: the
// check code by its definition, the two search rules, the translation
// table, the management page, the relocated copies and what each device
// block of a socket must hold; and a test image with address words in its
// table blocks. Written from the layout, not from the scheme's code.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vmmodel {

using BadSet = std::set<uint32_t>;
using Bytes = std::vector<uint8_t>;

// ---- the check code, bit by bit from its definition ----
inline uint32_t CheckCode(const uint8_t* d, uint32_t n) {
    const auto bit = [](uint8_t v, int j) { return (v >> j) & 1; };
    uint8_t x = 0;
    for (uint32_t i = 0; i < n; ++i) x ^= d[i];
    const int cols[6][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
    uint8_t col = 0;
    for (int c = 0; c < 6; ++c)
        col |= static_cast<uint8_t>((bit(x, cols[c][0]) ^ bit(x, cols[c][1]) ^ bit(x, cols[c][2]) ^ bit(x, cols[c][3]))
                                    << c);
    uint8_t lo = 0, hi = 0;
    const int rows = n <= 4 ? 2 : 7;
    for (int k = 0; k < rows; ++k) {
        int e = 0, o = 0;
        for (uint32_t i = 0; i < n; ++i)
            for (int j = 0; j < 8; ++j) ((i >> k) & 1 ? o : e) ^= bit(d[i], j);
        uint8_t& r = k < 4 ? lo : hi;
        const int at = k < 4 ? 2 * k : 2 * (k - 4);
        r |= static_cast<uint8_t>(e << at | o << (at + 1));
    }
    return uint32_t{col} << 16 | uint32_t{hi} << 8 | lo;
}

inline void Be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16), p[2] = static_cast<uint8_t>(v >> 8),
    p[3] = static_cast<uint8_t>(v);
}
inline uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// ---- geometry and plan ----
struct Geo {
    uint32_t blocks = 2048, pages = 64, main = 2048, spare = 128;
    uint32_t PageBytes() const { return main + spare; }
    uint64_t BlockBytes() const { return uint64_t{pages} * PageBytes(); }
    uint32_t Unit() const { return main * pages; }
};

struct Plan {
    uint32_t id;  // 65 or 51
    uint32_t areas;
    Geo g;
    uint32_t D() const { return g.blocks; }
    uint32_t LangStart() const { return id == 65 ? D() - 398 * areas : D() - 1524; }
    uint32_t Area(uint32_t m) const { return LangStart() + 398 * m; }
};

// First good >= b, and the first of n unlisted blocks from b.
inline uint32_t FirstGood(const BadSet& bad, uint32_t b) {
    while (bad.count(b)) ++b;
    return b;
}
inline uint32_t RunOf(const BadSet& bad, uint32_t b, uint32_t n) {
    for (;;) {
        uint32_t ok = 0;
        while (ok < n && !bad.count(b + ok)) ++ok;
        if (ok == n) return b;
        b += ok + 1;
    }
}
// The n-th good block counting from `start` (n = a - start), blocks below
// start unchanged: the skip rule.
inline uint32_t Skip(const BadSet& bad, uint32_t a, uint32_t start) {
    uint32_t b = start;
    for (uint32_t left = a - start;; ++b) {
        if (bad.count(b)) continue;
        if (left-- == 0) return b;
    }
}

struct Layout {
    std::vector<uint32_t> region;      // physical first block of each fixed region
    std::vector<uint32_t> a, b;        // per language area: the two pairs
};

struct RegionRow {
    uint32_t logical, blocks;
};
inline std::vector<RegionRow> Regions(uint32_t id) {
    if (id == 65) return {{65, 1}, {66, 2}, {68, 2}, {70, 2}, {72, 2}, {74, 2}, {76, 2}, {78, 2}, {80, 4}, {84, 4}};
    return {{65, 2}, {67, 2}, {69, 2}, {71, 2}, {73, 2}, {75, 2}, {77, 2}, {79, 3}};
}

inline Layout LayoutOf(const Plan& p, const BadSet& bad) {
    Layout l;
    uint32_t from = 65;
    for (const RegionRow& r : Regions(p.id)) {
        const uint32_t s = RunOf(bad, from, r.blocks);
        l.region.push_back(s);
        from = s + r.blocks;
    }
    for (uint32_t m = 0; m < p.areas; ++m) {
        l.a.push_back(RunOf(bad, p.Area(m), 2));
        l.b.push_back(RunOf(bad, l.a.back() + 2, 2));
    }
    return l;
}

struct Where {
    uint32_t phys;
    bool shared;  // clamped, on the common block, or on a bad block: gets no data
};

inline Where Translate(const Plan& p, const BadSet& bad, const Layout& l, uint32_t a) {
    const uint32_t D = p.D(), e0 = p.LangStart();
    auto skip = [&](uint32_t start, uint32_t clamp) {
        const uint32_t r = Skip(bad, a, start);
        return r > clamp ? Where{clamp, true} : Where{r, false};
    };
    Where w{0, false};
    bool lang = a >= e0 && a < e0 + 398 * p.areas;
    uint32_t r = 0;
    for (const RegionRow& row : Regions(p.id)) {
        if (a >= row.logical && a < row.logical + row.blocks) {
            w = {l.region[r] + (a - row.logical), false};
            goto done;
        }
        ++r;
    }
    if (lang) {
        const uint32_t u = (a - e0) / 398, g = (a - e0) % 398, e = e0 + 398 * u;
        if (g < 2) w = {l.a[u] + g, false};
        else if (g < 4) w = {l.b[u] + g - 2, false};
        else if (g < 68) {
            const uint32_t x = Skip(bad, l.b[u] + 2 + (g - 4), l.b[u] + 2);
            w = x >= e + 68 ? Where{e + 67, true} : Where{x, false};
        } else {
            w = skip(e + 68, e + 397);
        }
        goto done;
    }
    if (p.id == 65) {
        if (a == 0) w = skip(0, D);
        else if (a <= 64) w = skip(1, 64);
        else if (a <= 128) w = {128, a != 128};
        else if (a <= 384) w = skip(129, 384);
        else if (a <= 448) w = skip(385, 448);
        else w = skip(449, e0 - 1);
    } else {
        if (a == 0) w = skip(0, D);
        else if (a <= 64) w = skip(1, 64);
        else if (a <= 192) w = {192, a != 192};
        else if (a <= 448) w = skip(193, 448);
        else if (a <= 512) w = skip(449, 512);
        else if (a < e0) w = skip(513, e0 - 1);
        else w = skip(D - 330, D - 1);
    }
done:
    if (bad.count(w.phys)) w.shared = true;
    return w;
}

// The management page of a socket.
inline Bytes MgmtPage(const Plan& p, const BadSet& bad, const Layout& l) {
    const uint32_t U = p.g.Unit(), D = p.D();
    Bytes pg(p.g.PageBytes(), 0xFF);
    std::memcpy(pg.data(), "Voicemate2", 10);
    auto slot = [&](uint32_t s, uint32_t block) {
        const uint32_t at = s < 100 ? 10 + 4 * s : s < 200 ? 128 + 4 * (s - 100) : 256 + 4 * (s - 200);
        Be32(pg.data() + at, block * U);
    };
    const std::vector<uint32_t>& r = l.region;
    if (p.id == 65) {
        const uint32_t fixed[][2] = {{0, FirstGood(bad, 1)}, {1, 65}, {2, r[0]}, {21, r[9] + 4}, {22, 129},
                                     {23, FirstGood(bad, 129)}, {24, 385}, {25, FirstGood(bad, 385)}, {26, 449}};
        for (const auto& f : fixed) slot(f[0], f[1]);
        for (uint32_t k = 1; k <= 7; ++k) slot(2 * k + 1, r[k]), slot(2 * k + 2, r[k] + 2);
        slot(17, r[8]), slot(18, r[8] + 4), slot(19, r[9]), slot(20, r[9] + 4);
    } else {
        const uint32_t fixed[][2] = {{0, FirstGood(bad, 1)}, {1, 65}, {18, r[7] + 3}, {19, 193},
                                     {20, FirstGood(bad, 193)}, {21, 449}, {22, FirstGood(bad, 449)}, {23, 513},
                                     {24, D - 330}, {25, D}};
        for (const auto& f : fixed) slot(f[0], f[1]);
        for (uint32_t k = 0; k < 7; ++k) slot(2 + 2 * k, r[k]), slot(3 + 2 * k, r[k] + 2);
        slot(16, r[7]), slot(17, r[7] + 3);
    }
    Be32(pg.data() + 124, CheckCode(pg.data(), 128));
    for (uint32_t m = 0; m < p.areas; ++m) {
        const uint32_t e = p.Area(m), q = FirstGood(bad, e + 68);
        const uint32_t v[6] = {l.a[m], l.b[m], e + 68, q, FirstGood(bad, q + 1), e + 398};
        for (uint32_t j = 0; j < 6; ++j) slot(100 + 6 * m + j, v[j]);
    }
    Be32(pg.data() + 252, CheckCode(pg.data() + 128, 128));
    uint32_t m = 0;
    for (uint32_t b : bad) slot(200 + m++, b);
    return pg;
}

// The served copies of a socket: image block -> its relocated bytes.
inline std::map<uint32_t, Bytes> Copies(const Plan& p, const BadSet& bad, const Layout& l, const Bytes& img) {
    const uint64_t P = p.g.BlockBytes();
    const uint32_t U = p.g.Unit();
    std::map<uint32_t, Bytes> out;
    auto block = [&](uint32_t b) -> Bytes& {
        auto it = out.find(b);
        if (it == out.end()) it = out.emplace(b, Bytes(img.begin() + b * P, img.begin() + (b + 1) * P)).first;
        return it->second;
    };
    auto rewrite = [&](uint32_t b, uint32_t check, uint64_t k, uint32_t w2) {
        Be32(block(b).data() + k, w2);
        uint8_t word[4];
        Be32(word, w2);
        const uint32_t c = CheckCode(word, 4);
        uint8_t* at = block(check).data() + k;
        at[0] = 0, at[1] = static_cast<uint8_t>(c >> 16), at[2] = static_cast<uint8_t>(c >> 8), at[3] = static_cast<uint8_t>(c);
    };
    for (uint32_t m = 0; m < p.areas; ++m) {
        const uint32_t e = p.Area(m);
        for (uint32_t g : {0u, 1u, 2u, 3u, 68u, 69u}) block(e + g);
        const uint32_t pairs[3][2] = {{0, 2}, {1, 3}, {68, 69}};
        for (const auto& pr : pairs) {
            for (uint64_t k = 0; k + 4 <= P; k += 4) {
                const uint32_t w = Be32(img.data() + (e + pr[0]) * P + k);
                if (w == 0xFFFFFFFFu || w / U >= p.D()) continue;
                const uint32_t c = w / U, t = Translate(p, bad, l, c).phys;
                if (t != c) rewrite(e + pr[0], e + pr[1], k, w + U * (t - c));
            }
        }
    }
    struct Table {
        uint32_t block, check, region;
    };
    const std::vector<Table> tables =
        p.id == 65 ? std::vector<Table>{{80, 81, 8}, {84, 85, 9}} : std::vector<Table>{{79, 80, 7}};
    for (const Table& t : tables) {
        block(t.block), block(t.check);
        const uint32_t target = l.region[t.region] + 2;
        for (uint64_t k = 0; k + 4 <= P; k += 4) {
            const uint32_t w = Be32(img.data() + t.block * P + k);
            if (w == 0xFFFFFFFFu || w / U == target) continue;
            rewrite(t.block, t.check, k, w + U * (target - w / U));
        }
    }
    return out;
}

// What each device block of a socket holds: physical block -> bytes (the
// image block, a served copy, the management page over page 0 of blocks
// 0 and logical 65). Blocks not in the map are erased (or factory bad).
inline std::map<uint32_t, Bytes> Device(const Plan& p, const BadSet& bad, const Bytes& img, std::string* clash = nullptr) {
    const Layout l = LayoutOf(p, bad);
    const uint64_t P = p.g.BlockBytes();
    const auto copies = Copies(p, bad, l, img);
    const Bytes mgmt = MgmtPage(p, bad, l);
    std::map<uint32_t, Bytes> dev;
    for (uint32_t a = 0; a < p.D() && (a + 1) * P <= img.size(); ++a) {
        const Where w = Translate(p, bad, l, a);
        if (w.shared) continue;
        const auto c = copies.find(a);
        Bytes b = c != copies.end() ? c->second : Bytes(img.begin() + a * P, img.begin() + (a + 1) * P);
        if (a == 0 || a == 65) std::memcpy(b.data(), mgmt.data(), mgmt.size());
        bool blank = true;
        for (uint8_t v : b) blank = blank && v == 0xFF;
        if (blank) continue;
        if (dev.count(w.phys) && clash != nullptr) *clash += " block " + std::to_string(w.phys);
        dev[w.phys] = std::move(b);
    }
    return dev;
}

// A test image: pattern data everywhere but the blocks that share a
// physical block (and the last blocks of each clamped range), with address
// words in the main area of the table blocks pointing into the blocks the
// relocation moves.
inline Bytes TestImage(const Plan& p) {
    const uint64_t P = p.g.BlockBytes();
    const uint32_t U = p.g.Unit(), D = p.D(), e0 = p.LangStart();
    Bytes img(P * D);
    uint32_t x = 0x2468ACE1u;
    for (auto& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    for (uint64_t pg = 0; pg < uint64_t{D} * p.g.pages; ++pg)
        if (pg % p.g.pages < 2) img[pg * p.g.PageBytes() + p.g.main] = 0xFF;
    auto erase = [&](uint32_t first, uint32_t last) {
        std::memset(img.data() + first * P, 0xFF, (last - first + 1) * P);
    };
    std::vector<uint32_t> tables, lasts;
    if (p.id == 65) {
        erase(88, 127);
        tables = {80, 84};
        lasts = {64, 384, 448, e0 - 1};
    } else {
        erase(82, 191);
        tables = {79};
        lasts = {64, 448, 512, e0 - 1, D - 1};
    }
    for (uint32_t m = 0; m < p.areas; ++m) {
        tables.insert(tables.end(), {p.Area(m), p.Area(m) + 1, p.Area(m) + 68});
        // A bad block in the area's first pairs moves +4 .. +67 by two.
        erase(p.Area(m) + 60, p.Area(m) + 67);
        erase(p.Area(m) + 392, p.Area(m) + 397);
    }
    for (uint32_t b : lasts) erase(b, b);
    // Words in the main area of every page: into the fixed regions, the
    // common block range, the language areas and a few plain blocks; the
    // spare areas erased.
    const std::vector<uint32_t> targets = {1, 66, 67, 70, 82, 83, 86, 90, 100, 127, 128, 200, 460, e0, e0 + 1,
                                           e0 + 2, e0 + 5, e0 + 70, e0 + 400, D - 2, D - 1};
    for (uint32_t t : tables) {
        erase(t, t);
        for (uint32_t pg = 0; pg < p.g.pages; ++pg) {
            uint8_t* page = img.data() + t * P + uint64_t{pg} * p.g.PageBytes();
            for (uint32_t n = 0; n < targets.size(); ++n)
                Be32(page + 8 * n, targets[(n + pg + t) % targets.size()] * U + 4 * (n + pg));
        }
    }
    return img;
}

}  // namespace vmmodel
