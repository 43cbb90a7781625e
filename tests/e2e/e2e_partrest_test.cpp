// nandhost runs of the Palm (93), MTK MTD (213), Avaya header (267), multi
// style (243), mixed-ECC (259) and block-0 remap-list (261) partition
// schemes: program and verify on fresh device files, a different set of
// factory bad blocks on each socket, then every socket's dump block by
// block against the scheme's model (placed image blocks, generated pages,
// factory marks, 0xFF everywhere else), the failing sockets' reports and
// event-log lines, the others passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "support/partrest_model.h"

namespace {

using namespace partrestmodel;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;
using e2e::Count;
using e2e::WriteBytes;

std::string SettingsText(uint32_t id, const Settings& settings) {
    std::string t = "Bad block handling type=" + std::to_string(id) + "\n";
    for (const auto& [k, v] : settings) t += k + "=" + v + "\n";
    return t;
}

BadSet Blocks(uint32_t first, uint32_t count) {
    BadSet s;
    for (uint32_t b = first; b < first + count; ++b) s.insert(b);
    return s;
}

// What a socket's dump must hold: the factory marks of its bad blocks (0x00
// at byte 2048 of pages 0 and 1), the placed image blocks with the
// generated pages over them, 0xFF everywhere else.
struct Expected {
    const BadSet& bad;
    Placement at;
    Generated pages;
};

std::string DumpDiff(const std::string& path, const Expected& e, const Bytes& img) {
    return dumpwalk::DumpDiff(path, dumpwalk::kThisDevice, {e.bad, e.at, e.pages, img});
}

// A socket that fails: the report's block (the logical block whose
// translation ran out; 0 at power-up) and how much of the image it got
// before (image blocks below `writtenBelow`; 0: nothing).
struct Fail {
    uint32_t block = 0;
    uint32_t writtenBelow = 0;
};

struct Case {
    Row row;
    std::map<uint32_t, Fail> fails;  // beyond the power-up default, per failing socket
};

Row Rebad(const Row& base, const char* name, std::vector<BadSet> bad, std::map<uint32_t, std::string> failing) {
    Row r = base;
    r.name = name;
    for (uint32_t s = 1; s <= 4; ++s) r.bad[s] = bad[s - 1];
    r.failing = std::move(failing);
    return r;
}

// Partition 2 holds 7 data blocks of 10, a tenth partition 6 of 10: the
// header keeps nine entries (entry 1 with Length 7), the tenth partition's
// data is placed, the blocks after each partition's data stay unwritten.
const std::vector<Part>& TenParts() {
    static const std::vector<Part> p = [] {
        std::vector<Part> v = NineParts();
        v[1].length = 7;
        v.push_back({90, 99, 6});
        return v;
    }();
    return p;
}

// AvayaFS from block 80 to the last device block: its End has no block on
// a socket with any bad block.
const std::vector<Part>& ToTheEnd() {
    static const std::vector<Part> p = [] {
        std::vector<Part> v = NineParts();
        v[8].end = kDevBlocks - 1;
        return v;
    }();
    return p;
}

const std::vector<MtkPart> kMtkAtEnd{{0, 2}, {2044, 3}};

std::vector<Case> Cases() {
    const auto avaya = [](const std::vector<Part>& parts) {
        return std::make_pair([parts](const BadSet& b) { return AvayaModel(b, parts); },
                              [parts](const BadSet& b, uint32_t, const Bytes&) { return AvayaPages(b, parts); });
    };
    const auto [tenModel, tenPages] = avaya(TenParts());
    const auto [endModel, endPages] = avaya(ToTheEnd());
    return {
        {*RowNamed("palm 2 2 10 20"), {}},
        // Block 1 bad moves partition 1 too (skip counts from block 0); two
        // bad blocks below its last block push it off the device after
        // data blocks 0 .. 3 went out.
        {Row{"mtk partition 1 at the device end", 213, MtkKeys(kMtkAtEnd), 5, {{}, {}, {1}, {1, 2045}, {2045}},
             [](const BadSet& b) { return MtkModel(b, kMtkAtEnd); }, nullptr,
             {{3, "No good block left on Skt3 for logical block 4"}}},
         {{3, Fail{4, 4}}}},
        {Rebad(*RowNamed("avaya nine partitions"), "avaya nine partitions", {{}, {5}, {1, 45, 89, 90}, {0, 89}},
               {{4, "Block 0 is bad on Skt4"}}),
         {}},
        {Row{"avaya tenth partition", 267, parttest::QmpKeys(TenParts()), 100,
             {{}, {}, {12, 17}, Blocks(200, 41), {95, 99}}, tenModel, tenPages,
             {{3, "To many bad blocks on Skt3, need:42 blocks"}}},
         {}},
        // The header is built at power-up: a socket whose AvayaFS End has no
        // block is reported once and gets nothing; one the base check took
        // out is not reported again.
        {Row{"avaya last partition to the device end", 267, parttest::QmpKeys(ToTheEnd()), 90,
             {{}, {}, {5}, {2047}, {0}}, endModel, endPages,
             {{2, "No good block left on Skt2 for logical block 2047"},
              {3, "No good block left on Skt3 for logical block 2047"},
              {4, "Block 0 is bad on Skt4"}}},
         {{2, Fail{2047, 0}}, {3, Fail{2047, 0}}}},
        {*RowNamed("multi style"), {}},
        {*RowNamed("mixed ecc"), {}},
        {*RowNamed("ecc bl"), {}},
    };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.row.name; }

class E2ePartrest : public ::testing::TestWithParam<Case> {};

TEST_P(E2ePartrest, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Case& c = GetParam();
    const Row& r = c.row;
    e2e::TempDir dir;
    const Bytes img = MakeImage(r.imageBlocks);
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
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        const auto line = r.failing.find(s);
        Expected want{r.bad[s], {}, {}};
        if (line == r.failing.end()) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
            want.at = r.model(r.bad[s]);
            if (r.pages) want.pages = r.pages(r.bad[s], s, img);
        } else {
            const auto f = c.fails.find(s);
            const Fail fail = f == c.fails.end() ? Fail{} : f->second;
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures_total"], 1);
            EXPECT_EQ(sock["failures"], json::array({{{"operation", 6},
                                                      {"address", fail.block << 12},
                                                      {"block", fail.block},
                                                      {"page", 0},
                                                      {"expected", 1}}}));
            EXPECT_EQ(Count(log, line->second), 1u) << line->second;
            for (const auto& [at, l] : r.model(r.bad[s]))
                if (l < fail.writtenBelow) want.at[at] = l;
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), want, img), "");
    }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n;
    bool up = true;
    for (const char* p = info.param.row.name; *p != '\0'; ++p) {
        if (*p == ' ') {
            up = true;
            continue;
        }
        n += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        up = false;
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2ePartrest, ::testing::ValuesIn(Cases()), CaseName);

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The command as a production engineer types it, in a directory holding the
// settings and the image, the devices in a new directory: all four pass and
// socket 2's header gives partition 1 the block its bad block 5 pushed out.
TEST(E2ePartrestCommand, AvayaNinePartitionsWithBlock5BadOnSocket2) {
    e2e::TempDir dir;
    const Bytes img = MakeImage(90);
    WriteBytes(dir.File("avaya.bin"), img);
    std::string settings;
    for (const Part& p : NineParts()) {
        const std::string k = "QMP Partition " + std::to_string(p.start / 10 + 1);
        settings += k + " Start=" + std::to_string(p.start) + "\n" + k + " End=" + std::to_string(p.end) + "\n" + k +
                    " Length=" + std::to_string(p.length) + "\n";
    }
    dir.Write("avaya.txt", settings);
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH,
                                    {"--set", "Bad block handling type=267", "--settings", "avaya.txt", "--image",
                                     "avaya.bin", "--bad", "2:5", "--devices", "out", "--report", "r.json", "program",
                                     "verify"},
                                    dir.Path());
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    for (const char* s : {"1", "2", "3", "4"}) EXPECT_TRUE(rep["sockets"][s]["passed"].get<bool>()) << s;

    Bytes page(kPageBytes);
    std::ifstream(nandsim::ImagePath(dir.File("out"), 2), std::ios::binary)
        .read(reinterpret_cast<char*>(page.data()), kPageBytes);
    EXPECT_EQ(Le32(page.data() + 8), 0u) << "entry 0 offset";
    EXPECT_EQ(Le32(page.data() + 12), 10 * kBlockMainBytes) << "entry 0 length";
    EXPECT_EQ(Le32(page.data() + 16), 11 * kBlockMainBytes) << "entry 0 size";
    EXPECT_EQ(Le32(page.data() + 8 + 28), 11 * kBlockMainBytes) << "entry 1 offset";
    EXPECT_TRUE(page == AvayaHeader({5}, NineParts())) << "the header page of socket 2";
}

