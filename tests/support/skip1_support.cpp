/*
 * Builds skip schemes on the simulated host and models, apart from them, the placements and DPS
 * pages to compare with. The parameters from P carry the image host, so a scheme's image reads are
 * answered from the virtual image. A test makes a scheme from such a record, hands over the bad
 * blocks with PowerUp, then asks for translations or pages. The DPS models change the fields first
 * and compute the sector codes last, because the codes cover those fields.
 */
#include "support/skip1_support.h"

#include <algorithm>

namespace skip1 {

void SkipSchemeTest::SetUp() {
    bbmtest::SchemeHostTest::SetUp();
    m_imageHost = std::make_unique<ImageHost>(Host(), m_image);
    Host().BlockListsReset(bbmtest::kDevBlocks);
}

void SkipSchemeTest::TearDown() {
    EXPECT_EQ(Host().OutstandingBlocks(), 0u) << "host memory was left allocated";
    EXPECT_TRUE(Host().RunErrors().empty());
    bbmtest::SchemeHostTest::TearDown();
    m_imageHost.reset();
}

BB_SCHEME_PARAMS SkipSchemeTest::P(uint32_t imgBlocks, uint32_t badMax) {
    // Resizes the one shared image, so a later call also moves the image end seen by schemes made
    // earlier.
    m_image.SizeSet(uint64_t{imgBlocks} * kBlockBytes);
    return bbmtest::DeviceParams(m_imageHost.get(), imgBlocks, badMax);
}

BB_SCHEME_PARAMS SkipSchemeTest::P16() {
    BB_SCHEME_PARAMS p = P();
    p.mainAreaWords = 1024;
    p.spareAreaWords = 64;
    p.dataWidth = 16;
    return p;
}

bbmtest::SchemePtr<BadBlockMgr> SkipSchemeTest::Make(uint32_t id, BB_SCHEME_PARAMS p, const Settings& settings) {
    Host().Features().Set("Bad block handling type", std::to_string(id));
    for (const auto& [k, v] : settings) {
        // Features stay on the host between calls, so a key set for one scheme reaches the next
        // unless an empty value erases it.
        if (v.empty())
            Host().Features().Erase(k);
        else
            Host().Features().Set(k, v);
    }
    return bbmtest::SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
}

bbmtest::SchemePtr<BadBlockMgr> SkipSchemeTest::MakeInit(uint32_t id, BB_SCHEME_PARAMS p, const Settings& settings) {
    auto s = Make(id, p, settings);
    s->Initialize();
    return s;
}

bool SkipSchemeTest::PowerUp(BadBlockMgr& s, const bbmtest::SocketLists& lists) {
    bbmtest::ReportScan(s, lists);
    s.PostBadBlockInfo();
    return s.BadBlocksReadNotify();
}

Physical SkipSchemeTest::Translate(BadBlockMgr& s, uint32_t block) {
    // Entries start at 1, so one that the scheme leaves unwritten cannot pass for 0 or kNone.
    Physical p{1, 1, 1, 1};
    s.BlockNumTranslate(block, p.data());
    return p;
}

ImagePageInfo SkipSchemeTest::Window(uint32_t first, uint32_t count) {
    const uint64_t from = Offset(first, 0);
    // The bytes live in m_window, so the next call invalidates the pointers of an earlier record.
    // The end pointer is inclusive, and count must be at least 1.
    m_window = m_image.Read(from, uint64_t{count} * kBlockBytes);
    ImagePageInfo info;
    info.beg_data_p = m_window.data();
    info.end_data_p = m_window.data() + m_window.size() - 1;
    info.beg_offset_lo = static_cast<uint32_t>(from);
    info.beg_offset_hi = static_cast<uint32_t>(from >> 32);
    return info;
}

std::array<Bytes, 4> SkipSchemeTest::PageFor(BadBlockMgr& s, uint32_t block, uint32_t page, ImagePageInfo& info,
                                             DATA_MODE_E* modeOut) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* data[4] = {};
    s.PageDataGet(block, page, mode, data, info);
    if (modeOut != nullptr) *modeOut = mode;
    std::array<Bytes, 4> out;
    for (int i = 0; i < 4; ++i) {
        // In gang mode one buffer serves all four sockets, so data[0] fills every entry; otherwise
        // a null pointer leaves that socket's entry empty.
        const uint8_t* d = mode == DATA_MODE_GANG ? data[0] : data[i];
        if (d != nullptr) out[i].assign(d, d + bbmtest::kPageBytes);
    }
    return out;
}

