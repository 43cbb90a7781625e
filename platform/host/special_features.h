// Special Features as the host database holds them: named values the user
// sets, read by the module by display name.
//
// Text form: one "Name=value" per line; '#' starts a comment; blank lines are
// skipped; name and value are trimmed at their ends. Numbers are decimal or
// 0x hex and must fit in 32 bits. A value written "hex:" followed by pairs of
// hex digits stands for those bytes (SFStringGet hands them out); any other
// value stands for its characters.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hostsim {

class SpecialFeatures {
public:
    SpecialFeatures();  // "Bad block handling type" = 1, as a host database sets it

    // Parses settings text; throws std::invalid_argument naming the source
    // and line of the first malformed line (nothing is taken from the text then).
    void ParseText(std::string_view text, std::string_view source);
    // One "Name=value"; throws std::invalid_argument when malformed.
    void ParseAssignment(std::string_view assignment, std::string_view source);
    void Set(const std::string& name, const std::string& value);
    void Erase(const std::string& name);

    // The stored text (stable for the object's life), or nullptr.
    const std::string* Text(const std::string& name) const;
    const std::map<std::string, std::string>& All() const { return m_values; }

    // A decimal or 0x hex number within u32, else nothing.
    static std::optional<uint32_t> ParseNumber(std::string_view text);
    // The bytes of a "hex:" value; nothing for any other value. Throws
    // std::invalid_argument for a "hex:" value that is not pairs of hex digits.
    static std::optional<std::string> ValueBytes(std::string_view value);

private:
    std::map<std::string, std::string> m_values;
};

}  // namespace hostsim
