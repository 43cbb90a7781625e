// Room in the LM_Phapi pool. The pool holds, in allocation order, the
// algorithm object (StdNand), the FPGA driver object (NANDHardwareAPI) and
// the scheme object. Each takes its size rounded up to the pool's alignment.
//
// The two budgets below are what the algorithm and driver objects may take;
// their classes assert that they fit (PoolBlockBytes(sizeof(T)) <= budget).
// What is left is the room for one scheme object; every scheme class is
// checked against it where it registers (BBSchemeFrame.h), so a scheme that
// grows too big fails to build instead of raising 31 at a user's Initialize.
// A composite scheme that builds inner schemes into the same pool checks
// the room it needs at its Initialize and raises a clear 31 when it lacks it.
#pragma once
#include <cstdint>

#include "LM_Phapi.h"

// Bytes a block of `size` bytes takes in the pool (a size of 0 counts as 1).
constexpr uint64_t PoolBlockBytes(uint64_t size) {
    const uint64_t want = size == 0 ? 1 : size;
    return (want + (LM_Phapi::kPoolAlign - 1)) & ~uint64_t{LM_Phapi::kPoolAlign - 1};
}

// Budgets with ample margin over what the two objects hold (a few hundred
// words of members and pointers each in a 64-bit build).
inline constexpr uint32_t kPoolStdNandBudget = 12288;
inline constexpr uint32_t kPoolNandApiBudget = 4096;

inline constexpr uint32_t kPoolSchemeRoom = LM_Phapi::kPoolBytes - kPoolStdNandBudget - kPoolNandApiBudget;

static_assert(kPoolStdNandBudget % LM_Phapi::kPoolAlign == 0 && kPoolNandApiBudget % LM_Phapi::kPoolAlign == 0);
static_assert(kPoolSchemeRoom >= 16384, "the pool must leave a scheme real room");
