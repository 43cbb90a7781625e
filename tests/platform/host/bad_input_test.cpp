// Bad input per scheme: from each scheme's valid settings (one table, shared
// with the fuzzer), a first run records the Special Features the scheme asks
// for; then each key is left out, set to 0, 1, all ones, the device size in
// its unit, one past it, a negative number and text, and Start/End pairs are
// made to overlap and to run backwards. Every case ends in a clear error or
// in a job that passes, within a time limit, with the shared after-job
// checks (no rule break, no host memory left) and nothing left behind by the
// run. An error before programming leaves every device as it was; an error
// in the middle of the job leaves only pages the valid run writes there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "bad_input_support.h"
#include "support/after_job_check.h"
#include "support/scheme_registry_rows.h"

namespace {

using bbmtest::ValidSettings;
using bench::Bench;

constexpr double kCaseSeconds = 20.0;
const std::vector<std::string> kJob = {"program", "verify"};

enum Kind { kMissing, kZero, kOne, kAllOnes, kSize, kSizePlus1, kNegative, kText, kOverlap, kReversed, kKinds };
const char* const kKindNames[kKinds] = {"missing", "zero", "one",      "all-ones", "size",
                                        "size+1",  "negative", "text", "overlap",  "reversed"};
enum Outcome { kError, kPass, kSocketsFailed, kOutcomes };
const char* const kOutcomeNames[kOutcomes] = {"error", "pass", "sockets failed"};

// Cases run per kind and outcome, over every scheme this process ran.
struct Counts {
    std::array<std::array<uint32_t, kOutcomes>, kKinds> n{};
    void Add(const Counts& o) {
        for (int k = 0; k < kKinds; ++k)
            for (int r = 0; r < kOutcomes; ++r) n[k][r] += o.n[k][r];
    }
    std::string Text() const {
        std::string s;
        uint32_t all = 0;
        for (int k = 0; k < kKinds; ++k) {
            const uint32_t t = n[k][kError] + n[k][kPass] + n[k][kSocketsFailed];
            all += t;
            if (t == 0) continue;
            char buf[120];
            std::snprintf(buf, sizeof buf, " %s %u (error %u, pass %u, sockets failed %u);", kKindNames[k], t,
                          n[k][kError], n[k][kPass], n[k][kSocketsFailed]);
            s += buf;
        }
        return std::to_string(all) + " cases:" + s;
    }
};
Counts g_total;
uint32_t g_schemes = 0;

class TotalsLine : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_schemes > 0) std::printf("bad input, %u scheme(s): %s\n", g_schemes, g_total.Text().c_str());
    }
};
[[maybe_unused]] ::testing::Environment* const g_totals = ::testing::AddGlobalTestEnvironment(new TotalsLine);

// ---------------------------------------------------------------- keys

struct Key {
    std::string name;
    std::optional<std::string> value;  // as the valid settings set it
};

std::pair<std::string, std::string> Split(const std::string& line) {
    const size_t eq = line.find('=');
    return {line.substr(0, eq), line.substr(eq + 1)};
}

// A key's name with its first number replaced by '#', and that number.
std::pair<std::string, std::optional<uint32_t>> Numbered(const std::string& name) {
    const size_t b = name.find_first_of("0123456789");
    if (b == std::string::npos) return {name, std::nullopt};
    size_t e = b;
    while (e < name.size() && std::isdigit(static_cast<unsigned char>(name[e]))) ++e;
    return {name.substr(0, b) + "#" + name.substr(e), static_cast<uint32_t>(std::stoul(name.substr(b, e - b)))};
}

