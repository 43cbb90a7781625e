// nandhost runs of the HiFFS schemes (163, 214) and the WSP table scheme
// (148) on this device: program and verify on fresh device files with
// different factory bad blocks per socket and an image shorter than the
// device, then every socket's dump against the layout's model (translation,
// map-table or table pages per socket, factory marks only on bad blocks,
// 0xFF everywhere else) and every socket's report. The whole-device window
// pads the image with 0xFF: 148's table blocks still get their pages, 214's
// replacement area stays empty.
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
#include "support/hiffs_model.h"
#include "support/stdnand_bench.h"

namespace {

using namespace hiffsmodel;
using nlohmann::json;

constexpr uint32_t kImageBlocks = 16, kPages = 64, kPageBytes = 2176, kDevBlocks = 2048;
using Want = std::map<std::pair<uint32_t, uint32_t>, Bytes>;

std::string List(const Bad& bad) {
    std::string t;
    for (uint32_t b : bad) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

const uint8_t* ImagePage(const Bytes& img, uint32_t block, uint32_t page) {
    static const Bytes ff(kPageBytes, 0xFF);
    const uint64_t at = (uint64_t{block} * kPages + page) * kPageBytes;
    return at < img.size() ? img.data() + at : ff.data();
}

// Image block n written to `physical` (its erased pages are not written).
void PutImageBlock(Want& want, const Bytes& img, uint32_t n, uint32_t physical) {
    if (n >= kImageBlocks) return;
    for (uint32_t p = 0; p < kPages; ++p) want[{physical, p}] = Bytes(ImagePage(img, n, p), ImagePage(img, n, p) + kPageBytes);
}

// What socket `bad` holds under scheme `id`.
Want Model(uint32_t id, const Bad& bad, const Bytes& img) {
    Want want;
    if (id == 163) {
        Adi l;
        l.boot = 4;
        const AdiPlacement pl = PlaceAdi(l, bad);
        for (uint32_t n = 0; n < kImageBlocks; ++n)
            if (n < l.boot || n >= 8) PutImageBlock(want, img, n, pl.Physical(l, n));
        for (uint32_t c = 0; c < 2; ++c) want[{pl.mapBlocks[c], 0}] = AdiMapPage(l, pl, c, 0);
    } else if (id == 214) {
        const Td l;
        const TdPlacement pl = PlaceTd(l, bad);
        for (uint32_t n = 0; n < kImageBlocks; ++n) PutImageBlock(want, img, n, pl.Physical(l, n));
        for (const auto& [blk, seq] : {std::pair{pl.upper, 0u}, std::pair{pl.lower, 1u}}) {
            Bytes page(kPageBytes, 0xFF);
            const Bytes t = MapTable(pl.table, seq, 0);
            std::copy(t.begin(), t.end(), page.begin());
            want[{blk, 0}] = page;
        }
    } else {
        const Wsp l;
        const WspPlacement pl = PlaceWsp(l, bad);
        for (uint32_t n = 0; n < kImageBlocks; ++n) {
            const auto r = pl.replaced.find(n);
            PutImageBlock(want, img, n, r != pl.replaced.end() ? r->second : n);
        }
        for (const auto& [logical, physical] : {std::pair{2047u, pl.table0}, std::pair{2046u, pl.table1}})
            for (uint32_t p : {0u, 3u, 4u}) want[{physical, p}] = WspTablePage(l, pl, p, ImagePage(img, logical, p));
    }
    return want;
}

std::string DumpDiff(const std::string& path, const Bad& bad, const Want& want) {
    return dumpwalk::PagesDiff(path, dumpwalk::kThisDevice, bad, want);
}

struct Row {
    uint32_t id;
    std::vector<std::string> settings;
};

void PrintTo(const Row& r, std::ostream* os) { *os << "scheme " << r.id; }

class E2eHiffsWsp : public ::testing::TestWithParam<Row> {};

TEST_P(E2eHiffsWsp, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    // Socket 1 a data block; 2 a block of the reserved area; 3 clean; 4 the
    // boot area, a data block and a map block's place.
    const std::vector<Bad> bad = {{10}, {2046}, {}, {3, 12, 2007}};
    e2e::TempDir dir;
    const Bytes img = bench::PatternImage(kImageBlocks);
    std::ofstream(dir.File("a.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    std::string settings = "Bad block handling type=" + std::to_string(r.id) + "\n";
    for (const std::string& s : r.settings) settings += s + "\n";
    dir.Write("s.txt", settings);
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (uint32_t s = 1; s <= 4; ++s)
        if (!bad[s - 1].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(bad[s - 1])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    EXPECT_EQ(rep["host_memory"]["outstanding_bytes"], 0);
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
        EXPECT_EQ(sock["failures"], json::array());
        EXPECT_EQ(sock["rule_breaks"], json::array());
        EXPECT_EQ(sock["bad_blocks"], json(std::vector<uint32_t>(bad[s - 1].begin(), bad[s - 1].end())));
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), bad[s - 1], Model(r.id, bad[s - 1], img)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eHiffsWsp,
                         ::testing::Values(Row{163, {"HiFFS Version=0", "BootCode SizeBlock=4"}}, Row{214, {}},
                                           Row{148, {"Bad Block Table Size=40", "Bit Mask Table Size=256"}}),
                         [](const ::testing::TestParamInfo<Row>& info) { return "Scheme" + std::to_string(info.param.id); });

}  // namespace
