// nandhost runs of scheme 232 (MTK WCT/SE2/CS5 Style V310) with an IM-file
// image made by the test's generator: program and verify on fresh devices
// with factory bad blocks on three sockets (one of them above the dummy
// block's place), every dump against a model of the placement and of the
// generated pages; then, after the power cycle, a verify whose page-check
// scan finds the re-marked block and reads the bad blocks from the BI words;
// a mark planted into one socket's dump that moves that socket's placement
// alone; and two blank devices beside two programmed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "MtkSectorBch.h"
#include "nand/device_files.h"
#include "support/e2e_run.h"
#include "support/mtk_v310_model.h"

namespace {

using nlohmann::json;
using v310::Bytes;
using BadSet = std::set<uint32_t>;

constexpr uint32_t kBlocks = 2048, kPages = 64, kPageBytes = 2176;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;
constexpr uint32_t kNone = 0xFFFFFFFFu;
const v310::Geo kGeo{};

// Boot images on 1 .. 2 and 3; the CBR image from 4 (CBR count 2, 6
// blocks given); a rotated code image on 10 .. 12; one with a mapping
// table on 13 .. 14; the FS image from 15: header block 15, mapping-table
// block 16, data blocks 17 .. 20 on entries 100 + j, spare entries 104 ..
// 115 (groups alternate 0, 1). The control list names physical 40 + v.
v310::ImFile Im() {
    v310::ImFile f;
    f.boot = {{1, 2, 0, 0}, {3, 1, 0, 0}};
    f.images = {{4, 6, 0, 0}, {10, 3, 0x40, 0}, {13, 2, 0x01, 0}, {15, 6, 0x04, 0}};
    f.cbr = 2;
    for (uint32_t v = 0; v < 40; ++v) f.ctrl.push_back(40 + v);
    v310::Region r;
    r.headerBlocks = 1, r.groups = 2, r.dataBlocks = 4, r.firstSpare = 4, r.mapBytes = 64;
    for (uint32_t e = 0; e < 16; ++e) r.entries.push_back((100 + e) << 8 | (e % 2));
    f.regions[3] = {r};
    return f;
}
constexpr uint32_t kImageBlocks = 21;

// What a socket must hold: physical block -> logical block, generated
// device pages by (physical, page).
struct Want {
    std::map<uint32_t, uint32_t> at;
    std::map<std::pair<uint32_t, uint32_t>, Bytes> pages;
    uint32_t dummy = kNone;
};

Bytes Generated(const Bytes& img, uint32_t block, uint32_t page, const std::vector<std::pair<uint32_t, uint32_t>>& f,
                const std::vector<std::pair<uint32_t, uint16_t>>& f16 = {}) {
    const uint8_t* src = img.data() + kGeo.PageAt(block, page);
    Bytes p(src, src + kPageBytes);
    for (auto [at, v] : f) v310::Put32(&p[at], v);
    for (auto [at, v] : f16) p[at] = static_cast<uint8_t>(v), p[at + 1] = static_cast<uint8_t>(v >> 8);
    Bytes d = v310::DevicePage(kGeo, p.data());
    for (uint32_t k = 0; k < 4; ++k) mtk::make_ecc_512_4bit_v31(&d[528 * k]);
    return d;
}

// The placement of this IM file on a socket with these bad blocks.
Want Model(const BadSet& bad, const Bytes& img) {
    Want w;
    std::set<uint32_t> used(bad);
    for (uint32_t b = kBlocks; b-- > 0;)
        if (!used.count(b)) {
            w.dummy = b;
            used.insert(b);
            break;
        }
    std::map<uint32_t, uint32_t> map, virt;
    const auto listed = [&](uint32_t v) { return used.count(40 + v) != 0; };
    uint32_t p = 0;
    for (uint32_t L = 1; L <= 2; ++L) {
        while (used.count(p)) ++p;
        map[L] = p++;
    }
    if (map[2] >= 40 && map[2] < 80) p = map[2] - 40 + 1;
    while (listed(p)) ++p;
    map[3] = 40 + p, virt[3] = p++;
    const uint32_t P = 64, brlyt = virt[3] * P, bootEnd = p * P, V = p;
    uint32_t u = V, rep = V + 4;
    for (uint32_t L = 4; L < 8; ++L, ++u) {
        if (!listed(u)) {
            map[L] = 40 + u;
        } else {
            while (listed(rep)) ++rep;
            map[L] = 40 + rep++;
        }
    }
    u = V + 6;
    const uint32_t start1 = u * P;
    std::vector<uint32_t> r1;
    for (uint32_t L = 10; L < 13; ++L) {
        while (listed(u)) ++u;
        r1.push_back(u++);
    }
    map[10] = 40 + r1[2], map[11] = 40 + r1[0], map[12] = 40 + r1[1];
    const uint32_t end1 = u * P - 1, start2 = end1 + 1;
    for (uint32_t L = 13; L < 15; ++L) {
        while (listed(u)) ++u;
        map[L] = 40 + u, virt[L] = u++;
    }
    const uint32_t end2 = u * P - 1;
    // FS: a bad home block takes the next free entry of its group.
    std::vector<std::pair<uint32_t, uint16_t>> table;
    uint32_t next[2] = {4, 4};
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t g = j % 2;
        if (!used.count(100 + j)) {
            map[17 + j] = 100 + j;
            continue;
        }
        uint32_t k = next[g];
        while (k % 2 != g || used.count(100 + k)) ++k;
        map[17 + j] = 100 + k;
        table.push_back({2 * j, static_cast<uint16_t>(k / 2)});
        table.push_back({64 - 16 + 2 * g, static_cast<uint16_t>(k / 2 + 1)});
        next[g] = k + 1;
    }
    for (uint32_t e = 15;; --e)
        if (e % 2 == 0 && !used.count(100 + e)) {
            map[16] = 100 + e;
            break;
        }
    for (auto [l, ph] : map) w.at[ph] = l;
    w.pages[{map[1], 1}] = Generated(img, 1, 1, {{12, brlyt}, {16, bootEnd}, {28, brlyt}, {32, bootEnd}});
    w.pages[{map[4], 0}] = Generated(img, 4, 0, {{64, V}});
    w.pages[{map[4], 2}] = Generated(img, 4, 2,
                                     {{20, V - 1}, {24, V}, {28, V + 5}, {52, start1}, {56, end1}, {68, start2}, {72, end2}});
    std::vector<std::pair<uint32_t, uint32_t>> space = {{8, start1 / P},  {12, end1 / P},   {16, end1 / P},
                                                        {20, start2 / P}, {24, end2 / P},   {28, end2 / P},
                                                        {128, kNone},     {132, kNone},     {136, kNone},
                                                        {140, kNone}};
    Bytes sp(img.begin() + static_cast<std::ptrdiff_t>(kGeo.PageAt(4, 3)),
             img.begin() + static_cast<std::ptrdiff_t>(kGeo.PageAt(4, 3) + kPageBytes));
    for (auto [at, v] : space) v310::Put32(&sp[at], v);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 67; ++i) sum += v310::Get32(&sp[4 * i]);
    space.push_back({268, sum});
    w.pages[{map[4], 3}] = Generated(img, 4, 3, space);
    // Mapping-table pages: the virtual blocks of the blocks behind the first
    // (the rotated image's too), one entry per block of the image.
    w.pages[{map[10], 0}] = Generated(img, 10, 0, {{0, r1[0]}, {4, r1[1]}, {8, virt[13]}});
    w.pages[{map[13], 0}] = Generated(img, 13, 0, {{0, virt[14]}, {4, kNone}});
    if (!table.empty()) w.pages[{map[16], 0}] = Generated(img, 16, 0, {}, table);
    return w;
}