std::vector<std::string> SkipSchemeTest::LogSinceMark() {
    const auto& log = Host().EventLog();
    return std::vector<std::string>(log.begin() + static_cast<long>(std::min(m_logMark, log.size())), log.end());
}

std::vector<hostsim::MisCompareReport> SkipSchemeTest::ReportsSinceMark() {
    const auto& r = Host().Reports();
    return std::vector<hostsim::MisCompareReport>(r.begin() + static_cast<long>(std::min(m_reportMark, r.size())),
                                                  r.end());
}

std::array<uint8_t, 3> WordCodeModel(const uint8_t* d) {
    uint32_t code = 0;
    for (uint32_t w = 0; w < 256; ++w) {
        const uint32_t v = d[2 * w] | uint32_t{d[2 * w + 1]} << 8;
        for (uint32_t b = 0; b < 16; ++b) {
            if (((v >> b) & 1u) == 0) continue;
            // Bit k of the word number picks one bit of each code pair. A lone one at word 0, bit
            // 0 toggles bits 0, 2 and so on to 22: the code is 0x555555, stored as AA AA AA.
            for (uint32_t k = 0; k < 8; ++k) code ^= 1u << (2 * k + ((w >> k) & 1u));
            for (uint32_t k = 0; k < 4; ++k) code ^= 1u << (16 + 2 * k + ((b >> k) & 1u));
        }
    }
    // Through the inversion a sector of all 0xFF, which toggles every code bit an even number of
    // times, stores FF FF FF like erased flash.
    code = ~code;
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16)};
}

std::array<uint8_t, 2> SpareCodeModel(const uint8_t* s) {
    uint32_t code = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t b = 0; b < 8; ++b) {
            if (((s[i] >> b) & 1u) == 0) continue;
            // A lone one at byte 2, bit 0 toggles bits 8, 1, 2, 4 and 6: the code is 0x156, stored
            // as A9 FE.
            code ^= 1u << (8 + (i & 1u));
            code ^= 1u << ((i >> 1) & 1u);
            for (uint32_t k = 0; k < 3; ++k) code ^= 1u << (2 + 2 * k + ((b >> k) & 1u));
        }
    }
    code = ~code;
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
}

