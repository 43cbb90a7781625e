// nandhost runs of the SG bad-block table schemes on this device (272, 244,
// 227): program and verify on fresh device files with a short image (the
// window pads it to the device, so the job reaches the table blocks 2046
// and 2047), four sockets with different bad blocks, one clean; every
// socket's dump block by block against the layout model
// (tests/support/sg_bbt_model.h). The factory bad blocks carry the mark at
// spare byte 48 too, where these schemes' scan looks. And 272 across a
// power cycle: the second job takes each socket's table from the device,
// the mirror where the main header lacks "BBT", and fails a fresh socket
// put among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/sg_bbt_model.h"

namespace {

using namespace sgmodel;
using nlohmann::json;
using tablemodel::ImagePage;
using tablemodel::Noise;

constexpr Geo kG = tablemodel::kThisDevice;

constexpr uint32_t kImageBlocks = 12;

using e2e::WriteBytes;

// Factory bad blocks are left out (the table schemes mark them themselves).
std::string DumpDiff(const Bytes& dump, const BadSet& bad, const Expected& e, const Bytes& img) {
    return dumpwalk::DumpDiff(dump, kG, {bad, e.at, e.pages, img, dumpwalk::BadRule::kSkip});
}

const std::vector<Part> kParts{{0, 3, 3}, {4, 7, 3}, {8, 2045, 3}};

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint8_t* PageOf(Bytes& dump, uint32_t block, uint32_t page) {
    return dump.data() + block * kG.BlockBytes() + uint64_t{page} * kG.PageBytes();
}

std::string SettingsText(uint32_t id) {
    std::string t = "Bad block handling type=" + std::to_string(id) + "\nCheck BB Marker In DataFile=0\n";
    if (id == 227) return t;
    for (uint32_t n = 0; n < 16; ++n) {
        const Part p = n < kParts.size() ? kParts[n] : Part{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        const std::string k = "QMP Partition " + std::to_string(n + 1);
        t += k + " Start=" + std::to_string(p.start) + "\n" + k + " End=" + std::to_string(p.end) + "\n" + k +
             " Length=" + std::to_string(p.length) + "\n" + k + " Attribute=0\n";
    }
    return t;
}

// Fresh devices with factory bad blocks, their marks at spare bytes 0 and 48.
void FreshDevices(const e2e::TempDir& dir, const BadSet bad[5]) {
    std::vector<std::string> args;
    for (uint32_t s = 1; s <= 4; ++s)
        if (!bad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + e2e::List(bad[s])});
    args.insert(args.end(), {"--devices", dir.File("d"), "id"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    for (uint32_t s = 1; s <= 4; ++s) {
        if (bad[s].empty()) continue;
        Bytes dump = ReadBytes(nandsim::ImagePath(dir.File("d"), s));
        for (uint32_t b : bad[s])
            for (uint32_t p = 0; p < 2; ++p) PageOf(dump, b, p)[kG.mainBytes + 48] = 0x00;
        WriteBytes(nandsim::ImagePath(dir.File("d"), s), dump);
    }
}

Expected WithinImage(Expected e) {
    for (auto it = e.at.begin(); it != e.at.end();)
        it = it->second < kImageBlocks || it->second >= kG.blocks - 2 ? std::next(it) : e.at.erase(it);
    return e;
}

struct Row {
    const char* name;
    uint32_t id;
    BadSet bad[5];
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class E2eSgBbt : public ::testing::TestWithParam<Row> {};

TEST_P(E2eSgBbt, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    e2e::TempDir dir;
    FreshDevices(dir, r.bad);
    const Bytes img = Noise(kG, kImageBlocks);
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", SettingsText(r.id));
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--settings", dir.File("s.txt"), "--image", dir.File("a.img"),
                                                    "--devices", dir.File("d"), "--report", dir.File("r.json"),
                                                    "program", "verify"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
        EXPECT_EQ(sock["rule_breaks"], json::array());
        const Bytes dump = ReadBytes(nandsim::ImagePath(dir.File("d"), s));
        EXPECT_EQ(DumpDiff(dump, r.bad[s], WithinImage(Model(r.id, kG, r.bad[s], kParts)), img), "");
    }
}

std::vector<Row> Rows() {
    return {
        {"partitions bch", 272, {{}, {}, {2, 2047}, {5, 9}, {2046, 2045}}},
        {"partitions hamming", 244, {{}, {1}, {}, {4, 2047}, {10}}},
        {"whole device hamming", 227, {{}, {3}, {2047}, {}, {6, 7}}},
    };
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

INSTANTIATE_TEST_SUITE_P(Schemes, E2eSgBbt, ::testing::ValuesIn(Rows()), CaseName);

// 272 across a power cycle. The second program verify ("bad block
// detection" 2) takes each socket's table from its device: socket 2's main
// header has lost its "BBT" (set to 0xFF, so the second program needs no 0
// bit to become 1) and its mirror serves; socket 1 is a fresh device put
// among them and fails with address 0x4242. Where the data lands follows the
// tables read.
TEST(E2eSgBbtCommand, SecondJobTakesTheTablesLeftOnTheDevices) {
    e2e::TempDir dir;
    const BadSet bad[5] = {{}, {}, {2, 9}, {5}, {12}};
    FreshDevices(dir, bad);
    const Bytes img = Noise(kG, kImageBlocks);
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", SettingsText(272));
    const std::vector<std::string> job = {"--settings", dir.File("s.txt"), "--set", "bad block detection=2",
                                          "--image", dir.File("a.img"), "--devices", dir.File("d"),
                                          "--report", dir.File("r.json"), "program", "verify"};
    const e2e::Outcome first = e2e::Run(NANDHOST_PATH, job);
    ASSERT_EQ(first.status, 0) << first.out << first.err;

    {
        Bytes dump = ReadBytes(nandsim::ImagePath(dir.File("d"), 2));
        const auto [t, u] = Tables(bad[2], kG.blocks);
        ASSERT_EQ(t, kG.blocks - 1);
        for (uint32_t p : {0u, 2u}) std::fill_n(PageOf(dump, t, p), 3, uint8_t{0xFF});
        WriteBytes(nandsim::ImagePath(dir.File("d"), 2), dump);
        // Socket 1: a fresh device.
        std::remove(nandsim::ImagePath(dir.File("d"), 1).c_str());
    }
    const e2e::Outcome second = e2e::Run(NANDHOST_PATH, job);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(log.begin(), log.end(), "BBM Use BBMARK_TABLE BB mark style\n"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Fresh and Reprogram devices are mixed 3"), 1);
    const json& s1 = rep["sockets"]["1"];
    EXPECT_FALSE(s1["passed"].get<bool>());
    EXPECT_EQ(s1["failures"], json::array({{{"operation", 6}, {"address", 0x4242}, {"block", 0x4242 >> 12},
                                            {"page", 0x4242 & 0xFFF}, {"expected", 1}}}));
    for (uint32_t s = 2; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(rep["sockets"][std::to_string(s)]["passed"].get<bool>());
        // Socket 2's header pages are whole again: this job wrote them over
        // the erased bytes.
        const Expected want = WithinImage(Model(272, kG, bad[s], kParts));
        const Bytes dump = ReadBytes(nandsim::ImagePath(dir.File("d"), s));
        EXPECT_EQ(DumpDiff(dump, bad[s], want, img), "");
    }
}

}  // namespace
