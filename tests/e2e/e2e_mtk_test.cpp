// nandhost runs of scheme 178 (MTK WCT/SE2/CS5 Style): an FDM 4 image in
// layout 3 and an FDM 5 image in layout 1, each made here with its
// partitions, map table, pattern page or region headers and tables, then
// program and verify on fresh devices with different factory bad blocks per
// socket. Every socket's dump is compared block by block with a model of
// the placement and of the generated pages (with their spare areas); the
// failing socket's report and event-log line, the others passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MtkSpareArea.h"
#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_run.h"
#include "support/mtk_test_support.h"

namespace {

using nlohmann::json;
using BadSet = std::set<uint32_t>;
using mtktest::Bytes;
using mtktest::Get32;
using mtktest::kBlockBytes;
using mtktest::kBlocks;
using mtktest::kMain;
using mtktest::kNone;
using mtktest::kPageBytes;
using mtktest::kPages;
using mtktest::Put32;

uint8_t* PageOf(Bytes& img, uint32_t block, uint32_t page) {
    return img.data() + (uint64_t{block} * kPages + page) * kPageBytes;
}

// The good blocks of a socket in order, from a block on.
uint32_t Good(const BadSet& bad, uint32_t k, uint32_t from = 0) {
    for (uint32_t b = from;; ++b)
        if (bad.count(b) == 0 && k-- == 0) return b;
}

// What a socket's dump must hold: physical block -> image block, generated
// pages by (physical block, page), the factory marks, 0xFF elsewhere.
struct Socket {
    std::map<uint32_t, uint32_t> at;
    std::map<std::pair<uint32_t, uint32_t>, Bytes> pages;
};

void Spare(Bytes& page, bool table, int32_t value, bool ecc2, bool fdm5) {
    const mtk::SpareLayout layout{128, true, 4, !fdm5};
    if (ecc2)
        mtk::SetSpareAreaValues_Ver2(layout, page.data(), page.data() + kMain, table);
    else
        mtk::SetSpareAreaValues(layout, page.data(), page.data() + kMain, table, value);
}

std::string DumpDiff(const std::string& path, const BadSet& bad, const Socket& want, const Bytes& img) {
    return dumpwalk::DumpDiff(path, dumpwalk::kThisDevice, {bad, want.at, want.pages, img});
}

struct Row {
    const char* name;
    std::vector<std::string> settings;
    Bytes image;
    std::map<uint32_t, BadSet> bad;                                   // socket -> factory bad blocks
    std::function<Socket(const BadSet&, const Bytes&)> model;          // a passing socket
    std::map<uint32_t, std::string> failing;                          // socket -> its event-log line
    std::vector<uint32_t> dataElsewhere;  // factory bad blocks that carry data on another socket
};

std::vector<std::string> Partitions(const std::vector<std::array<uint32_t, 4>>& parts) {
    std::vector<std::string> s{"Max Partitions=" + std::to_string(parts.size())};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string k = "MTK Partition " + std::to_string(i) + " ";
        s.push_back(k + "Start=" + std::to_string(parts[i][0]));
        s.push_back(k + "Size=" + std::to_string(parts[i][1]));
        s.push_back(k + "Attribute=" + std::to_string(parts[i][2]));
        s.push_back(k + "Max Blks=" + std::to_string(parts[i][3]));
    }
    return s;
}

// ---- FDM 4, layout 3 ----
// Boot header in block 1, list page on the last page of block 2, a table
// partition of three blocks from block 3, 242 FS blocks from block 6 in the
// one region at physical 16 (so 2 bad blocks in the FS area are allowed),
// its pattern block 248; the map table at image block 250 page 1, after its
// pattern page.
constexpr uint32_t k4Fs = 6, k4Count = 242, k4Pattern = k4Fs + k4Count, k4Region = 16, k4Table = 250;

Bytes Fdm4Image() {
    Bytes img = mtktest::MarkedImage(k4Table + 1, 4);
    uint8_t* t = PageOf(img, k4Table, 1);
    Put32(t, k4Count);
    for (uint32_t k = 0; k < k4Count; ++k) Put32(t + 4 + 4 * k, k);
    return img;
}

