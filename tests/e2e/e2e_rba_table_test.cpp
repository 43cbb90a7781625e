// nandhost runs of the reserved-block-area table schemes on this device:
// the fixed table (275), the block-0 table (277) and the proportional table
// (193). Program and verify on fresh device files with a short image (the
// window pads it to the device) and different factory bad blocks on three
// sockets, one clean; then every socket's dump block by block against the
// layout model (tests/support/rba_table_model.h): placed image blocks, the
// table pages and their codes, factory marks, 0xFF everywhere else; and
// the per-socket reports. And 280, whose layout needs 4096 blocks, refused
// on this device with nothing written.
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
#include "support/rba_table_model.h"

namespace {

using namespace rbamodel;
using nlohmann::json;
using tablemodel::ImagePage;
using tablemodel::Noise;

constexpr Geo kG = tablemodel::kThisDevice;

constexpr uint32_t kImageBlocks = 8;

using e2e::WriteBytes;

// Factory bad blocks keep their marks whatever the model places.
std::string DumpDiff(const Bytes& dump, const BadSet& bad, const Expected& e, const Bytes& img) {
    return dumpwalk::DumpDiff(dump, kG, {bad, e.at, e.pages, img, dumpwalk::BadRule::kMarksFirst});
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BadSet Range(uint32_t first, uint32_t last) {
    BadSet s;
    for (uint32_t b = first; b <= last; ++b) s.insert(b);
    return s;
}

// Placed blocks of the image only: the window beyond it is 0xFF, never written.
Expected WithinImage(Expected e) {
    for (auto it = e.at.begin(); it != e.at.end();) it = it->second < kImageBlocks ? std::next(it) : e.at.erase(it);
    return e;
}

struct Row {
    const char* name;
    uint32_t id;
    BadSet bad[5];  // per socket 1 .. 4
    std::function<Expected(const BadSet&)> model;
    std::map<uint32_t, std::string> failing;  // socket -> its event-log line
    // Pinned bytes of one socket's table page: {socket, block, offset, bytes}.
    struct Pin {
        uint32_t socket, block, page, at;
        Bytes bytes;
    };
    std::vector<Pin> pins;
};

std::vector<Row> Rows() {
    const Bytes gf14Zero{0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};
    const Bytes gf13Zero{0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6};
    const Bytes rsZero{0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};
    return {
        {"fixed table",
         275,
         {{}, {}, {5, 1976, 2047}, {3, 1983}, Range(1976, 1982)},
         [](const BadSet& b) { return WithinImage(Expect275(kG, Fixed(2048, 1976, 1984, b))); },
         {{4, "Not enough blocks for bad block table area 4 on DUT1 \n"}},
         {{1, 1976, 0, 0, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF}},
          {2, 1977, 0, 12, {0, 0, 0, 5, 0, 0, 0x07, 0xFE, 0, 0, 0x07, 0xB8, 0, 0, 0x07, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0}},
          {3, 1982, 1, 2048 + 9, gf14Zero},
          {1, 1983, 5, 2048 + 57, gf14Zero}}},
        {"block zero table",
         277,
         {{}, {}, {3, 2047}, {6, 960}, {1}},
         [](const BadSet& b) { return WithinImage(Expect277(kG, BlockZero(2048, 2048, b))); },
         {},
         {{1, 0, 0, 0, {0xA6, 0xA5, 0x92, 0x81, 0, 0, 0, 0, 0xFF, 0x07, 0, 0}},
          {2, 0, 0, 4, {2, 0, 0, 0, 0xFD, 0x07, 0, 0, 3, 0, 0, 0, 0xFE, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
          {1, 0, 1, 528 * 3 + 512, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
          {1, 0, 1, 528 * 3 + 518, rsZero}}},
        {"proportional table",
         193,
         {{}, {}, {5, 2047}, {1952, 1983}, {2, 2000}},
         [](const BadSet& b) { return WithinImage(Expect193(kG, Proportional(2048, 2048, b), b)); },
         {},
         {{1, 1952, 0, 0, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF}},
          {2, 1983, 0, 4, {0, 0, 0, 2, 0, 0, 0x07, 0xFD, 0, 0, 0, 5, 0, 0, 0x07, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0}},
          {3, 1953, 0, 2048 + 25, gf13Zero},
          {3, 1982, 0, 2048 + 57, gf13Zero}}},
    };
}

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class E2eRbaTable : public ::testing::TestWithParam<Row> {};

TEST_P(E2eRbaTable, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    e2e::TempDir dir;
    const Bytes img = Noise(kG, kImageBlocks);
    WriteBytes(dir.File("a.img"), img);
    std::vector<std::string> args = {"--set", "Bad block handling type=" + std::to_string(r.id), "--image",
                                     dir.File("a.img")};
    // 277's units put table bytes at the spare's first byte of block 0's
    // pages, where the image mark check looks (and where the device
    // report's view sees a mark).
    if (r.id == 277) args.insert(args.end(), {"--set", "Check BB Marker In DataFile=0"});
    for (uint32_t s = 1; s <= 4; ++s)
        if (!r.bad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + e2e::List(r.bad[s])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, r.failing.empty() ? 0 : 1) << o.out << o.err;

    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    std::vector<Bytes> dumps(5);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["rule_breaks"], json::array());
        std::vector<uint32_t> reported = sock["bad_blocks"].get<std::vector<uint32_t>>();
        BadSet viewed = r.bad[s];
        if (r.id == 277 && r.failing.count(s) == 0) viewed.insert(0);
        EXPECT_EQ(BadSet(reported.begin(), reported.end()), viewed);
        dumps[s] = ReadBytes(nandsim::ImagePath(dir.File("d"), s));
        const auto f = r.failing.find(s);
        if (f == r.failing.end()) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
            EXPECT_EQ(DumpDiff(dumps[s], r.bad[s], r.model(r.bad[s]), img), "");
        } else {
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures_total"], 1);
            EXPECT_EQ(sock["failures"],
                      json::array({{{"operation", 6}, {"address", 0}, {"block", 0}, {"page", 0}, {"expected", 1}}}));
            EXPECT_EQ(std::count(log.begin(), log.end(), f->second), 1) << f->second;
            // Failed at power-up: nothing written.
            EXPECT_EQ(DumpDiff(dumps[s], r.bad[s], Expected{}, img), "");
        }
    }
    for (const Row::Pin& p : r.pins) {
        SCOPED_TRACE("socket " + std::to_string(p.socket) + " block " + std::to_string(p.block));
        const uint8_t* page = dumps[p.socket].data() + p.block * kG.BlockBytes() + uint64_t{p.page} * kG.PageBytes();
        EXPECT_EQ(Bytes(page + p.at, page + p.at + p.bytes.size()), p.bytes);
        // Every generated page ends in erased bytes past the sector chunks or units.
        const uint32_t tail = r.id == 277 ? 2112 : 2048 + 64;
        EXPECT_TRUE(std::all_of(page + tail, page + kG.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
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

INSTANTIATE_TEST_SUITE_P(Schemes, E2eRbaTable, ::testing::ValuesIn(Rows()), CaseName);

// 280's RBA starts at block 3968: this device of 2048 blocks cannot hold it.
// The job is refused at Initialize and the device files stay as they were.
TEST(E2eRbaTableCommand, TwoEightyRefusesThisDeviceUntouched) {
    e2e::TempDir dir;
    WriteBytes(dir.File("a.img"), Noise(kG, kImageBlocks));
    const e2e::Outcome first = e2e::Run(NANDHOST_PATH, {"--bad", "2:5", "--devices", dir.File("d"), "id"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    std::vector<Bytes> before;
    for (uint32_t s = 1; s <= 4; ++s) before.push_back(ReadBytes(nandsim::ImagePath(dir.File("d"), s)));

    const e2e::Outcome o =
        e2e::Run(NANDHOST_PATH, {"--set", "Bad block handling type=280", "--image", dir.File("a.img"), "--devices",
                                 dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    bool refused = false;
    for (const auto& op : rep["operations"])
        if (!op["error"].is_null()) {
            EXPECT_EQ(op["error"]["code"], 553);
            EXPECT_EQ(op["error"]["message"], "RBA area exceeds device size.");
            refused = true;
        }
    EXPECT_TRUE(refused);
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    for (uint32_t s = 1; s <= 4; ++s)
        EXPECT_TRUE(ReadBytes(nandsim::ImagePath(dir.File("d"), s)) == before[s - 1]) << "socket " << s;
}

}  // namespace
