// What whole jobs of the skip schemes should leave on a device, built up in
// the test: factory marks, image blocks placed on physical blocks (programmed
// bits ANDed in, as the device does), pages written by the scheme itself.
// Diff names the first page where a simulated device holds something else.
// Also a sparse image whose few tagged pages keep full-device jobs small in
// memory, a device tagged block by block for read jobs with the check of a
// read window against it, and the lines the read-back scheme posts.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "nand/sim_nand.h"
#include "support/skip2_support.h"

namespace e2e10 {

constexpr uint32_t kBlocks = 2048, kPages = 64, kPageBytes = 2176, kMainBytes = 2048;
constexpr uint64_t kBlockBytes = uint64_t{kPages} * kPageBytes;

inline bool AllFF(const uint8_t* p, size_t n) {
    static const std::vector<uint8_t> ff(4096, 0xFF);
    for (; n > ff.size(); n -= ff.size(), p += ff.size())
        if (std::memcmp(p, ff.data(), ff.size()) != 0) return false;
    return std::memcmp(p, ff.data(), n) == 0;
}

inline const uint8_t* ImagePage(const std::vector<uint8_t>& img, uint32_t block, uint32_t page,
                                uint32_t pages = kPages, uint32_t pageBytes = kPageBytes) {
    return img.data() + (uint64_t{block} * pages + page) * pageBytes;
}

// An image of `blocks` blocks in which only the listed pages of each block
// hold data: 16 bytes at the start of the main area and 4 in the spare,
// naming block and page; the mark byte (2048) stays 0xFF. Every other byte
// is 0xFF.
inline std::vector<uint8_t> SparseImage(uint32_t blocks, const std::set<uint32_t>& pages = {0, 5, 63}) {
    std::vector<uint8_t> img(uint64_t{blocks} * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p : pages) {
            uint8_t* d = img.data() + (uint64_t{b} * kPages + p) * kPageBytes;
            for (uint32_t i = 0; i < 16; ++i) d[i] = static_cast<uint8_t>((b * 31 + p * 7 + i * 13) % 251);
            d[0] = static_cast<uint8_t>(b >> 8);
            d[1] = static_cast<uint8_t>(b);
            d[2] = static_cast<uint8_t>(p);
            for (uint32_t i = 0; i < 4; ++i) d[kMainBytes + 4 + i] = static_cast<uint8_t>(b + p + i);
        }
    return img;
}

class DeviceModel {
public:
    explicit DeviceModel(uint32_t blocks = kBlocks, uint32_t pages = kPages, uint32_t pageBytes = kPageBytes,
                         uint32_t markByte = kMainBytes)
        : m_blocks(blocks), m_pages(pages), m_pageBytes(pageBytes), m_markByte(markByte) {}

    // The marks a manufacturer writes: 0x00 at the mark byte of pages 0 and 1.
    DeviceModel& Factory(uint32_t block) {
        for (uint32_t p = 0; p < 2; ++p) {
            std::vector<uint8_t> page(m_pageBytes, 0xFF);
            page[m_markByte] = 0x00;
            if (m_markByte + 1 < m_pageBytes && m_wideMark) page[m_markByte + 1] = 0x00;
            Program(block, p, page.data());  // symmetric in each word: no swap to undo
        }
        return *this;
    }
    DeviceModel& Factory(const std::set<uint32_t>& blocks) {
        for (uint32_t b : blocks) Factory(b);
        return *this;
    }
    // A 16-bit device: the factory marks the whole first spare word, and a
    // page stores each bus word low byte first, while the algorithm sends
    // buffer bytes 2i, 2i + 1 as the high and low half of word i: on the
    // device every pair of a programmed buffer appears swapped.
    void SixteenBit(bool on) { m_wideMark = m_swapPairs = on; }

