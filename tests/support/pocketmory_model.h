// What the PocketMory scheme (111) should build, worked out in the test from
// the layout's definition: the settings of a seven-partition layout, the
// VFL context record of one socket, the block each selected image block
// lands on, and the two generated pages.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "PocketmorySpare.h"

namespace pocketmodel {

using Bytes = std::vector<uint8_t>;
using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kRecordBytes = 2012;
constexpr uint32_t kImageBlocks = 56;

// Start, End, Length of partitions 1 .. 7.
struct Part {
    uint32_t start, end, length;
};
using Layout = std::array<Part, 7>;
// The valid-settings row's layout on a device of `devBlocks` blocks (End 7
// its last block).
constexpr Layout LayoutFor(uint32_t devBlocks) {
    return {{{1, 2, 2}, {4, 7, 1}, {8, 15, 4}, {16, 23, 4}, {24, 31, 0}, {32, 47, 0}, {48, devBlocks - 1, 8}}};
}

inline Settings Keys(const Layout& l, uint32_t option = 0) {
    Settings s = {{"Bad block handling type", "111"}};
    for (uint32_t n = 0; n < 7; ++n) {
        const std::string k = "PocketMory " + std::to_string(n + 1);
        s.push_back({k + " Start", std::to_string(l[n].start)});
        s.push_back({k + " End", std::to_string(l[n].end)});
        s.push_back({k + " Length", std::to_string(l[n].length)});
        s.push_back({k + " Option", std::to_string(n == 0 ? option : 0)});
    }
    return s;
}

inline std::string SettingsText(const Settings& s) {
    std::string t;
    for (const auto& [k, v] : s) t += k + "=" + v + "\n";
    return t;
}

inline void Put16(Bytes& r, size_t at, uint32_t v) { r[at] = uint8_t(v), r[at + 1] = uint8_t(v >> 8); }

// The first good context slot (0 .. 3), -1 for none.
inline int FirstGoodSlot(const Layout& l, const std::set<uint32_t>& bad, bool twoPlanes) {
    const uint32_t s5 = l[4].start, s6 = l[5].start;
    for (uint32_t k = 0; 2 * k < s6 - s5 && k < 4; ++k) {
        // The slot's state comes from the last of its blocks the walk visits.
        const uint32_t decider = twoPlanes ? s5 + 2 * k : std::min(s5 + 2 * k + 1, s6 - 1);
        if (!bad.count(decider)) return int(k);
    }
    return -1;
}

// The record of bank 0 of a socket with these bad blocks.
inline Bytes Record(const Layout& l, const std::set<uint32_t>& bad, bool twoPlanes = false) {
    const uint32_t planes = twoPlanes ? 2 : 1;
    const auto S = [&](int n) { return l[n - 1].start; };
    Bytes r(kRecordBytes, 0xFF);
    std::fill(r.begin(), r.begin() + 4, 0);
    for (uint32_t j = 0; j < 10; ++j) Put16(r, 4 + 2 * j, S(7) / planes + j);
    Put16(r, 134, 0);
    std::fill(r.begin() + 140, r.begin() + 152, 0);
    const int slot = FirstGoodSlot(l, bad, twoPlanes);
    r[140] = uint8_t(slot < 0 ? 3 : (slot + 3) % 4);
    std::fill(r.begin() + 152, r.begin() + 1752, 0);
    uint32_t count = 0, n = 0;
    for (uint32_t x = S(6); x < S(7); ++x)
        if (bad.count(x)) Put16(r, 152 + 2 * (x - S(6)), 0xFFFF), ++count;
    for (uint32_t x : bad) {
        if (!((x >= S(4) && x < S(5)) || x >= S(7))) continue;
        Put16(r, 152 + 2 * n++, x), ++count;
        r[1752 + x / 64] &= uint8_t(~(1u << (7 - (x / 8) % 8)));
    }
    for (uint32_t k = 0; 2 * k < S(6) - S(5); ++k) {
        const uint32_t decider = twoPlanes ? S(5) + 2 * k : std::min(S(5) + 2 * k + 1, S(6) - 1);
        r[2008 + k] = bad.count(decider) ? 1 : 0;
    }
    for (uint32_t x = S(5); x < S(6); x += planes) count += bad.count(x);
    Put16(r, 144, count);
    Put16(r, 150, twoPlanes ? (count + 1) / 2 : count);
    return r;
}

// Image block -> device block for the blocks a program job writes (one
// bank, a socket that passes): partition 1's data and block 0 one to one,
// the TOC on the first good block from Start 2, pairs of good blocks, the
// bad data blocks of partitions 4 and 7 on reserved block Start 6 + i (i
// their rank among the bad blocks of 4 and of 7 up to the device end), the
// context block on its slot. The reserved area (one to one, where the
// replacements go too) holds no data in the tests' images and is left out.
inline std::map<uint32_t, uint32_t> Placement(const Layout& l, const std::set<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> m;
    m[0] = 0;
    for (uint32_t y = l[0].start; y < l[0].start + l[0].length; ++y) m[y] = y;
    uint32_t toc = l[1].start;
    while (bad.count(toc)) ++toc;
    m[l[1].start] = toc;
    uint32_t logical = l[2].start;
    for (uint32_t y = l[2].start; logical < l[2].start + l[2].length; y += 2)
        if (!bad.count(y) && !bad.count(y + 1)) m[logical++] = y, m[logical++] = y + 1;
    std::vector<uint32_t> listed;
    for (uint32_t x : bad)
        if ((x >= l[3].start && x < l[4].start) || x >= l[6].start) listed.push_back(x);
    for (int part : {3, 6})
        for (uint32_t y = l[part].start; y < l[part].start + l[part].length; ++y) {
            const auto at = std::find(listed.begin(), listed.end(), y);
            m[y] = at == listed.end() ? y : l[5].start + uint32_t(at - listed.begin());
        }
    m[l[4].start] = l[4].start + uint32_t(std::max(FirstGoodSlot(l, bad, false), 0));
    return m;
}

// A generated page of `pageBytes` bytes with a 2048-byte main area.
inline Bytes ContextPage(const Bytes& record, uint32_t pageBytes) {
    Bytes p(pageBytes, 0xFF);
    std::fill(p.begin(), p.begin() + 2048, 0x00);
    std::copy(record.begin(), record.end(), p.begin());
    (void)pocketmory::MakeSpareData(std::span<const uint8_t>(p.data(), 2048),
                                    std::span<uint8_t>(p.data() + 2048, pageBytes - 2048), pocketmory::kKindContext);
    return p;
}
inline Bytes StatusPage(const Bytes& record, uint32_t pageBytes) {
    Bytes p(pageBytes, 0xFF);
    std::copy(record.begin() + 2008, record.begin() + 2012, p.begin());
    (void)pocketmory::MakeSpareData(std::span<const uint8_t>(p.data(), 2048),
                                    std::span<uint8_t>(p.data() + 2048, pageBytes - 2048),
                                    pocketmory::kKindBlockStatus);
    return p;
}

}  // namespace pocketmodel
