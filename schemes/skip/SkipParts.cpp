/*
 * Gives skip schemes a mark table in host memory, a switch for the bad-block mark position and a
 * common raise. Raise does not return, so code after a failed check never runs.
 */
#include "schemes/skip/SkipParts.h"

#include <cstdio>
#include <cstdlib>

namespace skipparts {

namespace {
constexpr const char* kMarkerOffsetKey = "Bad Block Marker Offset";
constexpr uint32_t kMarkerOffsetOn = 1;
constexpr uint32_t kMarkerOffsetMainWords = 2048;
}  // namespace

void Raise(FlashProgAPI* host, const char* file, uint32_t code, uint16_t line, const char* msg) {
    host->ExceptionThrow(code, line, file, msg);
    std::abort();  // ExceptionThrow never returns
}

void MarkTable::Build(FlashProgAPI* host, const char* file, uint32_t entries, std::span<const MarkCode> codes,
                      uint32_t endIndex) {
    if (m_entries != nullptr) return;
    const uint32_t bytes = entries * static_cast<uint32_t>(sizeof(uint16_t));
    auto* table = static_cast<uint16_t*>(host->MemAlloc(bytes));
    if (table == nullptr) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Allocation of the special bad block mark table failed (%u bytes).", bytes);
        Raise(host, file, ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    for (uint32_t i = 0; i < entries; ++i) table[i] = 0;
    // A code whose word lies outside the table is dropped; of two codes for one word, the later
    // stays.
    for (const MarkCode& c : codes)
        if (c.word < entries) table[c.word] = c.code;
    if (endIndex < entries) table[endIndex] = kMarkEnd;
    m_entries = table;
}

void MarkTable::Free(FlashProgAPI* host) {
    if (m_entries != nullptr) host->MemFree(m_entries);
    // Clearing the pointer makes a second Free do nothing and lets Build allocate again.
    m_entries = nullptr;
}

uint32_t MarkerOffsetSwitch(FlashProgAPI* host, const char* file, uint32_t mainWords, uint32_t position,
                            uint32_t current) {
    uint32_t v = 0;
    // A missing key and any value but 1 count as off, and this is settled before the main area is
    // checked, so other page sizes pass.
    if (!host->SFValueGet(kMarkerOffsetKey, &v) || v != kMarkerOffsetOn) return current;
    if (mainWords != kMarkerOffsetMainWords)
        Raise(host, file, ERR_SPECIAL_FEATURE, __LINE__, "Invalid setting for \"BB Marker Offset\"");
    return position;
}

}  // namespace skipparts
