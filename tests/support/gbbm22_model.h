// A small model of the GBBM v2.2 layout (schemes 95 and 112) for the tests:
// where a socket with given listed bad blocks holds each image block, its
// six PCB blocks, and every byte of the pages the scheme writes into them,
// for the four page geometries, written from the layout's description.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BBEcc.h"

namespace gbbm22model {

using Bytes = std::vector<uint8_t>;
using Settings = std::vector<std::pair<std::string, std::string>>;

// PcbPage writes these four values as 32-bit words, low byte first, 16 bytes per partition, in the
// order id, attribute, start, length.
struct Partition {
    uint32_t id, attribute, start, length;
};

struct Layout {
    uint32_t devBlocks = 2048, pages = 64, mainBytes = 2048, spareBytes = 128;
    bool bus16 = false;
    bool swapped = false;  // 16-bit bus, host answers HostQuery50(8) with 0: pairs exchanged
    // Block borders on the device: listed blocks below `unlocked` count as locked, those from
    // there up to rbaStart - 1 as unlocked, and PCB blocks and replacements come from rbaStart
    // upwards.
    uint32_t uba = 0, unlocked = 0, rbaStart = 0, rbaSize = 0;
    std::vector<Partition> parts;
    uint32_t epiaId = 0, epiaSize = 0;
    std::optional<std::string> inf1, inf2;

    uint32_t PageBytes() const { return mainBytes + spareBytes; }
    // Unsigned arithmetic: imgBlocks must be at least uba + rbaSize, or the result wraps to a huge
    // count.
    uint32_t ImageAreaBlocks(uint32_t imgBlocks) const { return imgBlocks - uba - rbaSize; }

    Settings Keys(uint32_t id) const {
        Settings s{{"Bad block handling type", std::to_string(id)},
                   {"UBA area: Start block", std::to_string(uba)},
                   {"Unlocked area: Start block", std::to_string(unlocked)},
                   {"RBA area: Start block", std::to_string(rbaStart)},
                   {"RBA area: Number of blocks", std::to_string(rbaSize)},
                   {"NumOfPartEntry", std::to_string(parts.size())},
                   {"EPIAID", std::to_string(epiaId)},
                   {"EPIASize", std::to_string(epiaSize)}};
        // Partition keys count from 1, so parts[0] becomes "Partition 1 ID" and so on.
        for (size_t j = 0; j < parts.size(); ++j) {
            const std::string n = "Partition " + std::to_string(j + 1) + " ";
            s.push_back({n + "ID", std::to_string(parts[j].id)});
            s.push_back({n + "Attribute", std::to_string(parts[j].attribute)});
            s.push_back({n + "Start", std::to_string(parts[j].start)});
            s.push_back({n + "Length", std::to_string(parts[j].length)});
        }
        // An unset text leaves its key out altogether, while an empty string still sends the key
        // with an empty value.
        if (inf1) s.push_back({"EPIAInf1", *inf1});
        if (inf2) s.push_back({"EPIAInf2", *inf2});
        return s;
    }
};

// A socket's blocks: PCB block k (0, 1 reserved, 2, 3 UPCB, 4, 5 LPCB) and
// the replacement of every listed block, in list (ascending) order.
struct Placement {
    std::array<uint32_t, 6> pcb{};
    std::vector<std::pair<uint32_t, uint32_t>> replaced;  // bad block, replacement

