// The simulated kernel: signal selection, sender, kill, simulated time,
// exceptions leaving a process and the accounting of buffers and heap.
#include "ose/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using osesim::End;
using osesim::Kernel;
using osesim::Outstanding;
using ose::PROCESS;
using ose::SIGNAL;
using ose::SIGSELECT;

// Counted in ticks, the unit of delay and get_ticks. It is so long that a wait in real time could
// not pass unnoticed.
constexpr ose::OSTIME kHour = 3'600'000;
// A count of zero selects whatever signal is at the head of the queue.
const SIGSELECT kAny[] = {0};

// A selection list: the count, then the numbers.
std::vector<SIGSELECT> Sel(std::initializer_list<SIGSELECT> numbers) {
    // Sel({3, 2}) becomes {2, 3, 2}, and Sel({}) becomes {0}, the same list as kAny. The result is
    // a vector, so a caller that passes data() of a temporary may use it only within that one
    // expression.
    std::vector<SIGSELECT> sel{static_cast<SIGSELECT>(numbers.size())};
    sel.insert(sel.end(), numbers);
    return sel;
}

// A signal with one payload word after the number.
struct Tagged {
    // Has to stay the first member: the struct is laid over a SIGNAL buffer, and the kernel's
    // number sits at the start of it.
    SIGSELECT sigNo;
    uint32_t tag;
};

// Sending hands the buffer over and clears the sender's pointer, which the last check confirms. It
// works from a process and from the host thread alike; from the host, the receiver sees sender 0.
void SendTagged(SIGSELECT no, uint32_t tag, PROCESS to) {
    SIGNAL* s = ose::alloc(sizeof(Tagged), no);
    reinterpret_cast<Tagged*>(s)->tag = tag;
    ose::send(&s, to);
    EXPECT_EQ(s, nullptr);
}

// Frees its buffer however the scope is left (a kill unwinds through it).
struct Owned {
    // A kill leaves a blocked call by unwinding the stack, so code after the call does not run. A
    // raw pointer would lose its buffer there and show up in Report; the destructor still frees
    // it.
    SIGNAL* s;
    ~Owned() {
        if (s) ose::free_buf(&s);
    }
};

// Spins without kernel calls, like module code at work, until released.
struct Busy {
    // While this spins, its process counts as running and simulated time stands still. Release has
    // to be set before the process is joined, or the join waits for a loop that does not end.
    std::atomic<bool> release{false};
    void operator()() {
        while (!release.load()) std::this_thread::yield();
    }
};

class KernelTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so a test starts at time 0 with its own kernel,
    // and the ose:: calls act on that one.
    Kernel k;
};

// ---- selection lists ----

struct SelectCase {
    const char* name;
    std::vector<SIGSELECT> queued;  // sent to itself, in this order (tag = position)
    std::vector<SIGSELECT> sel;
    // An index into queued, not a signal number. With 1, 2, 3, 2 queued and 2 selected, it is 1:
    // the tag tells the two signals numbered 2 apart.
    int picked;                     // position taken, -1: none (time-out)
    std::vector<SIGSELECT> rest;    // what stays queued, in order
};

TEST_F(KernelTest, ReceiveTakesFirstSelectedAndKeepsTheRestInOrder) {
    const SelectCase cases[] = {
        {"any takes the head", {5, 6, 7}, Sel({}), 0, {6, 7}},
        {"out of order", {1, 2, 3, 2}, Sel({2}), 1, {1, 3, 2}},
        {"first queued, not first listed", {1, 2, 3}, Sel({3, 2}), 1, {1, 3}},
        {"the last one", {1, 2, 3}, Sel({3}), 2, {1, 2}},
        {"none selected", {1, 2}, Sel({9}), -1, {1, 2}},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = k.RunProcess("selector", [&] {
            const PROCESS self = ose::current_process();
            for (size_t i = 0; i < c.queued.size(); ++i) SendTagged(c.queued[i], static_cast<uint32_t>(i), self);
            const ose::OSTIME t0 = ose::get_ticks();
            // With no match, the limit of 10 ticks passes in simulated time, as no other process
            // is running. With a match, the call returns without moving the clock.
            SIGNAL* s = ose::receive_w_tmo(10, c.sel.data());
            if (c.picked < 0) {
                EXPECT_EQ(s, nullptr);
                EXPECT_EQ(ose::get_ticks() - t0, 10u);
            } else {
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->sig_no, c.queued[c.picked]);
                EXPECT_EQ(reinterpret_cast<Tagged*>(s)->tag, static_cast<uint32_t>(c.picked));
                EXPECT_EQ(ose::sender(&s), self);
                EXPECT_EQ(ose::get_ticks(), t0);
                ose::free_buf(&s);
            }
            std::vector<SIGSELECT> rest;
            // A limit of 0 takes what is queued and answers null once the queue is empty. Freeing
            // as it goes is what lets the Report after the loop come out empty.
            while (SIGNAL* r = ose::receive_w_tmo(0, kAny)) {
                rest.push_back(r->sig_no);
                ose::free_buf(&r);
            }
            EXPECT_EQ(rest, c.rest);
        });
        EXPECT_EQ(run.how, End::Normal) << run.what;
    }
    EXPECT_EQ(k.Report(), Outstanding{});
    EXPECT_TRUE(k.Errors().empty());
}

