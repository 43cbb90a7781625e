// nandhost on the three FPGA kinds: the same id, program and verify job with
// an image of a few hundred blocks and factory bad blocks on two sockets
// passes on every kind and leaves byte-identical device files and the same
// report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/e2e_run.h"
#include "support/fast_support.h"

namespace {

namespace fs = std::filesystem;

// The front end next to the test programs of the build tree.
std::string NandhostPath() {
#ifdef NANDHOST_PATH
    return NANDHOST_PATH;
#else
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = '\0';
    return (fs::path(self).parent_path().parent_path() / "nandhost").string();
#endif
}

// A 64-bit digest of a file, 1 MiB at a time.
uint64_t Digest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1u << 20);
    uint64_t h = 0xCBF29CE484222325ull;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const size_t got = static_cast<size_t>(in.gcount());
        size_t i = 0;
        for (; i + 8 <= got; i += 8) {
            uint64_t w;
            std::memcpy(&w, buf.data() + i, 8);
            h = (h ^ w) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        for (; i < got; ++i) h = (h ^ static_cast<uint8_t>(buf[i])) * 0x100000001B3ull;
    }
    return h;
}

// What must be the same on every kind: each operation's result and error,
// each socket's verdict, failures, bad blocks and rule breaks, host memory.
nlohmann::json Comparable(const nlohmann::json& r) {
    nlohmann::json out;
    for (const auto& op : r.at("operations")) out["operations"].push_back({op.at("name"), op.at("result"), op.at("error")});
    for (const auto& [s, v] : r.at("sockets").items())
        out["sockets"][s] = {v.at("passed"), v.at("failures"), v.at("bad_blocks"), v.at("rule_breaks")};
    out["host_memory"] = r.at("host_memory");
    return out;
}

TEST(FastNandhost, EveryKindGivesTheSameDevicesAndReport) {
    const std::string nandhost = NandhostPath();
    ASSERT_TRUE(fs::exists(nandhost)) << "nandhost not found at " << nandhost;
    e2e::TempDir dir;
    const auto img = fast::Image(nullptr, 300);
    {
        std::ofstream out(dir.File("image.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    std::vector<uint64_t> plainDigests;
    nlohmann::json plainReport;
    for (const char* kind : {"standard", "page-engine", "streaming"}) {
        SCOPED_TRACE(kind);
        const std::string devices = dir.File(std::string("dev-") + kind);
        const std::string report = dir.File(std::string("report-") + kind + ".json");
        const e2e::Outcome o = e2e::Run(nandhost, {"id", "program", "verify", "--image", dir.File("image.bin"), "--fpga",
                                                   kind, "--bad", "1:5,37", "--bad", "3:3,4,40", "--devices", devices,
                                                   "--report", report});
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        const nlohmann::json r = Comparable(nlohmann::json::parse(dir.Read(fs::path(report).filename().string())));
        std::vector<uint64_t> digests;
        for (int s = 1; s <= 4; ++s) digests.push_back(Digest(devices + "/socket" + std::to_string(s) + ".img"));
        fs::remove_all(devices);  // 272 MiB a device
        if (plainDigests.empty()) {
            plainDigests = digests;
            plainReport = r;
            EXPECT_EQ(r["sockets"]["1"][2], nlohmann::json::array({5, 37}));
            continue;
        }
        EXPECT_EQ(digests, plainDigests) << "device files";
        EXPECT_EQ(r, plainReport);
    }
}

}  // namespace
