// Scheme 177 (Skip_MX51): its 14-byte BCH code against a bit-serial division
// by the generator as the layout writes it; whole jobs on a 4096 + 224-byte
// record through the job runner: the DPS pages of each socket on its four
// highest good blocks, the BADT page, a socket whose data block would share
// a DPS block, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BchEngine.h"
#include "schemes/controller_ecc/Imx51Code.h"
#include "support/stdnand_bench.h"

namespace {

using bench::Bench;
using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;

// g(x): character i is the coefficient of x^i.
constexpr const char* kGenerator =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";

// The message bits as the code takes them: 262 words low byte first, from
// bit 15 down, each complemented.
std::vector<int> MessageBits(const Bytes& data) {
    std::vector<int> bits;
    for (size_t w = 0; w < 262; ++w) {
        const uint32_t word = data[2 * w] | (uint32_t{data[2 * w + 1]} << 8);
        for (int b = 15; b >= 0; --b) bits.push_back(static_cast<int>(((word >> b) & 1u) ^ 1u));
    }
    return bits;
}

// r = m x^104 mod g, bit-serially; r[i] the coefficient of x^i.
std::vector<int> Remainder(const std::vector<int>& bits) {
    std::vector<int> r(104, 0);
    for (int in : bits) {
        const int fb = in ^ r[103];
        for (int i = 103; i > 0; --i) r[static_cast<size_t>(i)] = r[static_cast<size_t>(i - 1)];
        r[0] = 0;
        if (fb != 0)
            for (int i = 0; i < 104; ++i) r[static_cast<size_t>(i)] ^= kGenerator[i] - '0';
    }
    return r;
}

// V = NOT (r * 2^8) over 112 bits; its seven words most significant first,
// each low byte first.
Bytes Model(const Bytes& data) {
    const std::vector<int> r = Remainder(MessageBits(data));
    std::vector<int> v(112, 1);  // v[i]: bit i of V
    for (int i = 0; i < 104; ++i) v[static_cast<size_t>(i + 8)] = 1 - r[static_cast<size_t>(i)];
    Bytes out;
    for (int w = 6; w >= 0; --w) {
        uint32_t x = 0;
        for (int b = 0; b < 16; ++b) x |= static_cast<uint32_t>(v[static_cast<size_t>(16 * w + b)]) << b;
        out.push_back(static_cast<uint8_t>(x));
        out.push_back(static_cast<uint8_t>(x >> 8));
    }
    return out;
}

Bytes Ecc(const Bytes& data) {
    Bytes out(16, 0xAA);
    imx51::ECC_Skip_MX51_14BYTE(data.data(), out.data());
    EXPECT_EQ(out[14], 0xAA) << "writes past its 14 bytes";
    out.resize(14);
    return out;
}

TEST(Mx51Codes, FourteenByteCodeAgainstTheDefinition) {
    EXPECT_EQ(Ecc(Bytes(524, 0xFF)), Bytes(14, 0xFF));
    EXPECT_EQ(Model(Bytes(524, 0xFF)), Bytes(14, 0xFF));
    std::mt19937 rng(177);
    for (int n = 0; n < 10; ++n) {
        Bytes d(524);
        for (auto& v : d) v = static_cast<uint8_t>(rng());
        if (n == 0) std::fill(d.begin(), d.end(), 0x00);
        SCOPED_TRACE(n);
        const Bytes e = Ecc(d);
        EXPECT_EQ(e, Model(d));
        EXPECT_EQ(e[12], 0xFF);
        // The codeword property: the message bits followed by the 104 check
        // bits read back from the stored bytes divide by g(x).
        std::vector<int> bits = MessageBits(d);
        std::vector<int> v(112);
        for (int w = 0; w < 7; ++w) {
            const uint32_t x = e[static_cast<size_t>(2 * (6 - w))] | (uint32_t{e[static_cast<size_t>(2 * (6 - w) + 1)]} << 8);
            for (int b = 0; b < 16; ++b) v[static_cast<size_t>(16 * w + b)] = static_cast<int>((x >> b) & 1u);
        }
        for (int i = 111; i >= 8; --i) bits.push_back(1 - v[static_cast<size_t>(i)]);
        std::vector<int> rem(104, 0);
        for (int in : bits) {  // plain division: the remainder of the whole word
            const int top = rem[103];
            for (int i = 103; i > 0; --i) rem[static_cast<size_t>(i)] = rem[static_cast<size_t>(i - 1)];
            rem[0] = in;
            if (top != 0)
                for (int i = 0; i < 104; ++i) rem[static_cast<size_t>(i)] ^= kGenerator[i] - '0';
        }
        EXPECT_EQ(std::count(rem.begin(), rem.end(), 1), 0);
    }
    const auto& gen = bch::T8Msb524PairSwapped().Generator();
    ASSERT_EQ(gen.size(), 105u);
    for (int i = 0; i < 105; ++i) EXPECT_EQ(gen[static_cast<size_t>(i)], kGenerator[i] - '0') << i;
}

constexpr uint32_t kDev = 64, kPages = 4, kMain = 4096, kPage = 4320, kBadMax = 4;
constexpr uint32_t kDps = kDev - 4;

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int n = 0; n < 4; ++n) b[at + static_cast<size_t>(n)] = static_cast<uint8_t>(v >> (8 * n));
}
size_t Entry(uint32_t j) { return 96 + 48 * j <= 512 ? 96 + 48 * j : 96 + 48 * j + 26; }
size_t PageAt(uint32_t block, uint32_t page) { return (size_t{block} * kPages + page) * kPage; }

