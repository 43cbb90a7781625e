/*
 * Turns argv into a checked Options value, or throws UsageError at the first problem. ParseOptions
 * lets CLI11 collect raw strings, then hands them to the small parsers above it in a fixed order,
 * so which of these complains first does not depend on the order of options on the command line.
 * The parsers may have stored part of their input before they throw, so after a UsageError the
 * Options must not be used. Checks across options and on output paths come last, once the job list
 * and file names are settled.
 */
#include "options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/job_runner.h"

namespace nandhost {

namespace {

// The first argument only names the option in the message. There is no range check here; callers
// that need one add their own, as mem-fail-after and write-fail do.
uint32_t ParseCount(const std::string& what, const std::string& text) {
    const auto v = hostsim::SpecialFeatures::ParseNumber(text);
    if (!v) throw UsageError(what + ": '" + text + "' is not a number");
    return *v;
}

// "SOCKET:REST" with SOCKET 1..4.
std::pair<uint32_t, std::string> SocketAndRest(const char* option, const std::string& text) {
    // Without a colon, substr(0, npos) is the whole text: "3" passes the socket test and is
    // refused by the one after it, while "12:5" fails the first because its socket has two
    // characters. "2:5,77" returns {2, "5,77"}.
    const size_t colon = text.find(':');
    const std::string socket = text.substr(0, colon);
    if (socket.size() != 1 || socket[0] < '1' || socket[0] > '4')
        throw UsageError(std::string(option) + ": '" + text + "': socket '" + socket + "' is not 1 to 4");
    if (colon == std::string::npos || colon + 1 == text.size())
        throw UsageError(std::string(option) + ": '" + text + "': nothing after the socket");
    // The digit test above keeps the number in 1..4, which LoadDevices relies on when it indexes
    // its array with s - 1.
    return {static_cast<uint32_t>(socket[0] - '0'), text.substr(colon + 1)};
}

}  // namespace

fpgasim::FpgaKind ParseFpgaKind(const std::string& text) {
    if (text == "standard") return fpgasim::FpgaKind::Standard;
    if (text == "page-engine") return fpgasim::FpgaKind::PageEngine;
    if (text == "streaming") return fpgasim::FpgaKind::Streaming;
    throw UsageError("--fpga: '" + text + "' is not one of standard, page-engine, streaming");
}

uint32_t ParseWorkSpace(const std::string& text) {
    const auto v = hostsim::SpecialFeatures::ParseNumber(text);
    if (!v) throw UsageError("--work-space: '" + text + "' is not a number of bytes (decimal or 0x hex)");
    // The simulated host holds the work space in memory.
    constexpr uint32_t kMost = 1u << 30;
    // The upper limit itself is accepted: 1073741824 passes, 1073741825 does not.
    if (*v == 0 || *v > kMost)
        throw UsageError("--work-space: '" + text + "' is outside 1 .. 1073741824 bytes (1 GiB)");
    return *v;
}

// Blocks are appended, so repeated options for one socket add up: "1:5" and then "1:77" leave {5,
// 77} for socket 1. A block given twice is stored twice.
void ParseBad(const std::string& text, Options& o) {
    const auto [socket, list] = SocketAndRest("--bad", text);
    const nandsim::Geometry g;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        const auto b = nandsim::ParseUnsigned(item);
        if (!b) throw UsageError("--bad: '" + text + "': block '" + item + "' is not a number");
        if (*b >= g.blocks)
            throw UsageError("--bad: '" + text + "': block " + std::to_string(*b) + " is outside the device (0 to " +
                             std::to_string(g.blocks - 1) + ")");
        o.bad[socket].push_back(*b);
    }
    // getline yields no empty item after a final comma, so "1:5," would leave the loop as block 5
    // alone; this test refuses it.
    if (!list.empty() && list.back() == ',') throw UsageError("--bad: '" + text + "': a block list ends with ','");
}

void ParseSocketFault(const std::string& text, Options& o) {
    const auto [socket, rest] = SocketAndRest("--fault", text);
    // main catches UsageError only, so the parser's invalid_argument is turned into one here, with
    // the socket added to the message.
    try {
        o.faults.emplace_back(socket, nandsim::ParseFault(rest, nandsim::Geometry{}));
    } catch (const std::invalid_argument& e) {
        throw UsageError("--fault: socket " + std::to_string(socket) + ": " + e.what());
    }
}

