// Scheme 178 (MTK WCT/SE2/CS5 Style) in-process on the simulated host: its
// settings, refusals and block selection as one table; the FDM 4 and FDM 5
// mappings with their edge cases as a table; host allocation failures; and
// the generated pages whose rules the end-to-end rows do not reach.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "MtkSpareArea.h"
#include "support/mtk_test_support.h"
#include "support/partition_support.h"

namespace {

using parttest::Physical;
using parttest::Settings;
using Bytes = std::vector<uint8_t>;
using mtktest::Get32;
using mtktest::Part;
using mtktest::Parts;
using mtktest::Put32;
using mtktest::operator+;

constexpr uint32_t kId = 178, kDev = 2048, kPages = 64, kMain = 2048, kPageBytes = 2176;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;
constexpr uint32_t kNone = 0xFFFFFFFFu;

Settings Cat(std::initializer_list<Settings> parts) {
    Settings s;
    for (const Settings& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

// FDM 4, layout 3, no file-system area.
Settings Plain(const std::vector<Part>& parts) {
    return Cat({{{"FMD Version", "0"}, {"ECC Version", "0"}, {"Feature set", "3"}, {"FielSystem Start Block", "0xFFFFFFFF"}},
                Parts(parts)});
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// FDM 4 file-system keys: FS from logical `fs`, regions from physical
// `phys`, `blocks` for the count key; the map table at image block 30 page 1.
constexpr uint64_t kFdm4Table = (30ull * kPages + 1) * kPageBytes;
Settings Fdm4Fs(uint32_t fs, uint32_t phys, uint32_t blocks) {
    return {{"FielSystem Start Block", std::to_string(fs)},
            {"FielSystem Start Physical Block", std::to_string(phys)},
            {"FileSystem Physical number of Blocks", std::to_string(blocks)},
            {"Map Table Offset", std::to_string(kFdm4Table)}};
}

Bytes Fdm4Image(const std::vector<uint32_t>& positions, std::optional<uint32_t> count = std::nullopt) {
    Bytes img(31 * kBlockBytes, 0x5A);
    uint8_t* t = img.data() + kFdm4Table;
    Put32(t, count ? *count : static_cast<uint32_t>(positions.size()));
    for (size_t k = 0; k < positions.size(); ++k) Put32(t + 4 + 4 * k, positions[k]);
    return img;
}

// FDM 5, layout 1: code partitions, then FS partitions (attribute bit 2);
// the map table (entry n = physical block n unless given) at image block 40.
constexpr uint32_t kFdm5Table = 40;
Settings Fdm5(const std::vector<Part>& parts) {
    return Cat({{{"FMD Version", "0x500"}, {"ECC Version", "0"}, {"Feature set", "1"},
                 {"Map Table Offset", std::to_string(uint64_t{kFdm5Table} * kPages * kMain)},
                 {"Ex-Header Block", "0"}, {"Ex-Header Addr", "0"}},
                Parts(parts)});
}

struct Region {
    uint32_t block, h0, groupNum, physicalBlkNum, dataBlkNum, rvdStart, tableSize;
    std::vector<uint32_t> entries;  // (physical << 8) | group
};

Bytes Fdm5Image(const std::vector<Region>& regions, std::function<uint32_t(uint32_t)> entry = nullptr,
                uint32_t blocks = kFdm5Table + 1) {
    Bytes img(uint64_t{blocks} * kBlockBytes, 0x5A);
    if (blocks > kFdm5Table) {
        uint8_t* t = img.data() + uint64_t{kFdm5Table} * kBlockBytes;
        for (uint32_t n = 0; n < 500; ++n) Put32(t + 4 + 4 * n, entry ? entry(n) : n);
    }
    for (const Region& r : regions) {
        uint8_t* h = img.data() + uint64_t{r.block} * kBlockBytes;
        const uint32_t w[8] = {r.h0, r.groupNum, r.physicalBlkNum, r.dataBlkNum, 0, r.rvdStart, 0, r.tableSize};
        for (uint32_t i = 0; i < 8; ++i) Put32(h + 4 * i, w[i]);
        for (size_t e = 0; e < r.entries.size(); ++e) Put32(h + 48 + 4 * e, r.entries[e]);
    }
    return img;
}

// A region with `data` home blocks from `home` (group j % groups) and
// `reserve` reserve entries after them.
Region MakeRegion(uint32_t block, uint32_t home, uint32_t data, uint32_t reserve, uint32_t groups = 2,
                  uint32_t tableSize = 64) {
    Region r{block, 1, groups, data + reserve, data, data, tableSize, {}};
    for (uint32_t e = 0; e < data + reserve; ++e) r.entries.push_back((home + e) << 8 | (e % groups));
    return r;
}

class MtkWct : public mtktest::ImageTest {
protected:
    // A window of the one page (block, page), its bytes from SoloPage.
    static Bytes SoloPage(uint32_t block, uint32_t page) {
        Bytes b(kPageBytes);
        for (uint32_t i = 0; i < kPageBytes; ++i) b[i] = static_cast<uint8_t>(block * 7 + page * 3 + i);
        return b;
    }
    Bytes PageAlone(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t socketIndex, DATA_MODE_E* mode) {
        Bytes window = SoloPage(block, page);
        const uint64_t at = (uint64_t{block} * kPages + page) * kPageBytes;
        ImagePageInfo w{};
        w.beg_data_p = window.data();
        w.end_data_p = window.data() + window.size() - 1;
        w.beg_offset_lo = static_cast<uint32_t>(at);
        w.beg_offset_hi = static_cast<uint32_t>(at >> 32);
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, *mode, data, w);
        return Bytes(data[socketIndex], data[socketIndex] + kPageBytes);
    }
};

// ---------------------------------------------------------------- settings

struct Range {
    uint32_t from, to;  // [from, to)
};
std::vector<uint32_t> Blocks(std::initializer_list<Range> ranges) {
    std::vector<uint32_t> v;
    for (const Range& r : ranges)
        for (uint32_t b = r.from; b < r.to; ++b) v.push_back(b);
    return v;
}

TEST_F(MtkWct, SettingsRefusalsAndSelection) {
    struct Case {
        const char* name;
        Settings settings;
        uint32_t code;  // 0: Initialize passes
        std::string message;
        std::vector<uint32_t> deselected = {};
        Bytes image = {};
    };
    const std::vector<Part> three{{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 3, 0, 0}};
    const std::vector<Case> cases = {
        {"count 0", Plain({{1, 2, 0, 0}}) + Settings{{"Max Partitions", "0"}}, 553,
         "Image Error: Number of Partitions set to 0."},
        {"count missing", Plain({{1, 2, 0, 0}}) + Settings{{"Max Partitions", ""}}, 553,
         "Image Error: Number of Partitions set to 0."},
        {"Max Partitions 17", Plain({{1, 2, 0, 0}}) + Settings{{"Max Partitions", "17"}}, 553,
         "Max Partitions 17 exceeds the 16 partitions of the scheme."},
        {"layout 0", Plain(three) + Settings{{"Feature set", "4"}}, 553,
         "Feature set layout 0 is not supported: use layout 1, 2 or 3."},
        {"a missing key the layout reads", Plain(three) + Settings{{"FielSystem Start Block", ""}}, 553,
         "Missing parameter: FielSystem Start Block"},
        {"a missing partition key", Plain(three) + Settings{{"MTK Partition 2 Max Blks", ""}}, 553,
         "Missing parameter: MTK Partition 2 Max Blks"},
        {"layout 1 needs its header keys", Plain(three) + Settings{{"Feature set", "1"}}, 553,
         "Missing parameter: Ex-Header Block"},
        {"start above the device", Plain({{1, 2, 0, 0}, {2049, 0, 0, 0}}), 553, "Partition Address exceeds device size."},
        {"start + size beyond the device", Plain({{1, 2, 0, 0}, {2040, 9, 0, 0}}), 553,
         "MTK Partition 1 Start + Size exceeds device size."},
        {"partition 0 without a start", Plain({{kNone, 2, 0, 0}}), 553,
         "MTK Partition 0 must be a code partition with a Start block."},
        {"U-Image not last", Plain({{1, 1, 0, 0}, {2, 1, 0x10, 0}, {3, 1, 0, 0}}), 553,
         "U-Image is not the last code image"},
        {"FDM 5 in layout 3 with a file-system area",
         Plain(three) + Settings{{"FMD Version", "0x500"}, {"FielSystem Start Block", "8"}}, 553,
         "FMD Version 0x500 places a file-system area only in layout 1 (Feature set)."},
        {"Ex-Header Block beyond the device",
         Plain(three) + Settings{{"Feature set", "1"}, {"Ex-Header Block", std::to_string(2 | 2048 << 16)},
                                 {"Ex-Header Addr", "0"}},
         553, "Ex-Header Block exceeds device size."},
        {"Ex-Header Addr past the block's main data",
         Plain(three) + Settings{{"Feature set", "1"}, {"Ex-Header Block", "2"}, {"Ex-Header Addr", "130977"}}, 553,
         "Ex-Header Addr: the 128 header bytes do not fit in one block's main data."},
        {"regions beyond the device", Plain(three) + Fdm4Fs(8, 1900, 512), 553,
         "FileSystem Physical number of Blocks: the 256-block regions exceed device size."},
        {"start 0xFFFFFFFF accepted", Plain({{1, 2, 0, 0}, {kNone, 0, 0, 0}, {5, 3, 0, 0}}), 0, "",
         Blocks({{0, 1}, {3, 5}, {8, kDev}})},
        {"start at the device end accepted", Plain({{1, 2, 0, 0}, {2048, 0, 0, 0}}), 0, "", Blocks({{0, 1}, {3, kDev}})},
        {"partition 0 at block 3; gaps; no FS area", Plain({{3, 2, 0, 0}, {8, 2, 0, 0}, {12, 3, 0, 0}}), 0, "",
         Blocks({{0, 3}, {5, 8}, {10, 12}, {15, kDev}})},
        {"FDM 4 FS area: pattern blocks on, the rest after them off",
         Plain(three) + Fdm4Fs(8, 16, 512), 0, "", Blocks({{0, 1}, {13, kDev}}), Fdm4Image({0, 1, 244})},
        {"FDM 4: more FS blocks than the regions hold wraps no limit", Plain(three) + Fdm4Fs(8, 16, 256), 41,
         "The FS image has 245 blocks, its 1 regions hold 244.", {}, Fdm4Image({}, 245)},
        {"FDM 4: an all-ones count", Plain(three) + Fdm4Fs(8, 16, 256), 41,
         "The FS image has 4294967295 blocks, its 1 regions hold 244.", {}, Fdm4Image({}, kNone)},
        {"FDM 4: a position beyond the regions", Plain(three) + Fdm4Fs(8, 16, 256), 552,
         "Image Error: FS block 1 has map table position 244, the regions hold 244.", {}, Fdm4Image({0, 244})},
        {"FDM 4: an image shorter than the map table", Plain(three) + Fdm4Fs(8, 16, 256), 552,
         "Image Error: the image ends inside the data read at offset 0x" + [] {
             char t[32];
             std::snprintf(t, sizeof t, "%llX", static_cast<unsigned long long>(kFdm4Table));
             return std::string(t);
         }(),
         {}, Bytes(kBlockBytes, 0x5A)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        ImageSet(c.image.empty() ? Bytes(kBlockBytes, 0x5A) : c.image);
        auto s = Make(kId, c.settings);
        const HostError e = bbmtest::Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code) << e.Message();
        EXPECT_EQ(e.Message(), c.message);
        if (c.code != 0) {
            EXPECT_EQ(e.File(), "BBMgr_MTK_WCT");
            EXPECT_EQ(Host().OutstandingBlocks(), 0u) << "host memory left after the raise";
        } else {
            EXPECT_EQ(Deselected(), c.deselected);
        }
        Apply({{"Max Partitions", ""}, {"Feature set", ""}, {"FMD Version", ""}, {"Ex-Header Block", ""},
               {"Ex-Header Addr", ""}, {"FielSystem Start Block", ""}});
        for (uint32_t i = 0; i < 16; ++i)
            for (const char* k : {"Start", "Size", "Attribute", "Max Blks"})
                Apply({{"MTK Partition " + std::to_string(i) + " " + k, ""}});
    }
}

// ---------------------------------------------------------------- mappings

// A mapping case: settings and image, the bad blocks per socket index, then
// expected translations (logical block -> physical per socket index), the
// sockets reported (by index) with their lines, or an error at power-up.
struct MapCase {
    const char* name;
    Settings settings;
    std::function<Bytes()> image;
    bbmtest::SocketLists bad;
    std::vector<std::pair<uint32_t, Physical>> expect;
    std::vector<std::pair<uint32_t, std::string>> failing = {};
    uint32_t code = 0;  // an error raised at Initialize or power-up
    std::string message = {};
    std::vector<uint32_t> hostOff = {};  // blocks the host leaves out of the program list
};

Physical All(uint32_t v) { return {v, v, v, v}; }

TEST_F(MtkWct, MappingsAndTheirEdgeCases) {
    const std::vector<Part> code3{{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 3, 0, 0}};
    // FDM 5: code partitions 0 .. 3 from block 1 (partition 2 ends where 3
    // starts), the FS partition from block 9 holding one region of 4 data
    // blocks with homes 100 .. 103 and 4 reserves 104 .. 107.
    const std::vector<Part> fdm5Parts{{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {9, 6, 4, 0}};
    const auto fdm5Image = [] { return Fdm5Image({MakeRegion(9, 100, 4, 4)}); };
    const std::vector<MapCase> cases = {
        {"FDM 4 layout 3 without bad blocks",
         Plain(code3) + Fdm4Fs(8, 16, 512),
         [] { return Fdm4Image({0, 1, 250, 251}); },
         {},
         {{1, All(0)}, {7, All(6)}, {8, All(17)}, {9, All(18)}, {10, All(16 + 256 + 1)}, {11, All(274)},
          {12, All(16)}, {13, All(272)}}},
        {"FDM 4: bad 100 .. 102 at a placement base of 100",
         Plain({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 2, 0, 98}, {5, 3, 0, 0}}) + Settings{{"Feature set", "2"}},
         nullptr,
         {{100, 101, 102}},
         {{1, All(0)}, {2, All(1)}, {3, All(2)}, {4, All(3)}, {5, {103, 100, 100, 100}}, {7, {105, 102, 102, 102}}}},
        {"FDM 4: a region whose first block is bad",
         Plain(code3) + Fdm4Fs(8, 16, 512),
         [] { return Fdm4Image({0, 1}); },
         {{}, {16}},
         {{8, {17, 18, 17, 17}}, {9, {18, 19, 18, 18}}, {10, {16, 17, 16, 16}}, {11, All(272)}}},
        {"FDM 4: every region has a pattern block, an empty one too",
         Plain(code3) + Fdm4Fs(8, 16, 768),
         [] { return Fdm4Image({0}); },
         {{}, {}, {272}},
         {{8, All(17)}, {9, All(16)}, {10, {272, 272, 273, 272}}, {11, All(528)}}},
        {"FDM 4: the FS limit counts both ends of its range",
         Plain(code3) + Fdm4Fs(8, 16, 256),
         [] {
             std::vector<uint32_t> v;
             for (uint32_t k = 0; k < 243; ++k) v.push_back(k);
             return Fdm4Image(v);
         },
         {{15, 16, 272}, {16, 256}, {15, 257}},
         {{8, {18, 18, 17, 17}}},
         {{1, "Found too many bad blocks in FS area: 2, on DUT3, max allowed is 1 \n"}}},
        {"FDM 4: FS area starting on the last code block",
         Plain(code3) + Fdm4Fs(8, 7, 256),
         [] { return Fdm4Image({0}); },
         {{}, {2}},
         {{7, {6, 7, 6, 6}}, {8, {8, kNone, 8, 8}}, {9, {7, kNone, 7, 7}}},
         {{1, "FS Image start after 7, on DUT3, currently 7 \n"}}},
        {"FDM 4 layout 1 with an FS partition: not mapped past the first socket",
         Plain({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}, {5, 2, 4, 0}}) +
             Settings{{"Feature set", "1"}, {"Ex-Header Block", "0"}, {"Ex-Header Addr", "0"}},
         [] { return Bytes(kBlockBytes, 0x5A); },
         {},
         {{1, {0, kNone, kNone, kNone}}, {4, {8, kNone, kNone, kNone}}, {5, {9, kNone, kNone, kNone}}},
         {{0, "Format 3 does not use FMD4x \n"}}},
        {"FDM 5: code along the map table, five entries left out before partition 3",
         Fdm5(fdm5Parts),
         fdm5Image,
         {{}, {2}},
         {{1, All(0)}, {2, {1, 1, 1, 1}}, {3, {2, 3, 2, 2}}, {4, {3, 4, 3, 3}}, {5, {9, 10, 9, 9}}, {6, {10, 11, 10, 10}}}},
        {"FDM 5: a bad home block takes its group's next reserve; a bad reserve is passed",
         Fdm5(fdm5Parts),
         fdm5Image,
         {{}, {101}, {101, 105}, {102}},
         {{10, All(106)}, {11, {100, 100, 100, 100}}, {12, {101, 105, 107, 101}}, {13, {102, 102, 102, 104}},
          {14, All(103)}}},
        {"FDM 5: no group-0 block left for the mapping block",
         Fdm5(fdm5Parts),
         fdm5Image,
         {{}, {}, {106}},
         {{10, {106, 106, kNone, 106}}},
         {{2, "Found too many bad blocks on DUT2, Can not allocate FS remap block \n"}}},
        {"FDM 5: a map table without partition 0's last block",
         Fdm5(fdm5Parts),
         [] { return Fdm5Image({MakeRegion(9, 100, 4, 4)}, [](uint32_t n) { return n + 1; }); },
         {},
         {{1, All(0)}, {2, All(kNone)}},
         {{0, "Map table has no place for the code partitions on DUT4 \n"},
          {1, "Map table has no place for the code partitions on DUT3 \n"},
          {2, "Map table has no place for the code partitions on DUT2 \n"},
          {3, "Map table has no place for the code partitions on DUT1 \n"}}},
        {"FDM 5: a map-table entry beyond the device leaves out a block the job does not program",
         Fdm5(fdm5Parts),
         [] { return Fdm5Image({MakeRegion(9, 100, 4, 4)}, [](uint32_t n) { return n == 2 ? 5000 : n; }); },
         {},
         {{2, All(1)}, {3, All(kNone)}, {4, All(3)}},
         {},
         0,
         {},
         {3}},
        {"FDM 5: a map-table entry beyond the device fails the sockets that program it",
         Fdm5(fdm5Parts),
         [] { return Fdm5Image({MakeRegion(9, 100, 4, 4)}, [](uint32_t n) { return n == 2 ? 5000 : n; }); },
         {},
         {{2, All(1)}, {3, All(kNone)}},
         {{0, "No good block for logical block 3 on DUT4 \n"},
          {1, "No good block for logical block 3 on DUT3 \n"},
          {2, "No good block for logical block 3 on DUT2 \n"},
          {3, "No good block for logical block 3 on DUT1 \n"}}},
        {"FDM 5: GroupNum 0", Fdm5(fdm5Parts),
         [] {
             Region r = MakeRegion(9, 100, 4, 4);
             r.groupNum = 0;
             return Fdm5Image({r});
         },
         {}, {}, {}, 552, "Image Error: FS region header at block 9 is out of range"},
        {"FDM 5: an all-ones region header", Fdm5(fdm5Parts),
         [] {
             Bytes img = Fdm5Image({});
             std::memset(img.data() + 9 * kBlockBytes, 0xFF, kBlockBytes);
             return img;
         },
         {}, {}, {}, 552, "Image Error: FS region header at block 9 is out of range"},
        {"FDM 5: an image that ends before the region header", Fdm5(fdm5Parts),
         [] { return Bytes(9 * kBlockBytes, 0x5A); },
         {}, {}, {}, 552, "Image Error: the image ends inside the data read at offset 0x132000"},
        {"FDM 5: a group at or above GroupNum", Fdm5(fdm5Parts),
         [] {
             Region r = MakeRegion(9, 100, 4, 4);
             r.entries[5] = 105 << 8 | 2;
             return Fdm5Image({r});
         },
         {}, {}, {}, 552, "Image Error: FS region 0 entry 5 has group 2, GroupNum is 2"},
        {"FDM 5: more than 255 regions", Fdm5({{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {9, 300, 4, 0}}),
         [] {
             std::vector<Region> rs;
             for (uint32_t b = 9; b < 309; ++b) rs.push_back({b, 0, 1, 1, 0, 0, 0, {(100 + b) << 8}});
             return Fdm5Image(rs, nullptr, 310);
         },
         {}, {}, {}, 552, "Image Error: more than 255 FS regions"},
        {"FDM 5: a reserve search past the region table fails the socket", Fdm5(fdm5Parts),
         [] { return Fdm5Image({MakeRegion(9, 100, 4, 4)}); },
         {{}, {101, 105, 107}},
         {{12, {101, kNone, 101, 101}}},
         {{1, "No reserve block left in group 1 of FS region 0 on DUT3 \n"}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        SocketsInJob({1, 2, 3, 4});
        for (uint32_t b : c.hostOff) Host().BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
        ImageSet(c.image ? c.image() : Bytes(kBlockBytes, 0x5A));
        Mark();
        auto s = [&] {
            bbmtest::SchemePtr<BadBlockMgr> p;
            const HostError e = bbmtest::Raised([&] { p = MakeInit(kId, c.settings); });
            EXPECT_EQ(e.Code(), c.code == 0 ? 0u : e.Code()) << e.Message();
            if (e.Code() != 0) {
                EXPECT_EQ(e.Code(), c.code);
                EXPECT_EQ(e.Message(), c.message);
            }
            return p;
        }();
        if (c.code != 0 && s == nullptr) continue;
        if (c.code != 0) {
            const HostError e = bbmtest::Raised([&] { PowerUp(*s, c.bad); });
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Message(), c.message);
            continue;
        }
        PowerUp(*s, c.bad);
        for (const auto& [block, want] : c.expect) EXPECT_EQ(Translate(*s, block), want) << "logical block " << block;
        std::vector<std::string> lines;
        for (const auto& [index, line] : c.failing) lines.push_back(line);
        std::vector<std::string> got;
        for (const std::string& l : LogSinceMark())
            if (l.find("DUT") != std::string::npos || l.find("FMD4x") != std::string::npos) got.push_back(l);
        EXPECT_EQ(got, lines);
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), c.failing.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].op, READ);
            EXPECT_EQ(reports[i].rawMask, 1u << c.failing[i].first);
            EXPECT_EQ(reports[i].address, 0u);
            EXPECT_EQ(reports[i].expected, 1u);
        }
        Apply({{"Max Partitions", ""}, {"Feature set", ""}, {"FMD Version", ""}, {"Ex-Header Block", ""},
               {"Ex-Header Addr", ""}, {"FielSystem Start Block", ""}, {"Map Table Offset", ""}});
        for (uint32_t i = 0; i < 16; ++i)
            for (const char* k : {"Start", "Size", "Attribute", "Max Blks"})
                Apply({{"MTK Partition " + std::to_string(i) + " " + k, ""}});
    }
}

