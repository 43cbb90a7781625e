// nandhost runs of the i.MX28 scheme 281 and the DaVinci scheme 284 on four
// sockets with different factory bad blocks: every socket's dump block by
// block against a model (FCB and DBBT blocks in place with each socket's
// DBBT header and table pages, the partitions kept in place or skipping,
// factory marks left as they were, 0xFF elsewhere) and the reports; then
// 281's DBBT read back at the next power-up, a table planted with one more
// bad block, and a fresh device among programmed ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Imx28Codes.h"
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
using e2e::ExpectSocket;
using e2e::HostRun;
using e2e::List;
using e2e::Nandhost;
using e2e::Report;
using e2e::WriteBytes;

uint64_t At(uint32_t block, uint32_t page) { return (uint64_t{block} * kPages + page) * kPageBytes; }

void PutLe32(uint8_t* p, uint32_t v) {
    for (int n = 0; n < 4; ++n) p[n] = static_cast<uint8_t>(v >> (8 * n));
}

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

// ---------------------------------------------------------------- 281

// Partition 1 FCB and DBBT blocks 0 .. 7, partition 2 blocks 8 .. 59 (both
// in place with the DBBT created), partition 3 blocks 60 .. 1999 skipping.
const std::vector<Part> kImxParts{{0, 7, 8}, {8, 59, 52}, {60, 1999, 1900}};
constexpr uint32_t kImxImageBlocks = 410;

std::string ImxSettings() {
    // The table scan runs with "bad block detection" set; 2 falls back to
    // the algorithm's own scan when no socket shows a header.
    std::string t = "Bad block handling type=281\niMX DBBT Create?=1\nbad block detection=2\n";
    for (const auto& [k, v] : parttest::QmpKeys(kImxParts)) t += k + "=" + v + "\n";
    return t;
}

Bytes ImxImage() {
    Bytes img = MakeImage(kImxImageBlocks);
    std::memcpy(img.data() + At(4, 0) + 14, "DBBT", 4);
    return img;
}

// Every logical block is programmed: partitions 1 and 2 and the blocks
// after partition 3 in place, partition 3 skipping (blocks pushed past its
// End get none); below block 8 a bad block gets nothing.
Placement ImxPlacement(const BadSet& bad) {
    Placement at;
    for (uint32_t b = 0; b < 60; ++b)
        if (b >= 8 || bad.count(b) == 0) at[b] = b;
    uint32_t c = 60;
    for (uint32_t l = 60; l <= 1999; ++l) {
        while (bad.count(c) != 0) ++c;
        if (c > 1999) break;
        at[c++] = l;
    }
    for (uint32_t b = 2000; b < kDevBlocks; ++b) at[b] = b;
    return at;
}

// Each socket's DBBT pages on blocks 4 .. 7 (not on its bad ones there).
Generated ImxPages(const BadSet& bad, const Bytes& img) {
    const uint32_t n = static_cast<uint32_t>(bad.size());
    Bytes header(img.begin() + static_cast<long>(At(4, 0)), img.begin() + static_cast<long>(At(4, 1)));
    PutLe32(header.data() + 22, n);
    PutLe32(header.data() + 26, 4 * n / 2048 + 1);
    const auto sum = imx28::CheckSum(std::span<const uint8_t>(header.data() + 14, 508));
    std::copy(sum.begin(), sum.end(), header.begin() + 10);
    imx28::PageParity(header);
    Bytes table(kPageBytes, 0);
    for (uint32_t b = 1; b < 10; ++b) table[b] = 0xFF;
    table[kMainBytes] = 0xFF;
    PutLe32(table.data() + 14, n);
    uint32_t k = 0;
    for (uint32_t x : bad) PutLe32(table.data() + 18 + 4 * k++, x);
    imx28::PageParity(table);
    Generated g;
    for (uint32_t b = 4; b < 8; ++b) {
        if (bad.count(b) != 0) continue;
        g[{b, 0}] = header;
        g[{b, 4}] = table;
    }
    return g;
}

