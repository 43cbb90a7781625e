// Models of the NFC table partition schemes' pages, built from their
// layouts: the two-bit table, 160's table page, 184's re-laid main and
// mirror pages, 249's physical table page, and the cursor walk of a
// partition.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "BchEngine.h"
#include "schemes/controller_ecc/NfcSectorCode.h"

namespace nfcmodel {

using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;

struct Part {
    uint32_t start, end, length;
};

// The cursor walk of one partition: logical Start .. End over the socket's
// bad blocks from Start.
inline std::map<uint32_t, uint32_t> Walk(const Part& p, const Bad& bad) {
    std::map<uint32_t, uint32_t> m;
    uint32_t phys = p.start;
    for (uint32_t l = p.start; l <= p.end; ++l) {
        while (bad.count(phys) != 0) ++phys;
        m[l] = phys++;
    }
    return m;
}

// Two-bit table bytes of a socket's bad blocks.
inline void ClearEntries(Bytes& page, const Bad& bad, uint32_t at = 0) {
    for (uint32_t b : bad) page[at + b / 4] &= static_cast<uint8_t>(~(3u << (2 * (b % 4))));
}

inline const Bytes kMainSig = {0x42, 0x62, 0x74, 0x30};
inline const Bytes kMirrorSig = {0x31, 0x74, 0x62, 0x42};

// 160's table page of a socket: P bytes.
inline Bytes LinBbtPage(const Bad& bad, uint32_t pageBytes, bool wide) {
    Bytes p(pageBytes, 0xFF);
    ClearEntries(p, bad);
    const Bytes sig = wide ? Bytes{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF} : Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
    std::copy(sig.begin(), sig.end(), p.begin() + 512);
    nfc::calc_ecc(std::span<const uint8_t, 519>(p.data(), 519), std::span<uint8_t, 16>(p.data() + 512, 16));
    return p;
}

// 184's table page: the flat page, the sector codes, then bytes 0 .. 2111
// re-laid as four 528-byte sectors.
inline Bytes UbootPage(const Bad& bad, bool mirror, uint32_t pageBytes) {
    Bytes flat(pageBytes, 0xFF);
    ClearEntries(flat, bad);
    const Bytes& sig = mirror ? kMirrorSig : kMainSig;
    std::copy(sig.begin(), sig.end(), flat.begin() + 2048);
    flat[2052] = 0x01;
    flat[2055] = 0x00;
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t data[519];
        std::memcpy(data, flat.data() + 512 * s, 512);
        std::memcpy(data + 512, flat.data() + 2048 + 16 * s, 7);
        uint8_t ecc[16];
        nfc::calc_ecc(std::span<const uint8_t, 519>(data, 519), std::span<uint8_t, 16>(ecc));
        std::memcpy(flat.data() + 2048 + 16 * s + 7, ecc + 7, 9);
    }
    Bytes page = flat;
    for (uint32_t s = 0; s < 4; ++s) {
        std::memcpy(page.data() + 528 * s, flat.data() + 512 * s, 512);
        std::memcpy(page.data() + 528 * s + 512, flat.data() + 2048 + 16 * s, 16);
    }
    return page;
}

// 249's physical table page of a socket: P bytes.
inline Bytes MbbsPage(const Bad& bad, bool mirror, uint8_t version, uint32_t pageBytes = 2176) {
    Bytes logic(2048 + 64, 0xFF);
    ClearEntries(logic, bad);
    const Bytes& sig = mirror ? kMirrorSig : kMainSig;
    std::copy(sig.begin(), sig.end(), logic.begin() + 2048 + 56);
    logic[2048 + 60] = version;
    for (uint32_t k = 0; k < 4; ++k) {
        const auto code = bch::T4Gf2E91Msb().Encode(std::span<const uint8_t>(logic.data() + 512 * k, 512));
        std::copy(code.begin(), code.end(), logic.begin() + 2048 + 8 * k);
        logic[2048 + 8 * k + 7] = 0x00;
    }
    Bytes phys(pageBytes, 0xFF);
    for (uint32_t k = 0; k < 4; ++k) {
        std::memcpy(phys.data() + 520 * k, logic.data() + 512 * k, 512);
        std::memcpy(phys.data() + 520 * k + 512, logic.data() + 2048 + 8 * k, 8);
    }
    std::memcpy(phys.data() + 2080, logic.data() + 2048 + 32, 32);
    return phys;
}

}  // namespace nfcmodel
