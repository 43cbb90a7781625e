// The FlashFX Pro 3.3 block-map schemes as the algorithm drives them: the
// header of 206 byte for byte, header blocks and replacements, the program
// list, header pages with 208's and 263's generated spares, the failing
// sockets and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fs_layout_model.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using Bad = std::vector<uint32_t>;
using ffxmodel::HeaderSpec;

constexpr uint32_t k206 = 206, k208 = 208, k263 = 263;

// PageOf asks the scheme for one page and hands back what one socket would receive; HeaderMainOf
// cuts the main area from it for comparison with the header model.
class Ffx33 : public parttest::PartitionTest {
protected:
    // Page `page` of logical block `block` as socket index i gets it, the
    // image page filled with `fill`.
    std::vector<uint8_t> PageOf(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t i, uint32_t pageBytes,
                                uint32_t pages = 64, uint8_t fill = 0xFF, DATA_MODE_E* modeOut = nullptr) {
        // The window holds just the requested page, so a scheme reading image data elsewhere would
        // leave the buffer. Its offset is built in 64 bits and split into two words; page 1 of
        // block 2046 lies at (2046 * 64 + 1) * 2176 = 284936320.
        std::vector<uint8_t> window(pageBytes, fill);
        const uint64_t at = (uint64_t{block} * pages + page) * pageBytes;
        ImagePageInfo info{};
        info.beg_data_p = window.data();
        info.end_data_p = window.data() + window.size() - 1;
        info.beg_offset_lo = static_cast<uint32_t>(at);
        info.beg_offset_hi = static_cast<uint32_t>(at >> 32);
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, mode, data, info);
        if (modeOut != nullptr) *modeOut = mode;
        // The bytes are copied before return because the scheme may have pointed data[i] into the
        // local window. The socket must have data: a null pointer is not handled here.
        return std::vector<uint8_t>(data[i], data[i] + pageBytes);
    }
    // Fixed to pages of 2048 + 128 bytes; the tests on small pages use PageOf with their own
    // sizes.
    std::vector<uint8_t> HeaderMainOf(BadBlockMgr& s, uint32_t block, uint32_t i, uint32_t page = 0) {
        auto p = PageOf(s, block, page, i, 2176);
        return std::vector<uint8_t>(p.begin(), p.begin() + 2048);
    }
};

// The 2048-block device and image, no "BB: max allowed": 48 bad blocks
// allowed, 50 reserved, a 248-byte header on block 2045 (logical 2046).
TEST_F(Ffx33, HeaderOf206ByteForByte) {
    auto s = MakeInit(k206, {{"Serial Number", "0x12345678"}});
    // The top 48 blocks, 2000 to 2047, leave the program list. Logical block 2046 stays in it,
    // because the header is written through it.
    EXPECT_EQ(Deselected(), [] {
        std::vector<uint32_t> v;
        for (uint32_t b = 2000; b < 2048; ++b)
            if (b != 2046) v.push_back(b);
        return v;
    }());
    ASSERT_FALSE(PowerUp(*s, {}));
    const std::vector<uint8_t> fixed = {
        0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30,  // "dBBM5.00"
        0x78, 0x56, 0x34, 0x12, 0x0C, 0x00, 0x00, 0x00,  // serial, 12
        0x40, 0x00, 0x0B, 0x00, 0x32, 0x00, 0x00, 0x00,  // 64 pages, 2^11, R = 50
        0xCE, 0x07, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,  // 1998, 50
        0x01, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00,  // 1, upper block 2047
        0x00, 0x00, 0x00, 0x00,                          // 0
    };
    const auto main = HeaderMainOf(*s, 2046, 0);
    // The literal stops at byte 44. The four bytes up to the slot table at 48 are covered by the
    // comparison of the whole main area with the model further down.
    EXPECT_EQ(std::vector<uint8_t>(main.begin(), main.begin() + 44), fixed);
    // A slot is four bytes, lowest byte first, and the table runs from the top of the device down:
    // 0x100007FF and 0x100007FE are the header blocks 2047 and 2046 with one flag bit set.
    const std::vector<uint8_t> slots12 = {0xFF, 0x07, 0x00, 0x10, 0xFE, 0x07, 0x00, 0x10};
    EXPECT_EQ(std::vector<uint8_t>(main.begin() + 48, main.begin() + 56), slots12);
    // The other 48 of the 50 slots are unused and read 0xFF, as does the rest of the page after
    // the header's 48 + 50 * 4 = 248 bytes.
    EXPECT_TRUE(std::all_of(main.begin() + 56, main.end(), [](uint8_t b) { return b == 0xFF; }));
    HeaderSpec spec;
    spec.serial = 0x12345678, spec.named = 2047, spec.upper = 2047, spec.lower = 2046;
    EXPECT_EQ(main, ffxmodel::HeaderMain(ffxmodel::Header(spec), 0, 2048));
    EXPECT_EQ(Translate(*s, 2046), (parttest::Physical{2046, 2046, 2046, 2046}));
    // The header page's spare is the image's; page 1 is the image.
    const auto page0 = PageOf(*s, 2046, 0, 2, 2176, 64, 0x5A);
    // The fill value 0x5A differs from erased flash, so this proves that the spare bytes come from
    // the image and were not generated or blanked.
    EXPECT_TRUE(std::all_of(page0.begin() + 2048, page0.end(), [](uint8_t b) { return b == 0x5A; }));
    DATA_MODE_E mode = DATA_MODE_SET;
    // The 248-byte header ends in page 0, so page 1 already falls back to the image and to gang
    // mode.
    const auto page1 = PageOf(*s, 2046, 1, 2, 2176, 64, 0x5A, &mode);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_TRUE(std::all_of(page1.begin(), page1.end(), [](uint8_t b) { return b == 0x5A; }));
}

