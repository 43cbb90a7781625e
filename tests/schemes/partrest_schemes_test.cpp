// The Palm (93), MTK MTD (213), Avaya header (267), mixed-ECC (259) and
// block-0 remap-list (261) schemes built through the registry on the
// simulated host: program lists, translations after a power-up, generated
// pages byte by byte against a model, refused settings with their texts,
// socket reports, failed host allocations; host memory back to zero.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "ImagePageInfo.h"
#include "SmartMediaEcc.h"
#include "support/partition_support.h"
#include "support/partrest_model.h"

namespace {

using bbmtest::Raised;
using parttest::kNone;
using parttest::Part;
using parttest::Physical;
using parttest::QmpKeys;
using parttest::Settings;

// Shared fixture for the schemes below. Tests call MakeInit to build and initialise a scheme,
// PowerUp to give it one bad block list per socket index, then Translate or PageDataGet. Mark sets
// the point from which Lines and the report checks count, so its place decides whether messages
// from Initialize or PowerUp are seen.
class Partrest : public parttest::PartitionTest {
protected:
    // The image and a window over all of it.
    ImagePageInfo Window(const std::vector<uint8_t>& img) {
        // The copy in the member keeps the bytes alive, because the returned window holds only raw
        // pointers into it. Another call to Window replaces the buffer, so an earlier window must
        // not be used after that.
        m_img = img;
        ImagePageInfo w{};
        w.beg_data_p = m_img.data();
        // The end pointer is inclusive: it addresses the last byte, not the one after it. The
        // image must therefore hold at least one byte.
        w.end_data_p = m_img.data() + m_img.size() - 1;
        return w;
    }
    // Filters the log since the last Mark by substring and keeps the order, so comparing with a
    // full list also proves that no further line contains the text.
    std::vector<std::string> Lines(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : LogSinceMark())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    std::vector<uint8_t> m_img;
    // Both ends are included and the numbers go behind what v already holds. Range(90, 2047, {8,
    // 9}) gives 8, 9, 90 and so on to 2047, so lower blocks must be passed in v to keep the list
    // ascending.
    std::vector<uint32_t> Range(uint32_t a, uint32_t b, std::vector<uint32_t> v = {}) {
        for (uint32_t x = a; x <= b; ++x) v.push_back(x);
        return v;
    }
    // Every allocation the scheme makes failing in turn: a 553 and no memory left.
    void EachAllocationFails(uint32_t id, const Settings& s, uint32_t most) {
        for (uint32_t n = 1; n <= most; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            auto sch = Make(id, s);
            hostsim::HostFaults f;
            // The limit is relative to the count after Make, so the allocations made while
            // building the scheme are left out and n counts only what Initialize asks for.
            f.memFailAfter = static_cast<int64_t>(Host().Allocations() + n);
            Host().FaultsSet(f);
            const HostError e = Raised([&] { sch->Initialize(); });
            // Faults are lifted before anything is judged, so the next round's Make runs without
            // them.
            Host().FaultsSet({});
            // Code 0 means that Initialize raised nothing, so n has gone beyond its last
            // allocation and there is nothing further to fail. The parameter most only bounds the
            // loop.
            if (e.Code() == 0) return;  // every allocation done
            EXPECT_TRUE(e.Code() == 553 || e.Code() == 545) << e.Code() << " " << e.Message();
        }
    }
};

// ------------------------------------------------------------------ Palm 93

Settings Palm(uint32_t boot, uint32_t tokens, uint32_t ts, uint32_t os) {
    // Arguments are the two reserves, then the first blocks of the tokens and OS partitions. The
    // spelling "Parition" belongs to the keys, and the refusal texts further down repeat it, so
    // correcting it here would set different keys.
    return {{"PMP: BootCode Parition MaxBB", std::to_string(boot)},
            {"PMP: Tokens Parition MaxBB", std::to_string(tokens)},
            {"PMP: Tokens Parition Physical Block starts", std::to_string(ts)},
            {"PMP: OS Image Parition Physical Block starts", std::to_string(os)}};
}

TEST_F(Partrest, PalmDeselectsTheReservesAndSkipsInsideEachPartition) {
    auto s = MakeInit(93, Palm(2, 2, 10, 20));
    // Each reserve is the tail of its partition: two blocks before the tokens start at 10 give 8
    // and 9, two before the OS start at 20 give 18 and 19.
    EXPECT_EQ(Deselected(), (std::vector<uint32_t>{8, 9, 18, 19}));
    EXPECT_FALSE(PowerUp(*s, {{}, {3, 12}, {}, {}}));
    // Socket index 1 has blocks 3 and 12 bad. Logical 3 moves to 4 and 7 moves into the reserve at
    // 8, but logical 10 stays at 10, because skipping starts afresh in each partition. Block 12
    // then moves only logical 12, and the OS partition at 20 is not shifted by either.
    const std::pair<uint32_t, uint32_t> want[] = {{3, 4}, {7, 8}, {10, 10}, {11, 11}, {12, 13}, {20, 20}};
    for (auto [l, p] : want) EXPECT_EQ(Translate(*s, l), (Physical{l, p, l, l})) << l;
    // 2048 device blocks less the 40 bad blocks allowed, plus the two reserves of 2, gives 2012.
    // The reserves are added back because they already cover bad blocks in their own partitions.
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u - 40 + 4);
}

