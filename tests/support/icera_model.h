// A model of the ICERA header and bitmap pages written from their layouts
// and the codes' definitions, bit by bit: the 16-bit code (the XOR of the
// positions of odd-parity bytes and four folded column bits), the checksum,
// and the BCH-4 register over GF(2^13) by 0x25AF as a 52-bit shift register
// fed least significant bit first.
#pragma once
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace iceramodel {

using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;

inline uint32_t Code16(const uint8_t* p, uint32_t len) {
    uint32_t pos = 0, col = 0;
    for (uint32_t q = 0; q < len; ++q) {
        uint32_t ones = 0;
        for (uint32_t b = 0; b < 8; ++b) ones += (p[q] >> b) & 1u;
        if (ones % 2 == 1) pos ^= q;
        col ^= p[q];
    }
    auto c = [&](uint32_t k) { return (col >> k) & 1u; };
    const uint32_t b0 = c(0) ^ c(1) ^ c(5) ^ c(6) ^ c(7), b1 = c(1) ^ c(3) ^ c(4) ^ c(7);
    const uint32_t b2 = c(0) ^ c(1) ^ c(2) ^ c(4) ^ c(6), b3 = c(0) ^ c(2) ^ c(3) ^ c(5);
    return pos << 4 | b3 << 3 | b2 << 2 | b1 << 1 | b0;
}

inline uint32_t Checksum(const uint8_t* p, uint32_t len) {
    uint64_t s = 0;
    for (uint32_t g = 0; g + 4 <= len; g += 4) s += p[g + 2] + 256ull * p[g] + 65536ull * p[g + 1];
    uint32_t v = static_cast<uint32_t>(s);
    while (v > 0xFFFF) v = (v & 0xFFFF) | (v >> 16);
    return ~v;
}

// The 8 code bytes: the register's two little-endian words.
inline Bytes Bch4(const uint8_t* p, uint32_t len) {
    const uint64_t poly = (uint64_t{0x97479} << 32) | 0x8D860000u;
    uint64_t r = 0;
    for (uint32_t q = 0; q < len; ++q)
        for (uint32_t b = 0; b < 8; ++b) {
            const uint64_t f = (r ^ (p[q] >> b)) & 1u;
            r >>= 1;
            if (f != 0) r ^= poly;
        }
    Bytes out(8);
    for (uint32_t n = 0; n < 8; ++n) out[n] = static_cast<uint8_t>(r >> (8 * n));
    return out;
}

inline void Le32(uint8_t* p, uint32_t v) {
    for (int n = 0; n < 4; ++n) p[n] = static_cast<uint8_t>(v >> (8 * n));
}

// The code bytes of every 528-byte piece of a page of M main bytes.
inline void Codes(Bytes& page, uint32_t main, bool bch) {
    const uint32_t pieces = static_cast<uint32_t>(page.size()) / 528;
    for (uint32_t j = 0; j < pieces; ++j) {
        const uint32_t at = main + 16 * j + 8;
        if (bch) {
            const Bytes c = Bch4(page.data() + 528 * j, j + 1 == pieces ? 520 : 528);
            std::memcpy(page.data() + at, c.data(), 8);
        } else {
            page[at] = page[at + 1] = 0;
            const uint32_t c = Code16(page.data() + 528 * j, 528);
            page[at] = static_cast<uint8_t>(c);
            page[at + 1] = static_cast<uint8_t>(c >> 8);
        }
    }
}

// The skip rule from `start`.
inline uint32_t Skip(const Bad& bad, uint32_t logical, uint32_t start) {
    uint32_t p = logical, s = start;
    for (;;) {
        uint32_t k = 0;
        for (uint32_t b : bad)
            if (b >= s && b <= p) ++k;
        s = p + 1;
        p += k;
        if (k == 0) return p;
    }
}

struct Layout {
    uint32_t h = 4, bootBlocks = 1, devBlocks = 2048, main = 2048;
    bool bch = false;
};

// Page 0 of header block `block` of a socket: the image page with the record.
inline Bytes HeaderPage(const Layout& l, const uint8_t* imagePage, uint32_t pageBytes, uint32_t block, const Bad& bad) {
    Bytes p(imagePage, imagePage + pageBytes);
    Le32(&p[16], l.devBlocks);
    Le32(&p[20], block);
    for (uint32_t k = 0; k < 4; ++k) Le32(&p[24 + 4 * k], Skip(bad, l.h + k * l.bootBlocks, l.h));
    if (l.bch) Le32(&p[56], Skip(bad, l.h + 4 * l.bootBlocks - 1, l.h));
    Le32(&p[0], Checksum(&p[4], 56));
    Codes(p, l.main, l.bch);
    return p;
}

// Page 1 of a header block: the bitmap of the socket's bad blocks.
inline Bytes BitmapPage(const Layout& l, uint32_t pageBytes, const Bad& bad) {
    Bytes p(pageBytes, 0xFF);
    std::memset(p.data(), 0, l.main);
    for (uint32_t b : bad) p[b / 8] |= static_cast<uint8_t>(1u << (b % 8));
    Codes(p, l.main, l.bch);
    return p;
}

}  // namespace iceramodel
