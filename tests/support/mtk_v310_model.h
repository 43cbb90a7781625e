// A small generator of MediaTek V310 images for the tests of scheme 232:
// the IM file in the first page of block 0 (header, boot-image table at
// main byte 64, image table at 128, control list at 512, going on in the
// next pages' main areas), the CBR count at
// byte 20 of code image 0's first page, the FS region headers and block
// tables at the first bytes of each region, everything else repeatable
// bytes. Device byte 2048 of pages 0 and 1 (where the factory mark check
// reads) and the BI bytes 512 .. 513 of page 0 (the image's spare bytes 0
// .. 1) stay 0xFF in every block. On a 16-bit bus the bytes of every pair
// of IM data are exchanged, as the image holds them.
//
// Also the sector layout of a device page and a model of the placement.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace v310 {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Geo {
    uint32_t blocks = 2048, pages = 64, main = 2048, spare = 128, width = 8;
    uint32_t PageBytes() const { return main + spare; }
    uint64_t BlockBytes() const { return uint64_t{pages} * PageBytes(); }
    uint64_t PageAt(uint32_t block, uint32_t page) const { return (uint64_t{block} * pages + page) * PageBytes(); }
    // The image byte of a page that lands on device byte d (sector layout).
    uint32_t ImageByte(uint32_t d) const {
        const uint32_t sectors = std::min(PageBytes() / 528, main / 512);
        if (d < 528 * sectors) return d % 528 < 512 ? 512 * (d / 528) + d % 528 : main + 16 * (d / 528) + d % 528 - 512;
        const uint32_t t = d - 528 * sectors;
        return t < main - 512 * sectors ? 512 * sectors + t : main + 16 * sectors + (t - (main - 512 * sectors));
    }
};

struct Img {
    uint32_t start, blocks, attr, maxBlocks;
};

struct Region {
    uint32_t headerBlocks = 1, groups = 2, dataBlocks = 0, firstSpare = 0, mapBytes = 64;
    std::vector<uint32_t> entries;  // block << 8 | group
};

struct ImFile {
    std::vector<Img> boot, images;
    std::vector<uint32_t> ctrl;
    uint32_t cbr = 1;
    std::map<uint32_t, std::vector<Region>> regions;  // by index into images
    // Header fields (the device's by default).
    uint32_t pageSize = 0, blockSize = 0, ioWidth = 0;
    uint32_t featureSet = 0, fdmVer = 0x500, eccVer = 3, imexVer = 1;
    int32_t bootCount = -1, imageCount = -1;  // -1: the tables' sizes
    int32_t ctrlSize = -1;                    // -1: the list's size
};

inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Little-endian IM bytes written at an image offset, pairs exchanged on a 16-bit bus.
inline void PutIm(const Geo& g, Bytes& img, uint64_t at, Bytes b) {
    if (g.width == 16)
        for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    std::copy(b.begin(), b.end(), img.begin() + static_cast<std::ptrdiff_t>(at));
}
// The same as IM data: from a raw offset in a main area on, the spare
// areas skipped.
inline void PutImMain(const Geo& g, Bytes& img, uint64_t at, Bytes b) {
    if (g.width == 16)
        for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    for (uint8_t v : b) {
        if (at % g.PageBytes() >= g.main) at = (at / g.PageBytes() + 1) * g.PageBytes();
        img.at(at++) = v;
    }
}
inline Bytes Words(std::initializer_list<uint32_t> w) {
    Bytes b;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}
