// nandhost runs of the NR remap-table schemes (108, 201, 230, 233, 248) and
// the boot-ROM scheme (225) on this device: program and verify on fresh
// device files with different factory bad blocks on each socket, then every
// socket's dump block by block against a model of the layout (image blocks
// on their own numbers, listed ones on their replacements, the table page,
// factory marks, 0xFF everywhere else), the failing socket's report and
// event-log line, the others passed.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/nrtable_model.h"
#include "support/stdnand_bench.h"

namespace {

using e2e::WriteBytes;

using namespace nrmodel;
using nlohmann::json;

constexpr uint32_t kPages = 64, kPageBytes = 2176, kDevBlocks = 2048, kImageBlocks = 6, kN = 16;

struct Row {
    const char* name;
    uint32_t id;
    std::vector<std::string> settings;
    Code code;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"monahans", 108, {"MON: Number of Reserved blocks=16", "Spare area=1"}, Code::kSixByte},
        {"atmel ecc", 201, {"MON: Number of Reserved blocks=16", "Spare area=1"}, Code::kAtmelInOrder},
        {"internal ecc", 230, {"MON: Number of Reserved blocks=16", "Spare area=1"}, Code::kBlank},
        {"internal ecc v2", 233, {"MON: Number of Reserved blocks=16", "Spare area=1"}, Code::kSixByte},
        {"bch ecc", 248, {"MON: Number of Reserved blocks=16", "Spare area=1"}, Code::kBchSwappedCopy},
        {"boot rom", 225, {"RBA area: Number of blocks=16"}, Code::kBchAsHeld},
    };
    return rows;
}

// Socket 1 clean; 2 with an image block and a pool block bad; 3 with N + 1
// bad blocks; 4 with two image blocks, one far block and the pool's top.
const std::vector<uint32_t> kBad[5] = {
    {}, {}, {3, 2040}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}, {1, 5, 900, 2047}};
constexpr uint32_t kFailing = 3;

std::string List(const std::vector<uint32_t>& v) {
    std::string t;
    for (uint32_t b : v) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

// Device block -> the image block it holds, on a passing socket.
std::map<uint32_t, uint32_t> Placement(const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> at;
    const auto rep = Replacements(bad, Pool{kN, kDevBlocks});
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const auto it = std::find(bad.begin(), bad.end(), l);
        at[it == bad.end() ? l : rep[static_cast<size_t>(it - bad.begin())]] = l;
    }
    return at;
}

// The first byte of the dump that differs from the model ("" when none).
std::string DumpDiff(const std::string& path, const std::vector<uint32_t>& bad, bool passed, const Bytes& img,
                     const Bytes& table) {
    const auto at = passed ? Placement(bad) : std::map<uint32_t, uint32_t>{};
    const dumpwalk::Blank blank(dumpwalk::kThisDevice);
    return dumpwalk::FirstDiff(path, dumpwalk::kThisDevice, [&](uint32_t b, uint32_t p, std::string&) {
        if (std::find(bad.begin(), bad.end(), b) != bad.end()) return p < 2 ? blank.mark.data() : blank.ff.data();
        const auto placed = at.find(b);
        if (placed == at.end()) return blank.ff.data();
        if (placed->second == 0 && p == kPages - 1) return table.data();
        return img.data() + (uint64_t{placed->second} * kPages + p) * kPageBytes;
    });
}

class E2eNrTable : public ::testing::TestWithParam<Row> {};

TEST_P(E2eNrTable, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    e2e::TempDir dir;
    const Bytes img = bench::PatternImage(kImageBlocks);
    WriteBytes(dir.File("a.img"), img);
    std::string settings = "Bad block handling type=" + std::to_string(r.id) + "\n";
    for (const std::string& s : r.settings) settings += s + "\n";
    dir.Write("s.txt", settings);
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (uint32_t s = 1; s <= 4; ++s)
        if (!kBad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(kBad[s])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, 1) << o.out << o.err;

    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    const Bytes imagePage(img.begin() + (kPages - 1) * kPageBytes, img.begin() + kPages * kPageBytes);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["rule_breaks"].empty()) << sock["rule_breaks"];
        const bool passed = s != kFailing;
        if (passed) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
        } else {
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures"], json::array({{{"operation", 6},
                                                      {"address", 0},
                                                      {"block", 0},
                                                      {"page", 0},
                                                      {"expected", 1}}}));
            EXPECT_EQ(std::count(log.begin(), log.end(),
                                 std::string("Found too many bad blocks: 17, on DUT3, max allowed is 16 \n")),
                      1);
        }
        const Bytes table = TablePage(kThis, imagePage, kBad[s], Pool{kN, kDevBlocks}, r.code);
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), kBad[s], passed, img, table), "");
    }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string n;
    for (const char* p = info.param.name; *p != '\0'; ++p) n += *p == ' ' ? '_' : *p;
    return n;
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eNrTable, ::testing::ValuesIn(Rows()), RowName);

// The command as a production engineer types it: all four pass and socket
// 2's table page begins with block 5's replacement and the pool block 2047.
TEST(E2eNrTableCommand, MonahansWithBlocks5And2047BadOnSocket2) {
    e2e::TempDir dir;
    WriteBytes(dir.File("img.bin"), bench::PatternImage(4));
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH,
                                    {"--set", "Bad block handling type=108", "--set", "MON: Number of Reserved blocks=16",
                                     "--set", "Spare area=1", "--image", "img.bin", "--bad", "2:5,2047", "--devices",
                                     "out", "--report", "r.json", "program", "verify"},
                                    dir.Path());
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const char* s : {"1", "2", "3", "4"}) EXPECT_TRUE(rep["sockets"][s]["passed"].get<bool>()) << s;
    Bytes head(12);
    std::ifstream f(nandsim::ImagePath(dir.File("out"), 2), std::ios::binary);
    f.seekg(static_cast<std::streamoff>((kPages - 1) * kPageBytes));
    f.read(reinterpret_cast<char*>(head.data()), 12);
    EXPECT_EQ(head, (Bytes{0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFE, 0x07, 0xFF, 0x07, 0xFF, 0xFF}));
}

}  // namespace
