// nandhost programming under the base schemes with factory bad blocks given
// by --bad: the exit status, each socket's verdict and failures in the
// report, the scheme's lines in the event log, and the word on stderr about
// image data the scheme leaves unprogrammed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/e2e4_support.h"
#include "support/e2e_run.h"

namespace {

using nlohmann::json;
// Runs nandhost once for each table row over one shared 16-block image, then checks the JSON
// report against what the row expects. A row supplies the jobs, bad blocks and scheme setting, and
// the test appends the image and report paths. The report path is reused, so each report is read
// before the next run starts. A second test uses a longer image to check the message about data
// that does not fit.
const std::string kHost = NANDHOST_PATH;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before nandhost is started.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Compares whole entries, so an expected line must match to the last character, including the
// comma that ends "Skt2 bad blocks= < 2> 3, 9,".
bool Logged(const json& r, const std::string& line) {
    for (const auto& l : r["event_log"])
        if (l.get<std::string>() == line) return true;
    return false;
}

// Builds the --bad value for socket 2: blocks 1, 48, 95 and so on up to 1 + 47 * 40 = 1881. Block
// 0 stays good, so the socket's failure cannot come from the block 0 check.
std::string FortyOneBlocks() {
    std::string list = "2:";
    for (uint32_t k = 0; k < 41; ++k) list += (k == 0 ? "" : ",") + std::to_string(1 + 47 * k);
    return list;
}

struct Row {
    const char* name;
    std::vector<std::string> args;  // besides --image and --report
    int status;
    std::vector<int> failed;                                 // sockets failed with operation 6, address 0, expected 1
    std::vector<std::string> lines;                          // in the event log
    // A socket left out here is not compared; an empty list requires the report to show no bad
    // blocks.
    std::vector<std::pair<int, std::vector<uint32_t>>> bad;  // the devices' bad blocks
};

TEST(E2eSchemesBase, ProgramWithFactoryBadBlocks) {
    // Socket 3 has bad block 0 in the first three rows: types 1 and 6 fail it, while type 0 lets
    // the job pass with the same bad blocks.
    const Row rows[] = {
        // The default scheme, 1.
        {"skip",
         {"program", "--bad", "2:3,9", "--bad", "3:0"},
         1,
         {3},
         {"Bad blocking scheme = Skip Bad Blocks", "Block 0 is bad on Skt3", "Skt2 bad blocks= < 2> 3, 9,",
          "Skt3 bad blocks= < 1> 0,", "Skt1 bad blocks= < 0>"},
         {{2, {3, 9}}, {3, {0}}, {4, {}}}},
        {"qualcomm_program_verify",
         {"program", "verify", "--bad", "2:3,9", "--bad", "3:0", "--bad", "4:7", "--set", "Bad block handling type=6"},
         1,
         {3},
         {"Bad blocking scheme = Qualcomm MSM6100 style", "Block 0 is bad on Skt3", "Skt4 bad blocks= < 1> 7,"},
         {{3, {0}}, {4, {7}}}},
        {"none",
         {"program", "--bad", "2:3,9", "--bad", "3:0", "--bad", "4:7", "--set", "Bad block handling type=0"},
         0,
         {},
         {"Bad blocking scheme = None"},
         {{2, {3, 9}}, {3, {0}}, {4, {7}}}},
        {"forty_one_bad_blocks",
         {"program", "verify", "--bad", FortyOneBlocks(), "--bad", "4:2,5"},
         1,
         {2},
         {"To many bad blocks on Skt2, need:42 blocks"},
         {{4, {2, 5}}}},
    };
    e2e::TempDir dir;
    WriteFile(dir.File("img.bin"), e2e4::DataImage(16));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--image", dir.File("img.bin"), "--report", dir.File("r.json")});
        const e2e::Outcome o = e2e::Run(kHost, args);
        EXPECT_EQ(o.status, row.status) << o.out << o.err;
        const json r = json::parse(dir.Read("r.json"));
        for (const auto& op : r["operations"]) {
            // Holds for the failing rows too: a rejected socket shows in its own verdict and in
            // the exit status, while the operations still end with result 0 and no error.
            EXPECT_EQ(op["result"], 0) << op["name"];
            EXPECT_TRUE(op["error"].is_null()) << op["name"];
        }
        for (int s = 1; s <= 4; ++s) {
            const json& sk = r["sockets"][std::to_string(s)];
            const bool failed = std::find(row.failed.begin(), row.failed.end(), s) != row.failed.end();
            EXPECT_EQ(sk["passed"].get<bool>(), !failed) << "socket " << s;
            EXPECT_TRUE(sk["rule_breaks"].empty()) << "socket " << s;
            if (failed) {
                // Must be an ASSERT, since the next lines read the first entry.
                ASSERT_EQ(sk["failures"].size(), 1u) << "socket " << s;
                EXPECT_EQ(sk["failures"][0]["operation"], 6);
                EXPECT_EQ(sk["failures"][0]["address"], 0);
                EXPECT_EQ(sk["failures"][0]["expected"], 1);
            } else {
                EXPECT_EQ(sk["failures_total"], 0) << "socket " << s;
            }
        }
        // The lists compare as JSON arrays, so the order of the blocks counts as well.
        for (const auto& [s, blocks] : row.bad) EXPECT_EQ(r["sockets"][std::to_string(s)]["bad_blocks"], json(blocks));
        for (const auto& line : row.lines) EXPECT_TRUE(Logged(r, line)) << line;
        EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0);
        // The 16-block image must fit under every scheme in the table, even with 41 bad blocks on
        // a socket.
        EXPECT_EQ(o.err.find("Image data past"), std::string::npos);
    }
}

// "BB: max allowed" 2000 leaves scheme 1 48 blocks of this device: the
// image's data in blocks 49 and 50 is not programmed, which the run says on
// stderr; the job still passes.
TEST(E2eSchemesBase, ImageDataPastTheSchemesCountShowsOnStderr) {
    e2e::TempDir dir;
    // 51 blocks, numbered 0 to 50, so three of them (48, 49 and 50) lie past the 48 the scheme
    // leaves.
    auto img = e2e4::DataImage(51);
    // Block 48 is made all 0xFF, which does not count as data. The message must therefore say 2
    // blocks, not 3, and name block 49 as the first, not 48.
    std::fill(img.begin() + 48 * e2e4::kBlockBytes, img.begin() + 49 * e2e4::kBlockBytes, 0xFF);
    WriteFile(dir.File("img.bin"), img);
    const e2e::Outcome o = e2e::Run(kHost, {"program", "--image", dir.File("img.bin"), "--set", "BB: max allowed=2000",
                                            "--report", dir.File("r.json")});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const std::string line =
        "nandhost: Image data past the scheme's 48 logical blocks is not programmed: 2 block(s) hold data, the first "
        "is block 49\n";
    EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
    // The first and last match coincide only if the line occurs once. Both searches would also
    // agree if it were absent, which the check above rules out.
    EXPECT_EQ(o.err.find(line), o.err.rfind(line)) << "said once";
}

}  // namespace
