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

namespace crcform {

// One form of the table-driven CRC-32: the polynomial in the bit order the
// register shifts (most significant first: 0x04C11DB7; reflected: the
// polynomial reversed, as 0xEDB88320), the register's initial value, and
// whether the result is complemented. Forms that share polynomial and bit
// order share one table; tables are built once, at compile time, and never
// change.
using Table = std::array<uint32_t, 256>;

struct Form {
    uint32_t poly;
    uint32_t init;
    bool reflected;   // bytes enter least significant bit first, the register shifts right
    bool complement;  // the result is the register's complement
    const Table* table;
};

constexpr Table MakeTable(uint32_t poly, bool reflected) {
    Table t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = reflected ? b : b << 24;
        for (int i = 0; i < 8; ++i) {
            if (reflected)
                r = (r & 1u) != 0 ? (r >> 1) ^ poly : r >> 1;
            else
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ poly : r << 1;
        }
        t[b] = r;
    }
    return t;
}

// The forms in use.
extern const Form kMsb04C11DB7;  // 0x04C11DB7 most significant first (the list-page CRC's shift)
extern const Form kIeee;         // IEEE 802.3: reflected 0xEDB88320, initial 0xFFFFFFFF, complemented
extern const Form kHcc;          // reflected 0x84088000, initial 1, not complemented
extern const Form kUbi;          // reflected 0xEDB88320, initial 0xFFFFFFFF, not complemented

// The register after the bytes, starting from reg (no initial value, no
// final complement): for feeding a buffer in pieces.
uint32_t Update(const Form& form, uint32_t reg, std::span<const uint8_t> bytes);
// The form's CRC of the bytes: initial value, the bytes, final complement.
uint32_t Calc(const Form& form, std::span<const uint8_t> bytes);

}  // namespace crcform

namespace crc32msb {

inline constexpr uint32_t kPoly = 0x04C11DB7u;

// Entry b: b in the top byte of the register, eight steps of the polynomial.
const std::array<uint32_t, 256>& Table();
// The CRC over bytes (at least four; fewer read as if padded with zeros in
// front of them).
uint32_t Calc(std::span<const uint8_t> bytes);

}  // namespace crc32msb
