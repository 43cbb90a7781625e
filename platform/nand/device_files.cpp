/*
 * Moves simulated NAND devices to and from disk: a raw dump of all pages and a JSON record of bad
 * blocks and faults. Loading checks a dump's size against the geometry before filling the device.
 * FileReplacement writes back in two phases: Stage puts complete, synced temporaries beside their
 * targets, then Commit renames them into place. Until its rename, a target keeps its old content,
 * and the destructor deletes temporaries that were not renamed.
 */
#include "nand/device_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nandsim {

namespace {

constexpr size_t kPagesPerWrite = 256;  // pages gathered into one write (Linux takes 1024 iovecs)

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void IoFail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " '" + path + "'");
}

}  // namespace

std::string ImagePath(const std::string& dir, uint32_t socket) {
    return (std::filesystem::path(dir) / ("socket" + std::to_string(socket) + ".img")).string();
}

std::string RecordPath(const std::string& dir, uint32_t socket) {
    return (std::filesystem::path(dir) / ("socket" + std::to_string(socket) + ".json")).string();
}

// Returns the problem as text, empty when the file fits, so a caller can report it without
// catching an exception.
std::string ImageCheck(const std::string& path, const Geometry& g) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return "cannot read '" + path + "'";
    if (size != g.DeviceBytes())
        return "'" + path + "' is " + std::to_string(size) + " bytes, not the device's " +
               std::to_string(g.DeviceBytes()) + " bytes";
    return {};
}

namespace {

// Writes all of buf to fd; false on an error.
bool WriteAll(int fd, const char* buf, size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, buf, n);
        // A signal may interrupt the call before anything is written; that is no error, so the
        // write is tried again.
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        buf += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The dump goes out in large gathered writes straight from the stored pages,
// every erased page from one shared page of 0xFF bytes.
void ImageWrite(const SimNand& dev, int fd, const std::string& path) {
    const Geometry& g = dev.Geo();
    const uint32_t pb = g.PageBytes();
    // The queued iovecs point into this buffer, so it must live until the last flush.
    const std::vector<uint8_t> erased(pb, 0xFF);
    std::vector<iovec> run;
    run.reserve(kPagesPerWrite);
    auto flush = [&] {
        size_t first = 0;  // the first iovec not yet written whole
        while (first < run.size()) {
            const int n = static_cast<int>(run.size() - first);
            const ssize_t k = ::writev(fd, run.data() + first, n);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) IoFail("cannot write", path);
            // Step over what went out; a short write leaves a partial iovec.
            size_t left = static_cast<size_t>(k);
            while (left > 0 && left >= run[first].iov_len) left -= run[first++].iov_len;
            // The write ended inside this page, so its entry is moved forward to the first unsent
            // byte. With pages of 2176 bytes, a write of 5000 covers two pages (4352) and 648
            // bytes of the third.
            if (left > 0) {
                run[first].iov_base = static_cast<uint8_t*>(run[first].iov_base) + left;
                run[first].iov_len -= left;
            }
        }
        run.clear();
    };
    for (uint32_t b = 0; b < g.blocks; ++b) {
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* d = dev.Page(b, p);
            // The entry points at the device's own page, so the device must not change before the
            // flush. The const_cast is needed because iovec has a non-const pointer; writev just
            // reads through it.
            run.push_back(iovec{const_cast<uint8_t*>(d != nullptr ? d : erased.data()), pb});
            if (run.size() == kPagesPerWrite) flush();
        }
    }
    // Writes the last run when the page count is no multiple of kPagesPerWrite; an empty run does
    // nothing.
    flush();
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr char kTempMark[] = ".tmp-";

// Where a dump's bytes go: the file itself, or the file a link names (the
// loader reads through links, so the write-back replaces their target).
std::filesystem::path WriteTarget(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it. A link whose target
    // does not exist fails in canonical and is reported.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        const fs::path t = fs::canonical(path, ec);
        if (ec) IoFail("cannot resolve the link", path);
        return t;
    }
    return fs::path(path);
}