// The keys varied for a scheme: every one it asks for and every one its
// settings set; "Bad block handling type" (which picks the scheme) only with
// the default scheme. Of a numbered family (partition 1 .. 16) the three
// lowest numbers and the highest stay.
std::vector<Key> KeysToVary(const ValidSettings& row, const std::map<std::string, uint8_t>& asked) {
    std::map<std::string, std::string> set;
    for (const auto& l : row.lines) set.insert(Split(l));
    std::set<std::string> names;
    for (const auto& [n, how] : asked) names.insert(n);
    for (const auto& [n, v] : set) names.insert(n);
    if (row.id != 0) names.erase("Bad block handling type");
    std::map<std::string, std::set<uint32_t>> families;
    for (const auto& n : names)
        if (auto [pattern, number] = Numbered(n); number) families[pattern].insert(*number);
    std::vector<Key> keys;
    for (const auto& n : names) {
        const auto [pattern, number] = Numbered(n);
        if (number) {
            const auto& f = families[pattern];
            const auto pos = static_cast<size_t>(std::distance(f.begin(), f.find(*number)));
            if (pos >= 3 && *number != *f.rbegin()) continue;
        }
        const auto it = set.find(n);
        keys.push_back({n, it == set.end() ? std::nullopt : std::optional<std::string>(it->second)});
    }
    return keys;
}

enum class Unit { kBlocks, kPages, kBytes };

// The unit a key counts in: the SMP partition keys of the skip-with-partition
// schemes in pages, page counts in pages, data sizes, physical starts and
// data offsets in bytes; every other key in blocks.
Unit UnitOf(uint32_t scheme, const std::string& key) {
    const bool smpScheme = scheme == 66 || scheme == 120 || scheme == 149 || scheme == 215;
    if (smpScheme && key.rfind("SMP Partition ", 0) == 0 && key != "SMP Partition Number") return Unit::kPages;
    if (key.find("validpagecnt") != std::string::npos) return Unit::kPages;
    for (const char* b : {"Data Size", "Physical Start", "Data Offset"})
        if (key.find(b) != std::string::npos) return Unit::kBytes;
    return Unit::kBlocks;
}

uint64_t DeviceSize(const bbmtest::RecordGeometry& g, Unit u) {
    switch (u) {
        case Unit::kPages: return uint64_t{g.blocks} * g.pages;
        case Unit::kBytes: return uint64_t{g.blocks} * g.BlockBytes();
        case Unit::kBlocks: break;
    }
    return g.blocks;
}

// ---------------------------------------------------------------- cases

struct Case {
    Kind kind;
    std::string key;  // the key looked at (the first of a pair)
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;  // nullopt: left out
    std::string Name() const {
        std::string s = std::string(kKindNames[kind]) + " " + key;
        for (const auto& [k, v] : changes) s += " [" + k + (v ? "=" + *v : " left out") + "]";
        return s;
    }
};

// Start/End pairs of the valid settings, used ones (Start not all ones),
// in the order of their Start.
struct Pair {
    std::string start, end;
    uint64_t s, e;
};
std::vector<Pair> Pairs(const ValidSettings& row) {
    std::map<std::string, std::string> set;
    for (const auto& l : row.lines) set.insert(Split(l));
    std::vector<Pair> pairs;
    for (const auto& [k, v] : set) {
        if (k.size() < 6 || k.compare(k.size() - 6, 6, " Start") != 0) continue;
        const std::string end = k.substr(0, k.size() - 6) + " End";
        const auto it = set.find(end);
        if (it == set.end()) continue;
        const auto s = hostsim::SpecialFeatures::ParseNumber(v), e = hostsim::SpecialFeatures::ParseNumber(it->second);
        if (!s || !e || *s == 0xFFFFFFFFu) continue;
        pairs.push_back({k, end, *s, *e});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.s < b.s; });
    return pairs;
}

