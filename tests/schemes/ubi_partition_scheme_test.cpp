// The UBI partition schemes 282 (UBIFS Multiple Partition Style) and 250
// (HUMAX UBI Style) as the algorithm drives them: the image header and the
// program list after Initialize, the refused headers, the per-socket maps
// with short extents and spare blocks without a good block, the template
// and generated pages, a 16-bit record, and the erase-counter header
// against ubinize where it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e_run.h"
#include "support/partition_support.h"
#include "support/ubi_image.h"

namespace {

using bbmtest::Raised;
using ubiimg::Part;
constexpr uint32_t k282 = 282, k250 = 250;
constexpr uint32_t kImg = 32;  // image blocks of the test records (2048 device blocks)

const char* FileOf(uint32_t id) { return id == k282 ? "BBMgr_UBIFSMPF" : "BBMgr_HUMAXUBI"; }

class Ubi : public parttest::PartitionTest {
protected:
    ubiimg::Geometry g;
    std::vector<uint8_t> image;

    // An image of `blocks` blocks with the header, every page of the header
    // block's templates and of the data blocks tagged.
    void Image(const std::vector<Part>& parts, uint32_t blocks = kImg, int64_t count = -1) {
        image.assign(static_cast<size_t>(ubiimg::Offset(g, blocks, 0)), 0xFF);
        for (uint32_t p = 1; p <= 15 && p < g.pages; ++p) ubiimg::Tag(image, g, 0, p);
        ubiimg::WriteHeader(image, g, parts, count);
        for (uint32_t b = 1; b < blocks; ++b)
            for (uint32_t p : {0u, 1u, 7u}) ubiimg::Tag(image, g, b, p);
        Host().ImageSet(image);
    }
    void Blank(uint32_t block, uint32_t page) {
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(ubiimg::Offset(g, block, page)), g.pageBytes, 0xFF);
        Host().ImageSet(image);
    }
    // Page data of a logical block for socket index i (null: not programmed there).
    const uint8_t* Page(BadBlockMgr& s, uint32_t block, uint32_t page, uint32_t i, DATA_MODE_E* modeOut = nullptr) {
        ImagePageInfo info{};
        info.beg_data_p = image.data();
        info.end_data_p = image.data() + image.size() - 1;
        DATA_MODE_E mode = DATA_MODE_GANG;
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, mode, data, info);
        if (modeOut != nullptr) *modeOut = mode;
        return mode == DATA_MODE_GANG ? data[0] : data[i];
    }
    std::vector<uint8_t> Bytes(const uint8_t* p) { return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + g.pageBytes); }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) {
        return Bytes(image.data() + ubiimg::Offset(g, block, page));
    }
    static std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
        std::vector<uint32_t> v;
        for (uint32_t b = from; b < to; ++b) v.push_back(b);
        return v;
    }
};

