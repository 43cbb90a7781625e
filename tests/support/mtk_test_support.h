// What the tests of the MTK schemes share: the partition keys of the WCT
// forms, little-endian words, a generated image, and a fixture that holds
// the job's image and hands out the page a scheme gives one socket.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ImagePageInfo.h"
#include "support/partition_support.h"

namespace mtktest {

using parttest::Settings;
using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kBlocks = 2048, kPages = 64, kMain = 2048, kPageBytes = 2176;
inline constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;  // an unused partition's Start

using Part = std::array<uint32_t, 4>;  // Start, Size, Attribute, Max Blks

// "MTK Partition i Start/Size/Attribute/Max Blks" and "Max Partitions"
// (`max`, else the number of parts).
inline Settings Parts(const std::vector<Part>& parts, uint32_t max = 0) {
    Settings s{{"Max Partitions", std::to_string(max != 0 ? max : parts.size())}};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string k = "MTK Partition " + std::to_string(i) + " ";
        s.push_back({k + "Start", std::to_string(parts[i][0])});
        s.push_back({k + "Size", std::to_string(parts[i][1])});
        s.push_back({k + "Attribute", std::to_string(parts[i][2])});
        s.push_back({k + "Max Blks", std::to_string(parts[i][3])});
    }
    return s;
}

// Later keys win; a value "" erases the key.
inline Settings operator+(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// `blocks` blocks of random words (from `seed`), the mark byte of pages 0
// and 1 of each block left blank for the image mark check.
inline Bytes MarkedImage(uint32_t blocks, uint32_t seed) {
    Bytes img(blocks * kBlockBytes);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < img.size(); i += 4) Put32(img.data() + i, rng());
    for (uint64_t p = 0; p < uint64_t{blocks} * kPages; ++p)
        if (p % kPages < 2) img[p * kPageBytes + kMain] = 0xFF;
    return img;
}

class ImageTest : public parttest::PartitionTest {
protected:
    Bytes m_img;
    void ImageSet(Bytes img) {
        m_img = std::move(img);
        Host().ImageSet(m_img);
    }
    // The window over the whole image.
    ImagePageInfo Window() {
        ImagePageInfo w{};
        w.beg_data_p = m_img.data();
        w.end_data_p = m_img.data() + m_img.size() - 1;
        return w;
    }
    // The page one socket index gets.
    Bytes PageOf(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t socketIndex, DATA_MODE_E* mode = nullptr) {
        ImagePageInfo w = Window();
        DATA_MODE_E m = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, m, data, w);
        if (mode != nullptr) *mode = m;
        return Bytes(data[socketIndex], data[socketIndex] + kPageBytes);
    }
    Bytes ImagePage(uint32_t block, uint32_t page) const {
        const uint8_t* p = m_img.data() + (uint64_t{block} * kPages + page) * kPageBytes;
        return Bytes(p, p + kPageBytes);
    }
};

}  // namespace mtktest
