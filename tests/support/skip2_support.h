// Support of the tests of the required-good, MLC page-skip, table-block,
// read-back, area-limited and plain skip schemes: a scheme made through the
// registry on the simulated host, an image window over a range of blocks
// whose bytes the test can compute, the power-up hand-over, and what the
// host recorded since a point in the test.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/bbm_fixture.h"

namespace skip2 {

using bbmtest::kDevBlocks;
using bbmtest::kPageBytes;
using bbmtest::kPages;
using bbmtest::SocketLists;

constexpr uint32_t kNone = 0xFFFFFFFFu;
using Phys = std::array<uint32_t, 4>;
using Settings = std::vector<std::pair<std::string, std::string>>;

// The image byte at an image offset: a pattern without 0xFF runs, so a page
// of it is never blank.
inline uint8_t ImageByte(uint64_t offset) {
    return static_cast<uint8_t>((offset * 7 + (offset >> 9) * 13 + (offset >> 17)) % 251);
}

// One failure report: operation, raw DUT mask, address, expected value.
struct Report {
    uint32_t op;
    uint8_t mask;
    uint32_t address;
    uint16_t expected;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{op " << r.op << ", mask 0x" << std::hex << int{r.mask} << ", address 0x" << r.address << std::dec
              << ", expected " << r.expected << "}";
}

class SchemeTest : public bbmtest::SchemeHostTest {
protected:
    void TearDown() override {
        Drop();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u) << "host memory was left";
        EXPECT_TRUE(Host().RunErrors().empty());
        SchemeHostTest::TearDown();
    }

    // The scheme of that number through the registry with these Special
    // Features set (and nothing else of a previous Make), Initialize run
    // when asked. The previous scheme goes first.
    BadBlockMgr& Make(uint32_t id, const Settings& settings = {}, BB_SCHEME_PARAMS p = {}, bool init = true) {
        Drop();
        for (const auto& [k, v] : m_set) Host().Features().Erase(k);
        m_set = settings;
        Host().Features().Set("Bad block handling type", std::to_string(id));
        for (const auto& [k, v] : settings) Host().Features().Set(k, v);
        m_params = p.flashApi_p != nullptr ? p : Params();
        m_scheme = BadBlockMgr::Construct(&m_params, nullptr);
        if (init) m_scheme->Initialize();
        return *m_scheme;
    }
    BadBlockMgr& S() { return *m_scheme; }
    void Drop() {
        if (m_scheme != nullptr) m_scheme->DeleteObj();
        m_scheme = nullptr;
    }

    // The power-up hand-over; the answer of BadBlocksReadNotify. The lines
    // that the checks posted are kept in m_checkLog.
    bool Scan(const SocketLists& lists) {
        bbmtest::ReportScan(S(), lists, m_params.devBlocks);
        S().PostBadBlockInfo();
        const size_t from = Host().EventLog().size();
        const bool stop = S().BadBlocksReadNotify();
        m_checkLog.assign(Host().EventLog().begin() + static_cast<long>(from), Host().EventLog().end());
        return stop;
    }

    Phys Translate(uint32_t block) {
        Phys p{7, 7, 7, 7};
        S().BlockNumTranslate(block, p.data());
        return p;
    }

    // A window over logical blocks [first, first + count) of an image whose
    // bytes are ImageByte(offset), pages of the scheme's geometry.
    ImagePageInfo& Window(uint32_t first, uint32_t count) {
        const uint64_t pageBytes = PageBytes();
        const uint64_t from = uint64_t{first} * m_params.pagesPerBlock * pageBytes;
        m_window.resize(uint64_t{count} * m_params.pagesPerBlock * pageBytes);
        for (size_t i = 0; i < m_window.size(); ++i) m_window[i] = ImageByte(from + i);
        m_info = ImagePageInfo{};
        m_info.beg_data_p = m_window.data();
        m_info.end_data_p = m_window.data() + m_window.size() - 1;
        m_info.beg_offset_lo = static_cast<uint32_t>(from);
        m_info.beg_offset_hi = static_cast<uint32_t>(from >> 32);
        return m_info;
    }
    uint64_t PageBytes() const {
        return uint64_t{m_params.mainAreaWords + m_params.spareAreaWords} * (m_params.dataWidth / 8u);
    }
    // Where the window holds logical block b, page p.
    uint8_t* InWindow(uint32_t b, uint32_t p) {
        const uint64_t off = (uint64_t{b} * m_params.pagesPerBlock + p) * PageBytes();
        const uint64_t from = uint64_t{m_info.beg_offset_hi} << 32 | m_info.beg_offset_lo;
        return m_window.data() + (off - from);
    }

    struct PageData {
        DATA_MODE_E mode;
        std::array<uint8_t*, 4> data;
    };
    PageData Page(uint32_t block, uint32_t page) {
        PageData d{DATA_MODE_SET, {}};
        d.data.fill(reinterpret_cast<uint8_t*>(uintptr_t{1}));
        S().PageDataGet(block, page, d.mode, d.data.data(), m_info);
        return d;
    }
    uint8_t* PageRead(uint32_t block, uint32_t page) {
        uint8_t* p = reinterpret_cast<uint8_t*>(uintptr_t{1});
        S().PageDataGetRead(block, page, p, m_info);
        return p;
    }
    std::vector<uint8_t> Bytes(const uint8_t* p) { return std::vector<uint8_t>(p, p + PageBytes()); }

    // What the host recorded from here on.
    void Mark() {
        m_logMark = Host().EventLog().size();
        m_repMark = Host().Reports().size();
    }
    std::vector<std::string> LogSince() const {
        const auto& l = m_platform->host.EventLog();
        return std::vector<std::string>(l.begin() + static_cast<long>(m_logMark), l.end());
    }
    std::vector<Report> ReportsSince() const {
        std::vector<Report> out;
        const auto& r = m_platform->host.Reports();
        for (size_t i = m_repMark; i < r.size(); ++i)
            out.push_back({r[i].op, r[i].rawMask, r[i].address, r[i].expected});
        return out;
    }
    // Makes the next host allocation fail.
    void NextHostAllocFails() {
        hostsim::HostFaults f;
        f.memFailAfter = static_cast<int64_t>(Host().Allocations()) + 1;
        Host().FaultsSet(f);
    }

    BB_SCHEME_PARAMS m_params{};
    BadBlockMgr* m_scheme = nullptr;
    Settings m_set;
    std::vector<std::string> m_checkLog;
    std::vector<uint8_t> m_window;
    ImagePageInfo m_info;
    size_t m_logMark = 0;
    size_t m_repMark = 0;
};

// The skip rule as users know it: from start 0, logical b is the b-th good
// block; kNone when the device has none left.
inline uint32_t SkipModel(const std::set<uint32_t>& bad, uint32_t block, uint32_t devBlocks = kDevBlocks) {
    uint32_t n = block;
    for (uint32_t x = 0; x < devBlocks; ++x) {
        if (bad.count(x) != 0) continue;
        if (n-- == 0) return x;
    }
    return kNone;
}

// A record of this device with another geometry (test-only devices).
inline BB_SCHEME_PARAMS Geometry(BB_SCHEME_PARAMS p, uint32_t mainWords, uint32_t spareWords, uint8_t width,
                                 uint32_t pages = kPages) {
    p.mainAreaWords = mainWords;
    p.spareAreaWords = spareWords;
    p.dataWidth = width;
    p.pagesPerBlock = pages;
    return p;
}

}  // namespace skip2
