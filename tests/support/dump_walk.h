// Compares a socket's device contents (nandhost's socketN.img, or the bytes
// of an in-process device) with what a test expects, page by page, and
// names the first byte that differs. The expectation is a function of
// (block, page); the common ones are below: image blocks placed on device
// blocks with generated pages over them, and a map of whole pages.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dumpwalk {

using Bytes = std::vector<uint8_t>;
using BadSet = std::set<uint32_t>;
using Placement = std::map<uint32_t, uint32_t>;                   // device block -> image block
using PageMap = std::map<std::pair<uint32_t, uint32_t>, Bytes>;  // (device block, page) -> bytes

struct Shape {
    uint32_t blocks, pages, mainBytes, spareBytes;
    uint32_t PageBytes() const { return mainBytes + spareBytes; }
    uint64_t BlockBytes() const { return uint64_t{pages} * PageBytes(); }
};
inline constexpr Shape kThisDevice{2048, 64, 2048, 128};

// The two pages every expectation needs: erased, and a factory bad block's
// marked page (0x00 at the first spare byte).
struct Blank {
    Bytes ff, mark;
    explicit Blank(const Shape& s) : ff(s.PageBytes(), 0xFF), mark(ff) { mark[s.mainBytes] = 0x00; }
};

// What a page must hold: its bytes (PageBytes() long) and what the test
// calls it in the message (may stay empty).
using WantFn = std::function<const uint8_t*(uint32_t block, uint32_t page, std::string& what)>;

inline std::string Describe(uint32_t b, uint32_t p, const uint8_t* got, const uint8_t* want, uint32_t n,
                            const std::string& what) {
    uint32_t i = 0;
    while (i < n && got[i] == want[i]) ++i;
    return "block " + std::to_string(b) + " page " + std::to_string(p) + " byte " + std::to_string(i) + ": " +
           std::to_string(got[i]) + ", expected " + std::to_string(want[i]) + (what.empty() ? "" : " (" + what + ")");
}

inline std::string FirstDiffOfBlock(const Shape& s, uint32_t b, const uint8_t* block, const WantFn& want) {
    for (uint32_t p = 0; p < s.pages; ++p) {
        const uint8_t* got = block + uint64_t{p} * s.PageBytes();
        std::string what;
        const uint8_t* w = want(b, p, what);
        if (w == nullptr) continue;  // not compared
        if (std::memcmp(got, w, s.PageBytes()) != 0) return Describe(b, p, got, w, s.PageBytes(), what);
    }
    return "";
}

// "" when every compared page matches. A nullptr from `want` leaves the
// page out.
inline std::string FirstDiff(const Bytes& dump, const Shape& s, const WantFn& want) {
    if (dump.size() != s.blocks * s.BlockBytes()) return "the dump has the wrong size";
    for (uint32_t b = 0; b < s.blocks; ++b) {
        std::string d = FirstDiffOfBlock(s, b, dump.data() + b * s.BlockBytes(), want);
        if (!d.empty()) return d;
    }
    return "";
}

inline std::string FirstDiff(const std::string& path, const Shape& s, const WantFn& want) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return "cannot read " + path;
    if (static_cast<uint64_t>(in.tellg()) != s.blocks * s.BlockBytes()) return path + " has the wrong size";
    in.seekg(0);
    Bytes block(s.BlockBytes());
    for (uint32_t b = 0; b < s.blocks; ++b) {
        if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size())))
            return "cannot read block " + std::to_string(b);
        std::string d = FirstDiffOfBlock(s, b, block.data(), want);
        if (!d.empty()) return d;
    }
    return "";
}

// How a factory bad block is compared.
enum class BadRule {
    kMarksUnlessWritten,  // the model's pages first; else the marks in pages 0 and 1, 0xFF after
    kMarksFirst,          // the marks in pages 0 and 1, 0xFF after, whatever the model says
    kSkip,                // not compared
};

// Image blocks on their device blocks (0xFF past the image's end: the job
// window is the whole device), generated pages over them, factory bad
// blocks by `rule`, 0xFF everywhere else.
struct Placed {
    const BadSet& bad;
    const Placement& at;
    const PageMap& pages;
    const Bytes& img;
    BadRule rule = BadRule::kMarksUnlessWritten;
};

inline WantFn PlacedWant(const Shape& s, const Placed& m, const Blank& blank) {
    return [&s, &m, &blank](uint32_t b, uint32_t p, std::string& what) -> const uint8_t* {
        const bool bad = m.bad.count(b) != 0;
        if (bad && m.rule == BadRule::kSkip) return nullptr;
        if (bad && m.rule == BadRule::kMarksFirst) {
            what = "factory marks";
            return p < 2 ? blank.mark.data() : blank.ff.data();
        }
        if (const auto g = m.pages.find({b, p}); g != m.pages.end()) {
            what = "generated page";
            return g->second.data();
        }
        if (const auto placed = m.at.find(b); placed != m.at.end()) {
            what = "image block " + std::to_string(placed->second);
            const uint64_t off = (uint64_t{placed->second} * s.pages + p) * s.PageBytes();
            return off + s.PageBytes() <= m.img.size() ? m.img.data() + off : blank.ff.data();
        }
        if (bad && p < 2) {
            what = "factory marks";
            return blank.mark.data();
        }
        what = "erased";
        return blank.ff.data();
    };
}

template <class Dump>
std::string DumpDiff(const Dump& dump, const Shape& s, const Placed& m) {
    const Blank blank(s);
    return FirstDiff(dump, s, PlacedWant(s, m, blank));
}

// Whole pages from a map; factory bad blocks keep their marks where the map
// has nothing (a page of the map on a bad block is a fault of the model).
template <class Dump>
std::string PagesDiff(const Dump& dump, const Shape& s, const BadSet& bad, const PageMap& want) {
    for (const auto& [at, bytes] : want) {
        (void)bytes;
        if (bad.count(at.first) != 0) return "the model writes bad block " + std::to_string(at.first);
    }
    const Blank blank(s);
    return FirstDiff(dump, s, [&](uint32_t b, uint32_t p, std::string&) -> const uint8_t* {
        if (const auto w = want.find({b, p}); w != want.end()) return w->second.data();
        return bad.count(b) != 0 && p < 2 ? blank.mark.data() : blank.ff.data();
    });
}

}  // namespace dumpwalk
