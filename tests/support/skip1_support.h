// Support of the in-process tests of skip schemes 60, 21, 54, 84, 134, 23,
// 150, 273 and 146: schemes built through the registry on the simulated
// host, the power-up hand-over, a device-sized virtual image with windows
// over parts of it, and small models of the placements the tests compare
// against.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BadBlockMgr.h"
#include "support/bbm_fixture.h"
#include "support/skip1_image_host.h"

namespace skip1 {

using Settings = std::vector<std::pair<std::string, std::string>>;
using Physical = std::array<uint32_t, 4>;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint64_t kBlockBytes = uint64_t{bbmtest::kPages} * bbmtest::kPageBytes;

class SkipSchemeTest : public bbmtest::SchemeHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // This device, the scheme's host calls going through the image host; the
    // virtual image is imgBlocks long.
    BB_SCHEME_PARAMS P(uint32_t imgBlocks = bbmtest::kDevBlocks, uint32_t badMax = bbmtest::kBadMax);
    // The 16-bit test record: 2048 blocks of 64 pages, 1024 + 64 words.
    BB_SCHEME_PARAMS P16();

    // Scheme `id` through the registry, as the algorithm makes it, with the
    // settings given (a value "" erases the key).
    bbmtest::SchemePtr<BadBlockMgr> Make(uint32_t id, BB_SCHEME_PARAMS p, const Settings& settings = {});
    bbmtest::SchemePtr<BadBlockMgr> MakeInit(uint32_t id, BB_SCHEME_PARAMS p, const Settings& settings = {});
    // The scan's hand-over, the log and the checks; the checks' answer.
    bool PowerUp(BadBlockMgr& s, const bbmtest::SocketLists& lists);
    Physical Translate(BadBlockMgr& s, uint32_t block);

    VirtualImage& Image() { return m_image; }
    // A window over image blocks [first, first + count), its bytes copied.
    ImagePageInfo Window(uint32_t first, uint32_t count);
    static uint64_t Offset(uint32_t block, uint32_t page) {
        return (uint64_t{block} * bbmtest::kPages + page) * bbmtest::kPageBytes;
    }
    Bytes ImagePage(uint32_t block, uint32_t page) const {
        return m_image.Read(Offset(block, page), bbmtest::kPageBytes);
    }
    // The page the scheme gives socket index i (empty: none) and the mode.
    std::array<Bytes, 4> PageFor(BadBlockMgr& s, uint32_t block, uint32_t page, ImagePageInfo& info,
                                 DATA_MODE_E* mode = nullptr);

    void LogMark() { m_logMark = Host().EventLog().size(); }
    std::vector<std::string> LogSinceMark();
    void ReportsMark() { m_reportMark = Host().Reports().size(); }
    std::vector<hostsim::MisCompareReport> ReportsSinceMark();

private:
    VirtualImage m_image;
    std::unique_ptr<ImageHost> m_imageHost;
    Bytes m_window;
    size_t m_logMark = 0;
    size_t m_reportMark = 0;
};

// The DPS layout as the tests model it: u32 fields little-endian, record n
// at 96 + 48 n (16 bytes further past 512), marker at +4, block at +8;
// sectors of 528 bytes, word code at +518, spare code at +521.
struct DpsRecord {
    uint32_t marker;
    uint32_t block;
};
uint32_t DpsRecordAt(uint32_t n);
uint32_t Le32(const uint8_t* p);
void Le32Put(uint8_t* p, uint32_t v);
// An 8-page DPS block of this device's pages: pattern bytes, the signature
// B1 B1 0D 40, field 52, and records 0.. as given (the rest unused, 255).
Bytes DpsBlockMake(const std::vector<DpsRecord>& records, uint32_t field52, uint32_t seed = 7);

// The sector codes from their definitions, bit by bit (stored bytes).
// Word code: every one bit at little-endian word w, bit b toggles code bit
// 2k + (bit k of w), k = 0..7, and 16 + 2k + (bit k of b), k = 0..3.
std::array<uint8_t, 3> WordCodeModel(const uint8_t* data512);
// Spare code: every one bit at byte i, bit b toggles code bits 8 + (bit 0
// of i), (bit 1 of i), and 2 + 2k + (bit k of b), k = 0..2.
std::array<uint8_t, 2> SpareCodeModel(const uint8_t* spare3);

// Scheme 84's page 0 of a DPS block for a socket with these listed bad
// blocks (ascending): field 52 past the bad blocks, 68 the count, the rising
// record block fields and the one counted from the end, then the word code
// of each of the four 528-byte sectors.
Bytes Dps84Page(Bytes page, const std::vector<uint32_t>& bad);

// Scheme 134's copy of the 8-page DPS block for a socket whose logical to
// physical map is `map`: field 52 = map(dev blocks - max bad - 4), 68 the
// listed count, the block of every record in use through the map, then
// both codes of sectors 0 to 11 (the first three pages).
Bytes Mx31Copy(Bytes dps, uint32_t listed, const std::function<uint32_t(uint32_t)>& map, uint32_t field52Block);

// The reports are READ failures at address 0 with these DUT masks and
// expected values, in order.
void ExpectSocketReports(const std::vector<hostsim::MisCompareReport>& got,
                         const std::vector<std::pair<uint8_t, uint16_t>>& maskAndExpected);

// The n-th good block (from 0) of [from, to) with the bad blocks given; kNone
// when there is none.
uint32_t NthGood(const std::set<uint32_t>& bad, uint32_t from, uint32_t to, uint32_t n);
// The d-th good block (d from 1) counted down from `end` (exclusive).
uint32_t NthGoodFromEnd(const std::set<uint32_t>& bad, uint32_t end, uint32_t d);

std::set<uint32_t> AsSet(const std::vector<uint32_t>& v);
// n distinct blocks in [from, to), spread, ascending.
std::vector<uint32_t> Spread(uint32_t n, uint32_t from, uint32_t to);

}  // namespace skip1
