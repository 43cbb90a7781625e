// nandhost runs of schemes 99 (MTK File Trans format) and 157 (MTK NAND FDM
// 4.5): images made here with their code partitions, FS table and pattern
// pages, programmed and verified on fresh devices with different factory
// bad blocks per socket (in a code partition on one, in the FS area on
// another, none on a third, and on the fourth so many that its code area
// runs into another block's place). Every socket's dump is compared block
// by block with a model of the placement and of the generated pages with
// their spare areas; the failing socket's report and event-log line, the
// others passed, no rule break and no host memory left.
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


// The good block of index k counted from a block on.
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

std::string DumpDiff(const std::string& path, const BadSet& bad, const Socket& want, const Bytes& img) {
    return dumpwalk::DumpDiff(path, dumpwalk::kThisDevice, {bad, want.at, want.pages, img});
}

// ---- the model of both schemes ----

struct Part {
    uint32_t start, size, code, flag, max = 0;
};

struct Layout {
    uint32_t id;
    std::vector<Part> parts;  // the used ones; the FS entry last
    uint32_t version = 0, featureSet = 1;
    std::vector<uint32_t> table;  // the FS table
    uint32_t imageBlocks;
};

std::vector<std::string> SettingsOf(const Layout& L) {
    std::vector<std::string> s{"Bad block handling type=" + std::to_string(L.id)};
    if (L.id == 157) s.insert(s.end(), {"Version=" + std::to_string(L.version), "Feature set=" + std::to_string(L.featureSet)});
    for (uint32_t i = 0; i < 16; ++i) {
        const Part p = i < L.parts.size() ? L.parts[i] : Part{kNone, 0, 0, 0};
        const std::string k = "MTK Partition " + std::to_string(i + 1) + " ";
        s.push_back(k + "Start=" + std::to_string(p.start));
        s.push_back(k + "Size=" + std::to_string(p.size));
        s.push_back(k + "CodeFlag=" + std::to_string(p.code));
        s.push_back(k + (L.id == 99 ? "MFlag=" : "MRFlag=") + std::to_string(p.flag));
        if (L.id == 157) s.push_back(k + "Max blocks=" + std::to_string(p.max));
    }
    return s;
}

uint32_t FsIndex(const Layout& L) { return static_cast<uint32_t>(L.parts.size() - 1); }
uint32_t FsStart(const Layout& L) { return L.parts[FsIndex(L)].start; }
uint32_t Regions(const Layout& L) { return L.parts[FsIndex(L)].size / 256; }
uint32_t FsBlocks(const Layout& L) {
    const Part& fs = L.parts[FsIndex(L)];
    return L.id == 99 ? fs.flag : fs.max;
}

Bytes MakeLayoutImage(const Layout& L, uint32_t seed) {
    Bytes img = mtktest::MarkedImage(L.imageBlocks, seed);
    const uint32_t table = FsStart(L) + FsBlocks(L) + Regions(L);
    for (size_t l = 0; l < L.table.size(); ++l) Put32(img.data() + table * kBlockBytes + 4 * l, static_cast<uint32_t>(L.table[l]));
    return img;
}

// Logical -> physical of one socket (absent: no block); the program list.
std::map<uint32_t, uint32_t> Placement(const Layout& L, const BadSet& bad) {
    std::map<uint32_t, uint32_t> m;
    const uint32_t F = FsStart(L), N = FsBlocks(L), R = Regions(L), code = FsIndex(L);
    const Part& lastCode = L.parts[code - 1];
    const uint32_t gapFrom = lastCode.start + lastCode.size;
    if (L.id == 99 || (L.featureSet & 1) != 0) {
        for (uint32_t n = 0; n < gapFrom; ++n) m[n] = Good(bad, n);
    } else {
        // Index 2 .. from the first with Max blocks, one behind the other.
        uint32_t Q = 2;
        while (Q < code && L.parts[Q].max == 0) ++Q;
        for (uint32_t n = 0; n < L.parts[Q].start; ++n) m[n] = Good(bad, n);
        for (uint32_t k = Q; k < code; ++k) {
            const Part& q = L.parts[k - 1];
            uint32_t c = q.max == 0 ? m.at(q.start + q.size - 1) + 1 : m.at(q.start) + q.max;
            for (uint32_t i = 0; i < L.parts[k].size; ++i) {
                while (bad.count(c) != 0) ++c;
                m[L.parts[k].start + i] = c++;
            }
        }
    }
    std::vector<uint32_t> badIn(R, 0);
    for (uint32_t r = 0; r < R; ++r) {
        for (uint32_t b : bad) badIn[r] += b >= F + 256 * r && b < F + 256 * (r + 1);
        m[F + N + r] = Good(bad, 0, F + 256 * r);
    }
    uint32_t prev = 0, k = 0;
    for (uint32_t l = 0; l < N; ++l) {
        uint32_t j = 0;
        int64_t cap = 0;
        for (uint32_t r = 0; r < R; ++r) j += (cap += 244 - int64_t{badIn[r]}) <= int64_t{L.table[l]};
        k = l == 0 || j > prev ? 1 : k + 1;
        prev = j;
        m[F + l] = Good(bad, k, F + 256 * j);
    }
    return m;
}