TEST_F(Partrest, PalmFailsTheSocketOverAReserveWithItsLine) {
    auto s = MakeInit(93, Palm(2, 2, 10, 20));
    Mark();
    // Three bad blocks against a reserve of two, in tokens for socket index 2 and in boot code for
    // index 3. The log's DUT number is the zero-based index, and the report mask is 1 shifted by
    // it: 0x4 and 0x8.
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {10, 11, 12}, {1, 2, 3}}));
    EXPECT_EQ(Lines("too many"), (std::vector<std::string>{"There are too many bad blocks#3 in tokens partition on DUT2 \n",
                                                        "There are too many bad blocks#3 in bootcode partition on DUT3 \n"}));
    const auto r = ReportsSinceMark();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].op, READ);
    EXPECT_EQ(r[0].rawMask, 0x4);
    EXPECT_EQ(r[0].address, 0u);
    EXPECT_EQ(r[0].expected, 1);
    EXPECT_EQ(r[1].rawMask, 0x8);
}

TEST_F(Partrest, PalmReserveBlocksTakeTheHighestBlockGoodEverywhere) {
    auto s = MakeInit(93, Palm(2, 2, 10, 20));
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {2047}, {}}));
    // Logical 9 and 18 are reserve blocks. Block 2047 is bad on socket index 2 alone, yet all four
    // sockets get 2046, since the chosen block must be good on every one. Both reserves share that
    // same block.
    EXPECT_EQ(Translate(*s, 9), (Physical{2046, 2046, 2046, 2046}));
    EXPECT_EQ(Translate(*s, 18), (Physical{2046, 2046, 2046, 2046}));
}

// A socket whose OS bad blocks push the last programmed block past the
// device is reported once at that block; the others keep their blocks.
TEST_F(Partrest, PalmOsOverrunReportsThatSocketOnly) {
    auto s = MakeInit(93, Palm(2, 2, 10, 20));
    std::vector<uint32_t> many = Range(100, 139);  // 40: the base maximum
    EXPECT_FALSE(PowerUp(*s, {{}, many, {}, {}}));
    // With 40 bad blocks in the OS partition, logical 2011 would need physical 2051, beyond the
    // last block 2047. The sockets without bad blocks still map it to itself.
    const uint32_t last = s->NumBlocksProgGet() - 1;  // 2011
    Mark();
    EXPECT_EQ(Translate(*s, last), (Physical{last, kNone, last, last}));
    ASSERT_EQ(ReportsSinceMark().size(), 1u);
    EXPECT_EQ(ReportsSinceMark()[0].rawMask, 0x2);
    EXPECT_EQ(ReportsSinceMark()[0].address, last << 12);
    // This line numbers sockets downwards, so index 1 appears as Skt3, while the report mask for
    // the same socket is 0x2.
    EXPECT_EQ(Lines("No good block"), (std::vector<std::string>{"No good block left on Skt3 for logical block 2011"}));
    // Asking again still gives no block but adds no second report, so a caller may translate the
    // same block repeatedly.
    EXPECT_EQ(Translate(*s, last)[1], kNone);
    EXPECT_EQ(ReportsSinceMark().size(), 1u);
}

