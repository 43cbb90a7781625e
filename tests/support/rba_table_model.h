// A small model of the reserved-block-area table schemes for whole jobs,
// written from their layouts: which device block of a socket with given
// bad blocks holds which image block, the table pages and the pages the
// schemes generate (fixed table 275 / 280, block-0 table 277, proportional
// table 193). The sector codes come from the code routines, which have
// their own tests; the tests here also pin the zero-sector vectors.
#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "Bch4SectorCodes.h"
#include "RsUnitCode.h"
#include "support/reserve_table_model.h"

namespace rbamodel {

using tablemodel::BadSet;
using tablemodel::Bytes;
using tablemodel::Expected;
using tablemodel::Geo;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// What one socket gets.
struct Plan {
    bool tableFails = false;                    // the table cannot be placed or does not fit: the socket fails
    std::map<uint32_t, uint32_t> repl;          // bad block -> replacement
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // the written pairs, in list order
    uint32_t listed = 0;                        // L: the pairs in all (zero pairs fill up to it)
    uint32_t count = 0, next = 0;               // header words 2 and 3
    uint32_t table = kNone, copy = kNone;       // physical table blocks
    uint32_t bbt = 0, bbtCopy = 0, rbaStart = 0, walked = 0;
};

// Replacements from the device's last block down past bad blocks, for the
// served bad blocks in ascending order; `above` = the lowest block a
// replacement may be. Counts each bad block passed over.
inline void Replace(Plan& p, uint32_t d, const BadSet& bad, const std::vector<uint32_t>& served, uint32_t above,
                    bool countEach) {
    uint32_t j = d - 1;
    for (uint32_t b : served) {
        if (j < above) break;
        while (bad.count(j)) --j, ++p.count;
        p.repl[b] = j;
        --j;
        if (countEach) ++p.count;
    }
    p.next = j;
}

// 275 (table 1976, RBA 1984) and 280 (table 3952, RBA 3968).
inline Plan Fixed(uint32_t d, uint32_t bbt, uint32_t rbaStart, const BadSet& bad) {
    Plan p;
    p.bbt = bbt, p.bbtCopy = bbt + 1, p.rbaStart = rbaStart, p.walked = bbt + 2;
    p.listed = static_cast<uint32_t>(bad.size());
    std::vector<uint32_t> served;
    for (uint32_t b : bad) {
        if (b < bbt) ++p.count;
        if (b < rbaStart) served.push_back(b);
    }
    Replace(p, d, bad, served, rbaStart, false);
    for (uint32_t b : served) p.pairs.push_back({b, p.repl[b]});
    for (uint32_t b = bbt; b + 1 < rbaStart && p.table == kNone; ++b)
        if (!bad.count(b)) p.table = b;
    for (uint32_t b = rbaStart - 1; p.table != kNone && b > p.table && p.copy == kNone; --b)
        if (!bad.count(b)) p.copy = b;
    p.tableFails = p.table == kNone || p.copy == kNone;
    return p;
}

// 277: the table in block 0, user blocks 1 .. 959, RBA from 960; the table
// must fit the units' data parts and 4096 bytes.
inline Plan BlockZero(uint32_t d, uint32_t mainBytes, const BadSet& bad) {
    Plan p;
    p.rbaStart = 960, p.walked = 960, p.table = 0;
    p.listed = static_cast<uint32_t>(bad.size());
    std::vector<uint32_t> served;
    for (uint32_t b : bad)
        if (b < 960) served.push_back(b), ++p.count;
    Replace(p, d, bad, served, 960, false);
    for (uint32_t b : served) p.pairs.push_back({b, p.repl[b]});
    const uint32_t room = std::min<uint32_t>((mainBytes + 511) / 512 * 512, 4096);
    p.tableFails = 12 + 8 * p.listed > room;
    return p;
}

// 193: RBA of 32 blocks per full 1024 at the end, table 32 below it (16 on
// pages of more than 2048 main bytes), copy just below it; only blocks up
// to the table block are replaced; a copy that reaches the table fails.
inline Plan Proportional(uint32_t d, uint32_t mainBytes, const BadSet& bad) {
    Plan p;
    p.rbaStart = d - d / 1024 * 32;
    p.bbt = p.rbaStart - (mainBytes <= 2048 ? 32 : 16);
    p.bbtCopy = p.rbaStart - 1;
    p.walked = p.rbaStart + 2;
    p.listed = static_cast<uint32_t>(bad.size());
    std::vector<uint32_t> served;
    for (uint32_t b : bad)
        if (b <= p.bbt) served.push_back(b);
    Replace(p, d, bad, served, p.rbaStart + 1, true);
    for (uint32_t b : bad)
        if (b < p.bbt) p.pairs.push_back({b, p.repl.count(b) ? p.repl[b] : 0});
    uint32_t t = p.bbt, u = p.bbtCopy;
    while (bad.count(t)) ++t;
    while (bad.count(u)) {
        --u;
        if (u <= t) p.tableFails = true;
    }
    p.table = t, p.copy = u;
    return p;
}

inline void PutBe(uint8_t* q, uint32_t v) {
    for (int k = 0; k < 4; ++k) q[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
inline void PutLe(uint8_t* q, uint32_t v) {
    for (int k = 0; k < 4; ++k) q[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The table page of 275 / 280 (gf14) or 193: big-endian table, 0x00 to the
// main area's end, spare 0xFF with each sector's parity at chunk bytes 9 .. 15.
inline Bytes BigTablePage(const Geo& g, const Plan& p, bool gf14) {
    Bytes page(g.PageBytes(), 0x00);
    PutBe(page.data(), 0x8192A5A7u);
    PutBe(page.data() + 4, p.count);
    PutBe(page.data() + 8, p.next);
    for (size_t k = 0; k < p.pairs.size(); ++k) {
        PutBe(page.data() + 12 + 8 * k, p.pairs[k].first);
        PutBe(page.data() + 16 + 8 * k, p.pairs[k].second);
    }
    std::fill(page.begin() + g.mainBytes, page.end(), uint8_t{0xFF});
    (gf14 ? bch4::SetSpareAreaValuesGf14 : bch4::SetSpareAreaValuesGf13)(page, g.mainBytes);
    return page;
}

// 275's fill page: main 0x00, spare 0xFF with the zero sectors' parity.
inline Bytes FillPage(const Geo& g) {
    Bytes page(g.PageBytes(), 0x00);
    std::fill(page.begin() + g.mainBytes, page.end(), uint8_t{0xFF});
    bch4::SetSpareAreaValuesGf14(page, g.mainBytes);
    return page;
}

// 277's pages: the table (none: the blank page) over the data parts of the
// 528-byte units, each unit's bytes 512 .. 517 0xFF and its parity; 0xFF
// behind the last unit.
inline Bytes UnitPage(const Geo& g, const Plan* p) {
    Bytes stream(4096, 0x00);
    if (p != nullptr) {
        PutLe(stream.data(), 0x8192A5A6u);
        PutLe(stream.data() + 4, p->count);
        PutLe(stream.data() + 8, p->next);
        for (size_t k = 0; k < p->pairs.size(); ++k) {
            PutLe(stream.data() + 12 + 8 * k, p->pairs[k].first);
            PutLe(stream.data() + 16 + 8 * k, p->pairs[k].second);
        }
    }
    Bytes page(g.PageBytes(), 0xFF);
    for (uint32_t u = 0; u < (g.mainBytes + 511) / 512; ++u) {
        uint8_t* unit = page.data() + 528 * u;
        std::fill(unit, unit + 512, uint8_t{0x00});
        if (512 * u < stream.size()) std::copy_n(stream.begin() + 512 * u, 512, unit);
        rs::Calculate_ECC(std::span<const uint8_t, 512>(unit, 512), std::span<uint8_t, 16>(unit + 512, 16));
    }
    return page;
}

// Where each image block lands and what the scheme generates, for a socket
// whose table was placed. For 193 a moved table's blank neighbour is left
// out; a neighbour with data fails the socket, which the tests check apart.
inline Expected Expect275(const Geo& g, const Plan& p) {
    Expected e;
    for (uint32_t n = 0; n < p.bbt; ++n) e.at[p.repl.count(n) ? p.repl.at(n) : n] = n;
    const Bytes table = BigTablePage(g, p, true), fill = FillPage(g);
    for (uint32_t b : {p.table, p.copy})
        for (uint32_t pg = 0; pg < g.pages; ++pg) e.pages[{b, pg}] = pg == 0 ? table : fill;
    return e;
}

inline Expected Expect277(const Geo& g, const Plan& p) {
    Expected e;
    for (uint32_t n = 1; n < 960; ++n) e.at[p.repl.count(n) ? p.repl.at(n) : n] = n;
    const Bytes table = UnitPage(g, &p), blank = UnitPage(g, nullptr);
    for (uint32_t pg = 0; pg < g.pages; ++pg) e.pages[{0, pg}] = pg == 0 ? table : blank;
    return e;
}

// 193 for sockets without bad blocks between the table block and the RBA.
inline Expected Expect193(const Geo& g, const Plan& p, const BadSet& bad) {
    Expected e;
    for (uint32_t n = 0; n < p.rbaStart; ++n) {
        if (n == p.bbt || n == p.bbtCopy || n == p.table || n == p.copy) continue;
        if (bad.count(n)) {
            if (p.repl.count(n)) e.at[p.repl.at(n)] = n;
        } else {
            e.at[n] = n;
        }
    }
    e.at[p.table] = p.bbt;
    e.at[p.copy] = p.bbtCopy;
    const Bytes table = BigTablePage(g, p, false);
    e.pages[{p.table, 0}] = table;
    e.pages[{p.copy, 0}] = table;
    return e;
}

}  // namespace rbamodel
