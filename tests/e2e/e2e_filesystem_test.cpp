// nandhost runs of the file-system layouts on this device: program and
// verify on fresh device files with different factory bad blocks on each
// socket, then every socket's dump block by block against a model of the
// layout (tests/support/ffx_model.h): image blocks on their own numbers or
// their replacements, the BMP pages of each socket, factory marks, 0xFF
// everywhere else; the failing socket's report and event-log line, the
// others passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "support/dump_walk.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/ffx_model.h"
#include "support/nrtable_model.h"
#include "support/stdnand_bench.h"

namespace {

using e2e::List;
using e2e::WriteBytes;

using namespace ffxmodel;
using nlohmann::json;

constexpr uint32_t kPages = 64, kPageBytes = 2176, kMain = 2048, kDevBlocks = 2048, kImageBlocks = 12;

// What lands on a passing socket: image block per device block, and the
// pages a scheme makes (the BMP pages, a table page) over them.
struct Placement {
    std::map<uint32_t, uint32_t> image;  // device block -> image block
    std::map<uint64_t, Bytes> pages;     // device block x 64 + page -> the page
    void Bmp(uint32_t lower, Bytes copy0, Bytes copy1) {
        pages[uint64_t{lower} * 64] = std::move(copy0);
        pages[uint64_t{lower + 1} * 64] = std::move(copy1);
    }
};

using Model = Placement (*)(const std::set<uint32_t>& bad);

struct Row {
    const char* name;
    uint32_t id;
    std::vector<std::string> settings;
    std::set<uint32_t> bad[5];  // per socket 1..4
    uint32_t failing;           // the socket that fails
    std::string line;           // its event-log line
    Model model;
};

// The image blocks of the 3.0 layouts: on their own numbers unless replaced.
Placement OneForOne(const Map& m, Bytes bmp0, Bytes bmp1) {
    Placement p;
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const auto it = m.replacement.find(l);
        p.image[it == m.replacement.end() ? l : it->second] = l;
    }
    p.Bmp(m.bmpLower, std::move(bmp0), std::move(bmp1));
    return p;
}

template <void (*Finish)(Bytes&)>
Placement TopModel(const std::set<uint32_t>& bad) {
    const Geometry g;
    const Map m = *TopMap(bad, kDevBlocks, 48);
    const auto h = Header76(g);
    Bytes pages[2];
    for (uint32_t c = 0; c < 2; ++c) {
        pages[c] = BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), c, m.entries);
        Finish(pages[c]);
    }
    return OneForOne(m, pages[0], pages[1]);
}

void Plain(Bytes&) {}
void Fx41(Bytes& p) { AddFx41Spare(p, Geometry{}, 12, 8, 7, false); }
void Omap(Bytes& p) { p[kMain + 3] = 0x00; }

Placement MarvelModel(const std::set<uint32_t>& bad) {
    const Geometry g;
    const Map m = *SequentialMap(bad, kDevBlocks, 48);
    const auto h = Header76(g);
    Bytes pages[2];
    for (uint32_t c = 0; c < 2; ++c) {
        pages[c] = BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), c, m.entries);
        AddMonahansEcc(pages[c], g);
    }
    return OneForOne(m, pages[0], pages[1]);
}

// 141 with its default regions: the 1st image's blocks slide up over bad
// blocks from 0; the file system from 165 keeps a reserved area of 40.
Placement TiModel(const std::set<uint32_t>& bad) {
    const Geometry g;
    const Map m = *SequentialMap(bad, kDevBlocks, 40, 165, true);
    const auto h = Header141(g, 165);
    Placement p;
    uint32_t phys = 0;
    for (uint32_t l = 0; l < kImageBlocks; ++l, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        p.image[phys] = l;
    }
    p.Bmp(m.bmpLower, BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), 0, m.entries),
          BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), 1, m.entries));
    return p;
}