TEST_F(Partrest, PalmRefusesKeysWithTheirTexts) {
    // The last four cases each break one relation: boot reserve 11 against a tokens start of 10,
    // tokens reserve 10 against a span of 20 - 10, an OS start of 5 below the tokens start, and an
    // OS start of 2048 on a device whose last block is 2047.
    struct Case {
        Settings settings;
        const char* text;
    } cases[] = {
        {{{"PMP: BootCode Parition MaxBB", ""}}, "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {{{"PMP: Tokens Parition MaxBB", ""}}, "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {{{"PMP: Tokens Parition Physical Block starts", ""}}, "Missed PMP: Tokens Parition Physical Block starts'"},
        {{{"PMP: OS Image Parition Physical Block starts", ""}}, "Missed PMP: OS Image Parition Physical Block starts'"},
        {Palm(11, 2, 10, 20), "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {Palm(2, 10, 10, 20), "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {Palm(2, 2, 10, 5), "ERROR: m_dwOSImagePhyStartBlock<m_dwTokensPhyStartBlock"},
        {Palm(2, 2, 10, 2048), "ERROR: m_dwOSImagePhyStartBlock>=device blocks"},
    };
    for (const Case& c : cases) {
        Host().BlockListsReset(bbmtest::kDevBlocks);
        // Valid values for all four keys go in first, because a case may set only one of them.
        // Otherwise a bad value from the previous case could cause the refusal instead of the one
        // under test.
        Apply(Palm(2, 2, 10, 20));
        auto s = Make(93, c.settings);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u) << c.text;
        EXPECT_EQ(e.Message(), c.text);
        EXPECT_EQ(e.File(), "BBMgr_Palm_MultiPartition");
        // The refusal has to come before any block is deselected, so a failed Initialize leaves
        // the host's list as it was.
        EXPECT_TRUE(Deselected().empty()) << c.text;
    }
}

// ------------------------------------------------------------------- MTK 213

constexpr uint32_t kBlockBytes = 2048 * 64;

// Starts and sizes are in bytes, not blocks, and first is the number of the first partition
// written. Partitions below it get no keys.
Settings Mtk(std::vector<std::pair<uint32_t, uint32_t>> parts, uint32_t first = 0) {
    Settings s;
    for (uint32_t i = 0; i < parts.size(); ++i) {
        s.emplace_back("Partition " + std::to_string(first + i) + " Physical Start", std::to_string(parts[i].first));
        s.emplace_back("Partition " + std::to_string(first + i) + " Data Size", std::to_string(parts[i].second));
    }
    return s;
}

TEST_F(Partrest, MtkPlacesDataBlocksAtEachPartitionsPhysicalStart) {
    Mark();
    auto s = MakeInit(213, Mtk({{0, 2 * kBlockBytes}, {8 * kBlockBytes, 3 * kBlockBytes}}));
    // The partitions hold 2 and 3 data blocks, so only logical 0 to 4 exist. Logical numbers run
    // on across partitions, whatever gap lies between their physical starts.
    EXPECT_EQ(Deselected(), Range(5, 2047));
    const auto log = Lines("Please note"), parts = Lines("Partition #");
    ASSERT_EQ(log.size(), 2u);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#2\n");
    EXPECT_EQ(parts[1], "Partition #1: PhyStartBlock#8, DataStartBlock#2, DataBlocks#3\n");
    EXPECT_EQ(log[0], "Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    EXPECT_EQ(log[1], "Please note FW >= 5.35.00 required!!!!\n");
    EXPECT_FALSE(PowerUp(*s, {{}, {1}, {}, {}}));
    EXPECT_EQ(Translate(*s, 0), (Physical{0, 0, 0, 0}));
    // Bad block 1 on socket index 1 moves logical 1 to 2 and also moves the partition starting at
    // 8 to 9. Unlike the Palm scheme, skipping counts from block 0, so a bad block below a
    // partition shifts it too.
    EXPECT_EQ(Translate(*s, 1), (Physical{1, 2, 1, 1}));
    EXPECT_EQ(Translate(*s, 2), (Physical{8, 9, 8, 8}));
    EXPECT_EQ(Translate(*s, 4), (Physical{10, 11, 10, 10}));
    // Logical 5 belongs to no partition. That is an error raised for the whole job, not a report
    // against one socket.
    const HostError e = Raised([&] { Translate(*s, 5); });
    EXPECT_EQ(e.Code(), 40u);
    EXPECT_EQ(e.File(), "BBMgr_MTK_MTD_MP");
}

TEST_F(Partrest, MtkSizesRoundDownAndUnusedPartitionsCountZero) {
    Mark();
    // One byte short of a block rounds down to zero data blocks, so partition 3 begins at logical
    // 0 and logical 1 lands on block 41.
    auto s = MakeInit(213, Mtk({{20 * kBlockBytes, kBlockBytes - 1}, {40 * kBlockBytes, 2 * kBlockBytes}}, 2));
    const auto log = Lines("Partition #");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Partition #2: PhyStartBlock#20, DataStartBlock#0, DataBlocks#0\n");
    EXPECT_EQ(log[1], "Partition #3: PhyStartBlock#40, DataStartBlock#0, DataBlocks#2\n");
    EXPECT_FALSE(PowerUp(*s, {}));
    EXPECT_EQ(Translate(*s, 1), (Physical{41, 41, 41, 41}));
}

TEST_F(Partrest, MtkOverrunReportsThatSocketOnly) {
    // Eight blocks from 2040 end exactly at 2047. The one bad block 5 on socket index 3, far below
    // the partition, is enough to push logical 7 to 2048, which does not exist.
    auto s = MakeInit(213, Mtk({{2040 * kBlockBytes, 8 * kBlockBytes}}));
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {5}}));
    Mark();
    EXPECT_EQ(Translate(*s, 7), (Physical{2047, 2047, 2047, kNone}));
    ASSERT_EQ(ReportsSinceMark().size(), 1u);
    EXPECT_EQ(ReportsSinceMark()[0].rawMask, 0x8);
    EXPECT_EQ(ReportsSinceMark()[0].address, 7u << 12);
}

TEST_F(Partrest, MtkRefusesAreasPastTheDeviceOrOverlapping) {
    // Starting at 2040, nine blocks would need block 2048. A start of 2048 is refused even with
    // size 0. In the last case partition 0 covers blocks 0 to 3 and partition 1 starts on block 3.
    struct Case {
        Settings settings;
        const char* text;
    } cases[] = {
        {Mtk({{2040 * kBlockBytes, 9 * kBlockBytes}}), "Partition 0 physical area exceeds device size."},
        {Mtk({{0, 2 * kBlockBytes}, {2048 * kBlockBytes, 0}}), "Partition 1 physical area exceeds device size."},
        {Mtk({{0, 4 * kBlockBytes}, {3 * kBlockBytes, 2 * kBlockBytes}}), "Partition 1 physical area overlaps partition 0."},
    };
    for (const Case& c : cases) {
        Host().BlockListsReset(bbmtest::kDevBlocks);
        // The first case sets partition 0 only, so partition 1's keys are removed each time to
        // keep the cases independent of their order.
        Host().Features().Erase("Partition 1 Physical Start");
        Host().Features().Erase("Partition 1 Data Size");
        auto s = Make(213, c.settings);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u) << c.text;
        EXPECT_EQ(e.Message(), c.text);
        EXPECT_TRUE(Deselected().empty()) << c.text;
    }
}

