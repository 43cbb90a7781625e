// The GBBM v2.2 schemes (95 and 112) in whole jobs on the simulated
// programmer: program and verify on four sockets with different bad blocks,
// then every page of every device against the layout's model (image blocks
// from the UBA start with their replacements, the six PCB blocks and their
// pages, bad blocks never programmed, everything else erased), on a
// 1024-block record of this page size and on the test-only 512-word and
// 16-bit records; and 112's rebuild of the PCB pages at logical block 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BBEcc.h"
#include "support/fast_support.h"
#include "support/gbbm22_model.h"
#include "support/stdnand_bench.h"

namespace {

using namespace gbbm22model;
using bench::Bench;
using Bad = std::set<uint32_t>;

// A device page as the scheme's buffer holds it: on a 16-bit bus the device
// stores every pair the other way round.
Bytes OnDevice(const Layout& l, const uint8_t* buffer) {
    Bytes p(buffer, buffer + l.PageBytes());
    if (l.bus16)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// Where a socket's device differs from the model ("" when it does not):
// image block n of `img` at its block from the UBA start, the PCB pages,
// bad blocks never programmed, every other page erased.
std::string DeviceDiff(const nandsim::SimNand& dev, const Layout& l, const Bad& bad, const Bytes& img,
                       uint32_t imgBlocks) {
    const Placement pl = Place(l, bad);
    std::map<std::pair<uint32_t, uint32_t>, Bytes> want;
    for (auto& [at, page] : PcbPages(l, pl)) want[at] = OnDevice(l, page.data());
    const uint32_t area = l.ImageAreaBlocks(imgBlocks);
    for (uint32_t n = 0; n < area; ++n)
        for (uint32_t p = 0; p < l.pages; ++p)
            want[{pl.Physical(l, n), p}] = OnDevice(l, img.data() + (uint64_t{n} * l.pages + p) * l.PageBytes());
    const Bytes erased(l.PageBytes(), 0xFF);
    for (uint32_t b = 0; b < l.devBlocks; ++b) {
        for (uint32_t p = 0; p < l.pages; ++p) {
            const std::string where = "block " + std::to_string(b) + " page " + std::to_string(p);
            // A bad block keeps its factory marks (first spare byte, both
            // bytes of the first spare word on 16 bits, of pages 0 and 1)
            // and nothing else: the marking counts as its one program.
            if (bad.count(b)) {
                Bytes mark = erased;
                if (p < 2) mark[l.mainBytes] = 0x00, mark[l.mainBytes + 1] = l.bus16 ? 0x00 : 0xFF;
                const uint8_t* got = dev.Page(b, p);
                if (dev.ProgramCount(b, p) != (p < 2 ? 1u : 0u) || (got != nullptr ? Bytes(got, got + l.PageBytes()) : erased) != mark)
                    return where + ": a bad block was programmed";
                continue;
            }
            const uint8_t* got = dev.Page(b, p);
            const auto w = want.find({b, p});
            const Bytes& expect = w != want.end() ? w->second : erased;
            const Bytes have = got != nullptr ? Bytes(got, got + l.PageBytes()) : erased;
            if (have == expect) continue;
            size_t i = 0;
            while (have[i] == expect[i]) ++i;
            return where + " byte " + std::to_string(i) + ": " + std::to_string(have[i]) + ", expected " +
                   std::to_string(expect[i]) + (w != want.end() ? "" : " (erased)");
        }
    }
    return "";
}

void Prepare(Bench& b, const Layout& l, uint32_t id, const std::vector<Bad>& bad, const Bytes& img) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s - 1]) b.P().Device(s).FactoryBadSet(blk);
    for (const auto& [k, v] : l.Keys(id)) b.Set(k, v);
    b.Host().ImageSet(img);
}

// The 1024-block case: UBA 0, unlocked from 100, RBA 1000 .. 1023.
Layout Thousand() {
    Layout l;
    l.devBlocks = 1024, l.pages = 4, l.mainBytes = 2048, l.spareBytes = 128;
    l.uba = 0, l.unlocked = 100, l.rbaStart = 1000, l.rbaSize = 24;
    l.parts = {{1, 0, 0, 100}, {2, 1, 100, 900}};
    l.epiaId = 0x11223344, l.epiaSize = 0x800;
    l.inf1 = "inf one", l.inf2 = "inf two";
    return l;
}

