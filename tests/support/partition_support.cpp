#include "support/partition_support.h"

#include <string>
#include <vector>

namespace parttest {

Settings QmpKeys(const std::vector<Part>& parts, uint32_t count, int first) {
    Settings s;
    for (uint32_t i = 0; i < count; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{kUnused, kUnused, 0};
        const std::string n = std::to_string(first + static_cast<int>(i));
        s.emplace_back("QMP Partition " + n + " Start", std::to_string(p.start));
        s.emplace_back("QMP Partition " + n + " End", std::to_string(p.end));
        s.emplace_back("QMP Partition " + n + " Length", std::to_string(p.length));
    }
    return s;
}

Settings SmpKeys(const std::vector<Part>& parts) {
    Settings s{{"SMP Partition Number", std::to_string(parts.size())}};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        s.emplace_back("SMP Partition " + n + " Start", std::to_string(parts[i].start));
        s.emplace_back("SMP Partition " + n + " End", std::to_string(parts[i].end));
        s.emplace_back("SMP Partition " + n + " Length", std::to_string(parts[i].length));
    }
    return s;
}

uint32_t ModelSkip(const std::vector<uint32_t>& bad, uint32_t start, uint32_t j) {
    uint32_t b = start;
    for (uint32_t good = 0;; ++b) {
        bool isBad = false;
        for (uint32_t x : bad) isBad |= x == b;
        if (isBad) continue;
        if (good++ == j) return b;
    }
}

void PartitionTest::SetUp() {
    SchemeHostTest::SetUp();
    m_rec = std::make_unique<RecordingHost>(Host());
}

void PartitionTest::TearDown() {
    EXPECT_EQ(Host().OutstandingBlocks(), 0u) << "host memory was left";
    EXPECT_TRUE(Host().RunErrors().empty());
    SchemeHostTest::TearDown();
}

BB_SCHEME_PARAMS PartitionTest::P(uint32_t imgBlocks, uint32_t badMax) {
    return bbmtest::DeviceParams(m_rec.get(), imgBlocks, badMax);
}

BB_SCHEME_PARAMS PartitionTest::P16() {
    BB_SCHEME_PARAMS p = P();
    p.mainAreaWords = 1024;
    p.spareAreaWords = 32;
    p.dataWidth = 16;
    return p;
}

BB_SCHEME_PARAMS PartitionTest::PSmall() {
    BB_SCHEME_PARAMS p = P(4096);
    p.devBlocks = 4096;
    p.pagesPerBlock = 32;
    p.mainAreaWords = 512;
    p.spareAreaWords = 16;
    return p;
}

void PartitionTest::Apply(const Settings& settings) {
    for (const auto& [k, v] : settings) {
        if (v.empty())
            Host().Features().Erase(k);
        else
            Host().Features().Set(k, v);
    }
}

bbmtest::SchemePtr<BadBlockMgr> PartitionTest::Make(uint32_t id, const Settings& settings, BB_SCHEME_PARAMS p) {
    if (p.flashApi_p == nullptr) p = P();
    Host().Features().Set("Bad block handling type", std::to_string(id));
    Apply(settings);
    return bbmtest::SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
}

bbmtest::SchemePtr<BadBlockMgr> PartitionTest::MakeInit(uint32_t id, const Settings& settings, BB_SCHEME_PARAMS p) {
    auto s = Make(id, settings, p);
    s->Initialize();
    return s;
}

bool PartitionTest::PowerUp(BadBlockMgr& s, const bbmtest::SocketLists& lists, uint32_t devBlocks) {
    bbmtest::ReportScan(s, lists, devBlocks);
    s.PostBadBlockInfo();
    const bool stop = s.BadBlocksReadNotify();
    if (!stop) ExpectTranslationsOneToOne(s);
    return stop;
}

namespace {
// The base's state the check reads, through members named in a derived
// class (no cast of the scheme object).
struct StateOf : BadBlockMgr {
    static constexpr uint32_t BadBlockMgr::*kDevBlocks = &StateOf::m_dev_blocks;
    static constexpr uint8_t BadBlockMgr::*kInitialized = &StateOf::m_bbm_initialized;
};
}  // namespace

