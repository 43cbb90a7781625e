// The schemes registered in the module, one row each: unique number,
// display name exactly as registered, source file name, and the Special
// Features its constructor needs to build on this device (none for most).
// Every scheme work order adds its rows here.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bbmtest {

struct SchemeRow {
    uint32_t id;
    const char* name;
    const char* file;
    std::vector<std::pair<std::string, std::string>> settings;
};

inline const std::vector<SchemeRow>& RegisteredSchemeRows() {
    static const std::vector<SchemeRow> rows = {
        {0, "None", "BBMgr_None", {}},
        {1, "Skip Bad Blocks", "BBMgr_Skip", {}},
        {6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", {}},
    };
    return rows;
}

}  // namespace bbmtest