// ---------------------------------------------------------------- memory

TEST_F(MtkWct, FailedHostAllocationsRaiseAndLeaveNothing) {
    struct Case {
        const char* name;
        Settings settings;
        uint32_t failing;  // the n-th host allocation of Initialize fails
        uint32_t code;
        std::string message;
    };
    const std::vector<Part> fdm5Parts{{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {9, 6, 4, 0}};
    const std::vector<Case> cases = {
        {"FDM 4 block map", Plain({{1, 2, 0, 0}}), 3, 545, "No enough memory for the block maps"},
        {"FDM 5 block map", Fdm5(fdm5Parts), 1, 545, "No enough memory for the block maps"},
        {"FDM 5 map-table indexes", Fdm5(fdm5Parts), 6, 545, "No enough memory for the map table indexes"},
        {"FDM 5 region list", Fdm5(fdm5Parts), 9, 553, "No enough memory for the FS region list"},
        {"FDM 5 replacement records", Fdm5(fdm5Parts), 11, 553, "No enough memory for the FS replacement records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        ImageSet(Fdm5Image({MakeRegion(9, 100, 4, 4)}));
        auto s = Make(kId, c.settings);
        Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations()) + c.failing});
        const HostError e = bbmtest::Raised([&] { s->Initialize(); });
        Host().FaultsSet({});
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
        Apply({{"Map Table Offset", ""}, {"Ex-Header Block", ""}, {"Ex-Header Addr", ""}});
    }
}