TEST_F(KernelTest, SenderIsTheSendingProcessOrZeroFromTheHost) {
    std::vector<PROCESS> senders;
    PROCESS receiver = k.StartProcess("receiver", [&] {
        for (int i = 0; i < 2; ++i) {
            Owned s{ose::receive(kAny)};
            senders.push_back(ose::sender(&s.s));
        }
    });
    PROCESS from = 0;
    // RunProcess returns after the sender has ended, so its signal is queued before the host sends
    // the second one. That fixes the order of the entries in senders, which is read only after the
    // receiver has been joined.
    auto run = k.RunProcess("sender", [&] {
        from = ose::current_process();
        SendTagged(1, 0, receiver);
    });
    EXPECT_EQ(run.how, End::Normal);
    SendTagged(2, 0, receiver);
    EXPECT_EQ(k.Join(receiver).how, End::Normal);
    EXPECT_EQ(senders, (std::vector<PROCESS>{from, 0}));
}

// ---- kill ----

struct BlockingCall {
    const char* name;
    void (*call)();
};

TEST_F(KernelTest, KillEndsABlockedCallAndFreesItsQueue) {
    // Each call gets its own way to block. Signals 1 and 7 are not sent, so the two receives
    // cannot finish by themselves; the temporary list lives until the call is left.
    const BlockingCall calls[] = {
        {"receive", [] { ose::receive(Sel({1, 7}).data()); }},
        {"receive_w_tmo", [] { ose::receive_w_tmo(kHour, Sel({1, 7}).data()); }},
        {"delay", [] { ose::delay(kHour); }},
    };
    for (const BlockingCall& c : calls) {
        SCOPED_TRACE(c.name);
        Busy busy;  // holds time still, so a time-out cannot end the call first
        PROCESS holder = k.StartProcess("holder", std::ref(busy));
        std::atomic<bool> returned{false};
        PROCESS victim = k.StartProcess("victim", [&] {
            Owned held{ose::alloc(16, 3)};  // freed while the kill unwinds
            c.call();
            returned = true;
        });
        // Without this wait the kill could arrive before the victim is inside the call under test.
        ASSERT_TRUE(k.WaitBlocked(victim));
        SendTagged(99, 0, victim);  // not selected: stays queued until the kill
        const ose::OSTIME t0 = ose::get_ticks();
        ose::kill_proc(victim);
        EXPECT_EQ(k.Join(victim).how, End::Killed);
        // The kill leaves from within the call, so the assignment after it is not reached.
        EXPECT_FALSE(returned);
        EXPECT_EQ(ose::hunt("victim"), 0u);
        EXPECT_EQ(ose::get_ticks(), t0);
        // Two buffers were outstanding: the one held by the victim and signal 99 in its queue.
        // Both are gone once the join has returned.
        EXPECT_EQ(k.Report(), Outstanding{});
        // The holder has to outlast the time check above, and busy has to outlast the holder,
        // which runs it by reference.
        busy.release = true;
        EXPECT_EQ(k.Join(holder).how, End::Normal);
    }
    EXPECT_TRUE(k.Errors().empty());
}