Bytes DummyPage() {
    Bytes p(kPageBytes, 0xFF);
    std::memcpy(p.data(), "REMARKED BLOCK", 14);
    p[512] = 0x34, p[513] = 0x12;
    return p;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first difference of a dump from the model ("" when none). Bad blocks
// hold the factory marks and the re-mark; `kept` blocks hold given bytes.
std::string Diff(const Bytes& dump, const BadSet& bad, const Want& want, const Bytes& img,
                 const std::map<uint32_t, Bytes>& kept = {}) {
    if (dump.size() != kBlocks * kBlockBytes) return "dump of " + std::to_string(dump.size()) + " bytes";
    const Bytes ff(kPageBytes, 0xFF), dummy = DummyPage();
    Bytes mark0(kPageBytes, 0xFF), mark1(kPageBytes, 0xFF);
    mark0[2048] = mark1[2048] = 0x00;
    mark0[512] = mark0[513] = 0x00;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        const auto k = kept.find(b);
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = dump.data() + kGeo.PageAt(b, p);
            Bytes w;
            if (k != kept.end()) w.assign(k->second.begin() + p * kPageBytes, k->second.begin() + (p + 1) * kPageBytes);
            else if (bad.count(b)) w = p == 0 ? mark0 : p == 1 ? mark1 : ff;
            else if (b == want.dummy) w = p == 0 ? dummy : ff;
            else if (want.pages.count({b, p})) w = want.pages.at({b, p});
            else if (want.at.count(b)) w = v310::DevicePage(kGeo, img.data() + kGeo.PageAt(want.at.at(b), p));
            else w = ff;
            if (std::memcmp(got, w.data(), kPageBytes) == 0) continue;
            uint32_t i = 0;
            while (got[i] == w[i]) ++i;
            return "block " + std::to_string(b) + " page " + std::to_string(p) + " byte " + std::to_string(i) + ": " +
                   std::to_string(got[i]) + ", expected " + std::to_string(w[i]);
        }
    }
    return "";
}

