// The i.MX28 scheme 281 and the DaVinci scheme 284 built through the
// registry on the simulated host: keys and build lines, the settings they
// refuse, the FCB check, the chip-ID page, the DBBT header and table pages
// of each socket against a model of their layout, the read-back of those
// pages at power-up, the keep-in-place placement of both, 284's signature
// check and program list, failed allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "Imx28Codes.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::Part;
using parttest::QmpKeys;
using parttest::Settings;
using Bytes = std::vector<uint8_t>;

// Builds schemes 281 and 284, feeds them settings, images and bad-block lists, and checks what
// they raise, log, select and hand out as page data. The page tests run in a fixed order: keys and
// image are set, the scheme is made and initialised, PowerUp gives each socket its bad blocks, and
// pages are then asked for one by one. Mark separates the log and reports of the step under test
// from those before it. Host features, block lists and the sockets in the job outlive a scheme, so
// loops reset those they depend on.
constexpr uint32_t kPage = bbmtest::kPageBytes;  // 2176
// Enough blocks for the DBBT pages in blocks 4 to 7 and the chip-ID block 20, which the tests read
// from the image.
constexpr uint32_t kImgBlocks = 24;

// Takes the first list by value, so the caller's list stays as it was, and adds the second behind
// it.
Settings With(Settings s, const Settings& more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// Writes two upper-case digits per byte, high half first, so {0x1F, 0x02} becomes hex:1F02, the
// form in which the SIGNATURE key is given.
std::string Hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string t = "hex:";
    for (uint8_t v : b) {
        t += d[v >> 4];
        t += d[v & 15];
    }
    return t;
}

// The block is widened to 64 bits before the multiplication, so the offset does not wrap for high
// blocks. The page size is a parameter because the 16-bit cases use pages of 2112 bytes.
uint64_t PageAt(uint32_t block, uint32_t page, uint32_t bytes = kPage) {
    return (uint64_t{block} * bbmtest::kPages + page) * bytes;
}

// Lowest byte first whatever the machine: 2048 (0x800) is stored as 00 08 00 00.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int n = 0; n < 4; ++n) p[n] = static_cast<uint8_t>(v >> (8 * n));
}

