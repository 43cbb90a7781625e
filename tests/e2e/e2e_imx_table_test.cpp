// nandhost runs of the table schemes 252 (i.MX25, Reed-Solomon ECC) and
// 270 (i.MX27, Hamming ECC) on four sockets with different factory bad
// blocks: every socket's dump block by block against a model (partition
// placement, both table pages on the socket's table blocks, factory marks
// left as they were, 0xFF elsewhere) and the reports; then the tables read
// back at the next power-up.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "schemes/controller_ecc/TableHamming.h"
#include "support/dump_walk.h"
#include "support/e2e_host.h"
#include "support/e2e_run.h"
#include "support/partrest_model.h"

namespace {

using namespace partrestmodel;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;
using e2e::Count;
using e2e::ExpectSocket;
using e2e::HostRun;
using e2e::List;
using e2e::Nandhost;
using e2e::Report;
using e2e::WriteBytes;


// What a socket's dump holds: image blocks on their device blocks, the
// generated pages, factory marks of bad blocks that got nothing, 0xFF
// elsewhere. `kept`: blocks whose first dump holds to compare with.
struct Model {
    const BadSet& bad;
    Placement at;
    Generated pages;
};

std::string DumpDiff(const std::string& path, const Model& m, const Bytes& img) {
    return dumpwalk::DumpDiff(path, dumpwalk::kThisDevice, {m.bad, m.at, m.pages, img});
}

// Partition 1 blocks 0 .. 99 (90 selected) skipping; 252's table partition
// the last eight blocks (its four top blocks selected), 270's four reserved
// blocks above partition 1's End.
struct Row {
    uint32_t id;
    std::vector<Part> parts;
};
const Row kRows[] = {{252, {{0, 99, 90}, {2040, 2047, 4}}}, {270, {{0, 99, 90}}}};

std::string RowSettings(const Row& row) {
    std::string t = "Bad block handling type=" + std::to_string(row.id) + "\nbad block detection=2\n";
    for (const auto& [k, v] : parttest::QmpKeys(row.parts)) t += k + "=" + v + "\n";
    return t;
}

Bytes Imx25Page(const BadSet& bad, bool main) {
    Bytes p(kPageBytes, 0xFF);
    for (uint32_t x : bad) p[x / 4] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
    const uint8_t rec[2][16] = {{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    std::copy(rec[main ? 0 : 1], rec[main ? 0 : 1] + 7, p.begin() + 512);
    std::array<uint8_t, 16> spare{};
    nfc::calc_ecc(std::span<const uint8_t, 519>(p.data(), 519), spare);
    std::copy(spare.begin() + 7, spare.end(), p.begin() + 519);
    return p;
}

Bytes Imx27Page(const BadSet& bad, bool main) {
    Bytes p(kPageBytes, 0xFF);
    for (uint32_t x : bad) p[x / 4] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
    const uint8_t rec[2][6] = {{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF}, {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF}};
    std::copy(rec[main ? 0 : 1], rec[main ? 0 : 1] + 6, p.begin() + 512);
    const uint32_t e = tblecc::make_ecc_512byte(std::span<const uint8_t, 512>(p.data(), 512));
    const uint32_t f = tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(p.data() + 512, 3));
    for (size_t n = 0; n < 3; ++n) p[518 + n] = static_cast<uint8_t>(e >> (8 * n));
    for (size_t n = 0; n < 2; ++n) p[521 + n] = static_cast<uint8_t>(f >> (8 * n));
    return p;
}

// The dump model of a socket: partition 1's first 90 blocks skipping its
// bad blocks, the table pages on the socket's table blocks (252: the other
// pages of the two table blocks written all 0xFF, the erased value).
Model RowModel(const Row& row, const BadSet& bad) {
    Model m{bad, {}, {}};
    for (uint32_t j = 0; j < 90; ++j) m.at[Good(bad, 0, j)] = j;
    std::vector<uint32_t> good;  // the two highest good blocks: main, mirror
    for (uint32_t b = kDevBlocks - 1; good.size() < 2; --b)
        if (bad.count(b) == 0) good.push_back(b);
    m.pages[{good[0], 0}] = row.id == 252 ? Imx25Page(bad, true) : Imx27Page(bad, true);
    m.pages[{good[1], 0}] = row.id == 252 ? Imx25Page(bad, false) : Imx27Page(bad, false);
    return m;
}

// Fresh devices with factory bad blocks, then the tables read back at the
// next power-up (the placement held, the module's view from the tables),
// (a fresh device among programmed ones is in tests/schemes/imx_table_test.cpp).
void TablesThenReadBack(const Row& row) {
    const Bytes img = MakeImage(100);
    {
        SCOPED_TRACE(row.id);
        e2e::TempDir dir;
        WriteBytes(dir.File("a.img"), img);
        dir.Write("s.txt", RowSettings(row));
        const std::map<uint32_t, BadSet> bad = {{1, {5}}, {2, {2046}}, {3, {}}, {4, {2047}}};
        const HostRun r = Nandhost(dir, bad, {}, {"program", "verify"});
        EXPECT_EQ(r.o.status, 0) << r.o.out << r.o.err;
        for (const auto& op : r.rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
        for (uint32_t s = 1; s <= 4; ++s) {
            const BadSet& b = bad.at(s);
            ExpectSocket(r, s, {});
            EXPECT_EQ(r.rep["sockets"][std::to_string(s)]["bad_blocks"], json(std::vector<uint32_t>(b.begin(), b.end())));
            EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), RowModel(row, b), img), "") << "socket " << s;
        }
        if (row.id == 270) {
            EXPECT_EQ(Count(r.log, "SKT:2 BBT[0] mapped 2047 --> 2047, BBT[1] mapped 2046 --> 2045\n"), 1u);
            EXPECT_GE(Count(r.log, "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2047 "), 1u);
        }

        // Power cycle: the tables give each socket's bad blocks.
        const HostRun p = Nandhost(dir, {}, {"--console"}, {"erase", "program", "verify"});
        EXPECT_EQ(p.o.status, 0) << p.o.out << p.o.err;
        EXPECT_EQ(Count(p.log, "Skt2 bad blocks= < 1> 2046,"), 1u);
        EXPECT_EQ(Count(p.log, "Skt4 bad blocks= < 1> 2047,"), 1u);
        EXPECT_EQ(Count(p.log, "Skt1 bad blocks= < 1> 5,"), 1u);
        for (uint32_t s = 1; s <= 4; ++s) {
            ExpectSocket(p, s, {});
            EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), RowModel(row, bad.at(s)), img), "")
                << "socket " << s;
        }

    }
}

TEST(E2eImxTable, Imx25TablesPerSocketThenReadBackAtTheNextPowerUp) { TablesThenReadBack(kRows[0]); }
TEST(E2eImxTable, Imx27TablesPerSocketThenReadBackAtTheNextPowerUp) { TablesThenReadBack(kRows[1]); }

}  // namespace
