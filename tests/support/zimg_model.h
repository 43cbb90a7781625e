// A small model of the ZIMG block-head layout (75) for whole jobs, written
// from the layout: each partition's first Length blocks on the good blocks
// from its Start up, the main table on the highest good block and the mirror
// on the next good one below (page 0 generated), the three copies of each
// block head at the start of its partition, and the sector chunks of every
// generated page (the sector codes have their own tests). Shared by the
// in-process jobs and the nandhost runs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ZimgCodes.h"
#include "support/reserve_table_model.h"

namespace zimgmodel {

using tablemodel::BadSet;
using tablemodel::Bytes;
using tablemodel::Expected;
using tablemodel::Geo;

struct Part {
    uint32_t start, end, length;
};

inline constexpr uint32_t kHeadBytes = 131072;

// Physical block of a partition's logical block: good blocks from Start up.
inline uint32_t Placed(const BadSet& bad, uint32_t start, uint32_t logical) {
    uint32_t p = start;
    for (uint32_t l = start;; ++p) {
        if (bad.count(p)) continue;
        if (l == logical) return p;
        ++l;
    }
}

// The highest good block and the next good one below it.
inline std::pair<uint32_t, uint32_t> Tables(const BadSet& bad, uint32_t m) {
    uint32_t t = m - 1;
    while (bad.count(t)) --t;
    uint32_t u = t - 1;
    while (bad.count(u)) --u;
    return {t, u};
}

// The spare of a generated page: per 512-byte sector a chunk of spare bytes
// / sectors holding the sector code, "AFM", the two-bit parity, then 0xFF.
inline Bytes Spare(const Geo& g, const uint8_t* main, zimg::WordOrder o) {
    const uint32_t sectors = g.mainBytes / 512, chunk = g.spareBytes / sectors;
    Bytes s(g.spareBytes, 0xFF);
    for (uint32_t i = 0; i < sectors; ++i) {
        const std::span<const uint8_t, 512> sec(main + 512 * i, 512);
        const auto e = zimg::stm_ecc_gen(sec, o);
        uint8_t* c = s.data() + chunk * i;
        c[0] = e[0], c[1] = e[1], c[2] = e[2], c[3] = 'A', c[4] = 'F', c[5] = 'M';
        c[6] = zimg::stm_afm_lp1617(sec, o);
    }
    return s;
}

// Page 0 of a table block: two bits a block (00 listed bad), the chunks in
// the table word order and the signature at spare bytes 8 .. 12.
inline Bytes TablePage(const Geo& g, const BadSet& bad, bool main) {
    Bytes p(g.PageBytes(), 0xFF);
    for (uint32_t b : bad) p[b / 4] = static_cast<uint8_t>(p[b / 4] & ~(3u << (2 * (b % 4))));
    const Bytes s = Spare(g, p.data(), zimg::WordOrder::kMsbFirst);
    std::copy(s.begin(), s.end(), p.begin() + g.mainBytes);
    const Bytes sig = main ? Bytes{'B', 'b', 't', '0', 1} : Bytes{'1', 't', 'b', 'B', 1};
    std::copy(sig.begin(), sig.end(), p.begin() + g.mainBytes + 8);
    return p;
}

// A block head: the version, the distances, zeros, and the head CRC.
inline Bytes Head(uint32_t version, const std::vector<uint32_t>& dist) {
    Bytes h(kHeadBytes, 0);
    auto put = [&](uint32_t w, uint32_t v) {
        for (int k = 0; k < 4; ++k) h[4 * w + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(0, version);
    for (size_t j = 0; j < dist.size(); ++j) put(static_cast<uint32_t>(1 + j), dist[j]);
    put(kHeadBytes / 4 - 1, zimg::HeadCrc(std::span<const uint8_t>(h.data(), h.size() - 4)));
    return h;
}

// The distances of a head at partition start S: logical S + 3 + j against S.
inline std::vector<uint32_t> Distances(const BadSet& bad, uint32_t start, uint32_t total) {
    std::vector<uint32_t> d;
    for (uint32_t j = 0; j < total; ++j) d.push_back(Placed(bad, start, start + 3 + j) - Placed(bad, start, start));
    return d;
}

// Page p of a block-head block: head bytes p x B ..., the chunks in the head
// word order.
inline Bytes HeadPage(const Geo& g, const Bytes& head, uint32_t page) {
    Bytes p(g.PageBytes(), 0xFF);
    std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(uint64_t{page} * g.mainBytes), g.mainBytes, p.begin());
    const Bytes s = Spare(g, p.data(), zimg::WordOrder::kLsbFirst);
    std::copy(s.begin(), s.end(), p.begin() + g.mainBytes);
    return p;
}

struct Heads {
    uint32_t partition = 2;  // "ZIMG: BlockHeadStartPartition"
    uint32_t version = 0, total = 0;
};

// What a passing socket holds: e.at maps a device block to the image block
// it carries, e.pages the pages the scheme generates.
inline Expected Model(const Geo& g, const BadSet& bad, const std::vector<Part>& parts, const Heads& h) {
    Expected e;
    for (const Part& p : parts)
        for (uint32_t l = p.start; l < p.start + p.length; ++l) e.at[Placed(bad, p.start, l)] = l;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t s = parts[h.partition - 1 + k].start;
        const Bytes head = Head(h.version, Distances(bad, s, h.total));
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t phys = Placed(bad, s, s + c);
            e.at[phys] = s + c;
            for (uint32_t pg = 0; pg < g.pages && uint64_t{pg + 1} * g.mainBytes <= kHeadBytes; ++pg)
                e.pages[{phys, pg}] = HeadPage(g, head, pg);
        }
    }
    const auto [t, u] = Tables(bad, g.blocks);
    e.at[t] = g.blocks - 1;
    e.at[u] = g.blocks - 2;
    e.pages[{t, 0}] = TablePage(g, bad, true);
    e.pages[{u, 0}] = TablePage(g, bad, false);
    return e;
}

}  // namespace zimgmodel
