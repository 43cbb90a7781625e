// nandhost runs of the mixed-style partition scheme (156): five partitions
// of all four styles programmed on fresh devices, every socket image against
// a model of the placement and the generated table pages, then verify runs
// on the same devices that read the table back at power-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ReedSolomon.h"
#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e10_model.h"
#include "support/e2e_run.h"

namespace {

using e2e10::DeviceModel;
using e2e10::kPageBytes;
using nlohmann::json;
using Bad = std::set<uint32_t>;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDev = 2048, kImageBlocks = 23;

// Device blocks; the image blocks follow from the "no padding" flags.
//   #0  0 .. 3      3 data  skip bb            image 0 .. 2
//   #1  4 .. 11     4 data  BB map skip, no padding, limit 3 (0x00030082)
//                                              image 4 .. 7 -> blocks 8 .. 11 downwards
//   #2  12 .. 1015  4 data  None, no padding, limit 3     image 8 .. 11
//   #3  1016 .. 2039 3 data BB map none, no padding       image 12 .. 14
//   #4  2040 .. 2047 2 data BB map skip                   image 21 .. 22 -> 2046, 2047 downwards
const char* const kSettings =
    "Bad block handling type=156\n"
    "QMP Partition 1 Start=0\nQMP Partition 1 End=3\nQMP Partition 1 Length=3\n"
    "QMP Partition 2 Start=4\nQMP Partition 2 End=11\nQMP Partition 2 Length=4\n"
    "QMP Partition 2 Attribute=0x00030082\n"
    "QMP Partition 3 Start=12\nQMP Partition 3 End=1015\nQMP Partition 3 Length=4\n"
    "QMP Partition 3 Attribute=0x00030080\n"
    "QMP Partition 4 Start=1016\nQMP Partition 4 End=2039\nQMP Partition 4 Length=3\n"
    "QMP Partition 4 Attribute=0xFFFF0083\n"
    "QMP Partition 5 Start=2040\nQMP Partition 5 End=2047\nQMP Partition 5 Length=2\n"
    "QMP Partition 5 Attribute=0xFFFF0002\n";

// Socket 1 clean; socket 2 with a bad block in the table partition's last
// block (a copy the read-back skips); socket 3 over partition #2's limit;
// socket 4 with bad blocks in both map partitions.
const std::vector<Bad> kBad = {{}, {1, 11, 13}, {12, 13, 14, 15}, {1017, 2046}};

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Bytes CheckBytes(const uint8_t* sector) {
    const auto r = rs::Gf1024Roots1To8().Encode(std::vector<uint16_t>(sector, sector + 512));
    Bytes out(10, 0);
    for (uint32_t i = 0; i < 80; ++i)
        if ((r[i / 10] >> (i % 10)) & 1u) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return out;
}

// Page 0 of a map partition's block e on a socket: the image page with the
// socket's 2-bit table in every 528-byte sector and the sector's check bytes.
Bytes TablePage(const uint8_t* source, const Bad& bad, uint32_t e) {
    Bytes out(source, source + kPageBytes);
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* sec = out.data() + 528 * s;
        std::fill(sec, sec + 512, 0xFF);
        if (s == 0)  // sector 0 covers every block of this device
            for (uint32_t x : bad) sec[x / 4] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
        if (s == 0) std::memcpy(sec + 514, e == kDev - 1 ? "Bbt0" : "1tbB", 4);
        if (s == 1) out[1040] = 0x01;
        const Bytes c = CheckBytes(sec);
        std::memcpy(sec + 518, c.data(), 10);
    }
    return out;
}

// The (k + 1)-th good block from `from` upwards or downwards.
uint32_t Good(const Bad& bad, uint32_t from, uint32_t k, int step) {
    for (int64_t b = from;; b += step) {
        if (bad.count(static_cast<uint32_t>(b))) continue;
        if (k-- == 0) return static_cast<uint32_t>(b);
    }
}

// What a socket that passed holds.
DeviceModel Model(const Bytes& img, const Bad& bad) {
    DeviceModel m;
    m.Factory(bad);
    auto place = [&](uint32_t physical, uint32_t logical, uint32_t e, bool table) {
        if (table) m.Program(physical, 0, TablePage(e2e10::ImagePage(img, logical, 0), bad, e).data());
        m.Block(physical, img, logical, table ? std::set<uint32_t>{0} : std::set<uint32_t>{});
    };
    for (uint32_t j = 0; j < 3; ++j) place(Good(bad, 0, j, 1), j, 0, false);
    for (uint32_t j = 0; j < 4; ++j) place(Good(bad, 11, 3 - j, -1), 4 + j, 8 + j, true);
    for (uint32_t j = 0; j < 4; ++j)
        if (!bad.count(12 + j)) place(12 + j, 8 + j, 12 + j, false);
    for (uint32_t j = 0; j < 3; ++j)
        if (!bad.count(1016 + j)) place(1016 + j, 12 + j, 1016 + j, true);
    for (uint32_t j = 0; j < 2; ++j) place(Good(bad, 2047, 1 - j, -1), 21 + j, 2046 + j, true);
    return m;
}