// DPS entries 0..2 name blocks 5, 9, 0 (so block 9 holds the BADT page),
// the others unused.
Bytes Image() {
    Bytes img = bench::PatternImage(kDev, kPage, kPages, kMain);
    const size_t dps = PageAt(kDps, 0);
    Put32(img, dps, 0x400DB1B1);
    const uint32_t blocks[3] = {5, 9, 0};
    for (uint32_t j = 0; j < 16; ++j) {
        Put32(img, dps + Entry(j) + 4, j < 3 ? j + 1 : 255);
        Put32(img, dps + Entry(j) + 8, j < 3 ? blocks[j] : 0);
    }
    std::copy_n("BADT", 4, img.begin() + static_cast<long>(PageAt(9, 0)));
    return img;
}

Bytes Stored(const nandsim::SimNand& dev, uint32_t block, uint32_t page) {
    const uint8_t* p = dev.Page(block, page);
    return p == nullptr ? Bytes(kPage, 0xFF) : Bytes(p, p + kPage);
}
Bytes ImagePage(const Bytes& img, uint32_t block, uint32_t page) {
    return Bytes(img.begin() + static_cast<long>(PageAt(block, page)),
                 img.begin() + static_cast<long>(PageAt(block, page) + kPage));
}
void Code(Bytes& page, size_t from) {
    const Bytes c = Model(Bytes(page.begin() + static_cast<long>(from), page.begin() + static_cast<long>(from + 524)));
    std::copy(c.begin(), c.end(), page.begin() + static_cast<long>(from + 524));
}

// The layout's model of one socket: the skip rule below, the highest good
// blocks on top.
struct SocketModel {
    std::vector<uint32_t> map = std::vector<uint32_t>(kDev, 0xFFFFFFFFu);
    explicit SocketModel(const Bad& bad) {
        uint32_t p = 0;
        for (uint32_t k = 0; k < kDev - kBadMax; ++k, ++p) {
            while (bad.count(p) != 0) ++p;
            map[k] = p;
        }
        uint32_t top = kDev;
        for (uint32_t j = kDev; j-- > kDps;) {
            do --top;
            while (bad.count(top) != 0);
            map[j] = top;
        }
    }
};