// The order typed is kept, and Summary prints its verdicts in that order: "3,1" reports socket 3
// first.
std::vector<uint32_t> ParseSocketList(const std::string& text) {
    std::vector<uint32_t> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (item.size() != 1 || item[0] < '1' || item[0] > '4')
            throw UsageError("--sockets: '" + item + "' is not a socket 1 to 4");
        const uint32_t s = static_cast<uint32_t>(item[0] - '0');
        if (std::find(out.begin(), out.end(), s) != out.end())
            throw UsageError("--sockets: socket " + item + " is given twice");
        out.push_back(s);
    }
    // Reached for empty text, where getline delivers no item at all.
    if (out.empty()) throw UsageError("--sockets: no socket given");
    return out;
}

void ParseHostFault(const std::string& text, hostsim::HostFaults& f) {
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    // Each branch below tests the argument together with the kind, so "stop-after:" and
    // "miscompare-stop:1" both fall through to the final error. Repeated options fill the same
    // struct, and a later one of the same kind overwrites the earlier value.
    const std::string arg = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (kind == "miscompare-stop" && colon == std::string::npos) {
        f.miscompareStop = true;
    } else if (kind == "stop-after" && !arg.empty()) {
        f.stopAfterChecks = ParseCount("--host-fault stop-after", arg);
    } else if (kind == "mem-fail-after" && !arg.empty()) {
        const uint32_t n = ParseCount("--host-fault mem-fail-after", arg);
        if (n == 0) throw UsageError("--host-fault mem-fail-after: N counts from 1");
        f.memFailAfter = n;
    } else if ((kind == "write-fail" || kind == "write-pause") && !arg.empty()) {
        // write-pause:SOCKET[:SECONDS]
        const size_t at = kind == "write-pause" ? arg.find(':') : std::string::npos;
        // For "write-pause:2:5" the argument is "2:5", the second colon is at 1, the socket is "2"
        // and the seconds are "5". For write-fail the position is npos, so the whole argument is
        // taken as the socket.
        const std::string socket = arg.substr(0, at);
        const uint32_t s = ParseCount("--host-fault " + kind, socket);
        if (s < 1 || s > hostsim::kSockets)
            throw UsageError("--host-fault " + kind + ": socket " + socket + " is not 1 to 4");
        (kind == "write-fail" ? f.writeFailSocket : f.writePauseSocket) = s;
        // Without a seconds part, writePauseSeconds keeps the value it already had.
        if (at != std::string::npos) f.writePauseSeconds = ParseCount("--host-fault write-pause", arg.substr(at + 1));
    } else {
        throw UsageError("--host-fault: '" + text +
                         "' is not one of stop-after:N, mem-fail-after:N, miscompare-stop, write-fail:SOCKET, "
                         "write-pause:SOCKET[:SECONDS]");
    }
}