TEST_F(Ubi, HeadersAndTheProgramList) {
    struct Row {
        const char* name;
        std::vector<uint32_t> ids;
        std::vector<Part> parts;
        int64_t count;
        size_t imageBytes;  // 0: the whole image of kImg blocks
        uint32_t code;
        std::string message;
        std::vector<uint32_t> off;  // the blocks left out of the program list
    } rows[] = {
        {"count 0", {k282, k250}, {{0, 2, 0, 4, true}}, 0, 0, 553, "Image Error: Number of Partitions set to 0.", {}},
        {"all plain", {k282, k250}, {{0, 3, 0, 5, false}, {3, 2, 10, 4, false}}, -1, 0, 0, "", [] {
             auto v = Range(6, kImg);
             v.insert(v.begin(), 0);
             return v;
         }()},
        {"UBI with PSize = LSize", {k282, k250}, {{0, 3, 0, 3, true}, {3, 1, 10, 2, false}}, -1, 0, 0, "", [] {
             auto v = Range(5, kImg);
             v.insert(v.begin(), 0);
             return v;
         }()},
        {"UBI with spare blocks 5 .. 7", {k282, k250}, {{0, 2, 0, 5, true}, {2, 2, 20, 3, false}}, -1, 0, 0, "", [] {
             auto v = Range(8, kImg);
             v.insert(v.begin(), 0);
             return v;
         }()},
        {"282: the spare range cut at the image end, block 0 selected", {k282}, {{0, 2, 100, 40, true}}, -1, 0, 0, "",
         {}},
        {"250: the same range is an assertion", {k250}, {{0, 2, 100, 40, true}}, -1, 0, 32,
         "assert failed: dwEnd < m_img_blocks", {}},
        {"282: a range ending at the image end", {k282}, {{0, 2, 100, 31, true}}, -1, 0, 0, "", {0}},
        {"250: a range ending at the image end is an assertion", {k250}, {{0, 2, 100, 31, true}}, -1, 0, 32,
         "assert failed: dwEnd < m_img_blocks", {}},
        {"282: a UBI partition after a cut range", {k282}, {{0, 2, 100, 40, true}, {2, 1, 200, 3, true}}, -1, 0, 32,
         "assert failed: dwSt < m_img_blocks", {}},
        {"a count above 15", {k282, k250}, {{0, 2, 0, 4, true}}, 16, 0, 552,
         "Image Error: Number of Partitions 16 above 15.", {}},
        {"a record behind one without data", {k282, k250}, {{0, 0, 0, 2, false}, {0, 2, 10, 3, false}}, -1, 0, 552,
         "Image Error: partition 0 has no data blocks but partition 1 follows it.", {}},
        {"PSize below LSize", {k282, k250}, {{0, 4, 0, 3, true}}, -1, 0, 552,
         "Image Error: partition 0 has PSize 3 below its LSize 4.", {}},
        {"data not back to back", {k282, k250}, {{0, 2, 0, 4, true}, {5, 2, 10, 3, false}}, -1, 0, 552,
         "Image Error: partition 1 has LStart 5; its data must follow the previous partition's (LStart 2).", {}},
        {"data past the image blocks", {k282, k250}, {{0, 32, 0, 40, false}}, -1, 0, 552,
         "Image Error: partition 0 data end at image block 32, past the 32 image blocks.", {}},
        {"an extent past the device", {k282, k250}, {{0, 2, 2046, 3, true}}, -1, 0, 552,
         "Image Error: partition 0 extent 2046 + 3 passes the device's 2048 blocks.", {}},
        {"a header read short", {k282, k250}, {{0, 2, 0, 4, true}}, -1, 600, 552,
         "Image Error: the image ends inside the partition header (88 of 240 bytes at image offset 512).", {}},
        {"282: a template read short", {k282}, {{0, 2, 0, 4, true}}, -1, 2176 + 100, 552,
         "Image Error: the image ends inside the page templates (100 of 2176 bytes at image offset 2176).", {}},
        {"250: a sequence number read short", {k250}, {{0, 2, 0, 4, true}}, -1, 64 * 2176, 552,
         "Image Error: the image ends inside the image sequence number (0 of 4 bytes at image offset 139288).", {}},
    };
    for (const Row& r : rows) {
        for (uint32_t id : r.ids) {
            SCOPED_TRACE(std::string(r.name) + " / " + std::to_string(id));
            Image(r.parts, kImg, r.count);
            if (r.imageBytes != 0) {
                image.resize(r.imageBytes);
                Host().ImageSet(image);
            }
            for (uint32_t b = 0; b < kImg; ++b) Host().BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
            auto s = Make(id, {}, P(kImg));
            const HostError e = Raised([&] { s->Initialize(); });
            EXPECT_EQ(e.Code(), r.code) << e.Message();
            EXPECT_EQ(e.Message(), r.message);
            if (r.code != 0) {
                EXPECT_EQ(e.File(), FileOf(id));
                continue;
            }
            EXPECT_EQ(Deselected(BLOCK_LIST_PROGRAM, kImg), r.off);
        }
    }
}

