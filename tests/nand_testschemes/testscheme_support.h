// What the test-scheme cases share: the module's life one step at a time in
// a host process, a host object that passes every call on to the simulated
// host with a hook where a case needs one, and readable forms of the host's
// call record.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "ProgAPI.h"
#include "StdNand.h"
#include "support/stdnand_bench.h"
#include "testschemes.h"

namespace ts {

// Passes every call to the simulated host; calls BadBlockScanNotify's hook
// first, so a case can change the devices at that moment.
class HookHost final : public FlashProgAPI {
public:
    explicit HookHost(FlashProgAPI& inner) : m_in(inner) {}
    std::function<void(uint32_t)> onScanNotify;

    void BadBlockScanNotify(uint32_t p) override {
        if (onScanNotify) onScanNotify(p);
        m_in.BadBlockScanNotify(p);
    }

    void PowerSupply1Set(uint16_t s, bool f) override { m_in.PowerSupply1Set(s, f); }
    void PowerSupply2Set(uint16_t s, bool f) override { m_in.PowerSupply2Set(s, f); }
    void PowerSupply3Set(uint16_t s, bool f) override { m_in.PowerSupply3Set(s, f); }
    uint32_t HostQuery3C() override { return m_in.HostQuery3C(); }
    uint32_t GangSktBaseAddrGet() override { return m_in.GangSktBaseAddrGet(); }
    uint32_t CompareAddrGet() override { return m_in.CompareAddrGet(); }
    uint32_t CompareMaskAddrGet() override { return m_in.CompareMaskAddrGet(); }
    void PinSet(uint32_t p, uint32_t l, uint32_t a, uint32_t b) override { m_in.PinSet(p, l, a, b); }
    int SysEvtChk() override { return m_in.SysEvtChk(); }
    void PinConfigSet(uint32_t p, uint32_t k, bool on) override { m_in.PinConfigSet(p, k, on); }
    void HostDelay34(uint32_t c) override { m_in.HostDelay34(c); }
    void HostDelay38(uint32_t c) override { m_in.HostDelay38(c); }
    const char* JobStringGet(uint32_t i) override { return m_in.JobStringGet(i); }
    int HostQuery50(uint32_t q) override { return m_in.HostQuery50(q); }
    uint32_t SingleSktBaseAddrGet() override { return m_in.SingleSktBaseAddrGet(); }
    void ControlPinsSet(uint32_t c, uint32_t we, uint32_t re, uint32_t ale, uint32_t cle) override {
        m_in.ControlPinsSet(c, we, re, ale, cle);
    }
    bool MisCompare(DEV_OP_E op, uint8_t m, uint32_t a, uint16_t e) override { return m_in.MisCompare(op, m, a, e); }
    bool BlockSelectGet(uint32_t l, uint32_t b) override { return m_in.BlockSelectGet(l, b); }
    void BlockSelectSet(uint32_t l, uint32_t b, bool on) override { m_in.BlockSelectSet(l, b, on); }
    void HostSet70(uint32_t v) override { m_in.HostSet70(v); }
    void* MemAlloc(uint32_t n) override { return m_in.MemAlloc(n); }
    void MemFree(void* b) override { m_in.MemFree(b); }
    bool SFValueGet(const char* n, uint32_t* v) override { return m_in.SFValueGet(n, v); }
    bool SFStringGet(const char* n, const char** t) override { return m_in.SFStringGet(n, t); }
    void EvtLogPost(const char* l) override { m_in.EvtLogPost(l); }
    bool PinAvailable(uint32_t p) override { return m_in.PinAvailable(p); }
    [[noreturn]] void ExceptionThrow(uint32_t c, uint16_t l, const char* f, const char* m) override {
        m_in.ExceptionThrow(c, l, f, m);
        std::abort();  // the inner host never returns either
    }
    void SocketStateSet(uint32_t st, uint32_t s) override { m_in.SocketStateSet(st, s); }
    const uint32_t* CurrentOpGet() override { return m_in.CurrentOpGet(); }
    uint32_t SocketStateGet(uint32_t s) override { return m_in.SocketStateGet(s); }
    uint32_t WorkSpaceGet(void** a) override { return m_in.WorkSpaceGet(a); }
    uint32_t ImageBufGet(uint64_t o, void* b, uint32_t n) override { return m_in.ImageBufGet(o, b, n); }
    void ReadPhaseNotify(uint32_t p) override { m_in.ReadPhaseNotify(p); }
    uint32_t RegAddrGet(uint32_t i) override { return m_in.RegAddrGet(i); }
    void PowerStateNotify(uint32_t on) override { m_in.PowerStateNotify(on); }
    void BlockSelectCommit() override { m_in.BlockSelectCommit(); }
    uint32_t JobTypeGet() override { return m_in.JobTypeGet(); }
    bool MassStorageCtrl(uint32_t c, uint64_t* a, uint64_t* b, uint64_t* d) override {
        return m_in.MassStorageCtrl(c, a, b, d);
    }

private:
    FlashProgAPI& m_in;
};

// The module loaded and handed over in a host process; `body` drives the
// algorithm's operations itself. With `host` the algorithm talks to that
// object instead of the simulated host.
struct Life {
    TWAlgorithm* alg = nullptr;
    StdNand* nand = nullptr;
};

inline void InProcess(bench::Bench& b, const std::function<void(Life&)>& body, FlashProgAPI* host = nullptr) {
    ModuleStaticsReset();
    osesim::Kernel kernel;
    const auto end = kernel.RunProcess("host", [&] {
        hostsim::ModuleSession s(kernel, b.Host());
        ASSERT_TRUE(s.HandOver()) << s.Problem();
        Life life;
        life.alg = s.Algorithm();
        if (host != nullptr) life.alg->ProgApiPtrSet(host);
        life.nand = dynamic_cast<StdNand*>(life.alg);
        ASSERT_NE(life.nand, nullptr);
        body(life);
        s.Destroy();
        s.Unload();
    });
    EXPECT_EQ(end.how, osesim::End::Normal) << end.what;
    for (const auto& e : kernel.Exceptions()) ADD_FAILURE() << e.process << ": " << e.what;
}

// The error an operation raised, if any.
inline std::optional<HostError> Raised(const std::function<void()>& op) {
    try {
        op();
    } catch (const HostError& e) {
        return e;
    }
    return std::nullopt;
}

// The job's window over a whole image, as the job runner gives it.
inline ImagePageInfo Window(std::vector<uint8_t>& image, uint32_t blockBytes = 64 * 2176) {
    ImagePageInfo info;
    info.beg_data_p = image.data();
    info.end_data_p = image.data() + image.size() - 1;
    info.beg_offset_lo = 0;
    info.first_sector = 0;
    info.num_sectors = static_cast<uint32_t>((image.size() + blockBytes - 1) / blockBytes);
    return info;
}

// The supplies, notifications and failure reports of the host's call record.
inline std::vector<std::string> Notifications(const hostsim::SimHost& h) {
    using T = hostsim::TraceEntry;
    std::vector<std::string> seen;
    for (const auto& e : h.Trace()) {
        switch (e.kind) {
            case T::kSupply1:
            case T::kSupply2:
            case T::kSupply3:
                if (e.b == 1) seen.push_back(e.a != 0 ? "supplies on" : "supplies off");
                break;
            case T::kPowerState: seen.push_back("power " + std::to_string(e.a)); break;
            case T::kBadBlockScan: seen.push_back("scan " + std::to_string(e.a)); break;
            case T::kMisCompare:
                seen.push_back("fail op " + std::to_string(e.a) + " mask " + std::to_string(e.b));
                break;
            default: break;
        }
    }
    return seen;
}

inline void NoRuleBreaks(bench::Bench& b) {
    for (uint32_t s = 1; s <= 4; ++s) {
        const auto& breaks = b.P().Device(s).RuleBreaks();
        EXPECT_TRUE(breaks.empty()) << "socket " << s << ": " << breaks.size() << " rule break(s), the first "
                                    << (breaks.empty() ? "" : nandsim::RuleKindName(breaks[0].kind)) << " at block "
                                    << (breaks.empty() ? 0 : breaks[0].block);
    }
}

inline size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

// Resets the test schemes' configurations around every case.
class SchemeCase : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
};

}  // namespace ts