Socket Model(const Layout& L, const BadSet& bad, const Bytes& img) {
    const std::map<uint32_t, uint32_t> m = Placement(L, bad);
    const auto map = [&](uint64_t b) { return m.count(static_cast<uint32_t>(b)) ? m.at(static_cast<uint32_t>(b)) : kNone; };
    Socket s;
    for (auto [l, p] : m) s.at[p] = l;
    const auto image = [&](uint32_t b, uint32_t p) {
        const uint8_t* q = img.data() + (uint64_t{b} * kPages + p) * kPageBytes;
        return Bytes(q, q + kPageBytes);
    };
    const bool ecc2 = L.id == 157 && L.version == 2;
    const auto put = [&](uint32_t logical, uint32_t page, Bytes bytes, bool spare = true, bool pattern = false,
                         uint32_t value = 0) {
        const mtk::SpareLayout layout{128, true, 2, true};
        if (spare && ecc2) mtk::SetSpareAreaValues_Ver2(layout, bytes.data(), bytes.data() + kMain, pattern);
        if (spare && !ecc2)
            mtk::SetSpareAreaValues(layout, bytes.data(), bytes.data() + kMain, pattern, static_cast<int32_t>(value));
        s.pages[{map(logical), page}] = bytes;
    };
    const uint32_t code = FsIndex(L), F = FsStart(L);
    const auto flag = [&](uint32_t i) { return i < L.parts.size() ? L.parts[i].flag : 0u; };
    // Boot remap.
    Bytes boot = image(0, 0);
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t v = j < L.parts[0].size ? map(j) : 0;
            boot[50 + 64 * c + 2 * (j - 1)] = static_cast<uint8_t>(v);
            boot[51 + 64 * c + 2 * (j - 1)] = static_cast<uint8_t>(v >> 8);
        }
    put(0, 0, boot);
    // Partition info: records from index `first`, the count code - first.
    const auto info = [&](Bytes page, uint32_t first) {
        for (uint32_t m2 = 0; m2 < 10; ++m2) {
            const uint32_t idx = first + m2;
            Put32(page.data() + 8 + 16 * m2, idx < code ? map(L.parts[idx].start) : 0);
            if (flag(idx) == 1) std::memcpy(page.data() + 12 + 16 * m2, "ENFB", 4);
            if (flag(idx) == 2 && L.id == 157) std::memcpy(page.data() + 12 + 16 * m2, "RESB", 4);
        }
        if (L.id == 99) {
            page[160] = static_cast<uint8_t>(code - first), page[161] = static_cast<uint8_t>((code - first) >> 8);
        } else {
            Put32(page.data() + 160, code - first);
        }
        return page;
    };
    const uint32_t p2 = L.parts[1].start;
    if (L.id == 99 || (L.featureSet & 1) != 0) {
        put(p2, kPages - 1, info(image(p2, kPages - 1), 1));
    } else {
        Bytes fota = image(p2, 0);
        std::memcpy(fota.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        put(p2, 0, fota, false);
        Bytes table = image(p2, 1);
        Put32(table.data() + 4, code - 2);
        for (uint32_t idx = 2; idx < 16; ++idx) {
            uint8_t* rec = table.data() + (idx < 12 ? 8 + 12 * (idx - 2) : 144 + 12 * (idx - 12));
            std::memset(rec, 0, 12);
            if (idx >= code) continue;
            const Part& q = L.parts[idx];
            const uint32_t first = map(q.start), last = map(q.start + q.size - 1);
            Put32(rec, first);
            Put32(rec + 4, last);
            Put32(rec + 8, q.max != 0 ? first + q.max - 1 : last);
        }
        std::memset(table.data() + 128, 0xFF, 16);
        std::memset(table.data() + 192, 0, 76);
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += Get32(table.data() + 4 * w);
        Put32(table.data() + 268, sum);
        put(p2, 1, table);
        put(p2, 2, info(image(p2, 2), 2));
    }
    // Map pages (the partitions here fit one page).
    for (uint32_t i = 0; i < code; ++i) {
        const Part& q = L.parts[i];
        if (q.code != 1 || q.flag != 1) continue;
        Bytes page = image(q.start, 0);
        for (uint32_t e = 0; e < q.size; ++e) Put32(page.data() + 4 * e, map(q.start + 1 + e));
        put(q.start, 0, page);
    }
    // Pattern headers.
    for (uint32_t r = 0; r < Regions(L); ++r) {
        uint32_t v = 12;
        for (uint32_t b : bad) v += b >= F + 256 * r && b < F + 256 * (r + 1);
        const uint32_t logical = F + FsBlocks(L) + r;
        Bytes page = image(logical, 0);
        Put32(page.data() + 64, v);
        Put32(page.data() + 320, v);
        put(logical, 0, page, true, true, v);
    }
    return s;
}

