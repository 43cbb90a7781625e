// The partition schemes in whole jobs on the simulated programmer (the job
// runner nandhost drives): what lands on each socket's device against a
// model of the scheme's layout built here, the socket that fails at
// power-up, reads back into a window, refused settings that program
// nothing, a host that answers every failure with stop, the image mark
// check, and failed host allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/partition_settings_rows.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using parttest::BlockPart;
using parttest::Settings;

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2176;
constexpr uint32_t kImageBlocks = 48;
constexpr uint32_t kDevBlocks = 2048;

using BadSet = std::set<uint32_t>;
// Factory bad blocks per socket 1..4: none; two inside partition 1; one on a
// partition boundary and one in the last partition; three in partition 2,
// one more than its spare blocks.
const BadSet kBad[5] = {{}, {}, {3, 6}, {13, 28}, {14, 15, 16}};

// Partitions in device blocks: 1..12 with 8 data blocks, 13..24 with 10 (the
// one with little spare), 25..40 with 12.
struct Span {
    uint32_t start, end, length;
};
const std::vector<Span> kParts{{1, 12, 8}, {13, 24, 10}, {25, 40, 12}};

// An image whose every page is a pattern of (block, page), except the spare
// bytes the mark tables name (0, 5 and 53), which stay 0xFF.
std::vector<uint8_t> Image() {
    std::vector<uint8_t> img(uint64_t{kImageBlocks} * kPages * kPageBytes);
    uint32_t x = 0x2468ACE1;
    for (auto& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    for (uint64_t p = 0; p < uint64_t{kImageBlocks} * kPages; ++p)
        for (uint32_t col : {2048u, 2053u, 2101u}) img[p * kPageBytes + col] = 0xFF;
    return img;
}

const std::vector<uint8_t>& TheImage() {
    static const std::vector<uint8_t> img = Image();
    return img;
}

// Device block -> the image block whose pages it holds.
using Placement = std::map<uint32_t, uint32_t>;

// The (j + 1)-th block from `from` that is not bad.
uint32_t Good(const BadSet& bad, uint32_t from, uint32_t j) {
    for (uint32_t b = from;; ++b) {
        if (bad.count(b)) continue;
        if (j-- == 0) return b;
    }
}

// Image block start + d + j of each partition on the (j + 1)-th good block from Start.
void SkipParts(Placement& at, const BadSet& bad, const std::vector<Span>& parts, uint32_t d = 0) {
    for (const Span& p : parts)
        for (uint32_t j = 0; j < p.length; ++j) at[Good(bad, p.start, j)] = p.start + d + j;
}

Placement QmpModel(const BadSet& bad) {
    Placement at;
    SkipParts(at, bad, kParts);
    return at;
}

Placement V21Model(const BadSet& bad) {
    Placement at;
    SkipParts(at, bad, kParts, 1);
    return at;
}

// Partition 0 block for block (a bad block leaves its image block out),
// the others as 115.
Placement L300Model(const BadSet& bad) {
    Placement at;
    const Span& p0 = kParts[0];
    for (uint32_t j = 0; j < p0.length; ++j)
        if (!bad.count(p0.start + j)) at[p0.start + j] = p0.start + 1 + j;
    SkipParts(at, bad, {kParts[1], kParts[2]}, 1);
    return at;
}

// Partition 1's blocks up to End - 1 get copies of image block 0.
Placement OmapModel(const BadSet& bad) {
    Placement at;
    const Span& p1 = kParts[0];
    for (uint32_t j = 0; j < p1.end - p1.start; ++j) at[Good(bad, p1.start, j)] = 0;
    SkipParts(at, bad, {kParts[1], kParts[2]});
    return at;
}

// Partition 1 keeps its padding: all of Start .. End from the image, as far
// as it fits inside End.
Placement NoOmapModel(const BadSet& bad) {
    Placement at;
    const Span& p1 = kParts[0];
    for (uint32_t j = 0; j <= p1.end - p1.start; ++j) {
        const uint32_t d = Good(bad, p1.start, j);
        if (d <= p1.end) at[d] = p1.start + j;
    }
    SkipParts(at, bad, {kParts[1], kParts[2]});
    return at;
}

// The range 27..30 of partition 3 mapped in pairs of good blocks.
constexpr uint32_t kPairFirst = 27, kPairLast = 30;
Placement V21SmpModel(const BadSet& bad) {
    Placement at;
    SkipParts(at, bad, {kParts[0], kParts[1]});
    const Span& p = kParts[2];
    uint32_t c = p.start;
    for (uint32_t l = p.start; l < p.start + p.length;) {
        if (l >= kPairFirst && l + 1 <= kPairLast) {
            while (bad.count(c) || bad.count(c + 1)) c += 2;
            at[c] = l;
            at[c + 1] = l + 1;
            c += 2;
            l += 2;
            continue;
        }
        while (bad.count(c)) ++c;
        at[c++] = l++;
    }
    return at;
}

// Boot/code size 14, image start 16, device start 16: the boot/code
// partition from block 0, the file-system region from block 16.
constexpr uint32_t kEfsBoot = 14, kEfsStart = 16;
Placement EfsModel(const BadSet& bad) {
    Placement at;
    for (uint32_t j = 0; j < kEfsBoot; ++j) at[Good(bad, 0, j)] = j;
    for (uint32_t j = 0; kEfsStart + j < kImageBlocks; ++j) at[Good(bad, kEfsStart, j)] = kEfsStart + j;
    return at;
}

struct SchemeCase {
    uint32_t id;
    Settings settings;
    Placement (*model)(const BadSet&);
    std::map<uint32_t, std::string> failing;  // socket -> its line
    uint32_t commits;
    bool zeroFill = false;  // also: its devices mark bad blocks where its table looks (spare bytes 0 and 53)
};

Settings QmpSettings() {
    std::vector<parttest::Part> parts;
    for (const Span& p : kParts) parts.push_back({p.start, p.end, p.length});
    return parttest::QmpKeys(parts);
}

Settings V21Settings() {
    std::vector<parttest::Part> parts;
    for (const Span& p : kParts) parts.push_back({p.start, p.end, p.length});
    return parttest::V21(3, parttest::kBlockWords, parts);
}

Settings SmpSettings(bool range = false) {
    std::vector<parttest::Part> parts;
    for (const Span& p : kParts) parts.push_back(BlockPart(p.start, p.end, p.length));
    Settings s = parttest::SmpKeys(parts);
    if (range) {
        s.emplace_back("SWP: Special Range Start Block", std::to_string(kPairFirst));
        s.emplace_back("SWP: Special Range End Block", std::to_string(kPairLast));
    }
    return s;
}

const Settings kEfsSettings{{"EFS: Boot/Code Partition Size", std::to_string(kEfsBoot)},
                            {"EFS: Image Start block", std::to_string(kEfsStart)},
                            {"EFS: Device Start block", std::to_string(kEfsStart)}};

const std::vector<SchemeCase>& Cases() {
    const std::string skt = "Not enough blocks in partition 1 on SKT 4 \n";
    const std::string dut = "Not enough blocks in partition 1 on DUT4 \n";
    static const std::vector<SchemeCase> cases = {
        {26, QmpSettings(), QmpModel, {{4, skt}}, 16},
        {256, QmpSettings(), QmpModel, {{4, skt}}, 16},
        {167, QmpSettings(), QmpModel, {{4, skt}}, 16},
        {116, QmpSettings(), QmpModel, {{4, dut}}, 0},
        {114, QmpSettings(), QmpModel, {{4, dut}}, 0},
        {129, QmpSettings(), QmpModel, {{4, dut}}, 0, true},
        {115, V21Settings(), V21Model, {{4, dut}}, 1},
        {266, V21Settings(), V21Model, {{4, dut}}, 1},
        {182, V21Settings(), L300Model, {{4, dut}}, 1},
        {66, SmpSettings(), QmpModel, {{4, dut}}, 1},
        // Partition 1 holds one bad block only: socket 2's two fail it.
        {120, SmpSettings(), OmapModel, {{2, "Not enough blocks in partition 0 on DUT2 \n"}, {4, dut}}, 1},
        {149, SmpSettings(), NoOmapModel, {{4, dut}}, 1},
        {215, SmpSettings(true), V21SmpModel, {{4, dut}}, 1},
        {9, kEfsSettings, EfsModel, {{4, "Device FS Start block is bad on DUT 4."}}, 0},
        {56, kEfsSettings, EfsModel, {{4, "Reserved block array too small, need:3 blocks on DUT4 \n"}}, 0},
        {43, kEfsSettings, EfsModel,
         {{4, "There are too many bad blocks before the FS start on the device need:2 blocks of padding on DUT4 \n"}},
         0},
    };
    return cases;
}

// NFC MPF's table calls a block good when either spare byte 0 or 53 is
// erased, so its devices carry the factory mark in both.
void FactoryBadNfc(nandsim::SimNand& dev, uint32_t blk) {
    dev.FactoryBadFlagSet(blk);
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    page[2048] = 0x00;
    page[2101] = 0x00;
    for (uint32_t p = 0; p < 2; ++p) dev.PageLoad(blk, p, page.data());
}

void Prepare(Bench& b, const SchemeCase& c) {
    for (uint32_t s = 1; s <= 4; ++s) {
        for (uint32_t blk : kBad[s]) {
            if (c.zeroFill)
                FactoryBadNfc(b.P().Device(s), blk);
            else
                b.P().Device(s).FactoryBadSet(blk);
        }
    }
    b.Set("Bad block handling type", std::to_string(c.id));
    for (const auto& [k, v] : c.settings) b.Set(k, v);
    b.Host().ImageSet(TheImage());
}

bool Erased(const uint8_t* page) { return page == nullptr; }

bool AllFF(const uint8_t* p) {
    return std::all_of(p, p + kPageBytes, [](uint8_t v) { return v == 0xFF; });
}

// Every device block holds what the placement puts there, or nothing; bad
// blocks keep their factory state, or zeros in pages 0 and 1 when filled.
void ExpectDevice(Bench& b, uint32_t socket, const Placement& at, bool zeroFill) {
    const auto& dev = b.P().Device(socket);
    const auto& img = TheImage();
    for (uint32_t blk = 0; blk < kDevBlocks; ++blk) {
        const auto it = at.find(blk);
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            if (it != at.end()) {
                const uint8_t* want = img.data() + (uint64_t{it->second} * kPages + p) * kPageBytes;
                if (got == nullptr) {
                    ASSERT_TRUE(AllFF(want)) << "socket " << socket << " block " << blk << " page " << p << " missing";
                } else {
                    ASSERT_EQ(std::memcmp(got, want, kPageBytes), 0)
                        << "socket " << socket << " block " << blk << " page " << p << " holds image block "
                        << it->second << "?";
                }
            } else if (kBad[socket].count(blk)) {
                if (zeroFill && p < 2) {
                    ASSERT_NE(got, nullptr) << "socket " << socket << " bad block " << blk;
                    ASSERT_TRUE(std::all_of(got, got + kPageBytes, [](uint8_t v) { return v == 0; }))
                        << "socket " << socket << " bad block " << blk << " page " << p;
                }
            } else {
                ASSERT_TRUE(Erased(got)) << "socket " << socket << " block " << blk << " page " << p << " written";
            }
        }
    }
}

