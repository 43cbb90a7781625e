// The floor: the byte traffic of a program verify on four sockets done as
// plain memory operations. The image is read, each of its pages is written
// into four device stores, page by page, and each store is compared with
// the image. The stores are fresh memory, as a run's device pages are, and
// the compare result is used, so no copy or compare can be left out.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bench.h"
#include "floor_core.h"

namespace nandbench {

uint64_t FloorCore(const uint8_t* image, const Layout& l, std::unique_ptr<uint8_t[]> stores[kSockets]) {
    const uint64_t pb = l.PageBytes();
    const uint64_t pages = uint64_t{l.blocks} * l.geo.pages;
    for (uint32_t s = 0; s < kSockets; ++s) stores[s].reset(new uint8_t[l.ImageBytes()]);
    for (uint64_t i = 0; i < pages; ++i)
        for (uint32_t s = 0; s < kSockets; ++s) std::memcpy(stores[s].get() + i * pb, image + i * pb, pb);
    uint64_t differ = 0;
    for (uint32_t s = 0; s < kSockets; ++s)
        for (uint64_t i = 0; i < pages; ++i) differ += std::memcmp(stores[s].get() + i * pb, image + i * pb, pb) != 0;
    return differ;
}

void FloorRun(const Layout& l, const std::vector<uint8_t>& image, PhaseResult& r) {
    std::unique_ptr<uint8_t[]> stores[kSockets];
    const CpuTimes c0 = CpuNow();
    const auto t0 = Clock::now();
    const uint64_t differ = FloorCore(image.data(), l, stores);
    PhaseTimes(r, t0, c0);
    r.peakBytes = PeakResident();
    r.ok = true;
    if (differ != 0) r.Fail("the floor's stores differ from the image");
}

namespace {

bool ReadAll(int fd, uint8_t* p, uint64_t n) {
    while (n > 0) {
        const ssize_t k = read(fd, p, n > (1u << 30) ? (1u << 30) : n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<uint64_t>(k);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, uint64_t n) {
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<uint64_t>(k);
    }
    return true;
}

}  // namespace

// What nandhost adds around the job: the image file read into memory, and
// after the job a dump of each device written: its placed blocks from the
// store, the factory bad blocks with their marks, the rest erased. The
// memory goes back at the end, as it does when nandhost ends.
void FrontEndFloor(const FrontEnd& fe, const Layout& l, PhaseResult& r) {
    const uint64_t bb = l.BlockBytes();
    std::vector<uint8_t> erased(bb, 0xFF), marked(bb, 0xFF);
    for (uint32_t p = 0; p < 2; ++p) marked[p * l.PageBytes() + l.geo.mainBytes] = 0x00;
    std::vector<uint32_t> at[kSockets];
    for (uint32_t s = 1; s <= kSockets; ++s) at[s - 1] = l.Placement(s);
    DevicesClear(fe);
    std::filesystem::create_directories(fe.DevicesDir());

    std::unique_ptr<uint8_t[]> stores[kSockets];
    const CpuTimes c0 = CpuNow();
    const auto t0 = Clock::now();
    const int in = open(fe.ImagePath().c_str(), O_RDONLY);
    if (in < 0) return r.Fail("cannot read " + fe.ImagePath());
    std::unique_ptr<uint8_t[]> image(new uint8_t[l.ImageBytes()]);
    const bool read = ReadAll(in, image.get(), l.ImageBytes());
    close(in);
    if (!read) return r.Fail("cannot read " + fe.ImagePath());
    const uint64_t differ = FloorCore(image.get(), l, stores);
    for (uint32_t s = 1; s <= kSockets; ++s) {
        const std::string path = fe.DevicesDir() + "/socket" + std::to_string(s) + ".img";
        const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) return r.Fail("cannot write " + path);
        bool ok = true;
        uint32_t next = 0;  // the next logical block in the store
        for (uint32_t phys = 0; phys < l.geo.blocks && ok; ++phys) {
            const uint8_t* block = erased.data();
            if (next < at[s - 1].size() && at[s - 1][next] == phys)
                block = stores[s - 1].get() + uint64_t{next++} * bb;
            else if (l.bad[s - 1].count(phys))
                block = marked.data();
            ok = WriteAll(out, block, bb);
        }
        // On the disk, as nandhost's write-back puts its files before it
        // renames them.
        ok = ok && fsync(out) == 0;
        if (close(out) != 0 || !ok) return r.Fail("cannot write " + path);
    }
    // nandhost gives its memory back before its end is seen; so does the floor.
    for (auto& s : stores) s.reset();
    image.reset();
    PhaseTimes(r, t0, c0);
    r.peakBytes = PeakResident();
    r.ok = true;
    if (differ != 0) r.Fail("the floor's stores differ from the image");
}

}  // namespace nandbench