std::string Diff(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool Logged(const json& r, const std::string& line) {
    const auto log = r["event_log"].get<std::vector<std::string>>();
    return std::find(log.begin(), log.end(), line) != log.end();
}

const char* const kTooMany = "There are too many bad blocks(4) in partition#2 on DUT1, only #3 BB allowed\n";
const char* const kFallBack = "Use BBMARK_DEFAULT BB mark style As error met\n";
const char* const kTableRead = "m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n";

class E2eMixedStyle : public ::testing::Test {
protected:
    void SetUp() override {
        m_img = e2e10::SparseImage(kImageBlocks);
        WriteBytes(m_dir.File("a.img"), m_img);
        m_dir.Write("s.txt", kSettings);
    }
    e2e::Outcome Run(std::vector<std::string> extra, std::vector<std::string> jobs) {
        std::vector<std::string> a = {"--settings", m_dir.File("s.txt"), "--image", m_dir.File("a.img"), "--devices",
                                      m_dir.File("d"), "--report", m_dir.File("r.json")};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), jobs.begin(), jobs.end());
        return e2e::Run(NANDHOST_PATH, a);
    }
    json Report() const { return json::parse(m_dir.Read("r.json")); }

    e2e::TempDir m_dir;
    Bytes m_img;
};

TEST_F(E2eMixedStyle, ProgramPlacesEveryStyleAndTheTablesReadBack) {
    // ---- program and verify on fresh devices
    const e2e::Outcome o = Run({"--bad", "2:1,11,13", "--bad", "3:12,13,14,15", "--bad", "4:1017,2046"},
                               {"program", "verify"});
    EXPECT_EQ(o.status, 1) << o.err;
    json r = Report();
    for (const auto& op : r["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    for (const char* s : {"1", "2", "4"}) {
        EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;
        EXPECT_EQ(r["sockets"][s]["failures"], json::array()) << s;
    }
    EXPECT_FALSE(r["sockets"]["3"]["passed"].get<bool>());
    EXPECT_EQ(r["sockets"]["3"]["failures"],
              json::array({{{"operation", 7}, {"address", 0}, {"block", 0}, {"page", 0}, {"expected", 1}}}));
    for (const char* s : {"1", "2", "3", "4"}) EXPECT_EQ(r["sockets"][s]["rule_breaks"], json::array()) << s;
    EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
    EXPECT_TRUE(Logged(r, kTooMany));
    for (const char* line :
         {"Partition#0: start = 0x0, end = 0x3, length = 0x3, (datafile start = #0) style = 0x1, maxBB = #1 [IN BLOCK]\n",
          "Partition#1: start = 0x4, end = 0xB, length = 0x4, (datafile start = #4) NO PADDING style = 0x2, maxBB = #3 "
          "[IN BLOCK]\n",
          "Partition#2: start = 0xC, end = 0x3F7, length = 0x4, (datafile start = #8) NO PADDING style = 0x0, maxBB = "
          "#3 [IN BLOCK]\n",
          "Partition#3: start = 0x3F8, end = 0x7F7, length = 0x3, (datafile start = #12) NO PADDING style = 0x3, maxBB "
          "= #1022 [IN BLOCK]\n",
          "Partition#4: start = 0x7F8, end = 0x7FF, length = 0x2, (datafile start = #15) style = 0x2, maxBB = #6 [IN "
          "BLOCK]\n"})
        EXPECT_TRUE(Logged(r, line)) << line;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const DeviceModel want = s == 3 ? DeviceModel().Factory(kBad[2]) : Model(m_img, kBad[s - 1]);
        EXPECT_EQ(Diff(m_dir.File("d"), s, want), "");
    }

    // ---- verify on all four: socket 3 holds no table, the scan falls back
    // to the factory marks and fails socket 3 again.
    const e2e::Outcome all = Run({"--set", "bad block detection=2", "--console"}, {"verify"});
    EXPECT_EQ(all.status, 1) << all.err;
    r = Report();
    EXPECT_TRUE(Logged(r, kFallBack));
    EXPECT_TRUE(Logged(r, kTooMany));
    for (const char* s : {"1", "2", "4"}) EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;

    // ---- verify on the three that were programmed: their tables serve.
    const e2e::Outcome three = Run({"--set", "bad block detection=2", "--console", "--sockets", "1,2,4"}, {"verify"});
    EXPECT_EQ(three.status, 0) << three.out << three.err;
    r = Report();
    EXPECT_FALSE(Logged(r, kFallBack));
    EXPECT_GE(Count(three.err, kTableRead), 1u);
    // Socket 2's copy in its bad block 11 is no table; nothing else is refused.
    EXPECT_EQ(Count(three.err, "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n"),
              Count(three.err, kTableRead));
    EXPECT_EQ(Count(three.err, "ECC check error"), 0u);

    // ---- one flipped bit in socket 1's copy in block 8 rejects that copy only.
    const e2e::Outcome flip = Run({"--set", "bad block detection=2", "--set", "Error bits allowed in one page=1",
                                   "--console", "--sockets", "1,2,4", "--fault", "1:flip:8:0:800"},
                                  {"verify"});
    EXPECT_EQ(flip.status, 0) << flip.out << flip.err;
    r = Report();
    EXPECT_FALSE(Logged(r, kFallBack));
    const size_t scans = Count(flip.err, kTableRead);
    EXPECT_GE(scans, 1u);
    EXPECT_EQ(Count(flip.err, "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n"), scans);
    for (const char* s : {"1", "2", "4"}) EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;
}

}  // namespace