void DirSync(const std::filesystem::path& dir) {
    // A bare file name has an empty parent path, which stands for the current directory.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) IoFail("cannot sync the directory", dir.string());
    const FdCloser closer{fd};
    // EINVAL is tolerated because some file systems do not support syncing a directory.
    if (::fsync(fd) != 0 && errno != EINVAL) IoFail("cannot sync the directory", dir.string());
}

}  // namespace

void ImageSave(const SimNand& dev, const std::string& path) {
    // Truncates the file in place, so a failure part way leaves an incomplete dump;
    // FileReplacement keeps the old one until the new one is ready.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) IoFail("cannot write", path);
    FdCloser closer{fd};
    ImageWrite(dev, fd, path);
    // Ownership is taken back before the explicit close, so the descriptor is not closed twice.
    // The explicit call is needed to see a write error that is reported only at close.
    closer.fd = -1;
    if (::close(fd) != 0) IoFail("cannot write", path);
}

// ---------------------------------------------------------------- write-back

FileReplacement::~FileReplacement() {
    for (const Staged& f : m_staged)
        if (!f.renamed) ::unlink(f.temp.c_str());
}

void FileReplacement::Stage(const std::string& path, const std::function<void(int fd, const std::string& path)>& write) {
    const std::filesystem::path target = WriteTarget(path);
    // The temporary sits in the target's own directory because rename cannot cross file systems.
    // mkstemp replaces the six X characters in this string, so temp holds the real name
    // afterwards.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + kTempMark + "XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) IoFail("cannot write", path);
    // Registered before anything is written, so the destructor removes the file if a later step
    // throws.
    m_staged.push_back({temp, target.string(), false});
    FdCloser closer{fd};
    // mkstemp creates the file readable by its owner only; this gives it the same mode ImageSave
    // asks for.
    if (::fchmod(fd, 0644) != 0) IoFail("cannot write", path);
    write(fd, path);
    // The data must reach the disk before Commit renames the file; otherwise a crash could leave
    // the new name on incomplete content.
    if (::fsync(fd) != 0) IoFail("cannot write", path);
    closer.fd = -1;
    if (::close(fd) != 0) IoFail("cannot write", path);
}

void FileReplacement::StageImage(const SimNand& dev, const std::string& path) {
    Stage(path, [&dev](int fd, const std::string& p) { ImageWrite(dev, fd, p); });
}

void FileReplacement::StageRecord(const SimNand& dev, const std::string& path) {
    const std::string text = RecordText(dev);
    Stage(path, [&text](int fd, const std::string& p) {
        if (!WriteAll(fd, text.data(), text.size())) IoFail("cannot write", p);
    });
}

// Each rename is atomic, but the group is not: if the third fails, the first two targets stay
// replaced and the destructor removes the remaining temporaries. The callback runs before each
// rename and may throw to stop there.
void FileReplacement::Commit(const std::function<void(const std::string& path)>& beforeRename) {
    std::vector<std::filesystem::path> dirs;
    for (Staged& f : m_staged) {
        if (beforeRename) beforeRename(f.target);
        if (::rename(f.temp.c_str(), f.target.c_str()) != 0) IoFail("cannot replace", f.target);
        f.renamed = true;
        const auto dir = std::filesystem::path(f.target).parent_path();
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    // Syncing the directories makes the renames themselves durable; each directory is synced once,
    // however many files it holds.
    for (const auto& d : dirs) DirSync(d);
}

bool IsStrayTemporary(const std::string& name) {
    // Matches names as Stage builds them for socket files, such as ".socket1.img.tmp-" plus six
    // characters; "socket1.img" itself does not match.
    return name.rfind(".socket", 0) == 0 && name.find(kTempMark) != std::string::npos;
}

// Best effort: errors are swallowed, and a missing directory simply ends the loop. It must not run
// while a replacement is staged in the same directory, as it would delete those temporaries too.
void StrayTemporariesRemove(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && IsStrayTemporary(it->path().filename().string())) fs::remove(it->path(), ec);
}

