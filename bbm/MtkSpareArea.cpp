// The MediaTek spare-area module (layouts in MtkSpareArea.h). The line and
// column parities come from one pass over the bytes (HammingSumsOf); each
// code only places them.
#include "MtkSpareArea.h"

#include <cstring>
#include <span>

#include "BBEcc.h"

namespace mtk {

namespace {

constexpr uint8_t ParityOf(uint32_t n) {
    n ^= n >> 4;
    n ^= n >> 2;
    n ^= n >> 1;
    return static_cast<uint8_t>(n & 1u);
}

constexpr auto MakeXorTable() {
    struct T {
        uint8_t v[256];
    } t{};
    for (uint32_t n = 0; n < 256; ++n) t.v[n] = ParityOf(n);
    return t;
}
constexpr auto kXor = MakeXorTable();

// The parities of one block of bytes: L(k, 1) is bit k of l1, L(k, 0) bit k
// of l0; p holds P1' P2' P4' P1 P2 P4 in bits 0 .. 5.
struct Parities {
    uint32_t l0, l1, p;
};

// The block size is a constant of each code, so that the loop compiles for it.
template <uint32_t n, uint32_t indexBits>
Parities ParitiesOf(const uint8_t* data) {
    const HammingSums h = HammingSumsOf(std::span<const uint8_t>(data, n));
    const uint32_t mask = (1u << indexBits) - 1u;
    const uint32_t l1 = h.indexXor & mask;
    const uint32_t l0 = (h.odd != 0 ? mask : 0u) ^ l1;
    const uint32_t c = h.column;
    const uint32_t p = ParityOf(c & 0x55) | ParityOf(c & 0x33) << 1 | ParityOf(c & 0x0F) << 2 |
                       ParityOf(c & 0xAA) << 3 | ParityOf(c & 0xCC) << 4 | ParityOf(c & 0xF0) << 5;
    return {l0, l1, p};
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const uint8_t XORTable[256] = {
#define MTK_X4(n) kXor.v[n], kXor.v[(n) + 1], kXor.v[(n) + 2], kXor.v[(n) + 3]
#define MTK_X16(n) MTK_X4(n), MTK_X4((n) + 4), MTK_X4((n) + 8), MTK_X4((n) + 12)
#define MTK_X64(n) MTK_X16(n), MTK_X16((n) + 16), MTK_X16((n) + 32), MTK_X16((n) + 48)
    MTK_X64(0), MTK_X64(64), MTK_X64(128), MTK_X64(192)
#undef MTK_X64
#undef MTK_X16
#undef MTK_X4
};

void GetECCVal(const uint8_t* data, uint8_t* ecc) {
    const Parities q = ParitiesOf<512, 9>(data);
    ecc[0] = static_cast<uint8_t>((q.p & 7u) | (q.l0 & 0x1Fu) << 3);
    ecc[1] = static_cast<uint8_t>((q.l0 >> 5) & 0x0Fu);
    ecc[2] = static_cast<uint8_t>((q.p >> 3 & 7u) | (q.l1 & 0x1Fu) << 3);
    ecc[3] = static_cast<uint8_t>((q.l1 >> 5) & 0x0Fu);
}

void make_ecc_256_ECC2(uint8_t* ecc, const uint8_t* data) {
    const Parities q = ParitiesOf<256, 8>(data);
    const uint32_t b0 = (q.l0 >> 1) & 0x7Fu;
    const uint32_t b1 = ((q.l1 >> 5) & 7u) | (q.p & 7u) << 4 | (q.l0 & 1u) << 7;
    const uint32_t b2 = (q.p >> 3 & 7u) | (q.l1 & 0x1Fu) << 3;
    ecc[0] = static_cast<uint8_t>(~b0 & 0x7Fu);
    ecc[1] = static_cast<uint8_t>(~b1 & 0xF7u);
    ecc[2] = static_cast<uint8_t>(~b2);
}

// Index bit 3 of 8 bytes: every byte has it clear, so L(3, 0) is the parity
// of all of them and L(3, 1) is 0.
void make_ecc_8_ECC2(uint8_t* ecc, const uint8_t* data) {
    const Parities q = ParitiesOf<8, 4>(data);
    const uint32_t b0 = (q.p & 7u) | (q.l0 & 0x0Fu) << 3;
    const uint32_t b1 = (q.p >> 3 & 7u) | (q.l1 & 0x0Fu) << 3;
    ecc[0] = static_cast<uint8_t>(~b0 & 0x7Fu);
    ecc[1] = static_cast<uint8_t>(~b1 & 0x7Fu);
}

void SetSpareAreaValues(const SpareLayout& layout, const uint8_t* main, uint8_t* spare, bool tablePage,
                        int32_t value) {
    const uint32_t sectors = !layout.largePage ? 1u : tablePage ? layout.tableSectors : 4u;
    uint8_t ecc[4];
    for (uint32_t s = 0; s < sectors; ++s) {
        GetECCVal(main + 512 * s, ecc);
        const uint32_t at = !layout.largePage ? (tablePage ? 0u : 8u) : tablePage ? 16 * s + 8 : 44 + 4 * s;
        std::memcpy(spare + at, ecc, 4);
    }
    if (tablePage) {
        if (layout.tableValue) Put32(spare + (layout.largePage ? 4 : 12), static_cast<uint32_t>(value));
        return;
    }
    const uint32_t words = layout.spareBytes / 2;
    if (words == 0) return;
    uint32_t sum = 0;
    for (uint32_t j = 0; j + 1 < words; ++j) sum += uint32_t{spare[2 * j]} | uint32_t{spare[2 * j + 1]} << 8;
    spare[2 * words - 2] = static_cast<uint8_t>(sum);
    spare[2 * words - 1] = static_cast<uint8_t>(sum >> 8);
}

void SetSpareAreaValues_Ver2(const SpareLayout& layout, const uint8_t* main, uint8_t* spare, bool withFdmEcc) {
    const uint32_t sectors = !layout.largePage ? 1u : withFdmEcc ? layout.tableSectors : 4u;
    for (uint32_t s = 0; s < sectors; ++s) {
        const uint32_t at = layout.largePage ? 16 * s + 8 : 8u;
        uint8_t field[8];
        make_ecc_256_ECC2(field, main + 512 * s);
        make_ecc_256_ECC2(field + 3, main + 512 * s + 256);
        std::memcpy(spare + at, field, 6);
        if (withFdmEcc) {
            make_ecc_8_ECC2(field + 6, spare + at - 8);
            std::memcpy(spare + at + 6, field + 6, 2);
        }
    }
}

void SwapBuff(uint8_t* buf, uint32_t len) {
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        const uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

void SwapEndianBuff(uint8_t* buf, uint32_t len) {
    for (uint32_t i = 0; i + 3 < len; i += 4) {
        uint8_t t = buf[i];
        buf[i] = buf[i + 3];
        buf[i + 3] = t;
        t = buf[i + 1];
        buf[i + 1] = buf[i + 2];
        buf[i + 2] = t;
    }
}

}  // namespace mtk