// Scheme 210's part of a composite: its device of `blocks` blocks from
// device block x, its pages finished and spare bytes 0 .. 7 overwritten.
void Fx41Part(Placement& p, const std::set<uint32_t>& bad, uint32_t x, uint32_t blocks, uint32_t firstImage,
              uint32_t imageFrom) {
    Geometry g;
    g.blocks = blocks;
    std::set<uint32_t> own;
    for (uint32_t b : bad)
        if (b >= x && b < x + blocks) own.insert(b - x);
    const uint32_t r = (blocks * 24) >> 10;
    const Map m = *TopMap(own, blocks, r);
    for (uint32_t l = imageFrom; l < kImageBlocks; ++l) {
        const uint32_t inner = l - imageFrom + firstImage;
        const auto it = m.replacement.find(inner);
        p.image[(it == m.replacement.end() ? inner : it->second) + x] = l;
    }
    const auto h = Header76(g);
    Bytes pages[2];
    const uint8_t tail[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    for (uint32_t c = 0; c < 2; ++c) {
        pages[c] = BmpPage(g, h[0], static_cast<uint16_t>(h[1]), static_cast<uint16_t>(h[2]), c, m.entries);
        AddFx41Spare(pages[c], g, 12, 8, 7, false);
        std::copy(tail, tail + 8, pages[c].begin() + kMain);
    }
    p.Bmp(m.bmpLower + x, pages[0], pages[1]);
}

const Bytes& Image() {
    static const Bytes img = bench::PatternImage(kImageBlocks);
    return img;
}

// 236 with M 6 and Rm 5: scheme 108 over blocks 0 .. 5 with its table page
// (every bad block listed), scheme 210 over 6 .. 2042.
Placement MixModel(const std::set<uint32_t>& bad) {
    Placement p;
    const std::vector<uint32_t> list(bad.begin(), bad.end());
    const nrmodel::Pool pool{5, kDevBlocks};
    const auto rep = nrmodel::Replacements(list, pool);
    for (uint32_t l = 0; l < 6; ++l) {
        const auto it = std::find(list.begin(), list.end(), l);
        p.image[it == list.end() ? l : rep[static_cast<size_t>(it - list.begin())]] = l;
    }
    const Bytes imagePage(Image().begin() + (kPages - 1) * kPageBytes, Image().begin() + kPages * kPageBytes);
    p.pages[kPages - 1] = nrmodel::TablePage(nrmodel::kThis, imagePage, list, pool, nrmodel::Code::kNone);
    Fx41Part(p, bad, 6, kDevBlocks - 11, 0, 6);
    return p;
}

// 279 with partitions 0 .. 999 (10 blocks of data) and 1000 .. 2047, data
// one block into the image: image blocks 1 .. 10 on partition 0's good
// blocks, scheme 210 from device block 1000 (the image does not reach it).
Placement QmpFxModel(const std::set<uint32_t>& bad) {
    Placement p;
    uint32_t phys = 0;
    for (uint32_t l = 1; l <= 10; ++l, ++phys) {
        while (bad.count(phys) != 0) ++phys;
        p.image[phys] = l;
    }
    Fx41Part(p, bad, 1000, kDevBlocks - 1000, 0, kImageBlocks);
    return p;
}

std::set<uint32_t> Blocks(uint32_t from, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t b = from; b < from + count; ++b) s.insert(b);
    return s;
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"ffx30", 76, {}, {{}, {5, 9}, {2047}, {}, Blocks(100, 47)}, 4,
         "Reserved block array too small, need:47 blocks on DUT1 \n", &TopModel<Plain>},
        {"ffx41", 210, {}, {{}, {5, 9}, {2047}, {}, Blocks(100, 47)}, 4,
         "Reserved block array too small, need:47 blocks on DUT1 \n", &TopModel<Fx41>},
        {"ffx41 omap", 212, {}, {{}, {5, 9}, {2046}, {}, Blocks(100, 47)}, 4,
         "Reserved block array too small, need:47 blocks on DUT1 \n", &TopModel<Omap>},
        {"marvel ecc", 142, {}, {{}, {5, 9}, {2046}, {}, Blocks(100, 47)}, 4,
         "Reserved block array too small, need:47 blocks on DUT1 \n", &MarvelModel},
        {"ti xloader", 141, {}, {{}, {5, 170}, {2047}, {}, {10, 20}}, 4,
         "There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT4 \n", &TiModel},
        // Every bad block counts against scheme 108's reserve of 5.
        {"monahans fx41 mix", 236, {"MON: Number of Reserved blocks=5"},
         {{}, {3, 100}, {2047}, {}, Blocks(200, 6)}, 4,
         "Found too many bad blocks: 6, on DUT4, max allowed is 5 \n", &MixModel},
        {"qmp v21 fx4", 279,
         {"QMP Max Partitions=2", "QMP Data Offset=139264", "QMP Partition 0 Start=0", "QMP Partition 0 End=999",
          "QMP Partition 0 Length=10", "QMP Partition 1 Start=1000", "QMP Partition 1 End=2047",
          "QMP Partition 1 Length=20"},
         {{}, {3, 1005}, {2047}, {}, Blocks(1100, 23)}, 4,
         "Reserved block array too small, need:23 blocks on DUT1 \n", &QmpFxModel},
    };
    return rows;
}

