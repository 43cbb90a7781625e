// nandhost runs of the GBBM 2 schemes on this device: scheme 28 programs and
// verifies fresh device files with different factory bad blocks on each
// socket (locked area, unlocked area, RBA), then every socket's dump is
// compared block by block with the layout's model (the image from the UBA
// start with its replacements, the three PCB blocks' pages laid over the
// 0xFF the whole-device window pads the short image with, factory marks only
// on bad blocks, 0xFF everywhere else) and the per-socket reports. Scheme 33
// programs the image area and stops at its first PCB page.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_run.h"
#include "support/gbbm2_model.h"
#include "support/stdnand_bench.h"

namespace {

using namespace gbbm2model;
using nlohmann::json;
using Bad = std::set<uint32_t>;

constexpr uint32_t kImageBlocks = 6;

Layout ThisDevice() {
    Layout l;
    l.devBlocks = 2048, l.pages = 64, l.mainBytes = 2048, l.spareBytes = 128;
    l.uba = 2, l.unlocked = 600, l.rbaStart = 2000, l.rbaSize = 48;
    return l;
}

std::string List(const Bad& bad) {
    std::string t;
    for (uint32_t b : bad) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

// The first page of the dump that differs from the model ("" when none).
// `pcb` false: only the image area is written.
std::string DumpDiff(const std::string& path, const Layout& l, const Bad& bad, const Bytes& img, bool pcb) {
    std::map<std::pair<uint32_t, uint32_t>, Bytes> want;
    const Placement pl = Place(l, bad);
    const Bytes ff(l.PageBytes(), 0xFF);
    if (pcb)
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t p = 0; p < 2; ++p) want[{pl.pcb[k], p}] = UpcbPage(l, pl, k, p, ff, true);
    for (uint32_t n = 0; n < kImageBlocks; ++n) {
        uint32_t phys = l.uba + n;
        for (const auto& [b, r] : pl.replaced)
            if (b == phys) {
                phys = r;
                break;
            }
        for (uint32_t p = 0; p < l.pages; ++p) {
            const auto at = img.begin() + static_cast<std::ptrdiff_t>((uint64_t{n} * l.pages + p) * l.PageBytes());
            want[{phys, p}] = Bytes(at, at + l.PageBytes());
        }
    }
    return dumpwalk::PagesDiff(path, dumpwalk::Shape{l.devBlocks, l.pages, l.mainBytes, l.spareBytes}, bad, want);
}

struct Row {
    const char* name;
    uint32_t id;
    uint32_t location;
};

class E2eGbbm2 : public ::testing::TestWithParam<Row> {};

TEST_P(E2eGbbm2, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    const Layout l = ThisDevice();
    const Bad bad[4] = {{5, 700}, {2000, 2001, 2047}, {}, {3, 599, 600, 2046}};
    e2e::TempDir dir;
    const Bytes img = bench::PatternImage(kImageBlocks);
    std::ofstream(dir.File("a.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    std::string settings;
    for (const auto& [k, v] : r.id == 28 ? UpcbKeys(l, r.location) : l.Keys()) settings += k + "=" + v + "\n";
    dir.Write("s.txt", settings);
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (uint32_t s = 1; s <= 4; ++s)
        if (!bad[s - 1].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(bad[s - 1])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    const json rep = json::parse(dir.Read("r.json"));
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    EXPECT_EQ(rep["host_memory"]["outstanding_bytes"], 0);
    if (r.id == 28) {
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
        const auto log = rep["event_log"].get<std::vector<std::string>>();
        const std::string line = r.location == 5 ? "Error: m_LPCB_Location = 5 is larger than 2"
                                                 : "m_LPCB_Location=0, Next block after UPCB#2";
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    } else {
        EXPECT_NE(o.status, 0) << o.out << o.err;
        json err;
        for (const auto& op : rep["operations"])
            if (op["name"] == "program") err = op["error"];
        ASSERT_FALSE(err.is_null()) << rep["operations"];
        EXPECT_EQ(err["code"], 552) << err;
        EXPECT_EQ(err["message"], "Under development.") << err;
    }
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["bad_blocks"], json(std::vector<uint32_t>(bad[s - 1].begin(), bad[s - 1].end())));
        EXPECT_EQ(sock["rule_breaks"], json::array());
        if (r.id == 28) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), l, bad[s - 1], img, r.id == 28), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eGbbm2,
                         ::testing::Values(Row{"28, location 0", 28, 0}, Row{"28, location 5", 28, 5},
                                           Row{"33 stops at its PCB pages", 33, 0}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return "Scheme" + std::to_string(info.param.id) + "Location" +
                                    std::to_string(info.param.location);
                         });

}  // namespace
