// Scheme 232 (MTK WCT/SE2/CS5 Style V310) in-process on the simulated host:
// the IM-data reader, the IM-file refusals and block selection, the
// placement edge cases as one table, the generated pages byte for byte
// against a model, the sector layout on two page sizes, and the page-check
// scan with its re-marked, blank and mixed devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BBMgr_MTK_WCT_V310.h"
#include "ImagePageInfo.h"
#include "MtkSectorBch.h"
#include "support/mtk_v310_model.h"
#include "support/partition_support.h"

namespace {

using parttest::Physical;
using parttest::Settings;
using v310::Bytes;
using v310::Img;
using v310::ImFile;

// Sizes of the simulated 8-bit device: 2048 blocks of 64 pages, each page 2048 main bytes plus 128
// spare bytes, hence 2176. Expected values below are worked out from these numbers, so changing
// one means recalculating the tables too.
constexpr uint32_t kId = 232, kDev = 2048, kPages = 64, kMain = 2048, kPageBytes = 2176;
// Serves two purposes: the translation of a logical block that has no physical block, and the
// all-ones word that generated pages hold where a record or table entry is absent.
constexpr uint32_t kNone = 0xFFFFFFFFu;
const v310::Geo kGeo{};

using V310 = BBMgr_MTK_WCT_V310;

// Boot images on 1 .. 2 and 3; the CBR image from 4 (CBR count 2: 4
// blocks, 6 given); code image 1 rotated on 8 .. 10; code image 2 with a
// mapping-table page on 11 .. 12; one FS image from 13: a header block, the
// mapping-table block 14, data blocks 15 .. 18 on table entries 100 .. 103
// (groups 0, 1, 0, 1), spare entries 104 .. 115 from index 4. The control
// list names physical 40 + v.
ImFile BaseIm() {
    ImFile f;
    f.boot = {{1, 2, 0, 0}, {3, 1, 0, 0}};
    // The first image's 6 reserves six positions in the control list, while only logical blocks 4
    // .. 7 are programmed. That is why the next image can start at logical 8, although 4 + 6 is
    // 10.
    f.images = {{4, 6, 0, 0}, {8, 3, 0x40, 0}, {11, 2, 0x01, 0}, {13, 6, 0x04, 0}};
    f.cbr = 2;
    for (uint32_t v = 0; v < 40; ++v) f.ctrl.push_back(40 + v);
    v310::Region r;
    // Data blocks start on entries 0 .. 3 and replacements come from entry 4 on. The 64 mapping
    // bytes hold one 16-bit row per data block at the front and the next free row of each group in
    // the last 16 bytes.
    r.headerBlocks = 1, r.groups = 2, r.dataBlocks = 4, r.firstSpare = 4, r.mapBytes = 64;
    // An entry is the physical block shifted left by 8 with its group in the low byte; entry 5 is
    // 105 << 8 | 1. With two alternating groups, entry e is row e / 2 of its group, so entry 5 is
    // row 2 of group 1.
    for (uint32_t e = 0; e < 16; ++e) r.entries.push_back((100 + e) << 8 | (e % 2));
    f.regions[3] = {r};
    return f;
}

class MtkV310 : public parttest::PartitionTest {
protected:
    // Kept in the fixture because Window and ImagePage hand out pointers into it. A new call of
    // Image makes pointers taken earlier useless.
    Bytes m_img;
    void Image(Bytes img) {
        m_img = std::move(img);
        Host().ImageSet(m_img);
    }
    // Builds an image of 40 blocks unless told otherwise, which covers logical blocks 0 .. 18 of
    // the base file. A test with larger images must pass a larger count, as the 300-block code
    // image does with 310.
    void Im(const ImFile& f, uint32_t blocks = 40, const v310::Geo& g = kGeo) { Image(v310::Build(g, f, blocks, 7)); }
    // The cast is not checked at run time, so the object must really be one made for scheme 232.
    // It reaches GetImageData and ConvertFormat, which the tests call on the derived class.
    V310& Of(BadBlockMgr& s) { return static_cast<V310&>(s); }
    ImagePageInfo Window() {
        ImagePageInfo w{};
        w.beg_data_p = m_img.data();
        // The end pointer is inclusive, the last byte and not one past it, so the window needs an
        // image of at least one byte.
        w.end_data_p = m_img.data() + m_img.size() - 1;
        return w;
    }
    // Fetches one page for all four sockets, indexed by socket index and not by socket number. The
    // mode is passed through by reference, so a caller can preset it to the value it does not
    // expect and see that the call changed it.
    std::array<Bytes, 4> Pages(BadBlockMgr& s, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                               uint32_t bytes = kPageBytes) {
        ImagePageInfo w = Window();
        uint8_t* data[4] = {};
        s.PageDataGet(block, page, mode, data, w);
        std::array<Bytes, 4> out;
        // Copies each socket's page out, so the results of two calls can be compared whatever the
        // scheme does with its buffers on the second call.
        for (uint32_t i = 0; i < 4; ++i) out[i] = Bytes(data[i], data[i] + bytes);
        return out;
    }
    const uint8_t* ImagePage(uint32_t block, uint32_t page, const v310::Geo& g = kGeo) const {
        return m_img.data() + g.PageAt(block, page);
    }
};

// Gives back the raised error, or one with code 0 when the call raised nothing; the Initialize and
// allocation tests rely on that 0 to tell success.
HostError RaisedBy(const std::function<void()>& f) { return bbmtest::Raised(f); }

// ---------------------------------------------------------------- IM data

TEST_F(MtkV310, GetImageDataGathersMainAreasAndOrdersBytes) {
    Bytes img(4 * 64 * kPageBytes);
    // The second term makes bytes 256 apart differ by one. With the product alone the pattern
    // would repeat every 256 bytes, and a read from an offset wrong by a multiple of 256 would go
    // unnoticed.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    Image(img);
    auto s = Make(kId);
    struct Case {
        const char* name;
        uint64_t offset;
        uint32_t size;
        bool mainOnly, swap32;
        std::vector<uint64_t> from;  // image offsets of the bytes, in order
    };
    const auto run = [](uint64_t a, uint32_t n) {
        std::vector<uint64_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(a + i);
        return v;
    };
    const auto cat = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Offsets count raw image bytes, spare areas included, even when only main bytes are wanted.
    // Reading 8 from 2044 gives 2044 .. 2047, then jumps to 2176. A start inside a spare area
    // moves to the next main area, so 2100 also begins at 2176. From 2175, 2050 bytes take the
    // whole of page 1's main area, 2176 .. 4223, and then 4352 and 4353.
    const std::vector<Case> cases = {
        {"across a main area's end", kMain - 4, 8, true, false, cat(run(kMain - 4, 4), run(kPageBytes, 4))},
        {"from inside a spare area", kMain + 52, 8, true, false, run(kPageBytes, 8)},
        {"from a spare area's last byte over a whole main area", kPageBytes - 1, 2050, true, false,
         cat(run(kPageBytes, 2048), run(2 * kPageBytes, 2))},
        {"raw bytes, spare area included", kMain - 4, 8, false, false, run(kMain - 4, 8)},
        {"swap32: little-endian groups", 16, 8, true, true, run(16, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill value makes bytes that the call leaves unwritten show up in the comparison.
        Bytes buf(c.size, 0xEE);
        ASSERT_TRUE(Of(*s).GetImageData(c.offset, buf.data(), c.size, c.mainOnly, c.swap32, true));
        Bytes want;
        for (uint64_t at : c.from) want.push_back(img[at]);
        if (c.swap32)
            for (size_t i = 0; i < want.size(); i += 4) {
                // Reads the group as a little-endian number and stores it in host order, so the
                // expectation holds for either byte order of the host. It takes four consecutive
                // image bytes, which fits the one swap32 case, as its run has no gap.
                const uint32_t v = v310::Get32(&img[c.from[i]]);  // the host value of the group
                std::memcpy(&want[i], &v, 4);
            }
        EXPECT_EQ(buf, want);
    }
    struct Bad {
        const char* name;
        uint64_t offset;
        uint32_t size;
        bool nullBuf;
        std::string message;
    };
    // The first three are refused on the parameters alone: the offset equals the device size, one
    // past the last valid byte, or there is nothing to read or nowhere to put it. The last passes
    // those checks but wants two bytes more than the image has, which gives the other message.
    const std::vector<Bad> bad = {
        {"offset at the device end", uint64_t{kDev} * 64 * kPageBytes, 4, false, "Invalid parameter for GetImageData.\n"},
        {"size 0", 0, 0, false, "Invalid parameter for GetImageData.\n"},
        {"no buffer", 0, 4, true, "Invalid parameter for GetImageData.\n"},
        {"past the image's end", img.size() - 2, 4, false, "Size unmatch.\n"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        Bytes buf(8);
        const HostError e = RaisedBy([&] {
            Of(*s).GetImageData(c.offset, c.nullBuf ? nullptr : buf.data(), c.size, false, false, false);
        });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), c.message);
    }
}

TEST_F(MtkV310, GetImageDataOnA16BitBusExchangesEveryPair) {
    // Pages here are 2048 + 64 = 2112 bytes, so page 1 starts at 2112 and not at 2176.
    Bytes img(64 * 2112);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i);
    Image(img);
    auto s = Make(kId, {}, P16());
    Bytes buf(8);
    // Two bytes are left in page 0's main area, 2046 and 2047; the other six come from 2112 on.
    // The exchange is applied to the pairs that result after the spare area is skipped.
    Of(*s).GetImageData(2046, buf.data(), 8, true, false, true);
    EXPECT_EQ(buf, (Bytes{img[2047], img[2046], img[2113], img[2112], img[2115], img[2114], img[2117], img[2116]}));
    Of(*s).GetImageData(4, buf.data(), 4, true, true, true);
    // bytes 4 5 6 7 exchanged in pairs: 5 4 7 6, then a little-endian u32
    const uint32_t want = 5u | 4u << 8 | 7u << 16 | 6u << 24;
    uint32_t got = 0;
    std::memcpy(&got, buf.data(), 4);
    EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------- Initialize

std::vector<uint32_t> Range(uint32_t a, uint32_t b) {
    // Half open: Range(0, 13) is 0 .. 12, so adding Range(14, 19) leaves out exactly block 13.
    std::vector<uint32_t> v;
    for (uint32_t i = a; i < b; ++i) v.push_back(i);
    return v;
}
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every case edits a fresh base file, runs Initialize and checks either the error or the blocks
// switched on in the program list. The base file leaves out block 13, the FS header block, which
// is read for its table but not programmed.
TEST_F(MtkV310, InitializeRefusesBadImFilesAndSelectsTheImages) {
    struct Case {
        const char* name;
        std::function<void(ImFile&)> change;
        uint32_t code;  // 0: passes
        std::string message;
        std::vector<uint32_t> selected = {};  // blocks on in the program list
        Settings settings = {};
        // The value 14 also acts as a marker: the loop below cuts the image further for that case.
        uint32_t imageBlocks = 40;
    };
    // The return type is spelled out as a reference; a plain lambda would return a copy, and the
    // edits made through it would be lost.
    const auto region = [](ImFile& f) -> v310::Region& { return f.regions[3][0]; };
    // Limits are met from both sides where possible. The base images need 2 + 1 + 6 + 3 + 2 = 14
    // list positions, so a list of 14 passes and one of 13 is refused. An image at 2000 with 9
    // blocks ends at 2009, one past kDev - 40 = 2008. Group 2 is the first invalid one for two
    // groups, and block 2048 the first past the device.
    const std::vector<Case> cases = {
        {"the base file", [](ImFile&) {}, 0, "", Range(0, 13) + Range(14, 19)},
        {"code image 0: blocks 10, CBR count 3: six blocks selected",
         [](ImFile& f) {
             // Twice the CBR count is selected, not the image's own 10 blocks: 2 * 3 = 6, thus
             // blocks 4 .. 9. The regions go too, because their key is the index of an image that
             // this case no longer has.
             f.images = {{4, 10, 0, 0}};
             f.regions.clear();
             f.cbr = 3;
         },
         0, "", Range(0, 10)},
        {"no FS image: nothing past the code images",
         [](ImFile& f) {
             f.images.pop_back();
             f.regions.clear();
         },
         0, "", Range(0, 13)},
        {"two regions: the second's header read after the first's data",
         [&](ImFile& f) {
             // Each region takes a header block, a table block and four data blocks, so two of
             // them need 12. The first covers 13 .. 18 and the second 19 .. 24, of which the
             // headers 13 and 19 stay unselected.
             f.images[3].blocks = 12;
             region(f).entries.resize(8);
             // The argument refers to an element of the very vector that grows; push_back has to
             // cope with that, so no separate copy is needed.
             f.regions[3].push_back(region(f));
         },
         0, "", Range(0, 13) + Range(14, 19) + Range(20, 25)},
        {"ECCVer 2", [](ImFile& f) { f.eccVer = 2; }, 553, "IM File is not supported"},
        {"FeatureSet 1", [](ImFile& f) { f.featureSet = 1; }, 553, "IM File is not supported"},
        {"IMEXVer 2", [](ImFile& f) { f.imexVer = 2; }, 553, "IM File is not supported"},
        {"blockSize 64", [](ImFile& f) { f.blockSize = 64; }, 553, "IM File is unmatch with device"},
        {"pageSize 4096", [](ImFile& f) { f.pageSize = 4096; }, 553, "IM File is unmatch with device"},
        {"ioWidth 16", [](ImFile& f) { f.ioWidth = 16; }, 553, "IM File is unmatch with device"},
        {"boot-image count 0", [](ImFile& f) { f.bootCount = 0; }, 553, "Invalid parameter for GetImageData.\n"},
        {"image count 0", [](ImFile& f) { f.imageCount = 0; }, 553, "Invalid parameter for GetImageData.\n"},
        {"a boot image at block 0", [](ImFile& f) { f.boot[0].start = 0; }, 553, "DummyBlk shouldn't be programmed!"},
        {"a B-Image before the last code image", [](ImFile& f) { f.images[1].attr = 0x80; }, 553,
         "B-Image is not the last code image"},
        {"a U-Image before the last, no B-Image", [](ImFile& f) { f.images[1].attr = 0x10; }, 553,
         "U-Image is not the last code image"},
        {"a U-Image before a last B-Image", [](ImFile& f) { f.images[1].attr = 0x10, f.images[2].attr = 0x80; }, 0,
         "", Range(0, 13) + Range(14, 19)},
        {"CBR image without blocks", [](ImFile& f) { f.images[0].blocks = 0; }, 553, "Invalid mImage[0] blocks"},
        {"CBR count 0", [](ImFile& f) { f.cbr = 0; }, 553, "Invalid mImage[0] blocks"},
        {"an image past the blocks a job programs", [](ImFile& f) { f.images[2] = {2000, 9, 1, 0}; }, 553,
         "IM File Error.\n"},
        {"a reserve larger than the device", [](ImFile& f) { f.boot[1].maxBlocks = 2049; }, 553, "IM File Error.\n"},
        {"a CBR count past the device", [](ImFile& f) { f.cbr = 0x80000000u; }, 553, "IM File Error.\n"},
        {"a control list longer than the device", [](ImFile& f) { f.ctrlSize = 2049; }, 553, "IM File Error.\n"},
        {"a control-list block past the device", [](ImFile& f) { f.ctrl[7] = 2048; }, 553, "IM File Error.\n"},
        {"images needing more virtual blocks than the list has", [](ImFile& f) { f.ctrl.resize(13); }, 553,
         "IM File Error.\n"},
        {"exactly the virtual blocks the images need", [](ImFile& f) { f.ctrl.resize(14); }, 0, "",
         Range(0, 13) + Range(14, 19)},
        {"FS groups 0", [&](ImFile& f) { region(f).groups = 0; }, 553, "IM File Error.\n"},
        {"FS groups 9", [&](ImFile& f) { region(f).groups = 9; }, 553, "IM File Error.\n"},
        {"a table entry's group past groups", [&](ImFile& f) { region(f).entries[6] = 106 << 8 | 2; }, 553,
         "IM File Error.\n"},
        {"a table entry past the device", [&](ImFile& f) { region(f).entries[6] = 2048 << 8; }, 553,
         "IM File Error.\n"},
        {"dataBlocks past tableEntries", [&](ImFile& f) { region(f).entries.resize(3); }, 553, "IM File Error.\n"},
        {"firstSpare past tableEntries", [&](ImFile& f) { region(f).firstSpare = 17; }, 553, "IM File Error.\n"},
        {"mapBytes below 16", [&](ImFile& f) { region(f).mapBytes = 8, region(f).dataBlocks = 2; }, 553,
         "IM File Error.\n"},
        {"a mapping table too short for the data blocks", [&](ImFile& f) { region(f).mapBytes = 7 + 16 - 16; }, 553,
         "IM File Error.\n"},
        {"a region past its image", [](ImFile& f) { f.images[3].blocks = 5; }, 553, "IM File Error.\n"},
        {"a re-mark text of 512 bytes", [](ImFile&) {}, 553,
         "MTK: Rmark pattern: the text must be shorter than 512 bytes (it would overlap the BI word).\n", {},
         {{"MTK: Rmark pattern", std::string(512, 'R')}}},
        {"a re-mark text of 511 bytes", [](ImFile&) {}, 0, "", Range(0, 13) + Range(14, 19),
         {{"MTK: Rmark pattern", std::string(511, 'R')}}},
        {"an image that ends inside the region's table", [](ImFile&) {}, 553, "Size unmatch.\n", {}, {}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block lists live in the host and not in the scheme object, so blocks selected by the
        // previous case would otherwise be counted here.
        Host().BlockListsReset(kDev);
        ImFile f = BaseIm();
        c.change(f);
        Im(f, c.imageBlocks);
        // Leaves the 13 blocks ahead of the FS image and only 40 bytes of its header block, so the
        // read of the region's table runs out of data. ImageSet is called again because the size
        // has changed.
        if (c.imageBlocks == 14) m_img.resize(13 * 64 * kPageBytes + 40), Host().ImageSet(m_img);
        Apply({{"MTK: Rmark pattern", ""}});
        auto s = Make(kId, c.settings);
        const HostError e = RaisedBy([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code) << e.Message();
        EXPECT_EQ(e.Message(), c.message);
        if (c.code != 0) {
            EXPECT_EQ(e.File(), "BBMgr_MTK_WCT_V310");
            // The scheme object is still alive at this point, so the memory must have been given
            // back on the way out of the raise and not by the destructor.
            EXPECT_EQ(Host().OutstandingBlocks(), 0u) << "host memory left after the raise";
        } else {
            std::vector<uint32_t> on;
            for (uint32_t b = 0; b < kDev; ++b)
                if (Host().BlockSelectGet(BLOCK_LIST_PROGRAM, b)) on.push_back(b);
            // Blocks past the image are the host's own (NumBlocksProgGet .. the end).
            on.erase(std::remove_if(on.begin(), on.end(), [](uint32_t b) { return b >= kDev - 40; }), on.end());
            EXPECT_EQ(on, c.selected);
        }
    }
}

// ---------------------------------------------------------------- placement

struct PlaceCase {
    const char* name;
    std::function<void(ImFile&)> change;
    bbmtest::SocketLists bad;
    // Logical block, then its physical block on socket index 0 .. 3.
    std::vector<std::pair<uint32_t, Physical>> expect;
    // Socket numbers in messages run against the index: index 1 is SKT 3, index 2 is SKT 2 and
    // index 3 is socket 1.
    std::vector<std::pair<uint32_t, std::string>> failing = {};  // socket index, its line
};

TEST_F(MtkV310, PlacementEdgeCases) {
    // Physical 40 + v is list position v. In the clean case boot image 0 sits on physical 0 and 1,
    // boot image 1 on position 2, and the CBR image reserves positions 3 .. 8. The rotated image
    // takes 9 .. 11 with its first block last: logical 9, 10, 8 on 49, 50, 51. On index 3 the bad
    // FS block 100 looks for a spare in its own group 0, finds 104 to 110 bad and ends on 112.
    const std::vector<PlaceCase> cases = {
        {"no bad blocks",
         [](ImFile&) {},
         {},
         {{0, {2047, 2047, 2047, 2047}}, {1, {0, 0, 0, 0}}, {2, {1, 1, 1, 1}}, {3, {42, 42, 42, 42}},
          {4, {43, 43, 43, 43}}, {7, {46, 46, 46, 46}}, {8, {51, 51, 51, 51}}, {9, {49, 49, 49, 49}},
          {10, {50, 50, 50, 50}}, {11, {52, 52, 52, 52}}, {12, {53, 53, 53, 53}}, {13, {kNone, kNone, kNone, kNone}},
          {14, {114, 114, 114, 114}}, {15, {100, 100, 100, 100}}, {18, {103, 103, 103, 103}}}},
        {"boot block 1 bad; a bad CBR list block; an FS data block; rows 6 and 7; the top block",
         [](ImFile&) {},
         {{1}, {44}, {101}, {100, 104, 106, 108, 110, 2047}},
         {{0, {2047, 2047, 2047, 2046}},
          {1, {0, 0, 0, 0}},
          {2, {2, 1, 1, 1}},
          // boot image 0 ends on physical 2, not in the list: its scan position goes on
          {3, {43, 42, 42, 42}},
          // CBR: phy[V], phy[V + 4], phy[V + 2], phy[V + 3] on socket index 1
          {4, {44, 43, 43, 43}},
          {5, {45, 47, 44, 44}},
          {6, {46, 45, 45, 45}},
          {7, {47, 46, 46, 46}},
          {8, {52, 51, 51, 51}},
          {9, {50, 49, 49, 49}},
          {10, {51, 50, 50, 50}},
          {15, {100, 100, 100, 112}},
          {16, {101, 101, 105, 101}},
          {14, {114, 114, 114, 114}}}},
        {"boot image 1 after the list entry of boot image 0's last block",
         [](ImFile& f) { f.ctrl[5] = 2; },
         {{1}},
         {{1, {0, 0, 0, 0}}, {2, {2, 1, 1, 1}}, {3, {46, 42, 42, 42}}}},
        {"boot image 0 with a reserve: boot image 1 behind it",
         [](ImFile& f) { f.boot[0].maxBlocks = 4; },
         {},
         {{1, {0, 0, 0, 0}}, {3, {45, 45, 45, 45}}, {4, {46, 46, 46, 46}}}},
        {"a device that runs out of FS entries on one socket",
         [](ImFile&) {},
         {{}, {100, 104, 106, 108, 110, 112, 114}},
         {{15, {100, kNone, 100, 100}}, {2, {1, kNone, 1, 1}}},
         {{1, "Not enough blocks on SKT 3 \n"}}},
        {"a boot image with more bad blocks than its reserve",
         [](ImFile& f) { f.boot[0].maxBlocks = 2, f.boot[0].blocks = 3, f.boot[1].start = 5, f.images[0].start = 6,
                         f.images[1].start = 12, f.images[2].start = 15, f.images[3].start = 17; },
         {{}, {}, {1, 2, 3}},
         {{1, {0, 0, kNone, 0}}},
         {{2, "Not enough blocks on SKT 2 \n"}}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host().BlockListsReset(kDev);
        // Puts all four sockets back into the job, since the last cases make one of them fail.
        SocketsInJob({1, 2, 3, 4});
        ImFile f = BaseIm();
        c.change(f);
        Im(f);
        auto s = MakeInit(kId);
        Mark();
        // PowerUp returns false for the failing cases as well. A failure shows in three other
        // places, all checked below: the socket translates blocks to kNone, a line is logged, and
        // a mis-compare is reported.
        EXPECT_FALSE(PowerUp(*s, c.bad));
        for (const auto& [logical, want] : c.expect) EXPECT_EQ(Translate(*s, logical), want) << "logical " << logical;
        std::vector<std::string> lines;
        std::vector<hostsim::MisCompareReport> reports;
        for (const auto& [socket, line] : c.failing) lines.push_back(line);
        // Only the lines about failing sockets are of interest, so the bad-block lists, which
        // start with "Skt", are taken out before the comparison.
        std::vector<std::string> log = LogSinceMark();
        log.erase(std::remove_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Skt", 0) == 0; }),
                  log.end());  // the bad-block lists of PostBadBlockInfo
        EXPECT_EQ(log, lines);
        const auto got = ReportsSinceMark();
        ASSERT_EQ(got.size(), c.failing.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].op, READ);
            // The report names the socket by index, one bit each: the case logged as SKT 3 has
            // mask 0x02.
            EXPECT_EQ(got[i].rawMask, 1u << c.failing[i].first);
            EXPECT_EQ(got[i].address, 0u);
            EXPECT_EQ(got[i].expected, 1u);
        }
    }
}

// ---------------------------------------------------------------- pages

// The image page with 32-bit fields written, in sector layout, with parity.
Bytes Generated(const uint8_t* image, const std::vector<std::pair<uint32_t, uint32_t>>& fields,
                const v310::Geo& g = kGeo) {
    Bytes p(image, image + g.PageBytes());
    // Field offsets are offsets in the image page, so they must be written before the conversion
    // moves the bytes into sector layout.
    for (auto [at, v] : fields) v310::Put32(&p[at], v);
    Bytes d = v310::DevicePage(g, p.data());
    // Parity comes last, because it is calculated over the finished 512 + 16 byte sectors. A page
    // of 2176 bytes holds four of them, 2112 bytes, and the remaining 64 get no parity; the second
    // bound keeps the count to the sectors of the main area.
    for (uint32_t k = 0; k < g.PageBytes() / 528 && k < g.main / 512; ++k) mtk::make_ecc_512_4bit_v31(&d[528 * k]);
    return d;
}

TEST_F(MtkV310, GeneratedPagesMatchTheModel) {
    Im(BaseIm());
    auto s = MakeInit(kId);
    // Socket index 1: a bad CBR list block (V = 3 as on a clean socket).
    EXPECT_FALSE(PowerUp(*s, {{}, {44}}));
    // V is the list position where the CBR image starts, and P the pages per block, which turn a
    // position into a page number.
    const uint32_t V = 3, P = 64;
    struct Case {
        const char* name;
        uint32_t block, page;
        std::vector<std::pair<uint32_t, uint32_t>> fields;  // socket index 0's (clean)
    };
    // Each code image has three words: its first position, its last, and its last again, thus 9,
    // 11, 11 and 12, 13, 13. The four words from 128 on belong to the U-Image and B-Image and stay
    // all ones, because the base file has neither.
    std::vector<std::pair<uint32_t, uint32_t>> space = {
        {8, 9}, {12, 11}, {16, 11}, {20, 12}, {24, 13}, {28, 13}, {128, kNone}, {132, kNone}, {136, kNone}, {140, kNone}};
    // Positions and page numbers are both recorded. Code image 1 on positions 9 .. 11 appears in
    // the list page as pages 9 * 64 = 576 to 12 * 64 - 1 = 767, the end being inclusive. In the
    // mapping table, entry 0 belongs to the block after the image's first: logical 12 is on
    // position 13.
    const std::vector<Case> cases = {
        {"BRLYT", 1, 1, {{12, 2 * P}, {16, 3 * P}, {28, 2 * P}, {32, 3 * P}}},
        {"CBR", 4, 0, {{64, V}}},
        {"list", 4, 2, {{20, V - 1}, {24, V}, {28, V + 6 - 1}, {52, 9 * P}, {56, 12 * P - 1}, {68, 12 * P}, {72, 14 * P - 1}}},
        {"space", 4, 3, space},
        // entries: the virtual blocks of logical 12 and 13 (13 is no code block)
        {"code mapping table", 11, 0, {{0, 13}, {4, kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to the other mode, so the value checked afterwards must come from the call.
        DATA_MODE_E mode = DATA_MODE_GANG;
        const auto got = Pages(*s, c.block, c.page, mode);
        auto fields = c.fields;
        if (std::string(c.name) == "space") {
            // The checksum covers the first 67 words, bytes 0 .. 267, and is stored right behind
            // them at 268. It must be summed after the other fields are in place, which is why
            // this scratch copy is patched first.
            Bytes p(ImagePage(c.block, c.page), ImagePage(c.block, c.page) + kPageBytes);
            for (auto [at, v] : fields) v310::Put32(&p[at], v);
            uint32_t sum = 0;
            for (uint32_t w = 0; w < 67; ++w) sum += v310::Get32(&p[4 * w]);
            fields.push_back({268, sum});
        }
        EXPECT_EQ(mode, DATA_MODE_SET);
        EXPECT_EQ(got[0], Generated(ImagePage(c.block, c.page), fields));
        // Socket index 1 has the bad block and is left out here; its list page is compared
        // separately after the loop.
        EXPECT_EQ(got[2], got[0]);
        EXPECT_EQ(got[3], got[0]);
    }
    // Socket index 1's CBR image used position 7 for its replacement: the
    // next code image still starts at V + 6, its list page the same.
    DATA_MODE_E mode = DATA_MODE_GANG;
    EXPECT_EQ(Pages(*s, 4, 2, mode)[1], Pages(*s, 4, 2, mode)[0]);
    // Other pages of the CBR block and the table page beyond the table: the
    // image's in sector layout, no parity.
    for (auto [block, page] : std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}, {4, 4}, {11, 1}, {1, 0}, {14, 0}}) {
        SCOPED_TRACE("block " + std::to_string(block) + " page " + std::to_string(page));
        const auto got = Pages(*s, block, page, mode);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(got[0], v310::DevicePage(kGeo, ImagePage(block, page)));
    }
}

TEST_F(MtkV310, SpacePageRecordsAUImageBeforeALastBImage) {
    // The U-Image and the B-Image keep their places, positions 9 .. 11 and 12 .. 13, but are
    // recorded in the words at 128 .. 140 instead of the ordinary code image records. Those
    // records therefore stay as the image has them.
    ImFile f = BaseIm();
    f.images[1].attr = 0x10;  // U-Image on 8 .. 10
    f.images[2].attr = 0x80;  // B-Image on 11 .. 12
    Im(f);
    auto s = MakeInit(kId);
    EXPECT_FALSE(PowerUp(*s, {}));
    DATA_MODE_E mode = DATA_MODE_GANG;
    Bytes p(ImagePage(4, 3), ImagePage(4, 3) + kPageBytes);
    for (auto [at, v] : std::vector<std::pair<uint32_t, uint32_t>>{{128, 9}, {132, 11}, {136, 12}, {140, 13}})
        v310::Put32(&p[at], v);
    uint32_t sum = 0;
    // Same rule as for the other space page: the sum is taken over the words as patched and stored
    // behind them.
    for (uint32_t w = 0; w < 67; ++w) sum += v310::Get32(&p[4 * w]);
    EXPECT_EQ(Pages(*s, 4, 3, mode)[0], Generated(ImagePage(4, 3), {{128, 9}, {132, 11}, {136, 12}, {140, 13}, {268, sum}}));
    // The list page leaves both records as the image has them.
    EXPECT_EQ(Pages(*s, 4, 2, mode)[0], Generated(ImagePage(4, 2), {{20, 2}, {24, 3}, {28, 8}}));
}

TEST_F(MtkV310, CodeMappingTableFromPage1) {
    ImFile f = BaseIm();
    // This image is not rotated, so its first block is on position 9 and logical 9 on position 10.
    // The regions are cleared because no FS image is left.
    f.images = {{4, 6, 0, 0}, {8, 300, 0x21, 0}};
    f.regions.clear();
    f.ctrl.clear();
    // The images need 9 + 300 = 309 positions, more than the 40 of the base list.
    for (uint32_t v = 0; v < 400; ++v) f.ctrl.push_back(40 + v);
    Im(f, 310);
    auto s = MakeInit(kId);
    EXPECT_FALSE(PowerUp(*s, {}));
    DATA_MODE_E mode = DATA_MODE_GANG;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    // logical 9 .. 308 at positions 10 .. 308 (logical 308 is no code block)
    for (uint32_t e = 0; e < 300; ++e) entries.push_back({4 * e, e + 1 < 300 ? 10 + e : kNone});
    EXPECT_EQ(Pages(*s, 8, 0, mode)[0], v310::DevicePage(kGeo, ImagePage(8, 0)));
    EXPECT_EQ(Pages(*s, 8, 1, mode)[0], Generated(ImagePage(8, 1), entries));
    EXPECT_EQ(Pages(*s, 8, 2, mode)[0], v310::DevicePage(kGeo, ImagePage(8, 2)));
}

TEST_F(MtkV310, FsTablePatchedOnOneSocketOnly) {
    Im(BaseIm());
    auto s = MakeInit(kId);
    // Block 101 is the home of data block 1 in group 1. Entry 3 is in use by data block 3, so the
    // first spare of that group is entry 5, physical 105.
    EXPECT_FALSE(PowerUp(*s, {{}, {}, {101}}));
    DATA_MODE_E mode = DATA_MODE_GANG;
    const auto got = Pages(*s, 14, 0, mode);
    EXPECT_EQ(mode, DATA_MODE_SET);
    Bytes p(ImagePage(14, 0), ImagePage(14, 0) + kPageBytes);
    // The words are 16-bit little-endian. Data block 1 has its row at byte 2, and group 1 its next
    // free row at 64 - 16 + 2 = 50. Group 0's word at 48 does not change, as that group replaced
    // nothing.
    p[2] = 2, p[3] = 0;    // data block 1 took table entry 5: row 2
    p[50] = 3, p[51] = 0;  // group 1's next row, at mapBytes - 16 + 2
    Bytes want = v310::DevicePage(kGeo, p.data());
    // All four sectors get new parity, although the patched bytes lie in the first one alone.
    for (uint32_t k = 0; k < 4; ++k) mtk::make_ecc_512_4bit_v31(&want[528 * k]);
    EXPECT_EQ(got[2], want);
    // The other sockets get the image's page without new parity, while the mode covers the whole
    // call: one patched socket is enough for DATA_MODE_SET.
    for (uint32_t i : {0u, 1u, 3u}) EXPECT_EQ(got[i], v310::DevicePage(kGeo, ImagePage(14, 0))) << "socket index " << i;
    EXPECT_EQ(Pages(*s, 14, 1, mode)[2], v310::DevicePage(kGeo, ImagePage(14, 1)));  // 64 bytes: one page
    // A later power-up without the bad block gives the image's table back.
    EXPECT_FALSE(PowerUp(*s, {}));
    EXPECT_EQ(Pages(*s, 14, 0, mode)[2], v310::DevicePage(kGeo, ImagePage(14, 0)));
    EXPECT_EQ(mode, DATA_MODE_GANG);
}

// The dummy block: page 0 the text and the BI word at 512 .. 513, all else
// 0xFF; the value of "MTK: Rmark pattern BI" and the text of "MTK: Rmark
// pattern" in place of the defaults; a later object starts from 0x1234.
TEST_F(MtkV310, DummyBlockCarriesTheTextAndTheBiWord) {
    struct Case {
        const char* name;
        Settings settings;
        std::string text;
        uint8_t lo, hi;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, "REMARKED BLOCK", 0x34, 0x12},
        {"BI 0x1235", {{"MTK: Rmark pattern BI", "0x1235"}}, "REMARKED BLOCK", 0x35, 0x12},
        {"own text", {{"MTK: Rmark pattern", "MARKED"}}, "MARKED", 0x34, 0x12},
        {"defaults again", {}, "REMARKED BLOCK", 0x34, 0x12},
    };
    Im(BaseIm());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply({{"MTK: Rmark pattern", ""}, {"MTK: Rmark pattern BI", ""}});
        auto s = MakeInit(kId, c.settings);
        EXPECT_FALSE(PowerUp(*s, {}));
        // Preset to the mode not expected, the reverse of the tests for generated pages: the dummy
        // block is the same for all sockets and comes as DATA_MODE_GANG.
        DATA_MODE_E mode = DATA_MODE_SET;
        Bytes want(kPageBytes, 0xFF);
        std::memcpy(want.data(), c.text.data(), c.text.size());
        // Low byte first, so 0x1235 is stored as 0x35 at 512 and 0x12 at 513.
        want[512] = c.lo, want[513] = c.hi;
        EXPECT_EQ(Pages(*s, 0, 0, mode)[0], want);
        EXPECT_EQ(mode, DATA_MODE_GANG);
        EXPECT_EQ(Pages(*s, 0, 1, mode)[3], Bytes(kPageBytes, 0xFF));
        // the scan looks for the same value
        uint16_t expected[1088] = {}, masks[1088] = {};
        int page = -1;
        // Query 1 asks for the re-mark value, query 0 for an erased word. Program data and scan
        // must agree on the value, or a block written by this scheme would later be taken for a
        // bad one.
        s->BB_MarkQueryPage(1, 5, page, expected, masks);
        EXPECT_EQ(expected[512], c.lo);
        EXPECT_EQ(expected[513], c.hi);
        // the mark page the first Program writes into the listed bad blocks
        Bytes mark(kPageBytes, 0xFF);
        EXPECT_EQ(s->ListedBadBlockMarkPage(mark.data()), 1);
        Bytes wantMark(kPageBytes, 0xFF);
        // A BI word of zero matches neither the erased value nor either re-mark value used here,
        // so the scan counts such a block as bad.
        wantMark[512] = wantMark[513] = 0;
        EXPECT_EQ(mark, wantMark);
    }
}

TEST_F(MtkV310, SectorLayoutOnTwoPageSizes) {
    struct Case {
        const char* name;
        uint32_t spareWords;
        std::vector<std::pair<uint32_t, uint32_t>> runs;  // device byte, image byte, for 16 bytes each
    };
    // The device stores sectors of 512 main and 16 spare bytes. Spare part k therefore goes to 528
    // * k + 512 and main part k to 528 * k: the second spare part, image byte 2064, lands on 528 +
    // 512 = 1040. Beyond 2112 nothing moves. At 2096 both layouts agree, as 3 * 528 + 512 equals
    // 2048 + 48.
    const std::vector<Case> cases = {
        {"2048 + 128", 128, {{0, 0}, {512, 2048}, {528, 512}, {1040, 2064}, {2096, 2096}, {2112, 2112}, {2160, 2160}}},
        {"2048 + 64", 64, {{512, 2048}, {528, 512}, {1024, 1008}, {1040, 2064}, {2096, 2096}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BB_SCHEME_PARAMS p = P();
        p.spareAreaWords = c.spareWords;
        // Make without Initialize is enough here, as the conversion needs the page sizes but no
        // image.
        auto s = Make(kId, {}, p);
        const uint32_t bytes = 2048 + c.spareWords;
        Bytes src(bytes), dst(bytes, 0xEE);
        // The added term makes bytes 256 apart differ, so a sector copied from the wrong place
        // cannot look right by chance.
        for (uint32_t i = 0; i < bytes; ++i) src[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
        Of(*s).ConvertFormat(dst.data(), src.data());
        for (auto [d, i] : c.runs)
            EXPECT_EQ(Bytes(dst.begin() + d, dst.begin() + d + 16), Bytes(src.begin() + i, src.begin() + i + 16))
                << "device byte " << d;
        const v310::Geo g{2048, 64, 2048, c.spareWords};
        EXPECT_EQ(dst, v310::DevicePage(g, src.data()));
    }
}

// ---------------------------------------------------------------- the scan

// One block's compare results for query k, from each socket's BI word: bit
// i of a word is set where DUT i + 1's byte (word) differs.
struct Scan {
    BadBlockMgr& s;
    bool wide;
    // Feeds both queries for a block, the way a device scan would. A BI of 0xFFFF passes query 0
    // and fails query 1, the re-mark value does the reverse, and a bad block fails both.
    void Block(uint32_t b, const std::array<uint16_t, 4>& bi, uint16_t remark = 0x1234) {
        for (int k = 0; k < 2; ++k) {
            const uint16_t good = k == 0 ? 0xFFFF : remark;
            std::vector<uint16_t> words(1088, 0);
            for (uint32_t d = 0; d < 4; ++d) {
                if (wide) {
                    // On the 16-bit bus the BI word is the single word 256, byte 512 divided by 2.
                    // On the 8-bit bus it is two entries, 512 and 513, and a difference in one of
                    // them is enough: 0x00FF fails query 0 through its high byte.
                    if (bi[d] != good) words[256] |= static_cast<uint16_t>(1u << d);
                } else {
                    if ((bi[d] & 0xFF) != (good & 0xFF)) words[512] |= static_cast<uint16_t>(1u << d);
                    if ((bi[d] >> 8) != (good >> 8)) words[513] |= static_cast<uint16_t>(1u << d);
                }
            }
            s.BB_MarkAnalyzePageResult(k, static_cast<int>(b), words.data());
        }
    }
};

TEST_F(MtkV310, QueriesNameTheBiWordByBusWidth) {
    struct Case {
        const char* name;
        BB_SCHEME_PARAMS p;
        // The low half is the expected value and the high half the mask. The 8-bit rows have mask
        // 0xFF00, for the unused upper half of each entry; the 16-bit rows have mask 0.
        std::vector<std::array<uint32_t, 3>> touched;  // query, entry, expected | mask << 16
    };
    const std::vector<Case> cases = {
        {"8-bit", P(), {{0, 512, 0xFF | 0xFF00u << 16}, {0, 513, 0xFF | 0xFF00u << 16},
                         {1, 512, 0x34 | 0xFF00u << 16}, {1, 513, 0x12 | 0xFF00u << 16}}},
        {"16-bit", P16(), {{0, 256, 0xFFFF}, {1, 256, 0x1234}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImFile f = BaseIm();
        const v310::Geo g{2048, 64, c.p.mainAreaWords * c.p.dataWidth / 8, c.p.spareAreaWords * c.p.dataWidth / 8,
                          c.p.dataWidth};
        Im(f, 40, g);
        auto s = MakeInit(kId, {}, c.p);
        EXPECT_EQ(s->BB_QueryStyle(), BBMARK_PAGECHECK);
        EXPECT_EQ(s->BB_MarkGetNumPages(7), 2);
        for (int k = 0; k < 2; ++k) {
            // The filler shows that a query writes only the entries of the BI word and leaves the
            // rest of the caller's arrays as they were.
            std::vector<uint16_t> exp(1088, 0xABCD), mask(1088, 0xABCD);
            int page = -1;
            s->BB_MarkQueryPage(k, 7, page, exp.data(), mask.data());
            EXPECT_EQ(page, 0);
            std::vector<uint16_t> wantExp(1088, 0xABCD), wantMask(1088, 0xABCD);
            for (auto [q, e, v] : c.touched)
                if (q == static_cast<uint32_t>(k)) wantExp[e] = static_cast<uint16_t>(v), wantMask[e] = static_cast<uint16_t>(v >> 16);
            EXPECT_EQ(exp, wantExp) << "query " << k;
            EXPECT_EQ(mask, wantMask) << "query " << k;
        }
        const HostError e = RaisedBy([&] {
            std::vector<uint16_t> w(1088, 0);
            // Block 2048 is the first one past the device, so the index must be refused.
            s->BB_MarkAnalyzePageResult(0, 2048, w.data());
        });
        EXPECT_EQ(e.Code(), 553u);
        EXPECT_EQ(e.Message(), "Parament Error");
    }
}

TEST_F(MtkV310, BadBlockInfoFromTheBiWords) {
    constexpr uint16_t kFF = 0xFFFF, kRm = 0x1234, kBad = 0x0000;
    struct Case {
        const char* name;
        bool wide;
        // per block from the top down (2047, 2046, ...), each socket's BI; lower blocks erased
        std::vector<std::array<uint16_t, 4>> top;
        std::vector<std::pair<uint32_t, std::array<uint16_t, 4>>> low = {};  // more blocks lower down
        int result;
        std::vector<std::pair<uint32_t, uint8_t>> bad = {};  // the table's nonzero entries
        std::vector<std::string> log = {};
        std::vector<uint8_t> reported = {};  // masks reported with operation 3
        std::vector<uint32_t> out = {};      // sockets (1..4) out of the job
    };
    // In the first case block 2047 is bad on indexes 0 and 2, which gives mask 0x05, and the walk
    // goes on to 2046, where those two carry the re-mark value and the others are erased; neither
    // counts as bad. In the mixed case the programmed indexes 0 and 2, sockets 4 and 2, are
    // reported with mask 5 and leave the job, and the blank ones stay.
    const std::vector<Case> cases = {
        {"re-marked below bad blocks on every socket",
         false,
         {{kBad, kRm, kBad, kRm}, {kRm, kFF, kRm, kFF}},
         {{700, {kFF, 0x00FF, kFF, kFF}}, {5, {kBad, kFF, kFF, kBad}}},
         1,
         {{2047, 0x05}, {700, 0x02}, {5, 0x09}}},
        {"on a 16-bit bus", true, {{kRm, 0x1235, kRm, kRm}, {kFF, kRm, kFF, kFF}}, {{9, {kFF, kFF, kBad, kFF}}}, 1,
         {{2047, 0x02}, {9, 0x04}}},
        {"blank devices", false, {{kFF, kFF, kFF, kFF}}, {}, 0},
        {"two blank, two programmed", false, {{kRm, kFF, kRm, kFF}}, {}, 0, {},
         {"BYTE 5 will to disable re-program ones\n"}, {5}, {4, 2}},
        {"no block stops the walk on one socket",
         false,
         {{kRm, kRm, kRm, kBad}},
         {},
         0,
         {},
         {"BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket 1\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BB_SCHEME_PARAMS p = c.wide ? P16() : P();
        const v310::Geo g{2048, 64, p.mainAreaWords * p.dataWidth / 8, p.spareAreaWords * p.dataWidth / 8, p.dataWidth};
        Im(BaseIm(), 40, g);
        // The mixed case takes two sockets out of the job, so each case has to put all four back
        // first.
        SocketsInJob({1, 2, 3, 4});
        auto s = MakeInit(kId, {}, p);
        Mark();
        // Called before the first block's results are fed in, as the scan gathers state over all
        // blocks.
        s->BB_InitialHandleBBMark();
        Scan scan{*s, c.wide};
        // Every block starts erased on all sockets; the case then overwrites the top blocks,
        // counted downwards from 2047, and single lower ones.
        std::vector<std::array<uint16_t, 4>> bi(kDev, {kFF, kFF, kFF, kFF});
        if (c.name == std::string("no block stops the walk on one socket"))
            for (auto& b : bi) b[3] = kBad;
        for (size_t i = 0; i < c.top.size(); ++i) bi[kDev - 1 - i] = c.top[i];
        for (const auto& [b, v] : c.low) bi[b] = v;
        for (uint32_t b = 0; b < kDev; ++b) scan.Block(b, bi[b]);
        // The filler tells a table that was not written from one filled with zeros, which would
        // mean that no block is bad.
        std::vector<uint8_t> table(kDev, 0xEE);
        EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), c.result);
        if (c.result == 1) {
            std::vector<uint8_t> want(kDev, 0);
            for (auto [b, m] : c.bad) want[b] = m;
            EXPECT_EQ(table, want);
        } else {
            EXPECT_EQ(table, std::vector<uint8_t>(kDev, 0xEE)) << "the table is not written";
        }
        EXPECT_EQ(LogSinceMark(), c.log);
        const auto reports = ReportsSinceMark();
        ASSERT_EQ(reports.size(), c.reported.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].op, DEV_OP_PROGRAM);
            EXPECT_EQ(reports[i].rawMask, c.reported[i]);
            EXPECT_EQ(reports[i].expected, 1u);
        }
        for (uint32_t sk = 1; sk <= 4; ++sk) {
            const bool out = std::find(c.out.begin(), c.out.end(), sk) != c.out.end();
            EXPECT_EQ(Host().SocketStateGet(sk) != SKT_STATE_ACTIVE, out) << "socket " << sk;
        }
    }
}

// Every host allocation that fails raises: the block maps 545, the others
// 553, with nothing left allocated.
TEST_F(MtkV310, FailedAllocationsRaiseAndGiveEverythingBack) {
    Im(BaseIm());
    uint32_t failedMaps = 0, failedOthers = 0;
    // Lets allocation n fail in turn until Initialize gets through without reaching the failure.
    // The bound of 80 merely stops the loop if that never happens.
    for (uint32_t n = 1; n < 80; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        Host().BlockListsReset(kDev);
        auto s = Make(kId);
        // The limit is an absolute count, so the allocations made so far, Make's included, are
        // added in; only those of Initialize are hit.
        Host().FaultsSet({.memFailAfter = static_cast<int64_t>(Host().Allocations()) + n});
        const HostError e = RaisedBy([&] { s->Initialize(); });
        // The fault is lifted at once, or the next round's allocations would fail outside the call
        // under test.
        Host().FaultsSet({});
        if (e.Code() == 0) break;
        // Checked while the object still exists, so Initialize itself must free what it had taken
        // before the failure.
        EXPECT_EQ(Host().OutstandingBlocks(), 0u);
        if (e.Message() == "No enough memory for the block maps.\n") {
            EXPECT_EQ(e.Code(), 545u);
            ++failedMaps;
        } else if (e.File() == "BBMgr_MTK_WCT_V310") {
            EXPECT_EQ(e.Code(), 553u) << e.Message();
            ++failedOthers;
        }
    }
    EXPECT_EQ(failedMaps, 4u);
    // Guards against a loop that ends early: without it, an Initialize that passed in the first
    // rounds would leave hardly anything tested.
    EXPECT_GT(failedOthers, 10u);
}

}  // namespace
