// Schemes 275 "RBALGE25" and 280 "RBALGE22": a fixed layout of a user
// block area from block 0, a bad-block table and its copy just below a
// reserved block area (RBA) that runs to the device end and supplies the
// replacements (design in RbaTable.h).
//
//                     table  copy   RBA from  table on      copy on           blocks walked
//   275 BBMgrRBALGE25  1976   1977   1984      1976 .. 1982  1983 down, > table  0 .. 1977
//   280 BBMgrRBALGE22  3952   3953   3968      3952 .. 3966  3967 down, > table  0 .. 3953
//
// Logical n goes to n, or on a socket where n is bad (below the RBA) to
// its replacement: the RBA's good blocks from the device's last block down,
// in list order. The table and the copy go to the first good block of their
// ranges, found per socket; the blocks between them are not written. A
// socket where either finds none fails alone (its table blocks left out).
//
// Table page (page 0 of both table blocks, per socket), big-endian:
//   0    81 92 A5 A7          4   c: listed blocks below the table block,
//   8    next free RBA block      then every bad RBA block passed over
//   12 + 8k  {bad block, replacement} for each listed block below the RBA,
//            in list order; a zero pair for each listed RBA block; 0x00 on
//   spare    per 512-byte sector s, chunk bytes 16s .. 16s + 15: 0 .. 8
//            0xFF, 9 .. 15 the GF(2^14) BCH-4 parity of the sector and chunk
//            bytes 0 .. 8 (Bch4SectorCodes.h); spare bytes past the chunks
//            0xFF
// Fill page (every other page of both table blocks): main 0x00, the same
// spare form (parity EE 94 23 4B A3 78 19 per zero sector).
// Every other page comes from the image.
#include "BBSchemeFrame.h"
#include "RbaTable.h"

namespace {

constexpr rbatable::Design kDesign{"BBMgr_RBA_LGE25", "BBMgrRBALGE25: dtor\n", rbatable::Form::kFixed};

rbatable::Layout Fixed(uint32_t devBlocks, uint32_t table, uint32_t rbaStart) {
    return {rbaStart, devBlocks - rbaStart, 0, table, table, table + 1};
}

}  // namespace

class BBMgrRBALGE25 : public rbatable::Scheme {
public:
    BBMgrRBALGE25(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeUserDataSize, uint32_t markOffset)
        : Scheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset, kDesign) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void Initialize() override { InitializeWith(Fixed(m_dev_blocks, 1976, 1984)); }
};

class BBMgrRBALGE22 : public BBMgrRBALGE25 {
public:
    using BBMgrRBALGE25::BBMgrRBALGE25;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void Initialize() override { InitializeWith(Fixed(m_dev_blocks, 3952, 3968)); }
};

BB_SCHEME_REGISTER(BBMgrRBALGE25, 275, "RBALGE25", "BBMgr_RBA_LGE25");

// The subclass registers from this file too, under its own number and name.
BadBlockMgr* BBMgrRBALGE22::Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<BBMgrRBALGE22>(p); }
namespace lge22 {
BB_SCHEME_REGISTER_CTOR(&BBMgrRBALGE22::Construct, 280, "RBALGE22", "BBMgr_RBA_LGE25");
}  // namespace lge22
