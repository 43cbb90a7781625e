// Device state files: the raw dump written, reloaded and compared, the json
// record, and what is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"

namespace nandsim {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/devfilesXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

std::vector<uint8_t> Bytes(uint32_t seed, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
    return v;
}

void ExpectSameContents(const SimNand& a, const SimNand& b) {
    ASSERT_EQ(a.StoredPages(), b.StoredPages());
    const Geometry& g = a.Geo();
    for (uint32_t blk = 0; blk < g.blocks; ++blk)
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* x = a.Page(blk, p);
            const uint8_t* y = b.Page(blk, p);
            ASSERT_EQ(x == nullptr, y == nullptr) << blk << "/" << p;
            if (x != nullptr) {
                ASSERT_EQ(0, std::memcmp(x, y, g.PageBytes())) << blk << "/" << p;
            }
        }
}

TEST(DeviceFiles, AMostlyErasedFullSizeDumpRoundTrips) {
    TempDir dir;
    SimNand dev;
    dev.FactoryBadSet(5);
    const Geometry& g = dev.Geo();
    std::vector<uint8_t> p = Bytes(1, g.PageBytes());
    p[2048] = 0xFF;  // block 0 keeps no mark
    dev.PageLoad(0, 0, p.data());
    p = Bytes(2, g.PageBytes());
    dev.PageLoad(2047, 63, p.data());
    std::vector<uint8_t> ff(g.PageBytes(), 0xFF);
    ff[100] = 0x00;
    dev.PageLoad(1000, 17, ff.data());
    const std::string path = ImagePath(dir.path, 2);
    ImageSave(dev, path);
    EXPECT_EQ(fs::file_size(path), uint64_t{2048} * 64 * 2176);
    EXPECT_EQ(ImageCheck(path, g), "");

    // The dump is raw: page after page, main bytes then spare bytes.
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>((uint64_t{5} * 64 + 1) * 2176 + 2048));
    EXPECT_EQ(in.get(), 0x00) << "the factory mark of block 5, page 1";
    in.seekg(static_cast<std::streamoff>((uint64_t{1000} * 64 + 17) * 2176 + 100));
    EXPECT_EQ(in.get(), 0x00);
    in.seekg(static_cast<std::streamoff>((uint64_t{1000} * 64 + 17) * 2176 + 101));
    EXPECT_EQ(in.get(), 0xFF);

    SimNand back;
    ImageLoad(back, path);
    ExpectSameContents(dev, back);
    EXPECT_EQ(back.StoredPages(), 5u) << "erased pages stay out of memory";
    EXPECT_EQ(back.ProgramCount(1000, 17), 1u);
    EXPECT_EQ(back.ProgramCount(1000, 18), 0u);
    EXPECT_EQ(back.BadBlocks(), (std::vector<uint32_t>{5})) << "the marks came back with the dump";
}

TEST(DeviceFiles, SmallDevicesAndTheirRecords) {
    TempDir dir;
    Geometry g;
    g.blocks = 16;
    g.pages = 4;
    SimNand dev(g);
    for (uint32_t b = 0; b < g.blocks; b += 3) {
        const auto p = Bytes(b, g.PageBytes());
        dev.PageLoad(b, b % 4, p.data());
    }
    dev.FactoryBadSet(7);
    dev.FaultAdd(ParseFault("program-fail:3", g));
    dev.FaultAdd(ParseFault("flip:2:1:9", g));
    ImageSave(dev, ImagePath(dir.path, 1));
    RecordSave(dev, RecordPath(dir.path, 1));

    SimNand back(g);
    ImageLoad(back, ImagePath(dir.path, 1));
    const DeviceRecord rec = RecordLoad(RecordPath(dir.path, 1), g);
    ExpectSameContents(dev, back);
    EXPECT_EQ(rec.badBlocks, std::vector<uint32_t>{7});
    ASSERT_EQ(rec.faults.size(), 2u);
    EXPECT_EQ(FaultText(rec.faults[0]), "program-fail:3");
    EXPECT_EQ(FaultText(rec.faults[1]), "flip:2:1:9");

    SimNand other;
    EXPECT_THROW(ImageLoad(other, ImagePath(dir.path, 1)), std::runtime_error) << "a dump of another size";
    EXPECT_NE(ImageCheck(ImagePath(dir.path, 1), other.Geo()).find("is 139264 bytes, not the device's 285212672 bytes"),
              std::string::npos);
    EXPECT_NE(ImageCheck(ImagePath(dir.path, 4), g).find("cannot read"), std::string::npos);
}

TEST(DeviceFiles, RecordsThatAreRefused) {
    const Geometry g;
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"bad_blocks": 5})", "\"bad_blocks\" is not a list"},
        {R"({"bad_blocks": [2048]})", "bad block 2048 is outside the device (0 to 2047)"},
        {R"({"bad_blocks": [-1]})", "not a block number"},
        {R"({"faults": ["program-fail:x"]})", "BLOCK 'x' is not a number"},
        {R"({"faults": [5]})", "not a fault text"},
        {R"({"bad": []})", "unknown key \"bad\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            RecordParse(c.text, g, "socket1.json");
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("socket1.json: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    const DeviceRecord empty = RecordParse("{}", g, "x");
    EXPECT_TRUE(empty.badBlocks.empty());
    EXPECT_TRUE(empty.faults.empty());
}

}  // namespace
}  // namespace nandsim
