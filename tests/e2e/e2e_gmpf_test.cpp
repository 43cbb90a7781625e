// nandhost runs of the 16-partition controller schemes 289 (Xilinx table
// pages) and 257 (on-chip ECC from a start block): program and verify on
// fresh device files with different factory bad blocks per socket, every
// socket's dump block by block against a model (the partition walk, the
// table pages of 289 on their placed blocks, factory marks, 0xFF everywhere
// else), the failing sockets' reports and lines; then verify with a flipped
// spare bit below and above 257's on-chip ECC start block.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Compute512Xil.h"
#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/partrest_model.h"

namespace {

using namespace partrestmodel;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;
using e2e::Count;
using e2e::ExpectSocket;
using e2e::HostRun;
using e2e::List;
using e2e::Report;
using e2e::WriteBytes;

std::string SettingsText(uint32_t id, const Settings& settings) {
    std::string t = "Bad block handling type=" + std::to_string(id) + "\n";
    for (const auto& [k, v] : settings) t += k + "=" + v + "\n";
    return t;
}

BadSet Range(uint32_t first, uint32_t last) {
    BadSet s;
    for (uint32_t b = first; b <= last; ++b) s.insert(b);
    return s;
}

// What a socket's dump holds: image blocks on their device blocks (pages
// past the image erased), generated pages, factory marks of the bad blocks
// (0x00 at byte 2048 of pages 0 and 1), 0xFF everywhere else.
struct Model {
    const BadSet& bad;
    Placement at;
    Generated pages;
};

std::string DumpDiff(const std::string& path, const Model& m, const Bytes& img) {
    return dumpwalk::DumpDiff(path, dumpwalk::kThisDevice, {m.bad, m.at, m.pages, img});
}

// 289's table page of a socket: the two-bit table of its bad blocks, the
// record at 2056, the ECC of the four 512-byte units at 2100.
Bytes TablePage(const BadSet& bad, bool main) {
    Bytes page(kPageBytes, 0xFF);
    for (uint32_t x : bad) page[x / 4] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
    const Bytes rec = main ? Bytes{'B', 'b', 't', '0', 1, 0xFF, 0xFF} : Bytes{'1', 't', 'b', 'B', 1, 0xFF, 0xFF};
    std::copy(rec.begin(), rec.end(), page.begin() + 2056);
    for (uint32_t j = 0; j < 4; ++j) {
        const Ecc3 e = Compute512_Xil(std::span<const uint8_t, 512>(page.data() + 512 * j, 512));
        std::copy(e.begin(), e.end(), page.begin() + 2100 + 3 * j);
    }
    return page;
}

HostRun Nandhost(const e2e::TempDir& dir, uint32_t id, const Settings& settings, const std::map<uint32_t, BadSet>& bad,
                 const std::vector<std::string>& more, const std::vector<std::string>& jobs) {
    dir.Write("s.txt", SettingsText(id, settings));
    return e2e::Nandhost(dir, bad, more, jobs);
}

// ---------------------------------------------------------------- 257

const std::vector<Part> kIeccParts{{0, 9, 6}, {10, 19, 6}, {95, 104, 8}};

Settings IeccSettings() {
    Settings s = parttest::QmpKeys(kIeccParts);
    s.push_back({"Internal ECC Starting Block #", "100"});
    return s;
}

// Socket 4 has five bad blocks in partition 1 (four spare): it fails at
// power-up, the others hold their partitions around their own bad blocks.
TEST(E2eGmpf, Iecc257ProgramVerifyPerSocketThenSpareFlipsAroundTheEccStart) {
    e2e::TempDir dir;
    const Bytes img = MakeImage(103);
    WriteBytes(dir.File("a.img"), img);
    const std::map<uint32_t, BadSet> bad = {{1, {3, 150}}, {2, {12, 13}}, {3, {96, 99}}, {4, {1, 2, 4, 5, 7}}};
    const HostRun r = Nandhost(dir, 257, IeccSettings(), bad, {}, {"program", "verify"});
    EXPECT_EQ(r.o.status, 1) << r.o.out << r.o.err;
    for (const auto& op : r.rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(Count(r.log, "Not enough blocks in partition 0 on DUT4 \n"), 1u);
    // The module's view of the bad blocks, and its map of them.
    EXPECT_EQ(Count(r.log, "Skt3 bad blocks= < 2> 96, 99,"), 1u);
    EXPECT_EQ(Count(r.log, "SKT:1, Blocks mapped 150 --> 150"), 1u);
    EXPECT_EQ(Count(r.log, "SKT:2, Blocks mapped 12 --> 14"), 1u);
    for (uint32_t s = 1; s <= 4; ++s) {
        const BadSet& b = bad.at(s);
        EXPECT_EQ(r.rep["sockets"][std::to_string(s)]["bad_blocks"], json(std::vector<uint32_t>(b.begin(), b.end())));
        if (s == 4) {
            ExpectSocket(r, s, {{6, 0, 1}});
            EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), Model{b, {}, {}}, img), "");
            continue;
        }
        ExpectSocket(r, s, {});
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), Model{b, QmpModel(b, kIeccParts), {}}, img), "")
            << "socket " << s;
    }

    // Verify leaves the spare out from block 100 on: a spare bit read
    // inverted passes there on socket 1 and fails at block 99 on socket 2.
    const uint32_t bit = (kMainBytes + 9) * 8 + 3;
    const HostRun v = Nandhost(dir, 257, IeccSettings(), {},
                           {"--sockets", "1,2", "--fault", "1:flip:100:5:" + std::to_string(bit), "--fault",
                            "2:flip:99:5:" + std::to_string(bit)},
                           {"verify"});
    EXPECT_EQ(v.o.status, 1) << v.o.out << v.o.err;
    ExpectSocket(v, 1, {});
    const json& f = v.rep["sockets"]["2"];
    ASSERT_GE(f["failures_total"].get<int>(), 1) << f;
    EXPECT_EQ(f["failures"][0]["operation"], 5);
    EXPECT_EQ(f["failures"][0]["block"], 99);
    EXPECT_EQ(f["failures"][0]["page"], 5);
}

