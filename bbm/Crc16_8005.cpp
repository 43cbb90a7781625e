// CRC-16, polynomial 0x8005, MSB first (Crc16_8005.h), eight bytes a step.
//
// kTable[k][v] is the register after byte v and then k zero bytes, from a
// zero register. The register's two bytes enter the first two bytes of a
// step, so eight bytes fold into one XOR of eight table entries.
#include "Crc16_8005.h"

#include <array>

namespace crc16 {

namespace {

using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint16_t crc = static_cast<uint16_t>(v << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPoly : crc << 1);
        t[0][v] = crc;
    }
    for (uint32_t k = 1; k < 8; ++k)
        for (uint32_t v = 0; v < 256; ++v) {
            const uint16_t prev = t[k - 1][v];
            t[k][v] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr Tables kTable = MakeTables();

}  // namespace

uint16_t Vdrn(std::span<const uint8_t> bytes) {
    uint32_t crc = kInit;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8)
        crc = kTable[7][p[0] ^ (crc >> 8)] ^ kTable[6][p[1] ^ (crc & 0xFF)] ^ kTable[5][p[2]] ^ kTable[4][p[3]] ^
              kTable[3][p[4]] ^ kTable[2][p[5]] ^ kTable[1][p[6]] ^ kTable[0][p[7]];
    for (; n > 0; --n, ++p) crc = ((crc << 8) & 0xFFFF) ^ kTable[0][(crc >> 8) ^ *p];
    return static_cast<uint16_t>(crc);
}

}  // namespace crc16