    // One page programmed from the algorithm's buffer: its bits ANDed into
    // what the page holds.
    DeviceModel& Program(uint32_t block, uint32_t page, const uint8_t* buffer) {
        std::vector<uint8_t> swapped;
        const uint8_t* bytes = buffer;
        if (m_swapPairs) {
            swapped.assign(buffer, buffer + m_pageBytes);
            for (uint32_t i = 0; i + 1 < m_pageBytes; i += 2) std::swap(swapped[i], swapped[i + 1]);
            bytes = swapped.data();
        }
        if (AllFF(bytes, m_pageBytes)) return *this;
        auto [it, fresh] = m_rows.try_emplace(Row(block, page));
        if (fresh) {
            it->second.assign(bytes, bytes + m_pageBytes);
        } else {
            for (uint32_t i = 0; i < m_pageBytes; ++i) it->second[i] &= bytes[i];
        }
        return *this;
    }
    // Every page of an image block programmed into a physical block; pages
    // in `skip` are left out.
    DeviceModel& Block(uint32_t physical, const std::vector<uint8_t>& img, uint32_t logical,
                       const std::set<uint32_t>& skip = {}) {
        for (uint32_t p = 0; p < m_pages; ++p)
            if (skip.count(p) == 0) Program(physical, p, ImagePage(img, logical, p, m_pages, m_pageBytes));
        return *this;
    }
    // Logical blocks [0, count) of the image where the skip rule puts them
    // past `bad`; a logical block without a good block is left out.
    DeviceModel& Skip(const std::vector<uint8_t>& img, uint32_t count, const std::set<uint32_t>& bad) {
        for (uint32_t l = 0; l < count; ++l) {
            const uint32_t at = skip2::SkipModel(bad, l, m_blocks);
            if (at != skip2::kNone) Block(at, img, l);
        }
        return *this;
    }
    DeviceModel& Erase(uint32_t block) {
        for (uint32_t p = 0; p < m_pages; ++p) m_rows.erase(Row(block, p));
        return *this;
    }

    // The first page the device holds differently ("" when none). A page
    // that holds only 0xFF bytes counts as erased on both sides.
    std::string Diff(const nandsim::SimNand& dev) const {
        for (uint32_t b = 0; b < m_blocks; ++b)
            for (uint32_t p = 0; p < m_pages; ++p) {
                const uint8_t* got = dev.Page(b, p);
                const auto it = m_rows.find(Row(b, p));
                const uint8_t* want = it == m_rows.end() ? nullptr : it->second.data();
                if (got != nullptr && AllFF(got, m_pageBytes)) got = nullptr;
                if (got == nullptr && want == nullptr) continue;
                if (got == nullptr) return Where(b, p) + ": erased, expected data";
                if (want == nullptr) return Where(b, p) + ": holds data, expected erased" + FirstByte(got, nullptr);
                if (std::memcmp(got, want, m_pageBytes) != 0) return Where(b, p) + ": differs" + FirstByte(got, want);
            }
        return "";
    }

private:
    uint32_t Row(uint32_t block, uint32_t page) const { return block * m_pages + page; }
    static std::string Where(uint32_t b, uint32_t p) {
        return "block " + std::to_string(b) + " page " + std::to_string(p);
    }
    std::string FirstByte(const uint8_t* got, const uint8_t* want) const {
        for (uint32_t i = 0; i < m_pageBytes; ++i) {
            const uint8_t w = want == nullptr ? 0xFF : want[i];
            if (got[i] != w)
                return " (byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " +
                       std::to_string(w) + ")";
        }
        return "";
    }

