// The byte-order copies with sized buffers: results, the 553 texts, and the
// assertion (32) for a buffer shorter than the count needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbm_fixture.h"

namespace {

using bbmtest::Raised;
using Bytes = std::vector<uint8_t>;

// One row of the table in Cases, filled by position, so the field order must match the braces
// there. count is in bytes for the swap but in 16-bit words for the flexible copy: count 3 at
// width 16 moves 6 bytes there. A width of 0 takes busWidth instead.
struct Case {
    const char* name;
    bool flex;        // BBTable_Flexmemcpy, else BBMgr_SwapEndian
    uint8_t busWidth;  // of the device record
    Bytes src;
    size_t dstSize;    // SIZE_MAX: no destination (in place for the swap)
    uint32_t count;
    uint8_t width;
    Bytes want;        // the destination after the call (or the source, in place)
    uint32_t code;     // 0: no raise
    std::string message;
};

// A marker and not a length: Copies tests for it before sizing the destination, because a vector
// of SIZE_MAX bytes cannot be allocated.
constexpr size_t kNoDst = SIZE_MAX;

Bytes Seq(size_t n) {
    Bytes b(n);
    // The bytes run 1, 8, 15 and wrap modulo 256. As 7 is odd, no value repeats within 256 bytes,
    // so swapped neighbours always show.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

Bytes LowBytes(const Bytes& src, size_t words) {
    Bytes out(words);
    // Keeps the second byte of each pair: {0x00, 0x11, 0x00, 0x22} gives {0x11, 0x22}. src must
    // hold at least 2 * words bytes.
    for (size_t k = 0; k < words; ++k) out[k] = src[2 * k + 1];
    return out;
}

Bytes Swapped16(Bytes b) {
    // Comparing i + 1 with the size avoids an underflow on an empty buffer and leaves an odd last
    // byte where it is.
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

const std::string kTooShortSwap = "assert failed: count<=src.size() && count<=dst.size()";
const std::string kTooShortFlex = "assert failed: 2*count<=src.size() && count*width/8<=dst.size()";

std::vector<Case> Cases() {
    const Bytes page8 = Seq(2176), page16 = Seq(4352), words2176 = Seq(4352);
    // Rows that raise with a destination want it all zero: the call must raise before it writes.
    // On the 8-bit device count 0 stands for 2176 units, bytes for the swap but words for the
    // flexible copy, which therefore needs 4352 source bytes and rejects page8.
    return {
        {"swap 16", false, 8, {1, 2, 3, 4}, 4, 4, 16, {2, 1, 4, 3}, 0, ""},
        {"swap 32", false, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 8, 8, 32, {4, 3, 2, 1, 8, 7, 6, 5}, 0, ""},
        {"swap 8 copies", false, 8, {9, 8, 7}, 3, 3, 8, {9, 8, 7}, 0, ""},
        {"swap 8 in place changes nothing", false, 8, {9, 8, 7}, kNoDst, 3, 8, {9, 8, 7}, 0, ""},
        {"swap 16 in place", false, 8, {1, 2, 3, 4}, kNoDst, 4, 16, {2, 1, 4, 3}, 0, ""},
        {"swap 16 with count 3", false, 8, {1, 2, 3, 4}, 4, 3, 16, {0, 0, 0, 0}, 553, "wrong parameters A\n"},
        {"swap 32 with count 6", false, 8, Seq(8), 8, 6, 32, Bytes(8, 0), 553, "wrong parameters A\n"},
        {"swap width 24", false, 8, Seq(6), 6, 6, 24, Bytes(6, 0), 553, "wrong parameters 2\n"},
        {"swap without buffers", false, 8, {}, kNoDst, 4, 16, {}, 553, "wrong parameters 1\n"},
        {"swap width 0 on an 8-bit device copies", false, 8, {1, 2}, 2, 2, 0, {1, 2}, 0, ""},
        {"swap width 0 on a 16-bit device swaps", false, 16, {1, 2}, 2, 2, 0, {2, 1}, 0, ""},
        {"swap count 0 is one page", false, 16, page16, page16.size(), 0, 16, Swapped16(page16), 0, ""},
        {"swap count 0 with a short source", false, 8, Seq(100), 2176, 0, 8, Bytes(2176, 0), 32, kTooShortSwap},
        {"swap with a short destination", false, 8, Seq(8), 4, 8, 16, Bytes(4, 0), 32, kTooShortSwap},
        {"flex 8: low bytes", true, 8, {0x00, 0x11, 0x00, 0x22, 0x00, 0x33}, 3, 3, 8, {0x11, 0x22, 0x33}, 0, ""},
        {"flex 16 copies", true, 8, {1, 2, 3, 4, 5, 6}, 6, 3, 16, {1, 2, 3, 4, 5, 6}, 0, ""},
        {"flex width 0 on a 16-bit device", true, 16, {1, 2, 3, 4}, 4, 2, 0, {1, 2, 3, 4}, 0, ""},
        {"flex width 12", true, 8, Seq(6), 6, 3, 12, Bytes(6, 0), 553, "BBTable_Flexmemcpy Error\n"},
        {"flex count 0: one page of words", true, 8, words2176, 2176, 0, 8, LowBytes(words2176, 2176), 0, ""},
        {"flex count 0 with a page-sized source", true, 8, page8, 2176, 0, 8, Bytes(2176, 0), 32, kTooShortFlex},
        {"flex 16 with a short destination", true, 8, Seq(6), 4, 3, 16, Bytes(4, 0), 32, kTooShortFlex},
    };
}

class ByteOrder : public bbmtest::SchemeHostTest {};

TEST_F(ByteOrder, Copies) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        BB_SCHEME_PARAMS p = Params();
        p.dataWidth = c.busWidth;
        auto s = bbmtest::MakeScheme<bbmtest::BaseOnly>(p);
        // Without a destination the swap writes into its source, so each row works on a copy of
        // the const table entry.
        Bytes src = c.src;
        // The zero fill is what lets a raising row prove that nothing was written.
        Bytes dst(c.dstSize == kNoDst ? 0 : c.dstSize, 0);
        const HostError e = Raised([&] {
            if (c.flex)
                s->BBTable_Flexmemcpy(dst, src, c.count, c.width);
            else
                s->BBMgr_SwapEndian(src, c.count, dst, c.width);
        });
        // EXPECT rather than ASSERT, so one failing row does not stop the rows after it.
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.message);
        if (c.code != 0) {
            EXPECT_EQ(e.File(), "BadBlockMgr");
        }
        EXPECT_EQ(c.dstSize == kNoDst ? src : dst, c.want);
    }
}

}  // namespace
