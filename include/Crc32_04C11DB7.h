// CRC-32 of the PalmOne bad-block list page: polynomial 0x04C11DB7, bits
// most significant first, no reflection. The register is preloaded with the
// complement of the first four bytes read big-endian, the following bytes
// are shifted in, and the result is the register's complement: the
// CRC-32/BZIP2 of bytes 0 .. n - 5 exclusive-or bytes n - 4 .. n - 1 read
// big-endian.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace crc32msb {

inline constexpr uint32_t kPoly = 0x04C11DB7u;

// Entry b: b in the top byte of the register, eight steps of the polynomial.
const std::array<uint32_t, 256>& Table();
// The CRC over bytes (at least four; fewer read as if padded with zeros in
// front of them).
uint32_t Calc(std::span<const uint8_t> bytes);

}  // namespace crc32msb