std::string ListLine(uint32_t socket, const BadSet& bad) {
    char head[48];
    std::snprintf(head, sizeof head, "Skt%u bad blocks= <%2zu>", socket, bad.size());
    std::string s = head;
    for (uint32_t b : bad) s += " " + std::to_string(b) + ",";
    return s;
}

class E2eMtkV310 : public ::testing::Test {
protected:
    e2e::TempDir m_dir;
    Bytes m_img = v310::Build(kGeo, Im(), kImageBlocks, 232);
    std::map<uint32_t, BadSet> m_bad = {{1, {44, 2047}}, {3, {1, 101}}, {4, {114, 700}}};

    void SetUp() override {
        std::ofstream(m_dir.File("a.img"), std::ios::binary)
            .write(reinterpret_cast<const char*>(m_img.data()), static_cast<std::streamsize>(m_img.size()));
    }
    e2e::Outcome Run(std::vector<std::string> extra, const std::vector<std::string>& jobs) {
        std::vector<std::string> args = {"--set", "Bad block handling type=232", "--set", "bad block detection=2",
                                         "--image", m_dir.File("a.img"), "--devices", m_dir.File("d"),
                                         "--report", m_dir.File("r.json")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), jobs.begin(), jobs.end());
        return e2e::Run(NANDHOST_PATH, args);
    }
    json Report() { return json::parse(m_dir.Read("r.json")); }
    BadSet Bad(uint32_t s) const { return m_bad.count(s) ? m_bad.at(s) : BadSet{}; }
    Bytes Dump(uint32_t s) { return ReadFile(nandsim::ImagePath(m_dir.File("d"), s)); }
    // Every socket passed with no failure, no rule break, nothing left allocated.
    void ExpectClean(const json& r, const std::vector<uint32_t>& sockets = {1, 2, 3, 4}) {
        for (const auto& op : r["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
        EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
        for (uint32_t s : sockets) {
            const json& sock = r["sockets"][std::to_string(s)];
            EXPECT_TRUE(sock["passed"].get<bool>()) << s << sock;
            EXPECT_EQ(sock["failures"], json::array()) << s;
            EXPECT_EQ(sock["rule_breaks"], json::array()) << s;
        }
    }
    static bool Logged(const json& r, const std::string& line) {
        for (const auto& l : r["event_log"])
            if (l.get<std::string>() == line) return true;
        return false;
    }
};

TEST_F(E2eMtkV310, ProgramVerifyThenThePageCheckScanAfterAPowerCycle) {
    // ---- fresh devices: the scan finds them blank and falls back to the
    // factory marks.
    const e2e::Outcome first = Run(
        {"--bad", "1:" + std::string("44,2047"), "--bad", "3:1,101", "--bad", "4:114,700"}, {"program", "verify"});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    json r = Report();
    ExpectClean(r);
    EXPECT_TRUE(Logged(r, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    std::map<uint32_t, Bytes> dumps;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const BadSet bad = Bad(s);
        EXPECT_EQ(r["sockets"][std::to_string(s)]["bad_blocks"], json(std::vector<uint32_t>(bad.begin(), bad.end())));
        dumps[s] = Dump(s);
        EXPECT_EQ(Diff(dumps[s], Bad(s), Model(Bad(s), m_img), m_img), "");
    }
    // The bad blocks of one socket carry data on the others.
    for (uint32_t b : {44u, 1u, 101u, 114u})
        EXPECT_TRUE(Model({}, m_img).at.count(b)) << "block " << b << " is used on a clean socket";
    EXPECT_EQ(Model(Bad(1), m_img).dummy, 2046u);

    // ---- after the power cycle: the re-marked block is found on every
    // socket, the bad blocks come from the BI words (factory ones included),
    // the placement is the first run's.
    const e2e::Outcome second = Run({"--console"}, {"verify"});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    r = Report();
    ExpectClean(r);
    EXPECT_FALSE(Logged(r, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_TRUE(Logged(r, ListLine(s, Bad(s)))) << ListLine(s, Bad(s));
        EXPECT_EQ(Dump(s), dumps[s]) << "socket " << s << " changed in a verify";
    }

    // ---- a BI word 0x0000 planted into a used good block of socket 2 makes
    // that block bad there alone: its placement moves past it.
    const uint32_t planted = 43;  // code image 0's first block on a clean socket
    ASSERT_EQ(Model({}, m_img).at.at(planted), 4u);
    Bytes two = dumps[2];
    two[kGeo.PageAt(planted, 0) + 512] = two[kGeo.PageAt(planted, 0) + 513] = 0x00;
    std::ofstream(nandsim::ImagePath(m_dir.File("d"), 2), std::ios::binary)
        .write(reinterpret_cast<const char*>(two.data()), static_cast<std::streamsize>(two.size()));
    const e2e::Outcome third = Run({}, {"erase", "program", "verify"});
    EXPECT_EQ(third.status, 0) << third.out << third.err;
    r = Report();
    ExpectClean(r);
    EXPECT_TRUE(Logged(r, ListLine(2, {planted})));
    const Bytes keptBlock(two.begin() + static_cast<std::ptrdiff_t>(planted * kBlockBytes),
                          two.begin() + static_cast<std::ptrdiff_t>((planted + 1) * kBlockBytes));
    EXPECT_EQ(Diff(Dump(2), {}, Model({planted}, m_img), m_img, {{planted, keptBlock}}), "");
    for (uint32_t s : {1u, 3u, 4u}) EXPECT_EQ(Diff(Dump(s), Bad(s), Model(Bad(s), m_img), m_img), "") << "socket " << s;

    // ---- sockets 1 and 3 blank again beside the programmed 4 and 2 (DUTs
    // 1 and 3): those two are reported with operation 3.
    std::remove(nandsim::ImagePath(m_dir.File("d"), 1).c_str());
    std::remove(nandsim::ImagePath(m_dir.File("d"), 3).c_str());
    const e2e::Outcome mixed = Run({}, {"verify"});
    EXPECT_EQ(mixed.status, 1) << mixed.out << mixed.err;
    r = Report();
    EXPECT_TRUE(Logged(r, "BYTE 5 will to disable re-program ones\n"));
    for (const char* s : {"4", "2"}) {
        EXPECT_FALSE(r["sockets"][s]["passed"].get<bool>()) << s;
        ASSERT_FALSE(r["sockets"][s]["failures"].empty()) << s;
        EXPECT_EQ(r["sockets"][s]["failures"][0]["operation"], 3) << s;
    }
}

}  // namespace
