// The simulated host application: its interface object as the module sees
// it, and the host-side state a job leaves behind (failures per socket,
// event log, memory, trace) for the front end and the tests.
//
// Sockets are the numbers a user sees, 1 to 4: socket s is DUT 5 - s, DUT
// mask bit 1 << (4 - s).
#pragma once
#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ProgAPI.h"
#include "fpga/sim_fpga.h"
#include "host/special_features.h"

namespace hostsim {

constexpr uint32_t kSockets = 4;
constexpr uint32_t kMaxFailuresKept = 1000;
constexpr uint32_t kDefaultWorkSpace = 4u << 20;

constexpr uint8_t SocketDutBit(uint32_t socket) { return static_cast<uint8_t>(1u << (4 - socket)); }

struct Failure {
    DEV_OP_E op;
    uint32_t address;
    uint32_t block;  // address >> 12
    uint32_t page;   // address & 0xFFF
    uint16_t expected;
};

struct MisCompareReport {
    DEV_OP_E op;
    uint8_t rawMask;
    uint32_t address;
    uint16_t expected;
};

struct SocketRecord {
    bool inJob = false;
    uint32_t state = 0;             // SocketStateGet: 1 in the job, 4 out, 0 never in it
    bool takenOutByModule = false;  // SocketStateSet(4, s): may be put back
    std::vector<Failure> failures;  // the first kMaxFailuresKept
    uint64_t failuresTotal = 0;
};

// One entry of the host trace: the supplies, pins, delays, HostSet70 and
// the notifications, in call order.
struct TraceEntry {
    enum Kind : uint8_t {
        kSupply1, kSupply2, kSupply3, kPinSet, kPinConfigSet, kControlPinsSet, kDelay34, kDelay38,
        kHostSet70, kReadPhase, kBadBlockScan, kPowerState, kMisCompare,
    } kind;
    uint32_t a = 0, b = 0, c = 0;
    bool operator==(const TraceEntry&) const = default;
};

// Host faults on demand.
struct HostFaults {
    int64_t stopAfterChecks = -1;   // SysEvtChk answers stop after this many checks (-1: never)
    int64_t memFailAfter = -1;      // the Nth MemAlloc (1-based) fails (-1: never)
    bool miscompareStop = false;    // MisCompare always answers false
    // The front end's write-back of the device files (socket 1..4, 0: none):
    uint32_t writeFailSocket = 0;   // writing this socket's dump fails, as on a full disk
    uint32_t writePauseSocket = 0;  // the write-back waits before it replaces this socket's dump
    uint32_t writePauseSeconds = 30;
};

// What the sockets see of the host: the pins it drives and the supplies it
// applies. The platform connects the devices here.
class SocketLines {
public:
    // Every PinSet: the pin's name and level (0 low, 1 high).
    virtual void PinLevel(uint32_t pin, uint32_t level) = 0;
    // The settings of supplies 1 to 3 (0 = off), each time the host applies
    // them (a supply call with flag 1).
    virtual void Supplies(const uint16_t settings[3]) = 0;

protected:
    ~SocketLines() = default;
};

class SimHost final : public FlashProgAPI, private fpgasim::MassStorageStream {
public:
    explicit SimHost(fpgasim::SimFpga& fpga);
    ~SimHost();

    // ---- set-up (before the hand-over) ----
    SpecialFeatures& Features() { return m_features; }
    // Every Special Feature name the module asked for (set or not), with how
    // it asked: kAskedValue through SFValueGet, kAskedString through
    // SFStringGet (both bits when it used both).
    static constexpr uint8_t kAskedValue = 1, kAskedString = 2;
    const std::map<std::string, uint8_t>& FeaturesAsked() const { return m_featuresAsked; }
    // Sockets in the job (1..4); the others stay out. Drives the socket-mode register.
    void SocketsInJobSet(const std::vector<uint32_t>& sockets);
    void FaultsSet(const HostFaults& f) { m_faults = f; }
    void WorkSpaceSizeSet(uint32_t bytes) { m_workSpace.assign(bytes, 0); }
    // The whole image (the mass-storage stream is the same bytes).
    void ImageSet(std::vector<uint8_t> image);
    const std::vector<uint8_t>& Image() const { return m_image; }
    // The same bytes as the job's window lies over them (the job runner's;
    // its size stays as set).
    std::vector<uint8_t>& ImageWindow() { return m_image; }
    void HostQuery50Set(int v) { m_hostQuery50 = v; }
    // Block lists, one flag per block, all selected.
    void BlockListsReset(uint32_t blocks);
    void CurrentOpSet(uint32_t code) { m_currentOp[0] = code; }
    void JobTypeSet(uint32_t type) { m_jobType = type; }

