// nandhost runs of the ICERA boot layout schemes (152, 240): four sockets
// with different factory bad blocks, every socket image against a model of
// the header records, bitmaps and codes built in the test; then program jobs
// on the programmed devices whose scan reads the bitmaps back, a flipped bit
// in one bitmap page, and a socket without a valid bitmap page.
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
#include "support/icera_model.h"

namespace {

using e2e10::DeviceModel;
using e2e10::kPageBytes;
using iceramodel::Bad;
using iceramodel::Bytes;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr uint32_t kImageBlocks = 24, kH = 4, kF = 16;
constexpr const char* kFallBack = "Use BBMARK_DEFAULT BB mark style As error met";

// Socket number -> factory bad blocks; socket 4's block 2 is a header block.
const std::vector<Bad> kBad = {{}, {5}, {8, 11}, {}, {2, 9}};

DeviceModel Model(uint32_t id, const Bytes& img, const Bad& bad) {
    DeviceModel m;
    m.Factory(bad);
    const iceramodel::Layout l{.bch = id == 240};
    const Bytes bitmap = iceramodel::BitmapPage(l, kPageBytes, bad);
    for (uint32_t h = 0; h < kH; ++h) {
        m.Program(h, 0, iceramodel::HeaderPage(l, e2e10::ImagePage(img, h, 0), kPageBytes, h, bad).data());
        m.Program(h, 1, bitmap.data());
        m.Block(h, img, h, {0, 1});
    }
    for (uint32_t l2 = kH; l2 < kH + 4; ++l2) m.Block(iceramodel::Skip(bad, l2, kH), img, l2);
    for (uint32_t l2 = kF; l2 < kImageBlocks; ++l2) m.Block(iceramodel::Skip(bad, l2, kF), img, l2);
    return m;
}

std::string Diff(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

bool Logged(const json& r, const std::string& text) {
    for (const auto& l : r["event_log"])
        if (l.get<std::string>().find(text) != std::string::npos) return true;
    return false;
}
size_t LoggedCount(const json& r, const std::string& text) {
    size_t n = 0;
    for (const auto& l : r["event_log"])
        if (l.get<std::string>().find(text) != std::string::npos) ++n;
    return n;
}

class E2eIcera : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        m_img = e2e10::SparseImage(kImageBlocks, {0, 1, 5, 63});
        std::ofstream f(m_dir.File("a.img"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(m_img.data()), static_cast<std::streamsize>(m_img.size()));
        f.close();
        m_dir.Write("s.txt", "Bad block handling type=" + std::to_string(GetParam()) + "\nbad block detection=2\n");
    }
    e2e::Outcome Run(const std::string& devices, std::vector<std::string> extra, std::vector<std::string> jobs) {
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
    e2e::TempDir m_dir;
    Bytes m_img;
};

TEST_P(E2eIcera, HeadersBitmapsAndTheirReadBack) {
    const uint32_t id = GetParam();
    const e2e::Outcome o =
        Run("d", {"--bad", "1:5", "--bad", "2:8,11", "--bad", "4:2,9"}, {"program", "verify"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    json r = Report();
    ExpectClean(r);
    // Socket 4: its bad header block 2, reported once for the header area.
    EXPECT_FALSE(r["sockets"]["4"]["passed"].get<bool>());
    EXPECT_EQ(r["sockets"]["4"]["failures_total"], 1);
    EXPECT_TRUE(Logged(r, "There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"));
    EXPECT_FALSE(Logged(r, "within boot code copy area"));
    EXPECT_FALSE(Logged(r, "within FS partition"));
    for (uint32_t s = 1; s <= 3; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r["sockets"][std::to_string(s)]["passed"].get<bool>());
        EXPECT_EQ(Diff(m_dir.File("d"), s, Model(id, m_img, kBad[s])), "");
    }
    // Socket 1's record: boot copies at 4, 6, 7, 8 (and, for 240, 8 as the
    // last block of copy 3); socket 2's bitmap byte 1 = 0x09.
    {
        nandsim::SimNand dev;
        nandsim::ImageLoad(dev, nandsim::ImagePath(m_dir.File("d"), 1));
        const uint8_t* rec = dev.Page(0, 0);
        ASSERT_NE(rec, nullptr);
        const uint8_t copies[4] = {4, 6, 7, 8};
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(rec[24 + 4 * k], copies[k]) << k;
        if (id == 240) {
            EXPECT_EQ(Bytes(rec + 56, rec + 60), (Bytes{8, 0, 0, 0}));
        }
        nandsim::SimNand two;
        nandsim::ImageLoad(two, nandsim::ImagePath(m_dir.File("d"), 2));
        ASSERT_NE(two.Page(1, 1), nullptr);
        EXPECT_EQ(two.Page(1, 1)[1], 0x09);
    }
    fs::copy(m_dir.File("d"), m_dir.File("f"), fs::copy_options::recursive);
    fs::copy(m_dir.File("d"), m_dir.File("g"), fs::copy_options::recursive);

    // ---- sockets 1 .. 3 again: the bitmaps give the bad blocks. A mark
    // planted since in socket 1's block 17 is not read (the data stays on
    // 17; read as bad it would move onto block 18 and break its bits).
    {
        nandsim::SimNand dev;
        nandsim::ImageLoad(dev, nandsim::ImagePath(m_dir.File("d"), 1));
        Bytes page(dev.Page(17, 0), dev.Page(17, 0) + kPageBytes);
        page[2048] = 0x00;
        dev.PageLoad(17, 0, page.data());
        nandsim::ImageSave(dev, nandsim::ImagePath(m_dir.File("d"), 1));
    }
    const e2e::Outcome o2 = Run("d", {"--sockets", "1,2,3"}, {"program"});
    EXPECT_EQ(o2.status, 0) << o2.out << o2.err;
    r = Report();
    ExpectClean(r);
    EXPECT_FALSE(Logged(r, kFallBack));
    {
        nandsim::SimNand dev;
        nandsim::ImageLoad(dev, nandsim::ImagePath(m_dir.File("d"), 1));
        ASSERT_NE(dev.Page(18, 5), nullptr);
        EXPECT_EQ(Bytes(dev.Page(18, 5), dev.Page(18, 5) + kPageBytes),
                  Bytes(e2e10::ImagePage(m_img, 18, 5), e2e10::ImagePage(m_img, 18, 5) + kPageBytes));
    }

    // ---- a flipped bit in socket 2's first bitmap page: the check fails and
    // the scan falls back to the marks, which agree.
    const e2e::Outcome o3 = Run("f", {"--sockets", "1,2,3", "--fault", "2:flip:0:1:100"}, {"program"});
    EXPECT_EQ(o3.status, 0) << o3.out << o3.err;
    r = Report();
    ExpectClean(r);
    EXPECT_TRUE(Logged(r, "BB_TableAnalyzeResult ECC mismatch!\n"));
    EXPECT_TRUE(Logged(r, kFallBack));

    // ---- all four: socket 4 was failed before it was written and has no
    // valid bitmap page, so the scan falls back for every socket.
    const e2e::Outcome o4 = Run("g", {}, {"program"});
    EXPECT_EQ(o4.status, 1) << o4.out << o4.err;
    r = Report();
    ExpectClean(r);
    EXPECT_TRUE(Logged(r, kFallBack));
    EXPECT_EQ(LoggedCount(r, "within header copy area on DUT4"), 1u);
    for (const char* s : {"1", "2", "3"}) EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eIcera, ::testing::Values(152u, 240u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) { return "S" + std::to_string(i.param); });

}  // namespace