struct Row {
    const char* name;
    Layout layout;
    std::map<uint32_t, BadSet> bad;  // socket -> factory bad blocks
    std::map<uint32_t, std::pair<std::string, uint32_t>> failing;  // socket -> event-log line, logical block
    std::vector<uint32_t> dataElsewhere;  // factory bad blocks that carry data on another socket
    std::vector<uint32_t> erased;         // physical blocks every passing socket leaves erased
};

std::vector<uint32_t> FsTable99() {
    std::vector<uint32_t> t;
    for (uint32_t l = 0; l < 20; ++l) t.push_back(l < 10 ? l : 244 + (l - 10));
    return t;
}

std::vector<Row> Rows() {
    return {
        // Code partitions from block 0 (3, 2 with map pages, 4 blocks), a gap
        // of 3 blocks, the FS from block 12: two regions, 20 FS blocks (10 a
        // region), pattern blocks 32 and 33, the table in image block 34.
        {"file trans format",
         {99, {{0, 3, 1, 0}, {3, 2, 1, 1}, {5, 4, 1, 0}, {12, 512, 0, 20}}, 0, 1, FsTable99(), 35},
         {{1, {2}}, {2, {13, 270}}, {4, {1, 3, 5, 7}}},
         {{4, {"No good block below block 12 for logical block 8 on DUT4 \n", 8}}},
         {1, 2, 3, 13, 270},
         {kBlocks - 1}},
        // Feature set 0, ECC2: index 2 (map page, 6 blocks reserved) from
        // block 3, index 3 (RESB) behind its reserved range; logical 5 .. 8
        // between them are not mapped; the FS from block 14 (10 FS blocks).
        {"fdm45 feature set 0",
         {157, {{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 2, 1, 1, 6}, {9, 2, 1, 2, 0}, {14, 256, 0, 0, 10}}, 2, 0,
          {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 26},
         {{1, {4}}, {2, {15, 20}}, {4, {4, 5, 6, 7, 8}}},
         {{4, {"No good block below block 9 for logical block 4 on DUT4 \n", 4}}},
         {4, 15, 20},
         {6, 7, 8, kBlocks - 1}},
    };
}

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class E2eMtkFdm : public ::testing::TestWithParam<Row> {};

TEST_P(E2eMtkFdm, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    const Bytes image = MakeLayoutImage(r.layout, r.layout.id);
    e2e::TempDir dir;
    std::ofstream(dir.File("a.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::string text;
    for (const std::string& l : SettingsOf(r.layout)) text += l + "\n";
    dir.Write("s.txt", text);
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (const auto& [s, bad] : r.bad) {
        std::string list;
        for (uint32_t b : bad) list += (list.empty() ? "" : ",") + std::to_string(b);
        args.insert(args.end(), {"--bad", std::to_string(s) + ":" + list});
    }
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, r.failing.empty() ? 0 : 1) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    const auto badOf = [&](uint32_t s) { return r.bad.count(s) ? r.bad.at(s) : BadSet{}; };
    // These factory bad blocks of one socket carry data on a passing socket.
    for (uint32_t b : r.dataElsewhere) {
        bool used = false;
        for (uint32_t t = 1; t <= 4; ++t)
            if (r.failing.count(t) == 0 && badOf(t).count(b) == 0) used = used || Model(r.layout, badOf(t), image).at.count(b) != 0;
        EXPECT_TRUE(used) << "block " << b << " carries data on no passing socket";
    }
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["rule_breaks"], json::array());
        Socket want;
        const auto f = r.failing.find(s);
        if (f == r.failing.end()) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
            want = Model(r.layout, badOf(s), image);
            for (uint32_t b : r.erased) EXPECT_EQ(want.at.count(b) + want.pages.count({b, 0}), 0u) << "block " << b;
        } else {
            // Failed at power-up: nothing written.
            EXPECT_FALSE(sock["passed"].get<bool>());
            const uint32_t logical = f->second.second;
            EXPECT_EQ(sock["failures"], json::array({{{"operation", 6}, {"address", logical << 12}, {"block", logical},
                                                      {"page", 0}, {"expected", 1}}}));
            EXPECT_EQ(std::count(log.begin(), log.end(), f->second.first), 1) << f->second.first;
        }
        // Each factory bad block keeps exactly its marks; every block the
        // model does not name stays erased (the device's last block too).
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), badOf(s), want, image), "");
    }
}

INSTANTIATE_TEST_SUITE_P(MtkFdm, E2eMtkFdm, ::testing::ValuesIn(Rows()), [](const ::testing::TestParamInfo<Row>& i) {
    std::string n = i.param.name;
    for (char& c : n)
        if (c == ' ') c = '_';
    return n;
});

}  // namespace
