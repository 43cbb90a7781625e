/*
 * Prepares marked devices and images for scheme tests and works out the expected bad blocks and
 * placements. BadByRule applies PageShowsBad to the first two pages of each block. Zone21 and
 * Zone54 turn an image block into a zone start and an index for skip1::NthGood, and DpsImage
 * writes its fields over the data from DpsReachImage.
 */
#include "support/e2e9_support.h"

#include "support/e2e4_support.h"
#include "support/skip1_support.h"

namespace e2e9 {

using skip1::DpsRecordAt;
using skip1::Le32;
using skip1::Le32Put;

namespace {
constexpr uint32_t kZoneBlocks = 1024;
}  // namespace

// Offsets count from the start of the page, spare included; at() throws past its end.
void MarkLoad(nandsim::SimNand& dev, uint32_t block, const std::vector<uint32_t>& pageBytes) {
    Bytes page(dev.Geo().PageBytes(), 0xFF);
    for (uint32_t k : pageBytes) page.at(k) = 0x00;
    for (uint32_t p = 0; p < 2; ++p) dev.PageLoad(block, p, page.data());
}

bool PageShowsBad(const std::vector<uint16_t>& desc, const uint8_t* spare) {
    if (desc.empty()) return spare[0] != 0xFF;
    // One DUT's mismatch for entry k: an 8-bit bus reads 0xFF in the high
    // byte, so only codes 1 to 4 can see a byte that is not blank.
    auto notBlank = [&](uint32_t k, uint16_t code) { return code <= 4 && spare[k] != 0xFF; };
    auto proves = [](uint16_t c) { return c == 1 || c == 3 || c == 5; };
    auto demands = [](uint16_t c) { return c == 2 || c == 4 || c == 6; };
    // Evaluation starts at the first code from 1 to 6; reaching 15 or the end first means not bad.
    uint32_t k = 0;
    while (k < desc.size() && desc[k] != 15 && !proves(desc[k]) && !demands(desc[k])) ++k;
    if (k >= desc.size() || desc[k] == 15) return false;
    bool bad = notBlank(k, desc[k]);
    if (proves(desc[k]) && !bad) return false;
    for (++k; k < desc.size(); ++k) {
        const uint16_t c = desc[k];
        if (proves(c))
            bad = bad && notBlank(k, c);
        else if (demands(c))
            bad = bad || notBlank(k, c);
        // A failed odd code is final. With codes 2, 1, 2 and spare bytes 0x00, 0xFF, 0x00, the
        // second entry clears the result and the third can't set it again.
        if ((c % 2 == 1 && !bad) || c == 15) break;
    }
    return bad;
}

std::vector<uint32_t> BadByRule(const nandsim::SimNand& dev, const std::vector<uint16_t>& desc) {
    std::vector<uint32_t> out;
    const uint32_t main = dev.Geo().mainBytes;
    for (uint32_t b = 0; b < dev.Geo().blocks; ++b) {
        bool bad = false;
        for (uint32_t p = 0; p < 2 && !bad; ++p)
            if (const uint8_t* page = dev.Page(b, p)) bad = PageShowsBad(desc, page + main);
        if (bad) out.push_back(b);
    }
    return out;
}

// Zone 0 takes blocks 0 to 1000, later zones 1000 each: 1001 gives z = 1, p = 1024, index 0. Block
// 0 is split off because b - 1 would wrap.
uint32_t Zone21(uint32_t b, const std::set<uint32_t>& bad) {
    const uint32_t z = b == 0 ? 0 : (b - 1) / 1000;
    const uint32_t p = z == 0 ? b : b + 24 * z - 1;
    return skip1::NthGood(bad, kZoneBlocks * z, e2e4::kBlocks, p - kZoneBlocks * z);
}

// Here zones change at exact thousands: block 1000 is index 0 from physical block 1024.
uint32_t Zone54(uint32_t b, const std::set<uint32_t>& bad) {
    const uint32_t z = b / 1000;
    return skip1::NthGood(bad, kZoneBlocks * z, e2e4::kBlocks, b - 1000 * z);
}

Bytes DpsReachImage() { return e2e4::SparseImage(kDpsN, {0, 1, 37}, 3); }

Bytes DpsImage() {
    Bytes img = DpsReachImage();
    // Overwrites fields in already filled blocks; t must hold 16 values, one per record.
    auto dps = [&](uint32_t block, uint32_t field52, const std::vector<uint32_t>& t) {
        uint8_t* p = img.data() + uint64_t{block} * e2e4::kBlockBytes;
        Le32Put(p + 52, field52);
        for (uint32_t n = 0; n < 16; ++n) Le32Put(p + DpsRecordAt(n) + 8, t[n]);
    };
    dps(kDpsFirst, 10, {5, 12, 30, 20, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 2046});
    std::vector<uint32_t> run;
    // Yields 3, 13, up to 143; the 2047 after it makes the sixteenth.
    for (uint32_t k = 0; k < 15; ++k) run.push_back(3 + 10 * k);
    run.push_back(2047);
    dps(kDpsFirst + 1, 2040, run);
    dps(kDpsFirst + 2, 0, std::vector<uint32_t>(16, 2040));
    return img;
}

}  // namespace e2e9
