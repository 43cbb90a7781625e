// The host's job runner: loads the module, hands over the host object, runs
// the operations of a job in the host's usual order, destroys and unloads the
// module and says what was left behind. nandhost and the in-process tests
// drive exactly this.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "fpga/sim_fpga.h"
#include "host/sim_host.h"
#include "nand/geometry.h"
#include "nand/sim_nand.h"
#include "ose/kernel.h"
#include "seams/ose.h"

class TWAlgorithm;

namespace hostsim {

struct PlatformConfig {
    fpgasim::FpgaKind fpga = fpgasim::FpgaKind::Standard;
    boardsim::BoardConfig board{};
    nandsim::Geometry geometry{};  // of the device in every socket
};

// The programmer: board, the NAND devices of sockets 1 to 4, FPGA and host
// object. One at a time (the board installs itself as the bus). The host's
// pins reach every device: write protect (pin 12, low = protected), chip
// enable (pin 8, low = selected; the FPGA drives it in legacy mode) and the
// supplies (a device is powered while supply 1, its VCC, is on). Devices run
// on the simulated kernel's clock while a kernel is installed.
struct Platform {
    explicit Platform(fpgasim::FpgaKind kind = fpgasim::FpgaKind::Standard, const boardsim::BoardConfig& board = {});
    explicit Platform(const PlatformConfig& config);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    boardsim::Board board;
    std::array<std::unique_ptr<nandsim::SimNand>, kSockets> devices;  // index socket - 1
    fpgasim::SimFpga fpga;
    SimHost host;

    // The device of socket 1..4 (DUT 5 - socket).
    nandsim::SimNand& Device(uint32_t socket) { return *devices.at(socket - 1); }
    const nandsim::SimNand& Device(uint32_t socket) const { return *devices.at(socket - 1); }

private:
    class Lines;
    std::unique_ptr<Lines> m_lines;
};

struct ErrorInfo {
    uint32_t code = 0;
    uint16_t line = 0;
    std::string file;
    std::string message;
};

struct OperationRecord {
    std::string name;  // initialize, power_up, id, blank, erase, program, verify, read, power_down
    int result = 0;    // the operation's result (id: 0 passed, 1 failed)
    std::optional<ErrorInfo> error;
    bool Passed() const { return result == 0 && !error; }
};

// Jobs a run can hold, by the words nandhost takes.
bool IsJobWord(const std::string& word);

// The window of a program or verify job.
enum class JobWindow : uint8_t {
    // A programmer's buffer: the image at offset 0 and 0xFF bytes up to the
    // device's data area; the job covers every block of the device (an image
    // larger than the device keeps its own blocks).
    kWholeDevice,
    // The image's own blocks (its last partial block padded with 0xFF): a
    // host that selects fewer blocks than the device has.
    kImageBlocks,
};

struct RunConfig {
    std::vector<std::string> jobs{"program"};  // id blank erase program verify read
    JobWindow window = JobWindow::kWholeDevice;
    // The module's start-up process body.
    ose::OSENTRYPOINT* startup = nullptr;  // nullptr: the module's own (LmStartup)
    ose::OSTIME handOverTimeout = 10000;
};

struct RunResult {
    bool handedOver = false;
    std::string problem;  // why the run could not use the module, else empty
    std::vector<OperationRecord> operations;
    osesim::Outstanding kernelLeft;          // signal buffers and heap blocks left at unload
    unsigned poolBlocksLeft = 0;             // platform-object pool blocks left
    std::vector<std::string> kernelErrors;   // exceptions out of process bodies, kernel misuse
    std::vector<std::string> runErrors;      // host-side errors (bad frees, leaks)
    // A read job's window: the image (or 0xFF bytes) over the whole device;
    // bytes the job leaves unread keep that content.
    std::vector<uint8_t> readWindow;

    bool OperationsPassed() const;
};

// Inside a host process: the module's life, one step at a time.
class ModuleSession {
public:
    ModuleSession(osesim::Kernel& kernel, SimHost& host, ose::OSENTRYPOINT* startup = nullptr);
    // Loads the module and hands over the host object; false (with Problem())
    // when no algorithm object came back in time.
    bool HandOver(ose::OSTIME timeout = 10000);
    TWAlgorithm* Algorithm() const { return m_alg; }
    ose::PROCESS AlgProcess() const { return m_algPid; }
    ose::PROCESS StartupProcess() const { return m_startPid; }
    // Signal 4 and its acknowledgement.
    bool Destroy(ose::OSTIME timeout = 10000);
    // Signal 252; waits until the module's processes have ended.
    void Unload();
    const std::string& Problem() const { return m_problem; }

private:
    osesim::Kernel& m_kernel;
    SimHost& m_host;
    ose::OSENTRYPOINT* m_startup;
    ose::PROCESS m_startPid = 0;
    ose::PROCESS m_algPid = 0;
    TWAlgorithm* m_alg = nullptr;
    std::string m_problem;
};

// One whole run on the platform: a fresh kernel, the module loaded and
// handed over, Initialize and the jobs, destroy and unload.
RunResult RunJobs(Platform& platform, const RunConfig& config);

}  // namespace hostsim
