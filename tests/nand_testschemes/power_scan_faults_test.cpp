// Scans that fail where the host or a device lets them down: a power-down
// re-scan without its host buffer, and a socket that hangs as the power-up
// scan begins.
#include <gtest/gtest.h>

#include "nand/faults.h"
#include "testscheme_support.h"

namespace {

using bench::Bench;
using ScanFaults = ts::SchemeCase;

// The page-check re-scan at power-down takes three host buffers; each
// refused in turn makes the re-scan a failed scan: the error is posted, no
// socket is compared or reported, and the power-down still ends with its
// notification and the supplies off. Between power-up and power-down socket
// 3's block 2 gets a mark the re-scan would report (the row without a
// refusal shows that it does).
TEST_F(ScanFaults, PowerDownRescanWithoutItsBufferReportsNothing) {
    struct Row {
        const char* name;
        int refused;        // the n-th host allocation of the power-down refused (0: none)
        const char* text;   // what the failed scan posts
    };
    const Row rows[] = {
        {"every_buffer_given", 0, nullptr},
        {"expected_data", 1, "NO enough memory for pcompdata"},
        {"mask", 2, "NO enough memory for pcompmask"},
        {"result", 3, "NO enough memory for pcompresult"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ts::Reset();
        Bench b;
        b.Set("Bad block handling type", std::to_string(ts::kPageCheckId));
        b.Set("bad block detection", "1");
        std::optional<HostError> downError;
        uint64_t allocsBefore = 0;
        ts::InProcess(b, [&](ts::Life& l) {
            l.alg->Initialize();
            l.alg->PowerUp();
            std::vector<uint8_t> page(2176, 0xFF);
            page[2050] = 0x00;
            b.P().Device(3).PageLoad(2, 3, page.data());
            allocsBefore = b.Host().Allocations();
            if (row.refused > 0)
                b.Host().FaultsSet(hostsim::HostFaults{-1, static_cast<int64_t>(allocsBefore) + row.refused, false});
            downError = ts::Raised([&] { l.alg->PowerDown(); });
            b.Host().FaultsSet(hostsim::HostFaults{});
        });
        EXPECT_FALSE(downError.has_value()) << downError->Message();
        EXPECT_GE(b.Host().Allocations(), allocsBefore + static_cast<uint64_t>(row.refused));
        const auto seen = ts::Notifications(b.Host());
        if (row.refused == 0) {
            const std::vector<std::string> want = {"supplies on", "power 1", "scan 0", "scan 1", "scan 0",
                                                   "scan 1",      "fail op 6 mask 2", "power 0", "supplies off"};
            EXPECT_EQ(seen, want);
            EXPECT_TRUE(b.Logged("Inconsistent Bad Block Info: Block 2 was 0x0, now it's 0x2\n"));
            EXPECT_EQ(b.Host().Socket(3).failuresTotal, 1u);
        } else {
            // The failed re-scan has no closing scan notification; the rest of the power-down follows.
            const std::vector<std::string> want = {"supplies on", "power 1", "scan 0", "scan 1",
                                                   "scan 0",      "power 0", "supplies off"};
            EXPECT_EQ(seen, want);
            const auto posted = b.Log(row.text);
            ASSERT_EQ(posted.size(), 1u) << "the error is posted once";
            EXPECT_NE(posted[0].find("553"), std::string::npos) << posted[0];
            EXPECT_FALSE(b.Logged("Inconsistent Bad Block Info"));
            for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
        }
        // The supplies end off: after the power-down's notification, each supply's last setting is 0.
        const auto& trace = b.Host().Trace();
        size_t off = trace.size();
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].kind == hostsim::TraceEntry::kPowerState && trace[i].a == 0) off = i;
        ASSERT_LT(off, trace.size());
        int supplies = 0;
        for (size_t i = off; i < trace.size(); ++i) {
            const auto k = trace[i].kind;
            if (k != hostsim::TraceEntry::kSupply1 && k != hostsim::TraceEntry::kSupply2 &&
                k != hostsim::TraceEntry::kSupply3)
                continue;
            ++supplies;
            EXPECT_EQ(trace[i].a, 0u);
        }
        EXPECT_EQ(supplies, 3);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
        ts::NoRuleBreaks(b);
    }
}

// Socket 2 (DUT 3) hangs the moment the host hears that the scan begins, so
// the scan's first reset times out on it. When the host answers the report
// with stop, the scan ends there: no closing scan notification, and the
// power-up raises 553. When the host goes on, the socket fails alone and the
// scan runs for the others.
TEST_F(ScanFaults, SocketHangingAtScanStart) {
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "host answers stop" : "host goes on");
        ts::Reset();
        Bench b;
        ts::HookHost proxy(b.Host());
        bool armed = true;
        proxy.onScanNotify = [&](uint32_t phase) {
            if (phase != 0 || !armed) return;
            armed = false;
            b.P().Device(2).FaultAdd(nandsim::ParseFault("stuck-busy", b.P().Device(2).Geo()));
        };
        if (stop) b.Host().FaultsSet(hostsim::HostFaults{-1, -1, true});
        std::optional<HostError> upError, downError;
        ts::InProcess(
            b,
            [&](ts::Life& l) {
                l.alg->Initialize();
                upError = ts::Raised([&] { l.alg->PowerUp(); });
                downError = ts::Raised([&] { l.alg->PowerDown(); });
            },
            &proxy);
        EXPECT_FALSE(armed) << "the scan notified its start";
        EXPECT_FALSE(downError.has_value());
        const auto& rec = b.Host().Socket(2);
        ASSERT_EQ(rec.failuresTotal, 1u);
        EXPECT_EQ(rec.failures[0].op, READ);
        EXPECT_EQ(rec.failures[0].address, 0u);
        EXPECT_EQ(rec.failures[0].expected, 0u);
        for (uint32_t s : {1u, 3u, 4u}) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
        const auto seen = ts::Notifications(b.Host());
        if (stop) {
            ASSERT_TRUE(upError.has_value());
            EXPECT_EQ(upError->Code(), 553u);
            EXPECT_EQ(upError->Message(), "Unknown error calling BadBlockMemUpdate");
            const std::vector<std::string> want = {"supplies on", "power 1", "scan 0",  "fail op 6 mask 4",
                                                   "scan 0",      "scan 1",  "power 0", "supplies off"};
            EXPECT_EQ(seen, want);
        } else {
            EXPECT_FALSE(upError.has_value()) << upError->Message();
            const std::vector<std::string> want = {"supplies on", "power 1", "scan 0",  "fail op 6 mask 4", "scan 1",
                                                   "scan 0",      "scan 1",  "power 0", "supplies off"};
            EXPECT_EQ(seen, want);
            EXPECT_TRUE(b.Logged("Skt2 bad blocks= <disabled> "));
            EXPECT_TRUE(b.Logged("Skt1 bad blocks= < 0>"));
        }
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
    }
}

}  // namespace
