// The HiFFS map-table page that schemes 163 and 214 write, main area
// (numbers little-endian):
//   0    4  magic 0E C7 B3 5D
//   4    4  dwSequence
//   8    4  page number within the map block
//   12 480  120 entries: entry n is RBA table entry page x 120 + n, FF FF FF FF
//           past the table's end
//   492 16  0
//   508  4  checksum: the sum, modulo 2^32, of the 127 words at 0 .. 507
// RBA table entries (24 bits, top byte 0): kFree, kBad, kMapBlock, or the
// number of the bad block whose data the RBA block carries.
#pragma once
#include <cstdint>
#include <span>

namespace hiffs {

constexpr uint32_t kEntriesPerPage = 120;
constexpr uint32_t kTableBytes = 512;
constexpr uint32_t kFree = 0xFFFFFF;
constexpr uint32_t kBad = 0xFFFFF9;
constexpr uint32_t kMapBlock = 0xFFFFFC;

// Writes bytes 0 .. 511 of map-table page `page` of `table` into `main`.
void MapTablePage(std::span<uint8_t, kTableBytes> main, uint32_t sequence, uint32_t page,
                  std::span<const uint32_t> table);

// Pages one copy of the table takes.
constexpr uint32_t PagesPerCopy(uint32_t entries) { return (entries + kEntriesPerPage - 1) / kEntriesPerPage; }

}  // namespace hiffs
