// The Voicemate2 schemes (65 and 51) in whole jobs on the simulated
// programmer, on a record of 2048 blocks of 4 pages (the plan needs the
// whole device; 4 pages keep the image and the work-space copies small):
// every device block of every socket against the model of the layout, the
// management page slots of a device without bad blocks, the refusals of
// Initialize, and the logical blocks that share a physical block.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/stdnand_bench.h"
#include "support/voicemate_model.h"

namespace {

using bench::Bench;
using vmmodel::BadSet;
using vmmodel::Bytes;

// Runs whole program and verify jobs for schemes 65 and 51 on a simulated four-socket programmer
// and compares what ends up on each socket with vmmodel, which works out the same layout
// independently. A test describes a run in a Job, RunJob turns it into a Bench and runs it, and
// DeviceDiff, ErrorOf and NothingWritten then inspect the finished bench. PlanOf, ImageOf, Device
// and the small-device image take their sizes from this geometry: a page is 2048 + 128 = 2176
// bytes and a block 4 * 2176 = 8704 bytes, the figure quoted in the expected work-space messages.
const vmmodel::Geo kGeo{2048, 4, 2048, 128};

const bench::TestDevice& Device() {
    // Static because each Bench is given the address of this record, so it has to outlive every
    // bench that RunJob hands back.
    static const bench::TestDevice d = bench::ShippedCut(kGeo.blocks, kGeo.pages, 40);
    return d;
}

// The model's language count has to agree with the job's: 4 for scheme 65 is the value RunJob sets
// by default, and 3 is the count scheme 51 names in its own refusal message. Change one without
// the other and the comparison uses two different layouts.
vmmodel::Plan PlanOf(uint32_t id) { return {id, id == 65 ? 4u : 3u, kGeo}; }

const Bytes& ImageOf(uint32_t id) {
    // Both images are built on the first call and then shared by reference between tests. A test
    // that wants other contents must copy first, as the shared-block test does.
    static const Bytes i65 = vmmodel::TestImage(PlanOf(65)), i51 = vmmodel::TestImage(PlanOf(51));
    return id == 65 ? i65 : i51;
}

struct Job {
    uint32_t id = 65;
    // Indexed by socket number, so entry 0 stays empty and row initialisers begin with an empty
    // set.
    BadSet bad[5];  // per socket 1..4
    // Applied after RunJob's own settings, so an entry here overrides them. An empty value removes
    // the key, which is how a missing parameter is tested.
    std::map<std::string, std::string> settings;
    // Borrowed, not owned: the image must still exist when RunJob is called. Null selects
    // ImageOf(id).
    const Bytes* image = nullptr;
    uint32_t workSpace = 0;  // 0: the host's default
};

// Sets up in order: factory bad blocks, scheme, default language count, the job's own settings,
// work space, image, and only then the run. The bench is returned on the heap so that the caller
// can still read its devices, log and results.
std::unique_ptr<Bench> RunJob(const Job& j, const std::vector<std::string>& jobs = {"program", "verify"}) {
    auto b = std::make_unique<Bench>(&Device());
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : j.bad[s]) b->P().Device(s).FactoryBadSet(blk);
    b->Set("Bad block handling type", std::to_string(j.id));
    if (j.id == 65) b->Set("Voicemate2 - language cnt", "4");
    for (const auto& [k, v] : j.settings) {
        // Erase, not an empty value, since the tests want the key to be absent. It also takes out
        // the language count of 4 set just above.
        if (v.empty())
            b->Host().Features().Erase(k);
        else
            b->Set(k, v);
    }
    if (j.workSpace != 0) b->Host().WorkSpaceSizeSet(j.workSpace);
    b->Host().ImageSet(j.image != nullptr ? *j.image : ImageOf(j.id));
    b->Run(jobs);
    return b;
}

