// Small models of the Palm (93), MTK MTD (213), Avaya header (267), multi
// style (243), mixed-ECC (259) and block-0 remap-list (261) partition
// schemes for whole jobs on four sockets: which image block a socket with
// given factory bad blocks holds on which device block, and the pages the
// scheme writes itself; with the settings, bad blocks and failing sockets of
// the cases the in-process jobs and the nandhost runs share.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BchEngine.h"
#include "SmartMediaEcc.h"
#include "support/partition_support.h"

namespace partrestmodel {

using parttest::Part;
using parttest::Settings;

constexpr uint32_t kPages = 64, kPageBytes = 2176, kMainBytes = 2048, kDevBlocks = 2048;
constexpr uint32_t kBlockMainBytes = kMainBytes * kPages;  // the unit of byte addresses in the settings and headers

using BadSet = std::set<uint32_t>;
using Placement = std::map<uint32_t, uint32_t>;  // device block -> image block
// A generated page: (device block, page) -> bytes, per socket.
using Generated = std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>;

// An image of `blocks` blocks of repeatable noise, byte 2048 of every page
// 0xFF (no factory mark in the data file).
inline std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t pages = kPages) {
    std::vector<uint8_t> img(uint64_t{blocks} * pages * kPageBytes);
    uint32_t x = 0x1357ACE1;
    for (auto& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    for (uint64_t p = 0; p < uint64_t{blocks} * pages; ++p) img[p * kPageBytes + kMainBytes] = 0xFF;
    return img;
}

// The (j + 1)-th block from `from` that is not bad.
inline uint32_t Good(const BadSet& bad, uint32_t from, uint32_t j) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (j-- == 0) return b;
    }
}

inline Settings With(Settings s, const Settings& more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

struct Row {
    const char* name;
    uint32_t id;
    Settings settings;
    uint32_t imageBlocks;
    BadSet bad[5];  // per socket 1 .. 4
    std::function<Placement(const BadSet&)> model;
    std::function<Generated(const BadSet&, uint32_t socket, const std::vector<uint8_t>& img)> pages;
    std::map<uint32_t, std::string> failing;  // socket -> its line; it fails at power-up
};

// ---- 93: boot code 0 .. 9 (2 of them reserve), tokens 10 .. 19 (2
// reserve), OS image from 20, each skipping from its own first block.

inline Settings Palm() {
    return {{"PMP: BootCode Parition MaxBB", "2"},
            {"PMP: Tokens Parition MaxBB", "2"},
            {"PMP: Tokens Parition Physical Block starts", "10"},
            {"PMP: OS Image Parition Physical Block starts", "20"}};
}

inline Placement PalmModel(const BadSet& bad) {
    Placement at;
    for (uint32_t l = 0; l < 8; ++l) at[Good(bad, 0, l)] = l;
    for (uint32_t l = 10; l < 18; ++l) at[Good(bad, 10, l - 10)] = l;
    for (uint32_t l = 20; l < 40; ++l) at[Good(bad, 20, l - 20)] = l;
    return at;
}

// ---- 213: data blocks numbered across the partitions, each partition from
// its physical start block.

struct MtkPart {
    uint32_t physical, blocks;
};

inline Settings MtkKeys(const std::vector<MtkPart>& parts) {
    Settings s;
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string k = "Partition " + std::to_string(n);
        s.emplace_back(k + " Physical Start", std::to_string(parts[n].physical * kBlockMainBytes));
        s.emplace_back(k + " Data Size", std::to_string(parts[n].blocks * kBlockMainBytes));
    }
    return s;
}

const std::vector<MtkPart> kMtkParts{{0, 2}, {8, 3}};

inline Settings Mtk() { return MtkKeys(kMtkParts); }

// Block e pushed past every bad block counted from block 0.
inline uint32_t SkipFromZero(const BadSet& bad, uint32_t e) {
    uint32_t p = e, from = 0;
    for (;;) {
        uint32_t k = 0;
        for (uint32_t b : bad)
            if (b >= from && b <= p) ++k;
        if (k == 0) return p;
        from = p + 1;
        p += k;
    }
}

// Data block d at Physical Start + j skips from block 0: the first good
// block at or after it counting every bad block below. A block at or past
// the device end is in the map too: the socket has no block for it.
inline Placement MtkModel(const BadSet& bad, const std::vector<MtkPart>& parts = kMtkParts) {
    auto skip = [&](uint32_t e) { return SkipFromZero(bad, e); };
    Placement at;
    uint32_t d = 0;
    for (const MtkPart& p : parts)
        for (uint32_t j = 0; j < p.blocks; ++j) at[skip(p.physical + j)] = d++;
    return at;
}

