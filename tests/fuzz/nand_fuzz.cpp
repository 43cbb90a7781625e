// The fuzz target: one input is one job on the simulated programmer, in
// process through the host's job runner, on a small test-only device (this
// device's 2048 + 128-byte pages, 64 blocks of 8 or 64 pages, at most 6 bad
// blocks, or 1024 blocks of 4 pages; a scheme whose valid settings row names
// a test-only record of its own runs on that one), so a run takes
// milliseconds.
//
// An input is settings text, a 0 byte, and a binary tail:
//
//   "Name=value" lines   the host's Special Feature text form; they override
//                        or add to the chosen scheme's valid settings
//                        (support/scheme_valid_settings.h). A
//                        malformed line is the front end's error: no job.
//   0x00
//   scheme               index into the valid settings rows (modulo); a
//                        "Bad block handling type" line naming a scheme
//                        with a row picks that row instead
//   job                  index into Jobs() (modulo)
//   flags                bits 0-1 FPGA kind (1 page engine, 2 streaming,
//                        else standard); bit 2 64 pages per block (else 8);
//                        bit 3 1024 blocks of 4 pages, 40 bad blocks allowed
//                        (for schemes built on 1024-block zones); bits 4-7
//                        the sockets in the job (bit 4 socket 1 ...; none:
//                        all four)
//   image blocks         modulo kMaxImageBlocks + 1; 0xFF: the row's own
//   image fill           0: the row's pattern, 1: all 0xFF, 2: all 0x00,
//                        else a pattern seeded by the byte (the patterns
//                        leave the bad-block mark bytes of pages 0 and 1 and
//                        the row's blank columns 0xFF)
//   bad count            modulo 5, then per bad block: socket, block
//   4 faults             socket 1 to 4: kind (modulo 12: 0-4 none, 5
//                        program-fail, 6 erase-fail, 7 no-device, 8 id, 9
//                        flip, 10 stuck-busy on a block, 11 stuck-busy),
//                        block, then for id the maker code, for flip the
//                        page and the bit (u16 LE)
//   patches              until the end: page (u16 LE, modulo the image's
//                        pages), column (u16 LE, modulo the page), length,
//                        bytes: written over the image
//
// A tail that ends early reads as 0 bytes. After each run the target checks
// what every job must leave (no NAND rule break, no host memory, kernel heap,
// signal or pool block left, no kernel error, the run ended, every socket in
// the job has its result) and runs the same input a second time on a fresh
// platform (every input in the replay driver, one in four under the fuzzer):
// the two runs must end alike, or module-wide state outlived the job. Any of
// these aborts, so the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "LmEntry.h"
#include "StdNand.h"
#include "host/job_runner.h"
#include "host/special_features.h"
#include "nand/faults.h"
#include "nand/sim_nand.h"
#include "support/after_job_check.h"
#include "support/scheme_valid_settings.h"

// Every Special Feature name a run of this process asked for (the seed
// generator writes them into the dictionary).
const std::set<std::string>& NandFuzzFeaturesAsked();

