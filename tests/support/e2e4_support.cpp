/*
 * Predicts a device's contents after a job and compares them page by page. The constructor
 * snapshots the device, so the model must be made before the job runs; Program and Place then only
 * record pointers, and the ANDing waits until Matches or Expected. SkipPlacement and SamePlacement
 * produce the block lists that Place takes, while DataImage and SparseImage produce repeatable
 * images to place. The remaining functions check the log, failures and leftovers of a run.
 */
#include "support/e2e4_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace e2e4 {

// Copies each stored page, so later changes to the device don't reach the model. A null page
// leaves its row empty, which stands for erased.
DeviceModel::DeviceModel(const nandsim::SimNand& dev) : m_geo(dev.Geo()) {
    m_before.resize(m_geo.Rows());
    m_programs.resize(m_geo.Rows());
    for (uint32_t b = 0; b < m_geo.blocks; ++b)
        for (uint32_t p = 0; p < m_geo.pages; ++p)
            if (const uint8_t* page = dev.Page(b, p))
                m_before[b * m_geo.pages + p].assign(page, page + m_geo.PageBytes());
}

// Rows are numbered block * pages + page; at() throws for a row past the device.
void DeviceModel::Program(uint32_t block, uint32_t page, const uint8_t* data) {
    m_programs.at(block * m_geo.pages + page).push_back(data);
}

// ImagePage steps by kPages and kPageBytes while p follows the device, so both must have the same
// geometry. A physical block listed twice gets both blocks' data ANDed.
void DeviceModel::Place(const std::vector<uint32_t>& at, const std::vector<uint8_t>& image) {
    for (uint32_t l = 0; l < at.size(); ++l) {
        if (at[l] == kNone) continue;
        for (uint32_t p = 0; p < m_geo.pages; ++p) Program(at[l], p, ImagePage(image, l, p));
    }
}

std::vector<uint8_t> DeviceModel::Expected(uint32_t block, uint32_t page) const {
    const uint32_t row = block * m_geo.pages + page;
    std::vector<uint8_t> want = m_before[row];
    if (want.empty()) want.assign(m_geo.PageBytes(), 0xFF);
    // Programming can only clear bits: 0xF0 before the job and 0x3C programmed leave 0x30.
    for (const uint8_t* d : m_programs[row])
        for (uint32_t k = 0; k < want.size(); ++k) want[k] &= d[k];
    return want;
}

