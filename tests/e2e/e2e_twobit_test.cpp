// nandhost runs of the two-bit table partition schemes (234, 220, 173): an
// image programmed onto four fresh sockets with different factory bad
// blocks, every socket image against a model of the placement and the
// table pages; then jobs on the programmed devices whose power-up reads the
// tables back, a fresh device among them, and the factory-mark scan for
// comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e10_model.h"
#include "support/e2e_run.h"
#include "support/twobit_model.h"

namespace {

using e2e10::DeviceModel;
using e2e10::kBlockBytes;
using e2e10::kPageBytes;
using nlohmann::json;
using Bad = std::set<uint32_t>;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint32_t kDev = 2048, kImageBlocks = 22;

struct Part {
    uint32_t start, end, length;
};

struct Row {
    uint32_t id;
    std::vector<Part> parts;
};

// Two data partitions and the table partition; socket 4's bad blocks 20 and
// 21 lie inside partition 2's data, socket 1's 5 inside partition 1's.
const Row k234{234, {{0, 9, 6}, {16, 27, 6}, {2040, 2047, 2}}};
const Row k220{220, {{0, 9, 6}, {16, 27, 6}, {2040, 2047, 2}}};
// 173 writes its last partition from its Start, so the table's block is
// inside its data: the partition's blocks must all be good.
const Row k173{173, {{0, 9, 6}, {16, 27, 6}, {2044, 2047, 4}}};

// Socket number -> factory bad blocks.
const std::vector<Bad> kBad = {{}, {5}, {2046}, {}, {20, 21}};

std::string Settings(const Row& row) {
    std::string s = "Bad block handling type=" + std::to_string(row.id) + "\nbad block detection=2\n";
    for (uint32_t i = 0; i < 16; ++i) {
        const Part p = i < row.parts.size() ? row.parts[i] : Part{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        const std::string k = "QMP Partition " + std::to_string(i + 1) + " ";
        s += k + "Start=" + std::to_string(p.start) + "\n" + k + "End=" + std::to_string(p.end) + "\n" + k +
             "Length=" + std::to_string(p.length) + "\n";
    }
    return s;
}

// The image's marker page for 173 (page 0 of the last block): "Bbt0" 01 FF,
// then bytes the table page keeps from n + 11 on.
Bytes MarkerPage() {
    Bytes p(kPageBytes, 0xFF);
    std::memcpy(p.data(), "Bbt0\x01\xFF", 6);
    for (uint32_t i = 600; i < 700; ++i) p[i] = static_cast<uint8_t>(i * 7);
    p[2052] = 0x5A;
    return p;
}

// The (j + 1)-th good block from `from` upwards.
uint32_t Good(const Bad& bad, uint32_t from, uint32_t j) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (j-- == 0) return b;
    }
}
uint32_t GoodDown(const Bad& bad, uint32_t from) {
    while (bad.count(from)) --from;
    return from;
}

// What a socket with bad blocks `bad` that passed holds.
DeviceModel Model(const Row& row, const Bytes& img, const Bad& bad) {
    DeviceModel m;
    m.Factory(bad);
    for (size_t k = 0; k + 1 < row.parts.size(); ++k)
        for (uint32_t j = 0; j < row.parts[k].length; ++j)
            m.Block(Good(bad, row.parts[k].start, j), img, row.parts[k].start + j);
    if (row.id == 173) {
        // Blocks 2044 .. 2046 are padding (0xFF); page 0 of 2047 the table.
        const Bytes marker = MarkerPage();
        m.Program(kDev - 1, 0, twobitmodel::Page173(marker.data(), bad).data());
        return m;
    }
    const uint32_t main = GoodDown(bad, kDev - 1), mirror = GoodDown(bad, main - 1);
    auto page = [&](bool mir) {
        return row.id == 234 ? twobitmodel::Page234(bad, mir) : twobitmodel::Page220(bad, mir);
    };
    m.Program(main, 0, page(false).data());
    m.Program(mirror, 0, page(true).data());
    return m;
}

