// CRC-16/MCRF4XX (Crc16_Mcrf4xx.h), eight bytes a step: kSlice[k][v] is
// the register after byte v and then k zero bytes, from a zero register; the
// register's two bytes enter the first two bytes of a step.
#include "Crc16_Mcrf4xx.h"

#include <array>

namespace crc16 {

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint16_t c = static_cast<uint16_t>(n);
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? static_cast<uint16_t>((c >> 1) ^ kMcrf4xxPolyReflected)
                                                             : static_cast<uint16_t>(c >> 1);
        t[n] = c;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

constexpr std::array<std::array<uint16_t, 256>, 8> MakeSlices() {
    std::array<std::array<uint16_t, 256>, 8> t{};
    t[0] = kTable;
    for (uint32_t k = 1; k < 8; ++k)
        for (uint32_t v = 0; v < 256; ++v)
            t[k][v] = static_cast<uint16_t>((t[k - 1][v] >> 8) ^ kTable[t[k - 1][v] & 0xFFu]);
    return t;
}

constexpr std::array<std::array<uint16_t, 256>, 8> kSlice = MakeSlices();

}  // namespace

uint16_t Mcrf4xx(std::span<const uint8_t> bytes) {
    uint32_t crc = kMcrf4xxInit;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8)
        crc = kSlice[7][p[0] ^ (crc & 0xFFu)] ^ kSlice[6][p[1] ^ (crc >> 8)] ^ kSlice[5][p[2]] ^ kSlice[4][p[3]] ^
              kSlice[3][p[4]] ^ kSlice[2][p[5]] ^ kSlice[1][p[6]] ^ kSlice[0][p[7]];
    for (; n > 0; --n, ++p) crc = (crc >> 8) ^ kTable[(crc ^ *p) & 0xFFu];
    return static_cast<uint16_t>(crc);
}

}  // namespace crc16