// ---- 267: the skip rule from block 0 over the partitions' data, block 0
// page 0 the socket's header of partitions 1 .. 9.

inline std::vector<Part> NineParts() {
    std::vector<Part> p;
    for (uint32_t k = 0; k < 9; ++k) p.push_back({10 * k, 10 * k + 9, 10});
    return p;
}

inline Placement AvayaModel(const BadSet& bad, const std::vector<Part>& parts) {
    Placement at;
    at[Good(bad, 0, 0)] = 0;  // block 0 holds the header, whatever the partitions
    for (const Part& p : parts)
        for (uint32_t l = p.start; l < p.start + p.length; ++l) at[Good(bad, 0, l)] = l;
    return at;
}

inline std::vector<uint8_t> AvayaHeader(const BadSet& bad, const std::vector<Part>& parts) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    std::fill(page.begin(), page.begin() + 428, 0);
    const uint8_t magic[] = {0xAD, 0xF1, 0x05, 0xB0, 9, 0, 0, 0};
    std::memcpy(page.data(), magic, 8);
    const char* names[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
    uint32_t off = Good(bad, 0, parts[0].start) * kBlockMainBytes, size = 0;
    for (uint32_t k = 0; k < 9; ++k) {
        uint8_t* e = page.data() + 8 + 28 * k;
        std::memcpy(e + 12, names[k], std::strlen(names[k]));
        if (k >= parts.size()) continue;
        if (k > 0) off += size;
        size = (Good(bad, 0, parts[k].end) - off / kBlockMainBytes + 1) * kBlockMainBytes;
        const uint32_t v[3] = {off, parts[k].length * kBlockMainBytes, size};
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 4; ++i) e[4 * w + i] = static_cast<uint8_t>(v[w] >> (8 * i));
    }
    page[kMainBytes + 1] = 0x85;
    page[kMainBytes + 2] = 0x19;
    for (uint32_t q = 0; q < 4; ++q) {
        const auto ecc = bch::T8Msb().Encode(std::span<const uint8_t>(page.data() + 512 * q, 512));
        std::memcpy(page.data() + kMainBytes + 32 * q + 3, ecc.data(), 13);
    }
    return page;
}

inline Generated AvayaPages(const BadSet& bad, const std::vector<Part>& parts) {
    return {{{Good(bad, 0, 0), 0}, AvayaHeader(bad, parts)}};
}

// ---- 259 and 261: the QMP placement, each partition skipping inside
// Start .. End.

inline Placement QmpModel(const BadSet& bad, const std::vector<Part>& parts) {
    Placement at;
    for (const auto& p : parts)
        for (uint32_t j = 0; j < p.length; ++j) at[Good(bad, p.start, j)] = p.start + j;
    return at;
}

const std::vector<Part> kEccParts{{0, 9, 8}, {10, 29, 18}};
const std::vector<Part> kBlParts{{0, 39, 36}};

// 261's block 0 page 0: the image's main area with bits 0 .. 7 of the
// physical blocks of logical 1 .. 32 at 8 .. 39, then b, a, c of each
// 256-byte chunk at spare 4j .. 4j + 2; the rest of the spare 0xFF.
inline Generated BlPages(const BadSet& bad, uint32_t, const std::vector<uint8_t>& img) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    std::memcpy(page.data(), img.data(), kMainBytes);
    for (uint32_t i = 0; i < 32; ++i) page[8 + i] = static_cast<uint8_t>(Good(bad, 0, i + 1));
    for (uint32_t j = 0; j < 8; ++j) {
        const SmartMediaEcc e = SmartMediaEcc21(std::span<const uint8_t, 256>(page.data() + 256 * j, 256));
        page[kMainBytes + 4 * j] = e.b;
        page[kMainBytes + 4 * j + 1] = e.a;
        page[kMainBytes + 4 * j + 2] = e.c;
    }
    return {{{Good(bad, 0, 0), 0}, page}};
}

// ---- 243: in place 0 .. 9, pairs 10 .. 19, skip 20 .. 29 with 8 data blocks.

inline Settings MbbsKeys() {
    Settings s;
    const uint32_t parts[3][3] = {{0, 10, 10}, {10, 10, 10}, {20, 8, 10}};
    for (uint32_t n = 0; n < 3; ++n) {
        const std::string k = "ALG_MBBS: Partition " + std::to_string(n);
        s.emplace_back(k + " Start", std::to_string(parts[n][0]));
        s.emplace_back(k + " Length", std::to_string(parts[n][1]));
        s.emplace_back(k + " Size", std::to_string(parts[n][2]));
    }
    return s;
}