// The first difference between a socket's device and the model ("" none).
std::string DeviceDiff(Bench& b, uint32_t socket, const vmmodel::Plan& plan, const BadSet& bad, const Bytes& img) {
    std::string clash;
    // The model returns only the blocks that should hold data, keyed by physical block. A block
    // missing from the map is expected to be erased.
    const auto want = vmmodel::Device(plan, bad, img, &clash);
    // Reported before any comparison, because with two logical blocks on one physical block the
    // model has no single right content to compare with.
    if (!clash.empty()) return "the model puts two blocks on" + clash;
    const Bytes ff(kGeo.PageBytes(), 0xFF);
    const auto& dev = b.P().Device(socket);
    for (uint32_t blk = 0; blk < kGeo.blocks; ++blk) {
        // Bad blocks are left out of the comparison, so an empty result says nothing about what
        // they hold.
        if (bad.count(blk)) continue;
        const auto it = want.find(blk);
        for (uint32_t p = 0; p < kGeo.pages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            // Pages lie one after another in the block's bytes, spare included: page 3 starts at 3
            // * 2176 = 6528.
            const uint8_t* exp = it != want.end() ? it->second.data() + uint64_t{p} * kGeo.PageBytes() : ff.data();
            // A page the simulated device has no bytes for counts as erased, so a null page and a
            // page of 0xFF compare equal.
            const uint8_t* have = got != nullptr ? got : ff.data();
            if (std::memcmp(have, exp, kGeo.PageBytes()) == 0) continue;
            // The loop has no bound of its own; it ends because memcmp has just found a
            // difference. An offset of 2048 or more lies in the spare area.
            uint32_t i = 0;
            while (have[i] == exp[i]) ++i;
            return "block " + std::to_string(blk) + " page " + std::to_string(p) + " byte " + std::to_string(i) +
                   ": " + std::to_string(have[i]) + ", expected " + std::to_string(exp[i]);
        }
    }
    return "";
}

// Gives the first operation error of the run, or null if there was none. The pointer leads into
// the bench's result, so it is good only while the bench exists and is not run again.
const hostsim::ErrorInfo* ErrorOf(const Bench& b) {
    for (const auto& op : b.result.operations)
        if (op.error) return &*op.error;
    return nullptr;
}

// Stricter than DeviceDiff: any page that has bytes counts as written, even if they are all 0xFF.
// Factory bad blocks carry marker bytes in their pages, so use this only for jobs without bad
// blocks, as the refusal rows do.
bool NothingWritten(Bench& b) {
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk = 0; blk < kGeo.blocks; ++blk)
            for (uint32_t p = 0; p < kGeo.pages; ++p)
                if (b.P().Device(s).Page(blk, p) != nullptr) return false;
    return true;
}

// ---- whole jobs against the model ----

struct ModelRow {
    const char* name;
    uint32_t id;
    // Same indexing as Job::bad: the first set belongs to no socket.
    BadSet bad[5];
};

// One image and one plan are programmed with four different bad-block lists at once, so a
// placement computed for one socket and used for another shows up as a difference.
TEST(VoicemateJobs, ProgramVerifyPutsEverySocketsBlocksWhereTheModelDoes) {
    const std::vector<ModelRow> rows = {
        {"65 no bad blocks", 65, {}},
        // Socket 2: 66 moves every region by one; socket 3: a bad block in
        // 1..64 (logical 64 then shares 64), one in the language pair of
        // area 0 and ones inside the skip ranges; socket 4: the region run
        // of 80..83 and the last block (logical 2047 has it, erased).
        {"65 bad blocks on three sockets", 65, {{}, {}, {66}, {10, 130, 457, 700, 1300}, {81, 500, 1719, 2047}}},
        {"51 no bad blocks", 51, {}},
        {"51 bad blocks on three sockets", 51, {{}, {}, {66}, {10, 200, 525, 1900}, {80, 600, 2047}}},
    };
    for (const ModelRow& r : rows) {
        SCOPED_TRACE(r.name);
        Job j;
        j.id = r.id;
        for (uint32_t s = 1; s <= 4; ++s) j.bad[s] = r.bad[s];
        const auto b = RunJob(j);
        // A failed job ends the whole test here, since comparing devices after it would only bury
        // the cause in follow-up differences.
        ASSERT_TRUE(b->result.OperationsPassed()) << b->result.problem;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(b->Host().Socket(s).failuresTotal, 0u);
            EXPECT_EQ(DeviceDiff(*b, s, PlanOf(r.id), r.bad[s], ImageOf(r.id)), "");
        }
        bench::ExpectNoBreaksNoLeaks(*b);
    }
}

