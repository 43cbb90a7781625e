// nandhost runs of the Voicemate2 management-block schemes (65, 51) and
// the Pantech system-block scheme (118) on fresh device files with a
// different set of factory bad blocks on each socket: every socket's dump
// block by block against the model of the layout (placed image blocks,
// management pages, relocated copies, system pages, factory marks, 0xFF
// everywhere else) and the per-socket report; the work space the
// management copies need, and the front end's --work-space option.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_run.h"
#include "support/pantech_model.h"
#include "support/voicemate_model.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;
using BadSet = std::set<uint32_t>;

constexpr uint32_t kPages = 64, kPageBytes = 2176, kBlocks = 2048;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::string BadList(const BadSet& bad) {
    std::string t;
    for (uint32_t b : bad) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

// The first page of a dump that differs from `want` (physical block ->
// block bytes; absent blocks erased; bad blocks hold their factory marks).
std::string DumpDiff(const std::string& path, const std::map<uint32_t, Bytes>& want, const BadSet& bad) {
    const dumpwalk::Shape shape{kBlocks, kPages, 2048, kPageBytes - 2048};
    const dumpwalk::Blank blank(shape);
    return dumpwalk::FirstDiff(path, shape, [&](uint32_t b, uint32_t p, std::string&) -> const uint8_t* {
        if (bad.count(b) != 0) return p < 2 ? blank.mark.data() : blank.ff.data();
        const auto it = want.find(b);
        return it != want.end() ? it->second.data() + uint64_t{p} * kPageBytes : blank.ff.data();
    });
}

struct Outcome {
    e2e::Outcome run;
    json report;
};

Outcome RunHost(const e2e::TempDir& dir, const std::vector<std::string>& settings, const BadSet bad[5],
                const std::vector<std::string>& extra) {
    std::vector<std::string> args;
    for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
    for (uint32_t s = 1; s <= 4; ++s)
        if (!bad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + BadList(bad[s])});
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--image", dir.File("a.img"), "--devices", dir.File("d"), "--report", dir.File("r.json"),
                             "program", "verify"});
    Outcome o{e2e::Run(NANDHOST_PATH, args), {}};
    o.report = json::parse(dir.Read("r.json"));
    return o;
}

void ExpectAllPassed(const Outcome& o, const BadSet bad[5]) {
    EXPECT_EQ(o.run.status, 0) << o.run.out << o.run.err;
    for (const auto& op : o.report["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    for (uint32_t s = 1; s <= 4; ++s) {
        const json& sock = o.report["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"].get<bool>()) << s << sock;
        EXPECT_EQ(sock["failures"], json::array()) << s;
        EXPECT_EQ(sock["rule_breaks"], json::array()) << s;
        EXPECT_EQ(sock["bad_blocks"].get<std::vector<uint32_t>>(), std::vector<uint32_t>(bad[s].begin(), bad[s].end()));
    }
    EXPECT_EQ(o.report["host_memory"]["outstanding_blocks"], 0);
}

// ---- Voicemate2 ----

struct VmCase {
    const char* name;
    uint32_t id;
    const char* workSpace;
    BadSet bad[5];
};

class E2eVoicemate : public ::testing::TestWithParam<VmCase> {};

TEST_P(E2eVoicemate, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const VmCase& c = GetParam();
    const vmmodel::Plan plan{c.id, c.id == 65 ? 4u : 3u, vmmodel::Geo{}};
    e2e::TempDir dir;
    const Bytes img = vmmodel::TestImage(plan);
    WriteBytes(dir.File("a.img"), img);
    std::vector<std::string> settings{"Bad block handling type=" + std::to_string(c.id)};
    if (c.id == 65) settings.push_back("Voicemate2 - language cnt=4");
    const Outcome o = RunHost(dir, settings, c.bad, {"--work-space", c.workSpace});
    ExpectAllPassed(o, c.bad);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        std::string clash;
        const auto want = vmmodel::Device(plan, c.bad[s], img, &clash);
        ASSERT_EQ(clash, "");
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), want, c.bad[s]), "");
    }
}

