// The OTP area on a test-only record: two items, sectors 64 and 65 of the
// sector table after the 64 main blocks, item 0 at OTP block 1, page 3,
// column 0x10 and item 1 at block 0, page 0, column 0; 512 bytes each.
#include <gtest/gtest.h>

#include <cstring>

#include "board/console_sinks.h"
#include "support/fast_support.h"

namespace {

using fpgasim::FpgaKind;

constexpr uint32_t kItemBytes = 512;

struct OtpBench {
    fast::OtpRecord rec;
    std::unique_ptr<bench::Bench> b;
    std::unique_ptr<fast::OtpRig> rig;

    explicit OtpBench(fast::OtpRecord r = fast::DefaultOtpRecord(), FpgaKind kind = FpgaKind::Standard)
        : rec(std::move(r)) {
        fast::OtpSelect(rec);
        b = std::make_unique<bench::Bench>(&rec.device, kind);
        rig = std::make_unique<fast::OtpRig>(b->P(), fast::OtpConfigOf(rec));
    }
    ~OtpBench() { rig.reset(); }
    void Run(const std::vector<std::string>& jobs) {
        b->Host().SocketsInJobSet({1, 2, 3, 4});
        fast::RunOtp(*b, jobs);
    }
    fast::OtpNand& Otp(uint32_t s) { return rig->Socket(s); }
    uint64_t Block() const { return fast::BlockBytes(rec.device); }
};

// The main image of 64 blocks, then the OTP sectors' bytes; `blocks` whole
// blocks of the window in all (65: sector 65 lies outside the job's range).
std::vector<uint8_t> OtpImage(const bench::TestDevice& d, uint32_t blocks) {
    auto img = fast::Image(&d, 66);
    img.resize(blocks == 65 ? 64 * fast::BlockBytes(d) + 2 * kItemBytes : 65 * fast::BlockBytes(d) + 1);
    return img;
}

bool Holds(const uint8_t* page, uint32_t column, const uint8_t* bytes) {
    if (page == nullptr) return false;
    for (uint32_t i = 0; i < 2176; ++i) {
        const bool in = i >= column && i < column + kItemBytes;
        if (page[i] != (in ? bytes[i - column] : 0xFF)) return false;
    }
    return true;
}

struct JobRow {
    const char* name;
    uint32_t windowBlocks;  // 66: both items in range, 65: item 1 outside
    bool deselect65;
    bool item1Programmed;
};

TEST(FastOtp, ProgramVerifyReadOnEveryKind) {
    const JobRow rows[] = {
        {"both_items", 66, false, true},
        {"second_outside_the_range", 65, false, false},
        {"second_not_selected", 66, true, false},
    };
    for (const auto& row : rows) {
        for (FpgaKind kind : fast::kKinds) {
            SCOPED_TRACE(std::string(row.name) + " " + fast::KindName(kind));
            OtpBench t(fast::DefaultOtpRecord(), kind);
            const auto img = OtpImage(t.rec.device, row.windowBlocks);
            const uint8_t* item0 = img.data() + 64 * t.Block();
            const uint8_t* item1 = item0 + kItemBytes;
            t.b->Host().ImageSet(img);
            if (row.deselect65) t.b->Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 65, false);
            t.Run({"program", "verify"});
            ASSERT_TRUE(t.b->result.OperationsPassed()) << t.b->result.problem;
            for (uint32_t sk = 1; sk <= 4; ++sk) {
                SCOPED_TRACE(sk);
                fast::OtpNand& otp = t.Otp(sk);
                EXPECT_TRUE(Holds(otp.Page(1, 3), 0x10, item0));
                if (row.item1Programmed) EXPECT_TRUE(Holds(otp.Page(0, 0), 0, item1));
                else EXPECT_EQ(otp.Page(0, 0), nullptr);
                EXPECT_TRUE(otp.RuleBreaks().empty()) << "the host's wait covers the OTP program";
                EXPECT_FALSE(otp.InOtp()) << "the reset after the OTP step leaves the area";
                // Address style 5: column low, column high, three row bytes (block 1 page 3 = row 0x43).
                ASSERT_FALSE(otp.Addresses().empty());
                EXPECT_EQ(otp.Addresses()[0], (std::vector<uint8_t>{0x10, 0x00, 0x43, 0x00, 0x00}));
                EXPECT_EQ(fast::SkipLayoutDiff(t.b->P().Device(sk), img, 60, {}), "") << "the main array";
            }
            EXPECT_EQ(fast::Problems(*t.b), std::vector<std::string>{});

            // Read into a window of 0xFF bytes: the OTP items come back at their sectors.
            t.b->Host().ImageSet({});
            t.Run({"read"});
            ASSERT_TRUE(t.b->result.OperationsPassed());
            const auto& w = t.b->result.readWindow;
            ASSERT_GE(w.size(), 64 * t.Block() + 2 * kItemBytes);
            EXPECT_EQ(std::memcmp(w.data() + 64 * t.Block(), item0, kItemBytes), 0);
            const bool read1 = !row.deselect65;  // the read job's range is the whole table
            EXPECT_EQ(std::memcmp(w.data() + 64 * t.Block() + kItemBytes, item1, kItemBytes) == 0,
                      read1 && row.item1Programmed);
        }
    }
}

