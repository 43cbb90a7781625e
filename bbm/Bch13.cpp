// GF(2^13), t = 8 BCH check bytes (Bch13.h): byte-wise division with a
// 13-byte remainder register and a table of the 256 byte remainders.
#include "Bch13.h"

namespace bch13 {

namespace {

using Table = std::array<Check, 256>;

// Row i = i(x) * x^104 mod g(x), by shifting i through a 104-bit register.
Table Build() {
    Table t{};
    for (uint32_t i = 0; i < 256; ++i) {
        Check r{};
        r[0] = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            const bool top = (r[0] & 0x80) != 0;
            for (uint32_t k = 0; k < kCode.checkBytes; ++k) {
                const uint8_t next = k + 1 < kCode.checkBytes ? r[k + 1] : 0;
                r[k] = static_cast<uint8_t>(r[k] << 1 | next >> 7);
            }
            if (top)
                for (uint32_t k = 0; k < kCode.checkBytes; ++k) r[k] ^= kCode.generator[k];
        }
        t[i] = r;
    }
    return t;
}

const Table& Rows() {
    static const Table rows = Build();
    return rows;
}

}  // namespace

Check Encode(std::span<const uint8_t, 512> sector) {
    const Table& rows = Rows();
    Check r{};
    for (uint8_t byte : sector) {
        const uint8_t index = r[0] ^ byte;
        for (uint32_t k = 0; k + 1 < kCode.checkBytes; ++k) r[k] = r[k + 1];
        r[kCode.checkBytes - 1] = 0;
        const Check& row = rows[index];
        for (uint32_t k = 0; k < kCode.checkBytes; ++k) r[k] ^= row[k];
    }
    return r;
}

}  // namespace bch13
