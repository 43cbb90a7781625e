// nandhost: plays the host application of the programmer. It starts the
// module, hands over the host object, runs the job on the simulated sockets
// and reports per socket.
//
// Exit status: 0 every operation passed on every socket in the job and the
// module left nothing allocated; 1 a job ran and something failed; 2 bad input.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "board/console_sinks.h"
#include "host/job_runner.h"
#include "list_schemes.h"
#include "nand/device_files.h"
#include "options.h"
#include "report.h"

namespace {

// What --devices DIR holds for each socket, checked before anything runs.
struct SocketFiles {
    bool image = false;
    std::optional<nandsim::DeviceRecord> record;
};
using DeviceFiles = std::array<SocketFiles, hostsim::kSockets>;

DeviceFiles CheckDeviceFiles(const nandhost::Options& o) {
    DeviceFiles files;
    if (o.devicesDir.empty()) return files;
    const nandsim::Geometry g;
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(o.devicesDir, ec) && !fs::is_directory(o.devicesDir, ec))
        throw nandhost::UsageError("--devices: '" + o.devicesDir + "' is not a directory");
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        const std::string img = nandsim::ImagePath(o.devicesDir, s);
        if (fs::exists(img, ec)) {
            const std::string problem = nandsim::ImageCheck(img, g);
            if (!problem.empty()) throw nandhost::UsageError("--devices: " + problem);
            files[s - 1].image = true;
        }
        const std::string rec = nandsim::RecordPath(o.devicesDir, s);
        if (fs::exists(rec, ec)) {
            try {
                files[s - 1].record = nandsim::RecordLoad(rec, g);
            } catch (const std::invalid_argument& e) {
                throw nandhost::UsageError(std::string("--devices: ") + e.what());
            }
        }
    }
    return files;
}

// Puts the devices in the sockets: loaded from DIR, then --bad on the new
// ones and every --fault.
void LoadDevices(const nandhost::Options& o, const DeviceFiles& files, hostsim::Platform& platform) {
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        nandsim::SimNand& dev = platform.Device(s);
        const SocketFiles& f = files[s - 1];
        if (f.image) nandsim::ImageLoad(dev, nandsim::ImagePath(o.devicesDir, s));
        if (f.record) {
            for (uint32_t b : f.record->badBlocks) {
                if (f.image)
                    dev.FactoryBadFlagSet(b);  // the dump holds the marks
                else
                    dev.FactoryBadSet(b);
            }
            for (const auto& fault : f.record->faults) dev.FaultAdd(fault);
        }
    }
    for (const auto& [s, blocks] : o.bad) {
        if (files[s - 1].image) {
            std::fprintf(stderr, "nandhost: warning: --bad for socket %u is ignored: its device is loaded from '%s'\n", s,
                         nandsim::ImagePath(o.devicesDir, s).c_str());
            continue;
        }
        for (uint32_t b : blocks) platform.Device(s).FactoryBadSet(b);
    }
    for (const auto& [s, fault] : o.faults) platform.Device(s).FaultAdd(fault);
}

bool SaveDevices(const nandhost::Options& o, const hostsim::Platform& platform) {
    try {
        std::filesystem::create_directories(o.devicesDir);
        for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
            nandsim::ImageSave(platform.Device(s), nandsim::ImagePath(o.devicesDir, s));
            nandsim::RecordSave(platform.Device(s), nandsim::RecordPath(o.devicesDir, s));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandhost: cannot write the devices back: %s\n", e.what());
        return false;
    }
    return true;
}

int Run(const nandhost::Options& o, const DeviceFiles& files) {
    console::StderrSink sink;
    if (o.console) console::SinkSet(&sink);

    hostsim::PlatformConfig pc;
    pc.fpga = o.fpga;
    hostsim::Platform platform(pc);
    try {
        LoadDevices(o, files, platform);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandhost: cannot load the devices: %s\n", e.what());
        return 1;
    }
    hostsim::SimHost& host = platform.host;
    host.Features() = o.features;
    host.SocketsInJobSet(o.sockets);
    host.FaultsSet(o.hostFaults);

    hostsim::RunConfig cfg;
    cfg.jobs = o.jobs;
    const hostsim::RunResult result = hostsim::RunJobs(platform, cfg);
    if (o.console) console::SinkSet(nullptr);

    bool written = true;
    if (!o.devicesDir.empty()) written = SaveDevices(o, platform);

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
    return nandhost::RunPassed(view) && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    nandhost::Options o;
    DeviceFiles files;
    try {
        o = nandhost::ParseOptions(argc, argv);
        if (!o.help && !o.listSchemes) files = CheckDeviceFiles(o);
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
    return Run(o, files);
}
