// The EFS schemes 9, 56 and 43 built through the registry on the simulated
// host: defaults, the gap, the socket checks against the reserve and their
// lines, the host's answer, 43's erase list, the settings refusals and the
// destructor lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BBMgr_QualcommEFS.h"
#include "board/console_sinks.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::Physical;
using parttest::Settings;

// Device start minus size is the reserve for bad blocks of the boot/code partition. Logical blocks
// from size up to the image start form the gap, which is taken off the host's block list.
Settings EfsKeys(uint32_t size, uint32_t imageStart, uint32_t deviceStart) {
    return {{"EFS: Boot/Code Partition Size", std::to_string(size)},
            {"EFS: Image Start block", std::to_string(imageStart)},
            {"EFS: Device Start block", std::to_string(deviceStart)}};
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t b = first; b <= last; ++b) v.push_back(b);
    return v;
}

class EfsSchemes : public parttest::PartitionTest {};

TEST_F(EfsSchemes, DefaultsWithoutKeys) {
    for (uint32_t id : {9u, 56u, 43u}) {
        SCOPED_TRACE(id);
        // The lists belong to the fixture's host and outlive each scheme. Without the reset,
        // blocks deselected by the scheme before would satisfy the check below.
        Host().BlockListsReset(bbmtest::kDevBlocks);
        Mark();
        auto s = MakeInit(id);
        EXPECT_EQ(Deselected(), Range(900, 1022));
        EXPECT_EQ(Host().Commits(), 0u);
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u) << "the skip count of the base";
        EXPECT_FALSE(PowerUp(*s, {{10, 11}, {}, {}, {}}));
        // Bad blocks 10 and 11 on socket index 0 move the rest of the boot partition up by two, so
        // 899 lands on 901. Block 1023 stays, because the file-system region is mapped from its
        // own start.
        EXPECT_EQ(Translate(*s, 10)[0], 12u);
        EXPECT_EQ(Translate(*s, 899)[0], 901u);
        EXPECT_EQ(Translate(*s, 899)[1], 899u);
        EXPECT_EQ(Translate(*s, 1023), (Physical{1023, 1023, 1023, 1023}));
        EXPECT_EQ(Translate(*s, 2007)[0], 2007u);
        if (id != 43) {
            EXPECT_EQ(Translate(*s, 950), (Physical{kNone, kNone, kNone, kNone}));
        } else {
            EXPECT_EQ(Translate(*s, 950), (Physical{952, 950, 950, 950})) << "43 maps the gap for the erase";
        }
        EXPECT_EQ(s->HasSpecialBBmark(), 0);
    }
}

