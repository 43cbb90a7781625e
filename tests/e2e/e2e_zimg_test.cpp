// nandhost runs of the ZIMG block-head scheme (75) on this device: program
// and verify on fresh device files with a short image (the window pads it to
// the device, so the job reaches the table blocks 2046 and 2047), four
// sockets with different factory bad blocks (one clean, one inside a block
// head's distances, one in a block-head block, one at the top of the device
// where the tables go); every socket's dump block by block against the layout
// model (tests/support/zimg_model.h) and each socket's report. Then a power
// cycle: the second job takes each socket's table from the device, the
// mirror where the main table's signature is gone or its block is bad, and
// fails a fresh socket put among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/zimg_model.h"

namespace {

using namespace zimgmodel;
using nlohmann::json;
using tablemodel::Noise;

constexpr Geo kG = tablemodel::kThisDevice;
constexpr uint32_t kImageBlocks = 24;
// KFS0 at 4 .. 6 with distances for logical 7 .. 10, KFS1 at 16 .. 18 with
// distances for 19 .. 22.
const std::vector<Part> kParts{{0, 3, 3}, {4, 15, 6}, {16, 2045, 5}};
const Heads kHeads{2, 7, 4};

// Socket 2: block 9 is S + 5 of KFS0's partition (distances 3, 4, 6, 7) and
// block 1 moves partition 1. Socket 3: block 17 is a KFS1 copy, 2047 a table
// block. Socket 4: a KFS0 copy and two blocks at the top.
const BadSet kBad[5] = {{}, {}, {1, 9}, {17, 2047}, {5, 2044, 2046}};

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SettingsText() {
    std::string t = "Bad block handling type=75\nCheck BB Marker In DataFile=0\nbad block detection=2\n";
    t += "ZIMG: SwVersion=" + std::to_string(kHeads.version) + "\nZIMG: TotalBlocks=" + std::to_string(kHeads.total) +
         "\n";
    for (uint32_t n = 0; n < 16; ++n) {
        const Part p = n < kParts.size() ? kParts[n] : Part{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        const std::string k = "QMP Partition " + std::to_string(n + 1);
        t += k + " Start=" + std::to_string(p.start) + "\n" + k + " End=" + std::to_string(p.end) + "\n" + k +
             " Length=" + std::to_string(p.length) + "\n";
    }
    return t;
}

// The first page of socket s's device file holding something else ("" when
// none); the factory bad blocks keep their marks in pages 0 and 1 and stay
// 0xFF after.
std::string DumpDiff(const e2e::TempDir& dir, uint32_t s, const Expected& e, const Bytes& img) {
    return dumpwalk::DumpDiff(nandsim::ImagePath(dir.File("d"), s), kG,
                              {kBad[s], e.at, e.pages, img, dumpwalk::BadRule::kMarksFirst});
}

// The report's bad blocks are the device's view: the factory bad blocks and
// every block whose spare byte 0 of page 0 or 1 is no longer 0xFF. The
// generated pages carry sector code byte 0 there, so the table and block-head
// blocks count too (the table read-back, not the marks, serves the next job).
json DeviceView(const BadSet& bad, const Expected& e) {
    BadSet view = bad;
    for (const auto& [at, page] : e.pages)
        if (at.second < 2 && page[kG.mainBytes] != 0xFF) view.insert(at.first);
    return json(std::vector<uint32_t>(view.begin(), view.end()));
}

TEST(E2eZimg, ProgramVerifyOnFreshDevicesThenAPowerCycle) {
    e2e::TempDir dir;
    const Bytes img = Noise(kG, kImageBlocks);
    e2e::WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", SettingsText());
    std::map<uint32_t, BadSet> bad;
    for (uint32_t s = 1; s <= 4; ++s) bad[s] = kBad[s];
    auto checkRun = [](const e2e::HostRun& r) {
        for (const auto& op : r.rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
        EXPECT_EQ(r.rep["host_memory"]["outstanding_blocks"], 0);
        EXPECT_FALSE(r.rep.contains("run_errors")) << r.rep["run_errors"];
    };

    const e2e::HostRun first =
        e2e::Nandhost(dir, bad, {"--set", "Debug Messages in Eventlog=0"}, {"program", "verify"});
    EXPECT_EQ(first.o.status, 0) << first.o.out << first.o.err;
    checkRun(first);
    // Fresh devices hold no table: the marks are read.
    EXPECT_EQ(e2e::Count(first.log, "Use BBMARK_DEFAULT BB mark style As error met\n"), 1u);
    EXPECT_GE(e2e::Count(first.log, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 2047 "), 1u);
    EXPECT_GE(e2e::Count(first.log, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 2046 "), 1u);
    for (uint32_t s = 1; s <= 4; ++s) {
        e2e::ExpectSocket(first, s, {});
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = first.rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["rule_breaks"], json::array());
        const Expected want = Model(kG, kBad[s], kParts, kHeads);
        EXPECT_EQ(sock["bad_blocks"], DeviceView(kBad[s], want));
        EXPECT_EQ(DumpDiff(dir, s, want, img), "");
    }
    // The distances the model gives the socket with a bad block at S + 5, and
    // the table blocks of the socket with bad blocks at the top.
    EXPECT_EQ(Distances(kBad[2], 4, 4), (std::vector<uint32_t>{3, 4, 6, 7}));
    EXPECT_EQ(Tables(kBad[4], kG.blocks), (std::pair<uint32_t, uint32_t>{2047, 2045}));

    // The power cycle. Socket 2's main table has lost its signature (set to
    // 0xFF, so the second program needs no 0 bit to become 1): its mirror
    // serves. Socket 3 reads its main table at index 1, 2047 being bad.
    // Socket 1 is a fresh device put among them.
    {
        Bytes dump = ReadBytes(nandsim::ImagePath(dir.File("d"), 2));
        const uint32_t main = Tables(kBad[2], kG.blocks).first;
        std::fill_n(dump.data() + main * kG.BlockBytes() + kG.mainBytes + 8, 5, uint8_t{0xFF});
        e2e::WriteBytes(nandsim::ImagePath(dir.File("d"), 2), dump);
        std::remove(nandsim::ImagePath(dir.File("d"), 1).c_str());
    }
    const e2e::HostRun second = e2e::Nandhost(dir, {}, {"--set", "Debug Messages in Eventlog=2"}, {"program", "verify"});
    EXPECT_EQ(second.o.status, 1) << second.o.out << second.o.err;
    checkRun(second);
    const auto& log = second.log;
    EXPECT_EQ(e2e::Count(log, "BBM Use BBMARK_TABLE BB mark style\n"), 1u);
    EXPECT_EQ(e2e::Count(log, "Use BBMARK_DEFAULT BB mark style As error met\n"), 0u);
    EXPECT_EQ(e2e::Count(log, "BB-Signature found in device: 4  block: 2047  index: 0"), 1u);
    EXPECT_EQ(e2e::Count(log, "BB-Signature found in device: 3  block: 2046  index: 1"), 1u);
    EXPECT_EQ(e2e::Count(log, "BB-Signature found in device: 2  block: 2046  index: 1"), 1u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("BB-Signature found", 0) == 0; }),
              3);
    EXPECT_EQ(e2e::Count(log, "Fresh and Reprogram devices are mixed 1"), 1u);
    e2e::ExpectSocket(second, 1, {{6, 0x4242, 1}});
    for (uint32_t s = 2; s <= 4; ++s) {
        e2e::ExpectSocket(second, s, {});
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = second.rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["rule_breaks"], json::array());
        // The tables read put the data where the marks did; socket 2's main
        // table page is whole again.
        const Expected want = Model(kG, kBad[s], kParts, kHeads);
        EXPECT_EQ(sock["bad_blocks"], DeviceView(kBad[s], want));
        EXPECT_EQ(DumpDiff(dir, s, want, img), "");
    }
}

}  // namespace
