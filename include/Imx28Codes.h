// The boot-structure codes of the i.MX28 layout, pure routines over bytes.
//
// BCH-8 page code: GF(2^13) by x^13 + x^4 + x^3 + x + 1, t = 8 (104 check
// bits, bch::T8LsbHighFirst), the message bytes in order, bit 0 first. A page
// of P bytes holds P / 512 chunks: chunk 0 the 522 bytes 0 .. 521 (10
// metadata bytes and 512 data bytes) with its 13 check bytes at 522 .. 534;
// chunk j >= 1 the 512 bytes from 10 + 525 j with its check bytes at
// 522 + 525 j. Bytes after the last chunk's check bytes keep their values.
//
// Checksum: the 32-bit sum of the bytes, complemented, least significant
// byte first.
//
// FCB parity: a 5-bit single-error-detecting code per data byte (bits 5 .. 7
// of the parity byte 0).
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace imx28 {

inline constexpr uint32_t kParityBytes = 13;
inline constexpr uint32_t kChunk0Bytes = 522;
inline constexpr uint32_t kChunkBytes = 512;
inline constexpr uint32_t kChunkStride = 525;
inline constexpr uint32_t kMetadataBytes = 10;

// Check bytes of one chunk message (522 bytes for chunk 0, 512 for the others).
void ChunkParity(std::span<const uint8_t> message, std::span<uint8_t, kParityBytes> parity);

// Chunks of a page of pageBytes (0 when chunk 0's check bytes do not fit).
uint32_t PageChunks(uint32_t pageBytes);
// Writes the check bytes of every chunk of the page.
void PageParity(std::span<uint8_t> page);

std::array<uint8_t, 4> CheckSum(std::span<const uint8_t> bytes);

uint8_t FcbParity(uint8_t data);

}  // namespace imx28
