// The power-up scan in the scheme's own styles: the page-check style reads
// the pages and words the scheme names, the table style reads the scheme's
// table pages; "bad block detection" 2 falls back to the factory marks when
// the scheme has no table, 1 fails every socket in the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nand/faults.h"
#include "testscheme_support.h"

namespace {

using bench::Bench;
using ScanStyles = ts::SchemeCase;

struct StyleRow {
    const char* name;
    const char* detection;                 // "bad block detection"; nullptr: not set
    bool schemeHasTable;                   // the scheme can give its table
    std::vector<uint32_t> sockets;         // in the job
    std::vector<std::string> lines;        // event-log lines that must appear
    std::vector<std::string> absent;       // texts that must not appear
    bool failsWithOp7;                     // every socket in the job fails with operation 7
};

void ExpectStyleRow(Bench& b, const StyleRow& row) {
    for (const auto& l : row.lines) EXPECT_TRUE(b.Logged(l)) << "missing: " << l;
    for (const auto& l : row.absent) EXPECT_FALSE(b.Logged(l)) << "unexpected: " << l;
    const auto* up = b.Op("power_up");
    ASSERT_NE(up, nullptr);
    for (uint32_t s = 1; s <= 4; ++s) {
        const bool inJob = std::find(row.sockets.begin(), row.sockets.end(), s) != row.sockets.end();
        const auto& rec = b.Host().Socket(s);
        if (row.failsWithOp7 && inJob) {
            ASSERT_EQ(rec.failuresTotal, 1u) << "socket " << s;
            EXPECT_EQ(rec.failures[0].op, DEV_OP_BADBLOCK_AREA);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 0u);
        } else {
            EXPECT_EQ(rec.failuresTotal, 0u) << "socket " << s;
        }
    }
    if (row.failsWithOp7) {
        ASSERT_TRUE(up->error.has_value());
        EXPECT_EQ(up->error->code, 553u);
        EXPECT_EQ(up->error->message, "Unknown error calling BadBlockMemUpdate");
        // One report names every socket of the job at once.
        uint8_t mask = 0;
        for (uint32_t s : row.sockets) mask |= hostsim::SocketDutBit(s);
        ASSERT_FALSE(b.Host().Reports().empty());
        EXPECT_EQ(b.Host().Reports()[0].rawMask, mask);
    } else {
        EXPECT_FALSE(up->error.has_value()) << up->error->message;
        EXPECT_TRUE(b.result.OperationsPassed());
    }
    ts::NoRuleBreaks(b);
    EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    EXPECT_EQ(b.result.poolBlocksLeft, 0u);
}

