// The V310 sector code: the shared BCH engine's T4LsbHighFirst code (built
// once, table-driven), its 52 bits merged into bytes 520 .. 526.
#include "MtkSectorBch.h"

#include <span>

#include "BchEngine.h"

namespace mtk {

void make_ecc_512_4bit_v31(uint8_t* sector) {
    uint8_t parity[7];
    bch::T4LsbHighFirst().Encode(std::span<const uint8_t>(sector, kV31MessageBytes), std::span<uint8_t>(parity));
    for (uint32_t i = 0; i < 6; ++i) sector[kV31MessageBytes + i] = parity[i];
    sector[kV31MessageBytes + 6] = static_cast<uint8_t>((sector[kV31MessageBytes + 6] & 0xF0u) | (parity[6] & 0x0Fu));
}

}  // namespace mtk
