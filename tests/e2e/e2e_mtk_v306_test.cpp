// nandhost run of scheme 185 (MTK WCT/SE2/CS5 Style V306): an FDM 5 image
// in layout 1 made here (code partitions with a U-Image before a last
// B-Image and a rotated partition with a block table, the extended header
// across two pages of two header blocks whose image bytes differ, a gap
// block no partition places, two file-system regions with their headers
// and tables, the map table), programmed and verified on fresh devices with
// different factory bad blocks per socket: a bad block in the rotated
// partition on one, in the FS area on another, none on a third, and the
// fourth failing for its FS mapping block. Every socket's dump is compared
// block by block with a model of the placement and the generated pages;
// the reports, the event log, the rule breaks and the host memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MtkSpareArea.h"
#include "nand/device_files.h"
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
constexpr uint32_t kTable = 40, kFs = 13, kExAddr = 2000;

// Code partitions (Start, Size, Attribute, Max Blks), then the FS
// partition: two regions of a header block, a mapping block and eight data
// blocks each. Block 12 lies in no partition.
const std::vector<std::array<uint32_t, 4>> kParts = {
    {1, 1, 0, 0},    {2, 2, 0, 0},     {4, 1, 0, 0},     {5, 2, 0, 0},
    {7, 1, 0x10, 0}, {8, 3, 0x40, 0},  {11, 1, 0x80, 0}, {kFs, 20, 0x04, 0}};

Bytes MakeImage() {
    Bytes img = mtktest::MarkedImage(kTable + 1, 185);
    uint8_t* t = img.data() + uint64_t{kTable} * kBlockBytes;
    for (uint32_t n = 0; n < 300; ++n) Put32(t + 4 + 4 * n, n);  // entry n: physical block n
    for (uint32_t r = 0; r < 2; ++r) {
        uint8_t* h = img.data() + uint64_t{kFs + 10 * r} * kBlockBytes;
        const uint32_t words[8] = {1, 2, 16, 8, 0, 8, 0, 64};
        for (uint32_t i = 0; i < 8; ++i) Put32(h + 4 * i, words[i]);
        for (uint32_t e = 0; e < 16; ++e) Put32(h + 48 + 4 * e, (100 * (r + 1) + e) << 8 | (e % 2));
    }
    return img;
}

std::vector<std::string> Settings() {
    std::vector<std::string> s{"Bad block handling type=185", "FMD Version=0x500", "ECC Version=0", "Feature set=1",
                               "Map Table Offset=" + std::to_string(uint64_t{kTable} * kPages * kMain),
                               "Ex-Header Block=" + std::to_string(2 | 3 << 16),
                               "Ex-Header Addr=" + std::to_string(kExAddr),
                               "Max Partitions=" + std::to_string(kParts.size())};
    for (size_t i = 0; i < kParts.size(); ++i) {
        const std::string k = "MTK Partition " + std::to_string(i) + " ";
        s.push_back(k + "Start=" + std::to_string(kParts[i][0]));
        s.push_back(k + "Size=" + std::to_string(kParts[i][1]));
        s.push_back(k + "Attribute=" + std::to_string(kParts[i][2]));
        s.push_back(k + "Max Blks=" + std::to_string(kParts[i][3]));
    }
    return s;
}

// What a socket's dump holds: physical block -> logical (image) block,
// generated pages by (physical block, page); factory marks, 0xFF elsewhere.
struct Socket {
    std::map<uint32_t, uint32_t> at;
    std::map<std::pair<uint32_t, uint32_t>, Bytes> pages;
};

