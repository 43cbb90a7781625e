// Settings, devices and images the skip schemes refuse: code, source file
// and text of each raise, whether it comes from the constructor or from
// Initialize, and that nothing is left in host memory, the heap or the pool.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "board/console_sinks.h"
#include "support/skip1_support.h"

namespace {

using bbmtest::Raised;
using skip1::Settings;

// Runs schemes into conditions they must reject and compares the raised error with a table row. A
// row names functions that build the device record and prepare the host or image, the settings,
// and the stage at which the error is due. The table test resets the shared host state, applies a
// row, catches the error from Make or Initialize, then destroys the scheme and checks that no
// memory is left. Two smaller tests cover when the bus width is checked and the smallest work
// space that is enough.
constexpr uint32_t kDpsBytes = 8 * bbmtest::kPageBytes;  // 17408

class Refusals : public skip1::SkipSchemeTest {
public:
    // For the case table's set-up functions.
    using bbmtest::SchemeHostTest::Host;
    using SkipSchemeTest::Image;
    using SkipSchemeTest::Offset;
    using SkipSchemeTest::P;
    using SkipSchemeTest::P16;
    // Puts the block at 2044, where scheme 134 looks for it during Initialize.
    void DpsImage(const std::vector<skip1::DpsRecord>& records) {
        Image().Overlay(Offset(2044, 0), skip1::DpsBlockMake(records, 100));
    }
};

// Construct means that Make itself raises and no object comes back; Initialize means that Make
// must succeed first.
enum class Stage { Construct, Initialize };

struct Refusal {
    const char* name;
    uint32_t id;
    // A function and not a ready record, because the record comes from the fixture, which does not
    // exist yet when the static table is built.
    std::function<BB_SCHEME_PARAMS(Refusals&)> params;
    Settings settings;
    // Runs after params and just before Make, so a fault that counts allocations starts counting
    // close to the scheme's own.
    std::function<void(Refusals&)> prepare;  // host faults, images
    Stage stage;
    // In the rows below 553 goes with settings, devices and a failed table or page buffer, 545
    // with the work space and block maps, 552 with a bad DPS record, and 40 with an image that
    // lacks a usable DPS block.
    uint32_t code;
    const char* file;
    std::string message;
};

// Devices and records.
BB_SCHEME_PARAMS Dev(Refusals& t) { return t.P(); }
BB_SCHEME_PARAMS Dev16(Refusals& t) { return t.P16(); }
BB_SCHEME_PARAMS Dev32(Refusals& t) {
    BB_SCHEME_PARAMS p = t.P();
    // (512 + 32) words of 4 bytes give 2176 bytes, the usual page size, so the bus width alone is
    // the reason for refusal.
    p.mainAreaWords = 512;
    p.spareAreaWords = 32;
    p.dataWidth = 32;
    return p;
}
BB_SCHEME_PARAMS Blocks1000(Refusals& t) {
    BB_SCHEME_PARAMS p = t.P(1000);
    // Image and device both have 1000 blocks, so it is the device size that is refused and not an
    // image that is too large.
    p.devBlocks = 1000;
    return p;
}
BB_SCHEME_PARAMS SmallPages(Refusals& t) {
    BB_SCHEME_PARAMS p = t.P();
    p.mainAreaWords = 2048;
    p.spareAreaWords = 32;  // 2080-byte pages: sector 3's codes lie beyond them
    return p;
}

auto MemFailAt(int n) {
    // n is captured by value because the function outlives this call. The allocation count is read
    // only when the function runs, so earlier rows do not shift the failing allocation. For 84, n
    // = 1 hits the mark table and 2 to 5 the four page buffers.
    return [n](Refusals& t) {
        hostsim::HostFaults f;
        f.memFailAfter = static_cast<int64_t>(t.Host().Allocations()) + n;  // the nth allocation from now
        t.Host().FaultsSet(f);
    };
}

// These texts are compared character by character, so a change to a raised message must be
// repeated here.
const char* const kWidth = "device data width specified niether 16 nor 8!?";
const char* const kMissing = "Missing parameter: Bad Block Marker Offset";
const char* const kMarkerOffset = "Invalid setting for \"BB Marker Offset\"";
const char* const kBlocks = "Device does not contain the correct number of blocks for this method";

// The test calls prepare for each row without checking it, and calling an empty std::function
// would throw, so rows with nothing to prepare need this.
void NoSetUp(Refusals&) {}
// A valid DPS block, so that the row fails on its device or settings and not on the image.
void GoodDps(Refusals& t) { t.DpsImage({{1, 10}}); }
void SmallWorkSpace(Refusals& t) {
    t.DpsImage({});
    // Five DPS blocks take 5 * 17408 = 87040 bytes; this offers 87039, the largest size that is
    // still refused.
    t.Host().WorkSpaceSizeSet(5 * kDpsBytes - 1);
}
// Record 0 is beyond the device but marked unused with 255, so it is passed over. Record 1 names
// 2047, the last valid block. Record 2 names 2048, the first invalid one, and is the one the
// message must report.
void RecordBeyondTheDevice(Refusals& t) { t.DpsImage({{255, 4000}, {0, 2047}, {3, 2048}}); }
void WrongSignature(Refusals& t) {
    skip1::Bytes b = skip1::DpsBlockMake({}, 0);
    // One changed byte in an otherwise well-formed block is enough to have the image refused.
    b[3] = 0x41;
    t.Image().Overlay(t.Offset(2044, 0), b);
}
void ImageEndsInTheDpsBlock(Refusals& t) {
    t.DpsImage({});
    // The image ends where page 7 of block 2044 begins, so the last of the eight DPS pages is
    // missing.
    t.Image().SizeSet(t.Offset(2044, 7));
}
void NoMemoryForTheThirdMap(Refusals& t) {
    t.DpsImage({});
    // Built and run at once, after the overlay, so the count starts here and the third allocation
    // from now fails.
    MemFailAt(3)(t);
}
BB_SCHEME_PARAMS Image3(Refusals& t) { return t.P(3); }
// Blocks 0 to 2043 only: the image stops right before the DPS block.
BB_SCHEME_PARAMS Image2044(Refusals& t) { return t.P(2044); }
// 2045 + 4 = 2049 blocks, one more than the device has. The next function's 2046 leaves 84 with
// 2048 - 2046 = 2 blocks, fewer than its four copies need.
BB_SCHEME_PARAMS BadMax2045(Refusals& t) { return t.P(2048, 2045); }
BB_SCHEME_PARAMS BadMax2046(Refusals& t) { return t.P(2048, 2046); }

const std::vector<Refusal>& Cases() {
    const Settings off5 = {{"Bad Block Marker Offset", "5"}};
    const Settings on = {{"Bad Block Marker Offset", "1"}};
    const Stage C = Stage::Construct, I = Stage::Initialize;
    // Common start of the message; each row adds its table size in bytes, such as 64 for the 32
    // entries of 60.
    const std::string noTable = "Allocation of the special bad block mark table failed";
    // clang-format off
    static const std::vector<Refusal> cases = {
        // 60's keys
        {"60: offset 32 names no table word", 60, Dev, {{"Bad Block Marker Offset", "32"}}, NoSetUp, I,
         553, "BBMgr_Skip_BBMark", "Unexpected setting for Bad Block Marker Offset"},
        {"60: offset far out", 60, Dev, {{"Bad Block Marker Offset", "0x10000"}}, NoSetUp, I,
         553, "BBMgr_Skip_BBMark", "Unexpected setting for Bad Block Marker Offset"},
        {"60: masks 7 on 16 bits", 60, Dev16, {{"Bad Block Marker Offset", "5"}, {"Bad Block Mark Masks", "7"}},
         NoSetUp, I, 553, "BBMgr_Skip_BBMark", "Unexpected setting for Bad Block Mark Masks"},
        {"60: masks 3 on 16 bits", 60, Dev16, {{"Bad Block Marker Offset", "5"}, {"Bad Block Mark Masks", "3"}},
         NoSetUp, I, 553, "BBMgr_Skip_BBMark", "Unexpected setting for Bad Block Mark Masks"},
        {"60: offset missing", 60, Dev, {{"Bad Block Marker Offset", ""}}, NoSetUp, I,
         553, "BBMgr_Skip_BBMark", kMissing},
        {"60: 32-bit bus", 60, Dev32, off5, NoSetUp, I, 553, "BBMgr_Skip_BBMark", kWidth},
        {"60: no host memory for the table", 60, Dev, off5, MemFailAt(1), I,
         553, "BBMgr_Skip_BBMark", noTable + " (64 bytes)."},
        // the other table schemes
        {"150: 16-bit bus", 150, Dev16, {}, NoSetUp, I, 553, "BBMgr_Magellan_Nav_Skip", kWidth},
        {"150: no host memory for the table", 150, Dev, {}, MemFailAt(1), I,
         553, "BBMgr_Magellan_Nav_Skip", noTable + " (128 bytes)."},
        {"146: 32-bit bus, the text with tabs", 146, Dev32, {}, NoSetUp, I,
         553, "BBMgr_EMP_SDKR2A", "device\tdata width specified niether 16\tnor\t8!?"},
        {"146: no host memory for the table", 146, Dev, {}, MemFailAt(1), I,
         553, "BBMgr_EMP_SDKR2A", noTable + " (18 bytes)."},
        {"84: 16-bit bus", 84, Dev16, {}, NoSetUp, I, 553, "BBMgr_Skip_DPS", kWidth},
        {"84: no host memory for the table", 84, Dev, {}, MemFailAt(1), I,
         553, "BBMgr_Skip_DPS", noTable + " (112 bytes)."},
        {"84: no host memory for the first page buffer", 84, Dev, {}, MemFailAt(2), I,
         553, "BBMgr_Skip_DPS", "Allocation of DPS Failed."},
        {"84: no host memory for the last page buffer", 84, Dev, {}, MemFailAt(5), I,
         553, "BBMgr_Skip_DPS", "Allocation of DPS Failed."},
        {"84: 3 blocks to program", 84, Image3, {}, NoSetUp, I,
         553, "BBMgr_Skip_DPS", "Skip with DPS needs 4 blocks for the DPS copies, only 3 blocks to program"},
        {"84: 2046 bad blocks allowed", 84, BadMax2046, {}, NoSetUp, I,
         553, "BBMgr_Skip_DPS", "Skip with DPS needs 4 blocks for the DPS copies, only 2 blocks to program"},
        {"84: pages shorter than the DPS layout", 84, SmallPages, {}, NoSetUp, I,
         553, "BBMgr_Skip_DPS", "Skip with DPS needs pages of at least 2112 bytes (2080)"},
        // the marker-offset switch
        {"21: marker offset 1 on 1024 main words", 21, Dev16, on, NoSetUp, C,
         553, "BBMgr_1000_Logical_Block_Skip", kMarkerOffset},
        {"134: marker offset 1 on 1024 main words", 134, Dev16, on, NoSetUp, C,
         553, "BBMgr_Skip_MX31", kMarkerOffset},
        {"273: marker offset 1 on 1024 main words", 273, Dev16, on, NoSetUp, C,
         553, "BBMgr_None_IgnoreBB", kMarkerOffset},
        // zones
        {"21: 1000 device blocks", 21, Blocks1000, {}, NoSetUp, I, 553, "BBMgr_1000_Logical_Block_Skip", kBlocks},
        {"54: 1000 device blocks", 54, Blocks1000, {}, NoSetUp, I, 553, "BBMgr_1000_Logical_Block_Skip_2", kBlocks},
        // 134's DPS block and host resources
        {"134: work space one byte short of 5 DPS blocks", 134, Dev, {}, SmallWorkSpace, I,
         545, "BBMgr_Skip_MX31", "Work space too small for the DPS blocks (87039 bytes, 87040 needed)"},
        {"134: a record names block 2048", 134, Dev, {}, RecordBeyondTheDevice, I,
         552, "BBMgr_Skip_MX31", "DPS record 2 names block 2048, beyond the device's 2048 blocks"},
        {"134: wrong signature", 134, Dev, {}, WrongSignature, I, 40, "BBMgr_Skip_MX31", ""},
        {"134: image ends before the DPS block", 134, Image2044, {}, NoSetUp, I, 40, "BBMgr_Skip_MX31", ""},
        {"134: image ends inside the DPS block", 134, Dev, {}, ImageEndsInTheDpsBlock, I, 40, "BBMgr_Skip_MX31", ""},
        {"134: 2045 bad blocks allowed", 134, BadMax2045, {}, GoodDps, I,
         553, "BBMgr_Skip_MX31", "Skip_MX31: 2045 allowed bad blocks and 4 DPS blocks do not fit 2048 blocks"},
        {"134: no host memory for a map", 134, Dev, {}, NoMemoryForTheThirdMap, I,
         545, "BBMgr_Skip_MX31", "Allocation of the block maps failed."},
        {"134: pages shorter than the DPS layout", 134, SmallPages, {}, GoodDps, I,
         553, "BBMgr_Skip_MX31", "Skip_MX31 needs pages of at least 2112 bytes (2080)"},
        {"273: no host memory for a map", 273, Dev, {}, MemFailAt(4), I,
         545, "BBMgr_None_IgnoreBB", "Allocation of the block maps failed."},
    };
    // clang-format on
    return cases;
}

TEST_F(Refusals, Table) {
    for (const Refusal& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Faults, work space size and keys outlive a row, so they are put back before the next one
        // is prepared.
        Host().FaultsSet({});
        Host().WorkSpaceSizeSet(hostsim::kDefaultWorkSpace);
        // A usable default, so that rows about something else are not refused for a missing
        // offset; a row's own settings replace it.
        Host().Features().Set("Bad Block Marker Offset", "5");
        Host().Features().Erase("Bad Block Mark Masks");
        const BB_SCHEME_PARAMS p = c.params(*this);
        c.prepare(*this);
        bbmtest::SchemePtr<BadBlockMgr> s;
        // Raised gives code 0 when nothing was raised, which is how a successful construction is
        // recognised below.
        HostError e = Raised([&] { s = Make(c.id, p, c.settings); });
        if (c.stage == Stage::Initialize) {
            ASSERT_EQ(e.Code(), 0u) << "constructed: " << e.Message();
            ASSERT_NE(s, nullptr);
            e = Raised([&] { s->Initialize(); });
        } else {
            // An error in the constructor must leave the pointer empty.
            EXPECT_EQ(s, nullptr);
        }
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.File(), c.file);
        EXPECT_EQ(e.Message(), c.message);
        // Destroyed before the counts are taken, since a living scheme could still hold memory.
        // After a failed Initialize the destructor has to cope with a half-built object.
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
        EXPECT_EQ(LM_Phapi::PoolLiveBlocks(), 0u);
        EXPECT_EQ(m_kernel.Report().heapBlocks, 0u);
        // Rows overlay DPS blocks or shorten the image, so the next one needs a fresh image.
        Image() = skip1::VirtualImage();
    }
}