// Keys 100 (size), 110 (image start), 110 (device start): a reserve of 10.
TEST_F(EfsSchemes, ReserveChecks) {
    // Each list has eleven bad blocks, one more than the reserve. The first lies wholly before
    // device start block 110, the second wholly after it, which shows what each scheme counts.
    std::vector<uint32_t> below, above;
    for (uint32_t b = 1; b <= 11; ++b) below.push_back(b * 9);     // 9 .. 99
    for (uint32_t b = 0; b < 11; ++b) above.push_back(200 + b * 3);  // 200 .. 230
    struct Case {
        uint32_t id;
        std::vector<std::string> lines;
        uint8_t masks;
    };
    // 9 and 43 count the bad blocks before block 110 and print the reserve, 10. 56 also counts
    // those after it, so two sockets fail, and it prints the count, 11. Socket index 0 is DUT4
    // with mask 0x1, index 1 is DUT3 with 0x2.
    const Case cases[] = {
        {9,
         {"There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT4 \n"},
         0x1},
        {43,
         {"There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT4 \n"},
         0x1},
        {56,
         {"Reserved block array too small, need:11 blocks on DUT4 \n",
          "Reserved block array too small, need:11 blocks on DUT3 \n"},
         0x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(c.id, EfsKeys(100, 110, 110));
        Mark();
        EXPECT_FALSE(PowerUp(*s, {below, above, {}, {}}));
        const auto log = LogSinceMark();
        // Skips the first four lines of the power-up and compares all the rest, so an extra line
        // fails the test as a missing one does.
        const std::vector<std::string> lines(log.begin() + 4, log.end());
        EXPECT_EQ(lines, c.lines);
        uint8_t masks = 0;
        for (const auto& r : ReportsSinceMark()) {
            EXPECT_EQ(r.op, READ);
            EXPECT_EQ(r.address, 0u);
            EXPECT_EQ(r.expected, 1);
            masks |= r.rawMask;
        }
        EXPECT_EQ(masks, c.masks);
    }
}

TEST_F(EfsSchemes, DeviceStartBlockBad) {
    for (uint32_t id : {9u, 56u, 43u}) {
        SCOPED_TRACE(id);
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(id, EfsKeys(100, 110, 110));
        Mark();
        // Socket index 0: the device start block and eleven below it bad.
        std::vector<uint32_t> bad = Range(20, 30);
        bad.push_back(110);
        EXPECT_FALSE(PowerUp(*s, {bad, {}, {}, {}}));
        const auto log = LogSinceMark();
        ASSERT_EQ(log.size(), 5u);
        // 9 reports the bad start block in place of the reserve. 43 has no line for the start
        // block and reports the eleven blocks below it as too many. 56 counts all twelve.
        if (id == 9) {
            EXPECT_EQ(log[4], "Device FS Start block is bad on DUT 4.") << "and no reserve line for that socket";
        } else if (id == 43) {
            EXPECT_EQ(log[4], "There are too many bad blocks before the FS start on the device need:10 blocks of "
                              "padding on DUT4 \n");
        } else {
            EXPECT_EQ(log[4], "Reserved block array too small, need:12 blocks on DUT4 \n");
        }
        EXPECT_EQ(ReportsSinceMark().size(), 1u);
    }
}

// The host's answer counts: a stop makes the result nonzero and no map is built.
TEST_F(EfsSchemes, StopAnswerEndsThePowerUpWithoutMaps) {
    auto s = MakeInit(9, EfsKeys(100, 110, 110));
    EXPECT_FALSE(PowerUp(*s, {{5}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 5)[0], 6u);
    Host().FaultsSet({.miscompareStop = true});
    SocketsInJob({1, 2, 3, 4});
    // Index 0 has its device start block bad, which gives the failure answered with stop. Index 2
    // could be mapped, and a new map would send logical 7 to 8, so the 7 below shows that its map
    // was not rebuilt either.
    EXPECT_TRUE(PowerUp(*s, {{110}, {}, {7}, {}}));
    EXPECT_EQ(Translate(*s, 5)[0], 6u) << "the maps keep the last power-up's blocks";
    EXPECT_EQ(Translate(*s, 7)[2], 7u);
}

// Keys 10 (size), 14 (image start), 14 (device start), block 5 bad: 43 maps
// logical 10, 11, 12 to 11, 12, 13; logical 13 reaches block 14 and leaves
// the erase list, which all sockets share.
TEST_F(EfsSchemes, SkipEfsGapAndTheEraseList) {
    auto s = MakeInit(43, EfsKeys(10, 14, 14));
    EXPECT_EQ(Deselected(), (std::vector<uint32_t>{10, 11, 12, 13}));
    EXPECT_FALSE(PowerUp(*s, {{5}, {}, {}, {}}));
    std::vector<uint32_t> got;
    for (uint32_t k = 0; k <= 14; ++k) got.push_back(Translate(*s, k)[0]);
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, kNone, 14}));
    EXPECT_EQ(Translate(*s, 13)[1], 13u) << "the other sockets keep their gap block";
    EXPECT_EQ(Deselected(BLOCK_LIST_ERASE), (std::vector<uint32_t>{13}));
    // 9 leaves the erase list alone.
    Host().BlockListsReset(bbmtest::kDevBlocks);
    // The lists were reset just above, so 43's entry for block 13 cannot be taken for one made by
    // 9.
    auto plain = MakeInit(9, EfsKeys(10, 14, 14));
    EXPECT_FALSE(PowerUp(*plain, {{5}, {}, {}, {}}));
    EXPECT_TRUE(Deselected(BLOCK_LIST_ERASE).empty());
    EXPECT_EQ(Translate(*plain, 13)[0], kNone);
}

// The region is not bounded by the device end: with the device start above
// the image start, bad blocks can push the last file-system blocks off the
// device. That socket fails alone.
TEST_F(EfsSchemes, FileSystemDataPastTheDeviceEndFailsTheSocket) {
    for (uint32_t id : {9u, 56u, 43u}) {
        SCOPED_TRACE(id);
        SocketsInJob({1, 2, 3, 4});
        // 1008 file-system blocks from block 1040 end exactly at the device end.
        auto s = MakeInit(id, EfsKeys(900, 1000, 1040));
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{}, {1500}, {}, {}}));
        EXPECT_EQ(LogSinceMark().back(), "File system data runs past the device end on DUT3 \n");
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rawMask, 0x2);
        // Going from image start 1000 to device start 1040 adds 40, so logical 2007 lands on 2047,
        // the last block. Bad block 1500 on index 1 would push it to 2048, which does not exist.
        EXPECT_EQ(Translate(*s, 2007), (Physical{2047, kNone, 2047, 2047}));
    }
}

TEST_F(EfsSchemes, SecondInitializeKeepsTheMaps) {
    auto s = MakeInit(56, EfsKeys(100, 110, 110));
    EXPECT_FALSE(PowerUp(*s, {{3}, {}, {}, {}}));
    const uint64_t allocations = Host().Allocations();
    // Maps cleared or built afresh here would lose bad block 3, and logical 3 would no longer give
    // 4.
    s->Initialize();
    EXPECT_EQ(Host().Allocations(), allocations);
    EXPECT_EQ(Translate(*s, 3)[0], 4u);
}

TEST_F(EfsSchemes, ClassesAndDestructorLines) {
    struct Case {
        uint32_t id;
        bool efs9;
        const char* text;
    };
    // 56 derives from the class of 9, so the cast succeeds for both, while 43 derives from
    // BBMgr_Qualcomm directly. Destructors run from the most derived class to the base, so the
    // text pins the whole chain.
    for (const Case& c :
         {Case{9, true, "BBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
          Case{56, true,
               "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\n"
               "BadBlockMgr: dtor\n"},
          Case{43, false, "BBMgr_QualcommSkipEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}}) {
        SCOPED_TRACE(c.id);
        auto s = MakeInit(c.id);
        EXPECT_EQ(dynamic_cast<BBMgr_QualcommEFS*>(s.get()) != nullptr, c.efs9);
        // The capture has to exist before reset, which runs the destructors that print.
        console::Capture cap;
        s.reset();
        EXPECT_EQ(cap.Text(), c.text);
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
