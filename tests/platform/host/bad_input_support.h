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
    bench::TestDevice d = bench::Shipped();
    if (r == bbmtest::ValidRecord::kThisDevice) return d;
    const bbmtest::RecordGeometry g = bbmtest::GeometryOf(r);
    const uint32_t blockBytes = static_cast<uint32_t>(g.BlockBytes());
    const uint32_t bytesPerWord = d.parms.dataWidth / 8u;
    d.parms.numSectors = BeU32::of(g.blocks);
    d.params.devBlocks = g.blocks;
    d.params.imgBlocks = g.blocks;
    d.params.pagesPerBlock = g.pages;
    d.params.blkBadMax = g.badMax;
    d.params.mainAreaWords = g.mainBytes / bytesPerWord;
    d.params.spareAreaWords = g.spareBytes / bytesPerWord;
    d.sectors.sectors[0] = {BeU32::of(0), BeU32::of(blockBytes - 1)};
    d.sectors.sectors[1] = {BeU32::of((g.blocks - 1) * blockBytes), BeU32::of(g.blocks * blockBytes - 1)};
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