// An image of repeatable bytes; block 0 page 0 a valid FCB (checksum of
// 16 .. 523 at 12, the parity of 12 + i at 524 + i), block 4 page 0 the DBBT
// template ("DBBT" at 14).
Bytes Image(uint32_t blocks = kImgBlocks, uint32_t pageBytes = kPage) {
    Bytes img(uint64_t{blocks} * bbmtest::kPages * pageBytes);
    // A fixed start value gives the same image on each run. Bits 16 to 23 are used below because
    // the lowest bits of such a generator repeat after a few steps.
    uint32_t x = 0x2468ACE1u;
    for (uint8_t& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    uint8_t* fcb = img.data();
    // The checksum goes in first, because its four bytes at 12 to 15 are among the 512 bytes whose
    // parity is stored next. The parity ends at byte 524 + 511 = 1035, so the page must hold at
    // least 1036 bytes.
    const auto sum = imx28::CheckSum(std::span<const uint8_t>(fcb + 16, 508));
    std::copy(sum.begin(), sum.end(), fcb + 12);
    for (uint32_t i = 0; i < 512; ++i) fcb[524 + i] = imx28::FcbParity(fcb[12 + i]);
    // An image of four blocks ends before block 4 and has no room for the template; the settings
    // test uses one to have the template lie past the image.
    if (blocks > 4) std::memcpy(img.data() + PageAt(4, 0, pageBytes) + 14, "DBBT", 4);
    return img;
}

// Fixture shared by the tests below: it holds the window passed to the page calls and searches the
// log lines written since the last Mark.
class Imx28 : public parttest::PartitionTest {
protected:
    // The whole image as the job's window.
    void Window(Bytes& img) {
        // The window points straight into img, which must stay alive and keep its size while pages
        // are read. The end pointer is that of the last byte, not one past it, so the image must
        // not be empty.
        m_info = {};
        m_info.beg_data_p = img.data();
        m_info.end_data_p = img.data() + img.size() - 1;
        m_info.num_sectors = static_cast<uint32_t>(img.size() / (uint64_t{bbmtest::kPages} * kPage));
    }
    // Answer to a page request, with one pointer per socket index, null where that socket gets no
    // data. The struct owns none of the bytes.
    struct Got {
        DATA_MODE_E mode;
        uint8_t* data[4];
    };
    Got Page(BadBlockMgr& s, uint32_t block, uint32_t page) {
        // Zeroed first, so a pointer the scheme leaves untouched reads as null.
        Got g{};
        s.PageDataGet(block, page, g.mode, g.data, m_info);
        return g;
    }
    bool Logged(const std::string& line) {
        // The whole line must match, trailing spaces and line ends included.
        for (const auto& l : LogSinceMark())
            if (l == line) return true;
        return false;
    }
    // A line of the form head, the module's build date and time, tail.
    bool LoggedBuildLine(const std::string& head, const std::string& tail) {
        // The length must exceed head and tail together: something has to stand between them, and
        // the subtraction that finds the tail cannot wrap.
        for (const auto& l : LogSinceMark())
            if (l.size() > head.size() + tail.size() && l.rfind(head, 0) == 0 &&
                l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    }
    bool LoggedPrefix(const std::string& prefix) {
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        for (const auto& l : LogSinceMark())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    ImagePageInfo m_info{};
};

// Start, end and length in blocks. The first partition uses all its 8 blocks and has no spare, the
// second uses 4 of 8, and the third runs to the last block of the 2048-block device.
const std::vector<Part> kParts{{0, 7, 8}, {8, 15, 4}, {16, 2047, 4}};

// ---------------------------------------------------------------- keys

TEST_F(Imx28, KeyDefaultsAndTheBuildLine) {
    struct Case {
        const char* name;
        Settings keys;
        const char* tail;  // after the build date and time
        const char* signatureLine;  // "" none
    };
    // After the DBBT copies the tail gives the creation flag, the chip-ID setting (0 none, 1
    // ChipID-Programming, 2 SIGNATURE), its block and the message level. A signature starting with
    // 0xFF still gives 2 but logs no signature line. The line for 11 22 33 44 ends in ff, in
    // keeping with short signatures being filled up to 32 bytes with 0xFF.
    const Case cases[] = {
        {"defaults", {}, " - FW Blk:8 FCB:4 DBBT:4 0 0 4096 dbg:1", ""},
        {"every key",
         {{"iMX FW Starting Block #", "10"}, {"iMX FCB Copies", "2"}, {"iMX DBBT Copies (if enabled)", "3"},
          {"ChipID-Programming", "1"}, {"ChipID-Sector", "20"}, {"Debug Messages in Eventlog", "2"}},
         " - FW Blk:10 FCB:2 DBBT:3 0 1 20 dbg:2", ""},
        {"SIGNATURE", {{"SIGNATURE", Hex({0x11, 0x22, 0x33, 0x44})}}, " - FW Blk:8 FCB:4 DBBT:4 0 2 4096 dbg:1",
         "BBMgr_CHIP_ID Signature found blk#: 4096  11 22 33...ff"},
        {"SIGNATURE from 0xFF", {{"SIGNATURE", Hex({0xFF, 0x22})}}, " - FW Blk:8 FCB:4 DBBT:4 0 2 4096 dbg:1", ""},
        {"DBBT created", {{"iMX DBBT Create?", "1"}}, " - FW Blk:8 FCB:4 DBBT:4 1 0 4096 dbg:1", ""},
    };
    Bytes img = Image();
    Host().ImageSet(img);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys stay in the host between cases; without this the chip-ID block 20 would carry over
        // into the next row, which expects 4096.
        for (const char* k : {"iMX FW Starting Block #", "iMX FCB Copies", "iMX DBBT Copies (if enabled)",
                              "ChipID-Programming", "ChipID-Sector", "Debug Messages in Eventlog", "SIGNATURE",
                              "iMX DBBT Create?"})
            Host().Features().Erase(k);
        Mark();
        auto s = MakeInit(281, With(QmpKeys(kParts), c.keys), P(kImgBlocks));
        EXPECT_TRUE(LoggedBuildLine("BBMgr_IMX28_BBT built on ", c.tail));
        EXPECT_EQ(LoggedPrefix("BBMgr_CHIP_ID Signature found"), c.signatureLine[0] != 0);
        if (c.signatureLine[0] != 0) {
            EXPECT_TRUE(Logged(c.signatureLine));
        }
        // No selection of its own but the chip-ID block inside the device.
        for (const auto& ev : Rec().Events()) {
            // Block 20 comes from the row that sets every key. The default 4096 lies past the
            // device and selects nothing, but a commit must still come last.
            if (ev.kind == parttest::SelectEvent::kSet) {
                EXPECT_EQ(ev.block, 20u);
            }
        }
        EXPECT_EQ(Rec().Events().back(), parttest::Commit());
    }
}

TEST_F(Imx28, SettingsItRefuses) {
    // Code 0 with an empty message stands for a row that initialises without an error.
    struct Case {
        const char* name;
        Settings keys;
        std::vector<Part> parts;
        Bytes image;  // empty: the usual image
        uint32_t code;
        const char* message;
        const char* line;  // "" none
    };
    Bytes noDbbt = Image();
    std::memset(noDbbt.data() + PageAt(4, 0) + 14, 0, 4);
    // Three partitions are in use, so 4 and 17 both name an unused one and 3 is the highest
    // accepted. The log lines count partitions from 0, so the 1 there is the second entry,
    // followed by the device's 2048 blocks and the offending values. A length of 9 does not fit
    // blocks 0 to 7, and block 7 belongs to both partitions of the overlap row.
    const Case cases[] = {
        {"template past the image", {{"iMX DBBT Create?", "1"}}, kParts, Image(4), 553, "ImageBufGet failed", ""},
        {"template without DBBT", {{"iMX DBBT Create?", "1"}}, kParts, noDbbt, 553,
         "Image: DBBT signature incorrect", ""},
        {"template without DBBT, not created", {}, kParts, noDbbt, 0, "", ""},
        {"last partition 17", {{"iMX DBBT last partition included in DBBT", "17"}}, kParts, {}, 553,
         "iMX DBBT last partition included in DBBT names no used partition.", ""},
        {"last partition unused", {{"iMX DBBT last partition included in DBBT", "4"}}, kParts, {}, 553,
         "iMX DBBT last partition included in DBBT names no used partition.", ""},
        {"last partition 3", {{"iMX DBBT last partition included in DBBT", "3"}}, kParts, {}, 0, "", ""},
        {"End beyond the device", {}, {{0, 7, 8}, {8, 2049, 4}}, {}, 553, "Partition End Address exceeds device size.",
         "Partition Table Error: Partition End Address exceeds device size 1  2048 2049 "},
        {"Start above End", {}, {{0, 7, 8}, {9, 8, 1}}, {}, 553, "Partition Start address exceeds end address.",
         "Partition Table Error: Partition Start address exceeds end address 1  2048 9 8"},
        {"Length above Size", {}, {{0, 7, 9}}, {}, 553, "Partition length exceeds partition size.",
         "Partition Table Error: Partition length exceeds partition size 0  2048 0 7"},
        {"overlap", {}, {{0, 7, 8}, {7, 9, 1}}, {}, 553, "Partition overlap.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* k : {"iMX DBBT Create?", "iMX DBBT last partition included in DBBT"}) Host().Features().Erase(k);
        const Bytes img = c.image.empty() ? Image() : c.image;
        Host().ImageSet(img);
        // Making the scheme is kept apart from initialising it, so the error caught and the lines
        // logged after Mark are those of Initialize. The block count follows the image, which has
        // 4 blocks in the first row and 24 in the others.
        auto s = Make(281, With(QmpKeys(c.parts), c.keys),
                      P(static_cast<uint32_t>(img.size() / (uint64_t{bbmtest::kPages} * kPage))));
        Mark();
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code) << e.Message();
        EXPECT_EQ(e.Message(), c.message);
        if (c.line[0] != 0) {
            EXPECT_TRUE(Logged(c.line));
        }
        // A row without an expected line must log no partition error line at all; the overlap is
        // raised without one.
        EXPECT_FALSE(LoggedPrefix("Partition Table Error") && c.line[0] == 0);
    }
}

// A page too short for the FCB (512 + 16 bytes) cannot hold the layout.
TEST_F(Imx28, RefusesAPageTooShortForTheFcb) {
    // The parity of the last FCB byte lies at 1035, which gives the 1036 bytes in the message,
    // while the small page has 512 + 16 = 528.
    auto s = Make(281, QmpKeys({{0, 7, 8}}), PSmall());
    const HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "Page too short for the FCB: 1036 bytes needed.");
}

TEST_F(Imx28, FailedAllocationsRaiseTheirCodes) {
    // Initialize takes, in order: the base lists (module heap), four header
    // and four table pages, the template, four page buffers and the byte
    // buffer, four maps, the mark table.
    struct Case {
        uint32_t nth;
        uint32_t code;
    };
    // The numbers count from the first header page: 1 to 8 are the header and table pages, 9 the
    // template, 10 to 13 the page buffers, 14 the byte buffer, 15 to 18 the maps and 19 the mark
    // table. The rows pick edges of these groups. A failed map raises 545, the others 553.
    const Case cases[] = {{1, 553}, {9, 553}, {10, 553}, {14, 553}, {15, 545}, {18, 545}, {19, 553}};
    Host().ImageSet(Image());
    for (uint32_t id : {281u, 284u}) {
        for (const Case& c : cases) {
            // 284 takes no DBBT pages: its allocations start at the page buffers.
            if (id == 284 && c.nth > 5 && c.nth < 15) continue;
            // Without the eight DBBT pages and the template, nine allocations fall away for 284:
            // the maps start at 15 - 9 = 6 and the mark table is 19 - 9 = 10.
            const uint32_t nth = id == 284 && c.nth >= 15 ? c.nth - 9 : c.nth;
            SCOPED_TRACE(std::to_string(id) + " allocation " + std::to_string(nth));
            auto s = Make(id, QmpKeys(kParts), P(kImgBlocks));
            hostsim::HostFaults f;
            // The host counts its allocations from earlier on, so those already made, Make's
            // included, are added to let nth count from Initialize.
            f.memFailAfter = static_cast<int64_t>(Host().Allocations() + nth);
            Host().FaultsSet(f);
            const HostError e = Raised([&] { s->Initialize(); });
            // Lifted before the checks, so that neither they nor the next case run into the
            // failure.
            Host().FaultsSet({});
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Message(), "Malloc is not successful.");
        }
    }
}