std::vector<Case> CasesOf(const ValidSettings& row, const std::vector<Key>& keys) {
    const bbmtest::RecordGeometry g = bbmtest::GeometryOf(row.record);
    std::vector<Case> cases;
    for (const Key& k : keys) {
        if (k.value) cases.push_back({kMissing, k.name, {{k.name, std::nullopt}}});
        const uint64_t size = DeviceSize(g, UnitOf(row.id, k.name));
        const std::pair<Kind, std::string> values[] = {
            {kZero, "0"},
            {kOne, "1"},
            {kAllOnes, "0xFFFFFFFF"},
            {kSize, std::to_string(size)},
            {kSizePlus1, std::to_string(size + 1)},
            {kNegative, "-1"},
            {kText, "many"},
        };
        for (const auto& [kind, v] : values) cases.push_back({kind, k.name, {{k.name, v}}});
    }
    const std::vector<Pair> pairs = Pairs(row);
    if (!pairs.empty()) {
        const Pair& p = pairs.front();
        // Start and End swapped, or Start one past End where they are equal.
        const uint64_t start = p.s == p.e ? p.e + 1 : std::max(p.s, p.e), end = std::min(p.s, p.e);
        cases.push_back({kReversed, p.start, {{p.start, std::to_string(start)}, {p.end, std::to_string(end)}}});
    }
    if (pairs.size() >= 2 && pairs[1].s > pairs[0].e)
        cases.push_back({kOverlap, pairs[1].start, {{pairs[1].start, std::to_string(pairs[0].e)}}});
    return cases;
}

// ---------------------------------------------------------------- runs

struct JobRun {
    std::unique_ptr<Bench> bench;
    double seconds = 0;
};

JobRun RunJob(const ValidSettings& row, const bench::TestDevice& dev, const Case* c) {
    JobRun r;
    r.bench = badinput::BenchOf(row, dev);
    if (c != nullptr)
        for (const auto& [k, v] : c->changes) {
            if (v) r.bench->Set(k, *v);
            else r.bench->Host().Features().Erase(k);
        }
    const auto t0 = std::chrono::steady_clock::now();
    r.bench->Run(kJob);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

bool SocketFailed(const Bench& b, uint32_t s) {
    const auto& rec = b.platform->host.Socket(s);
    return rec.failuresTotal > 0 || rec.state == 4;
}

// The first page of socket `s` that `got` holds and the valid run `ref`
// does not hold the same (a page left erased is fine); empty when none.
std::string ForeignPage(const hostsim::Platform& got, const hostsim::Platform& ref, uint32_t s,
                        const bbmtest::RecordGeometry& g) {
    if (got.Device(s).StoredPages() == 0) return {};
    for (uint32_t blk = 0; blk < g.blocks; ++blk)
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* x = got.Device(s).Page(blk, p);
            if (x == nullptr) continue;
            const uint8_t* y = ref.Device(s).Page(blk, p);
            if (y == nullptr || std::memcmp(x, y, g.PageBytes()) != 0)
                return "socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " + std::to_string(p);
        }
    return {};
}

// Required keys whose absence a scheme is specified to refuse with another
// code than 553: the code.
uint32_t MissingKeyCode(uint32_t id, const std::string& key) {
    if (id == 263 && key == "ECC store from") return ERR_WORKSPACE;
    return ERR_SPECIAL_FEATURE;
}

std::set<std::string> SchemeFiles() {
    std::set<std::string> f;
    for (const auto& r : bbmtest::RegisteredSchemeRows()) f.insert(r.file);
    return f;
}

