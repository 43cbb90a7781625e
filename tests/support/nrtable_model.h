// A small model of the NR remap table for the tests: the replacement of
// each listed bad block (the r-th block not listed, counted from the pool's
// end down or its start up) and the table page a socket must receive over
// the image page, with the spare-area code each scheme puts there.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <vector>

#include "MonahansEcc.h"
#include "Monahans_BCH.h"

namespace nrmodel {

using Bytes = std::vector<uint8_t>;

struct Geometry {
    uint32_t mainWords, spareWords, width, pages = 64;
    uint32_t WordBytes() const { return width / 8; }
    uint32_t Main() const { return mainWords * WordBytes(); }
    uint32_t Page() const { return (mainWords + spareWords) * WordBytes(); }
};
inline constexpr Geometry kThis{2048, 128, 8}, kSpare64{2048, 64, 8}, kWide64{1024, 32, 16};

// The r-th block (r from 1) not in the list, counted down from end - 1 or
// up from start.
inline uint32_t NthFree(const std::vector<uint32_t>& list, uint32_t r, bool down, uint32_t start, uint32_t end) {
    const std::set<uint32_t> bad(list.begin(), list.end());
    int64_t b = down ? int64_t{end} - 1 : start;
    for (;; b += down ? -1 : 1)
        if (!bad.count(static_cast<uint32_t>(b)) && --r == 0) return static_cast<uint32_t>(b);
}

struct Pool {
    uint32_t n, end;
    bool down = true;
    uint32_t Start() const { return end - n; }
};

// Replacement of each listed block (list ascending).
inline std::vector<uint32_t> Replacements(const std::vector<uint32_t>& list, const Pool& pool) {
    std::vector<uint32_t> out;
    for (size_t j = 0; j < list.size(); ++j) out.push_back(NthFree(list, static_cast<uint32_t>(j + 1), pool.down, pool.Start(), pool.end));
    return out;
}

enum class Code { kNone, kSixByte, kAtmelInOrder, kAtmelSwapped, kBlank, kBchSwappedCopy, kBchAsHeld };

// The table page a socket must receive: the image page, the table over its
// first 4 + 4N bytes, the spare code.
inline Bytes TablePage(const Geometry& g, const Bytes& imagePage, const std::vector<uint32_t>& list, const Pool& pool,
                Code code) {
    Bytes p = imagePage;
    std::fill(p.begin(), p.begin() + 4 + 4 * pool.n, 0xFF);
    const uint32_t x = g.width == 16 ? 1 : 0;
    const auto put = [&](uint32_t at, uint32_t v) {
        p[at ^ x] = static_cast<uint8_t>(v);
        p[(at + 1) ^ x] = static_cast<uint8_t>(v >> 8);
    };
    put(0, 'N' | 'R' << 8);
    put(2, static_cast<uint32_t>(list.size()));
    const auto rep = Replacements(list, pool);
    for (size_t j = 0; j < list.size(); ++j) {
        put(static_cast<uint32_t>(4 + 4 * j), list[j]);
        put(static_cast<uint32_t>(6 + 4 * j), list[j] >= pool.Start() ? 0xFFFF : rep[j]);
    }
    const uint32_t m = g.Main();
    uint8_t ecc[30];
    for (uint32_t k = 0; k < m / 512 && (code != Code::kBchSwappedCopy && code != Code::kBchAsHeld); ++k) {
        std::span<const uint8_t, 512> sector(p.data() + 512 * k, 512);
        uint32_t swap = 0;
        switch (code) {
            case Code::kSixByte:
                ECC_Monahans_6BYTE(sector, std::span<uint8_t, 6>(ecc, 6), static_cast<uint8_t>(g.WordBytes()));
                swap = x;
                break;
            case Code::kAtmelInOrder:
            case Code::kAtmelSwapped:
                ECC_Monahans_2_3BByte(sector, std::span<uint8_t, 6>(ecc, 6));
                swap = code == Code::kAtmelSwapped ? x : 0;
                break;
            case Code::kBlank: std::memset(p.data() + m + 8 + 16 * k, 0xFF, 8); continue;
            default: continue;
        }
        for (uint32_t n = 0; n < 6; ++n) p[m + 40 + 6 * k + (n ^ swap)] = ecc[n];
    }
    if (code == Code::kBchSwappedCopy || code == Code::kBchAsHeld) {
        Bytes over = p;
        if (code == Code::kBchSwappedCopy && x == 1)
            for (size_t b = 0; b + 1 < over.size(); b += 2) std::swap(over[b], over[b + 1]);
        CalBootRomEcc(std::span<const uint8_t, 2080>(over.data(), 2080), std::span<uint8_t, 30>(ecc, 30));
        for (uint32_t n = 0; n < 30; ++n) p[m + 32 + (n ^ x)] = ecc[29 - n];
    }
    return p;
}

}  // namespace nrmodel
