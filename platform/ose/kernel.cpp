// The simulated kernel. One mutex guards all of its state; each process
// waits on its own condition variable, host threads waiting in Join on one
// shared one. A process's state changes only under the mutex, and whoever
// wakes a blocked process marks it running at once, so "every process is
// blocked" (which moves time) is never seen while a wake-up is on its way.
#include "ose/kernel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

namespace osesim {
namespace {

enum class State { Created, Running, Blocked, Ended };

struct Proc {
    PROCESS pid = 0;
    ProcessInfo info;
    std::function<void()> body;
    State state = State::Created;
    bool killed = false;
    std::deque<ose::SIGNAL*> queue;
    std::optional<uint64_t> wakeAt;  // while blocked with a time-out
    PROCESS joining = 0;             // while blocked in Join
    bool stalled = false;            // Join woken because the system is at rest
    ProcessEnd end;
    std::condition_variable cv;
    std::thread thread;
};

struct Buffer {
    uint32_t size = 0;
    PROCESS sender = 0;
    PROCESS queuedAt = 0;  // nonzero while in that process's queue
};

constexpr unsigned char kHeapFill = 0xA5;  // fresh heap blocks, the same every run

thread_local Proc* tSelf = nullptr;
// The installed kernel's tick (0 with none): Kernel::TickSource().
std::atomic<uint64_t> gTick{0};

}  // namespace

struct Kernel::Core {
    using Lock = std::unique_lock<std::mutex>;

    std::mutex mu;
    std::condition_variable endCv;  // host threads in Join
    std::map<PROCESS, std::unique_ptr<Proc>> procs;
    PROCESS nextPid = 1;
    std::atomic<uint64_t> now{0};  // ms, written under mu; gTick mirrors it
    size_t running = 0;  // started processes not blocked and not ended
    bool closing = false;
    std::unordered_map<ose::SIGNAL*, Buffer> buffers;
    std::unordered_map<void*, size_t> heap;
    std::vector<ExceptionRecord> exceptions;
    std::vector<std::string> errors;

    Proc* Find(PROCESS pid) {
        auto it = procs.find(pid);
        return it == procs.end() ? nullptr : it->second.get();
    }
    void Error(std::string text) { errors.push_back(std::move(text)); }

    // The calling process ends at its next kernel call once killed; not while
    // it is already unwinding (that would terminate from a destructor).
    static void CheckKilled() {
        if (tSelf && tSelf->killed && std::uncaught_exceptions() == 0) throw ose::Killed{};
    }
    static Proc& Self(const char* call) {
        if (!tSelf) throw std::logic_error(std::string(call) + ": not called from a kernel process");
        return *tSelf;
    }

    Proc& Create(std::string name, std::function<void()> body, uint32_t priority, uint32_t stackSize,
                 bool newBlock) {
        auto p = std::make_unique<Proc>();
        p->pid = nextPid++;
        p->info = {std::move(name), priority, stackSize, (tSelf && !newBlock) ? tSelf->info.block : p->pid};
        p->body = std::move(body);
        Proc& ref = *p;
        procs.emplace(ref.pid, std::move(p));
        return ref;
    }

    void Start(Proc& p) {
        if (p.state != State::Created) return Error("start: process " + std::to_string(p.pid) + " already started");
        if (closing) return;
        p.state = State::Running;
        ++running;
        try {
            p.thread = std::thread([this, &p] { Body(p); });
        } catch (...) {
            p.state = State::Created;
            --running;
            throw;
        }
    }

    void Body(Proc& p) {
        tSelf = &p;
        ProcessEnd end;
        try {
            p.body();
        } catch (const ose::Killed&) {
            end.how = End::Killed;
        } catch (const std::exception& e) {
            end = {End::Exception, e.what()};
        } catch (...) {
            end = {End::Exception, "unknown exception"};
        }
        p.body = nullptr;  // its captures go now, not at kernel end
        tSelf = nullptr;
        Lock lk(mu);
        if (end.how == End::Normal && p.killed) end.how = End::Killed;
        if (end.how == End::Exception) exceptions.push_back({p.info.name, end.what});
        Finish(p, std::move(end));
        Settle();
    }

    void Wake(Proc& p) {
        if (p.state != State::Blocked) return;
        p.state = State::Running;
        ++running;
        p.cv.notify_one();
    }

