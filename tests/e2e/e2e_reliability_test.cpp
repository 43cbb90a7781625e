// The fault matrix rows that need nandhost itself: its exit status, the
// report file and the device files; and bad input to the front end, which
// must name what is wrong, exit with 2 and write nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/e2e_run.h"
#include "support/stdnand_bench.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
// Two data tables drive most of this code. A FaultRow becomes two nandhost runs in one temporary
// directory, first without its fault options and then with them. The second run's report must show
// the faulty socket's verdict, and the first run's device images are the reference for the other
// sockets. A BadInput prepares its own files and arguments, and a snapshot of the device directory
// taken before the run must equal the one taken after it. A separate test covers sizes that must
// still be accepted.
constexpr uint32_t kBlockBytes = 64 * 2176;
// The boundary that the size cases sit on: 2048 * 139,264 = 285,212,672 bytes.
constexpr uint64_t kDeviceBytes = uint64_t{2048} * kBlockBytes;

std::string ImageOf(uint32_t blocks) {
    const auto v = bench::PatternImage(blocks);
    return std::string(v.begin(), v.end());
}

// The field fails sets both the expected exit status (1 or 0) and the socket's passed flag. With
// operation 0 the failure list is not looked at, so address and expected are then ignored too,
// even in a row that fails, such as NoDeviceOnSocket1.
struct FaultRow {
    const char* name;
    // Options and their values are separate elements, which the test relies on when it drops a
    // fault option together with the element after it.
    std::vector<std::string> args;  // faults, settings, host faults
    std::vector<std::string> jobs;
    uint32_t socket;  // the faulty socket
    bool fails;
    int operation;     // of the first failure (0: not checked)
    int64_t address;   // -1: not checked
    int64_t expected;  // -1: not checked
};

// A function-local static is built on the first call, so the table is ready when the suite
// instantiation below asks for it during static initialization. Addresses hold the block from bit
// 12 up and the page below: (5 << 12) | 1 = 20481 is block 5, page 1, and 3 << 12 = 12288 is block
// 3, page 0.
const std::vector<FaultRow>& FaultRows() {
    static const std::vector<FaultRow> rows = {
        {"ProgramFailOnSocket2", {"--fault", "2:program-fail:5"}, {"program", "verify"}, 2, true, 3, (5 << 12) | 1, 192},
        {"EraseFailOnSocket4", {"--fault", "4:erase-fail:3"}, {"erase"}, 4, true, 2, 3 << 12, 192},
        {"NoDeviceOnSocket1", {"--fault", "1:no-device"}, {"id"}, 1, true, 0, -1, -1},
        {"FlipsWithinTheAllowanceOnSocket3",
         {"--set", "Error bits allowed in one page=2", "--fault", "3:flip:2:7:9", "--fault", "3:flip:2:7:100"},
         {"program", "verify"}, 3, false, 0, -1, -1},
        {"OneFlipMoreOnSocket3",
         {"--set", "Error bits allowed in one page=2", "--fault", "3:flip:2:7:9", "--fault", "3:flip:2:7:100", "--fault",
          "3:flip:2:7:200"},
         {"program", "verify"}, 3, true, 5, -1, -1},
        {"MiscompareStopOnSocket2", {"--fault", "2:program-fail:5", "--host-fault", "miscompare-stop"}, {"program"}, 2,
         true, 3, (5 << 12) | 1, 192},
    };
    return rows;
}

class E2eFaultRows : public ::testing::TestWithParam<FaultRow> {};

