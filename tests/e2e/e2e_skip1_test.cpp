// nandhost under skip schemes 84 and 273: Skip with DPS on device files
// whose bad blocks carry 84's marks, checked in the written-back socket
// images; None_IgnoreBB's drop lines on the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e4_support.h"
#include "support/e2e9_support.h"
#include "support/e2e_run.h"

namespace {

using nlohmann::json;
const std::string kHost = NANDHOST_PATH;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBlock(const std::string& path, uint32_t block) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(block * e2e4::kBlockBytes));
    std::vector<uint8_t> b(e2e4::kBlockBytes);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

// Sockets 2 and 3 come as device files: blocks 10 and 11 of socket 2 and
// 2047 of socket 3 carry 0x00 at page bytes 2048 and 2101 of pages 0 and 1,
// the marks 84's table reads. Program with verify passes on all four, and
// each socket's last four good blocks hold the DPS copies patched for it.
TEST(E2eSkip1, SkipWithDpsOnDeviceFiles) {
    e2e::TempDir dir;
    const std::string d = dir.File("d");
    std::filesystem::create_directories(d);
    const std::vector<std::vector<uint32_t>> bad = {{}, {}, {10, 11}, {2047}, {}};
    for (uint32_t s : {2u, 3u}) {
        nandsim::SimNand dev;
        for (uint32_t blk : bad[s]) e2e9::MarkLoad(dev, blk, {2048, 2101});
        nandsim::ImageSave(dev, nandsim::ImagePath(d, s));
    }
    const auto img = e2e9::DpsImage();
    WriteFile(dir.File("dps.img"), img);
    const e2e::Outcome o = e2e::Run(kHost, {"--set", "Bad block handling type=84", "--image", dir.File("dps.img"),
                                            "--devices", d, "--report", dir.File("r.json"), "program", "verify"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const json r = json::parse(dir.Read("r.json"));
    for (uint32_t s = 1; s <= 4; ++s) {
        const json& sk = r["sockets"][std::to_string(s)];
        EXPECT_TRUE(sk["passed"].get<bool>()) << s;
        EXPECT_EQ(sk["bad_blocks"], json(bad[s])) << s;
        EXPECT_TRUE(sk["rule_breaks"].empty()) << s;
    }
    EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);

    const std::vector<uint32_t> last[5] = {
        {}, {2044, 2045, 2046, 2047}, {2044, 2045, 2046, 2047}, {2043, 2044, 2045, 2046}, {2044, 2045, 2046, 2047}};
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::string file = nandsim::ImagePath(d, s);
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t l = e2e9::kDpsFirst + k;
            const auto got = ReadBlock(file, last[s][k]);
            const uint8_t* page0 = e2e4::ImagePage(img, l, 0);
            const auto want0 = e2e9::Dps84Page(e2e9::Bytes(page0, page0 + e2e4::kPageBytes), bad[s]);
            EXPECT_EQ(std::memcmp(got.data(), want0.data(), e2e4::kPageBytes), 0) << "patched page 0 of " << l;
            EXPECT_EQ(std::memcmp(got.data() + e2e4::kPageBytes, page0 + e2e4::kPageBytes,
                                  e2e4::kBlockBytes - e2e4::kPageBytes),
                      0)
                << "pages 1 to 63 of " << l << " as in the image";
        }
    }
    // Socket 2 skips its bad 10 and 11, which keep their marks alone.
    const std::string two = nandsim::ImagePath(d, 2);
    EXPECT_EQ(std::memcmp(ReadBlock(two, 12).data(), e2e4::ImagePage(img, 10, 0), e2e4::kBlockBytes), 0);
    EXPECT_EQ(std::memcmp(ReadBlock(two, 2003).data(), e2e4::ImagePage(img, 2001, 0), e2e4::kBlockBytes), 0);
    const auto ten = ReadBlock(two, 10);
    EXPECT_EQ(ten[2048], 0x00);
    EXPECT_EQ(ten[2101], 0x00);
    EXPECT_EQ(std::count(ten.begin(), ten.end(), 0xFF), static_cast<long>(e2e4::kBlockBytes - 4));
}

// 273 drops a bad block's pages on its socket and says so on the console
// once per program pass: bad 7 on socket 2, 20 and 21 on socket 3. With a
// verify the lines come twice, and socket 1's bad block 0, programmed over
// its marks, fails the verify at block 0.
TEST(E2eSkip1, IgnoreBadBlocksDropLinesOnTheConsole) {
    e2e::TempDir dir;
    WriteFile(dir.File("img.bin"), e2e4::DataImage(64));
    struct Row {
        const char* name;
        std::vector<std::string> jobs;
        int status;
        size_t times;
    } rows[] = {{"program", {"program"}, 0, 1}, {"program_verify", {"program", "verify"}, 1, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"--set",
                                         "Bad block handling type=273",
                                         "--bad",
                                         "2:7",
                                         "--bad",
                                         "1:0",
                                         "--bad",
                                         "3:20,21",
                                         "--console",
                                         "--image",
                                         dir.File("img.bin"),
                                         "--report",
                                         dir.File("r.json")};
        args.insert(args.end(), row.jobs.begin(), row.jobs.end());
        const e2e::Outcome o = e2e::Run(kHost, args);
        EXPECT_EQ(o.status, row.status) << o.out;
        auto count = [&](const std::string& line) {
            size_t n = 0;
            for (size_t at = o.err.find(line); at != std::string::npos; at = o.err.find(line, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("   Drop Block 7, Skt 2\n"), row.times) << o.err;
        EXPECT_EQ(count("   Drop Block 21, Skt 3\n"), row.times);
        EXPECT_EQ(count("Drop Block"), 3 * row.times);
        EXPECT_EQ(count("Drop Block 0,"), 0u);
        const json r = json::parse(dir.Read("r.json"));
        for (const char* s : {"2", "3", "4"}) EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;
        const json& one = r["sockets"]["1"];
        if (row.jobs.size() == 1) {
            EXPECT_TRUE(one["passed"].get<bool>());
        } else {
            ASSERT_EQ(one["failures"].size(), 1u);
            EXPECT_EQ(one["failures"][0]["operation"], 5);
            EXPECT_EQ(one["failures"][0]["block"], 0);
            EXPECT_EQ(one["failures"][0]["page"], 0);
        }
        for (const char* s : {"1", "2", "3", "4"}) EXPECT_TRUE(r["sockets"][s]["rule_breaks"].empty()) << s;
        EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
    }
}

}  // namespace
