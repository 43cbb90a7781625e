#include "options.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <sstream>

#include "host/job_runner.h"

namespace nandhost {

namespace {

uint32_t ParseCount(const std::string& what, const std::string& text) {
    const auto v = hostsim::SpecialFeatures::ParseNumber(text);
    if (!v) throw UsageError(what + ": '" + text + "' is not a number");
    return *v;
}

}  // namespace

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
    if (out.empty()) throw UsageError("--sockets: no socket given");
    return out;
}

void ParseHostFault(const std::string& text, hostsim::HostFaults& f) {
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string arg = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (kind == "miscompare-stop" && colon == std::string::npos) {
        f.miscompareStop = true;
    } else if (kind == "stop-after" && !arg.empty()) {
        f.stopAfterChecks = ParseCount("--host-fault stop-after", arg);
    } else if (kind == "mem-fail-after" && !arg.empty()) {
        const uint32_t n = ParseCount("--host-fault mem-fail-after", arg);
        if (n == 0) throw UsageError("--host-fault mem-fail-after: N counts from 1");
        f.memFailAfter = n;
    } else {
        throw UsageError("--host-fault: '" + text +
                         "' is not one of stop-after:N, mem-fail-after:N, miscompare-stop");
    }
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    CLI::App app{"nandhost: runs the NAND device algorithm on the simulated programmer", "nandhost"};
    std::string settingsFile, socketsText;
    std::vector<std::string> sets, hostFaults;
    app.add_flag("--console", o.console, "show the module's debug console");
    app.add_flag("--list-schemes", o.listSchemes, "the scheme registry: unique number, display name, source file");
    app.add_option("--settings", settingsFile, "Special Features, one \"Name=value\" per line, '#' comments");
    app.add_option("--set", sets, "one Special Feature \"Name=value\"; repeatable; wins over --settings")->allow_extra_args(false);
    app.add_option("--sockets", socketsText, "sockets in the job, e.g. 1,3 (default 1,2,3,4)");
    app.add_option("--report", o.reportFile, "JSON report file");
    app.add_option("--host-fault", hostFaults, "stop-after:N, mem-fail-after:N, miscompare-stop; repeatable")->allow_extra_args(false);
    app.add_option("JOB", o.jobs, "id blank erase program verify read (default: program)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        o.helpText = app.help();
        return o;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }

    for (const auto& j : o.jobs)
        if (!hostsim::IsJobWord(j))
            throw UsageError("JOB: '" + j + "' is not one of id blank erase program verify read");
    if (o.jobs.empty()) o.jobs = {"program"};
    if (!socketsText.empty()) o.sockets = ParseSocketList(socketsText);
    for (const auto& h : hostFaults) ParseHostFault(h, o.hostFaults);
    try {
        if (!settingsFile.empty()) {
            std::ifstream in(settingsFile, std::ios::binary);
            if (!in) throw UsageError("--settings: cannot read '" + settingsFile + "'");
            std::stringstream text;
            text << in.rdbuf();
            if (in.bad()) throw UsageError("--settings: cannot read '" + settingsFile + "'");
            o.features.ParseText(text.str(), settingsFile);
        }
        for (const auto& s : sets) o.features.ParseAssignment(s, "--set");
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
    return o;
}

}  // namespace nandhost