TEST_F(Ubi, FailedAllocationsLeaveNothingAllocated) {
    struct Row {
        uint32_t id;
        uint64_t failing;  // the host allocation that fails, counted from 1
        uint32_t code;
        const char* message;
    } rows[] = {
        {k282, 1, 545, "Not enough memory for the block map"},
        {k282, 4, 545, "Not enough memory for the block map"},
        {k282, 5, 553, "Not enough memory for a page template"},
        {k250, 3, 545, "Not enough memory for the block map"},
        {k250, 5, 553, "Not enough memory for a generated page"},
        {k250, 6, 553, "Not enough memory for the blank page"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + " allocation " + std::to_string(r.failing));
        Image({{0, 2, 0, 4, true}, {2, 2, 10, 3, false}});
        auto s = Make(r.id, {}, P(kImg));
        const size_t before = Host().OutstandingBlocks();
        hostsim::HostFaults f;
        f.memFailAfter = static_cast<int64_t>(Host().Allocations() + r.failing);
        Host().FaultsSet(f);
        const HostError e = Raised([&] { s->Initialize(); });
        Host().FaultsSet({});
        EXPECT_EQ(e.Code(), r.code);
        EXPECT_EQ(e.Message(), r.message);
        EXPECT_EQ(Host().OutstandingBlocks(), before);
    }
}

