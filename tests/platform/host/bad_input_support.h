// The bad-input sweep's pieces: the device record of a valid-settings row
// and a bench set up from a row (its settings and image).
#pragma once
#include <memory>
#include <string>

#include "support/scheme_valid_settings.h"
#include "support/stdnand_bench.h"

namespace badinput {

// The records of a row: the shipped ones, or those cut to the row's geometry.
inline bench::TestDevice DeviceOf(bbmtest::ValidRecord r) {
    if (r == bbmtest::ValidRecord::kThisDevice) return bench::Shipped();
    const bbmtest::RecordGeometry g = bbmtest::GeometryOf(r);
    bench::TestDevice d = bench::ShippedCut(g.blocks, g.pages, g.badMax, g.mainBytes, g.spareBytes);
    if (g.busWidth != 8) {
        d.parms.dataWidth = static_cast<uint8_t>(g.busWidth);
        d.params.mainAreaWords = g.mainBytes / (g.busWidth / 8);
        d.params.spareAreaWords = g.spareBytes / (g.busWidth / 8);
    }
    return d;
}

// A bench on `dev` with the row's settings and image.
inline std::unique_ptr<bench::Bench> BenchOf(const bbmtest::ValidSettings& row, const bench::TestDevice& dev) {
    auto b = std::make_unique<bench::Bench>(&dev);
    for (const std::string& l : row.lines) b->Host().Features().ParseAssignment(l, "valid settings");
    b->Host().ImageSet(bbmtest::ValidImage(row));
    return b;
}

}  // namespace badinput