TEST(E2eImx28, DbbtPagesPerSocketThenReadBackPlantedBlockAndAFreshDevice) {
    e2e::TempDir dir;
    const Bytes img = ImxImage();
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", ImxSettings());
    std::map<uint32_t, BadSet> bad = {{1, {5}}, {2, {6, 300}}, {3, {}}, {4, {100}}};
    const HostRun r = Nandhost(dir, bad, {}, {"program", "verify"});
    EXPECT_EQ(r.o.status, 0) << r.o.out << r.o.err;
    for (const auto& op : r.rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    // Fresh devices: no header anywhere, the algorithm's own scan.
    EXPECT_EQ(Count(r.log, "Use BBMARK_DEFAULT BB mark style As error met\n"), 1u);
    EXPECT_EQ(Count(r.log, "Skt2 bad blocks= < 2> 6, 300,"), 1u);
    for (uint32_t s = 1; s <= 4; ++s) {
        const BadSet& b = bad.at(s);
        ExpectSocket(r, s, {});
        EXPECT_EQ(r.rep["sockets"][std::to_string(s)]["bad_blocks"], json(std::vector<uint32_t>(b.begin(), b.end())));
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), Model{b, ImxPlacement(b), ImxPages(b, img)}, img), "")
            << "socket " << s;
    }

    // Power-up reads the tables back: the placement is the first run's.
    const HostRun v = Nandhost(dir, {}, {"--console"}, {"verify"});
    EXPECT_EQ(v.o.status, 0) << v.o.out << v.o.err;
    // Read at power-up and again by the power-down check. Socket 1's block 5
    // is bad: its first table page is block 6's (index 9).
    EXPECT_EQ(Count(v.log, "DBBT-Table found in Dut: 1  indx: 9  BB Count: 1"), 2u);
    EXPECT_EQ(Count(v.log, "DBBT-Table found in Dut: 2  indx: 4  BB Count: 2"), 2u);
    EXPECT_EQ(Count(v.log, "DBBT-Table found in Dut: 3  indx: 4  BB Count: 0"), 2u);
    EXPECT_EQ(Count(v.log, "DBBT-Table found in Dut: 4  indx: 4  BB Count: 1"), 2u);
    for (uint32_t s = 1; s <= 4; ++s) ExpectSocket(v, s, {});

    // Socket 2's tables get block 400: counts raised, the entry appended.
    {
        const std::string path = nandsim::ImagePath(dir.File("d"), 2);
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        for (uint32_t blk : {4u, 5u, 7u}) {
            Bytes page(kPageBytes);
            f.seekg(static_cast<std::streamoff>(At(blk, 0)));
            f.read(reinterpret_cast<char*>(page.data()), kPageBytes);
            PutLe32(page.data() + 22, 3);
            f.seekp(static_cast<std::streamoff>(At(blk, 0)));
            f.write(reinterpret_cast<const char*>(page.data()), kPageBytes);
            f.seekg(static_cast<std::streamoff>(At(blk, 4)));
            f.read(reinterpret_cast<char*>(page.data()), kPageBytes);
            PutLe32(page.data() + 14, 3);
            PutLe32(page.data() + 26, 400);
            f.seekp(static_cast<std::streamoff>(At(blk, 4)));
            f.write(reinterpret_cast<const char*>(page.data()), kPageBytes);
        }
    }
    const HostRun p = Nandhost(dir, {}, {"--console"}, {"erase", "program", "verify"});
    EXPECT_EQ(p.o.status, 0) << p.o.out << p.o.err;
    EXPECT_EQ(Count(p.log, "DBBT-Table found in Dut: 2  indx: 4  BB Count: 3"), 2u);
    for (uint32_t s = 1; s <= 4; ++s) {
        ExpectSocket(p, s, {});
        BadSet now = bad.at(s);
        if (s == 2) now.insert(400);
        Model m{bad.at(s), ImxPlacement(now), ImxPages(now, img)};
        // Block 400 of socket 2 gets nothing: it keeps the first run's
        // content (logical 399 there).
        if (s == 2) m.at[400] = 399;
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), m, img), "") << "socket " << s;
    }

    // A fresh device in socket 3 among programmed ones.
    std::filesystem::remove(nandsim::ImagePath(dir.File("d"), 3));
    const HostRun f = Nandhost(dir, {}, {}, {"verify"});
    EXPECT_EQ(f.o.status, 1) << f.o.out << f.o.err;
    ExpectSocket(f, 3, {{6, 0x4242, 1}});
    EXPECT_EQ(Count(f.log, "Fresh and Reprogram devices are mixed  skt:3 badDUT:2 2"), 1u);
    for (uint32_t s : {1u, 2u, 4u}) ExpectSocket(f, s, {});
}

