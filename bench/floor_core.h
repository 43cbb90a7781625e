// The memory floor's core, shared by the module's floor and the front end's.
#pragma once
#include <cstdint>
#include <memory>

#include "bench.h"

namespace nandbench {

// Allocates the four stores, writes every image page into each, page by
// page, and compares each store with the image; answers the pages that
// differ (0 for a right floor).
uint64_t FloorCore(const uint8_t* image, const Layout& l, std::unique_ptr<uint8_t[]> stores[kSockets]);

}  // namespace nandbench
