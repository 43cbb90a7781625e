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

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/console_sinks.h"
#include "host/job_runner.h"
#include "list_schemes.h"
#include "nand/device_files.h"
#include "options.h"
#include "report.h"

namespace {

// The demonstration: a generated, repeatable image programmed and verified
// with the default scheme on four sockets that carry a few factory bad blocks.
constexpr uint32_t kDemoBlocks = 300;

std::vector<uint8_t> DemoImage(const nandsim::Geometry& g) {
    std::vector<uint8_t> img(kDemoBlocks * g.BlockBytes());
    uint32_t x = 0x2545F491u;
    for (auto& b : img) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    // The mark byte of pages 0 and 1 stays blank, as in any image for this device.
    for (uint32_t blk = 0; blk < kDemoBlocks; ++blk)
        for (uint32_t p = 0; p < 2; ++p) img[(uint64_t{blk} * g.pages + p) * g.PageBytes() + g.mainBytes] = 0xFF;
    return img;
}

void DemoSetUp(nandhost::Options& o) {
    o.jobs = {"program", "verify"};
    o.bad = {{1, {5, 77}}, {2, {}}, {3, {3, 4, 200}}, {4, {12, 150, 299}}};
}

// The image file, checked before anything runs.
std::vector<uint8_t> LoadImage(const std::string& path, const nandsim::Geometry& g) {
    // A device, a FIFO or a directory reads as no image or as endless
    // bytes: only a file (or a link to one) is an image.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw nandhost::UsageError("--image: cannot read '" + path + "'");
    if (!std::filesystem::is_regular_file(path, ec))
        throw nandhost::UsageError("--image: '" + path + "' is not a regular file");
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw nandhost::UsageError("--image: cannot read '" + path + "'");
    const auto size = static_cast<uint64_t>(in.tellg());
    if (size > g.DeviceBytes())
        throw nandhost::UsageError("--image: '" + path + "' holds " + std::to_string(size) +
                                   " bytes, more than the device's " + std::to_string(g.DeviceBytes()));
    // Room for the whole device: the job window grows the image in place to
    // the device's data area (untouched capacity takes no memory).
    std::vector<uint8_t> img;
    img.reserve(g.DeviceBytes());
    img.resize(size);
    in.seekg(0);
    if (size != 0 && !in.read(reinterpret_cast<char*>(img.data()), static_cast<std::streamsize>(size)))
        throw nandhost::UsageError("--image: cannot read '" + path + "'");
    if (size == 0) std::fprintf(stderr, "nandhost: --image: '%s' is empty: the job programs an erased device\n", path.c_str());
    return img;
}

// One run at a time on a devices directory: an exclusive advisory lock on a
// file in it, held until the devices are written back. Other programs that
// edit the files are not stopped.
class DevicesLock {
public:
    static constexpr char kFileName[] = ".nandhost.lock";
    // Creates the directory when absent; throws UsageError when another run holds it.
    explicit DevicesLock(const std::string& dir) {
        if (dir.empty()) return;
        std::error_code ec;
        if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
            throw nandhost::UsageError("--devices: '" + dir + "' is not a directory");
        std::filesystem::create_directories(dir, ec);
        const std::string path = (std::filesystem::path(dir) / kFileName).string();
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) throw nandhost::UsageError("--devices: cannot lock '" + dir + "': " + std::strerror(errno));
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            const std::string why = std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
            if (busy) throw nandhost::UsageError("--devices: '" + dir + "' is in use by another run");
            throw nandhost::UsageError("--devices: cannot lock '" + dir + "': " + why);
        }
        // What a stopped write-back left behind is no device file.
        nandsim::StrayTemporariesRemove(dir);
    }
    ~DevicesLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    DevicesLock(const DevicesLock&) = delete;
    DevicesLock& operator=(const DevicesLock&) = delete;

