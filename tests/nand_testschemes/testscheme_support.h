// What the test-scheme cases share: the module's life one step at a time in
// a host process, a host object that passes every call on to the simulated
// host with a hook where a case needs one, and readable forms of the host's
// call record.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "LmEntry.h"
#include "ProgAPI.h"
#include "support/bbm_host_proxy.h"
#include "StdNand.h"
#include "support/stdnand_bench.h"
#include "testschemes.h"

namespace ts {

// Passes every call to the simulated host; calls BadBlockScanNotify's hook
// first, so a case can change the devices at that moment.
class HookHost final : public bbmtest::ForwardingHost {
public:
    explicit HookHost(FlashProgAPI& inner) : ForwardingHost(inner) {}
    std::function<void(uint32_t)> onScanNotify;

    void BadBlockScanNotify(uint32_t p) override {
        if (onScanNotify) onScanNotify(p);
        m_in.BadBlockScanNotify(p);
    }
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
