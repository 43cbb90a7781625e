/*
 * Judges a finished run and renders it twice, as JSON and as short text. SocketPassed gives the
 * verdict on one socket and RunPassed on the whole run; the outputs here and the exit status of
 * nandhost draw on these two, so a change to a pass rule belongs there. The functions read the
 * platform as it stands, so they are meant for the time after the job has ended.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace nandhost {

using nlohmann::json;

namespace {

bool InJob(const RunView& v, uint32_t s) {
    return std::find(v.sockets.begin(), v.sockets.end(), s) != v.sockets.end();
}

// Run-wide conditions with no socket to blame. RunPassed counts them but SocketPassed does not, so
// every socket can pass while the run fails.
bool NothingLeft(const RunView& v) {
    const auto& r = v.result;
    return v.platform.host.OutstandingBlocks() == 0 && r.runErrors.empty() && r.poolBlocksLeft == 0 &&
           r.kernelLeft == osesim::Outstanding{} && r.kernelErrors.empty();
}

}  // namespace

// In the job, no failure reported, every operation passed, and the device
// saw no sequence the real part would refuse.
bool SocketPassed(const RunView& v, uint32_t socket) {
    // OperationsPassed covers the whole run: one failed operation denies the pass to every socket,
    // even one without a failure of its own.
    return InJob(v, socket) && v.platform.host.Socket(socket).failuresTotal == 0 && v.result.OperationsPassed() &&
           v.platform.Device(socket).RuleBreaks().empty();
}

bool RunPassed(const RunView& v) {
    if (!v.result.OperationsPassed() || !NothingLeft(v)) return false;
    // Only sockets in the job are asked. SocketPassed is false for the others and would fail any
    // partial run, such as --sockets 1,3.
    return std::all_of(v.sockets.begin(), v.sockets.end(), [&](uint32_t s) { return SocketPassed(v, s); });
}

std::string ReportJson(const RunView& v) {
    json ops = json::array();
    for (const auto& o : v.result.operations) {
        // Stays null for an operation without an error, so the "error" key is present in every
        // entry.
        json e = nullptr;
        if (o.error)
            e = {{"code", o.error->code}, {"file", o.error->file}, {"line", o.error->line},
                 {"message", o.error->message}};
        ops.push_back({{"name", o.name}, {"result", o.result}, {"error", e}});
    }
    json sockets = json::object();
    // Sockets outside the job are listed too, with "passed" false; "in_job" tells a socket left
    // out from one that failed.
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        const auto& rec = v.platform.host.Socket(s);
        json failures = json::array();
        for (const auto& f : rec.failures)
            failures.push_back({{"operation", static_cast<uint32_t>(f.op)}, {"address", f.address},
                                {"block", f.block}, {"page", f.page}, {"expected", f.expected}});
        const nandsim::SimNand& dev = v.platform.Device(s);
        json breaks = json::array();
        for (const auto& b : dev.RuleBreaks())
            breaks.push_back({{"kind", nandsim::RuleKindName(b.kind)}, {"block", b.block}, {"page", b.page},
                              {"column", b.column}});
        sockets[std::to_string(s)] = {{"in_job", InJob(v, s)},
                                      {"passed", SocketPassed(v, s)},
                                      {"failures", failures},
                                      {"failures_total", rec.failuresTotal},
                                      {"bad_blocks", dev.BadBlocks()},
                                      {"rule_breaks", breaks}};
    }
    json j = {{"operations", ops},
              {"sockets", sockets},
              {"host_memory",
               {{"outstanding_blocks", v.platform.host.OutstandingBlocks()},
                {"outstanding_bytes", v.platform.host.OutstandingBytes()}}},
              {"event_log", v.platform.host.EventLog()}};
    // "problem" and "run_errors" appear only when there is something to tell, unlike the keys
    // above.
    if (!v.result.problem.empty()) j["problem"] = v.result.problem;
    std::vector<std::string> errors = v.result.runErrors;
    errors.insert(errors.end(), v.result.kernelErrors.begin(), v.result.kernelErrors.end());
    if (!errors.empty()) j["run_errors"] = errors;
    return j.dump(2) + "\n";
}

std::string Summary(const RunView& v) {
    std::string out;
    char line[256];
    if (!v.result.problem.empty()) out += "nandhost: " + v.result.problem + "\n";
    for (const auto& o : v.result.operations) {
        // Operations that passed get no line.
        if (o.Passed()) continue;
        if (o.error)
            std::snprintf(line, sizeof line, "%s: error %u (%s line %u): %s\n", o.name.c_str(), o.error->code,
                          o.error->file.c_str(), o.error->line, o.error->message.c_str());
        else
            std::snprintf(line, sizeof line, "%s: result %d\n", o.name.c_str(), o.result);
        out += line;
    }
    for (uint32_t s : v.sockets) {
        const auto& rec = v.platform.host.Socket(s);
        std::string bad;
        for (uint32_t b : v.platform.Device(s).BadBlocks()) bad += (bad.empty() ? "" : ", ") + std::to_string(b);
        if (bad.empty()) bad = "none";
        if (SocketPassed(v, s)) {
            // The cap of 180 characters keeps the line whole: 28 before the list, 180 of list and
            // 2 after it make 210, within the 256 of the buffer. The JSON report carries the full
            // list.
            std::snprintf(line, sizeof line, "Socket %u: PASS (bad blocks: %.180s)\n", s, bad.c_str());
        } else if (!rec.failures.empty()) {
            const auto& f = rec.failures.front();
            std::snprintf(line, sizeof line,
                          "Socket %u: FAIL (%llu failure(s); first: operation %u, block %u, page %u, expected 0x%X)\n",
                          s, static_cast<unsigned long long>(rec.failuresTotal), static_cast<unsigned>(f.op), f.block,
                          f.page, f.expected);
        } else {
            // No failure is recorded for this socket, yet it did not pass: for instance an
            // operation failed, or its device saw a rule break, which the next loop prints.
            std::snprintf(line, sizeof line, "Socket %u: FAIL (the job did not pass)\n", s);
        }
        out += line;
    }
    // Goes over all sockets, so a rule break on a device outside the job is shown as well, though
    // it does not affect RunPassed.
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        const auto& breaks = v.platform.Device(s).RuleBreaks();
        if (breaks.empty()) continue;
        const auto& b = breaks.front();
        std::snprintf(line, sizeof line, "Socket %u: %zu rule break(s) on the device; first: %s at block %u, page %u, column %u\n",
                      s, breaks.size(), nandsim::RuleKindName(b.kind), b.block, b.page, b.column);
        out += line;
    }
    if (v.platform.host.OutstandingBlocks() != 0 || !v.result.runErrors.empty() || v.result.poolBlocksLeft != 0 ||
        !(v.result.kernelLeft == osesim::Outstanding{}) || !v.result.kernelErrors.empty()) {
        // These lines explain a failed run whose sockets may all read PASS above.
        for (const auto& e : v.result.runErrors) out += "nandhost: " + e + "\n";
        for (const auto& e : v.result.kernelErrors) out += "nandhost: " + e + "\n";
        if (v.result.poolBlocksLeft != 0) out += "nandhost: module pool blocks left allocated\n";
        if (!(v.result.kernelLeft == osesim::Outstanding{})) out += "nandhost: kernel buffers left allocated\n";
    }
    return out;
}

}  // namespace nandhost