// Record 8 starts at 480 unshifted; record 9 would start at 528 and moves to 544, past the first
// sector's 16 spare bytes.
uint32_t DpsRecordAt(uint32_t n) { return 96 + 48 * n + (96 + 48 * n > 512 ? 16 : 0); }

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void Le32Put(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

Bytes DpsBlockMake(const std::vector<DpsRecord>& records, uint32_t field52, uint32_t seed) {
    Bytes b(8 * bbmtest::kPageBytes);
    uint32_t x = seed;
    for (uint8_t& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    b[0] = 0xB1, b[1] = 0xB1, b[2] = 0x0D, b[3] = 0x40;
    Le32Put(&b[52], field52);
    for (uint32_t n = 0; n < 16; ++n) {
        // All 16 slots are written over the pattern, and given records past the sixteenth are
        // ignored. No sector codes are computed here.
        const DpsRecord r = n < records.size() ? records[n] : DpsRecord{255, 0x5A5A5A5A};
        Le32Put(&b[DpsRecordAt(n) + 4], r.marker);
        Le32Put(&b[DpsRecordAt(n) + 8], r.block);
    }
    return b;
}

void ExpectSocketReports(const std::vector<hostsim::MisCompareReport>& got,
                         const std::vector<std::pair<uint8_t, uint16_t>>& want) {
    // A size mismatch leaves this helper at once, so the loop cannot index past the shorter list;
    // the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].op, READ) << k;
        EXPECT_EQ(got[k].rawMask, want[k].first) << k;
        EXPECT_EQ(got[k].address, 0u) << k;
        EXPECT_EQ(got[k].expected, want[k].second) << k;
    }
}

uint32_t NthGood(const std::set<uint32_t>& bad, uint32_t from, uint32_t to, uint32_t n) {
    for (uint32_t b = from; b < to; ++b) {
        if (bad.count(b) != 0) continue;
        if (n-- == 0) return b;
    }
    return kNone;
}

uint32_t NthGoodFromEnd(const std::set<uint32_t>& bad, uint32_t end, uint32_t d) {
    // The decrement in the condition lets block 0 be tested without wrapping. With end 2048, bad
    // {2046} and d = 2 the answer is 2045.
    for (uint32_t b = end; b-- > 0;) {
        if (bad.count(b) != 0) continue;
        if (--d == 0) return b;
    }
    return kNone;
}

std::set<uint32_t> AsSet(const std::vector<uint32_t>& v) { return std::set<uint32_t>(v.begin(), v.end()); }

std::vector<uint32_t> Spread(uint32_t n, uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    if (n == 0) return out;
    const uint32_t span = to - from;
    // The product is 64-bit to avoid overflow. Spread(4, 10, 20) gives 10, 12, 15, 17; blocks are
    // distinct only while n is at most to - from.
    for (uint32_t k = 0; k < n; ++k) out.push_back(from + static_cast<uint32_t>(uint64_t{k} * span / n));
    return out;
}

namespace {
constexpr uint32_t kSectorBytes = 528;
}  // namespace

Bytes Dps84Page(Bytes p, const std::vector<uint32_t>& bad) {
    uint32_t f = Le32(&p[52]);
    // Each bad block at or below the running value pushes it up by one, hence the ascending order:
    // 10 with bad {3, 11} becomes 11, then 12.
    for (uint32_t x : bad) {
        if (x > f) break;
        ++f;
    }
    Le32Put(&p[52], f);
    Le32Put(&p[68], static_cast<uint32_t>(bad.size()));
    uint32_t t[16];
    for (uint32_t n = 0; n < 16; ++n) t[n] = Le32(&p[DpsRecordAt(n) + 8]);
    // The rising run is measured before any field moves, and without looking at markers: 5, 9,
    // 0x5A5A5A5A, 0x5A5A5A5A gives m = 3. It covers at most records 0 to 13.
    uint32_t m = 14;
    for (uint32_t k = 1; k <= 14; ++k)
        if (t[k] <= t[k - 1]) {
            m = k;
            break;
        }
    for (uint32_t x : bad)
        for (uint32_t n = 0; n < m; ++n)
            if (t[n] >= x) ++t[n];
    // Record 15 counts good blocks from the device end, so the bad list is walked from the top:
    // 2044 with bad {2040, 2045} becomes 2043.
    for (auto it = bad.rbegin(); it != bad.rend(); ++it)
        if (*it >= t[15]) --t[15];
    for (uint32_t n = 0; n < m; ++n) Le32Put(&p[DpsRecordAt(n) + 8], t[n]);
    Le32Put(&p[DpsRecordAt(15) + 8], t[15]);
    for (uint32_t s = 0; s < 4; ++s) {
        const auto code = WordCodeModel(&p[kSectorBytes * s]);
        for (uint32_t k = 0; k < 3; ++k) p[kSectorBytes * s + 518 + k] = code[k];
    }
    return p;
}

Bytes Mx31Copy(Bytes c, uint32_t listed, const std::function<uint32_t(uint32_t)>& map, uint32_t field52Block) {
    Le32Put(&c[52], map(field52Block));
    Le32Put(&c[68], listed);
    // Records marked 255 keep their block field, so map is not asked about filler values.
    for (uint32_t n = 0; n < 16; ++n)
        if (Le32(&c[DpsRecordAt(n) + 4]) != 255) Le32Put(&c[DpsRecordAt(n) + 8], map(Le32(&c[DpsRecordAt(n) + 8])));
    for (uint32_t s = 0; s < 12; ++s) {
        // Sector 5, for instance, is sector 1 of page 1, at kPageBytes + 528.
        const size_t at = (s / 4) * bbmtest::kPageBytes + kSectorBytes * (s % 4);
        const auto w = WordCodeModel(&c[at]);
        const auto sp = SpareCodeModel(&c[at + 512]);
        for (int k = 0; k < 3; ++k) c[at + 518 + k] = w[k];
        c[at + 521] = sp[0];
        c[at + 522] = sp[1];
    }
    return c;
}

}  // namespace skip1
