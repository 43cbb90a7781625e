// Shared pieces of the reliability suites: a small device, the schemes the
// fault matrix and the host-fault rows run, and comparisons of what landed on
// the devices against a fault-free run.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nand/faults.h"
#include "support/stdnand_bench.h"

namespace reltest {

using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kBlocks = 32, kPages = 64, kPageBytes = 2176, kBadMax = 4;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 4;

// The shipped records cut down to a device of kBlocks blocks.
inline bench::TestDevice SmallDevice() {
    bench::TestDevice d = bench::Shipped();
    d.params.devBlocks = kBlocks;
    d.params.imgBlocks = kBlocks;
    d.params.blkBadMax = kBadMax;
    d.sectors.sectors[1] = {BeU32::of((kBlocks - 1) * kBlockBytes), BeU32::of(kBlocks * kBlockBytes - 1)};
    return d;
}

struct SchemeCase {
    const char* name;
    Settings settings;
    // Factory bad blocks per socket 1..4 (index socket - 1).
    std::array<std::vector<uint32_t>, 4> bad{};
};

// The QMP partition scheme with two partitions in blocks, 0..5 holding 3
// and 6..15 holding 4 (the image's 4 blocks land in both); the other 14 of
// its 16 partitions unused.
inline Settings QmpSettings() {
    Settings s{{"Bad block handling type", "26"}};
    const uint32_t parts[2][3] = {{0, 5, 3}, {6, 15, 4}};
    for (uint32_t i = 0; i < 16; ++i) {
        const std::string n = "QMP Partition " + std::to_string(i + 1);
        const bool used = i < 2;
        s.emplace_back(n + " Start", used ? std::to_string(parts[i][0]) : "0xFFFFFFFF");
        s.emplace_back(n + " End", used ? std::to_string(parts[i][1]) : "0xFFFFFFFF");
        s.emplace_back(n + " Length", used ? std::to_string(parts[i][2]) : "0");
    }
    return s;
}

// The default ("Bad block handling type" unset), a partition scheme, and a
// scheme that writes per-socket pages (socket 4 carries a bad block in the
// image area, so the data of block 2 is set per socket).
inline const std::vector<SchemeCase>& MatrixSchemes() {
    static const std::vector<SchemeCase> rows = {
        {"Default", {}, {}},
        {"Qmp", QmpSettings(), {}},
        // Per-socket pages do not stream (the streaming path refuses them with
        // 552 "ZR not compatible with this BBM"): this row takes the page engine.
        {"PerSocketData", {{"Bad block handling type", "273"}, {"Disable Zephrun", "1"}}, {{{}, {}, {}, {2}}}},
    };
    return rows;
}

inline void Apply(bench::Bench& b, const SchemeCase& s) {
    for (const auto& [k, v] : s.settings) b.Set(k, v);
    for (uint32_t sk = 1; sk <= 4; ++sk)
        for (uint32_t blk : s.bad[sk - 1]) b.P().Device(sk).FactoryBadSet(blk);
}

inline void Fault(bench::Bench& b, uint32_t socket, const std::string& text) {
    b.P().Device(socket).FaultAdd(nandsim::ParseFault(text, b.P().Device(socket).Geo()));
}

// The first page where socket `s` of two platforms differ, as text; empty
// when the two devices hold the same bytes everywhere.
inline std::string FirstDifference(const hostsim::Platform& a, const hostsim::Platform& b, uint32_t s) {
    for (uint32_t blk = 0; blk < kBlocks; ++blk)
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* x = a.Device(s).Page(blk, p);
            const uint8_t* y = b.Device(s).Page(blk, p);
            if (x == nullptr && y == nullptr) continue;
            if (x == nullptr || y == nullptr || std::memcmp(x, y, kPageBytes) != 0)
                return "socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " + std::to_string(p);
        }
    return {};
}

// Every page `got` holds equals the page the fault-free run `ref` holds there
// (a page left erased is fine): empty, or the first page that breaks it.
inline std::string FirstForeignPage(const hostsim::Platform& got, const hostsim::Platform& ref, uint32_t s) {
    for (uint32_t blk = 0; blk < kBlocks; ++blk)
        for (uint32_t p = 0; p < kPages; ++p) {
            const uint8_t* x = got.Device(s).Page(blk, p);
            if (x == nullptr) continue;
            const uint8_t* y = ref.Device(s).Page(blk, p);
            if (y == nullptr || std::memcmp(x, y, kPageBytes) != 0)
                return "socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " + std::to_string(p);
        }
    return {};
}

inline bool SocketFailed(const bench::Bench& b, uint32_t s) {
    const auto& rec = b.platform->host.Socket(s);
    return rec.failuresTotal > 0 || rec.state == 4;
}

}  // namespace reltest
