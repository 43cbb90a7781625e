// nandbench: how close the main road is to the cost of copying its bytes.
//
// For each FPGA kind it runs `program verify` of a generated image on four
// sockets through the module and the simulated programmer (the job runner
// nandhost uses, in-process), checks that the run is right, and sets its
// time against the floor: the same byte traffic done as plain memory
// operations in the same run. It times each ECC and sector-code routine per
// KiB, sets the run's peak resident memory against image + written pages,
// and does the same for nandhost itself as a separate process.
//
//   nandbench [--blocks N] [--kinds LIST] [--repeats N] [--no-front-end]
//             [--nandhost PATH] [--work-dir DIR] [--code-seconds S] [--scheme N]
//
// --scheme N also runs the module phase of each FPGA kind with scheme N and
// its valid settings (support/scheme_valid_settings.h), checked against a
// reference run on the standard FPGA, and sets it against the floor and the
// scheme-1 run.
//
// Exit status: 0 when every run was right, 1 when one was wrong (it then
// prints no figure for it), 2 for bad options. Figures are never asserted:
// they are read off a quiet machine.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "support/scheme_valid_settings.h"

namespace {

using namespace nandbench;
using fpgasim::FpgaKind;

// The defaults make a full run; Parse changes only the fields whose options are given. An empty
// nandhost or workDir means that main picks the path.
struct Options {
    uint32_t blocks = kFullBlocks;
    std::vector<FpgaKind> kinds = {FpgaKind::Standard, FpgaKind::PageEngine, FpgaKind::Streaming};
    uint32_t repeats = 3;
    bool frontEnd = true;
    std::string nandhost;
    std::string workDir;
    double codeSeconds = 0.5;
    bool withScheme = false;
    uint32_t scheme = 0;
};

constexpr const char* kUsage =
    "usage: nandbench [--blocks N] [--kinds standard,page-engine,streaming] [--repeats N]\n"
    "                 [--no-front-end] [--nandhost PATH] [--work-dir DIR] [--code-seconds S]\n"
    "                 [--scheme N]\n"
    "  --blocks N        logical blocks in the image (1 to 2008; default 2008, the full device)\n"
    "  --kinds LIST      FPGA kinds to run (default all three)\n"
    "  --repeats N       runs of each phase; the best time is printed (default 3)\n"
    "  --no-front-end    leave out the nandhost figure (it writes 4 x 272 MiB of device files)\n"
    "  --nandhost PATH   the nandhost program (default: beside nandbench)\n"
    "  --work-dir DIR    where the front end's image, devices and report go (default: a new\n"
    "                    directory under $TMPDIR or /tmp, removed at the end)\n"
    "  --code-seconds S  time spent on each code routine (default 0.5)\n"
    "  --scheme N        also run the module with scheme N (\"Bad block handling type\") and its\n"
    "                    valid settings, set against the scheme-1 run; the scheme's row must\n"
    "                    run on this device\n";

// Does not return, so Parse and Number need no error result and can go on as if the input were
// good.
[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "nandbench: %s\n%s", why.c_str(), kUsage);
    std::exit(2);
}

uint64_t Number(const std::string& opt, const char* text, uint64_t lo, uint64_t hi) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // end == text catches input without digits and *end catches trailing text such as "12x". A
    // number too large for the type comes back as the largest unsigned long long, which is above
    // each hi passed here and so is refused as well.
    if (end == text || *end != '\0' || v < lo || v > hi)
        Usage(opt + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value, so an option that takes one must call this exactly once. The
        // next argument is taken whatever it looks like: "--nandhost --kinds" makes "--kinds" the
        // path.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--blocks") {
            o.blocks = static_cast<uint32_t>(Number(a, value(), 1, kFullBlocks));
        } else if (a == "--kinds") {
            // The list replaces the default kinds rather than adding to them. A kind named twice
            // is kept twice and runs twice.
            o.kinds.clear();
            std::string list = value();
            size_t at = 0;
            // The <= lets an empty last piece through to the check: in "standard," the comma is at
            // 8, at becomes 9, which equals the size, and the empty name is refused. Without a
            // comma, min cuts the piece at the end of the list, and at then passes the size and
            // ends the loop.
            while (at <= list.size()) {
                const size_t comma = std::min(list.find(',', at), list.size());
                const std::string k = list.substr(at, comma - at);
                if (k == "standard") o.kinds.push_back(FpgaKind::Standard);
                else if (k == "page-engine") o.kinds.push_back(FpgaKind::PageEngine);
                else if (k == "streaming") o.kinds.push_back(FpgaKind::Streaming);
                else Usage("--kinds: unknown kind '" + k + "' (standard, page-engine, streaming)");
                at = comma + 1;
            }
        } else if (a == "--repeats") {
            o.repeats = static_cast<uint32_t>(Number(a, value(), 1, 100));
        } else if (a == "--no-front-end") {
            o.frontEnd = false;
        } else if (a == "--nandhost") {
            o.nandhost = value();
        } else if (a == "--work-dir") {
            o.workDir = value();
        } else if (a == "--code-seconds") {
            char* end = nullptr;
            const char* t = value();
            o.codeSeconds = std::strtod(t, &end);
            // Written as a negated range so that "nan", which strtod accepts and which fails both
            // comparisons, is refused too.
            if (end == t || *end != '\0' || !(o.codeSeconds > 0 && o.codeSeconds <= 60))
                Usage("--code-seconds takes a number of seconds above 0, at most 60");
        } else if (a == "--scheme") {
            // 0 is accepted as a scheme number, so withScheme, not the number, tells whether the
            // option was given.
            o.scheme = static_cast<uint32_t>(Number(a, value(), 0, 0xFFFFFFFFu));
            o.withScheme = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            Usage("unknown option '" + a + "'");
        }
    }
    return o;
}

