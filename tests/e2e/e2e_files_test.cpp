// nandhost's files as a user meets them: a write-back that is stopped or
// fails never leaves a half-written dump, one run at a time holds a devices
// directory, and every output and the image are checked before the job.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/e2e_run.h"

extern char** environ;

namespace {

const std::string kHost = NANDHOST_PATH;
constexpr uint64_t kPageBytes = 2176, kBlockBytes = kPageBytes * 64;
namespace fs = std::filesystem;

// The bytes follow from the seed alone, so seeds 3 and 4 give two repeatable images that differ.
// Byte 2048 of pages 0 and 1 in each block, the first after the main area, is forced to 0xFF so
// that random data there cannot look like a bad-block mark.
std::vector<uint8_t> Image(uint32_t blocks, uint32_t seed) {
    std::vector<uint8_t> img(blocks * kBlockBytes);
    uint32_t x = seed;
    for (auto& b : img) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) img[(b * 64 + p) * kPageBytes + 2048] = 0xFF;
    return img;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A missing or short file leaves the rest of the buffer zero, which Holds then reports as '?'
// instead of failing here.
std::vector<uint8_t> FirstBlock(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b(kBlockBytes);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting lets two listings be compared with ==.
    std::sort(n.begin(), n.end());
    return n;
}

bool HasStrayTemporary(const std::string& dir) {
    for (const std::string& n : Names(dir))
        if (n.find(".tmp-") != std::string::npos) return true;
    return false;
}

// nandhost started in the background, its stderr in a file.
struct Background {
    pid_t pid = -1;
    std::string errFile;

