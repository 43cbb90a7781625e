// The host's job runner: loads the module, hands over the host object, runs
// the operations of a job in the host's usual order, destroys and unloads the
// module and says what was left behind. nandhost and the in-process tests
// drive exactly this.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "fpga/sim_fpga.h"
#include "host/sim_host.h"
#include "ose/kernel.h"
#include "seams/ose.h"

class TWAlgorithm;

namespace hostsim {

// The programmer: board, FPGA and host object. One at a time (the board
// installs itself as the bus).
struct Platform {
    explicit Platform(fpgasim::FpgaKind kind = fpgasim::FpgaKind::Standard, const boardsim::BoardConfig& board = {});
    boardsim::Board board;
    fpgasim::SimFpga fpga;
    SimHost host;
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

struct RunConfig {
    std::vector<std::string> jobs{"program"};  // id blank erase program verify read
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
