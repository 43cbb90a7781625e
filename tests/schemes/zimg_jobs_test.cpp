// The ZIMG block-head scheme (75) in whole jobs on the 32-block record of 64
// pages, four sockets with different factory bad blocks: the table pages on
// the socket's two highest good blocks, the two block heads and their
// distances, the spare chunks, the socket that runs out of table blocks, and
// the refusals of settings that do not fit.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "ZimgCodes.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kM = 32, kPages = 64, kMain = 2048, kSpare = 128, kPage = kMain + kSpare;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Part {
    uint32_t start, end, length;
};
const std::vector<Part> kParts{{0, 9, 8}, {10, 19, 8}, {20, 29, 8}};

void SetParts(Bench& b, const std::vector<Part>& parts) {
    for (uint32_t n = 0; n < 16; ++n) {
        const std::string k = "QMP Partition " + std::to_string(n + 1);
        const Part p = n < parts.size() ? parts[n] : Part{kNone, kNone, 0};
        b.Set(k + " Start", std::to_string(p.start));
        b.Set(k + " End", std::to_string(p.end));
        b.Set(k + " Length", std::to_string(p.length));
    }
}

Bytes Image() {
    Bytes img(uint64_t{kM} * kPages * kPage);
    uint32_t x = 0x75u;
    for (uint8_t& v : img) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    // Spare byte 0 is where the data file's mark check looks.
    for (uint64_t p = 0; p < uint64_t{kM} * kPages; ++p) img[p * kPage + kMain] = 0xFF;
    return img;
}

// Physical block of a partition's logical block: good blocks from Start up.
uint32_t Placed(const std::set<uint32_t>& bad, uint32_t start, uint32_t logical) {
    uint32_t p = start;
    for (uint32_t l = start;; ++p) {
        if (bad.count(p)) continue;
        if (l == logical) return p;
        ++l;
    }
}

// The spare chunks of a generated page: 32 bytes a sector here.
Bytes Spare(const uint8_t* main, zimg::WordOrder o) {
    Bytes s(kSpare, 0xFF);
    for (uint32_t i = 0; i < kMain / 512; ++i) {
        const std::span<const uint8_t, 512> sec(main + 512 * i, 512);
        const auto e = zimg::stm_ecc_gen(sec, o);
        uint8_t* c = s.data() + 32 * i;
        c[0] = e[0], c[1] = e[1], c[2] = e[2], c[3] = 'A', c[4] = 'F', c[5] = 'M';
        c[6] = zimg::stm_afm_lp1617(sec, o);
    }
    return s;
}

