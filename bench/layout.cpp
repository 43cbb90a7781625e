// The run's layout and image, the placement check, the memory reading and
// the child process of each phase.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench.h"

namespace nandbench {

// A few factory bad blocks on every socket: near the start (so the whole
// image shifts), in the middle and at the device's end.
Layout MakeLayout(uint32_t blocks) {
    Layout l;
    l.blocks = blocks;
    // Index 0 is socket 1: Placement and BadList take the socket number and subtract one.
    l.bad[0] = {5, 77, 1500};
    l.bad[1] = {1024, 1025};
    l.bad[2] = {3, 4, 200};
    l.bad[3] = {12, 150, 2047};
    return l;
}

// Entry n is the physical block that holds logical block n. With blocks 3 and 4 bad and six blocks
// to place, the answer is 0, 1, 2, 5, 6, 7. It comes out shorter than blocks when the device has
// too few good ones.
std::vector<uint32_t> Layout::Placement(uint32_t socket) const {
    std::vector<uint32_t> at;
    const auto& b = bad[socket - 1];
    for (uint32_t phys = 0; phys < geo.blocks && at.size() < blocks; ++phys)
        if (!b.count(phys)) at.push_back(phys);
    return at;
}

std::string Layout::BadList(uint32_t socket) const {
    std::string s;
    for (uint32_t b : bad[socket - 1]) s += (s.empty() ? "" : ",") + std::to_string(b);
    return s;
}

std::vector<uint8_t> MakeImage(const Layout& l) {
    // Room for the whole device, as nandhost's image loader leaves: the job
    // window grows the image in place to the device's data area.
    std::vector<uint8_t> img;
    img.reserve(l.geo.DeviceBytes());
    img.resize(l.ImageBytes());
    // The fixed start gives the same image for the same layout each time. It must not be zero, as
    // shifts and xors would keep it zero.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= img.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (int k = 0; k < 8; ++k) img[i + k] = static_cast<uint8_t>(x >> (8 * k));
    }
    for (; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i);
    // In pages 0 and 1 the first byte after the main area is where a bad block carries its 0x00
    // mark, so generated data there could make a good block look bad. With 64 pages a block, block
    // 2 page 1 is image page 129.
    for (uint32_t b = 0; b < l.blocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) img[(uint64_t{b} * l.geo.pages + p) * l.PageBytes() + l.geo.mainBytes] = 0xFF;
    return img;
}

// Answers an empty string for a right page; a null page means an erased one. Image data is tested
// first, then the two marked pages of a bad block. Any other page, the rest of a bad block
// included, must be erased.
std::string PageProblem(const Layout& l, const std::vector<uint8_t>& image, int64_t logical, bool bad,
                        uint32_t phys, uint32_t p, const uint8_t* page) {
    const uint32_t pb = l.geo.PageBytes();
    auto where = [&] { return "block " + std::to_string(phys) + " page " + std::to_string(p); };
    auto allFF = [pb](const uint8_t* d) { return std::all_of(d, d + pb, [](uint8_t v) { return v == 0xFF; }); };
    if (logical >= 0) {
        const uint8_t* want = image.data() + (uint64_t(logical) * l.geo.pages + p) * pb;
        if (page == nullptr) return allFF(want) ? "" : where() + " (logical " + std::to_string(logical) + ") is erased";
        if (std::memcmp(page, want, pb) != 0)
            return where() + " differs from logical block " + std::to_string(logical);
        return "";
    }
    if (bad && p < 2) {
        if (page == nullptr) return where() + ": the factory mark is gone";
        for (uint32_t i = 0; i < pb; ++i)
            if (page[i] != (i == l.geo.mainBytes ? 0x00 : 0xFF)) return where() + ": a factory bad block was written";
        return "";
    }
    if (page != nullptr && !allFF(page)) return where() + " was written, but no logical block lands there";
    return "";
}

uint64_t PeakResident() {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The figure is in kB. stoull skips the blanks before it and stops at the unit, so "VmHWM:
    // 2048 kB" gives 2097152. Without such a line the answer is 0.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

CpuTimes CpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return CpuTimes{sec(u.ru_utime), sec(u.ru_stime), static_cast<uint64_t>(u.ru_minflt)};
}

void PhaseTimes(PhaseResult& r, Clock::time_point t0, const CpuTimes& c0) {
    r.seconds = Seconds(t0, Clock::now());
    const CpuTimes c1 = CpuNow();
    r.userSeconds = c1.user - c0.user;
    r.systemSeconds = c1.system - c0.system;
    r.pageFaults = c1.faults - c0.faults;
}

// On Linux, writing 5 here sets VmHWM back to the current resident size, so PeakResident then
// tells the peak since this call. A failed write goes unreported.
void PeakReset() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

void PhaseResult::Fail(const std::string& why) {
    ok = false;
    if (problem[0] != '\0') return;  // the first reason stays
    // A reason longer than the array is cut, and still terminated.
    std::snprintf(problem, sizeof problem, "%s", why.c_str());
}

PhaseResult InChild(const std::function<void(PhaseResult&)>& fn) {
    PhaseResult r;
    int fds[2];
    if (pipe(fds) != 0) {
        r.Fail(std::string("pipe: ") + std::strerror(errno));
        return r;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        r.Fail(std::string("fork: ") + std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return r;
    }
    if (pid == 0) {
        close(fds[0]);
        PeakReset();
        PhaseResult c;
        try {
            fn(c);
        } catch (const std::exception& e) {
            c.Fail(std::string("exception: ") + e.what());
        }
        // The result crosses the pipe as raw bytes, so PhaseResult must not hold pointers or
        // owning members such as std::string.
        const char* p = reinterpret_cast<const char*>(&c);
        size_t left = sizeof c;
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        // No teardown: the phase's memory goes with the process.
        _exit(0);
    }
    // The parent's write end must go, or the read below would never see the end of the stream when
    // the child dies early.
    close(fds[1]);
    char* p = reinterpret_cast<char*>(&r);
    size_t got = 0;
    // Read before waitpid: a child blocked on a full pipe could not exit while the parent waited
    // for it.
    while (got < sizeof r) {
        const ssize_t n = read(fds[0], p + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A partial result has already overwritten part of r, hence the reset. A whole one counts
    // whatever the exit status.
    if (got != sizeof r) {
        r = PhaseResult{};
        r.Fail(WIFSIGNALED(status) ? "the phase's process died of signal " + std::to_string(WTERMSIG(status))
                                   : "the phase's process ended without a result");
    }
    return r;
}

}  // namespace nandbench