// With the image mark check on (the default), the remap page puts ECC byte
// b where the factory mark is looked for: the program stops with 553 before
// any socket is written.
TEST(E2ePartrestCommand, RemapPageWithTheImageMarkCheckOnWritesNothing) {
    const Row& r = *RowNamed("ecc bl");
    e2e::TempDir dir;
    const Bytes img = MakeImage(r.imageBlocks);
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", SettingsText(r.id, parttest::QmpKeys(kBlParts)));
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--settings", dir.File("s.txt"), "--image", dir.File("a.img"),
                                                    "--bad", "2:5", "--devices", dir.File("d"), "--report",
                                                    dir.File("r.json"), "program", "verify"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    const json rep = json::parse(dir.Read("r.json"));
    json program;
    for (const auto& op : rep["operations"])
        if (op["name"] == "program") program = op;
    ASSERT_FALSE(program.is_null()) << rep["operations"];
    ASSERT_FALSE(program["error"].is_null()) << program;
    EXPECT_EQ(program["error"]["code"], 553);
    EXPECT_EQ(program["error"]["file"], "stdnand");
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("Datafile has invalid bad block mark: blk=0, page=0") != std::string::npos;
    }));
    const BadSet none, five{5};
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_FALSE(rep["sockets"][std::to_string(s)]["passed"].get<bool>());
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), Expected{s == 2 ? five : none, {}, {}}, img), "");
    }
}

}  // namespace