// A word of an OTP item that differs on socket 2: verify reports it at the
// item's OTP address plus the word, with the image word expected.
TEST(FastOtp, AVerifyDifferenceIsReportedAtItsOtpAddress) {
    OtpBench t;
    const auto img = OtpImage(t.rec.device, 66);
    t.b->Host().ImageSet(img);
    t.Run({"program"});
    ASSERT_TRUE(t.b->result.OperationsPassed());
    const uint8_t want = img[64 * t.Block() + 7];
    t.Otp(2).Damage(1, 3, 0x10 + 7, want == 0 ? 0 : want);  // clear the byte's set bits
    ASSERT_NE(t.Otp(2).Page(1, 3)[0x10 + 7], want);
    t.Run({"verify"});
    EXPECT_EQ(t.b->Op("verify")->result, 0);
    const uint32_t address = ((1u << 12) | 3u) + 0x10 + 7;
    EXPECT_EQ(fast::Failures(*t.b, 2),
              std::vector<std::string>{"op5@1." + std::to_string(address & 0xFFF) + "/" + std::to_string(want)});
    for (uint32_t sk : {1u, 3u, 4u}) EXPECT_EQ(t.b->Host().Socket(sk).failuresTotal, 0u);
}

struct BlankRow {
    const char* name;
    bool deselect65, force;
    size_t itemsChecked;
};

// The blank check takes the selected items, every item with "Force OTP
// Blank Check"; a word that is not blank fails at the item's OTP address.
TEST(FastOtp, BlankCheckOfTheItems) {
    const BlankRow rows[] = {
        {"selected", false, false, 2},
        {"one_not_selected", true, false, 1},
        {"one_not_selected_forced", true, true, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OtpBench t;
        if (row.deselect65) t.b->Host().BlockSelectSet(BLOCK_LIST_PROGRAM, 65, false);
        if (row.force) t.b->Set("Force OTP Blank Check", "1");
        console::Capture console;
        t.Run({"blank"});
        EXPECT_TRUE(t.b->result.OperationsPassed());
        for (uint32_t sk = 1; sk <= 4; ++sk) EXPECT_EQ(t.Otp(sk).Addresses().size(), row.itemsChecked) << sk;
        EXPECT_NE(console.Text().find("StdNand::BlankCheck()  BlankCheck OTP pages finished"), std::string::npos);
    }
    OtpBench t;
    t.Otp(3).Damage(0, 0, 5, 0x20);
    t.Run({"blank"});
    EXPECT_EQ(t.b->Op("blank")->result, 0);
    EXPECT_EQ(fast::Failures(*t.b, 3), std::vector<std::string>{"op1@0.5/65535"});
    for (uint32_t sk : {1u, 2u, 4u}) EXPECT_EQ(t.b->Host().Socket(sk).failuresTotal, 0u);
}

// The model holds OTP programs to the device's rules: a second program that
// needs a 0 bit back to 1 changes nothing and is a rule break.
TEST(FastOtp, ASecondProgramCannotSetBitsBack) {
    OtpBench t;
    auto img = OtpImage(t.rec.device, 66);
    t.b->Host().ImageSet(img);
    t.Run({"program"});
    ASSERT_TRUE(t.b->result.OperationsPassed());
    for (uint32_t i = 0; i < kItemBytes; ++i) img[64 * t.Block() + i] = static_cast<uint8_t>(~img[64 * t.Block() + i]);
    t.b->Host().ImageSet(img);
    t.Run({"program"});
    for (uint32_t sk = 1; sk <= 4; ++sk) {
        ASSERT_FALSE(t.Otp(sk).RuleBreaks().empty());
        EXPECT_EQ(t.Otp(sk).RuleBreaks()[0].kind, nandsim::RuleKind::ZeroToOne);
    }
}

struct ErrorRow {
    const char* name;
    NAND_OTP_Item item1;
    bool sectorFarOff;  // sector 65's bytes after the window
    const char* job;
    uint32_t code;
};

TEST(FastOtp, ItemsThatDoNotFitAreRefused) {
    const ErrorRow rows[] = {
        {"column_past_the_page", {65, 0, 0, 2176 - 100}, false, "program", 553},
        // The blank check takes a selected item whatever the job's range.
        {"sector_not_in_the_table", {66, 0, 0, 0}, false, "blank", 40},
        {"bytes_outside_the_window", {65, 0, 0, 0}, true, "program", 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fast::OtpRecord rec = fast::DefaultOtpRecord();
        rec.items[1] = row.item1;
        if (row.sectorFarOff) {
            const uint32_t at = static_cast<uint32_t>(70 * fast::BlockBytes(rec.device));
            rec.extraSectors[1] = DEVSECTOR{BeU32::of(at), BeU32::of(at + 511)};
        }
        OtpBench t(rec);
        t.b->Host().ImageSet(OtpImage(t.rec.device, 66));
        t.Run({row.job});
        const auto* op = t.b->Op(row.job);
        ASSERT_NE(op, nullptr);
        ASSERT_TRUE(op->error.has_value());
        EXPECT_EQ(op->error->code, row.code);
        EXPECT_EQ(t.b->Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
