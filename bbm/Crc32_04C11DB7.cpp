// CRC-32, polynomial 0x04C11DB7, MSB first (Crc32_04C11DB7.h).
#include "Crc32_04C11DB7.h"

namespace crc32msb {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 24;
        for (int i = 0; i < 8; ++i) r = (r & 0x80000000u) != 0 ? (r << 1) ^ kPoly : r << 1;
        t[b] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

// kSlice[k][v] = v(x) x^(32 + 8k) mod P: four bytes a step.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeSlices() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    t[0] = kTable;
    for (uint32_t k = 1; k < 4; ++k)
        for (uint32_t v = 0; v < 256; ++v) t[k][v] = (t[k - 1][v] << 8) ^ kTable[t[k - 1][v] >> 24];
    return t;
}

constexpr std::array<std::array<uint32_t, 256>, 4> kSlice = MakeSlices();

}  // namespace

const std::array<uint32_t, 256>& Table() { return kTable; }

uint32_t Calc(std::span<const uint8_t> bytes) {
    const size_t head = bytes.size() < 4 ? bytes.size() : 4;
    uint32_t reg = 0;
    for (size_t i = 0; i < head; ++i) reg = reg << 8 | bytes[i];
    reg = ~reg;
    size_t i = head;
    // Four bytes a step: the register, shifted out whole, comes back as the
    // XOR of four table entries over the next four bytes.
    for (; i + 4 <= bytes.size(); i += 4) {
        const uint32_t next = uint32_t{bytes[i]} << 24 | uint32_t{bytes[i + 1]} << 16 | uint32_t{bytes[i + 2]} << 8 |
                              bytes[i + 3];
        reg = next ^ kSlice[3][reg >> 24] ^ kSlice[2][(reg >> 16) & 0xFF] ^ kSlice[1][(reg >> 8) & 0xFF] ^
              kSlice[0][reg & 0xFF];
    }
    for (; i < bytes.size(); ++i) reg = kTable[reg >> 24] ^ (reg << 8 | bytes[i]);
    return ~reg;
}

}  // namespace crc32msb