TEST(Mx51Jobs, DpsAndBadtPagesPerSocket) {
    bench::TestDevice d = bench::ShippedCut(kDev, kPages, kBadMax, kMain, 224);
    Bench b(&d);
    b.window = hostsim::JobWindow::kWholeDevice;
    b.Set("Bad block handling type", "177");
    const Bytes img = Image();
    b.Host().ImageSet(img);
    // Socket 4's four bad blocks below the DPS area put logical D - M - 4 on
    // block D - 4, the block logical D - 4 takes: it fails.
    const Bad bad[5] = {{}, {3, 63}, {}, {9, 61}, {1, 2, 3, 4}};
    for (uint32_t s = 1; s <= 4; ++s)
        for (uint32_t blk : bad[s]) b.P().Device(s).FactoryBadSet(blk);
    b.Run({"program", "verify"});
    const hostsim::OperationRecord* init = b.Op("initialize");
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init->Passed());
    for (uint32_t blk = 0; blk < kDev; ++blk)
        EXPECT_EQ(b.Host().BlockSelectGet(BLOCK_LIST_PROGRAM, blk), blk <= 56 || blk == 60 || blk >= 61) << blk;
    for (uint32_t s = 1; s <= 3; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(b.Host().Socket(s).failuresTotal, 0u);
        const SocketModel m(bad[s]);
        const nandsim::SimNand& dev = b.P().Device(s);
        Bytes dps = ImagePage(img, kDps, 0);
        Put32(dps, 40, 0xCB000002);
        Put32(dps, 52, m.map[kDev - kBadMax - 4]);
        Put32(dps, 56, 1);
        Put32(dps, 60, 1);
        Put32(dps, 68, static_cast<uint32_t>(bad[s].size()));
        Put32(dps, Entry(0) + 8, m.map[5]);
        Put32(dps, Entry(1) + 8, m.map[9]);
        Put32(dps, Entry(2) + 8, m.map[0]);
        Code(dps, 0);
        Code(dps, 538);
        for (uint32_t j = kDps; j < kDev; ++j) {
            EXPECT_EQ(Stored(dev, m.map[j], 0), dps) << j;
            for (uint32_t p = 1; p < kPages; ++p) EXPECT_EQ(Stored(dev, m.map[j], p), ImagePage(img, kDps, p)) << j;
        }
        Bytes badt = ImagePage(img, 9, 0);
        if (!bad[s].empty()) {
            Put32(badt, 4, static_cast<uint32_t>(bad[s].size()));
            uint32_t g = 0;
            for (uint32_t x : bad[s]) Put32(badt, 8 + 4 * g++, x);
            Code(badt, 0);
        }
        EXPECT_EQ(Stored(dev, m.map[9], 0), badt);
        for (uint32_t k : {0u, 8u, 10u, 56u})
            for (uint32_t p = 0; p < kPages; ++p) EXPECT_EQ(Stored(dev, m.map[k], p), ImagePage(img, k, p)) << k;
        for (uint32_t k = 57; k < kDps; ++k) {
            bool onTop = false;
            for (uint32_t j = kDps; j < kDev; ++j) onTop = onTop || m.map[j] == m.map[k];
            if (!onTop) {
                EXPECT_EQ(dev.Page(m.map[k], 0), nullptr) << k;
            }
        }
    }
    EXPECT_EQ(SocketModel(bad[2]).map[kDev - kBadMax - 4], 56u);
    EXPECT_EQ(SocketModel(bad[1]).map[63], 62u);
    EXPECT_EQ(SocketModel(bad[1]).map[60], 59u);
    ASSERT_EQ(b.Host().Socket(4).failuresTotal, 1u);
    EXPECT_EQ(b.Host().Socket(4).failures[0].op, READ);
    size_t lines = 0;
    for (const auto& l : b.Host().EventLog()) lines += l.find("lands on DPS block") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    bench::ExpectNoBreaksNoLeaks(b);
}

