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
#include "support/scheme_valid_settings.h"
#include "support/stdnand_bench.h"

namespace reltest {

using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kBlocks = 32, kPages = 64, kPageBytes = 2176, kBadMax = 4;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 4;


struct SchemeCase {
    const char* name;
    Settings settings;
    // Factory bad blocks per socket 1..4 (index socket - 1).
    std::array<std::vector<uint32_t>, 4> bad{};
    // The image (empty: PatternImage(kImageBlocks)).
    std::vector<uint8_t> image = {};
    // The job's window: the image padded to the whole device, so that what
    // the scheme writes at the end of the logical range is written and
    // compared too.
    bool wholeDevice = false;
    // The logical block the scheme places on physical block 1 (where the
    // faults are) on a socket without a bad block below it: the failure
    // reports of program, verify and blank check name logical blocks.
    uint32_t faultLogical = 1;
    // The streaming path refuses the scheme's per-socket pages (552 "ZR not
    // compatible with this BBM"): the row runs with "Disable Zephrun" on the
    // standard and page engines, and the refusal is checked once.
    bool refusesStreaming = false;
    // How the streaming path refuses: the per-socket page it cannot stream,
    // or a page the scheme hands out from a buffer of its own.
    uint32_t streamingCode = 552;
    const char* streamingText = "ZR not compatible with this BBM\n";
    // The scheme turns the streaming path off itself (an on-chip ECC state):
    // the streaming engine's rows report as the page engine's.
    bool turnsStreamingOff = false;
    // The device: kBlocks blocks of kPages pages, or a record of its own where
    // the scheme needs more blocks (its image then PatternImage's of `pages`).
    uint32_t blocks = kBlocks, pages = kPages;
};

inline bench::TestDevice DeviceOf(const SchemeCase& s) { return bench::ShippedCut(s.blocks, s.pages, kBadMax); }

// A scheme with its settings on a device of its own; the image is the
// pattern of kImageBlocks blocks, the window the whole device. With
// `refusesStreaming` its per-socket pages are what the streaming path
// refuses; without, the scheme turns the streaming path off itself.
inline SchemeCase OnOwnDevice(const char* name, Settings settings, std::array<std::vector<uint32_t>, 4> bad,
                              uint32_t blocks, uint32_t pages, bool refusesStreaming) {
    if (refusesStreaming) settings.emplace_back("Disable Zephrun", "1");
    SchemeCase c{name, std::move(settings), std::move(bad)};
    c.refusesStreaming = refusesStreaming;
    c.turnsStreamingOff = !refusesStreaming;
    c.blocks = blocks;
    c.pages = pages;
    c.image = bench::PatternImage(kImageBlocks, kPageBytes, pages);
    c.wholeDevice = true;
    return c;
}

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

// A scheme's valid settings row (support/scheme_valid_settings.h) on the
// small device: its lines with `over` replacing or adding values, its image.
inline SchemeCase FromValidRow(const char* name, uint32_t id, const Settings& over,
                               std::array<std::vector<uint32_t>, 4> bad, uint32_t faultLogical = 1) {
    const bbmtest::ValidSettings* row = bbmtest::ValidSettingsOf(id);
    SchemeCase c{name, {}, std::move(bad)};
    if (row == nullptr) return c;  // MatrixRowsHaveTheirSchemes reports it
    for (const std::string& line : row->lines) {
        const size_t eq = line.find('=');
        c.settings.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    for (const auto& [k, v] : over) {
        bool replaced = false;
        for (auto& [name2, value] : c.settings)
            if (name2 == k) value = v, replaced = true;
        if (!replaced) c.settings.emplace_back(k, v);
    }
    c.image = bbmtest::ValidImage(*row);
    c.wholeDevice = true;
    c.faultLogical = faultLogical;
    return c;
}

// The same, for a scheme whose pages the streaming path refuses.
inline SchemeCase FromValidRowNoStreaming(const char* name, uint32_t id, Settings over,
                                          std::array<std::vector<uint32_t>, 4> bad, uint32_t faultLogical = 1) {
    over.emplace_back("Disable Zephrun", "1");
    SchemeCase c = FromValidRow(name, id, over, std::move(bad), faultLogical);
    c.refusesStreaming = true;
    return c;
}

// The default ("Bad block handling type" unset), a partition scheme, a
// scheme that writes per-socket pages (socket 4 carries a bad block in the
// image area, so the data of block 2 is set per socket), and one scheme of
// each family that writes tables, control blocks or headers of its own.
// Those keep factory bad blocks past block 1 on some sockets, so that their
// tables differ per socket.
inline const std::vector<SchemeCase>& MatrixSchemes() {
    static const std::vector<SchemeCase> rows = {
        {"Default", {}, {}},
        {"Qmp", QmpSettings(), {}},
        // Per-socket pages do not stream (the streaming path refuses them with
        // 552 "ZR not compatible with this BBM"): this row takes the page engine.
        {"PerSocketData", {{"Bad block handling type", "273"}, {"Disable Zephrun", "1"}}, {{{}, {}, {}, {2}}}},
        // A reserved-area remap table: the pool at the device's end.
        FromValidRowNoStreaming("NrRemap", 108, {{"MON: Number of Reserved blocks", "8"}}, {{{}, {5}, {}, {3, 20}}}),
        // GBBM: the replacement area in the last 8 blocks.
        FromValidRowNoStreaming("Gbbm", 28, {{"RBA area: Start block", "24"}, {"RBA area: Number of blocks", "8"}},
                     {{{}, {6}, {}, {3}}}),
        // A controller-ECC scheme with its on-flash bad-block table.
        FromValidRowNoStreaming("ControllerEcc", 289, {}, {{{}, {4}, {}, {3, 10}}}),
        // MTK: boot header, list page and a table partition (the file-system
        // area's 256-block regions need a larger device). Partition 0 starts
        // at logical block 1 on the first good block: block 1 holds logical 2.
        FromValidRowNoStreaming("Mtk", 178, {{"FielSystem Start Block", "4294967295"}}, {{{}, {9}, {}, {3}}}, 2),
        // XSR: the PCB blocks and replacements in the last 8 blocks; its
        // pages come from buffers of its own.
        [] {
            SchemeCase c = FromValidRowNoStreaming(
                "Xsr", 77, {{"RBA area: Start block", "24"}, {"RBA area: Number of blocks", "8"}, {"Partition 2 Length", "22"}},
                {{{}, {6}, {}, {3}}});
            c.streamingCode = 553;
            c.streamingText = "buf_p != data_pp[0]";
            return c;
        }(),
        // A file-system format: the block-map pages in its reserved area at
        // the device's end (2.4 % of the device: 3 blocks of 128).
        OnOwnDevice("FileSystem", {{"Bad block handling type", "76"}}, {{{}, {5}, {}, {60}}}, 128, 8, true),
        // A composite scheme: the remap table over its inner block-map scheme
        // (whose reserved area needs some 250 blocks for its BMP pair). It
        // turns the streaming engine off itself (its on-chip ECC state).
        OnOwnDevice("Composite", {{"Bad block handling type", "236"}, {"MON: Number of Reserved blocks", "5"}},
                    {{{}, {20}, {}, {60}}}, 256, 8, false),
    };
    return rows;
}

// The row's settings, factory bad blocks, image and window on the bench.
inline bool ZephrunDisabled(const SchemeCase& s) {
    if (s.turnsStreamingOff) return true;
    for (const auto& [k, v] : s.settings)
        if (k == "Disable Zephrun" && v != "0") return true;
    return false;
}

inline void Apply(bench::Bench& b, const SchemeCase& s) {
    for (const auto& [k, v] : s.settings) b.Set(k, v);
    b.Host().ImageSet(s.image.empty() ? bench::PatternImage(kImageBlocks) : s.image);
    b.window = s.wholeDevice ? hostsim::JobWindow::kWholeDevice : hostsim::JobWindow::kImageBlocks;
    for (uint32_t sk = 1; sk <= 4; ++sk)
        for (uint32_t blk : s.bad[sk - 1]) b.P().Device(sk).FactoryBadSet(blk);
}

inline void Fault(bench::Bench& b, uint32_t socket, const std::string& text) {
    b.P().Device(socket).FaultAdd(nandsim::ParseFault(text, b.P().Device(socket).Geo()));
}

// The first page where socket `s` of two platforms differ, as text; empty
// when the two devices hold the same bytes everywhere.
inline std::string FirstDifference(const hostsim::Platform& a, const hostsim::Platform& b, uint32_t s) {
    const nandsim::Geometry& g = a.Device(s).Geo();
    for (uint32_t blk = 0; blk < g.blocks; ++blk)
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* x = a.Device(s).Page(blk, p);
            const uint8_t* y = b.Device(s).Page(blk, p);
            if (x == nullptr && y == nullptr) continue;
            if (x == nullptr || y == nullptr || std::memcmp(x, y, g.PageBytes()) != 0)
                return "socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " + std::to_string(p);
        }
    return {};
}

// Every page `got` holds equals the page the fault-free run `ref` holds there
// (a page left erased is fine): empty, or the first page that breaks it.
inline std::string FirstForeignPage(const hostsim::Platform& got, const hostsim::Platform& ref, uint32_t s) {
    const nandsim::Geometry& g = got.Device(s).Geo();
    for (uint32_t blk = 0; blk < g.blocks; ++blk)
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* x = got.Device(s).Page(blk, p);
            if (x == nullptr) continue;
            const uint8_t* y = ref.Device(s).Page(blk, p);
            if (y == nullptr || std::memcmp(x, y, g.PageBytes()) != 0)
                return "socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " + std::to_string(p);
        }
    return {};
}

inline bool SocketFailed(const bench::Bench& b, uint32_t s) {
    const auto& rec = b.platform->host.Socket(s);
    return rec.failuresTotal > 0 || rec.state == 4;
}

}  // namespace reltest