TEST_F(KernelTest, KilledRunningProcessEndsAtItsNextKernelCall) {
    std::atomic<bool> go{false}, reached{false};
    // The loop makes no kernel call, so the kill stays pending until get_ticks. Setting go after
    // kill_proc makes sure that call finds it.
    PROCESS pid = k.StartProcess("runner", [&] {
        while (!go) std::this_thread::yield();
        ose::get_ticks();
        reached = true;
    });
    ose::kill_proc(pid);
    go = true;
    EXPECT_EQ(k.Join(pid).how, End::Killed);
    EXPECT_FALSE(reached);

    // Sending to it now frees the signal.
    SendTagged(1, 0, pid);
    EXPECT_EQ(k.Report(), Outstanding{});

    // A process that kills itself does not come back from kill_proc, so reached stays false.
    auto self = k.RunProcess("suicide", [&] {
        ose::kill_proc(ose::current_process());
        reached = true;
    });
    EXPECT_EQ(self.how, End::Killed);
    EXPECT_FALSE(reached);
}

// A block: a head that starts two children; all wait for signals.
void WaitForever() { ose::receive(kAny); }
// Runs as a process body. The children are created by the running head, which puts them in its
// block; that is what lets a kill of the head reach them.
void BlockHead() {
    ose::start(ose::create_process("child1", WaitForever, 10, 4096));
    ose::start(ose::create_process("child2", WaitForever, 10, 4096));
    WaitForever();
}

TEST_F(KernelTest, KillingABlockHeadEndsTheWholeBlockOnly) {
    PROCESS outsider = k.StartProcess("outsider", WaitForever);
    PROCESS head = k.LoadBlock("head", BlockHead);
    // Join does not hang on a process that can no longer go on: with nothing running and no
    // time-out pending, it answers Stalled. It also means the children exist before they are
    // hunted.
    EXPECT_EQ(k.Join(head).how, End::Stalled);  // everyone is waiting now
    PROCESS child1 = ose::hunt("child1"), child2 = ose::hunt("child2");
    ASSERT_NE(child1, 0u);
    ASSERT_NE(child2, 0u);
    // A block is named by the pid of its head. A process begun with StartProcess from the host is
    // the head of its own block.
    EXPECT_EQ(k.Info(child1)->block, head);
    EXPECT_EQ(k.Info(outsider)->block, outsider);

    ose::kill_proc(child2);  // not a head: only itself
    EXPECT_EQ(k.Join(child2).how, End::Killed);
    EXPECT_NE(ose::hunt("child1"), 0u);
    EXPECT_NE(ose::hunt("head"), 0u);

    ose::kill_proc(head);
    // A pid can still be joined after its process has ended, while hunt no longer finds the name.
    for (PROCESS pid : {head, child1}) EXPECT_EQ(k.Join(pid).how, End::Killed);
    EXPECT_EQ(ose::hunt("child1"), 0u);
    EXPECT_EQ(ose::hunt("head"), 0u);
    EXPECT_EQ(ose::hunt("outsider"), outsider);
    EXPECT_EQ(k.Join(outsider).how, End::Stalled);
}

// ---- simulated time ----

TEST_F(KernelTest, TimeOutOnABlockedSystemCostsNoWallTime) {
    // Real time is measured alongside simulated time: two simulated hours have to pass in under a
    // second, because the clock jumps when nothing can run.
    const auto wall0 = std::chrono::steady_clock::now();
    auto run = k.RunProcess("waiter", [] {
        const ose::OSTIME t0 = ose::get_ticks();
        EXPECT_EQ(ose::receive_w_tmo(kHour, Sel({1, 5}).data()), nullptr);
        EXPECT_EQ(ose::get_ticks() - t0, kHour);
        ose::delay(kHour);
        EXPECT_EQ(ose::get_ticks() - t0, 2 * kHour);
    });
    EXPECT_EQ(run.how, End::Normal) << run.what;
    EXPECT_LT(std::chrono::steady_clock::now() - wall0, std::chrono::seconds(1));
}

