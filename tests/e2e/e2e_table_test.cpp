// nandhost runs of the table schemes: Motorola NAND (174) programmed and
// verified from a short image onto fresh devices with different factory
// bad blocks on the four sockets (the window reaches the system blocks at
// the end of the logical range), every socket's dump against the layout
// model; Samsung Windows CE style (16) refused on this 8-bit device.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/dump_walk.h"
#include "support/e2e_run.h"
#include "support/motorola_model.h"
#include "support/stdnand_bench.h"

namespace {

using motomodel::Bad;
using nlohmann::json;

constexpr uint32_t kPages = 64, kPageBytes = 2176, kMainBytes = 2048;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::string List(const Bad& bad) {
    std::string t;
    for (uint32_t b : bad) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

// The first page of the dump that holds something else than the model
// ("" when none): image blocks on their physical blocks, the system
// blocks' pages, the factory marks of the bad blocks, 0xFF elsewhere.
std::string DumpDiff(const std::string& path, const Bad& bad, const std::vector<uint8_t>& img, uint32_t imageBlocks) {
    const motomodel::Geo g;
    std::map<uint64_t, const uint8_t*> want;  // block * 64 + page
    std::deque<std::vector<uint8_t>> generated;  // stays where it is as it grows
    for (uint32_t l = 0; l < imageBlocks; ++l)
        for (uint32_t p = 0; p < kPages; ++p)
            want[uint64_t{motomodel::Physical(g, bad, l)} * kPages + p] = img.data() + (uint64_t{l} * kPages + p) * kPageBytes;
    for (uint32_t n = 0; n < 5; ++n) {
        const uint32_t at = motomodel::Physical(g, bad, g.D() - 5 + n);
        const auto pages = motomodel::SystemPages(g, bad, n);
        for (uint32_t p = 0; p < pages.size(); ++p) {
            generated.push_back(pages[p]);
            want[uint64_t{at} * kPages + p] = generated.back().data();
        }
    }
    std::vector<uint8_t> mark(kPageBytes, 0xFF), ff(kPageBytes, 0xFF);
    mark[kMainBytes] = 0x00;
    for (uint32_t b : bad)
        for (uint32_t p = 0; p < 2; ++p) want[uint64_t{b} * kPages + p] = mark.data();
    return dumpwalk::FirstDiff(path, dumpwalk::Shape{g.m, kPages, kMainBytes, kPageBytes - kMainBytes},
                               [&](uint32_t b, uint32_t p, std::string&) {
                                   const auto it = want.find(uint64_t{b} * kPages + p);
                                   return it != want.end() ? it->second : ff.data();
                               });
}

// Socket 1 none; socket 2 data blocks 10 and 20 with the pool's first block
// bad (entries 1 and 2); socket 3 data block 7 and the top block (every
// system block one down); socket 4 data block 5, a pool block (table 00, no
// map entry) and block 2046.
TEST(E2eTable, MotorolaFromAShortImageOnFourSockets) {
    const std::vector<Bad> bad = {{}, {10, 20, 2003}, {7, 2047}, {5, 2005, 2046}};
    constexpr uint32_t kImageBlocks = 24;
    e2e::TempDir dir;
    const std::vector<uint8_t> img = bench::PatternImage(kImageBlocks);
    WriteBytes(dir.File("a.img"), img);
    std::vector<std::string> args = {"--set", "Bad block handling type=174", "--image", dir.File("a.img")};
    for (uint32_t s = 1; s <= 4; ++s)
        if (!bad[s - 1].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(bad[s - 1])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) {
        EXPECT_TRUE(op["error"].is_null()) << op;
        EXPECT_EQ(op["result"], 0) << op;
    }
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
        EXPECT_EQ(sock["failures"], json::array());
        EXPECT_EQ(sock["rule_breaks"], json::array());
        EXPECT_EQ(sock["bad_blocks"], json(std::vector<uint32_t>(bad[s - 1].begin(), bad[s - 1].end())));
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), bad[s - 1], img, kImageBlocks), "");
    }
}

TEST(E2eTable, SamsungWindowsCeRefusesThisDeviceUntouched) {
    e2e::TempDir dir;
    WriteBytes(dir.File("a.img"), bench::PatternImage(4));
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--set", "Bad block handling type=16", "--image", dir.File("a.img"),
                                                    "--bad", "2:9", "--devices", dir.File("d"), "--report",
                                                    dir.File("r.json"), "program", "verify"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    ASSERT_FALSE(rep["operations"].empty());
    const json& init = rep["operations"][0];
    EXPECT_EQ(init["name"], "initialize");
    ASSERT_FALSE(init["error"].is_null()) << init;
    EXPECT_EQ(init["error"]["code"], 553);
    EXPECT_EQ(init["error"]["file"], "BBMgr_SamMS");
    EXPECT_EQ(init["error"]["message"],
              "Samsung Windows CE style needs a 16-bit device: its block information does not fit an 8-bit bus");
    for (const auto& op : rep["operations"]) EXPECT_NE(op["name"], "program") << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::string path = nandsim::ImagePath(dir.File("d"), s);
        if (!std::filesystem::exists(path)) continue;
        nandsim::SimNand dev;
        nandsim::ImageLoad(dev, path);
        // Only the factory marks of socket 2's block 9.
        EXPECT_EQ(dev.StoredPages(), s == 2 ? 2u : 0u);
    }
}

}  // namespace
