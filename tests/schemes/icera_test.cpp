// The ICERA boot layout schemes (152, 240): their codes against the
// layouts' vectors and a bit-level model written from each definition; the
// settings they refuse and the budgets they derive; the header and bitmap
// pages and the per-area reports in whole jobs through the job runner.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "schemes/controller_ecc/IceraLayout.h"
#include "support/icera_model.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using namespace iceramodel;

// Checks the boot layout codes against fixed vectors and a bit-level model, then runs whole
// programming jobs for schemes 152 and 240 and inspects what they left behind. The code test calls
// the layout routines directly. Each job test builds a bench and sets keys, image and factory bad
// blocks before Run, because the scheme is initialised inside it. Results then come from the
// operation records, the socket failures, the log and the pages of the simulated devices.
TEST(IceraCodes, VectorsAndTheDefinitions) {
    struct Row {
        const char* name;
        Bytes piece;
        uint32_t code16;
    };
    // Each of these pieces has a single bit set, so its code is the contribution of that one bit.
    // The second bit sits in the last byte, 527, where a loop stopping one byte early would miss
    // it and return 0.
    Bytes five(528, 0x00), last(528, 0x00);
    five[5] = 0x01;
    last[527] = 0x80;
    const Row rows[] = {
        {"528 bytes 0x00", Bytes(528, 0x00), 0},
        {"528 bytes 0xFF", Bytes(528, 0xFF), 0},
        {"byte 5 = 0x01", five, 0x5D},
        {"byte 527 = 0x80", last, 0x20F3},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(icera::mphalnand_ECCCalculate(r.piece), r.code16) << r.name;
        EXPECT_EQ(Code16(r.piece.data(), 528), r.code16) << r.name << " (model)";
    }
    EXPECT_EQ(icera::CalculateChecksumI4(Bytes(56, 0x00)), 0xFFFFFFFFu);
    EXPECT_EQ(icera::CalculateChecksumI4(Bytes(56, 0xFF)), 0xFFFF0000u);

    struct BchRow {
        const char* name;
        Bytes piece;
        Bytes code;
    };
    const BchRow bch[] = {
        {"528 bytes 0xFF", Bytes(528, 0xFF), {0xF8, 0x1F, 0x48, 0x9E, 0xF8, 0x77, 0x0C, 0x00}},
        {"520 bytes 0xFF", Bytes(520, 0xFF), {0xB5, 0x1F, 0x3D, 0x12, 0x0A, 0x4C, 0x05, 0x00}},
        {"528 bytes 0x00", Bytes(528, 0x00), Bytes(8, 0x00)},
    };
    for (const BchRow& r : bch) {
        // Filled with 0xAA, which occurs in no expected code, so that a parity byte the routine
        // leaves unwritten shows up as a difference.
        Bytes got(8, 0xAA);
        icera::CalculateParity(r.piece, std::span<uint8_t, 8>(got.data(), 8));
        EXPECT_EQ(got, r.code) << r.name;
        EXPECT_EQ(Bch4(r.piece.data(), static_cast<uint32_t>(r.piece.size())), r.code) << r.name << " (model)";
    }
    // Random pieces and groups: the routines agree with the models.
    std::mt19937 rng(152);
    // Even n takes a 528-byte piece and odd n a 520-byte one, eight of each. The generator starts
    // from a fixed seed, so a failing piece comes back on the next run.
    for (int n = 0; n < 16; ++n) {
        Bytes piece(n % 2 == 0 ? 528 : 520);
        for (auto& v : piece) v = static_cast<uint8_t>(rng());
        if (piece.size() == 528) {
            EXPECT_EQ(icera::mphalnand_ECCCalculate(piece), Code16(piece.data(), 528));
        }
        Bytes got(8);
        icera::CalculateParity(piece, std::span<uint8_t, 8>(got.data(), 8));
        EXPECT_EQ(got, Bch4(piece.data(), static_cast<uint32_t>(piece.size())));
        EXPECT_EQ(icera::CalculateChecksumI4(std::span<const uint8_t>(piece.data(), 56)), Checksum(piece.data(), 56));
    }
}

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
    const char* refused;  // nullptr: accepted
};

TEST(IceraSettings, RefusalsAndAcceptedBudgets) {
    // Some rows stand on both sides of a limit: 3 bad header blocks are refused and 2 accepted.
    // Partition 2 at block 100 is refused with partition 1 at its default length and accepted once
    // that length is 50.
    const Case cases[] = {
        {"defaults", {}, nullptr},
        {"three bad header blocks allowed of four", {{"ICERA: Max BB in Header Area", "3"}},
         "Too many BB allowed in header area!"},
        {"two allowed", {{"ICERA: Max BB in Header Area", "2"}}, nullptr},
        {"no header copy", {{"ICERA: Header Copies", "0"}}, "ICERA: Header Copies must be at least 1."},
        {"file system inside the boot copies", {{"ICERA: Filesystem Start Block", "7"}}, "Filesystem start block error"},
        {"partition 1 without its blocks before partition 2",
         {{"ICERA: Filesystem 2nd Partition Start Block", "100"}},
         "FS partition settings overlapped!"},
        {"partition 2 after partition 1's data",
         {{"ICERA: Filesystem 1st Partition Blocks", "50"}, {"ICERA: Filesystem 2nd Partition Start Block", "100"}},
         nullptr},
        {"partition 2 start not above partition 1's: unused", {{"ICERA: Filesystem 2nd Partition Start Block", "16"}},
         nullptr},
    };
    for (uint32_t id : {152u, 240u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.name);
            Bench b;
            b.Set("Bad block handling type", std::to_string(id));
            for (const auto& [k, v] : c.keys) b.Set(k, v);
            b.Host().ImageSet(bench::PatternImage(20));
            b.Run({"program"});
            // Settings are judged while the scheme initialises, which is recorded as an operation
            // of its own although the job asks for program.
            const hostsim::OperationRecord* init = b.Op("initialize");
            ASSERT_NE(init, nullptr);
            if (c.refused == nullptr) {
                // The message is read only when the expectation fails, that is when an error is
                // present, so an empty optional is not dereferenced.
                EXPECT_FALSE(init->error.has_value()) << init->error->message;
                EXPECT_TRUE(b.result.OperationsPassed()) << b.result.problem;
                continue;
            }
            ASSERT_TRUE(init->error.has_value());
            EXPECT_EQ(init->error->code, 553u);
            EXPECT_EQ(init->error->message, c.refused);
        }
    }
}

