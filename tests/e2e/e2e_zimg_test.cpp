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
#include "support/e2e_run.h"
#include "support/zimg_model.h"

namespace {

using namespace zimgmodel;
using nlohmann::json;
using tablemodel::ImagePage;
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

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

const uint8_t* PageOf(const Bytes& dump, uint32_t block, uint32_t page) {
    return dump.data() + block * kG.BlockBytes() + uint64_t{page} * kG.PageBytes();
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

std::string BadList(const BadSet& bad) {
    std::string t;
    for (uint32_t b : bad) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

// The first page of the dump holding something else ("" when none); bad
// blocks hold what they held fresh.
std::string DumpDiff(const Bytes& dump, const BadSet& bad, const std::map<uint32_t, Bytes>& fresh, const Expected& e,
                     const Bytes& img) {
    if (dump.size() != kG.blocks * kG.BlockBytes()) return "the dump has the wrong size";
    const Bytes ff(kG.PageBytes(), 0xFF);
    for (uint32_t b = 0; b < kG.blocks; ++b) {
        const auto placed = e.at.find(b);
        for (uint32_t p = 0; p < kG.pages; ++p) {
            const uint8_t* got = PageOf(dump, b, p);
            const auto g = e.pages.find({b, p});
            Bytes want = ff;
            if (bad.count(b)) want = Bytes(PageOf(fresh.at(b), 0, p), PageOf(fresh.at(b), 0, p) + kG.PageBytes());
            else if (g != e.pages.end()) want = g->second;
            else if (placed != e.at.end() && placed->second < kImageBlocks) want = ImagePage(kG, img, placed->second, p);
            if (std::memcmp(got, want.data(), kG.PageBytes()) == 0) continue;
            uint32_t i = 0;
            while (got[i] == want[i]) ++i;
            return "block " + std::to_string(b) + " page " + std::to_string(p) + " byte " + std::to_string(i) + ": " +
                   std::to_string(got[i]) + ", expected " + std::to_string(want[i]);
        }
    }
    return "";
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

size_t Count(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

TEST(E2eZimg, ProgramVerifyOnFreshDevicesThenAPowerCycle) {
    e2e::TempDir dir;
    const std::string devices = dir.File("d");
    {
        std::vector<std::string> args;
        for (uint32_t s = 1; s <= 4; ++s)
            if (!kBad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + BadList(kBad[s])});
        args.insert(args.end(), {"--devices", devices, "id"});
        const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
    }
    // The factory bad blocks as the fresh devices hold them.
    std::map<uint32_t, Bytes> fresh[5];
    for (uint32_t s = 1; s <= 4; ++s) {
        const Bytes dump = ReadBytes(nandsim::ImagePath(devices, s));
        ASSERT_EQ(dump.size(), kG.blocks * kG.BlockBytes());
        for (uint32_t b : kBad[s]) {
            fresh[s][b] = Bytes(PageOf(dump, b, 0), PageOf(dump, b, 0) + kG.BlockBytes());
            EXPECT_EQ(PageOf(dump, b, 0)[kG.mainBytes], 0x00);
        }
    }
    const Bytes img = Noise(kG, kImageBlocks);
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", SettingsText());
    auto job = [&](const std::string& debug) {
        return std::vector<std::string>{"--settings", dir.File("s.txt"), "--set", "Debug Messages in Eventlog=" + debug,
                                        "--image", dir.File("a.img"), "--devices", devices, "--report",
                                        dir.File("r.json"), "program", "verify"};
    };

    const e2e::Outcome first = e2e::Run(NANDHOST_PATH, job("0"));
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    {
        const json rep = json::parse(dir.Read("r.json"));
        for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
        EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
        EXPECT_FALSE(rep.contains("run_errors")) << rep["run_errors"];
        const auto log = rep["event_log"].get<std::vector<std::string>>();
        // Fresh devices hold no table: the marks are read.
        EXPECT_EQ(Count(log, "Use BBMARK_DEFAULT BB mark style As error met\n"), 1u);
        EXPECT_GE(Count(log, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 2047 "), 1u);
        EXPECT_GE(Count(log, "BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 2046 "), 1u);
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const json& sock = rep["sockets"][std::to_string(s)];
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
            EXPECT_EQ(sock["rule_breaks"], json::array());
            const Expected want = Model(kG, kBad[s], kParts, kHeads);
            EXPECT_EQ(sock["bad_blocks"], DeviceView(kBad[s], want));
            const Bytes dump = ReadBytes(nandsim::ImagePath(devices, s));
            EXPECT_EQ(DumpDiff(dump, kBad[s], fresh[s], want, img), "");
        }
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
        Bytes dump = ReadBytes(nandsim::ImagePath(devices, 2));
        const uint32_t main = Tables(kBad[2], kG.blocks).first;
        std::fill_n(dump.data() + main * kG.BlockBytes() + kG.mainBytes + 8, 5, uint8_t{0xFF});
        WriteBytes(nandsim::ImagePath(devices, 2), dump);
        std::remove(nandsim::ImagePath(devices, 1).c_str());
    }
    const e2e::Outcome second = e2e::Run(NANDHOST_PATH, job("2"));
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    EXPECT_FALSE(rep.contains("run_errors")) << rep["run_errors"];
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    EXPECT_EQ(Count(log, "BBM Use BBMARK_TABLE BB mark style\n"), 1u);
    EXPECT_EQ(Count(log, "Use BBMARK_DEFAULT BB mark style As error met\n"), 0u);
    EXPECT_EQ(Count(log, "BB-Signature found in device: 4  block: 2047  index: 0"), 1u);
    EXPECT_EQ(Count(log, "BB-Signature found in device: 3  block: 2046  index: 1"), 1u);
    EXPECT_EQ(Count(log, "BB-Signature found in device: 2  block: 2046  index: 1"), 1u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("BB-Signature found", 0) == 0; }),
              3);
    EXPECT_EQ(Count(log, "Fresh and Reprogram devices are mixed 1"), 1u);
    const json& s1 = rep["sockets"]["1"];
    EXPECT_FALSE(s1["passed"].get<bool>());
    EXPECT_EQ(s1["failures"], json::array({{{"operation", 6}, {"address", 0x4242}, {"block", 0x4242 >> 12},
                                            {"page", 0x4242 & 0xFFF}, {"expected", 1}}}));
    for (uint32_t s = 2; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
        EXPECT_EQ(sock["rule_breaks"], json::array());
        // The tables read put the data where the marks did; socket 2's main
        // table page is whole again.
        const Expected want = Model(kG, kBad[s], kParts, kHeads);
        EXPECT_EQ(sock["failures"], json::array());
        EXPECT_EQ(sock["bad_blocks"], DeviceView(kBad[s], want));
        const Bytes dump = ReadBytes(nandsim::ImagePath(devices, s));
        EXPECT_EQ(DumpDiff(dump, kBad[s], fresh[s], want, img), "");
    }
}

}  // namespace
