// Models of the two-bit bad-block table pages, written bit by bit from the
// layouts the schemes document: the Hamming codes of the table pages and
// the table page each scheme builds for a socket's bad blocks. The
// Reed-Solomon sector code is the NFC code's own routine (tested apart).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "schemes/controller_ecc/NfcSectorCode.h"

namespace twobitmodel {

using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;

inline int Bit(uint8_t v, int i) { return (v >> i) & 1; }
inline int ParityUnder(uint8_t v, uint8_t mask) {
    int p = 0;
    for (int i = 0; i < 8; ++i) p ^= Bit(static_cast<uint8_t>(v & mask), i);
    return p;
}

// The four-byte code of 512 bytes, step by step: P the XOR of all bytes,
// three even and three odd column bits of P, a row bit per byte, the even
// and odd row bits per address bit, E and O of 12 bits, stored complemented
// high byte of O first.
inline std::array<uint8_t, 4> EccV1(const uint8_t* d) {
    uint8_t p = 0;
    for (int k = 0; k < 512; ++k) p ^= d[k];
    int r[512];
    for (int k = 0; k < 512; ++k) r[k] = ParityUnder(d[k], 0xFF);
    uint32_t e = ParityUnder(p, 0x55) | ParityUnder(p, 0x33) << 1 | ParityUnder(p, 0x0F) << 2;
    uint32_t o = ParityUnder(p, 0xAA) | ParityUnder(p, 0xCC) << 1 | ParityUnder(p, 0xF0) << 2;
    for (int j = 0; j < 9; ++j) {
        int even = 0, odd = 0;
        for (int k = 0; k < 512; ++k) ((k >> j) & 1 ? odd : even) ^= r[k];
        e |= static_cast<uint32_t>(even) << (j + 3);
        o |= static_cast<uint32_t>(odd) << (j + 3);
    }
    return {static_cast<uint8_t>(~(o >> 8)), static_cast<uint8_t>(~o), static_cast<uint8_t>(~(e >> 8)),
            static_cast<uint8_t>(~e)};
}

// The i.MX Hamming code over `n` bytes with `rows` line-parity pairs, every
// parity starting at 1; answers the 6 column and 2 rows parities as the
// arrays CP and LP.
struct ImxParities {
    int cp[6], lp[18];
};
inline ImxParities Imx(const uint8_t* d, int n, int rows) {
    ImxParities q{};
    for (int& c : q.cp) c = 1;
    for (int& l : q.lp) l = 1;
    for (int i = 0; i < n; ++i) {
        int b[8];
        for (int k = 0; k < 8; ++k) b[k] = Bit(d[i], k);
        const int p = b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4] ^ b[5] ^ b[6] ^ b[7];
        q.cp[0] ^= b[0] ^ b[2] ^ b[4] ^ b[6];
        q.cp[1] ^= b[1] ^ b[3] ^ b[5] ^ b[7];
        q.cp[2] ^= b[0] ^ b[1] ^ b[4] ^ b[5];
        q.cp[3] ^= b[2] ^ b[3] ^ b[6] ^ b[7];
        q.cp[4] ^= b[0] ^ b[1] ^ b[2] ^ b[3];
        q.cp[5] ^= b[4] ^ b[5] ^ b[6] ^ b[7];
        for (int j = 0; j < rows; ++j) q.lp[2 * j + ((i >> j) & 1)] ^= p;
    }
    return q;
}
// Bits 0..15 LP2..LP17, 16..21 CP0..CP5, 22 LP0, 23 LP1.
inline uint32_t Ecc512(const uint8_t* d) {
    const ImxParities q = Imx(d, 512, 9);
    uint32_t v = 0;
    for (int i = 0; i < 16; ++i) v |= static_cast<uint32_t>(q.lp[i + 2]) << i;
    for (int i = 0; i < 6; ++i) v |= static_cast<uint32_t>(q.cp[i]) << (16 + i);
    return v | static_cast<uint32_t>(q.lp[0]) << 22 | static_cast<uint32_t>(q.lp[1]) << 23;
}
// Bit 0 LP2, 1 LP3, 2..7 CP0..CP5, 8 LP0, 9 LP1.
inline uint32_t Ecc3(const uint8_t* d) {
    const ImxParities q = Imx(d, 3, 2);
    uint32_t v = static_cast<uint32_t>(q.lp[2]) | static_cast<uint32_t>(q.lp[3]) << 1;
    for (int i = 0; i < 6; ++i) v |= static_cast<uint32_t>(q.cp[i]) << (2 + i);
    return v | static_cast<uint32_t>(q.lp[0]) << 8 | static_cast<uint32_t>(q.lp[1]) << 9;
}

