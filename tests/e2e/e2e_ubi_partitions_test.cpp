// nandhost runs of the UBI partition schemes 282 and 250: an image made by
// the generator (header block, records, flags, page templates, data
// blocks) programmed and verified onto fresh devices with different factory
// bad blocks per socket, every socket's dump against a model of the
// placement, the short socket's report and event-log line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e10_model.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/ubi_image.h"

namespace {

using e2e10::DeviceModel;
using nlohmann::json;
using Bad = std::vector<uint32_t>;
using ubiimg::Part;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// UBI partition 0: image blocks 1 .. 3 on 20 .. 27 (spare blocks 9 .. 13);
// plain partition 1: 4 .. 5 on 40 .. 43; UBI partition 2: 6 .. 8 on
// 60 .. 64 (spare blocks 14 .. 15). The file holds blocks 0 .. 15.
const std::vector<Part> kParts = {{0, 3, 20, 8, true}, {3, 2, 40, 4, false}, {5, 3, 60, 5, true}};
constexpr uint32_t kFileBlocks = 16;
// Socket 1 clean; 2: bad blocks in partition 0's extent; 3: partition 1
// short of good blocks; 4: partition 2's spare blocks without good blocks.
const std::vector<Bad> kBad = {{}, {21, 25}, {41, 42, 43}, {62, 64}};
// Image blocks 1 .. 15 on each socket (socket 3 is out before programming).
const std::vector<std::vector<uint32_t>> kMap = {
    {20, 21, 22, 40, 41, 60, 61, 62, 23, 24, 25, 26, 27, 63, 64},
    {20, 22, 23, 40, 41, 60, 61, 62, 24, 26, 27, kNone, kNone, 63, 64},
    {},
    {20, 21, 22, 40, 41, 60, 61, 63, 23, 24, 25, 26, 27, kNone, kNone},
};

// The image: the header, templates in pages 1 .. 3 of block 0, data blocks
// with pages 0, 5 and 63 tagged, except the blank pages 0 of blocks 2
// (UBI data), 5 (plain data); spare block 10 has a page 0 with data.
std::vector<uint8_t> MakeImage(const ubiimg::Geometry& g) {
    std::vector<uint8_t> img(static_cast<size_t>(ubiimg::Offset(g, kFileBlocks, 0)), 0xFF);
    for (uint32_t p = 1; p <= 3; ++p) ubiimg::Tag(img, g, 0, p);
    ubiimg::WriteHeader(img, g, kParts);
    for (uint32_t b = 1; b <= 8; ++b)
        for (uint32_t p : {0u, 5u, 63u})
            if (!(p == 0 && (b == 2 || b == 5))) ubiimg::Tag(img, g, b, p);
    ubiimg::Tag(img, g, 10, 0);
    return img;
}

json RunJob(e2e::TempDir& dir, uint32_t id, const std::vector<uint8_t>& img) {
    e2e::Outcome o;
    const json rep = e2e::ProgramVerifySet(dir, id, {}, kBad, img, o);
    EXPECT_EQ(o.status, 1) << "socket 3 fails" << o.out << o.err;
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_EQ(sock["rule_breaks"], json::array());
        EXPECT_EQ(sock["bad_blocks"], json(kBad[s - 1]));
        if (s == 3) {
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures"].size(), 1u) << sock;
            if (!sock["failures"].empty()) {
                EXPECT_EQ(sock["failures"][0]["operation"], 6);
                EXPECT_EQ(sock["failures"][0]["address"], 0);
            }
        } else {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
        }
    }
    int lines = 0;
    for (const auto& l : rep["event_log"]) lines += l.get<std::string>() == "Not enough blocks in partition 1 on SKT 3 \n";
    EXPECT_EQ(lines, 1);
    return rep;
}

std::string Loaded(const std::string& dir, uint32_t socket, const DeviceModel& m) {
    nandsim::SimNand dev;
    nandsim::ImageLoad(dev, nandsim::ImagePath(dir, socket));
    return m.Diff(dev);
}

bool BlankPage(const std::vector<uint8_t>& img, const ubiimg::Geometry& g, uint32_t block, uint32_t page) {
    const uint64_t at = ubiimg::Offset(g, block, page);
    if (at >= img.size()) return true;  // past the file: the window's 0xFF
    return e2e10::AllFF(img.data() + at, g.pageBytes);
}

TEST(E2eUbiPartitions, TemplatesAndGeneratedPagesPerSocket) {
    const ubiimg::Geometry g;
    const auto img = MakeImage(g);
    // The whole-device window: the file, then 0xFF.
    std::vector<uint8_t> window = img;
    window.resize(static_cast<size_t>(ubiimg::Offset(g, 16, 0)), 0xFF);
    for (uint32_t id : {282u, 250u}) {
        SCOPED_TRACE(id);
        e2e::TempDir dir;
        RunJob(dir, id, img);
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            DeviceModel m;
            m.Factory(std::set<uint32_t>(kBad[s - 1].begin(), kBad[s - 1].end()));
            for (uint32_t l = 1; l <= 15 && s != 3; ++l) {
                const uint32_t phys = kMap[s - 1][l - 1];
                if (phys == kNone) continue;
                const uint32_t part = l <= 3 || (l >= 9 && l <= 13) ? 0 : (l <= 5 ? 1 : 2);
                const bool spare = l >= 9;
                const bool ubi = part != 1;
                if (id == 282) {
                    if (spare)
                        m.Program(phys, 0, window.data() + ubiimg::Offset(g, 0, part + 1));
                    else
                        m.Block(phys, window, l);
                    continue;
                }
                const uint32_t first = kParts[part].LStart + 1;
                uint8_t seq[4];
                std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(ubiimg::Offset(g, first, 0) + 24), 4, seq);
                const auto ec = ubiimg::EcPage(g, seq);
                if (ubi && BlankPage(window, g, l, 0))
                    m.Program(phys, 0, ec.data());
                else if (!spare)
                    m.Block(phys, window, l);
            }
            EXPECT_EQ(Loaded(dir.File("d"), s, m), "");
        }
    }
}

}  // namespace
