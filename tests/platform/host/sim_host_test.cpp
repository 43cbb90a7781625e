// The simulated host: Special Features, failure reports, socket states,
// memory tracking.
#include <gtest/gtest.h>

#include "host/job_runner.h"
#include "support/after_job_check.h"
#include "host/special_features.h"

namespace {

using hostsim::SpecialFeatures;

// ---------------------------------------------------------------- Special Features

struct NumberRow {
    const char* text;
    bool ok;
    uint32_t value;
};

TEST(SpecialFeaturesTest, Numbers) {
    const NumberRow rows[] = {
        {"0", true, 0},          {"42", true, 42},          {" 7 ", true, 7},       {"0x1F", true, 31},
        {"0XfF", true, 255},     {"4294967295", true, ~0u}, {"0xFFFFFFFF", true, ~0u},
        {"4294967296", false, 0}, {"0x100000000", false, 0}, {"-1", false, 0},      {"", false, 0},
        {"0x", false, 0},        {"12abc", false, 0},       {"1.5", false, 0},      {"abc", false, 0},
    };
    for (const auto& r : rows) {
        const auto v = SpecialFeatures::ParseNumber(r.text);
        EXPECT_EQ(v.has_value(), r.ok) << "'" << r.text << "'";
        if (r.ok && v) {
            EXPECT_EQ(*v, r.value) << r.text;
        }
    }
}

TEST(SpecialFeaturesTest, TextCommentsTrimmingAndSetWins) {
    SpecialFeatures f;
    EXPECT_EQ(*f.Text("Bad block handling type"), "1") << "the host database default";
    f.ParseText("# settings\n\n  BB: max allowed = 0x28  # forty\r\nName With Spaces=some text\n"
                "Bad block handling type=6\nEmpty=\n",
                "a.txt");
    f.ParseAssignment("Bad block handling type = 26", "--set");
    // Only a '#' that starts a line opens a comment: a trailing one is text of the value.
    EXPECT_EQ(*f.Text("BB: max allowed"), "0x28  # forty");
    EXPECT_EQ(*f.Text("Name With Spaces"), "some text");
    EXPECT_EQ(*f.Text("Empty"), "");
    EXPECT_EQ(*f.Text("Bad block handling type"), "26");
    EXPECT_EQ(f.Text("Missing"), nullptr);
}

TEST(SpecialFeaturesTest, HashStartsACommentOnlyAtTheStartOfALine) {
    struct Row {
        const char* name;
        const char* text;      // a settings file; nullptr: none
        const char* assign;    // a --set; nullptr: none
        const char* key;
        const char* want;      // nullptr: not set
    };
    const Row rows[] = {
        {"key with '#' from a file", "iMX FW Starting Block #=6\n", nullptr, "iMX FW Starting Block #", "6"},
        {"key with '#' from --set", nullptr, "Kernel Block # = 3", "Kernel Block #", "3"},
        {"comment line", "# Kernel Block #=3\n", nullptr, "Kernel Block #", nullptr},
        {"indented comment line", "   \t# A=1\n", nullptr, "A", nullptr},
        {"trailing '#' on a number", "BB: max allowed=0x28  # note\n", nullptr, "BB: max allowed", "0x28  # note"},
        {"'#' inside a value", "Name=a#b\n", nullptr, "Name", "a#b"},
    };
    for (const Row& r : rows) {
        SpecialFeatures f;
        if (r.text != nullptr) f.ParseText(r.text, "s.txt");
        if (r.assign != nullptr) f.ParseAssignment(r.assign, "--set");
        const std::string* got = f.Text(r.key);
        if (r.want == nullptr) {
            EXPECT_EQ(got, nullptr) << r.name;
        } else {
            ASSERT_NE(got, nullptr) << r.name;
            EXPECT_EQ(*got, r.want) << r.name;
        }
    }
}

TEST(SpecialFeaturesTest, MalformedLinesAreRefusedNamingSourceAndLine) {
    const std::pair<const char*, const char*> rows[] = {
        {"A=1\nno equals sign\n", "f.txt:2: expected Name=value"},
        {"=5\n", "f.txt:1: empty name before '='"},
        {"A=1\nB=hex:123\n", "f.txt:2: hex: value needs pairs of hex digits"},
        {"A=1\nB=hex:4G\n", "f.txt:2: hex: value holds a character that is not a hex digit"},
    };
    for (const auto& [text, want] : rows) {
        SpecialFeatures f;
        try {
            f.ParseText(text, "f.txt");
            ADD_FAILURE() << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0u) << e.what();
        }
        EXPECT_EQ(f.Text("A"), nullptr) << "nothing is taken from a refused text";
    }
}