// The management page of a device without bad blocks holds the addresses
// the layout names; with block 66 bad the fixed regions move up by one and
// the words of logical 80 (now on physical 81) point into physical 83.
TEST(VoicemateJobs, ManagementPageSlotsAndTheMovedRegionTable) {
    Job j;
    // Only socket 2 gets a bad block, so socket 1 of the same run serves as the unmoved reference.
    j.bad[2] = {66};
    const auto b = RunJob(j);
    ASSERT_TRUE(b->result.OperationsPassed());
    const uint32_t U = kGeo.Unit();
    // Block numbers, scaled by U when compared. Slots 3 and 17 hold 66 and 80 here; the checks on
    // socket 2 below expect 67 and 81 in the same slots.
    const uint32_t want[27] = {1,  65, 65, 66, 68, 68, 70, 70, 72,  72,  74,  74,  76,  76,
                               78, 78, 80, 80, 84, 84, 88, 88, 129, 129, 385, 385, 449};
    // Blocks 0 and 65 carry the same page, so the complete set of checks runs on both copies.
    for (uint32_t blk : {0u, 65u}) {
        const uint8_t* page = b->P().Device(1).Page(blk, 0);
        ASSERT_NE(page, nullptr);
        // The length is given explicitly because the text has no terminator on the page; the first
        // slot follows it directly.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(page), 10), "Voicemate2");
        // The slots start at byte 10 and so are not aligned, hence the reads through Be32. Slot 26
        // ends at byte 118, before the check word at 124.
        for (uint32_t s = 0; s < 27; ++s) EXPECT_EQ(vmmodel::Be32(page + 10 + 4 * s), want[s] * U) << "slot " << s;
        for (uint32_t m = 0; m < 4; ++m) {
            // Each area is 398 blocks long: they start at 456, 854, 1252 and 1650, and the last
            // one ends at 1650 + 398 = 2048, exactly the device's end.
            const uint32_t e = 456 + 398 * m;
            const uint32_t area[6] = {e, e + 2, e + 68, e + 68, e + 69, e + 398};
            // Six words of 4 bytes make 24 bytes per area. The last one, area 3 slot 5, is at 128
            // + 72 + 20 = 220 and ends before the second check word at 252.
            for (uint32_t k = 0; k < 6; ++k)
                EXPECT_EQ(vmmodel::Be32(page + 128 + 24 * m + 4 * k), area[k] * U) << "area " << m << " slot " << k;
        }
        // Each check word covers its half with the word itself still 0xFF.
        Bytes half(page, page + 256);
        // Done on a copy, since the codes can only be recomputed over the bytes as they were
        // before the check words went in.
        std::memset(half.data() + 124, 0xFF, 4);
        std::memset(half.data() + 252, 0xFF, 4);
        EXPECT_EQ(vmmodel::Be32(page + 124), vmmodel::CheckCode(half.data(), 128));
        EXPECT_EQ(vmmodel::Be32(page + 252), vmmodel::CheckCode(half.data() + 128, 128));
        // The list of bad blocks starts at byte 256. On this clean socket its first word is still
        // erased; on socket 2 the same word holds block 66.
        EXPECT_EQ(vmmodel::Be32(page + 256), 0xFFFFFFFFu);
    }
    const uint8_t* moved = b->P().Device(2).Page(65, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(vmmodel::Be32(moved + 10 + 4 * 3), 67 * U) << "slot 3";
    EXPECT_EQ(vmmodel::Be32(moved + 10 + 4 * 17), 81 * U) << "slot 17";
    EXPECT_EQ(vmmodel::Be32(moved + 256), 66 * U) << "the bad block";
    // Logical 80 on physical 81 of socket 2: every address word into 83.
    const uint8_t* table = b->P().Device(2).Page(81, 0);
    ASSERT_NE(table, nullptr);
    // Address words stand 8 bytes apart. Dividing by U drops the position within the block, so
    // only the target block is checked: 83 from a table on 81, and 82 below from a table on 80.
    for (uint32_t n = 0; n < 21; ++n) EXPECT_EQ(vmmodel::Be32(table + 8 * n) / U, 83u) << "word " << n;
    const uint8_t* same = b->P().Device(1).Page(80, 0);
    ASSERT_NE(same, nullptr);
    for (uint32_t n = 0; n < 21; ++n) EXPECT_EQ(vmmodel::Be32(same + 8 * n) / U, 82u) << "word " << n;
}

// ---- refusals ----

TEST(VoicemateJobs, InitializeRefusesWhatCannotWork) {
    // 100 blocks are far short of block 456, the first one the management copies read. The row
    // keeps a pointer to this image, so it must live until the jobs have run.
    const Bytes shortImage(ImageOf(65).begin(), ImageOf(65).begin() + 100 * kGeo.BlockBytes());
    struct Row {
        const char* name;
        Job job;
        uint32_t code;
        std::string message;  // the start of the message
    };
    auto job = [](uint32_t id, std::map<std::string, std::string> s, uint32_t ws = 0, const Bytes* img = nullptr) {
        Job j;
        j.id = id;
        j.settings = std::move(s);
        j.workSpace = ws;
        j.image = img;
        return j;
    };
    // The numbers sit on the limits. Five areas from block 449 need 449 + 5 * 398 = 2439 blocks,
    // more than 2048. 140 copies of 8704 bytes are 1218560, and that row offers one byte less. For
    // scheme 51, 1 << 19 is 524288, below 100 * 8704 = 870400.
    const std::vector<Row> rows = {
        {"three languages", job(65, {{"Voicemate2 - language cnt", "3"}}), 553,
         "Parameter out of range: Voicemate2 - language cnt "},
        {"six languages", job(65, {{"Voicemate2 - language cnt", "6"}}), 553,
         "Parameter out of range: Voicemate2 - language cnt "},
        {"five languages overlap the regions", job(65, {{"Voicemate2 - language cnt", "5"}}), 553,
         "Device too small for 5 language areas of 398 blocks: they need 2439 blocks (from block 449 on), the device "
         "has 2048"},
        {"no language count", job(65, {{"Voicemate2 - language cnt", ""}}), 553,
         "Missing parameter: Voicemate2 - language cnt"},
        {"65 work space below 140 blocks", job(65, {}, 140 * 8704 - 1), 545,
         "Work space too small: the management copies need 1218560 bytes (140 blocks of 8704 bytes), the host has "
         "1218559"},
        {"51 work space below 100 blocks", job(51, {}, 1 << 19), 545,
         "Work space too small: the management copies need 870400 bytes (100 blocks of 8704 bytes)"},
        {"image ends before the copied blocks", job(65, {}, 0, &shortImage), 552,
         "The image ends before block 456: the management copies need its 8704 bytes (0 read)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto b = RunJob(r.job);
        const hostsim::ErrorInfo* e = ErrorOf(*b);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code, r.code);
        // Only the start is compared, so a row may leave off the end of a message, such as the
        // host's work-space size in the scheme 51 row.
        EXPECT_EQ(e->message.substr(0, r.message.size()), r.message);
        // The refusal has to come before the first write: an error with the right text after a
        // partly programmed device would still fail here.
        EXPECT_TRUE(NothingWritten(*b));
        bench::ExpectNoBreaksNoLeaks(*b);
    }
}

TEST(VoicemateJobs, SchemeFiftyOneRefusesADeviceTooSmallForItsPlan) {
    // 2036 blocks are one fewer than the 2037 the message asks for. RunJob cannot be used, as it
    // is tied to the 2048-block record.
    const bench::TestDevice small = bench::ShippedCut(2036, 4, 40);
    Bench b(&small);
    b.Set("Bad block handling type", "51");
    b.Host().ImageSet(Bytes(2036 * kGeo.BlockBytes(), 0xFF));
    b.Run({"program"});
    const hostsim::ErrorInfo* e = ErrorOf(b);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, 553u);
    EXPECT_EQ(e->message,
              "Device too small for 3 language areas of 398 blocks: they need 2037 blocks (from block 513 on), the "
              "device has 2036");
    bench::ExpectNoBreaksNoLeaks(b);
}