// ---------------------------------------------------------------- pages

TEST_F(MtkWct, ListPagesSitWhereTheLayoutPutsThem) {
    struct Case {
        const char* name;
        const char* layout;
        std::vector<std::pair<uint32_t, bool>> pages;  // page of block 5, generated
    };
    for (const Case& c : {Case{"layout 2", "2", {{0, true}, {1, true}, {2, true}, {3, false}, {63, false}}},
                          Case{"layout 3", "3", {{0, false}, {1, false}, {2, false}, {62, false}, {63, true}}}}) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        ImageSet(Bytes(8 * kBlockBytes, 0x5A));
        auto s = MakeInit(kId, Plain({{1, 4, 0, 0}, {5, 2, 0, 0}, {7, 1, 0, 0}}) + Settings{{"Feature set", c.layout}});
        PowerUp(*s, {});
        for (auto [page, generated] : c.pages) {
            SCOPED_TRACE("page " + std::to_string(page));
            DATA_MODE_E mode;
            const Bytes got = PageOf(*s, 5, page, 0, &mode);
            EXPECT_EQ(mode, generated ? DATA_MODE_SET : DATA_MODE_GANG);
            if (!generated) {
                EXPECT_EQ(0, std::memcmp(got.data(), ImagePage(5, page).data(), kPageBytes));
            }
        }
        if (std::string(c.layout) == "2") {
            const Bytes header = PageOf(*s, 5, 0, 0);
            EXPECT_EQ(std::string(header.begin(), header.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
            EXPECT_EQ(0, std::memcmp(header.data() + 31, ImagePage(5, 0).data() + 31, kPageBytes - 31))
                << "the list header keeps the rest of the image page, spare included";
            const Bytes space = PageOf(*s, 5, 1, 0);
            EXPECT_EQ(Get32(space.data() + 4), 1u) << "count: 3 code partitions - 2";
            EXPECT_EQ(Get32(space.data() + 8), 6u) << "partition 2's first block, physical";
            EXPECT_EQ(Get32(space.data() + 20), 0u) << "slot 1 is past the code partitions";
            uint32_t sum = 0;
            for (uint32_t w = 0; w < 67; ++w) sum += Get32(space.data() + 4 * w);
            EXPECT_EQ(Get32(space.data() + 268), sum);
        }
    }
}

// A table partition of 600 blocks and one of 512: entries per page 512.
TEST_F(MtkWct, BlockTablePagesListThePartitionsBlocks) {
    Host().BlockListsReset(kDev);
    auto s = MakeInit(kId, Plain({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 600, 1, 0}, {603, 512, 1, 0}}));
    PowerUp(*s, {{}, {10}});
    struct Case {
        uint32_t block, page;
        bool generated;
        uint32_t entries, first;  // entries written, first block listed
    };
    for (const Case& c : {Case{3, 0, true, 512, 4}, Case{3, 1, true, 88, 516}, Case{3, 2, false, 0, 0},
                          Case{603, 0, true, 512, 604}, Case{603, 1, true, 0, 0}, Case{603, 2, false, 0, 0}}) {
        SCOPED_TRACE("block " + std::to_string(c.block) + " page " + std::to_string(c.page));
        for (uint32_t socket : {0u, 1u}) {
            DATA_MODE_E mode;
            const Bytes got = PageAlone(*s, c.block, c.page, socket, &mode);
            EXPECT_EQ(mode, c.generated ? DATA_MODE_SET : DATA_MODE_GANG);
            const Bytes solo = SoloPage(c.block, c.page);
            const uint8_t* img = solo.data();
            for (uint32_t e = 0; e < c.entries; ++e) {
                const uint32_t b = c.first + e;
                ASSERT_EQ(Get32(got.data() + 4 * e), Translate(*s, b)[socket]) << "entry " << e;
            }
            EXPECT_EQ(0, std::memcmp(got.data() + 4 * c.entries, img + 4 * c.entries, kMain - 4 * c.entries));
            if (c.generated) {
                Bytes want = got;
                std::memcpy(want.data() + kMain, img + kMain, kPageBytes - kMain);
                mtk::SetSpareAreaValues({128, true}, want.data(), want.data() + kMain, false, 0);
                EXPECT_EQ(got, want) << "a fresh ordinary spare area";
            }
        }
    }
}