TEST(SimHostTest, SfValueGetRaisesForAValueThatIsNotANumber) {
    hostsim::Platform p;
    p.host.Features().Set("BB: max allowed", "forty");
    p.host.Features().Set("Verify Level", "0x64");
    uint32_t v = 0;
    EXPECT_TRUE(p.host.SFValueGet("Verify Level", &v));
    EXPECT_EQ(v, 100u);
    EXPECT_TRUE(p.host.SFValueGet("Bad block handling type", &v));
    EXPECT_EQ(v, 1u);
    v = 9;
    EXPECT_FALSE(p.host.SFValueGet("Not set", &v));
    EXPECT_EQ(v, 9u);
    try {
        p.host.SFValueGet("BB: max allowed", &v);
        ADD_FAILURE();
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE);
        EXPECT_NE(e.Message().find("\"BB: max allowed\""), std::string::npos) << e.Message();
    }
    char* text = nullptr;
    uint32_t bytes = 0;
    EXPECT_TRUE(p.host.SFStringGet("BB: max allowed", &text, &bytes));
    EXPECT_STREQ(text, "forty");
    EXPECT_EQ(bytes, 5u);
    p.host.MemFree(text);
}

// A value is a host block of its bytes plus a closing 0 that the caller gives
// back; "hex:" values are their bytes, zeros included.
struct StringRow {
    const char* setting;
    std::string bytes;
};

TEST(SimHostTest, SfStringGetHandsOutAHostBlockOfTheValuesBytes) {
    const StringRow rows[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"hex:", ""},
        {"hex:00FF42", std::string("\x00\xFF\x42", 3)},
        {"hex:4a4B", "JK"},
        {"HEX:41", "HEX:41"},  // only the lower-case prefix is the byte form
        {"0x41", "0x41"},
    };
    for (const auto& r : rows) {
        hostsim::Platform p;
        p.host.Features().ParseText(std::string("Name=") + r.setting + "\n", "f.txt");
        char* value = nullptr;
        uint32_t bytes = 99;
        ASSERT_TRUE(p.host.SFStringGet("Name", &value, &bytes)) << r.setting;
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::string(value, bytes), r.bytes) << r.setting;
        EXPECT_EQ(value[bytes], '\0') << "a closing 0 after the bytes";
        EXPECT_EQ(p.host.OutstandingBlocks(), 1u) << "the value is a tracked host block";
        p.host.MemFree(value);
        EXPECT_EQ(p.host.OutstandingBlocks(), 0u);
        EXPECT_TRUE(p.host.RunErrors().empty());
    }
}