// The header pair is the two highest good blocks, and replacements go downwards below it, skipping
// bad ones. With 7, 2044 and 2045 bad the pair stays on 2047 and 2046 and block 7 goes to 2043. A
// bad block inside the reserved area is listed as its own replacement.
TEST_F(Ffx33, HeaderBlocksAndReplacements) {
    struct Row {
        const char* name;
        uint32_t id;
        parttest::Settings settings;
        Bad bad;  // on socket index 1; the other sockets have none
        // The reserved count is the allowed number of bad blocks plus the two header blocks, so a
        // setting of 10 gives 12. A setting at or above the device size is ignored, and the
        // default of 50 remains.
        uint32_t reserved, upper, lower;
        std::vector<std::pair<uint32_t, uint32_t>> replaced;
        uint32_t headerLogical;
    } rows[] = {
        {"206 no bad block", k206, {}, {}, 50, 2047, 2046, {}, 2046},
        {"206 bad 100 and 2047", k206, {}, {100, 2047}, 50, 2046, 2045, {{100, 2044}, {2047, 2047}}, 2046},
        {"206 bad blocks among the top ones", k206, {}, {7, 2044, 2045}, 50, 2047, 2046,
         {{7, 2043}, {2044, 2044}, {2045, 2045}}, 2046},
        {"206 bad header candidates", k206, {}, {9, 2046, 2047}, 50, 2045, 2044,
         {{9, 2043}, {2046, 2046}, {2047, 2047}}, 2046},
        {"206 BB: max allowed 10", k206, {{"BB: max allowed", "10"}}, {5, 6}, 12, 2047, 2046,
         {{5, 2045}, {6, 2044}}, 2046},
        {"206 BB: max allowed at the device size keeps the default", k206, {{"BB: max allowed", "2048"}}, {}, 50,
         2047, 2046, {}, 2046},
        {"206 BB: max allowed above it too", k206, {{"BB: max allowed", "5000"}}, {}, 50, 2047, 2046, {}, 2046},
        {"263 no bad block", k263, {{"ECC store from", "32"}}, {}, 42, 2047, 2046, {}, 2047},
        {"263 bad 100 and 2047", k263, {{"ECC store from", "32"}}, {100, 2047}, 42, 2046, 2045,
         {{100, 2044}, {2047, 2047}}, 2047},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = MakeInit(r.id, r.settings);
        ASSERT_FALSE(PowerUp(*s, {{}, r.bad, {}, {}}));
        // The schemes use the header pair the other way round: 263 reaches the upper block through
        // logical 2047, 206 the lower one through logical 2046.
        const bool upperGets = r.id == k263;
        HeaderSpec spec;
        spec.reserved = r.reserved;
        // A header names the other block of the pair, not the one it is served from. With 2047
        // bad, 206 serves it on 2045 and names 2046, while 263 serves it on 2046 and names 2045.
        spec.upper = r.upper, spec.lower = r.lower, spec.named = upperGets ? r.lower : r.upper;
        spec.replaced = r.replaced;
        EXPECT_EQ(HeaderMainOf(*s, r.headerLogical, 1), ffxmodel::HeaderMain(ffxmodel::Header(spec), 0, 2048));
        // Socket index 3 has no bad block, so its header must not show anything of the list given
        // to index 1.
        HeaderSpec clean;
        clean.reserved = r.reserved, clean.named = upperGets ? 2046 : 2047;
        EXPECT_EQ(HeaderMainOf(*s, r.headerLogical, 3), ffxmodel::HeaderMain(ffxmodel::Header(clean), 0, 2048));
        EXPECT_EQ(Translate(*s, r.headerLogical)[1], upperGets ? r.upper : r.lower);
        EXPECT_EQ(Translate(*s, r.headerLogical)[0], upperGets ? 2047u : 2046u);
        for (const auto& [bad, rep] : r.replaced) {
            // The header's logical number leads to the header block, not to a replacement. With 9,
            // 2046 and 2047 bad, 206 sends logical 2046 to block 2044 although the slot table
            // lists 2046 as itself.
            if (bad == r.headerLogical) continue;  // the header's block
            const auto p = Translate(*s, bad);
            EXPECT_EQ(p[1], rep) << bad;
            EXPECT_EQ(p[0], bad) << bad;
        }
        // Block 50 is good in these rows and must stay where it is.
        EXPECT_EQ(Translate(*s, 50)[1], 50u);
    }
}