    Background(const std::vector<std::string>& args, const std::string& err) : errFile(err) {
        // argv only borrows the strings' pointers, so kHost and args must outlive the spawn call,
        // and the list must end in a null pointer.
        std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&pid, kHost.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // Waits (at most five minutes: a loaded machine) until stderr holds the text.
    bool WaitFor(const std::string& text) const {
        // 3000 rounds of 100 ms make the five minutes. The file is read from its start each time,
        // and a child that exits early is not noticed, so the full time then passes.
        for (int i = 0; i < 3000; ++i) {
            std::ifstream in(errFile);
            const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (s.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Gives the exit status, or -1 when a signal ended the child. Clearing pid keeps a later Kill
    // from hitting a process that was already reaped; with no child left the result is 0.
    int Wait() {
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill() {
        if (pid > 0) {
            // SIGKILL cannot be caught, so the run gets no chance to tidy up its files.
            kill(pid, SIGKILL);
            Wait();
        }
    }
    // A failed ASSERT leaves the test early; this still ends the child, before the fixture's
    // directory object is destroyed.
    ~Background() { Kill(); }
};

class E2eFiles : public ::testing::Test {
protected:
    e2e::TempDir d;
    // Must stay declared after d, whose File call it uses. SetUp does not create this directory.
    std::string dev = d.File("dev");
    std::vector<uint8_t> a = Image(2, 3), b = Image(2, 4);

    void SetUp() override {
        WriteFile(d.File("a.bin"), a);
        WriteFile(d.File("b.bin"), b);
    }
    std::string Dump(uint32_t s) const { return dev + "/socket" + std::to_string(s) + ".img"; }
    // Which image block 0 of the socket's dump holds: 'a', 'b' or '?'.
    char Holds(uint32_t s) const {
        const auto blk = FirstBlock(Dump(s));
        // Compares block 0 only, 139264 bytes; the image's second block is not looked at.
        if (std::equal(blk.begin(), blk.end(), a.begin())) return 'a';
        if (std::equal(blk.begin(), blk.end(), b.begin())) return 'b';
        return '?';
    }
    // erase program verify: a loaded device takes another image.
    e2e::Outcome Program(const std::string& img, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"erase", "program", "verify", "--image", d.File(img), "--devices", dev};
        args.insert(args.end(), extra.begin(), extra.end());
        return e2e::Run(kHost, args);
    }
};

TEST_F(E2eFiles, KilledWriteBackLeavesEachDumpWhollyOldOrNew) {
    ASSERT_EQ(Program("a.bin").status, 0);
    {
        Background run({"erase", "program", "--image", d.File("b.bin"), "--devices", dev, "--host-fault",
                        "write-pause:3"},
                       d.File("err.txt"));
        ASSERT_TRUE(run.WaitFor("write-back paused before")) << "the run never reached its write-back";
        run.Kill();
    }
    // Sockets 1 and 2 were replaced before the kill, 3 and 4 not.
    EXPECT_EQ(std::string({Holds(1), Holds(2), Holds(3), Holds(4)}), "bbaa");
    // Holds reads just the first block, so the full length, 2048 blocks of 139264 bytes, is
    // checked separately to catch a truncated dump.
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(fs::file_size(Dump(s)), 2048 * kBlockBytes) << s;
    // Proves that the kill did leave a temporary; without it the later check that none remains
    // would show nothing.
    EXPECT_TRUE(HasStrayTemporary(dev));
    // The next run loads them all and removes what the stopped one left.
    e2e::Outcome o = e2e::Run(kHost, {"verify", "--image", d.File("b.bin"), "--devices", dev, "--sockets", "1,2"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // A verify of sockets 1 and 2 alone is enough to clear the leftovers.
    EXPECT_FALSE(HasStrayTemporary(dev));
    o = e2e::Run(kHost, {"verify", "--image", d.File("a.bin"), "--devices", dev, "--sockets", "3,4"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
}

TEST_F(E2eFiles, FailedWriteLeavesEveryOldFileAndNamesIt) {
    ASSERT_EQ(Program("a.bin").status, 0);
    const std::vector<std::string> before = Names(dev);
    const e2e::Outcome o = Program("b.bin", {"--host-fault", "write-fail:3"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write the devices back: cannot write '" + Dump(3) + "'"), std::string::npos) << o.err;
    // Unlike the killed run, a failure at socket 3 must leave sockets 1 and 2 on the old image as
    // well.
    EXPECT_EQ(std::string({Holds(1), Holds(2), Holds(3), Holds(4)}), "aaaa");
    EXPECT_EQ(Names(dev), before) << "no temporary is left";
}

TEST_F(E2eFiles, ASecondRunOnTheDirectoryIsRefusedAndChangesNothing) {
    // Two runs at once: the second finds the first's lock.
    Background first({"program", "verify", "--image", d.File("a.bin"), "--devices", dev, "--host-fault",
                      "write-pause:1:20"},
                     d.File("err.txt"));
    // The second run may start only once the first is known to be in its write-back, otherwise
    // either could take the lock.
    ASSERT_TRUE(first.WaitFor("write-back paused before"));
    const e2e::Outcome second = Program("b.bin");
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("--devices: '" + dev + "' is in use by another run"), std::string::npos) << second.err;
    // The pause ends by itself and the run finishes normally. Waiting here also makes sure the
    // dumps are written and the lock is free before the next steps.
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(std::string({Holds(1), Holds(2), Holds(3), Holds(4)}), "aaaa");

    // A lock held by another program: refused at once, nothing written.
    const int fd = ::open((dev + "/.nandhost.lock").c_str(), O_RDWR);
    // The open has no O_CREAT, so this also requires that the first run left its lock file in
    // place.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto stamp = fs::last_write_time(Dump(1));
    EXPECT_EQ(Program("b.bin").status, 2);
    // An unchanged write time shows the dump was not even rewritten with the same bytes, which
    // Holds could not tell.
    EXPECT_EQ(fs::last_write_time(Dump(1)), stamp);
    ::close(fd);
    EXPECT_EQ(Program("b.bin").status, 0) << "the lock is released with its holder";
    EXPECT_EQ(Holds(4), 'b');
}

TEST_F(E2eFiles, BadOutputsAndImagesAreRefusedBeforeAnythingRuns) {
    // Opening a FIFO to read blocks until a writer comes, and /dev/zero never ends, so these
    // images have to be refused by file type before being read.
    ASSERT_EQ(::mkfifo(d.File("fifo").c_str(), 0644), 0);
    fs::create_directory(d.File("adir"));
    const std::string img = d.File("a.bin");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {"report in a missing directory", {"program", "--image", img, "--report", d.File("none/r.json")}, "--report: '"},
        {"report is a directory", {"program", "--image", img, "--report", d.File("adir")}, "--report: '"},
        {"read-out in a missing directory", {"read", "--read-out", d.File("none/out.bin")}, "--read-out: '"},
        {"image is a FIFO", {"program", "--image", d.File("fifo")}, "--image: '" + d.File("fifo") + "' is not a regular file"},
        {"image is a directory", {"program", "--image", d.File("adir")}, "--image: '" + d.File("adir") + "' is not a regular file"},
        {"image is a character device", {"program", "--image", "/dev/zero"}, "--image: '/dev/zero' is not a regular file"},
    };
    for (const Row& r : rows) {
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--devices", dev});
        const e2e::Outcome o = e2e::Run(kHost, args);
        EXPECT_EQ(o.status, 2) << r.name << ": " << o.err;
        EXPECT_NE(o.err.find(r.message), std::string::npos) << r.name << ": " << o.err;
        // No earlier step creates the directory, so its existence would mean the run got past its
        // input checks.
        EXPECT_FALSE(fs::exists(dev)) << r.name << ": the devices directory was touched";
    }
}

// Zero bytes is a valid image: the run succeeds, but a notice on stderr must tell the user.
TEST_F(E2eFiles, EmptyImageProgramsAnErasedDeviceAndSaysSo) {
    WriteFile(d.File("empty.bin"), {});
    const e2e::Outcome o = Program("empty.bin");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("--image: '" + d.File("empty.bin") + "' is empty: the job programs an erased device"),
              std::string::npos)
        << o.err;
}

}  // namespace