    // Runs whenever a process stops running. With none running, time jumps
    // to the earliest wake-up and whoever is due runs; with no wake-up
    // pending the system is at rest, which is what Join waits for too.
    void Settle() {
        if (running != 0) return;
        std::optional<uint64_t> next;
        for (auto& [pid, p] : procs)
            if (p->state == State::Blocked && p->wakeAt && (!next || *p->wakeAt < *next)) next = p->wakeAt;
        if (next) {
            now.store(std::max(now.load(), *next));
            gTick.store(now.load(), std::memory_order_relaxed);
            for (auto& [pid, p] : procs)
                if (p->state == State::Blocked && p->wakeAt && *p->wakeAt <= now) Wake(*p);
            return;
        }
        for (auto& [pid, p] : procs)
            if (p->state == State::Blocked && p->joining) {
                p->stalled = true;
                Wake(*p);
            }
        endCv.notify_all();
    }

    // Blocks the calling process until ready() holds (true) or the tick
    // reaches wakeAt (false). A kill ends the wait with Killed, or with false
    // while the process already unwinds.
    template <class Ready>
    bool Block(Lock& lk, Proc& self, std::optional<uint64_t> wakeAt, Ready ready) {
        for (;;) {
            if (self.killed) {
                CheckKilled();
                return false;
            }
            if (ready()) return true;
            if (wakeAt && now >= *wakeAt) return false;
            self.wakeAt = wakeAt;
            self.state = State::Blocked;
            --running;
            Settle();
            endCv.notify_all();  // WaitBlocked
            self.cv.wait(lk, [&] { return self.state != State::Blocked; });
            self.wakeAt.reset();
        }
    }

    void Release(ose::SIGNAL* s) {
        buffers.erase(s);
        ::operator delete(s);
    }
    void FreeQueue(Proc& p) {
        for (ose::SIGNAL* s : p.queue) Release(s);
        p.queue.clear();
    }

    void Finish(Proc& p, ProcessEnd end) {
        if (p.state == State::Running) --running;
        p.state = State::Ended;
        p.end = std::move(end);
        FreeQueue(p);
        for (auto& [pid, q] : procs)
            if (q->state == State::Blocked && q->joining == p.pid) Wake(*q);
        endCv.notify_all();
    }

    void KillOne(Proc& p) {
        if (p.state == State::Ended || p.killed) return;
        p.killed = true;
        FreeQueue(p);
        if (p.state == State::Created)
            Finish(p, {End::Killed, {}});
        else
            Wake(p);  // a killed process counts as running until it has ended
    }

    void Kill(PROCESS pid) {
        Proc* target = Find(pid);
        if (!target) return Error("kill_proc: unknown process " + std::to_string(pid));
        if (target->info.block != pid) return KillOne(*target);
        std::vector<Proc*> block;
        for (auto& [id, p] : procs)
            if (p->info.block == pid) block.push_back(p.get());
        for (Proc* p : block) KillOne(*p);
    }

    static bool Selected(const ose::SIGSELECT* sel, ose::SIGSELECT no) {
        if (!sel || sel[0] == 0) return true;
        return std::find(sel + 1, sel + 1 + sel[0], no) != sel + 1 + sel[0];
    }

    ose::SIGNAL* Receive(const ose::SIGSELECT* sel, std::optional<OSTIME> tmo) {
        Lock lk(mu);
        Proc& self = Self(tmo ? "receive_w_tmo" : "receive");
        if (!sel) Error("receive: no selection list (taken as any)");
        std::optional<uint64_t> wakeAt;
        if (tmo) wakeAt = now + *tmo;
        auto match = self.queue.end();
        auto ready = [&] {
            match = std::find_if(self.queue.begin(), self.queue.end(),
                                 [&](const ose::SIGNAL* s) { return Selected(sel, s->sig_no); });
            return match != self.queue.end();
        };
        if (!Block(lk, self, wakeAt, ready)) return nullptr;
        ose::SIGNAL* s = *match;
        self.queue.erase(match);
        buffers[s].queuedAt = 0;
        return s;
    }