TEST_F(Imx28, DestructorLineGivesTheWorkAreasValue) {
    Host().ImageSet(Image());
    {
        auto s = MakeInit(281, QmpKeys(kParts), P(kImgBlocks));
        // From here to the end of the scope only the destructor runs, so the line looked for after
        // the closing brace is its own.
        Mark();
    }
    EXPECT_TRUE(Logged("IMX28 dtor 40"));
}

// ---------------------------------------------------------------- FCB

TEST_F(Imx28, FcbCheckOfBlockZeroPageZero) {
    struct Case {
        const char* name;
        int flipAt;  // byte of block 0 page 0 changed, -1 none
        uint8_t to;
        uint32_t code;
        std::vector<std::string> lines;
    };
    Bytes base = Image();
    const uint8_t* f = base.data();
    char matched[120];
    // The expected text is built from the unchanged image. %X prints a byte below 0x10 as one
    // digit, so the line has no fixed length.
    std::snprintf(matched, sizeof matched,
                  "FCB  Blk:0 P:0 S:880 ChkSum32: %X%X%X%X recalculated & matched image.", f[12], f[13], f[14], f[15]);
    char mismatch[120];
    // Byte 600 is the parity of byte 88, as 524 + 76 = 600 and 12 + 76 = 88. The line shows the
    // altered byte of the image first and the recomputed value second.
    std::snprintf(mismatch, sizeof mismatch, "FCB  Blk:0 P:0 S:880 ECC: %X <-> %X does not match image!",
                  f[600] ^ 0x20, f[600]);
    // A changed byte 20 breaks the checksum; then no FCB line appears and nothing is raised, even
    // with all the parity set to 0xFF, so parity counts only once the checksum has matched. Byte
    // 600 lies outside the checksum's range of 16 to 523, so the last row still logs the match
    // before it fails with 552.
    const Case cases[] = {
        {"valid", -1, 0, 0, {matched, "FCB  Blk:0 P:0 S:880 ECC-SED: recalculated & Verified with image."}},
        {"checksum mismatch, parity garbage", 20, static_cast<uint8_t>(f[20] ^ 1), 0, {}},
        {"parity with bit 5 set", 600, static_cast<uint8_t>(f[600] ^ 0x20), 552, {matched, mismatch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes img = base;
        if (c.flipAt >= 0) img[static_cast<size_t>(c.flipAt)] = c.to;
        if (std::string(c.name).rfind("checksum", 0) == 0)
            for (uint32_t i = 0; i < 512; ++i) img[524 + i] = 0xFF;
        Host().ImageSet(img);
        Window(img);
        auto s = MakeInit(281, QmpKeys(kParts), P(kImgBlocks));
        EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
        Mark();
        // In the failing row Page raises before the two checks inside are reached. In the others
        // the pointer must be the image's own memory, not a copy.
        const HostError e = Raised([&] {
            const Got g = Page(*s, 0, 0);
            EXPECT_EQ(g.mode, DATA_MODE_GANG);
            EXPECT_EQ(g.data[0], img.data());
        });
        EXPECT_EQ(e.Code(), c.code);
        if (c.code != 0) {
            EXPECT_EQ(e.Message(), "FCB ECC error in Image!");
        }
        // The FCB lines are collected in order and compared as a whole list, so an extra or
        // reordered one fails too.
        std::vector<std::string> fcb;
        for (const auto& l : LogSinceMark())
            if (l.rfind("FCB ", 0) == 0) fcb.push_back(l);
        EXPECT_EQ(fcb, c.lines);
    }
}

// ---------------------------------------------------------------- chip ID

TEST_F(Imx28, ChipIdPageFromTheSignatureOrTheHostPage) {
    Bytes sig32(32);
    for (uint32_t n = 0; n < 32; ++n) sig32[n] = static_cast<uint8_t>(0x40 + n);
    struct Case {
        const char* name;
        const char* signature;  // nullptr: key not set
        Bytes sig;
        bool blankHostHead;  // host page bytes 0 .. 31 all 0xFF
        bool fcbMatches;
        Bytes chipId;  // the 32 bytes expected at 10 .. 41; empty: page out unchanged / as the window
        bool generated;
    };
    // A signature of 3 bytes is filled up to 32 with 0xFF.
    Bytes shortId(32, 0xFF);
    shortId[0] = 0x11, shortId[1] = 0x22, shortId[2] = 0x33;
    // A signature whose first two bytes are 0xFF is passed over, and the first 32 bytes of the
    // host's page serve as the ID. If those are all 0xFF too, no ID is placed and the page goes
    // out as it was, yet still as DATA_MODE_SET. ChipID-Programming takes the ID from the host's
    // page in the same way.
    const Case cases[] = {
        {"32-byte signature", "set", sig32, false, true, sig32, true},
        {"short signature", "set", {0x11, 0x22, 0x33}, false, true, shortId, true},
        {"first two 0xFF, host head used", "set", {0xFF, 0xFF, 0x01}, false, true, {}, true},
        {"first two 0xFF, blank host head", "set", {0xFF, 0xFF, 0x01}, true, true, {}, false},
        {"FCB checksum mismatch: no chip-ID page", "set", sig32, false, false, {}, false},
        {"no SIGNATURE, ChipID-Programming 1", nullptr, {}, false, true, {}, true},
    };
    for (const bool wide : {false, true}) {
        const uint32_t pageBytes = wide ? 2112 : kPage;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", 16-bit" : ""));
            Host().Features().Erase("SIGNATURE");
            Host().Features().Erase("ChipID-Programming");
            Bytes img = Image(kImgBlocks, pageBytes);
            // Byte 20 lies in the checksum's range, so this one bit is enough to make the FCB fail
            // its match.
            if (!c.fcbMatches) img[20] ^= 1;
            uint8_t* host = img.data() + PageAt(20, 0, pageBytes);
            if (c.blankHostHead) std::memset(host, 0xFF, 32);
            const Bytes hostPage(host, host + pageBytes);
            Host().ImageSet(img);
            // Filled by hand and not with Window, which counts blocks for pages of 2176 bytes.
            m_info = {};
            m_info.beg_data_p = img.data();
            m_info.end_data_p = img.data() + img.size() - 1;
            Settings keys{{"ChipID-Sector", "20"}};
            if (c.signature != nullptr) keys.push_back({"SIGNATURE", Hex(c.sig)});
            else keys.push_back({"ChipID-Programming", "1"});
            BB_SCHEME_PARAMS p = wide ? P16() : P();
            p.imgBlocks = kImgBlocks;
            auto s = MakeInit(281, With(QmpKeys(kParts), keys), p);
            EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, 20));
            EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
            Got g{};
            // The chip-ID page depends on the outcome of the FCB check, and that check is made
            // when block 0 page 0 is asked for, so this page must come first.
            s->PageDataGet(0, 0, g.mode, g.data, m_info);
            Mark();
            s->PageDataGet(20, 0, g.mode, g.data, m_info);
            // Without a matching FCB the chip-ID block is treated like an ordinary one: the host's
            // page comes straight from the image.
            if (!c.fcbMatches) {
                EXPECT_EQ(g.mode, DATA_MODE_GANG);
                EXPECT_EQ(g.data[0], host);
                EXPECT_FALSE(LoggedPrefix("CHIP-ID"));
                continue;
            }
            EXPECT_EQ(g.mode, DATA_MODE_SET);
            Bytes want = hostPage;
            if (c.generated) {
                Bytes id = c.chipId.empty() ? Bytes(hostPage.begin(), hostPage.begin() + 32) : c.chipId;
                if (c.signature == nullptr) id = Bytes(hostPage.begin(), hostPage.begin() + 32);
                // The first 10 bytes become 0xFF and the ID goes to 10 to 41. Parity follows,
                // since it has to fit the new bytes. The byte pairs are swapped last for the
                // 16-bit device, after the parity has been worked out in the unswapped order.
                std::memset(want.data(), 0xFF, 10);
                std::copy(id.begin(), id.end(), want.begin() + 10);
                imx28::PageParity(want);
                if (wide)
                    for (uint32_t n = 0; n + 1 < pageBytes; n += 2) std::swap(want[n], want[n + 1]);
            }
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(Bytes(g.data[i], g.data[i] + pageBytes), want) << "socket index " << i;
            EXPECT_EQ(LoggedPrefix("CHIP-ID - Blk:20 P:0 - Relocated to offset 10 "), c.generated);
            EXPECT_EQ(LoggedPrefix("CID B:20 P:0 d: "), c.generated);
            // Other pages of the block are the window's.
            s->PageDataGet(20, 1, g.mode, g.data, m_info);
            EXPECT_EQ(g.mode, DATA_MODE_GANG);
            EXPECT_EQ(g.data[0], host + pageBytes);
        }
    }
}