// The placement: code blocks along the map table (entry n = block n), the
// rotated partition, the FS regions with their replacements.
Socket Model(const BadSet& bad, const Bytes& img) {
    std::map<uint32_t, uint32_t> map, index;  // logical -> physical, map-table index
    std::map<uint32_t, std::map<uint32_t, uint16_t>> records;  // region -> table offset -> u16
    uint32_t first = 0;
    while (bad.count(first) != 0) ++first;
    map[1] = first;
    uint32_t idx = first + 1;
    const auto code = [&](uint32_t from, uint32_t to) {
        for (uint32_t b = from; b < to; ++b) {
            while (bad.count(idx) != 0) ++idx;
            map[b] = index[b] = idx++;
        }
    };
    code(2, 5);
    idx += 5;  // partition 3 starts where partition 2 ends
    code(5, 11);
    const uint32_t r8 = map[8];  // partition 5 rotated by one
    map[8] = map[9], map[9] = map[10], map[10] = r8;
    index[8] = map[8], index[9] = map[9], index[10] = map[10];
    code(11, 12);
    for (uint32_t r = 0; r < 2; ++r) {
        const uint32_t M = kFs + 10 * r + 1, base = 100 * (r + 1);
        uint32_t next[2] = {8, 8};
        for (uint32_t j = 0; j < 8; ++j) {
            const uint32_t g = j % 2;
            uint32_t phys = base + j;
            while (bad.count(phys) != 0) {
                while (next[g] % 2 != g) ++next[g];
                phys = base + next[g];
                records[r][2 * j] = static_cast<uint16_t>(next[g] / 2);
                records[r][64 - 16 + 2 * g] = static_cast<uint16_t>(next[g] / 2 + 1);
                ++next[g];
            }
            map[M + 1 + j] = phys;
        }
        for (uint32_t e = 14; e > next[0]; e -= 2)
            if (bad.count(base + e) == 0) {
                map[M] = base + e;
                break;
            }
    }
    Socket s;
    for (auto [l, p] : map) s.at[p] = l;
    const auto image = [&](uint32_t b, uint32_t p) {
        const uint8_t* q = img.data() + (uint64_t{b} * kPages + p) * kPageBytes;
        return Bytes(q, q + kPageBytes);
    };
    const auto v = [&](uint32_t b) { return index.at(b); };
    const auto put = [&](uint32_t logical, uint32_t page, Bytes bytes, bool spare, bool table) {
        if (spare) mtk::SetSpareAreaValues({128, true, 4, false}, bytes.data(), bytes.data() + kMain, table, 0);
        s.pages[{map.at(logical), page}] = bytes;
    };
    // The extended header of each header block from its own image bytes
    // (48 at 2000 of page 0, 80 at 0 of page 1), partition 1's values.
    const auto header = [&](uint32_t b) {
        Bytes h(128);
        std::memcpy(h.data(), image(b, 0).data() + kExAddr, kMain - kExAddr);
        std::memcpy(h.data() + (kMain - kExAddr), image(b, 1).data(), 128 - (kMain - kExAddr));
        Put32(h.data() + 32, v(2)), Put32(h.data() + 40, v(3)), Put32(h.data() + 108, v(3));
        return h;
    };
    for (uint32_t b : {2u, 3u}) {
        const Bytes h = header(b);
        Bytes p0 = image(b, 0), p1 = image(b, 1);
        std::memcpy(p0.data() + kExAddr, h.data(), kMain - kExAddr);
        std::memcpy(p1.data(), h.data() + (kMain - kExAddr), 128 - (kMain - kExAddr));
        put(b, 0, p0, true, false);
        put(b, 1, p1, true, false);
    }
    const Bytes h2 = header(2);
    uint32_t x = 0;
    for (uint32_t w = 0; w < 32; ++w) x ^= Get32(h2.data() + 4 * w);
    Bytes boot = image(1, 0);
    for (uint32_t r = 0; r < 8; ++r) {
        Put32(boot.data() + 64 * r + 24, Get32(boot.data() + 64 * r + 24) ^ x);
        std::memset(boot.data() + 64 * r + 50, 0, 12);
    }
    put(1, 0, boot, true, false);
    Bytes lh = image(4, 0);
    std::memcpy(lh.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
    put(4, 0, lh, false, false);
    // Space page: limit 6 (the B-Image left out), the U-Image (partition 4)
    // counted out and its slot zero; its and the B-Image's ends at 128.
    Bytes space = image(4, 1);
    Put32(space.data() + 4, 2);
    std::memset(space.data() + 8, 0, 120);
    std::memset(space.data() + 144, 0, 48);
    const uint32_t slots[3][3] = {{v(5), v(6), v(6)}, {0, 0, 0}, {v(8), v(10), v(10)}};
    for (uint32_t m = 0; m < 3; ++m)
        for (uint32_t i = 0; i < 3; ++i) Put32(space.data() + 8 + 12 * m + 4 * i, slots[m][i]);
    Put32(space.data() + 128, v(7)), Put32(space.data() + 132, v(7));
    Put32(space.data() + 136, v(11)), Put32(space.data() + 140, v(11));
    std::memset(space.data() + 192, 0, 76);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += Get32(space.data() + 4 * w);
    Put32(space.data() + 268, sum);
    put(4, 1, space, true, false);
    // List page: partitions 2 .. 11; the U-Image's entry stays the image's.
    Bytes list = image(4, 2);
    for (uint32_t m = 0; m < 10; ++m)
        if (m != 2) Put32(list.data() + 16 * m + 8, m == 1 ? v(5) : m == 3 ? v(8) : 0);
    Put32(list.data() + 160, 3);
    put(4, 2, list, true, false);
    Bytes table = image(8, 0);
    Put32(table.data(), v(9));
    Put32(table.data() + 4, v(10));
    Put32(table.data() + 8, v(11));  // the table lists blocks start + 1 .. start + size
    put(8, 0, table, true, false);
    for (uint32_t r = 0; r < 2; ++r) {
        const uint32_t M = kFs + 10 * r + 1;
        if (map.count(M) == 0) continue;
        Bytes t = image(M, 0);
        if (records.count(r))
            for (auto [at, val] : records.at(r)) t[at] = static_cast<uint8_t>(val), t[at + 1] = static_cast<uint8_t>(val >> 8);
        put(M, 0, t, true, true);
    }
    return s;
}

bool AllFF(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

std::string DumpDiff(const std::string& path, const BadSet& bad, const Socket& want, const Bytes& img) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    Bytes block(kBlockBytes), mark(kPageBytes, 0xFF), ff(kPageBytes, 0xFF);
    mark[kMain] = 0x00;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size())))
            return "cannot read block " + std::to_string(b);
        const auto placed = want.at.find(b);
        const bool isBad = bad.count(b) != 0;
        if (!isBad && placed == want.at.end() && AllFF(block.data(), block.size())) continue;
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = block.data() + uint64_t{p} * kPageBytes;
            const auto g = want.pages.find({b, p});
            const uint8_t* w = g != want.pages.end()      ? g->second.data()
                               : placed != want.at.end() ? img.data() + (uint64_t{placed->second} * kPages + p) * kPageBytes
                               : isBad && p < 2          ? mark.data()
                                                         : ff.data();
            if (std::memcmp(got, w, kPageBytes) == 0) continue;
            uint32_t i = 0;
            while (got[i] == w[i]) ++i;
            return "block " + std::to_string(b) + " page " + std::to_string(p) + " byte " + std::to_string(i) + ": " +
                   std::to_string(got[i]) + ", expected " + std::to_string(w[i]) +
                   (g != want.pages.end() ? " (generated)" : placed != want.at.end() ? " (image block)" : "");
        }
    }
    return "";
}