// Digits in groups of three, built forward (no insert into the string).
std::string Grouped(uint64_t v) {
    const std::string digits = std::to_string(v);
    std::string s;
    s.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234567 that
        // is at i = 1 (six left) and i = 4 (three left), giving 1,234,567. The i != 0 test keeps
        // 123456 from starting with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) s.push_back(',');
        s.push_back(digits[i]);
    }
    return s;
}

// Describes the machine from /proc. When a file or its line is missing, the model stays "unknown
// CPU" and the memory prints as 0.0 GiB, so the benchmark still runs.
std::string MachineLine() {
    std::string model = "unknown CPU";
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    uint64_t memKiB = 0;
    std::ifstream mem("/proc/meminfo");
    // substr(9) drops "MemTotal:"; stoull skips the blanks before the number and stops at the unit
    // after it. The value is in KiB, so 16777216 prints as 16.0 GiB.
    for (std::string line; std::getline(mem, line);)
        if (line.rfind("MemTotal:", 0) == 0) memKiB = std::stoull(line.substr(9));
    char text[256];
    std::snprintf(text, sizeof text, "%s, %u hardware threads, %.1f GiB", model.c_str(),
                  std::thread::hardware_concurrency(), static_cast<double>(memKiB) / (1024.0 * 1024.0));
    return text;
}

// Lets main find nandhost beside nandbench from whatever directory it is started in. If the link
// cannot be read, the current directory is used.
std::string SelfDir() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// Module run against the floor, every FPGA kind; nandhost against its floor;
// a scheme run against the scheme-1 run of the same invocation.
constexpr double kModuleTarget = 1.3;
constexpr double kFrontEndTarget = 1.2;
constexpr double kSchemeTarget = 1.3;

// The scheme run of --scheme: its settings and image from the scheme's
// valid-settings row, which must run on this device (the run is the full
// device); else the message and exit status 2.
struct SchemeSetup {
    SchemeRun run;
    bbmtest::ValidSettings row{};  // its image: made in each phase's process, so no other phase holds it
    std::vector<uint8_t> Image() const { return bbmtest::ValidImage(row); }
};
// Ends the program on a bad scheme number, so main calls it straight after Parse, before any phase
// has run or a work directory exists.
SchemeSetup SchemeSetupOf(uint32_t id, uint32_t blocks) {
    const bbmtest::ValidSettings* row = bbmtest::ValidSettingsOf(id);
    if (row == nullptr) {
        std::fprintf(stderr, "nandbench: --scheme %u: no registered scheme has that number and a valid-settings row\n",
                     id);
        std::exit(2);
    }
    if (row->record != bbmtest::ValidRecord::kThisDevice) {
        std::fprintf(stderr,
                     "nandbench: --scheme %u: the scheme's valid settings run on a test-only device record, not on "
                     "this device (2048 blocks of 64 pages of 2048 + 128 bytes); nandbench runs this device only\n",
                     id);
        std::exit(2);
    }
    SchemeSetup s;
    s.run.id = id;
    s.run.lines = row->lines;
    s.row = *row;
    // Changes the copy, not the registered row, so that Image() works from the block count given
    // with --blocks.
    s.row.imageBlocks = blocks;
    return s;
}

