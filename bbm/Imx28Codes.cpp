// The i.MX28 boot-structure codes (Imx28Codes.h).
#include "Imx28Codes.h"

#include "BchEngine.h"

namespace imx28 {

namespace {

// Tabulates five parity bits for each byte value, p0 in bit 0 up to p4 in bit 4. Value 0x01 enters
// p2, p3 and p4 and gives 0x1C.
constexpr std::array<uint8_t, 256> MakeFcbTable() {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        const auto c = [v](uint32_t k) { return (v >> k) & 1u; };
        const uint32_t p0 = c(6) ^ c(5) ^ c(3) ^ c(2);
        const uint32_t p1 = c(7) ^ c(5) ^ c(4) ^ c(2) ^ c(1);
        const uint32_t p2 = c(7) ^ c(6) ^ c(5) ^ c(1) ^ c(0);
        const uint32_t p3 = c(7) ^ c(4) ^ c(3) ^ c(0);
        const uint32_t p4 = c(6) ^ c(4) ^ c(3) ^ c(2) ^ c(1) ^ c(0);
        t[v] = static_cast<uint8_t>(p0 | p1 << 1 | p2 << 2 | p3 << 3 | p4 << 4);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kFcb = MakeFcbTable();

}  // namespace

void ChunkParity(std::span<const uint8_t> message, std::span<uint8_t, kParityBytes> parity) {
    bch::T8LsbHighFirst().Encode(message, parity);
}

// Starts from the whole chunks in the page and drops those whose parity would run past its end; a
// page smaller than one chunk gives 0.
uint32_t PageChunks(uint32_t pageBytes) {
    const uint32_t n = pageBytes / kChunkBytes;
    if (n == 0) return 0;
    // The last chunk's check bytes must end inside the page.
    uint32_t fit = n;
    while (fit > 0 && uint64_t{kChunk0Bytes} + kParityBytes + uint64_t{kChunkStride} * (fit - 1) > pageBytes) --fit;
    return fit;
}

// Works in place: each chunk's parity is written directly behind its message. Chunk 0 has its own
// message length and begins at the start of the page; a page with no fitting chunk stays
// unchanged.
void PageParity(std::span<uint8_t> page) {
    const uint32_t chunks = PageChunks(static_cast<uint32_t>(page.size()));
    for (uint32_t j = 0; j < chunks; ++j) {
        const size_t at = kChunk0Bytes + size_t{kChunkStride} * j;
        const std::span<const uint8_t> message =
            j == 0 ? page.first(kChunk0Bytes) : page.subspan(at - kChunkBytes, kChunkBytes);
        ChunkParity(message, page.subspan(at).first<kParityBytes>());
    }
}

// Inverted 32-bit byte sum, low byte first. Bytes 1 and 2 sum to 3 and give FC FF FF FF; no bytes
// give four times FF.
std::array<uint8_t, 4> CheckSum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t v : bytes) sum += v;
    sum = ~sum;
    return {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16),
            static_cast<uint8_t>(sum >> 24)};
}

uint8_t FcbParity(uint8_t data) { return kFcb[data]; }

}  // namespace imx28