// R = 500: the header is exactly one main area (2048 bytes); page 1 of the
// header block is served from the header buffer too, all 0xFF in its main.
TEST_F(Ffx33, HeaderOfExactlyOneMainArea) {
    // 498 allowed bad blocks plus two header blocks are 500 slots, and 48 + 500 * 4 = 2048 bytes.
    auto s = MakeInit(k206, {{"BB: max allowed", "498"}}, P(2048, 498));
    ASSERT_FALSE(PowerUp(*s, {}));
    HeaderSpec spec;
    spec.reserved = 500;
    const auto header = ffxmodel::Header(spec);
    // Guards the premise of the test: if the model's header had another length, the boundary at
    // page 1 would not be reached.
    ASSERT_EQ(header.size(), 2048u);
    EXPECT_EQ(HeaderMainOf(*s, 2046, 0, 0), header);
    DATA_MODE_E mode = DATA_MODE_GANG;
    const auto page1 = PageOf(*s, 2046, 1, 0, 2176, 64, 0x33, &mode);
    EXPECT_EQ(mode, DATA_MODE_SET);
    EXPECT_TRUE(std::all_of(page1.begin(), page1.begin() + 2048, [](uint8_t b) { return b == 0xFF; }));
    // Only the main area comes from the header buffer; the spare keeps the image's 0x33 even in
    // set mode.
    EXPECT_TRUE(std::all_of(page1.begin() + 2048, page1.end(), [](uint8_t b) { return b == 0x33; }));
    const auto page2 = PageOf(*s, 2046, 2, 0, 2176, 64, 0x33, &mode);
    // From page 2 on the block is the image's again.
    EXPECT_EQ(mode, DATA_MODE_GANG);
}

// With 4 bad blocks allowed (T = 2044, slots for 2042 .. 2047): sockets
// whose header blocks or replacements cannot be found are failed, the
// others keep their headers.
TEST_F(Ffx33, SocketsWithoutHeaderBlockOrSlotFail) {
    // The reserve is 4 + 2 = 6 blocks. In the last row the pair is 2047 and 2046 and block 10
    // takes 2045. Block 2042 lies below T and needs a replacement too, but 2044, 2043 and 2042 are
    // bad, and 2041 would be below the lowest slot.
    struct Row {
        const char* name;
        Bad bad;
        std::string line;
    } rows[] = {
        {"no upper header block", {2045, 2046, 2047}, "FAILED to found m_HeaderPhyBlockNext at dut2"},
        {"no lower header block", {2044, 2045, 2046}, "FAILED to found m_HeaderPhyBlock at dut2"},
        {"a replacement below the slot table", {10, 2042, 2043, 2044},
         "No replacement block in the reserved area for bad block 2042 on Skt2: the block-map header has no slot "
         "below block 2042"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The row before has failed socket index 2, so the sockets have to be put back before the
        // next scheme starts.
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(k206, {{"BB: max allowed", "4"}}, P(2048, 4));
        // Set after Initialize, so the counts below cover this power-up alone.
        Mark();
        // The call still answers false: losing one socket does not end the job.
        ASSERT_FALSE(PowerUp(*s, {{}, {}, r.bad, {5}}));
        const auto log = LogSinceMark();
        EXPECT_EQ(std::count(log.begin(), log.end(), r.line), 1);
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].op, READ);
        // Mask 4 is 1 << 2, the one failing socket; these log lines also number it 2.
        EXPECT_EQ(reports[0].rawMask, 4u);
        EXPECT_EQ(reports[0].address, 0u);
        HeaderSpec spec;
        spec.reserved = 6;
        // Block 5 gets the first block below the header pair 2047 and 2046. The spec is used again
        // below with an empty list for the socket without bad blocks.
        spec.replaced = {{5, 2045}};
        EXPECT_EQ(HeaderMainOf(*s, 2046, 3), ffxmodel::HeaderMain(ffxmodel::Header(spec), 0, 2048));
        spec.replaced = {};
        EXPECT_EQ(HeaderMainOf(*s, 2046, 0), ffxmodel::HeaderMain(ffxmodel::Header(spec), 0, 2048));
        // Nothing of the failed socket's header reaches past its slot table.
        const auto failed = HeaderMainOf(*s, 2046, 2);
        // The table ends at 48 + 6 * 4 = 72 bytes. An entry written for a block below 2042 would
        // land at or after this offset.
        EXPECT_TRUE(std::all_of(failed.begin() + 72, failed.end(), [](uint8_t b) { return b == 0xFF; }));
    }
}

