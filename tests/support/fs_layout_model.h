// Models of file-system layouts, written from their byte maps: the FlashFX
// Pro 3.3 block-map header and its header pages' sector ECC (the tests give
// the header blocks and replacements they expect, the model lays out the
// bytes), and the EFFS bad-block table page.
#pragma once
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Crc32_04C11DB7.h"
#include "FsSectorCodes.h"

namespace ffxmodel {

struct HeaderSpec {
    uint32_t devBlocks = 2048;
    uint32_t reserved = 50;  // R
    uint32_t serial = 0;
    uint32_t pages = 64;
    uint32_t mainBytes = 2048;
    uint32_t named = 2047;  // bytes 36 .. 38: the header block the header does not sit on
    uint32_t upper = 2047, lower = 2046;
    std::vector<std::pair<uint32_t, uint32_t>> replaced;  // bad block -> its replacement
};

inline void Put(std::vector<uint8_t>& h, size_t at, uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) h[at + static_cast<size_t>(b)] = b < 4 ? static_cast<uint8_t>(v >> (8 * b)) : 0;
}

inline std::vector<uint8_t> Header(const HeaderSpec& s) {
    std::vector<uint8_t> h(48 + 4 * size_t{s.reserved}, 0xFF);
    std::memcpy(h.data(), "dBBM5.00", 8);
    Put(h, 8, s.serial, 4);
    Put(h, 12, 12, 4);
    Put(h, 16, s.pages, 2);
    uint8_t n = 1;
    while ((1u << n) < s.mainBytes) ++n;
    h[18] = n;
    h[19] = 0;
    Put(h, 20, s.reserved, 2);
    Put(h, 22, 0, 2);
    Put(h, 24, s.devBlocks - s.reserved, 4);
    Put(h, 28, s.reserved, 4);
    Put(h, 32, 1, 4);
    Put(h, 36, s.named, 3);
    h[39] = 0;
    Put(h, 40, 0, 8);
    auto slot = [&](uint32_t block, uint32_t v) { Put(h, 48 + 4 * size_t{s.devBlocks - 1 - block}, v, 4); };
    for (const auto& [bad, r] : s.replaced) slot(r, bad);
    slot(s.lower, 0x10000000u | s.lower);
    slot(s.upper, 0x10000000u | s.upper);
    Put(h, 44, crcform::Calc(crcform::kIeee, h), 4);
    return h;
}

// Main area of header page `page` (0xFF past the header).
inline std::vector<uint8_t> HeaderMain(const std::vector<uint8_t>& header, uint32_t page, uint32_t mainBytes) {
    std::vector<uint8_t> m(mainBytes, 0xFF);
    const size_t from = size_t{page} * mainBytes;
    for (size_t k = 0; k < mainBytes && from + k < header.size(); ++k) m[k] = header[from + k];
    return m;
}

// The stored software ECC of each 512-byte sector of a main area, at
// spare offset eccAt + 3k.
inline void PutSectorEcc(std::vector<uint8_t>& page, uint32_t mainBytes, uint32_t eccAt) {
    for (uint32_t k = 0; k * 512 < mainBytes; ++k) {
        const uint32_t e = fscode::NANDCalcSwEcc(std::span<const uint8_t>(page.data() + 512 * size_t{k}, 512));
        fscode::StoreSwEcc(e, page.data() + mainBytes + eccAt + 3 * k);
    }
}

}  // namespace ffxmodel

namespace effsmodel {

// The table page of a socket whose listed bad blocks are `bad`.
inline std::vector<uint8_t> TablePage(const std::vector<uint32_t>& bad, uint32_t spare = 128) {
    std::vector<uint8_t> p(2048 + spare, 0xFF);
    const uint8_t magic[4] = {0x42, 0x23, 0x1A, 0xBB}, spareMagic[4] = {0x53, 0x74, 0x98, 0x78};
    std::copy(magic, magic + 4, p.begin());
    ffxmodel::Put(p, 8, static_cast<uint32_t>(bad.size()), 2);
    for (size_t k = 0; k < bad.size(); ++k) ffxmodel::Put(p, 10 + 2 * k, bad[k], 2);
    ffxmodel::Put(p, 4, crcform::Calc(crcform::kHcc, std::span<const uint8_t>(p.data() + 8, 2040)), 4);
    ffxmodel::Put(p, 2052, fscode::PositionalParity(std::span<const uint8_t>(p.data(), 2048)), 4);
    std::copy(spareMagic, spareMagic + 4, p.begin() + 2056);
    return p;
}

}  // namespace effsmodel
