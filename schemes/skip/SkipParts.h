// Pieces several skip schemes share: the special bad-block mark table they
// hand the algorithm, the "Bad Block Marker Offset" switch, and the
// scheme-file raise.
//
// A mark table is an array of u16 entries in host memory, one per
// spare-area bus word: codes 1..6 say how the word is tested (3: its low
// byte, blank proves the page good), 15 ends the table, 0 is not tested.
#pragma once
#include <cstdint>
#include <span>

#include "ProgAPI.h"

namespace skipparts {

// Code `code` for spare-area word `word`.
struct MarkCode {
    uint16_t word;
    uint16_t code;
};

constexpr uint16_t kMarkLowByte = 3;  // low byte, blank proves good
constexpr uint16_t kMarkEnd = 15;

// A mark table the scheme owns; it gives the block back with Free (the
// scheme's destructor). Built once: a second Build is not made.
class MarkTable {
public:
    uint16_t* Get() const { return m_entries; }
    bool Built() const { return m_entries != nullptr; }
    // `entries` u16 from the host, all 0, then the codes in order, then 15 at
    // endIndex (over a code there). Raises 553 in `file`'s name when the host
    // has no memory: without a table the algorithm would read none.
    void Build(FlashProgAPI* host, const char* file, uint32_t entries, std::span<const MarkCode> codes,
               uint32_t endIndex);
    void Free(FlashProgAPI* host);

private:
    uint16_t* m_entries = nullptr;
};

// "Bad Block Marker Offset" read as a switch: when it is set to 1, the
// bad-block mark moves to spare position `position` on a device with a
// main area of 2048 words, and any other main area raises 553
// `Invalid setting for "BB Marker Offset"`. Answers the new mark offset, or
// `current` when the switch is off.
uint32_t MarkerOffsetSwitch(FlashProgAPI* host, const char* file, uint32_t mainWords, uint32_t position,
                            uint32_t current);

// Raises `code` through the host in the scheme file's name.
[[noreturn]] void Raise(FlashProgAPI* host, const char* file, uint32_t code, uint16_t line, const char* msg);

}  // namespace skipparts