// A BADT page whose signature is wrong: each socket with bad blocks is
// reported once, the clean one passes.
TEST(Mx51Jobs, WrongBadtSignatureFailsSocketsWithBadBlocks) {
    bench::TestDevice d = bench::ShippedCut(kDev, kPages, kBadMax, kMain, 224);
    Bench b(&d);
    b.Set("Bad block handling type", "177");
    Bytes img = Image();
    img[PageAt(9, 0) + 1] = 'X';
    img[PageAt(9, 0) + 2] = 'X';
    b.Host().ImageSet(img);
    b.P().Device(1).FactoryBadSet(20);
    b.P().Device(3).FactoryBadSet(2);
    b.Run({"program"});
    for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.Host().Socket(s).failuresTotal, s == 1 || s == 3 ? 1u : 0u) << s;
    size_t lines = 0;
    for (const auto& l : b.Host().EventLog()) lines += l.rfind("BBT Signature is not correct in SKT", 0) == 0;
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(Stored(b.P().Device(2), 9, 0), ImagePage(img, 9, 0));
    bench::ExpectNoBreaksNoLeaks(b);
}

TEST(Mx51Settings, Refusals) {
    struct Row {
        const char* name;
        bool thisDevice;
        uint32_t workSpace;  // 0: the host's
        size_t imageBytes;   // 0: the whole image
        size_t patchAt;
        uint32_t patch;
        std::vector<std::pair<std::string, std::string>> extra;
        uint32_t code;
        const char* text;  // nullptr: no message
    };
    const size_t dps = PageAt(kDps, 0);
    const Row rows[] = {
        {"this device's pages", true, 0, 0, 0, 0, {}, 553,
         "BBM Skip_MX51 only support device with 4096 + 224 bytes page size."},
        {"a marker offset setting for a 4096-word main area on this device", true, 0, 0, 0, 0,
         {{"Bad Block Marker Offset", "2"}}, 553, "Invalid setting for \"BB Marker Offset\""},
        {"a marker offset past the descriptor", false, 0, 0, 0, 0, {{"Bad Block Marker Offset", "199"}}, 553,
         "Invalid setting for \"BB Marker Offset\""},
        {"a work space under five DPS areas", false, 5 * 17280 - 1, 0, 0, 0, {}, 545,
         "Work space too small for the DPS area (86399 bytes, 86400 needed)"},
        {"an image ending inside the DPS area", false, 0, dps + 17280 - 1, 0, 0, {}, 552,
         "The image ends inside the DPS area (17279 of 17280 bytes read)"},
        {"a wrong DPS signature", false, 0, 0, dps + 3, 0x41, {}, 40, nullptr},
        {"an entry beyond the device", false, 0, 0, dps + Entry(3) + 4, 7, {}, 553, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        bench::TestDevice d = r.thisDevice ? bench::Shipped() : bench::ShippedCut(kDev, kPages, kBadMax, kMain, 224);
        Bench b(&d);
        b.Set("Bad block handling type", "177");
        for (const auto& [k, v] : r.extra) b.Set(k, v);
        if (r.workSpace != 0) b.Host().WorkSpaceSizeSet(r.workSpace);
        Bytes img = r.thisDevice ? bench::PatternImage(4) : Image();
        if (r.patchAt != 0) img[r.patchAt] = static_cast<uint8_t>(r.patch);
        if (r.code == 553 && r.text == nullptr) Put32(img, dps + Entry(3) + 8, kDev);
        if (r.imageBytes != 0) img.resize(r.imageBytes);
        b.Host().ImageSet(img);
        b.Run({"program"});
        const hostsim::OperationRecord* init = b.Op("initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->error.has_value());
        EXPECT_EQ(init->error->code, r.code);
        const std::string text =
            r.text != nullptr ? r.text : r.code == 553 ? "DPS entry 3 names block 64, beyond the device's 64 blocks" : "";
        if (!text.empty()) {
            EXPECT_EQ(init->error->message, text);
        }
        if (r.code == 40) {
            size_t lines = 0;
            for (const auto& l : b.Host().EventLog()) lines += l == "Wrong DPS Signature in data file";
            EXPECT_EQ(lines, 1u);
        }
        for (uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(b.P().Device(s).Page(0, 0), nullptr) << s;
    }
}

}  // namespace