// ----------------------------------------------------------------- Avaya 267

std::vector<Part> Nine(uint32_t len = 10) {
    // Nine adjoining partitions of ten blocks cover blocks 0 to 89, one for each name that
    // AvayaPage writes. With a len below 10 the data would be shorter than the span.
    std::vector<Part> p;
    for (uint32_t k = 0; k < 9; ++k) p.push_back({10 * k, 10 * k + 9, len});
    return p;
}

// The cast on the top byte matters: a value of 0x80 or more shifted by 24 as a signed int would
// not fit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// The header page of a socket as the layout says, from translated ends.
std::vector<uint8_t> AvayaPage(uint32_t first, const std::vector<uint32_t>& ends, const std::vector<Part>& parts) {
    std::vector<uint8_t> page(bbmtest::kPageBytes, 0xFF);
    // The first 428 bytes start as zero, which also pads the names behind their last letter and
    // leaves zeros in the numbers of entries without a partition. The rest of the page stays 0xFF.
    std::memset(page.data(), 0, 428);
    const uint8_t magic[] = {0xAD, 0xF1, 0x05, 0xB0, 9, 0, 0, 0};
    std::memcpy(page.data(), magic, 8);
    const char* names[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
    uint64_t off = uint64_t{first} * kBlockBytes, size = 0;
    for (uint32_t k = 0; k < 9; ++k) {
        uint8_t* e = page.data() + 8 + 28 * k;
        if (k < parts.size()) {
            // An offset is the previous offset plus the previous size, and a size runs to the
            // translated end inclusive. With first end 10, partition 0 is 11 blocks from 0.
            // Partition 1 then starts at block 11, and its end 20 gives 20 - 11 + 1 = 10 blocks.
            if (k > 0) off += size;
            size = (ends[k] - off / kBlockBytes + 1) * kBlockBytes;
            const uint32_t v[3] = {static_cast<uint32_t>(off), parts[k].length * kBlockBytes, static_cast<uint32_t>(size)};
            for (int w = 0; w < 3; ++w)
                for (int i = 0; i < 4; ++i) e[4 * w + i] = static_cast<uint8_t>(v[w] >> (8 * i));
        }
        std::memcpy(e + 12, names[k], std::strlen(names[k]));
    }
    page[2049] = 0x85;
    page[2050] = 0x19;
    // Each 512-byte sector has its 13 code bytes at offset 3 of its own 32-byte spare part. This
    // runs last because the codes cover the finished table entries.
    for (uint32_t q = 0; q < 4; ++q) {
        const auto ecc = bch::T8Msb().Encode(std::span<const uint8_t>(page.data() + 512 * q, 512));
        std::memcpy(page.data() + 2048 + 32 * q + 3, ecc.data(), 13);
    }
    return page;
}

TEST_F(Partrest, AvayaBuildsEachSocketsHeaderPage) {
    ImagePageInfo info = Window(std::vector<uint8_t>(size_t{90} * 64 * bbmtest::kPageBytes, 0x5A));
    auto s = MakeInit(267, QmpKeys(Nine()), P(90));
    EXPECT_EQ(Deselected(), Range(90, 2047));
    EXPECT_FALSE(PowerUp(*s, {{}, {5}, {}, {}}));
    // Preset to the other value, so the check below proves that PageDataGet really changed the
    // mode.
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* data[4] = {};
    s->PageDataGet(0, 0, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_SET);
    std::vector<uint32_t> ends, ends5;
    // Bad block 5 lies in the first partition, so on that socket every later translated end moves
    // up by one: 10, 20 and so on instead of 9, 19.
    for (uint32_t k = 0; k < 9; ++k) ends.push_back(10 * k + 9), ends5.push_back(10 * k + 10);
    for (uint32_t sk = 0; sk < 4; ++sk) {
        ASSERT_NE(data[sk], nullptr);
        const auto want = AvayaPage(0, sk == 1 ? ends5 : ends, Nine());
        for (uint32_t i = 0; i < bbmtest::kPageBytes; ++i)
            ASSERT_EQ(data[sk][i], want[i]) << "socket index " << sk << " byte " << i;
    }
    EXPECT_EQ(Le32(data[1] + 16), 11 * kBlockBytes);
    EXPECT_EQ(Le32(data[1] + 8 + 28), 11 * kBlockBytes);
    EXPECT_EQ(Le32(data[0] + 16), 10 * kBlockBytes);
    // Other pages are the image's, one buffer for all.
    s->PageDataGet(0, 1, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_EQ(data[0][0], 0x5A);
}

TEST_F(Partrest, AvayaLengthBelowTheSpanKeepsTheSizeToTheTranslatedEnd) {
    auto parts = Nine();
    // Eight data blocks in a ten-block span leave 8 and 9 deselected. The header keeps both
    // figures: the length field says 8 blocks while the size field still runs to the translated
    // end, 10 blocks.
    parts[0].length = 8;
    ImagePageInfo info = Window(std::vector<uint8_t>(size_t{90} * 64 * bbmtest::kPageBytes, 0x00));
    auto s = MakeInit(267, QmpKeys(parts), P(90));
    EXPECT_EQ(Deselected(), Range(90, 2047, {8, 9}));
    EXPECT_FALSE(PowerUp(*s, {}));
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    s->PageDataGet(0, 0, mode, data, info);
    EXPECT_EQ(Le32(data[2] + 12), 8 * kBlockBytes);
    EXPECT_EQ(Le32(data[2] + 16), 10 * kBlockBytes);
}

TEST_F(Partrest, AvayaNonContiguousPartitionsLogTwoLinesAndRaise40) {
    auto parts = Nine();
    // Starting at 11 leaves block 10 in no partition. The line in the log counts partitions from
    // 0, whereas the refusal texts for this scheme count from 1.
    parts[1] = {11, 19, 9};
    auto s = Make(267, QmpKeys(parts));
    Mark();
    const HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), 40u);
    EXPECT_EQ(LogSinceMark(), (std::vector<std::string>{"BBMgr_Skip_Avaya::Initialize===> Partition table check failed!",
                                                        "Partition 1 start 11 not contiguous with Parition 0 end 9\n"}));
}

