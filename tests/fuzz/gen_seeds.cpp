// Writes the fuzz target's seed corpus and dictionary (both committed beside
// it; run again when the schemes or their valid settings change):
//
//   nand_fuzz_seeds CORPUS_DIR DICT_FILE
//
// Seeds, per valid settings row: its first lines as settings text and a
// program + verify job on the row's image, once on 64-page blocks with no
// fault, once on 8-page blocks with a factory bad block and a program fault.
// Every seed runs through the target here (a finding aborts). The dictionary
// holds every Special Feature name those runs asked for and the extreme
// values the settings are tried with.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/scheme_valid_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
const std::set<std::string>& NandFuzzFeaturesAsked();

namespace {

// Settings lines a seed carries as text (the row's others come from the
// row itself); enough to reach the first partitions.
constexpr size_t kSeedLines = 13;

// Rows whose valid settings are those of the full device and that refuse the
// fuzz target's 64 blocks: what a seed adds to fit them there, or the
// 1024-block geometry (zones of 1024 blocks).
struct SmallFit {
    uint32_t id;
    std::vector<std::string> lines;
    bool blocks1024 = false;
};
const std::vector<SmallFit>& SmallFits() {
    static const std::vector<std::string> efs = {"EFS: Device Start block=32", "EFS: Image Start block=32",
                                                 "EFS: Boot/Code Partition Size=16"};
    static const std::vector<SmallFit> rows = {
        {9, efs}, {56, efs}, {43, efs}, {21, {}, true}, {54, {}, true},
    };
    return rows;
}

// Names asked for that no seed run reaches (a mark style no valid row
// selects), from the feature queries in the sources.
const char* const kNamesNotReached[] = {
    "Special BB flag",
};

// Numbered keys beyond the first 16 partitions (schemes with 256) stay out
// of the dictionary, apart from the last ones, so the rest keep their weight.
bool DictWorthy(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        if (name[i] < '0' || name[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        uint32_t n = 0;
        while (j < name.size() && name[j] >= '0' && name[j] <= '9' && n < 100000) n = n * 10 + (name[j++] - '0');
        if (n > 16 && n != 255 && n != 256) return false;
        i = j;
    }
    return true;
}

std::string DictEscape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nand_fuzz_seeds CORPUS_DIR DICT_FILE\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto& rows = bbmtest::ValidSettingsRows();
    size_t written = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        std::string text;
        for (size_t n = 0; n < row.lines.size() && n < kSeedLines; ++n) text += row.lines[n] + "\n";
        uint8_t geometry = 0;  // flag bits of the tail
        for (const auto& fit : SmallFits())
            if (fit.id == row.id) {
                for (const auto& l : fit.lines) text += l + "\n";
                if (fit.blocks1024) geometry = 8;
            }
        struct Variant {
            const char* name;
            std::vector<uint8_t> tail;  // after the scheme byte
        };
        const std::vector<Variant> variants = {
            // program verify, standard FPGA, 64 pages, the row's image, no bad block, no fault
            {"pv64", {1, 4, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
            // program verify, page engine, 8 pages, 4 blocks, bad block 2 on socket 2,
            // program-fail:1 on socket 3
            {"pv8_bad_fault", {1, 1, 4, 0, 1, 1, 2, 0, 0, 0, 0, 5, 1, 0, 0}},
        };
        for (const auto& v : variants) {
            std::vector<uint8_t> input(text.begin(), text.end());
            input.push_back(0);
            input.push_back(static_cast<uint8_t>(i));
            input.insert(input.end(), v.tail.begin(), v.tail.end());
            input[text.size() + 3] |= geometry;
            LLVMFuzzerTestOneInput(input.data(), input.size());
            const std::string path = dir + "/" + std::to_string(row.id) + "_" + v.name;
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
            if (!out) {
                std::fprintf(stderr, "nand_fuzz_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
            ++written;
        }
    }

    std::ofstream dict(argv[2]);
    dict << "# The fuzz target's dictionary (written by nand_fuzz_seeds): every Special\n"
            "# Feature name the schemes ask for, as the start of a settings line, and the\n"
            "# extreme values the settings are tried with.\n";
    std::set<std::string> names;
    for (const auto& name : NandFuzzFeaturesAsked())
        if (DictWorthy(name)) names.insert(name);
    names.insert(std::begin(kNamesNotReached), std::end(kNamesNotReached));
    size_t n = 0;
    for (const auto& name : names) dict << "key" << n++ << "=\"" << DictEscape(name + "=") << "\"\n";
    const char* const values[] = {"0",    "1",    "0xFFFFFFFF", "4294967295", "4294967296", "-1",   "2048",
                                  "2049", "65536", "64",        "65",         "8",          "512",  "4096",
                                  "0x",   "text",  "=",         "\n",         "#",          "\n#"};
    n = 0;
    for (const char* v : values) dict << "value" << n++ << "=\"" << DictEscape(v) << "\"\n";
    if (!dict) {
        std::fprintf(stderr, "nand_fuzz_seeds: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu seeds, %zu names asked, %zu in the dictionary\n", written, NandFuzzFeaturesAsked().size(),
                names.size());
    return 0;
}