// ---- blocks that share a physical block ----

struct ShareRow {
    const char* name;
    uint32_t id;
    BadSet bad[5];
    std::vector<uint32_t> dataIn;  // logical blocks given data in the image (page 0 only)
    std::vector<uint32_t> erase;   // logical blocks erased in the image
    std::map<uint32_t, uint32_t> fails;  // socket -> logical block of its failure (page 0)
    // Event-log line expected for a socket. A failing socket without an entry has its failure
    // record checked, but not its text.
    std::map<uint32_t, std::string> line;
};

TEST(VoicemateJobs, BlocksThatShareAPhysicalBlockAreWrittenOnceOrFailTheSocket) {
    const std::vector<ShareRow> rows = {
        {"65 erased shared blocks program cleanly", 65, {{}, {}, {}, {10}, {}}, {}, {}, {}, {}},
        {"65 data in logical 100 fails every socket", 65, {}, {100}, {}, {{1, 100}, {2, 100}, {3, 100}, {4, 100}},
         {{1, "Skt1: logical block 100 page 0 holds data but shares physical block 128 with another block"},
          {4, "Skt4: logical block 100 page 0 holds data but shares physical block 128 with another block"}}},
        {"65 bad block in 1..64 with data in logical 64", 65, {{}, {}, {}, {10}, {}}, {64}, {}, {{3, 64}},
         {{3, "Skt3: logical block 64 page 0 holds data but shares physical block 64 with another block"}}},
        {"65 block 64 bad: logical 64 lands on it", 65, {{}, {64}, {}, {}, {}}, {64}, {}, {{1, 64}},
         {{1, "Skt1: logical block 64 page 0 holds data but its block 64 is bad"}}},
        {"65 block 128 bad with data in logical 128", 65, {{}, {}, {128}, {}, {}}, {}, {}, {{2, 128}},
         {{2, "Skt2: logical block 128 page 0 holds data but its block 128 is bad"}}},
        {"65 block 128 bad, logical 128 erased", 65, {{}, {}, {128}, {}, {}}, {}, {128}, {}, {}},
        {"51 data in logical 150", 51, {}, {150}, {}, {{1, 150}, {2, 150}, {3, 150}, {4, 150}},
         {{2, "Skt2: logical block 150 page 0 holds data but shares physical block 192 with another block"}}},
        {"51 block 192 bad with data in logical 192", 51, {{}, {}, {}, {}, {192}}, {}, {}, {{4, 192}},
         {{4, "Skt4: logical block 192 page 0 holds data but its block 192 is bad"}}},
    };
    for (const ShareRow& r : rows) {
        SCOPED_TRACE(r.name);
        // A copy, because ImageOf is shared with the other tests.
        Bytes img = ImageOf(r.id);
        const uint64_t P = kGeo.BlockBytes();
        // Sixteen bytes at offset 100 fall in the main area of page 0, so page 0 is the one
        // reported. For block 100 they begin at 870400 + 100 = 870500.
        for (uint32_t blk : r.dataIn) std::memset(img.data() + blk * P + 100, 0x5A, 16);
        // Needed where the test image already has data: logical 128 fails with the image as it is
        // and passes once erased.
        for (uint32_t blk : r.erase) std::memset(img.data() + blk * P, 0xFF, P);
        Job j;
        j.id = r.id;
        for (uint32_t s = 1; s <= 4; ++s) j.bad[s] = r.bad[s];
        j.image = &img;
        const auto b = RunJob(j);
        // A block that cannot be placed is a failure of its socket, not an error of the operation,
        // so the other sockets carry on.
        for (const auto& op : b->result.operations) EXPECT_FALSE(op.error.has_value()) << op.name;
        for (uint32_t s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const auto& rec = b->Host().Socket(s);
            const auto f = r.fails.find(s);
            if (f == r.fails.end()) {
                EXPECT_EQ(rec.failuresTotal, 0u);
                EXPECT_EQ(DeviceDiff(*b, s, PlanOf(r.id), r.bad[s], img), "");
                continue;
            }
            // Exactly one failure although both program and verify were asked for: the socket must
            // not be reported a second time.
            ASSERT_EQ(rec.failuresTotal, 1u);
            EXPECT_EQ(rec.failures[0].op, READ);
            // The failure names the logical block, not the physical one it shares: 100 in the row
            // where the shared block is 128.
            EXPECT_EQ(rec.failures[0].block, f->second);
            EXPECT_EQ(rec.failures[0].page, 0u);
            EXPECT_EQ(rec.failures[0].expected, 1);
            const auto l = r.line.find(s);
            if (l != r.line.end()) {
                EXPECT_EQ(b->Log(l->second).size(), 1u) << l->second;
            }
        }
        bench::ExpectNoBreaksNoLeaks(*b);
    }
}

}  // namespace