// "ChipID-Sector" at its default 4096 on a 2048-block device, or below the
// firmware start: never selected, never produced.
TEST_F(Imx28, ChipIdBlockPastTheDeviceOrBelowTheFirmwareIsNeverProduced) {
    // 2048 is the first block past the device, whose last is 2047. Block 6 exists but lies below
    // the firmware start of 8, so it is selected and logged as enabled, yet its page goes out as
    // plain image data.
    for (const char* sector : {"", "4096", "2048", "6"}) {
        SCOPED_TRACE(sector);
        Host().Features().Erase("ChipID-Sector");
        // Selections outlast a scheme, so each value starts from fresh lists; otherwise a block
        // selected earlier could be taken for this scheme's.
        Host().BlockListsReset(bbmtest::kDevBlocks);
        Bytes img = Image();
        Host().ImageSet(img);
        Window(img);
        // A full signature that does not start with 0xFF, together with the valid FCB of the
        // image, leaves the block number as the one thing that keeps the page from being made.
        Settings keys{{"SIGNATURE", Hex(Bytes(32, 0x12))}};
        if (sector[0] != 0) keys.push_back({"ChipID-Sector", sector});
        Mark();
        auto s = MakeInit(281, With(QmpKeys(kParts), keys), P(kImgBlocks));
        // Inside the device it is selected all the same.
        const bool inside = std::string(sector) == "6";
        EXPECT_EQ(Logged("iMX28 - Enabled CHIP_ID Block: 6"), inside);
        std::vector<parttest::SelectEvent> want;
        if (inside) want.push_back(parttest::On(6));
        want.push_back(parttest::Commit());
        EXPECT_EQ(Rec().Events(), want);
        EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
        (void)Page(*s, 0, 0);
        if (inside) {
            const Got g = Page(*s, 6, 0);
            EXPECT_EQ(g.data[0], img.data() + PageAt(6, 0));
            // Below the firmware start each socket has a pointer of its own, here all to the same
            // image page, since no block is bad.
            for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(g.data[i], g.data[0]);
        }
        EXPECT_FALSE(LoggedPrefix("CHIP-ID"));
    }
}