TEST_F(Partrest, AvayaSixteenContiguousPartitionsPass) {
    std::vector<Part> p;
    for (uint32_t k = 0; k < 16; ++k) p.push_back({10 * k, 10 * k + 9, 10});
    auto s = MakeInit(267, QmpKeys(p));
    EXPECT_EQ(Deselected(), Range(160, 2047));
}

TEST_F(Partrest, AvayaRefusesWhatTheContiguityCheckMisses) {
    // These layouts get their own texts: an unused partition before a used one, a missing End, an
    // End below its Start, 11 data blocks in a 10-block span, and an End of 2048 where 2047 is the
    // last block.
    struct Case {
        std::vector<Part> parts;
        const char* text;
    } cases[] = {
        {{}, "QMP Partition 1 Start is missing."},
        {{{0, 9, 10}, {kNone, kNone, 0}, {20, 29, 10}}, "QMP Partition 3 is used after an unused partition."},
        {{{0, 9, 10}, {10, kNone, 5}}, "QMP Partition 2 End is missing."},
        {{{9, 4, 1}}, "QMP Partition 1 End is below its Start."},
        {{{0, 9, 11}}, "QMP Partition 1 Length exceeds its span."},
        {{{0, 2048, 11}}, "QMP Partition 1 End exceeds device size."},
    };
    for (const Case& c : cases) {
        Host().BlockListsReset(bbmtest::kDevBlocks);
        auto s = Make(267, QmpKeys(c.parts));
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u) << c.text;
        EXPECT_EQ(e.Message(), c.text);
        EXPECT_EQ(e.File(), "BBMgr_Skip_Avaya");
        EXPECT_TRUE(Deselected().empty()) << c.text;
    }
}

// A socket that runs out of blocks at the last End is reported by the
// translation and gets no header; the others get theirs.
TEST_F(Partrest, AvayaSocketOutOfBlocksGetsNoHeader) {
    ImagePageInfo info = Window(std::vector<uint8_t>(size_t{4} * 64 * bbmtest::kPageBytes, 0));
    auto s = MakeInit(267, QmpKeys({{0, 2047, 10}}), P(4));
    Mark();
    // Power-up translates the partition ends itself for the header, so the report appears although
    // no Translate call was made. Bad block 7 pushes End 2047 to 2048, which does not exist.
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {7}, {}}));
    const auto r = ReportsSinceMark();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rawMask, 0x4);
    EXPECT_EQ(r[0].address, 2047u << 12);
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    s->PageDataGet(0, 0, mode, data, info);
    EXPECT_EQ(data[2], nullptr);
    ASSERT_NE(data[0], nullptr);
    EXPECT_EQ(Le32(data[0] + 16), 2048 * kBlockBytes);
}

TEST_F(Partrest, AvayaFailedAllocationsAre553AndLeaveNothing) { EachAllocationFails(267, QmpKeys(Nine()), 12); }

// ------------------------------------------------------- mixed ECC 259, 261

TEST_F(Partrest, MixedEccAnswersByPartitionTwosStart) {
    // The second partition's start, 10, is the switch: blocks below it answer 0 and all from it on
    // answer 15, even those past its End at 29. With one partition there is no switch and the
    // answer stays 0.
    auto s = MakeInit(259, QmpKeys({{0, 9, 8}, {10, 29, 20}}));
    for (int b : {0, 9}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 0) << b;
    for (int b : {10, 30, 2047}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 15) << b;
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_FALSE(PowerUp(*s, {{12}, {}, {}, {}}));
    EXPECT_EQ(Translate(*s, 12), (Physical{13, 12, 12, 12}));
    auto one = MakeInit(259, QmpKeys({{0, 9, 8}}));
    EXPECT_EQ(one->QueryExpOnChipECCState(2047), 0);
}