// The header takes 48 + 4 * (allowed + 2) bytes: 16369 gives 65532 and passes, and one more gives
// 65536, just over the limit. The device is given 32768 blocks because a setting at or above the
// device size would be ignored and the limit never reached.
TEST_F(Ffx33, HeaderLongerThanTheCrcCountsIsRefused) {
    struct Row {
        uint32_t badMax;
        uint32_t code;
    } rows[] = {{16369, 0}, {16370, 553}};  // 65532 and 65536 header bytes
    for (const Row& r : rows) {
        SCOPED_TRACE(r.badMax);
        BB_SCHEME_PARAMS p = P(32768, 40);
        p.devBlocks = 32768;
        // Make leaves Initialize to the test, so the error can be caught. The row with code 0
        // expects that nothing is raised.
        auto s = Make(k206, {{"BB: max allowed", std::to_string(r.badMax)}}, p);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), r.code);
        if (r.code != 0) {
            EXPECT_EQ(e.File(), "BBMgrDatalight_v33");
            EXPECT_EQ(e.Message(), "BB: max allowed 16370 makes a block-map header of 65536 bytes; at most 65535 "
                                   "bytes are supported");
        }
    }
}

// The header page's spare area: tag, sector ECC and the tag ECC or the
// fixed bytes, for both page sizes and schemes.
TEST_F(Ffx33, HeaderPageSpares) {
    // On 2048-byte pages the sector ECC takes 12 bytes. Scheme 208 puts its two tag ECC bytes
    // right behind them, so 114 + 12 + 2 = 128 is the last start that fits. Scheme 263 keeps its
    // two fixed bytes at 44, so its ECC may start as late as 128 - 12 = 116.
    struct Row {
        const char* name;
        uint32_t id;
        bool small;  // 512 + 16-byte pages of 32 per block, 4096 blocks
        parttest::Settings settings;
        // Where the sector ECC is expected after a refused setting has been replaced by the
        // default: 115 and 116 both fall back to 32.
        uint32_t eccAt;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> fixed;  // spare offset, bytes
        std::string warning;
    } rows[] = {
        {"208 2048 default", k208, false, {}, 32, {{44, {0xC2, 0xC2}}}, ""},
        {"208 2048 start 52", k208, false, {{"ECC store from", "52"}}, 52, {{64, {0xC2, 0xC2}}}, ""},
        {"208 2048 start 114: the last that fits 128 spare bytes", k208, false, {{"ECC store from", "114"}}, 114,
         {{126, {0xC2, 0xC2}}}, ""},
        {"208 2048 start 115 puts the tag ECC past the spare", k208, false, {{"ECC store from", "115"}}, 32,
         {{44, {0xC2, 0xC2}}}, "WARNNING! The value 115 of [ECC store from] is invalid, max #114 allowed\n"},
        {"208 2048 start 116", k208, false, {{"ECC store from", "116"}}, 32, {{44, {0xC2, 0xC2}}},
         "WARNNING! The value 116 of [ECC store from] is invalid, max #114 allowed\n"},
        {"208 512 default: its tag ECC", k208, true, {}, 8, {{11, {0xE2, 0xE2}}}, ""},
        {"263 512 start 8", k263, true, {{"ECC store from", "8"}}, 8, {{11, {0xC2, 0xC2}}}, ""},
        {"263 2048 start 32", k263, false, {{"ECC store from", "32"}}, 32, {{44, {0xC2, 0xC2}}}, ""},
        {"263 2048 start 116: the last that fits", k263, false, {{"ECC store from", "116"}}, 116,
         {{44, {0xC2, 0xC2}}}, ""},
        {"263 2048 start 40: the ECC wins over the fixed bytes", k263, false, {{"ECC store from", "40"}}, 40, {}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const BB_SCHEME_PARAMS p = r.small ? PSmall() : P();
        const uint32_t main = r.small ? 512 : 2048, spare = r.small ? 16 : 128, pages = r.small ? 32 : 64;
        const uint32_t devBlocks = r.small ? 4096 : 2048;
        Mark();
        auto s = MakeInit(r.id, r.settings, p);
        const auto log = LogSinceMark();
        // The warning and the position line are checked for 208 only. A row without a warning
        // expects a count of 0, since an empty line is not posted.
        if (r.id == k208) {
            EXPECT_EQ(std::count(log.begin(), log.end(), r.warning), r.warning.empty() ? 0 : 1);
            EXPECT_EQ(std::count(log.begin(), log.end(), "ECC result store from #" + std::to_string(r.eccAt) +
                                                             " byte of spare area, 0 based.\n"),
                      1);
        }
        ASSERT_FALSE(PowerUp(*s, {{}, {3}, {}, {}}, devBlocks));
        // Logical number of the header: the last block for 263 and the last but one for 208.
        const uint32_t logical = devBlocks - (r.id == k263 ? 1 : 2);
        // Index 1 has a bad block and index 0 has none, so the two headers differ and the ECC must
        // be worked out per socket.
        for (uint32_t i : {0u, 1u}) {
            SCOPED_TRACE(i);
            const auto page = PageOf(*s, logical, 0, i, main + spare, pages);
            // The main area is the header; the sector ECC follows from it.
            std::vector<uint8_t> want = page;
            std::fill(want.begin() + main, want.end(), 0xFF);
            // The same six tag bytes sit in a different order: large pages start with 0xFF 0x0F,
            // small ones end with 0x0F 0xFF.
            const auto tag = main == 2048 ? std::vector<uint8_t>{0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}
                                          : std::vector<uint8_t>{0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF};
            std::copy(tag.begin(), tag.end(), want.begin() + main);
            // The fixed bytes go in before the sector ECC. With a start of 40 the ECC covers 40 to
            // 51 and must win over the fixed bytes at 44 and 45; in the other order the expected
            // page would be wrong.
            for (const auto& [at, bytes] : r.fixed) std::copy(bytes.begin(), bytes.end(), want.begin() + main + at);
            ffxmodel::PutSectorEcc(want, main, r.eccAt);
            EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + main),
                      std::vector<uint8_t>(want.begin(), want.begin() + main));
            EXPECT_EQ(std::vector<uint8_t>(page.begin() + main, page.end()),
                      std::vector<uint8_t>(want.begin() + main, want.end()));
        }
    }
}

