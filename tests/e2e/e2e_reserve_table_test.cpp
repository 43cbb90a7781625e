// nandhost runs of the reserved-area and boot-area table schemes on this device: the end-of-device
// Hamming table (218), the block-0 read-back table (222), the file-system
// map (11) and the PAN boot-area reserve (127, 169). Program and verify on
// fresh device files with a different set of factory bad blocks on three
// sockets and one clean, then every socket's dump block by block against
// the layout model (placed image blocks, generated pages, factory marks,
// 0xFF everywhere else: the job window is the whole device), the failing
// sockets' reports and lines, the others passed. And 222 across two runs on
// the same devices: the table the first run wrote decides the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/reserve_table_model.h"

namespace {

using namespace tablemodel;
using nlohmann::json;
using Settings = std::vector<std::pair<std::string, std::string>>;

using e2e::Count;
using e2e::WriteBytes;

constexpr Geo kG = kThisDevice;

// Factory bad blocks keep their marks whatever the model places.
std::string DumpDiff(const std::string& path, const BadSet& bad, const Expected& e, const Bytes& img) {
    return dumpwalk::DumpDiff(path, kG, {bad, e.at, e.pages, img, dumpwalk::BadRule::kMarksFirst});
}

std::string SettingsText(uint32_t id, const Settings& settings) {
    std::string t = "Bad block handling type=" + std::to_string(id) + "\n";
    for (const auto& [k, v] : settings) t += k + "=" + v + "\n";
    return t;
}

BadSet Blocks(uint32_t first, uint32_t last) {
    BadSet s;
    for (uint32_t b = first; b <= last; ++b) s.insert(b);
    return s;
}

// Placed blocks of the image only: the window beyond it is 0xFF, never written.
Expected WithinImage(Expected e, uint32_t imageBlocks) {
    for (auto it = e.at.begin(); it != e.at.end();)
        it = it->second < imageBlocks ? std::next(it) : e.at.erase(it);
    return e;
}

struct Fail {
    std::string line;
    uint32_t block = 0;  // of the report (0: at power-up)
};

struct Row {
    const char* name;
    uint32_t id;
    Settings settings;
    uint32_t imageBlocks;
    BadSet bad[5];  // per socket 1 .. 4
    std::function<Expected(const BadSet&, const Bytes& img)> model;
    std::map<uint32_t, Fail> failing;
    bool lexImage = false;
};

const LexKeys kLex{0xAD, 0xDA, 40, 2048, 2, 40};

Settings LexSettings() {
    return {{"Lex: Manufactory ID", "173"}, {"Lex: Device ID", "218"}, {"Lex: Number of Reserved blocks", "40"},
            // Page 0's code block begins with 0x00 where the image mark check looks.
            {"Check BB Marker In DataFile", "0"}};
}

std::vector<Row> Rows() {
    BadSet beyond = Blocks(2, 33);
    beyond.insert(1000);
    return {
        {"hyundai", 218, {}, 8, {{}, {}, {7, 2045}, {2046}, {3, 2044}},
         [](const BadSet& b, const Bytes&) { return WithinImage(HyundaiExpected(kG, b), 8); },
         {{3, {"Not enough blocks for bad block table area 3 on DUT2 \n"}}}},
        {"lexmark", 222, LexSettings(), 8, {{}, {}, {5, 7}, {3}, {6, 2047}},
         [](const BadSet& b, const Bytes& img) { return LexExpected(kG, kLex, b, img, 8); }, {}, true},
        {"file system", 11, {}, 8, {{}, {}, {5, 2008}, {2008, 2009, 2010}, {3}},
         [](const BadSet& b, const Bytes& img) { return FsExpected(kG, 40, b, img, 8); }, {}},
        {"pan no map", 127, {}, 40, {{}, {}, {5, 6, 510}, {5, 511}, Blocks(2, 34)},
         [](const BadSet& b, const Bytes&) { return PanExpected(512, 32, b, 40); },
         {{4, {"Too many bad blocks in SKT4 (33 bad blks)"}}}},
        {"pan no map config", 169, {}, 40, {{}, {}, {5, 6, 510}, {5, 511}, beyond},
         [](const BadSet& b, const Bytes&) { return PanExpected(512, 32, b, 40); }, {}},
    };
}

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class E2eReserveTable : public ::testing::TestWithParam<Row> {};

TEST_P(E2eReserveTable, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    e2e::TempDir dir;
    const Bytes img = r.lexImage ? LexImage(kG, r.imageBlocks) : Noise(kG, r.imageBlocks);
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", SettingsText(r.id, r.settings));
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (uint32_t s = 1; s <= 4; ++s)
        if (!r.bad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + e2e::List(r.bad[s])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, r.failing.empty() ? 0 : 1) << o.out << o.err;

    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["rule_breaks"], json::array());
        const auto f = r.failing.find(s);
        Expected want;
        if (f == r.failing.end()) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
            want = r.model(r.bad[s], img);
        } else {
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures_total"], 1);
            EXPECT_EQ(sock["failures"], json::array({{{"operation", 6},
                                                      {"address", f->second.block << 12},
                                                      {"block", f->second.block},
                                                      {"page", 0},
                                                      {"expected", 1}}}));
            EXPECT_EQ(Count(log, f->second.line), 1u) << f->second.line;
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), r.bad[s], want, img), "");
    }
}