Socket Fdm4Model(const BadSet& bad, const Bytes& img) {
    std::map<uint32_t, uint32_t> map;  // logical -> physical
    for (uint32_t b = 1; b <= 5; ++b) map[b] = Good(bad, b - 1);
    for (uint32_t k = 0; k < k4Count; ++k) map[k4Fs + k] = Good(bad, k + 1, k4Region);
    map[k4Pattern] = Good(bad, 0, k4Region);
    Socket s;
    for (auto [l, p] : map) s.at[p] = l;
    const auto image = [&](uint32_t b, uint32_t p) { return Bytes(PageOf(const_cast<Bytes&>(img), b, p), PageOf(const_cast<Bytes&>(img), b, p) + kPageBytes); };
    Bytes boot = image(1, 0);
    for (uint32_t r = 0; r < 8; ++r) std::memset(boot.data() + 64 * r + 50, 0, 12);  // blocks 2.. are partition 1 on
    Spare(boot, false, 0, false, false);
    s.pages[{map[1], 0}] = boot;
    Bytes list = image(2, kPages - 1);
    for (uint32_t m = 0; m < 10; ++m) Put32(list.data() + 16 * m + 8, m == 0 ? map[2] : m == 1 ? map[3] : 0);
    std::memcpy(list.data() + 16 * 1 + 12, "ENFB", 4);
    Put32(list.data() + 160, 2);
    Spare(list, false, 0, false, false);
    s.pages[{map[2], kPages - 1}] = list;
    Bytes table = image(3, 0);
    for (uint32_t e = 0; e < 3; ++e) Put32(table.data() + 4 * e, map[4 + e]);
    Spare(table, false, 0, false, false);
    s.pages[{map[3], 0}] = table;
    Bytes pattern = image(k4Table, 0);
    uint32_t inRegion = 0;
    for (uint32_t b : bad) inRegion += b >= k4Region && b < k4Region + 256;
    Put32(pattern.data() + 64, inRegion + 12);
    Put32(pattern.data() + 320, inRegion + 12);
    Spare(pattern, true, static_cast<int32_t>(inRegion + 12), false, false);
    s.pages[{map[k4Pattern], 0}] = pattern;
    return s;
}

std::vector<std::string> Fdm4Settings() {
    std::vector<std::string> s{"FMD Version=0", "ECC Version=0", "Feature set=3",
                               "Map Table Offset=" + std::to_string((uint64_t{k4Table} * kPages + 1) * kPageBytes),
                               "FielSystem Start Block=6", "FielSystem Start Physical Block=16",
                               "FileSystem Physical number of Blocks=256"};
    const auto p = Partitions({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 3, 1, 0}});
    s.insert(s.end(), p.begin(), p.end());
    return s;
}

// ---- FDM 5, layout 1, ECC2 ----
// Code partitions 0 .. 4 from block 1 (partition 1 of two blocks carries
// the extended header at main byte 2000 of its blocks, across two pages;
// partition 2's block 4 the list pages; partition 4 a block table from page
// 1), then the FS partition from block 9: two regions, each a header block,
// its mapping block and eight data blocks with home blocks 100 + j (200 + j)
// in two groups and eight reserve entries after them. The map table names
// physical block n at entry n, in image block 40.
constexpr uint32_t k5Table = 40, k5Fs = 9;

Bytes Fdm5Image() {
    Bytes img = mtktest::MarkedImage(k5Table + 1, 5);
    uint8_t* t = PageOf(img, k5Table, 0);
    for (uint32_t n = 0; n < 300; ++n) Put32(t + 4 + 4 * n, n);
    for (uint32_t r = 0; r < 2; ++r) {
        uint8_t* h = PageOf(img, k5Fs + 10 * r, 0);
        const uint32_t words[8] = {1, 2, 16, 8, 0, 8, 0, 64};
        for (uint32_t i = 0; i < 8; ++i) Put32(h + 4 * i, words[i]);
        for (uint32_t e = 0; e < 16; ++e) Put32(h + 48 + 4 * e, (100 * (r + 1) + e) << 8 | (e % 2));
    }
    return img;
}

struct Fdm5Place {
    std::map<uint32_t, uint32_t> map, index;  // logical -> physical, map-table index
    std::map<uint32_t, std::map<uint32_t, uint16_t>> table;  // region -> table offset -> u16
};

Fdm5Place Fdm5Map(const BadSet& bad) {
    Fdm5Place f;
    f.map[1] = Good(bad, 0);
    uint32_t idx = f.map[1] + 1;  // entry n names block n
    const auto code = [&](uint32_t b) {
        while (bad.count(idx) != 0) ++idx;
        f.map[b] = idx, f.index[b] = idx;
        ++idx;
    };
    code(2), code(3), code(4);
    idx += 5;  // partition 3 starts where partition 2 ends
    code(5), code(6), code(7), code(8);
    for (uint32_t r = 0; r < 2; ++r) {
        const uint32_t M = k5Fs + 10 * r + 1, base = 100 * (r + 1);
        uint32_t next[2] = {8, 8};
        for (uint32_t j = 0; j < 8; ++j) {
            const uint32_t g = j % 2;
            uint32_t phys = base + j;
            while (bad.count(phys) != 0) {
                while (next[g] % 2 != g) ++next[g];
                phys = base + next[g];
                f.table[r][2 * j] = static_cast<uint16_t>(next[g] / 2);
                f.table[r][64 - 16 + 2 * g] = static_cast<uint16_t>(next[g] / 2 + 1);
                ++next[g];
            }
            f.map[M + 1 + j] = phys;
        }
        for (uint32_t e = 15; e > next[0]; --e)
            if (bad.count(base + e) == 0 && e % 2 == 0) {
                f.map[M] = base + e;
                break;
            }
    }
    return f;
}