TEST(Gbbm22Jobs, AThousandBlockDeviceHoldsTheModelsLayout) {
    const Layout l = Thousand();
    const bench::TestDevice dev = bench::ShippedCut(1024, 4, 40);
    const Bytes img = bench::PatternImage(1024, 2176, 4);
    // Socket 1 the case worked out by hand; the others with bad blocks in
    // the RBA (its lowest, its highest, the one below) and both areas.
    const std::vector<Bad> bad = {{5, 300}, {1000, 1022}, {}, {99, 100, 1023}};
    for (uint32_t id : {95u, 112u}) {
        SCOPED_TRACE(id);
        Bench b(&dev);
        Prepare(b, l, id, bad, img);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
            EXPECT_EQ(DeviceDiff(b.P().Device(s), l, bad[s - 1], img, 1024), "");
        }
        const Placement pl = Place(l, bad[0]);
        EXPECT_EQ(pl.pcb, (std::array<uint32_t, 6>{1000, 1001, 1002, 1003, 1023, 1022}));
        EXPECT_EQ(pl.replaced, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 1021}, {300, 1004}}));
        const uint8_t* locked = b.P().Device(1).Page(1023, 1);
        const uint8_t* unlocked = b.P().Device(1).Page(1002, 1);
        ASSERT_NE(locked, nullptr);
        ASSERT_NE(unlocked, nullptr);
        EXPECT_EQ(Bytes(locked, locked + 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x05, 0x00, 0x15, 0x00}));
        EXPECT_EQ(Bytes(unlocked, unlocked + 8), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x2C, 0x01, 0x04, 0x00}));
        // Socket 3 without bad blocks: the first UPCB's page 0 spelled out.
        const uint8_t* upcb = b.P().Device(3).Page(1002, 0);
        ASSERT_NE(upcb, nullptr);
        const Bytes sig{'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 0xEB, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Bytes(upcb, upcb + 20), sig) << "names the second UPCB, 1003";
        EXPECT_EQ(Bytes(upcb + 512, upcb + 532), sig) << "sector 1 repeats sector 0";
        EXPECT_EQ(Bytes(upcb + 1024, upcb + 1040),
                  (Bytes{0x44, 0x33, 0x22, 0x11, 0x00, 0x08, 0, 0, 'i', 'n', 'f', ' ', 'o', 'n', 'e', 0xFF}))
            << "sectors 2 and 3: the EPIA page";
        EXPECT_EQ(upcb[1024 + 260], 'i') << "EPIAInf2 from byte 260";
        const Ecc3 e0 = EccCompute3(std::span<const uint8_t, 512>(upcb, 512), true);
        const Ecc3 e2 = EccCompute3(std::span<const uint8_t, 512>(upcb + 1024, 512), true);
        const Bytes piece0{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, e0[0], e0[1], e0[2], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const Bytes piece2{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, e2[0], e2[1], e2[2], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(Bytes(upcb + 2048, upcb + 2064), piece0);
        EXPECT_EQ(Bytes(upcb + 2064, upcb + 2080), piece0);
        EXPECT_EQ(Bytes(upcb + 2080, upcb + 2096), piece2);
        EXPECT_EQ(Bytes(upcb + 2096, upcb + 2112), piece2);
        EXPECT_TRUE(std::all_of(upcb + 2112, upcb + 2176, [](uint8_t v) { return v == 0xFF; })) << "spare 64 .. 127";
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// The three test-only geometries, the 16-bit ones with the host asking for
// the pairs exchanged and not.
TEST(Gbbm22Jobs, SmallAndSixteenBitPagesHoldTheModelsLayout) {
    struct Case {
        const char* name;
        uint32_t mainBytes, spareBytes;
        uint8_t bus;
        int query50;
    };
    const Case cases[] = {
        {"512 + 16, 8-bit", 512, 16, 8, 0},
        {"512 + 16 words, 16-bit, pairs exchanged", 1024, 32, 16, 0},
        {"512 + 16 words, 16-bit, as built", 1024, 32, 16, 1},
        {"1024 + 32 words, 16-bit, pairs exchanged", 2048, 64, 16, 0},
        {"1024 + 32 words, 16-bit, as built", 2048, 64, 16, 1},
    };
    const std::vector<Bad> bad = {{5, 60}, {232, 255}, {}, {1, 2, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.devBlocks = 256, l.pages = 8, l.mainBytes = c.mainBytes, l.spareBytes = c.spareBytes;
        l.bus16 = c.bus == 16, l.swapped = l.bus16 && c.query50 == 0;
        l.uba = 1, l.unlocked = 50, l.rbaStart = 232, l.rbaSize = 24;
        l.parts = {{9, 3, 1, 255}};
        l.epiaId = 5, l.epiaSize = 6;
        const bench::TestDevice dev = bench::ShippedCut(256, 8, 40, c.mainBytes, c.spareBytes, c.bus);
        const Bytes img = bench::PatternImage(256, l.PageBytes(), 8, c.mainBytes);
        for (uint32_t id : {95u, 112u}) {
            SCOPED_TRACE(id);
            Bench b(&dev);
            Prepare(b, l, id, bad, img);
            // The small pages' spare starts with a page number where the
            // image check looks for a mark.
            b.Set("Check BB Marker In DataFile", "0");
            b.Host().HostQuery50Set(c.query50);
            b.Run({"program", "verify"});
            ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
            for (uint32_t s = 1; s <= 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
                EXPECT_EQ(DeviceDiff(b.P().Device(s), l, bad[s - 1], img, 256), "");
            }
            bench::ExpectNoBreaksNoLeaks(b);
        }
    }
}

// A block listed after the scan: 112 puts it in its maps at the next request
// of logical block 0, page 0; 95 only after the next hand-over of the lists.
TEST(Gbbm22Jobs, AmaxRebuildsThePagesAtLogicalBlockZero) {
    Layout l = Thousand();  // on this device: the RBA 2000 .. 2047
    l.devBlocks = 2048, l.pages = 64, l.rbaStart = 2000, l.rbaSize = 48;
    Bytes img = bench::PatternImage(4);
    for (uint32_t id : {95u, 112u}) {
        SCOPED_TRACE(id);
        Bench b;
        Prepare(b, l, id, {{5}, {}, {}, {}}, img);
        fast::InModule(b, [&](StdNand& nand) {
            nand.Initialize();
            nand.PowerUp();
            BadBlockMgr& s = *nand.Scheme();
            ImagePageInfo info{};
            info.beg_data_p = img.data();
            info.end_data_p = img.data() + img.size() - 1;
            info.num_sectors = 4;
            const auto lockedMap = [&] {
                DATA_MODE_E mode;
                uint8_t* data[4] = {};
                s.PageDataGet(2000 + 4, 1, mode, data, info);
                return Bytes(data[3], data[3] + 12);  // socket 1 is DUT4
            };
            const Bytes before{0xFE, 0xFC, 0x01, 0x00, 0x05, 0x00, 0x2D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
            const Bytes after{0xFE, 0xFC, 0x01, 0x00, 0x05, 0x00, 0x2D, 0x00, 0x07, 0x00, 0x2C, 0x00};
            ASSERT_EQ(lockedMap(), before);
            s.ReportBadBlock(1u << 3, 7);
            EXPECT_EQ(lockedMap(), before) << "nothing is rebuilt by the list alone";
            DATA_MODE_E mode;
            uint8_t* data[4] = {};
            s.PageDataGet(0, 0, mode, data, info);
            EXPECT_EQ(mode, DATA_MODE_GANG);
            EXPECT_EQ(data[0], img.data()) << "block 0, page 0 is still the image page";
            EXPECT_EQ(lockedMap(), id == 112 ? after : before);
            uint32_t phys[4];
            s.BlockNumTranslate(7, phys);
            if (id == 112) {
                EXPECT_EQ(phys[3], 2044u);
            } else {
                EXPECT_EQ(phys[3], BadBlockMgr::kNoPhysicalBlock) << "no replacement yet: never block 0";
            }
            EXPECT_FALSE(s.BadBlocksReadNotify());
            EXPECT_EQ(lockedMap(), after);
            nand.PowerDown();
        });
        EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
    }
}

}  // namespace
