// The PocketMory spare area and its 53-bit parity (layout in
// PocketmorySpare.h); the parity is one code of the BCH engine.
#include "PocketmorySpare.h"

#include <algorithm>

#include "BchEngine.h"

namespace pocketmory {

void enc_reg(std::span<const uint8_t> data, std::span<uint8_t, kParityBytes> parity) {
    bch::T4XPlus1Msb().Encode(data, parity);
}

std::array<uint8_t, kParityBytes> enc_mult(uint8_t x) {
    std::array<uint8_t, kParityBytes> row{};
    const uint8_t one[1] = {x};
    enc_reg(one, row);
    return row;
}

namespace {

struct Geometry {
    size_t mainBytes;
    size_t sectors;
    size_t firstParity;  // spare offset of sector 0's parity
    size_t metaParity;   // spare offset of the meta parity; its copy follows 8 bytes on
};
constexpr Geometry kGeometries[] = {{2048, 4, 16, 48}, {4096, 8, 24, 88}};

const Geometry* Find(size_t mainBytes) {
    for (const Geometry& g : kGeometries)
        if (g.mainBytes == mainBytes) return &g;
    return nullptr;
}

}  // namespace

size_t SpareBytesWritten(size_t mainBytes) {
    const Geometry* g = Find(mainBytes);
    return g ? g->metaParity + 16 : 4;
}

bool MakeSpareData(std::span<const uint8_t> main, std::span<uint8_t> spare, uint8_t kind) {
    if (spare.size() < SpareBytesWritten(main.size())) return false;
    spare[0] = 0xFF;
    spare[1] = 0x00;
    spare[2] = 0xFF;
    spare[3] = 0xFF;
    const Geometry* g = Find(main.size());
    if (!g) return true;
    // The meta buffer stands for spare bytes 4 .. metaParity - 1, 0xFF behind.
    std::array<uint8_t, 512> meta;
    meta.fill(0xFF);
    if (kind == kKindContext) meta[4] = 0x00;
    for (size_t k = 0; k < g->sectors; ++k) {
        const size_t at = g->firstParity - 4 + 8 * k;
        enc_reg(main.subspan(512 * k, 512), std::span<uint8_t, kParityBytes>(meta.data() + at, kParityBytes));
        meta[at + 7] = 0x00;
    }
    std::copy_n(meta.begin(), g->metaParity - 4, spare.begin() + 4);
    uint8_t* p = spare.data() + g->metaParity;
    enc_reg(meta, std::span<uint8_t, kParityBytes>(p, kParityBytes));
    p[7] = 0x00;
    std::copy_n(p, 8, p + 8);
    return true;
}

}  // namespace pocketmory
