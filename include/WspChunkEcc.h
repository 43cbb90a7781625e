// The WSP table pages' spare code: per 256-byte chunk, with the chunk's bits
// numbered 0 .. 2047 (index = byte x 8 + bit, bit 0 the least significant),
// A the 11-bit number whose bit k is the parity of the bits whose index has
// bit k set, B the same over the bits whose index has bit k clear. Stored as
// A low, A high, B low, B high; nothing inverted. A chunk whose only set bit
// is bit 0 of byte 0 gives 00 00 FF 07; a chunk of 0xFF gives 00 00 00 00.
// A pure routine.
#pragma once
#include <array>
#include <cstdint>
#include <span>

std::array<uint8_t, 4> WspChunkEcc(std::span<const uint8_t, 256> chunk);
