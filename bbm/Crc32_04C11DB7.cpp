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

}  // namespace

const std::array<uint32_t, 256>& Table() { return kTable; }

uint32_t Calc(std::span<const uint8_t> bytes) {
    const size_t head = bytes.size() < 4 ? bytes.size() : 4;
    uint32_t reg = 0;
    for (size_t i = 0; i < head; ++i) reg = reg << 8 | bytes[i];
    reg = ~reg;
    for (size_t i = head; i < bytes.size(); ++i) reg = kTable[reg >> 24] ^ (reg << 8 | bytes[i]);
    return ~reg;
}

}  // namespace crc32msb
