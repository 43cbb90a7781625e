/*
 * Asks each registry entry's callback for a name, a number and a file, drops entries with an
 * incomplete answer without a message, sorts the rows by number and joins them into tab-separated
 * lines.
 */
#include "list_schemes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BadBlockMgr.h"

namespace nandhost {

namespace {

struct Row {
    uint32_t id;
    std::string name;
    std::string file;
};

// The three answers of one registry entry, or false when one is missing.
bool RowOf(BB_QUERY_FN query, Row& row) {
    if (query == nullptr) return false;
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    if (!query(BB_QUERY_NAME, &name) || name == nullptr) return false;
    // No null test on the value here: the number travels in the pointer itself, so a null pointer
    // is id 0.
    if (!query(BB_QUERY_ID, &id)) return false;
    if (!query(BB_QUERY_FILENAME, &file) || file == nullptr) return false;
    row.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id));
    row.name = static_cast<const char*>(name);
    row.file = static_cast<const char*>(file);
    return true;
}

}  // namespace

std::string SchemeListing() {
    std::vector<Row> rows;
    for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
        Row row;
        if (RowOf(BadBlockMgr::BBSchemeEntry(i), row)) rows.push_back(std::move(row));
    }
    // Stable, so entries with equal ids keep their registry order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    std::string out;
    for (const Row& r : rows) out += std::to_string(r.id) + '\t' + r.name + '\t' + r.file + '\n';
    return out;
}

}  // namespace nandhost
