// The NFC table partition schemes (160, 184, 249) in whole jobs on test-only
// records through the job runner nandhost drives: each socket's table pages
// against a model built here (the two-bit table, the sector codes, the
// re-laid forms), where the image blocks land, the sockets a scheme fails and
// why; the BCH-4 code of 249's table against a bit-serial division; the
// settings the three schemes refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "support/nfc_table_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using namespace nfcmodel;

// Start and End of a slot that holds no partition; Qmp pairs it with Length 0. Tests also use it
// to fill a gap in their list, so that a later partition keeps its number.
constexpr uint32_t kUnused = 0xFFFFFFFFu;

// Writes all 16 slots because the schemes refuse a job when one of these keys is missing; slots
// past the end of parts are set unused. The keys count from 1, so parts[0] becomes "QMP Partition
// 1", while the schemes' log lines count partitions from 0.
void Qmp(Bench& b, uint32_t id, const std::vector<Part>& parts) {
    b.Set("Bad block handling type", std::to_string(id));
    for (uint32_t i = 0; i < 16; ++i) {
        const Part p = i < parts.size() ? parts[i] : Part{kUnused, kUnused, 0};
        const std::string k = "QMP Partition " + std::to_string(i + 1) + " ";
        b.Set(k + "Start", std::to_string(p.start));
        b.Set(k + "End", std::to_string(p.end));
        b.Set(k + "Length", std::to_string(p.length));
    }
}

