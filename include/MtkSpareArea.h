// The spare area of MediaTek pages: a Hamming-style ECC over each 512-byte
// sector of the main area (or, in the ECC2 form, over each 256-byte half),
// placed at fixed spare offsets, plus a 16-bit checksum of the spare area or
// the 32-bit value that file-system table pages carry.
//
// GetECCVal (512 bytes, 4 bytes out, not inverted); with T[i] the parity of
// byte i, L(k, v) the XOR of T[i] over the indexes whose bit k is v, and
// P1 = c1^c3^c5^c7, P2 = c2^c3^c6^c7, P4 = c4^c5^c6^c7 (P1', P2', P4' the
// complementary bits) over the XOR c of all bytes, bit 0 first:
//   byte 0: P1' P2' P4' L(0,0) L(1,0) L(2,0) L(3,0) L(4,0)
//   byte 1: L(5,0) L(6,0) L(7,0) L(8,0) 0 0 0 0
//   byte 2: P1 P2 P4 L(0,1) L(1,1) L(2,1) L(3,1) L(4,1)
//   byte 3: L(5,1) L(6,1) L(7,1) L(8,1) 0 0 0 0
// make_ecc_256_ECC2 (256 bytes, every bit inverted, ~):
//   byte 0: ~L(1,0) .. ~L(7,0) 0
//   byte 1: ~L(5,1) ~L(6,1) ~L(7,1) 0 ~P1' ~P2' ~P4' ~L(0,0)
//   byte 2: ~P1 ~P2 ~P4 ~L(0,1) ~L(1,1) ~L(2,1) ~L(3,1) ~L(4,1)
// make_ecc_8_ECC2 (8 bytes, inverted; index bit 3 covers all 8 bytes low):
//   byte 0: ~P1' ~P2' ~P4' ~L(0,0) ~L(1,0) ~L(2,0) ~(T0^..^T7) 0
//   byte 1: ~P1 ~P2 ~P4 ~L(0,1) ~L(1,1) ~L(2,1) 1 0
//
// Spare placement, sector s of a large page (the 4 sectors of a 2048-byte
// main area) or the one sector of any other main area (its first 512 bytes):
//   ordinary page   GetECCVal at 44 + 4s (small: 8 .. 11), then the sum of
//                   the first n - 1 little-endian 16-bit words of the spare
//                   (n = spare bytes / 2) in its last two bytes
//   table page      GetECCVal at 16s + 8 (small: 0 .. 3), the value as a
//                   little-endian u32 at 4 .. 7 (small: 12 .. 15) when the
//                   layout writes it; no checksum
//   ECC2 form       field at 16s + 8 (small: 8): ECC2 of the sector's two
//                   halves in bytes 0 .. 5, and on table pages the 8-byte
//                   ECC2 of the 8 spare bytes before the field in bytes 6 .. 7
// Spare bytes no field names keep what the caller put there.
#pragma once
#include <cstdint>

namespace mtk {

// Entry n: 1 when n has an odd number of one bits.
extern const uint8_t XORTable[256];

void GetECCVal(const uint8_t* data, uint8_t* ecc);          // data[0..511] -> ecc[0..3]
void make_ecc_256_ECC2(uint8_t* ecc, const uint8_t* data);  // data[0..255] -> ecc[0..2]
void make_ecc_8_ECC2(uint8_t* ecc, const uint8_t* data);    // data[0..7] -> ecc[0..1]

// What a scheme's page geometry and settings make of the placement above.
struct SpareLayout {
    uint32_t spareBytes;        // bytes of the spare area
    bool largePage;             // 4 sectors at the large-page offsets; else 1 at the small ones
    uint32_t tableSectors = 4;  // sectors a large table page covers (its first ones)
    bool tableValue = true;     // table pages carry the 32-bit value
};

// Fills the ECC and the checksum (ordinary page) or the value (table page).
void SetSpareAreaValues(const SpareLayout& layout, const uint8_t* main, uint8_t* spare, bool tablePage,
                        int32_t value);
// The ECC2 form; withFdmEcc adds the 8-byte ECC2 of the bytes before each field.
void SetSpareAreaValues_Ver2(const SpareLayout& layout, const uint8_t* main, uint8_t* spare, bool withFdmEcc);

// Byte order: a 32-bit value's four bytes reversed, a 16-bit value's two
// swapped; the bytes of each 16-bit pair (SwapBuff) or each 4-byte group
// (SwapEndianBuff) of a buffer exchanged in place, whole units below len.
constexpr uint32_t SwapEndian(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint16_t SwapEndian(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
void SwapBuff(uint8_t* buf, uint32_t len);
void SwapEndianBuff(uint8_t* buf, uint32_t len);

}  // namespace mtk