TEST(SimHostTest, SfStringGetValueNotGivenBackIsALeakAndUnsetGivesNothing) {
    hostsim::Platform p;
    p.host.Features().Set("Name", "abc");
    char* value = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(p.host.SFStringGet("Name", &value, &bytes));
    EXPECT_EQ(p.host.OutstandingBlocks(), 1u);
    EXPECT_EQ(p.host.OutstandingBytes(), 4u);
    EXPECT_EQ(afterjob::HostMemoryProblems(p).size(), 1u) << "the after-job check reports it";
    p.host.MemFree(value);
    EXPECT_TRUE(afterjob::HostMemoryProblems(p).empty());

    value = reinterpret_cast<char*>(&bytes);
    bytes = 7;
    EXPECT_FALSE(p.host.SFStringGet("Not set", &value, &bytes));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(p.host.OutstandingBlocks(), 0u);

    hostsim::HostFaults f;
    f.memFailAfter = static_cast<int64_t>(p.host.Allocations()) + 1;
    p.host.FaultsSet(f);
    try {
        p.host.SFStringGet("Name", &value, &bytes);
        ADD_FAILURE() << "no memory for the value";
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), ERR_WORKSPACE);
        EXPECT_NE(e.Message().find("\"Name\""), std::string::npos) << e.Message();
    }
    EXPECT_EQ(p.host.OutstandingBlocks(), 0u);
}

TEST(SimHostTest, SettingsFileKeysWithHashAndTrailingCommentsReachTheModule) {
    hostsim::Platform p;
    p.host.Features().ParseText("# the boot layout\niMX FW Starting Block #=6\nBB: max allowed=0x28  # note\n",
                                "s.txt");
    uint32_t v = 0;
    EXPECT_TRUE(p.host.SFValueGet("iMX FW Starting Block #", &v));
    EXPECT_EQ(v, 6u);
    try {
        p.host.SFValueGet("BB: max allowed", &v);
        ADD_FAILURE() << "a trailing comment on a number is no silent value";
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), ERR_SPECIAL_FEATURE);
        EXPECT_NE(e.Message().find("\"BB: max allowed\" is not a number: '0x28  # note'"), std::string::npos)
            << e.Message();
    }
}

// ---------------------------------------------------------------- failure reports

struct MaskRow {
    uint8_t mask;
    std::vector<uint32_t> sockets;  // taken out, in the order reported
};

TEST(SimHostTest, MisCompareMasksBecomeSockets) {
    const MaskRow rows[] = {{0x1, {4}}, {0x8, {1}}, {0xA, {3, 1}}, {0x44, {2}}, {0xFF, {4, 3, 2, 1}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mask));
        hostsim::Platform p;
        const bool goOn = p.host.MisCompare(DEV_OP_PROGRAM, row.mask, (5u << 12) | 8, 0xC0);
        ASSERT_EQ(p.host.Reports().size(), 1u);
        EXPECT_EQ(p.host.Reports()[0].rawMask, row.mask);
        uint8_t left = 0xF;
        for (uint32_t s = 1; s <= 4; ++s) {
            const bool failed = std::find(row.sockets.begin(), row.sockets.end(), s) != row.sockets.end();
            const auto& rec = p.host.Socket(s);
            EXPECT_EQ(rec.failuresTotal, failed ? 1u : 0u) << s;
            EXPECT_EQ(p.host.SocketStateGet(s), failed ? SKT_STATE_OUT : SKT_STATE_ACTIVE) << s;
            if (failed) {
                left &= static_cast<uint8_t>(~hostsim::SocketDutBit(s));
                EXPECT_EQ(rec.failures[0].block, 5u);
                EXPECT_EQ(rec.failures[0].page, 8u);
                EXPECT_EQ(rec.failures[0].expected, 0xC0);
                EXPECT_EQ(rec.failures[0].op, DEV_OP_PROGRAM);
            }
        }
        EXPECT_EQ(p.fpga.ActiveDuts(), left) << "the socket-mode register follows";
        EXPECT_EQ(goOn, left != 0);
    }
}

TEST(SimHostTest, AThousandFailuresKeptAndAllCounted) {
    hostsim::Platform p;
    for (uint32_t i = 0; i < 1001; ++i) EXPECT_TRUE(p.host.MisCompare(DEV_OP_VERIFY, 0x2, i << 12, 1));
    const auto& rec = p.host.Socket(3);
    EXPECT_EQ(rec.failures.size(), 1000u);
    EXPECT_EQ(rec.failuresTotal, 1001u);
    EXPECT_EQ(rec.failures.back().block, 999u);
}