// A file written after the job: checked before anything runs, so that a
// wrong path costs no job.
void OutputCheck(const std::string& option, const std::string& path) {
    // An option that was not given leaves its path empty.
    if (path.empty()) return;
    namespace fs = std::filesystem;
    // With an error_code, is_directory answers false instead of throwing when the lookup fails.
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw UsageError(option + ": '" + path + "' is a directory");
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "out.json" has an empty parent path, which stands for the current
    // directory.
    const std::string dir = parent.empty() ? "." : parent.string();
    if (!fs::is_directory(dir, ec)) throw UsageError(option + ": '" + path + "': the directory '" + dir + "' does not exist");
    // The directory is tested, not the file: the file may not exist yet, and creating it needs
    // write permission on its directory.
    if (::access(dir.c_str(), W_OK) != 0)
        throw UsageError(option + ": '" + path + "': the directory '" + dir + "' is not writable");
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    // Returns with the job list still empty; main then calls DemoSetUp to fill in jobs and bad
    // blocks. Falling through would default to program and be refused for want of an image.
    if (argc <= 1) {
        o.demo = true;
        return o;
    }
    CLI::App app{"nandhost: runs the NAND device algorithm on the simulated programmer", "nandhost"};
    std::string settingsFile, socketsText;
    std::vector<std::string> sets, hostFaults, bad, faults;
    std::string fpga, workSpace;
    app.add_flag("--console", o.console, "show the module's debug console");
    app.add_flag("--list-schemes", o.listSchemes, "the scheme registry: unique number, display name, source file");
    app.add_option("--settings", settingsFile, "Special Features, one \"Name=value\" per line; a line starting with '#' is a comment; a value \"hex:\" and hex digit pairs stands for those bytes");
    // A vector option in CLI11 goes on taking the words after its value. allow_extra_args(false)
    // limits it to one per use, so in "--set A=1 verify" the word verify remains a JOB.
    app.add_option("--set", sets, "one Special Feature \"Name=value\" (value \"hex:4142\": the bytes 0x41 0x42); repeatable; wins over --settings")->allow_extra_args(false);
    app.add_option("--sockets", socketsText, "sockets in the job, e.g. 1,3 (default 1,2,3,4)");
    app.add_option("--report", o.reportFile, "JSON report file");
    app.add_option("--host-fault", hostFaults, "stop-after:N, mem-fail-after:N, miscompare-stop, write-fail:SOCKET (writing its device file fails), "
                   "write-pause:SOCKET[:SECONDS] (the write-back waits before replacing its device file); repeatable")->allow_extra_args(false);
    app.add_option("--image", o.imageFile, "image to program or verify (raw bytes, as the host lays it out)");
    app.add_option("--read-out", o.readOutFile, "where a read job writes the data it read");
    app.add_option("--fpga", fpga, "standard (default), page-engine, streaming: which FPGA the board carries");
    app.add_option("--work-space", workSpace, "BYTES (decimal or 0x hex): the host's work space for a scheme (default 4 MiB)");
    app.add_option("--devices", o.devicesDir,
                   "device state: socket1.img .. socket4.img (+ socketN.json); loaded when present, written back");
    app.add_option("--bad", bad, "SOCKET:BLOCK[,BLOCK...] factory bad blocks on new devices; repeatable")
        ->allow_extra_args(false);
    app.add_option("--fault", faults,
                   "SOCKET:KIND[:ARGS] injected fault (program-fail:BLOCK, erase-fail:BLOCK, stuck-busy[:BLOCK], "
                   "no-device, id:0xNN, flip:BLOCK:PAGE:BIT); repeatable")
        ->allow_extra_args(false);
    app.add_option("JOB", o.jobs, "id blank erase program verify read (default: program)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler has to stand before the general one.
        // Returning here skips all the checks below.
        o.help = true;
        o.helpText = app.help();
        return o;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }

    for (const auto& j : o.jobs)
        if (!hostsim::IsJobWord(j))
            throw UsageError("JOB: '" + j + "' is not one of id blank erase program verify read");
    // Filled in before the image check near the end, so a run with options but no JOB needs
    // --image just as an explicit program job does.
    if (o.jobs.empty()) o.jobs = {"program"};
    if (!socketsText.empty()) o.sockets = ParseSocketList(socketsText);
    for (const auto& h : hostFaults) ParseHostFault(h, o.hostFaults);
    if (!fpga.empty()) o.fpga = ParseFpgaKind(fpga);
    if (!workSpace.empty()) o.workSpace = ParseWorkSpace(workSpace);
    for (const auto& b : bad) ParseBad(b, o);
    for (const auto& f : faults) ParseSocketFault(f, o);
    // The file is parsed before the single assignments, which is what lets --set win. A UsageError
    // thrown inside this block passes the handler below untouched, because it derives from
    // runtime_error and not from invalid_argument.
    try {
        if (!settingsFile.empty()) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(settingsFile, ec))
                throw UsageError("--settings: cannot read '" + settingsFile + "': not a file");
            std::ifstream in(settingsFile, std::ios::binary);
            if (!in) throw UsageError("--settings: cannot read '" + settingsFile + "'");
            std::stringstream text;
            text << in.rdbuf();
            // An empty file sets failbit on the string stream, not on the input, so testing bad()
            // on the input lets an empty settings file through and still catches a read error.
            if (in.bad()) throw UsageError("--settings: cannot read '" + settingsFile + "'");
            o.features.ParseText(text.str(), settingsFile);
        }
        for (const auto& s : sets) o.features.ParseAssignment(s, "--set");
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    // Last, so that a malformed option is named first.
    const auto has = [&](const char* w) { return std::find(o.jobs.begin(), o.jobs.end(), w) != o.jobs.end(); };
    // Listing the schemes runs no job, so the defaulted program job must not demand an image
    // there.
    if (!o.listSchemes && has("program") && o.imageFile.empty()) throw UsageError("program: no image given (--image FILE)");
    if (!o.readOutFile.empty() && !has("read")) throw UsageError("--read-out: the job holds no read");
    OutputCheck("--report", o.reportFile);
    OutputCheck("--read-out", o.readOutFile);
    return o;
}

}  // namespace nandhost