// The socket named in the row is judged by the report of the faulty run. The other sockets are
// judged by their passed flag and by comparing their image files with those of the reference run,
// so both runs must use the same image, settings and jobs.
TEST_P(E2eFaultRows, FaultySocketReportedOthersAsFaultFree) {
    const FaultRow& r = GetParam();
    e2e::TempDir dir;
    dir.Write("img.bin", ImageOf(6));
    // The devices name serves twice, as the device directory and as the stem of the report: "got"
    // gives got/ and got.json. The two runs therefore never share device files.
    const auto run = [&](bool withFault, const std::string& devices) {
        std::vector<std::string> a = {"--image", dir.File("img.bin"), "--devices", dir.File(devices), "--report",
                                      dir.File(devices + ".json")};
        for (size_t i = 0; i < r.args.size(); ++i) {
            const bool faultArg = r.args[i] == "--fault" || r.args[i] == "--host-fault";
            // The reference run leaves out the fault option and, through the extra increment, its
            // value. Settings stay in: OneFlipMoreOnSocket3 is reduced to its --set pair, so the
            // fault is the only difference between the runs.
            if (faultArg && !withFault) {
                ++i;
                continue;
            }
            a.push_back(r.args[i]);
        }
        a.insert(a.end(), r.jobs.begin(), r.jobs.end());
        return e2e::Run(NANDHOST_PATH, a);
    };
    const e2e::Outcome ref = run(false, "ref");
    // Without a successful reference there is nothing to compare with, so the test ends here.
    ASSERT_EQ(ref.status, 0) << ref.err;
    const e2e::Outcome got = run(true, "got");
    EXPECT_EQ(got.status, r.fails ? 1 : 0) << got.err;
    const json rep = json::parse(dir.Read("got.json"));
    // The sockets are keyed by number as text, "1" to "4". Since rep is const, operator[] cannot
    // add a missing key, so the report must contain the socket.
    const json& sk = rep["sockets"][std::to_string(r.socket)];
    EXPECT_EQ(sk["passed"], !r.fails);
    if (r.operation != 0) {
        // Must be an ASSERT: the lines below index the first failure, which an empty list does not
        // have.
        ASSERT_FALSE(sk["failures"].empty());
        EXPECT_EQ(sk["failures"][0]["operation"], r.operation);
        if (r.address >= 0) {
            EXPECT_EQ(sk["failures"][0]["address"], r.address);
        }
        if (r.expected >= 0) {
            EXPECT_EQ(sk["failures"][0]["expected"], r.expected);
        }
    }
    // Checked for failing rows as well, so a run that ends early must still have returned its host
    // memory.
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    EXPECT_EQ(rep["host_memory"]["outstanding_bytes"], 0);
    // A stop ends the job for every socket; the other rows leave them alone.
    const bool stops = std::find(r.args.begin(), r.args.end(), "miscompare-stop") != r.args.end();
    // With a stop the condition is false from the start and no other socket is checked.
    for (uint32_t s = 1; s <= 4 && !stops; ++s) {
        if (s == r.socket) continue;
        EXPECT_EQ(rep["sockets"][std::to_string(s)]["passed"], true) << "socket " << s;
        const std::string img = "/socket" + std::to_string(s) + ".img";
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images, as EXPECT_EQ
        // would.
        EXPECT_TRUE(dir.Read("got" + img) == dir.Read("ref" + img)) << "socket " << s << " differs from the fault-free run";
    }
}

// The row's name becomes the test's suffix, so names must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, E2eFaultRows, ::testing::ValuesIn(FaultRows()),
                         [](const ::testing::TestParamInfo<FaultRow>& i) { return std::string(i.param.name); });

// Front-end input that must be refused: status 2, one message naming the
// file (and line), nothing under --devices.
struct BadInput {
    const char* name;
    // Runs in an empty directory and leaves out --devices, which the test adds as dev. A case that
    // needs a faulty device file therefore puts it under dev/ itself.
    std::function<std::vector<std::string>(const e2e::TempDir&)> prepare;  // the arguments
    std::string mentions;                                                // in stderr
};

