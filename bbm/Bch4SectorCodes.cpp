// The BCH-4 sector codes of the reserved-area table pages (layouts in
// Bch4SectorCodes.h), on the BCH engine's descriptors.
#include "Bch4SectorCodes.h"

#include <algorithm>
#include <array>

#include "AlgorithmTypes.h"
#include "BchEngine.h"
#include "LM_Phapi.h"

namespace bch4 {

namespace {

constexpr const char* kFile = "Bch4SectorCodes";

// The form picks both the code and what the message holds after the sector data: the chunk's own
// bytes under GF(2^14), or 0xFF filler under GF(2^13).
enum class Form { kChunkBytes, kErased };

// The GF(2^13) code's message: the 521 data bytes and one byte whose first
// 4 bits (the zero bits) are the last of the 4172.
void EncodeGf13(std::span<const uint8_t, kDataBytes> data, std::span<uint8_t, kParityBytes> parity) {
    std::array<uint8_t, kDataBytes + 1> msg{};
    std::copy(data.begin(), data.end(), msg.begin());
    // 4172 bits are 521 whole bytes and 4 bits, so the engine wants exactly 522 message bytes and
    // reads the top half of the last one. The 52 check bits are right-aligned in seven bytes,
    // which leaves the first 4 bits of the parity zero.
    bch::T4MsbRightAligned().Encode(msg, kGf13K, parity);
}

void SetSpareAreaValues(std::span<uint8_t> page, uint32_t mainBytes, Form form) {
    // Rounds up, so a partial last sector is encoded as a full one and its data can end beyond
    // mainBytes. The sum is 64-bit so that a large mainBytes can't wrap; zero gives no sectors and
    // leaves the page as it is.
    const uint64_t sectors = (uint64_t{mainBytes} + p_partial_page_size - 1) / p_partial_page_size;
    // The last sector's data and the last chunk must lie in the page.
    const uint64_t dataEnd = sectors * p_partial_page_size;
    const uint64_t chunkEnd = uint64_t{mainBytes} + sectors * p_oob_size;
    // Tested before the first write, so a page that is too short is left unchanged.
    if (dataEnd > page.size() || chunkEnd > page.size()) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: sectors and chunks inside the page");
        return;
    }
    // Sector data and chunk bytes lie apart in the page, while the encoders take one contiguous
    // message.
    std::array<uint8_t, kDataBytes> data;
    std::array<uint8_t, kParityBytes> parity;
    for (uint64_t s = 0; s < sectors; ++s) {
        const uint8_t* sector = page.data() + s * p_partial_page_size;
        uint8_t* chunk = page.data() + mainBytes + s * p_oob_size;
        std::copy(sector, sector + p_partial_page_size, data.begin());
        if (form == Form::kChunkBytes) {
            // These chunk bytes are covered by the parity, so they must be final before this runs;
            // changing one later makes the stored parity stale.
            std::copy(chunk, chunk + (kDataBytes - p_partial_page_size), data.begin() + p_partial_page_size);
            nand_calculate_ecc_BRCM(data, parity);
        } else {
            // The chunk's real contents don't enter this parity.
            std::fill(data.begin() + p_partial_page_size, data.end(), uint8_t{0xFF});
            EncodeGf13(data, parity);
        }
        std::copy(parity.begin(), parity.end(), chunk + kChunkParityAt);
    }
}

}  // namespace

void nand_calculate_ecc_BRCM_bch(std::span<const uint8_t> data, std::span<uint8_t> parity, int m, int n, int k, int t,
                                 int dataBytes, int parityBytes) {
    // The numbers select nothing: they must match the one code served here. The spans may be
    // longer than needed, but not shorter, because first() requires that many elements.
    if (m != p_field_order || n != kN || k != kK || t != p_bch_level || dataBytes != kDataBytes ||
        parityBytes != kParityBytes || data.size() < static_cast<size_t>(kDataBytes) ||
        parity.size() < static_cast<size_t>(kParityBytes)) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: the GF(2^14) sector code's parameters");
        return;
    }
    bch::Gf14T4Msb().Encode(data.first(kDataBytes), parity.first(kParityBytes));
}

void nand_calculate_ecc_BRCM(std::span<const uint8_t, kDataBytes> data, std::span<uint8_t, kParityBytes> parity) {
    nand_calculate_ecc_BRCM_bch(data, parity, p_field_order, kN, kK, p_bch_level, kDataBytes, kParityBytes);
}

void CalculateECC(std::span<const uint8_t> data, std::span<uint8_t> parity, int n, int k, int t, int dataBytes,
                  int parityBytes) {
    // Same n as the GF(2^14) code but a larger k: 4172 + 52 and 4168 + 56 both make 4224 bits.
    if (n != kN || k != kGf13K || t != p_bch_level || dataBytes != kDataBytes || parityBytes != kParityBytes ||
        data.size() < static_cast<size_t>(kDataBytes) || parity.size() < static_cast<size_t>(kParityBytes)) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: the GF(2^13) sector code's parameters");
        return;
    }
    EncodeGf13(data.first<kDataBytes>(), parity.first<kParityBytes>());
}

void SetSpareAreaValuesGf14(std::span<uint8_t> page, uint32_t mainBytes) {
    SetSpareAreaValues(page, mainBytes, Form::kChunkBytes);
}

void SetSpareAreaValuesGf13(std::span<uint8_t> page, uint32_t mainBytes) {
    SetSpareAreaValues(page, mainBytes, Form::kErased);
}

}  // namespace bch4
