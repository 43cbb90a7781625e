// The mixed-style partition scheme (156) in whole jobs on a test-only record
// of 4096 blocks: the bad-block table written by a program job is read back
// at the next power-up, its second sector (blocks 2048 .. 4095) included,
// and takes the place of the factory-mark scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/console_sinks.h"
#include "support/partrest_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;

constexpr uint32_t kPages = 4;

bench::TestDevice Device4096() { return bench::ShippedPages(4096, kPages); }

// The last "Skt<socket> bad blocks=" line from `from` on.
std::string BadLine(const Bench& b, uint32_t socket, size_t from) {
    std::string last;
    const auto& log = b.platform->host.EventLog();
    const std::string head = "Skt" + std::to_string(socket) + " bad blocks=";
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].rfind(head, 0) == 0) last = log[i];
    return last;
}

void Prepare(Bench& b) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"Bad block handling type", "156"},
        {"QMP Partition 1 Start", "0"},    {"QMP Partition 1 End", "3"},
        {"QMP Partition 1 Length", "2"},   {"QMP Partition 1 Attribute", "0xFFFF0003"},
        {"QMP Partition 2 Start", "4"},    {"QMP Partition 2 End", "9"},
        {"QMP Partition 2 Length", "4"},
    };
    for (const auto& [k, v] : keys) b.Set(k, v);
    b.Host().ImageSet(partrestmodel::MakeImage(8, kPages));
}

TEST(MixedStyleJobs, TableReadBackCoversEveryBlockOfALargerDevice) {
    const auto d = Device4096();
    Bench b(&d);
    Prepare(b);
    const std::vector<uint32_t> bad[5] = {{}, {3000}, {1, 2500, 4095}, {}, {2048}};
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) ASSERT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;

    // A block gone bad since: the factory-mark scan would see it, the table
    // read back does not know it.
    b.P().Device(1).FactoryBadSet(3500);
    const size_t from = b.platform->host.EventLog().size();
    b.Set("bad block detection", "2");
    console::Capture console;
    b.Run({"verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
    EXPECT_NE(console.Text().find("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"), std::string::npos);
    // Socket 2's copy in its bad block 1 is no table; the copy in block 0 serves.
    EXPECT_NE(console.Text().find("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n"),
              std::string::npos);
    EXPECT_EQ(console.Text().find("ECC check error"), std::string::npos);
    for (size_t i = from; i < b.platform->host.EventLog().size(); ++i)
        EXPECT_EQ(b.platform->host.EventLog()[i].find("Use BBMARK_DEFAULT"), std::string::npos);
    EXPECT_EQ(BadLine(b, 1, from), "Skt1 bad blocks= < 1> 3000,");
    EXPECT_EQ(BadLine(b, 2, from), "Skt2 bad blocks= < 3> 1, 2500, 4095,");
    EXPECT_EQ(BadLine(b, 3, from), "Skt3 bad blocks= < 0>");
    EXPECT_EQ(BadLine(b, 4, from), "Skt4 bad blocks= < 1> 2048,");
}

}  // namespace