std::string Diff(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

bool Logged(const json& r, const std::string& line) {
    const auto log = r["event_log"].get<std::vector<std::string>>();
    return std::find(log.begin(), log.end(), line) != log.end();
}

json Failure(uint32_t address, uint32_t expected) {
    return json{{"operation", 6}, {"address", address}, {"expected", expected}};
}
// The reports of a socket without the derived fields.
json Failures(const json& r, const char* socket) {
    json out = json::array();
    for (const auto& f : r["sockets"][socket]["failures"])
        out.push_back({{"operation", f["operation"]}, {"address", f["address"]}, {"expected", f["expected"]}});
    return out;
}

// 0x00 at the mark byte of pages 0 and 1 of a block of socket's device.
void PlantMark(const std::string& dir, uint32_t socket, uint32_t block) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    for (uint32_t p = 0; p < 2; ++p) {
        Bytes page(kPageBytes, 0xFF);
        if (const uint8_t* was = dev.Page(block, p)) page.assign(was, was + kPageBytes);
        page[2048] = 0x00;
        dev.PageLoad(block, p, page.data());
    }
    nandsim::ImageSave(dev, nandsim::ImagePath(dir, socket));
}

class E2eTwoBit : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const Row& row = GetParam();
        m_img = e2e10::SparseImage(kImageBlocks);
        std::ofstream f(m_dir.File("a.img"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(m_img.data()), static_cast<std::streamsize>(m_img.size()));
        if (row.id == 173) {
            // The image reaches the device's last block, whose page 0 is the
            // marker page; erased bytes up to it.
            const Bytes erased(kBlockBytes, 0xFF);
            for (uint32_t b = kImageBlocks; b < kDev - 1; ++b)
                f.write(reinterpret_cast<const char*>(erased.data()), static_cast<std::streamsize>(erased.size()));
            const Bytes marker = MarkerPage();
            f.write(reinterpret_cast<const char*>(marker.data()), kPageBytes);
            f.write(reinterpret_cast<const char*>(erased.data()),
                    static_cast<std::streamsize>(kBlockBytes - kPageBytes));
        }
        f.close();
        m_dir.Write("s.txt", Settings(row));
    }
    e2e::Outcome Run(const std::string& devices, std::vector<std::string> extra, std::vector<std::string> jobs) {
        std::vector<std::string> a = {"--settings", m_dir.File("s.txt"), "--image",  m_dir.File("a.img"),
                                      "--devices",  m_dir.File(devices), "--report", m_dir.File("r.json")};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), jobs.begin(), jobs.end());
        return e2e::Run(NANDHOST_PATH, a);
    }
    json Report() const { return json::parse(m_dir.Read("r.json")); }
    void Copy(const std::string& from, const std::string& to) {
        fs::copy(m_dir.File(from), m_dir.File(to), fs::copy_options::recursive);
    }
    static void ExpectClean(const json& r) {
        for (const char* s : {"1", "2", "3", "4"}) EXPECT_EQ(r["sockets"][s]["rule_breaks"], json::array()) << s;
        EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
    }

    // Jobs on the devices of the first one, a mark planted in socket 1's
    // block 2 since: the tables decide, or with the factory-mark scan the
    // mark does.
    void MarksAgainstTables(const Row& row) {
        json r;
        // ---- a mark planted in socket 1's block 2 since: the tables decide.
        Copy("d", "marks");
        PlantMark(m_dir.File("d"), 1, 2);
        PlantMark(m_dir.File("marks"), 1, 2);
        const e2e::Outcome t = Run("d", {}, {"erase", "program", "verify"});
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        r = Report();
        ExpectClean(r);
        for (const char* line : {"BB-Signature found in device: 1  block: 2047  index: 3",
                                 "BB-Signature found in device: 2  block: 2047  index: 3"})
            EXPECT_TRUE(Logged(r, line)) << line;
        EXPECT_FALSE(Logged(r, "Use BBMARK_DEFAULT BB mark style As error met\n"));
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("table run, socket " + std::to_string(s));
            EXPECT_EQ(Failures(r, std::to_string(s).c_str()), json::array());
            EXPECT_EQ(Diff(m_dir.File("d"), s, Model(row, m_img, kBad[s])), "");
        }

        // ---- the same job reading the factory marks: block 2 counts as bad,
        // partition 1's tail moves past it and the table lists it.
        const e2e::Outcome k = Run("marks", {"--set", "bad block detection=0"}, {"erase", "program", "verify"});
        EXPECT_EQ(k.status, 0) << k.out << k.err;
        r = Report();
        ExpectClean(r);
        EXPECT_FALSE(Logged(r, "BB-Signature found in device: 1  block: 2047  index: 3"));
        DeviceModel m = Model(row, m_img, {2, 5});
        // Block 2 keeps what it held, the planted marks ANDed in.
        m.Block(2, m_img, 2);
        EXPECT_EQ(Diff(m_dir.File("marks"), 1, m), "");
        for (uint32_t s = 2; s <= 4; ++s) EXPECT_EQ(Diff(m_dir.File("marks"), s, Model(row, m_img, kBad[s])), "") << s;
    }

    e2e::TempDir m_dir;
    Bytes m_img;
};

