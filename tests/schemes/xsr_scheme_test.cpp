// The XSR replacement schemes (262, 77, 172) on the simulated host: the
// partition keys and the one raise they catch, the area checks and
// refusals, the PCB blocks and replacements per socket (the RBA running out
// on one socket, the boot area of 172), the job's block lists, and every
// byte of the PCB pages on each page geometry against a model of the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "XsrEcc.h"
#include "schemes/xsr/BBMgr_XsrBase.h"
#include "support/bbm_fixture.h"
#include "support/xsr_model.h"

namespace {

using bbmtest::Raised;
using bbmtest::SocketLists;
using namespace xsrmodel;

// Drives the replacement schemes 262, 77 and 172 directly on the simulated host, without running a
// job, and checks them against literal values and the xsrmodel layout. A case starts from a
// Layout, which supplies both the settings and the construction parameters, so that scheme and
// model describe the same device. Control then goes through a fixed order: Make sets the features
// and constructs, Initialize reads the keys and checks the areas, the scan reports bad blocks, and
// BadBlocksReadNotify places the control blocks and builds their pages. Only after that are
// translations and pages read back. A socket that has failed translates to kNone.
constexpr uint32_t kNone = BadBlockMgr::kNoPhysicalBlock;

// 262 has no layout on this device's 2048-byte main areas: its rows run on
// 2048 blocks of 8 pages of 512 + 16 bytes unless they say otherwise.
Layout Small262() {
    Layout l;
    // 512 + 16 bytes on the default 8-bit bus. The remaining fields keep the Layout defaults,
    // among them the RBA of 48 blocks from 2000 to the device's end at 2048.
    l.scheme = 262, l.pages = 8, l.mainBytes = 512, l.spareBytes = 16;
    l.unlocked = 600;
    return l;
}
// Leaves the page geometry at the Layout defaults and sets only the scheme, the unlocked start and
// a boot area of two blocks, which the tests of 172 count on.
Layout ThisDevice(uint32_t scheme) {
    Layout l;
    l.scheme = scheme;
    l.unlocked = 600;
    l.boot = 2;
    return l;
}
// Returned by value, so a test can change its layout without touching the next case.
Layout For(uint32_t scheme) { return scheme == 262 ? Small262() : ThisDevice(scheme); }

// Holds the steps the tests share: turning a layout into parameters, constructing a scheme with a
// clean set of features, taking it through the bad-block scan, and reading back its pages and log
// lines.
class XsrSchemeTest : public bbmtest::SchemeHostTest {
protected:
    BB_SCHEME_PARAMS ParamsFor(const Layout& l) {
        BB_SCHEME_PARAMS p = Params();
        const uint32_t bus = l.bus16 ? 16 : 8;
        // The image is as large as the device by default; tests of smaller or larger images
        // overwrite imgBlocks afterwards.
        p.devBlocks = l.devBlocks, p.imgBlocks = l.devBlocks, p.pagesPerBlock = l.pages;
        p.dataWidth = static_cast<uint8_t>(bus);
        // The scheme takes areas in bus words, the layout holds bytes: 1024 bytes on a 16-bit bus
        // become 1024 * 8 / 16 = 512 words, on an 8-bit bus they stay 1024.
        p.mainAreaWords = l.mainBytes * 8 / bus, p.spareAreaWords = l.spareBytes * 8 / bus;
        return p;
    }
    // The scheme of the settings' "Bad block handling type", nothing
    // selected in the block lists so that the scheme's selection shows.
    bbmtest::SchemePtr<BadBlockMgr> Make(BB_SCHEME_PARAMS p, const Settings& settings) {
        // Starts from empty features, as several cases run on one host within a test and a key
        // left by an earlier case would hide a missing one.
        Host().Features() = hostsim::SpecialFeatures();
        for (const auto& [k, v] : settings)
            if (!v.empty()) Host().Features().Set(k, v);
        for (uint32_t b = 0; b < p.devBlocks; ++b)
            for (uint32_t list : {BLOCK_LIST_PROGRAM, BLOCK_LIST_ERASE}) Host().BlockSelectSet(list, b, false);
        // The features must be in place by now: Construct gets only the geometry, and the scheme
        // type is one of the settings.
        return bbmtest::SchemePtr<BadBlockMgr>(BadBlockMgr::Construct(&p, nullptr));
    }
    // Takes a scheme to the point where translations and pages are available. The lists are by
    // socket index, and index is not socket number: index 1 is reported as socket 3.
    bbmtest::SchemePtr<BadBlockMgr> Ready(const Layout& l, const SocketLists& lists, Settings extra = {}) {
        Settings s = l.Keys();
        s.insert(s.end(), extra.begin(), extra.end());
        auto scheme = Make(ParamsFor(l), s);
        scheme->Initialize();
        bbmtest::ReportScan(*scheme, lists, l.devBlocks);
        // False lets the job go on. It is also the answer when a single socket has failed, so this
        // alone does not show that all sockets are usable.
        EXPECT_FALSE(scheme->BadBlocksReadNotify());
        return scheme;
    }
    // A page as handed out, per socket (nullopt: left out).
    std::array<std::optional<Bytes>, 4> Page(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t bytes,
                                             DATA_MODE_E* modeOut = nullptr) {
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        ImagePageInfo info{};
        s.PageDataGet(block, page, mode, data, info);
        if (modeOut != nullptr) *modeOut = mode;
        std::array<std::optional<Bytes>, 4> out;
        for (int i = 0; i < 4; ++i) {
            // In gang mode one buffer serves all four sockets, so data[0] stands for each of them.
            // Otherwise every socket has its own pointer, and null means it is left out.
            const uint8_t* d = mode == DATA_MODE_GANG ? data[0] : data[i];
            // Copied at once, so that the result does not depend on what the scheme does with its
            // buffer on the next call.
            if (d != nullptr) out[i] = Bytes(d, d + bytes);
        }
        return out;
    }
    // Event-log lines from the mark on that start with `start`.
    std::vector<std::string> Lines(const std::string& start) {
        std::vector<std::string> out;
        for (size_t i = m_logMark; i < EventLog().size(); ++i)
            if (EventLog()[i].rfind(start, 0) == 0) out.push_back(EventLog()[i]);
        return out;
    }
    // Called before the step under test in a loop of cases, so that Lines does not count what
    // earlier cases logged.
    void MarkLog() { m_logMark = EventLog().size(); }
    size_t m_logMark = 0;
    // Logical PCB block k of a layout.
    static uint32_t PcbLogical(const Layout& l, uint32_t k) { return l.ImageArea(l.devBlocks) + k; }
    // Main bytes 0 .. 511 of socket 0's partition page.
    Bytes PartitionSector(BadBlockMgr& s, const Layout& l) {
        const uint32_t k = PcbLogical(l, l.LockedPcb());
        // The partition data sits 1024 main bytes into the block either way: page 2 of 512-byte
        // pages, or sector 2 of page 0 on larger ones. Dereferencing requires that socket index 0
        // has not failed.
        const Bytes p = *Page(s, k, l.mainBytes == 512 ? 2 : 0, l.PageBytes())[0];
        if (l.mainBytes == 512) return Bytes(p.begin(), p.begin() + 512);
        return Bytes(p.begin() + 1024, p.begin() + 1536);
    }
};

Settings PartitionKeys(const std::vector<Partition>& parts) {
    Settings s;
    for (size_t j = 0; j < parts.size(); ++j) {
        // Partitions are numbered from 1 in the keys and from 0 in the vector, so parts[0] becomes
        // "Partition 1 ID" and its three companions.
        const std::string n = "Partition " + std::to_string(j + 1) + " ";
        s.push_back({n + "ID", std::to_string(parts[j].id)});
        s.push_back({n + "Attribute", std::to_string(parts[j].attribute)});
        s.push_back({n + "Start", std::to_string(parts[j].start)});
        s.push_back({n + "Length", std::to_string(parts[j].length)});
    }
    return s;
}

std::vector<Partition> Many(uint32_t n, uint32_t firstStart) {
    std::vector<Partition> p;
    // Makes partitions of length 10 with IDs from 1. Only the first start is free: Many(3, 4)
    // starts at 4, 10 and 20, which is enough to give partition 1 a nonzero start.
    for (uint32_t j = 0; j < n; ++j) p.push_back({j + 1, j % 3, j == 0 ? firstStart : 10 * j, 10});
    return p;
}

// ---------------------------------------------------------------- partition keys

TEST_F(XsrSchemeTest, PartitionKeysEndAtTheFirstMissingKey) {
    // Main bytes only, without spare: 131072 per block. The byte-sized row follows from it: a
    // start of 3 blocks is 393216, logged as 60000 in hex, and a length of 10 blocks and 5 bytes
    // is logged as 140005 but listed as 10 blocks.
    const uint32_t kBlockBytes = 64 * 2048;
    struct Case {
        const char* name;
        uint32_t scheme;
        std::vector<Partition> keys;
        Settings extra;  // over the keys ("" removes one)
        // What the partition page must list, which is not always what the keys gave: 262 and 77
        // add an entry of zeros when partition 1 is missing or starts at a nonzero block, while
        // 172 lists just the partitions read.
        std::vector<Partition> entries;
        std::vector<std::string> lines;  // the two event-log lines, or none
    };
    const Case cases[] = {
        {"partitions 1 to 3, partition 1 at Start 0", 262, {{1, 0, 0, 2}, {2, 1, 2, 100}, {3, 2, 102, 50}}, {},
         {{1, 0, 0, 2}, {2, 1, 2, 100}, {3, 2, 102, 50}},
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =    3, Attribute =    2, Start =   66, m_Length =   32, \n"}},
        {"partition 1 at a nonzero Start counts one entry more, of zeros", 77,
         {{1, 0, 5, 2}, {2, 1, 7, 100}, {3, 2, 107, 50}}, {},
         {{1, 0, 5, 2}, {2, 1, 7, 100}, {3, 2, 107, 50}, {0, 0, 0, 0}},
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =    3, Attribute =    2, Start =   6B, m_Length =   32, \n"}},
        {"all 31 partitions", 262, Many(31, 0), {}, Many(31, 0), {}},
        {"an incomplete partition is not used", 77, {{1, 0, 0, 2}, {7, 7, 7, 7}}, {{"Partition 2 Length", ""}},
         {{1, 0, 0, 2}},
         {"Partition info number is 1 \n",
          "Last partition info = 1, ID =    1, Attribute =    0, Start =    0, m_Length =    2, \n"}},
        {"start and length in bytes", 77, {{1, 0, 0, 2 * kBlockBytes}, {2, 1, 3 * kBlockBytes, 10 * kBlockBytes + 5}},
         {{"Partition Table Format start size", "1"}},
         {{1, 0, 0, 2}, {2, 1, 3, 10}},
         {"Partition info number is 2 \n",
          "Last partition info = 2, ID =    2, Attribute =    1, Start = 60000, m_Length = 140005, \n"}},
        {"172 counts the partitions read", 172, {{1, 0, 8, 2}, {2, 1, 10, 100}}, {},
         {{1, 0, 8, 2}, {2, 1, 10, 100}},
         {"Partition info number is 2 \n",
          "Last partition info = 2, ID =    2, Attribute =    1, Start =    A, m_Length =   64, \n"}},
        {"172 without partition keys", 172, {}, {}, {},
         {"Partition info number is 0 \n",
          "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, \n"}},
        {"262 without partition keys lists one entry of zeros", 262, {}, {}, {{0, 0, 0, 0}},
         {"Partition info number is 0 \n",
          "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l = For(c.scheme);
        // Without this the layout's own partitions would be set as keys next to the case's.
        l.parts.clear();
        Settings s = l.Keys();
        const Settings keys = PartitionKeys(c.keys);
        s.insert(s.end(), keys.begin(), keys.end());
        for (const auto& [k, v] : c.extra) {
            // The old entry has to go first: Make ignores empty values, so appending one would
            // leave the original key in force.
            std::erase_if(s, [&](const auto& kv) { return kv.first == k; });
            s.push_back({k, v});
        }
        auto scheme = Make(ParamsFor(l), s);
        MarkLog();
        // Code 0 means nothing was raised. The missing key that ends the list is raised inside
        // Initialize and must not get out of it.
        ASSERT_EQ(Raised([&] { scheme->Initialize(); }).Code(), 0u);
        std::vector<std::string> lines = Lines("Partition info number");
        for (const std::string& x : Lines("Last partition info")) lines.push_back(x);
        // Also checks for silence: with all 31 partitions given no key is missing, and neither
        // line may appear. Lines are gathered by kind, so the order between the two kinds is not
        // tested.
        EXPECT_EQ(lines, c.lines);
        // A caught raise could still leave its record in the host, which would make a good job
        // look failed.
        EXPECT_TRUE(Host().RunErrors().empty());
        bbmtest::ReportScan(*scheme, {}, l.devBlocks);
        ASSERT_FALSE(scheme->BadBlocksReadNotify());
        // The model takes its partitions from the layout, so the expected entries replace them in
        // a copy; l itself stays as the scheme saw it.
        Layout want = l;
        want.parts = c.entries;
        const Placement pl = Place(want, {});
        const Bytes model = Kind(want, pl, 1);
        EXPECT_EQ(PartitionSector(*scheme, l), Bytes(model.begin(), model.begin() + 512));
    }
}

TEST_F(XsrSchemeTest, PartitionKeysThatCannotBeWrittenAreRefused) {
    struct Case {
        const char* name;
        uint32_t scheme;
        Settings keys;
        std::string message;
    };
    const Case cases[] = {
        {"262: all 31 at nonzero starts would be 32 entries", 262, PartitionKeys(Many(31, 4)),
         "Partition count 32 exceeds the 31 entries of the partition page (partition 1 must start at block 0 when "
         "all 31 are given)"},
        {"77: the same", 77, PartitionKeys(Many(31, 4)),
         "Partition count 32 exceeds the 31 entries of the partition page (partition 1 must start at block 0 when "
         "all 31 are given)"},
        {"a value that is not a number is not taken as the list's end", 77, {{"Partition 1 ID", "one"}},
         "Special Feature \"Partition 1 ID\" is not a number: 'one'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l = For(c.scheme);
        l.parts.clear();
        Settings s = l.Keys();
        s.insert(s.end(), c.keys.begin(), c.keys.end());
        auto scheme = Make(ParamsFor(l), s);
        // For 262 and 77 a nonzero start of partition 1 costs one extra entry, so 31 partitions
        // become 32 and no longer fit. The key with a non-numeric value must surface as an error
        // instead of quietly ending the list.
        const HostError e = Raised([&] { scheme->Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), c.message);
    }
    // 172 counts only the partitions read: all 31 fit.
    Layout l = For(172);
    // The same partitions that 262 and 77 refuse: 172 adds no entry of zeros, so the count stays
    // at 31.
    l.parts = Many(31, 4);
    auto scheme = Make(ParamsFor(l), l.Keys());
    EXPECT_EQ(Raised([&] { scheme->Initialize(); }).Code(), 0u);
}

// ---------------------------------------------------------------- areas

TEST_F(XsrSchemeTest, AreaChecksAndRefusals) {
    struct Case {
        const char* name;
        uint32_t scheme;
        // Replaces single keys of a layout that is otherwise accepted, so the message belongs to
        // the one change; an empty value removes the key.
        Settings change;
        uint32_t code;
        std::string message;
        uint32_t imgBlocks = 0;  // 0: the device's
        // In bus words, not bytes: 16 spare words on a 16-bit bus are the 32 bytes named in the
        // message. A row that sets mainWords must give all three, since they are applied together.
        uint32_t mainWords = 0, spareWords = 0, bus = 0;  // 0: the layout's
    };
    // Several rows sit one block off the limit. With an RBA of 48 blocks, a start of 2001 ends at
    // 2049, beyond the device, and 1999 ends at 2047, short of its end. An image of 140 blocks is
    // below UBA start 100 + 48 = 148.
    const Case cases[] = {
        // the seven checks of 262 and 77
        {"image larger than the device", 262, {}, 553, "Image blks exceed device blks", 2049},
        {"UBA start beyond the device", 77, {{"UBA area: Start block", "2048"}}, 553, "UBA area exceeds device size."},
        {"RBA beyond the device", 262, {{"RBA area: Start block", "2001"}}, 553, "RBA area exceeds device size."},
        {"RBA not at the end", 77, {{"RBA area: Start block", "1999"}}, 553, "RBA area is not at the end of the device"},
        {"UBA start in the RBA", 262, {{"UBA area: Start block", "2000"}, {"Unlocked area: Start block", "2010"}}, 553,
         "UBA start block is in RBA area."},
        {"unlocked start below the UBA", 77, {{"UBA area: Start block", "700"}}, 553,
         "Start of second partition is below UBA start"},
        {"unlocked start in the RBA", 262, {{"Unlocked area: Start block", "2000"}}, 553,
         "Start of second partition overlaps with RBA area"},
        // refusals of what the layouts cannot hold
        {"262: RBA of two blocks", 262, {{"RBA area: Start block", "2046"}, {"RBA area: Number of blocks", "2"}}, 553,
         "RBA area: Number of blocks 2 is below the 3 control blocks"},
        {"77: RBA of five blocks", 77, {{"RBA area: Start block", "2043"}, {"RBA area: Number of blocks", "5"}}, 553,
         "RBA area: Number of blocks 5 is below the 6 control blocks"},
        {"77: RBA larger than the device", 77, {{"RBA area: Number of blocks", "4096"}}, 553,
         "RBA area exceeds device size."},
        {"77: image smaller than UBA start + RBA", 77, {{"UBA area: Start block", "100"}}, 553,
         "Image blks 140 are fewer than UBA start plus RBA size (148)", 140},
        {"77: a required key missing", 77, {{"UBA area: Start block", ""}}, 553,
         "Missing parameter: UBA area: Start block"},
        // 172's checks
        {"172: image larger than the device", 172, {}, 553, "Image blks exceed device blks", 2049},
        {"172: RBA beyond the device", 172, {{"RBA area: Start block", "2001"}}, 553, "RBA area exceeds device size."},
        {"172: unlocked start in the boot area", 172, {{"Unlocked area: Start block", "7"}}, 553,
         "Start of second partition is below UBA start"},
        {"172: unlocked start in the RBA", 172, {{"Unlocked area: Start block", "2000"}}, 553,
         "Start of second partition overlaps with RBA area"},
        {"172: boot code of 8 blocks", 172, {{"BootCode SizeBlock", "8"}}, 553,
         "bootloader block size overlaps with XSR area"},
        {"172: RBA of five blocks", 172, {{"RBA area: Start block", "2043"}, {"RBA area: Number of blocks", "5"}}, 553,
         "RBA area: Number of blocks 5 is below the 6 control blocks"},
        {"172: RBA not at the end", 172, {{"RBA area: Start block", "1990"}}, 553,
         "RBA area is not at the end of the device"},
        {"172: image smaller than the device", 172, {}, 553, "Image blks 2040 are fewer than device blks 2048", 2040},
        {"172: boot size missing", 172, {{"BootCode SizeBlock", ""}}, 553, "Missing parameter: BootCode SizeBlock"},
        // page geometries
        {"262 on 2048-word pages", 262, {}, 552, "Under development.", 0, 2048, 128, 8},
        {"77 on 256-word pages", 77, {}, 552, "Under development.", 0, 256, 8, 8},
        {"172 on 300-word pages", 172, {}, 552, "Not defined spare area.", 0, 300, 10, 8},
        {"262 on 1024 words of an 8-bit bus", 262, {}, 553,
         "Page geometry not supported: 1024 main words on a 8-bit bus", 0, 1024, 32, 8},
        {"77 on 2048 words of a 16-bit bus", 77, {}, 553, "Page geometry not supported: 2048 main words on a 16-bit bus",
         0, 2048, 64, 16},
        {"77: 1024 words with 16 spare words", 77, {}, 553,
         "Spare area of 32 bytes is too small for the control-block pages (64 needed)", 0, 1024, 16, 16},
        {"172: 2048 bytes with 32 spare bytes", 172, {}, 553,
         "Spare area of 32 bytes is too small for the control-block pages (64 needed)", 0, 2048, 32, 8},
        {"262: 512 words with 8 spare bytes", 262, {}, 553,
         "Spare area of 8 bytes is too small for the control-block pages (16 needed)", 0, 512, 8, 8},
        {"262: 512 words of 16 bits with 8 spare words", 262, {}, 553,
         "Spare area of 16 bytes is too small for the control-block pages (32 needed)", 0, 512, 8, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout l = For(c.scheme);
        BB_SCHEME_PARAMS p = ParamsFor(l);
        if (c.imgBlocks != 0) p.imgBlocks = c.imgBlocks;
        if (c.mainWords != 0) p.mainAreaWords = c.mainWords, p.spareAreaWords = c.spareWords, p.dataWidth = uint8_t(c.bus);
        Settings s = l.Keys();
        for (const auto& [k, v] : c.change) {
            std::erase_if(s, [&](const auto& kv) { return kv.first == k; });
            s.push_back({k, v});
        }
        auto scheme = Make(p, s);
        // Raised runs Initialize and hands back what it threw, or code 0. Each row changes little
        // enough that an earlier check should not answer in place of the intended one.
        const HostError e = Raised([&] { scheme->Initialize(); });
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.message);
    }
}

// ---------------------------------------------------------------- blocks

TEST_F(XsrSchemeTest, PcbBlocksAndReplacements) {
    struct Case {
        const char* name;
        uint32_t scheme;
        std::vector<uint32_t> bad;                            // socket index 1 (socket 3)
        std::vector<uint32_t> pcb;                            // its PCB blocks 0 ..
        // A bad block inside the RBA is listed with itself as replacement, such as 2002 with 2002:
        // it is recorded, not moved.
        std::vector<std::pair<uint32_t, uint32_t>> replaced;  // (device block, replacement)
    };
    // With the unlocked area starting at 600, locked blocks take replacements from the RBA's end
    // downwards and unlocked ones from its start upwards, after the PCB blocks. In the row with 5,
    // 10, 700 and 900, the PCBs hold 2000, 2001 and 2047, so 5 gets 2046, 10 gets 2045, 700 gets
    // 2002 and 900 gets 2003.
    const Case cases[] = {
        {"262 without bad blocks", 262, {}, {2000, 2001, 2047}, {}},
        {"262 RBA start bad", 262, {2000}, {2001, 2002, 2047}, {{2000, 2000}}},
        {"262 last block bad", 262, {5, 2047}, {2000, 2001, 2046}, {{5, 2045}, {2047, 2047}}},
        {"262 bad block inside the RBA is skipped", 262, {700, 2002}, {2000, 2001, 2047}, {{700, 2003}, {2002, 2002}}},
        {"262 locked and unlocked from opposite ends", 262, {5, 10, 700, 900},
         {2000, 2001, 2047}, {{5, 2046}, {10, 2045}, {700, 2002}, {900, 2003}}},
        {"77 without bad blocks", 77, {}, {2000, 2001, 2002, 2003, 2047, 2046}, {}},
        {"77 bad PCB candidates", 77, {5, 700, 2002, 2046}, {2000, 2001, 2003, 2004, 2047, 2045},
         {{5, 2044}, {700, 2005}, {2002, 2002}, {2046, 2046}}},
        {"172 boot-area bad blocks are neither replaced nor moved", 172, {1, 5, 9, 700},
         {2000, 2001, 2002, 2003, 2047, 2046}, {{9, 2045}, {700, 2004}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout l = For(c.scheme);
        // Only index 1 has bad blocks, so the other three show in the same run that its
        // replacements do not spill over.
        const SocketLists lists = {{}, c.bad, {}, {}};
        auto s = Ready(l, lists);
        // 172 numbers its logical PCB blocks from the RBA start, the others from the end of the
        // image area. With a UBA start of 0 both come to 2000.
        const uint32_t base = c.scheme == 172 ? l.rbaStart : l.ImageArea(l.devBlocks);
        for (uint32_t k = 0; k < c.pcb.size(); ++k) {
            uint32_t phys[4] = {};
            s->BlockNumTranslate(base + k, phys);
            EXPECT_EQ(phys[1], c.pcb[k]) << "PCB block " << k;
            EXPECT_EQ(phys[0], (Place(l, {}).pcb[k])) << "the clean socket's PCB block " << k;
        }
        for (const auto& [b, r] : c.replaced) {
            // Bad blocks in the RBA have no logical image number, so they can be checked only
            // through the model's list below.
            if (b >= l.rbaStart) continue;  // not an image block
            uint32_t phys[4] = {};
            // Logical blocks count from the UBA start, so the device block has to be shifted back
            // by it.
            s->BlockNumTranslate(b - l.uba, phys);
            EXPECT_EQ(phys[1], r) << "block " << b;
            EXPECT_EQ(phys[2], b) << "the clean socket keeps block " << b;
        }
        // The model agrees.
        const Placement pl = Place(l, std::set<uint32_t>(c.bad.begin(), c.bad.end()));
        // Holds the model to the same literal numbers as the scheme. Other tests trust the model
        // alone, so a mistake shared by both would otherwise pass there.
        EXPECT_EQ(std::vector<uint32_t>(pl.pcb.begin(), pl.pcb.begin() + l.Pcbs()), c.pcb);
        EXPECT_EQ(pl.replaced, c.replaced);
    }
}

TEST_F(XsrSchemeTest, TheBootAreaIsPlacedBySkipping) {
    const Layout l = For(172);
    // Index 0 has one bad block to step over; index 3 has five, leaving just blocks 0, 1 and 2
    // good in the boot area of eight.
    auto s = Ready(l, {{1}, {}, {}, {3, 4, 5, 6, 7}});
    uint32_t phys[4] = {};
    s->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[0], 0u);
    s->BlockNumTranslate(1, phys);
    EXPECT_EQ(phys[0], 2u) << "logical block 1 skips bad block 1";
    EXPECT_EQ(phys[1], 1u);
    EXPECT_EQ(phys[3], 1u) << "six bad blocks below 8 leave room for two boot blocks";
    // A bad block 5 is in neither map.
    const auto locked = Page(*s, PcbLogical(l, 4), 1, l.PageBytes());
    const auto unlocked = Page(*s, PcbLogical(l, 2), 1, l.PageBytes());
    // The first eight bytes of a map without entries. They show that bad blocks in the boot area
    // are handled by skipping and never reach the replacement maps.
    const Bytes emptyHead{0xFE, 0xFC, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(locked[3]->begin(), locked[3]->begin() + 8), emptyHead);
    EXPECT_EQ(Bytes(unlocked[3]->begin(), unlocked[3]->begin() + 8), emptyHead);
    EXPECT_TRUE(Host().Reports().empty());
}

TEST_F(XsrSchemeTest, SeventhBadBlockInTheBootAreaFailsThatSocket) {
    const Layout l = For(172);
    Settings s = l.Keys();
    auto scheme = Make(ParamsFor(l), s);
    scheme->Initialize();
    // Seven bad blocks out of eight leave only block 0, while the layout's boot code needs two.
    bbmtest::ReportScan(*scheme, {{}, {1, 2, 3, 4, 5, 6, 7}, {}, {}}, l.devBlocks);
    EXPECT_FALSE(scheme->BadBlocksReadNotify());
    EXPECT_EQ(Lines("There are too many"),
              (std::vector<std::string>{"There are too many bad blocks in BootLoader Area on the device need:2 blocks "
                                        "of padding on DUT3 \n"}));
    ASSERT_EQ(Host().Reports().size(), 1u);
    EXPECT_EQ(Host().Reports()[0].op, READ);
    // One bit per socket index: 0x02 is index 1, the socket that the log line calls DUT3.
    EXPECT_EQ(Host().Reports()[0].rawMask, 0x02);
    EXPECT_EQ(Host().Reports()[0].address, 0u);
    EXPECT_EQ(Host().Reports()[0].expected, 1u);
    uint32_t phys[4] = {};
    scheme->BlockNumTranslate(l.rbaStart + 4, phys);
    // Once a socket has failed, even its PCB blocks have no physical place, while the clean socket
    // still gets 2047 for the same logical block.
    EXPECT_EQ(phys[1], kNone);
    EXPECT_EQ(phys[0], 2047u);
}

// The RBA running out on one socket fails that socket alone. The base check
// keeps the lists short enough; the guard is reached with one report more
// than the limit and the pages built directly.
TEST_F(XsrSchemeTest, RbaTableOverflowFailsOnlyThatSocket) {
    struct Case {
        const char* name;
        uint32_t scheme;
        // The limit is the RBA size less the PCB blocks: 8 - 3 = 5 for 262 and 8 - 6 = 2 for 77
        // and 172.
        std::vector<uint32_t> bad;  // limit + 1 blocks
        bool stop;
    };
    const Case cases[] = {
        {"262, RBA of 8 (5 allowed)", 262, {5, 6, 7, 700, 701, 702}, false},
        {"77, RBA of 8 (2 allowed)", 77, {5, 6, 700}, false},
        {"172, RBA of 8, the host answering stop", 172, {9, 10, 700}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one host, so each starts again without injected faults and with all four
        // sockets in the job.
        Host().FaultsSet(hostsim::HostFaults{});
        SocketsInJob({1, 2, 3, 4});
        MarkLog();
        Layout l = For(c.scheme);
        // Both fields change together: 2040 + 8 = 2048 keeps the RBA at the device's end, without
        // which Initialize would refuse the layout.
        l.rbaStart = 2040, l.rbaSize = 8;
        auto scheme = Make(ParamsFor(l), l.Keys());
        scheme->Initialize();
        // Reports add up over the cases, so only the difference from here on is checked.
        const size_t reportsBefore = Host().Reports().size();
        bbmtest::ReportScan(*scheme, {{5}, c.bad, {}, {}}, l.devBlocks);
        // Set after the scan so that the stop answer meets the overflow report and nothing before
        // it.
        if (c.stop) Host().FaultsSet(hostsim::HostFaults{.miscompareStop = true});
        // Needed to call PCBBufferGenerate directly. The cast is unchecked and holds only while
        // the schemes tested here derive from BBMgr_XsrBase.
        auto* xsr = static_cast<BBMgr_XsrBase*>(scheme.get());
        // 1 passes on the host's wish to stop the job; 0 means the job continues without the
        // failed socket.
        EXPECT_EQ(xsr->PCBBufferGenerate(), c.stop ? 1 : 0);
        ASSERT_EQ(Host().Reports().size(), reportsBefore + 1);
        const hostsim::MisCompareReport& r = Host().Reports().back();
        EXPECT_EQ(r.op, READ);
        EXPECT_EQ(r.rawMask, 0x02);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.expected, 1u);
        EXPECT_EQ(Lines("RBA table overflow"), (std::vector<std::string>{"RBA table overflow on Skt3"}));
        // After a stop the job is over, so nothing is asked about translations or pages.
        if (c.stop) continue;
        // Index 0 has bad block 5 of its own, within the limit, so its expected places come from
        // that list and not from an empty one.
        const Placement pl = Place(l, {5});
        for (uint32_t k = 0; k < l.Pcbs(); ++k) {
            uint32_t phys[4] = {};
            scheme->BlockNumTranslate((c.scheme == 172 ? l.rbaStart : l.ImageArea(l.devBlocks)) + k, phys);
            EXPECT_EQ(phys[0], pl.pcb[k]);
            EXPECT_EQ(phys[1], kNone);
        }
        // The UBA start is 0 here, so the device block number is also the logical one. The failed
        // socket gets no block at all, not even the replacements that were still available.
        for (uint32_t b : c.bad) {
            uint32_t phys[4] = {};
            scheme->BlockNumTranslate(b, phys);
            EXPECT_EQ(phys[1], kNone) << b;
            EXPECT_EQ(phys[2], b);
        }
        // The clean socket's pages are built, the failed one's are left out.
        const auto page = Page(*scheme, PcbLogical(l, l.UnlockedPcb()), 0, l.PageBytes());
        EXPECT_FALSE(page[1].has_value());
        // Full comparison with the model: the neighbour's overflow must not have disturbed a page
        // already due to a good socket.
        EXPECT_EQ(page[0], PcbPage(l, pl, l.UnlockedPcb(), 0));
    }
}

TEST_F(XsrSchemeTest, JobBlockListsAndCounts) {
    struct Case {
        const char* name;
        uint32_t scheme;
        uint32_t uba;
        // With a UBA start of 10 the image area is 2048 - 48 - 10 = 1990 blocks. 262 programs
        // three more, 1993, but reads back only 1990; 77 counts its six PCB blocks in both, giving
        // 1996; 172 ends at 2000 + 6 = 2006.
        uint32_t prog, read;
        // For 172 this holds only the PCB blocks; the image blocks it leaves selected are worked
        // out in the loop below.
        std::set<uint32_t> programList, eraseList;
    };
    std::set<uint32_t> adiProgram;
    for (uint32_t b = 2000; b < 2006; ++b) adiProgram.insert(b);
    const Case cases[] = {
        {"262: its three logical PCB blocks", 262, 10, 1993, 1990, {1990, 1991, 1992}, {1990, 1991, 1992}},
        {"77: its six logical PCB blocks, not RBA start + k", 77, 10, 1996, 1996,
         {1990, 1991, 1992, 1993, 1994, 1995}, {1990, 1991, 1992, 1993, 1994, 1995}},
        {"172: the RBA's first six blocks in, the rest and the boot area's tail out", 172, 0, 2006, 2006, adiProgram,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l = For(c.scheme);
        l.uba = c.uba;
        auto s = Make(ParamsFor(l), l.Keys());
        // 172 takes blocks out: start from all selected.
        if (c.scheme == 172)
            for (uint32_t b = 0; b < l.devBlocks; ++b) Host().BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        // Counts and selections are already complete after Initialize, so no bad-block scan is
        // needed.
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), c.prog);
        EXPECT_EQ(s->NumBlocksReadGet(), c.read);
        for (uint32_t b = 0; b < l.devBlocks; ++b) {
            bool wantProgram = c.programList.count(b) != 0;
            // With a boot size of 2, blocks 0 and 1 stay selected, 2 to 7 are taken out, 8 to 1999
            // stay, and of the RBA only 2000 to 2005 remain.
            if (c.scheme == 172) wantProgram = (b < l.boot || (b >= 8 && b < 2000)) || c.programList.count(b);
            // ASSERT rather than EXPECT, so a shifted range gives one message and not one for each
            // block behind it.
            ASSERT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, b), wantProgram) << b;
            ASSERT_EQ(Host().BlockSelected(BLOCK_LIST_ERASE, b), c.eraseList.count(b) != 0) << b;
        }
    }
}

TEST_F(XsrSchemeTest, BlockAndPageRanges) {
    struct Case {
        uint32_t scheme;
        uint32_t block, page;
        // Kept apart because translation knows no page: block 2002 of 262 translates, but its page
        // 8 is one past the last of 8 and only PageDataGet raises.
        bool translateRaises, pageRaises;
    };
    const Case cases[] = {
        {262, 2003, 0, true, true},   // NumBlocksProgGet
        {262, 2002, 8, false, true},  // the page count
        {77, 2006, 0, true, true},
        {172, 2006, 0, true, true},   // RBA start + 6: no seventh PCB block
        {172, 2048, 0, true, true},   // the device's end keeps its range error
        {172, 2005, 63, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scheme) + " block " + std::to_string(c.block));
        const Layout l = For(c.scheme);
        auto s = Ready(l, {});
        uint32_t phys[4] = {};
        // 40 is the range error's code; 0 means the call went through.
        EXPECT_EQ(Raised([&] { s->BlockNumTranslate(c.block, phys); }).Code(), c.translateRaises ? 40u : 0u);
        DATA_MODE_E mode;
        uint8_t* data[4] = {};
        ImagePageInfo info{};
        EXPECT_EQ(Raised([&] { s->PageDataGet(c.block, c.page, mode, data, info); }).Code(), c.pageRaises ? 40u : 0u);
    }
}

// ---------------------------------------------------------------- pages

struct Geo {
    const char* name;
    uint32_t mainBytes, spareBytes;
    bool bus16;
    // The host's answer that decides the byte order on a 16-bit bus: 0 has the pairs exchanged, 1
    // leaves them as built.
    int query50;
    // The schemes run on this geometry. 262 is absent from the last row because it has no layout
    // for 2048-byte main areas on an 8-bit bus.
    std::vector<uint32_t> schemes;
};

TEST_F(XsrSchemeTest, PcbPagesMatchTheModel) {
    const Geo geos[] = {
        {"528", 512, 16, false, 0, {262, 77, 172}},
        {"1056, pairs exchanged", 1024, 32, true, 0, {262, 77, 172}},
        {"1056, as built", 1024, 32, true, 1, {262, 77}},
        {"2112 on 16 bits, pairs exchanged", 2048, 64, true, 0, {262, 77, 172}},
        {"2112 on 16 bits, as built", 2048, 64, true, 1, {262, 172}},
        {"2112 layout in this device's 2176-byte page", 2048, 128, false, 0, {77, 172}},
    };
    // Each socket index gets a different situation: clean, one bad block on either side of 600,
    // bad blocks at both ends of the RBA, and bad PCB candidates. Block 3 is an ordinary locked
    // block for 262 and 77 but lies in the boot area of 172.
    const SocketLists lists = {{}, {5, 700}, {9, 2000, 2047}, {3, 10, 601, 900, 2002, 2046}};
    for (const Geo& g : geos) {
        for (uint32_t scheme : g.schemes) {
            SCOPED_TRACE(std::string(g.name) + ", scheme " + std::to_string(scheme));
            Layout l = For(scheme);
            l.pages = 8, l.mainBytes = g.mainBytes, l.spareBytes = g.spareBytes, l.bus16 = g.bus16;
            l.swapped = g.bus16 && g.query50 == 0;
            // Must be set before Ready, which is where the pages are built.
            Host().HostQuery50Set(g.query50);
            auto s = Ready(l, lists);
            for (uint32_t k = 0; k < l.Pcbs(); ++k) {
                for (uint32_t p = 0; p < l.pages; ++p) {
                    DATA_MODE_E mode;
                    const auto got = Page(*s, PcbLogical(l, k), p, l.PageBytes(), &mode);
                    for (uint32_t i = 0; i < 4; ++i) {
                        // Placement depends on the socket's own list, so the model is worked out
                        // anew for each index.
                        const Placement pl = Place(l, std::set<uint32_t>(lists[i].begin(), lists[i].end()));
                        const auto want = PcbPage(l, pl, k, p);
                        ASSERT_TRUE(got[i].has_value());
                        // The model gives no value for a page it leaves blank, and that page is
                        // then expected as 0xFF over main and spare.
                        ASSERT_EQ(*got[i], want.value_or(Bytes(l.PageBytes(), 0xFF)))
                            << "PCB block " << k << " page " << p << " socket index " << i;
                    }
                    // These blocks hold nothing specific to a socket, so separate buffers would
                    // have the right bytes and still fail here.
                    if (scheme != 262 && k != l.UnlockedPcb() && k != l.LockedPcb()) {
                        EXPECT_EQ(mode, DATA_MODE_GANG) << "blank PCB blocks go to all sockets as one buffer";
                    }
                }
            }
        }
    }
}

TEST_F(XsrSchemeTest, PageBytesSpelledOut) {
    // 528: kind 0's page number for RBA start 4000 and 32 pages.
    {
        Layout l = Small262();
        // The end moves along with the RBA start: 4000 + 48 = 4048. The large start makes the page
        // number need three bytes.
        l.devBlocks = 4048, l.pages = 32, l.rbaStart = 4000, l.unlocked = 600;
        auto s = Ready(l, {});
        const auto page = Page(*s, PcbLogical(l, 0), 0, l.PageBytes());
        // Low byte first: 4000 * 32 = 128000 = 0x01F400, stored as 00 F4 01.
        EXPECT_EQ(Bytes(page[0]->begin() + 512, page[0]->begin() + 515), (Bytes{0x00, 0xF4, 0x01}));
        // On 512-byte pages the partition data has page 2 of the locked PCB block to itself.
        const auto part = Page(*s, PcbLogical(l, 2), 2, l.PageBytes());
        EXPECT_EQ(Bytes(part[0]->begin() + 512, part[0]->end()), Bytes(16, 0xFF)) << "the partition page's spare";
        EXPECT_EQ(Bytes(part[0]->begin(), part[0]->begin() + 8), (Bytes{'P', 'A', 'R', 'T', 'I', 0, 0, 0}));
    }
    // 1056 with the pairs exchanged: "LU" first, the spare's 0xFE at 4 and 20.
    {
        Layout l = Small262();
        l.mainBytes = 1024, l.spareBytes = 32, l.bus16 = true;
        Host().HostQuery50Set(0);
        auto s = Ready(l, {});
        const auto page = Page(*s, PcbLogical(l, 0), 0, l.PageBytes());
        // The header text ULOCKPCH with each pair of bytes exchanged.
        EXPECT_EQ(Bytes(page[0]->begin(), page[0]->begin() + 8), (Bytes{'L', 'U', 'C', 'O', 'P', 'K', 'H', 'C'}));
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ((*page[0])[1024 + i], i == 4 || i == 20 ? 0xFE : 0xFF) << i;
        DATA_MODE_E mode;
        Page(*s, PcbLogical(l, 0), 4, l.PageBytes(), &mode);
        EXPECT_EQ(mode, DATA_MODE_GANG) << "from page 4 one blank buffer";
    }
    // 2112 of 262: the marker sector and each chunk's code, high byte first.
    {
        Layout l = Small262();
        l.mainBytes = 2048, l.spareBytes = 64, l.bus16 = true;
        Host().HostQuery50Set(1);
        auto s = Ready(l, {});
        const Bytes p = *Page(*s, PcbLogical(l, 0), 0, l.PageBytes())[0];
        EXPECT_EQ(Bytes(p.begin() + 1024, p.begin() + 1032), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xF8, 0x00, 0x00}));
        for (uint32_t j = 0; j < 4; ++j) {
            // Computed from the page as handed out, one code for each 512-byte chunk; chunk 3
            // begins at 1536 and its spare part at 2048 + 48 = 2096.
            const Ecc3 e = ECC_GenM(std::span<const uint8_t, 512>(p.data() + 512 * j, 512));
            const uint8_t* c = p.data() + 2048 + 16 * j;
            // The three code bytes are not stored in order: the first two are exchanged and a 0xFF
            // stands before the third.
            EXPECT_EQ(Bytes(c + 8, c + 12), (Bytes{e[1], e[0], 0xFF, e[2]})) << "chunk " << j;
            // The 0xFE marker changes place halfway: byte 5 in chunks 0 and 1, byte 4 in chunks 2
            // and 3.
            EXPECT_EQ(c[4], j < 2 ? 0xFF : 0xFE);
            EXPECT_EQ(c[5], j < 2 ? 0xFE : 0xFF);
        }
    }
    // 77 on this device: the chunks repeat the kind's first chunk with its
    // 4-byte code, the page's last 64 bytes stay 0xFF.
    {
        const Layout l = For(77);
        auto s = Ready(l, {});
        const Bytes p = *Page(*s, PcbLogical(l, 2), 1, l.PageBytes())[0];
        // Only sector 0 goes into the code; the same 16 spare bytes are then expected for all four
        // chunks, although sector 2 holds other data.
        const auto e = XsrEcc4(std::span<const uint8_t, 512>(p.data(), 512));
        const Bytes chunk{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, e[0], e[1], e[2], e[3], 0xFF, 0xFF, 0xFF, 0xFF};
        for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(Bytes(p.begin() + 2048 + 16 * j, p.begin() + 2064 + 16 * j), chunk);
        // The layout fills 2048 + 64 = 2112 bytes, and the device's page has 2176.
        EXPECT_TRUE(std::all_of(p.begin() + 2112, p.end(), [](uint8_t v) { return v == 0xFF; }));
        EXPECT_EQ(Bytes(p.begin() + 1024, p.begin() + 1032), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}))
            << "sector 2 holds the map's first four bytes";
        const Bytes header = *Page(*s, PcbLogical(l, 2), 0, l.PageBytes())[0];
        // The last two bytes are low byte first: D3 07 is 0x07D3 = 2003, that is 2000 + 3.
        EXPECT_EQ(Bytes(header.begin(), header.begin() + 12),
                  (Bytes{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 0xD3, 0x07}))
            << "the unlocked header names RBA start + 3";
        EXPECT_TRUE(std::all_of(header.begin() + 1024, header.begin() + 2048, [](uint8_t v) { return v == 0xFF; }))
            << "no marker sector";
    }
}

}  // namespace