Socket Fdm5Model(const BadSet& bad, const Bytes& img) {
    const Fdm5Place f = Fdm5Map(bad);
    Socket s;
    for (auto [l, p] : f.map) s.at[p] = l;
    const auto image = [&](uint32_t b, uint32_t p) {
        const uint8_t* q = img.data() + (uint64_t{b} * kPages + p) * kPageBytes;
        return Bytes(q, q + kPageBytes);
    };
    const auto value = [&](uint32_t b) { return f.index.count(b) ? f.index.at(b) : kNone; };
    const auto put = [&](uint32_t logical, uint32_t page, Bytes bytes, bool spare, bool table) {
        if (spare) Spare(bytes, table, 0, true, true);
        s.pages[{f.map.at(logical), page}] = bytes;
    };
    // The extended header: block 2's bytes at 2000, partition 1's values.
    Bytes header(128);
    std::memcpy(header.data(), image(2, 0).data() + 2000, 48);
    std::memcpy(header.data() + 48, image(2, 1).data(), 80);
    Put32(header.data() + 32, value(2));
    Put32(header.data() + 40, value(3));
    Put32(header.data() + 108, value(3));
    uint32_t x = 0;
    for (uint32_t w = 0; w < 32; ++w) x ^= Get32(header.data() + 4 * w);
    Bytes boot = image(1, 0);
    for (uint32_t r = 0; r < 8; ++r) {
        Put32(boot.data() + 64 * r + 24, Get32(boot.data() + 64 * r + 24) ^ x);
        std::memset(boot.data() + 64 * r + 50, 0, 12);
    }
    put(1, 0, boot, true, false);
    for (uint32_t b : {2u, 3u}) {
        Bytes p0 = image(b, 0), p1 = image(b, 1);
        std::memcpy(p0.data() + 2000, header.data(), 48);
        std::memcpy(p1.data(), header.data() + 48, 80);
        put(b, 0, p0, true, false);
        put(b, 1, p1, true, false);
    }
    Bytes lh = image(4, 0);
    std::memcpy(lh.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
    put(4, 0, lh, false, false);
    Bytes space = image(4, 1);
    Put32(space.data() + 4, 2);
    const uint32_t slots[2][3] = {{value(5), value(6), value(6)}, {value(7), value(8), value(8)}};
    for (uint32_t m = 0; m < 14; ++m) {
        uint8_t* slot = space.data() + (m < 10 ? 8 + 12 * m : 144 + 12 * (m - 10));
        for (uint32_t i = 0; i < 3; ++i) Put32(slot + 4 * i, m < 2 ? slots[m][i] : 0);
    }
    std::memset(space.data() + 128, 0xFF, 16);
    std::memset(space.data() + 192, 0, 76);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += Get32(space.data() + 4 * w);
    Put32(space.data() + 268, sum);
    put(4, 1, space, true, false);
    Bytes list = image(4, 2);
    for (uint32_t m = 0; m < 10; ++m) Put32(list.data() + 16 * m + 8, m == 1 ? value(5) : m == 2 ? value(7) : 0);
    std::memcpy(list.data() + 16 * 2 + 12, "ENFB", 4);
    Put32(list.data() + 160, 3);
    put(4, 2, list, true, false);
    Bytes table = image(7, 1);
    Put32(table.data(), value(8));
    Put32(table.data() + 4, value(9));
    put(7, 1, table, true, false);
    for (uint32_t r = 0; r < 2; ++r) {
        const uint32_t M = k5Fs + 10 * r + 1;
        if (!f.map.count(M)) continue;
        Bytes t = image(M, 0);
        if (f.table.count(r))
            for (auto [at, v] : f.table.at(r)) t[at] = static_cast<uint8_t>(v), t[at + 1] = static_cast<uint8_t>(v >> 8);
        put(M, 0, t, true, true);
    }
    return s;
}

std::vector<std::string> Fdm5Settings() {
    std::vector<std::string> s{"FMD Version=0x500", "ECC Version=2", "Feature set=1",
                               "Map Table Offset=" + std::to_string(uint64_t{k5Table} * kPages * kMain),
                               "Ex-Header Block=" + std::to_string(2 | 3 << 16), "Ex-Header Addr=2000"};
    const auto p = Partitions({{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 2, 0, 0}, {7, 2, 0x21, 0}, {9, 20, 4, 0}});
    s.insert(s.end(), p.begin(), p.end());
    return s;
}

std::vector<Row> Rows() {
    return {
        {"fdm4 layout 3",
         Fdm4Settings(),
         Fdm4Image(),
         {{2, {3, 16}}, {3, {20, 21, 200}}, {4, {2, 100}}},
         Fdm4Model,
         {{3, "Found too many bad blocks in FS area: 3, on DUT3, max allowed is 2 \n"}},
         {2, 3, 16, 20, 21, 100, 200}},
        {"fdm5 layout 1",
         Fdm5Settings(),
         Fdm5Image(),
         {{2, {3, 102}}, {3, {103, 109}}, {4, {110, 112, 114}}},
         Fdm5Model,
         {{4, "Found too many bad blocks on DUT4, Can not allocate FS remap block \n"}},
         {3, 102, 103}},
    };
}

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class E2eMtk : public ::testing::TestWithParam<Row> {};

TEST_P(E2eMtk, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    e2e::TempDir dir;
    std::ofstream(dir.File("a.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(r.image.data()), static_cast<std::streamsize>(r.image.size()));
    std::string text = "Bad block handling type=178\n";
    for (const std::string& l : r.settings) text += l + "\n";
    dir.Write("s.txt", text);
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (const auto& [s, bad] : r.bad) {
        std::string list;
        for (uint32_t b : bad) list += (list.empty() ? "" : ",") + std::to_string(b);
        args.insert(args.end(), {"--bad", std::to_string(s) + ":" + list});
    }
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    // These factory bad blocks of one socket carry data on another that passes.
    for (const auto& [s, bad] : r.bad)
        for (uint32_t b : bad) {
            if (std::find(r.dataElsewhere.begin(), r.dataElsewhere.end(), b) == r.dataElsewhere.end()) continue;
            bool used = false;
            for (uint32_t t = 1; t <= 4; ++t) {
                if (t == s || r.failing.count(t) != 0 || (r.bad.count(t) != 0 && r.bad.at(t).count(b) != 0)) continue;
                used = used || r.model(r.bad.count(t) ? r.bad.at(t) : BadSet{}, r.image).at.count(b) != 0;
            }
            EXPECT_TRUE(used) << "bad block " << b << " of socket " << s << " is used on no other socket";
        }
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        const BadSet bad = r.bad.count(s) ? r.bad.at(s) : BadSet{};
        Socket want;
        const auto line = r.failing.find(s);
        if (line == r.failing.end()) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
            want = r.model(bad, r.image);
        } else {
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures"], json::array({{{"operation", 6}, {"address", 0}, {"block", 0}, {"page", 0},
                                                      {"expected", 1}}}));
            EXPECT_EQ(std::count(log.begin(), log.end(), line->second), 1) << line->second;
        }
        // A factory bad block keeps exactly its marks; the same block carries
        // data on another socket.
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), bad, want, r.image), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Scheme178, E2eMtk, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

