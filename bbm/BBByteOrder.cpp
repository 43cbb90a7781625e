// Byte-order copies for tables that schemes build in memory and write to
// 8-bit or 16-bit devices.
#include <cstring>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"

namespace {
// Both copies take a zero width from the device word size and a zero count from the page geometry.
// Unsupported parameters go to Raise, which does not return. Span sizes are checked before memory
// is touched, and if ExcErrorMsg comes back from a size failure, nothing is copied.
constexpr const char* kFile = "BadBlockMgr";
}  // namespace

// count is in bytes here, but in 16-bit words in BBTable_Flexmemcpy.
void BadBlockMgr::BBMgr_SwapEndian(std::span<uint8_t> src, uint32_t count, std::span<uint8_t> dst, uint8_t width) {
    if (dst.empty()) {
        if (src.empty()) Raise(ERR_SPECIAL_FEATURE, __LINE__, "wrong parameters 1\n");
        // An empty dst asks for conversion in place.
        dst = src;
    }
    const uint32_t bits = width == 0 ? m_dev_word_size * 8 : width;
    const uint32_t n = count == 0 ? m_page_sz_bytes : count;
    uint32_t unit = 1;
    switch (bits) {
        case 8: unit = 1; break;
        case 16: unit = 2; break;
        case 32: unit = 4; break;
        default: Raise(ERR_SPECIAL_FEATURE, __LINE__, "wrong parameters 2\n");
    }
    if (n % unit != 0) Raise(ERR_SPECIAL_FEATURE, __LINE__, "wrong parameters A\n");
    if (src.size() < n || dst.size() < n) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: count<=src.size() && count<=dst.size()");
        return;
    }
    if (n == 0) return;
    if (unit == 1) {
        if (dst.data() != src.data()) std::memmove(dst.data(), src.data(), n);
        return;
    }
    for (uint32_t off = 0; off < n; off += unit) {
        // The whole unit is read before it is stored, so in place 11 22 33 44 becomes 44 33 22 11.
        uint8_t word[4];
        for (uint32_t j = 0; j < unit; ++j) word[j] = src[off + j];
        for (uint32_t j = 0; j < unit; ++j) dst[off + j] = word[unit - 1 - j];
    }
}

void BadBlockMgr::BBTable_Flexmemcpy(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t count,
                                     uint8_t width) {
    const uint32_t bits = width == 0 ? m_dev_word_size * 8 : width;
    // Summed in 64 bits so that doubling it cannot wrap past the size check.
    const uint64_t words = count == 0 ? uint64_t{m_mainarea_sz_words} + m_spare_sz_words : count;
    if (bits != 8 && bits != 16) Raise(ERR_SPECIAL_FEATURE, __LINE__, "BBTable_Flexmemcpy Error\n");
    const uint64_t dstBytes = bits == 16 ? 2 * words : words;
    // The source holds two bytes per word at either width: 4 words to an 8-bit device read 8 bytes
    // and write 4.
    if (src.size() < 2 * words || dst.size() < dstBytes) {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: 2*count<=src.size() && count*width/8<=dst.size()");
        return;
    }
    if (words == 0) return;
    if (bits == 16) {
        std::memmove(dst.data(), src.data(), 2 * words);
        return;
    }
    // The low byte of each big-endian word; safe in place (reads run ahead).
    for (uint64_t k = 0; k < words; ++k) dst[k] = src[2 * k + 1];
}