// 150 checks the bus before the base Initialize runs; 60 and 146 after it.
TEST_F(Refusals, WidthErrorBeforeOrAfterTheBaseInitialize) {
    struct Case {
        uint32_t id;
        bool bus16;
        bool baseRan;
    };
    // 84 also runs the base part first. 60 and 146 accept both 8 and 16 bits, so only a 32-bit bus
    // makes them fail; 150 and 84 already refuse 16.
    for (const Case& c :
         {Case{150, true, false}, Case{60, false, true}, Case{146, false, true}, Case{84, true, true}}) {
        SCOPED_TRACE(c.id);
        BB_SCHEME_PARAMS p = c.bus16 ? P16() : Dev32(*this);
        auto s = Make(c.id, p, {{"Bad Block Marker Offset", "5"}});
        // Starts after Make, so the text searched below can come only from Initialize.
        console::Capture cap;
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u);
        // Two signs that the base Initialize ran: its console line and the global pointer set to
        // this scheme. Both must agree with the expected order, though the error code is the same
        // either way.
        EXPECT_EQ(cap.Text().find("BadBlockMgr: _BB_DEBUG defined") != std::string::npos, c.baseRan);
        EXPECT_EQ(LM_Phapi::m_BBMgr_p == s.get(), c.baseRan);
    }
}

TEST_F(Refusals, Mx31WorkSpaceOfExactlyFiveDpsBlocksIsEnough) {
    DpsImage({{1, 10}});
    // 87040 bytes, one more than the refused size in the table, so the two cases together fix the
    // limit exactly.
    Host().WorkSpaceSizeSet(5 * kDpsBytes);
    auto s = Make(134, P());
    const HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), 0u) << e.Message();
}

}  // namespace
