// nandhost runs of the PocketMory scheme (111): program and verify on fresh
// device files, factory bad blocks in the pairs, the TOC, the reserved area
// and partitions 4, 5 and 7 on different sockets, then every socket's dump
// against a model of the layout (one-to-one blocks, pairs, replacements
// from the reserved area, the context page on the first good slot, factory
// marks, 0xFF everywhere else) and each socket's report.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e10_model.h"
#include "support/e2e_run.h"
#include "support/pocketmory_model.h"

namespace {

using nlohmann::json;
using namespace pocketmodel;

constexpr pocketmodel::Layout kLayout = LayoutFor(e2e10::kBlocks);

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// What a socket that passed holds.
e2e10::DeviceModel Model(const Bytes& img, const std::set<uint32_t>& bad) {
    e2e10::DeviceModel m;
    m.Factory(bad);
    const Bytes context = ContextPage(Record(kLayout, bad), e2e10::kPageBytes);
    for (const auto& [logical, physical] : Placement(kLayout, bad)) {
        if (logical != kLayout[4].start) {
            m.Block(physical, img, logical);
            continue;
        }
        m.Program(physical, 0, context.data());
        m.Block(physical, img, logical, {0});
    }
    return m;
}

TEST(E2ePocketmory, ProgramVerifyOnFourSocketsMatchesTheLayout) {
    e2e::TempDir dir;
    Bytes img = e2e10::SparseImage(kImageBlocks);
    // The reserved area holds no image data.
    std::fill(img.begin() + uint64_t{kLayout[5].start} * e2e10::kBlockBytes,
              img.begin() + uint64_t{kLayout[6].start} * e2e10::kBlockBytes, 0xFF);
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", SettingsText(Keys(kLayout)));
    // Socket 2: a bad pair and a bad reserved block; 3: the TOC's first
    // block and a block each of partitions 4 and 7; 4: the first block of a
    // context slot, a data block of partition 7 and one of its tail above
    // half the device.
    const std::vector<std::set<uint32_t>> bad = {{}, {}, {10, 40}, {4, 17, 50}, {26, 53, 1500}};
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--settings", dir.File("s.txt"), "--image", dir.File("a.img"),
                                                    "--devices", dir.File("d"), "--report", dir.File("r.json"),
                                                    "--bad", "2:10,40", "--bad", "3:4,17,50", "--bad",
                                                    "4:26,53,1500", "program", "verify"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json r = json::parse(dir.Read("r.json"));
    for (const auto& op : r["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    for (const char* s : {"1", "2", "3", "4"}) {
        EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;
        EXPECT_EQ(r["sockets"][s]["failures"], json::array()) << s;
        EXPECT_EQ(r["sockets"][s]["rule_breaks"], json::array()) << s;
    }
    EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        nandsim::SimNand dev;
        nandsim::ImageLoad(dev, nandsim::ImagePath(dir.File("d"), s));
        EXPECT_EQ(Model(img, bad[s]).Diff(dev), "");
    }
    // The replacements, spelled out: 17 and 50 on reserved blocks 32 and 33
    // of socket 3, 53 on 32 of socket 4 (1500 takes entry 1 there).
    EXPECT_EQ(Placement(kLayout, bad[3]).at(17), 32u);
    EXPECT_EQ(Placement(kLayout, bad[3]).at(50), 33u);
    EXPECT_EQ(Placement(kLayout, bad[4]).at(53), 32u);
    EXPECT_EQ(Placement(kLayout, bad[3]).at(4), 5u);
}

}  // namespace
