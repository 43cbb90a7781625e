// Power-up, the bad-block scan, the ID check and power-down on four simulated
// sockets, checking what each socket reports and what the host was told.
#include <gtest/gtest.h>

#include <functional>

#include "LmEntry.h"
#include "board/console_sinks.h"
#include "nand/faults.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;

// Plant faults before Run: the job powers the devices up and already checks them there.
void Fault(Bench& b, uint32_t socket, const char* text) {
    b.P().Device(socket).FaultAdd(nandsim::ParseFault(text, b.P().Device(socket).Geo()));
}

// Also used where a socket is meant to fail, because the other devices, and the failing one, must
// still be driven by the rules.
void NoRuleBreaks(Bench& b) {
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_TRUE(b.P().Device(s).RuleBreaks().empty()) << "socket " << s;
}

// ---------------------------------------------------------------- ID check

struct IdRow {
    const char* name;
    // Used only when `fault` is set; a row without a fault expects all four sockets to fail.
    uint32_t socket;  // the socket with the fault
    // nullptr means healthy devices: then the features ask for an ID that the devices do not have.
    const char* fault;
    std::vector<std::pair<std::string, std::string>> features;
    uint32_t address;
    uint16_t expected;
};

TEST(StdNandIdCheck, EachFailingSocketFailsAloneWithItsAddress) {
    const IdRow rows[] = {
        {"maker_code_socket1", 1, "id:0xEC", {}, 0, 0x00AD},
        {"maker_code_socket2", 2, "id:0xEC", {}, 0, 0x00AD},
        {"maker_code_socket3", 3, "id:0x2C", {}, 0, 0x00AD},
        {"maker_code_socket4", 4, "id:0x98", {}, 0, 0x00AD},
        {"second_extra_id",
         4,
         nullptr,
         {{"extra ID: check extra IDs", "2"}, {"extra ID: 1th ID value", "0x10"}, {"extra ID: 2th ID value", "0x94"}},
         0xED01,
         0x94},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b;
        if (row.fault != nullptr) Fault(b, row.socket, row.fault);
        for (const auto& [k, v] : row.features) b.Set(k, v);
        b.Run({"id"});
        // Without the hand-over no job ran, and the records read below would say nothing about the
        // ID check.
        ASSERT_TRUE(b.result.handedOver);
        for (uint32_t s = 1; s <= 4; ++s) {
            const auto& rec = b.Host().Socket(s);
            if (row.fault == nullptr) {
                // The extra ID fails every socket at the same byte.
                ASSERT_EQ(rec.failuresTotal, 1u) << s;
                EXPECT_EQ(rec.failures[0].address, row.address);
                EXPECT_EQ(rec.failures[0].expected, row.expected);
                continue;
            }
            if (s == row.socket) {
                // At least one, because only the first record is pinned down; later reports of the
                // same socket are allowed.
                ASSERT_GE(rec.failuresTotal, 1u);
                EXPECT_EQ(rec.failures[0].op, DEV_OP_IDCHECK);
                EXPECT_EQ(rec.failures[0].address, row.address);
                EXPECT_EQ(rec.failures[0].expected, row.expected);
            } else {
                EXPECT_EQ(rec.failuresTotal, 0u) << "socket " << s << " passes";
            }
        }
        // The summary line names the failed sockets, so it is compared in full, with the closing
        // comma and blank. That also shows that no second socket was added to it.
        if (row.fault != nullptr) {
            const auto lines = b.Log("StdNand::IDCheckLoop(): failed on socket(s): ");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "StdNand::IDCheckLoop(): failed on socket(s): " + std::to_string(row.socket) + ", ");
            EXPECT_EQ(b.Op("id")->result, 0) << "sockets are left";
        }
        NoRuleBreaks(b);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

TEST(StdNandIdCheck, HealthyLoopPostsOnlyItsCount) {
    Bench b;
    b.Run({"id"});
    EXPECT_TRUE(b.result.OperationsPassed());
    // One matching line in all, and the next check says which: a healthy loop must not post
    // failure lines beside its count.
    EXPECT_EQ(b.Log("IDCheckLoop").size(), 1u);
    EXPECT_TRUE(b.Logged("StdNand::IDCheckLoop: count = 256"));
    NoRuleBreaks(b);
}

TEST(StdNandIdCheck, NoSocketLeftIsNoPass) {
    Bench b;
    for (uint32_t s = 1; s <= 4; ++s) Fault(b, s, "id:0x01");
    b.Run({"id"});
    // The job may end before the operation is run, so a missing record is accepted. If it did run,
    // it must not report a pass.
    const auto* id = b.Op("id");
    // Every socket failed the power-up loop: nothing is left to check.
    if (id != nullptr) {
        EXPECT_EQ(id->result, 1);
    }
    // Holds on both paths: each socket must carry a failure of its own, whether or not the
    // operation was reached.
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_GE(b.Host().Socket(s).failuresTotal, 1u);
}

TEST(StdNandIdCheck, StuckAndEmptySocketsFailAloneAndNothingHangs) {
    // Both faults leave a device that never answers properly, so reaching the checks below already
    // shows that the waits end.
    for (const char* fault : {"stuck-busy", "no-device"}) {
        SCOPED_TRACE(fault);
        Bench b;
        Fault(b, 1, fault);
        b.Run({"id"});
        ASSERT_TRUE(b.result.handedOver);
        EXPECT_GE(b.Host().Socket(1).failuresTotal, 1u);
        for (uint32_t s = 2; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
        // Three sockets are left, so the operation itself still succeeds.
        EXPECT_EQ(b.Op("id")->result, 0);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

// ---------------------------------------------------------------- scan

struct ScanRow {
    const char* name;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> bad;  // socket, factory bad blocks
    std::vector<std::pair<std::string, std::string>> features;
    std::vector<std::string> lines;      // "Skt%d bad blocks= " lines expected
    std::vector<uint32_t> failSockets;   // sockets failed by the scheme, operation 6
};

TEST(StdNandScan, FactoryMarksPerSocketReachTheScheme) {
    // The limit row sets 1 allowed block: socket 2 with two bad blocks fails, socket 3 with
    // exactly one passes. In the last row a single bad block is enough to fail socket 4, because
    // it is block 0.
    const ScanRow rows[] = {
        {"none", {}, {}, {"Skt1 bad blocks= < 0>", "Skt4 bad blocks= < 0>"}, {}},
        {"block_on_one_socket", {{2, {7}}}, {}, {"Skt2 bad blocks= < 1> 7,", "Skt3 bad blocks= < 0>"}, {}},
        {"same_block_two_sockets", {{1, {5, 77}}, {3, {5}}}, {},
         {"Skt1 bad blocks= < 2> 5, 77,", "Skt3 bad blocks= < 1> 5,"}, {}},
        {"max_allowed_per_socket", {{2, {5, 6}}, {3, {9}}}, {{"BB: max allowed", "1"}},
         {"Skt3 bad blocks= < 1> 9,"}, {2}},
        {"block_0_bad", {{4, {0}}}, {}, {}, {4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b;
        for (const auto& [s, blocks] : row.bad)
            for (uint32_t blk : blocks) b.P().Device(s).FactoryBadSet(blk);
        for (const auto& [k, v] : row.features) b.Set(k, v);
        // The scan belongs to power-up, so the short ID job is enough to run it; nothing has to be
        // programmed.
        b.Run({"id"});
        ASSERT_TRUE(b.result.handedOver);
        // Only the lines listed are required; a row need not name all four sockets.
        for (const auto& l : row.lines) EXPECT_TRUE(b.Logged(l)) << l;
        for (uint32_t s = 1; s <= 4; ++s) {
            const bool fails = std::find(row.failSockets.begin(), row.failSockets.end(), s) != row.failSockets.end();
            const auto& rec = b.Host().Socket(s);
            // Exactly one report for a failing socket and none for the others, so a scheme that
            // fails its neighbours is caught too.
            EXPECT_EQ(rec.failuresTotal, fails ? 1u : 0u) << s;
            if (fails && rec.failuresTotal > 0) {
                EXPECT_EQ(rec.failures[0].op, READ);
                EXPECT_EQ(rec.failures[0].expected, 1);
            }
        }
        NoRuleBreaks(b);
    }
}

TEST(StdNandScan, MarkPageFlagsAndZeroMeansBad) {
    // Mark pages 0 and 63 (flags 0x40 and 0x10): a mark written only into page
    // 63 is found; with flag 0x80 a mark of 0x00 means bad and anything else good.
    bench::TestDevice dev = bench::Shipped();
    // 0x50 is 0x40 | 0x10, without 0x80. It has to be set before the bench is built from this
    // description.
    dev.parms.devFlags = BeU32::of(0x50);
    Bench b(&dev);
    std::vector<uint8_t> page(2176, 0xFF);
    // Neither 0x00 nor 0xFF: without flag 0x80 such a value still counts as a mark.
    page[2048] = 0x12;
    // Page 0 of block 9 stays erased, so a scan that looked only at the first mark page would call
    // the block good.
    b.P().Device(3).PageLoad(9, 63, page.data());
    b.Run({"id"});
    EXPECT_TRUE(b.Logged("Skt3 bad blocks= < 1> 9,"));
    EXPECT_TRUE(b.Logged("Skt1 bad blocks= < 0>"));
    NoRuleBreaks(b);
}

TEST(StdNandScan, FillZerosIntoInitialBadBlocksOnTheirSocketsOnly) {
    Bench b;
    b.P().Device(2).FactoryBadSet(12);
    b.Set("Fill00 to Initial BB", "1");
    // A single image block keeps the data far from block 12, so whatever is found there comes from
    // the fill.
    b.Host().ImageSet(bench::PatternImage(1));
    b.Run({"program"});
    ASSERT_FALSE(b.Op("initialize")->error.has_value());
    for (uint32_t p = 0; p < 2; ++p) {
        const uint8_t* pg = b.P().Device(2).Page(12, p);
        ASSERT_NE(pg, nullptr);
        // All 2176 bytes are compared, main and spare area, not just the mark byte.
        EXPECT_TRUE(std::all_of(pg, pg + 2176, [](uint8_t v) { return v == 0; })) << "page " << p;
        EXPECT_EQ(b.P().Device(1).Page(12, p), nullptr) << "another socket's block stays erased";
    }
    NoRuleBreaks(b);
}

// ---------------------------------------------------------------- power-up order

TEST(StdNandPowerUp, TheHostIsToldInOrder) {
    Bench b;
    // Socket 2 drops out at the ID check of power-up, before any scan is announced.
    Fault(b, 2, "id:0xEC");
    // Blocks 100 to 140 are 41 bad blocks, more than socket 4 may have, whereas the two on socket
    // 3 are within the limit.
    for (uint32_t blk = 100; blk < 141; ++blk) b.P().Device(4).FactoryBadSet(blk);
    b.P().Device(3).FactoryBadSet(5);
    b.P().Device(3).FactoryBadSet(77);
    b.Run({"id"});
    using T = hostsim::TraceEntry;
    std::vector<std::string> seen;
    // Turns the host's trace into short words and drops the other kinds of entry, so the order can
    // be compared as one list.
    for (const auto& e : b.Host().Trace()) {
        switch (e.kind) {
            case T::kSupply1: case T::kSupply2: case T::kSupply3:
                // Only entries whose b is 1 are kept, which leaves one line for each switching of
                // the supplies.
                if (e.b == 1) seen.push_back(e.a != 0 ? "supplies on" : "supplies off");
                break;
            case T::kPowerState: seen.push_back("power " + std::to_string(e.a)); break;
            case T::kBadBlockScan: seen.push_back("scan " + std::to_string(e.a)); break;
            case T::kMisCompare: seen.push_back("fail op " + std::to_string(e.a) + " mask " + std::to_string(e.b)); break;
            default: break;
        }
    }
    // Power goes on after the supplies and off before them. The ID failure has mask 4 (socket 2)
    // and comes before the scan; the failure with mask 1 (socket 4) follows the first scan's end.
    // Comparing whole lists also catches an extra or repeated event.
    const std::vector<std::string> want = {"supplies on", "power 1",  "fail op 0 mask 4", "scan 0", "scan 1",
                                           "fail op 6 mask 1", "scan 0", "scan 1", "power 0", "supplies off"};
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(b.Logged("To many bad blocks on Skt4, need:42 blocks"));
    EXPECT_TRUE(b.Logged("Skt3 bad blocks= < 2> 5, 77,"));
    EXPECT_EQ(b.Host().Socket(3).failuresTotal, 0u);
}

// Power up, let `between` change the devices, power down; in a host process.
void PowerCycle(Bench& b, const std::function<void()>& between) {
    // Module statics outlive a bench, so state from an earlier cycle in this process has to be
    // cleared first.
    ModuleStaticsReset();
    osesim::Kernel kernel;
    kernel.RunProcess("host", [&] {
        hostsim::ModuleSession s(kernel, b.Host());
        // A failed ASSERT inside the lambda ends only this process function; the caller goes on to
        // its own checks.
        ASSERT_TRUE(s.HandOver());
        TWAlgorithm* a = s.Algorithm();
        a->Initialize();
        a->PowerUp();
        // Placed after the scan of power-up and before the comparison at power-down, so a change
        // made here looks like a mark that appeared during the job.
        between();
        a->PowerDown();
        // The algorithm object comes from the module, so it is destroyed before the module is
        // unloaded. `a` must not be used after this line.
        s.Destroy();
        s.Unload();
    });
}

TEST(StdNandPowerDown, AChangedMarkFailsItsSocket) {
    struct Row {
        const char* name;
        bool check;
        std::vector<uint32_t> sockets;
        bool reported;
    };
    // The same change is made on socket 3 each time. It is reported only if the check is on and
    // the socket takes part in the job.
    const Row rows[] = {{"reported", true, {1, 2, 3, 4}, true},
                        {"check_off", false, {1, 2, 3, 4}, false},
                        {"socket_out_of_the_job", true, {1, 2, 4}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bench b;
        if (!row.check) b.Set("Check BB Marker In DataFile", "0");
        b.Host().SocketsInJobSet(row.sockets);
        std::vector<uint8_t> page(2176, 0xFF);
        page[2048] = 0x00;
        // Block 9 was good at power-up; this gives it a mark in page 0 behind the algorithm's
        // back.
        PowerCycle(b, [&] { b.P().Device(3).PageLoad(9, 0, page.data()); });
        // The values are masks of the sockets on which the block is bad: none at first, then bit
        // 1, which is socket 3.
        const bool logged = b.Logged("Inconsistent Bad Block Info: Block 9 was 0x0, now it's 0x2\n");
        EXPECT_EQ(logged, row.reported);
        const auto& rec = b.Host().Socket(3);
        EXPECT_EQ(rec.failuresTotal, row.reported ? 1u : 0u);
        if (row.reported && rec.failuresTotal > 0) {
            EXPECT_EQ(rec.failures[0].op, READ);
        }
        // Covers all rows: the changed mark must not be charged to a socket whose block 9 is still
        // good.
        for (uint32_t s : {1u, 2u, 4u}) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