// A null page has no stored data and is returned as 0xFF bytes, so tests can compare it like any
// erased page. The copy is not bounded, so bytes must not exceed the device's page size.
Bytes Stored(const nandsim::SimNand& dev, uint32_t block, uint32_t page, uint32_t bytes) {
    const uint8_t* p = dev.Page(block, page);
    return p == nullptr ? Bytes(bytes, 0xFF) : Bytes(p, p + bytes);
}
Bytes ImagePage(const Bytes& img, uint32_t block, uint32_t page, uint32_t pages, uint32_t bytes) {
    // Pages lie back to back with their spare bytes: block 16, page 1 with 64 pages of 2176 bytes
    // starts at (16 * 64 + 1) * 2176 = 2230400. The block is widened first so the product is
    // formed in 64 bits; nothing checks that the image reaches that far.
    const uint8_t* p = img.data() + (uint64_t{block} * pages + page) * bytes;
    return Bytes(p, p + bytes);
}
// Asks whether a page is present, not what it contains, so a page the device does hold makes the
// block count as written whatever its bytes are.
bool ErasedBlock(const nandsim::SimNand& dev, uint32_t block, uint32_t pages) {
    for (uint32_t p = 0; p < pages; ++p)
        if (dev.Page(block, p) != nullptr) return false;
    return true;
}
Bytes SwapPairs(Bytes b) {
    // Testing i + 1 against the size keeps an empty buffer out of the loop, where size() - 1 would
    // wrap, and leaves the last byte of an odd length alone. Applying the exchange twice restores
    // the input.
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

int Failures(Bench& b, uint32_t s) { return static_cast<int>(b.Host().Socket(s).failuresTotal); }
// Returns null when the socket has no failure, so callers assert on the pointer before reading it.
// It points into the socket's own list, so read it before the bench runs again.
const hostsim::Failure* FirstFailure(Bench& b, uint32_t s) {
    const auto& f = b.Host().Socket(s).failures;
    return f.empty() ? nullptr : &f.front();
}

// ================================================================ scheme 160

constexpr uint32_t kBlocks32 = 32, kPages = 64, kPage = 2176;

bench::TestDevice Dev32() { return bench::ShippedCut(kBlocks32, kPages, 4); }
// The areas are given in words here: 1024 + 64 words of two bytes are 2176 bytes, so kPage and the
// image layout hold for both bus widths.
bench::TestDevice Dev32Wide() {
    bench::TestDevice d = Dev32();
    d.parms.dataWidth = 16;
    d.params.mainAreaWords = 1024;
    d.params.spareAreaWords = 64;
    return d;
}

// An image whose mark-table columns stay blank (spare bytes 0 and 53 on an
// 8-bit bus, spare words 0 and 5 on a 16-bit bus).
Bytes NfcImage(uint32_t blocks) {
    Bytes img = bench::PatternImage(blocks);
    // p runs over the pages of the whole image, not of one block. The columns are 2048 main bytes
    // plus the spare offset: byte 53 is 2101, word 0 is 2048 and 2049, word 5 is 2058 and 2059.
    // All five are blanked whatever the bus width, so one image serves both devices.
    for (uint64_t p = 0; p < uint64_t{blocks} * kPages; ++p)
        for (uint32_t c : {2048u, 2049u, 2058u, 2059u, 2101u}) img[p * kPage + c] = 0xFF;
    return img;
}

// A factory bad block as 160's mark table sees one: the first spare byte
// and spare byte 53 (spare words 0 and 5 on a 16-bit bus) not erased in
// pages 0 and 1. The simulated factory mark alone reads clean there.
void NfcBad(nandsim::SimNand& dev, uint32_t blk, bool wide = false) {
    dev.FactoryBadFlagSet(blk);
    Bytes page(kPage, 0xFF);
    // Spare word 5 starts at 2048 + 2 * 5 = 2058, and both bytes of a word are cleared; on the
    // narrow bus spare byte 53 is column 2101. The remaining columns stay 0xFF.
    for (uint32_t at : wide ? std::vector<uint32_t>{2048, 2049, 2058, 2059} : std::vector<uint32_t>{2048, 2101})
        page[at] = 0x00;
    for (uint32_t p = 0; p < 2; ++p) dev.PageLoad(blk, p, page.data());
}

// Each test calls Fresh before B(), which dereferences the bench without a check. Fresh may be
// called again within a test to start over with new devices and settings.
class LinBbtJobs : public ::testing::Test {
protected:
    void Fresh(const bench::TestDevice& d) {
        // The old bench was given the address of m_dev, so it has to be gone before the record is
        // overwritten.
        m_bench.reset();
        m_dev = d;
        m_bench = std::make_unique<Bench>(&m_dev);
    }
    Bench& B() { return *m_bench; }
    // Declared before m_bench so that it is destroyed after the bench that was given its address.
    bench::TestDevice m_dev;
    std::unique_ptr<Bench> m_bench;
};

// Partitions 1 and 3 used: page 0 of partition 3's data blocks carries each
// socket's own table page, everything else is the image's; bad blocks are
// zero-filled; only the data blocks are in the program list.
TEST_F(LinBbtJobs, TablePageOnTheLastPartitionsDataBlocks) {
    Fresh(Dev32());
    // The unused second slot shows that the table goes to the last used partition, not to a fixed
    // number. Both areas have more blocks than data, which leaves room to skip the bad ones.
    const std::vector<Part> parts = {{0, 7, 4}, {kUnused, kUnused, 0}, {16, 27, 4}};
    Qmp(B(), 160, parts);
    const Bytes img = NfcImage(kBlocks32);
    B().Host().ImageSet(img);
    // Indexed by socket number, so entry 0 is empty and unused. Socket 3 stays clean as the
    // reference for the fixed check bytes below.
    const Bad bad[5] = {{}, {2}, {17}, {}, {3, 18}};
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) NfcBad(B().P().Device(s), blk);
    B().Run({"program", "verify"});
    ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
    // The program list holds logical blocks: 0 to 3 and 16 to 19, the same for all sockets,
    // although each socket's bad blocks shift where the data lands.
    for (uint32_t blk = 0; blk < kBlocks32; ++blk)
        EXPECT_EQ(B().Host().BlockSelectGet(BLOCK_LIST_PROGRAM, blk), blk < 4 || (blk >= 16 && blk < 20)) << blk;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(B(), s), 0);
        const nandsim::SimNand& dev = B().P().Device(s);
        const Bytes table = LinBbtPage(bad[s], kPage, false);
        std::set<uint32_t> written;
        for (const Part& p : {parts[0], parts[2]}) {
            // Walk gives the physical block for each logical one, passing over bad blocks. On
            // socket 4, with 3 and 18 bad, logical 0 to 3 land on 0, 1, 2 and 4, and logical 16 to
            // 19 on 16, 17, 19 and 20.
            const auto map = Walk(p, bad[s]);
            for (uint32_t l = p.start; l < p.start + p.length; ++l) {
                const uint32_t at = map.at(l);
                written.insert(at);
                const bool tablePage = p.start == 16;
                // The table replaces page 0 in each of the four data blocks, not just the first.
                // Pages 1 and 63 must still carry the image, which shows that the replacement
                // stops at page 0 and that the block is written to its end.
                EXPECT_EQ(Stored(dev, at, 0, kPage), tablePage ? table : ImagePage(img, l, 0, kPages, kPage)) << l;
                EXPECT_EQ(Stored(dev, at, 1, kPage), ImagePage(img, l, 1, kPages, kPage)) << l;
                EXPECT_EQ(Stored(dev, at, 63, kPage), ImagePage(img, l, 63, kPages, kPage)) << l;
            }
        }
        for (uint32_t blk : bad[s]) {
            EXPECT_EQ(Stored(dev, blk, 0, kPage), Bytes(kPage, 0x00)) << "zero fill of " << blk;
            EXPECT_EQ(Stored(dev, blk, 1, kPage), Bytes(kPage, 0x00)) << "zero fill of " << blk;
        }
        // Whatever is neither a data block nor a bad one must be untouched, for example 21 to 27
        // of partition 3, which are spare blocks there on every socket.
        for (uint32_t blk = 0; blk < kBlocks32; ++blk)
            if (written.count(blk) == 0 && bad[s].count(blk) == 0) {
                EXPECT_TRUE(ErasedBlock(dev, blk, kPages)) << blk;
            }
    }
    // The clean socket's check bytes; socket 1's block 2 is the image's
    // logical 2 elsewhere.
    const Bytes clean = Stored(B().P().Device(3), 16, 0, kPage);
    // These nine bytes, 519 to 527, are written out as constants so that a mistake shared by the
    // scheme and the model page would still show.
    EXPECT_EQ(Bytes(clean.begin() + 519, clean.begin() + 528),
              (Bytes{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    EXPECT_EQ(std::count(clean.begin() + 528, clean.end(), 0xFF), static_cast<long>(kPage - 528));
    // Each block has two bits, lowest block in the lowest bits, 11 for good and 00 for bad. Block
    // 3 owns bits 6 and 7 of byte 0, so 0xFF becomes 0x3F.
    EXPECT_EQ(Stored(B().P().Device(4), 16, 0, kPage)[0], 0x3F);  // bad block 3
    EXPECT_EQ(Stored(B().P().Device(2), 2, 0, kPage), ImagePage(img, 2, 0, kPages, kPage));
}

TEST_F(LinBbtJobs, OnlyTheFirstPartitionWritesNoTablePage) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
    };
    // The second case starts at block 4, so it shows that the rule compares the last used
    // partition's start with partition 1's, not with block 0.
    const Case cases[] = {
        {"partition 1 only", {{0, 7, 6}}},
        {"the last used partition starts where partition 1 does", {{4, 7, 2}, {kUnused, kUnused, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(Dev32());
        Qmp(B(), 160, c.parts);
        const Bytes img = NfcImage(kBlocks32);
        B().Host().ImageSet(img);
        B().Run({"program", "verify"});
        ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
        // No block is bad here, so logical and physical numbers agree and page 0 can be compared
        // with the image directly.
        for (uint32_t l = c.parts[0].start; l < c.parts[0].start + c.parts[0].length; ++l)
            EXPECT_EQ(Stored(B().P().Device(1), l, 0, kPage), ImagePage(img, l, 0, kPages, kPage)) << l;
    }
}

// On a 16-bit bus only the signature's pairs are exchanged; the device
// stores every bus word low byte first.
TEST_F(LinBbtJobs, SixteenBitTablePage) {
    Fresh(Dev32Wide());
    Qmp(B(), 160, {{0, 3, 2}, {4, 7, 2}});
    B().Host().ImageSet(NfcImage(8));
    NfcBad(B().P().Device(2), 6, true);
    B().Run({"program", "verify"});
    ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
    // Exchanging the stored pairs undoes the device's low-byte-first storage and gives the order
    // in which the model builds its page.
    const Bytes page = SwapPairs(Stored(B().P().Device(1), 4, 0, kPage));
    EXPECT_EQ(Bytes(page.begin() + 512, page.begin() + 528),
              (Bytes{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF, 0xA2, 0xAC, 0xE0, 0x7F, 0xCC, 0xCA, 0x6A, 0xEB, 0x4F}));
    // 512 bytes at four blocks each cover 2048 blocks, so entries past the end of this 32-block
    // device are also 0xFF.
    EXPECT_EQ(std::count(page.begin(), page.begin() + 512, 0xFF), 512);
    EXPECT_EQ(page, LinBbtPage({}, kPage, true));
    // Socket 2's table lists block 6: table bytes are not exchanged.
    const Bytes two = SwapPairs(Stored(B().P().Device(2), 4, 0, kPage));
    EXPECT_EQ(two, LinBbtPage({6}, kPage, true));
    // Block 6 is in byte 6 / 4 = 1 at bits 4 and 5, so 0xFF becomes 0xCF. Had the table been
    // exchanged too, this value would be in byte 0.
    EXPECT_EQ(two[1], 0xCF);
}

// An area short of good blocks runs into the next one: the socket is
// reported and leaves the job, so no block receives two logical blocks.
TEST_F(LinBbtJobs, ShortAreaFailsItsSocketAndNothingLandsTwice) {
    Fresh(Dev32());
    // Partition 1 has four blocks for four data blocks, so a single bad one is enough: with block
    // 1 bad, the good blocks are 0, 2 and 3, and the fourth data block would run into block 4,
    // where partition 2 begins.
    Qmp(B(), 160, {{0, 3, 4}, {4, 7, 2}});
    const Bytes img = NfcImage(8);
    B().Host().ImageSet(img);
    NfcBad(B().P().Device(2), 1);
    B().Run({"program", "verify"});
    EXPECT_TRUE(B().Logged("Not enough blocks in partition 0 on DUT2 \n"));
    ASSERT_NE(FirstFailure(B(), 2), nullptr);
    // The shortage is recorded as a READ failure with expected 1. The collisions with a table
    // block under scheme 184 are recorded in the same way.
    EXPECT_EQ(FirstFailure(B(), 2)->op, READ);
    EXPECT_EQ(FirstFailure(B(), 2)->expected, 1u);
    // Block 1 is left out because NfcBad loaded pages into it. The other blocks must hold nothing,
    // partition 2's included, so the socket left the job before anything was programmed on it.
    for (uint32_t blk = 0; blk < 8; ++blk)
        if (blk != 1) {
            EXPECT_TRUE(ErasedBlock(B().P().Device(2), blk, kPages)) << blk;
        }
    for (uint32_t s : {1u, 3u, 4u}) {
        EXPECT_EQ(Failures(B(), s), 0) << s;
        EXPECT_EQ(Stored(B().P().Device(s), 3, 1, kPage), ImagePage(img, 3, 1, kPages, kPage)) << s;
    }
}

// ================================================================ scheme 184

constexpr uint32_t kDev = 2048, kPages4 = 4;

// 2048 blocks of 4 pages, 2048 + 64 or 2048 + 128 bytes.
bench::TestDevice Dev2048(uint32_t spare) { return bench::ShippedCut(kDev, kPages4, 40, 2048, spare); }

// Unlike NfcImage, this keeps the pattern in the spare columns; the tests using it set the marks
// they need on the devices instead.
Bytes ImageOf(uint32_t blocks, uint32_t pageBytes, uint32_t pages = kPages4) {
    return bench::PatternImage(blocks, pageBytes, pages);
}

TEST(UbootJobs, MainAndMirrorInTheLastTwoBlocksOnBothPageSizes) {
    for (uint32_t spare : {64u, 128u}) {
        SCOPED_TRACE("spare " + std::to_string(spare));
        const uint32_t pb = 2048 + spare;
        bench::TestDevice d = Dev2048(spare);
        Bench b(&d);
        // The image covers blocks 0 to 7 but the tables go to 2046 and 2047, so the job has to
        // span the whole device.
        b.window = hostsim::JobWindow::kWholeDevice;
        const std::vector<Part> parts = {{0, 3, 2}, {4, 7, 2}};
        Qmp(b, 184, parts);
        const Bytes img = ImageOf(8, pb);
        b.Host().ImageSet(img);
        // Sockets 1 and 4 have their bad block inside a partition, socket 2 has it next to the
        // tables, and socket 3 is clean.
        const Bad bad[5] = {{}, {1}, {2045}, {}, {5}};
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
        b.Run({"program", "verify"});
        // Socket 2's bad block lies among the last four: operation 7.
        EXPECT_TRUE(b.Logged("Device failed due to bad block in table area: skt:2 blkNum:2045"));
        ASSERT_NE(FirstFailure(b, 2), nullptr);
        EXPECT_EQ(FirstFailure(b, 2)->op, DEV_OP_BADBLOCK_AREA);
        EXPECT_EQ(FirstFailure(b, 2)->address, 0u);
        EXPECT_EQ(FirstFailure(b, 2)->expected, 0u);
        for (uint32_t s : {1u, 3u, 4u}) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(Failures(b, s), 0);
            const nandsim::SimNand& dev = b.P().Device(s);
            // The main copy is in the last block and the mirror in the one before; the flag passed
            // to UbootPage selects the mirror form.
            EXPECT_EQ(Stored(dev, kDev - 1, 0, pb), UbootPage(bad[s], false, pb));
            EXPECT_EQ(Stored(dev, kDev - 2, 0, pb), UbootPage(bad[s], true, pb));
            // Each table takes a single page, so the other pages of both blocks must not have been
            // written at all.
            for (uint32_t p = 1; p < kPages4; ++p) {
                EXPECT_EQ(dev.Page(kDev - 1, p), nullptr);
                EXPECT_EQ(dev.Page(kDev - 2, p), nullptr);
            }
            for (const Part& p : parts) {
                // Socket 1 skips block 1, so logical 1 lands on 2; socket 4 skips block 5, so
                // logical 5 lands on 6.
                const auto map = Walk(p, bad[s]);
                for (uint32_t l = p.start; l < p.start + p.length; ++l)
                    EXPECT_EQ(Stored(dev, map.at(l), 2, pb), ImagePage(img, l, 2, kPages4, pb)) << l;
            }
        }
        const Bytes clean = Stored(b.P().Device(3), kDev - 1, 0, pb);
        // From byte 519 on, these are the same nine check bytes that scheme 160 stores for a clean
        // socket. The mirror below has another signature and other check bytes although its table
        // is clean too.
        EXPECT_EQ(Bytes(clean.begin() + 512, clean.begin() + 528),
                  (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
        const Bytes mirror = Stored(b.P().Device(3), kDev - 2, 0, pb);
        EXPECT_EQ(Bytes(mirror.begin() + 512, mirror.begin() + 528),
                  (Bytes{0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}));
        EXPECT_EQ(std::count(clean.begin() + 528, clean.end(), 0xFF), static_cast<long>(pb - 528));
        // Block 1 owns bits 2 and 3 of byte 0, so the byte is 0xF3. Block 5 on socket 4 gives the
        // same value one byte further on, as 5 / 4 = 1.
        EXPECT_EQ(Stored(b.P().Device(1), kDev - 1, 0, pb)[0], 0xF3);
        EXPECT_EQ(Stored(b.P().Device(4), kDev - 1, 0, pb)[1], 0xF3);
    }
}

// A partition whose skips push a data block onto a table block: that
// socket fails (operation 6) and the block keeps its table page only.
TEST(UbootJobs, DataBlockOnATableBlockFailsThatSocket) {
    bench::TestDevice d = Dev2048(128);
    Bench b(&d);
    b.window = hostsim::JobWindow::kWholeDevice;
    // Six data blocks from 2040 end at 2045 on a clean socket, just below the mirror. With 2041
    // bad on socket 1 they need 2040 and 2042 to 2046, so logical 2045 lands on the mirror's
    // block.
    Qmp(b, 184, {{2040, 2047, 6}});
    b.Host().ImageSet(ImageOf(kDev, 2176));
    b.P().Device(1).FactoryBadSet(2041);
    b.Run({"program", "verify"});
    EXPECT_TRUE(b.Logged("Skt1: data block 2045 lands on table block 2046"));
    ASSERT_NE(FirstFailure(b, 1), nullptr);
    EXPECT_EQ(FirstFailure(b, 1)->op, READ);
    EXPECT_EQ(FirstFailure(b, 1)->expected, 1u);
    // Exactly one entry: the program and verify steps that follow must not add failures for a
    // socket that is already out.
    EXPECT_EQ(Failures(b, 1), 1);
    for (uint32_t s : {2u, 3u, 4u}) EXPECT_EQ(Failures(b, s), 0) << s;
    EXPECT_EQ(Stored(b.P().Device(2), kDev - 2, 0, 2176), UbootPage({}, true, 2176));
}

// "bad block detection" 1: the page check calls a block bad where bytes
// 512, 517 and 2048 of page 0 all differ from 0xFF. Planted marks are found
// (byte 517 left 0xFF is a good block); a factory-bad block, with only byte
// 2048 at 0x00, is not, so the scheme writes into it and verify fails there.
TEST(UbootJobs, PageCheckFindsThreeByteMarksOnly) {
    bench::TestDevice d = Dev2048(128);
    Bench b(&d);
    b.window = hostsim::JobWindow::kWholeDevice;
    Qmp(b, 184, {{0, 7, 4}, {8, 15, 4}});
    b.Set("bad block detection", "1");
    const Bytes img = ImageOf(16, 2176);
    b.Host().ImageSet(img);
    // With all false, byte 517 stays 0xFF, which is enough for the page check to call the block
    // good. The page is loaded straight into the simulated device, so this must come before the
    // run.
    auto plant = [&](uint32_t s, uint32_t blk, bool all) {
        Bytes page(2176, 0xFF);
        page[512] = page[2048] = 0x00;
        if (all) page[517] = 0x00;
        b.P().Device(s).PageLoad(blk, 0, page.data());
    };
    plant(1, 1, true);
    plant(1, 9, true);
    // Block 20 is outside both partitions, so its verdict shows up in the table alone and not in
    // where the data lands.
    plant(2, 20, false);  // byte 517 blank: good
    b.P().Device(4).FactoryBadSet(3);
    b.Run({"program", "verify"});
    // Socket 1's planted blocks are skipped and listed; socket 2's block 20
    // is not listed.
    EXPECT_EQ(Failures(b, 1), 0);
    EXPECT_EQ(Stored(b.P().Device(1), kDev - 1, 0, 2176), UbootPage({1, 9}, false, 2176));
    // With 1 and 9 bad, logical 1 moves to block 2 and logical 9 to block 10. Page 1 is compared
    // because the marks were planted in page 0.
    EXPECT_EQ(Stored(b.P().Device(1), 2, 1, 2176), ImagePage(img, 1, 1, kPages4, 2176));
    EXPECT_EQ(Stored(b.P().Device(1), 10, 1, 2176), ImagePage(img, 9, 1, kPages4, 2176));
    EXPECT_EQ(Failures(b, 2), 0);
    EXPECT_EQ(Stored(b.P().Device(2), kDev - 1, 0, 2176), UbootPage({}, false, 2176));
    // Socket 4's factory-bad block 3 is taken as good, written, and fails
    // verify there.
    ASSERT_NE(FirstFailure(b, 4), nullptr);
    EXPECT_EQ(FirstFailure(b, 4)->op, DEV_OP_VERIFY);
    // The table of socket 4 lists no bad block although block 3 fails verify: it reflects what the
    // page check found, not what happened during the job.
    EXPECT_EQ(Stored(b.P().Device(4), kDev - 1, 0, 2176), UbootPage({}, false, 2176));
    EXPECT_EQ(Failures(b, 3), 0);
}

// ================================================================ scheme 249

void Mbbs(Bench& b, const std::vector<std::array<uint32_t, 3>>& parts) {
    // Partitions count from 0 here and each triple is Start, Length, Size: Length data blocks in
    // an area of Size blocks. Slots beyond parts are not written, unlike in Qmp, and keep whatever
    // setting the bench already has.
    b.Set("Bad block handling type", "249");
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string k = "ALG_MBBS: Partition " + std::to_string(n) + " ";
        b.Set(k + "Start", std::to_string(parts[n][0]));
        b.Set(k + "Length", std::to_string(parts[n][1]));
        b.Set(k + "Size", std::to_string(parts[n][2]));
    }
}

class MbbsJobs : public ::testing::Test {
protected:
    void SetUp() override {
        m_dev = bench::ShippedCut(kDev, kPages4, 40);
        m_bench = std::make_unique<Bench>(&m_dev);
        B().window = hostsim::JobWindow::kWholeDevice;
    }
    Bench& B() { return *m_bench; }
    // Indexed by socket number, so the list needs five entries with the first one empty. It has to
    // be called before the run that is meant to see the bad blocks.
    void Bads(const std::vector<Bad>& bad) {
        for (uint32_t s = 1; s <= 4; ++s)
            for (uint32_t blk : bad[s]) B().P().Device(s).FactoryBadSet(blk);
    }
    bench::TestDevice m_dev;
    std::unique_ptr<Bench> m_bench;
};

TEST_F(MbbsJobs, TableCopiesOnTheFirstGoodBlocksBelowTheLocation) {
    Mbbs(B(), {{0, 3, 6}, {6, 4, 8}});
    const Bytes img = ImageOf(16, 2176);
    B().Host().ImageSet(img);
    const std::vector<Bad> bad = {{}, {2047, 2045}, {}, {}, {7}};
    Bads(bad);
    B().Run({"program", "verify"});
    ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(Failures(B(), s), 0);
        const nandsim::SimNand& dev = B().P().Device(s);
        // The search goes down from 2047 and takes the first two good blocks. Socket 1 has 2047
        // and 2045 bad, so its main copy is on 2046 and its mirror on 2044.
        const uint32_t main = s == 1 ? 2046 : 2047, mirror = s == 1 ? 2044 : 2046;
        EXPECT_EQ(Stored(dev, main, 0, 2176), MbbsPage(bad[s], false, 0xFF));
        EXPECT_EQ(Stored(dev, mirror, 0, 2176), MbbsPage(bad[s], true, 0xFF));
        for (uint32_t p = 1; p < kPages4; ++p) EXPECT_EQ(dev.Page(main, p), nullptr);
        // The skip partition slides over socket 4's bad block 7.
        for (uint32_t l = 6; l < 10; ++l)
            EXPECT_EQ(Stored(dev, s == 4 && l >= 7 ? l + 1 : l, 1, 2176), ImagePage(img, l, 1, kPages4, 2176)) << l;
    }
    const Bytes one = Stored(B().P().Device(1), 2046, 0, 2176);
    // Byte 511 describes blocks 2044 to 2047, lowest bits first. With 2045 and 2047 bad, bits 2,
    // 3, 6 and 7 are cleared, which gives 0x33.
    EXPECT_EQ(one[511], 0x33);
    // The signature is at spare byte 56, as 2048 + 56 = 2104, and the version byte follows it; a
    // first table carries version 0xFF.
    EXPECT_EQ(Bytes(one.begin() + 2104, one.begin() + 2109), (Bytes{0x42, 0x62, 0x74, 0x30, 0xFF}));
    const Bytes clean = Stored(B().P().Device(3), 2047, 0, 2176);
    // A clean table is 512 bytes of 0xFF, so its seven code bytes equal the first vector of
    // Bch4BitsM13Vectors; the eighth byte is 0x00.
    EXPECT_EQ(Bytes(clean.begin() + 512, clean.begin() + 520), (Bytes{0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90, 0x00}));
}

// Style 1 in groups of 3 from Start: a bad block is left unwritten while its
// group keeps a good one; a group without one fails the socket.
TEST_F(MbbsJobs, InPlaceGroupsLeaveBadBlocksOut) {
    Mbbs(B(), {{0, 6, 6}});
    const Bytes img = ImageOf(8, 2176);
    B().Host().ImageSet(img);
    // The groups are blocks 0 to 2 and 3 to 5. Socket 1 still has block 3 in the second group,
    // while socket 2 has lost all three.
    const std::vector<Bad> bad = {{}, {4, 5}, {3, 4, 5}, {}, {}};
    Bads(bad);
    B().Run({"program", "verify"});
    EXPECT_EQ(Failures(B(), 1), 0);
    EXPECT_EQ(Stored(B().P().Device(1), 3, 1, 2176), ImagePage(img, 3, 1, kPages4, 2176));
    for (uint32_t blk : {4u, 5u}) {
        EXPECT_EQ(Stored(B().P().Device(1), blk, 2, 2176), Bytes(2176, 0xFF)) << blk;
        // Socket 3 is the control: the same blocks carry the image where they are good, so the
        // blank pages on socket 1 come from the bad blocks alone.
        EXPECT_EQ(Stored(B().P().Device(3), blk, 2, 2176), ImagePage(img, blk, 2, kPages4, 2176)) << blk;
    }
    EXPECT_TRUE(B().Logged("Not enough blocks in partition 0 on SKT 2 \n"));
    ASSERT_NE(FirstFailure(B(), 2), nullptr);
    EXPECT_EQ(FirstFailure(B(), 2)->op, READ);
    EXPECT_EQ(Failures(B(), 3), 0);
}

TEST_F(MbbsJobs, MustBeGoodBlocksAreReportedWithExpected255) {
    Mbbs(B(), {{0, 3, 6}});
    // Slot k names block k + 1. The 22 slots exceed the 20 that are listed, so the cut-off is
    // exercised as well.
    for (uint32_t k = 0; k < 22; ++k) B().Set("Good Block " + std::to_string(k) + " number", std::to_string(k + 1));
    B().Set("Good Block 3 number", "5000");  // beyond the device: passed over without a line
    B().Host().ImageSet(ImageOf(6, 2176));
    Bads({{}, {}, {2, 9}, {}, {}});
    B().Run({"program", "verify"});
    EXPECT_TRUE(B().Logged("Good block information start"));
    EXPECT_TRUE(B().Logged("0. block 1 must be good"));
    EXPECT_TRUE(B().Logged("19. block 20 must be good"));
    EXPECT_FALSE(B().Logged("3. block 4 must be good"));
    EXPECT_FALSE(B().Logged("3. block 5000"));
    // Slot 3 printed no line, yet slot 20 is not listed in its place: the limit of 20 counts
    // slots, not printed lines.
    EXPECT_FALSE(B().Logged("20. block 21 must be good"));
    EXPECT_EQ(B().Log("Only 20 items listed").size(), 1u);
    EXPECT_TRUE(B().Logged("Dut 2 found bad block at 2"));
    // Block 9 is bad and named too, by slot 8, but the check of a socket reports the first bad
    // block it meets and no more.
    EXPECT_FALSE(B().Logged("found bad block at 9"));
    ASSERT_NE(FirstFailure(B(), 2), nullptr);
    EXPECT_EQ(FirstFailure(B(), 2)->op, READ);
    EXPECT_EQ(FirstFailure(B(), 2)->expected, 255u);
    for (uint32_t s : {1u, 3u, 4u}) EXPECT_EQ(Failures(B(), s), 0) << s;
}

// A skip partition reaching into the table's search area: the data block
// whose physical block holds a table copy fails that socket.
TEST_F(MbbsJobs, DataBlockOnATableCopyFailsThatSocket) {
    // The partition covers 2040 to 2047 and so includes both table copies, which the settings
    // check accepts. Socket 1 skips 2041, its sixth data block needs 2046 and hits the mirror; the
    // other sockets end at 2045.
    Mbbs(B(), {{0, 3, 6}, {2040, 6, 8}});
    B().Host().ImageSet(ImageOf(kDev, 2176));
    Bads({{}, {2041}, {}, {}, {}});
    B().Run({"program", "verify"});
    EXPECT_TRUE(B().Logged("Skt1: data block 2045 lands on table block 2046"));
    ASSERT_NE(FirstFailure(B(), 1), nullptr);
    EXPECT_EQ(FirstFailure(B(), 1)->op, READ);
    EXPECT_EQ(Failures(B(), 1), 1);
    for (uint32_t s : {2u, 3u, 4u}) EXPECT_EQ(Failures(B(), s), 0) << s;
}

// A second power-up reads the tables back: every socket's table gives the
// bad blocks (a mark planted since is not read: its block is erased and
// written) and is written again with version + 1; the init version
// overrides.
TEST_F(MbbsJobs, TablesReadBackGiveTheBadBlocksAndRaiseTheVersion) {
    Mbbs(B(), {{0, 3, 6}, {6, 4, 8}});
    B().Set("bad block detection", "2");
    const Bytes img = ImageOf(16, 2176);
    B().Host().ImageSet(img);
    const std::vector<Bad> bad = {{}, {7}, {}, {}, {}};
    Bads(bad);
    B().Run({"program"});
    ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
    // Byte 2048 of pages 0 and 1 is cleared on block 9, which holds logical 9 on socket 2. Had the
    // job scanned for marks again, the data would have moved to block 10 and the table would list
    // 9.
    Bytes mark(2176, 0xFF);
    mark[2048] = 0x00;
    B().P().Device(2).PageLoad(9, 0, mark.data());
    B().P().Device(2).PageLoad(9, 1, mark.data());
    // The same bench runs again, so its devices still hold the tables that the first job wrote.
    B().Run({"erase", "program", "verify"});
    ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
    EXPECT_EQ(Stored(B().P().Device(2), 9, 1, 2176), ImagePage(img, 9, 1, kPages4, 2176));
    // The version is a single byte, so raising the 0xFF of the first table wraps to 0x00. The bad
    // blocks are those of the first job, on socket 2 still none.
    for (uint32_t s = 1; s <= 4; ++s)
        EXPECT_EQ(Stored(B().P().Device(s), 2047, 0, 2176), MbbsPage(bad[s], false, 0x00)) << s;
    EXPECT_EQ(Stored(B().P().Device(1), 8, 1, 2176), ImagePage(img, 7, 1, kPages4, 2176));
    B().Set("MBBS BCH4: BB-Table Init Version", "1");
    B().Run({"erase", "program", "verify"});
    ASSERT_TRUE(B().result.OperationsPassed()) << B().result.problem;
    EXPECT_EQ(Stored(B().P().Device(3), 2047, 0, 2176), MbbsPage({}, false, 0x01));
}

// ================================================================ codes

// x^52 .. x^0 of g(x), bit k = x^k.
constexpr uint64_t kBch4Generator = 0x1381A10BDA2D8Full;

// Bit-serial remainder of m(x) * x^52 by g(x), bytes in order, bit 7 first.
uint64_t Bch4Remainder(const Bytes& data) {
    uint64_t r = 0;
    for (uint8_t byte : data)
        for (int bit = 7; bit >= 0; --bit) {
            // The data bit is combined with the register's top bit, which has the effect of
            // multiplying by x^52, so no 52 zero bits have to be fed in afterwards.
            const uint64_t in = (byte >> bit) & 1u;
            const uint64_t top = (r >> 51) & 1u;
            r = (r << 1) & ((uint64_t{1} << 52) - 1);
            // The x^52 term has already left the register with the shift, so the generator is
            // masked to its low 52 bits before it is subtracted.
            if ((top ^ in) != 0) r ^= kBch4Generator & ((uint64_t{1} << 52) - 1);
        }
    return r;
}
Bytes Packed(uint64_t r) {
    Bytes out(7);
    // Shifting by 4 aligns the 52 bits to the top of seven bytes and leaves the low half of the
    // last byte zero: a remainder of 1 packs to six zero bytes and 0x10.
    const uint64_t v = r << 4;  // 52 bits most significant first in 56
    for (int i = 0; i < 7; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (48 - 8 * i));
    return out;
}

TEST(NfcTableCodes, Bch4BitsM13Vectors) {
    struct Row {
        const char* name;
        Bytes data;
        Bytes code;
    };
    Bytes one(512, 0x00);
    one[0] = 0x01;
    const Row rows[] = {
        {"512 bytes 0xFF", Bytes(512, 0xFF), {0xE6, 0xAB, 0xA8, 0xAE, 0x6F, 0x98, 0x90}},
        {"512 bytes 0x00", Bytes(512, 0x00), Bytes(7, 0x00)},
        {"0x01 then 0x00", one, {0xEA, 0xBA, 0x31, 0x43, 0x83, 0x23, 0x00}},
    };
    for (const Row& r : rows) {
        // The engine and the bit-serial model are both held to the same fixed bytes, so the model
        // is proven on its own before the random test relies on it.
        EXPECT_EQ(bch::T4Gf2E91Msb().Encode(r.data), r.code) << r.name;
        EXPECT_EQ(Packed(Bch4Remainder(r.data)), r.code) << r.name << " (model)";
    }
}

// Over random sectors: the engine agrees with the bit-serial division, the
// code is linear, and a sector followed by its 52 check bits is a code word.
TEST(NfcTableCodes, Bch4BitsM13CodeProperties) {
    // The fixed seed gives the same sectors on each run, so a failure can be repeated.
    std::mt19937 rng(249);
    const bch::Code& c = bch::T4Gf2E91Msb();
    for (int n = 0; n < 8; ++n) {
        Bytes a(512), b(512), x(512);
        for (auto& v : a) v = static_cast<uint8_t>(rng());
        for (auto& v : b) v = static_cast<uint8_t>(rng());
        for (size_t i = 0; i < 512; ++i) x[i] = a[i] ^ b[i];
        const Bytes ca = c.Encode(a), cb = c.Encode(b), cx = c.Encode(x);
        EXPECT_EQ(ca, Packed(Bch4Remainder(a)));
        Bytes sum(7);
        for (size_t i = 0; i < 7; ++i) sum[i] = ca[i] ^ cb[i];
        EXPECT_EQ(cx, sum) << "linear";
        // m(x) x^52 + r(x) divides by g: feeding the 52 check bits after the
        // data leaves no remainder.
        uint64_t r = Bch4Remainder(a);
        const uint64_t check = r;
        for (int bit = 51; bit >= 0; --bit) {
            const uint64_t in = (check >> bit) & 1u;
            const uint64_t top = (r >> 51) & 1u;
            r = (r << 1) & ((uint64_t{1} << 52) - 1);
            if ((top ^ in) != 0) r ^= kBch4Generator & ((uint64_t{1} << 52) - 1);
        }
        EXPECT_EQ(r, 0u) << "code word";
    }
}

// ================================================================ refusals

struct Refusal {
    const char* name;
    uint32_t id;
    std::vector<std::pair<std::string, std::string>> change;  // empty value: the key removed
    const char* text;
    // The error code expected from initialize; a row gives its own value only if it differs from
    // this one.
    uint32_t code = 553;
};

// Settings that the scheme accepts on a 32-block device, so that the change a row makes is the
// sole reason for its refusal.
void Base(Bench& b, uint32_t id) {
    if (id == 249) {
        Mbbs(b, {{0, 3, 6}, {6, 3, 6}});
    } else {
        Qmp(b, id, {{0, 3, 2}, {4, 7, 2}});
    }
}

TEST(NfcTableRefusals, InitializeRefusesWhatCannotBeLaidOut) {
    // Base gives partitions 0 to 3 and 4 to 7. Start 4 plus Length 29 is 33, beyond 32 blocks, and
    // that is reported before the partition's own size; Length 5 exceeds 7 - 4 + 1 = 4; Start 3
    // meets End 3 of partition 1; partition 1 moved to 8 comes after partition 2.
    const std::string q = "QMP Partition ";
    // Base gives areas 0 to 5 and 6 to 11. Length 7 exceeds Size 6, Start 8 falls into partition
    // 1, Start 5 falls into partition 0, and Length 4 is not a multiple of the group of 3.
    // Location 32 is one past the last block.
    const std::string m = "ALG_MBBS: Partition ";
    const Refusal rows[] = {
        {"160 key missing", 160, {{q + "3 Length", ""}}, "Missing parameter: QMP Partition 3 Length"},
        {"160 End beyond", 160, {{q + "2 End", "40"}}, "Partition End Address exceeds device size."},
        {"160 Start beyond", 160, {{q + "2 Start", "33"}}, "Partition Start Address is invalid value."},
        {"160 data beyond", 160, {{q + "2 Length", "29"}}, "Partition Length is invalid value."},
        {"160 Length above its partition", 160, {{q + "2 Length", "5"}},
         "Partition Length exceeds the partition (End - Start + 1)."},
        {"160 overlap", 160, {{q + "2 Start", "3"}}, "Partitions overlap or are out of ascending order."},
        {"160 descending", 160, {{q + "1 Start", "8"}, {q + "1 End", "11"}},
         "Partitions overlap or are out of ascending order."},
        {"184 key missing", 184, {{q + "16 End", ""}}, "Missing parameter: QMP Partition 16 End"},
        {"184 End beyond", 184, {{q + "1 End", "40"}}, "Partition End Address exceeds device size."},
        {"249 Length above Size", 249, {{m + "1 Length", "7"}}, "Partition size too small for data."},
        {"249 overlap from 2 on", 249, {{m + "2 Start", "8"}, {m + "2 Length", "1"}, {m + "2 Size", "2"}},
         "Partition overlap."},
        {"249 partition 1 overlaps 0", 249, {{m + "1 Start", "5"}}, "Partition overlap."},
        {"249 no partition 0", 249, {{m + "0 Start", ""}}, "Partition 1 is defined without partition 0."},
        {"249 nothing defined", 249, {{m + "0 Start", ""}, {m + "1 Start", ""}},
         "Partition 0 is not defined: nothing to program."},
        {"249 group 0", 249, {{"MBBS BCH4: Blocks Group for U-Boot", "0"}},
         "MBBS BCH4: Blocks Group for U-Boot must not be 0."},
        {"249 length not a multiple", 249, {{m + "0 Length", "4"}}, "U-Boot Size must be multiple of Blocks Group."},
        {"249 BBS index above 15", 249, {{"ALG_MBBS: BBS 0 partition", "16"}},
         "ALG_MBBS: BBS 0 partition is out of range (0 .. 15)."},
        {"249 in-place Size 0", 249, {{m + "0 Length", "0"}, {m + "0 Size", "0"}},
         "An in-place partition needs a Size above 0."},
        {"249 location beyond", 249, {{"BB-Table location", "32"}}, "BB-Table location or reserved block number error."},
        {"249 reserve 1", 249, {{"BB-Table reserved block number", "1"}},
         "BB-Table location or reserved block number error."},
        {"249 location below the reserve", 249, {{"BB-Table location", "2"}, {"BB-Table reserved block number", "4"}},
         "BB-Table location or reserved block number error."},
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        bench::TestDevice d = Dev32();
        Bench b(&d);
        // Base comes first because the row's changes overwrite or erase keys that it sets.
        Base(b, r.id);
        for (const auto& [k, v] : r.change) {
            if (v.empty()) b.Host().Features().Erase(k);
            else b.Set(k, v);
        }
        b.Host().ImageSet(ImageOf(8, 2176, kPages));
        b.Run({"program"});
        const hostsim::OperationRecord* init = b.Op("initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->error.has_value());
        EXPECT_EQ(init->error->code, r.code);
        EXPECT_EQ(init->error->message, r.text);
        // No record at all for the program step means that the job ended at initialize and nothing
        // was written.
        EXPECT_EQ(b.Op("program"), nullptr);
    }
}

// Geometries the layouts cannot fit: test-only records.
TEST(NfcTableRefusals, GeometriesTheLayoutsCannotFit) {
    struct Row {
        const char* name;
        uint32_t id;
        // Held by value in the row, since the bench is given its address and the record must
        // outlive it.
        bench::TestDevice device;
        const char* text;
    };
    // Scheme 160 has 512 table bytes at four blocks each, hence 2048 blocks, and 512 + 8 is below
    // its 528-byte page. For 184 and 249, 8196 blocks need 2049 table bytes, one more than the
    // 2048 main bytes of a page.
    const Row rows[] = {
        {"160 more than 2048 blocks", 160, bench::ShippedCut(4096, 4, 40),
         "Devices with more than 2048 blocks are not supported."},
        {"160 page below 528 bytes", 160, bench::ShippedCut(32, 8, 4, 512, 8),
         "The table page needs pages of at least 528 bytes."},
        {"184 small page", 184, bench::ShippedCut(32, 8, 4, 512, 16),
         "The table page needs 2048 main bytes and at least 64 spare bytes."},
        {"184 table over one page", 184, bench::ShippedCut(8196, 2, 40),
         "Bad block manager does not support creating tables larger than 1 page."},
        {"249 small page", 249, bench::ShippedCut(32, 8, 4, 512, 16), "This BBM only support large page device."},
        {"249 more than 8192 blocks", 249, bench::ShippedCut(8196, 2, 40), "BBTable format is wrong."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bench b(&r.device);
        Base(b, r.id);
        // No image is set, because the geometry must be refused before any image data is needed.
        b.Run({"program"});
        const hostsim::OperationRecord* init = b.Op("initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->error.has_value());
        EXPECT_EQ(init->error->code, 553u);
        EXPECT_EQ(init->error->message, r.text);
    }
}

}  // namespace
