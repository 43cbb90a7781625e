// nandhost's JSON report and per-socket summary.
#pragma once
#include <string>
#include <vector>

#include "host/job_runner.h"

namespace nandhost {

struct RunView {
    const hostsim::Platform& platform;
    const hostsim::RunResult& result;
    const std::vector<uint32_t>& sockets;  // sockets in the job
};

// Per socket: in the job, no failure reported and every operation passed.
bool SocketPassed(const RunView& v, uint32_t socket);
// Every operation passed on every socket in the job, nothing left allocated.
bool RunPassed(const RunView& v);

std::string ReportJson(const RunView& v);
// One verdict line per socket in the job, and what went wrong.
std::string Summary(const RunView& v);

}  // namespace nandhost