// Page-check rows: socket 3's block 6 fails the check of page 3 (word 2050),
// socket 4's block 11 that of page 62 (word 0); socket 1's block 6 carries a
// factory mark, which only the default scan sees.
TEST_F(ScanStyles, PageCheckStyleFindsWhatTheSchemeNames) {
    const std::string kStyle = "BBM Use BBMARK_PAGECHECK BB mark style\n";
    const std::string kFallback = "Use BBMARK_DEFAULT BB mark style As error met\n";
    const std::string kFailed = "BB mark style As error met\n";
    const StyleRow rows[] = {
        {"detection_1", "1", true, {1, 2, 3, 4},
         {kStyle, "Skt1 bad blocks= < 0>", "Skt2 bad blocks= < 0>", "Skt3 bad blocks= < 1> 6,",
          "Skt4 bad blocks= < 1> 11,"},
         {"As error met"}, false},
        {"detection_2", "2", true, {1, 2, 3, 4},
         {kStyle, "Skt1 bad blocks= < 0>", "Skt3 bad blocks= < 1> 6,", "Skt4 bad blocks= < 1> 11,"},
         {"As error met"}, false},
        {"detection_2_no_table_falls_back", "2", false, {1, 2, 3, 4},
         {kStyle, kFallback, "Skt1 bad blocks= < 1> 6,", "Skt3 bad blocks= < 0>", "Skt4 bad blocks= < 0>"}, {},
         false},
        {"detection_1_no_table_fails_the_job", "1", false, {1, 2, 4}, {kStyle, kFailed}, {kFallback}, true},
        {"detection_0_default_scan", nullptr, true, {1, 2, 3, 4},
         {"Skt1 bad blocks= < 1> 6,", "Skt3 bad blocks= < 0>", "Skt4 bad blocks= < 0>"}, {"BBM Use", "As error met"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ts::Reset();
        ts::PageCheck().givesTable = row.schemeHasTable;
        Bench b;
        b.Set("Bad block handling type", std::to_string(ts::kPageCheckId));
        if (row.detection != nullptr) b.Set("bad block detection", row.detection);
        b.Host().SocketsInJobSet(row.sockets);
        std::vector<uint8_t> page(2176, 0xFF);
        page[2050] = 0x00;
        b.P().Device(3).PageLoad(6, 3, page.data());
        page.assign(2176, 0xFF);
        page[0] = 0x12;
        b.P().Device(4).PageLoad(11, 62, page.data());
        b.P().Device(1).FactoryBadSet(6);
        b.Run({"id"});
        ASSERT_TRUE(b.result.handedOver) << b.result.problem;
        ExpectStyleRow(b, row);
    }
}

// Table rows: a two-page table in block 2047, pages 5 and 6, on every socket
// (socket 1 lists 7 and 300 on its first page and 1000 on its second);
// socket 2's block 9 carries a factory mark, which only the default scan sees.
TEST_F(ScanStyles, TableStyleGivesTheTablesTheDevicesHold) {
    const std::string kStyle = "BBM Use BBMARK_TABLE BB mark style\n";
    const std::string kFallback = "Use BBMARK_DEFAULT BB mark style As error met\n";
    struct Row {
        StyleRow style;
        bool socket4WithoutTable;
    };
    const Row rows[] = {
        {{"detection_1", "1", true, {1, 2, 3, 4},
          {kStyle, "Skt1 bad blocks= < 3> 7, 300, 1000,", "Skt2 bad blocks= < 0>", "Skt3 bad blocks= < 1> 7,",
           "Skt4 bad blocks= < 1> 1500,"},
          {"As error met"}, false},
         false},
        {{"detection_2_no_table_falls_back", "2", false, {1, 2, 3, 4},
          {kStyle, kFallback, "Skt1 bad blocks= < 0>", "Skt2 bad blocks= < 1> 9,", "Skt3 bad blocks= < 0>",
           "Skt4 bad blocks= < 0>"},
          {}, false},
         true},
        {{"detection_1_no_table_fails_the_job", "1", false, {1, 2, 3, 4}, {kStyle, "BB mark style As error met\n"},
          {kFallback}, true},
         true},
        // A socket out of the job is not read: its missing table costs nothing.
        {{"missing_table_on_a_socket_out_of_the_job", "1", true, {1, 2, 3},
          {kStyle, "Skt1 bad blocks= < 3> 7, 300, 1000,", "Skt3 bad blocks= < 1> 7,", "Skt4 bad blocks= <disabled> "},
          {"As error met"}, false},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style.name);
        ts::Reset();
        Bench b;
        b.Set("Bad block handling type", std::to_string(ts::kTableId));
        b.Set("bad block detection", row.style.detection);
        b.Host().SocketsInJobSet(row.style.sockets);
        const std::vector<std::vector<uint16_t>> first = {{}, {7, 300}, {}, {7}, {1500}};  // by socket
        for (uint32_t s = 1; s <= 4; ++s) {
            if (s == 4 && row.socket4WithoutTable) continue;
            b.P().Device(s).PageLoad(2047, 5, ts::TablePage(first[s]).data());
            b.P().Device(s).PageLoad(2047, 6, ts::TablePage(s == 1 ? std::vector<uint16_t>{1000} : std::vector<uint16_t>{}).data());
        }
        b.P().Device(2).FactoryBadSet(9);
        b.Run({"id"});
        ASSERT_TRUE(b.result.handedOver) << b.result.problem;
        ExpectStyleRow(b, row.style);
    }
}

// A scheme's query naming a block or a page outside the device is refused
// with 40 before the read is addressed: a stuck-busy fault on the block the
// read would reach shows any access as a busy failure.
TEST_F(ScanStyles, QueryOutsideTheDeviceIsRefusedBeforeTheRead) {
    struct Row {
        const char* name;
        uint32_t scheme;
        std::function<void()> configure;
        const char* trap;  // a fault on socket 2 that an access would trip, or nullptr
    };
    const Row rows[] = {
        {"table_block_2048", ts::kTableId,
         [] {
             ts::Table().oddIndex = 0;
             ts::Table().oddBlock = 2048;
             ts::Table().oddPage = 0;
         },
         nullptr},
        {"table_page_64", ts::kTableId,
         [] {
             ts::Table().oddIndex = 0;
             ts::Table().oddBlock = 2046;
             ts::Table().oddPage = 64;
         },
         "stuck-busy:2047"},
        {"table_negative_block", ts::kTableId,
         [] {
             ts::Table().oddIndex = 0;
             ts::Table().oddBlock = -1;
             ts::Table().oddPage = 0;
         },
         nullptr},
        {"page_check_page_64", ts::kPageCheckId,
         [] {
             ts::PageCheck().oddBlock = 10;
             ts::PageCheck().oddPage = 64;
         },
         "stuck-busy:11"},
        {"page_check_negative_page", ts::kPageCheckId,
         [] {
             ts::PageCheck().oddBlock = 10;
             ts::PageCheck().oddPage = -1;
         },
         "stuck-busy:1033"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ts::Reset();
        row.configure();
        Bench b;
        b.Set("Bad block handling type", std::to_string(row.scheme));
        b.Set("bad block detection", "1");
        for (uint32_t s = 1; s <= 4; ++s) b.P().Device(s).PageLoad(2047, 5, ts::TablePage({}).data());
        if (row.trap != nullptr) b.P().Device(2).FaultAdd(nandsim::ParseFault(row.trap, b.P().Device(2).Geo()));
        b.Run({"id"});
        ASSERT_TRUE(b.result.handedOver) << b.result.problem;
        const auto* up = b.Op("power_up");
        ASSERT_NE(up, nullptr);
        ASSERT_TRUE(up->error.has_value());
        EXPECT_EQ(up->error->code, 40u) << up->error->message;
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
        ts::NoRuleBreaks(b);
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u) << "the scan's buffers go back";
        EXPECT_EQ(b.result.poolBlocksLeft, 0u);
    }
}

}  // namespace
