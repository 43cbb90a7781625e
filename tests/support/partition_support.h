// Support of the partition scheme tests: schemes built through the registry
// on the simulated host, with every program- and erase-list change and
// commit recorded in call order; the power-up hand-over; the settings of a
// partition table; small models of the layouts the tests compare against.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BadBlockMgr.h"
#include "ProgAPI.h"
#include "support/bbm_host_proxy.h"
#include "support/bbm_fixture.h"

namespace parttest {

using Settings = std::vector<std::pair<std::string, std::string>>;
using Physical = std::array<uint32_t, 4>;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kUnused = 0xFFFFFFFFu;

// One call that changed a block list, or a commit.
struct SelectEvent {
    enum Kind : uint8_t { kSet, kCommit } kind;
    uint32_t list = 0;
    uint32_t block = 0;
    bool on = false;
    bool operator==(const SelectEvent&) const = default;
};
inline SelectEvent Off(uint32_t block) { return {SelectEvent::kSet, BLOCK_LIST_PROGRAM, block, false}; }
inline SelectEvent On(uint32_t block) { return {SelectEvent::kSet, BLOCK_LIST_PROGRAM, block, true}; }
inline SelectEvent Commit() { return {SelectEvent::kCommit}; }

// Passes every call to the simulated host and records the list changes.
// While quiet, reports, event-log lines and socket-state changes stop here
// (MisCompare answers "go on"), so a check can ask the scheme without
// changing what the test sees afterwards.
class RecordingHost final : public bbmtest::ForwardingHost {
public:
    explicit RecordingHost(FlashProgAPI& inner) : ForwardingHost(inner) {}
    std::vector<SelectEvent>& Events() { return m_events; }
    void QuietSet(bool on) { m_quiet = on; }

    void BlockSelectSet(uint32_t l, uint32_t b, bool on) override {
        m_events.push_back({SelectEvent::kSet, l, b, on});
        m_in.BlockSelectSet(l, b, on);
    }
    void BlockSelectCommit() override {
        m_events.push_back({SelectEvent::kCommit});
        m_in.BlockSelectCommit();
    }

    bool MisCompare(DEV_OP_E op, uint8_t m, uint32_t a, uint16_t e) override {
        return m_quiet || m_in.MisCompare(op, m, a, e);
    }
    void EvtLogPost(const char* l) override {
        if (!m_quiet) m_in.EvtLogPost(l);
    }
    void SocketStateSet(uint32_t st, uint32_t s) override {
        if (!m_quiet) m_in.SocketStateSet(st, s);
    }

private:
    std::vector<SelectEvent> m_events;
    bool m_quiet = false;
};

// A partition as the settings give it: Start, End, Length.
struct Part {
    uint32_t start, end, length;
};

// The keys of a QMP-style table: "QMP Partition N Start/End/Length" for
// N = first .. first + count - 1, the given parts first, the rest unused
// (Start and End all ones, Length 0).
Settings QmpKeys(const std::vector<Part>& parts, uint32_t count = 16, int first = 1);
// "SMP Partition Number" and the SMP keys of the parts, in pages.
Settings SmpKeys(const std::vector<Part>& partsInPages);

// The skip rule of a partition, as a model: logical Start + j on the
// (j + 1)-th block from Start that is not bad.
uint32_t ModelSkip(const std::vector<uint32_t>& bad, uint32_t start, uint32_t j);

class PartitionTest : public bbmtest::SchemeHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    RecordingHost& Rec() { return *m_rec; }
    // This device, the scheme's host calls going through the recorder.
    BB_SCHEME_PARAMS P(uint32_t imgBlocks = bbmtest::kDevBlocks, uint32_t badMax = bbmtest::kBadMax);
    // A 16-bit record: 2048 blocks of 64 pages, 1024 + 32 words.
    BB_SCHEME_PARAMS P16();
    // An 8-bit record with 512 + 16-byte pages: 4096 blocks of 32 pages.
    BB_SCHEME_PARAMS PSmall();

    void Apply(const Settings& settings);  // a value "" erases the key
    // Scheme `id` through the registry, as the algorithm makes it.
    bbmtest::SchemePtr<BadBlockMgr> Make(uint32_t id, const Settings& settings = {}, BB_SCHEME_PARAMS p = {});
    bbmtest::SchemePtr<BadBlockMgr> MakeInit(uint32_t id, const Settings& settings = {}, BB_SCHEME_PARAMS p = {});
    // The scan's hand-over, the log and the checks; the checks' answer.
    // When the host did not say stop, ExpectTranslationsOneToOne follows.
    bool PowerUp(BadBlockMgr& s, const bbmtest::SocketLists& lists, uint32_t devBlocks = bbmtest::kDevBlocks);
    // Every socket still in the job gets, for each logical block the
    // program list selects, a block inside the scheme's device or all ones,
    // and no physical block for two logical blocks. Asked through the quiet
    // recorder: nothing the test sees changes.
    void ExpectTranslationsOneToOne(BadBlockMgr& s);
    static Physical Translate(BadBlockMgr& s, uint32_t block);
    // The blocks of the program list that are off.
    std::vector<uint32_t> Deselected(uint32_t list = BLOCK_LIST_PROGRAM, uint32_t blocks = bbmtest::kDevBlocks);
    // The mark table handed out, up to its end code (empty: none).
    static std::vector<uint16_t> MarkTable(BadBlockMgr& s, uint32_t max = 512);

    void Mark() {
        m_logMark = Host().EventLog().size();
        m_reportMark = Host().Reports().size();
        Rec().Events().clear();
    }
    std::vector<std::string> LogSinceMark();
    std::vector<hostsim::MisCompareReport> ReportsSinceMark();

private:
    std::unique_ptr<RecordingHost> m_rec;
    size_t m_logMark = 0;
    size_t m_reportMark = 0;
};

}  // namespace parttest