    // ---- what the run left ----
    const SocketRecord& Socket(uint32_t socket) const { return m_sockets.at(socket - 1); }
    const std::vector<MisCompareReport>& Reports() const { return m_reports; }
    const std::vector<std::string>& EventLog() const { return m_eventLog; }
    const std::vector<TraceEntry>& Trace() const { return m_trace; }
    // Errors of the run the host found itself (a bad free, ...).
    const std::vector<std::string>& RunErrors() const { return m_runErrors; }
    size_t OutstandingBlocks() const;
    uint64_t OutstandingBytes() const;
    uint64_t Allocations() const { return m_allocCount; }
    bool BlockSelected(uint32_t list, uint32_t block) const;
    uint32_t Commits() const { return m_commits; }
    uint64_t MassStoragePosition() const { return m_msPosition; }
    // A sink for lines posted to the event log as they arrive (nullptr: none).
    void EventLogEcho(bool on) { m_echo = on; }
    // Called with each block the module asks about in the program list (progress).
    void ProgressSet(std::function<void(uint32_t)> f) { m_progress = std::move(f); }
    // Where pins and supplies go (nullptr: nowhere).
    void SocketLinesSet(SocketLines* lines) { m_lines = lines; }
    // The mass-storage stream is the image, its last partial block padded
    // with 0xFF up to a whole block of this many bytes.
    void StreamBlockBytesSet(uint64_t bytes) { m_streamBlockBytes = bytes; }
    uint32_t StreamRead(uint64_t pos, uint8_t* buf, uint32_t n) override;
    uint64_t StreamLeft(uint64_t pos) const override;
    uint64_t StreamPadded() const;  // the image padded to whole blocks with 0xFF

    // ---- ProgAPI ----
    void PowerSupply1Set(uint16_t setting, bool flag) override;
    void PowerSupply2Set(uint16_t setting, bool flag) override;
    void PowerSupply3Set(uint16_t setting, bool flag) override;
    uint32_t HostQuery3C() override;
    uint32_t GangSktBaseAddrGet() override;
    uint32_t CompareAddrGet() override;
    uint32_t CompareMaskAddrGet() override;

    // ---- FlashProgAPI ----
    void PinSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) override;
    int SysEvtChk() override;
    void PinConfigSet(uint32_t pin, uint32_t kind, bool on) override;
    void HostDelay34(uint32_t count) override;
    void HostDelay38(uint32_t count) override;
    const char* JobStringGet(uint32_t index) override;
    int HostQuery50(uint32_t query) override;
    uint32_t SingleSktBaseAddrGet() override;
    void ControlPinsSet(uint32_t count, uint32_t we, uint32_t re, uint32_t ale, uint32_t cle) override;
    bool MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t expected) override;
    bool BlockSelectGet(uint32_t list, uint32_t block) override;
    void BlockSelectSet(uint32_t list, uint32_t block, bool on) override;
    void HostSet70(uint32_t value) override;
    void* MemAlloc(uint32_t bytes) override;
    void MemFree(void* block) override;
    bool SFValueGet(const char* name, uint32_t* value) override;
    bool SFStringGet(const char* name, char** value, uint32_t* bytes) override;
    void EvtLogPost(const char* line) override;
    bool PinAvailable(uint32_t pin) override;
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) override;
    void SocketStateSet(uint32_t state, uint32_t socket) override;
    const uint32_t* CurrentOpGet() override;
    uint32_t SocketStateGet(uint32_t socket) override;
    uint32_t WorkSpaceGet(void** addr) override;
    uint32_t ImageBufGet(uint64_t offset, void* buf, uint32_t length) override;
    void ReadPhaseNotify(uint32_t phase) override;
    uint32_t RegAddrGet(uint32_t index) override;
    void BadBlockScanNotify(uint32_t phase) override;
    void PowerStateNotify(uint32_t on) override;
    void BlockSelectCommit() override;
    uint32_t JobTypeGet() override;
    bool MassStorageCtrl(uint32_t cmd, uint64_t* a, uint64_t* b, uint64_t* c) override;

private:
    void ActiveDutsUpdate();
    void Trace(TraceEntry::Kind kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
    void Delay(uint32_t count);
    void Supply(uint32_t which, uint16_t setting, bool apply);

    fpgasim::SimFpga& m_fpga;
    SpecialFeatures m_features;
    std::map<std::string, uint8_t> m_featuresAsked;
    HostFaults m_faults;
    std::array<SocketRecord, kSockets> m_sockets{};
    std::vector<MisCompareReport> m_reports;
    std::vector<std::string> m_eventLog;
    std::vector<TraceEntry> m_trace;
    std::vector<std::string> m_runErrors;
    std::unordered_map<void*, uint32_t> m_blocks;
    uint64_t m_allocCount = 0;
    int64_t m_checks = 0;
    std::vector<uint8_t> m_workSpace;
    std::vector<uint8_t> m_image;
    std::string m_imageSizeText;
    std::vector<bool> m_selected[2];
    uint32_t m_commits = 0;
    uint32_t m_currentOp[4] = {0, 0, 0, 0};
    uint32_t m_jobType = 0;
    int m_hostQuery50 = 0;
    uint64_t m_msPosition = 0;
    bool m_echo = false;
    SocketLines* m_lines = nullptr;
    std::function<void(uint32_t)> m_progress;
    uint16_t m_supplies[3] = {0, 0, 0};
    uint64_t m_streamBlockBytes = 64u * 2176u;
};

}  // namespace hostsim
