/*
 * Starts a program as a child process, waits for it to end and hands back its exit status with
 * what it wrote to stdout and stderr. A nandhost job gets a second check: Run makes sure a report
 * is written, then ExpectCleanReport parses it and adds failures to the current gtest test. Both
 * output files, and a report path that Run supplies itself, lie in a TempDir local to Run, so
 * everything is read before Run returns and the directory goes.
 */
#include "e2e_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

// POSIX leaves this declaration to the program; the child is given the test process's own
// environment through it.
extern char** environ;

namespace e2e {

namespace {

// A file that cannot be opened reads as an empty string, with no error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A test that provokes NAND rule breaks on purpose says so in its name.
bool RuleBreaksOnPurpose() {
    // Outside a running test there is no test info; rule breaks then count as failures.
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    if (t == nullptr) return false;
    const std::string name = std::string(t->test_suite_name()) + "." + t->name();
    return name.find("ProvokesRuleBreak") != std::string::npos;
}

bool IsNandhost(const std::string& program) {
    return std::filesystem::path(program).filename() == "nandhost";
}

// Runs that do not run a job: no report to check.
bool RunsJob(const std::vector<std::string>& args) {
    if (args.empty()) return false;  // the demonstration
    for (const auto& a : args)
        if (a == "--list-schemes" || a == "--help" || a == "-h") return false;
    return true;
}

// The two-word form is looked for first and wins over "--report=path". A last word "--report" has
// no value and is passed over. The 9 is the length of "--report=", so "--report=r.json" gives
// "r.json".
std::string ReportArg(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--report") return args[i + 1];
    for (const auto& a : args)
        if (a.rfind("--report=", 0) == 0) return a.substr(9);
    return {};
}

// The check after every nandhost job: no socket has a NAND rule break and the
// host holds no block the module left allocated.
void ExpectCleanReport(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;  // no job ran (a front-end error)
    nlohmann::json r;
    try {
        r = nlohmann::json::parse(Slurp(path));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "nandhost report " << path << " is not JSON: " << e.what();
        return;
    }
    // The test's name excuses rule breaks only; the host memory is still checked below.
    if (!RuleBreaksOnPurpose() && r.contains("sockets"))
        for (const auto& [s, v] : r["sockets"].items())
            if (v.contains("rule_breaks") && !v["rule_breaks"].empty())
                ADD_FAILURE() << "socket " << s << ": NAND rule breaks " << v["rule_breaks"].dump();
    if (!r.contains("host_memory")) {
        ADD_FAILURE() << "nandhost report " << path << " has no host_memory";
        return;
    }
    EXPECT_EQ(r["host_memory"]["outstanding_blocks"], 0) << "host memory left allocated: " << r["host_memory"].dump();
    EXPECT_EQ(r["host_memory"]["outstanding_bytes"], 0) << "host memory left allocated: " << r["host_memory"].dump();
}

}  // namespace

Outcome Run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    TempDir io;
    const std::string outPath = io.File("stdout"), errPath = io.File("stderr");
    // Every nandhost job is checked through its report; a run without one
    // gets one here, ahead of the test's own arguments.
    const bool check = IsNandhost(program) && RunsJob(args);
    std::string report = check ? ReportArg(args) : std::string();
    std::vector<std::string> all;
    if (check && report.empty()) {
        report = io.File("report.json");
        all = {"--report", report};
    }
    all.insert(all.end(), args.begin(), args.end());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Files, unlike pipes, cannot fill up and block the child while the parent sits in waitpid.
    // Standard input is /dev/null, so a read ends at once.
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The child changes directory before the program is loaded, so a relative program path and
    // relative paths in the arguments count from cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    // The pointers lead into `program` and `all`; neither may change before the spawn. The null
    // entry ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    int st = 0;
    waitpid(pid, &st, 0);
    Outcome o;
    // A child ended by a signal has no exit status and gives -1.
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.out = Slurp(outPath);
    o.err = Slurp(errPath);
    if (check) {
        // The child resolved a relative report path in its own directory: cwd "/w" and "r.json" is
        // "/w/r.json" here.
        std::string r = report;
        if (!cwd.empty() && std::filesystem::path(r).is_relative()) r = cwd + "/" + r;
        ExpectCleanReport(r);
    }
    return o;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so m_path is taken only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "nandtest-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
}

std::string TempDir::Read(const std::string& name) const { return Slurp(File(name)); }

}  // namespace e2e
