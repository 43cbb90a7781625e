// Support of the whole-job tests of skip schemes 60, 21, 54, 84, 134, 23,
// 150, 273 and 146: marks as device files carry them, the device-side mark
// rule, the zone placements, and models of the per-socket DPS pages.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "nand/sim_nand.h"
#include "support/skip1_support.h"

namespace e2e9 {

using Bytes = std::vector<uint8_t>;

// Pages 0 and 1 of the block as a device file holds a marked block: every
// byte 0xFF but the page bytes given, which are 0x00.
void MarkLoad(nandsim::SimNand& dev, uint32_t block, const std::vector<uint32_t>& pageBytes);

// The device-side rule of a mark descriptor (u16 entries, entry k for spare
// byte k on this 8-bit bus, ended by 15) for one page's spare bytes: true
// when the page shows the block bad. An empty descriptor stands for none: the
// plain mark byte, spare byte 0, not 0xFF.
bool PageShowsBad(const std::vector<uint16_t>& desc, const uint8_t* spare);
// The blocks whose page 0 or page 1 shows bad by that rule, ascending.
std::vector<uint32_t> BadByRule(const nandsim::SimNand& dev, const std::vector<uint16_t>& desc);

// The zone placements: 21 (zone 0 holds logical 0 to 1000) and 54 (1000 per
// zone); kNone past the device end.
uint32_t Zone21(uint32_t logical, const std::set<uint32_t>& bad);
uint32_t Zone54(uint32_t logical, const std::set<uint32_t>& bad);

// Scheme 84 on this device: N = 2008, logical 2004 to 2007 are the DPS
// copies.
constexpr uint32_t kDpsFirst = 2004, kDpsN = 2008;
// An image that reaches them (2008 blocks), with data in pages 0, 1 and 37
// of each block and no bad-block mark.
Bytes DpsReachImage();
// The same with DPS fields in page 0 of the copies: T = 5, 12, 30, 20, ...
// and field 52 = 10 in the first, a rising run in the second, one value
// throughout in the third; the fourth keeps its data bytes as fields.
Bytes DpsImage();

// The models of the per-socket DPS pages of 84 and 134.
using skip1::Dps84Page;
using skip1::Mx31Copy;

}  // namespace e2e9
