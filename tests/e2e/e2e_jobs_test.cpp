// Whole jobs through nandhost as a user runs them: the exit status, each
// socket's verdict in the report, and what landed in the device files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "support/e2e_run.h"

namespace {

const std::string kHost = NANDHOST_PATH;
// Being uint64_t, these make the products of block counts and sizes below 64-bit: a block is 2176
// * 64 = 139264 bytes, a device 285212672.
constexpr uint64_t kPageBytes = 2176, kPages = 64, kBlockBytes = kPageBytes * kPages, kBlocks = 2048;

using nlohmann::json;

std::vector<uint8_t> Image(uint32_t blocks) {
    std::vector<uint8_t> img(blocks * kBlockBytes);
    uint32_t x = 7;
    // The seed is fixed, so each call yields the same bytes and a failure can be repeated. The top
    // byte is taken because the low bits of such a generator repeat after short periods.
    for (auto& b : img) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    // Byte 2048 is the first spare byte. Left random in pages 0 and 1, where factory bad-block
    // marks usually sit, it could make a good block look bad once programmed.
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) img[(b * kPages + p) * kPageBytes + 2048] = 0xFF;
    return img;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test starts nandhost on the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBlock(const std::string& path, uint32_t block) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(block * kBlockBytes));
    // The buffer starts as zeros, so a missing or short file gives a block that fails the caller's
    // comparison.
    std::vector<uint8_t> b(kBlockBytes);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

json Report(const e2e::TempDir& d) { return json::parse(d.Read("r.json")); }

// Logical n on the n-th good block of the socket.
std::vector<uint32_t> Placement(uint32_t logical, const std::set<uint32_t>& bad) {
    std::vector<uint32_t> at;
    // With block 5 bad and 24 logical blocks, entry 4 is 4, entry 5 is 6 and entry 23 is 24. Too
    // few good blocks give a shorter list, so callers must not index past its size.
    for (uint32_t p = 0; p < kBlocks && at.size() < logical; ++p)
        if (!bad.count(p)) at.push_back(p);
    return at;
}

TEST(E2eJobs, ProgramVerifyThenReadOnDeviceFiles) {
    e2e::TempDir d;
    const uint32_t blocks = 24;
    const auto img = Image(blocks);
    WriteFile(d.File("img.bin"), img);
    const std::string dev = d.File("dev");

    // Socket 2 fails its program at physical block 9; socket 3 carries a factory bad block.
    auto o = e2e::Run(kHost, {"program", "verify", "--image", d.File("img.bin"), "--bad", "3:5", "--fault",
                              "2:program-fail:9", "--devices", dev, "--report", d.File("r.json")});
    // One failed socket is enough for status 1, although the other three pass.
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    json r = Report(d);
    for (const char* s : {"1", "3", "4"}) {
        EXPECT_TRUE(r["sockets"][s]["passed"].get<bool>()) << s;
        EXPECT_TRUE(r["sockets"][s]["rule_breaks"].empty()) << s;
    }
    EXPECT_FALSE(r["sockets"]["2"]["passed"].get<bool>());
    const json& f = r["sockets"]["2"]["failures"][0];
    EXPECT_EQ(f["operation"], 3);
    // The block number starts at bit 12, so block 9 gives 36864 + 1 = 36865.
    EXPECT_EQ(f["address"], (9u << 12) | 1u);
    EXPECT_EQ(f["expected"], 192);
    EXPECT_EQ(r["sockets"]["3"]["bad_blocks"], json::array({5}));
    EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
    const std::set<uint32_t> bad3 = {5};
    // Socket 2 is left out because its program failed, so it need not hold the whole image.
    for (uint32_t s : {1u, 3u, 4u}) {
        const auto at = Placement(blocks, s == 3 ? bad3 : std::set<uint32_t>{});
        // Samples logical blocks 0, 7, 14 and 21. On socket 3 the last three lie behind bad block
        // 5, at physical 8, 15 and 22, so a missing skip shows up.
        for (uint32_t l = 0; l < blocks; l += 7) {
            const auto got = ReadBlock(dev + "/socket" + std::to_string(s) + ".img", at[l]);
            EXPECT_EQ(std::memcmp(got.data(), img.data() + l * kBlockBytes, kBlockBytes), 0) << s << " " << l;
        }
    }

    // A read of socket 3 gives its blocks back in logical order, the rest of the window 0xFF.
    o = e2e::Run(kHost, {"read", "--sockets", "3", "--read-out", d.File("out.bin"), "--devices", dev, "--report",
                         d.File("r.json")});
    // This run gets no --bad option and works on the device files the first run left, so both must
    // share the directory.
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.err.find("warning"), std::string::npos) << "nothing to warn about";
    EXPECT_EQ(std::filesystem::file_size(d.File("out.bin")), kBlocks * kBlockBytes);
    {
        std::ifstream in(d.File("out.bin"), std::ios::binary);
        // The extra 4096 bytes reach into logical block 24, the first one behind the image; the
        // rest of the tail is not compared.
        std::vector<uint8_t> got(blocks * kBlockBytes + 4096);
        in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
        EXPECT_EQ(std::memcmp(got.data(), img.data(), img.size()), 0);
        // The buffer was zero-filled, so a short read fails here too.
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(img.size()), got.end(), [](uint8_t v) { return v == 0xFF; }));
    }

}

