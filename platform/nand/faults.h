// Faults a simulated socket can carry, in the text form the front end, the
// device files and the tests share:
//
//   program-fail:BLOCK      a program in the block fails its status, the page unchanged
//   erase-fail:BLOCK        an erase of the block fails its status, the block unchanged
//   stuck-busy              never ready, from power-up
//   stuck-busy:BLOCK        busy for ever from the first operation on the block
//   no-device               an empty socket: every read gives the pull-ups' 1s
//   id:0xNN                 the maker code reads NN
//   flip:BLOCK:PAGE:BIT     bit BIT of the page (0 .. page bytes x 8 - 1) reads inverted
//
// Numbers are decimal or 0x hex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nand/geometry.h"

namespace nandsim {

enum class FaultKind : uint8_t { ProgramFail, EraseFail, StuckBusy, StuckBusyBlock, NoDevice, Id, Flip };

struct FaultSpec {
    FaultKind kind = FaultKind::NoDevice;
    uint32_t block = 0;
    uint32_t page = 0;
    uint32_t bit = 0;
    uint8_t id = 0;
    bool operator==(const FaultSpec&) const = default;
};

// Parses one fault; throws std::invalid_argument with a message naming what
// is wrong (an unknown kind, a block outside the device, NN above 0xFF, a
// PAGE or BIT outside the page).
FaultSpec ParseFault(std::string_view text, const Geometry& g);
// The text form ParseFault takes.
std::string FaultText(const FaultSpec& f);

// A decimal or 0x hex number within u32, else nothing.
std::optional<uint32_t> ParseUnsigned(std::string_view text);

}  // namespace nandsim
