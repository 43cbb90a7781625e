// The NR remap-table schemes in whole jobs on the simulated programmer: the
// five table classes on the 2048 + 64-byte record and on a 16-bit record
// with a 64-byte spare area, the spare code on and off, program and verify
// on four sockets, then each socket's table page, its replaced block and the
// same block on the other sockets; scheme 225 with a moved pool.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/fast_support.h"
#include "support/nrtable_model.h"
#include "support/stdnand_bench.h"

namespace {

using namespace nrmodel;

bench::TestDevice Wide64() {
    bench::TestDevice d = fast::Page2112();
    d.parms.dataWidth = 16;
    d.params.mainAreaWords = 1024;
    d.params.spareAreaWords = 32;
    return d;
}

struct Scheme {
    uint32_t id;
    Code on8, on16;  // the code with "Spare area" 1 on each bus width
};

// A device page as the module's buffer holds it (16-bit words most
// significant byte first on a 16-bit bus).
Bytes AsBuffer(const uint8_t* page, uint32_t bytes, bool wide) {
    Bytes b(page, page + bytes);
    if (wide)
        for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

TEST(NrTableJobs, TablePageAndReplacementsOnBothBusWidths) {
    const Scheme schemes[] = {{108, Code::kSixByte, Code::kSixByte},
                              {201, Code::kAtmelSwapped, Code::kAtmelSwapped},
                              {230, Code::kBlank, Code::kBlank},
                              {233, Code::kSixByte, Code::kSixByte},
                              {248, Code::kBchSwappedCopy, Code::kBchSwappedCopy}};
    const bench::TestDevice narrow = fast::Page2112(), wide = Wide64();
    const std::vector<uint32_t> bad2{3, 2047};
    for (const bench::TestDevice* dev : {&narrow, &wide}) {
        const bool w = dev == &wide;
        const Geometry g = w ? kWide64 : kSpare64;
        for (const Scheme& sc : schemes) {
            for (const char* spare : {"0", "1"}) {
                SCOPED_TRACE(std::to_string(sc.id) + (w ? " 16-bit" : " 8-bit") + " spare " + spare);
                fast::Setup s;
                s.device = dev;
                s.image = fast::Image(dev, 4);
                // No factory mark in the image: the whole first spare word blank.
                for (size_t p = 0; p < s.image.size() / g.Page(); ++p) s.image[p * g.Page() + 2049] = 0xFF;
                s.bad[2] = {bad2.begin(), bad2.end()};
                s.settings = {{"Bad block handling type", std::to_string(sc.id)},
                              {"MON: Number of Reserved blocks", "16"},
                              {"Spare area", spare}};
                auto b = fast::Run(s, {"program", "verify"});
                std::string ops;
                for (const auto& op : b->result.operations)
                    ops += op.name + (op.error ? " " + std::to_string(op.error->code) + " " + op.error->file + " " +
                                                     op.error->message
                                               : "") + "; ";
                ASSERT_TRUE(b->result.OperationsPassed()) << b->result.problem << ops;
                EXPECT_EQ(fast::Problems(*b), std::vector<std::string>{});
                const Bytes imagePage(s.image.begin() + 63 * g.Page(), s.image.begin() + 64 * g.Page());
                for (uint32_t sock = 1; sock <= 4; ++sock) {
                    SCOPED_TRACE("socket " + std::to_string(sock));
                    EXPECT_EQ(b->Host().Socket(sock).failuresTotal, 0u);
                    const auto& d = b->P().Device(sock);
                    const std::vector<uint32_t> list = sock == 2 ? bad2 : std::vector<uint32_t>{};
                    const Code code = spare[0] == '0' ? Code::kNone : (w ? sc.on16 : sc.on8);
                    const Bytes want = TablePage(g, imagePage, list, Pool{16, 2048}, code);
                    ASSERT_NE(d.Page(0, 63), nullptr);
                    const Bytes got = AsBuffer(d.Page(0, 63), g.Page(), w);
                    EXPECT_TRUE(got == want) << "table page";
                    if (w) {
                        EXPECT_EQ(d.Page(0, 63)[0], 0x4E) << "the device holds N first";
                    }
                    // Image block 3 on its replacement 2046 (2047 is bad) on socket 2, in place elsewhere.
                    const uint32_t at = sock == 2 ? 2046 : 3;
                    for (uint32_t p : {0u, 63u}) {
                        ASSERT_NE(d.Page(at, p), nullptr) << "block " << at << " page " << p;
                        EXPECT_TRUE(AsBuffer(d.Page(at, p), g.Page(), w) ==
                                    Bytes(s.image.begin() + (3 * 64 + p) * g.Page(),
                                          s.image.begin() + (3 * 64 + p + 1) * g.Page()))
                            << "block " << at << " page " << p;
                    }
                    if (sock == 2) {
                        EXPECT_EQ(d.Page(3, 5), nullptr) << "the bad block is not written";
                    }
                }
            }
        }
    }
}

// "RBA area: Start block" 100 with N 40: an image ending before block 100
// passes, its replacements in 100 .. 139 written but not as logical blocks;
// an image reaching block 100 is refused with 41 before anything is written.
TEST(NrTableJobs, BootRomMovedPool) {
    for (uint32_t blocks : {99u, 101u}) {
        SCOPED_TRACE(blocks);
        fast::Setup s;
        s.image = fast::Image(nullptr, blocks);
        s.bad[2] = {7, 120};
        s.settings = {{"Bad block handling type", "225"},
                      {"RBA area: Number of blocks", "40"},
                      {"RBA area: Start block", "100"}};
        s.before = [](bench::Bench& bb) { bb.window = hostsim::JobWindow::kWholeDevice; };
        auto b = fast::Run(s, {"program", "verify"});
        const auto& d2 = b->P().Device(2);
        if (blocks == 99) {
            ASSERT_TRUE(b->result.OperationsPassed()) << b->result.problem;
            for (uint32_t sock = 1; sock <= 4; ++sock) EXPECT_EQ(b->Host().Socket(sock).failuresTotal, 0u) << sock;
            // 7 -> 139; 120 lies in the pool and gets 138 (written as 0xFFFF).
            ASSERT_NE(d2.Page(139, 0), nullptr);
            EXPECT_TRUE(Bytes(d2.Page(139, 0), d2.Page(139, 0) + 2176) ==
                        Bytes(s.image.begin() + 7 * 64 * 2176, s.image.begin() + (7 * 64 + 1) * 2176));
            const uint8_t* t = d2.Page(0, 63);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(Bytes(t, t + 12), (Bytes{0x4E, 0x52, 0x02, 0x00, 7, 0, 139, 0, 120, 0, 0xFF, 0xFF}));
            for (uint32_t blk : {100u, 120u, 138u}) EXPECT_EQ(b->P().Device(1).Page(blk, 0), nullptr) << blk;
        } else {
            const auto* init = b->Op("initialize");
            ASSERT_NE(init, nullptr);
            ASSERT_TRUE(init->error.has_value());
            EXPECT_EQ(init->error->code, 41u);
            for (uint32_t sock = 1; sock <= 4; ++sock) EXPECT_EQ(b->P().Device(sock).Page(0, 0), nullptr) << sock;
        }
    }
}

}  // namespace