    ProcessEnd Join(PROCESS pid) {
        Lock lk(mu);
        CheckKilled();
        Proc* p = Find(pid);
        if (!p || p == tSelf) {
            Error(p ? "Join: a process cannot join itself" : "Join: unknown process " + std::to_string(pid));
            return {End::Stalled, {}};
        }
        if (tSelf) {
            Proc& self = *tSelf;
            self.joining = pid;
            self.stalled = false;
            Block(lk, self, std::nullopt,
                  [&] { return p->state == State::Ended || std::exchange(self.stalled, false); });
            self.joining = 0;
        } else {
            endCv.wait(lk, [&] { return p->state == State::Ended || running == 0; });
        }
        if (p->state != State::Ended) return {End::Stalled, {}};
        std::thread t = std::move(p->thread);
        ProcessEnd end = p->end;
        lk.unlock();
        if (t.joinable()) t.join();
        return end;
    }
};

namespace {
std::atomic<Kernel::Core*> gCurrent{nullptr};
}  // namespace

Kernel::Kernel() : core_(std::make_unique<Core>()) {
    Core* none = nullptr;
    if (!gCurrent.compare_exchange_strong(none, core_.get()))
        throw std::logic_error("osesim::Kernel: another kernel is installed");
}

Kernel::~Kernel() {
    Core& c = *core_;
    for (;;) {
        std::vector<std::thread> threads;
        {
            Core::Lock lk(c.mu);
            c.closing = true;
            for (auto& [pid, p] : c.procs) {
                c.KillOne(*p);
                if (p->thread.joinable()) threads.push_back(std::move(p->thread));
            }
        }
        if (threads.empty()) break;
        for (std::thread& t : threads) t.join();
    }
    for (auto& [s, b] : c.buffers) ::operator delete(s);
    for (auto& [block, size] : c.heap) ::operator delete(block);
    gCurrent.store(nullptr);
    gTick.store(0);
}

const std::atomic<uint64_t>& Kernel::TickSource() { return gTick; }

PROCESS Kernel::LoadBlock(const char* name, OSENTRYPOINT* entry) {
    Core::Lock lk(core_->mu);
    Core::CheckKilled();
    if (!entry) {
        core_->Error("LoadBlock: no entry point");
        return 0;
    }
    Proc& p = core_->Create(name ? name : "", entry, 0, 0, true);
    core_->Start(p);
    return p.pid;
}

PROCESS Kernel::StartProcess(std::string name, std::function<void()> body) {
    Core::Lock lk(core_->mu);
    Core::CheckKilled();
    Proc& p = core_->Create(std::move(name), std::move(body), 0, 0, true);
    core_->Start(p);
    return p.pid;
}

ProcessEnd Kernel::Join(PROCESS pid) { return core_->Join(pid); }

bool Kernel::WaitBlocked(PROCESS pid) {
    if (tSelf) throw std::logic_error("WaitBlocked: called from a kernel process");
    Core::Lock lk(core_->mu);
    Proc* p = core_->Find(pid);
    if (!p || p->state == State::Created) return false;
    core_->endCv.wait(lk, [&] { return p->state == State::Blocked || p->state == State::Ended; });
    return p->state == State::Blocked;
}

ProcessEnd Kernel::RunProcess(std::string name, std::function<void()> body) {
    return Join(StartProcess(std::move(name), std::move(body)));
}

std::optional<ProcessInfo> Kernel::Info(PROCESS pid) const {
    Core::Lock lk(core_->mu);
    Proc* p = core_->Find(pid);
    if (!p) return std::nullopt;
    return p->info;
}

Outstanding Kernel::Report() const {
    Core::Lock lk(core_->mu);
    Outstanding out;
    out.signals = core_->buffers.size();
    for (auto& [s, b] : core_->buffers) out.signalBytes += b.size;
    out.heapBlocks = core_->heap.size();
    for (auto& [block, size] : core_->heap) out.heapBytes += size;
    return out;
}

std::vector<ExceptionRecord> Kernel::Exceptions() const {
    Core::Lock lk(core_->mu);
    return core_->exceptions;
}

std::vector<std::string> Kernel::Errors() const {
    Core::Lock lk(core_->mu);
    return core_->errors;
}

}  // namespace osesim