inline void Clear(Bytes& page, uint32_t at, uint32_t block) {
    page[at] &= static_cast<uint8_t>(~(3u << (2 * (block % 4))));
}
inline void Signature(Bytes& page, uint32_t at, bool mirror) {
    std::memcpy(page.data() + at, mirror ? "1tbB" : "Bbt0", 4);
    page[at + 4] = 0x01;
    page[at + 5] = 0xFF;
}
inline void SwapPairs(Bytes& page) {
    for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
}

// Scheme 234's page: table byte t at t (+ 16 from 512), sector 0's and 1's
// nine-byte fields the four-byte code of their sector and five 0xFF.
inline Bytes Page234(const Bad& bad, bool mirror, uint32_t pageBytes = 2176, bool wide = false) {
    Bytes p(pageBytes, 0xFF);
    Signature(p, 512, mirror);
    for (uint32_t b : bad) Clear(p, b / 4 < 512 ? b / 4 : b / 4 + 16, b);
    if (wide) SwapPairs(p);
    for (uint32_t s = 0; s < 2; ++s) {
        const auto c = EccV1(p.data() + 528 * s);
        std::memcpy(p.data() + 528 * s + 519, c.data(), 4);
        std::memset(p.data() + 528 * s + 523, 0xFF, 5);
    }
    return p;
}

// Scheme 220's page: four sectors of 528 bytes, table byte t at
// t + 16 (t / 512), each sector's nine Reed-Solomon bytes at 519.
inline Bytes Page220(const Bad& bad, bool mirror, uint32_t pageBytes = 2176, bool wide = false) {
    Bytes p(pageBytes, 0xFF);
    Signature(p, 512, mirror);
    for (uint32_t b : bad) Clear(p, b / 4 + 16 * (b / 2048), b);
    if (wide) SwapPairs(p);
    for (uint32_t s = 0; s < 4; ++s) {
        std::array<uint8_t, 9> c{};
        nfc::ComputeNFC_ECC_IMX35(p, c, 528 * s);
        std::memcpy(p.data() + 528 * s + 519, c.data(), 9);
    }
    return p;
}

// Scheme 173's page over the image's marker page: table bytes at t before
// n, "Bbt0" 01 FF at n, the two Hamming codes low byte first, the image's
// bytes from n + 11 on.
inline Bytes Page173(const uint8_t* image, const Bad& bad, uint32_t n = 512, uint32_t pageBytes = 2176,
                     bool wide = false) {
    Bytes p(image, image + pageBytes);
    std::fill(p.begin(), p.begin() + n, 0xFF);
    Signature(p, n, false);
    for (uint32_t b : bad) Clear(p, b / 4, b);
    if (wide) SwapPairs(p);
    const uint32_t e = Ecc512(p.data()), c = Ecc3(p.data() + n);
    p[n + 6] = static_cast<uint8_t>(e);
    p[n + 7] = static_cast<uint8_t>(e >> 8);
    p[n + 8] = static_cast<uint8_t>(e >> 16);
    p[n + 9] = static_cast<uint8_t>(c);
    p[n + 10] = static_cast<uint8_t>(c >> 8);
    return p;
}

}  // namespace twobitmodel