Bytes Head(uint32_t version, const std::vector<uint32_t>& dist) {
    Bytes h(131072, 0);
    auto put = [&](uint32_t w, uint32_t v) {
        for (int k = 0; k < 4; ++k) h[4 * w + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    put(0, version);
    for (size_t j = 0; j < dist.size(); ++j) put(static_cast<uint32_t>(1 + j), dist[j]);
    put(32767, zimg::HeadCrc(std::span<const uint8_t>(h.data(), h.size() - 4)));
    return h;
}

void MarkBad(Bench& b, uint32_t socket, uint32_t blk) {
    nandsim::SimNand& dev = b.P().Device(socket);
    dev.FactoryBadSet(blk);
}

struct SocketRow {
    std::set<uint32_t> bad;
    uint32_t mainTable, mirror;             // physical blocks of the tables (kNone: the socket fails)
    std::vector<uint32_t> kfs0, kfs1;       // head distances
};

TEST(ZimgJobs, TablesHeadsAndSparesOnEverySocket) {
    const SocketRow rows[4] = {
        {{}, 31, 30, {3, 4, 5, 6}, {3, 4, 5, 6}},
        {{15}, 31, 30, {3, 4, 6, 7}, {3, 4, 5, 6}},  // a bad block at S + 5 of KFS0's partition
        {{31, 30}, 29, 28, {3, 4, 5, 6}, {3, 4, 5, 6}},  // both table blocks bad: no report
        {{31, 30, 29}, kNone, kNone, {}, {}},        // a third bad block at the top fails the socket
    };
    const auto d = bench::ShippedCut(kM, kPages, 4);
    Bench b(&d);
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : rows[s - 1].bad) MarkBad(b, s, blk);
    b.Set("Bad block handling type", "75");
    b.Set("ZIMG: SwVersion", "9");
    // The generated pages carry the sector code at spare byte 0, where the
    // data file's mark check looks.
    b.Set("Check BB Marker In DataFile", "0");
    b.Set("ZIMG: TotalBlocks", "4");
    SetParts(b, kParts);
    const Bytes img = Image();
    b.Host().ImageSet(img);
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations)
        if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
    EXPECT_GE(b.Log("BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 31 ").size(), 1u);
    EXPECT_GE(b.Log("BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 30 ").size(), 1u);
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const SocketRow& r = rows[s - 1];
        const auto& rec = b.Host().Socket(s);
        const nandsim::SimNand& dev = b.P().Device(s);
        if (r.mainTable == kNone) {
            ASSERT_GE(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, DEV_OP_PROGRAM);
            EXPECT_EQ(rec.failures[0].address, kM - 1);
            EXPECT_EQ(rec.failures[0].expected, kM - 5);
            EXPECT_EQ(b.Log("Dut 0 BB in the BBT area exceed 2, cause BBT to block 27\n").size(), 1u);
            continue;
        }
        EXPECT_EQ(rec.failuresTotal, 0u);
        // The table pages: bits page and signature.
        Bytes bits(kMain, 0xFF);
        for (uint32_t blk : r.bad) bits[blk / 4] = static_cast<uint8_t>(bits[blk / 4] & ~(3u << (2 * (blk % 4))));
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t phys = t == 0 ? r.mainTable : r.mirror;
            const uint8_t* p = dev.Page(phys, 0);
            ASSERT_NE(p, nullptr) << "table " << t;
            EXPECT_EQ(Bytes(p, p + kMain), bits) << "table " << t;
            Bytes spare = Spare(bits.data(), zimg::WordOrder::kMsbFirst);
            const Bytes sig = t == 0 ? Bytes{'B', 'b', 't', '0', 1} : Bytes{'1', 't', 'b', 'B', 1};
            std::copy(sig.begin(), sig.end(), spare.begin() + 8);
            EXPECT_EQ(Bytes(p + kMain, p + kPage), spare) << "table " << t;
            // Page 1 up from the image (logical m - 1 - t).
            const uint8_t* q = dev.Page(phys, 1);
            ASSERT_NE(q, nullptr);
            const uint64_t at = (uint64_t{kM - 1 - t} * kPages + 1) * kPage;
            EXPECT_EQ(Bytes(q, q + kPage), Bytes(img.begin() + at, img.begin() + at + kPage)) << "table " << t;
        }
        // The heads: three blocks each, every page in the head order.
        for (uint32_t h = 0; h < 2; ++h) {
            const uint32_t start = kParts[1 + h].start;
            const Bytes head = Head(9, h == 0 ? r.kfs0 : r.kfs1);
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t phys = Placed(r.bad, start, start + c);
                for (uint32_t pg = 0; pg < kPages; pg += 21) {
                    const uint8_t* p = dev.Page(phys, pg);
                    ASSERT_NE(p, nullptr);
                    const uint8_t* want = head.data() + uint64_t{pg} * kMain;
                    ASSERT_EQ(Bytes(p, p + kMain), Bytes(want, want + kMain)) << "head " << h << " page " << pg;
                    EXPECT_EQ(Bytes(p + kMain, p + kPage), Spare(want, zimg::WordOrder::kLsbFirst));
                }
            }
            // A data block after the head from the image, placed by skipping.
            const uint32_t phys = Placed(r.bad, start, start + 5);
            const uint8_t* p = dev.Page(phys, 0);
            ASSERT_NE(p, nullptr);
            const uint64_t at = uint64_t{start + 5} * kPages * kPage;
            EXPECT_EQ(Bytes(p, p + kPage), Bytes(img.begin() + at, img.begin() + at + kPage));
        }
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