// ---------------------------------------------------------------- DBBT pages

// The two pages of a socket as written: the template with the count, page
// count, checksum; the table from a zeroed page.
struct DbbtModel {
    Bytes header, table;
};
DbbtModel Dbbt(const Bytes& tmpl, const std::vector<uint32_t>& list) {
    const uint32_t n = static_cast<uint32_t>(list.size());
    // Count and page count come before the checksum over bytes 14 to 521, which covers them, and
    // the parity comes last over the finished page. With 40 bad blocks the page count is 4 * 40 /
    // 2048 + 1 = 1, and it is still 1 at the limit of 126.
    DbbtModel m{tmpl, Bytes(kPage, 0)};
    PutLe32(m.header.data() + 22, n);
    PutLe32(m.header.data() + 26, 4 * n / 2048 + 1);
    const auto sum = imx28::CheckSum(std::span<const uint8_t>(m.header.data() + 14, 508));
    std::copy(sum.begin(), sum.end(), m.header.begin() + 10);
    imx28::PageParity(m.header);
    // Byte 0 stays 0 while bytes 1 to 9 are 0xFF. Byte 2048 is set as well: a 0 there would look
    // like a factory bad-block mark.
    for (uint32_t b = 1; b < 10; ++b) m.table[b] = 0xFF;
    m.table[2048] = 0xFF;
    PutLe32(m.table.data() + 14, n);
    // Entries of four bytes follow the count: for {3, 100}, 3 lies at 18 and 100 at 22. The 126th
    // entry ends at byte 18 + 504 - 1 = 521.
    for (uint32_t k = 0; k < n; ++k) PutLe32(m.table.data() + 18 + 4 * k, list[k]);
    imx28::PageParity(m.table);
    return m;
}

// Blocks 13 apart, so none repeats. Spread(127, 300) ends at 300 + 13 * 126 = 1938, still inside
// the 2048 blocks.
std::vector<uint32_t> Spread(uint32_t n, uint32_t from) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(from + 13 * k);
    return v;
}

TEST_F(Imx28, DbbtPagesOfEachSocket) {
    struct Case {
        const char* name;
        Settings keys;
        std::vector<Part> parts;
        bbmtest::SocketLists lists;
        uint32_t badMax;
        std::vector<std::vector<uint32_t>> tables;  // per socket index; what the table lists
        int tooLong = -1;                           // socket index failing, -1 none
    };
    const std::vector<Part> two{{0, 7, 8}, {8, 199, 100}, {200, 2047, 4}};
    // The lists are what power-up is given, the tables what the pages must name. With partition 2
    // as the last one, ending at block 199, blocks 900 and 200 are dropped while 3 and 100 stay.
    // In the last row the allowed number of bad blocks is raised to 130, so that 127 pass that
    // limit and meet the table's own limit of 126.
    const Case cases[] = {
        {"no bad block", {}, kParts, {{}, {}, {}, {}}, 40, {{}, {}, {}, {}}},
        {"40 bad blocks", {}, kParts, {Spread(40, 300), {}, {17}, {}}, 40, {Spread(40, 300), {}, {17}, {}}},
        {"last partition 2", {{"iMX DBBT last partition included in DBBT", "2"}}, two,
         {{}, {3, 100, 900}, {}, {200}}, 40, {{}, {3, 100}, {}, {}}},
        {"more than 126", {{"BB: max allowed", "130"}}, kParts, {{}, {}, Spread(127, 300), {20}}, 130,
         {{}, {}, {}, {20}}, 2},
    };
    Bytes img = Image();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features().Erase("iMX DBBT last partition included in DBBT");
        // Each case begins with all four sockets in the job, whatever an earlier one did to them.
        Host().SocketsInJobSet({1, 2, 3, 4});
        Host().ImageSet(img);
        Window(img);
        auto s = MakeInit(281, With(With(QmpKeys(c.parts), c.keys), {{"iMX DBBT Create?", "1"}}),
                          P(kImgBlocks, c.badMax));
        Mark();
        EXPECT_FALSE(PowerUp(*s, c.lists));
        const auto reports = ReportsSinceMark();
        // Socket index 2 is reported with mask 1 << 2 = 4 and logged as DUT 4 - 2 = 2, because DUT
        // numbers run against the indexes. The other sockets still get their pages.
        if (c.tooLong >= 0) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].op, READ);
            EXPECT_EQ(reports[0].rawMask, 1u << c.tooLong);
            EXPECT_TRUE(Logged("DBBT table page holds at most 126 bad blocks: 127 on DUT" + std::to_string(4 - c.tooLong)));
        } else {
            EXPECT_TRUE(reports.empty());
        }
        // All four copies are built from the template in block 4, so the image's own first pages
        // of blocks 5 to 7 do not appear.
        const Bytes tmpl(img.begin() + static_cast<long>(PageAt(4, 0)), img.begin() + static_cast<long>(PageAt(4, 1)));
        for (uint32_t block = 4; block < 8; ++block) {
            SCOPED_TRACE(block);
            // Both answers are compared after both calls, so header and table pages need separate
            // memory that a later request leaves alone.
            const Got h = Page(*s, block, 0), t = Page(*s, block, 4);
            EXPECT_EQ(h.mode, DATA_MODE_SET);
            for (uint32_t i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                if (static_cast<int>(i) == c.tooLong) {
                    EXPECT_EQ(h.data[i], nullptr);
                    EXPECT_EQ(t.data[i], nullptr);
                    continue;
                }
                const DbbtModel m = Dbbt(tmpl, c.tables[i]);
                ASSERT_NE(h.data[i], nullptr);
                ASSERT_NE(t.data[i], nullptr);
                EXPECT_EQ(Bytes(h.data[i], h.data[i] + kPage), m.header);
                EXPECT_EQ(Bytes(t.data[i], t.data[i] + kPage), m.table);
            }
            const Got other = Page(*s, block, 1);
            EXPECT_EQ(other.mode, DATA_MODE_GANG);
            EXPECT_EQ(other.data[0], img.data() + PageAt(block, 1));
        }
        // The header line once per power-up.
        size_t n = 0;
        // Adds 1 for each matching line. The header page was asked for four times above, so a
        // count of 1 shows that it is built once and not per request.
        for (const auto& l : LogSinceMark()) n += l.rfind("DBBT Page:0 Added CRC: ", 0) == 0;
        EXPECT_EQ(n, 1u);
    }
}

