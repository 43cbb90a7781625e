// Reed-Solomon sector code of the i.MX NAND flash controller
// (NfcSectorCode.h): the complemented bytes cut into 9-bit symbols one byte
// at a time, the shared GF(2^9) code's division, the parity packed least
// significant bit first and complemented.
#include "schemes/controller_ecc/NfcSectorCode.h"

#include <cassert>

#include "ReedSolomon.h"

namespace nfc {

namespace {

constexpr std::size_t kSymbols = 462, kParity = 8;
constexpr int kT = 4;

// The symbols of the first `bytes` bytes (519 or 520), complemented.
void Symbols(const uint8_t* data, std::size_t bytes, uint16_t (&symbols)[kSymbols]) {
    uint32_t acc = 0, bits = 0;
    std::size_t s = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        acc |= uint32_t{static_cast<uint8_t>(~data[i])} << bits;
        bits += 8;
        if (bits >= 9) {  // at most one symbol per byte: bits stays below 17
            symbols[s++] = static_cast<uint16_t>(acc & 0x1FFu);
            acc >>= 9;
            bits -= 9;
        }
    }
    if (s < kSymbols) symbols[s++] = static_cast<uint16_t>(acc);  // 519 bytes: the last three bits
    assert(s == kSymbols);
}

// r0..r7 of the first `bytes` bytes.
void Parity(const uint8_t* data, std::size_t bytes, uint16_t (&r)[kParity]) {
    uint16_t symbols[kSymbols];
    Symbols(data, bytes, symbols);
    rs::Gf512Roots1To8().Encode(symbols, r);
}

// The nine stored bytes of r0..r7: r7 first, each least significant bit
// first, complemented.
template <typename Symbol>
void Pack(const Symbol* r, uint8_t* out) {
    uint32_t acc = 0, bits = 0;
    std::size_t k = 0;
    for (std::size_t j = kParity; j-- > 0;) {
        acc |= (uint32_t{r[j]} & 0x1FFu) << bits;
        bits += 9;
        while (bits >= 8) {
            out[k++] = static_cast<uint8_t>(~acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    assert(k == kCheckBytes && bits == 0);
}

}  // namespace

const std::array<uint32_t, 512>& dec2gf() {
    static const std::array<uint32_t, 512> table = [] {
        std::array<uint32_t, 512> t{};
        const BinaryGaloisField& f = rs::Gf512Roots1To8().Field();
        for (uint32_t i = 0; i < 511; ++i) t[i] = f.AlphaFromIndex(i);
        t[511] = 1;
        return t;
    }();
    return table;
}

const std::array<uint32_t, 512>& gf2dec() {
    static const std::array<uint32_t, 512> table = [] {
        std::array<uint32_t, 512> t{};
        const std::array<uint32_t, 512>& exp = dec2gf();
        for (uint32_t i = 1; i <= 511; ++i) t[exp[i]] = i;  // alpha^511 = 1 gives gf2dec[1] = 511
        t[0] = 0;
        return t;
    }();
    return table;
}

int calc_ecc(std::span<const uint8_t, kDataBytes> data, std::span<uint8_t, 16> spare) {
    uint16_t r[kParity];
    Parity(data.data(), kDataBytes, r);
    Pack(r, spare.data() + kSpareCheckAt);
    return 0;
}

void calc_spare(char flag, int t, std::span<const uint32_t> parity, std::span<uint8_t> sector) {
    assert(t == kT && parity.size() >= 2 * kT && sector.size() >= kSectorBytes);
    if (flag != 0 || t != kT || parity.size() < 2 * kT || sector.size() < kSectorBytes) return;
    Pack(parity.data(), sector.data() + kCheckAt);
}

void ComputeNFC_ECC_IMX35(std::span<const uint8_t> page, std::span<uint8_t, kCheckBytes> out, std::size_t offset) {
    assert(offset <= page.size() && page.size() - offset >= kImx35ReadBytes);
    if (offset > page.size() || page.size() - offset < kImx35ReadBytes) return;
    uint16_t r[kParity];
    Parity(page.data() + offset, kImx35ReadBytes, r);
    Pack(r, out.data());
}

}  // namespace nfc