std::string CaseName(const ::testing::TestParamInfo<Row>& info) {
    std::string n;
    bool up = true;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        if (*p == ' ') {
            up = true;
            continue;
        }
        n += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        up = false;
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eReserveTable, ::testing::ValuesIn(Rows()), CaseName);

// 222 across two runs on the same devices. The first, on fresh devices,
// reads the factory marks ("bad block detection" 0) and writes each socket's
// table into block 0. The second, "erase program verify" with "bad block
// detection" 1 and another image, reads those tables at power-up, before the
// erase, and rebuilds the replacements from them: the new image lands where
// the tables say.
TEST(E2eReserveTableCommand, ReadBackTablePowerCycle) {
    e2e::TempDir dir;
    const BadSet bad[5] = {{}, {}, {5, 7}, {3}, {6, 2047}};
    const Bytes first = LexImage(kG, 8);
    Bytes second = Noise(kG, 8, 0x13579BDF);
    {
        const Bytes blank = LexImage(kG, 1);  // the table page's entry list erased
        const uint64_t at = 63 * uint64_t{kG.PageBytes()} + 1024;
        std::memcpy(&second[at], &blank[at], 256);
    }
    WriteBytes(dir.File("first.img"), first);
    WriteBytes(dir.File("second.img"), second);
    dir.Write("s.txt", SettingsText(222, LexSettings()));
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("first.img")};
    for (uint32_t s = 1; s <= 4; ++s)
        if (!bad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + e2e::List(bad[s])});
    args.insert(args.end(), {"--devices", dir.File("d"), "program"});
    const e2e::Outcome o1 = e2e::Run(NANDHOST_PATH, args);
    ASSERT_EQ(o1.status, 0) << o1.out << o1.err;

    const e2e::Outcome o2 =
        e2e::Run(NANDHOST_PATH, {"--settings", dir.File("s.txt"), "--set", "bad block detection=1", "--image",
                                 dir.File("second.img"), "--devices", dir.File("d"), "--report", dir.File("r.json"),
                                 "--console", "erase", "program", "verify"});
    EXPECT_EQ(o2.status, 0) << o2.out << o2.err;
    // The debug console (stderr) shows the scan taking the tables' answer.
    EXPECT_NE(o2.err.find("BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE"), std::string::npos);
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    EXPECT_EQ(Count(log, "BBM Use BBMARK_TABLE BB mark style\n"), 1u);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(rep["sockets"][std::to_string(s)]["passed"].get<bool>());
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), bad[s], LexExpected(kG, kLex, bad[s], second, 8), second),
                  "");
    }
}

}  // namespace