TEST_F(KernelTest, TimeJumpsToEachWakeUpInOrder) {
    std::mutex mu;
    std::vector<std::string> log;
    auto note = [&](std::string what) {
        // The processes append from their own threads, so the log needs the lock.
        std::lock_guard<std::mutex> g(mu);
        log.push_back(what + "@" + std::to_string(ose::get_ticks()));
    };
    // Started from a running process, so no time passes until all three
    // are in (a host thread holds no time still).
    PROCESS a = 0, b = 0, c = 0;
    ASSERT_EQ(k.RunProcess("starter",
                           [&] {
                               a = k.StartProcess("a", [&] {
                                   ose::delay(30);
                                   note("a");
                               });
                               b = k.StartProcess("b", [&] {
                                   ose::delay(10);
                                   note("b");
                                   ose::delay(10);
                                   note("b");
                                   // Time reaches 20 only after the starter has created c, so the
                                   // name is found. The note comes before the send, which puts
                                   // b@20 ahead of c's entry at the same tick.
                                   SendTagged(4, 0, ose::hunt("c"));
                               });
                               c = k.StartProcess("c", [&] {
                                   // The limit of 100 is not reached: the signal comes at 20, ten
                                   // ticks before a wakes at 30.
                                   Owned s{ose::receive_w_tmo(100, Sel({4}).data())};
                                   note(s.s ? "c got 4" : "c timed out");
                               });
                           })
                  .how,
              End::Normal);
    for (PROCESS pid : {a, b, c}) EXPECT_EQ(k.Join(pid).how, End::Normal);
    EXPECT_EQ(log, (std::vector<std::string>{"b@10", "b@20", "c got 4@20", "a@30"}));
}

TEST_F(KernelTest, RunningProcessHoldsTimeStill) {
    std::atomic<bool> go{false};
    // 99 is a value neither process should see, so a store that did not happen cannot pass for the
    // expected 0 or 10.
    std::atomic<ose::OSTIME> seenByRunner{99}, seenByDelayer{99};
    // Both started from a running process: the delayer's wait cannot move
    // time before the runner runs.
    PROCESS delayer = 0, runner = 0;
    ASSERT_EQ(k.RunProcess("starter",
                           [&] {
                               delayer = k.StartProcess("delayer", [&] {
                                   ose::delay(10);
                                   seenByDelayer = ose::get_ticks();
                               });
                               runner = k.StartProcess("runner", [&] {
                                   while (!go) std::this_thread::yield();
                                   seenByRunner = ose::get_ticks();
                               });
                           })
                  .how,
              End::Normal);
    // The delay has to be pending while the runner still spins; otherwise a clock reading of 0
    // would prove nothing.
    ASSERT_TRUE(k.WaitBlocked(delayer));
    go = true;
    EXPECT_EQ(k.Join(runner).how, End::Normal);
    EXPECT_EQ(k.Join(delayer).how, End::Normal);
    EXPECT_EQ(seenByRunner, 0u);
    EXPECT_EQ(seenByDelayer, 10u);
}

TEST_F(KernelTest, JoinFromAProcessWaitsInKernelTime) {
    PROCESS sleeper = k.StartProcess("sleeper", [] { ose::delay(50); });
    PROCESS stuck = k.StartProcess("stuck", WaitForever);
    auto run = k.RunProcess("runner", [&] {
        // Joining counts as waiting, so the runner does not hold time still and the sleeper can
        // reach its 50 ticks.
        EXPECT_EQ(k.Join(sleeper).how, End::Normal);
        EXPECT_EQ(ose::get_ticks(), 50u);
        EXPECT_EQ(k.Join(stuck).how, End::Stalled);
    });
    EXPECT_EQ(run.how, End::Normal) << run.what;
}

// ---- exceptions leaving a process ----

void ModuleThrows() { throw std::runtime_error("module failed"); }

// An exception ends its process with End::Exception and is also added to a list in the kernel. A
// thrown value that is no std::exception has no text of its own and is recorded as "unknown
// exception".
TEST_F(KernelTest, ExceptionLeavingABodyIsRecordedAndEndsOnlyThatProcess) {
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* what;
    };
    const Case cases[] = {
        {"std exception", [] { throw std::runtime_error("boom"); }, "boom"},
        {"other type", [] { throw 42; }, "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = k.RunProcess(c.name, c.body);
        EXPECT_EQ(run.how, End::Exception);
        EXPECT_EQ(run.what, c.what);
        EXPECT_EQ(ose::hunt(c.name), 0u);
    }
    PROCESS module = k.LoadBlock("module", ModuleThrows);
    EXPECT_EQ(k.Join(module).what, "module failed");
    // The two cases and the module, in the order they were thrown; the kernel still runs new
    // processes afterwards.
    ASSERT_EQ(k.Exceptions().size(), 3u);
    EXPECT_EQ(k.Exceptions()[0].process, "std exception");
    EXPECT_EQ(k.Exceptions()[0].what, "boom");
    EXPECT_EQ(k.Exceptions()[2].process, "module");
    EXPECT_EQ(k.RunProcess("after", [] { ose::delay(1); }).how, End::Normal);
}

// ---- accounting ----