// ---- the ose:: calls, on the installed kernel ----
namespace ose {
namespace {

using osesim::Kernel;
using Lock = Kernel::Core::Lock;

// The installed kernel, locked, with the caller's kill checked.
struct Call {
    Kernel::Core& k;
    Lock lk;
    explicit Call(bool checkKill = true) : k(Installed()), lk(k.mu) {
        if (checkKill) Kernel::Core::CheckKilled();
    }
    static Kernel::Core& Installed() {
        Kernel::Core* k = osesim::gCurrent.load();
        if (!k) throw std::logic_error("ose: no kernel installed");
        return *k;
    }
};

}  // namespace

PROCESS create_process(const char* name, OSENTRYPOINT* entry, uint32_t priority, uint32_t stackSize) {
    Call c;
    if (!entry) {
        c.k.Error("create_process: no entry point");
        return 0;
    }
    return c.k.Create(name ? name : "", entry, priority, stackSize, false).pid;
}

void start(PROCESS pid) {
    Call c;
    osesim::Proc* p = c.k.Find(pid);
    if (!p) return c.k.Error("start: unknown process " + std::to_string(pid));
    c.k.Start(*p);
}

SIGNAL* alloc(uint32_t size, SIGSELECT sigNo) {
    Call c;
    if (size < sizeof(SIGNAL)) {
        c.k.Error("alloc: size " + std::to_string(size) + " is below 4");
        size = sizeof(SIGNAL);
    }
    void* mem = ::operator new(size);  // aligned for any fundamental type
    std::memset(mem, 0, size);
    SIGNAL* s = new (mem) SIGNAL{sigNo};
    c.k.buffers[s] = {size, 0, 0};
    return s;
}

void send(SIGNAL** sig, PROCESS to) {
    Call c;
    if (!sig || !*sig) return c.k.Error("send: no signal");
    auto it = c.k.buffers.find(*sig);
    if (it == c.k.buffers.end()) return c.k.Error("send: unknown buffer");
    if (it->second.queuedAt) return c.k.Error("send: buffer is already queued");
    SIGNAL* s = std::exchange(*sig, nullptr);
    it->second.sender = osesim::tSelf ? osesim::tSelf->pid : 0;
    osesim::Proc* p = c.k.Find(to);
    if (!p) {
        c.k.Error("send: unknown process " + std::to_string(to));
        return c.k.Release(s);
    }
    if (p->state == osesim::State::Ended || p->killed) return c.k.Release(s);
    it->second.queuedAt = to;
    p->queue.push_back(s);
    c.k.Wake(*p);  // it looks at its queue again
}

SIGNAL* receive(const SIGSELECT* sel) { return Call::Installed().Receive(sel, std::nullopt); }

SIGNAL* receive_w_tmo(OSTIME tmo, const SIGSELECT* sel) { return Call::Installed().Receive(sel, tmo); }

PROCESS sender(SIGNAL** sig) {
    Call c;
    auto it = (sig && *sig) ? c.k.buffers.find(*sig) : c.k.buffers.end();
    if (it == c.k.buffers.end()) {
        c.k.Error("sender: unknown buffer");
        return 0;
    }
    return it->second.sender;
}

void free_buf(SIGNAL** sig) {
    Call c(false);
    if (!sig || !*sig) return c.k.Error("free_buf: no signal");
    auto it = c.k.buffers.find(*sig);
    if (it == c.k.buffers.end()) return c.k.Error("free_buf: unknown buffer");
    if (it->second.queuedAt) return c.k.Error("free_buf: buffer is queued at process " +
                                              std::to_string(it->second.queuedAt));
    c.k.Release(std::exchange(*sig, nullptr));
}

void delay(OSTIME ms) {
    Kernel::Core& k = Call::Installed();
    Lock lk(k.mu);
    k.Block(lk, Kernel::Core::Self("delay"), k.now + ms, [] { return false; });
}

OSTIME get_ticks() {
    Call c;
    return static_cast<OSTIME>(c.k.now);
}

void kill_proc(PROCESS pid) {
    Call c;
    c.k.Kill(pid);
    Kernel::Core::CheckKilled();  // it may have been the caller itself
}

PROCESS current_process() {
    Call c;
    return osesim::tSelf ? osesim::tSelf->pid : 0;
}

PROCESS hunt(const char* name) {
    Call c;
    if (!name) return 0;
    for (auto& [pid, p] : c.k.procs)
        if (p->state != osesim::State::Ended && p->info.name == name) return pid;
    return 0;
}

void* heap_alloc(size_t bytes) {
    Call c;
    void* block = ::operator new(std::max<size_t>(bytes, 1));
    std::memset(block, osesim::kHeapFill, std::max<size_t>(bytes, 1));
    c.k.heap[block] = bytes;
    return block;
}

void heap_free(void* block) {
    Call c(false);
    if (!block) return;
    auto it = c.k.heap.find(block);
    if (it == c.k.heap.end()) return c.k.Error("heap_free: unknown block");
    c.k.heap.erase(it);
    ::operator delete(block);
}

}  // namespace ose
