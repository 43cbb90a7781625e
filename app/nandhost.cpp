// nandhost: plays the host application of the programmer. It starts the
// module, hands over the host object, runs the job on the simulated sockets
// and reports per socket.
//
// Exit status: 0 every operation passed on every socket in the job and the
// module left nothing allocated; 1 a job ran and something failed; 2 bad input.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "board/console_sinks.h"
#include "host/job_runner.h"
#include "list_schemes.h"
#include "options.h"
#include "report.h"

namespace {

int Run(const nandhost::Options& o) {
    console::StderrSink sink;
    if (o.console) console::SinkSet(&sink);

    hostsim::Platform platform;
    hostsim::SimHost& host = platform.host;
    host.Features() = o.features;
    host.SocketsInJobSet(o.sockets);
    host.FaultsSet(o.hostFaults);

    hostsim::RunConfig cfg;
    cfg.jobs = o.jobs;
    const hostsim::RunResult result = hostsim::RunJobs(platform, cfg);
    if (o.console) console::SinkSet(nullptr);

    const nandhost::RunView view{platform, result, o.sockets};
    if (!o.reportFile.empty()) {
        std::ofstream out(o.reportFile, std::ios::binary);
        out << nandhost::ReportJson(view);
        if (!out) {
            std::fprintf(stderr, "nandhost: cannot write the report '%s'\n", o.reportFile.c_str());
            return 1;
        }
    }
    std::fputs(nandhost::Summary(view).c_str(), stdout);
    return nandhost::RunPassed(view) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    nandhost::Options o;
    try {
        o = nandhost::ParseOptions(argc, argv);
    } catch (const nandhost::UsageError& e) {
        std::fprintf(stderr, "nandhost: %s\n", e.what());
        return 2;
    }
    if (o.help) {
        std::fputs(o.helpText.c_str(), stdout);
        return 0;
    }
    if (o.listSchemes) {
        std::fputs(nandhost::SchemeListing().c_str(), stdout);
        return 0;
    }
    return Run(o);
}
