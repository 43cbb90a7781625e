// A small generator of UBI partition images, written from the header
// layout (image block 0: count at 4, 16-byte records at 512, flags at 752,
// page templates in pages 1 .. 15), and a model of the generated
// erase-counter page.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "BchEngine.h"
#include "Crc32_04C11DB7.h"

namespace ubiimg {

struct Part {
    uint32_t LStart, LSize, PStart, PSize;
    bool ubi;
};

struct Geometry {
    uint32_t pages = 64;
    uint32_t pageBytes = 2176;
    uint32_t mainBytes = 2048;
    bool wide = false;  // a 16-bit device: the record area pair-swapped
};

inline void PutLe(uint8_t* at, uint32_t v) {
    for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(v >> (8 * b));
}

inline uint64_t Offset(const Geometry& g, uint32_t block, uint32_t page) {
    return (uint64_t{block} * g.pages + page) * g.pageBytes;
}

// The header into block 0 of img (count: the record count unless given).
inline void WriteHeader(std::vector<uint8_t>& img, const Geometry& g, const std::vector<Part>& parts,
                        int64_t count = -1) {
    PutLe(img.data() + 4, count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(parts.size()));
    uint8_t records[240];
    std::memset(records, 0, sizeof records);
    for (size_t p = 0; p < parts.size() && p < 15; ++p) {
        PutLe(records + 16 * p, parts[p].LStart);
        PutLe(records + 16 * p + 4, parts[p].LSize);
        PutLe(records + 16 * p + 8, parts[p].PStart);
        PutLe(records + 16 * p + 12, parts[p].PSize);
        img[752 + p] = parts[p].ubi ? 1 : 0;
    }
    if (g.wide)
        for (size_t i = 0; i + 1 < sizeof records; i += 2) std::swap(records[i], records[i + 1]);
    std::memcpy(img.data() + 512, records, sizeof records);
}

// Page `page` of image block `block` filled with a pattern naming both
// (main and spare; the first spare byte stays 0xFF).
inline void Tag(std::vector<uint8_t>& img, const Geometry& g, uint32_t block, uint32_t page) {
    uint8_t* d = img.data() + Offset(g, block, page);
    for (uint32_t i = 0; i < g.pageBytes; ++i) d[i] = static_cast<uint8_t>((block * 7 + page * 13 + i * 3) % 253);
    d[g.mainBytes] = 0xFF;
}

// The page a HUMAX UBI partition gets: the erase-counter header (words
// reversed) with the four sequence bytes, BCH-4 parity per sector at spare
// 16k + 9, the rest 0xFF; pairs exchanged for a 16-bit device.
inline std::vector<uint8_t> EcPage(const Geometry& g, const uint8_t seq[4]) {
    std::vector<uint8_t> page(g.pageBytes, 0xFF);
    uint8_t standard[64] = {0x55, 0x42, 0x49, 0x23, 0x01};
    std::memset(standard + 5, 0, 59);
    standard[18] = 0x08;  // VID header offset 2048, big-endian
    standard[22] = 0x10;  // data offset 4096
    for (int b = 0; b < 4; ++b) standard[24 + b] = seq[3 - b];  // little-endian read, stored big-endian
    const uint32_t crc = crcform::Calc(crcform::kUbi, std::span<const uint8_t>(standard, 60));
    for (int b = 0; b < 4; ++b) standard[60 + b] = static_cast<uint8_t>(crc >> (24 - 8 * b));
    for (int w = 0; w < 16; ++w)
        for (int b = 0; b < 4; ++b) page[4 * w + b] = standard[4 * w + 3 - b];
    for (uint32_t k = 0; 512 * k < g.mainBytes; ++k) {
        std::vector<uint8_t> msg(page.begin() + 512 * k, page.begin() + 512 * k + 512);
        msg.insert(msg.end(), 9, 0xFF);
        const auto parity = bch::Gf14T4Msb().Encode(msg);
        std::copy(parity.begin(), parity.end(), page.begin() + g.mainBytes + 16 * k + 9);
    }
    if (g.wide)
        for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
    return page;
}

}  // namespace ubiimg