// The verdict on one case: its outcome, every check as a test failure.
Outcome Judge(const ValidSettings& row, const Case& c, const JobRun& run, const JobRun& valid) {
    const Bench& b = *run.bench;
    const bbmtest::RecordGeometry g = bbmtest::GeometryOf(row.record);
    EXPECT_LT(run.seconds, kCaseSeconds) << "the job did not end in time";
    for (const auto& p : afterjob::RunProblems(b.result)) ADD_FAILURE() << p;

    const hostsim::OperationRecord* raised = nullptr;
    for (const auto& op : b.result.operations)
        if (op.error) {
            raised = &op;
            break;
        }
    if (raised == nullptr) {
        bool failed = !b.result.OperationsPassed();
        for (uint32_t s = 1; s <= 4; ++s) failed = failed || SocketFailed(b, s);
        return failed ? kSocketsFailed : kPass;
    }

    // A clear error: the module's own (not an exception the host caught as
    // an internal error), with a source file and a text; only an address
    // range error (40) comes without one, as its event-log line says why.
    const hostsim::ErrorInfo& e = *raised->error;
    EXPECT_NE(e.code, 0u) << raised->name << ": not an error of the module: " << e.message;
    EXPECT_TRUE(!e.message.empty() || e.code == ERR_ADDR_RANGE) << raised->name << ": error " << e.code << " without a text";
    EXPECT_FALSE(e.file.empty()) << raised->name << ": no source file";
    // A key the scheme cannot do without is refused when it builds its
    // tables: 553, its text, its source file (or the framework's, for the
    // key that picks the scheme).
    if (c.kind == kMissing && raised->name == "initialize") {
        EXPECT_EQ(e.code, MissingKeyCode(row.id, c.key)) << e.message;
        EXPECT_TRUE(SchemeFiles().count(e.file) || e.file == "BadBlockMgr") << "not a scheme's source file: " << e.file;
        const std::string missing = "Missing parameter: ";
        if (e.message.rfind(missing, 0) == 0) {
            EXPECT_EQ(e.message, missing + c.key);
        }
    }
    const std::string& when = raised->name;
    if (when == "initialize" || when == "power_up" || when == "id") {
        for (uint32_t s = 1; s <= 4; ++s)
            EXPECT_EQ(b.platform->Device(s).StoredPages(), 0u)
                << "socket " << s << " written before the error in " << when << ": " << e.message;
    } else {
        for (uint32_t s = 1; s <= 4; ++s)
            EXPECT_EQ(ForeignPage(*b.platform, *valid.bench->platform, s, g), "")
                << "a page the valid run does not write, before the error in " << when << ": " << e.message;
    }
    return kError;
}

}  // namespace

namespace bbmtest {
void PrintTo(const SchemeRow& r, std::ostream* os) { *os << r.id << " " << r.file; }
}  // namespace bbmtest

namespace {

// BAD_INPUT_VERBOSE=1 prints every case and its outcome.
bool Verbose() {
    const char* v = std::getenv("BAD_INPUT_VERBOSE");
    return v != nullptr && *v != '\0' && *v != '0';
}

std::string Detail(const Bench& b) {
    for (const auto& op : b.result.operations)
        if (op.error)
            return " (" + op.name + ": " + std::to_string(op.error->code) + " " + op.error->file + " \"" +
                   op.error->message + "\")";
    std::string s;
    for (uint32_t sk = 1; sk <= 4; ++sk)
        if (SocketFailed(b, sk)) s += " socket " + std::to_string(sk);
    return s;
}

std::string ParamName(const bbmtest::SchemeRow& r) {
    std::string s = "S" + std::to_string(r.id) + "_" + r.file;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

class BadInput : public ::testing::TestWithParam<bbmtest::SchemeRow> {};

TEST_P(BadInput, EveryKeyVariedEndsInAClearErrorOrAPassingJob) {
    const bbmtest::SchemeRow& scheme = GetParam();
    const ValidSettings* row = bbmtest::ValidSettingsOf(scheme.id);
    ASSERT_NE(row, nullptr) << "no valid settings for scheme " << scheme.id << " in scheme_valid_settings.h";
    const bench::TestDevice dev = badinput::DeviceOf(row->record);

    const JobRun valid = RunJob(*row, dev, nullptr);
    ASSERT_TRUE(valid.bench->result.OperationsPassed()) << "the valid settings do not pass";
    for (uint32_t s = 1; s <= 4; ++s) ASSERT_FALSE(SocketFailed(*valid.bench, s)) << "socket " << s << ", valid settings";
    ASSERT_FALSE(HasFailure());

    const std::vector<Key> keys = KeysToVary(*row, valid.bench->Host().FeaturesAsked());
    const std::vector<Case> cases = CasesOf(*row, keys);
    Counts counts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name());
        const JobRun run = RunJob(*row, dev, &c);
        const Outcome o = Judge(*row, c, run, valid);
        counts.n[c.kind][o]++;
        if (Verbose()) std::printf("  %s: %s%s\n", c.Name().c_str(), kOutcomeNames[o], Detail(*run.bench).c_str());
        if (HasFatalFailure()) break;
    }
    g_total.Add(counts);
    ++g_schemes;
    std::printf("bad input, scheme %u (%zu keys): %s\n", scheme.id, keys.size(), counts.Text().c_str());
}