// A short image: both tables land (no error 40 for blocks past the image),
// under the whole-device window, and a second job on the same devices reads
// them back and passes as well.
TEST(ZimgJobs, ShortImageTwoJobsInARow) {
    const auto d = bench::ShippedCut(kM, kPages, 4);
    Bench b(&d);
    b.window = hostsim::JobWindow::kWholeDevice;
    b.Set("Bad block handling type", "75");
    // The second power-up reads the tables back in place of the marks.
    b.Set("bad block detection", "2");
    b.Set("Check BB Marker In DataFile", "0");
    SetParts(b, kParts);
    Bytes img = Image();
    img.resize(uint64_t{24} * kPages * kPage);
    b.Host().ImageSet(img);
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE("job " + std::to_string(job));
        b.Run({"program", "verify"});
        for (const auto& op : b.result.operations)
            if (op.error) ADD_FAILURE() << op.name << ": " << op.error->code << " " << op.error->message;
        for (uint32_t s = 1; s <= 4; ++s) {
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << "socket " << s;
            const uint8_t* p = b.P().Device(s).Page(kM - 1, 0);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(Bytes(p, p + 4), Bytes(4, 0xFF));
            EXPECT_EQ(Bytes(p + kMain + 8, p + kMain + 13), (Bytes{'B', 'b', 't', '0', 1}));
        }
    }
    EXPECT_EQ(b.Log("Fresh and Reprogram devices are mixed 0").size(), 0u);
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(ZimgJobs, Refusals) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string message;
    } cases[] = {
        {"a hole", {{0, 9, 8}, {kNone, kNone, 0}, {20, 29, 8}}, {}, "Unexpected setting for QMP Partition 3 Start"},
        {"out of order", {{10, 19, 8}, {0, 9, 8}, {20, 29, 8}}, {}, "Unexpected setting for QMP Partition 2 Start"},
        {"Length above the partition", {{0, 9, 11}, {10, 19, 8}, {20, 29, 8}}, {}, "Partition Length is invalid value."},
        {"End past the device", {{0, 9, 8}, {10, 19, 8}, {20, 40, 8}}, {}, "Partition End Address exceeds device size."},
        {"head partition 16", kParts, {{"ZIMG: BlockHeadStartPartition", "16"}},
         "ZIMG: BlockHeadStartPartition must name a used partition followed by a used one (1 .. 15)"},
        {"head partition 0", kParts, {{"ZIMG: BlockHeadStartPartition", "0"}},
         "ZIMG: BlockHeadStartPartition must name a used partition followed by a used one (1 .. 15)"},
        {"no partition after the head", kParts, {{"ZIMG: BlockHeadStartPartition", "3"}},
         "ZIMG: BlockHeadStartPartition must name a used partition followed by a used one (1 .. 15)"},
        {"head partition of 2 blocks", {{0, 9, 8}, {10, 11, 2}, {12, 29, 8}}, {},
         "ZIMG: a block-head partition needs at least 3 blocks"},
        {"distances past the partition", kParts, {{"ZIMG: TotalBlocks", "8"}},
         "ZIMG: TotalBlocks reaches past a block-head partition"},
        {"distances past the head", kParts, {{"ZIMG: TotalBlocks", "32767"}},
         "ZIMG: TotalBlocks does not fit in the block head (at most 32766)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = bench::ShippedCut(kM, kPages, 4);
        Bench b(&d);
        b.Set("Bad block handling type", "75");
        SetParts(b, c.parts);
        for (const auto& [k, v] : c.settings) b.Set(k, v);
        b.Host().ImageSet(Bytes(kPage, 0x11));
        b.Run({"program"});
        const hostsim::OperationRecord* raised = nullptr;
        for (const auto& op : b.result.operations)
            if (op.error && raised == nullptr) raised = &op;
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->error->code, 553u);
        EXPECT_EQ(raised->error->message, c.message);
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).Page(0, 0), nullptr);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

}  // namespace