TEST_F(Partrest, EccBlRebuildsBlockZeroPageZeroPerSocket) {
    std::vector<uint8_t> img(size_t{40} * 64 * bbmtest::kPageBytes);
    // The pattern repeats every 256 bytes and a page has 2176, so page 1 starts halfway through
    // it: its first byte is 131 where page 0 has 3. Data taken from the wrong page would therefore
    // show.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + 3);
    ImagePageInfo info = Window(img);
    auto s = MakeInit(261, QmpKeys({{0, 39, 36}}), P(40));
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_FALSE(PowerUp(*s, {{}, {5}, {}, {}}));
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    s->PageDataGet(0, 0, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_SET);
    for (uint32_t sk = 0; sk < 4; ++sk) {
        std::vector<uint8_t> want(bbmtest::kPageBytes, 0xFF);
        std::memcpy(want.data(), img.data(), 2048);
        // The list at byte 8 names the physical blocks of logical 1 to 32. On socket index 1,
        // entries from block 5 on are one higher, so entry 4, at byte 12, holds 6 rather than 5.
        for (uint32_t i = 0; i < 32; ++i) want[8 + i] = static_cast<uint8_t>(sk == 1 && i + 1 >= 5 ? i + 2 : i + 1);
        for (uint32_t j = 0; j < 8; ++j) {
            // One code per 256 bytes, stored in the order b, a, c with the fourth byte left 0xFF.
            // It must follow the list, which lies inside the first 256 bytes.
            const SmartMediaEcc e = SmartMediaEcc21(std::span<const uint8_t, 256>(want.data() + 256 * j, 256));
            want[2048 + 4 * j] = e.b;
            want[2048 + 4 * j + 1] = e.a;
            want[2048 + 4 * j + 2] = e.c;
        }
        ASSERT_NE(data[sk], nullptr);
        for (uint32_t i = 0; i < bbmtest::kPageBytes; ++i)
            ASSERT_EQ(data[sk][i], want[i]) << "socket index " << sk << " byte " << i;
    }
    EXPECT_EQ(data[1][12], 0x06);
    s->PageDataGet(0, 1, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    EXPECT_EQ(std::memcmp(data[0], img.data() + bbmtest::kPageBytes, bbmtest::kPageBytes), 0);
}

TEST_F(Partrest, EccBlRefusesPagesTooSmallForItsLayout) {
    auto s = Make(261, QmpKeys({{0, 39, 36}}), PSmall());
    const HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.File(), "BBMgr_Skip_ECC_BL");
    EXPECT_TRUE(Deselected().empty());
}

TEST_F(Partrest, EccBlFailedAllocationsAre553AndLeaveNothing) {
    EachAllocationFails(261, QmpKeys({{0, 39, 36}}), 20);
}


// ------------------------------------------------------------- MBBS 243

struct Mb {
    uint32_t start, length, size;
};
Settings Mbbs(const std::vector<std::pair<uint32_t, Mb>>& parts, Settings more = {}) {
    Settings s;
    // Every partition's keys are written blank first, then the listed ones, then the extras. A
    // later pair for a key has to win over an earlier one, and values from a previous case cannot
    // linger.
    for (uint32_t n = 0; n < 16; ++n)
        for (const char* k : {" Start", " Length", " Size"}) s.emplace_back("ALG_MBBS: Partition " + std::to_string(n) + k, "");
    for (auto [n, p] : parts) {
        const std::string k = "ALG_MBBS: Partition " + std::to_string(n);
        s.emplace_back(k + " Start", std::to_string(p.start));
        s.emplace_back(k + " Length", std::to_string(p.length));
        s.emplace_back(k + " Size", std::to_string(p.size));
    }
    s.insert(s.end(), more.begin(), more.end());
    return s;
}
// Partition 2 holds 8 data blocks in a span of 10, so blocks 28 and 29 are its only spares.
const std::vector<std::pair<uint32_t, Mb>> kThree{{0, {0, 10, 10}}, {1, {10, 10, 10}}, {2, {20, 8, 10}}};

TEST_F(Partrest, MbbsThreeStylesByIndex) {
    ImagePageInfo info = Window(std::vector<uint8_t>(size_t{28} * 64 * bbmtest::kPageBytes, 0x33));
    auto s = MakeInit(243, Mbbs(kThree), P(28));
    EXPECT_EQ(Deselected(), Range(28, 2047));
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    const auto table = MarkTable(*s);
    ASSERT_EQ(table.size(), 128u);
    EXPECT_EQ(table[0], 3);
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{20, 21, 22}, {3}, {13}, {20, 21}}));
    // Socket index 0 has three bad blocks against two spares. Index 3 has two, which still fits:
    // its logical 27 ends on block 29. The log counts sockets downwards, so index 0 is SKT 4.
    EXPECT_EQ(Lines("SKT"), (std::vector<std::string>{"Not enough blocks in partition 2 on SKT 4 \n"}));
    // In partition 0 a bad block is simply left out and its neighbours keep their places. In
    // partition 1 blocks go in pairs, so bad 13 also drops 12. Only partition 2 skips forward.
    EXPECT_EQ(Translate(*s, 3), (Physical{3, kNone, 3, 3}));
    EXPECT_EQ(Translate(*s, 12), (Physical{12, 12, kNone, 12}));
    EXPECT_EQ(Translate(*s, 13), (Physical{13, 13, kNone, 13}));
    EXPECT_EQ(Translate(*s, 14), (Physical{14, 14, 14, 14}));
    EXPECT_EQ(Translate(*s, 20), (Physical{23, 20, 20, 22}));
    // Never past the partition's end: 27 has no block where three are bad.
    EXPECT_EQ(Translate(*s, 27), (Physical{kNone, 27, 27, 29}));
    EXPECT_EQ(Translate(*s, 28)[3], kNone);
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    s->PageDataGet(13, 0, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_SET);
    EXPECT_EQ(data[2], nullptr);
    EXPECT_NE(data[1], nullptr);
}

