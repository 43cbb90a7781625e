// A small model of the SG bad-block table layouts (272, 244, 227) for whole
// jobs, written from the layouts: partition or skip placement, the main
// table on the highest good block and the mirror on the next good one below,
// the header and bits pages in their code forms (the codes have their own
// tests). Shared by the in-process jobs and the nandhost runs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "SgTableEcc.h"
#include "support/reserve_table_model.h"

namespace sgmodel {

using tablemodel::BadSet;
using tablemodel::Bytes;
using tablemodel::Expected;
using tablemodel::Geo;

struct Part {
    uint32_t start, end, length;
};

// The highest good block and the next good one below it.
inline std::pair<uint32_t, uint32_t> Tables(const BadSet& bad, uint32_t m) {
    uint32_t t = m - 1;
    while (bad.count(t)) --t;
    uint32_t u = t - 1;
    while (bad.count(u)) --u;
    return {t, u};
}

// The table pages of a socket: header (copy 0 or 1) and bits, as data, then
// in the scheme's code form over a whole page of 0xFF.
inline Bytes TablePage(const Geo& g, const BadSet& bad, bool header, uint32_t copy, bool bch) {
    Bytes p(g.PageBytes(), 0xFF);
    if (header) {
        std::fill_n(p.begin(), bch ? 64 : 31, uint8_t{0});
        p[0] = 0x42, p[1] = 0x42, p[2] = 0x54, p[8] = static_cast<uint8_t>(copy), p[13] = 0x02;
        p[16] = static_cast<uint8_t>(bad.size());
    } else {
        for (uint32_t b : bad) p[b / 4] = static_cast<uint8_t>(p[b / 4] & ~(3u << (2 * (b % 4))));
    }
    if (bch) GenEccReConstruct(p);
    else SetHammingSpareWords(p);
    return p;
}

// What a passing socket holds.
// What a passing socket holds; 227 leaves logical m - badMax .. m - 3
// without a block.
inline Expected Model(uint32_t id, const Geo& g, const BadSet& bad, const std::vector<Part>& parts,
                      uint32_t badMax = 4) {
    const uint32_t m = g.blocks;
    Expected e;
    if (id == 227) {
        uint32_t phys = 0;
        for (uint32_t l = 0; l + badMax < m; ++l, ++phys) {
            while (bad.count(phys)) ++phys;
            e.at[phys] = l;
        }
    } else {
        for (const Part& p : parts) {
            uint32_t phys = p.start;
            for (uint32_t l = p.start; l < p.start + p.length; ++l, ++phys) {
                while (bad.count(phys)) ++phys;
                e.at[phys] = l;
            }
        }
    }
    const bool bch = id == 272;
    const auto [t, u] = Tables(bad, m);
    e.at[t] = m - 1;
    e.at[u] = m - 2;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const uint32_t blk = copy == 0 ? t : u;
        for (uint32_t pg = 0; pg < (bch ? 4u : 2u); ++pg)
            e.pages[{blk, pg}] = TablePage(g, bad, pg % 2 == 0, copy, bch);
    }
    return e;
}

}  // namespace sgmodel