TEST_P(E2eTwoBit, FreshSocketsGetTheirOwnTablesAndTheTablesServeTheNextJobs) {
    const Row& row = GetParam();
    // ---- program and verify on fresh devices
    const e2e::Outcome o = Run("d", {"--bad", "1:5", "--bad", "2:2046", "--bad", "4:20,21"}, {"program", "verify"});
    json r = Report();
    for (const auto& op : r["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    ExpectClean(r);
    // The table scan finds nothing on fresh devices and falls back to the marks.
    EXPECT_TRUE(Logged(r, "Use BBMARK_DEFAULT BB mark style As error met\n"));
    const bool socket2Fails = row.id == 173;  // its table partition, written whole, holds bad block 2046
    EXPECT_EQ(o.status, socket2Fails ? 1 : 0) << o.out << o.err;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const bool fails = socket2Fails && s == 2;
        const json want = fails ? json::array({Failure(0, 1)}) : json::array();
        EXPECT_EQ(Failures(r, std::to_string(s).c_str()), want);
        const DeviceModel m = fails ? DeviceModel().Factory(kBad[s]) : Model(row, m_img, kBad[s]);
        EXPECT_EQ(Diff(m_dir.File("d"), s, m), "");
    }
    if (row.id == 173) {
        EXPECT_TRUE(Logged(r, "Not enough blocks in partition 2 on DUT2 \n"));
        return;
    }
    EXPECT_FALSE(Logged(r, "Mapped socket: 2  BB/PP-table blocks to: 2047 "));
    EXPECT_TRUE(Logged(r, "SKT:2, Blocks mapped 2046 --> 2045"));

    if (row.id == 234) MarksAgainstTables(row);

    // ---- a fresh device among programmed ones: socket 3 fails (0x4242).
    fs::remove(m_dir.File("d/socket3.img"));
    fs::remove(m_dir.File("d/socket3.json"));
    const e2e::Outcome f = Run("d", {}, {"program", "verify"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    r = Report();
    ExpectClean(r);
    EXPECT_TRUE(Logged(r, "Fresh and Reprogram devices are mixed 3"));
    EXPECT_EQ(Failures(r, "3"), json::array({Failure(0x4242, 1)}));
    for (uint32_t s : {1u, 2u, 4u}) {
        SCOPED_TRACE("fresh run, socket " + std::to_string(s));
        EXPECT_EQ(Failures(r, std::to_string(s).c_str()), json::array());
        EXPECT_EQ(Diff(m_dir.File("d"), s, Model(row, m_img, kBad[s])), "");
    }
}

void PrintTo(const Row& row, std::ostream* os) { *os << "scheme " << row.id; }

INSTANTIATE_TEST_SUITE_P(Schemes, E2eTwoBit, ::testing::Values(k234, k220, k173),
                         [](const auto& info) { return "Scheme" + std::to_string(info.param.id); });

}  // namespace