namespace {

// A socket whose bad-block list does not fit the management page (200
// slots) fails at power-up with one line; nothing is written to it and the
// other sockets pass. Only a record allowing more than 200 bad blocks
// reaches it.
TEST(VoicemateJobs, ABadBlockListLongerThanThePageFailsItsSocket) {
    // The limit of 250 instead of 40 lets 201 bad blocks through the record's own limit, so that
    // the scheme's check is the one that answers.
    const bench::TestDevice d = bench::ShippedCut(kGeo.blocks, kGeo.pages, 250);
    Bench b(&d);
    BadSet many;
    // 1000 to 1200 inclusive is 201 blocks, one more than the page has room for.
    for (uint32_t blk = 1000; blk < 1201; ++blk) many.insert(blk);
    for (uint32_t blk : many) b.P().Device(1).FactoryBadSet(blk);
    b.Set("Bad block handling type", "65");
    b.Set("Voicemate2 - language cnt", "4");
    b.Host().ImageSet(ImageOf(65));
    b.Run({"program", "verify"});
    for (const auto& op : b.result.operations) EXPECT_FALSE(op.error.has_value()) << op.name;
    const auto& rec = b.Host().Socket(1);
    ASSERT_EQ(rec.failuresTotal, 1u);
    EXPECT_EQ(rec.failures[0].op, READ);
    EXPECT_EQ(rec.failures[0].address, 0u);
    EXPECT_EQ(b.Log("Too many bad blocks for the management page on Skt1: 201 listed, room for 200").size(), 1u);
    // A sample rather than the whole device: the two blocks that hold the management page and the
    // start of the first language area.
    for (uint32_t blk : {0u, 65u, 456u})
        for (uint32_t p = 0; p < kGeo.pages; ++p) EXPECT_EQ(b.P().Device(1).Page(blk, p), nullptr) << blk;
    for (uint32_t s = 2; s <= 4; ++s) {
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u) << s;
        // The other sockets are compared in full against a model without bad blocks, so socket 1's
        // long list must not have leaked into their pages.
        EXPECT_EQ(DeviceDiff(b, s, PlanOf(65), {}, ImageOf(65)), "") << s;
    }
    bench::ExpectNoBreaksNoLeaks(b);
}

}  // namespace
