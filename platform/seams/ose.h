// Kernel seam: the small part of an OSE-style real-time kernel the module
// uses. Processes run concurrently; signals are buffers whose first u32 is
// the signal number; each process has one queue of received signals.
//
// Contract:
//  - A signal buffer belongs to whoever holds it: alloc gives it to the
//    caller, send passes it to the receiver (and clears the caller's pointer),
//    free_buf returns it. Every buffer and heap block is accounted.
//  - receive(sel): sel[0] is the count n of signal numbers that follow;
//    n = 0 accepts any signal. The first queued signal whose number is
//    listed is taken; the others stay queued in their order.
//  - A killed process ends at its next kernel call, or at once when it is
//    blocked in receive or delay: the call does not return, the process
//    body unwinds with ose::Killed (never catch it, never catch `...`).
//  - Time is the kernel's own: it moves only when every process is blocked,
//    straight to the next wake-up.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ose {

using PROCESS = uint32_t;
using SIGSELECT = uint32_t;
using OSTIME = uint32_t;  // milliseconds
using OSENTRYPOINT = void();

struct SIGNAL {
    SIGSELECT sig_no;
};

// Unwinds a killed process. Not an error: it ends the process body.
struct Killed {};

// Creates a process (not started) in the caller's block. Name, priority and
// stack size are recorded; the process runs on the platform's default stack.
PROCESS create_process(const char* name, OSENTRYPOINT* entry, uint32_t priority, uint32_t stackSize);
void start(PROCESS pid);

SIGNAL* alloc(uint32_t size, SIGSELECT sigNo);
void send(SIGNAL** sig, PROCESS to);
SIGNAL* receive(const SIGSELECT* sel);
// As receive; answers nullptr when nothing selected arrived within tmo ms.
SIGNAL* receive_w_tmo(OSTIME tmo, const SIGSELECT* sel);
PROCESS sender(SIGNAL** sig);
void free_buf(SIGNAL** sig);

void delay(OSTIME ms);
OSTIME get_ticks();

// Kills a process; killing a block's head kills every process of the block.
void kill_proc(PROCESS pid);
PROCESS current_process();
// The process of that name, 0 when there is none.
PROCESS hunt(const char* name);

// The module heap.
void* heap_alloc(size_t bytes);
void heap_free(void* block);

}  // namespace ose