std::vector<BadInput> BadInputs() {
    return {
        {"SettingsLineWithoutEquals",
         [](const e2e::TempDir& d) {
             d.Write("s.txt", "# ok\nBad block handling type=1\nno equals here\n");
             return std::vector<std::string>{"--settings", d.File("s.txt"), "program"};
         },
         "s.txt"},
        {"UnknownOption", [](const e2e::TempDir&) { return std::vector<std::string>{"--frobnicate", "program"}; },
         "--frobnicate"},
        {"ImageLargerThanTheDevice",
         [](const e2e::TempDir& d) {
             // Seeking past the end and writing one byte sets the length without writing the rest:
             // 2049 * 139,264 + 1 = 285,351,937 bytes. The temporary stream closes at the end of
             // the statement, before nandhost opens the file.
             std::ofstream(d.File("big.bin"), std::ios::binary).seekp(uint64_t{2049} * kBlockBytes).put('\xff');
             return std::vector<std::string>{"--image", d.File("big.bin"), "program"};
         },
         "big.bin"},
        {"SettingsFileIsADirectory",
         [](const e2e::TempDir& d) {
             fs::create_directory(d.File("sdir"));
             // The image is one whole block, so the settings path is the only thing left to
             // refuse.
             d.Write("img.bin", std::string(kBlockBytes, '\xff'));
             return std::vector<std::string>{"--settings", d.File("sdir"), "--image", d.File("img.bin"), "program"};
         },
         "sdir"},
        {"ImageIsADanglingLink",
         [](const e2e::TempDir& d) {
             // The target is never created. The message has to name the link that was given on the
             // command line.
             fs::create_symlink(d.File("nowhere"), d.File("img.bin"));
             return std::vector<std::string>{"--image", d.File("img.bin"), "program"};
         },
         "img.bin"},
        {"TruncatedSocketImage",
         [](const e2e::TempDir& d) {
             fs::create_directory(d.File("dev"));
             // 1000 bytes is less than even one 2176-byte page.
             d.Write("dev/socket2.img", std::string(1000, '\xff'));
             return std::vector<std::string>{"id"};
         },
         "socket2.img"},
        {"MalformedSocketJson",
         [](const e2e::TempDir& d) {
             fs::create_directory(d.File("dev"));
             // The text stops inside the array, so it cannot be parsed as JSON.
             d.Write("dev/socket3.json", "{ \"bad_blocks\": [1, ");
             return std::vector<std::string>{"id"};
         },
         "socket3.json"},
        {"SetWithoutEquals", [](const e2e::TempDir&) { return std::vector<std::string>{"--set", "no equals", "id"}; },
         "--set"},
        {"UnknownJobWord", [](const e2e::TempDir&) { return std::vector<std::string>{"frobnicate"}; }, "frobnicate"},
        // One byte past the last sector of the record (the device's last byte).
        {"ImageOneBytePastTheDevice",
         [](const e2e::TempDir& d) {
             std::ofstream(d.File("big.bin"), std::ios::binary).seekp(kDeviceBytes).put('\xff');
             return std::vector<std::string>{"--image", d.File("big.bin"), "id"};
         },
         "big.bin"},
        {"OversizedSocketImage",
         [](const e2e::TempDir& d) {
             fs::create_directory(d.File("dev"));
             // The byte lands at offset kDeviceBytes, making the file 285,212,673 bytes, one more
             // than the device holds.
             std::ofstream(d.File("dev/socket2.img"), std::ios::binary).seekp(kDeviceBytes).put('\xff');
             return std::vector<std::string>{"id"};
         },
         "socket2.img"},
        {"SocketImageIsADirectory",
         [](const e2e::TempDir& d) {
             // Creates dev and, inside it, a directory with the name of the image file.
             fs::create_directories(d.File("dev/socket1.img"));
             return std::vector<std::string>{"id"};
         },
         "socket1.img"},
        {"SocketJsonIsADirectory",
         [](const e2e::TempDir& d) {
             fs::create_directories(d.File("dev/socket4.json"));
             return std::vector<std::string>{"id"};
         },
         "socket4.json"},
        {"SocketImageIsADanglingLink",
         [](const e2e::TempDir& d) {
             fs::create_directory(d.File("dev"));
             // An existence check that follows links reports this path as absent, like a fresh
             // device. The case requires the link itself to be noticed and refused.
             fs::create_symlink(d.File("nowhere.img"), d.File("dev/socket1.img"));
             return std::vector<std::string>{"id"};
         },
         "socket1.img"},
        {"SocketJsonIsADanglingLink",
         [](const e2e::TempDir& d) {
             fs::create_directory(d.File("dev"));
             fs::create_symlink(d.File("nowhere.json"), d.File("dev/socket2.json"));
             return std::vector<std::string>{"id"};
         },
         "socket2.json"},
    };
}