INSTANTIATE_TEST_SUITE_P(Schemes, BadInput, ::testing::ValuesIn(bbmtest::RegisteredSchemeRows()),
                         [](const ::testing::TestParamInfo<bbmtest::SchemeRow>& i) { return ParamName(i.param); });

// The table has one row per registered scheme, and the host records every
// name the module asks for, set or not, and how it asked.
TEST(BadInputTable, OneValidRowPerRegisteredScheme) {
    std::set<uint32_t> registered, rows;
    for (const auto& r : bbmtest::RegisteredSchemeRows()) registered.insert(r.id);
    for (const auto& r : bbmtest::ValidSettingsRows()) {
        EXPECT_TRUE(rows.insert(r.id).second) << "two rows for scheme " << r.id;
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.front(), "Bad block handling type=" + std::to_string(r.id));
    }
    EXPECT_EQ(rows, registered);
}

// The schemes whose layouts this device cannot hold refuse it whatever the
// settings: their valid settings (made for their test-only records) on the
// shipped record are refused before any device is touched. That refusal is
// their baseline here; the sweep varies their keys on their own records.
TEST(BadInputTable, SchemesThatCannotHoldThisDeviceRefuseItUntouched) {
    for (const uint32_t id : {117u, 183u, 16u}) {
        SCOPED_TRACE("scheme " + std::to_string(id));
        const ValidSettings* row = bbmtest::ValidSettingsOf(id);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->record, bbmtest::ValidRecord::kThisDevice);
        const bench::TestDevice dev = bench::Shipped();
        ValidSettings onThisDevice = *row;
        onThisDevice.record = bbmtest::ValidRecord::kThisDevice;
        const JobRun r = RunJob(onThisDevice, dev, nullptr);
        const hostsim::OperationRecord* raised = nullptr;
        for (const auto& op : r.bench->result.operations)
            if (op.error && raised == nullptr) raised = &op;
        ASSERT_NE(raised, nullptr) << "the job ran";
        EXPECT_EQ(raised->name, "initialize");
        EXPECT_EQ(raised->error->code, static_cast<uint32_t>(ERR_SPECIAL_FEATURE)) << raised->error->message;
        EXPECT_FALSE(raised->error->message.empty());
        EXPECT_TRUE(SchemeFiles().count(raised->error->file)) << raised->error->file;
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(r.bench->platform->Device(s).StoredPages(), 0u) << "socket " << s;
    }
}

TEST(BadInputTable, HostRecordsEveryFeatureNameAsked) {
    const ValidSettings* row = bbmtest::ValidSettingsOf(26);
    ASSERT_NE(row, nullptr);
    const bench::TestDevice dev = badinput::DeviceOf(row->record);
    Case c{kMissing, "QMP Partition 2 End", {{"QMP Partition 2 End", std::nullopt}}};
    const JobRun r = RunJob(*row, dev, &c);
    const auto& asked = r.bench->Host().FeaturesAsked();
    ASSERT_TRUE(asked.count("Bad block handling type"));
    EXPECT_EQ(asked.at("Bad block handling type"), hostsim::SimHost::kAskedValue);
    EXPECT_TRUE(asked.count("QMP Partition 2 End")) << "a name asked for and not set";
    EXPECT_FALSE(asked.count("QMP Partition 2 Length")) << "asked after the refusal";
}

}  // namespace