// A device nothing was written to: factory marks only.
void ExpectUntouched(Bench& b, uint32_t socket) {
    const auto& dev = b.P().Device(socket);
    for (uint32_t blk = 0; blk < kDevBlocks; ++blk) {
        if (kBad[socket].count(blk)) continue;
        for (uint32_t p = 0; p < kPages; ++p)
            ASSERT_TRUE(Erased(dev.Page(blk, p))) << "socket " << socket << " block " << blk << " page " << p;
    }
}

TEST(PartitionJobs, ProgramVerifyPlacesEverySocketAndFailsTheShortOne) {
    for (const SchemeCase& c : Cases()) {
        SCOPED_TRACE("scheme " + std::to_string(c.id));
        Bench b;
        Prepare(b, c);
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        EXPECT_EQ(b.Host().Commits(), c.commits);
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b.Host().Socket(s);
            const auto f = c.failing.find(s);
            if (f == c.failing.end()) {
                EXPECT_EQ(rec.failuresTotal, 0u);
                ExpectDevice(b, s, c.model(kBad[s]), c.zeroFill);
                continue;
            }
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            EXPECT_EQ(rec.failures[0].address, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1);
            EXPECT_TRUE(b.Logged(f->second)) << f->second;
            ExpectUntouched(b, s);
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// Reading a socket with bad blocks back into a window of 0xA5: every place
// with a block on that socket holds what the device holds there (padding
// read back erased), every place without one keeps 0xA5.
TEST(PartitionJobs, ReadBackLeavesPlacesWithoutABlockUnread) {
    for (uint32_t id : {149u, 182u, 115u}) {
        SCOPED_TRACE(id);
        const SchemeCase* c = nullptr;
        for (const SchemeCase& k : Cases())
            if (k.id == id) c = &k;
        ASSERT_NE(c, nullptr);
        Bench b;
        Prepare(b, *c);
        b.Run({"program"});
        ASSERT_TRUE(b.result.OperationsPassed());
        b.Host().ImageSet(std::vector<uint8_t>(uint64_t{kImageBlocks} * kPages * kPageBytes, 0xA5));
        b.Host().SocketsInJobSet({2});
        b.Run({"read"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        const auto& w = b.result.readWindow;
        ASSERT_GE(w.size(), uint64_t{kImageBlocks} * kPages * kPageBytes);
        // Where the scheme puts each image block on socket 2, padding included.
        std::map<uint32_t, int64_t> where;
        const BadSet& bad = kBad[2];
        if (id == 149) {
            for (uint32_t j = 0; j <= kParts[0].end - kParts[0].start; ++j) {
                const uint32_t d = Good(bad, kParts[0].start, j);
                where[kParts[0].start + j] = d <= kParts[0].end ? int64_t{d} : -1;
            }
            for (const Span& p : {kParts[1], kParts[2]})
                for (uint32_t j = 0; j <= p.end - p.start; ++j) where[p.start + j] = Good(bad, p.start, j);
        } else {
            // One block of data offset: image block Start .. End of each partition.
            for (uint32_t n = 0; n < kParts.size(); ++n) {
                const Span& p = kParts[n];
                for (uint32_t l = p.start; l <= p.end; ++l) {
                    if (id == 182 && n == 0) {
                        where[l] = l == p.end || bad.count(l - 1) ? -1 : int64_t{l} - 1;
                    } else {
                        where[l] = l == p.start ? int64_t{l} - 1 : int64_t{Good(bad, p.start, l - p.start - 1)};
                    }
                }
            }
        }
        const auto& dev = b.P().Device(2);
        for (uint32_t l = 0; l < kImageBlocks; ++l) {
            const auto it = where.find(l);
            const int64_t d = it == where.end() ? -1 : it->second;
            for (uint32_t p = 0; p < kPages; ++p) {
                const uint8_t* got = w.data() + (uint64_t{l} * kPages + p) * kPageBytes;
                if (d < 0) {
                    ASSERT_TRUE(std::all_of(got, got + kPageBytes, [](uint8_t v) { return v == 0xA5; }))
                        << "image block " << l << " page " << p << " was read";
                    continue;
                }
                const uint8_t* held = dev.Page(static_cast<uint32_t>(d), p);
                if (held == nullptr) {
                    ASSERT_TRUE(AllFF(got)) << "image block " << l << " page " << p << " from erased block " << d;
                } else {
                    ASSERT_EQ(std::memcmp(got, held, kPageBytes), 0) << "image block " << l << " page " << p;
                }
            }
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// Settings a scheme refuses stop the job at Initialize: nothing is written.
TEST(PartitionJobs, RefusedSettingsProgramNothing) {
    for (const parttest::Row& r : parttest::RefusedRows()) {
        SCOPED_TRACE(std::to_string(r.id) + ": " + r.name);
        Bench b;
        for (uint32_t blk : kBad[2]) b.P().Device(2).FactoryBadSet(blk);
        b.Set("Bad block handling type", std::to_string(r.id));
        for (const auto& [k, v] : parttest::Base(r.family)) b.Set(k, v);
        for (const auto& [k, v] : r.change) {
            if (v.empty())
                b.Host().Features().Erase(k);
            else
                b.Set(k, v);
        }
        b.Host().ImageSet(TheImage());
        b.Run({"program", "verify"});
        const hostsim::OperationRecord* init = b.Op("initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->error.has_value());
        EXPECT_EQ(init->error->code, r.code);
        EXPECT_EQ(init->error->message, r.text);
        EXPECT_EQ(b.Op("program"), nullptr);
        for (uint32_t s = 1; s <= 4; ++s) ExpectUntouched(b, s);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// "SMP Partition Number" 0 on 66 and 215: every block leaves the program
// list, the job passes and writes nothing.
TEST(PartitionJobs, SmpCountZeroProgramsNothing) {
    for (uint32_t id : {66u, 215u}) {
        SCOPED_TRACE(id);
        Bench b;
        b.Set("Bad block handling type", std::to_string(id));
        b.Set("SMP Partition Number", "0");
        b.Host().ImageSet(TheImage());
        b.Run({"program", "verify"});
        ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
            ExpectUntouched(b, s);
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// An End on the device block count passes Initialize and stops the
// power-up with error 32; nothing is written.
TEST(PartitionJobs, EndOnTheDeviceBlockCountStopsThePowerUp) {
    struct Case {
        uint32_t id;
        Settings settings;
    };
    const Case cases[] = {
        {26, parttest::QmpKeys({{1, 12, 8}, {2040, 2048, 8}})},
        {116, parttest::QmpKeys({{2040, 2048, 8}})},
        {115, parttest::V21(2, 0, {{1, 12, 8}, {2040, 2048, 8}})},
        {66, parttest::SmpKeys({BlockPart(1, 12, 8), {2040 * kPages, 2048 * kPages, 8 * kPages}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Bench b;
        b.Set("Bad block handling type", std::to_string(c.id));
        for (const auto& [k, v] : c.settings) b.Set(k, v);
        b.Host().ImageSet(TheImage());
        b.Run({"program"});
        ASSERT_TRUE(b.Op("initialize")->Passed());
        const hostsim::OperationRecord* up = b.Op("power_up");
        ASSERT_NE(up, nullptr);
        ASSERT_TRUE(up->error.has_value());
        EXPECT_EQ(up->error->code, 32u);
        EXPECT_EQ(up->error->message, "assert failed: endPart<m_dev_blocks");
        for (uint32_t s = 1; s <= 4; ++s) ExpectUntouched(b, s);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// An unused partition's Length still selects image blocks D .. D + Length
// - 2; where no used partition maps them they are written nowhere, and the
// sockets pass.
TEST(PartitionJobs, V21UnusedPartitionSelectionWritesNothing) {
    Bench b;
    b.Set("Bad block handling type", "115");
    for (const auto& [k, v] : parttest::V21(2, parttest::kBlockWords, {{40, 47, 6}, {parttest::kUnused, parttest::kUnused, 5}}))
        b.Set(k, v);
    b.Host().ImageSet(TheImage());
    b.Run({"program", "verify"});
    ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
    Placement at;
    for (uint32_t j = 0; j < 6; ++j) at[40 + j] = 41 + j;
    for (uint32_t s = 1; s <= 4; ++s) {
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        ExpectDevice(b, s, at, false);
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

// A host that answers every failure report with stop: the partition
// schemes do not look at the answer and go on with the other sockets; the
// EFS schemes stop the power-up.
TEST(PartitionJobs, StoppingHostWithTheShortSocket) {
    for (const SchemeCase& c : Cases()) {
        SCOPED_TRACE("scheme " + std::to_string(c.id));
        Bench b;
        Prepare(b, c);
        b.Host().FaultsSet(hostsim::HostFaults{-1, -1, true});
        b.Run({"program", "verify"});
        const bool efs = c.id == 9 || c.id == 56 || c.id == 43;
        if (efs) {
            const hostsim::OperationRecord* up = b.Op("power_up");
            ASSERT_NE(up, nullptr);
            ASSERT_TRUE(up->error.has_value());
            EXPECT_EQ(up->error->code, 553u);
            EXPECT_EQ(up->error->message, "unexpected number or position of bad blocks see eventlog");
            for (uint32_t s = 1; s <= 4; ++s) ExpectUntouched(b, s);
        } else {
            ASSERT_TRUE(b.result.OperationsPassed()) << b.result.problem;
            for (uint32_t s = 1; s <= 4; ++s) {
                if (c.failing.count(s))
                    ExpectUntouched(b, s);
                else
                    ExpectDevice(b, s, c.model(kBad[s]), c.zeroFill);
            }
        }
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// An image page whose spare area carries a mark where the scheme's table
// demands an erased byte is refused at the first program.
TEST(PartitionJobs, ImageMarksAgainstTheSchemesTable) {
    struct Case {
        uint32_t id;
        Settings settings;
        uint32_t block;                 // the first image block the job programs
        std::vector<uint32_t> columns;  // the page bytes marked: every "blank proves good" entry of the table
    };
    Settings v21 = V21Settings();
    v21.emplace_back("BB Mark position", "5");
    const Case cases[] = {
        {26, QmpSettings(), 1, {2048}},
        {129, QmpSettings(), 1, {2048, 2101}},
        {115, v21, 2, {2048, 2053}},
        {66, SmpSettings(), 1, {2048}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Bench b;
        b.Set("Bad block handling type", std::to_string(c.id));
        for (const auto& [k, v] : c.settings) b.Set(k, v);
        std::vector<uint8_t> img = TheImage();
        // Pages 0 and 1 are the mark pages of this device.
        for (uint32_t p : {0u, 1u})
            for (uint32_t col : c.columns) img[(uint64_t{c.block} * kPages + p) * kPageBytes + col] = 0x00;
        b.Host().ImageSet(img);
        b.Run({"program"});
        const hostsim::OperationRecord* prog = b.Op("program");
        ASSERT_NE(prog, nullptr);
        ASSERT_TRUE(prog->error.has_value());
        EXPECT_EQ(prog->error->code, 553u);
        EXPECT_EQ(prog->error->message.rfind("Datafile has invalid bad block mark", 0), 0u) << prog->error->message;
        for (uint32_t s = 1; s <= 4; ++s) ExpectUntouched(b, s);
        bench::ExpectNoBreaksNoLeaks(b);
    }
}

// Every host allocation of a run can fail: the run ends with an error, the
// schemes' own allocations with theirs, and nothing is left taken.
TEST(PartitionJobs, EveryFailedHostAllocationIsAnErrorWithoutALeak) {
    for (uint32_t id : {26u, 115u, 66u}) {
        SCOPED_TRACE(id);
        const SchemeCase* c = nullptr;
        for (const SchemeCase& k : Cases())
            if (k.id == id) c = &k;
        uint64_t count = 0;
        {
            Bench clean;
            Prepare(clean, *c);
            clean.Run({"program", "verify"});
            ASSERT_TRUE(clean.result.OperationsPassed());
            count = clean.Host().Allocations();
        }
        std::set<std::string> messages;
        for (int n = 1; n <= static_cast<int>(count); ++n) {
            SCOPED_TRACE(n);
            Bench b;
            Prepare(b, *c);
            b.Host().FaultsSet(hostsim::HostFaults{-1, n, false});
            b.Run({"program", "verify"});
            EXPECT_FALSE(b.result.OperationsPassed());
            for (const auto& op : b.result.operations)
                if (op.error) messages.insert(op.error->message);
            EXPECT_EQ(b.Host().OutstandingBlocks(), 0u);
            EXPECT_EQ(b.result.poolBlocksLeft, 0u);
        }
        EXPECT_TRUE(messages.count("Not enough memory for the block maps"));
        EXPECT_TRUE(messages.count("Not enough memory for the bad block mark table"));
    }
}

}  // namespace
