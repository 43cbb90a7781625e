// nandhost runs of the GBBM v2.2 schemes (95 and 112): program and verify
// on fresh device files with different factory bad blocks on each socket
// (locked area, unlocked area, RBA), then every socket's dump block by block
// against the layout's model (the image from the UBA start with its
// replacements, the six PCB blocks with every byte of their pages, factory
// marks only on bad blocks, 0xFF everywhere else), the per-socket reports,
// a socket whose bad blocks overflow the maps, and 112 run again after a
// block turned bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "support/e2e_run.h"
#include "support/gbbm22_model.h"
#include "support/stdnand_bench.h"

namespace {

using namespace gbbm22model;
using nlohmann::json;
using Bad = std::set<uint32_t>;

constexpr uint32_t kImageBlocks = 6;

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::string List(const Bad& bad) {
    std::string t;
    for (uint32_t b : bad) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

Bad Range(uint32_t first, uint32_t count) {
    Bad s;
    for (uint32_t b = first; b < first + count; ++b) s.insert(b);
    return s;
}

// The first page of the dump that differs from the model ("" when none):
// image block n (n below the image's blocks) on its block, the PCB pages,
// the factory marks of bad blocks, 0xFF elsewhere. `skip` is not compared.
std::string DumpDiff(const std::string& path, const Layout& l, const Bad& bad, const Bytes& img, bool written,
                     const Bad& skip = {}) {
    std::map<std::pair<uint32_t, uint32_t>, const uint8_t*> want;
    const Placement pl = Place(l, bad);
    const auto pcb = PcbPages(l, pl);
    if (written) {
        for (const auto& [at, page] : pcb) want[at] = page.data();
        for (uint32_t n = 0; n < kImageBlocks; ++n)
            for (uint32_t p = 0; p < l.pages; ++p)
                want[{pl.Physical(l, n), p}] = img.data() + (uint64_t{n} * l.pages + p) * l.PageBytes();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    const uint64_t blockBytes = uint64_t{l.pages} * l.PageBytes();
    Bytes block(blockBytes), mark(l.PageBytes(), 0xFF);
    const Bytes ff(l.PageBytes(), 0xFF);
    mark[l.mainBytes] = 0x00;
    for (uint32_t b = 0; b < l.devBlocks; ++b) {
        if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(blockBytes)))
            return "cannot read block " + std::to_string(b);
        if (skip.count(b)) continue;
        for (uint32_t p = 0; p < l.pages; ++p) {
            const uint8_t* got = block.data() + uint64_t{p} * l.PageBytes();
            const auto w = want.find({b, p});
            const uint8_t* expect = w != want.end() ? w->second : bad.count(b) && p < 2 ? mark.data() : ff.data();
            if (std::memcmp(got, expect, l.PageBytes()) == 0) continue;
            uint32_t i = 0;
            while (got[i] == expect[i]) ++i;
            return "block " + std::to_string(b) + " page " + std::to_string(p) + " byte " + std::to_string(i) + ": " +
                   std::to_string(got[i]) + ", expected " + std::to_string(expect[i]) +
                   (w != want.end() ? "" : bad.count(b) ? " (factory marks)" : " (erased)");
        }
    }
    return "";
}

struct Row {
    const char* name;
    uint32_t id;
    Layout layout;
    Bad bad[4];                                // sockets 1 .. 4
    std::map<uint32_t, std::string> failing;  // socket -> its event-log line
};

Layout OnThisDevice(uint32_t rbaStart) {
    Layout l;
    l.uba = 2, l.unlocked = 600, l.rbaStart = rbaStart, l.rbaSize = 2048 - rbaStart;
    l.parts = {{0x10, 1, 2, 598}, {0x20, 2, 600, rbaStart - 600}};
    l.epiaId = 0xCAFE0001, l.epiaSize = 0x4000;
    l.inf1 = "EPIA information, first text";
    return l;
}

std::vector<Row> Rows() {
    return {
        {"scheme 95", 95, OnThisDevice(2000), {{5, 700}, {2000, 2001, 2047}, {}, {3, 599, 600, 2046}}, {}},
        // Socket 3 (DUT2) lists 255 bad blocks: more than the maps hold.
        {"scheme 112", 112, OnThisDevice(1748), {{5, 700}, {1748, 1749, 2047}, Range(10, 255), {3, 599, 600, 2046}},
         {{3, "Map table is too small for 255 blocks on DUT2 \n"}}},
    };
}

std::string SettingsText(const Row& r) {
    std::string t;
    for (const auto& [k, v] : r.layout.Keys(r.id)) t += k + "=" + v + "\n";
    return t;
}

std::vector<std::string> Args(const e2e::TempDir& dir, const Bad* bad) {
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    if (bad != nullptr)
        for (uint32_t s = 1; s <= 4; ++s)
            if (!bad[s - 1].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(bad[s - 1])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json")});
    return args;
}

// The reports of a run: no error, each socket passed or failed with its one
// line, its factory bad blocks, no rule break, no host memory left.
void ExpectReports(const json& rep, const Row& r, const Bad* bad) {
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    EXPECT_EQ(rep["host_memory"]["outstanding_bytes"], 0);
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["bad_blocks"], json(std::vector<uint32_t>(bad[s - 1].begin(), bad[s - 1].end())));
        EXPECT_EQ(sock["rule_breaks"], json::array());
        const auto f = r.failing.find(s);
        if (f == r.failing.end()) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
            continue;
        }
        EXPECT_FALSE(sock["passed"].get<bool>());
        EXPECT_EQ(sock["failures"], json::array({{{"operation", 6}, {"address", 0}, {"block", 0}, {"page", 0},
                                                  {"expected", 1}}}));
        EXPECT_EQ(std::count(log.begin(), log.end(), f->second), 1) << f->second;
    }
}