TEST_F(Partrest, MbbsOddPairPartitionKeepsItsLastBlockOut) {
    auto s = MakeInit(243, Mbbs({{0, {0, 10, 10}}, {1, {10, 9, 9}}, {2, {19, 4, 5}}}));
    // Partition 1 has nine blocks, 10 to 18. Block 17 pairs with 16 but 18 has no partner, so it
    // gets no block on any socket even though nothing is bad.
    EXPECT_FALSE(PowerUp(*s, {}));
    EXPECT_EQ(Translate(*s, 17), (Physical{17, 17, 17, 17}));
    EXPECT_EQ(Translate(*s, 18), (Physical{kNone, kNone, kNone, kNone}));
    EXPECT_EQ(Translate(*s, 19), (Physical{19, 19, 19, 19}));
}

TEST_F(Partrest, MbbsRefusals) {
    // The last case needs wrap-around to be noticed: 0xFFFFFFF0 plus 0x20 overflows 32 bits to
    // 0x10, which would look like a small, valid end. A gap in the numbering, as with partitions
    // 0, 1 and 3, is refused as an overlap.
    struct Case {
        Settings settings;
        const char* text;
    } cases[] = {
        {Mbbs({{0, {0, 11, 10}}}), "Partition size too small for data."},
        {Mbbs({{0, {0, 10, 10}}, {1, {5, 4, 4}}}), "Partition overlap."},
        {Mbbs({{0, {0, 10, 10}}, {1, {10, 2, 2}}, {3, {20, 2, 2}}}), "Partition overlap."},
        {Mbbs({{1, {10, 2, 2}}}), "Partition overlap."},
        {Mbbs({}), "Partition 0 is not defined: nothing to program."},
        {Mbbs({{0, {0, 10, 10}}}, {{"ALG_MBBS: BBS 1 partition", "16"}}), "ALG_MBBS: BBS 1 partition is out of range."},
        {Mbbs({{0, {0, 10, 10}}}, {{"ALG_MBBS: BBS 0 partition", "3"}}), "ALG_MBBS: BBS 1 partition is below BBS 0 partition."},
        {Mbbs({{0, {2040, 10, 10}}}), "Partition End Address exceeds device size."},
        {Mbbs({{0, {0, 2, 2}}, {1, {0xFFFFFFF0u, 2, 0x20}}}), "Partition size is invalid value."},
    };
    for (const Case& c : cases) {
        Host().BlockListsReset(bbmtest::kDevBlocks);
        // Mbbs does not write these two keys unless a case passes them, so they have to be removed
        // by hand between cases.
        Host().Features().Erase("ALG_MBBS: BBS 0 partition");
        Host().Features().Erase("ALG_MBBS: BBS 1 partition");
        auto s = Make(243, c.settings);
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), 553u) << c.text;
        EXPECT_EQ(e.Message(), c.text);
        EXPECT_EQ(e.File(), "BBMgr_MBBS_MPF");
        EXPECT_TRUE(Deselected().empty()) << c.text;
    }
}

// ------------------------------------------------------------ L5000 117

Settings Smp(const std::vector<Part>& parts) {
    // All sixteen partitions are written, the unlisted ones as unused, so nothing remains from
    // earlier settings. Keys count from 1 while the vector counts from 0.
    Settings s;
    for (uint32_t n = 0; n < 16; ++n) {
        const Part p = n < parts.size() ? parts[n] : Part{kNone, kNone, 0};
        const std::string k = "SMP Partition " + std::to_string(n + 1);
        s.emplace_back(k + " Start", std::to_string(p.start));
        s.emplace_back(k + " End", std::to_string(p.end));
        s.emplace_back(k + " Length", std::to_string(p.length));
    }
    return s;
}

class L5000 : public Partrest {
protected:
    static constexpr uint32_t kBlocks = 1024;
    BB_SCHEME_PARAMS P1024(uint32_t img = 30) {
        BB_SCHEME_PARAMS p = P(img);
        p.devBlocks = kBlocks;
        // The host's lists must have the same block count as the parameters. As an argument of
        // MakeInit this runs before Initialize, so the reset cannot wipe out its deselections.
        Host().BlockListsReset(kBlocks);
        return p;
    }
    // A generated page as the layout says: data and tail, then the codes.
    static std::vector<uint8_t> Page(const std::vector<std::pair<uint32_t, uint8_t>>& set) {
        std::vector<uint8_t> page(bbmtest::kPageBytes, 0xFF);
        for (auto [i, v] : set) page[i] = v;
        // The codes are computed last because they depend on the bytes set above.
        partrestmodel::L5000Codes(page);
        return page;
    }
};

TEST_F(L5000, RefusesThisDeviceBeforeTouchingAnything) {
    auto s = Make(117, Smp({{0, 9, 8}}));
    const HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "Device has more than 1024 blocks: the bad block table cannot describe them");
    EXPECT_EQ(e.File(), "BBMgr_L5000_MPF_BBT");
    EXPECT_TRUE(Deselected().empty());
}

