// The boot ROM's BCH page code (layout in Monahans_BCH.h): 2080 data bytes,
// bit 0 of each first, byte 0 bit 0 the highest coefficient; 30 parity
// bytes with x^(8j + k) in bit 7 - k of byte j. The encoding runs on the BCH
// engine's table-driven division; BCH's exponent-form helpers are the
// code's field arithmetic for those who want to rebuild or check it.
#include "Monahans_BCH.h"

#include "AlgorithmTypes.h"
#include "BchEngine.h"
#include "LM_Phapi.h"

namespace {

constexpr const char* kFile = "Monahans_BCH";

// Steps through the powers of x in GF(2^15) by shifting and reducing modulo x^15 + x + 1 (0x8003):
// exponent 14 gives 0x4000, exponent 15 shifts to 0x8000 and reduces to 3.
constexpr std::array<int32_t, 32768> MakeExp2Int() {
    std::array<int32_t, 32768> t{};
    int32_t v = 1;
    for (int32_t a = 0; a < BCH::kOrder; ++a) {
        t[static_cast<size_t>(a)] = v;
        v <<= 1;
        if (v & 0x8000) v ^= 0x8003;
    }
    // The slot past the last power holds 0, the one element that is no power of x, so add() can
    // look it up like the others.
    t[BCH::kOrder] = 0;
    return t;
}

// Marks c * 2^k for odd c up to 31, then collects the marked exponents in ascending order. Fifteen
// doublings lead back to the start, so each inner loop covers a whole conjugate set: 3, 6, 12 ..
// 24576, 16385.
constexpr std::array<int32_t, BCH::kRoots> MakeRoots() {
    std::array<bool, BCH::kOrder> taken{};
    for (int32_t c = 1; c <= 31; c += 2) {
        int32_t x = c;
        for (int k = 0; k < 15; ++k) {
            taken[static_cast<size_t>(x)] = true;
            x = (2 * x) % BCH::kOrder;
        }
    }
    std::array<int32_t, BCH::kRoots> r{};
    size_t n = 0;
    for (int32_t a = 0; a < BCH::kOrder; ++a)
        if (taken[static_cast<size_t>(a)] && n < r.size()) r[n++] = a;
    return r;
}

}  // namespace

const std::array<int32_t, 32768> BCH::exp2IntConversionTable = MakeExp2Int();
const std::array<int32_t, BCH::kRoots> BCH::root = MakeRoots();

void CalBootRomEcc(std::span<const uint8_t, kBootRomDataBytes> data, std::span<uint8_t, kBootRomEccBytes> ecc) {
    bch::Gf15T16LsbLowFirst().Encode(data, ecc);
}

BCH::BCH() : int2ExpConversionTable{}, genPoly{} {
    // Inverts the table with a = kOrder included, so the value 0 maps back to kOrder.
    for (int32_t a = 0; a <= kOrder; ++a)
        int2ExpConversionTable[static_cast<size_t>(exp2IntConversionTable[static_cast<size_t>(a)])] = a;
    const std::vector<uint8_t>& g = bch::Gf15T16LsbLowFirst().Generator();
    for (size_t j = 0; j < genPoly.size(); ++j) genPoly[j] = g[j];
}

// The zero test comes first because zero has no exponent; otherwise the exponents add modulo the
// order.
int32_t BCH::multiply(int32_t a, int32_t b) { return (a == kZero || b == kZero) ? kZero : (a + b) % kOrder; }

// Adds in polynomial form, where a sum is an XOR: a + a gives 0 and comes back as kOrder. Both
// arguments index the table and must lie in 0 .. kOrder.
int32_t BCH::add(int32_t a, int32_t b) const {
    return int2ExpConversionTable[static_cast<size_t>(exp2IntConversionTable[static_cast<size_t>(a)] ^
                                                      exp2IntConversionTable[static_cast<size_t>(b)])];
}

void BCH::polyMult(std::span<const int32_t> a, std::span<const int32_t> b, std::span<int32_t> c) const {
    if (a.empty() || b.empty() || c.size() < a.size() + b.size() - 1) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: c.size()>=degA+degB+1");
        return;
    }
    // Cleared to kZero, not 0: exponent 0 is the element 1. c must not overlap a or b, which are
    // read afterwards.
    for (size_t k = 0; k < a.size() + b.size() - 1; ++k) c[k] = kZero;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t m = 0; m < b.size(); ++m) c[i + m] = add(c[i + m], multiply(a[i], b[m]));
}

// Shift-register division with the coefficient of x^i at index i. For u = {1,0,0,1} and g =
// {1,1,1}, rem goes {0,1}, {1,1}, {0,0}: x^3 + 1 is a multiple of g.
void BCH::findRemainderGF2(std::span<const int32_t> u, std::span<const int32_t> g, std::span<int32_t> rem) {
    if (u.empty() || g.size() < 2 || rem.size() < g.size() - 1 || g.front() != 1 || g.back() != 1) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: g_0==1 && g_degG==1 && rem.size()>=degG");
        return;
    }
    const size_t degU = u.size() - 1, degG = g.size() - 1;
    for (size_t i = 0; i < degG; ++i) rem[i] = 0;
    if (degU < degG) {
        for (size_t i = 0; i <= degU; ++i) rem[i] = u[i];
        return;
    }
    // The window of the degG coefficients below the one being removed.
    for (size_t i = 0; i < degG; ++i) rem[i] = u[degU - degG + 1 + i];
    for (size_t n = degU - degG + 1; n-- > 0;) {
        const int32_t t = rem[degG - 1];
        // Runs downward so that rem[i - 1] still holds its value from before the shift.
        for (size_t i = degG - 1; i >= 1; --i) rem[i] = g[i] != 0 ? (t + rem[i - 1]) % 2 : rem[i - 1];
        rem[0] = (t + u[n]) % 2;
    }
}

void BCH::encode(std::span<int32_t, kDegU + 1> msg, std::span<int32_t, kDegG> parity) const {
    // The low kDegG coefficients are the parity's places; the caller's msg is changed here.
    for (int32_t i = 0; i < kDegG; ++i) msg[static_cast<size_t>(i)] = 0;
    std::array<uint8_t, kBootRomDataBytes> data{};
    for (size_t j = 0; j < data.size(); ++j)
        for (size_t k = 0; k < 8; ++k)
            data[j] = static_cast<uint8_t>(data[j] | (msg[static_cast<size_t>(kDegU) - 8 * j - k] & 1) << k);
    std::array<uint8_t, kBootRomEccBytes> ecc{};
    CalBootRomEcc(data, ecc);
    // Turns the stored bit order back into powers: bit 7 of ecc[1] is parity[8].
    for (size_t j = 0; j < ecc.size(); ++j)
        for (size_t k = 0; k < 8; ++k) parity[8 * j + 7 - k] = (ecc[j] >> k) & 1;
}
