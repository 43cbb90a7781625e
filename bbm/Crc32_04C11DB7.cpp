// CRC-32, polynomial 0x04C11DB7, MSB first (Crc32_04C11DB7.h).
#include "Crc32_04C11DB7.h"

namespace crcform {

namespace {

constexpr Table kMsb04C11DB7Table = MakeTable(0x04C11DB7u, false);
constexpr Table kReflectedEDB88320Table = MakeTable(0xEDB88320u, true);
constexpr Table kReflected84088000Table = MakeTable(0x84088000u, true);

}  // namespace

constexpr Form kMsb04C11DB7{0x04C11DB7u, 0xFFFFFFFFu, false, true, &kMsb04C11DB7Table};
constexpr Form kIeee{0xEDB88320u, 0xFFFFFFFFu, true, true, &kReflectedEDB88320Table};
constexpr Form kHcc{0x84088000u, 1u, true, false, &kReflected84088000Table};
constexpr Form kUbi{0xEDB88320u, 0xFFFFFFFFu, true, false, &kReflectedEDB88320Table};

uint32_t Update(const Form& form, uint32_t reg, std::span<const uint8_t> bytes) {
    const Table& t = *form.table;
    if (form.reflected) {
        for (uint8_t b : bytes) reg = t[(reg ^ b) & 0xFFu] ^ (reg >> 8);
    } else {
        for (uint8_t b : bytes) reg = t[(reg >> 24) ^ b] ^ (reg << 8);
    }
    return reg;
}

uint32_t Calc(const Form& form, std::span<const uint8_t> bytes) {
    const uint32_t reg = Update(form, form.init, bytes);
    return form.complement ? ~reg : reg;
}

}  // namespace crcform

namespace crc32msb {

namespace {

constexpr const std::array<uint32_t, 256>& kTable = *crcform::kMsb04C11DB7.table;
static_assert(crcform::kMsb04C11DB7.poly == kPoly);

// kSlice[k][v] = v(x) x^(32 + 8k) mod P: eight bytes a step.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlices() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = kTable;
    for (uint32_t k = 1; k < 8; ++k)
        for (uint32_t v = 0; v < 256; ++v) t[k][v] = (t[k - 1][v] << 8) ^ kTable[t[k - 1][v] >> 24];
    return t;
}

constexpr std::array<std::array<uint32_t, 256>, 8> kSlice = MakeSlices();

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

const std::array<uint32_t, 256>& Table() { return kTable; }

uint32_t Calc(std::span<const uint8_t> bytes) {
    const size_t head = bytes.size() < 4 ? bytes.size() : 4;
    uint32_t reg = 0;
    for (size_t i = 0; i < head; ++i) reg = reg << 8 | bytes[i];
    reg = ~reg;
    size_t i = head;
    // Eight bytes a step: the register, shifted out whole over 64 bits, and
    // the next four bytes, shifted out over 32, come back as the XOR of
    // eight table entries over the four bytes after them.
    for (; i + 8 <= bytes.size(); i += 8) {
        const uint32_t a = Be32(bytes.data() + i), b = Be32(bytes.data() + i + 4);
        reg = b ^ kSlice[7][reg >> 24] ^ kSlice[6][(reg >> 16) & 0xFF] ^ kSlice[5][(reg >> 8) & 0xFF] ^
              kSlice[4][reg & 0xFF] ^ kSlice[3][a >> 24] ^ kSlice[2][(a >> 16) & 0xFF] ^ kSlice[1][(a >> 8) & 0xFF] ^
              kSlice[0][a & 0xFF];
    }
    // Four bytes a step for what is left of them.
    for (; i + 4 <= bytes.size(); i += 4) {
        reg = Be32(bytes.data() + i) ^ kSlice[3][reg >> 24] ^ kSlice[2][(reg >> 16) & 0xFF] ^
              kSlice[1][(reg >> 8) & 0xFF] ^ kSlice[0][reg & 0xFF];
    }
    for (; i < bytes.size(); ++i) reg = kTable[reg >> 24] ^ (reg << 8 | bytes[i]);
    return ~reg;
}

}  // namespace crc32msb
