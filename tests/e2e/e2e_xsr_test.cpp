// nandhost runs of the XSR replacement schemes on this device: 77 and 172
// program and verify fresh device files with different factory bad blocks
// on each socket (one clean, a bad block in the locked area, bad blocks at
// both ends of the RBA, and for 172 a bad block in the boot area), then
// every socket's dump is compared block by block with the layout's model
// (image blocks and replacements, the six PCB blocks' pages in the
// 2112-byte layout with the page's last 64 bytes 0xFF, factory marks only on
// bad blocks, 0xFF everywhere else) and the reports; a separate verify job
// reads the PCB blocks back; a socket whose boot area holds too many bad
// blocks fails alone. 262 has no layout here and refuses before any device
// is touched.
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
#include "support/stdnand_bench.h"
#include "support/xsr_model.h"

namespace {

using namespace xsrmodel;
using nlohmann::json;
using Bad = std::set<uint32_t>;

constexpr uint32_t kImageBlocks = 16;

Layout ThisDevice(uint32_t scheme) {
    Layout l;
    l.scheme = scheme;
    l.uba = scheme == 172 ? 0 : 1;
    l.unlocked = 600, l.rbaStart = 2000, l.rbaSize = 48, l.boot = 2;
    return l;
}

std::string List(const Bad& bad) {
    std::string t;
    for (uint32_t b : bad) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

// The first page of the dump that differs from the model ("" when none).
// `written` false: the device must hold nothing but its factory marks.
std::string DumpDiff(const std::string& path, const Layout& l, const Bad& bad, const Bytes& img, bool written) {
    std::map<std::pair<uint32_t, uint32_t>, Bytes> want;
    const Placement pl = Place(l, bad);
    if (written) {
        want = PcbPages(l, pl);
        // The whole-device window: the image, then 0xFF (erased pages).
        for (uint32_t n = 0; n < kImageBlocks; ++n) {
            if (l.scheme == 172 && n >= l.boot && n < 8) continue;  // not programmed
            for (uint32_t p = 0; p < l.pages; ++p) {
                const auto at = img.begin() + static_cast<std::ptrdiff_t>((uint64_t{n} * l.pages + p) * l.PageBytes());
                want[{pl.Physical(l, n), p}] = Bytes(at, at + l.PageBytes());
            }
        }
    }
    return dumpwalk::PagesDiff(path, dumpwalk::Shape{l.devBlocks, l.pages, l.mainBytes, l.spareBytes}, bad, want);
}

struct Files {
    e2e::TempDir dir;
    Bytes img = bench::PatternImage(kImageBlocks);

    explicit Files(const Layout& l) {
        std::ofstream(dir.File("a.img"), std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
        std::string settings;
        for (const auto& [k, v] : l.Keys()) settings += k + "=" + v + "\n";
        dir.Write("s.txt", settings);
    }
    e2e::Outcome Run(const std::vector<Bad>& bad, const std::vector<std::string>& jobs, const std::string& report) {
        std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
        for (uint32_t s = 1; s <= 4; ++s)
            if (!bad[s - 1].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(bad[s - 1])});
        args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File(report)});
        args.insert(args.end(), jobs.begin(), jobs.end());
        return e2e::Run(NANDHOST_PATH, args);
    }
    json Report(const std::string& name) const { return json::parse(dir.Read(name)); }
};

void ExpectCleanReport(const json& rep) {
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    EXPECT_EQ(rep["host_memory"]["outstanding_bytes"], 0);
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(rep["sockets"][std::to_string(s)]["rule_breaks"], json::array()) << s;
}

class E2eXsr : public ::testing::TestWithParam<uint32_t> {};

