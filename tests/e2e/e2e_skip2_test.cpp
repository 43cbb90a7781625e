// nandhost runs of the skip schemes where the front end's own part counts:
// the fixed marks "Bad block handling type" 88 makes the algorithm write,
// device files kept from one run to the next, a read-back written out with
// --read-out, and the report of the plain skip variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e10_model.h"
#include "support/e2e_run.h"
#include "support/stdnand_bench.h"

namespace {

using e2e10::DeviceModel;
using e2e10::kPageBytes;
using nlohmann::json;
using Bad = std::set<uint32_t>;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string Loaded(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

json Failure(uint32_t op, uint32_t block, uint32_t page, uint32_t expected) {
    return {{"operation", op}, {"address", block * 4096 + page}, {"block", block}, {"page", page}, {"expected", expected}};
}

// ---------------------------------------------------------------- 88: the algorithm's own marks

const std::vector<Bad> kBad88 = {{12, 700}, {30}, {5}, {12}};
const std::vector<std::string> kBadArgs = {"--bad", "1:12,700", "--bad", "2:30", "--bad", "3:5", "--bad", "4:12"};
constexpr uint32_t kImageBlocks = 40;

std::vector<std::string> Args(const e2e::TempDir& dir, std::vector<std::string> settings) {
    std::vector<std::string> a;
    for (const auto& s : settings) {
        a.push_back("--set");
        a.push_back(s);
    }
    a.insert(a.end(), {"--image", dir.File("a.img")});
    a.insert(a.end(), kBadArgs.begin(), kBadArgs.end());
    a.insert(a.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    return a;
}

// Sockets 1, 2 and 4 pass, socket 3 fails at power-up: block 5 lies in the
// run 0..9 that must be good.
void ExpectVerdicts(const json& r) {
    for (const char* s : {"1", "2", "4"}) {
        EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;
        EXPECT_EQ(r["sockets"][s]["failures"], json::array()) << s;
    }
    EXPECT_FALSE(r["sockets"]["3"]["passed"].get<bool>());
    EXPECT_EQ(r["sockets"]["3"]["failures"], json::array({Failure(6, 5, 2048, 0)}));
    for (const char* s : {"1", "2", "3", "4"}) EXPECT_EQ(r["sockets"][s]["rule_breaks"], json::array()) << s;
    EXPECT_EQ(r["sockets"]["1"]["bad_blocks"], json({12, 700}));
    EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
}

TEST(E2eSkip2, Inventec88MarksEveryPageOfItsBadBlocks) {
    e2e::TempDir dir;
    const auto img = e2e10::SparseImage(kImageBlocks);
    WriteBytes(dir.File("a.img"), img);
    // The same devices after any number of runs.
    std::vector<DeviceModel> want(4);
    for (uint32_t s = 1; s <= 4; ++s) {
        const Bad& bad = kBad88[s - 1];
        want[s - 1].Factory(bad);
        if (s == 3) continue;  // out of the job from power-up: nothing written
        want[s - 1].Skip(img, kImageBlocks, bad);
        e2e10::Marks88(want[s - 1], bad);
    }
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const e2e::Outcome o = e2e::Run(NANDHOST_PATH, Args(dir, {"Bad block handling type=88"}));
        EXPECT_EQ(o.status, 1) << o.err;
        for (uint32_t s = 1; s <= 4; ++s) {
            const bool warned =
                o.err.find("warning: --bad for socket " + std::to_string(s) + " is ignored") != std::string::npos;
            EXPECT_EQ(warned, run == 2) << "socket " << s << ": " << o.err;
        }
        const json r = json::parse(dir.Read("r.json"));
        ExpectVerdicts(r);
        // Block 12 of socket 2 holds logical 12 and 30 of socket 1 logical 29, unmarked.
        // The second run changes socket 1 alone.
        for (uint32_t s = 1; s <= (run == 1 ? 4u : 1u); ++s)
            EXPECT_EQ(Loaded(dir.File("d"), s, want[s - 1]), "") << "socket " << s;
        if (run == 2) break;
        // Page 40 of block 12 on socket 1 loses its marks: the next run must write them again.
        nandsim::SimNand one;
        nandsim::ImageLoad(one, nandsim::ImagePath(dir.File("d"), 1));
        one.PageLoad(12, 40, std::vector<uint8_t>(kPageBytes, 0xFF).data());
        nandsim::ImageSave(one, nandsim::ImagePath(dir.File("d"), 1));
    }
}

// ---------------------------------------------------------------- 140: read-out

// A read-back through the front end, on new devices (no device files: a
// read of erased blocks gives 0xFF, so the read places show against the
// --image bytes the window starts with), written out with --read-out.
TEST(E2eSkip2, ReadBackWritesTheWindowOut) {
    e2e::TempDir dir;
    const std::vector<uint8_t> initial(200 * e2e10::kBlockBytes, 0xA5);
    WriteBytes(dir.File("init.img"), initial);
    const e2e::Outcome o = e2e::Run(
        NANDHOST_PATH, {"--sockets", "1", "--bad", "1:3,105", "--set", "Bad block handling type=140", "--set",
                        "BBM RB: Move Read Blocks=1", "--set", "BBM RB: Read Chip Blocks From=100", "--set",
                        "BBM RB: Total Read Blocks=50", "--image", dir.File("init.img"), "--read-out",
                        dir.File("out.img"), "--report", dir.File("r.json"), "read"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json r = json::parse(dir.Read("r.json"));
    EXPECT_TRUE(r["sockets"]["1"]["passed"].get<bool>());
    const auto want = e2e10::ReadBackLog(false, true, 100, 50);
    EXPECT_EQ(e2e10::LogFrom(r["event_log"].get<std::vector<std::string>>(), want[0], want.size()), want);

    // Device blocks 100..149 into image blocks 0..49, bad 105 left unread
    // (device block 3 is bad, image block 3 is not).
    std::vector<uint32_t> source(2048, skip2::kNone);
    for (uint32_t k = 0; k < 50; ++k)
        if (k != 5) source[k] = 100 + k;
    nandsim::SimNand dev;
    dev.FactoryBadSet(3);
    dev.FactoryBadSet(105);
    const std::vector<uint8_t> out = ReadBytes(dir.File("out.img"));
    EXPECT_EQ(out.size(), 2048 * e2e10::kBlockBytes);
    EXPECT_EQ(e2e10::WindowDiff(out, dev, source, initial), "");
    EXPECT_EQ(out[5 * e2e10::kBlockBytes], 0xA5) << "unread: the --image byte";
    EXPECT_EQ(out[3 * e2e10::kBlockBytes], 0xFF) << "read: erased";
}

// ---------------------------------------------------------------- plain variants

// 181, 278, 251 and 192 are Skip Bad Blocks under other numbers: the same
// report but for the line naming the scheme, and only their own traces.
TEST(E2eSkip2, PlainVariantsReportAsSkipBadBlocks) {
    e2e::TempDir dir;
    WriteBytes(dir.File("a.img"), bench::PatternImage(12));
    struct Variant {
        const char* id;
        const char* name;
        std::vector<std::string> dtors;  // console lines, in order
    };
    const Variant variants[] = {
        {"1", "Skip Bad Blocks", {"BBMgr_Skip: dtor"}},
        {"181", "Skip with Atmel BBM Largepage", {"BBMgr_Skip: dtor"}},
        {"278", "Skip With 3 ByteECC", {"BBMgr_Skip: dtor"}},
        {"251", "Skip BCH24-EC", {"BBMgr_Skip_BCH24EC: dtor", "BBMgr_Skip: dtor"}},
        {"192", "Skip With Monahans ECC", {}},
    };
    json first;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.id);
        const e2e::Outcome o =
            e2e::Run(NANDHOST_PATH, {"--set", std::string("Bad block handling type=") + v.id, "--image",
                                     dir.File("a.img"), "--bad", "1:5,77", "--bad", "2:0", "--bad",
                                     "4:10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,"
                                     "36,37,38,39,40,41,42,43,44,45,46,47,48,49,50",
                                     "--report", dir.File("r.json"), "--console", "program", "verify"});
        EXPECT_EQ(o.status, 1) << o.err;
        json r = json::parse(dir.Read("r.json"));
        std::vector<std::string> log = r["event_log"].get<std::vector<std::string>>();
        const auto line = std::find(log.begin(), log.end(), std::string("Bad blocking scheme = ") + v.name);
        ASSERT_NE(line, log.end());
        log.erase(line);
        r["event_log"] = log;
        if (first.is_null()) {
            first = r;
            EXPECT_FALSE(r["sockets"]["2"]["passed"].get<bool>()) << "block 0 is bad";
            EXPECT_FALSE(r["sockets"]["4"]["passed"].get<bool>()) << "41 bad blocks";
            EXPECT_TRUE(r["sockets"]["1"]["passed"].get<bool>());
            EXPECT_TRUE(r["sockets"]["3"]["passed"].get<bool>());
        } else {
            EXPECT_EQ(r, first);
        }
        // The scheme classes' destructor traces (the framework's own is BadBlockMgr's).
        std::vector<std::string> dtors;
        std::istringstream console(o.err);
        for (std::string l; std::getline(console, l);)
            if (l.rfind("BBMgr_", 0) == 0 && l.size() > 6 && l.compare(l.size() - 6, 6, ": dtor") == 0) dtors.push_back(l);
        EXPECT_EQ(dtors, v.dtors) << o.err;
    }
}

}  // namespace