struct IdRow {
    const char* name;
    // Appended to the id command; a row with arguments runs on the standard fpga only.
    std::vector<std::string> args;
    int status;
    std::vector<std::string> failed;  // sockets that fail
    int operation;                    // of the failed sockets' first failure
};

TEST(E2eJobs, IdChecksAndTheirSockets) {
    const IdRow rows[] = {
        {"healthy", {}, 0, {}, 0},
        {"wrong_maker", {"--fault", "2:id:0xEC"}, 1, {"2"}, 0},
        {"empty_socket", {"--fault", "4:no-device"}, 1, {"4"}, 0},
        {"stuck_socket", {"--fault", "1:stuck-busy"}, 1, {"1"}, 6},
        {"too_many_bad", {"--set", "BB: max allowed=1", "--bad", "2:5,6"}, 1, {"2"}, 6},
        {"socket_outside_the_job", {"--sockets", "1,3", "--bad", "2:5"}, 0, {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* fpga : {"standard", "page-engine", "streaming"}) {
            // The healthy row runs on all three fpga kinds and the other five rows once, eight
            // runs in total. Without std::string the comparison would be between pointers.
            if (row.args.size() > 0 && std::string(fpga) != "standard") continue;
            SCOPED_TRACE(fpga);
            e2e::TempDir d;
            std::vector<std::string> args = {"id", "--fpga", fpga, "--report", d.File("r.json")};
            args.insert(args.end(), row.args.begin(), row.args.end());
            const auto o = e2e::Run(kHost, args);
            EXPECT_EQ(o.status, row.status) << o.out << o.err;
            const json r = Report(d);
            for (const auto& [s, v] : r["sockets"].items()) {
                // Checked ahead of the in_job test, so sockets outside the job are covered as
                // well.
                EXPECT_TRUE(v["rule_breaks"].empty()) << s;
                const bool failed = std::find(row.failed.begin(), row.failed.end(), s) != row.failed.end();
                // With --sockets 1,3 the bad block on socket 2 must leave no failure there. Its
                // verdict is not looked at.
                if (!v["in_job"].get<bool>()) {
                    EXPECT_TRUE(v["failures"].empty()) << s;
                    continue;
                }
                EXPECT_EQ(v["passed"].get<bool>(), !failed) << s;
                if (failed) {
                    EXPECT_EQ(v["failures"][0]["operation"], row.operation) << s;
                }
            }
            EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
        }
    }
}

TEST(E2eJobs, TheDemonstrationPassesOnFourSockets) {
    // No arguments and no report: the verdicts are read from standard output.
    const auto o = e2e::Run(kHost, {});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    for (int s = 1; s <= 4; ++s) EXPECT_NE(o.out.find("Socket " + std::to_string(s) + ": PASS"), std::string::npos);
}

TEST(E2eJobs, ImageInputRefused) {
    e2e::TempDir d;
    const auto noImage = e2e::Run(kHost, {"program"});
    // Refused input gives 2, distinct from the 1 of a job in which a socket failed.
    EXPECT_EQ(noImage.status, 2);
    EXPECT_NE(noImage.err.find("program: no image given (--image FILE)"), std::string::npos);
    // Nothing writes none.bin into the fresh directory, so the path names no file.
    const auto missing = e2e::Run(kHost, {"program", "--image", d.File("none.bin")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--image: cannot read"), std::string::npos);
    // The only job here is id, so there is no read whose data the option could store.
    const auto readOut = e2e::Run(kHost, {"id", "--read-out", d.File("o.bin")});
    EXPECT_EQ(readOut.status, 2);
    EXPECT_NE(readOut.err.find("--read-out: the job holds no read"), std::string::npos);
}

}  // namespace