inline Placement MbbsModel(const BadSet& bad) {
    Placement at;
    for (uint32_t x = 0; x < 10; ++x)
        if (!bad.count(x)) at[x] = x;
    for (uint32_t x = 10; x < 20; x += 2)
        if (!bad.count(x) && !bad.count(x + 1)) at[x] = x, at[x + 1] = x + 1;
    for (uint32_t j = 0; j < 8; ++j) at[Good(bad, 20, j)] = 20 + j;
    return at;
}

// ---- the cases: socket 1 clean, the others with bad blocks in the ranges
// that matter; a failing socket holds nothing.

inline const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"palm 2 2 10 20", 93, Palm(), 40, {{}, {}, {3, 12}, {10, 11, 12}, {25, 39}}, PalmModel, nullptr,
         {{3, "There are too many bad blocks#3 in tokens partition on DUT1 \n"}}},
        {"mtk two partitions", 213, Mtk(), 5, {{}, {}, {1}, {8, 9}, {4, 7}},
         [](const BadSet& b) { return MtkModel(b); }, nullptr, {}},
        {"avaya nine partitions", 267, parttest::QmpKeys(NineParts()), 90, {{}, {}, {5}, {1, 45}, {89, 90}},
         [](const BadSet& b) { return AvayaModel(b, NineParts()); },
         [](const BadSet& b, uint32_t, const std::vector<uint8_t>&) { return AvayaPages(b, NineParts()); }, {}},
        {"mixed ecc", 259, parttest::QmpKeys(kEccParts), 30, {{}, {}, {3}, {12, 28}, {1, 2, 3}},
         [](const BadSet& b) { return QmpModel(b, kEccParts); }, nullptr,
         {{4, "Not enough blocks in partition 0 on SKT 4 \n"}}},
        {"multi style", 243, MbbsKeys(), 28, {{}, {}, {3, 13}, {20, 21}, {20, 21, 22}}, MbbsModel, nullptr,
         {{4, "Not enough blocks in partition 2 on SKT 4 \n"}}},
        {"ecc bl", 261, With(parttest::QmpKeys(kBlParts), {{"Check BB Marker In DataFile", "0"}}), 40,
         {{}, {}, {5}, {1, 33}, {1, 2, 3, 4, 7}}, [](const BadSet& b) { return QmpModel(b, kBlParts); }, BlPages,
         {{4, "Not enough blocks in partition 0 on SKT 4 \n"}}},
    };
    return rows;
}

// The case of that name (nullptr when there is none).
inline const Row* RowNamed(const std::string& name) {
    for (const Row& r : Rows())
        if (name == r.name) return &r;
    return nullptr;
}

// The last-block table scheme (117) on the 1024-block record: two partitions,
// the image mark check off.
inline Settings L5000Keys() {
    Settings s;
    const std::vector<parttest::Part> parts{{0, 9, 8}, {10, 29, 18}};
    for (uint32_t n = 0; n < 16; ++n) {
        const parttest::Part p = n < parts.size() ? parts[n] : parttest::Part{parttest::kNone, parttest::kNone, 0};
        const std::string k = "SMP Partition " + std::to_string(n + 1);
        s.emplace_back(k + " Start", std::to_string(p.start));
        s.emplace_back(k + " End", std::to_string(p.end));
        s.emplace_back(k + " Length", std::to_string(p.length));
    }
    s.emplace_back("Check BB Marker In DataFile", "0");
    return s;
}

// The codes of a last-block table page: 7 check bytes after each 519-byte
// sector's 512 bytes, and those of the tail 2076 .. 2104 at 2105.
inline void L5000Codes(std::vector<uint8_t>& page) {
    for (uint32_t k = 0; k < 4; ++k) {
        const auto e = bch::T4Msb().Encode(std::span<const uint8_t>(page.data() + 519 * k, 512));
        std::memcpy(page.data() + 519 * k + 512, e.data(), 7);
    }
    const auto e = bch::T4Msb().Encode(std::span<const uint8_t>(page.data() + 2076, 29));
    std::memcpy(page.data() + 2105, e.data(), 7);
}

// A page of the last-block table: the signature page (bad == nullptr) or a
// socket's table page with 0x3F at 519 (b / 256) + 2 (b % 256) + 1 for each
// bad block b; the sector and tail codes; 2112 .. 2175 0xFF.
inline std::vector<uint8_t> L5000Page(const BadSet* bad) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    if (bad == nullptr) {
        page[3] = 0;
        page[28] = page[29] = 0xBB;
        page[30] = page[31] = 0xAC;
    } else {
        page[2084] = page[2085] = 0xBB;
        page[2086] = page[2087] = 0xAC;
        for (uint32_t b : *bad) page[519 * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
    }
    L5000Codes(page);
    return page;
}

}  // namespace partrestmodel
