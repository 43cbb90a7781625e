// The configurations of the test schemes and their shared helpers.
#include "testschemes.h"

#include <algorithm>

namespace ts {

namespace {
PageCheckConfig s_pageCheck;
TableConfig s_table;
HoleConfig s_hole;
DataModeConfig s_dataMode;
FirstProgramConfig s_firstProgram;
}  // namespace

// The accessors return references, so a change a case makes is seen by the schemes the next time
// they read their configuration.
PageCheckConfig& PageCheck() { return s_pageCheck; }
TableConfig& Table() { return s_table; }
HoleConfig& Hole() { return s_hole; }
DataModeConfig& DataMode() { return s_dataMode; }
FirstProgramConfig& FirstProgram() { return s_firstProgram; }

void Reset() {
    s_pageCheck = PageCheckConfig{};
    s_table = TableConfig{};
    s_hole = HoleConfig{};
    s_dataMode = DataModeConfig{};
    s_firstProgram = FirstProgramConfig{};
}

// pageBytes must be at least 3 + 2 * blocks.size(), and the one-byte count limits the list to 255
// blocks. For {300} the page starts 'T', 'B', 0x01, 0x01, 0x2C and stays 0xFF after that.
std::vector<uint8_t> TablePage(const std::vector<uint16_t>& blocks, uint32_t pageBytes) {
    std::vector<uint8_t> page(pageBytes, 0xFF);
    page[0] = 'T';
    page[1] = 'B';
    page[2] = static_cast<uint8_t>(blocks.size());
    for (size_t k = 0; k < blocks.size(); ++k) {
        page[3 + 2 * k] = static_cast<uint8_t>(blocks[k] >> 8);
        page[4 + 2 * k] = static_cast<uint8_t>(blocks[k]);
    }
    return page;
}

std::vector<uint8_t> SetPageBytes(const uint8_t* imagePage, uint32_t d, uint32_t pageBytes, uint32_t mixAt) {
    std::vector<uint8_t> out(imagePage, imagePage + pageBytes);
    // The XOR values 0x11, 0x22, 0x33 and 0x44 make the byte differ from the image and between
    // DUTs. mixAt must lie inside the page.
    out[mixAt] = static_cast<uint8_t>(out[mixAt] ^ (0x11u * (d + 1)));
    return out;
}

}  // namespace ts
