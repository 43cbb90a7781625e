// Big-endian fields for records whose byte layout is fixed (device records,
// on-flash tables). They keep their bytes in stored order on any host.
#pragma once
#include <cstdint>

// Splits 16- and 32-bit values into single bytes and rebuilds them with shifts, so results do not
// depend on the host's byte order. In the two structs, of and get are inverses; the free functions
// do the same on raw pointers. Those take no length, so the caller must provide two or four
// accessible bytes, at any alignment.
struct BeU16 {
    uint8_t b[2];
    constexpr uint16_t get() const { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
    static constexpr BeU16 of(uint16_t v) { return BeU16{{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}}; }
};

struct BeU32 {
    uint8_t b[4];
    constexpr uint32_t get() const {
        // Each byte is widened to uint32_t before shifting: a plain uint8_t promotes to int, where
        // 0x80 << 24 would reach the sign bit. Bytes 12 34 56 78 give 0x12345678.
        return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
               static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
    static constexpr BeU32 of(uint32_t v) {
        return BeU32{{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                      static_cast<uint8_t>(v)}};
    }
};

// Alignment 1 keeps padding out of records built from these fields; DEVPARMS relies on it to place
// mfrId at 10 and numSectors at 20.
static_assert(sizeof(BeU16) == 2 && alignof(BeU16) == 1);
static_assert(sizeof(BeU32) == 4 && alignof(BeU32) == 1);

// Byte-order helpers for buffers: assemble and split words byte by byte.
constexpr uint16_t LoadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
constexpr uint32_t LoadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
constexpr uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
// The last byte is the most significant: 78 56 34 12 gives 0x12345678.
constexpr uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
constexpr void StoreBe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
constexpr void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24); p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);  p[3] = static_cast<uint8_t>(v);
}
constexpr void StoreLe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
constexpr void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);       p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16); p[3] = static_cast<uint8_t>(v >> 24);
}