// Partition 0 (UBI): image blocks 1 .. 3 on physical 10 .. 17 (five spare
// blocks, image blocks 7 .. 11); partition 1 (plain): image blocks 4 .. 6
// on physical 30 .. 32.
TEST_F(Ubi, MapsKeepEachPartitionInsideItsExtent) {
    const std::vector<Part> parts = {{0, 3, 10, 8, true}, {3, 3, 30, 3, false}};
    struct Row {
        const char* name;
        std::vector<uint32_t> bad;  // on socket index 1
        std::vector<uint32_t> map;  // image blocks 1 .. 11 on that socket (all ones: none)
        std::vector<std::string> lines;
    } rows[] = {
        {"clean", {}, {10, 11, 12, 30, 31, 32, 13, 14, 15, 16, 17}, {}},
        {"bad blocks in both extents", {11, 15, 31},
         {10, 12, 13, 30, 32, parttest::kNone, 14, 16, 17, parttest::kNone, parttest::kNone},
         {"Not enough blocks in partition 1 on SKT 3 \n"}},
        {"an extent without good blocks for its data", {10, 11, 12, 13, 14, 15, 16},
         {17, parttest::kNone, parttest::kNone, 30, 31, 32, parttest::kNone, parttest::kNone, parttest::kNone,
          parttest::kNone, parttest::kNone},
         {"Not enough blocks in partition 0 on SKT 3 \n"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (uint32_t id : {k282, k250}) {
            SCOPED_TRACE(id);
            SocketsInJob({1, 2, 3, 4});
            Image(parts);
            auto s = MakeInit(id, {}, P(kImg));
            Mark();
            ASSERT_FALSE(PowerUp(*s, {{}, r.bad, {}, {}}));
            std::vector<uint32_t> map;
            for (uint32_t b = 1; b <= 11; ++b) map.push_back(Translate(*s, b)[1]);
            EXPECT_EQ(map, r.map);
            for (uint32_t b = 1; b <= 11; ++b) EXPECT_EQ(Translate(*s, b)[0], rows[0].map[b - 1]) << b;
            EXPECT_EQ(Translate(*s, 0)[1], parttest::kNone);
            std::vector<std::string> lines;
            for (const auto& l : LogSinceMark())
                if (l.rfind("Not enough", 0) == 0) lines.push_back(l);
            EXPECT_EQ(lines, r.lines);
            size_t reports = 0;
            for (const auto& rep : ReportsSinceMark()) reports += rep.op == READ && rep.rawMask == 2 && rep.address == 0;
            EXPECT_EQ(reports, r.lines.size());
        }
    }
}

// 282's spare blocks get the partition's template in page 0 and nothing
// else; data blocks are the image; a spare block without a good block on
// a socket leaves that socket out.
TEST_F(Ubi, SparePagesOf282) {
    Image({{0, 2, 10, 5, true}, {2, 1, 20, 2, false}});  // spare blocks: image 4 .. 6 on 12 .. 14
    auto s = MakeInit(k282, {}, P(kImg));
    ASSERT_FALSE(PowerUp(*s, {{}, {13, 14}, {}, {}}));
    EXPECT_EQ(Translate(*s, 6), (parttest::Physical{14, parttest::kNone, 14, 14}));
    DATA_MODE_E mode = DATA_MODE_GANG;
    EXPECT_EQ(Bytes(Page(*s, 6, 0, 0, &mode)), ImagePage(0, 1));
    EXPECT_EQ(mode, DATA_MODE_SET);
    EXPECT_EQ(Page(*s, 6, 0, 1), nullptr);
    EXPECT_EQ(Page(*s, 6, 1, 0), nullptr);
    EXPECT_EQ(Page(*s, 4, 7, 2), nullptr);
    EXPECT_EQ(Bytes(Page(*s, 2, 7, 2)), ImagePage(2, 7));
    EXPECT_EQ(Bytes(Page(*s, 3, 0, 2)), ImagePage(3, 0));
}

// The cut range: image block 0 stands for its last spare block, on the
// device's last block of each socket without bad blocks, unless the map
// gives that block already.
TEST_F(Ubi, OverflowEntryOf282) {
    struct Row {
        const char* name;
        std::vector<Part> parts;
        parttest::Physical block0;
    } rows[] = {
        {"the last block free", {{0, 2, 100, 40, true}}, {2047, parttest::kNone, 2047, 2047}},
        {"the last block holds a plain partition's data", {{0, 2, 100, 40, true}, {2, 1, 2047, 1, false}},
         {parttest::kNone, parttest::kNone, parttest::kNone, parttest::kNone}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Image(r.parts);
        auto s = MakeInit(k282, {}, P(kImg));
        ASSERT_FALSE(PowerUp(*s, {{}, {150}, {}, {}}));
        EXPECT_EQ(Translate(*s, 0), r.block0);
        DATA_MODE_E mode = DATA_MODE_GANG;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* page0 = Page(*s, 0, 0, i, &mode);
            EXPECT_EQ(mode, DATA_MODE_SET);
            EXPECT_EQ(Bytes(page0), r.block0[i] == parttest::kNone ? std::vector<uint8_t>{} : ImagePage(0, 1)) << i;
        }
        EXPECT_EQ(Page(*s, 0, 3, 0), nullptr);
    }
}

// 250: data blocks whose image page 0 is blank get the generated page and
// nothing more; others are the image; spare blocks get it only where the
// image page 0 is blank; plain partitions are always the image.
TEST_F(Ubi, GeneratedPagesOf250) {
    Image({{0, 3, 10, 6, true}, {3, 2, 20, 2, false}});  // data 1 .. 3, plain 4 .. 5, spares 6 .. 8
    uint8_t seq[4] = {0x78, 0x56, 0x34, 0x12};
    std::copy(seq, seq + 4, image.begin() + static_cast<std::ptrdiff_t>(ubiimg::Offset(g, 1, 0) + 24));
    Host().ImageSet(image);
    Blank(2, 0);  // a data block with a blank page 0 (page 1 and 7 keep data)
    Blank(4, 0);  // a plain block with a blank page 0
    Blank(6, 0);  // a spare block with a blank page 0; spare 7 keeps its data
    Blank(8, 0);
    auto s = MakeInit(k250, {}, P(kImg));
    ASSERT_FALSE(PowerUp(*s, {{}, {}, {}, {15}}));
    const auto ec = ubiimg::EcPage(g, seq);
    EXPECT_EQ(Bytes(Page(*s, 2, 0, 0)), ec);
    EXPECT_EQ(Page(*s, 2, 1, 0), nullptr);
    EXPECT_EQ(Page(*s, 2, 7, 0), nullptr);
    EXPECT_EQ(Bytes(Page(*s, 1, 0, 0)), ImagePage(1, 0));
    EXPECT_EQ(Bytes(Page(*s, 1, 2, 0)), ImagePage(1, 2));
    EXPECT_EQ(Bytes(Page(*s, 4, 0, 0)), ImagePage(4, 0));
    EXPECT_EQ(Bytes(Page(*s, 4, 1, 0)), ImagePage(4, 1));
    EXPECT_EQ(Bytes(Page(*s, 6, 0, 0)), ec);
    EXPECT_EQ(Page(*s, 6, 1, 0), nullptr);
    EXPECT_EQ(Page(*s, 7, 0, 0), nullptr);
    EXPECT_EQ(Page(*s, 7, 1, 0), nullptr);
    // Spare block 8 is the 6th good block of 10 .. 15: none on socket index 3.
    EXPECT_EQ(Translate(*s, 8), (parttest::Physical{15, 15, 15, parttest::kNone}));
    EXPECT_EQ(Bytes(Page(*s, 8, 0, 2)), ec);
    EXPECT_EQ(Page(*s, 8, 0, 3), nullptr);
    // The layout as the format gives it.
    const std::vector<uint8_t> head = {0x23, 0x49, 0x42, 0x55, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0x08, 0, 0, 0, 0x10, 0, 0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::vector<uint8_t>(ec.begin(), ec.begin() + 28), head);
    EXPECT_TRUE(std::all_of(ec.begin() + 28, ec.begin() + 60, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(ec.begin() + 64, ec.begin() + 2048, [](uint8_t b) { return b == 0xFF; }));
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t b = 0; b < 9; ++b) EXPECT_EQ(ec[2048 + 16 * k + b], 0xFF) << k << " " << b;
    EXPECT_TRUE(std::all_of(ec.begin() + 2048 + 64, ec.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A 16-bit record (1024 + 32 words): the record area is read pair-swapped,
// the generated page is pair-swapped as a whole, 282's templates are the
// image's bytes.
TEST_F(Ubi, SixteenBitRecords) {
    g.pageBytes = 2048 + 64;
    g.wide = true;
    const std::vector<Part> parts = {{0, 2, 10, 4, true}};
    for (uint32_t id : {k282, k250}) {
        SCOPED_TRACE(id);
        Image(parts);
        Blank(3, 0);
        Blank(4, 0);
        BB_SCHEME_PARAMS p = P16();
        p.imgBlocks = kImg;
        auto s = MakeInit(id, {}, p);
        ASSERT_FALSE(PowerUp(*s, {{}, {11}, {}, {}}));
        EXPECT_EQ(Translate(*s, 2)[1], 12u);
        EXPECT_EQ(Translate(*s, 4)[0], 13u);
        uint8_t seq[4];
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(ubiimg::Offset(g, 1, 0) + 24), 4, seq);
        const auto want = id == k282 ? ImagePage(0, 1) : ubiimg::EcPage(g, seq);
        EXPECT_EQ(Bytes(Page(*s, 3, 0, 0)), want);
        if (id == k250) {
            EXPECT_EQ(want[0], 0x49);  // 23 49 as a pair, exchanged
        }
    }
}

// ubinize's erase-counter header of a small UBI image, made at test time,
// against the scheme's generated page with every word reversed back.
TEST_F(Ubi, EraseCounterHeaderMatchesUbinize) {
    const char* tool = nullptr;
    for (const char* c : {"/usr/sbin/ubinize", "/usr/bin/ubinize", "/sbin/ubinize"})
        if (std::ifstream(c).good()) tool = c;
    if (tool == nullptr) GTEST_SKIP() << "ubinize (Debian's mtd-utils) is not installed: the comparison is skipped";
    e2e::TempDir dir;
    dir.Write("vol.bin", std::string(4096, 'x'));
    dir.Write("ubi.ini", "[v]\nmode=ubi\nimage=" + dir.File("vol.bin") + "\nvol_id=0\nvol_type=dynamic\nvol_name=v\n");
    const uint32_t imageSeq = 0x1234ABCD;
    const e2e::Outcome o = e2e::Run(tool, {"-o", dir.File("ubi.img"), "-m", "2048", "-p", "128KiB", "-O", "2048", "-e",
                                           "0", "-Q", std::to_string(imageSeq), dir.File("ubi.ini")});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::string ubi = dir.Read("ubi.img");
    ASSERT_GE(ubi.size(), 64u);
    const std::vector<uint8_t> theirs(ubi.begin(), ubi.begin() + 64);

    Image({{0, 1, 10, 3, true}});
    const uint8_t seq[4] = {0xCD, 0xAB, 0x34, 0x12};  // the sequence number as reversed words hold it
    std::copy(seq, seq + 4, image.begin() + static_cast<std::ptrdiff_t>(ubiimg::Offset(g, 1, 0) + 24));
    Blank(2, 0);
    Host().ImageSet(image);
    auto s = MakeInit(k250, {}, P(kImg));
    ASSERT_FALSE(PowerUp(*s, {}));
    const auto page = Bytes(Page(*s, 2, 0, 0));
    ASSERT_EQ(page.size(), g.pageBytes);
    std::vector<uint8_t> ours(64);
    for (int w = 0; w < 16; ++w)
        for (int b = 0; b < 4; ++b) ours[4 * w + b] = page[4 * w + 3 - b];
    EXPECT_EQ(ours, theirs);
}

}  // namespace
