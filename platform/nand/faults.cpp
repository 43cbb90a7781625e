/*
 * Turns the colon-separated text of a fault into a FaultSpec and back. ParseFault splits the text,
 * picks the form by its first part, and checks the number of parts before it reads a later one,
 * then each number against the geometry. Failures leave through one helper that throws with the
 * whole text quoted, so a returned spec is in range for the geometry given. FaultText writes the
 * text back, and a spec that came from ParseFault survives the round trip unchanged.
 */
#include "nand/faults.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace nandsim {

// The prefix is stripped only when something follows it, so "0x" alone stays decimal and fails at
// the x. Signs, spaces and empty text give nothing.
std::optional<uint32_t> ParseUnsigned(std::string_view t) {
    uint32_t base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : t) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * base + digit;
        // Tested after each digit, so v is at most 0xFFFFFFFF before the next step and v * 16 + 15
        // fits 64 bits however long the text is. 4294967295 passes, 4294967296 gives nothing.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

namespace {

// Gives at least one part even for empty text, so p[0] in ParseFault exists. "flip:5::7" gives
// four parts with the third empty, which Number then refuses. The parts point into the caller's
// text.
std::vector<std::string_view> SplitColons(std::string_view t) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = t.find(':', start);
        parts.push_back(t.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

[[noreturn]] void Bad(std::string_view text, const std::string& why) {
    throw std::invalid_argument("'" + std::string(text) + "': " + why);
}

uint32_t Number(std::string_view text, std::string_view field, const char* name) {
    const auto v = ParseUnsigned(field);
    if (!v) Bad(text, std::string(name) + " '" + std::string(field) + "' is not a number");
    return *v;
}

uint32_t Block(std::string_view text, std::string_view field, const Geometry& g) {
    const uint32_t b = Number(text, field, "BLOCK");
    if (b >= g.blocks)
        Bad(text, "block " + std::to_string(b) + " is outside the device (0 to " + std::to_string(g.blocks - 1) + ")");
    return b;
}

}  // namespace

FaultSpec ParseFault(std::string_view text, const Geometry& g) {
    const auto p = SplitColons(text);
    const std::string_view kind = p[0];
    FaultSpec f;
    // Must run before p[1] and later parts are read, as p holds just one part more than the text
    // has colons.
    auto want = [&](size_t n, const char* form) {
        if (p.size() != n) Bad(text, std::string("the form is ") + form);
    };
    if (kind == "program-fail") {
        want(2, "program-fail:BLOCK");
        f.kind = FaultKind::ProgramFail;
        f.block = Block(text, p[1], g);
    } else if (kind == "erase-fail") {
        want(2, "erase-fail:BLOCK");
        f.kind = FaultKind::EraseFail;
        f.block = Block(text, p[1], g);
    } else if (kind == "stuck-busy") {
        if (p.size() == 1) {
            f.kind = FaultKind::StuckBusy;
        } else {
            want(2, "stuck-busy or stuck-busy:BLOCK");
            f.kind = FaultKind::StuckBusyBlock;
            f.block = Block(text, p[1], g);
        }
    } else if (kind == "no-device") {
        want(1, "no-device");
        f.kind = FaultKind::NoDevice;
    } else if (kind == "id") {
        want(2, "id:0xNN");
        const uint32_t v = Number(text, p[1], "NN");
        if (v > 0xFF) Bad(text, "maker code " + std::string(p[1]) + " is above 0xFF");
        f.kind = FaultKind::Id;
        f.id = static_cast<uint8_t>(v);
    } else if (kind == "flip") {
        want(4, "flip:BLOCK:PAGE:BIT");
        f.kind = FaultKind::Flip;
        f.block = Block(text, p[1], g);
        f.page = Number(text, p[2], "PAGE");
        if (f.page >= g.pages)
            Bad(text, "page " + std::to_string(f.page) + " is outside 0 to " + std::to_string(g.pages - 1));
        f.bit = Number(text, p[3], "BIT");
        // Widened to 64 bits so that page bytes x 8 cannot wrap. With 2176 bytes the last bit
        // accepted is 17407.
        if (uint64_t{f.bit} >= uint64_t{g.PageBytes()} * 8)
            Bad(text, "bit " + std::to_string(f.bit) + " is outside the page (0 to " +
                          std::to_string(uint64_t{g.PageBytes()} * 8 - 1) + ")");
    } else {
        Bad(text, "unknown fault kind '" + std::string(kind) +
                      "' (program-fail, erase-fail, stuck-busy, no-device, id, flip)");
    }
    return f;
}

std::string FaultText(const FaultSpec& f) {
    switch (f.kind) {
        case FaultKind::ProgramFail: return "program-fail:" + std::to_string(f.block);
        case FaultKind::EraseFail: return "erase-fail:" + std::to_string(f.block);
        case FaultKind::StuckBusy: return "stuck-busy";
        case FaultKind::StuckBusyBlock: return "stuck-busy:" + std::to_string(f.block);
        case FaultKind::NoDevice: return "no-device";
        case FaultKind::Id: {
            char t[16];
            std::snprintf(t, sizeof t, "id:0x%02X", unsigned{f.id});
            return t;
        }
        case FaultKind::Flip:
            return "flip:" + std::to_string(f.block) + ":" + std::to_string(f.page) + ":" + std::to_string(f.bit);
    }
    return "";
}

}  // namespace nandsim