// Below the firmware start a block bad on a socket gets no data there, on
// every page; above it the image goes out to all.
TEST_F(Imx28, BadBlocksBelowTheFirmwareGetNoDataOnTheirSocket) {
    Bytes img = Image();
    Host().ImageSet(img);
    Window(img);
    auto s = MakeInit(281, With(QmpKeys(kParts), {{"iMX DBBT Create?", "1"}}), P(kImgBlocks));
    EXPECT_FALSE(PowerUp(*s, {{2, 5}, {}, {5}, {9}}));
    struct Case {
        uint32_t block, page;
        std::vector<uint32_t> none;  // socket indexes without data
    };
    // Block 5 page 4 is a DBBT table page, and it too is withheld from the sockets where the block
    // is bad. Block 9 lies above the firmware start of 8, so index 3 still gets data although the
    // block is on its bad list.
    const Case cases[] = {{2, 0, {0}}, {2, 63, {0}}, {5, 0, {0, 2}}, {5, 4, {0, 2}}, {5, 1, {0, 2}}, {6, 0, {}}, {9, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + "/" + std::to_string(c.page));
        Mark();
        const Got g = Page(*s, c.block, c.page);
        for (uint32_t i = 0; i < 4; ++i) {
            const bool none = std::find(c.none.begin(), c.none.end(), i) != c.none.end();
            EXPECT_EQ(g.data[i] == nullptr, none) << i;
        }
        // The line is looked for on page 0. Blocks 2 and 5 are both bad on socket index 0, which
        // is DUT 4.
        if (!c.none.empty() && c.page == 0) {
            EXPECT_TRUE(Logged("PageDataGet-Device bad block igored DUT 4 block: " + std::to_string(c.block)));
        }
    }
}

// ---------------------------------------------------------------- placement

TEST_F(Imx28, KeepInPlaceAndSkippingPartitions) {
    struct Case {
        const char* name;
        uint32_t id;
        Settings keys;
        std::vector<Part> parts;
        std::vector<uint32_t> bad;  // on socket index 0
        std::vector<std::pair<uint32_t, uint32_t>> map;  // logical -> physical on socket index 0
        std::vector<std::string> lines;
        bool fails;
    };
    // The second partition needs all of its 8 blocks here, so skipping a bad one would leave it a
    // block short; keeping blocks in place is what lets it pass.
    const std::vector<Part> p3{{0, 7, 8}, {8, 15, 8}, {16, 31, 8}};
    // With 3, 9 and 17 bad, partition 1 keeps 3 in place. Without DBBT pages partition 2 of 281
    // skips, so 9 maps to 10; with them 9 stays at 9. Partition 3 skips either way, 17 to 18. A
    // partition kept in place fails once none of its blocks is good: of blocks 1 to 3, two bad
    // ones pass and three do not. Scheme 284 keeps partition 2 in place without a DBBT key.
    const Case cases[] = {
        {"281 without DBBT: partition 2 skips", 281, {}, {{0, 7, 8}, {8, 15, 4}, {16, 31, 8}}, {3, 9, 17},
         {{3, 3}, {8, 8}, {9, 10}, {16, 16}, {17, 18}},
         {"BB found & ignored for Skt: 4 P: 0 i:1 LogB:    3 Map2:    3 EndP:    7"}, false},
        {"281 with DBBT: partition 2 in place", 281, {{"iMX DBBT Create?", "1"}}, p3, {3, 9, 17},
         {{3, 3}, {9, 9}, {10, 10}, {17, 18}},
         {"BB found & ignored for Skt: 4 P: 0 i:1 LogB:    3 Map2:    3 EndP:    7",
          "BB found & ignored for Skt: 4 P: 1 i:2 LogB:    9 Map2:    9 EndP:   15"},
         false},
        {"281: partition 1 all bad but one passes", 281, {}, {{1, 3, 3}, {8, 15, 4}}, {1, 2}, {{1, 1}, {3, 3}}, {},
         false},
        {"281: partition 1 all bad fails", 281, {}, {{1, 3, 3}, {8, 15, 4}}, {1, 2, 3}, {}, {}, true},
        {"284: partitions 1 and 2 in place", 284, {{"Debug Messages in Eventlog", "2"}}, p3, {3, 9, 17},
         {{3, 3}, {9, 9}, {17, 18}},
         {"BB found & ignored for Skt: 4 P: 1 i:2 LogB:    9 Map2:    9 EndP:   15",
          "SKT:4, Blocks mapped 9 --> Not used", "SKT:4, Blocks mapped 17 --> 18"},
         false},
        {"284 level 1: no kept-block lines", 284, {}, p3, {3, 9, 17}, {{9, 9}},
         {"SKT:4, Blocks mapped 17 --> 18"}, false},
    };
    Bytes img = Image(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host().Features().Erase("iMX DBBT Create?");
        Host().Features().Erase("Debug Messages in Eventlog");
        Host().SocketsInJobSet({1, 2, 3, 4});
        Host().ImageSet(img);
        auto s = MakeInit(c.id, With(QmpKeys(c.parts), c.keys), P(40));
        Mark();
        (void)PowerUp(*s, {c.bad, {}, {}, {}});
        const auto reports = ReportsSinceMark();
        EXPECT_EQ(!reports.empty(), c.fails);
        if (c.fails) {
            EXPECT_TRUE(Logged("Not enough good blocks in partition 0 on DUT4 \n"));
            continue;
        }
        // Index 0 is the socket with the bad blocks, which the log calls socket 4.
        for (const auto& [l, ph] : c.map) EXPECT_EQ(Translate(*s, l)[0], ph) << l;
        for (const auto& line : c.lines) EXPECT_TRUE(Logged(line)) << line;
        // This row runs at message level 1, where blocks kept in place go unlogged while the
        // skipped block 17 still gets its line.
        if (c.id == 284 && c.keys.empty()) {
            EXPECT_FALSE(LoggedPrefix("BB found & ignored"));
            EXPECT_FALSE(LoggedPrefix("SKT:4, Blocks mapped 3 "));
        }
    }
}