// A bad block inside partition 2 (in place) above the DBBT: the image lands
// on it over its marks, and the verify fails that socket alone there.
TEST(E2eImx28, BadBlockKeptInPlaceFailsItsSocketsVerify) {
    e2e::TempDir dir;
    const Bytes img = ImxImage();
    WriteBytes(dir.File("a.img"), img);
    dir.Write("s.txt", ImxSettings());
    const std::map<uint32_t, BadSet> bad = {{1, {5}}, {2, {6, 300}}, {3, {20}}, {4, {100}}};
    const HostRun r = Nandhost(dir, bad, {}, {"program", "verify"});
    EXPECT_EQ(r.o.status, 1) << r.o.out << r.o.err;
    for (uint32_t s = 1; s <= 4; ++s) {
        const BadSet& b = bad.at(s);
        Model m{b, ImxPlacement(b), ImxPages(b, img)};
        if (s == 3) {
            for (uint32_t pg : {0u, 1u}) {
                Bytes anded(img.begin() + static_cast<long>(At(20, pg)), img.begin() + static_cast<long>(At(20, pg + 1)));
                anded[kMainBytes] = 0x00;
                m.pages[{20, pg}] = anded;
            }
            const json& sock = r.rep["sockets"]["3"];
            EXPECT_FALSE(sock["passed"].get<bool>());
            ASSERT_GE(sock["failures_total"].get<int>(), 1) << sock;
            EXPECT_EQ(sock["failures"][0]["block"], 20) << sock;
            EXPECT_EQ(sock["failures"][0]["page"], 0) << sock;
        } else {
            ExpectSocket(r, s, {});
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), m, img), "") << "socket " << s;
    }
}

// ---------------------------------------------------------------- 284

// Partition 1 blocks 0 .. 9 (8 selected) and 2 blocks 10 .. 59 (all) in
// place, partition 3 blocks 60 .. 99 (30 selected) skipping; kernel block
// 50: below it a bad block gets nothing on its socket.
TEST(E2eImx28, DaVinciPlacesPerSocketAndKeepsBadBlocksInPlace) {
    e2e::TempDir dir;
    Bytes img = MakeImage(100);
    const uint8_t sig[3] = {0xED, 0xAC, 0xA1};
    std::copy_n(sig, 3, img.begin() + static_cast<long>(At(1, 0)) + 1);
    WriteBytes(dir.File("a.img"), img);
    const std::vector<Part> parts{{0, 9, 8}, {10, 59, 50}, {60, 99, 30}};
    std::string t = "Bad block handling type=284\n";
    for (const auto& [k, v] : parttest::QmpKeys(parts)) t += k + "=" + v + "\n";
    dir.Write("s.txt", t);
    const std::map<uint32_t, BadSet> bad = {{1, {3}}, {2, {55}}, {3, {70}}, {4, {30}}};
    const HostRun r = Nandhost(dir, bad, {}, {"program", "verify"});
    EXPECT_EQ(r.o.status, 1) << r.o.out << r.o.err;
    for (const auto& op : r.rep["operations"]) EXPECT_TRUE(op["error"].is_null()) << op;
    for (uint32_t s = 1; s <= 4; ++s) {
        const BadSet& b = bad.at(s);
        Model m{b, {}, {}};
        for (uint32_t l = 0; l < 8; ++l)
            if (b.count(l) == 0) m.at[l] = l;
        for (uint32_t l = 10; l < 60; ++l)
            if (b.count(l) == 0 || l >= 50) m.at[l] = l;
        for (uint32_t j = 0; j < 30; ++j) m.at[Good(b, 60, j)] = 60 + j;
        if (s == 2) {
            for (uint32_t pg : {0u, 1u}) {
                Bytes anded(img.begin() + static_cast<long>(At(55, pg)), img.begin() + static_cast<long>(At(55, pg + 1)));
                anded[kMainBytes] = 0x00;
                m.pages[{55, pg}] = anded;
            }
            const json& sock = r.rep["sockets"]["2"];
            EXPECT_FALSE(sock["passed"].get<bool>());
            ASSERT_GE(sock["failures_total"].get<int>(), 1) << sock;
            EXPECT_EQ(sock["failures"][0]["block"], 55) << sock;
            EXPECT_EQ(sock["failures"][0]["page"], 0) << sock;
        } else {
            ExpectSocket(r, s, {});
        }
        EXPECT_EQ(DumpDiff(nandsim::ImagePath(dir.File("d"), s), m, img), "") << "socket " << s;
    }
    EXPECT_GE(Count(r.log, "Device bad block igored DUT 1 block#: 3"), 1u);
    EXPECT_EQ(Count(r.log, "SKT:3, Blocks mapped 70 --> 71"), 1u);
}

}  // namespace
