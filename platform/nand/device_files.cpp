#include "nand/device_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nandsim {

namespace {

constexpr uint32_t kErasedRunPages = 64;  // erased pages go out this many per write

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void IoFail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " '" + path + "'");
}

}  // namespace

std::string ImagePath(const std::string& dir, uint32_t socket) {
    return (std::filesystem::path(dir) / ("socket" + std::to_string(socket) + ".img")).string();
}

std::string RecordPath(const std::string& dir, uint32_t socket) {
    return (std::filesystem::path(dir) / ("socket" + std::to_string(socket) + ".json")).string();
}

std::string ImageCheck(const std::string& path, const Geometry& g) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return "cannot read '" + path + "'";
    if (size != g.DeviceBytes())
        return "'" + path + "' is " + std::to_string(size) + " bytes, not the device's " +
               std::to_string(g.DeviceBytes()) + " bytes";
    return {};
}

void ImageSave(const SimNand& dev, const std::string& path) {
    const Geometry& g = dev.Geo();
    const uint32_t pb = g.PageBytes();
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) IoFail("cannot write", path);
    const std::vector<uint8_t> erased(size_t{pb} * kErasedRunPages, 0xFF);
    uint32_t run = 0;  // erased pages not yet written
    auto flush = [&] {
        while (run > 0) {
            const uint32_t k = std::min(run, kErasedRunPages);
            if (std::fwrite(erased.data(), pb, k, f.get()) != k) IoFail("cannot write", path);
            run -= k;
        }
    };
    for (uint32_t b = 0; b < g.blocks; ++b) {
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* d = dev.Page(b, p);
            if (d == nullptr) {
                ++run;
                continue;
            }
            flush();
            if (std::fwrite(d, 1, pb, f.get()) != pb) IoFail("cannot write", path);
        }
    }
    flush();
    if (std::fflush(f.get()) != 0) IoFail("cannot write", path);
    if (std::fclose(f.release()) != 0) IoFail("cannot write", path);
}

void ImageLoad(SimNand& dev, const std::string& path) {
    const Geometry& g = dev.Geo();
    const std::string problem = ImageCheck(path, g);
    if (!problem.empty()) throw std::runtime_error(problem);
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) IoFail("cannot read", path);
    const uint32_t pb = g.PageBytes();
    std::vector<uint8_t> block(size_t{pb} * g.pages);
    for (uint32_t b = 0; b < g.blocks; ++b) {
        if (std::fread(block.data(), pb, g.pages, f.get()) != g.pages) IoFail("cannot read", path);
        for (uint32_t p = 0; p < g.pages; ++p) dev.PageLoad(b, p, block.data() + size_t{p} * pb);
    }
}

DeviceRecord RecordParse(const std::string& text, const Geometry& g, const std::string& source) {
    using nlohmann::json;
    auto bad = [&](const std::string& why) -> std::invalid_argument {
        return std::invalid_argument(source + ": " + why);
    };
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        throw bad(std::string("not JSON (") + e.what() + ")");
    }
    if (!j.is_object()) throw bad("not a JSON object");
    DeviceRecord r;
    for (const auto& [key, value] : j.items()) {
        if (key == "bad_blocks") {
            if (!value.is_array()) throw bad("\"bad_blocks\" is not a list");
            for (const auto& v : value) {
                if (!v.is_number_unsigned()) throw bad("\"bad_blocks\" holds " + v.dump() + ", not a block number");
                const uint64_t b = v.get<uint64_t>();
                if (b >= g.blocks)
                    throw bad("bad block " + std::to_string(b) + " is outside the device (0 to " +
                              std::to_string(g.blocks - 1) + ")");
                r.badBlocks.push_back(static_cast<uint32_t>(b));
            }
        } else if (key == "faults") {
            if (!value.is_array()) throw bad("\"faults\" is not a list");
            for (const auto& v : value) {
                if (!v.is_string()) throw bad("\"faults\" holds " + v.dump() + ", not a fault text");
                try {
                    r.faults.push_back(ParseFault(v.get<std::string>(), g));
                } catch (const std::invalid_argument& e) {
                    throw bad(std::string("fault ") + e.what());
                }
            }
        } else {
            throw bad("unknown key \"" + key + "\" (bad_blocks, faults)");
        }
    }
    return r;
}

DeviceRecord RecordLoad(const std::string& path, const Geometry& g) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read '" + path + "'");
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::invalid_argument("cannot read '" + path + "'");
    return RecordParse(text.str(), g, "'" + path + "'");
}

std::string RecordText(const SimNand& dev) {
    nlohmann::json faults = nlohmann::json::array();
    for (const FaultSpec& f : dev.Faults()) faults.push_back(FaultText(f));
    const nlohmann::json j = {{"bad_blocks", dev.FactoryBad()}, {"faults", faults}};
    return j.dump(2) + "\n";
}

void RecordSave(const SimNand& dev, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << RecordText(dev);
    out.close();
    if (!out) IoFail("cannot write", path);
}

}  // namespace nandsim