// ---------------------------------------------------------------- read-back

// One page as the scan hands it: one 16-bit value per bus word.
std::vector<uint16_t> Words(const Bytes& page) { return std::vector<uint16_t>(page.begin(), page.end()); }

Bytes HeaderPage(uint32_t count) {
    // Neither checksum nor parity is filled in: the read-back accepts these pages on the signature
    // at 14 and the count at 22.
    Bytes p(kPage, 0x5A);
    std::memcpy(p.data() + 14, "DBBT", 4);
    PutLe32(p.data() + 22, count);
    return p;
}
// The count is given apart from the list, so a page can claim more entries than it holds.
Bytes TablePage(const std::vector<uint32_t>& list, uint32_t count) {
    Bytes p(kPage, 0);
    for (uint32_t b = 1; b < 10; ++b) p[b] = 0xFF;
    PutLe32(p.data() + 14, count);
    for (size_t k = 0; k < list.size(); ++k) PutLe32(p.data() + 18 + 4 * k, list[k]);
    return p;
}

TEST_F(Imx28, TableScanPagesAndReadBack) {
    // Pages (4 + i / 4, i mod 5).
    Host().ImageSet(Image());
    auto s = MakeInit(281, QmpKeys(kParts), P(kImgBlocks));
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 25);
    // Index 0 is (4, 0), where the first header page lies. Index 4 is (5, 4), a table page, since
    // 4 + 4 / 4 = 5 and 4 mod 5 = 4. The last index, 24, gives (10, 4), and 25 is answered with 0.
    const std::pair<int, int> want[] = {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {5, 4}, {5, 0}, {9, 3}, {10, 4}};
    const int idx[] = {0, 1, 2, 3, 4, 5, 23, 24};
    for (size_t n = 0; n < std::size(idx); ++n) {
        int block = -1, page = -1;
        EXPECT_EQ(s->BB_TableQueryPage(idx[n], block, page), 1);
        EXPECT_EQ(std::pair(block, page), want[n]) << idx[n];
    }
    int b = 0, p = 0;
    EXPECT_EQ(s->BB_TableQueryPage(25, b, p), 0);

    struct Dut {
        Bytes header, table;  // empty: an erased page there
    };
    struct Case {
        const char* name;
        Dut duts[4];
        int answer;
        std::vector<uint32_t> badOn[4];
        std::vector<uint32_t> fail;  // socket indexes failed with 0x4242
    };
    const Bytes none;
    // If no socket has a header, the answer is 0 and nothing fails. Once one has a header, a
    // socket without a usable header and table fails. Entry 2047 is accepted and 2048 refused. A
    // refused table is dropped whole, so the 5 listed beside 2048 marks nothing.
    const Case cases[] = {
        {"tables on all",
         {{HeaderPage(2), TablePage({3, 100}, 2)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(1), TablePage({2047}, 1)},
          {HeaderPage(0), TablePage({}, 0)}},
         1, {{3, 100}, {}, {2047}, {}}, {}},
        {"no header anywhere", {{none, none}, {none, none}, {none, none}, {none, none}}, 0, {}, {}},
        {"a fresh device among them", {{HeaderPage(1), TablePage({7}, 1)}, {none, none}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}},
         1, {{7}, {}, {}, {}}, {1}},
        {"count above 126", {{HeaderPage(127), TablePage({}, 127)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}},
         1, {}, {0}},
        {"entry beyond the device", {{HeaderPage(2), TablePage({5, 2048}, 2)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}},
         1, {}, {0}},
        {"header without its table", {{HeaderPage(2), none}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}},
         1, {}, {0}},
        {"table with another count", {{HeaderPage(2), TablePage({5, 6}, 3)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}, {HeaderPage(0), TablePage({}, 0)}},
         1, {}, {0}},
    };
    // One word per byte, each 0x00FF, in the same form as Words gives the other pages.
    const std::vector<uint16_t> erased(kPage, 0xFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t headers = 0;
        for (const Dut& d : c.duts) headers += !d.header.empty();
        Host().SocketsInJobSet({1, 2, 3, 4});
        Mark();
        // Starts a new scan. The same scheme serves all the cases, so headers and tables of the
        // scan before must not carry over.
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        // The header on page (4, 0), the table on (5, 4); every other page erased.
        for (int i = 0; i < 25; ++i) {
            int block = 0, page = 0;
            ASSERT_EQ(s->BB_TableQueryPage(i, block, page), 1);
            // These buffers end with each round of the loop, so the scheme has to keep what it
            // needs of the header itself until the table page arrives at index 4.
            std::vector<uint16_t> w[4];
            uint16_t* data[4];
            for (uint32_t d = 0; d < 4; ++d) {
                const Bytes& h = c.duts[d].header;
                const Bytes& t = c.duts[d].table;
                w[d] = block == 4 && page == 0 && !h.empty() ? Words(h)
                       : block == 5 && page == 4 && !t.empty() ? Words(t)
                                                               : erased;
                data[d] = w[d].data();
            }
            ASSERT_EQ(s->BB_TableAnalyzeResult(i, data), 1);
        }
        // Filled with 0xEE so that a block the scheme does not write is noticed; good blocks must
        // be set to 0.
        std::vector<uint8_t> info(bbmtest::kDevBlocks, 0xEE);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), c.answer);
        const auto reports = ReportsSinceMark();
        // An assertion and not an expectation, because the loop below reads the reports by index.
        ASSERT_EQ(reports.size(), c.fail.size());
        for (size_t k = 0; k < c.fail.size(); ++k) {
            EXPECT_EQ(reports[k].op, READ);
            EXPECT_EQ(reports[k].rawMask, 1u << c.fail[k]);
            EXPECT_EQ(reports[k].address, 0x4242u);
            EXPECT_EQ(reports[k].expected, 1u);
            char line[80];
            // For index 1 in the row with a fresh device this gives skt:3 badDUT:2 2. The last
            // value is one less than the number of sockets with a header, which is three there.
            std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x", 4 - c.fail[k],
                          1u << c.fail[k], headers - 1);
            EXPECT_TRUE(Logged(line)) << line;
        }
        if (c.answer == 0) continue;
        // One byte per block with a bit for each socket index: block 2047 bad on index 2 gives
        // 0x04.
        std::vector<uint8_t> want(bbmtest::kDevBlocks, 0);
        for (uint32_t d = 0; d < 4; ++d)
            for (uint32_t x : c.badOn[d]) want[x] |= static_cast<uint8_t>(1u << d);
        EXPECT_EQ(info, want);
    }
}