class E2eGbbm22 : public ::testing::TestWithParam<Row> {};

TEST_P(E2eGbbm22, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    e2e::TempDir dir;
    const Bytes img = bench::PatternImage(kImageBlocks);
    WriteBytes(dir.File("a.img"), img);  // a short image: the job's window is the whole device
    dir.Write("s.txt", SettingsText(r));
    auto args = Args(dir, r.bad);
    args.insert(args.end(), {"program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, r.failing.empty() ? 0 : 1) << o.out << o.err;
    ExpectReports(json::parse(dir.Read("r.json")), r, r.bad);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), r.layout, r.bad[s - 1], img, !r.failing.count(s)), "");
    }

    if (r.id != 112) return;
    // Block 4 (image block 2) of socket 4 turns bad: a second job over the
    // same devices erases, programs and verifies, and the PCB pages follow
    // the new list (a program alone would have to turn 0 bits into 1 on the
    // map pages). The block itself keeps the first run's data under its marks.
    const std::string record = nandsim::RecordPath(dir.File("d"), 4);
    json rec = json::parse(dir.Read("d/socket4.json"));
    rec["bad_blocks"].push_back(4);
    std::ofstream(record) << rec.dump();
    {  // the dump holds the marks, as the maker writes them
        std::fstream dump(nandsim::ImagePath(dir.File("d"), 4), std::ios::binary | std::ios::in | std::ios::out);
        for (uint64_t p = 0; p < 2; ++p) {
            dump.seekp(static_cast<std::streamoff>((4 * 64 + p) * r.layout.PageBytes() + 2048));
            dump.put(0x00);
        }
    }
    Bad now[4] = {r.bad[0], r.bad[1], r.bad[2], r.bad[3]};
    now[3].insert(4);
    args = Args(dir, nullptr);
    args.insert(args.end(), {"erase", "program", "verify"});
    const e2e::Outcome again = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(again.status, 1) << again.out << again.err << " (socket 3 fails again)";
    ExpectReports(json::parse(dir.Read("r.json")), r, now);
    EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), 4), r.layout, now[3], img, true, {4}), "");
    const Placement pl = Place(r.layout, now[3]);
    Bytes locked(r.layout.PageBytes());
    std::ifstream dump(nandsim::ImagePath(dir.File("d"), 4), std::ios::binary);
    dump.seekg(static_cast<std::streamoff>((uint64_t{pl.pcb[4]} * 64 + 1) * r.layout.PageBytes()));
    dump.read(reinterpret_cast<char*>(locked.data()), static_cast<std::streamsize>(locked.size()));
    const uint32_t r3 = pl.replaced[0].second - 1748, r4 = pl.replaced[1].second - 1748;
    EXPECT_EQ(Bytes(locked.begin() + 4, locked.begin() + 12),
              (Bytes{3, 0, uint8_t(r3), uint8_t(r3 >> 8), 4, 0, uint8_t(r4), uint8_t(r4 >> 8)}))
        << "the locked map lists 3, then 4";
    EXPECT_EQ(pl.replaced[1].second, 2043u) << "4 takes the next block down from the top";
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eGbbm22, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string("Scheme") + std::to_string(info.param.id); });

}  // namespace