// The best of the repeats of a timed phase; the first wrong run ends it.
struct Best {
    bool ok = true;
    std::string problem;
    // Far above the length of a real run, so the first right result replaces it and brings its CPU
    // times along.
    double seconds = 1e30;
    double user = 0, system = 0;  // of the best run
    uint64_t faults = 0;
    uint64_t peak = 0;
    uint32_t engineOps = 0;

    // After a wrong run the later results are dropped, so the first problem is the one printed.
    // Time, CPU split and page faults come together from the fastest run, while peak and engineOps
    // are the highest seen: runs of 3.2 s with 900 MB and 3.0 s with 880 MB give 3.0 s and 900 MB.
    void Take(const PhaseResult& r) {
        if (!ok) return;
        if (!r.ok) {
            ok = false;
            problem = r.problem;
            return;
        }
        if (r.seconds < seconds) {
            seconds = r.seconds;
            user = r.userSeconds;
            system = r.systemSeconds;
            faults = r.pageFaults;
        }
        peak = std::max(peak, r.peakBytes);
        engineOps = std::max(engineOps, r.engineOps);
    }
};

// Prints the result lines and collects in allRight whether a run was wrong, which main turns into
// the exit status. An OVER verdict leaves allRight alone. bound is in bytes, and full says whether
// the targets apply.
struct Report {
    bool full;
    uint64_t bound;
    bool allRight = true;

    void Line(const char* what, FpgaKind kind, const char* runName, const Best& run, const Best& floor,
              double target) {
        // Without a right floor there is no ratio, so a wrong floor counts like a wrong run. When
        // both are wrong, the run's problem is the one shown.
        if (!run.ok || !floor.ok) {
            allRight = false;
            std::printf("%-10s %-12s WRONG RUN, no figure: %s\n", what, KindName(kind),
                        (!run.ok ? run.problem : "floor: " + floor.problem).c_str());
            return;
        }
        // The two best times may come from different repeats. 2.4 s against a floor of 2.0 s gives
        // 1.20, which is within a target of 1.3.
        const double ratio = run.seconds / floor.seconds;
        const char* verdict = !full ? "(targets: full run only)" : ratio <= target ? "within" : "OVER";
        std::printf("%-10s %-12s %s %.3f s  floor %.3f s  ratio %.2f (target <= %g) %s\n", what, KindName(kind),
                    runName, run.seconds, floor.seconds, ratio, target, verdict);
        std::printf("%-10s %-12s cpu: %s user %.3f s + kernel %.3f s (%s page faults), floor user %.3f s + kernel "
                    "%.3f s (%s)\n",
                    what, KindName(kind), runName, run.user, run.system, Grouped(run.faults).c_str(), floor.user,
                    floor.system, Grouped(floor.faults).c_str());
        const char* memVerdict = !full ? "(targets: full run only)" : run.peak <= bound ? "within" : "OVER";
        // bound already holds the 10% margin, so dividing by 1.1 gets back image + written pages:
        // a peak exactly at the bound prints as 110.0%.
        std::printf("%-10s %-12s peak resident %s bytes, bound %s (%.1f%% of image + written pages) %s\n", what,
                    KindName(kind), Grouped(run.peak).c_str(), Grouped(bound).c_str(),
                    100.0 * static_cast<double>(run.peak) / (static_cast<double>(bound) / 1.1), memVerdict);
    }