testing::AssertionResult DeviceModel::Matches(const nandsim::SimNand& dev) const {
    std::ostringstream why;
    uint32_t wrong = 0;
    const uint32_t n = m_geo.PageBytes();
    std::vector<uint8_t> buf;
    const std::vector<uint8_t> erased(n, 0xFF);
    for (uint32_t b = 0; b < m_geo.blocks; ++b) {
        for (uint32_t p = 0; p < m_geo.pages; ++p) {
            const uint32_t row = b * m_geo.pages + p;
            const uint8_t* got = dev.Page(b, p);
            const uint8_t* want = nullptr;  // nullptr: erased
            // One program on an erased page leaves exactly its own data, so it is compared in
            // place without building a buffer.
            if (m_before[row].empty() && m_programs[row].size() == 1) {
                want = m_programs[row][0];
            } else if (!m_before[row].empty() || !m_programs[row].empty()) {
                buf = Expected(b, p);
                want = buf.data();
            }
            // A page programmed with 0xFF only stays erased on the device.
            if (got == nullptr && (want == nullptr || std::memcmp(want, erased.data(), n) == 0)) continue;
            if (got != nullptr && want != nullptr && std::memcmp(got, want, n) == 0) continue;
            // Must follow the comparison above, which still needs the 0xFF data to match a stored
            // page of 0xFF. From here on null selects the "expected erased" message.
            if (want != nullptr && std::memcmp(want, erased.data(), n) == 0) want = nullptr;
            // Every differing page is counted, but only the first three are described.
            if (++wrong > 3) continue;
            if (want == nullptr) {
                why << " block " << b << " page " << p << " is written, expected erased;";
            } else if (got == nullptr) {
                why << " block " << b << " page " << p << " is erased, expected data;";
            } else {
                // The scan needs no bound: memcmp has already found a difference within the n
                // bytes.
                uint32_t k = 0;
                while (got[k] == want[k]) ++k;
                char text[96];
                std::snprintf(text, sizeof text, " block %u page %u byte %u is 0x%02X, expected 0x%02X;", b, p, k,
                              got[k], want[k]);
                why << text;
            }
        }
    }
    if (wrong == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong << " page(s) differ:" << why.str();
}

// With bad {0, 3} and start 2, logical 0 to 3 land on 0, 1, 2 and 4: block 0 is below start and
// stays, bad or not, while 3 is passed over.
std::vector<uint32_t> SkipPlacement(uint32_t logical, const std::set<uint32_t>& bad, uint32_t start, uint32_t blocks) {
    std::vector<uint32_t> at(logical, kNone);
    uint32_t phys = start;
    for (uint32_t l = 0; l < logical; ++l) {
        if (l < start) {
            at[l] = l;
            continue;
        }
        while (phys < blocks && bad.count(phys) != 0) ++phys;
        // Later logical blocks can't fit either and keep the kNone they were filled with.
        if (phys >= blocks) break;
        at[l] = phys++;
    }
    return at;
}

std::vector<uint32_t> SamePlacement(uint32_t logical) {
    std::vector<uint32_t> at(logical);
    for (uint32_t l = 0; l < logical; ++l) at[l] = l;
    return at;
}

// Socket 1 with blocks 5 and 9 listed and found 0 gives "Skt1 bad blocks= < 2> 5, 9,". The
// trailing comma belongs to the line.
std::string BadBlockLine(uint32_t socket, const std::vector<uint32_t>& listed, uint32_t found) {
    char text[64];
    std::snprintf(text, sizeof text, "Skt%u bad blocks= <%2u>", socket,
                  found != 0 ? found : static_cast<uint32_t>(listed.size()));
    std::string line = text;
    if (found > listed.size()) {
        std::snprintf(text, sizeof text, " found(only %2u listed)", static_cast<uint32_t>(listed.size()));
        line += text;
    }
    for (uint32_t b : listed) line += " " + std::to_string(b) + ",";
    return line;
}

size_t LogCount(const hostsim::SimHost& host, const std::string& line) {
    return static_cast<size_t>(std::count(host.EventLog().begin(), host.EventLog().end(), line));
}

void ExpectFailures(const hostsim::SimHost& host, uint32_t socket, const std::vector<Want>& want) {
    const hostsim::SocketRecord& rec = host.Socket(socket);
    ASSERT_EQ(rec.failuresTotal, want.size()) << "socket " << socket;
    // The record keeps a total and a list, and both must agree with want. ASSERT leaves this
    // function on a mismatch, so the loop never indexes past the list.
    ASSERT_EQ(rec.failures.size(), want.size()) << "socket " << socket;
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(rec.failures[k].op, want[k].op) << "socket " << socket << " failure " << k;
        EXPECT_EQ(rec.failures[k].address, want[k].address) << "socket " << socket << " failure " << k;
        if (want[k].expected >= 0) {
            EXPECT_EQ(rec.failures[k].expected, want[k].expected) << "socket " << socket << " failure " << k;
        }
    }
}

void ExpectCleanRun(hostsim::Platform& p, const hostsim::RunResult& r) {
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        const auto& breaks = p.Device(s).RuleBreaks();
        EXPECT_TRUE(breaks.empty()) << "socket " << s << ": " << breaks.size() << " rule break(s), first "
                                    << (breaks.empty() ? "" : nandsim::RuleKindName(breaks[0].kind)) << " at block "
                                    << (breaks.empty() ? 0 : breaks[0].block);
    }
    EXPECT_EQ(p.host.OutstandingBlocks(), 0u) << "host memory left allocated";
    EXPECT_TRUE(p.host.RunErrors().empty());
    EXPECT_EQ(r.poolBlocksLeft, 0u);
    EXPECT_TRUE(r.kernelErrors.empty());
}

std::vector<uint8_t> DataImage(uint32_t blocks, uint32_t seed) {
    std::vector<uint8_t> img(uint64_t{blocks} * kBlockBytes);
    // Adding 1 keeps seed 0 from giving state 0, which the shifts could never leave.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (size_t i = 0; i + 8 <= img.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (int k = 0; k < 8; ++k) img[i + k] = static_cast<uint8_t>(x >> (8 * k));
    }
    // Done after the fill, which writes every byte, including these two mark bytes of each block.
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) img[(uint64_t{b} * kPages + p) * kPageBytes + kMarkByte] = 0xFF;
    return img;
}

// One generator runs on through all listed pages, so a page's bytes depend on those filled before
// it: reordering the list changes the data, but adding blocks at the end doesn't alter earlier
// ones.
std::vector<uint8_t> SparseImage(uint32_t blocks, const std::vector<uint32_t>& pages, uint32_t seed) {
    std::vector<uint8_t> img(uint64_t{blocks} * kBlockBytes, 0xFF);
    uint32_t x = 0x2545F491u * (seed + 1);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p : pages) {
            uint8_t* page = img.data() + (uint64_t{b} * kPages + p) * kPageBytes;
            for (uint32_t k = 0; k < kPageBytes; ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                page[k] = static_cast<uint8_t>(x);
            }
            if (p < 2) page[kMarkByte] = 0xFF;
        }
    return img;
}

}  // namespace e2e4