TEST_F(L5000, SignatureAndTablePagesAndTheTableBlock) {
    ImagePageInfo info = Window(std::vector<uint8_t>(size_t{30} * 64 * bbmtest::kPageBytes, 0x11));
    auto s = MakeInit(117, Smp({{0, 9, 8}, {10, 29, 18}}), P1024());
    // Blocks 8, 9, 28 and 29 are the spans' unused tails. Block 1023 stays selected although no
    // partition contains it, because it is the logical block of the table.
    EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM, kBlocks), Range(28, 1022, {8, 9}));
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{1022, 1023}, {1, 255, 256}, {}, {}}, kBlocks));
    EXPECT_TRUE(ReportsSinceMark().empty());
    // The table takes the highest good block of each socket: with 1022 and 1023 bad, index 0 falls
    // back to 1021 while the others keep 1023.
    EXPECT_EQ(Translate(*s, 1023), (Physical{1021, 1023, 1023, 1023}));
    EXPECT_EQ(Translate(*s, 1), (Physical{1, 2, 1, 1}));
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    s->PageDataGet(1023, 0, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_GANG);
    const auto sig = Page({{3, 0x00}, {28, 0xBB}, {29, 0xBB}, {30, 0xAC}, {31, 0xAC}});
    ASSERT_EQ(std::memcmp(data[0], sig.data(), bbmtest::kPageBytes), 0);
    const uint8_t s0[] = {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0}, s1[] = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80},
                  tail[] = {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0};
    // Fixed code bytes are compared as well, because the expected page was built with L5000Codes
    // and alone would not reveal an error in that helper.
    EXPECT_EQ(std::memcmp(data[0] + 512, s0, 7), 0);
    EXPECT_EQ(std::memcmp(data[0] + 519 + 512, s1, 7), 0);
    EXPECT_EQ(std::memcmp(data[0] + 2105, tail, 7), 0);
    s->PageDataGet(1023, 1, mode, data, info);
    EXPECT_EQ(mode, DATA_MODE_SET);
    const std::vector<std::pair<uint32_t, uint8_t>> sigTail{{2084, 0xBB}, {2085, 0xBB}, {2086, 0xAC}, {2087, 0xAC}};
    auto with = [&](std::vector<std::pair<uint32_t, uint8_t>> v) {
        v.insert(v.end(), sigTail.begin(), sigTail.end());
        return Page(v);
    };
    // Blocks from 1024 on would have no entry; 1022 and 1023 lie in sector 3.
    ASSERT_EQ(std::memcmp(data[0], with({{519 * 3 + 2 * 254 + 1, 0x3F}, {519 * 3 + 2 * 255 + 1, 0x3F}}).data(),
                          bbmtest::kPageBytes), 0);
    // A block's entry is at 519 * (block / 256) + 2 * (block % 256) + 1. Block 1 gives 3, 255
    // gives 511, and 256 opens the next sector at 520, past the 7 code bytes.
    ASSERT_EQ(std::memcmp(data[1], with({{3, 0x3F}, {511, 0x3F}, {520, 0x3F}}).data(), bbmtest::kPageBytes), 0);
    const auto clean = with({});
    ASSERT_EQ(std::memcmp(data[2], clean.data(), bbmtest::kPageBytes), 0);
    const uint8_t tableTail[] = {0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90};
    EXPECT_EQ(std::memcmp(data[2] + 2105, tableTail, 7), 0);
    // The rest of the table block: the image does not reach it, nothing is written.
    s->PageDataGet(1023, 2, mode, data, info);
    EXPECT_EQ(data[0], nullptr);
}

TEST_F(L5000, FourBadBlocksInARowFailTheSocketOnce) {
    auto s = MakeInit(117, Smp({{0, 9, 8}}), P1024());
    Mark();
    // Four bad blocks at the top leave index 0 without a table block, and the socket fails with
    // one report. The two adjoining bad blocks 5 and 6 on index 1 cause none.
    EXPECT_FALSE(PowerUp(*s, {{1020, 1021, 1022, 1023}, {5, 6}, {}, {}}, kBlocks));
    EXPECT_EQ(Lines("SKT"), (std::vector<std::string>{"There are 4 bad blocks straight on SKT 4 \n"}));
    const auto r = ReportsSinceMark();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].op, READ);
    EXPECT_EQ(r[0].rawMask, 0x1);
    EXPECT_EQ(r[0].address, 0u);
    EXPECT_EQ(r[0].expected, 1);
}

// Data reaching the top of the device took the only block left for the
// table on that socket: the socket fails, nothing shares a block.
TEST_F(L5000, TableBlockTakenByDataFailsTheSocket) {
    // Data fills 1000 to 1022. On index 1 block 1023 is bad, so the table would have to take 1022,
    // which already holds data. That socket keeps its data translation but gets no table block.
    auto s = MakeInit(117, Smp({{1000, 1022, 23}}), P1024(1024));
    Mark();
    EXPECT_FALSE(PowerUp(*s, {{}, {1023}, {}, {}}, kBlocks));
    EXPECT_EQ(Lines("SKT"), (std::vector<std::string>{"There is no block for the bad block table on SKT 3. \n"}));
    ASSERT_EQ(ReportsSinceMark().size(), 1u);
    EXPECT_EQ(ReportsSinceMark()[0].rawMask, 0x2);
    EXPECT_EQ(Translate(*s, 1022)[1], 1022u);
    EXPECT_EQ(Translate(*s, 1023), (Physical{1023, kNone, 1023, 1023}));
}

}  // namespace