TEST_F(MtkWct, Fdm4PatternPageCarriesTheRegionsBadBlockCount) {
    Host().BlockListsReset(kDev);
    ImageSet(Fdm4Image({0, 1}));
    auto s = MakeInit(kId, Plain({{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 3, 0, 0}}) + Fdm4Fs(8, 16, 256));
    PowerUp(*s, {{}, {20, 30, 40}});
    for (uint32_t socket : {0u, 1u}) {
        const uint32_t v = socket == 0 ? 12 : 15;
        Bytes want = ImagePage(30, 0);  // the page before the map table
        Put32(want.data() + 64, v);
        Put32(want.data() + 320, v);
        mtk::SetSpareAreaValues({128, true}, want.data(), want.data() + kMain, true, static_cast<int32_t>(v));
        EXPECT_EQ(PageOf(*s, 10, 0, socket), want) << "socket index " << socket;
        EXPECT_EQ(Get32(want.data() + kMain + 4), v);
    }
}

// A mapping table of 2056 bytes: its group area, bytes 2040 .. 2055, lies
// across pages 0 and 1 of the mapping block; each byte goes to its page.
TEST_F(MtkWct, Fdm5MappingTableAcrossAPageWritesEveryByte) {
    Host().BlockListsReset(kDev);
    // Homes 100 .. 103 in groups 0 .. 3, reserves 104 .. 107 in the same
    // groups, 108 and 109 in group 0 for the mapping block.
    Region r = MakeRegion(9, 100, 4, 6, 4, 2056);
    for (uint32_t e = 0; e < 10; ++e) r.entries[e] = (100 + e) << 8 | (e < 8 ? e % 4 : 0);
    ImageSet(Fdm5Image({r}));
    auto s = MakeInit(kId, Fdm5({{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {9, 6, 4, 0}}));
    PowerUp(*s, {{103}});
    EXPECT_EQ(Translate(*s, 14)[0], 107u) << "home 103 of group 3 replaced by reserve entry 7";
    const Bytes p0 = PageOf(*s, 10, 0, 0), p1 = PageOf(*s, 10, 1, 0), p2 = PageOf(*s, 10, 2, 0);
    EXPECT_EQ(Get16(p0.data() + 6), 7 / 4) << "ordinal of data block 3";
    // Group 3's next ordinal at table bytes 2046 .. 2047: page 0's last two.
    EXPECT_EQ(Get16(p0.data() + 2046), 7 / 4 + 1);
    EXPECT_EQ(0, std::memcmp(p1.data(), ImagePage(10, 1).data(), kMain)) << "no record lands on page 1";
    EXPECT_EQ(0, std::memcmp(p2.data(), ImagePage(10, 2).data(), kPageBytes)) << "page 2 lies past the table";
    // A replacement in group 4 of 5 puts its next ordinal at 2048 .. 2049: page 1.
    s.reset();
    Host().BlockListsReset(kDev);
    SocketsInJob({1, 2, 3, 4});
    Region r5 = r;
    r5.groupNum = 5;
    r5.physicalBlkNum = 8;
    r5.entries = {100 << 8 | 0, 101 << 8 | 1, 102 << 8 | 2, 103 << 8 | 4, 104 << 8 | 4, 105 << 8 | 0, 106 << 8 | 0,
                  107 << 8 | 0};
    ImageSet(Fdm5Image({r5}));
    auto t = MakeInit(kId, Fdm5({{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {9, 6, 4, 0}}));
    PowerUp(*t, {{103}});
    EXPECT_EQ(Translate(*t, 14)[0], 104u);
    const Bytes q1 = PageOf(*t, 10, 1, 0);
    EXPECT_EQ(Get16(q1.data()), 4 / 5 + 1) << "the group area's byte on page 1";
    EXPECT_EQ(0, std::memcmp(q1.data() + 2, ImagePage(10, 1).data() + 2, kMain - 2));
    // A table of 2057 bytes: group 3's next ordinal at 2047 .. 2048, one
    // byte on each page.
    t.reset();
    Host().BlockListsReset(kDev);
    SocketsInJob({1, 2, 3, 4});
    Region r7 = r;
    r7.tableSize = 2057;
    ImageSet(Fdm5Image({r7}));
    auto u = MakeInit(kId, Fdm5({{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {9, 6, 4, 0}}));
    PowerUp(*u, {{103}});
    const uint16_t next = 7 / 4 + 1;
    EXPECT_EQ(PageOf(*u, 10, 0, 0)[2047], next & 0xFF);
    EXPECT_EQ(PageOf(*u, 10, 1, 0)[0], next >> 8);
}

// On a 16-bit record the image words are read pair-swapped: a count of 2
// stored as bytes 00 02 00 00.
TEST_F(MtkWct, SixteenBitRecordReadsImageWordsPairSwapped) {
    constexpr uint32_t kPage16 = 2 * (1024 + 32);
    const uint64_t table = (30ull * kPages + 1) * kPage16;
    Bytes img(31ull * kPages * kPage16, 0x5A);
    const uint8_t words[] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    std::memcpy(img.data() + table, words, sizeof words);
    Host().BlockListsReset(kDev);
    ImageSet(img);
    Settings fs = Fdm4Fs(8, 16, 256);
    fs.back().second = std::to_string(table);
    auto s = MakeInit(kId, Plain({{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 3, 0, 0}}) + fs, P16());
    EXPECT_EQ(Deselected(), Blocks({{0, 1}, {11, kDev}})) << "two FS blocks and one pattern block";
    PowerUp(*s, {});
    EXPECT_EQ(Translate(*s, 8), All(17));
    EXPECT_EQ(Translate(*s, 9), All(18));
    EXPECT_EQ(Translate(*s, 10), All(16));
}

}  // namespace