    // Logical block 0 sits on device block uba. With uba 1, logical 4 is block 5, or the
    // replacement of block 5 when that one is listed.
    uint32_t Physical(const Layout& l, uint32_t logical) const {
        const uint32_t p = l.uba + logical;
        for (const auto& [b, r] : replaced)
            if (b == p) return r;
        return p;
    }
};

// Two cursors hand out good blocks, one down from the device's last block and one up from
// rbaStart. With 2048 blocks, unlocked 100, rbaStart 2000 and bad {5, 2047}, the LPCB pair is 2046
// and 2045, PCB blocks 0 to 3 are 2000 to 2003, and block 5 goes to 2044. The area must have room
// for both cursors, as they are not checked against each other.
inline Placement Place(const Layout& l, const std::set<uint32_t>& bad) {
    Placement pl;
    uint32_t top = l.devBlocks - 1, bottom = l.rbaStart;
    const auto down = [&] {
        while (bad.count(top)) --top;
        return top--;
    };
    const auto up = [&] {
        while (bad.count(bottom)) ++bottom;
        return bottom++;
    };
    // The PCB blocks are taken before any replacement; another order would shift every block
    // number that follows.
    pl.pcb[4] = down();
    pl.pcb[5] = down();
    for (uint32_t k = 0; k < 4; ++k) pl.pcb[k] = up();
    // The set iterates in ascending order, which fixes who gets which replacement. A bad block
    // inside the RBA area is paired with itself and uses up no good block.
    for (uint32_t b : bad)
        pl.replaced.push_back({b, b < l.unlocked ? down() : b < l.rbaStart ? up() : b});
    return pl;
}

// ---- the generated pages, as the scheme holds them (before the bus) ----

inline void Le32(Bytes& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// `sector` must point at 512 readable bytes.
inline Ecc3 Hamming(const uint8_t* sector, bool invert) {
    return EccCompute3(std::span<const uint8_t, 512>(sector, 512), invert);
}

// Page kind n of the socket (0 ULOCKPCH second UPCB, 1 partitions, 2
// LOCKPCHD second LPCB, 3 unlocked map, 4 locked map, 5 ULOCKPCH first
// UPCB, 6 EPIA), main and spare, pairs exchanged when the layout says so.
inline Bytes Kind(const Layout& l, const Placement& pl, uint32_t kind) {
    // Everything not written below stays 0xFF, like an erased page.
    Bytes p(l.PageBytes(), 0xFF);
    const auto sig = [&](const char* name, uint32_t blk) {
        std::memcpy(p.data(), name, 8);
        // The block number is stored in 16 bits, low byte first: 2001 (0x07D1) gives D1 07.
        p[8] = 1, p[9] = 0, p[10] = static_cast<uint8_t>(blk), p[11] = static_cast<uint8_t>(blk >> 8);
        for (int i = 12; i < 20; ++i) p[i] = 0;
    };
    // Each signature names the other block of its pair: PcbPage puts kind 0 on pcb[2], kind 5 on
    // pcb[3] and kind 2 on pcb[4].
    if (kind == 0) sig("ULOCKPCH", pl.pcb[3]);
    if (kind == 5) sig("ULOCKPCH", pl.pcb[2]);
    if (kind == 2) sig("LOCKPCHD", pl.pcb[5]);
    if (kind == 1) {
        std::memcpy(p.data(), "XSRPARTI", 8);
        Le32(p, 8, 0x00011000);
        Le32(p, 12, static_cast<uint32_t>(l.parts.size()));
        // Entries start at byte 16, so 31 partitions fill the first 512 bytes, which is all that
        // PcbPage copies on the larger pages.
        for (size_t j = 0; j < l.parts.size(); ++j) {
            Le32(p, 16 + 16 * j, l.parts[j].id);
            Le32(p, 20 + 16 * j, l.parts[j].attribute);
            Le32(p, 24 + 16 * j, l.parts[j].start);
            Le32(p, 28 + 16 * j, l.parts[j].length);
        }
    }
    if (kind == 3 || kind == 4) {
        // Each 512-byte sector repeats the four header bytes, leaving room for 127 entries of four
        // bytes.
        for (uint32_t s = 0; s < l.mainBytes / 512; ++s) {
            p[512 * s] = 0xFE, p[512 * s + 1] = 0xFC, p[512 * s + 2] = 0x01, p[512 * s + 3] = 0x00;
        }
        uint32_t e = 0;
        for (const auto& [b, r] : pl.replaced) {
            const bool locked = b < l.unlocked, unlocked = b >= l.unlocked && b < l.rbaStart;
            // Blocks at or above rbaStart match neither range, so bad blocks of the RBA area
            // appear in neither map.
            if (!(kind == 4 ? locked : unlocked)) continue;
            // e counts only the entries written, so the map has no gaps. Entry 127 opens the
            // second sector at byte 516.
            const size_t at = 512 * (e / 127) + 4 + 4 * (e % 127);
            // The replacement is stored relative to rbaStart: block 2044 with rbaStart 2000 is
            // entered as 44.
            const uint32_t rel = r - l.rbaStart;
            p[at] = static_cast<uint8_t>(b), p[at + 1] = static_cast<uint8_t>(b >> 8);
            p[at + 2] = static_cast<uint8_t>(rel), p[at + 3] = static_cast<uint8_t>(rel >> 8);
            ++e;
        }
    }
    if (kind == 6) {
        Le32(p, 0, l.epiaId);
        Le32(p, 4, l.epiaSize);
        // The texts start at bytes 8 and 260 and are cut at 252 bytes, ending exactly at 512. No
        // terminator is added; the rest stays 0xFF.
        const std::string texts[2] = {l.inf1.value_or(""), l.inf2.value_or("")};
        for (int n = 0; n < 2; ++n)
            for (size_t i = 0; i < texts[n].size() && i < 252; ++i) p[8 + 252 * n + i] = static_cast<uint8_t>(texts[n][i]);
    }
    uint8_t* spare = p.data() + l.mainBytes;
    // The ECC covers the finished main area, so this must follow the content above. The partition
    // page keeps a blank spare.
    if (l.mainBytes == 512 && !l.bus16 && kind != 1) {
        const Ecc3 ecc = Hamming(p.data(), false);
        const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, ecc[0], ecc[1], ecc[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        uint32_t number = 0;
        const bool numbered = kind == 0 || kind == 2 || kind == 3;
        // The number is a page address. With rbaStart 2000 and 64 pages, kind 0 gives 128000
        // (0x01F400), stored as 00 F4 01. Kind 2 uses the device's last block even when the LPCB
        // had to move below it.
        if (kind == 0) number = l.rbaStart * l.pages;
        if (kind == 2) number = (l.devBlocks - 1) * l.pages;
        if (kind == 3) number = l.rbaStart * l.pages + 2;
        if (numbered) spare[0] = number & 0xFF, spare[1] = (number >> 8) & 0xFF, spare[2] = (number >> 16) & 0xFF;
        // Without a number the tail moves to the front of the spare, and the last three bytes stay
        // 0xFF.
        std::memcpy(spare + (numbered ? 3 : 0), tail, 13);
    } else if (l.mainBytes == 1024 && l.bus16) {
        spare[5] = spare[21] = 0xFE;
    } else if (l.mainBytes == 2048) {
        spare[5] = 0xFE;
    }
    // The exchange comes last, so the ECC above is computed on the unexchanged bytes.
    if (l.swapped)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// The page of logical PCB block k, page `page` on the socket; nullopt for a
// blank page.
inline std::optional<Bytes> PcbPage(const Layout& l, const Placement& pl, uint32_t k, uint32_t page) {
    const auto kind = [&](uint32_t n) { return std::optional<Bytes>(Kind(l, pl, n)); };
    const auto twice = [&](uint32_t n) {
        Bytes p = Kind(l, pl, n);
        // The second sector becomes a copy of the first, so a map page here carries at most 127
        // entries.
        std::memcpy(p.data() + 512, p.data(), 512);
        return std::optional<Bytes>(p);
    };
    // Sectors 0, 1 from (kind a, part pa), sectors 2, 3 from (b, pb); b < 0 blank.
    const auto sectors = [&](int a, int pa, int b, int pb) {
        Bytes out(l.PageBytes(), 0xFF);
        const int src[2][2] = {{a, pa}, {b, pb}};
        for (int half = 0; half < 2; ++half) {
            // A negative kind leaves both sectors and their spare pieces 0xFF.
            if (src[half][0] < 0) continue;
            const Bytes from = Kind(l, pl, static_cast<uint32_t>(src[half][0]));
            for (int s = 2 * half; s < 2 * half + 2; ++s) {
                // The part selects a source sector: (3, 0, 3, 1) stores map sector 0 twice, then
                // map sector 1 twice, for up to 254 entries.
                std::memcpy(out.data() + 512 * s, from.data() + 512 * src[half][1], 512);
                uint8_t* piece = out.data() + l.mainBytes + 16 * s;
                std::memcpy(piece, from.data() + l.mainBytes, 16);
                // Computed on the bytes as Kind returned them, already exchanged if the layout is
                // swapped; the three code bytes themselves are not exchanged.
                const Ecc3 ecc = Hamming(out.data() + 512 * s, true);
                piece[8] = ecc[0], piece[9] = ecc[1], piece[10] = ecc[2];
            }
        }
        return std::optional<Bytes>(out);
    };
    if (l.mainBytes == 512) {  // 512 + 16, 8-bit
        // The map repeats on every page from 4 to the end of the block.
        if (k == 2) return page < 2 ? kind(0) : page < 4 ? std::nullopt : kind(3);
        if (k == 4) return page < 2 ? kind(2) : page < 4 ? kind(1) : kind(4);
        return std::nullopt;
    }
    if (l.mainBytes == 1024) {  // 512 words, 16-bit
        if (k == 2) return page == 0 ? twice(0) : page == 2 || page == 3 ? twice(3) : std::nullopt;
        if (k == 4) return page == 0 ? twice(2) : page == 1 ? twice(1) : page == 2 || page == 3 ? twice(4) : std::nullopt;
        return std::nullopt;
    }
    // On a 16-bit bus sectors 2 and 3 of page 0 stay blank instead of carrying the EPIA data, and
    // the second UPCB is blank too.
    if (k == 2) return page == 0 ? (l.bus16 ? sectors(0, 0, -1, 0) : sectors(0, 0, 6, 0))
                       : page == 1 ? sectors(3, 0, 3, 1) : std::nullopt;
    if (k == 3 && !l.bus16) return page == 0 ? sectors(5, 0, 6, 0) : page == 1 ? sectors(3, 0, 3, 1) : std::nullopt;
    if (k == 4) return page == 0 ? sectors(2, 0, 1, 0) : page == 1 ? sectors(4, 0, 4, 1) : std::nullopt;
    return std::nullopt;
}

// Every nonblank page of the socket's PCB blocks: (device block, page) -> bytes.
inline std::map<std::pair<uint32_t, uint32_t>, Bytes> PcbPages(const Layout& l, const Placement& pl) {
    // Blank pages get no key, so a lookup that finds nothing in a PCB block means all 0xFF.
    std::map<std::pair<uint32_t, uint32_t>, Bytes> out;
    for (uint32_t k = 0; k < 6; ++k)
        for (uint32_t p = 0; p < l.pages; ++p)
            if (auto page = PcbPage(l, pl, k, p)) out[{pl.pcb[k], p}] = std::move(*page);
    return out;
}

}  // namespace gbbm22model