TEST(SimHostTest, MisCompareCanBeMadeToStop) {
    hostsim::Platform p;
    p.host.FaultsSet(hostsim::HostFaults{-1, -1, true});
    EXPECT_FALSE(p.host.MisCompare(DEV_OP_PROGRAM, 0x1, 0, 0));
}

TEST(SimHostTest, SocketStatesFollowTheModuleAndTheJob) {
    hostsim::Platform p;
    p.host.SocketsInJobSet({1, 2, 4});
    EXPECT_EQ(p.fpga.ActiveDuts(), 0xD);  // DUTs 4, 3 and 1
    EXPECT_EQ(p.host.SocketStateGet(3), 0u);
    p.host.SocketStateSet(SKT_STATE_ACTIVE, 3);
    EXPECT_EQ(p.host.SocketStateGet(3), 0u) << "a socket outside the job never comes back";
    p.host.SocketStateSet(SKT_STATE_OUT, 2);
    EXPECT_EQ(p.fpga.ActiveDuts(), 0x9);
    p.host.SocketStateSet(SKT_STATE_ACTIVE, 2);
    EXPECT_EQ(p.fpga.ActiveDuts(), 0xD) << "a socket the module took out comes back";
    p.host.MisCompare(DEV_OP_ERASE, 0x1, 0, 0);  // socket 4 fails
    p.host.SocketStateSet(SKT_STATE_ACTIVE, 4);
    EXPECT_EQ(p.host.SocketStateGet(4), SKT_STATE_OUT) << "a failed socket stays out";
    EXPECT_EQ(p.fpga.ActiveDuts(), 0xC);
}

// ---------------------------------------------------------------- memory, image, registers

TEST(SimHostTest, MemoryIsTrackedAndMisuseRecorded) {
    hostsim::Platform p;
    p.host.FaultsSet(hostsim::HostFaults{-1, 3, false});
    void* a = p.host.MemAlloc(100);
    void* b = p.host.MemAlloc(28);
    EXPECT_EQ(p.host.MemAlloc(10), nullptr) << "the third allocation fails";
    EXPECT_EQ(p.host.OutstandingBlocks(), 2u);
    EXPECT_EQ(p.host.OutstandingBytes(), 128u);
    p.host.MemFree(a);
    p.host.MemFree(a);
    int local;
    p.host.MemFree(&local);
    EXPECT_EQ(p.host.RunErrors().size(), 2u);
    p.host.MemFree(b);
    EXPECT_EQ(p.host.OutstandingBlocks(), 0u);
}

TEST(SimHostTest, ImageBufGetGivesFewerBytesAtTheEnd) {
    hostsim::Platform p;
    p.host.ImageSet({1, 2, 3, 4, 5});
    uint8_t buf[4] = {};
    EXPECT_EQ(p.host.ImageBufGet(3, buf, 4), 2u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(p.host.ImageBufGet(5, buf, 4), 0u);
    EXPECT_STREQ(p.host.JobStringGet(JOB_STRING_IMAGE_SIZE), "5");
}

TEST(SimHostTest, RegisterIndexesAndStreamPositions) {
    hostsim::Platform p;
    EXPECT_EQ(p.host.RegAddrGet(4) & 0xFFFF0000u, 0xFA400000u);
    EXPECT_NE(p.host.RegAddrGet(6), p.host.RegAddrGet(26));
    EXPECT_THROW(p.host.RegAddrGet(11), HostError);
    p.host.ImageSet(std::vector<uint8_t>(4096, 0xFF));
    uint64_t a = 0, b = 1024, c = 0;
    EXPECT_TRUE(p.host.MassStorageCtrl(3, &a, &b, &c));
    EXPECT_TRUE(p.host.MassStorageCtrl(1, &a, &b, &c));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 1024u);
    b = 4097;
    EXPECT_FALSE(p.host.MassStorageCtrl(3, &a, &b, &c));
}

}  // namespace