    uint32_t m_blocks, m_pages, m_pageBytes, m_markByte;
    bool m_wideMark = false;
    bool m_swapPairs = false;
    std::map<uint32_t, std::vector<uint8_t>> m_rows;
};


// What "Bad block handling type" 88 makes the algorithm write into every page
// of every bad block of a socket in the job: 0x00 at spare bytes 5, 21, 37
// and 53 (page bytes 2053, 2069, 2085, 2101), 0xFF elsewhere.
inline void Marks88(DeviceModel& m, const std::set<uint32_t>& bad) {
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    for (uint32_t at : {2053u, 2069u, 2085u, 2101u}) page[at] = 0x00;
    for (uint32_t blk : bad)
        for (uint32_t p = 0; p < kPages; ++p) m.Program(blk, p, page.data());
}

// The lines scheme 140 posts at Initialize: its banner, the mark line when a
// style is set, and the summary of the blocks it reads.
inline std::vector<std::string> ReadBackLog(bool readBad, bool moved, uint32_t from, uint32_t total,
                                            const std::string& markLine = "") {
    const std::string bang(58, '!');
    std::vector<std::string> s = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n" + bang + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Quorvane Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        bang + "\n\n"};
    if (!markLine.empty()) s.push_back(markLine);
    s.push_back("\nAccording the default settings and/or the special feature settings, \n");
    s.push_back("This BBM will work as below information: \n");
    if (readBad) {
        s.push_back("As enabled to read the bad block, Please pay attention to the below settings:\n");
        s.push_back("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        s.push_back("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const std::string f = std::to_string(from), l = std::to_string(from + total - 1);
    s.push_back("Only blocks #" + f + "th ~ #" + l +
                "th of the chip will be read and other location of the image file is meaningless\n");
    if (moved)
        s.push_back("#" + f + "th ~ #" + l + "th blocks of the chip will located from 0th ~ #" +
                    std::to_string(total - 1) + "th blocks of the image file.\n");
    else
        s.push_back("#" + f + "th ~ #" + l + "th blocks of the chip will located at the same location of the image file.\n");
    s.push_back(
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
    return s;
}

// The lines of `log` from the first that equals `first`, as many as `n`
// (fewer when the log ends first; none when it never holds `first`).
inline std::vector<std::string> LogFrom(const std::vector<std::string>& log, const std::string& first, size_t n) {
    const auto at = std::find(log.begin(), log.end(), first);
    const size_t left = static_cast<size_t>(log.end() - at);
    return std::vector<std::string>(at, at + static_cast<long>(std::min(n, left)));
}

// A device whose every block says which it is: pages 0 and 63 hold a tag of
// the block, the mark byte left blank.
inline void TagBlocks(nandsim::SimNand& dev) {
    const uint32_t pageBytes = dev.Geo().PageBytes();
    std::vector<uint8_t> page(pageBytes);
    for (uint32_t b = 0; b < dev.Geo().blocks; ++b)
        for (uint32_t p : {0u, dev.Geo().pages - 1}) {
            std::fill(page.begin(), page.end(), 0xFF);
            page[0] = static_cast<uint8_t>(b >> 8);
            page[1] = static_cast<uint8_t>(b);
            page[2] = static_cast<uint8_t>(p);
            for (uint32_t i = 3; i < 12; ++i) page[i] = static_cast<uint8_t>(b * 3 + i);
            page[dev.Geo().mainBytes + 8] = static_cast<uint8_t>(b ^ 0x5A);
            dev.PageLoad(b, p, page.data());
        }
}

// The first block of a read window that holds something else than the
// model: window block k holds device block source[k], or when source[k] is
// kNone the bytes the window started with (`initial`, 0xFF past its end).
inline std::string WindowDiff(const std::vector<uint8_t>& window, const nandsim::SimNand& dev,
                              const std::vector<uint32_t>& source, const std::vector<uint8_t>& initial) {
    const uint32_t pages = dev.Geo().pages, pageBytes = dev.Geo().PageBytes();
    const uint64_t blockBytes = uint64_t{pages} * pageBytes;
    if (window.size() < source.size() * blockBytes) return "window of " + std::to_string(window.size()) + " bytes";
    std::vector<uint8_t> want(pageBytes);
    for (uint32_t k = 0; k < source.size(); ++k)
        for (uint32_t p = 0; p < pages; ++p) {
            const uint64_t off = (uint64_t{k} * pages + p) * pageBytes;
            if (source[k] == skip2::kNone) {
                for (uint32_t i = 0; i < pageBytes; ++i) want[i] = off + i < initial.size() ? initial[off + i] : 0xFF;
            } else {
                const uint8_t* d = dev.Page(source[k], p);
                if (d != nullptr) std::memcpy(want.data(), d, pageBytes);
                else std::fill(want.begin(), want.end(), 0xFF);
            }
            if (std::memcmp(window.data() + off, want.data(), pageBytes) != 0)
                return "image block " + std::to_string(k) + " page " + std::to_string(p) +
                       (source[k] == skip2::kNone ? " (unread)" : " (device block " + std::to_string(source[k]) + ")");
        }
    return "";
}

}  // namespace e2e10
