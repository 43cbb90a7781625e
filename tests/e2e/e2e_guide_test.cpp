// Every command the user's guide shows runs here, in the guide's order, in
// one directory holding the files the guide names: a changed option breaks
// the build, not the guide.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/e2e_run.h"

namespace {

const std::string kHost = NANDHOST_PATH;
const std::string kGuide = std::string(NAND_DOCS_DIR) + "/nandhost.md";
constexpr char kPrompt[] = "    $ nandhost";

struct Example {
    std::string line;
    std::vector<std::string> args;
    int status;
};

// Words split at blanks; a double-quoted run is one word.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) out.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any) out.push_back(w);
    return out;
}

std::vector<Example> Examples() {
    std::ifstream in(kGuide);
    EXPECT_TRUE(in.good()) << "cannot read " << kGuide;
    std::vector<Example> out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kPrompt, 0) != 0) continue;
        const size_t hash = line.rfind("# exit ");
        EXPECT_NE(hash, std::string::npos) << "an example without its exit status: " << line;
        if (hash == std::string::npos) continue;
        out.push_back({line, Words(line.substr(sizeof kPrompt - 1, hash - (sizeof kPrompt - 1))),
                       std::stoi(line.substr(hash + 7))});
    }
    return out;
}

// The guide's small.bin: 4 blocks of 64 pages of 2176 bytes, the first
// spare byte of pages 0 and 1 of each block 0xFF.
std::string SmallImage() {
    std::string img(4 * 64 * 2176, '\0');
    uint32_t x = 5;
    for (char& b : img) b = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    for (uint32_t blk = 0; blk < 4; ++blk)
        for (uint32_t p = 0; p < 2; ++p) img[(blk * 64 + p) * 2176 + 2048] = static_cast<char>(0xFF);
    return img;
}

TEST(E2eGuide, EveryExampleRunsWithItsExitStatus) {
    const std::vector<Example> examples = Examples();
    ASSERT_GE(examples.size(), 10u) << "the guide's examples were not found in " << kGuide;
    e2e::TempDir d;
    d.Write("small.bin", SmallImage());
    d.Write("settings.txt", "# Special Features for this job\nBad block handling type=1\n");
    for (const Example& e : examples) {
        const e2e::Outcome o = e2e::Run(kHost, e.args, d.Path());
        EXPECT_EQ(o.status, e.status) << e.line << "\n" << o.out << o.err;
    }
}

}  // namespace