// ---------------------------------------------------------------- 289

const std::vector<Part> kXilParts{{0, 9, 6}, {2040, 2047, 2}};

// A short image: the job window pads it to the device, so the job reaches
// logical 2046 and 2047. With "BBT Enabled" 0 each socket gets its own two
// table pages on its placed blocks: 2046 bad moves the mirror to 2045, 2047
// bad the main table to 2046 and the mirror to 2045, a table partition bad
// up to its top block leaves no mirror and fails the socket.
TEST(E2eGmpf, Xilinx289WritesEachSocketsTablePagesOnItsPlacedBlocks) {
    e2e::TempDir dir;
    const Bytes img = MakeImage(6);
    WriteBytes(dir.File("a.img"), img);
    const std::map<uint32_t, BadSet> bad = {{1, {2046}}, {2, {2047, 4}}, {3, Range(2040, 2046)}, {4, {3}}};
    Settings settings = parttest::QmpKeys(kXilParts);
    settings.push_back({"BBT Enabled", "0"});
    const HostRun r = Nandhost(dir, 289, settings, bad, {}, {"program", "verify"});
    EXPECT_EQ(r.o.status, 1) << r.o.out << r.o.err;
    for (const auto& op : r.rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    const std::map<uint32_t, std::pair<uint32_t, uint32_t>> tables = {
        {1, {2047, 2045}}, {2, {2046, 2045}}, {4, {2047, 2046}}};
    for (uint32_t s = 1; s <= 4; ++s) {
        const BadSet& b = bad.at(s);
        const std::string path = nandsim::ImagePath(dir.File("d"), s);
        if (s == 3) {
            ExpectSocket(r, s, {{6, 0, 1}, {6, 7, 0x4444}});
            EXPECT_EQ(Count(r.log, "Not enough blocks in partition 1 on DUT3 \n"), 1u);
            EXPECT_EQ(Count(r.log, "Too many bad (7) blocks in partition 1 on DUT3"), 1u);
            EXPECT_EQ(DumpDiff(path, Model{b, {}, {}}, img), "");
            continue;
        }
        ExpectSocket(r, s, {});
        Model m{b, QmpModel(b, {kXilParts[0]}), {}};
        const auto [mainAt, mirrorAt] = tables.at(s);
        m.pages[{mainAt, 0}] = TablePage(b, true);
        m.pages[{mirrorAt, 0}] = TablePage(b, false);
        EXPECT_EQ(DumpDiff(path, m, img), "") << "socket " << s;
    }
    EXPECT_EQ(Count(r.log, "Mapped socket: 2  BB/PP-table blocks to: 2046 "), 1u);
    EXPECT_EQ(Count(r.log, "Mapped socket: 1  BB/PP-table mirror to: 2045 "), 1u);
    EXPECT_EQ(Count(r.log, "Mapped socket: 2  BB/PP-table mirror to: 2045 "), 1u);
    // Program and verify each ask for page 0 of the two blocks.
    EXPECT_EQ(Count(r.log, "PageDataGet Blk:2047 P:0 S:2176 BBT-enabled? 0"), 2u);
    EXPECT_EQ(Count(r.log, "PageDataGet Blk:2046 P:0 S:2176 BBT-enabled? 0"), 2u);
}

// "BBT Enabled" 1: the table partition is walked like the others and page 0
// of the two top blocks is the image's (erased past this short image).
TEST(E2eGmpf, Xilinx289WithTheTableInTheImageWalksEveryPartition) {
    e2e::TempDir dir;
    const Bytes img = MakeImage(6);
    WriteBytes(dir.File("a.img"), img);
    const std::vector<Part> parts{{0, 9, 6}, {2044, 2047, 3}};
    const std::map<uint32_t, BadSet> bad = {{1, {2045}}, {2, {0}}, {4, {5}}};
    Settings settings = parttest::QmpKeys(parts);
    settings.push_back({"BBT Enabled", "1"});
    const HostRun r = Nandhost(dir, 289, settings, bad, {}, {"program", "verify"});
    EXPECT_EQ(r.o.status, 1) << r.o.out << r.o.err;
    EXPECT_EQ(Count(r.log, "Block 0 is bad on Skt2"), 1u);
    for (uint32_t s = 1; s <= 4; ++s) {
        const BadSet b = bad.count(s) ? bad.at(s) : BadSet{};
        const std::string path = nandsim::ImagePath(dir.File("d"), s);
        if (s == 2) {
            ExpectSocket(r, s, {{6, 0, 1}});
            EXPECT_EQ(DumpDiff(path, Model{b, {}, {}}, img), "");
            continue;
        }
        ExpectSocket(r, s, {});
        EXPECT_EQ(DumpDiff(path, Model{b, QmpModel(b, parts), {}}, img), "") << "socket " << s;
    }
    EXPECT_EQ(Count(r.log, "PageDataGet Blk:2046 P:0 S:2176 BBT-enabled? 1"), 2u);
    EXPECT_EQ(Count(r.log, "SKT:1, Blocks mapped 2045 --> 2046"), 1u);
    EXPECT_EQ(Count(r.log, "SKT:4, Blocks mapped 5 --> 6"), 1u);
}

}  // namespace
