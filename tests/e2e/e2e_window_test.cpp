// The job window is the whole device, as a programmer's buffer is: a short
// image is padded with 0xFF, program and verify cover every block, so the
// rest of each device is left erased and verified as erased, and a scheme's
// generated block past the image's end is written.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "support/e2e_run.h"

namespace {

const std::string kHost = NANDHOST_PATH;
constexpr uint64_t kPageBytes = 2176, kPages = 64, kBlockBytes = kPageBytes * kPages, kBlocks = 2048;
constexpr uint32_t kImageBlocks = 20;

using nlohmann::json;
using BadSets = std::array<std::set<uint32_t>, 4>;  // index socket - 1

std::vector<uint8_t> Image(uint32_t blocks) {
    std::vector<uint8_t> img(blocks * kBlockBytes);
    uint32_t x = 11;
    for (auto& b : img) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < 2; ++p) img[(b * kPages + p) * kPageBytes + 2048] = 0xFF;
    return img;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> b(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

std::string SocketFile(const std::string& dev, uint32_t s) { return dev + "/socket" + std::to_string(s) + ".img"; }

std::vector<std::string> BadArgs(const BadSets& bad) {
    std::vector<std::string> a;
    for (uint32_t s = 1; s <= 4; ++s) {
        if (bad[s - 1].empty()) continue;
        std::string list;
        for (uint32_t b : bad[s - 1]) list += (list.empty() ? "" : ",") + std::to_string(b);
        a.insert(a.end(), {"--bad", std::to_string(s) + ":" + list});
    }
    return a;
}

// A factory bad block's pages: 0x00 at the first spare byte of pages 0 and
// 1, 0xFF everywhere else.
bool IsFactoryBad(const uint8_t* blk) {
    for (uint64_t i = 0; i < kBlockBytes; ++i) {
        const bool mark = i == 2048 || i == kPageBytes + 2048;
        if (blk[i] != (mark ? 0x00 : 0xFF)) return false;
    }
    return true;
}

bool AllFF(const uint8_t* p, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// Under "Skip Bad Blocks": logical l on the l-th good block, factory bad
// blocks as they were, every other block erased.
void ExpectSkipDevice(const std::vector<uint8_t>& dev, const std::vector<uint8_t>& img, const std::set<uint32_t>& bad,
                      uint32_t socket) {
    ASSERT_EQ(dev.size(), kBlocks * kBlockBytes);
    uint32_t logical = 0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        const uint8_t* blk = dev.data() + b * kBlockBytes;
        if (bad.count(b)) {
            EXPECT_TRUE(IsFactoryBad(blk)) << "socket " << socket << " block " << b;
        } else if (logical < kImageBlocks) {
            EXPECT_EQ(std::memcmp(blk, img.data() + logical * kBlockBytes, kBlockBytes), 0)
                << "socket " << socket << " block " << b << " logical " << logical;
            ++logical;
        } else {
            EXPECT_TRUE(AllFF(blk, kBlockBytes)) << "socket " << socket << " block " << b << " is not erased";
        }
    }
}

class E2eWindow : public ::testing::Test {
protected:
    e2e::TempDir d;
    std::string dev = d.File("dev");
    std::vector<uint8_t> img = Image(kImageBlocks);

    void SetUp() override { WriteFile(d.File("img.bin"), img); }

    json Job(std::vector<std::string> words, const std::vector<std::string>& extra, int status) {
        words.insert(words.end(), {"--image", d.File("img.bin"), "--devices", dev, "--report", d.File("r.json")});
        words.insert(words.end(), extra.begin(), extra.end());
        const e2e::Outcome o = e2e::Run(kHost, words);
        EXPECT_EQ(o.status, status) << o.out << o.err;
        return json::parse(d.Read("r.json"));
    }
};

void ExpectPassed(const json& r, const std::set<std::string>& failing = {}) {
    for (const char* s : {"1", "2", "3", "4"})
        EXPECT_EQ(r["sockets"][s]["passed"].get<bool>(), !failing.count(s)) << "socket " << s;
}

// The one verify failure of a socket: operation 5 at page 0 of the block.
void ExpectVerifyFailureAt(const json& sock, uint32_t block) {
    ASSERT_FALSE(sock["failures"].empty());
    const json& f = sock["failures"][0];
    EXPECT_EQ(f["operation"], 5);
    EXPECT_EQ(f["block"], block);
    EXPECT_EQ(f["page"], 0);
}

TEST_F(E2eWindow, ShortImageLeavesTheRestErasedAndVerifiesIt) {
    const BadSets bad = {std::set<uint32_t>{3}, {}, {5, 40}, {2047}};
    json r = Job({"program", "verify"}, BadArgs(bad), 0);
    ExpectPassed(r);
    for (uint32_t s = 1; s <= 4; ++s) ExpectSkipDevice(ReadAll(SocketFile(dev, s)), img, bad[s - 1], s);

    // The same image verifies again on the loaded devices.
    r = Job({"verify"}, {}, 0);
    ExpectPassed(r);
}

TEST_F(E2eWindow, DataPastTheImageFailsVerifyUntilErased) {
    ASSERT_EQ(Job({"program", "verify"}, BadArgs({std::set<uint32_t>{3}, {}, {7}, {}}), 0)["sockets"]["2"]["passed"],
              true);
    // Socket 2's block 30 (past the image's placement; logical 30 on this
    // socket without bad blocks) gets data.
    {
        std::fstream f(SocketFile(dev, 2), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(30 * kBlockBytes + 100));
        f.write("\x12\x34", 2);
    }
    json r = Job({"verify"}, {}, 1);
    ExpectPassed(r, {"2"});
    ExpectVerifyFailureAt(r["sockets"]["2"], 30);

    // Program leaves the page as it is (0xFF changes nothing): verify still fails there.
    r = Job({"program", "verify"}, {}, 1);
    ExpectPassed(r, {"2"});
    ExpectVerifyFailureAt(r["sockets"]["2"], 30);

    r = Job({"erase", "program", "verify"}, {}, 0);
    ExpectPassed(r);
    const std::vector<uint8_t> s2 = ReadAll(SocketFile(dev, 2));
    EXPECT_TRUE(AllFF(s2.data() + 30 * kBlockBytes, kBlockBytes));
    ExpectSkipDevice(s2, img, {}, 2);
}

TEST_F(E2eWindow, InPlaceSchemeFailsTheSocketWithABadBlockPastTheImage) {
    json r = Job({"program", "verify"}, {"--set", "Bad block handling type=0", "--bad", "3:100"}, 1);
    ExpectPassed(r, {"3"});
    ExpectVerifyFailureAt(r["sockets"]["3"], 100);
    EXPECT_EQ(r["sockets"]["3"]["failures_total"], 1);
}

// Scheme 238 writes a table block after the image's last logical block, on
// the device's last block: it lies past a short image and is written all
// the same, with each socket's own bad-block list.
TEST_F(E2eWindow, GeneratedTableBlockPastAShortImageIsWritten) {
    const BadSets bad = {std::set<uint32_t>{5, 700}, {}, {12}, {3, 4}};
    std::vector<std::string> extra = BadArgs(bad);
    extra.insert(extra.end(), {"--set", "Bad block handling type=238"});
    json r = Job({"program", "verify"}, extra, 0);
    ExpectPassed(r);

    static const char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    for (uint32_t s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t> devBytes = ReadAll(SocketFile(dev, s));
        const uint8_t* table = devBytes.data() + (kBlocks - 1) * kBlockBytes;
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* page = table + p * kPageBytes;
            if (p == 0 || p == 1 || p == 60 || p == 62) {
                EXPECT_EQ(std::memcmp(page, kMark, sizeof kMark), 0) << "page " << p;
                EXPECT_EQ(page[2096], 0x00) << "page " << p;
                EXPECT_TRUE(AllFF(page + sizeof kMark, 2096 - sizeof kMark)) << "page " << p;
                EXPECT_TRUE(AllFF(page + 2097, kPageBytes - 2097)) << "page " << p;
            } else if (p == kPages - 1) {
                std::vector<uint8_t> want(kPageBytes, 0x00);
                size_t k = 0;
                for (uint32_t b : bad[s - 1])
                    for (int j = 0; j < 4; ++j) want[4 * k + j] = static_cast<uint8_t>(b >> (24 - 8 * j)), k += j == 3;
                EXPECT_EQ(std::vector<uint8_t>(page, page + kPageBytes), want);
            } else {
                EXPECT_TRUE(AllFF(page, kPageBytes)) << "page " << p;
            }
        }
        // The image's blocks by the skip rule, nothing between them and the table block.
        uint32_t logical = 0;
        for (uint32_t b = 0; b < kBlocks - 1; ++b) {
            const uint8_t* blk = devBytes.data() + b * kBlockBytes;
            if (bad[s - 1].count(b)) continue;
            if (logical < kImageBlocks) {
                EXPECT_EQ(std::memcmp(blk, img.data() + logical * kBlockBytes, kBlockBytes), 0) << "block " << b;
                ++logical;
            } else {
                EXPECT_TRUE(AllFF(blk, kBlockBytes)) << "block " << b;
            }
        }
    }
}

}  // namespace