void PartitionTest::ExpectTranslationsOneToOne(BadBlockMgr& s) {
    if (s.*StateOf::kInitialized == 0) return;
    const uint32_t devBlocks = s.*StateOf::kDevBlocks;
    bool inJob[4];  // socket index i is host socket 4 - i
    for (uint32_t i = 0; i < 4; ++i) inJob[i] = Host().Socket(4 - i).state == SKT_STATE_ACTIVE;
    const size_t log = Host().EventLog().size(), reports = Host().Reports().size();
    const size_t events = Rec().Events().size();
    std::vector<std::string> faults;
    std::vector<uint32_t> owner[4];  // physical block -> logical block + 1 (0: none yet)
    for (auto& o : owner) o.assign(devBlocks, 0);
    struct Quiet {
        RecordingHost& r;
        explicit Quiet(RecordingHost& h) : r(h) { r.QuietSet(true); }
        ~Quiet() { r.QuietSet(false); }
    };
    {
        const Quiet quiet(Rec());
        uint32_t blocks = 0;
        try {
            blocks = s.NumBlocksProgGet();
        } catch (const HostError&) {
            // nothing to translate; the test sees the raise where it asks
        }
        for (uint32_t b = 0; b < blocks; ++b) {
            if (!Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) continue;
            Physical p{kNone, kNone, kNone, kNone};
            try {
                s.BlockNumTranslate(b, p.data());
            } catch (const HostError&) {
                continue;  // the scheme's answer for this block; the test asks for it itself
            }
            for (uint32_t i = 0; i < 4; ++i) {
                if (!inJob[i] || p[i] == kNone) continue;
                const std::string where =
                    "logical block " + std::to_string(b) + " on socket " + std::to_string(4 - i);
                if (p[i] >= devBlocks) {
                    faults.push_back(where + " -> " + std::to_string(p[i]) + ", at or past the device's " +
                                     std::to_string(devBlocks) + " blocks");
                } else if (owner[i][p[i]] != 0) {
                    faults.push_back(where + " -> " + std::to_string(p[i]) + ", already given to logical block " +
                                     std::to_string(owner[i][p[i]] - 1));
                } else {
                    owner[i][p[i]] = b + 1;
                }
            }
        }
    }
    if (!faults.empty()) {
        std::string text;
        for (size_t k = 0; k < faults.size() && k < 8; ++k) text += "\n  " + faults[k];
        ADD_FAILURE() << faults.size() << " translation fault(s) after power-up:" << text;
    }
    EXPECT_EQ(Rec().Events().size(), events) << "a translation changed a block list";
    EXPECT_EQ(Host().EventLog().size(), log) << "a translation posted past the scheme's host";
    EXPECT_EQ(Host().Reports().size(), reports) << "a translation reported past the scheme's host";
}

Physical PartitionTest::Translate(BadBlockMgr& s, uint32_t block) {
    Physical p{};
    s.BlockNumTranslate(block, p.data());
    return p;
}

std::vector<uint32_t> PartitionTest::Deselected(uint32_t list, uint32_t blocks) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < blocks; ++b)
        if (!Host().BlockSelected(list, b)) out.push_back(b);
    return out;
}

std::vector<uint16_t> PartitionTest::MarkTable(BadBlockMgr& s, uint32_t max) {
    std::vector<uint16_t> t;
    if (s.HasSpecialBBmark() == 0 || s.GetSpecialBBmark() == nullptr) return t;
    const uint16_t* p = s.GetSpecialBBmark();
    for (uint32_t i = 0; i < max; ++i) {
        t.push_back(p[i]);
        if (p[i] == 15) break;
    }
    return t;
}

std::vector<std::string> PartitionTest::LogSinceMark() {
    const auto& log = Host().EventLog();
    return {log.begin() + static_cast<std::ptrdiff_t>(m_logMark), log.end()};
}

std::vector<hostsim::MisCompareReport> PartitionTest::ReportsSinceMark() {
    const auto& r = Host().Reports();
    return {r.begin() + static_cast<std::ptrdiff_t>(m_reportMark), r.end()};
}

}  // namespace parttest
