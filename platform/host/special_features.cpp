/*
 * Keeps named settings as text and turns them into numbers or bytes when asked. Settings text and
 * single assignments both pass through Split, which trims, checks the form and refuses malformed
 * hex values before anything is stored. The number check is left to ParseNumber at reading time,
 * because storage does not know how a value will be used.
 */
#include "host/special_features.h"

#include <stdexcept>
#include <vector>

namespace hostsim {

namespace {

std::string_view Trim(std::string_view s) {
    const auto ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Splits "Name=value"; throws with the reason.
std::pair<std::string, std::string> Split(std::string_view line) {
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c". An empty value
    // is accepted, an empty name is not.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) throw std::invalid_argument("expected Name=value");
    const std::string_view name = Trim(line.substr(0, eq));
    if (name.empty()) throw std::invalid_argument("empty name before '='");
    std::string value(Trim(line.substr(eq + 1)));
    (void)SpecialFeatures::ValueBytes(value);  // a malformed hex: value is refused here
    return {std::string(name), std::move(value)};
}

}  // namespace

SpecialFeatures::SpecialFeatures() { m_values["Bad block handling type"] = "1"; }

void SpecialFeatures::ParseText(std::string_view text, std::string_view source) {
    std::vector<std::pair<std::string, std::string>> parsed;
    size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const size_t nl = text.find('\n');
        // When there is no newline, nl is npos and substr takes the rest, so a last line without a
        // line end is still read.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // A comment is a line whose first non-blank character is '#'; any
        // other '#' belongs to the name or the value ("Kernel Block #=3").
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        try {
            parsed.push_back(Split(line));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string(source) + ":" + std::to_string(lineNo) + ": " + e.what() +
                                        ": '" + std::string(line) + "'");
        }
    }
    // Stored only after the whole text has parsed, so an error leaves the earlier settings
    // untouched. If a name occurs twice, the later line wins.
    for (auto& [name, value] : parsed) m_values[name] = value;
}

void SpecialFeatures::ParseAssignment(std::string_view assignment, std::string_view source) {
    try {
        auto [name, value] = Split(Trim(assignment));
        m_values[name] = value;
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string(source) + ": " + e.what() + ": '" + std::string(assignment) + "'");
    }
}

void SpecialFeatures::Set(const std::string& name, const std::string& value) { m_values[name] = value; }
void SpecialFeatures::Erase(const std::string& name) { m_values.erase(name); }

const std::string* SpecialFeatures::Text(const std::string& name) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
}

std::optional<uint32_t> SpecialFeatures::ParseNumber(std::string_view text) {
    text = Trim(text);
    unsigned base = 10;
    // The length test leaves a bare "0x" in base 10, where the 'x' is then refused as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        v = v * base + d;
        // Checked after each digit: v is at most 0xFFFFFFFF before the next step, so v * 16 + 15
        // fits in 64 bits and cannot wrap unnoticed.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

std::optional<std::string> SpecialFeatures::ValueBytes(std::string_view value) {
    constexpr std::string_view kHex = "hex:";
    // The prefix is case-sensitive; "HEX:41" is plain text. "hex:" with nothing after it yields an
    // empty byte string, which differs from no result.
    if (value.substr(0, kHex.size()) != kHex) return std::nullopt;
    value.remove_prefix(kHex.size());
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (value.size() % 2 != 0) throw std::invalid_argument("hex: value needs pairs of hex digits");
    std::string bytes;
    for (size_t i = 0; i < value.size(); i += 2) {
        const int hi = digit(value[i]), lo = digit(value[i + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("hex: value holds a character that is not a hex digit");
        // The first digit is the high half: "4F" gives 4 << 4 | 15 = 0x4F.
        bytes.push_back(static_cast<char>(hi << 4 | lo));
    }
    return bytes;
}

}  // namespace hostsim
