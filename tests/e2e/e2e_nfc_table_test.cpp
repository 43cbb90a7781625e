// nandhost runs of the NFC table partition schemes (160, 184, 249): an image
// programmed onto four sockets with different factory bad blocks, every
// socket image against a model of the layout built in the test, and the
// per-socket reports; then 184's page check on devices holding planted
// marks, and 249's tables read back by a second power-up.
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
#include "support/nfc_table_model.h"

namespace {

using e2e10::DeviceModel;
using e2e10::kBlockBytes;
using e2e10::kPageBytes;
using nfcmodel::Bad;
using nfcmodel::Bytes;
using nfcmodel::Part;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr uint32_t kDev = 2048, kImageBlocks = 32;
constexpr uint32_t kUnused = 0xFFFFFFFFu;

std::string Qmp(uint32_t id, const std::vector<Part>& parts) {
    std::string s = "Bad block handling type=" + std::to_string(id) + "\n";
    for (uint32_t i = 0; i < 16; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{kUnused, kUnused, 0};
        const std::string k = "QMP Partition " + std::to_string(i + 1) + " ";
        s += k + "Start=" + std::to_string(p.start) + "\n" + k + "End=" + std::to_string(p.end) + "\n" + k +
             "Length=" + std::to_string(p.length) + "\n";
    }
    return s;
}

std::vector<std::string> BadArgs(const std::vector<Bad>& bad) {
    std::vector<std::string> a;
    for (uint32_t s = 1; s <= 4; ++s) {
        if (bad[s].empty()) continue;
        std::string list;
        for (uint32_t b : bad[s]) list += (list.empty() ? "" : ",") + std::to_string(b);
        a.push_back("--bad");
        a.push_back(std::to_string(s) + ":" + list);
    }
    return a;
}

std::string Diff(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

// The image blocks of the data partitions where the cursor walk puts them;
// pages in `skip` left out.
void Place(DeviceModel& m, const Bytes& img, const std::vector<Part>& parts, const Bad& bad,
           const std::set<uint32_t>& skip = {}) {
    for (const Part& p : parts) {
        if (p.start == kUnused) continue;
        const auto map = nfcmodel::Walk(p, bad);
        for (uint32_t l = p.start; l < p.start + p.length; ++l) m.Block(map.at(l), img, l, skip);
    }
}

// New devices whose factory bad blocks are marked where 160's mark table
// looks (spare bytes 0 and 53 of pages 0 and 1): the simulated factory mark
// alone reads clean there.
void NfcDevices(const std::string& dir, const std::vector<Bad>& bad) {
    fs::create_directories(dir);
    Bytes page(kPageBytes, 0xFF);
    page[2048] = page[2101] = 0x00;
    for (uint32_t s = 1; s <= 4; ++s) {
        nandsim::SimNand dev;
        for (uint32_t b : bad[s]) {
            dev.FactoryBadFlagSet(b);
            dev.PageLoad(b, 0, page.data());
            dev.PageLoad(b, 1, page.data());
        }
        nandsim::ImageSave(dev, nandsim::ImagePath(dir, s));
        nandsim::RecordSave(dev, nandsim::RecordPath(dir, s));
    }
}

class E2eNfcTable : public ::testing::Test {
protected:
    void SetUp() override {
        m_img = e2e10::SparseImage(kImageBlocks);
        // The mark table's spare bytes stay blank.
        for (uint64_t p = 0; p < uint64_t{kImageBlocks} * 64; ++p) m_img[p * kPageBytes + 2101] = 0xFF;
        std::ofstream f(m_dir.File("a.img"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(m_img.data()), static_cast<std::streamsize>(m_img.size()));
    }
    e2e::Outcome Run(const std::string& settings, const std::string& devices, std::vector<std::string> extra,
                     std::vector<std::string> jobs) {
        m_dir.Write("s.txt", settings);
        std::vector<std::string> a = {"--settings", m_dir.File("s.txt"), "--image",  m_dir.File("a.img"),
                                      "--devices",  m_dir.File(devices), "--report", m_dir.File("r.json")};
        a.insert(a.end(), extra.begin(), extra.end());
        a.insert(a.end(), jobs.begin(), jobs.end());
        return e2e::Run(NANDHOST_PATH, a);
    }
    json Report() const { return json::parse(m_dir.Read("r.json")); }
    static void ExpectClean(const json& r) {
        for (const char* s : {"1", "2", "3", "4"}) EXPECT_EQ(r["sockets"][s]["rule_breaks"], json::array()) << s;
        EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
    }
    static bool Passed(const json& r, uint32_t s) { return r["sockets"][std::to_string(s)]["passed"].get<bool>(); }
    static json Failures(const json& r, uint32_t s) {
        json out = json::array();
        for (const auto& f : r["sockets"][std::to_string(s)]["failures"])
            out.push_back({{"operation", f["operation"]}, {"address", f["address"]}, {"expected", f["expected"]}});
        return out;
    }
    e2e::TempDir m_dir;
    Bytes m_img;
};

// Partitions 1 and 3: page 0 of partition 3's data blocks carries each
// socket's table page, page 1 on the image's; factory bad blocks are
// zero-filled on the first program. Then only partition 1: no table page.
TEST_F(E2eNfcTable, LinBbtTablePageAndZeroFill) {
    const std::vector<Part> parts = {{0, 9, 6}, {kUnused, kUnused, 0}, {20, 31, 6}};
    const std::vector<Bad> bad = {{}, {3}, {22}, {}, {5, 21}};
    NfcDevices(m_dir.File("d"), bad);
    NfcDevices(m_dir.File("d1"), bad);
    const e2e::Outcome o = Run(Qmp(160, parts), "d", {}, {"program", "verify"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    json r = Report();
    ExpectClean(r);
    const Bytes zeros(kPageBytes, 0x00);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(Passed(r, s));
        DeviceModel m;
        for (uint32_t b : bad[s]) m.Program(b, 0, zeros.data()).Program(b, 1, zeros.data());
        Place(m, m_img, {parts[0]}, bad[s]);
        Place(m, m_img, {parts[2]}, bad[s], {0});
        const Bytes table = nfcmodel::LinBbtPage(bad[s], kPageBytes, false);
        const auto map = nfcmodel::Walk(parts[2], bad[s]);
        for (uint32_t l = 20; l < 26; ++l) m.Program(map.at(l), 0, table.data());
        EXPECT_EQ(Diff(m_dir.File("d"), s, m), "");
        if (s == 3) {
            EXPECT_EQ(Bytes(table.begin() + 519, table.begin() + 528),
                      (Bytes{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
        }
    }

    const std::vector<Part> one = {{0, 9, 6}};
    const e2e::Outcome o2 = Run(Qmp(160, one), "d1", {}, {"program", "verify"});
    EXPECT_EQ(o2.status, 0) << o2.out << o2.err;
    r = Report();
    ExpectClean(r);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("only partition 1, socket " + std::to_string(s));
        DeviceModel m;
        for (uint32_t b : bad[s]) m.Program(b, 0, zeros.data()).Program(b, 1, zeros.data());
        Place(m, m_img, one, bad[s]);
        EXPECT_EQ(Diff(m_dir.File("d1"), s, m), "");
    }
}

// 184 with the default marks: both table pages byte for byte on the passing
// sockets, a bad block among the last four fails its socket (operation 7).
// Then the page check on devices holding only planted marks, and a
// factory-bad block the page check cannot see.
TEST_F(E2eNfcTable, UbootTablesAndThePageCheck) {
    const std::vector<Part> parts = {{0, 9, 6}, {16, 27, 6}};
    const std::vector<Bad> bad = {{}, {5}, {2046}, {}, {20, 21}};
    const e2e::Outcome o = Run(Qmp(184, parts), "d", BadArgs(bad), {"program", "verify"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    json r = Report();
    ExpectClean(r);
    EXPECT_FALSE(Passed(r, 2));
    EXPECT_EQ(Failures(r, 2), json::array({{{"operation", 7}, {"address", 0}, {"expected", 0}}}));
    for (uint32_t s : {1u, 3u, 4u}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(Passed(r, s));
        DeviceModel m;
        m.Factory(bad[s]);
        Place(m, m_img, parts, bad[s]);
        m.Program(kDev - 1, 0, nfcmodel::UbootPage(bad[s], false, kPageBytes).data());
        m.Program(kDev - 2, 0, nfcmodel::UbootPage(bad[s], true, kPageBytes).data());
        EXPECT_EQ(Diff(m_dir.File("d"), s, m), "");
    }
    const Bytes main = nfcmodel::UbootPage({}, false, kPageBytes);
    EXPECT_EQ(Bytes(main.begin() + 512, main.begin() + 528),
              (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    EXPECT_EQ(std::count(main.begin() + 528, main.end(), 0xFF), static_cast<long>(kPageBytes - 528));

    // ---- "bad block detection=1" on devices holding planted marks only.
    fs::create_directories(m_dir.File("p"));
    auto planted = [](bool all) {
        Bytes page(kPageBytes, 0xFF);
        page[512] = page[2048] = 0x00;
        if (all) page[517] = 0x00;
        return page;
    };
    const std::vector<std::vector<std::pair<uint32_t, bool>>> plants = {
        {}, {{3, true}, {17, true}}, {{12, false}}, {}, {{30, true}}};
    for (uint32_t s = 1; s <= 4; ++s) {
        nandsim::SimNand dev;
        for (const auto& [blk, all] : plants[s]) dev.PageLoad(blk, 0, planted(all).data());
        nandsim::ImageSave(dev, nandsim::ImagePath(m_dir.File("p"), s));
    }
    const e2e::Outcome o2 = Run(Qmp(184, parts) + "bad block detection=1\n", "p", {}, {"program", "verify"});
    EXPECT_EQ(o2.status, 0) << o2.out << o2.err;
    r = Report();
    ExpectClean(r);
    const std::vector<Bad> found = {{}, {3, 17}, {}, {}, {30}};
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("planted marks, socket " + std::to_string(s));
        EXPECT_TRUE(Passed(r, s));
        DeviceModel m;
        for (const auto& [blk, all] : plants[s]) m.Program(blk, 0, planted(all).data());
        Place(m, m_img, parts, found[s]);
        m.Program(kDev - 1, 0, nfcmodel::UbootPage(found[s], false, kPageBytes).data());
        m.Program(kDev - 2, 0, nfcmodel::UbootPage(found[s], true, kPageBytes).data());
        EXPECT_EQ(Diff(m_dir.File("p"), s, m), "");
    }

    // ---- a factory-bad block under the page check is written and fails verify.
    const e2e::Outcome o3 =
        Run(Qmp(184, parts) + "bad block detection=1\n", "f", {"--bad", "3:5"}, {"program", "verify"});
    EXPECT_EQ(o3.status, 1) << o3.out << o3.err;
    r = Report();
    EXPECT_FALSE(Passed(r, 3));
    ASSERT_FALSE(r["sockets"]["3"]["failures"].empty());
    EXPECT_EQ(r["sockets"]["3"]["failures"][0]["operation"], 5);
    EXPECT_EQ(r["sockets"]["3"]["failures"][0]["block"], 5);
    for (uint32_t s : {1u, 2u, 4u}) EXPECT_TRUE(Passed(r, s)) << s;
}

std::string Mbbs(const std::string& extra = "") {
    return "Bad block handling type=249\nbad block detection=2\n"
           "ALG_MBBS: Partition 0 Start=0\nALG_MBBS: Partition 0 Length=6\nALG_MBBS: Partition 0 Size=9\n"
           "ALG_MBBS: Partition 1 Start=12\nALG_MBBS: Partition 1 Length=6\nALG_MBBS: Partition 1 Size=10\n" +
           extra;
}

// What a passing socket of 249 holds: partition 0 in place (bad blocks left
// out), partition 1 skipping, the table copies with `version`.
DeviceModel MbbsModel(const Bytes& img, const Bad& bad, const Bad& marks, uint8_t version) {
    DeviceModel m;
    m.Factory(marks);
    for (uint32_t l = 0; l < 6; ++l)
        if (bad.count(l) == 0) m.Block(l, img, l);
    const auto map = nfcmodel::Walk({12, 21, 6}, bad);
    for (uint32_t l = 12; l < 18; ++l) m.Block(map.at(l), img, l);
    std::vector<uint32_t> copies;
    for (uint32_t b = kDev - 1; copies.size() < 2; --b)
        if (bad.count(b) == 0) copies.push_back(b);
    m.Program(copies[0], 0, nfcmodel::MbbsPage(bad, false, version).data());
    m.Program(copies[1], 0, nfcmodel::MbbsPage(bad, true, version).data());
    return m;
}

// A power cycle: fresh devices get fresh tables (version 0xFF); a second
// job's power-up takes the bad blocks from the tables (a mark planted since
// is not read) and writes version + 1; a socket whose device file is gone
// gets a fresh table while the others keep theirs.
TEST_F(E2eNfcTable, MbbsTablesReadBackAcrossJobs) {
    const std::vector<Bad> bad = {{}, {4}, {14, 2047}, {}, {13}};
    const e2e::Outcome o = Run(Mbbs(), "d", BadArgs(bad), {"program", "verify"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    json r = Report();
    ExpectClean(r);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("fresh, socket " + std::to_string(s));
        EXPECT_EQ(Diff(m_dir.File("d"), s, MbbsModel(m_img, bad[s], bad[s], 0xFF)), "");
    }

    // A mark planted in socket 1's block 15 since: the tables decide.
    {
        nandsim::SimNand dev;
        nandsim::ImageLoad(dev, nandsim::ImagePath(m_dir.File("d"), 1));
        Bytes page(kPageBytes, 0xFF);
        page[2048] = 0x00;
        dev.PageLoad(15, 0, page.data());
        dev.PageLoad(15, 1, page.data());
        nandsim::ImageSave(dev, nandsim::ImagePath(m_dir.File("d"), 1));
    }
    const e2e::Outcome o2 = Run(Mbbs(), "d", {"--console"}, {"erase", "program", "verify"});
    EXPECT_EQ(o2.status, 0) << o2.out << o2.err;
    r = Report();
    ExpectClean(r);
    for (int d = 0; d < 4; ++d)
        EXPECT_NE((o2.out + o2.err).find("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut " + std::to_string(d) + " BB-Table found"),
                  std::string::npos)
            << d;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("read back, socket " + std::to_string(s));
        EXPECT_EQ(Diff(m_dir.File("d"), s, MbbsModel(m_img, bad[s], bad[s], 0x00)), "");
    }

    // Socket 3's device is new: every socket falls back to the marks, socket
    // 3 gets a fresh table and the others keep theirs with version + 1.
    fs::remove(nandsim::ImagePath(m_dir.File("d"), 3));
    const e2e::Outcome o3 = Run(Mbbs(), "d", {}, {"erase", "program", "verify"});
    EXPECT_EQ(o3.status, 0) << o3.out << o3.err;
    r = Report();
    ExpectClean(r);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket 3 new, socket " + std::to_string(s));
        EXPECT_EQ(Diff(m_dir.File("d"), s, MbbsModel(m_img, bad[s], bad[s], s == 3 ? 0xFF : 0x01)), "");
    }
}

}  // namespace
