// nandhost runs of the block-0 table schemes: Skip BBT (247) and the
// Techsonic mode tables (53, 72) and Skip PalmOne's list page (39), each
// programmed and verified from a short
// image onto fresh devices with different factory bad blocks on the four
// sockets (the whole-device window reaches the mode tables' table block at
// logical 2008), every socket's dump against a model built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Crc32_04C11DB7.h"
#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e10_model.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"

namespace {

using e2e10::DeviceModel;
using e2e10::kPageBytes;
using nlohmann::json;
using Bad = std::vector<uint32_t>;

constexpr uint32_t kImageBlocks = 24;
// Socket 1 none; 2: blocks 3, 1023 and 1024 (the map's page boundary);
// 3: the top block; 4: 1, 2, 700 and 2000.
const std::vector<Bad> kBad = {{}, {3, 1023, 1024}, {2047}, {1, 2, 700, 2000}};

uint32_t SkipAt(const Bad& bad, uint32_t n) {
    return skip2::SkipModel(std::set<uint32_t>(bad.begin(), bad.end()), n, e2e10::kBlocks);
}

// Runs program + verify with scheme `id`; checks the report and returns it.
json RunJob(e2e::TempDir& dir, uint32_t id, const std::vector<uint8_t>& img) {
    e2e::Outcome o;
    const json rep = e2e::ProgramVerifySet(dir, id, {}, kBad, img, o);
    e2e::ExpectAllPassed(o, rep, kBad);
    return rep;
}

std::string Loaded(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

// Block 0 of Skip BBT: N = 2008 entries, E = 1024 a page, g = 1: page 0
// logical 0 .. 1023, page 1 logical 1024 .. 2007 - c, 16-bit big-endian.
TEST(E2eBlockZero, SkipBbtMapInBlockZero) {
    e2e::TempDir dir;
    const auto img = e2e10::SparseImage(kImageBlocks);
    RunJob(dir, 247, img);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const Bad& bad = kBad[s - 1];
        DeviceModel m;
        m.Factory(std::set<uint32_t>(bad.begin(), bad.end()));
        for (uint32_t l = 1; l < kImageBlocks; ++l) m.Block(SkipAt(bad, l), img, l);
        std::vector<uint8_t> page(kPageBytes);
        for (uint32_t p = 0; p < 2; ++p) {
            std::fill(page.begin(), page.end(), 0xFF);
            const uint32_t count = p == 0 ? 1024 : 984 - static_cast<uint32_t>(bad.size());
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t at = SkipAt(bad, p * 1024 + k);
                page[2 * k] = static_cast<uint8_t>(at >> 8);
                page[2 * k + 1] = static_cast<uint8_t>(at);
            }
            m.Program(0, p, page.data());
        }
        EXPECT_EQ(Loaded(dir.File("d"), s, m), "");
    }
}

// The table on each socket's first good block (block 0), every page of it;
// image block b from skip position b + 1.
TEST(E2eBlockZero, ModeTablesOnTheFirstGoodBlock) {
    for (const uint32_t id : {53u, 72u}) {
        SCOPED_TRACE(id);
        e2e::TempDir dir;
        const auto img = e2e10::SparseImage(kImageBlocks);
        RunJob(dir, id, img);
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const Bad& bad = kBad[s - 1];
            DeviceModel m;
            m.Factory(std::set<uint32_t>(bad.begin(), bad.end()));
            for (uint32_t l = 0; l < kImageBlocks; ++l) m.Block(SkipAt(bad, l + 1), img, l);
            std::vector<uint8_t> page(kPageBytes, 0xFF);
            const std::string magic = id == 53 ? "NAND128MMODE4" : "NAND002GMODE5";
            std::copy(magic.begin(), magic.end(), page.begin());
            page[13] = 0x00;
            uint32_t at = 16;
            page[at++] = static_cast<uint8_t>(bad.size() + 1);
            if (id == 72) page[at++] = 0x00;
            page[at++] = 0x00, page[at++] = 0x00;
            for (uint32_t b : bad) page[at++] = static_cast<uint8_t>(b), page[at++] = static_cast<uint8_t>(b >> 8);
            for (uint32_t p = 0; p < e2e10::kPages; ++p) m.Program(0, p, page.data());
            EXPECT_EQ(Loaded(dir.File("d"), s, m), "");
        }
    }
}

// Page 15 of block 0 on each socket: the list page with markers, count,
// entries and the CRC at page bytes 2049 .. 2052; the rest by the skip rule.
TEST(E2eBlockZero, PalmOneListPageInBlockZero) {
    e2e::TempDir dir;
    const auto img = e2e10::SparseImage(kImageBlocks, {0, 5, 15, 63});
    RunJob(dir, 39, img);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const Bad& bad = kBad[s - 1];
        DeviceModel m;
        m.Factory(std::set<uint32_t>(bad.begin(), bad.end()));
        m.Block(0, img, 0, {15});
        for (uint32_t l = 1; l < kImageBlocks; ++l) m.Block(SkipAt(bad, l), img, l);
        std::vector<uint8_t> page(kPageBytes, 0xFF);
        auto put = [&](uint32_t at, uint32_t v) {
            for (uint32_t b = 0; b < 4; ++b) page[at + b] = static_cast<uint8_t>(v >> (8 * b));
        };
        put(0, 0xBAADFACEu);
        put(4, static_cast<uint32_t>(bad.size()));
        for (uint32_t t = 0; t < bad.size(); ++t) put(8 + 4 * t, bad[t]);
        put(8 + 4 * static_cast<uint32_t>(bad.size()), 0xCAFEDEAFu);
        put(2049, crc32msb::Calc(std::span<const uint8_t>(page.data(), 2048)));
        m.Program(0, 15, page.data());
        EXPECT_EQ(Loaded(dir.File("d"), s, m), "");
    }
}

}  // namespace
