// What the GBBM layouts have in common, for every scheme of the family: the
// division of a socket's device into areas, the choice of the control
// (PCB) blocks and replacement blocks inside the reserved block area (RBA),
// and the bytes of the signature, map and spare pieces of the pages they
// generate. Plain functions over spans; the schemes keep the state.
//
//   0 .. UBA start - 1                  never programmed
//   UBA start .. unlocked start - 1     locked area    (replaced from the RBA's top down)
//   unlocked start .. RBA start - 1     unlocked area  (replaced from the RBA's bottom up)
//   RBA start .. last device block      the RBA: the lowest good blocks and the highest
//                                       good blocks are the PCB blocks, the rest replaces
//
// Signature page (main area):
//   0   8  name ("ULOCKPCH", "LOCKPCHD"), ASCII, no terminator
//   8   1  0x01      9  1  0x00
//   10  2  a block number, low 16 bits, low byte first
//   12  8  0x00      20 ..  0xFF
//
// Map page: the main area taken as 512-byte sectors, each
//   0      4  FE FC 01 00
//   4+4e   2  bad block e, low 16 bits, low byte first     (e = 0 .. 126)
//   6+4e   2  its replacement - RBA start, low 16 bits, low byte first
//   then 0xFF. Entries fill sector 0, then sector 1, and so on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "BBEcc.h"
#include "BadBlockMgr.h"

namespace gbbm {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kMapEntriesPerSector = 127;
constexpr uint32_t kSignatureBytes = 20;
constexpr uint32_t kPieceBytes = 16;  // spare bytes of one sector on 2048-byte main areas

struct Areas {
    uint32_t ubaStart;
    uint32_t unlockedStart;
    uint32_t rbaStart;
    uint32_t rbaSize;
    // Blocks below it are neither replaced nor mapped (a boot area placed
    // by skipping); 0 in the plain layouts.
    uint32_t lockedFloor = 0;
};

// The first area check that fails, as the message it is refused with
// (nullptr: the layout holds). Sums are taken wide, so no setting wraps.
const char* AreaFault(const Areas& a, uint32_t devBlocks, uint32_t imgBlocks);

// The RBA size checks made before the base's lists are sized by it: the
// RBA holds at least `pcbBlocks` control blocks and lies within the
// device, and a second setup may not grow the lists of the first
// (`listsMax` replacement blocks, when `listsMade`). The message it is
// refused with, written into `line`, or nullptr.
const char* RbaSizeFault(uint32_t rbaSize, uint32_t pcbBlocks, uint32_t devBlocks, bool listsMade,
                         uint32_t listsMax, char* line, size_t lineBytes);

// The socket's PCB blocks and the replacement of every listed bad block
// (written into the entry's aux word): `low` PCB blocks upwards from the
// RBA start, `high` downwards from the device's last block (high[0] the
// highest), then, in list order, blocks below the unlocked start from the
// top down, blocks of the unlocked area from the bottom up, blocks inside
// the RBA themselves (blocks below lockedFloor keep their aux word). False when the two fronts meet or cross (the RBA has
// too few good blocks); the blocks given out so far are then undefined.
bool PlaceRba(std::span<BadBlockMgr::BB_LIST_ENTRY> list, const Areas& a, uint32_t devBlocks,
              std::span<uint32_t> low, std::span<uint32_t> high);

// The replacement of `block` on a socket: the aux word of its first entry
// in the list, or `block` itself when it is not listed.
inline uint32_t Replacement(std::span<const BadBlockMgr::BB_LIST_ENTRY> list, uint32_t block, bool* listed) {
    for (const auto& e : list)
        if (e.block == block) {
            *listed = true;
            return e.aux;
        }
    *listed = false;
    return block;
}

// Writes bytes 0 .. 19 of a signature page; the rest of the page is left.
void Signature(std::span<uint8_t> page, const char (&name)[9], uint32_t block);

enum class MapArea : uint8_t { kLocked, kUnlocked };

// Entries of the list that the area's map holds, in list order.
uint32_t MapEntries(std::span<const BadBlockMgr::BB_LIST_ENTRY> list, const Areas& a, MapArea area);

// Writes the area's map into `sectors` sectors of `main` (0xFF already
// there): every sector's header, then the entries. The caller has checked
// that they fit (MapEntries <= sectors x 127).
void Map(std::span<uint8_t> main, uint32_t sectors, std::span<const BadBlockMgr::BB_LIST_ENTRY> list,
         const Areas& a, MapArea area);

// Spare values of a generated page (0xFF already there).
//
// 512 main bytes on an 8-bit bus, 16 spare bytes, the Hamming code of the
// 512 main bytes in the tail (not inverted):
//   kinds 0, 2, 3 (page number): bytes 0 .. 2 the page number, low byte
//                                first; bytes 3 .. 15 the tail
//   kind 1:                      all 0xFF
//   other kinds:                 bytes 0 .. 12 the tail, then FF FF FF
//   tail: FE FF FF ecc0 ecc1 ecc2 00 00 FF FF FF FF FF
void SpareSmall8(std::span<uint8_t, 16> spare, std::span<const uint8_t, kSectorBytes> main, uint32_t kind,
                 uint32_t pageNumber);
// A kind that carries a page number in SpareSmall8.
constexpr bool NumberedKind(uint32_t kind) { return kind == 0 || kind == 2 || kind == 3; }
// 512 main words on a 16-bit bus (32 spare bytes): bytes 5 and 21 0xFE.
void SpareSmall16(std::span<uint8_t, 32> spare);
// 1024 or 2048 main words: byte 5 0xFE.
inline void SpareLarge(std::span<uint8_t> spare) { spare[5] = 0xFE; }

// Exchanges the two bytes of every 16-bit pair.
void SwapPairs(std::span<uint8_t> bytes);

// One sector's 16 spare bytes on a 2048-byte main area: the first 16 spare
// bytes of its source page as stored, bytes 8 .. 10 the inverted 3-byte
// Hamming code of the sector's 512 bytes.
inline void Piece(std::span<uint8_t, kPieceBytes> piece, std::span<const uint8_t, kPieceBytes> sourceSpare,
                  std::span<const uint8_t, kSectorBytes> sector) {
    const Ecc3 ecc = EccCompute3(sector, true);
    for (uint32_t i = 0; i < kPieceBytes; ++i) piece[i] = sourceSpare[i];
    piece[8] = ecc[0], piece[9] = ecc[1], piece[10] = ecc[2];
}

}  // namespace gbbm
