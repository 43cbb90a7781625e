// The front end's own figure: `nandhost program verify` of the image file
// on four sockets with --devices and --report, as a separate process, timed
// from its start to its end, then checked from its exit status, its report
// and the device files it wrote.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bench.h"

namespace nandbench {

namespace fs = std::filesystem;

// Writes the raw image to the path FrontEndRun hands to nandhost. A failure is thrown, not
// returned as a PhaseResult.
void FrontEndPrepare(const FrontEnd& fe, const std::vector<uint8_t>& image) {
    fs::create_directories(fe.dir);
    std::ofstream out(fe.ImagePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Closing writes out what the stream still buffers, so the test after it also sees a disk that
    // fills only at that point.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + fe.ImagePath());
}

void DevicesClear(const FrontEnd& fe) {
    // The error code keeps remove_all from throwing. It is not looked at, so the call returns
    // normally whether or not the directory was there.
    std::error_code ec;
    fs::remove_all(fe.DevicesDir(), ec);
}

namespace {

// Answers an empty string for a good report, else the first reason found. Only the parse is
// guarded: in valid JSON, a missing key or a value of the wrong type throws from at() or get() on
// to the caller.
std::string ReportProblem(const std::string& path, const Layout& l) {
    using nlohmann::json;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no report";
    json j;
    try {
        j = json::parse(in);
    } catch (const std::exception& e) {
        return std::string("report is not JSON: ") + e.what();
    }
    bool programmed = false, verified = false;
    for (const auto& op : j.at("operations")) {
        const std::string name = op.at("name").get<std::string>();
        programmed = programmed || name == "program";
        verified = verified || name == "verify";
        if (!op.at("error").is_null()) return name + " raised " + op.at("error").dump();
        if (op.at("result").get<int>() != 0) return name + " answered " + op.at("result").dump();
    }
    // An empty operations list passes the loop untouched and is caught here.
    if (!programmed || !verified) return "the job did not run program and verify";
    for (uint32_t s = 1; s <= kSockets; ++s) {
        const json& rec = j.at("sockets").at(std::to_string(s));
        const std::string name = "socket " + std::to_string(s);
        if (!rec.at("in_job").get<bool>() || !rec.at("passed").get<bool>()) return name + " did not pass";
        if (rec.at("failures_total").get<uint64_t>() != 0) return name + " reported failures";
        if (!rec.at("rule_breaks").empty()) return name + ": rule breaks " + rec.at("rule_breaks").dump();
        // As a set, the report's list matches in any order and even if it names a block twice.
        std::set<uint32_t> bad;
        for (const auto& b : rec.at("bad_blocks")) bad.insert(b.get<uint32_t>());
        if (bad != l.bad[s - 1]) return name + ": bad blocks " + rec.at("bad_blocks").dump();
    }
    if (j.at("host_memory").at("outstanding_blocks").get<uint64_t>() != 0) return "host memory left allocated";
    return "";
}

std::string DeviceFileProblem(const std::string& path, const Layout& l, const std::vector<uint8_t>& image,
                              uint32_t socket) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no " + path;
    const auto at = l.Placement(socket);
    // The inverse of Placement, with -1 for a physical block that holds nothing from the image.
    // For socket 1 with block 5 bad and at least six blocks placed, entry 4 is 4, entry 5 is -1
    // and entry 6 is 5.
    std::vector<int64_t> logicalOf(l.geo.blocks, -1);
    for (uint32_t n = 0; n < at.size(); ++n) logicalOf[at[n]] = n;
    std::vector<uint8_t> page(l.PageBytes());
    std::vector<uint8_t> erased(l.PageBytes(), 0xFF);
    for (uint32_t phys = 0; phys < l.geo.blocks; ++phys) {
        const bool bad = l.bad[socket - 1].count(phys) != 0;
        for (uint32_t p = 0; p < l.geo.pages; ++p) {
            if (!in.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(page.size())))
                return path + " is too short";
            const bool isErased = page == erased;
            // PageProblem takes a null page to mean an erased one.
            const std::string why =
                PageProblem(l, image, logicalOf[phys], bad, phys, p, isErased ? nullptr : page.data());
            if (!why.empty()) return path + ": " + why;
        }
    }
    if (in.peek() != std::char_traits<char>::eof()) return path + " is too long";
    return "";
}

}  // namespace

PhaseResult FrontEndRun(const FrontEnd& fe, fpgasim::FpgaKind kind, const Layout& l,
                        const std::vector<uint8_t>& image) {
    PhaseResult r;
    // Files of an earlier run go first, so that the checks at the end judge what this run wrote.
    DevicesClear(fe);
    std::error_code ec;
    fs::remove(fe.ReportPath(), ec);
    std::vector<std::string> args = {fe.nandhost, "program", "verify", "--image", fe.ImagePath(),
                                     "--devices", fe.DevicesDir(), "--report", fe.ReportPath(),
                                     "--fpga", KindName(kind), "--set", "Bad block handling type=1"};
    for (uint32_t s = 1; s <= kSockets; ++s)
        if (!l.bad[s - 1].empty()) {
            args.push_back("--bad");
            args.push_back(std::to_string(s) + ":" + l.BadList(s));
        }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not grow or change from here until
    // execv, which needs the null entry to find the end of the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errPath = fe.dir + "/nandhost.err";

    std::fflush(nullptr);
    // Taken before the fork, so creating the process and loading the program count in the wall
    // time.
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        r.Fail(std::string("fork: ") + std::strerror(errno));
        return r;
    }
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (devNull >= 0) dup2(devNull, 1);
        if (err >= 0) dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves the stdio buffers and exit handlers copied
        // from the parent alone, and the parent turns the 127 into "cannot start".
        _exit(127);
    }
    int status = 0;
    rusage use{};
    // wait4 gives the usage of this one child, where getrusage with RUSAGE_CHILDREN would cover
    // all children waited for so far.
    while (wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
    }
    const auto t1 = Clock::now();
    r.seconds = Seconds(t0, t1);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    r.userSeconds = sec(use.ru_utime);
    r.systemSeconds = sec(use.ru_stime);
    r.pageFaults = static_cast<uint64_t>(use.ru_minflt);
    // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes.
    r.peakBytes = static_cast<uint64_t>(use.ru_maxrss) * 1024;
    r.ok = true;

    // The exit status is judged before the report and the device files, as a failed run may leave
    // them missing or partial. Up to 300 characters of its stderr go into the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream err(errPath);
        std::stringstream text;
        text << err.rdbuf();
        std::string msg = WIFEXITED(status) ? "nandhost exited with " + std::to_string(WEXITSTATUS(status))
                                            : "nandhost died of signal " + std::to_string(WTERMSIG(status));
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) msg = "cannot start " + fe.nandhost;
        if (!text.str().empty()) msg += ": " + text.str().substr(0, 300);
        r.Fail(msg);
        return r;
    }
    if (std::string why = ReportProblem(fe.ReportPath(), l); !why.empty()) {
        r.Fail("report: " + why);
        return r;
    }
    for (uint32_t s = 1; s <= kSockets; ++s) {
        const std::string path = fe.DevicesDir() + "/socket" + std::to_string(s) + ".img";
        if (std::string why = DeviceFileProblem(path, l, image, s); !why.empty()) {
            r.Fail(why);
            return r;
        }
    }
    return r;
}

}  // namespace nandbench