// The image may fill the record's whole address space (its last sector
// entry, the device's last byte), and a last partial block is padded with
// 0xFF, not refused: a verify of it passes.
TEST(E2eBadInput, ImageUpToTheDeviceEndIsTakenAndAPartialBlockIsPadded) {
    e2e::TempDir d;
    // The last byte is at offset kDeviceBytes - 1, so the file is exactly 285,212,672 bytes, the
    // largest size accepted.
    std::ofstream(d.File("whole.bin"), std::ios::binary).seekp(kDeviceBytes - 1).put('\xff');
    e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--image", d.File("whole.bin"), "id"});
    EXPECT_EQ(o.status, 0) << o.err;

    // 139,264 + 69,632 + 5 = 208,901 bytes: block 0 whole, then 32 pages of block 1 and 5 bytes of
    // the next page. The cut thus falls inside a page as well as inside a block.
    d.Write("part.bin", ImageOf(2).substr(0, kBlockBytes + kBlockBytes / 2 + 5));
    o = e2e::Run(NANDHOST_PATH, {"--image", d.File("part.bin"), "--report", d.File("r.json"), "program", "verify"});
    EXPECT_EQ(o.status, 0) << o.err;
    const json r = json::parse(d.Read("r.json"));
    for (const auto& op : r["operations"]) EXPECT_EQ(op["result"], 0) << op.dump();
    for (const auto& [s, sk] : r["sockets"].items()) EXPECT_TRUE(sk["passed"].get<bool>()) << "socket " << s;
}

// What --devices holds: each entry's contents, a device-sized file by its
// size and time of last change (it is not read in), a link by its target.
std::map<std::string, std::string> DevicesDir(const e2e::TempDir& d) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(d.File("dev"))) {
        const std::string name = e.path().filename().string();
        if (name == ".nandhost.lock") continue;  // the run's lock, no device file
        std::error_code ec;
        // Links are tested first, through symlink_status, because is_regular_file follows a link
        // and would describe its target instead.
        if (fs::is_symlink(e.symlink_status()))
            m[name] = "link to " + fs::read_symlink(e.path(), ec).string();
        else if (e.is_regular_file(ec) && e.file_size(ec) > (1u << 20))
            m[name] = std::to_string(e.file_size(ec)) + " bytes, changed " +
                      std::to_string(e.last_write_time(ec).time_since_epoch().count());
        else
            m[name] = d.Read("dev/" + name);
    }
    return m;
}

// Each case gets its own temporary directory, so files left by one cannot affect the next.
TEST(E2eBadInput, RefusedWithStatus2NamingTheFileAndNothingWritten) {
    for (const auto& bi : BadInputs()) {
        SCOPED_TRACE(bi.name);
        e2e::TempDir d;
        std::vector<std::string> args = bi.prepare(d);
        // Does nothing where prepare already made dev; for the other cases it provides the empty
        // directory that the snapshots list.
        fs::create_directories(d.File("dev"));
        // Taken after prepare, so the faulty files a case plants count as the starting state.
        const std::map<std::string, std::string> before = DevicesDir(d);
        // Goes in front, leaving the case's own options and job words in their order behind it.
        args.insert(args.begin(), {"--devices", d.File("dev")});
        const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find(bi.mentions), std::string::npos) << o.err;
        // The maps differ if an entry was added, removed or changed, so a device file created
        // before the refusal also fails the case.
        EXPECT_TRUE(before == DevicesDir(d)) << "files under --devices changed";
    }
}

}  // namespace