const hostsim::Failure* FirstFailure(Bench& b, uint32_t s) {
    const auto& f = b.Host().Socket(s).failures;
    return f.empty() ? nullptr : &f.front();
}
// A page the simulated device holds no data for comes back as 2176 bytes of 0xFF, so callers can
// compare unwritten and written pages alike.
Bytes Stored(const nandsim::SimNand& dev, uint32_t block, uint32_t page) {
    const uint8_t* p = dev.Page(block, page);
    return p == nullptr ? Bytes(2176, 0xFF) : Bytes(p, p + 2176);
}

// The bitmap of bad blocks 3 and 8 (a bad header block allowed), and a
// socket with bad blocks 0 and 9: the framework's block-0 line, then the
// header-area line, and no boot or partition line.
TEST(IceraJobs, BitmapBytesAndTheHeaderAreaReport) {
    for (uint32_t id : {152u, 240u}) {
        SCOPED_TRACE(id);
        Bench b;
        b.Set("Bad block handling type", std::to_string(id));
        // One bad header block is allowed, so block 3 on socket 1 and block 0 on socket 2 both
        // stay within the budget.
        b.Set("ICERA: Max BB in Header Area", "1");
        const Bytes img = bench::PatternImage(20);
        b.Host().ImageSet(img);
        for (uint32_t blk : {3u, 8u}) b.P().Device(1).FactoryBadSet(blk);
        for (uint32_t blk : {0u, 9u}) b.P().Device(2).FactoryBadSet(blk);
        b.Run({"program", "verify"});
        EXPECT_EQ(b.Host().Socket(1).failuresTotal, 0u);
        const Layout l{.bch = id == 240};
        // The bitmap has one bit per block, lowest bit first: block 3 is bit 3 of byte 0, 0x08,
        // and block 8 is bit 0 of byte 1, 0x01.
        const Bytes bitmap = Stored(b.P().Device(1), 0, 1);
        EXPECT_EQ(bitmap[0], 0x08);
        EXPECT_EQ(bitmap[1], 0x01);
        EXPECT_EQ(bitmap, BitmapPage(l, 2176, {3, 8}));
        for (uint32_t h = 0; h < 3; ++h)
            EXPECT_EQ(Stored(b.P().Device(1), h, 0), HeaderPage(l, img.data() + uint64_t{h} * 64 * 2176, 2176, h, {3, 8}))
                << h;
        // The bad header block 3 is left unwritten on socket 1.
        EXPECT_EQ(Stored(b.P().Device(1), 3, 2), Bytes(2176, 0xFF));
        // Block 3 is good on socket 3, which gets image page 3 * 64 + 2 = 194 there, so the block
        // is left out per socket and not for the whole job.
        EXPECT_EQ(Stored(b.P().Device(3), 3, 2), Bytes(img.begin() + (3 * 64 + 2) * 2176, img.begin() + (3 * 64 + 3) * 2176));
        EXPECT_TRUE(b.Logged("Block 0 is bad on Skt2"));
        EXPECT_FALSE(b.Logged("within header copy area"));
        EXPECT_EQ(b.Log("within boot code copy area").size(), 0u);
        EXPECT_EQ(b.Log("within FS partition").size(), 0u);
        ASSERT_NE(FirstFailure(b, 2), nullptr);
        EXPECT_EQ(FirstFailure(b, 2)->op, READ);
        EXPECT_EQ(b.Host().Socket(2).failuresTotal, 1u);
    }
}

// With the default budget of 0, bad block 0 alone is one too many. Block 9 is bad as well but lies
// outside the header copies, hence the count of 1 in the message.
TEST(IceraJobs, DefaultBudgetsReportTheHeaderAreaOnly) {
    Bench b;
    b.Set("Bad block handling type", "152");
    b.Host().ImageSet(bench::PatternImage(20));
    for (uint32_t blk : {0u, 9u}) b.P().Device(2).FactoryBadSet(blk);
    b.Run({"program"});
    EXPECT_TRUE(b.Logged("Block 0 is bad on Skt2"));
    EXPECT_TRUE(b.Logged("There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed\n"));
    EXPECT_EQ(b.Log("within boot code copy area").size(), 0u);
    EXPECT_EQ(b.Log("within FS partition").size(), 0u);
    for (uint32_t s : {1u, 3u, 4u}) EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
}

}  // namespace
