// nandhost runs of the FlashFX Pro 3.3 block-map schemes (206, 208, 263)
// and Skip HCC EFFS (166): a short image programmed and verified onto fresh
// devices with different factory bad blocks per socket, every socket's dump
// against a model built here (one-for-one replacements and the header on
// its header block, or the skip placement and the table page in the last
// page of block 0), the reports and the event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e10_model.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/fs_layout_model.h"

namespace {

using e2e10::DeviceModel;
using e2e10::kPageBytes;
using nlohmann::json;
using Bad = std::vector<uint32_t>;

constexpr uint32_t kImageBlocks = 24;
// Socket 1 clean; 2: user-area blocks; 3: block 1 (block 0's neighbour) and
// two blocks of the reserved area, one of them the top block; 4: a user
// block and one just above 206's threshold (2000) but below 263's (2008).
const std::vector<Bad> kBad = {{}, {3, 700}, {1, 2040, 2047}, {5, 2001}};

json RunJob(e2e::TempDir& dir, uint32_t id, const std::vector<std::string>& extra, const std::vector<uint8_t>& img) {
    e2e::Outcome o;
    const json rep = e2e::ProgramVerifySet(dir, id, extra, kBad, img, o);
    e2e::ExpectAllPassed(o, rep, kBad);
    return rep;
}

std::string Loaded(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

bool Logged(const json& rep, const std::string& line) {
    for (const auto& l : rep["event_log"])
        if (l.get<std::string>() == line) return true;
    return false;
}

// What each socket index of a row is expected to get.
struct Placement {
    uint32_t upper, lower;
    std::map<uint32_t, uint32_t> replaced;  // bad block -> replacement
};

struct FfxRow {
    uint32_t id;
    std::vector<std::string> settings;
    uint32_t reserved, headerLogical;
    bool onUpper;
    std::vector<Placement> sockets;  // socket 1 .. 4
};

// The header page 0 as programmed (248- or 216-byte headers: one page).
std::vector<uint8_t> HeaderPage(const FfxRow& r, const Placement& pl) {
    ffxmodel::HeaderSpec spec;
    spec.reserved = r.reserved;
    spec.upper = pl.upper, spec.lower = pl.lower, spec.named = r.onUpper ? pl.lower : pl.upper;
    spec.replaced.assign(pl.replaced.begin(), pl.replaced.end());
    const auto header = ffxmodel::Header(spec);
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    std::copy(header.begin(), header.end(), page.begin());
    const std::vector<uint8_t> tag = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
    if (r.id != 206) {
        std::copy(tag.begin(), tag.end(), page.begin() + 2048);
        page[2048 + 44] = page[2048 + 45] = 0xC2;  // 208's tag ECC of this tag, 263's fixed bytes
        ffxmodel::PutSectorEcc(page, 2048, 32);
    }
    return page;
}

TEST(E2eFfx33Effs, BlockMapHeadersPerSocket) {
    const Placement clean{2047, 2046, {}};
    const Placement s2{2047, 2046, {{3, 2045}, {700, 2044}}};
    const Placement s3{2046, 2045, {{1, 2044}, {2040, 2040}, {2047, 2047}}};
    const FfxRow rows[] = {
        {206, {}, 50, 2046, false, {clean, s2, s3, {2047, 2046, {{5, 2045}, {2001, 2001}}}}},
        {208, {}, 50, 2046, false, {clean, s2, s3, {2047, 2046, {{5, 2045}, {2001, 2001}}}}},
        {263, {"ECC store from=32"}, 42, 2047, true, {clean, s2, s3, {2047, 2046, {{5, 2045}, {2001, 2044}}}}},
    };
    const auto img = e2e10::SparseImage(kImageBlocks);
    for (const FfxRow& r : rows) {
        SCOPED_TRACE(r.id);
        e2e::TempDir dir;
        const json rep = RunJob(dir, r.id, r.settings, img);
        const uint32_t threshold = 2048 - (r.reserved - 2);
        EXPECT_TRUE(Logged(rep, "Please note the blocks from #" + std::to_string(threshold) +
                                    " to #2047 of data file will be truncated as this is bad block reserved area!\n"));
        EXPECT_TRUE(Logged(rep, "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
        if (r.id == 208) {
            EXPECT_TRUE(Logged(rep, "ECC result store from #32 byte of spare area, 0 based.\n"));
        }
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const Bad& bad = kBad[s - 1];
            const Placement& pl = r.sockets[s - 1];
            DeviceModel m;
            m.Factory(std::set<uint32_t>(bad.begin(), bad.end()));
            for (uint32_t l = 0; l < kImageBlocks; ++l) {
                const auto it = pl.replaced.find(l);
                m.Block(it == pl.replaced.end() ? l : it->second, img, l);
            }
            m.Program(r.onUpper ? pl.upper : pl.lower, 0, HeaderPage(r, pl).data());
            EXPECT_EQ(Loaded(dir.File("d"), s, m), "");
        }
    }
}

// The skip placement from block 0, and page 63 of block 0 the socket's
// table page on every socket, never the image's page.
TEST(E2eFfx33Effs, EffsTablePagePerSocket) {
    e2e::TempDir dir;
    const auto img = e2e10::SparseImage(kImageBlocks, {0, 5, 62, 63});
    const json rep = RunJob(dir, 166, {}, img);
    EXPECT_TRUE(Logged(rep, "Skt3 bad blocks= < 3> 1, 2040, 2047,"));
    EXPECT_TRUE(Logged(rep, "Skt1 bad blocks= < 0>"));
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const Bad& bad = kBad[s - 1];
        DeviceModel m;
        m.Factory(std::set<uint32_t>(bad.begin(), bad.end()));
        m.Block(0, img, 0, {63});
        for (uint32_t l = 1; l < kImageBlocks; ++l)
            m.Block(skip2::SkipModel(std::set<uint32_t>(bad.begin(), bad.end()), l, e2e10::kBlocks), img, l);
        m.Program(0, 63, effsmodel::TablePage(bad).data());
        EXPECT_EQ(Loaded(dir.File("d"), s, m), "");
    }
}

}  // namespace