// Socket 2: block 66 moves the regions (logical 80's words into physical
// 83); socket 3: a bad block in 1..64, one in area 0's first pair and in
// the skip ranges; socket 4: inside the 80..83 run and the last block.
INSTANTIATE_TEST_SUITE_P(
    Schemes, E2eVoicemate,
    ::testing::Values(VmCase{"S65", 65, "0x1400000", {{}, {}, {66}, {10, 130, 457, 700}, {81, 500, 2047}}},
                      VmCase{"S51", 51, "0x1000000", {{}, {}, {66}, {10, 200, 525, 1900}, {80, 600, 2047}}}),
    [](const ::testing::TestParamInfo<VmCase>& i) { return std::string(i.param.name); });

// Without --work-space the host's 4 MiB cannot hold the copies: the job
// stops with 545 before any socket is touched.
TEST(E2eVoicemateCommand, DefaultWorkSpaceIsTooSmallAndNothingIsWritten) {
    e2e::TempDir dir;
    const Bytes img = vmmodel::TestImage({65, 4, vmmodel::Geo{}});
    WriteBytes(dir.File("a.img"), img);
    const BadSet none[5];
    const Outcome o = RunHost(dir, {"Bad block handling type=65", "Voicemate2 - language cnt=4"}, none, {});
    EXPECT_EQ(o.run.status, 1) << o.run.out << o.run.err;
    bool found = false;
    for (const auto& op : o.report["operations"]) {
        if (op["error"].is_null()) continue;
        EXPECT_EQ(op["error"]["code"], 545) << op;
        EXPECT_EQ(op["error"]["message"].get<std::string>().rfind("Work space too small: the management copies need "
                                                                  "19496960 bytes (140 blocks of 139264 bytes)",
                                                                  0),
                  0u)
            << op;
        found = true;
    }
    EXPECT_TRUE(found);
    const std::map<uint32_t, Bytes> erased;
    for (uint32_t s = 1; s <= 4; ++s)
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), erased, {}), "") << s;
}

TEST(E2eVoicemateCommand, WorkSpaceOptionIsListedAndChecked) {
    const e2e::Outcome help = e2e::Run(NANDHOST_PATH, {"--help"});
    EXPECT_NE(help.out.find("--work-space"), std::string::npos) << help.out;
    for (const char* bad : {"abc", "0", "0x50000000"}) {
        const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--work-space", bad, "--list-schemes"});
        EXPECT_EQ(o.status, 2) << bad << o.err;
        EXPECT_NE(o.err.find("--work-space"), std::string::npos) << bad << o.err;
    }
}

// ---- Pantech ----

// Sizes 100, 200 and 30: socket 2 has 150 (in padding: neither used nor
// recorded) and 500 (recorded in partition 1: 40 1F 00 00), socket 3 the
// first blocks of areas 2 and 3, socket 4 one block in area 1 and one that
// only area 3's map meets.
TEST(E2ePantech, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    using namespace pantechmodel;
    const Sizes z{100, 200, 30};
    const BadSet bad[5] = {{}, {}, {150, 500}, {384, 1024}, {5, 2000}};
    e2e::TempDir dir;
    Bytes img(1054 * kBlockBytes);
    uint32_t x = 0x9E3779B9u;
    for (auto& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    for (uint64_t p = 0; p < uint64_t{1054} * kPages; ++p)
        if (p % kPages < 2) img[p * kPageBytes + 2048] = 0xFF;
    WriteBytes(dir.File("a.img"), img);
    const Outcome o = RunHost(dir,
                              {"Bad block handling type=118", "Pantech_Skip: Boot and DMSS Size (in blocks)=100",
                               "Pantech_Skip: Data 1 Size (in blocks)=200", "Pantech_Skip: Data 2 Size (in blocks)=30"},
                              bad, {});
    ExpectAllPassed(o, bad);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const Model m = MapOf(bad[s], z);
        const Bytes area = SystemArea(m);
        std::map<uint32_t, Bytes> want;
        for (const auto& [phys, logical] : Placed(m, z, 1054))
            want[phys].assign(img.begin() + logical * kBlockBytes, img.begin() + (logical + 1) * kBlockBytes);
        for (uint32_t p = 0; p < 8; ++p) {
            const Bytes page = SystemPage(area, p, kPageBytes);
            std::memcpy(want[0].data() + p * kPageBytes, page.data(), kPageBytes);
        }
        if (s == 2) {
            EXPECT_EQ(m.record[1], std::vector<uint32_t>{500});
            EXPECT_TRUE(m.record[0].empty());
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), want, bad[s]), "");
    }
}

}  // namespace