    // A scheme run against the floor and against the scheme-1 run.
    void SchemeLine(const char* what, FpgaKind kind, const Best& run, const Best& floor, const Best& skip) {
        if (!run.ok) {
            allRight = false;
            std::printf("%-10s %-12s WRONG RUN, no figure: %s\n", what, KindName(kind), run.problem.c_str());
            return;
        }
        // allRight is not touched here, because main passes the same floor and scheme-1 results to
        // Line first, and Line has already cleared it for them.
        if (!floor.ok || !skip.ok) {
            std::printf("%-10s %-12s module %.3f s (no ratio: the floor or the scheme-1 run was wrong)\n", what,
                        KindName(kind), run.seconds);
            return;
        }
        // The target is set on the ratio to the scheme-1 run; the ratio to the floor is printed
        // without a verdict.
        const double toSkip = run.seconds / skip.seconds;
        const char* verdict = !full ? "(targets: full run only)" : toSkip <= kSchemeTarget ? "within" : "OVER";
        std::printf("%-10s %-12s module %.3f s  floor %.3f s  ratio %.2f; scheme 1 %.3f s, ratio to it %.2f "
                    "(target <= %g) %s\n",
                    what, KindName(kind), run.seconds, floor.seconds, run.seconds / floor.seconds, skip.seconds,
                    toSkip, kSchemeTarget, verdict);
        std::printf("%-10s %-12s cpu: module user %.3f s + kernel %.3f s, scheme 1 user %.3f s + kernel %.3f s\n",
                    what, KindName(kind), run.user, run.system, skip.user, skip.system);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    // Keeps its defaults without --scheme; the code below reads it only when withScheme is set.
    SchemeSetup scheme;
    if (o.withScheme) scheme = SchemeSetupOf(o.scheme, o.blocks);
    const Layout layout = MakeLayout(o.blocks);
    // Multiplies before dividing so that only the last step rounds down: a sum of 105 gives 1155 /
    // 10 = 115.
    const uint64_t bound = (layout.ImageBytes() + layout.WrittenBytes()) * 11 / 10;
    Report report{o.blocks == kFullBlocks, bound};

    std::printf("nandbench: program verify of %u blocks on 4 sockets, \"Bad block handling type\" 1, "
                "factory bad blocks on every socket, best of %u\n",
                o.blocks, o.repeats);
    std::printf("machine: %s\n", MachineLine().c_str());
#if defined(__SANITIZE_ADDRESS__)
    std::printf("build: with sanitizers: figures are not meaningful\n");
#elif defined(NDEBUG)
    std::printf("build: optimised\n");
#else
    std::printf("build: not optimised (NDEBUG unset): figures are not meaningful\n");
#endif
    std::printf("image %s bytes, written pages %s bytes, peak bound %s bytes (image + written pages + 10%%)\n",
                Grouped(layout.ImageBytes()).c_str(), Grouped(layout.WrittenBytes()).c_str(), Grouped(bound).c_str());
    // Shows the header at once, before the long phases, even when the output goes to a file or
    // pipe, where stdio would hold it back.
    std::fflush(stdout);

    // The module, floor and nandhost runs all work from this one image; scheme runs make their
    // own.
    std::vector<uint8_t> image = MakeImage(layout);

    // The scheme's reference: its run on the standard FPGA's plain path,
    // untimed; every timed scheme run must leave the same device contents.
    PhaseResult reference;
    // Room for the largest number: "scheme 4294967295" is 17 characters and the terminator.
    char schemeWhat[24] = {};
    if (o.withScheme) {
        std::snprintf(schemeWhat, sizeof schemeWhat, "scheme %u", o.scheme);
        std::printf("%s: program verify of %u blocks of its valid-settings image (%zu settings), no factory bad "
                    "blocks, checked against a reference run on the standard FPGA\n",
                    schemeWhat, o.blocks, scheme.run.lines.size());
        std::fflush(stdout);
        // Taken even when the standard FPGA is among the kinds to run; that kind's timed scheme
        // runs are then compared with it like the others.
        reference = InChild([&](PhaseResult& r) {
            std::vector<uint8_t> img = scheme.Image();
            SchemeModuleRun(FpgaKind::Standard, layout, scheme.run, img, nullptr, r);
        });
        // Without a right reference there is nothing to compare with, so the scheme runs below are
        // left out, while the other phases still run.
        if (!reference.ok) {
            std::printf("%-10s reference run WRONG, no scheme figure: %s\n", schemeWhat, reference.problem);
            report.allRight = false;
        }
    }

    for (FpgaKind kind : o.kinds) {
        Best run, floor, schemeRun;
        bool refused = false;
        std::string refusal;
        // The phases take turns within each repeat, so a slow drift in the machine's speed falls
        // on the run, its floor and the scheme run alike.
        for (uint32_t i = 0; i < o.repeats; ++i) {
            // ModuleRun moves the image out of the vector it gets. It must therefore stay inside
            // InChild: called directly, it would leave the floor and the later repeats without an
            // image.
            run.Take(InChild([&](PhaseResult& r) { ModuleRun(kind, layout, image, r); }));
            floor.Take(InChild([&](PhaseResult& r) { FloorRun(layout, image, r); }));
            if (o.withScheme && reference.ok && !refused) {
                const PhaseResult r = InChild([&](PhaseResult& out) {
                    std::vector<uint8_t> img = scheme.Image();
                    SchemeModuleRun(kind, layout, scheme.run, img, &reference, out);
                });
                // A refusal is no wrong run: it stays out of schemeRun, leaves allRight as it is
                // and stops further scheme runs on this kind.
                refused = r.refused;
                if (refused) refusal = r.problem;
                else schemeRun.Take(r);
            }
        }
        report.Line("module", kind, "module", run, floor, kModuleTarget);
        // Without the note, the time of a kind that took the plain path could be read as the speed
        // of its engine.
        if (run.ok && kind != FpgaKind::Standard && run.engineOps == 0)
            std::printf("%-10s %-12s note: the FPGA's engine took no operation: this kind ran the plain path\n",
                        "module", KindName(kind));
        // run, the module result of this kind, serves as the scheme-1 run in the comparison.
        if (o.withScheme && reference.ok) {
            if (refused)
                std::printf("%-10s %-12s skipped: this FPGA kind's path refuses the scheme (%s)\n", schemeWhat,
                            KindName(kind), refusal.c_str());
            else
                report.SchemeLine(schemeWhat, kind, schemeRun, floor, run);
        }
        std::fflush(stdout);
    }

    const std::vector<RoutineTime> codes = TimeCodeRoutines(o.codeSeconds);
    // The floor is looked up in a loop of its own, because routines listed ahead of it need it
    // too. If no routine has that name, codeFloor stays 0 and the ratios are left out instead of
    // being divided by zero.
    double codeFloor = 0;
    for (const auto& t : codes)
        if (t.name == kCodeFloorName) codeFloor = t.nsPerKiB;
    for (const auto& t : codes) {
        std::printf("code       %-29s %9.1f ns per KiB", t.name.c_str(), t.nsPerKiB);
        // A target of 0 or less means there is none: the ratio is printed without a verdict. 900
        // ns against a floor of 30 ns gives 30.0.
        const double target = CodeTarget(t.name);
        if (t.name != kCodeFloorName && codeFloor > 0) {
            const double ratio = t.nsPerKiB / codeFloor;
            std::printf("  ratio %6.1f", ratio);
            if (target > 0) std::printf(" (target <= %g) %s", target, ratio <= target ? "within" : "OVER");
        }
        std::printf("\n");
    }
    std::fflush(stdout);

    if (o.frontEnd) {
        FrontEnd fe;
        fe.nandhost = o.nandhost.empty() ? SelfDir() + "/nandhost" : o.nandhost;
        bool madeDir = false;
        if (o.workDir.empty()) {
            // An empty TMPDIR is treated like an unset one; otherwise the directory would be made
            // in the root.
            const char* tmp = std::getenv("TMPDIR");
            std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/nandbench.XXXXXX";
            // mkdtemp writes the final name over the X characters, so it needs the string's own
            // buffer, and templ holds the real path afterwards.
            if (mkdtemp(templ.data()) == nullptr) {
                std::fprintf(stderr, "nandbench: cannot make a work directory under %s\n", templ.c_str());
                return 1;
            }
            fe.dir = templ;
            madeDir = true;
        } else {
            fe.dir = o.workDir;
        }
        // Asks whether this process may execute the file before any work is done. A failure counts
        // as a wrong run, and the clean-up below still takes place.
        if (access(fe.nandhost.c_str(), X_OK) != 0) {
            std::printf("front end: WRONG RUN, no figure: cannot run %s\n", fe.nandhost.c_str());
            report.allRight = false;
        } else {
            // An exception ends the front-end phase for the remaining kinds as well; lines already
            // printed stand.
            try {
                FrontEndPrepare(fe, image);
                for (FpgaKind kind : o.kinds) {
                    Best run, floor;
                    for (uint32_t i = 0; i < o.repeats; ++i) {
                        // Called without InChild, since nandhost is itself a separate process; its
                        // floor does need the child.
                        run.Take(FrontEndRun(fe, kind, layout, image));
                        floor.Take(InChild([&](PhaseResult& r) { FrontEndFloor(fe, layout, r); }));
                    }
                    report.Line("front-end", kind, "nandhost", run, floor, kFrontEndTarget);
                    std::fflush(stdout);
                }
            } catch (const std::exception& e) {
                std::printf("front end: WRONG RUN, no figure: %s\n", e.what());
                report.allRight = false;
            }
        }
        // Reached after failures too. A directory made above is removed whole, while one given
        // with --work-dir only goes through DevicesClear. With ec, a failed removal neither throws
        // nor changes the exit status.
        std::error_code ec;
        if (madeDir) std::filesystem::remove_all(fe.dir, ec);
        else DevicesClear(fe);
    }
    return report.allRight ? 0 : 1;
}