TEST_F(KernelTest, BufferIsZeroFilledNumberedAndAligned) {
    // Stands for a signal that carries a pointer: a buffer has to be aligned for that, not just
    // for its 32-bit number.
    struct Wide {
        uint32_t no;
        void* p;
    };
    SIGNAL* s = ose::alloc(64, 0x1234);
    EXPECT_EQ(s->sig_no, 0x1234u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % alignof(Wide), 0u);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s);
    // Starts at 4 because the first four bytes hold the signal number.
    for (size_t i = 4; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    ose::free_buf(&s);
    EXPECT_EQ(s, nullptr);
}

TEST_F(KernelTest, OutstandingBuffersAndHeapAreCountedUntilFreed) {
    SIGNAL* a = ose::alloc(8, 1);
    SIGNAL* b = ose::alloc(100, 2);
    void* h = ose::heap_alloc(32);
    // Two buffers of 8 + 100 = 108 bytes, then one heap block of 32 bytes.
    EXPECT_EQ(k.Report(), (Outstanding{2, 108, 1, 32}));

    // Queued at a process that never receives: still outstanding.
    PROCESS sink = k.StartProcess("sink", [] { ose::delay(kHour); });
    ose::send(&b, sink);
    EXPECT_EQ(k.Report(), (Outstanding{2, 108, 1, 32}));
    // The sink's long delay passes in simulated time. The 100-byte buffer goes with its queue,
    // which leaves 108 - 100 = 8 bytes in one buffer.
    EXPECT_EQ(k.Join(sink).how, End::Normal);  // its queue goes with it
    EXPECT_EQ(k.Report(), (Outstanding{1, 8, 1, 32}));

    ose::free_buf(&a);
    ose::heap_free(h);
    EXPECT_EQ(k.Report(), Outstanding{});
    EXPECT_TRUE(k.Errors().empty());
}

TEST_F(KernelTest, MisuseIsRecordedNotACrash) {
    SIGNAL onStack{7};
    SIGNAL* bogus = &onStack;
    ose::free_buf(&bogus);
    SIGNAL* s = ose::alloc(8, 1);
    SIGNAL* copy = s;
    ose::free_buf(&s);
    ose::free_buf(&copy);  // twice
    int notHeap = 0;
    ose::heap_free(&notHeap);
    // Two bytes are too few for the number itself. The kernel records an error but still hands out
    // a buffer that holds it.
    SIGNAL* tiny = ose::alloc(2, 5);
    EXPECT_EQ(tiny->sig_no, 5u);
    ose::free_buf(&tiny);

    // Freeing a buffer that sits in a queue would pull it from under the
    // receiver: refused, and the receiver still gets it.
    PROCESS receiver = k.StartProcess("receiver", [] {
        Owned got{ose::receive(kAny)};
        EXPECT_EQ(got.s->sig_no, 6u);
    });
    SIGNAL* queued = ose::alloc(8, 6);
    // send clears the pointer it is given, so a second one is needed to try to free the queued
    // buffer.
    SIGNAL* alias = queued;
    ose::send(&queued, receiver);
    ose::free_buf(&alias);
    EXPECT_EQ(k.Join(receiver).how, End::Normal);

    // One error for each misuse: the stack signal, the second free, the pointer that is not from
    // the heap, the undersized buffer and the free of a queued one.
    EXPECT_EQ(k.Errors().size(), 5u);
    EXPECT_EQ(k.Report(), Outstanding{});
}

// Uses plain TEST because the fixture would already have a kernel in place, and the first check
// needs none.
TEST(KernelInstall, OneKernelAtATimeAndCallsNeedOne) {
    EXPECT_THROW(ose::get_ticks(), std::logic_error);
    {
        Kernel k;
        EXPECT_THROW(Kernel second, std::logic_error);
        EXPECT_THROW(ose::receive(kAny), std::logic_error);  // the host is no process
        EXPECT_EQ(ose::current_process(), 0u);
        PROCESS left = k.StartProcess("left running", WaitForever);
        EXPECT_NE(left, 0u);
        // The pointer is dropped on purpose: the heap block and the waiting process are left for
        // the kernel's destructor at the end of this scope.
        ose::heap_alloc(10);  // freed by the kernel's end
    }
    // Can be built because the first kernel is gone. The clock is back at 0 and the old process
    // name is unknown.
    Kernel fresh;
    EXPECT_EQ(ose::get_ticks(), 0u);
    EXPECT_EQ(ose::hunt("left running"), 0u);
}

}  // namespace