// A file that ends before the map table or a region header: the scheme
// reads those words at Initialize, before the job's window grows to the
// whole device, so the read comes back short and the image is refused
// (552) before anything is written.
TEST(E2eMtkCommand, AFileEndingBeforeTheMapTableIsRefusedBeforeAnyWrite) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        uint32_t fileBlocks;
        uint32_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        // The buffer past the file is 0xFF: an all-ones count, an all-ones region header.
        {"fdm4", Fdm4Settings(), 10, 41, "The FS image has 4294967295 blocks, its 1 regions hold 244."},
        {"fdm5", Fdm5Settings(), 5, 552, "Image Error: FS region header at block 9 is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        const Bytes img = mtktest::MarkedImage(c.fileBlocks, 9);
        std::ofstream(dir.File("a.img"), std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
        std::string text = "Bad block handling type=178\n";
        for (const std::string& l : c.settings) text += l + "\n";
        dir.Write("s.txt", text);
        const e2e::Outcome o =
            e2e::Run(NANDHOST_PATH, {"--settings", dir.File("s.txt"), "--image", dir.File("a.img"), "--bad", "2:7",
                                     "--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
        EXPECT_EQ(o.status, 1) << o.out << o.err;
        const json rep = json::parse(dir.Read("r.json"));
        json raised;
        for (const auto& op : rep["operations"])
            if (!op["error"].is_null()) {
                raised = op;
                break;
            }
        ASSERT_FALSE(raised.is_null()) << rep["operations"];
        EXPECT_EQ(raised["name"], "initialize");
        EXPECT_EQ(raised["error"]["code"], c.code);
        EXPECT_EQ(raised["error"]["file"], "BBMgr_MTK_WCT");
        EXPECT_EQ(raised["error"]["message"], c.message);
        EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
        for (uint32_t s = 1; s <= 4; ++s)
            EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), s == 2 ? BadSet{7} : BadSet{}, Socket{}, img), "")
                << "socket " << s;
    }
}

}  // namespace