private:
    int m_fd = -1;
};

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
    // A link to nothing is a file that cannot be read, not an absent one.
    const auto present = [&ec](const std::string& path) {
        if (fs::exists(path, ec)) return true;
        if (fs::is_symlink(fs::symlink_status(path, ec)))
            throw nandhost::UsageError("--devices: '" + path + "' cannot be read: it links to nothing");
        return false;
    };
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        const std::string img = nandsim::ImagePath(o.devicesDir, s);
        if (present(img)) {
            const std::string problem = nandsim::ImageCheck(img, g);
            if (!problem.empty()) throw nandhost::UsageError("--devices: " + problem);
            files[s - 1].image = true;
        }
        const std::string rec = nandsim::RecordPath(o.devicesDir, s);
        if (present(rec)) {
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

// Every dump and record is written beside its file first; only when all
// eight are on the disk are they renamed over the old ones. A failed write
// leaves every old file as it was.
bool SaveDevices(const nandhost::Options& o, const hostsim::Platform& platform) {
    const hostsim::HostFaults& hf = o.hostFaults;
    try {
        std::filesystem::create_directories(o.devicesDir);
        nandsim::FileReplacement files;
        for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
            const std::string img = nandsim::ImagePath(o.devicesDir, s);
            if (hf.writeFailSocket == s) throw std::runtime_error("cannot write '" + img + "': no space left on device");
            files.StageImage(platform.Device(s), img);
            files.StageRecord(platform.Device(s), nandsim::RecordPath(o.devicesDir, s));
        }
        const std::string paused =
            hf.writePauseSocket != 0 ? "socket" + std::to_string(hf.writePauseSocket) + ".img" : std::string();
        files.Commit([&paused, &hf](const std::string& path) {
            if (paused.empty() || std::filesystem::path(path).filename() != paused) return;
            std::fprintf(stderr, "nandhost: write-back paused before '%s'\n", path.c_str());
            std::fflush(stderr);
            ::sleep(hf.writePauseSeconds);
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandhost: cannot write the devices back: %s\n", e.what());
        return false;
    }
    return true;
}

int Run(const nandhost::Options& o, const DeviceFiles& files, std::vector<uint8_t> image) {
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
    if (o.workSpace != hostsim::kDefaultWorkSpace) host.WorkSpaceSizeSet(o.workSpace);
    host.ImageSet(std::move(image));
    const bool progress = isatty(2) != 0 && !o.console;
    if (progress)
        host.ProgressSet([](uint32_t block) {
            if (block % 64 == 0) std::fprintf(stderr, "\rblock %u ", block);
        });

    hostsim::RunConfig cfg;
    cfg.jobs = o.jobs;
    const hostsim::RunResult result = hostsim::RunJobs(platform, cfg);
    if (o.console) console::SinkSet(nullptr);
    if (progress) std::fputs("\r", stderr);
    // Image data the scheme does not program is said on stderr as well.
    for (const auto& line : host.EventLog())
        if (line.rfind("Image data past the scheme's", 0) == 0) std::fprintf(stderr, "nandhost: %s", line.c_str());
    if (!o.readOutFile.empty()) {
        std::ofstream out(o.readOutFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(result.readWindow.data()),
                  static_cast<std::streamsize>(result.readWindow.size()));
        if (!out) {
            std::fprintf(stderr, "nandhost: cannot write the read-out '%s'\n", o.readOutFile.c_str());
            return 1;
        }
    }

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
    std::vector<uint8_t> image;
    std::optional<DevicesLock> lock;
    try {
        o = nandhost::ParseOptions(argc, argv);
        if (o.demo) DemoSetUp(o);
        if (o.demo) image = DemoImage(nandsim::Geometry{});
        else if (!o.imageFile.empty() && !o.help && !o.listSchemes) image = LoadImage(o.imageFile, nandsim::Geometry{});
        if (!o.help && !o.listSchemes) {
            lock.emplace(o.devicesDir);
            files = CheckDeviceFiles(o);
        }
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
    return Run(o, files, std::move(image));
}