TEST(E2eMtkV306, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Bytes img = MakeImage();
    // Socket 1: block 13 (the rotated partition's second entry); socket 2:
    // home 102 and reserve 109 of region 0; socket 3 none; socket 4: every
    // group-0 reserve of region 1 above its cursor, so no mapping block.
    const std::map<uint32_t, BadSet> bad = {{1, {13}}, {2, {102, 109}}, {4, {210, 212, 214}}};
    const std::map<uint32_t, std::string> failing = {
        {4, "Found too many bad blocks on DUT4, Can not allocate FS remap block \n"}};
    e2e::TempDir dir;
    std::ofstream(dir.File("a.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    std::string text;
    for (const std::string& l : Settings()) text += l + "\n";
    dir.Write("s.txt", text);
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (const auto& [s, blocks] : bad) {
        std::string list;
        for (uint32_t b : blocks) list += (list.empty() ? "" : ",") + std::to_string(b);
        args.insert(args.end(), {"--bad", std::to_string(s) + ":" + list});
    }
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    const auto log = rep["event_log"].get<std::vector<std::string>>();

    std::map<uint32_t, Socket> models;
    for (uint32_t s = 1; s <= 4; ++s)
        if (failing.count(s) == 0) models[s] = Model(bad.count(s) ? bad.at(s) : BadSet{}, img);
    // The model itself: one physical block per logical block, and the
    // rotated partition's blocks on their own partition's physical blocks.
    const Socket& clean = models.at(3);
    EXPECT_EQ(clean.at.at(13), 8u);
    EXPECT_EQ(clean.at.at(14), 9u);
    EXPECT_EQ(clean.at.at(12), 10u);
    EXPECT_EQ(clean.at.at(0), 1u);
    // Each factory bad block of one socket carries data on a socket without it.
    for (uint32_t b : {13u, 102u, 214u}) EXPECT_EQ(clean.at.count(b), 1u) << "block " << b;
    for (const auto& [s, want] : models)
        for (uint32_t logical : {12u, kFs, kFs + 10, 33u, kTable})
            for (auto [p, l] : want.at) EXPECT_NE(l, logical) << "socket " << s << ": unplaced block " << logical;

    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        const BadSet b = bad.count(s) ? bad.at(s) : BadSet{};
        EXPECT_EQ(sock["rule_breaks"], json::array());
        const auto line = failing.find(s);
        if (line == failing.end()) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
        } else {
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures"], json::array({{{"operation", 6}, {"address", 0}, {"block", 0}, {"page", 0},
                                                      {"expected", 1}}}));
            EXPECT_EQ(std::count(log.begin(), log.end(), line->second), 1) << line->second << rep["event_log"];
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), b, models.count(s) ? models.at(s) : Socket{}, img),
                  "");
    }
}

}  // namespace