// ---------------------------------------------------------------- 284

TEST_F(Imx28, DaVinciSignatureCheckOfBlockOnePageZero) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes0to4;
        const char* kernel;  // "" default 50
        bool refused;
    };
    // Byte 0 plays no part, and a zero at byte 1 or 2 lets the page pass without the signature.
    // Block 1 is checked while it lies below the kernel block: with kernel block 1 the wrong
    // signature passes, with 2 or the default 50 it is refused.
    const Case cases[] = {
        {"ED AC A1, byte 0 zero", {0x00, 0xED, 0xAC, 0xA1, 0x11}, "", false},
        {"ED AC A1, byte 0 0x77", {0x77, 0xED, 0xAC, 0xA1, 0x11}, "", false},
        {"a zero among bytes 1 .. 3", {0x77, 0x12, 0x00, 0x34, 0x11}, "", false},
        {"byte 1 zero", {0x77, 0x00, 0x12, 0x34, 0x11}, "", false},
        {"wrong signature", {0x77, 0xED, 0xAC, 0xA2, 0x11}, "", true},
        {"wrong signature, kernel block 1", {0x77, 0xED, 0xAC, 0xA2, 0x11}, "1", false},
        {"wrong signature, kernel block 2", {0x77, 0xED, 0xAC, 0xA2, 0x11}, "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that rows without a kernel block get the default of 50 again.
        Host().Features().Erase("Kernel Block #");
        Bytes img = Image();
        std::copy(c.bytes0to4.begin(), c.bytes0to4.end(), img.begin() + static_cast<long>(PageAt(1, 0)));
        Host().ImageSet(img);
        Window(img);
        Settings keys = QmpKeys(kParts);
        if (c.kernel[0] != 0) keys.push_back({"Kernel Block #", c.kernel});
        auto s = MakeInit(284, keys, P(kImgBlocks));
        EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
        Mark();
        const HostError e = Raised([&] { (void)Page(*s, 1, 0); });
        EXPECT_EQ(e.Code(), c.refused ? 552u : 0u);
        // The refused rows hold the same bytes, so one line fits them all; it prints bytes 1 to 4
        // of the page.
        if (c.refused) {
            EXPECT_EQ(e.Message(), "Signature missing in image.");
            EXPECT_TRUE(Logged("Image does not have proper Signature- ED AC A2 11!"));
        }
    }
}

TEST_F(Imx28, DaVinciProgramListKeysAndNoData) {
    Bytes img = Image(40);
    const uint8_t signature[3] = {0xED, 0xAC, 0xA1};
    std::copy_n(signature, 3, img.begin() + static_cast<long>(PageAt(1, 0)) + 1);
    Host().ImageSet(img);
    Window(img);
    Mark();
    // Each partition has as many blocks selected from its start as its length says: 2 from 0, 3
    // from 4 and 5 from 10. Kernel block 12 falls inside partition 3, so that partition has blocks
    // on both sides of it.
    auto s = MakeInit(284, With(QmpKeys({{0, 3, 2}, {4, 9, 3}, {10, 39, 5}}), {{"Kernel Block #", "12"}}), P(40));
    EXPECT_TRUE(LoggedBuildLine("BBMgr_MPF_DaVinci was built on ", "    Bbt-P?:12 dbg:1"));
    std::vector<uint32_t> on;
    // Goes over the whole device, so a block selected beyond the partition lengths would show up.
    for (uint32_t b = 0; b < bbmtest::kDevBlocks; ++b)
        if (Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) on.push_back(b);
    EXPECT_EQ(on, (std::vector<uint32_t>{0, 1, 4, 5, 6, 10, 11, 12, 13, 14}));
    EXPECT_EQ(s->BB_TableGetNumPages(), 0);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    EXPECT_FALSE(PowerUp(*s, {{5}, {}, {11, 13}, {}}));
    // Below the kernel block a bad block gets no data on its socket; above
    // it the data goes out to all (partition 3 skips it anyway).
    struct Case {
        uint32_t block;
        std::vector<uint32_t> none;
    };
    // Blocks 5 and 11 lie below kernel block 12 and are withheld from index 0 and index 2. Block
    // 13 is bad on index 2 as well but lies above it.
    for (const Case& c : {Case{5, {0}}, Case{11, {2}}, Case{13, {}}, Case{6, {}}}) {
        SCOPED_TRACE(c.block);
        Mark();
        const Got g = Page(*s, c.block, 0);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(g.data[i] == nullptr, std::find(c.none.begin(), c.none.end(), i) != c.none.end()) << i;
        if (!c.none.empty()) {
            // The block number is printed in hex, so 11 appears as b.
            EXPECT_TRUE(Logged("Device bad block igored DUT " + std::to_string(4 - c.none[0]) + " block#: " +
                               (c.block == 5 ? "5" : "b")));
        }
    }
    EXPECT_EQ(Translate(*s, 5)[0], 5u);    // partition 2 keeps it in place
    EXPECT_EQ(Translate(*s, 10)[2], 10u);  // partition 3 skips 11 and 13
    EXPECT_EQ(Translate(*s, 11)[2], 12u);
    // Blocks 10, 12 and 14 are the first good ones of partition 3 on index 2, so its third logical
    // block, 12, lands on 14.
    EXPECT_EQ(Translate(*s, 12)[2], 14u);
}

}  // namespace
