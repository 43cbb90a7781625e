// nandhost as a user runs it: help, and input refused before anything runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/e2e_run.h"

namespace {

// Starts nandhost through e2e::Run with different command lines and checks its exit status,
// stdout, stderr and JSON report. Help and a plain id job must end with 0, while each malformed
// option, settings file or job name must end with 2, a message naming the problem and no report.
const std::string kHost = NANDHOST_PATH;

TEST(E2eFoundation, HelpListsTheOptions) {
    const auto o = e2e::Run(kHost, {"--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* opt : {"--settings", "--set", "--sockets", "--report", "--host-fault", "--console",
                            "--list-schemes", "JOB", "hex:"})
        EXPECT_NE(o.out.find(opt), std::string::npos) << opt;
}

// The message is matched as a substring, so a row gives only the part that identifies its error.
struct RefusedRow {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // stderr holds it
};

TEST(E2eFoundation, BadInputIsRefusedWithStatus2AndNothingWritten) {
    e2e::TempDir dir;
    const std::string report = dir.File("r.json");
    // The rows hold paths only; bad.txt and badhex.txt are written below, before the first run,
    // and missing.txt never is.
    const RefusedRow rows[] = {
        {"set_without_equals", {"--set", "Bad block handling type"}, "--set: expected Name=value"},
        {"set_empty_name", {"--set", "=3"}, "--set: empty name before '='"},
        {"set_hex_odd", {"--set", "Key=hex:ABC"}, "--set: hex: value needs pairs of hex digits"},
        {"socket_5", {"--sockets", "5"}, "--sockets: '5' is not a socket 1 to 4"},
        {"socket_twice", {"--sockets", "1,1"}, "--sockets: socket 1 is given twice"},
        {"settings_unreadable", {"--settings", dir.File("missing.txt")}, "--settings: cannot read"},
        {"settings_malformed", {"--settings", dir.File("bad.txt")}, "bad.txt:2: expected Name=value"},
        {"settings_hex_not_hex", {"--settings", dir.File("badhex.txt")},
         "badhex.txt:1: hex: value holds a character that is not a hex digit"},
        {"unknown_job", {"format"}, "JOB: 'format' is not one of"},
        {"host_fault", {"--host-fault", "stop-after"}, "--host-fault: 'stop-after' is not one of"},
        {"host_fault_count", {"--host-fault", "mem-fail-after:x"}, "is not a number"},
        {"unknown_option", {"--frobnicate"}, "--frobnicate"},
    };
    // The first line is valid, so the expected bad.txt:2 also proves that lines are counted from
    // 1.
    dir.Write("bad.txt", "A=1\nnonsense\n");
    // 0g has an even length and so gets past the check for pairs that ABC fails, reaching the one
    // for hex digits.
    dir.Write("badhex.txt", "Key=hex:0g\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.args;
        // Each row asks for a report, otherwise its absence would prove nothing. The path is
        // shared, so a report written by one row fails the later rows too.
        args.insert(args.end(), {"--report", report});
        const auto o = e2e::Run(kHost, args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(row.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(report)) << "nothing is written";
    }
}

}  // namespace

namespace {

TEST(E2eFoundation, ConsoleShowsTheHandOver) {
    e2e::TempDir dir;
    const auto o = e2e::Run(kHost, {"--console", "id", "--report", dir.File("r.json")});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const size_t received = o.err.find("LmAlgInit():  Received ptr to ProgAPI\n");
    const size_t sent = o.err.find("LmAlgInit():  Sent ptr to TWAlgorithm.\n");
    EXPECT_NE(received, std::string::npos) << o.err;
    // Needs its own check: npos is the largest size_t, so a missing second line would still pass
    // the order comparison below.
    EXPECT_NE(sent, std::string::npos);
    EXPECT_LT(received, sent);
    const std::string report = dir.Read("r.json");
    EXPECT_NE(report.find("\"in_job\": true"), std::string::npos) << report;
    // Matched as text, so it depends on the report's spacing after the colon.
    EXPECT_NE(report.find("\"outstanding_blocks\": 0"), std::string::npos) << report;
}

}  // namespace
