// The i.MX25 (252, Reed-Solomon) and i.MX27 (270, Hamming) table schemes
// built through the registry on the simulated host: their codes' vectors,
// the table pages byte for byte against a model of the layout, the
// placement of the table blocks per socket, the settings they refuse, the
// read-back of the pages at power-up with fresh devices among programmed
// ones, and the debug levels of two 270 objects one after the other.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "schemes/controller_ecc/TableHamming.h"
#include "support/partition_support.h"

namespace {

using bbmtest::Raised;
using parttest::Part;
using parttest::QmpKeys;
using parttest::Settings;
using Bytes = std::vector<uint8_t>;

// Builds bad-block managers from settings keys and compares what they hand back with independently
// computed values. Bad blocks reach a manager either as lists per socket at power-up or as raw
// table pages fed through a simulated scan; the outcome is then read from page data,
// logical-to-physical translation, host block lists, log lines and failure reports. The expected
// pages come from two layout models that call the real ECC functions, which is why those functions
// are first pinned to literal vectors. The simulated host outlives the manager objects within a
// test, so job sockets, features and block lists are set again between cases, and Mark() separates
// old log lines and reports from new ones.
constexpr uint32_t kPage = bbmtest::kPageBytes;
// The expected log lines and several partition ends spell out 2047 for kD - 1, so they hold only
// while the device has 2048 blocks.
constexpr uint32_t kD = bbmtest::kDevBlocks;

// The ECC covers 512 table bytes plus the 7 record bytes, 519 in all, and its nine check bytes
// come back from spare offset 7 on. Bytes after the first 519 are ignored, so a whole sector or a
// whole page may be passed, but a shorter input would be read past its end.
Bytes Ecc519(const Bytes& sector) {
    std::array<uint8_t, 16> spare{};
    nfc::calc_ecc(std::span<const uint8_t, 519>(sector.data(), 519), spare);
    return Bytes(spare.begin() + 7, spare.end());
}

TEST(ImxTableCodes, ReedSolomonSectorVectors) {
    Bytes main(528, 0xFF), mirror(528, 0xFF);
    const uint8_t rec[2][7] = {{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}, {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF}};
    std::copy(rec[0], rec[0] + 7, main.begin() + 512);
    std::copy(rec[1], rec[1] + 7, mirror.begin() + 512);
    const std::pair<Bytes, Bytes> cases[] = {
        {Bytes(528, 0xFF), Bytes(9, 0xFF)},
        {Bytes(528, 0x00), {0x0F, 0xBD, 0xB0, 0x78, 0xC0, 0x40, 0x41, 0xB5, 0x28}},
        {main, {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {mirror, {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
    };
    // An erased sector must yield nine 0xFF bytes: then a sector that was never written also
    // agrees with its own check bytes.
    for (const auto& [in, want] : cases) EXPECT_EQ(Ecc519(in), want);
}

TEST(ImxTableCodes, HammingVectors) {
    // Three bytes are the whole input here, because the 270 record's ECC covers just the first
    // three record bytes. The results 0x1AA and 0x30C turn up again, low byte first, in the page
    // test below.
    const uint8_t bbt[3] = {'B', 'b', 't'}, tb[3] = {'1', 't', 'b'}, ff[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(bbt, 3)), 0x1AAu);
    EXPECT_EQ(tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(tb, 3)), 0x30Cu);
    EXPECT_EQ(tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(ff, 3)), 0x3FFu);
    const Bytes erased(512, 0xFF);
    EXPECT_EQ(tblecc::make_ecc_512byte(std::span<const uint8_t, 512>(erased.data(), 512)), 0xFFFFFFu);
}

class ImxTable : public parttest::PartitionTest {
protected:
    // The end pointer is inclusive, the last byte and not one past it, so the image must not be
    // empty. Only pointers are kept: the buffer has to outlive the Page() calls that follow.
    void Window(Bytes& img) {
        m_info = {};
        m_info.beg_data_p = img.data();
        m_info.end_data_p = img.data() + img.size() - 1;
    }
    struct Got {
        DATA_MODE_E mode;
        uint8_t* data[4];
    };
    // The result starts zeroed, so after a raised host error the caller gets null pointers along
    // with the recorded test failure. Window() must have run first when image data matters.
    Got Page(BadBlockMgr& s, uint32_t block, uint32_t page) {
        Got g{};
        const HostError e = Raised([&] { s.PageDataGet(block, page, g.mode, g.data, m_info); });
        EXPECT_EQ(e.Code(), 0u) << e.Message() << " block " << block << " page " << page;
        return g;
    }
    // The whole line has to match, trailing spaces and newline included, and only lines logged
    // after the last Mark() are searched.
    bool Logged(const std::string& line) {
        for (const auto& l : LogSinceMark())
            if (l == line) return true;
        return false;
    }
    // One table scan over the last four blocks with these pages per socket
    // index (empty: erased); the analysis answers and the hand-over.
    int Scan(BadBlockMgr& s, const std::array<std::array<Bytes, 4>, 4>& pages, std::vector<uint8_t>& info,
             std::vector<int>* answers = nullptr) {
        // This opens a new scan and must precede the page loop; an object scanned twice would
        // otherwise carry sockets and blocks over from its previous power-up.
        EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
        // The bus is 8 bits wide but the scan hands over 16-bit words, one byte per word. An
        // erased word is therefore 0x00FF, the same as a 0xFF byte widened below.
        const std::vector<uint16_t> erased(kPage, 0xFF);
        for (int i = 0; i < s.BB_TableGetNumPages(); ++i) {
            int block = 0, page = -1;
            EXPECT_EQ(s.BB_TableQueryPage(i, block, page), 1);
            // Scan index and block run upwards: index 0 is block 2044 and index 3 is block 2047.
            // The main table is thus the last page offered, after its mirror on 2046.
            EXPECT_EQ(block, static_cast<int>(kD) - 4 + i);
            EXPECT_EQ(page, 0);
            std::vector<uint16_t> w[4];
            uint16_t* data[4];
            for (int d = 0; d < 4; ++d) {
                // The first subscript is the scan index, the second the socket index. Index 0 is
                // DUT 1, which is socket number 4, and index 3 is DUT 4, socket number 1.
                const Bytes& p = pages[static_cast<size_t>(i)][static_cast<size_t>(d)];
                w[d] = p.empty() ? erased : std::vector<uint16_t>(p.begin(), p.end());
                data[d] = w[d].data();
            }
            const int a = s.BB_TableAnalyzeResult(i, data);
            if (answers != nullptr) answers->push_back(a);
            // An answer of 0 means the scheme needs no further page, so the remaining blocks are
            // neither queried nor read.
            if (a == 0) break;
        }
        // The 0xEE fill exposes entries the scheme fails to write, since a good block must come
        // back as 0. Each entry is a mask of socket indexes: 8 means bad on index 3 only.
        info.assign(kD, 0xEE);
        return s.BB_GetBadBlockInfo(info.data());
    }
    ImagePageInfo m_info{};
};

// 252's page of a socket: table fields at x / 4 (+ 16 above 2047), the
// record and the erased-sector ECC at 512, each sector's ECC.
Bytes Imx25Page(const std::vector<uint32_t>& bad, bool main, uint32_t blocks, uint32_t pageBytes) {
    // Two bits stand for one block and 3 means good, so a page of 0xFF is a table without bad
    // blocks.
    Bytes p(pageBytes, 0xFF);
    // Block 5 clears bits 2 and 3 of byte 1, giving 0xF3; block 2046 clears bits 4 and 5 of byte
    // 511, giving 0xCF. Block 2048 would fall on byte 512, where the first sector's record sits,
    // so 16 is added and it lands on byte 528. The AND keeps earlier marks in the same byte.
    for (uint32_t x : bad) p[x / 4 + (x > 2047 ? 16 : 0)] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
    const uint8_t rec[2][7] = {{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}, {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF}};
    std::copy(rec[main ? 0 : 1], rec[main ? 0 : 1] + 7, p.begin() + 512);
    // The record must already be in place, because the ECC covers bytes 512 to 518 as well as the
    // table. The nine check bytes then fill 519 to 527, the end of the sector.
    const Bytes e0 = Ecc519(p);
    std::copy(e0.begin(), e0.end(), p.begin() + 519);
    // 2048 blocks take exactly 512 bytes, so the second sector is used only above that. It has no
    // record, yet its seven bytes from 1040 on still enter the ECC as 0xFF, and the check bytes go
    // to 528 + 519 = 1047.
    if (blocks / 4 > 512) {
        const Bytes e1 = Ecc519(Bytes(p.begin() + 528, p.begin() + 1056));
        std::copy(e1.begin(), e1.end(), p.begin() + 1047);
    }
    return p;
}

// There is no step over the spare area here, so block numbers must stay below 2048; a larger one
// would overwrite the record or the ECC bytes.
Bytes Imx27Page(const std::vector<uint32_t>& bad, bool main) {
    Bytes p(kPage, 0xFF);
    for (uint32_t x : bad) p[x / 4] &= static_cast<uint8_t>(~(3u << (2 * (x % 4))));
    const uint8_t rec[2][6] = {{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF}, {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF}};
    std::copy(rec[main ? 0 : 1], rec[main ? 0 : 1] + 6, p.begin() + 512);
    // Table and record have separate codes in this layout. Main and mirror pages of one socket
    // therefore share these three bytes and differ only in the record and its own ECC, while in
    // 252's layout the record changes the sector's ECC.
    const uint32_t e = tblecc::make_ecc_512byte(std::span<const uint8_t, 512>(p.data(), 512));
    const uint32_t f = tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(p.data() + 512, 3));
    // Both codes are stored low byte first, three bytes at 518 and two at 521: a record ECC of
    // 0x1AA becomes 0xAA, 0x01.
    for (int n = 0; n < 3; ++n) p[518 + static_cast<size_t>(n)] = static_cast<uint8_t>(e >> (8 * n));
    for (int n = 0; n < 2; ++n) p[521 + static_cast<size_t>(n)] = static_cast<uint8_t>(f >> (8 * n));
    return p;
}

// ---------------------------------------------------------------- pages

TEST_F(ImxTable, TablePagesOfEachSocket) {
    struct Case {
        const char* name;
        uint32_t id;
        bool big;  // 4096 blocks of 4096 + 128 bytes
        bbmtest::SocketLists lists;
    };
    const Case cases[] = {
        {"252 no bad block", 252, false, {{}, {}, {}, {}}},
        {"252 bad 5 and 2046", 252, false, {{5, 2046}, {}, {7}, {}}},
        {"252 bad 2048 on 4096 blocks", 252, true, {{2048}, {}, {}, {3}}},
        {"270 no bad block", 270, false, {{}, {}, {}, {}}},
        {"270 bad 5 and 2000", 270, false, {{5, 2000}, {9}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BB_SCHEME_PARAMS p = P();
        uint32_t blocks = kD, pageBytes = kPage;
        if (c.big) {
            // The image grows with the device so that the last logical blocks still lie inside it.
            // Two pages per block keep the buffer near 35 MB.
            p.devBlocks = p.imgBlocks = blocks = 4096;
            p.pagesPerBlock = 2;
            p.mainAreaWords = 4096;
            pageBytes = 4096 + 128;
        }
        // The fill is neither 0xFF nor a table value, so image bytes leaking into a table page or
        // a blank page show up. The 64-bit factor comes first to keep the product from being
        // computed in 32 bits.
        Bytes img(uint64_t{blocks} * p.pagesPerBlock * pageBytes, 0x5A);
        Window(img);
        // 252 takes its table blocks from the last partition, so one must reach the device's end.
        // 270 reserves the last four blocks by itself and needs no such partition.
        const std::vector<Part> parts =
            c.id == 252 ? std::vector<Part>{{0, 99, 90}, {blocks - 8, blocks - 1, 4}} : std::vector<Part>{{0, 99, 90}};
        auto s = Make(c.id, QmpKeys(parts), p);
        const HostError e = Raised([&] {
            s->Initialize();
            EXPECT_FALSE(PowerUp(*s, c.lists, blocks));
        });
        ASSERT_EQ(e.Code(), 0u) << e.Message();
        // These are logical numbers. Even where block 2046 is bad on a socket, the mirror page is
        // requested as 2046; which physical block receives it is a matter of translation, tested
        // separately.
        for (const uint32_t block : {blocks - 1, blocks - 2}) {
            const bool main = block == blocks - 1;
            const Got g = Page(*s, block, 0);
            // SET hands out separate data per socket, needed because the tables differ; GANG is
            // one page for the whole group.
            EXPECT_EQ(g.mode, DATA_MODE_SET);
            for (uint32_t i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                const Bytes want =
                    c.id == 252 ? Imx25Page(c.lists[i], main, blocks, pageBytes) : Imx27Page(c.lists[i], main);
                EXPECT_EQ(Bytes(g.data[i], g.data[i] + pageBytes), want);
            }
            // Literal bytes are checked besides the model, so a mistake shared by model and scheme
            // in the bit order would still be caught.
            if (c.id == 252 && !c.lists[0].empty() && c.lists[0][0] == 5) {
                EXPECT_EQ(g.data[0][1], 0xF3);
                EXPECT_EQ(g.data[0][511], 0xCF);
            }
            if (c.big) {
                EXPECT_EQ(g.data[0][528], 0xFC);
            }
            // The other pages: all 0xFF (252), no data (270).
            const Got o = Page(*s, block, c.big ? 1 : 3);
            EXPECT_EQ(o.mode, DATA_MODE_GANG);
            if (c.id == 252) {
                ASSERT_NE(o.data[0], nullptr);
                EXPECT_EQ(Bytes(o.data[0], o.data[0] + pageBytes), Bytes(pageBytes, 0xFF));
            } else {
                EXPECT_EQ(o.data[0], nullptr);
            }
        }
        if (c.id == 270 && c.lists[0].empty()) {
            // The page buffers are the scheme's: each page read before the next.
            const Got g = Page(*s, kD - 1, 0);
            const Bytes mainRecord(g.data[0] + 512, g.data[0] + 523);
            const Got m = Page(*s, kD - 2, 0);
            // Bytes 512 to 522 hold six record bytes, the three ECC bytes of an empty table, all
            // 0xFF, and the two bytes of the record ECC.
            EXPECT_EQ(mainRecord,
                      (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x01}));
            EXPECT_EQ(Bytes(m.data[0] + 512, m.data[0] + 523),
                      (Bytes{0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x03}));
        }
    }
}

// ---------------------------------------------------------------- placement

TEST_F(ImxTable, TableBlocksPlacedPerSocket) {
    struct Case {
        const char* name;
        uint32_t id;
        std::vector<Part> parts;
        std::vector<uint32_t> bad;  // on socket index 0 (DUT 1, socket number 4)
        std::vector<std::pair<uint32_t, uint32_t>> map;
        std::vector<std::string> lines;
        std::vector<std::array<uint32_t, 2>> reports;  // address, expected
    };
    // Table blocks are placed from the top down over good blocks. With 2046 bad, logical 2047
    // stays, 2046 goes to 2045, 2045 to 2044 and 2044 to 2043. With the top five bad, the fourth
    // copy lands on 2039, below the partition's start of 2040, and the socket is reported. For 270
    // with 2045 and 2047 bad, the good reserved blocks 2046 and 2044 take the two copies; with
    // three bad only one copy finds a place.
    const Case cases[] = {
        {"252 bad 5 and 2046", 252, {{0, 99, 90}, {2040, 2047, 4}}, {5, 2046},
         {{2047, 2047}, {2046, 2045}, {2045, 2044}, {2044, 2043}}, {}, {}},
        {"252 top five bad, Length 4", 252, {{0, 99, 90}, {2040, 2047, 4}}, {2043, 2044, 2045, 2046, 2047},
         {{2047, 2042}, {2046, 2041}, {2045, 2040}, {2044, 2039}},
         {"Not enough blocks in part 1 on DUT4 \n", "Too many bad (5) blocks in part 1 on DUT4"},
         {{0, 1}, {5, 0x4444}, {5, 0x4444}, {5, 0x4444}, {5, 0x4444}}},
        {"270 -1 and -3 bad", 270, {{0, 99, 90}}, {kD - 3, kD - 1}, {{kD - 1, kD - 2}, {kD - 2, kD - 4}},
         {"SKT:4 BBT[0] mapped 2047 --> 2046, BBT[1] mapped 2046 --> 2044\n"}, {}},
        {"270 -1, -2, -3 bad", 270, {{0, 99, 90}}, {kD - 3, kD - 2, kD - 1}, {{kD - 1, kD - 4}},
         {"Too many bad (3) blocks in BBTs reserved blocks on DUT4"}, {{3, 0x5555}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The job set belongs to the host and not to the scheme, so it is restored before each
        // case.
        Host().SocketsInJobSet({1, 2, 3, 4});
        auto s = MakeInit(c.id, QmpKeys(c.parts));
        Mark();
        // The power-up is run step by step: hand in the bad lists, post them, then notify. Mark()
        // comes after Initialize, so only lines and reports of these steps are compared.
        bbmtest::ReportScan(*s, {c.bad, {}, {}, {}});
        s->PostBadBlockInfo();
        EXPECT_FALSE(s->BadBlocksReadNotify());
        for (const auto& [l, ph] : c.map) EXPECT_EQ(Translate(*s, l)[0], ph) << l;
        for (const auto& line : c.lines) EXPECT_TRUE(Logged(line)) << line;
        const auto reports = ReportsSinceMark();
        // The count is asserted, not just expected, because the loop indexes the case's list with
        // the same k.
        ASSERT_EQ(reports.size(), c.reports.size());
        for (size_t k = 0; k < reports.size(); ++k) {
            EXPECT_EQ(reports[k].op, READ);
            EXPECT_EQ(reports[k].rawMask, 1u);
            EXPECT_EQ(reports[k].address, c.reports[k][0]) << k;
            EXPECT_EQ(reports[k].expected, c.reports[k][1]) << k;
        }
    }
}

TEST_F(ImxTable, SettingsTheyRefuse) {
    struct Case {
        const char* name;
        uint32_t id;
        std::vector<Part> parts;
        int params;  // 0 this device, 1 16-bit, 2 512 + 16-byte pages
        uint32_t code;
        const char* message;
    };
    // 270 needs blocks D - 4 to D - 1 for itself, so a partition may end at 2043 but not at 2044.
    // Blocks 0 to 9 make a size of 10, which a Length of 11 exceeds. A 4096-block table takes 1024
    // bytes, two sectors, and cannot fit a 528-byte page.
    const Case cases[] = {
        {"270 last partition ends at D - 5", 270, {{0, 99, 90}, {100, kD - 5, 4}}, 0, 0, ""},
        {"270 last partition ends at D - 4", 270, {{0, 99, 90}, {100, kD - 4, 4}}, 0, 553,
         "There are no enough blocks for BBTs."},
        {"270 Length above Size", 270, {{0, 9, 11}}, 0, 553, "Partition length exceeds partition size."},
        {"270 16-bit, 1024-word main area", 270, {{0, 99, 90}}, 1, 553,
         "The table does not fit before its record: too many blocks for the main area."},
        {"252 Length above Size", 252, {{0, 9, 11}, {2040, 2047, 4}}, 0, 553, "Partition length exceeds part size."},
        {"252 4096 blocks of 528 bytes", 252, {{0, 99, 90}, {4088, 4095, 4}}, 2, 553,
         "Page too short for the table page."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Make is used without the initialising variant, so that Initialize runs inside Raised and
        // its error can be inspected.
        auto s = Make(c.id, QmpKeys(c.parts), c.params == 1 ? P16() : c.params == 2 ? PSmall() : P());
        const HostError e = Raised([&] { s->Initialize(); });
        EXPECT_EQ(e.Code(), c.code) << e.Message();
        EXPECT_EQ(e.Message(), c.message);
    }
    // More than 4096 blocks do not fit 252's two sectors.
    BB_SCHEME_PARAMS p = P();
    // Two sectors hold 2 * 512 * 4 = 4096 blocks. The partitions are valid for 8192 blocks, which
    // leaves the device size as the only reason to refuse.
    p.devBlocks = p.imgBlocks = 8192;
    p.pagesPerBlock = 2;
    auto s = Make(252, QmpKeys({{0, 99, 90}, {8184, 8191, 4}}), p);
    const HostError e = Raised([&] { s->Initialize(); });
    EXPECT_EQ(e.Code(), 553u);
    EXPECT_EQ(e.Message(), "Device too large for the table page: at most 4096 blocks.");
}

TEST_F(ImxTable, Imx27SelectsItsTableBlocksAndPreProgramsThem) {
    auto s = MakeInit(270, QmpKeys({{0, 9, 4}, {10, 99, 8}}));
    // Only the first Length blocks of a partition are programmed: 0 to 3 and 10 to 17. Blocks 4
    // and 18 are spares, and of the four reserved blocks just the two table copies are selected.
    for (uint32_t b : {0u, 3u, 10u, 17u, kD - 1, kD - 2}) EXPECT_TRUE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    for (uint32_t b : {4u, 18u, kD - 3, kD - 4}) EXPECT_FALSE(Host().BlockSelected(BLOCK_LIST_PROGRAM, b)) << b;
    EXPECT_FALSE(PowerUp(*s, {{kD - 1}, {}, {}, {}}));
    EXPECT_EQ(s->GetNumBlocksPreProg(), 2);
    Mark();
    uint32_t phys[4];
    EXPECT_EQ(s->GetPreProgBlock(0, phys), kD - 1);
    // The return value is the logical block, while phys gives the place per socket index. With
    // 2047 bad on index 0, main moves to 2046 and pushes the mirror to 2045 there; index 1 keeps
    // main on 2047.
    EXPECT_EQ(phys[0], kD - 2);
    EXPECT_EQ(phys[1], kD - 1);
    EXPECT_EQ(s->GetPreProgBlock(1, phys), kD - 2);
    EXPECT_EQ(phys[0], kD - 3);
    EXPECT_TRUE(Logged("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2047 "));
}

// ---------------------------------------------------------------- read-back

TEST_F(ImxTable, ReadBackMergesAndFailsFreshDevices) {
    const Bytes main5 = Imx25Page({5, 100}, true, kD, kPage), mainNone = Imx25Page({}, true, kD, kPage);
    const Bytes mirror = Imx25Page({7}, false, kD, kPage);
    auto s = MakeInit(252, QmpKeys({{0, 99, 90}, {2040, 2047, 4}}));
    // First power-up: tables on DUT 1 and 3 (main on 2047), DUT 2 and 4 fresh.
    std::array<std::array<Bytes, 4>, 4> pages{};
    pages[3][0] = main5;
    pages[3][2] = mainNone;
    pages[2][1] = mirror;  // a mirror record is not taken by 252
    std::vector<uint8_t> info;
    Host().SocketsInJobSet({1, 2, 3, 4});
    Mark();
    EXPECT_EQ(Scan(*s, pages, info), 1);
    // Blocks 5 and 100 come from index 0's table alone, hence the mask 1. Block 7, listed only in
    // the mirror, must stay 0.
    std::vector<uint8_t> want(kD, 0);
    want[5] = want[100] = 1;
    EXPECT_EQ(info, want);
    auto reports = ReportsSinceMark();
    ASSERT_EQ(reports.size(), 2u);
    // Tables were found on indexes 0 and 2, so the sockets failed as fresh are index 1 (mask 2)
    // and index 3 (mask 8).
    EXPECT_EQ(reports[0].rawMask, 2u);
    EXPECT_EQ(reports[1].rawMask, 8u);
    for (const auto& r : reports) {
        EXPECT_EQ(r.address, 0x4242u);
        EXPECT_EQ(r.expected, 1u);
    }
    EXPECT_TRUE(Logged("Fresh and Reprogram devices are mixed 3"));
    s->NewDevicesNotify();

    // Second power-up of the same object: socket 2 (DUT 3) now holds a
    // fresh device; it is judged afresh and reported.
    Host().SocketsInJobSet({1, 2, 3, 4});
    // Clearing first matters: the table left on index 2 from the first scan would hide the fresh
    // device this round is about.
    pages = {};
    pages[3][0] = main5;
    pages[3][1] = mainNone;
    pages[3][3] = mainNone;
    Mark();
    EXPECT_EQ(Scan(*s, pages, info), 1);
    reports = ReportsSinceMark();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rawMask, 4u);
    EXPECT_EQ(reports[0].address, 0x4242u);
    s->NewDevicesNotify();

    // No table anywhere: 0, nothing reported.
    Host().SocketsInJobSet({1, 2, 3, 4});
    Mark();
    EXPECT_EQ(Scan(*s, {}, info), 0);
    // A job of only fresh devices is no mixture, so no socket may be failed.
    EXPECT_TRUE(ReportsSinceMark().empty());
}

TEST_F(ImxTable, TableMarkingItsOwnBlock) {
    struct Case {
        uint32_t id;
        const char* debug;  // "" key missing
        bool erase, program;  // the lists of logical D - 1 (270) or the block (252) afterwards
        const char* line;
    };
    const Case cases[] = {
        {252, "", true, true, ""},
        {270, "0", false, false, ""},
        {270, "1", false, false, "BBmark found: s:1 b:2047 i:3, Disabling Erase & Program for BBTABLE block."},
        {270, "2", true, true, "BBmark found: s:1 b:2047 i:3, Enabling Erase & Program for BBTABLE block."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " debug " + c.debug);
        // A debug level left by the previous case would otherwise reach the next, including the
        // 252 row that expects the key to be missing.
        Host().Features().Erase("Debug Messages in Eventlog");
        Host().BlockListsReset(kD);
        Host().SocketsInJobSet({1});
        const std::vector<Part> parts =
            c.id == 252 ? std::vector<Part>{{0, 99, 90}, {2040, 2047, 4}} : std::vector<Part>{{0, 99, 90}};
        auto s = MakeInit(c.id, QmpKeys(parts));
        // The key is set after Initialize, so the level has to take effect as late as the scan.
        if (c.debug[0] != 0) Host().Features().Set("Debug Messages in Eventlog", c.debug);
        // The lists start opposite to what levels 1 and 2 should produce: selected before the
        // level that disables, deselected before the one that enables. For level 0 they start
        // deselected and must stay so.
        Host().BlockSelectSet(BLOCK_LIST_ERASE, kD - 1, c.id == 270 && c.debug[0] == '1');
        Host().BlockSelectSet(BLOCK_LIST_PROGRAM, kD - 1, c.id == 270 && c.debug[0] == '1');
        Host().BlockSelectCommit();
        const Bytes own = c.id == 252 ? Imx25Page({kD - 1, 9}, true, kD, kPage) : Imx27Page({kD - 1, 9}, true);
        std::array<std::array<Bytes, 4>, 4> pages{};
        pages[3][3] = own;  // DUT 4 = socket 1
        std::vector<uint8_t> info;
        Mark();
        EXPECT_EQ(Scan(*s, pages, info), 1);
        // The table lists its own block 2047 and block 9. Only block 9 is merged, with mask 8 for
        // socket index 3.
        EXPECT_EQ(info[kD - 1], 0);  // not merged
        EXPECT_EQ(info[9], 8);
        EXPECT_EQ(Host().BlockSelected(BLOCK_LIST_ERASE, kD - 1), c.erase);
        EXPECT_EQ(Host().BlockSelected(BLOCK_LIST_PROGRAM, kD - 1), c.program);
        if (c.line[0] != 0) {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

// 270 stops the scan once every active socket showed a table; a mirror is
// taken only by a socket without one yet.
TEST_F(ImxTable, Imx27ScanStopsWhenEverySocketHasATable) {
    auto s = MakeInit(270, QmpKeys({{0, 99, 90}}));
    Host().SocketsInJobSet({1, 2});  // DUT 4 and DUT 3
    std::array<std::array<Bytes, 4>, 4> pages{};
    pages[1][3] = Imx27Page({11}, false);  // D - 3: DUT 4's mirror
    pages[2][2] = Imx27Page({12}, false);  // D - 2: DUT 3's mirror
    pages[2][3] = Imx27Page({13}, false);  // a second mirror on DUT 4: not taken
    pages[3][2] = Imx27Page({14}, true);   // never read
    std::vector<uint8_t> info;
    std::vector<int> answers;
    Mark();
    EXPECT_EQ(Scan(*s, pages, info, &answers), 1);
    // Block 2044 is blank, so the scan goes on; 2045 serves index 3 but index 2 still lacks a
    // table; 2046 serves index 2, both active sockets are covered and the answer is 0.
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(info[11], 8);
    EXPECT_EQ(info[12], 4);
    EXPECT_EQ(info[13], 0);
    EXPECT_EQ(info[14], 0);
    EXPECT_TRUE(Logged("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"));
}

// The debug level belongs to each object: the first one's never reaches
// the second.
TEST_F(ImxTable, TwoImx27ObjectsKeepTheirOwnDebugLevel) {
    const Settings keys = QmpKeys({{0, 99, 90}});
    // The order is essential: the object with the level comes first, so a level kept outside the
    // object would make the second one log the heading too.
    for (const char* level : {"1", ""}) {
        SCOPED_TRACE(level);
        Host().Features().Erase("Debug Messages in Eventlog");
        if (level[0] != 0) Host().Features().Set("Debug Messages in Eventlog", level);
        Host().SocketsInJobSet({1, 2, 3, 4});
        auto s = MakeInit(270, keys);
        Mark();
        EXPECT_FALSE(PowerUp(*s, {{}, {}, {}, {}}));
        EXPECT_EQ(Logged("Skt P StartB EndB Size BB"), level[0] != 0);
    }
}

}  // namespace
