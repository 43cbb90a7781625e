// Simulated real-time kernel: the calls of seams/ose.h, run on host threads.
//
// One Kernel object is the whole kernel state. Constructing it installs it as
// the kernel the ose:: calls use (one at a time; a second one throws
// std::logic_error). Destroying it kills every process still alive, joins
// every thread and frees every signal buffer and heap block still
// outstanding, so take Report() before it goes. (A killed process ends at a
// kernel call: one that never makes one again keeps the destructor waiting.)
//
// Processes are threads, each with one queue of received signals. A process
// created by a process belongs to the creator's block; one created from a
// thread that is not a process (the host) heads a new block of its own.
//
// Time is the kernel's own and is the same every run: the tick and every delay
// and receive time-out move only when every started process is blocked in a
// kernel call (receive, receive_w_tmo, delay, Join); then the tick jumps
// straight to the earliest wake-up. A process that is running holds time
// still, so delays and time-outs cost no wall time. Threads that are not
// processes (a test's main thread) do not count. Priorities are recorded
// only: processes that run at the same time interleave as the host's
// scheduler has them.
//
// Calls from a thread that is not a process: alloc, send (the sender is then
// 0), free_buf, sender, kill_proc, hunt, get_ticks, heap_alloc, heap_free,
// create_process and start work; receive, receive_w_tmo and delay throw
// std::logic_error. current_process answers 0.
//
// Kill: a killed process ends at its next kernel call, or at once when it is
// blocked; the call throws ose::Killed. free_buf and heap_free never throw it
// (they run in destructors), and while a killed process unwinds no call
// throws it again: blocking calls then return at once (receive gives nullptr).
// Killing a block's head kills the whole block. A killed or ended process's
// queued signals are freed, and so are signals sent to it later.
//
// Misuse (free_buf of an unknown or queued buffer, send to an unknown process,
// alloc of fewer than 4 bytes, ...) is recorded in Errors(), never a crash.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seams/ose.h"

namespace osesim {

using ose::OSENTRYPOINT;
using ose::OSTIME;
using ose::PROCESS;

// How a process ended, as Join reports it.
enum class End {
    Normal,     // its body returned
    Killed,     // it was killed
    Exception,  // an exception left its body; `what` has its text
    Stalled,    // it has not ended, and every started process is blocked with
                // no time-out pending: only a call from outside could move on
};

struct ProcessEnd {
    End how = End::Normal;
    std::string what;
};

// An exception that left a process body; the kernel caught it and ended the
// process.
struct ExceptionRecord {
    std::string process;
    std::string what;  // what() of a std::exception, else "unknown exception"
};

// What is still allocated: signal buffers (alloc .. free_buf) and heap
// blocks (heap_alloc .. heap_free), with the bytes asked for.
struct Outstanding {
    size_t signals = 0;
    size_t signalBytes = 0;
    size_t heapBlocks = 0;
    size_t heapBytes = 0;
    bool operator==(const Outstanding&) const = default;
};

// What create_process recorded. The stack size is recorded only: every
// process runs on the default thread stack.
struct ProcessInfo {
    std::string name;
    uint32_t priority = 0;
    uint32_t stackSize = 0;
    PROCESS block = 0;  // the pid of the block's head
};

class Kernel {
public:
    Kernel();
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Creates and starts a process heading a new block (a module's start-up
    // process is loaded this way). Returns its pid.
    PROCESS LoadBlock(const char* name, OSENTRYPOINT* entry);

    // Creates and starts a process heading a new block whose body is `body`
    // (a host process, such as the job runner). Returns its pid.
    PROCESS StartProcess(std::string name, std::function<void()> body);

    // Waits until process `pid` has ended and says how; answers Stalled
    // instead when the system has come to rest without it ending (so a
    // deadlock is reported, not a hang). From a thread that is not a process
    // this is a plain wait. From a process it is a blocking kernel call: time
    // may move while it waits, and a kill ends it with ose::Killed. An unknown
    // pid is recorded as an error and answers Stalled.
    ProcessEnd Join(PROCESS pid);

    // StartProcess then Join, for a thread that is not a process: the caller
    // waits until `body` has ended (or the system stalls) and gets back how.
    ProcessEnd RunProcess(std::string name, std::function<void()> body);

    // For a thread that is not a process: waits until process `pid` is
    // blocked in a kernel call (true) or has ended (false). False at once
    // for an unknown or not started pid.
    bool WaitBlocked(PROCESS pid);

    // What create_process recorded for `pid`; nullopt when there is no such
    // process (ended ones are still known).
    std::optional<ProcessInfo> Info(PROCESS pid) const;

    // The one word that holds the installed kernel's tick in ms (0 with none
    // installed), for as long as the program runs: read without a kernel
    // call (no lock, no kill check) by the simulated hardware's clocks,
    // which every bus cycle of a busy device reads.
    static const std::atomic<uint64_t>& TickSource();

    Outstanding Report() const;
    std::vector<ExceptionRecord> Exceptions() const;
    std::vector<std::string> Errors() const;

    struct Core;

private:
    std::unique_ptr<Core> core_;
};

}  // namespace osesim