// A block at a time; each page is kept only when it is not erased.
void ImageLoad(SimNand& dev, const std::string& path) {
    const Geometry& g = dev.Geo();
    const std::string problem = ImageCheck(path, g);
    if (!problem.empty()) throw std::runtime_error(problem);
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) IoFail("cannot read", path);
    const uint32_t pb = g.PageBytes();
    std::vector<uint8_t> block(size_t{pb} * g.pages);
    for (uint32_t b = 0; b < g.blocks; ++b) {
        // The element size is one page, so the result counts whole pages, and a file that shrank
        // after the size check is caught here.
        if (std::fread(block.data(), pb, g.pages, f.get()) != g.pages) IoFail("cannot read", path);
        for (uint32_t p = 0; p < g.pages; ++p) dev.PageLoad(b, p, block.data() + size_t{p} * pb);
    }
}

// Errors of all kinds leave as std::invalid_argument prefixed with the source. Both keys are
// optional, so "{}" gives a record with no bad blocks and no faults.
DeviceRecord RecordParse(const std::string& text, const Geometry& g, const std::string& source) {
    using nlohmann::json;
    auto bad = [&](const std::string& why) -> std::invalid_argument {
        return std::invalid_argument(source + ": " + why);
    };
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        throw bad(std::string("not JSON (") + e.what() + ")");
    }
    if (!j.is_object()) throw bad("not a JSON object");
    DeviceRecord r;
    for (const auto& [key, value] : j.items()) {
        if (key == "bad_blocks") {
            if (!value.is_array()) throw bad("\"bad_blocks\" is not a list");
            for (const auto& v : value) {
                if (!v.is_number_unsigned()) throw bad("\"bad_blocks\" holds " + v.dump() + ", not a block number");
                // Read as 64 bits and compared before narrowing; otherwise 4294967296 would be cut
                // to 0 and pass as a valid block.
                const uint64_t b = v.get<uint64_t>();
                if (b >= g.blocks)
                    throw bad("bad block " + std::to_string(b) + " is outside the device (0 to " +
                              std::to_string(g.blocks - 1) + ")");
                r.badBlocks.push_back(static_cast<uint32_t>(b));
            }
        } else if (key == "faults") {
            if (!value.is_array()) throw bad("\"faults\" is not a list");
            for (const auto& v : value) {
                if (!v.is_string()) throw bad("\"faults\" holds " + v.dump() + ", not a fault text");
                try {
                    r.faults.push_back(ParseFault(v.get<std::string>(), g));
                } catch (const std::invalid_argument& e) {
                    throw bad(std::string("fault ") + e.what());
                }
            }
        } else {
            // Unknown keys are refused, so a misspelt key is reported and does not silently drop
            // its list.
            throw bad("unknown key \"" + key + "\" (bad_blocks, faults)");
        }
    }
    return r;
}

DeviceRecord RecordLoad(const std::string& path, const Geometry& g) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read '" + path + "'");
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::invalid_argument("cannot read '" + path + "'");
    return RecordParse(text.str(), g, "'" + path + "'");
}

std::string RecordText(const SimNand& dev) {
    nlohmann::json faults = nlohmann::json::array();
    for (const FaultSpec& f : dev.Faults()) faults.push_back(FaultText(f));
    const nlohmann::json j = {{"bad_blocks", dev.FactoryBad()}, {"faults", faults}};
    return j.dump(2) + "\n";
}

void RecordSave(const SimNand& dev, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << RecordText(dev);
    // Closing flushes the buffered text, so the test below also sees errors that appear only on
    // the final write.
    out.close();
    if (!out) IoFail("cannot write", path);
}

}  // namespace nandsim
