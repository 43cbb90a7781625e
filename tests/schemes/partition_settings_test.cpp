// One table of settings every partition scheme refuses, each row with its
// code, text and file (and line where it is fixed), and the program list
// untouched where the refusal comes before any block is deselected; then
// the settings that pass Initialize and stop the map build at power-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/partition_settings_rows.h"

namespace {

using bbmtest::Raised;
using parttest::Base;
using parttest::kGenFile;
using parttest::kPpb;
using parttest::kQmpFile;
using parttest::kSmpFile;
using parttest::kV21File;
using parttest::QmpKeys;
using parttest::Row;
using parttest::Settings;
using parttest::SmpKeys;
using parttest::V21;
using Family = parttest::Family;
constexpr auto Blocks = parttest::BlockPart;

class PartitionSettings : public parttest::PartitionTest {};

TEST_F(PartitionSettings, RefusedInInitialize) {
    for (const Row& r : parttest::RefusedRows()) {
        SCOPED_TRACE(std::to_string(r.id) + ": " + r.name);
        Host().BlockListsReset(bbmtest::kDevBlocks);
        for (const char* k : {"Special BB Mark Valid", "Bad Block Marker Offset", "BB Mark position",
                              "SWP: Special Range Start Block", "SWP: Special Range End Block", "EFS: Image Start block",
                              "EFS: Device Start block", "EFS: Boot/Code Partition Size"})
            Host().Features().Erase(k);
        Settings settings = Base(r.family);
        settings.insert(settings.end(), r.change.begin(), r.change.end());
        auto s = Make(r.id, settings);
        Mark();
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), r.code);
        EXPECT_EQ(e.Message(), r.text);
        EXPECT_EQ(e.File(), r.file);
        if (r.line != 0) {
            EXPECT_EQ(e.Line(), r.line);
        }
        if (r.untouched) {
            EXPECT_TRUE(Rec().Events().empty()) << "the program list was changed";
            EXPECT_TRUE(Deselected().empty());
        }
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
    }
}

// The base settings themselves pass: each row above changes one thing.
TEST_F(PartitionSettings, BaseSettingsPass) {
    for (uint32_t id : {26u, 116u, 115u, 182u, 66u, 120u, 149u, 215u, 9u, 56u, 43u}) {
        SCOPED_TRACE(id);
        const Family f = id == 26 || id == 116 ? parttest::kQmp : id == 115 || id == 182 ? parttest::kV21 : id >= 60 ? parttest::kSmp : parttest::kEfs;
        Host().ImageSet(std::vector<uint8_t>(size_t{kPpb} * bbmtest::kPageBytes, 0));
        auto s = MakeInit(id, Base(f));
        EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
    }
}

// A host that answers every failure report with stop: the partition
// schemes do not look at the answer (the power-up goes on, every socket is
// mapped); the EFS schemes do, and end the power-up without maps.
TEST_F(PartitionSettings, ShortSocketWithAStoppingHost) {
    struct Case {
        uint32_t id;
        Settings settings;
        bool stops;
    };
    const Case cases[] = {
        {26, QmpKeys({{0, 9, 8}}), false},
        {116, QmpKeys({{0, 9, 8}}), false},
        {115, V21(1, 0, {{0, 9, 8}}), false},
        {182, V21(2, 0, {{20, 29, 8}, {0, 9, 8}}), false},
        {66, SmpKeys({Blocks(0, 9, 8)}), false},
        {215, SmpKeys({Blocks(0, 9, 8)}), false},
        {9, {{"EFS: Boot/Code Partition Size", "8"}, {"EFS: Image Start block", "10"}, {"EFS: Device Start block", "10"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SocketsInJob({1, 2, 3, 4});
        Host().FaultsSet({});
        auto s = MakeInit(c.id, c.settings);
        Host().FaultsSet({.miscompareStop = true});
        Mark();
        // Socket index 2 holds three bad blocks in 0..9: one more than the spares.
        EXPECT_EQ(PowerUp(*s, {{}, {4}, {1, 2, 3}, {}}), c.stops);
        ASSERT_EQ(ReportsSinceMark().size(), 1u);
        EXPECT_EQ(ReportsSinceMark()[0].rawMask, 0x4);
        EXPECT_EQ(Translate(*s, 5)[1], c.stops ? parttest::kNone : 6u) << "the other sockets are mapped or not";
        EXPECT_EQ(Translate(*s, 5)[0], c.stops ? parttest::kNone : 5u);
    }
}

// An End on the device block count passes Initialize and stops the map
// build at power-up with error 32.
TEST_F(PartitionSettings, EndOnTheDeviceBlockCountStopsThePowerUp) {
    struct Case {
        uint32_t id;
        Settings settings;
        const char* file;
    };
    const Case cases[] = {
        {26, QmpKeys({{0, 9, 8}, {2040, 2048, 8}}), kQmpFile},
        {116, QmpKeys({{2040, 2048, 8}}), kGenFile},
        {115, V21(2, 0, {{0, 9, 8}, {2040, 2048, 8}}), kV21File},
        {182, V21(2, 0, {{0, 9, 8}, {2040, 2048, 8}}), "BBMgr_NC_L300_04"},
        {66, SmpKeys({Blocks(0, 9, 8), {2040 * kPpb, 2048 * kPpb, 8 * kPpb}}), kSmpFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto s = MakeInit(c.id, c.settings);
        const HostError e = Raised([&] { PowerUp(*s, {{}, {}, {}, {}}); });
        EXPECT_EQ(e.Code(), ERR_ASSERT);
        EXPECT_EQ(e.Message(), "assert failed: endPart<m_dev_blocks");
        EXPECT_EQ(e.File(), c.file);
    }
}

}  // namespace