// A start of 117 is one past the last that fits, as 117 + 12 = 129. The largest 32-bit value would
// wrap to 11 when 12 is added, so it checks that the limit is not tested with a wrapping sum.
TEST_F(Ffx33, Refusals) {
    struct Row {
        const char* name;
        uint32_t id;
        parttest::Settings settings;
        uint32_t code;
        const char* file;
        const char* message;
    } rows[] = {
        {"263 without ECC store from", k263, {}, 545, "BBMgr_Datalight_FlashFX_Tera",
         "<<ECC store from>> missed, check Database !!!"},
        {"263 ECC store from past the spare", k263, {{"ECC store from", "117"}}, 545, "BBMgr_Datalight_FlashFX_Tera",
         "<<ECC store from>> 117 puts the ECC bytes past the 128-byte spare area, at most 116 allowed"},
        {"263 ECC store from far past it", k263, {{"ECC store from", "4294967295"}}, 545,
         "BBMgr_Datalight_FlashFX_Tera",
         "<<ECC store from>> 4294967295 puts the ECC bytes past the 128-byte spare area, at most 116 allowed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Construction has to succeed here; the setting is refused in Initialize.
        auto s = Make(r.id, r.settings, P());
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), r.code);
        EXPECT_EQ(e.File(), r.file);
        EXPECT_EQ(e.Message(), r.message);
    }
}

}  // namespace
