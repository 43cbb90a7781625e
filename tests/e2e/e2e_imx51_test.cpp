// nandhost run of scheme 197 (Skip_iMX51_2Kpage) on the shipped device: the
// layout's partition example (blocks 1 .. 8 written, the rest of the
// partition and the tail left out, the two table blocks written), every
// socket image against a model: the image by the skip rule, each socket's
// table pages on its highest good blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "schemes/controller_ecc/Imx51Code.h"
#include "support/e2e10_model.h"
#include "support/e2e_run.h"


namespace {

using e2e10::DeviceModel;
using e2e10::kPageBytes;
using nlohmann::json;
using Bad = std::set<uint32_t>;
using Bytes = std::vector<uint8_t>;

// Builds the page a socket's table block should hold. Each block has a two-bit entry, four to a
// byte with the lowest block in the low bits: 11 for good, cleared to 00 for bad. The main and
// mirror pages differ in the four signature bytes at 512, which the mirror holds in reverse order.
Bytes TablePage(const Bad& bad, bool mirror) {
    Bytes p(kPageBytes, 0xFF);
    const uint8_t main[8] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF};
    const uint8_t mir[8] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF};
    std::copy(mirror ? mir : main, (mirror ? mir : main) + 8, p.begin() + 512);
    for (uint32_t b : bad) p[b / 4] &= static_cast<uint8_t>(~(3u << (2 * (b % 4))));
    // Comes last because it takes the finished page as input and puts the code bytes right after
    // the eight-byte record, from 520.
    imx51::ECC_Skip_iMX51_8BYTE(p.data(), p.data() + 520);
    return p;
}

TEST(E2eImx51, PartitionExampleAndTablePages) {
    e2e::TempDir dir;
    const Bytes img = e2e10::SparseImage(12);
    {
        // The inner scope closes the stream, so the image is flushed to disk before nandhost opens
        // it.
        std::ofstream f(dir.File("a.img"), std::ios::binary);
        f.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    // With 0x20000 bytes to a block, Start is block 1, End the last byte of block 1023 and Length
    // eight blocks.
    dir.Write("s.txt",
              "Bad block handling type=197\nSMP Partition Number=1\nSMP Partition 1 Start=0x20000\n"
              "SMP Partition 1 End=0x7FFFFFF\nSMP Partition 1 Length=0x100000\n");
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--settings", dir.File("s.txt"), "--image", dir.File("a.img"),
                                                    "--devices", dir.File("d"), "--report", dir.File("r.json"),
                                                    "--bad", "1:5,2046", "--bad", "3:4,5,6", "program", "verify"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json r = json::parse(dir.Read("r.json"));
    // Indexed by socket number, entry 0 unused; must agree with the --bad arguments above.
    const Bad bad[5] = {{}, {5, 2046}, {}, {4, 5, 6}, {}};
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r["sockets"][std::to_string(s)]["passed"].get<bool>());
        EXPECT_EQ(r["sockets"][std::to_string(s)]["rule_breaks"], json::array());
        DeviceModel m;
        m.Factory(bad[s]);
        // Block 0 keeps the host's selection; blocks 1 .. 8 are the data.
        for (uint32_t l = 0; l <= 8; ++l) {
            uint32_t at = l;
            // Relies on the set's ascending order, as each step can push the block onto the next
            // bad one. On socket 3, block 4 moves past 4, 5 and 6 to 7, and block 8 lands on 11.
            for (uint32_t x : bad[s])
                if (x <= at) ++at;
            m.Block(at, img, l);
        }
        std::vector<uint32_t> top;
        // The test precedes the decrement, so the walk starts at 2047 and the unsigned counter
        // ends cleanly at 0.
        for (uint32_t x = 2048; x-- > 0 && top.size() < 2;)
            if (bad[s].count(x) == 0) top.push_back(x);
        const Bytes main = TablePage(bad[s], false), mirror = TablePage(bad[s], true);
        m.Program(top[0], 0, main.data());
        m.Program(top[1], 0, mirror.data());
        nandsim::SimNand dev;
        nandsim::ImageLoad(dev, nandsim::ImagePath(dir.File("d"), s));
        EXPECT_EQ(m.Diff(dev), "");
        if (s == 1) {
            // Block 5 is entry 1 of byte 1, so bits 2 and 3 clear; block 2046 is entry 2 of byte
            // 511, so bits 4 and 5 clear.
            EXPECT_EQ(main[1], 0xF3);
            EXPECT_EQ(main[511], 0xCF);
            EXPECT_EQ(top[0], 2047u);
            EXPECT_EQ(top[1], 2045u);
        }
        if (s == 3) {
            EXPECT_EQ(main[1], 0xC0);
        }
        if (s == 2) {
            // The model takes its code bytes from the encoder itself; these literals pin that
            // output for a table without bad blocks.
            EXPECT_EQ(Bytes(main.begin() + 520, main.begin() + 528),
                      (Bytes{0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
        }
    }
    EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
}

}  // namespace
