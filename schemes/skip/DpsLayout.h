// The DPS parameter pages of the DPS schemes (84, 134).
//
// A DPS page is laid out for 2112-byte pages (2048 + 64): four sectors of
// 528 bytes, 512 data bytes then 16 spare bytes. On a device with larger
// pages every fixed offset below still lies in bytes 0..2111; the bytes
// beyond stay as the image has them.
//
//   sector s (0..3) at 528 s:   data      +0 .. +511
//                               spare     +512 .. +527
//                               24-bit word code of the data  +518 .. +520
//                               10-bit spare code of +512..+514  +521 .. +522
//   u32 fields, little-endian (offsets within the page):
//     52   a block number                        (rewritten per socket)
//     68   the socket's bad-block count          (written per socket)
//     record n (0..15) at R(n) = 96 + 48 n, 16 bytes further when 96 + 48 n
//     passes 512 (behind sector 0's spare bytes):
//       R(n) + 4   marker; 255 = record unused
//       R(n) + 8   a block number (104 + 48 n for n <= 8, 120 + 48 n from 9;
//                  840 for n = 15)
//   the first four bytes of the DPS block: B1 B1 0D 40.
#pragma once
#include <cstdint>
#include <span>

#include "BBSectorCode.h"

namespace dps {

constexpr uint32_t kLayoutPageBytes = 2112;
constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSectorsPerPage = 4;
constexpr uint32_t kWordCodeAt = 518;
constexpr uint32_t kSpareCodeAt = 521;
constexpr uint32_t kBlockField = 52;
constexpr uint32_t kBadCountField = 68;
constexpr uint32_t kRecords = 16;
constexpr uint32_t kRecordUnused = 255;

constexpr uint32_t RecordAt(uint32_t n) {
    const uint32_t at = 96 + 48 * n;
    return at > kSectorData ? at + 16 : at;
}
constexpr uint32_t RecordMarkerAt(uint32_t n) { return RecordAt(n) + 4; }
constexpr uint32_t RecordBlockAt(uint32_t n) { return RecordAt(n) + 8; }
static_assert(RecordBlockAt(8) == 104 + 48 * 8 && RecordBlockAt(9) == 120 + 48 * 9 && RecordBlockAt(15) == 840);
static_assert(kSectorBytes * 3 + kSpareCodeAt + 2 <= kLayoutPageBytes);

inline uint32_t Load32(std::span<const uint8_t> page, uint32_t at) {
    return uint32_t{page[at]} | uint32_t{page[at + 1]} << 8 | uint32_t{page[at + 2]} << 16 |
           uint32_t{page[at + 3]} << 24;
}
inline void Store32(std::span<uint8_t> page, uint32_t at, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) page[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The word code of the sector at `at` into its bytes 518..520, and with
// `spareCode` the spare code into 521..522.
inline void SectorCodesWrite(std::span<uint8_t> page, uint32_t at, bool spareCode) {
    const auto word = SectorWordCode24(page.subspan(at).first<kSectorData>());
    for (uint32_t k = 0; k < 3; ++k) page[at + kWordCodeAt + k] = word[k];
    if (!spareCode) return;
    const auto spare = SectorSpareCode10(page.subspan(at + kSectorData).first<3>());
    page[at + kSpareCodeAt] = spare[0];
    page[at + kSpareCodeAt + 1] = spare[1];
}

}  // namespace dps