TEST_P(E2eXsr, ProgramVerifyThenVerifyMatchesTheModel) {
    const uint32_t scheme = GetParam();
    const Layout l = ThisDevice(scheme);
    // Socket 1 clean; 2 a locked-area bad block; 3 bad blocks at both ends
    // of the RBA, inside it and in the unlocked area; 4 both areas and, for
    // 172, the boot area.
    const std::vector<Bad> bad = {{}, {5}, {700, 2000, 2002, 2047}, {scheme == 172 ? 1u : 3u, 9, 650, 2046}};
    Files f(l);
    const e2e::Outcome o = f.Run(bad, {"program", "verify"}, "r.json");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json rep = f.Report("r.json");
    ExpectCleanReport(rep);
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
        EXPECT_EQ(sock["failures"], json::array());
        EXPECT_EQ(sock["bad_blocks"], json(std::vector<uint32_t>(bad[s - 1].begin(), bad[s - 1].end())));
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(f.dir.File("d"), s), l, bad[s - 1], f.img, true), "");
    }
    // The dumps show each bad block with exactly its marks while the same
    // block on the other sockets holds data (blocks 9 and 650 of socket
    // 4). The separate verify reads the PCB blocks back (a page spoiled there
    // would fail it): the run passes on the devices as they are.
    const e2e::Outcome v = f.Run(bad, {"verify"}, "v.json");
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    const json vrep = f.Report("v.json");
    ExpectCleanReport(vrep);
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(vrep["sockets"][std::to_string(s)]["passed"].get<bool>()) << s;
    // Spoil one bit of socket 2's locked PCB header in its dump: the verify
    // job now reports exactly that socket.
    const Placement pl = Place(l, bad[1]);
    {
        std::fstream d(nandsim::ImagePath(f.dir.File("d"), 2), std::ios::binary | std::ios::in | std::ios::out);
        const uint64_t at = (uint64_t{pl.pcb[4]} * l.pages) * l.PageBytes() + 40;  // a 0xFF byte of the header
        d.seekp(static_cast<std::streamoff>(at));
        d.put(static_cast<char>(0xFE));
    }
    const e2e::Outcome w = f.Run(bad, {"verify"}, "w.json");
    EXPECT_NE(w.status, 0);
    const json wrep = f.Report("w.json");
    for (uint32_t s = 1; s <= 4; ++s) {
        const json& sock = wrep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["passed"].get<bool>(), s != 2) << s;
        if (s != 2) continue;
        ASSERT_EQ(sock["failures"].size(), 1u) << sock;
        EXPECT_EQ(sock["failures"][0]["operation"], 5);
        EXPECT_EQ(sock["failures"][0]["block"], l.ImageArea(2048) + 4) << "the logical locked PCB block";
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eXsr, ::testing::Values(77u, 172u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Scheme" + std::to_string(info.param);
                         });

// 172 with seven bad blocks in the boot area of socket 3: that socket fails
// with the boot-area line and is left untouched; the others are programmed.
TEST(E2eXsrBoot, TooManyBootAreaBadBlocksFailOneSocket) {
    const Layout l = ThisDevice(172);
    const std::vector<Bad> bad = {{}, {}, {1, 2, 3, 4, 5, 6, 7}, {}};
    Files f(l);
    const e2e::Outcome o = f.Run(bad, {"program"}, "r.json");
    EXPECT_NE(o.status, 0);
    const json rep = f.Report("r.json");
    ExpectCleanReport(rep);
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    const std::string line =
        "There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on DUT3 \n";
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["passed"].get<bool>(), s != 3);
        if (s == 3) {
            ASSERT_EQ(sock["failures"].size(), 1u) << sock;
            EXPECT_EQ(sock["failures"][0]["operation"], 6);
            EXPECT_EQ(sock["failures"][0]["address"], 0);
            EXPECT_EQ(sock["failures"][0]["expected"], 1);
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(f.dir.File("d"), s), l, bad[s - 1], f.img, s != 3), "");
    }
}

// 262 on this device's 2048-byte main areas: refused at initialize, before
// any device is touched.
TEST(E2eXsrRefused, Scheme262RefusesThisDevicesPages) {
    Layout l = ThisDevice(262);
    const std::vector<Bad> bad = {{}, {5}, {}, {2047}};
    Files f(l);
    const e2e::Outcome o = f.Run(bad, {"program", "verify"}, "r.json");
    EXPECT_NE(o.status, 0);
    const json rep = f.Report("r.json");
    ExpectCleanReport(rep);
    json err;
    for (const auto& op : rep["operations"])
        if (!op["error"].is_null()) err = op["error"];
    ASSERT_FALSE(err.is_null()) << rep["operations"];
    EXPECT_EQ(err["code"], 552) << err;
    EXPECT_EQ(err["message"], "Under development.") << err;
    EXPECT_EQ(rep["operations"][0]["name"], "initialize");
    for (uint32_t s = 1; s <= 4; ++s)
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(f.dir.File("d"), s), l, bad[s - 1], f.img, false), "") << s;
}

}  // namespace