namespace {

constexpr uint32_t kBlocks = 64;
constexpr uint32_t kBadMax = 6;
constexpr uint32_t kMainBytes = 2048, kSpareBytes = 128;
constexpr uint32_t kMaxImageBlocks = 8;

// ---- the input ----

// Reads the binary tail front to back; past its end every byte is 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool Empty() const { return m_p >= m_end; }
    uint8_t U8() { return Empty() ? 0 : *m_p++; }
    uint16_t U16() {
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    // Up to n bytes (fewer at the end).
    std::string_view Bytes(size_t n) {
        const size_t k = std::min<size_t>(n, static_cast<size_t>(m_end - m_p));
        std::string_view v(reinterpret_cast<const char*>(m_p), k);
        m_p += k;
        return v;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

struct JobRow {
    const char* name;
    std::vector<std::string> words;
};

const std::vector<JobRow>& Jobs() {
    static const std::vector<JobRow> rows = {
        {"program", {"program"}},
        {"program verify", {"program", "verify"}},
        {"verify", {"verify"}},
        {"read", {"read"}},
        {"erase", {"erase"}},
        {"blank", {"blank"}},
        {"id", {"id"}},
        {"erase program verify", {"erase", "program", "verify"}},
        {"program read", {"program", "read"}},
        {"blank program verify", {"blank", "program", "verify"}},
    };
    return rows;
}

struct Decoded {
    std::string settingsText;
    const bbmtest::ValidSettings* scheme = nullptr;
    const JobRow* job = nullptr;
    fpgasim::FpgaKind fpga = fpgasim::FpgaKind::Standard;
    bbmtest::RecordGeometry geo{kBlocks, 8, kMainBytes, kSpareBytes, kBadMax};
    bool ownRecord = false;  // the row's test-only record
    std::vector<uint32_t> sockets;
    uint32_t imageBlocks = 0;
    uint8_t fill = 0;
    std::vector<std::pair<uint32_t, uint32_t>> bad;        // socket, block
    std::vector<std::pair<uint32_t, std::string>> faults;  // socket, fault text
    struct Patch {
        uint16_t page, column;
        std::string bytes;
    };
    std::vector<Patch> patches;
};

std::string FaultOf(Reader& in, const bbmtest::RecordGeometry& g) {
    const uint32_t kind = in.U8() % 12;
    const std::string block = std::to_string(in.U8() % g.blocks);
    switch (kind) {
    case 5: return "program-fail:" + block;
    case 6: return "erase-fail:" + block;
    case 7: return "no-device";
    case 8: return "id:" + std::to_string(in.U8());
    case 9: {
        const uint32_t page = in.U8() % g.pages;
        return "flip:" + block + ":" + std::to_string(page) + ":" + std::to_string(in.U16() % (g.PageBytes() * 8));
    }
    case 10: return "stuck-busy:" + block;
    case 11: return "stuck-busy";
    default: return {};
    }
}

Decoded Decode(const uint8_t* data, size_t size) {
    Decoded d;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textLen = zero != nullptr ? static_cast<size_t>(zero - data) : size;
    d.settingsText.assign(reinterpret_cast<const char*>(data), textLen);
    Reader in(zero != nullptr ? zero + 1 : data + size, zero != nullptr ? size - textLen - 1 : 0);

    // The row: of the scheme the settings text names, when it names one
    // with a row (so an input keeps its scheme when rows are added), else
    // by the scheme byte.
    const auto& rows = bbmtest::ValidSettingsRows();
    d.scheme = &rows[in.U8() % rows.size()];
    try {
        hostsim::SpecialFeatures named;
        named.ParseText(d.settingsText, "fuzz input");
        if (const std::string* t = named.Text("Bad block handling type"); t != nullptr)
            if (const auto id = hostsim::SpecialFeatures::ParseNumber(*t))
                if (const bbmtest::ValidSettings* row = bbmtest::ValidSettingsOf(*id)) d.scheme = row;
    } catch (const std::invalid_argument&) {
        // malformed: the run refuses the text
    }
    d.job = &Jobs()[in.U8() % Jobs().size()];
    const uint8_t flags = in.U8();
    d.fpga = (flags & 3) == 1   ? fpgasim::FpgaKind::PageEngine
             : (flags & 3) == 2 ? fpgasim::FpgaKind::Streaming
                                : fpgasim::FpgaKind::Standard;
    d.ownRecord = d.scheme->record != bbmtest::ValidRecord::kThisDevice;
    if (d.ownRecord) d.geo = bbmtest::GeometryOf(d.scheme->record);
    else if ((flags & 8) != 0) d.geo = bbmtest::GeometryOf(bbmtest::ValidRecord::kBlocks1024x4);
    else if ((flags & 4) != 0) d.geo.pages = 64;
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s)
        if ((flags >> (3 + s)) & 1) d.sockets.push_back(s);
    if (d.sockets.empty()) d.sockets = {1, 2, 3, 4};
    const uint8_t blocks = in.U8();
    d.imageBlocks = blocks == 0xFF ? std::min(d.scheme->imageBlocks, d.geo.blocks) : blocks % (kMaxImageBlocks + 1);
    d.fill = in.U8();
    for (uint32_t n = in.U8() % 5; n > 0; --n) {
        const uint32_t socket = in.U8() % hostsim::kSockets + 1;
        d.bad.emplace_back(socket, in.U8() % d.geo.blocks);
    }
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s)
        if (std::string f = FaultOf(in, d.geo); !f.empty()) d.faults.emplace_back(s, std::move(f));
    while (!in.Empty()) {
        Decoded::Patch p;
        p.page = in.U16();
        p.column = in.U16();
        p.bytes = std::string(in.Bytes(in.U8()));
        d.patches.push_back(std::move(p));
    }
    return d;
}

// ---- the device ----

// The records of the small device the algorithm is built on.
struct Records {
    DEVPARMS parms;
    DEVPINS pins;
    DEVSECTORS sectors;
    StdNandParamsPins params;
};
Records s_records;

void RecordsSet(const bbmtest::RecordGeometry& g) {
    Records& r = s_records;
    r.parms = DeviceParms();
    r.pins = DevicePins();
    r.sectors = DeviceSectors();
    r.params = DeviceParams();
    const uint32_t blockBytes = static_cast<uint32_t>(g.BlockBytes());
    r.parms.numSectors = BeU32::of(g.blocks);
    r.params.devBlocks = g.blocks;
    r.params.imgBlocks = g.blocks;
    r.params.pagesPerBlock = g.pages;
    r.params.blkBadMax = g.badMax;
    r.parms.dataWidth = static_cast<uint8_t>(g.busWidth);
    r.params.mainAreaWords = g.mainBytes / (g.busWidth / 8);
    r.params.spareAreaWords = g.spareBytes / (g.busWidth / 8);
    r.sectors.sectors[0] = {BeU32::of(0), BeU32::of(blockBytes - 1)};
    r.sectors.sectors[1] = {BeU32::of((g.blocks - 1) * blockBytes), BeU32::of(g.blocks * blockBytes - 1)};
}

TWAlgorithm* CreateSmall() {
    Records& r = s_records;
    StdNand* obj = StdNand::CreateObj(&r.parms, &r.pins, &r.sectors, &r.params, 0, 0, 0, 0, 0, false);
    return obj != nullptr ? static_cast<FlashAlg*>(obj) : nullptr;
}

void MainSmall() { LmAlgInit(&CreateSmall); }
void StartupSmall() { LmStartupRun(&MainSmall); }

nandsim::Geometry SimGeometry(const bbmtest::RecordGeometry& r) {
    nandsim::Geometry g;
    g.blocks = r.blocks;
    g.pages = r.pages;
    g.mainBytes = r.mainBytes;
    g.spareBytes = r.spareBytes;
    g.busWidth = static_cast<uint8_t>(r.busWidth);
    return g;
}

std::vector<uint8_t> ImageOf(const Decoded& d) {
    const uint32_t pageBytes = d.geo.PageBytes();
    const uint32_t pageCount = d.imageBlocks * d.geo.pages;
    std::vector<uint8_t> img(uint64_t{pageCount} * pageBytes, 0xFF);
    if (d.fill == 2) {
        std::fill(img.begin(), img.end(), 0x00);
    } else if (d.fill != 1) {
        uint32_t x = 0x2468ACE1u ^ d.fill;
        for (auto& b : img) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        // No bad-block mark in the image's blocks, none where the scheme
        // looks for one in every page.
        for (uint32_t p = 0; p < pageCount; ++p) {
            uint8_t* page = img.data() + uint64_t{p} * pageBytes;
            if (p % d.geo.pages < 2) page[d.geo.mainBytes] = 0xFF;
            for (uint32_t c : d.scheme->blankColumns)
                if (c < pageBytes) page[c] = 0xFF;
        }
        if (d.ownRecord)
            for (const auto& patch : d.scheme->patches)
                for (size_t i = 0; i < patch.bytes.size() && patch.at + i < img.size(); ++i)
                    img[patch.at + i] = patch.bytes[i];
    }
    if (pageCount == 0) return img;
    for (const auto& patch : d.patches) {
        const uint64_t at = uint64_t{patch.page % pageCount} * pageBytes + patch.column % pageBytes;
        for (size_t i = 0; i < patch.bytes.size() && at + i < img.size(); ++i)
            img[at + i] = static_cast<uint8_t>(patch.bytes[i]);
    }
    return img;
}

// ---- one run ----

std::set<std::string> s_featuresAsked;

// NAND_FUZZ_SHOW=1: each run's outcome on stderr, and the names asked so
// far (to look at one input).
bool Showing() {
    const char* show = std::getenv("NAND_FUZZ_SHOW");
    return show != nullptr && *show == '1';
}

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "nand_fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// What a run ended with, as text: two runs of one input must give the same.
std::string Outcome(const hostsim::Platform& p, const hostsim::RunResult& r) {
    std::string out;
    for (const auto& o : r.operations) {
        out += o.name + "=" + std::to_string(o.result);
        if (o.error) out += " error " + std::to_string(o.error->code) + " " + o.error->file + ":" +
                            std::to_string(o.error->line) + " " + o.error->message;
        out += "\n";
    }
    for (uint32_t s = 1; s <= hostsim::kSockets; ++s) {
        const auto& rec = p.host.Socket(s);
        out += "socket " + std::to_string(s) + " state " + std::to_string(rec.state) + " failures " +
               std::to_string(rec.failuresTotal);
        for (const auto& f : rec.failures)
            out += " " + std::to_string(f.op) + "@" + std::to_string(f.address) + "/" + std::to_string(f.expected);
        // The device's bytes, as a running hash over its written pages.
        const nandsim::SimNand& dev = p.Device(s);
        uint64_t h = 1469598103934665603ull;
        for (uint32_t b = 0; b < dev.Geo().blocks; ++b)
            for (uint32_t pg = 0; pg < dev.Geo().pages; ++pg) {
                const uint8_t* bytes = dev.Page(b, pg);
                if (bytes == nullptr) continue;
                h = (h ^ (uint64_t{b} << 8 | pg)) * 1099511628211ull;
                for (uint32_t i = 0; i < dev.Geo().PageBytes(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
            }
        out += " image " + std::to_string(h) + "\n";
    }
    for (const auto& l : p.host.EventLog()) out += l + "\n";
    if (!r.readWindow.empty()) {
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : r.readWindow) h = (h ^ b) * 1099511628211ull;
        out += "read " + std::to_string(h) + "\n";
    }
    return out;
}

// Runs the decoded job once on a fresh platform and checks what it left;
// empty when the settings text is the front end's error.
std::string RunOnce(const Decoded& d) {
    hostsim::PlatformConfig pc;
    pc.fpga = d.fpga;
    pc.geometry = SimGeometry(d.geo);
    hostsim::Platform platform(pc);
    hostsim::SimHost& host = platform.host;

    try {
        for (const auto& line : d.scheme->lines) host.Features().ParseAssignment(line, "valid settings");
    } catch (const std::invalid_argument& e) {
        Finding("a valid settings line was refused: " + std::string(e.what()));
    }
    try {
        host.Features().ParseText(d.settingsText, "fuzz input");
    } catch (const std::invalid_argument&) {
        return {};  // a malformed settings line: the front end refuses the job
    }
    for (const auto& [s, blk] : d.bad) platform.Device(s).FactoryBadSet(blk);
    for (const auto& [s, text] : d.faults) {
        try {
            platform.Device(s).FaultAdd(nandsim::ParseFault(text, platform.Device(s).Geo()));
        } catch (const std::invalid_argument& e) {
            Finding("fault text the harness built was refused: " + text + ": " + e.what());
        }
    }
    host.SocketsInJobSet(d.sockets);
    host.BlockListsReset(d.geo.blocks);
    host.ImageSet(ImageOf(d));

    RecordsSet(d.geo);
    hostsim::RunConfig cfg;
    cfg.jobs = d.job->words;
    // The image's own blocks, as the seeds and regressions were found on.
    cfg.window = hostsim::JobWindow::kImageBlocks;
    cfg.startup = &StartupSmall;
    const hostsim::RunResult r = hostsim::RunJobs(platform, cfg);
    for (const auto& [name, how] : host.FeaturesAsked()) s_featuresAsked.insert(name);

    std::vector<std::string> problems = afterjob::AfterJobProblems(platform, r);
    if (r.operations.empty()) problems.push_back("no operation ran");
    for (uint32_t s : d.sockets) {
        const auto& rec = host.Socket(s);
        if (!rec.inJob || (rec.state != SKT_STATE_ACTIVE && rec.state != SKT_STATE_OUT))
            problems.push_back("socket " + std::to_string(s) + " has no result (state " + std::to_string(rec.state) +
                               ")");
    }
    std::string outcome = Outcome(platform, r);
    if (!problems.empty()) {
        std::string all = "scheme " + std::to_string(d.scheme->id) + " job '" + d.job->name + "':";
        for (const auto& p : problems) all += "\n  " + p;
        if (Showing()) all += "\n" + outcome;
        Finding(all);
    }
    return outcome;
}

// ---- executions per scheme row ----

// NAND_FUZZ_COUNTS=DIR: every process keeps DIR/counts.PID up to date with
// "id executions" for every valid settings row (0 for a row it never ran),
// so scripts/fuzz can sum them over the fuzzer's processes and show a row
// the fuzzer never reaches.
class RowCounts {
public:
    void Count(uint32_t id) {
        if (Dir() == nullptr) return;
        // The row ids are copied: the rows' table may be gone when this
        // object writes its last counts at exit.
        if (m_ids.empty())
            for (const bbmtest::ValidSettings& row : bbmtest::ValidSettingsRows()) m_ids.push_back(row.id);
        ++m_runs[id];
        if (++m_sinceWrite >= 256) Write();
    }
    ~RowCounts() { Write(); }

private:
    static const char* Dir() {
        static const char* dir = std::getenv("NAND_FUZZ_COUNTS");
        return dir != nullptr && *dir != 0 ? dir : nullptr;
    }
    void Write() {
        m_sinceWrite = 0;
        if (Dir() == nullptr || m_ids.empty()) return;
        const std::string path = std::string(Dir()) + "/counts." + std::to_string(getpid());
        const std::string tmp = path + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (f == nullptr) return;
        for (const uint32_t id : m_ids) {
            const auto it = m_runs.find(id);
            std::fprintf(f, "%u %llu\n", id, static_cast<unsigned long long>(it == m_runs.end() ? 0 : it->second));
        }
        if (std::fclose(f) == 0) std::rename(tmp.c_str(), path.c_str());
    }
    std::vector<uint32_t> m_ids;
    std::map<uint32_t, uint64_t> m_runs;
    uint32_t m_sinceWrite = 0;
};
RowCounts s_rowCounts;

}  // namespace

const std::set<std::string>& NandFuzzFeaturesAsked() { return s_featuresAsked; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Decoded d = Decode(data, size);
    s_rowCounts.Count(d.scheme->id);
    const std::string first = RunOnce(d);
    if (Showing()) {
        std::fprintf(stderr, "scheme %u job '%s'\n%s", d.scheme->id, d.job->name, first.c_str());
        for (const auto& name : s_featuresAsked) std::fprintf(stderr, "asked: %s\n", name.c_str());
    }
    if (first.empty()) return 0;
    // The second run: for every input in the replay driver, for one input in
    // four (by its bytes, so a kept input repeats it) under the fuzzer, where
    // a run's time is the fuzzer's budget and state that outlives a job shows
    // on many inputs alike.
#ifndef NAND_FUZZ_SECOND_RUN_ALWAYS
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    if (h % 4 != 0) return 0;
#endif
    const std::string second = RunOnce(d);
    if (first != second)
        Finding("scheme " + std::to_string(d.scheme->id) + ": a second run of the same input ended otherwise\n--- first\n" +
                first + "--- second\n" + second);
    return 0;
}