inline Bytes Words(const std::vector<uint32_t>& w) {
    Bytes b;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// The mapping-table blocks of a region: ceil(mapBytes / block main bytes).
inline uint32_t MapBlocks(const Geo& g, const Region& r) {
    const uint64_t bm = uint64_t{g.pages} * g.main;
    return static_cast<uint32_t>((r.mapBytes + bm - 1) / bm);
}

inline Bytes Build(const Geo& g, const ImFile& f, uint32_t imageBlocks, uint32_t seed) {
    Bytes img(imageBlocks * g.BlockBytes());
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img.size(); i += 4) Put32(img.data() + i, rng());
    for (uint32_t b = 0; b < imageBlocks; ++b)
        for (uint32_t p = 0; p < 2 && p < g.pages; ++p) {
            uint8_t* page = img.data() + g.PageAt(b, p);
            page[g.ImageByte(2048 % g.PageBytes())] = 0xFF;
            page[g.ImageByte(2048 % g.PageBytes()) ^ (g.width == 16 ? 1 : 0)] = 0xFF;
            page[g.main] = page[g.main + 1] = 0xFF;
        }
    Bytes h(48, 0);
    const uint16_t hv[] = {static_cast<uint16_t>(f.pageSize ? f.pageSize : g.main),
                           static_cast<uint16_t>(f.blockSize ? f.blockSize : g.pages * g.main / 1024)};
    h[0] = static_cast<uint8_t>(hv[0]), h[1] = static_cast<uint8_t>(hv[0] >> 8);
    h[2] = static_cast<uint8_t>(hv[1]), h[3] = static_cast<uint8_t>(hv[1] >> 8);
    h[8] = static_cast<uint8_t>(f.ioWidth ? f.ioWidth : g.width);
    h[9] = static_cast<uint8_t>(f.featureSet), h[10] = static_cast<uint8_t>(f.featureSet >> 8);
    h[11] = static_cast<uint8_t>(f.featureSet >> 16);
    h[12] = static_cast<uint8_t>(f.fdmVer), h[13] = static_cast<uint8_t>(f.fdmVer >> 8);
    h[14] = static_cast<uint8_t>(f.eccVer), h[15] = static_cast<uint8_t>(f.eccVer >> 8);
    Put32(&h[16], f.imexVer);
    Put32(&h[32], 64);
    Put32(&h[36], 128);
    Put32(&h[40], 512);
    const uint32_t bc = f.bootCount >= 0 ? static_cast<uint32_t>(f.bootCount) : static_cast<uint32_t>(f.boot.size());
    const uint32_t ic = f.imageCount >= 0 ? static_cast<uint32_t>(f.imageCount) : static_cast<uint32_t>(f.images.size());
    h[44] = static_cast<uint8_t>(bc), h[45] = static_cast<uint8_t>(bc >> 8);
    h[46] = static_cast<uint8_t>(ic), h[47] = static_cast<uint8_t>(ic >> 8);
    PutImMain(g, img, 0, h);
    const auto table = [&](const std::vector<Img>& t) {
        std::vector<uint32_t> w;
        for (const Img& m : t) w.insert(w.end(), {m.start, m.blocks, m.attr, m.maxBlocks});
        return Words(w);
    };
    PutImMain(g, img, 64, table(f.boot));
    PutImMain(g, img, 128, table(f.images));
    std::vector<uint32_t> ctrl{f.ctrlSize >= 0 ? static_cast<uint32_t>(f.ctrlSize) : static_cast<uint32_t>(f.ctrl.size())};
    ctrl.insert(ctrl.end(), f.ctrl.begin(), f.ctrl.end());
    PutImMain(g, img, 512, Words(ctrl));
    if (!f.images.empty() && (f.images[0].attr & 4) == 0) PutImMain(g, img, g.PageAt(f.images[0].start, 0) + 20, Words({f.cbr}));
    for (const auto& [index, regions] : f.regions) {
        uint32_t c = f.images[index].start;
        for (const Region& r : regions) {
            std::vector<uint32_t> w{r.headerBlocks, r.groups, static_cast<uint32_t>(r.entries.size()), r.dataBlocks, 0,
                                    r.firstSpare, 0, r.mapBytes, 0, 0, 0, 0};
            w.insert(w.end(), r.entries.begin(), r.entries.end());
            PutIm(g, img, uint64_t{c} * g.BlockBytes(), Words(w));
            c += r.headerBlocks + MapBlocks(g, r) + r.dataBlocks;
        }
    }
    return img;
}

// One 528-byte sector layout of an image page (the bytes behind the last
// whole sector in order).
inline Bytes DevicePage(const Geo& g, const uint8_t* image) {
    Bytes d(g.PageBytes());
    for (uint32_t i = 0; i < g.PageBytes(); ++i) d[i] = image[g.ImageByte(i)];
    return d;
}

}  // namespace v310
