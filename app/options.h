// nandhost's command line: everything is checked before anything runs.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fpga/sim_fpga.h"
#include "host/sim_host.h"
#include "host/special_features.h"
#include "nand/faults.h"

namespace nandhost {

// Bad input to the front end: exit status 2, message names what is wrong.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false;
    bool console = false;
    bool listSchemes = false;
    std::vector<std::string> jobs;           // default: program
    std::vector<uint32_t> sockets{1, 2, 3, 4};
    std::string reportFile;
    hostsim::SpecialFeatures features;       // --settings, then --set on top
    hostsim::HostFaults hostFaults;
    fpgasim::FpgaKind fpga = fpgasim::FpgaKind::Standard;
    std::string devicesDir;                             // --devices
    std::string imageFile;                              // --image
    std::string readOutFile;                            // --read-out
    bool demo = false;                                  // no options at all: the built-in demonstration
    std::map<uint32_t, std::vector<uint32_t>> bad;      // --bad: socket -> factory bad blocks
    std::vector<std::pair<uint32_t, nandsim::FaultSpec>> faults;  // --fault: socket, fault
    uint32_t workSpace = hostsim::kDefaultWorkSpace;   // --work-space: the host's work space in bytes
    std::string helpText;
};

// Parses argv; throws UsageError. With --help, only helpText is filled.
Options ParseOptions(int argc, char** argv);

// "1,3" -> {1, 3}; sockets 1..4, each once.
std::vector<uint32_t> ParseSocketList(const std::string& text);
// "stop-after:N", "mem-fail-after:N", "miscompare-stop".
void ParseHostFault(const std::string& text, hostsim::HostFaults& faults);
// "standard", "page-engine", "streaming".
fpgasim::FpgaKind ParseFpgaKind(const std::string& text);
// "SOCKET:BLOCK[,BLOCK...]" into o.bad, checked against the device.
void ParseBad(const std::string& text, Options& o);
// "BYTES" (decimal or 0x hex) of --work-space.
uint32_t ParseWorkSpace(const std::string& text);
// "SOCKET:KIND[:ARGS]" into o.faults, checked against the device.
void ParseSocketFault(const std::string& text, Options& o);

}  // namespace nandhost