// The first byte of the dump that differs from the model ("" when none).
std::string DumpDiff(const std::string& path, const std::set<uint32_t>& bad, const Placement* placed,
                     const Bytes& img) {
    const dumpwalk::Blank blank(dumpwalk::kThisDevice);
    return dumpwalk::FirstDiff(path, dumpwalk::kThisDevice, [&](uint32_t b, uint32_t p, std::string&) {
        if (bad.count(b) != 0) return p < 2 ? blank.mark.data() : blank.ff.data();
        if (placed == nullptr) return blank.ff.data();
        if (const auto made = placed->pages.find(uint64_t{b} * 64 + p); made != placed->pages.end())
            return made->second.data();
        const auto at = placed->image.find(b);
        return at != placed->image.end() ? img.data() + (uint64_t{at->second} * kPages + p) * kPageBytes
                                         : blank.ff.data();
    });
}

class E2eFileSystem : public ::testing::TestWithParam<Row> {};

TEST_P(E2eFileSystem, ProgramVerifyOnFreshDevicesMatchesTheModel) {
    const Row& r = GetParam();
    e2e::TempDir dir;
    const Bytes& img = Image();
    WriteBytes(dir.File("a.img"), img);
    std::string settings = "Bad block handling type=" + std::to_string(r.id) + "\n";
    for (const std::string& s : r.settings) settings += s + "\n";
    dir.Write("s.txt", settings);
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (uint32_t s = 1; s <= 4; ++s)
        if (!r.bad[s].empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(r.bad[s])});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
    EXPECT_EQ(o.status, 1) << o.out << o.err;

    const json rep = json::parse(dir.Read("r.json"));
    for (const auto& op : rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    const auto log = rep["event_log"].get<std::vector<std::string>>();
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["rule_breaks"].empty()) << sock["rule_breaks"];
        const bool passed = s != r.failing;
        if (passed) {
            EXPECT_TRUE(sock["passed"].get<bool>()) << sock;
            EXPECT_EQ(sock["failures"], json::array());
        } else {
            EXPECT_FALSE(sock["passed"].get<bool>());
            EXPECT_EQ(sock["failures"], json::array({{{"operation", 6},
                                                      {"address", 0},
                                                      {"block", 0},
                                                      {"page", 0},
                                                      {"expected", 1}}}));
            EXPECT_EQ(std::count(log.begin(), log.end(), r.line), 1);
        }
        const Placement model = passed ? r.model(r.bad[s]) : Placement{};
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), r.bad[s], passed ? &model : nullptr, img), "");
    }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string n;
    for (const char* p = info.param.name; *p != '\0'; ++p) n += *p == ' ' ? '_' : *p;
    return n;
}

INSTANTIATE_TEST_SUITE_P(Schemes, E2eFileSystem, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
