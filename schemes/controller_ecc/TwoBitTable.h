// The two-bit on-flash bad-block table: one copy per socket, listing that
// socket's own bad blocks, in page 0 of a table block.
//
//   table byte t     blocks 4t .. 4t + 3; block b in bits 2(b mod 4) and
//                    2(b mod 4) + 1 (masks FC, F3, CF, 3F clear it); written
//                    11 good, 00 bad; read back only 00 is bad
//   where t lies     by the scheme's rule (Offsets): the plain t; t, then
//                    t + 16 from t = 512 (over a first 528-byte sector's spare
//                    bytes); or t + 16 * (t / 512) (over every sector's spare)
//   signature        "Bbt0" in the main copy, "1tbB" in the mirror, then the
//                    version 0x01 and 0xFF; only the main copy counts when a
//                    table is read back
//
// A scan reads the copies it is told of from every socket in the job and
// merges them: a block is bad on a socket when any copy found there lists
// it. Sockets without a copy among sockets with one are failed ("Fresh and
// Reprogram devices are mixed"): they never receive another socket's list.
#pragma once
#include <cstdint>
#include <span>

#include "BadBlockMgr.h"
#include "ProgAPI.h"

namespace twobit {

inline constexpr uint8_t kMainSig[4] = {0x42, 0x62, 0x74, 0x30};    // "Bbt0"
inline constexpr uint8_t kMirrorSig[4] = {0x31, 0x74, 0x62, 0x42};  // "1tbB"
inline constexpr uint8_t kVersion = 0x01;
inline constexpr uint32_t kSignatureBytes = 6;  // signature, version, 0xFF

enum class Offsets : uint8_t {
    kPlain,             // t
    kSkip16From512,     // t below 512, t + 16 from 512 on
    kSkip16PerSector,   // t + 16 * (t / 512)
};

constexpr uint32_t ByteOffset(Offsets rule, uint32_t t) {
    switch (rule) {
        case Offsets::kSkip16From512: return t < 512 ? t : t + 16;
        case Offsets::kSkip16PerSector: return t + 16 * (t / 512);
        case Offsets::kPlain: break;
    }
    return t;
}
constexpr uint8_t EntryMask(uint32_t block) { return static_cast<uint8_t>(~(3u << (2 * (block % 4)))); }
constexpr uint32_t TableBytes(uint32_t devBlocks) { return devBlocks / 4; }
// One past the last page byte the table of a device takes.
constexpr uint32_t TableEnd(Offsets rule, uint32_t devBlocks) {
    return TableBytes(devBlocks) == 0 ? 0 : ByteOffset(rule, TableBytes(devBlocks) - 1) + 1;
}

// The signature of a copy at page offset `at`: four bytes, 0x01, 0xFF.
void WriteSignature(std::span<uint8_t> page, uint32_t at, bool mirror);
// Whether the page holds a main copy's signature, version and 0xFF at `at`.
bool IsMainCopy(std::span<const uint8_t> page, uint32_t at);
// Clears the entries of the listed blocks below devBlocks.
void ClearEntries(std::span<uint8_t> page, Offsets rule, const BadBlockMgr::BB_LIST_ENTRY* list, uint32_t count,
                  uint32_t devBlocks);

// Every entry 00 among table bytes 0 .. tableBytes - 1 of a page read back:
// fn(block, t). Bytes 0xFF are passed at once.
template <class Fn>
void ForEachBad(std::span<const uint8_t> page, Offsets rule, uint32_t tableBytes, Fn&& fn) {
    for (uint32_t t = 0; t < tableBytes; ++t) {
        const uint32_t at = ByteOffset(rule, t);
        if (at >= page.size()) return;
        const uint8_t v = page[at];
        if (v == 0xFF) continue;
        for (uint32_t j = 0; j < 4; ++j)
            if (((v >> (2 * j)) & 3u) == 0) fn(4 * t + j, t);
    }
}

// One scan's findings: per block the sockets whose copies list it bad, per
// socket the block of the last copy found there, and the index of the last
// table page that held a copy on any socket.
class Scan {
public:
    // Starts a scan over `info` (devBlocks bytes, cleared here).
    void Begin(uint8_t* info, uint32_t devBlocks);
    void MarkBad(uint32_t dut, uint32_t block) {
        if (m_info != nullptr && block < m_blocks) m_info[block] |= static_cast<uint8_t>(1u << dut);
    }
    void Found(uint32_t dut, uint32_t block, int32_t pageIndex) {
        m_found[dut] = block;
        m_pageIndex = pageIndex;
    }
    int32_t PageIndex() const { return m_pageIndex; }
    uint32_t FoundIn(uint32_t dut) const { return m_found[dut]; }
    // The scan's answer: 0 without `out` or without any copy; else fails
    // every socket in `active` without a copy (address 0x4242), copies the
    // merged table to out and answers 1.
    int Report(FlashProgAPI& host, unsigned active, uint8_t* out) const;

private:
    uint8_t* m_info = nullptr;
    uint32_t m_blocks = 0;
    int32_t m_pageIndex = -1;
    uint32_t m_found[4] = {0, 0, 0, 0};
};

}  // namespace twobit
