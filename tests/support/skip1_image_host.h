// A host object that passes every call to the simulated host, except
// ImageBufGet, which it serves from a virtual image: every byte a function
// of its offset unless the test laid other bytes over it. Schemes that read
// far into a device-sized image (the DPS block near the device end) are so
// tested without holding the whole image in memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ProgAPI.h"
#include "support/bbm_host_proxy.h"

namespace skip1 {

class VirtualImage {
public:
    explicit VirtualImage(uint64_t size = 0) : m_size(size) {}
    void SizeSet(uint64_t size) { m_size = size; }
    uint64_t Size() const { return m_size; }
    // Bytes laid over the pattern from `offset` on.
    void Overlay(uint64_t offset, std::vector<uint8_t> bytes) { m_over[offset] = std::move(bytes); }
    uint8_t At(uint64_t offset) const {
        auto it = m_over.upper_bound(offset);
        if (it != m_over.begin()) {
            --it;
            if (offset - it->first < it->second.size()) return it->second[offset - it->first];
        }
        return Pattern(offset);
    }
    std::vector<uint8_t> Read(uint64_t offset, uint64_t n) const {
        std::vector<uint8_t> out(n);
        for (uint64_t k = 0; k < n; ++k) out[k] = Pattern(offset + k);
        for (const auto& [at, bytes] : m_over) {
            const uint64_t from = std::max(at, offset);
            const uint64_t to = std::min(at + bytes.size(), offset + n);
            for (uint64_t k = from; k < to; ++k) out[k - offset] = bytes[k - at];
        }
        return out;
    }
    static uint8_t Pattern(uint64_t offset) {
        uint64_t x = offset * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        return static_cast<uint8_t>(x ^ (x >> 11) ^ (offset >> 17));
    }

private:
    uint64_t m_size;
    std::map<uint64_t, std::vector<uint8_t>> m_over;
};

class ImageHost final : public bbmtest::ForwardingHost {
public:
    ImageHost(FlashProgAPI& inner, const VirtualImage& image) : ForwardingHost(inner), m_image(image) {}

    uint32_t ImageBufGet(uint64_t o, void* b, uint32_t n) override {
        if (b == nullptr || o >= m_image.Size()) return 0;
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, m_image.Size() - o));
        const std::vector<uint8_t> bytes = m_image.Read(o, k);
        std::memcpy(b, bytes.data(), k);
        return k;
    }

private:
    const VirtualImage& m_image;
};

}  // namespace skip1
